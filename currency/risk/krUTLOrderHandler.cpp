#include "krUTLOrderHandler.h"

#include "krMarketTables.h"

#include "krConsts.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krRound.h"
#include "krTranslateConst.h"
#include "qwVariant.h"

#include <algorithm>
#include <cmath>

namespace {

// Cents are counted in 64 bits, so a provision search widens at most to this
// many cents (9e16 in money), well short of MAX_MONEY_VALUE's 1e19.
constexpr int64_t kMaxProvisionCents = 9'000'000'000'000'000'000LL;

const QString& DefaultAccount()
{
  static const QString code = QStringLiteral("DEFAULT");
  return code;
}

QString Letter(char c) { return QString(QChar::fromLatin1(c)); }

double Finite(double v, const char* what)
{
  if (!std::isfinite(v))
    throw ERMArithmeticError(QString::fromLatin1(what));
  return v;
}

}  // namespace

ERMArithmeticError::ERMArithmeticError(const QString& aDetail)
    : EKrError(Format(TranslateConst(QStringLiteral("UnifiedLimitArithmetic")), {aDetail}))
{
}

// ---------------------------------------------------------------------------
// TRMOrder

TRMOrder::TRMOrder(bool aIsNegdeal, const TKelRecord& aSecRow) : fIsNegdeal(aIsNegdeal), fSecRow(aSecRow)
{
  // The securities table's lot size: also a market that gives it as LOTSIZE_INT over LOTDIVIDER.
  if (fSecRow.IsValid())
    fLotSize = TSecuritiesTable::LotSize(fSecRow);
}

double TRMOrder::Amount() const { return (TFixed(qint64(Qty)) * fLotSize).ToDouble(); }

void TRMOrder::SetSettleCode(const QString& aCode)
{
  if (aCode == fSettleCode)
    return;
  fSettleCode = aCode;
  for (int leg = 0; leg < 3; ++leg)
    RecomputeSettleDays(leg);
}

void TRMOrder::SetSettleDate(int aLeg, const QDate& aDate)
{
  if (aDate == fSettleDate[aLeg])
    return;
  fSettleDate[aLeg] = aDate;
  RecomputeSettleDays(aLeg);
}

void TRMOrder::RecomputeSettleDays(int aLeg)
{
  const TDovrManager* session = TDovrManager::Instance();
  const QDate tradeDate = session ? session->TradeSessionDate() : QDate();
  const QDate& d = fSettleDate[aLeg];
  fSettleDays[aLeg] = d.isValid() && tradeDate.isValid() ? int(std::abs(tradeDate.daysTo(d))) : -1;
}

int TRMOrder::RepoTerm() const { return std::max(0, fSettleDays[1] - fSettleDays[0]); }

int TRMOrder::Precision() const
{
  if (!fSecRow.IsValid() || !fSecRow.Table()->FindColumn(QStringLiteral("DECIMALS")))
    return 0;
  return fSecRow.Value(QStringLiteral("DECIMALS")).toInt();
}

void TRMOrder::SetAccount(const TKelRecord& TrdAccRow)
{
  auto value = [&](const char* column) {
    return TrdAccRow.IsValid() && TrdAccRow.Table()->FindColumn(QString::fromLatin1(column))
               ? TrdAccRow.Value(QString::fromLatin1(column))
               : QVariant();
  };
  FirmID = value("FIRMID");
  Account = value("TRDACCID");
  BankAccID = value("BANKACCID");
}

// ---------------------------------------------------------------------------
// TRMOrderHandler

// One search's state: the commission flag asked once, the time-out that
// stops further questions, and the calculator's running limit put back
// exactly where the search found it (a probe's rewind may leave float noise).
class TRMOrderHandlerSearch
{
public:
  TRMOrderHandlerSearch(bool& inSearch, bool& timedOut, TRMCalculator* target)
      : fInSearch(inSearch), fTarget(target), fStart(target->ComputedUTSL())
  {
    fInSearch = true;
    timedOut = false;
  }
  ~TRMOrderHandlerSearch()
  {
    fTarget->UpdateComputedUL(fStart - fTarget->ComputedUTSL());
    fInSearch = false;
  }

private:
  bool& fInSearch;
  TRMCalculator* fTarget;
  double fStart;
};

int64_t TRMOrderHandler::EstimateMaxQty(TRMOrder&, double Price)
{
  const double p = std::abs(Price);
  if (p > 0) {
    const double q = MAX_VALUE / p;
    if (q < double(MAX_QTY))
      return int64_t(std::nearbyint(q));  // ties to even in the default rounding mode
  }
  return MAX_QTY;
}

TKelParams TRMOrderHandler::GetCommissionParams(TRMOrder& Order)
{
  TKelParams p;
  const bool repo = Order.RepoFlag != TCommissionManager::rfNormal;
  p.Put(QStringLiteral("FIRMID"), Order.FirmID);
  p.Put(QStringLiteral("ACCOUNT"), Order.Account);
  p.Put(QStringLiteral("BUYSELL"), Letter(Order.BuySell));
  if (Order.MktLimit)
    p.Put(QStringLiteral("MKTLIMIT"), Letter(Order.MktLimit));
  if (Order.SplitFlag)
    p.Put(QStringLiteral("SPLITFLAG"), Letter(Order.SplitFlag));
  if (Order.ImmCancel)
    p.Put(QStringLiteral("IMMCANCEL"), Letter(Order.ImmCancel));
  if (repo)
    p.Put(QStringLiteral("REPOFLAG"), QStringLiteral("Y"));
  if (Order.PriceEnterType)
    p.Put(QStringLiteral("PRICEYIELDENTERTYPE"), Letter(Order.PriceEnterType));
  if (Order.MMOrder)
    p.Put(QStringLiteral("MMORDER"), Letter(Order.MMOrder));
  if (Order.ActivationType)
    p.Put(QStringLiteral("ACTIVATIONTYPE"), Letter(Order.ActivationType));
  const TKelRecord& sec = Order.SecRow();
  if (sec.IsValid()) {
    p.Put(QStringLiteral("SECBOARD"), sec.AsString(QStringLiteral("SECBOARD")));
    p.Put(QStringLiteral("SECCODE"), sec.AsString(QStringLiteral("SECCODE")));
  }
  if (!Order.CpFirmID.isEmpty())
    p.Put(QStringLiteral("CPFIRMID"), Order.CpFirmID);
  p.Put(QStringLiteral("PRICE"), repo ? Order.RepoRate : Order.Price);
  if (Order.BasePrice != 0)
    p.Put(QStringLiteral("BASEPRICE"), Order.BasePrice);
  if (Order.Qty != 0)
    p.Put(QStringLiteral("QUANTITY"), qlonglong(Order.Qty));
  if (Order.Value != 0)
    p.Put(QStringLiteral("VALUE"), Order.Value);
  if (!Order.SettleCode().isEmpty())
    p.Put(QStringLiteral("SETTLECODE"), Order.SettleCode());
  if (repo)
    p.Put(QStringLiteral("REPOTERM"), Order.RepoTerm());
  if (Order.Discount != 0)
    p.Put(QStringLiteral("DISCOUNT"), Order.Discount);
  if (Order.HasOption(TRMOrder::rmoOpenDateRepo))
    p.Put(QStringLiteral("ISOPENREPO"), QStringLiteral("Y"));
  if (Order.PercentPeriod > 0)
    p.Put(QStringLiteral("PERCENTPERIOD"), Order.PercentPeriod);
  return p;
}

double TRMOrderHandler::GetCommission(TRMOrder& Order)
{
  if (!TCommissionManager::CanQueryCommission(Order.IsNegdeal()))
    return 0;
  // A trading system that let one question of this search go unanswered is
  // not asked again until the search ends: each wait would cost a deadline.
  if (fInSearch && fCommissionTimedOut)
    return 0;
  double commission = 0;
  bool timedOut = false;
  TCommissionManager::QueryCommission(Order.RepoFlag, Order.IsNegdeal(), GetCommissionParams(Order), commission,
                                      &timedOut);
  if (timedOut && fInSearch)
    fCommissionTimedOut = true;
  return commission;
}

void TRMOrderHandler::AlterCollateral(TRMCalculator* Target, TUTLAlterMode Mode, const QString& Account,
                                      const QString& Asset, double Collateral)
{
  Target->AddCollateral(Account, Asset, Mode == uamRewind ? -Collateral : Collateral);
}

double TRMOrderHandler::Probe(TRMCalculator* Target, TRMOrder& Order, int64_t aQty, bool aTrade)
{
  Order.Qty = aQty;
  Order.Value = 0;
  Order.Commission = fAffects && aQty > 0 ? GetCommission(Order) : 0;
  if (!std::isfinite(Order.Commission))
    throw ERMArithmeticError(QStringLiteral("the commission is not a finite number"));
  if (aTrade)
    AlterTrade(Target, uamAppend, Order);
  else
    AlterOrder(Target, uamAppend, Order);
  const double v = Target->Calculate(true);
  if (aTrade)
    AlterTrade(Target, uamRewind, Order);
  else
    AlterOrder(Target, uamRewind, Order);
  if (!std::isfinite(v))
    throw ERMArithmeticError(QStringLiteral("the limit with %1 lots is not a finite number").arg(aQty));
  return v;
}

int64_t TRMOrderHandler::EstimateLots(TRMOrder& Order, double aPrice)
{
  if (!std::isfinite(aPrice))
    throw ERMArithmeticError(QStringLiteral("the price is not a finite number"));
  const TFixed& lot = Order.LotSize();
  if (lot.Sign() <= 0)
    throw ERMArithmeticError(QStringLiteral("the lot size %1 is not positive").arg(FixedToStr(lot, true)));
  const int64_t units = std::max<int64_t>(0, EstimateMaxQty(Order, aPrice));
  const TFixed lots = FixedIntDiv(TFixed(qint64(units)), lot);
  return lots > TFixed(qint64(MAX_QTY)) ? MAX_QTY : lots.ToInt64();
}

int64_t TRMOrderHandler::CalculateMaxQty(TRMCalculator* Target, TRMOrder& Order, double HintPrice,
                                         int64_t UpperQtyLimit)
{
  const int64_t estimate = EstimateLots(Order, HintPrice);
  const int64_t r = Target->UTSLMaxLimitSet ? SearchMaxQty(Target, Order, estimate) : estimate;
  if (UpperQtyLimit >= 0 && r > UpperQtyLimit)
    return UpperQtyLimit;
  return r == estimate ? MAX_QTY : r;
}

namespace {

// How far one step of the growing bracket may reach: a limit whose first lots
// say little (a swap's legs nearly cancel) is not trusted beyond this.
constexpr double kMaxBracketGrowth = 1024;

// The next quantity to probe while the bracket grows past an accepted q: a
// tenth past where the chord from 0 lots through q crosses zero, so that it is
// most likely refused and the interpolation starts close to the answer; at
// least twice q, at most kMaxBracketGrowth times q (16 times while the limit
// does not fall yet), never past the estimate E.
int64_t GrowBracket(int64_t q, double v0, double v, int64_t e)
{
  const double dq = double(q);
  const double drop = v0 - v;
  double next = 16 * dq;
  if (drop > 0) {
    const double root = dq * v0 / drop;
    if (std::isfinite(root))
      next = std::clamp(root * 1.02 + 1, 2 * dq, kMaxBracketGrowth * dq);
  }
  return next >= double(e) ? e : std::max<int64_t>(2 * q, int64_t(next));
}

}  // namespace

// The largest q in [0, E] with g(q) >= 0. The bracket is grown from below,
// from the slope of the first lot, then from the chord through the last
// accepted quantity (GrowBracket): probing E first (as a plain secant from
// the estimate would) drives the calculator to quantities whose
// sums lose the cents of the limit, and those errors stay in its positions.
// Inside the bracket: regula falsi with the Illinois weighting (a plain
// secant stalls on one side of a concave limit), each step strictly inside
// the bracket, and plain bisection once kMaxSecantSteps have been spent. The
// bracket always holds a quantity accepted and one refused, so the answer is
// accepted and one lot more is refused; 0 when no lot is accepted.
int64_t TRMOrderHandler::SearchMaxQty(TRMCalculator* Target, TRMOrder& Order, int64_t aEstimate)
{
  TRMOrderHandlerSearch search(fInSearch, fCommissionTimedOut, Target);
  fAffects = CommissionAffects(Order);
  const double v0 = Probe(Target, Order, 0, false);
  if (v0 < 0 || aEstimate == 0)
    return 0;
  const double v1 = Probe(Target, Order, 1, false);
  if (v1 < 0)
    return 0;
  if (aEstimate == 1)
    return 1;
  int64_t lo = 1, hi = 0;
  double wLo = v1, wHi = 0;  // the values the interpolation uses
  const double slope = v0 - v1;
  const double guess = slope > 0 ? v0 / slope : 2;
  int64_t q = guess < double(aEstimate) ? std::max<int64_t>(2, int64_t(guess)) : aEstimate;
  for (;;) {
    const double v = Probe(Target, Order, q, false);
    if (v < 0) {
      hi = q;
      wHi = v;
      break;
    }
    lo = q;
    wLo = v;
    if (q == aEstimate)
      return aEstimate;
    q = GrowBracket(q, v0, v, aEstimate);
  }
  int lastSide = 1;  // -1: lo moved last, +1: hi moved last
  for (int step = 0; hi - lo > 1; ++step) {
    q = lo + (hi - lo) / 2;
    if (step < kMaxSecantSteps) {
      const double root = double(lo) + wLo * double(hi - lo) / (wLo - wHi);
      if (std::isfinite(root) && root < double(hi))
        q = std::clamp<int64_t>(int64_t(std::floor(root)), lo + 1, hi - 1);
    }
    const double v = Probe(Target, Order, q, false);
    if (v >= 0) {
      lo = q;
      wLo = v;
      if (lastSide < 0)
        wHi /= 2;
      lastSide = -1;
    } else {
      hi = q;
      wHi = v;
      if (lastSide > 0)
        wLo /= 2;
      lastSide = 1;
    }
  }
  return lo;
}

// A ternary search for the smallest best quantity of a limit that rises to
// its best and falls after it. No narrowing pass goes first: one that stops
// at the first lot that does not raise the limit misses the best of a limit
// that is level for its first lots.
int64_t TRMOrderHandler::CalculateClosePositionQty(TRMCalculator* Target, TRMOrder& Order, double aHintPrice,
                                                   double& Limit, int64_t UpperQtyLimit)
{
  int64_t hi = EstimateLots(Order, aHintPrice);
  if (UpperQtyLimit >= 0 && hi > UpperQtyLimit)
    hi = UpperQtyLimit;
  TRMOrderHandlerSearch search(fInSearch, fCommissionTimedOut, Target);
  fAffects = CommissionAffects(Order);
  const double cap = Target->UTSLMaxLimit;
  auto capped = [&](int64_t q) { return std::min(cap, Probe(Target, Order, q, true)); };
  int64_t lo = 0;
  while (lo < hi) {
    const int64_t m1 = lo + (hi - lo) / 3;
    int64_t m2 = lo + 2 * (hi - lo) / 3;
    if (m2 == m1)
      m2 = m1 + 1;
    const double f1 = capped(m1);
    const double f2 = capped(m2);
    if (f2 > f1)
      lo = m1 + 1;
    else
      hi = m2 - 1;
  }
  Limit = Probe(Target, Order, lo, true);
  return lo;
}

double TRMOrderHandler::ProbeCollateral(TRMCalculator* Target, const QString& aAsset, int64_t aCents)
{
  const double amount = CentsToMoney(aCents);
  AlterCollateral(Target, uamAppend, DefaultAccount(), aAsset, amount);
  const double v = Target->Calculate(true);
  AlterCollateral(Target, uamRewind, DefaultAccount(), aAsset, amount);
  return Finite(v, "the limit is not a finite number");
}

bool TRMOrderHandler::CalculateProvision(QWidget* APopupParent, TRMCalculator* Target, const QVariant&,
                                         const QString& ProvisionAsset, double& Provision)
{
  Provision = 0;
  if (Target->ProvidedUTSF < 0) {
    MessageDlg(APopupParent, TranslateConst(QStringLiteral("UnifiedLimitNegative")), mtInformation, {mrClose}, mrNone,
               TranslateConst(QStringLiteral("UnifiedLimitNoWdAssets")));
    return false;
  }
  struct TModeGuard
  {
    TRMCalculator* Target;
    ~TModeGuard() { Target->CalculationMode = TRMCalculator::cmRegular; }
  } mode{Target};
  Target->CalculationMode = TRMCalculator::cmWithdrawal;
  TRMOrderHandlerSearch search(fInSearch, fCommissionTimedOut, Target);

  const double t =
      Target->CONLMaxLimitSet ? std::max(Target->UTSLMaxLimit, Target->CONLMaxLimit) : Target->UTSLMaxLimit;
  const double v0 = Finite(Target->Calculate(true), "the limit is not a finite number");
  int64_t lo = 0, hi = 0;
  if (t > v0) {
    // What the target lacks, in the asset at its first level's lower rate
    // (which already carries the face-value factor); a rate that undervalues
    // the asset is made good by widening below.
    const double need = Finite(t - v0, "the target is not a finite number");
    double bound = need;
    if (ProvisionAsset != BASE_CURR) {
      const TRMAsset* asset = Target->Domain()->Assets().Find(ProvisionAsset);
      if (!asset)
        throw ELackOfData(QStringLiteral("RM_PRICERANGE: Invalid provision asset %1").arg(ProvisionAsset));
      const double r = asset->PriceRanges().Count() > 0 ? asset->PriceRanges().GetItem(0)->RtL : 0;
      if (r > 0 && std::isfinite(r))
        bound = DivideMoneyByPrice(need, r, 2, KrRound::rcAwayFromZero);
    }
    bound = std::min(Finite(bound, "the provision bound is not a finite number"), CentsToMoney(kMaxProvisionCents));
    hi = std::max<int64_t>(1, MoneyToCents(bound, KrRound::rcHalfDown));
    double reached = ProbeCollateral(Target, ProvisionAsset, hi);
    while (t > reached) {
      // An asset whose double amount adds nothing never reaches the target;
      // widening on would only drive the positions to amounts that lose cents.
      if (hi >= kMaxProvisionCents)
        return false;
      lo = hi + 1;
      hi = hi > kMaxProvisionCents / 2 ? kMaxProvisionCents : hi * 2;
      const double v = ProbeCollateral(Target, ProvisionAsset, hi);
      if (!(v > reached) && hi >= 200)
        return false;
      reached = v;
    }
  } else if (TRMWealth* wealth = Target->Wealth()) {
    // The limit reaches the target already: collateral may be taken out, at
    // most what the account holds of the asset today.
    TRMHandlingParams params = Target->Params();
    params.SkipIncomeTransfer = true;
    params.SkipProfileTransfer = true;
    double settleBal = 0, planned = 0;
    wealth->GetT0Position(DefaultAccount(), ProvisionAsset, &params, settleBal, planned, Target->Domain());
    const double most = Finite(std::max(settleBal, planned), "the holding is not a finite number");
    lo = -MoneyToCents(std::clamp(most, 0.0, CentsToMoney(kMaxProvisionCents)), KrRound::rcHalfDown);
  }
  int64_t best = hi;
  while (lo <= hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (t > ProbeCollateral(Target, ProvisionAsset, mid)) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      best = mid;
    }
  }
  Provision = CentsToMoney(best);
  return true;
}

// ---------------------------------------------------------------------------
// Texts

namespace krUTLOrderHandler {

void Initialization()
{
  static bool registered = false;
  if (registered && TConsts::Instance().Exists(QStringLiteral("UnifiedLimitNegative")))
    return;
  registered = true;
  RegisterConst(QStringLiteral("UnifiedLimitNegative"), QStringLiteral("You have a margin call pending"));
  RegisterConst(QStringLiteral("UnifiedLimitWdActive"),
                QStringLiteral("All of your active orders should be withdrawn."));
  RegisterConst(QStringLiteral("UnifiedLimitWrongBS"),
                QStringLiteral("A close position order should have an opposite direction. If you see this message "
                               "for both buy and sell orders choose another security which has open position."));
  RegisterConst(QStringLiteral("UnifiedLimitMinCloseQtyRepo"),
                QStringLiteral("A close position order at the specified price fully closes a margin call at %d lots "
                               "(REPO value %s ${curr_sname}). The Unified limit value will be %s ${curr_sname}"));
  RegisterConst(QStringLiteral("UnifiedLimitMinCloseQty"),
                QStringLiteral("A close position order at the specified price fully closes a margin call at %d lots. "
                               "The Unified limit value will be %s ${curr_sname}"));
  RegisterConst(QStringLiteral("UnifiedLimitCantCloseRepo"),
                QStringLiteral("A close position order at the specified price increases the Unified limit to %s "
                               "${curr_sname} with %d lots (REPO value %s ${curr_sname}). To fully close a margin "
                               "call try increase the price for sell order or decrease the price for buy order."));
  RegisterConst(QStringLiteral("UnifiedLimitCantClose"),
                QStringLiteral("A close position order at the specified price increases the Unified limit to %s "
                               "${curr_sname} with %d lots. To fully close a margin call try increase the price for "
                               "sell order or decrease the price for buy order."));
  RegisterConst(QStringLiteral("UnifiedLimitNoWdAssets"), QStringLiteral("Assets withdrawal is not possible."));
  RegisterConst(QStringLiteral("UnifiedLimitArithmetic"),
                QStringLiteral("The unified limit cannot be calculated for this order: %s."));
  RegisterConst(QStringLiteral("CalcLackOfData"),
                QStringLiteral("Could not perform calculations|Data needed to perform the requested calculations not "
                               "loaded from the trading system yet. Try again later."));
}

void Finalization() {}

}  // namespace krUTLOrderHandler
