/*
 * Computes one limit figure for the chosen settlement account and prints it in a read-out field. A
 * change of account raises fNeedToCalculate, and InitiateAction runs CalculatePositions once the
 * account is ready; the Calculate action runs it directly. The provider is made once in FormCreate
 * and serves each calculation, while the handling parameters and the calculator are made anew for
 * each run.
 */
#include "cuTOMProvisionDialog.h"

#include "cuBaseVTDialog.h"
#include "krScreenCursor.h"
#include "krUTLBuilder.h"
#include "krUTLOrderHandler.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

TdlgTOMProvision::TdlgTOMProvision(QObject* owner) : TdlgBaseTE(owner)
{
  setWindowTitle(QStringLiteral("TOM provision"));
  setProperty("HelpContext", 20780);
  resize(334, 137);
  fCalculate = NewCalculateAction(this);
  fCalculate->setEnabled(false);
  if (QPushButton* ok = OkButton())
    ok->hide();
}

void TdlgTOMProvision::FormCreate()
{
  fFirmBankAcc = AddFrame<TfrmTransElemFirmBankAcc>();
  fFirmBankAcc->SetTwoRows(true);
  connect(fFirmBankAcc, &TfrmTransElemFirmBankAcc::BankAccChanged, this, [this] { fNeedToCalculate = true; });
  connect(fCalculate, &QAction::triggered, this, &TdlgTOMProvision::CalculatePositions);
  // May be null; InitiateAction then keeps Calculate disabled and CalculatePositions returns at
  // once.
  fProvider = NewDialogProvider();
  auto* row = new QHBoxLayout;
  auto* label = new QLabel(QStringLiteral("TOM provision:"), this);
  label->setObjectName(QStringLiteral("TOM"));
  fTOM = new QPlainTextEdit(QStringLiteral("not calculated"), this);
  fTOM->setObjectName(QStringLiteral("lbTOM"));
  MakeFigureMemo(fTOM);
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

TdlgTOMProvision::~TdlgTOMProvision() = default;

void TdlgTOMProvision::InitiateAction()
{
  TdlgBaseTE::InitiateAction();
  fCalculate->setEnabled(fProvider && fFirmBankAcc && fFirmBankAcc->IsReady(true));
  if (!fCalculate->isEnabled()) {
    // The field is cleared only when it holds text, so repeated calls without a ready account do
    // not keep resetting it.
    if (!fTOM->toPlainText().isEmpty())
      fTOM->clear();
    fTOM->setStyleSheet(QStringLiteral("color: gray"));
  } else if (fNeedToCalculate) {
    CalculatePositions();
  }
}

void TdlgTOMProvision::CalculatePositions()
{
  // The request is dropped before the run, so a failure does not make InitiateAction start it
  // again.
  fNeedToCalculate = fOverflow = false;
  if (!fProvider)
    return;
  ++fCalculations;
  // A changed copy of the defaults. It is declared outside the lambda because the calculator is
  // given its address, so it outlives the calculator made inside.
  TRMHandlingParams params = DefaultHandlingParams;
  params.IgnoreCollateral = true;
  params.DealsSinceDate = 1;
  const TCalcOutcome outcome = RunCalculation(this, fProvider.get(), [&] {
    std::unique_ptr<TRMCalculator> calc =
        fProvider->NewCalculator(fFirmBankAcc->FirmID(), fFirmBankAcc->BankAccID(), &params);
    const double v = calc->Calculate(false);
    fTOM->setStyleSheet(QString());
    fTOM->setPlainText(MoneyToDisplayStr(v, true, 2));
  });
  if (outcome == coOverflow) {
    fOverflow = true;
    fTOM->setStyleSheet(QStringLiteral("color: gray"));
    fTOM->setPlainText(sOverflow);
  }
}
