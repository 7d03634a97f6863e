/*
 * Builds the entry dialog for a single order and turns what the user enters into the order's
 * parameters. FormCreate adds the frames first and then configures the accounts, which relies on
 * those frames. From then on a change in a frame passes through FrameChanged, which keeps the
 * member's firm, the trading-account firm and the account in step. Accounts come in two forms: a
 * frame on markets with trading accounts, otherwise the default account in fAccount. GatherParams
 * collects the input, and the static BeforeExecute makes the last rewrite using the parameters
 * alone.
 */
#include "cuOrderDialog.h"
#include "krQorConsts.h"

#include "cuAccount.h"
#include "cuConsts.h"
#include "cuFixing.h"
#include "krBaseMainForm.h"
#include "krDefaultAccount.h"
#include "krDovrManager.h"
#include "krTableLoads.h"
#include "krTransElemCpFirmFrame.h"
#include "krTransElemFirmFrame.h"
#include "krTransElemHiddenFrame.h"
#include "krTransElemImmCancelFrame.h"
#include "krTransElemLifeTimeFrame.h"
#include "krTransElemPositionSWAPFrame.h"
#include "krTransElemPricePMLFrame.h"
#include "krTransElemQtyAFrame.h"
#include "krTransElemSecFrame.h"
#include "krTransElemSettleInfoFrame.h"
#include "krTransElemSplitFlagFrame.h"
#include "krTransElemSwapYieldFrame.h"
#include "krTransElemTrdAccGroupFrame.h"
#include "krTransElemValueFrame.h"
#include "krTransElemWaPriceFrame.h"
#include "krTranslateConst.h"

namespace {
const QString kPriceType = QStringLiteral("PRICEYIELDENTERTYPE");
const QString kSplitFlag = QStringLiteral("SPLITFLAG");
const QString kMktLimit = QStringLiteral("MKTLIMIT");

}  // namespace

// ---- TdlgOrderEntry -----------------------------------------------------------

TdlgOrderEntry::TdlgOrderEntry(QObject* owner, bool followsUser) : TdlgMarkedBuySell(owner), fFollowsUser(followsUser)
{
}

// Static because CompleteAccount calls it with no dialog at hand, so the answer comes from the
// main form's session. With no main form or no session it is false, and CompleteAccount then takes
// the path of a market without trading accounts.
bool TdlgOrderEntry::MarketHasTradingAccounts()
{
  TfmBaseMain* m = TfmBaseMain::MainForm();
  TDovrManager* s = m ? m->DovrManager() : nullptr;
  return s && s->HasMarketFlag(mfTradingAccounts);
}

// The order of the calls is the order on the form. With swap set, the yield and swap position
// frames are built and the value, market/limit, balance, split and average-price frames stay null;
// without it, the reverse. Code shared by both sets must test these pointers before use.
void TdlgOrderEntry::AddOrderFrames(bool swap)
{
  f.frmMember = AddFrame<TfrmTransElemMember>();
  f.frmSec = AddFrame<TfrmTransElemSecC>();
  f.frmSettleInfo = AddFrame<TfrmTransElemSettleInfo>();
  f.frmPrice = AddFrame<TfrmTransElemPriceC>();
  f.frmYield = AddFrame<TfrmTransElemSwapYield>().If(swap);
  f.frmQty = AddFrame<TfrmTransElemQtyC>();
  f.frmHidden = AddFrame<TfrmTransElemHidden>();
  f.frmValue = AddFrame<TfrmTransElemValue>().If(!swap);
  f.frmMktLimit = AddFrame<TfrmTransElemMktLimitVWAP>().If(!swap);
  f.frmImmCancel = AddFrame<TfrmTransElemImmCancel>().If(!swap);
  f.frmSplitFlag = AddFrame<TfrmTransElemSplitFlag>().If(!swap);
  f.frmWaPrice = AddFrame<TfrmTransElemWaPrice>().If(!swap);
  f.frmLifeTime = AddFrame<TfrmTransElemLifeTime>();
  f.frmPositionSWAP = AddFrame<TfrmTransElemPositionSWAP>().If(swap);
  AddAccountFrames();
  f.frmCcpTradeType = AddFrame<TfrmTransElemCcpTradeType>().WhenSupported();
  f.frmCommission = AddFrame<TfrmTransElemCommission>();
  f.frmRmCheck = AddFrame<TfrmTransElemRmCheck>();
  f.frmCalcProvision = AddFrame<TfrmTransElemCalcProvision>();
}

// The same market flag rules the client reference out and the trading account in, so a form has
// one or the other. The firm frame between them has no condition, which is why FollowFirm can
// listen to it on both kinds of market.
void TdlgOrderEntry::AddAccountFrames()
{
  f.frmClientRef = AddFrame<TfrmTransElemClientRef>().Unless(mfTradingAccounts);
  f.frmTrdAccFirm = AddFrame<TfrmTransElemFirm>().Param(QStringLiteral("TRDACCFIRMID"));
  f.frmTrdAcc = AddFrame<TfrmTransElemTrdAccGroup>().When(mfTradingAccounts);
}

void TdlgOrderEntry::ConfigureAccounts()
{
  TDovrManager* m = DovrManager();
  if (m)
    f.frmTrdAccFirm->SetClearingFirmID(m->GetFirmID());
  Delegate<IRMOrderCalculator>(f.frmQty);
  // From here on fAccount exists only with a session on a market without trading accounts.
  // Elsewhere it stays null, and every use of it has to test for that.
  if (!m || m->HasMarketFlag(mfTradingAccounts))
    return;
  fAccount = new TDefaultAccount(this, m);
  fAccount->SetFirmID(m->GetFirmID());
}

void TdlgOrderEntry::GatherParams(TKelParams& params)
{
  TdlgMarkedBuySell::GatherParams(params);
  if (fAccount && !HasMarketFlag(mfTradingAccounts))
    params.Put(QStringLiteral("ACCOUNT"), fAccount->Account(), false);
}

bool TdlgOrderEntry::InputAccepted() const
{
  // With trading accounts the choice is left to the base class and its frames. Without them an
  // empty default account blocks the entry, because GatherParams would have no account to send.
  const bool account = HasMarketFlag(mfTradingAccounts) || (fAccount && !fAccount->Account().isEmpty());
  return account && TdlgMarkedBuySell::InputAccepted();
}

void TdlgOrderEntry::DisplayParams(const TKelParams& params)
{
  TdlgMarkedBuySell::DisplayParams(params);
  if (!fFollowsUser)
    return;
  // The firm has to be settled before an account is chosen: ChooseUserAccount accepts only
  // accounts the frame offers for its current firm.
  FollowMember();
  fAccountChosen = ChooseUserAccount();
}

void TdlgOrderEntry::InitiateAction()
{
  // The user's accounts may arrive after the dialog opened.
  if (fFollowsUser && !fAccountChosen)
    fAccountChosen = ChooseUserAccount();
  TdlgMarkedBuySell::InitiateAction();
}

void TdlgOrderEntry::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  TdlgMarkedBuySell::FrameChanged(frame, control);
  FollowFirm(frame, control);
}

void TdlgOrderEntry::FollowMember()
{
  // A member without a firm falls back to the session's firm. Nothing is touched when the account
  // firm already matches, so a repeated call leaves the accounts as they are.
  if (!f.frmMember || !f.frmTrdAccFirm)
    return;
  QString firm = f.frmMember->FirmID();
  if (firm.isEmpty() && DovrManager())
    firm = DovrManager()->GetFirmID();
  if (f.frmTrdAccFirm->FirmID() == firm)
    return;
  f.frmTrdAccFirm->SetClearingFirmID(firm);
  f.frmTrdAccFirm->SetFirmID(firm);
  // A member filled from the parameters tells no frame: the accounts follow here too.
  FollowFirm(f.frmTrdAccFirm, f.frmTrdAccFirm->lcFirm());
}

// A change of member goes through FollowMember, which calls back here with the account-firm frame.
// That second call matches only the lower branch, so the nesting stops after one level.
void TdlgOrderEntry::FollowFirm(TfrmBaseTransElem* frame, QWidget* control)
{
  // The firm moves with the member's firm and with the member's user (who brings his firm).
  if (f.frmMember && frame == f.frmMember && (control == f.frmMember->lcFirm() || control == f.frmMember->lcUser()))
    FollowMember();
  if (frame == f.frmTrdAccFirm && control == f.frmTrdAccFirm->lcFirm()) {
    if (f.frmTrdAcc) {
      // Compared first, so hearing of the same firm twice neither sets it again nor starts another
      // search for an account.
      if (f.frmTrdAcc->FirmID() != f.frmTrdAccFirm->FirmID()) {
        f.frmTrdAcc->SetFirmID(f.frmTrdAccFirm->FirmID());
        ChooseUserAccount();
      }
    } else if (fAccount) {
      fAccount->SetFirmID(f.frmTrdAccFirm->FirmID());
      fAccount->SetBoard(CurrentBoardId());
    }
  }
}

bool TdlgOrderEntry::ChooseUserAccount()
{
  // True means there is nothing left to try, false that InitiateAction should ask again. A missing
  // session gives false, since it may still come; a links table without the needed columns gives
  // true.
  if (!f.frmTrdAcc || f.frmTrdAcc->lcTrdAcc()->HasCurrent())
    return true;
  if (!Store() || !DovrManager())
    return false;
  // Without a choice every preview and OK stay unavailable; a trader whose firm has several
  // accounts is still tied to the ones he may trade on.
  EnsureLoaded(DovrManager(), {QStringLiteral("USER_TRDACC")});
  TKelTable* links = Store()->FindTable(QStringLiteral("USER_TRDACC"));
  TKelColumn* user = links ? links->FindColumn(QStringLiteral("USERID")) : nullptr;
  TKelColumn* acc = links ? links->FindColumn(QStringLiteral("TRDACCID")) : nullptr;
  if (!user || !acc)
    return true;
  const QString me = DovrManager()->GetUserID();
  QString account;
  int found = 0;
  // Counts the user's links that the frame also offers. If the user is tied to A1 and A2 but the
  // firm offers only A2, found is 1 and A2 is chosen; if both are offered, found is 2 and the
  // choice stays with the user.
  links->ForEachRow([&](const TKelRecord& r) {
    if (r.AsString(user->Index()) != me)
      return;
    const QString a = r.AsString(acc->Index());
    // Only an account the frame offers (its firm's).
    TKelView* offered = f.frmTrdAcc->lcTrdAcc()->ListSource();
    for (int i = 0; offered && i < offered->Count(); ++i)
      if (offered->Record(i).AsString(QStringLiteral("TRDACCID")) == a) {
        account = a;
        ++found;
        break;
      }
  });
  // SetKeyValue runs only for exactly one match. Its own result is returned, so a refused key also
  // counts as not chosen yet.
  return found == 1 && f.frmTrdAcc->lcTrdAcc()->SetKeyValue(account);
}

void TdlgOrderEntry::CompleteParams(TKelParams& params)
{
  // Values already present are kept: with only PRICE given, QUANTITY and HIDDEN are added as 0 and
  // PRICE is unchanged.
  for (const char* name : {"PRICE", "QUANTITY", "HIDDEN"})
    if (!params.Exists(QLatin1String(name)))
      params.Put(QLatin1String(name), 0, false);
  CompleteAccount(params);
}

void TdlgOrderEntry::CompleteAccount(TKelParams& params)
{
  if (!MarketHasTradingAccounts())
    EnsureAccount(params);
}

// ---- TdlgTransOrder -------------------------------------------------------------

TdlgTransOrder::TdlgTransOrder(QObject* owner) : TdlgOrderEntry(owner, true)
{
  setWindowTitle(QStringLiteral("Enter Order"));
  SetTransactionName(QStringLiteral("ORDER"));
}

QString TdlgTransOrder::ClassConfirmPrompt(const TKelParams&) { return TranslateConst(QStringLiteral("ConfirmOrder")); }

void TdlgTransOrder::FormCreate()
{
  // Replaces the name set in the constructor, now according to the user's rights.
  SetTransactionName(IsAdministrator() ? QStringLiteral("OPR_ORDER") : QStringLiteral("ORDER"));
  AddOrderFrames(false);
  // Limit and market orders, and orders at the weighted-average price.
  f.frmSec->AddOrderMethodMask(0x1000003);
  FilterOutImproperBoards(f.frmSec->BoardFilter(), abNo, abNo);
  // Leaves out securities of instrument type W, the swaps.
  f.frmSec->SecurityFilter().Put(QStringLiteral("INSTRTYPE"), QStringLiteral("W")).SetRelation(prNE);
  f.frmSec->SetDefaultBoard(QStringLiteral("XOMB"));
  f.frmQty->SetOptions(1);
  f.frmImmCancel->SetOptions(TfrmTransElemImmCancel::kFollowOrderType);
  f.frmPrice->SetEnabledRule([] { return true; });
  // The rule is evaluated again when SecurityChanged calls UpdateEnabledState. The wapv result is
  // required by the call but plays no part here.
  f.frmValue->SetEnabledRule([this] {
    bool wapv = false;
    return !IsFixingSecurity(CurrentSecurity(), wapv);
  });
  ConfigureAccounts();
  MarkedFormCreate();
  fConfirmationOverridable = true;
}

void TdlgTransOrder::BeforeExecute(TKelParams& params)
{
  bool wapv = false;
  const bool fixing = IsFixingSecurity(&params, wapv);
  const QString mkt = params.AsString(kMktLimit);
  // The empty case is tested first because at(0) needs at least one character.
  const QChar kind = mkt.isEmpty() ? QChar() : mkt.at(0);
  if ((fixing && !wapv) || kind == QLatin1Char('M') || kind == QLatin1Char('W')) {
    params.Put(kPriceType, QStringLiteral("P"), false);
    params.Put(kSplitFlag, QStringLiteral("S"), false);
  }
  // Comes after the block above, so a market order just set to price type P is not treated as a
  // weighted-average one.
  if (params.AsString(kPriceType) == QLatin1String("W"))
    params.Delete(kPrice);
  CompleteParams(params);
}

void TdlgTransOrder::GatherParams(TKelParams& params)
{
  TdlgOrderEntry::GatherParams(params);
  // Put after the base class has gathered, and tolerant of a form without the average-price frame,
  // which then counts as P.
  params.Put(kPriceType, f.frmWaPrice && f.frmWaPrice->Checked() ? QStringLiteral("W") : QStringLiteral("P"));
}

void TdlgTransOrder::SecurityChanged(const TKelRecord& security, qint64 orderMethods)
{
  TdlgOrderEntry::SecurityChanged(security, orderMethods);
  bool wapv = false;
  const bool fixing = IsFixingSecurity(security, wapv);
  // Indexed by fixing * 2 + wapv. An ordinary security gives 0 or 1 and a normal price, a fixing
  // one gives 2 and a disabled price, and a fixing one with wapv gives 3 and a signed price.
  static constexpr int kModes[] = {vmNormal, vmNormal, vmDisabled, vmSigned};
  f.frmPrice->SetValueMode(kModes[(fixing ? 2 : 0) + (wapv ? 1 : 0)]);
  f.frmPrice->UpdateEnabledState();
  f.frmValue->UpdateEnabledState();
  if (fAccount)
    fAccount->SetBoard(CurrentBoardId());
}
