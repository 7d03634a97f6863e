#include "cuTOMProvisionDialog.h"

#include "cuBaseVTDialog.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

TdlgTOMProvision::TdlgTOMProvision(QObject* owner) : TdlgBaseTE(owner)
{
  setWindowTitle(QStringLiteral("TOM provision"));
  setProperty("HelpContext", 20780);
  resize(334, 137);
  fCalculate = new QAction(QStringLiteral("Calculate (F9)"), this);
  fCalculate->setObjectName(QStringLiteral("Calculate"));
  fCalculate->setShortcut(QKeySequence(Qt::Key_F9));
  fCalculate->setEnabled(false);
  addAction(fCalculate);
  if (QPushButton* ok = OkButton())
    ok->hide();
}

void TdlgTOMProvision::FormCreate()
{
  fFirmBankAcc = static_cast<TfrmTransElemFirmBankAcc*>(AddFrame(new TfrmTransElemFirmBankAcc(this)));
  fFirmBankAcc->SetTwoRows(true);
  auto* row = new QHBoxLayout;
  auto* label = new QLabel(QStringLiteral("TOM provision:"), this);
  label->setObjectName(QStringLiteral("TOM"));
  fTOM = new QPlainTextEdit(QStringLiteral("not calculated"), this);
  fTOM->setObjectName(QStringLiteral("lbTOM"));
  fTOM->setReadOnly(true);
  fTOM->setMaximumHeight(fontMetrics().height() * 2 + 8);
  row->addWidget(label);
  row->addWidget(fTOM, 1);
  fFrameLayout->addLayout(row);
  fOverflowHint = new QLabel(QStringLiteral("overflow"), this);
  fOverflowHint->setObjectName(QStringLiteral("OverflowHint"));
  fOverflowHint->hide();
  sNotCalculated = fTOM->toPlainText();
  sOverflow = fOverflowHint->text();
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ActionButton(fCalculate, this));
  fFrameLayout->addLayout(buttons);
}

void TdlgTOMProvision::InitiateAction() { TdlgBaseTE::InitiateAction(); }
