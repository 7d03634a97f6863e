#include "krRFSTransMakerDialog.h"

#include "krRFSMakerFrame.h"
#include "krRFSModule.h"
#include "qwVariant.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

TdlgRfsTransMaker::TdlgRfsTransMaker(QObject* owner) : TdlgBaseTransaction(owner)
{
  setObjectName(QStringLiteral("dlgRfsTransMaker"));
  setWindowTitle(QStringLiteral("Quote RFS"));
}

// The frame goes first, while the context it holds still lives.
TdlgRfsTransMaker::~TdlgRfsTransMaker() { delete frmMaker; }

void TdlgRfsTransMaker::FormCreate()
{
  frmMaker = new TfrRfsMaker(this);
  fFrameLayout->setContentsMargins(4, 8, 4, 8);
  fFrameLayout->addWidget(frmMaker);
  // The frame sends the quotes: OK and Cancel are not shown.
  Buttons()->hide();
  fOriginalCaption = windowTitle();
}

bool TdlgRfsTransMaker::SameDialog() const
{
  return frmMaker && TmdlRFS::AuctionIDHint != 0 && frmMaker->AuctionID() == TmdlRFS::AuctionIDHint;
}

unsigned TdlgRfsTransMaker::GetDialogOptions() const
{
  return (TdlgBaseTransaction::GetDialogOptions() & ~dopModal) | (ProfileDialogsOnTop() ? dopStayOnTop : 0);
}

void TdlgRfsTransMaker::DisplayParams(const TKelParams& params)
{
  TdlgBaseTransaction::DisplayParams(params);
  fContext = params;
  setWindowTitle(QStringLiteral("%1 #%2").arg(fOriginalCaption, params.AsString(QStringLiteral("AUCTIONID"))));
  if (frmMaker)
    frmMaker->Display(&fContext);
}

void TdlgRfsTransMaker::accept()
{
  if (frmMaker && !frmMaker->SendButton()->isHidden() && frmMaker->SendButton()->isEnabled())
    frmMaker->SendButton()->click();
}

void TdlgRfsTransMaker::reject()
{
  if (frmMaker && !frmMaker->CanClose())
    return;
  // The live quotes go with the dialog, whether or not it is deleted at once.
  if (frmMaker)
    frmMaker->CancelQuoting();
  TdlgBaseTransaction::reject();
}

void TdlgRfsTransMaker::keyPressEvent(QKeyEvent* event)
{
  // Escape is the dialog's own close (which asks); the frame's other keys work while the dialog has focus.
  if (event->key() != Qt::Key_Escape && frmMaker && frmMaker->OnKeyDown(event->key(), event->modifiers())) {
    event->accept();
    return;
  }
  TdlgBaseTransaction::keyPressEvent(event);
}
