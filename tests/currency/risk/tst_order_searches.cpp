// The what-if searches of the order handler against scans of quantities on
// the from-scratch evaluator.

#include "orderHandlerFixture.h"

#include "krDialogService.h"
#include "krTranslateConst.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace OrderHandlerTest;

const Security kSwap{QStringLiteral("USD"), BASE_CURR, true, 0, 1, 90.0};
const Security kCross{QStringLiteral("EUR"), QStringLiteral("USD"), false, 1, 1, 0};

TRMOrder MakeOrder(char side, double price, int lot = 1000)
{
  TRMOrder o(false, TKelRecord());
  o.SetLotSize(TFixed(lot));
  o.BuySell = side;
  o.Price = price;
  return o;
}

// The largest q in [0, e] that the evaluator accepts, by walking up from 0;
// the walk is valid for limits that cross zero once, which the check of the
// points beyond it confirms.
int64_t ScanMaxQty(const ReferenceProbe& g, int64_t e)
{
  if (g(e) >= 0)
    return e;
  if (g(0) < 0)
    return 0;
  int64_t q = 0;
  while (q + 1 <= e && g(q + 1) >= 0) {
    ++q;
    if (q > 50000) {
      ADD_FAILURE() << "scan too long";
      return q;
    }
  }
  for (int64_t beyond = q + 1; beyond < e; beyond = beyond * 2 + 1)
    if (g(beyond) >= 0) {
      ADD_FAILURE() << "the limit is not negative again at " << beyond << " lots: not a single crossing";
    }
  return q;
}

int64_t BaseEstimateLots(double price, int lot)
{
  const double q = MAX_VALUE / std::abs(price);
  return q < double(MAX_QTY) ? int64_t(std::nearbyint(q)) / lot : MAX_QTY / lot;
}

struct MaxQtyCase
{
  const char* name;
  Holdings firm;
  Security sec;
  char side;
  double price;
  bool maxLimitSet;
  int64_t upper;          // UpperQtyLimit
  int64_t estimateUnits;  // -1: the base estimate from the price
};

const Holdings kRubles{{{BASE_CURR, 1000000}}, {}};
const Holdings kSmallRubles{{{BASE_CURR, 100000}}, {}};
const Holdings kDollars{{{BASE_CURR, 200000}, {"USD", 20000}}, {}};
const Holdings kMixed{{{BASE_CURR, 300000}, {"EUR", 5000}}, {{"DEFAULT", "USD", 1, -4000}}};
// A forward purchase of dollars paid in rubles, more than the collateral carries.
const Holdings kMarginCall{{{BASE_CURR, 50000}}, {{"DEFAULT", "USD", 1, 100000}, {"DEFAULT", BASE_CURR, 1, -9050000}}};

const MaxQtyCase kMaxQtyCases[] = {
    {"spot buy on rubles", kRubles, kSpot, 'B', 90.5, true, -1, -1},
    {"spot sell on rubles", kRubles, kSpot, 'S', 89.5, true, -1, -1},
    {"spot sell of a dollar holding (the limit rises first)", kDollars, kSpot, 'S', 90.0, true, -1, -1},
    {"spot buy with a holding of another asset", kMixed, kSpot, 'B', 90.1, true, -1, -1},
    {"swap buy", kSmallRubles, kSwap, 'B', 0.02, true, -1, -1},
    {"swap sell", kSmallRubles, kSwap, 'S', 0.03, true, -1, -1},
    {"cross buy in the shared compound", kMixed, kCross, 'B', 1.11, true, -1, -1},
    {"cross sell in the shared compound", kMixed, kCross, 'S', 1.09, true, -1, -1},
    {"no maximal limit: not searched", kRubles, kSpot, 'B', 90.5, false, -1, -1},
    {"no maximal limit, upper limit", kRubles, kSpot, 'B', 90.5, false, 25, -1},
    {"upper limit below the answer", kRubles, kSpot, 'B', 90.5, true, 25, -1},
    {"upper limit above the answer", kRubles, kSpot, 'B', 90.5, true, 100000, -1},
    {"the estimate keeps the limit: unbounded", kRubles, kSpot, 'B', 90.5, true, -1, 40000},
    {"the estimate keeps the limit, upper limit", kRubles, kSpot, 'B', 90.5, true, 12, 40000},
    {"a small estimate that the limit bounds", kRubles, kSpot, 'B', 90.5, true, -1, 300000},
    {"limit negative already", kMarginCall, kSpot, 'B', 90.5, true, -1, -1},
};

// Guards the largest-quantity search: the answer is the largest quantity in
// [0, E] whose limit is not negative, as a scan on the evaluator finds it;
// MAX_QTY when even E is accepted (or nothing is searched), the upper limit
// caps it, and 0 when the limit is negative without the order. Once the
// secant's flat start answered E (so MAX_QTY) though the limit at E was
// negative, and the loop had no bound.
TEST(OrderSearches, MaxQtyAgainstScan)
{
  const Market market = Market::Make();
  for (const MaxQtyCase& c : kMaxQtyCases) {
    SCOPED_TRACE(c.name);
    Firm firm(market, c.firm);
    firm.calc->UTSLMaxLimitSet = c.maxLimitSet;
    firm.calc->UTSLMaxLimit = 50000;
    TestHandler handler(c.sec);
    handler.estimateUnits = c.estimateUnits;
    TRMOrder order = MakeOrder(c.side, c.price);
    const ReferenceProbe g(market, firm.book, c.sec, order, handler.options);
    const double before = firm.calc->ComputedUTSL();

    const int64_t e = c.estimateUnits >= 0 ? c.estimateUnits / 1000 : BaseEstimateLots(c.price, 1000);
    const int64_t r = c.maxLimitSet ? ScanMaxQty(g, e) : e;
    int64_t expected = r == e ? MAX_QTY : r;
    if (c.upper >= 0 && r > c.upper)
      expected = c.upper;

    EXPECT_EQ(expected, handler.CalculateMaxQty(firm.calc.get(), order, c.price, c.upper));
    EXPECT_NEAR(before, firm.calc->ComputedUTSL(), 1e-9);
  }
}

// Guards the quantity that closes a margin call: the smallest quantity at
// which the limit after the trade, capped at the maximal limit, is highest,
// as a scan over [0, upper] finds it; the limit reported is the one there.
TEST(OrderSearches, ClosePositionAgainstScan)
{
  struct Case
  {
    const char* name;
    Holdings firm;
    char side;
    double price;
    double cap;
    int64_t upper;
  };
  const Case cases[] = {
      {"closing reaches the cap early", kMarginCall, 'S', 90.5, -20000, 300},
      {"the cap is out of reach: the best point", kMarginCall, 'S', 90.5, 1e9, 300},
      {"a cheap sale: the best point moves", kMarginCall, 'S', 89.0, 1e9, 300},
      {"the upper limit stops short of the best point", kMarginCall, 'S', 90.5, 1e9, 40},
      {"the wrong direction: zero is best", kMarginCall, 'B', 90.5, 1e9, 200},
      {"zero upper limit", kMarginCall, 'S', 90.5, 1e9, 0},
  };
  const Market market = Market::Make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Firm firm(market, c.firm);
    firm.calc->UTSLMaxLimitSet = true;
    firm.calc->UTSLMaxLimit = c.cap;
    TestHandler handler(kSpot);
    TRMOrder order = MakeOrder(c.side, c.price);
    const ReferenceProbe h(market, firm.book, kSpot, order, handler.options);
    int64_t best = 0;
    double bestValue = std::min(c.cap, h(0, true));
    for (int64_t q = 1; q <= c.upper; ++q) {
      const double v = std::min(c.cap, h(q, true));
      if (v > bestValue) {
        best = q;
        bestValue = v;
      }
    }
    const double before = firm.calc->ComputedUTSL();
    double limit = 0;
    EXPECT_EQ(best, handler.CalculateClosePositionQty(firm.calc.get(), order, c.price, limit, c.upper));
    EXPECT_NEAR(h(best, true), limit, 1e-9);
    EXPECT_NEAR(before, firm.calc->ComputedUTSL(), 1e-9);
  }
}

// A handler whose trade of q lots adds shape(q) rubles of collateral, so a
// search meets a limit of any form the test draws.
class ShapeHandler : public TestHandler
{
public:
  explicit ShapeHandler(std::function<double(int64_t)> s) : TestHandler(kSpot), shape(std::move(s)) {}
  void DoAlterTrade(TRMCalculator* target, TUTLAlterMode mode, TRMOrder& order) override
  {
    AlterCollateral(target, mode, QStringLiteral("DEFAULT"), BASE_CURR, shape(order.Qty));
  }
  std::function<double(int64_t)> shape;
};

// Guards the close-position search on limits that are flat for a while: a
// limit that stays level for its first lots before it rises (a narrowing
// pass that stops at the first lot without a rise once answered 0), and one
// that stays at the cap over a range of quantities, where the smallest
// quantity reaching the cap is the answer. Held against a scan of every
// quantity on the same calculator.
TEST(OrderSearches, ClosePositionOnFlatLimitsAgainstScan)
{
  struct Case
  {
    const char* name;
    std::function<double(int64_t)> shape;
    double capAbove;  // the cap over the limit without the trade
  };
  const Case cases[] = {
      {"flat for three lots, best at 40",
       [](int64_t q) { return q <= 3    ? 0.0
                              : q <= 40 ? 1000.0 * double(q - 3)
                                        : 37000.0 - 2000.0 * double(q - 40); },
       1e9},
      {"flat for one lot, best at 7",
       [](int64_t q) { return q <= 1   ? 0.0
                              : q <= 7 ? 500.0 * double(q - 1)
                                       : 3000.0 - 700.0 * double(q - 7); }, 1e9},
      {"capped from 25 to 95 lots",
       [](int64_t q) { return q <= 60 ? 1000.0 * double(q) : 60000.0 - 1000.0 * double(q - 60); }, 25000},
      {"at the cap already", [](int64_t q) { return -100.0 * double(q); }, -1},
  };
  const Market market = Market::Make();
  const int64_t upper = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Firm firm(market, kRubles);
    ShapeHandler handler(c.shape);
    handler.estimateUnits = upper * 1000;
    TRMOrder order = MakeOrder('S', 90.5);
    const double before = firm.calc->Calculate(true);
    firm.calc->UTSLMaxLimitSet = true;
    firm.calc->UTSLMaxLimit = before + c.capAbove;
    auto h = [&](int64_t q) {
      TRMOrder o = order;
      o.Qty = q;
      handler.AlterTrade(firm.calc.get(), uamAppend, o);
      const double v = firm.calc->Calculate(true);
      handler.AlterTrade(firm.calc.get(), uamRewind, o);
      return v;
    };
    int64_t best = 0;
    double bestValue = std::min(firm.calc->UTSLMaxLimit, h(0));
    for (int64_t q = 1; q <= upper; ++q)
      if (const double v = std::min(firm.calc->UTSLMaxLimit, h(q)); v > bestValue) {
        best = q;
        bestValue = v;
      }
    double limit = 0;
    EXPECT_EQ(best, handler.CalculateClosePositionQty(firm.calc.get(), order, 90.5, limit, upper));
    EXPECT_NEAR(h(best), limit, 1e-6);
    EXPECT_NEAR(before, firm.calc->Calculate(true), 1e-6);
  }
}

struct ProvisionCase
{
  const char* name;
  Holdings firm;
  QString asset;
  double target;
  bool ok;
};

// Guards the provision search: the smallest cent amount whose collateral
// brings the limit to the target, checked on the evaluator one cent either
// side. The target above a negative limit once got abs(V0) as its bound and
// answered that bound as if it reached the target; an asset worth less than
// its first level's rate needs the bound widened; one that adds nothing has
// no answer.
TEST(OrderSearches, ProvisionReachesTheTargetByTheCent)
{
  const ProvisionCase cases[] = {
      {"rubles for a negative limit", kMarginCall, BASE_CURR, 100000, true},
      {"rubles for a positive limit", kRubles, BASE_CURR, 1500000.37, true},
      {"dollars past their first level", kMarginCall, "USD", 100000, true},
      {"euros in the shared compound", kMixed, "EUR", 1000000, true},
      {"a security that is no collateral", kRubles, "SEC2", 2000000, false},
  };
  const Market market = Market::Make();
  for (const ProvisionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Firm firm(market, c.firm);
    firm.calc->UTSLMaxLimitSet = true;
    firm.calc->UTSLMaxLimit = c.target;
    TestHandler handler(kSpot);
    const Reference ref(market);
    auto with = [&](double amount) {
      Book b = firm.book;
      b.collateral[{QStringLiteral("DEFAULT"), c.asset}] += amount;
      return RoundHalfUp(ref.Limit(b), 2);
    };
    ASSERT_LT(with(0), c.target);
    const double before = firm.calc->ComputedUTSL();
    double provision = -1;
    EXPECT_EQ(c.ok, handler.CalculateProvision(nullptr, firm.calc.get(), QVariant(), c.asset, provision));
    EXPECT_EQ(TRMCalculator::cmRegular, firm.calc->CalculationMode);
    EXPECT_NEAR(before, firm.calc->ComputedUTSL(), 1e-9);
    if (!c.ok) {
      EXPECT_EQ(0, provision);
      continue;
    }
    EXPECT_GE(with(provision), c.target);
    EXPECT_LT(with(provision - 0.01), c.target);
    if (c.asset == BASE_CURR && with(0) < 0) {
      EXPECT_GT(provision, -with(0));  // more than abs(V0)
    }
  }
}

// Guards the provision when the limit is above the target: the amount that
// may be taken out is negative and never more than the account holds of the
// asset today.
TEST(OrderSearches, ProvisionWithdrawalBoundedByHolding)
{
  const Market market = Market::Make();
  auto domain = market.BuildDomain();
  TRMWealth wealth(nullptr, "F", "B");
  wealth.AddDeposit("DEFAULT", BASE_CURR, 500000, 500000, TRMWealth::wctRegular);
  wealth.AddDeposit("DEFAULT", "USD", 1000, 1000, TRMWealth::wctRegular);
  struct Case
  {
    const char* name;
    double target;
    double expected;
  };
  const Case cases[] = {
      {"part of the rubles", 120000.5, -379999.5},
      {"all of them, the bound", -1e9, -500000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRMCalculator calc(domain.get(), "F", "B");
    calc.Populate(&wealth, nullptr);
    calc.UTSLMaxLimitSet = true;
    calc.UTSLMaxLimit = c.target;
    const double v0 = calc.Calculate(true);
    TestHandler handler(kSpot);
    double provision = 0;
    ASSERT_TRUE(handler.CalculateProvision(nullptr, &calc, QVariant(), BASE_CURR, provision));
    const double expected = c.target < 0 ? c.expected : c.target - v0;
    EXPECT_NEAR(expected, provision, 0.005);
  }
}

// Guards the refusals of the provision: a margin call shows its message and
// answers False with 0; an asset unknown to the domain is a lack of data,
// and the calculator is back in its regular mode either way.
TEST(OrderSearches, ProvisionRefusals)
{
  krUTLOrderHandler::Initialization();
  TScriptedDialogService prompts;
  SetDialogService(&prompts);
  const Market market = Market::Make();
  Firm firm(market, kRubles);
  TestHandler handler(kSpot);
  double provision = -1;
  firm.calc->ProvidedUTSF = -1;
  EXPECT_FALSE(handler.CalculateProvision(nullptr, firm.calc.get(), QVariant(), BASE_CURR, provision));
  EXPECT_EQ(0, provision);
  ASSERT_EQ(1, prompts.Prompts().size());
  EXPECT_EQ(QStringLiteral("You have a margin call pending"), prompts.Prompts()[0].Text);
  EXPECT_EQ(QStringLiteral("Assets withdrawal is not possible."), prompts.Prompts()[0].Detail);
  SetDialogService(nullptr);

  firm.calc->ProvidedUTSF = 0;
  firm.calc->UTSLMaxLimit = 2e6;
  try {
    handler.CalculateProvision(nullptr, firm.calc.get(), QVariant(), "XXX", provision);
    ADD_FAILURE() << "no lack of data";
  } catch (const ELackOfData& e) {
    EXPECT_EQ(QStringLiteral("RM_PRICERANGE: Invalid provision asset XXX"), e.Message());
  }
  EXPECT_EQ(TRMCalculator::cmRegular, firm.calc->CalculationMode);
}

// Guards the arithmetic checks: a lot size of 0, a price that is no number
// and a limit that is no number answer with an error instead of a figure
// (once MAX_QTY), and a zero price still only means "no bound".
TEST(OrderSearches, ArithmeticIsChecked)
{
  krUTLOrderHandler::Initialization();
  const Market market = Market::Make();
  Firm firm(market, kRubles);
  firm.calc->UTSLMaxLimitSet = true;
  TestHandler handler(kSpot);
  TRMOrder order = MakeOrder('B', 90.5);
  EXPECT_EQ(MAX_QTY, handler.EstimateMaxQty(order, 0));
  EXPECT_EQ(MAX_QTY, handler.EstimateMaxQty(order, 1e-3));
  EXPECT_EQ(1111111111111LL, handler.EstimateMaxQty(order, 90));

  // A fractional lot with no price: more lots than a 64-bit count holds is still "no bound".
  TRMOrder grams = MakeOrder('B', 0, 1);
  grams.SetLotSize(TFixed::FromString(QStringLiteral("0.001")));
  firm.calc->UTSLMaxLimitSet = false;
  EXPECT_EQ(MAX_QTY, handler.CalculateMaxQty(firm.calc.get(), grams, 0));
  firm.calc->UTSLMaxLimitSet = true;

  TRMOrder noLot = MakeOrder('B', 90.5, 0);
  EXPECT_THROW(handler.CalculateMaxQty(firm.calc.get(), noLot, 90.5), ERMArithmeticError);
  EXPECT_THROW(handler.CalculateMaxQty(firm.calc.get(), order, std::numeric_limits<double>::infinity()),
               ERMArithmeticError);

  Market broken = Market::Make();
  broken.assets[1].central = std::numeric_limits<double>::quiet_NaN();  // USD
  Firm bad(broken, kRubles);
  bad.calc->UTSLMaxLimitSet = true;
  try {
    handler.CalculateMaxQty(bad.calc.get(), order, 90.5);
    ADD_FAILURE() << "no error";
  } catch (const ERMArithmeticError& e) {
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("The unified limit cannot be calculated for this order: ")))
        << e.Message().toStdString();
  }
}

// Guards the search on random firms and orders: the quantity found is
// accepted by the evaluator and one lot more is refused (or, for MAX_QTY, the
// estimate is accepted), and the calculator ends where it started.
TEST(OrderSearches, PropertyOnRandomFirms)
{
  const Market market = Market::Make();
  const QString assets[] = {BASE_CURR, "USD", "EUR", "CNY"};
  const Security secs[] = {kSpot, kSwap, kCross, {QStringLiteral("CNY"), BASE_CURR, false, 2, 2, 0}};
  const double centrals[] = {90.02, 0.02, 1.1, 12.0};
  int unimodalSeeds = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    Holdings h;
    h.collateral.push_back({BASE_CURR, std::round(uniform(-2e5, 3e6))});
    for (int i = 0; i < 2; ++i)
      h.collateral.push_back({assets[1 + pick(3)], std::round(uniform(-2e4, 4e4))});
    for (int i = 0; i < pick(3); ++i)
      h.trades.push_back({"DEFAULT", assets[1 + pick(3)], pick(3), std::round(uniform(-5e4, 5e4))});
    Firm firm(market, h);
    firm.calc->UTSLMaxLimitSet = true;
    firm.calc->UTSLMaxLimit = uniform(0, 1e5);
    const int s = pick(4);
    TestHandler handler(secs[s]);
    if (pick(3) == 0)
      handler.options = 0;  // not centrally cleared
    const int lot = pick(2) == 0 ? 1000 : 1;
    const double price = centrals[s] * (1 + uniform(-0.02, 0.02));
    TRMOrder order = MakeOrder(pick(2) == 0 ? 'B' : 'S', price, lot);
    const ReferenceProbe g(market, firm.book, secs[s], order, handler.options);
    ASSERT_NEAR(g.Current(), firm.calc->Calculate(true), 0.011);
    const double before = firm.calc->ComputedUTSL();

    const int64_t q = handler.CalculateMaxQty(firm.calc.get(), order, price);
    if (q == MAX_QTY) {
      EXPECT_GE(g(BaseEstimateLots(price, lot)), 0);
    } else {
      if (q > 0) {
        EXPECT_GE(g(q), 0) << q;
      }
      EXPECT_LT(g(q + 1), 0) << q;
    }
    EXPECT_NEAR(before, firm.calc->ComputedUTSL(), 0.005);
    // The calculator's own probe at the answer agrees with the evaluator.
    if (q != MAX_QTY) {
      TRMOrder probe = order;
      probe.Qty = q + 1;
      handler.AlterOrder(firm.calc.get(), uamAppend, probe);
      EXPECT_NEAR(g(q + 1), firm.calc->Calculate(true), 0.011);
      handler.AlterOrder(firm.calc.get(), uamRewind, probe);
    }

    // The close-position search, with a cap the limit may or may not reach;
    // where the scan shows a limit that rises strictly to its best and never
    // rises after it, the search must find the scan's smallest best.
    firm.calc->UTSLMaxLimit = pick(2) == 0 ? 1e12 : before + uniform(-1e5, 1e6);
    double limit = 0;
    const int64_t c = handler.CalculateClosePositionQty(firm.calc.get(), order, price, limit, 500);
    EXPECT_NEAR(g(c, true), limit, 0.011);
    std::vector<double> f;
    for (int64_t x = 0; x <= 500; ++x)
      f.push_back(std::min(firm.calc->UTSLMaxLimit, g(x, true)));
    const size_t best = size_t(std::max_element(f.begin(), f.end()) - f.begin());
    bool unimodal = true;
    for (size_t x = 0; x + 1 < f.size(); ++x)
      unimodal = unimodal && (x < best ? f[x] < f[x + 1] : f[x] >= f[x + 1]);
    if (unimodal) {
      EXPECT_EQ(int64_t(best), c);
      ++unimodalSeeds;
    }
    EXPECT_NEAR(before, firm.calc->ComputedUTSL(), 0.005);
    EXPECT_NEAR(g.Current(), firm.calc->Calculate(true), 0.011);
  }
  EXPECT_GT(unimodalSeeds, 10);  // the comparison with the scan is not vacuous
}

// Guards the order's own arithmetic: the amount is counted in decimal, the
// settle days stay unset without a session, and the commission question
// carries the order's fields.
TEST(OrderModel, AmountAndCommissionFields)
{
  TRMOrder order(false, TKelRecord());
  EXPECT_EQ(-1, order.SettleDays1());
  EXPECT_FALSE(order.SettleDaysDefined());
  order.SetLotSize(TFixed::FromString(QStringLiteral("0.1")));
  order.Qty = 3;
  EXPECT_EQ(0.3, order.Amount());  // 3 x 0.1 in binary would be 0.30000000000000004
  EXPECT_EQ(0.3, order.OriginAmount());
  order.SetOriginAmount(7);
  EXPECT_EQ(7, order.OriginAmount());

  order.FirmID = QStringLiteral("MB0001");
  order.Account = QStringLiteral("MB0001TA1");
  order.BuySell = 'S';
  order.ImmCancel = 'W';
  order.Price = 90.5;
  order.RepoRate = 12;
  order.Discount = 0;
  order.PercentPeriod = 0;
  TestHandler handler(kSpot);
  TKelParams p = handler.GetCommissionParams(order);
  EXPECT_EQ(QStringLiteral("FIRMID=MB0001;ACCOUNT=MB0001TA1;BUYSELL=S;IMMCANCEL=W;PRICE=90.5;QUANTITY=3"),
            p.ToString());
  order.RepoFlag = TCommissionManager::rfCcpRepo;
  order.Options = TRMOrder::OptionBit(TRMOrder::rmoOpenDateRepo);
  p = handler.GetCommissionParams(order);
  EXPECT_EQ(QStringLiteral("Y"), p.AsString(QStringLiteral("REPOFLAG")));
  EXPECT_EQ(12, p.Get(QStringLiteral("PRICE")).toDouble());
  EXPECT_EQ(0, p.Get(QStringLiteral("REPOTERM")).toInt());
  EXPECT_EQ(QStringLiteral("Y"), p.AsString(QStringLiteral("ISOPENREPO")));
}

}  // namespace

// Guards the order's lot size: a market that gives it as LOTSIZE_INT over
// LOTDIVIDER is read as the securities table reads it, so an order there
// has an amount (and the unified limit a maximum).
TEST(OrderSearches, LotSizeAsTheSecuritiesTableReadsIt)
{
  TKelStore store(QStringLiteral("lots"));
  TKelTable* secs = store.CreateTable(QStringLiteral("SECURITIES"),
                                      {{"SECBOARD", dtString},
                                       {"SECCODE", dtString},
                                       {"LOTSIZE", dtFloat},
                                       {"LOTSIZE_INT", dtInteger},
                                       {"LOTDIVIDER", dtInteger}},
                                      {"SECBOARD", "SECCODE"});
  struct Case
  {
    const char* Code;
    QVariant Lot, LotInt, Divider;
    double Amount;  // of 3 lots
  } cases[] = {
      {"PLAIN", 1000.0, QVariant(), QVariant(), 3000.0},
      {"DIVIDED", QVariant(), 1000, 10, 300.0},
      {"WHOLE", QVariant(), 50, 1, 150.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Code);
    secs->ApplyRow({QStringLiteral("XOMB"), QLatin1String(k.Code), k.Lot, k.LotInt, k.Divider});
    TRMOrder order(false, secs->FindKey({QStringLiteral("XOMB"), QLatin1String(k.Code)}));
    order.Qty = 3;
    EXPECT_NEAR(order.Amount(), k.Amount, 1e-9);
  }
}
