#include "liveFixture.h"

#include <random>

namespace {

class LiveLimits : public LiveMarket
{
protected:
  // The largest quantity of an order on the live calculator and on one
  // built from the store.
  void ExpectSameMaxQty(const char* sec, char side, double price)
  {
    auto order = Order(sec, side, price);
    TUTLProvider* live = nullptr;
    TRMCalculator* c = module->Live()->Calculator("MB0001", "MB0001BA1", live);
    const int64_t a = live->Handler()->CalculateMaxQty(c, *order, price);
    auto p = module->NewProvider();
    auto rebuilt = p->NewCalculator("MB0001", "MB0001BA1");
    auto order2 = Order(sec, side, price);
    const int64_t b = p->Handler()->CalculateMaxQty(rebuilt.get(), *order2, price);
    EXPECT_EQ(a, b);
  }
  void PutOrder(qint64 no, const char* sec, char side, double price, qint64 balance, const char* status = "O")
  {
    Put("ORDERS", {no},
        {{"STATUS", QLatin1String(status)},
         {"SECBOARD", "CETS"},
         {"SECCODE", QLatin1String(sec)},
         {"BUYSELL", QString(QChar::fromLatin1(side))},
         {"PRICE", price},
         {"QUANTITY", balance},
         {"BALANCE", balance},
         {"FIRMID", "MB0001"},
         {"ACCOUNT", "MB0001TA1"},
         {"BANKACCID", "MB0001BA1"},
         {"MKTLIMIT", "L"},
         {"SETTLECODE", QLatin1String(sec[6] == 'T' && sec[9] == 'T' ? "TODTOM" : "TOM")}});
  }
};

// Guards the live limit against drift: after every streamed change of the
// tables it follows, the live calculator's limit (and its largest quantity
// now and then) is what a calculator built from the store gives.
TEST_F(LiveLimits, RandomStreamedChangesMatchARebuild)
{
  std::mt19937 rng(20240315);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  const char* assets[] = {"USD", "EUR", "RUB"};
  const QDate dates[] = {QDate(2024, 3, 14), QDate(2024, 3, 15), QDate(2024, 3, 18), QDate(2024, 3, 19)};
  const char* secs[] = {"USD000UTSTOM", "USD000TODTOM", "EUR_RUB__TOM"};
  qint64 nextOrder = 1000;
  std::vector<qint64> orders;
  ASSERT_EQ(LiveLimit(), RebuiltLimit());
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE(step);
    const int what = pick(10);
    if (what <= 2) {
      const QVariantList key{"MB0001", "MB0001BA1", QLatin1String(assets[pick(3)]), dates[pick(4)], "D"};
      if (pick(6) == 0)
        Remove("RM_POSN", key);
      else
        Put("RM_POSN", key, {{"VALUE", 1000.0 * (pick(101) - 50)}, {"DEBITBALANCE", 0}, {"CREDITBALANCE", 0}});
    } else if (what == 3) {
      const char* currency = pick(2) ? "RUB" : "USD";
      const double v = (currency[0] == 'R' ? 100000.0 : 1000.0) * pick(300);
      Put("POSITIONS", {"MB0001", QLatin1String(currency), "EQTV", "MB0001BA1"},
          {{"POSNGROUP", "D"}, {"CURRENTPOS", v}, {"PLANNEDPOS", v + 1000.0 * pick(5)}});
    } else if (what == 4) {
      const char* tag = pick(2) ? "UTSL" : "COMT";
      Put("POSITIONS", {"MB0001", "RUB", QLatin1String(tag), "MB0001BA1"},
          {{"POSNGROUP", "L"},
           {"CURRENTPOS", 100.0 * (pick(21) - 10)},
           {"PLANNEDPOS", 100.0 * (pick(21) - 10)},
           {"LIMIT1", 0},
           {"LIMIT1SET", "Y"}});
    } else if (what <= 7) {
      if (orders.empty() || pick(3) == 0) {
        const char* sec = secs[pick(3)];
        const bool swap = sec[6] == 'T' && sec[9] == 'T';
        PutOrder(nextOrder, sec, pick(2) ? 'B' : 'S', swap ? 0.001 * pick(30) : 90.0 + pick(20), 1 + pick(50));
        orders.push_back(nextOrder++);
      } else {
        const size_t i = size_t(pick(int(orders.size())));
        const qint64 no = orders[i];
        const int how = pick(3);
        if (how == 0) {
          Put("ORDERS", {no}, {{"BALANCE", 1 + pick(50)}});
        } else if (how == 1) {
          Put("ORDERS", {no}, {{"STATUS", "M"}, {"BALANCE", 0}});
        } else {
          Remove("ORDERS", {no});
          orders.erase(orders.begin() + long(i));
        }
      }
    } else if (what == 8) {
      Put("RM_TRDACC", {"MB0001", "MB0001TA1", "USD"}, {{"BANKACCID", "MB0001BA1"}, {"K_EXCH", 1.0 + 0.25 * pick(4)}});
    } else {
      Put("ASSETS", {"USD"}, {{"RCRUB", 91.0 + 0.25 * pick(8)}});
    }
    ASSERT_EQ(LiveLimit(), RebuiltLimit());
    if (step % 25 == 0) {
      ExpectSameMaxQty("USD000UTSTOM", 'B', 91.5);
      ExpectSameMaxQty("USD000TODTOM", 'S', 0.01);
    }
  }
  // Most changes went in without a build from the store.
  EXPECT_LT(module->Live()->BuildCount(), 150);
}

// Guards the incremental path: a holding, a limit or an order row changes
// the live calculator without building it again; reference data, the firm's
// own risk parameters and a quote that is read by no calculator behave as
// they should.
TEST_F(LiveLimits, WhatBuildsAgain)
{
  LiveLimit();
  struct Case
  {
    const char* name;
    std::function<void()> change;
    bool builds;
  };
  const std::vector<Case> cases = {
      {"holding",
       [&] {
         Put("RM_POSN", {"MB0001", "MB0001BA1", "USD", QDate(2024, 3, 18), "D"}, {{"VALUE", -7000.0}});
       },
       false},
      {"deposit",
       [&] {
         Put("POSITIONS", {"MB0001", "RUB", "EQTV", "MB0001BA1"}, {{"CURRENTPOS", 1.5e7}});
       },
       false},
      {"order", [&] { PutOrder(77, "USD000UTSTOM", 'B', 91.0, 5); }, false},
      {"another firm's holding",
       [&] {
         Put("RM_POSN", {"MB0002", "MB0002BA1", "USD", QDate(2024, 3, 18), "D"}, {{"VALUE", 5000.0}});
       },
       false},
      {"a quote",
       [&] {
         Put("SECURITIES", {"CETS", "USD000UTSTOM"}, {{"LAST", 91.77}});
       },
       false},
      {"central rate",
       [&] {
         Put("ASSETS", {"EUR"}, {{"RCRUB", 99.75}});
       },
       true},
      {"individual parameters",
       [&] {
         Put("RM_TRDACC", {"MB0001", "MB0001TA1", "USD"}, {{"BANKACCID", "MB0001BA1"}, {"K_EXCH", 2.0}});
       },
       true},
      {"price range",
       [&] {
         Put("RM_PRICERANGE", {"USD", 1}, {{"RTL_RUB", 87.0}});
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = module->Live()->BuildCount();
    c.change();
    EXPECT_EQ(LiveLimit(), RebuiltLimit());
    EXPECT_EQ(module->Live()->BuildCount() - before, c.builds ? 1 : 0);
  }
}

// Guards a calculator holding a probe: rows streamed meanwhile wait and are
// applied once the search ends.
TEST_F(LiveLimits, RowsDuringASearchWaitForItsEnd)
{
  const double before = LiveLimit();
  module->Live()->BeginSearch();
  Put("RM_POSN", {"MB0001", "MB0001BA1", "USD", QDate(2024, 3, 18), "D"}, {{"VALUE", -40000.0}});
  PutOrder(88, "USD000UTSTOM", 'S', 91.0, 20);
  EXPECT_EQ(module->Live()->Pending(), 2);
  EXPECT_EQ(LiveLimit(), before);
  module->Live()->EndSearch();
  EXPECT_EQ(module->Live()->Pending(), 0);
  EXPECT_NE(LiveLimit(), before);
  EXPECT_EQ(LiveLimit(), RebuiltLimit());
}

// Guards the order dialogs' answers: they come from the live calculator, which
// ends as it started, and agree with those built from the store.
TEST_F(LiveLimits, AnswersOfTheOrderDialogsComeFromTheLiveCalculator)
{
  auto order = Order("USD000UTSTOM", 'B', 91.5);
  double current = 0, planned = 0;
  bool affects = true;
  ASSERT_TRUE(module->CalculateOrderSingleLimit(nullptr, *order, current, planned, affects));
  EXPECT_EQ(current, RebuiltLimit());
  EXPECT_EQ(LiveLimit(), current);  // the probe is out again
  int64_t live = 0, rebuilt = 0;
  ASSERT_TRUE(module->CalculateMaxOrderQty(nullptr, *order, live));
  module->SetLiveLimit(false);
  auto again = Order("USD000UTSTOM", 'B', 91.5);
  ASSERT_TRUE(module->CalculateMaxOrderQty(nullptr, *again, rebuilt));
  EXPECT_EQ(live, rebuilt);
}

}  // namespace

namespace {

class LiveTrader : public LiveLimits
{
protected:
  QString User() const override { return QStringLiteral("T1A"); }
};

// Guards the commission wait: it pumps the gateway, and the rows of an order
// that the trading system streams meanwhile wait for the search to end
// instead of entering a calculator that holds a probe.
TEST_F(LiveTrader, RowsStreamedDuringTheCommissionWaitWait)
{
  auto order = Order("USD000UTSTOM", 'B', 91.5);
  ASSERT_TRUE(module->AffectsTPlusCommission(*order));
  LiveLimit();
  const int ordersBefore = Table("ORDERS")->RecordCount();
  session.Manager().Execute(QStringLiteral("ORDER"),
                            TestBuyOrder(QStringLiteral("MB0001TA1"), "USD000UTSTOM", 90.0, 3));
  int64_t q = 0;
  ASSERT_TRUE(module->CalculateMaxOrderQty(nullptr, *order, q));
  ASSERT_TRUE(session.Settle());
  EXPECT_EQ(Table("ORDERS")->RecordCount(), ordersBefore + 1);
  EXPECT_GT(module->Live()->QueuedCount(), 0);
  EXPECT_EQ(module->Live()->Pending(), 0);
  EXPECT_EQ(LiveLimit(), RebuiltLimit());
}

// Guards the arithmetic fault: a price that is no number gives no answer and
// says why, instead of the largest quantity there is.
TEST_F(LiveLimits, ArithmeticFaultIsNoAnswer)
{
  auto order = Order("USD000UTSTOM", 'B', std::nan(""));
  int64_t q = -1;
  EXPECT_FALSE(module->CalculateMaxOrderQty(nullptr, *order, q));
  EXPECT_EQ(q, 0);
  ASSERT_EQ(dialogs.Prompts().size(), 1);
  EXPECT_TRUE(dialogs.Prompts()[0].Text.startsWith(QStringLiteral("The unified limit cannot be calculated")));
  EXPECT_EQ(LiveLimit(), RebuiltLimit());
}

}  // namespace

namespace {

// Guards a question asked while another search waits for the gateway: it is
// answered from a calculator of its own, the live one keeps the first
// search's state.
TEST_F(LiveLimits, NestedQuestionLeavesTheLiveCalculatorAlone)
{
  const double before = LiveLimit();
  auto order = Order("USD000UTSTOM", 'B', 91.5);
  int64_t outer = 0, nested = 0;
  ASSERT_TRUE(module->CalculateMaxOrderQty(nullptr, *order, outer));
  const int builds = module->Live()->BuildCount();
  module->Live()->BeginSearch();
  auto again = Order("USD000UTSTOM", 'B', 91.5);
  ASSERT_TRUE(module->CalculateMaxOrderQty(nullptr, *again, nested));
  module->Live()->EndSearch();
  EXPECT_EQ(nested, outer);
  EXPECT_EQ(module->Live()->BuildCount(), builds);
  EXPECT_EQ(LiveLimit(), before);
}

}  // namespace
