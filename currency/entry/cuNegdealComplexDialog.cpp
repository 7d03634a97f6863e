/*
 * Implements the entry of negotiated deals that name two accounts, a source and a target, in plain
 * and swap form and with or without a chosen counterparty firm. One class does the work: the
 * derived ones pass its constructor the two flags, and FormCreate adds and sets up the frames by
 * them. Later changes arrive through FrameChanged, SecurityChanged and IndicateBuySell, which keep
 * the target's firm, the price mode and the group captions in step. GatherParams completes the
 * counterparty firm where no frame asks for it, and BeforeExecute may add a price.
 */
#include "cuNegdealComplexDialog.h"

#include "cuConsts.h"
#include "cuFixing.h"
#include "krClassRegistry.h"
#include "krDovrManager.h"
#include "krTransElemCpFirmFrame.h"
#include "krTransElemFirmFrame.h"
#include "krTransElemHiddenFrame.h"
#include "krTransElemImmCancelFrame.h"
#include "krTransElemMatchRefFrame.h"
#include "krTransElemPositionSWAPFrame.h"
#include "krTransElemPricePMLFrame.h"
#include "krTransElemQtyAFrame.h"
#include "krTransElemSettleCodeAFrame.h"
#include "krTransElemSettleInfoFrame.h"
#include "krTransElemSplitFlagFrame.h"
#include "krTransElemSwapYieldFrame.h"
#include "krTransElemTrdAccGroupFrame.h"
#include "krTransElemWaPriceFrame.h"
#include "krTranslateConst.h"
#include "krTranslator.h"

#include <QTabBar>

namespace {
// The form's own texts, in its section of the language resources.
const QString kComplexSection = QStringLiteral("TransNegdealComplex");
// Written by the firm frame or by GatherParams, depending on the variant, so both share one name.
const QString kCpFirmId = QStringLiteral("CPFIRMID");
}  // namespace

TdlgTransNegdealComplex::TdlgTransNegdealComplex(QObject* owner) : TdlgTransNegdealComplex(owner, false, false) {}

TdlgTransNegdealComplex::TdlgTransNegdealComplex(QObject* owner, bool swap, bool counterparty)
    : TdlgMarkedBuySell(owner), fSwap(swap), fCounterparty(counterparty)
{
  setWindowTitle(swap ? QStringLiteral("Enter SWAP Complex Negdeal") : QStringLiteral("Enter Complex Negdeal"));
  // No administrator's variant of these transactions.
  SetTransactionName(swap ? QStringLiteral("COMPLEX_NEGDEAL_SWAP") : QStringLiteral("COMPLEX_NEGDEAL"));
  if (swap)
    SetSideCaptions(QStringLiteral("Sell/Buy"), QStringLiteral("Buy/Sell"));
}

QString TdlgTransNegdealComplex::ClassConfirmPrompt(const TKelParams&)
{
  return TranslateConst(QStringLiteral("ConfirmNegdealComplex"));
}

void TdlgTransNegdealComplex::BeforeExecute(TKelParams& params)
{
  bool wapv = false;
  // A fixing security without wapv may come without a price, and a 0 is then put in; a PRICE
  // already present is left alone. SecurityChanged disables the price in the same case.
  if (IsFixingSecurity(&params, wapv) && !wapv && !params.Exists(QStringLiteral("PRICE")))
    params.Put(QStringLiteral("PRICE"), 0, false);
}

void TdlgTransNegdealComplex::Localize()
{
  fBuyPrompt = Translator().Text(kComplexSection, QStringLiteral("BuyPrompt"), QStringLiteral(" Buy to account"));
  fSellPrompt = Translator().Text(kComplexSection, QStringLiteral("SellPrompt"), QStringLiteral(" Sell from account"));
}

void TdlgTransNegdealComplex::FormCreate()
{
  SetDialogOption(dgoTwoPositions);
  // IndicateBuySell shows these prompts, and MarkedFormCreate below calls it, so they are loaded
  // first.
  Localize();
  TDovrManager* m = DovrManager();
  frmSec = AddFrame<TfrmTransElemSecC>();
  frmSettleInfo = AddFrame<TfrmTransElemSettleInfo>();
  // Without a manager the market's flags cannot be asked, and the frame is then added.
  frmSettleCode = AddFrame<TfrmTransElemSettleCodeA>().If(!m || m->HasMarketFlag(mfSettleCodes));
  frmPrice = AddFrame<TfrmTransElemPriceC>();
  frmYield = AddFrame<TfrmTransElemSwapYield>().If(fSwap);
  frmQty = AddFrame<TfrmTransElemQtyC>();
  frmPositionSWAP = AddFrame<TfrmTransElemPositionSWAP>().If(fSwap).Then(
      [](TfrmTransElemPositionSWAP* p) { p->SetBasePriceEditable(true); });
  // Source and target are two frames of one class, so each gets a name of its own.
  frmSource = AddFrame<TfrmTransElemTrdAccGroup>().Name(QStringLiteral("frmSource"));
  frmSource->SetGroupCaption(QStringLiteral(" From "));
  // Stays null without a counterparty; the code below and FrameChanged test this pointer instead
  // of the flag.
  frmTrdAccFirm = AddFrame<TfrmTransElemFirm>().If(fCounterparty).Name(QStringLiteral("frmTrdAccFirm"));
  frmTarget = AddFrame<TfrmTransElemTrdAccGroup>().Name(QStringLiteral("frmTarget"));
  frmTarget->SetGroupCaption(QStringLiteral(" To "));
  frmMatchRef = AddFrame<TfrmTransElemMatchRef>();
  frmNegdealValueValidator = AddFrame<TfrmTransElemNegdealValue>().If(!fSwap);
  frmCommission = AddFrame<TfrmTransElemCommission>();
  frmCalcProvision = AddFrame<TfrmTransElemCalcProvision>();
  Delegate<IRMOrderCalculator>(frmQty);

  frmSec->AddOrderMethodMask(4);
  FilterOutImproperBoards(frmSec->BoardFilter(), abYes, fSwap ? abYes : abNo);
  // The over-the-counter boards take no complex deals.
  if (!fSwap)
    FilterOutBoards(frmSec->BoardFilter(), prNE, {QStringLiteral("OTCT"), QStringLiteral("OTCF")});
  // The reference matters: the relation is changed on the filter's own entry, not on a copy. A
  // swap dialog keeps the condition on W as it was put, the plain one turns it into "not W".
  TKelParam& type = frmSec->SecurityFilter().Put(QStringLiteral("INSTRTYPE"), QStringLiteral("W"));
  if (!fSwap)
    type.SetRelation(prNE);
  frmSec->SetDefaultBoard(QStringLiteral("CNGD"));
  // A deal's price is agreed between the parties: the book's quotes are no guide.
  frmPrice->SetHidePriceInfo(true);
  // A swap's price can be below zero, so it takes a sign from the start. The plain deal's mode is
  // chosen later, in SecurityChanged.
  if (fSwap)
    frmPrice->SetValueMode(vmSigned);
  else
    frmPrice->SetEnabledRule([] { return true; });
  frmQty->SetOptions(1);
  if (frmTrdAccFirm) {
    frmTrdAccFirm->SetParamName(kCpFirmId);
    if (m) {
      frmTrdAccFirm->SetClearingFirmID(m->GetFirmID());
      // The target begins with the own firm's accounts; FrameChanged switches it when another firm
      // is picked.
      frmTarget->SetFirmID(m->GetFirmID());
    }
  } else {
    KeepSecondDirection();
  }
  // Source and target hold the same parts, so the target's are given CP names; under the same
  // names one account would overwrite the other in the parameters.
  frmTarget->SetPartParam(TfrmTransElemTrdAccGroup::tpAccount, QStringLiteral("CPACCOUNT"));
  frmTarget->SetPartParam(TfrmTransElemTrdAccGroup::tpBrokerRef, QStringLiteral("CPBROKERREF"));
  frmTarget->SetPartParam(TfrmTransElemTrdAccGroup::tpClientCode, QStringLiteral("CPCLIENTCODE"));
  // The complex deal has no position code on either side.
  for (TfrmTransElemTrdAccGroup* g : {frmSource, frmTarget})
    g->SetPartVisible(TfrmTransElemTrdAccGroup::tpPositionCode, false);
  frmCommission->SetIsNegdeal(true);
  // Comes after the set-up because it refreshes the side marks and with them the account captions,
  // which need both groups to exist.
  MarkedFormCreate();
  fConfirmationOverridable = true;
}

void TdlgTransNegdealComplex::KeepSecondDirection()
{
  // Side() reads the tab's index, so the first tab is hidden rather than removed.
  BuySell()->setTabVisible(0, false);
  BuySell()->setTabEnabled(0, false);
  SetSide(QStringLiteral("S"));
}

void TdlgTransNegdealComplex::DisplayParams(const TKelParams& params)
{
  // The parameters may select the other side, whose tab is hidden when there is one direction; the
  // side is therefore put back to S after the base has applied them.
  TdlgMarkedBuySell::DisplayParams(params);
  if (!BothDirections() && Side() != QLatin1String("S"))
    SetSide(QStringLiteral("S"));
}

void TdlgTransNegdealComplex::GatherParams(TKelParams& params)
{
  TdlgMarkedBuySell::GatherParams(params);
  if (BothDirections())
    return;
  // Both accounts are the own firm's: the counterparty is the firm that holds the target account.
  const TKelRecord row = frmTarget->AccountRow();
  // The firm is sought in three places. An account row with FIRMID "F1" sends F1; with no valid
  // row or no such column, the firm set on the target group is taken; if the result is empty, the
  // manager's own firm is used.
  QString firm = row.IsValid() && row.Table()->ColumnIndex(QStringLiteral("FIRMID")) >= 0
                     ? row.AsString(QStringLiteral("FIRMID"))
                     : frmTarget->FirmID();
  if (firm.isEmpty() && DovrManager())
    firm = DovrManager()->GetFirmID();
  params.Put(kCpFirmId, firm, false);
}

void TdlgTransNegdealComplex::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  TdlgMarkedBuySell::FrameChanged(frame, control);
  // Tied to the firm control: a change elsewhere in the frame leaves the target's firm as it is.
  if (frmTrdAccFirm && frame == frmTrdAccFirm && control == frmTrdAccFirm->lcFirm())
    frmTarget->SetFirmID(frmTrdAccFirm->FirmID());
}

void TdlgTransNegdealComplex::IndicateBuySell()
{
  TdlgMarkedBuySell::IndicateBuySell();
  // May be called before FormCreate has added the groups; the tab's marker is already set by the
  // base then.
  if (!frmSource || !frmTarget)
    return;
  // The swap's tabs name the legs the other way round.
  const bool buy = fSwap ? Side() != QLatin1String("B") : Side() != QLatin1String("S");
  // A plain deal on side S shows the sell prompt over the source and the buy prompt over the
  // target. A swap on side S shows them the other way round, as buy is then true.
  frmSource->SetGroupCaption(buy ? fBuyPrompt : fSellPrompt);
  frmTarget->SetGroupCaption(buy ? fSellPrompt : fBuyPrompt);
}

void TdlgTransNegdealComplex::SecurityChanged(const TKelRecord& security, qint64 orderMethods)
{
  TdlgMarkedBuySell::SecurityChanged(security, orderMethods);
  // A swap keeps the signed mode set in FormCreate, whatever the security is.
  if (fSwap || !frmPrice)
    return;
  bool wapv = false;
  const bool fixing = IsFixingSecurity(security, wapv);
  // Indexed by fixing as 2 plus wapv as 1. A fixing security without wapv gives 2, so the price is
  // disabled; with wapv it gives 3 and the price takes a sign; 0 and 1 are both normal. A new mode
  // has to keep this order.
  static constexpr int kModes[] = {vmNormal, vmNormal, vmDisabled, vmSigned};
  frmPrice->SetValueMode(kModes[(fixing ? 2 : 0) + (wapv ? 1 : 0)]);
  // The mode has just changed, so the frame has to work out its enabled state again.
  frmPrice->UpdateEnabledState();
}

TdlgTransNegdealSwapComplex::TdlgTransNegdealSwapComplex(QObject* owner) : TdlgTransNegdealSwapComplex(owner, false) {}

// Fixes the swap flag and leaves the counterparty open, so that the counterparty variant below can
// reuse this class and its prompt.
TdlgTransNegdealSwapComplex::TdlgTransNegdealSwapComplex(QObject* owner, bool counterparty)
    : TdlgTransNegdealComplex(owner, true, counterparty)
{
}

QString TdlgTransNegdealSwapComplex::ClassConfirmPrompt(const TKelParams&)
{
  return TranslateConst(QStringLiteral("ConfirmNegdealSWAPComplex"));
}

// Differs from its base by the flags alone: false and true stand for a plain deal with a
// counterparty.
TdlgTransNegdealComplexCP::TdlgTransNegdealComplexCP(QObject* owner) : TdlgTransNegdealComplex(owner, false, true) {}

TdlgTransNegdealSwapComplexCP::TdlgTransNegdealSwapComplexCP(QObject* owner) : TdlgTransNegdealSwapComplex(owner, true)
{
}

namespace cuNegdealComplexDialog {

void Initialization()
{
  RegisterClassOnce<TdlgTransNegdealComplex>({.ConfirmPrompt = &TdlgTransNegdealComplex::ClassConfirmPrompt,
                                              .ConfirmAction = &ConfirmActionText,
                                              .BeforeExecute = &TdlgTransNegdealComplex::BeforeExecute});
  RegisterClassOnce<TdlgTransNegdealSwapComplex>({.ConfirmPrompt = &TdlgTransNegdealSwapComplex::ClassConfirmPrompt,
                                                  .ConfirmAction = &ConfirmActionText,
                                                  .BeforeExecute = &TdlgTransNegdealSwapComplex::BeforeExecute});
  // These two have no handlers and no transaction kind of their own. The shared constructor gives
  // them the same transaction names as their bases, and the kinds registered below lead from those
  // names to the base classes, where the handlers are.
  RegisterClassOnce<TdlgTransNegdealComplexCP>();
  RegisterClassOnce<TdlgTransNegdealSwapComplexCP>();
  TdlgBaseTransaction::RegisterTransactionKind(
      {QStringLiteral("COMPLEX_NEGDEAL"), QStringLiteral("OPR_COMPLEX_NEGDEAL")},
      QStringLiteral("TdlgTransNegdealComplex"));
  TdlgBaseTransaction::RegisterTransactionKind(
      {QStringLiteral("COMPLEX_NEGDEAL_SWAP"), QStringLiteral("OPR_COMPLEX_NEGDEAL_SWAP")},
      QStringLiteral("TdlgTransNegdealSwapComplex"));
}

// The reverse of the registration, so the counterparty variants go before the classes they derive
// from.
void Finalization()
{
  UnregisterClass<TdlgTransNegdealSwapComplexCP>();
  UnregisterClass<TdlgTransNegdealComplexCP>();
  UnregisterClass<TdlgTransNegdealSwapComplex>();
  UnregisterClass<TdlgTransNegdealComplex>();
}

}  // namespace cuNegdealComplexDialog
