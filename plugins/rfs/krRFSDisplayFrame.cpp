#include "krRFSDisplayFrame.h"

#include "krConsts.h"
#include "krErrors.h"
#include "krRFSMakerFrame.h"
#include "krRFSModule.h"
#include "krRFSTakerFrame.h"

#include <QMdiSubWindow>
#include <QVBoxLayout>

TfrRfsDisplay::TfrRfsDisplay() { setObjectName(QStringLiteral("frRfsDisplay")); }

// The frame goes first, while the context it holds still lives: its destructor cancels a running auction and
// forgets it in the context.
TfrRfsDisplay::~TfrRfsDisplay() { delete fActionFrame; }

void TfrRfsDisplay::FrameSetup()
{
  TfrBaseChild::FrameSetup();
  const auto* browse = qobject_cast<const TKelBrowseAction*>(Action());
  if (browse && (unsigned(browse->Options()) & boNoFilters))
    SetHeaderButtons(HeaderButtons() & ~hbClose);
}

void TfrRfsDisplay::Display()
{
  if (!fActionFrame) {
    if (Source().compare(QLatin1String("RfsMakerFrame"), Qt::CaseInsensitive) == 0)
      fActionFrame = new TfrRfsMaker(this);
    else if (Source().compare(QLatin1String("RfsTakerFrame"), Qt::CaseInsensitive) == 0)
      fActionFrame = new TfrRfsTaker(this);
    else
      throw EKrError(QStringLiteral("Can't display frame for \"%1\" source").arg(Source()));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(fActionFrame);
    const QSize frame = fActionFrame->sizeHint();
    setMinimumSize(frame);
    // The panel fits the frame under its header.
    SetCaptionOptions(CaptionOptions() & ~cpoAutoSize);
    SetClientSize(frame.width(), frame.height() + HeaderHeight());
    fActionFrame->InitializeLayout(*Params());
  }
  if (mdlRFS && mdlRFS->Store() && mdlRFS->Connected()) {
    fBoundStore = mdlRFS->Storage();
    fActionFrame->Display(Params());
  }
  UpdateCaption();
}

void TfrRfsDisplay::RequestUpdate()
{
  if (!fActionFrame)
    return;
  if (!mdlRFS || !mdlRFS->Connected()) {
    fActionFrame->Disconnect();
    return;
  }
  if (fBoundStore != mdlRFS->Storage())
    Display();
}

void TfrRfsDisplay::SaveLayout()
{
  // A frame not shown yet on a connection holds nothing of its own: the context keeps what it was opened with.
  if (fActionFrame && fActionFrame->DisplayCount() > 0)
    fActionFrame->SaveParams(*Params());
}
