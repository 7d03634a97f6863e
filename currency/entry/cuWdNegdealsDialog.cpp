/*
 * Runs the dialogs that withdraw negotiated deals, or reject received ones, by security, trader
 * and firm. DisplayParams reads the SENTRECV direction first and enables or disables the trader
 * and firm frames by it. GatherParams later relies on those enabled states to decide which
 * conditions stay in the parameters, and puts the remembered direction back. The rejection dialog
 * inherits the whole form and changes how the user is asked to confirm.
 */
#include "cuWdNegdealsDialog.h"

#include "cuTransElemCuFirmFrame.h"
#include "cuTransElemSecCFrame.h"

#include "cuConsts.h"
#include "krTransElemCondPriceFrame.h"
#include "krTransElemCpFirmFrame.h"
#include "krTransElemSecFrame.h"
#include "krTransElemSettleInfoFrame.h"
#include "krTransElemTraderFrame.h"
#include "krTransElemTrdAccGroupFrame.h"
#include "krTranslateConst.h"
#include "krTranslator.h"

#include <QLabel>

namespace {
const QString kSentRecv = QStringLiteral("SENTRECV");
}  // namespace

TdlgTransWdNegdeals::TdlgTransWdNegdeals(QObject* owner) : TdlgWdByConditionBase(owner)
{
  setWindowTitle(QStringLiteral("Withdraw Negdeals by Condition"));
  SetTransactionName(QStringLiteral("WD_NEGDEAL"));
  fFirmCaption = QStringLiteral("Firm:");
}

void TdlgTransWdNegdeals::FormCreate()
{
  SetTransactionName(QStringLiteral("WD_NEGDEAL"));
  frmSec = AddFrame<TfrmTransElemSecC>();
  frmSec->AddOrderMethodMask(4);
  AppendBoardFilterValue(AppendBoardFilterParam(frmSec->BoardFilter(), prNE), QStringLiteral("RFSM"));
  FilterOutImproperBoards(frmSec->BoardFilter(), abYes, abAny);
  frmTrader = AddFrame<TfrmTransElemTrader>();
  frmCpFirm = AddFrame<TfrmTransElemCuFirm>();
  frmCpFirm->SetParamName(QStringLiteral("FIRMID"));
  FinishForm();
}

void TdlgTransWdNegdeals::DisplayParams(const TKelParams& params)
{
  fSentRecv = params.Get(kSentRecv);
  const QString sr = VarToStr(fSentRecv);
  // Both frames are enabled again on each call, so a direction displayed earlier leaves nothing
  // disabled.
  frmCpFirm->setEnabled(true);
  frmTrader->setEnabled(true);
  if (sr == QLatin1String("S")) {
    // Own sent deals: the counterparty is no condition.
    frmCpFirm->setEnabled(false);
  } else if (sr == QLatin1String("R")) {
    // Received deals: their traders are the other firm's.
    frmTrader->setEnabled(false);
    setProperty("HelpContext", 20430);
  } else {
    // Any direction other than S or R keeps the firm as a condition and drops the trader.
    frmTrader->setEnabled(false);
    if (QLabel* l = frmCpFirm->findChild<QLabel*>())
      l->setText(Translator().Text(QStringLiteral("TransWdNegdeals"), QStringLiteral("FirmCaption"), fFirmCaption));
  }
  TdlgWdByConditionBase::DisplayParams(params);
}

void TdlgTransWdNegdeals::GatherParams(TKelParams& params)
{
  TdlgWdByConditionBase::GatherParams(params);
  // Without a security code the pair is removed and a chosen board goes alone as BOARDID, so the
  // condition covers the board instead of one security.
  if (frmSec->SecCode().isEmpty()) {
    params.Delete(QStringLiteral("SECBOARD"));
    params.Delete(QStringLiteral("SECCODE"));
    if (!frmSec->Board().isEmpty())
      params.Put(QStringLiteral("BOARDID"), frmSec->Board());
  }
  // A disabled frame may still hold a value, so its parameter is deleted here; with direction S
  // that removes FIRMID.
  if (!frmTrader->isEnabled())
    params.Delete(frmTrader->ParamName());
  if (!frmCpFirm->isEnabled())
    params.Delete(frmCpFirm->ParamName());
  params.Put(kSentRecv, fSentRecv, false);
}

bool TdlgTransWdNegdeals::InputAccepted() const
{
  if (Sending())
    return false;
  // An empty code passes with or without a board, but a code needs its board.
  return frmSec->SecCode().isEmpty() || !frmSec->Board().isEmpty();
}

QString TdlgTransWdNegdeals::ConfirmPrompt() const { return TranslateConst(QStringLiteral("ConfirmWdNegdeals")); }

TdlgTransRejectNegdeals::TdlgTransRejectNegdeals(QObject* owner) : TdlgTransWdNegdeals(owner) {}

QString TdlgTransRejectNegdeals::ConfirmPrompt() const
{
  return TranslateConst(QStringLiteral("ConfirmNegdealsReject"));
}
