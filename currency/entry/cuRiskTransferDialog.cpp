#include "cuRiskTransferDialog.h"

#include "cuTransElemCuFirmFrame.h"
#include "cuTransElemSecCFrame.h"

#include "krDovrManager.h"
#include "krQorClient.h"
#include "krTransElemCpFirmFrame.h"
#include "krTransElemQtyAFrame.h"
#include "krTransElemSecFrame.h"
#include "krTransElemTrdAccGroupFrame.h"
#include "krTranslateConst.h"
#include "krTranslator.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
// The form's own texts, in its section of the language resources.
const QString kRiskTransferSection = QStringLiteral("TransRiskTransfer");
}  // namespace

TdlgTransRiskTransfer::TdlgTransRiskTransfer(QObject* owner) : TdlgMarkedBuySell(owner)
{
  setWindowTitle(QStringLiteral("Risk Transfer"));
  SetTransactionName(QStringLiteral("RISK_TRANSFER"));
}

void TdlgTransRiskTransfer::Localize()
{
  fBuyPrompt = Translator().Text(kRiskTransferSection, QStringLiteral("BuyPrompt"), QStringLiteral(" Buy to account"));
  fSellPrompt =
      Translator().Text(kRiskTransferSection, QStringLiteral("SellPrompt"), QStringLiteral(" Sell from account"));
}

void TdlgTransRiskTransfer::FormCreate()
{
  // A market without the transaction of its own takes risk transfers as complex deals.
  if (DovrManager() && !DovrManager()->Client()->FindTransaction(QStringLiteral("RISK_TRANSFER")))
    SetTransactionName(QStringLiteral("COMPLEX_NEGDEAL"));
  SetDialogOption(dgoTwoPositions);
  Localize();

  frmSec = AddFrame<TfrmTransElemSecC>();
  frmSec->AddOrderMethodMask(4);
  frmSec->SecurityFilter().Put(QStringLiteral("INSTRTYPE"), QStringLiteral("W")).SetRelation(prNE);
  frmQty = AddFrame<TfrmTransElemQtyA>();
  frmQty->SetOptions(1);  // as in every deal dialog
  frmSource = AddFrame<TfrmTransElemTrdAccGroup>().Name(QStringLiteral("frmSource"));
  frmSource->SetGroupCaption(QStringLiteral(" From "));
  for (auto part : {TfrmTransElemTrdAccGroup::tpPositionCode, TfrmTransElemTrdAccGroup::tpClientCode,
                    TfrmTransElemTrdAccGroup::tpBrokerRef})
    frmSource->SetPartVisible(part, false);
  // The target: an account of another firm, typed as the trading system keeps ids, and its firm.
  frmTarget = new QGroupBox(QStringLiteral(" To "), this);
  frmTarget->setObjectName(QStringLiteral("frmTarget"));
  new QVBoxLayout(frmTarget);
  fFrameLayout->addWidget(frmTarget);
  frmCpTrdAcc = AddEdit(QStringLiteral("CPACCOUNT"), QStringLiteral("Trd. account:"))
                    .In(frmTarget)
                    .MaxLength(12)
                    .UpperCase()
                    .Trimmed()
                    .Required();
  edCpTrdAcc = frmCpTrdAcc->Editor();
  edCpTrdAcc->setObjectName(QStringLiteral("edCpTrdAcc"));
  frmCpFirm = AddFrame<TfrmTransElemCuFirm>().In(frmTarget);
  frmCpFirm->SetFirmTypeMask(1);
  fConfirmationOverridable = true;
  MarkedFormCreate();
}

void TdlgTransRiskTransfer::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  TdlgMarkedBuySell::FrameChanged(frame, control);
  // The accounts of a firm begin with the first seven letters of its id.
  if (frame == frmCpFirm)
    edCpTrdAcc->setPlaceholderText(frmCpFirm->FirmID().left(7));
}

QString TdlgTransRiskTransfer::ConfirmPrompt() const { return TranslateConst(QStringLiteral("ConfirmRiskTransfer")); }

void TdlgTransRiskTransfer::IndicateBuySell()
{
  TdlgMarkedBuySell::IndicateBuySell();
  const bool buy = Side() != QLatin1String("S");
  frmSource->SetGroupCaption(buy ? fBuyPrompt : fSellPrompt);
  frmTarget->setTitle(buy ? fSellPrompt : fBuyPrompt);
}
