#include "cuOrderDialog.h"

#include "cuAccount.h"
#include "cuConsts.h"
#include "cuFixing.h"
#include "cuTransElemClientFrames.h"
#include "cuTransElemCommission.h"
#include "cuTransElemFrames.h"
#include "cuTransElemParties.h"
#include "krBaseMainForm.h"
#include "krDovrManager.h"
#include "krTransElemAccount.h"
#include "krTransElemOrder.h"
#include "krTransElemSec.h"
#include "krTransElemSettle.h"
#include "krTranslateConst.h"

namespace {
const QString kPriceType = QStringLiteral("PRICEYIELDENTERTYPE");
const QString kSplitFlag = QStringLiteral("SPLITFLAG");
const QString kMktLimit = QStringLiteral("MKTLIMIT");
const QString kPrice = QStringLiteral("PRICE");

template <class T> T* Add(TdlgBaseTEBuySell* d)
{
  return static_cast<T*>(d->AddFrame(new T(d)));
}
}  // namespace

namespace OrderDialogs {

bool MarketHasTradingAccounts()
{
  TfmBaseMain* m = TfmBaseMain::MainForm();
  TDovrManager* s = m ? m->DovrManager() : nullptr;
  return s && s->HasMarketFlag(mfTradingAccounts);
}

void CreateFrames(TdlgBaseTEBuySell* d, TOrderFrames& f, bool swap)
{
  f.frmMember = Add<TfrmTransElemMember>(d);
  f.frmSec = Add<TfrmTransElemSecC>(d);
  f.frmSettleInfo = Add<TfrmTransElemSettleInfo>(d);
  f.frmPrice = Add<TfrmTransElemPriceC>(d);
  if (swap)
    f.frmYield = Add<TfrmTransElemSwapYield>(d);
  f.frmQty = Add<TfrmTransElemQtyC>(d);
  f.frmHidden = Add<TfrmTransElemHidden>(d);
  if (!swap) {
    f.frmValue = Add<TfrmTransElemValue>(d);
    f.frmMktLimit = Add<TfrmTransElemMktLimitVWAP>(d);
    f.frmImmCancel = Add<TfrmTransElemImmCancel>(d);
    f.frmSplitFlag = Add<TfrmTransElemSplitFlag>(d);
    f.frmWaPrice = Add<TfrmTransElemWaPrice>(d);
  }
  f.frmLifeTime = Add<TfrmTransElemLifeTime>(d);
  if (swap)
    f.frmPositionSWAP = Add<TfrmTransElemPositionSWAP>(d);
  f.frmClientRef = Add<TfrmTransElemClientRef>(d);
  f.frmTrdAccFirm = Add<TfrmTransElemFirm>(d);
  f.frmTrdAcc = Add<TfrmTransElemTrdAccGroup>(d);
  f.frmCcpTradeType = Add<TfrmTransElemCcpTradeType>(d);
  f.frmCommission = Add<TfrmTransElemCommission>(d);
  f.frmRmCheck = Add<TfrmTransElemRmCheck>(d);
  f.frmCalcProvision = Add<TfrmTransElemCalcProvision>(d);
}

TDefaultAccount* ConfigureAccounts(TdlgBaseTEBuySell* d, TOrderFrames& f)
{
  TDovrManager* m = d->DovrManager();
  const bool trdAcc = m && m->HasMarketFlag(mfTradingAccounts);
  if (trdAcc) {
    delete f.frmClientRef;
    f.frmClientRef = nullptr;
  } else {
    f.frmTrdAcc->hide();
    delete f.frmTrdAcc;
    f.frmTrdAcc = nullptr;
  }
  f.frmTrdAccFirm->SetParamName(QStringLiteral("TRDACCFIRMID"));
  if (m)
    f.frmTrdAccFirm->SetClearingFirmID(m->GetFirmID());
  if (!f.frmCcpTradeType->Supported()) {
    delete f.frmCcpTradeType;
    f.frmCcpTradeType = nullptr;
  }
  if (trdAcc || !m)
    return nullptr;
  auto* account = new TDefaultAccount(d, m);
  account->SetFirmID(m->GetFirmID());
  return account;
}

void GatherAccount(TdlgBaseTEBuySell* d, const TDefaultAccount* account, TKelParams& params)
{
  if (!account || (d->DovrManager() && d->DovrManager()->HasMarketFlag(mfTradingAccounts)))
    return;
  params.Put(QStringLiteral("ACCOUNT"), account->Account(), false);
}

bool AccountAccepted(const TdlgBaseTEBuySell* d, const TDefaultAccount* account)
{
  if (d->DovrManager() && d->DovrManager()->HasMarketFlag(mfTradingAccounts))
    return true;
  return account && !account->Account().isEmpty();
}

void FollowMember(TdlgBaseTEBuySell* d, TOrderFrames& f, TDefaultAccount* account)
{
  if (!f.frmMember || !f.frmTrdAccFirm)
    return;
  QString firm = f.frmMember->FirmID();
  if (firm.isEmpty() && d->DovrManager())
    firm = d->DovrManager()->GetFirmID();
  if (f.frmTrdAccFirm->FirmID() == firm)
    return;
  f.frmTrdAccFirm->SetClearingFirmID(firm);
  f.frmTrdAccFirm->SetFirmID(firm);
  // A member filled from the parameters tells no frame: the accounts follow here too.
  FollowFirm(d, f, account, f.frmTrdAccFirm, f.frmTrdAccFirm->lcFirm());
}

void FollowFirm(TdlgBaseTEBuySell* d, TOrderFrames& f, TDefaultAccount* account, TfrmBaseTransElem* frame,
                QWidget* control)
{
  // The firm moves with the member's firm and with the member's user (who brings his firm).
  if (f.frmMember && frame == f.frmMember && (control == f.frmMember->lcFirm() || control == f.frmMember->lcUser()))
    FollowMember(d, f, account);
  if (frame == f.frmTrdAccFirm && control == f.frmTrdAccFirm->lcFirm()) {
    if (f.frmTrdAcc) {
      if (f.frmTrdAcc->FirmID() != f.frmTrdAccFirm->FirmID()) {
        f.frmTrdAcc->SetFirmID(f.frmTrdAccFirm->FirmID());
        ChooseUserAccount(d, f);
      }
    } else if (account) {
      account->SetFirmID(f.frmTrdAccFirm->FirmID());
      account->SetBoard(d->CurrentBoardId());
    }
  }
}

bool ChooseUserAccount(TdlgBaseTEBuySell* d, TOrderFrames& f)
{
  if (!f.frmTrdAcc || f.frmTrdAcc->lcTrdAcc()->HasCurrent())
    return true;
  if (!d->Store() || !d->DovrManager())
    return false;
  // Without a choice every preview and OK stay unavailable; a trader whose firm has several
  // accounts is still tied to the ones he may trade on.
  EnsureLookupTable(d->DovrManager(), QStringLiteral("USER_TRDACC"));
  TKelTable* links = d->Store()->FindTable(QStringLiteral("USER_TRDACC"));
  TKelColumn* user = links ? links->FindColumn(QStringLiteral("USERID")) : nullptr;
  TKelColumn* acc = links ? links->FindColumn(QStringLiteral("TRDACCID")) : nullptr;
  if (!user || !acc)
    return true;
  const QString me = d->DovrManager()->GetUserID();
  QString account;
  int found = 0;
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
  return found == 1 && f.frmTrdAcc->lcTrdAcc()->SetKeyValue(account);
}

void CompleteParams(TKelParams& params)
{
  for (const char* name : {"PRICE", "QUANTITY", "HIDDEN"})
    if (!params.Exists(QLatin1String(name)))
      params.Put(QLatin1String(name), 0, false);
  if (!MarketHasTradingAccounts())
    EnsureAccount(params);
}

}  // namespace OrderDialogs

TdlgTransOrder::TdlgTransOrder(QObject* owner) : TdlgMarkedBuySell(owner)
{
  setWindowTitle(QStringLiteral("Enter Order"));
  SetTransactionName(QStringLiteral("ORDER"));
}

QString TdlgTransOrder::ConfirmPrompt(const TKelParams&) { return TranslateConst(QStringLiteral("ConfirmOrder")); }

void TdlgTransOrder::FormCreate()
{
  SetTransactionName(IsAdministrator() ? QStringLiteral("OPR_ORDER") : QStringLiteral("ORDER"));
  OrderDialogs::CreateFrames(this, f, false);
  // Limit and market orders, and orders at the weighted-average price.
  f.frmSec->AddOrderMethodMask(0x1000003);
  FilterOutImproperBoards(f.frmSec->BoardFilter(), abNo, abNo);
  f.frmSec->SecurityFilter().Put(QStringLiteral("INSTRTYPE"), QStringLiteral("W")).SetRelation(prNE);
  f.frmSec->SetDefaultBoard(QStringLiteral("XOMB"));
  f.frmQty->SetOptions(1);
  f.frmImmCancel->SetOptions(TfrmTransElemImmCancel::kFollowOrderType);
  f.frmPrice->SetMultipleOfIncrement(true);
  f.frmPrice->SetEnabledRule([] { return true; });
  f.frmValue->SetEnabledRule([this] {
    bool wapv = false;
    return !IsFixingSecurity(CurrentSecurity(), wapv);
  });
  fAccount = OrderDialogs::ConfigureAccounts(this, f);
  MarkedFormCreate();
  fConfirmationOverridable = true;
}

void TdlgTransOrder::BeforeExecute(TKelParams& params)
{
  bool wapv = false;
  const bool fixing = IsFixingSecurity(&params, wapv);
  const QString mkt = params.AsString(kMktLimit);
  const QChar kind = mkt.isEmpty() ? QChar() : mkt.at(0);
  if ((fixing && !wapv) || kind == QLatin1Char('M') || kind == QLatin1Char('W')) {
    params.Put(kPriceType, QStringLiteral("P"), false);
    params.Put(kSplitFlag, QStringLiteral("S"), false);
  }
  if (params.AsString(kPriceType) == QLatin1String("W"))
    params.Delete(kPrice);
  OrderDialogs::CompleteParams(params);
}

void TdlgTransOrder::DisplayParams(const TKelParams& params)
{
  TdlgMarkedBuySell::DisplayParams(params);
  OrderDialogs::FollowMember(this, f, fAccount);
  fAccountChosen = OrderDialogs::ChooseUserAccount(this, f);
}

void TdlgTransOrder::InitiateAction()
{
  // The user's accounts may arrive after the dialog opened.
  if (!fAccountChosen)
    fAccountChosen = OrderDialogs::ChooseUserAccount(this, f);
  TdlgMarkedBuySell::InitiateAction();
}

void TdlgTransOrder::GatherParams(TKelParams& params)
{
  TdlgMarkedBuySell::GatherParams(params);
  params.Put(kPriceType, f.frmWaPrice && f.frmWaPrice->Checked() ? QStringLiteral("W") : QStringLiteral("P"));
  OrderDialogs::GatherAccount(this, fAccount, params);
}

bool TdlgTransOrder::InputAccepted() const
{
  return OrderDialogs::AccountAccepted(this, fAccount) && TdlgMarkedBuySell::InputAccepted();
}

void TdlgTransOrder::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  TdlgMarkedBuySell::FrameChanged(frame, control);
  OrderDialogs::FollowFirm(this, f, fAccount, frame, control);
}

void TdlgTransOrder::SecurityChanged(const TKelRecord& security, qint64 orderMethods)
{
  TdlgMarkedBuySell::SecurityChanged(security, orderMethods);
  bool wapv = false;
  const bool fixing = IsFixingSecurity(security, wapv);
  static constexpr int kModes[] = {vmNormal, vmNormal, vmDisabled, vmSigned};
  f.frmPrice->SetValueMode(kModes[(fixing ? 2 : 0) + (wapv ? 1 : 0)]);
  f.frmPrice->UpdateEnabledState();
  f.frmValue->UpdateEnabledState();
  if (fAccount)
    fAccount->SetBoard(CurrentBoardId());
}

bool TdlgTransOrder::CanCalculate(TRMCalculationType type) { return f.frmQty->CanCalculate(type); }

std::unique_ptr<TRMOrder> TdlgTransOrder::CreateOrder(bool raiseErrors) { return f.frmQty->CreateOrder(raiseErrors); }

bool TdlgTransOrder::CalculateMaxQtyAndValue(TRMOrder& order, int64_t& quantity, double& value)
{
  return f.frmQty->CalculateMaxQtyAndValue(order, quantity, value);
}

bool TdlgTransOrder::CalculateSingleLimit(TRMOrder& order, double& current, double& planned, bool& commissionAffects)
{
  return f.frmQty->CalculateSingleLimit(order, current, planned, commissionAffects);
}
