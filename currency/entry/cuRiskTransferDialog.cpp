#include "cuRiskTransferDialog.h"

#include "cuTransElemFrames.h"
#include "cuTransElemParties.h"

#include "krDovrManager.h"
#include "krQorClient.h"
#include "krTransElemAccount.h"
#include "krTransElemOrder.h"
#include "krTransElemSec.h"
#include "krTranslateConst.h"
#include "krTranslator.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {
// The form's own texts, in its section of the language resources.
const QString kSection = QStringLiteral("TransRiskTransfer");
}  // namespace

TdlgTransRiskTransfer::TdlgTransRiskTransfer(QObject* owner) : TdlgMarkedBuySell(owner)
{
  setWindowTitle(QStringLiteral("Risk Transfer"));
  SetTransactionName(QStringLiteral("RISK_TRANSFER"));
}

void TdlgTransRiskTransfer::Localize()
{
  fBuyPrompt = Translator().Text(kSection, QStringLiteral("BuyPrompt"), QStringLiteral(" Buy to account"));
  fSellPrompt = Translator().Text(kSection, QStringLiteral("SellPrompt"), QStringLiteral(" Sell from account"));
}

void TdlgTransRiskTransfer::FormCreate()
{
  // A market without the transaction of its own takes risk transfers as complex deals.
  if (DovrManager() && !DovrManager()->Client()->FindTransaction(QStringLiteral("RISK_TRANSFER")))
    SetTransactionName(QStringLiteral("COMPLEX_NEGDEAL"));
  Localize();

  frmSec = static_cast<TfrmTransElemSec*>(AddFrame(new TfrmTransElemSecC(this)));
  frmSec->AddOrderMethodMask(4);
  frmSec->SecurityFilter().Put(QStringLiteral("INSTRTYPE"), QStringLiteral("W")).SetRelation(prNE);
  frmQty = static_cast<TfrmTransElemQtyA*>(AddFrame(new TfrmTransElemQtyA(this)));
  frmQty->SetOptions(1);  // as in every deal dialog

  frmSource = static_cast<TfrmTransElemTrdAccGroup*>(AddFrame(new TfrmTransElemTrdAccGroup(this)));
  frmSource->setObjectName(QStringLiteral("frmSource"));
  frmSource->SetGroupCaption(QStringLiteral(" From "));
  for (auto part : {TfrmTransElemTrdAccGroup::tpPositionCode, TfrmTransElemTrdAccGroup::tpClientCode,
                    TfrmTransElemTrdAccGroup::tpBrokerRef})
    frmSource->SetPartVisible(part, false);

  frmTarget = new QGroupBox(QStringLiteral(" To "), this);
  frmTarget->setObjectName(QStringLiteral("frmTarget"));
  auto* box = new QVBoxLayout(frmTarget);
  auto* line = new QHBoxLayout;
  auto* label = new QLabel(QStringLiteral("Trd. account:"), frmTarget);
  edCpTrdAcc = new QLineEdit(frmTarget);
  edCpTrdAcc->setObjectName(QStringLiteral("edCpTrdAcc"));
  edCpTrdAcc->setMaxLength(12);
  // Upper case as the trading system keeps account ids.
  connect(edCpTrdAcc, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (t != t.toUpper()) {
      const int pos = edCpTrdAcc->cursorPosition();
      edCpTrdAcc->setText(t.toUpper());
      edCpTrdAcc->setCursorPosition(pos);
    }
  });
  label->setBuddy(edCpTrdAcc);
  line->addWidget(label);
  line->addWidget(edCpTrdAcc, 1);
  box->addLayout(line);
  fFrameLayout->addWidget(frmTarget);
  frmCpFirm = static_cast<TfrmTransElemCpFirm*>(AddFrame(new TfrmTransElemCuFirm(this)));
  fFrameLayout->removeWidget(frmCpFirm);
  box->addWidget(frmCpFirm);
  frmCpFirm->SetFirmTypeMask(1);
  fConfirmationOverridable = true;
  MarkedFormCreate();
}

void TdlgTransRiskTransfer::GatherParams(TKelParams& params)
{
  TdlgMarkedBuySell::GatherParams(params);
  params.Put(QStringLiteral("CPACCOUNT"), edCpTrdAcc->text().trimmed());
}

bool TdlgTransRiskTransfer::InputAccepted() const
{
  return TdlgMarkedBuySell::InputAccepted() && !edCpTrdAcc->text().trimmed().isEmpty();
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
