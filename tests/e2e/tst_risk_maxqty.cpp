// The largest order quantity the positions module answers on the demo market, against a brute-force search on
// the reference evaluator fed from the same store's rows; before and after a real trade and a withdrawal.

#include "krConsts.h"
#include "krMaxQtyReference.h"
#include "liveFixture.h"

#include <gtest/gtest.h>

namespace {

// Alpha Bank's trader on the demo market, every table loaded, and the positions module told that the store
// exists and the session is up, as the main window tells it.
class DemoMaxQty : public LiveMarket
{
protected:
  DemoMaxQty() : LiveMarket(QStringLiteral("demo.xml")) {}
  QString User() const override { return QStringLiteral("ALPHA_TR1"); }
  QString Password() const override { return QStringLiteral("alpha_tr1-demo"); }
  // The product spreads are the module's to load: it turns them into pseudo-assets as they arrive.
  QStringList Unloaded() const override { return {QStringLiteral("RM_PRODUCT_SPREAD")}; }

  // The brute-force answer on the reference for MB0001's first settlement account on CETS.
  int64_t ReferenceMaxQty(const QString& code, char side, double price)
  {
    return RiskStore::DemoMaxQty(session.Store(), TTestMarket::DemoTradeDate(), QStringLiteral("MB0001"),
                                 QStringLiteral("MB0001BA1"), QStringLiteral("CETS"), code, side, price);
  }
};

struct Case
{
  const char* code;
  char side;
  double price;
};
const Case kCases[] = {
    {"USD000UTSTOM", 'B', 91.5},
    {"USD000UTSTOM", 'S', 91.5},
    {"USD000TODTOM", 'B', 0.0125},
    {"USD000TODTOM", 'S', 0.0125},
};

// Guards the largest order quantity on the demo market's own rows: for spot and swap, buy and sell, it is the
// reference's brute-force answer from the store; after a real trade and the withdrawal of an active order the
// answers move with the holdings and still agree.
TEST_F(DemoMaxQty, AgreesWithTheReferenceBeforeAndAfterATradeAndAWithdrawal)
{
  std::map<std::string, int64_t> first;
  for (const char* stage : {"start", "after the trade and the withdrawal"}) {
    SCOPED_TRACE(stage);
    for (const Case& c : kCases) {
      const std::string name = std::string(c.code) + ' ' + c.side;
      SCOPED_TRACE(name);
      auto order = Order(QLatin1String(c.code), c.side, c.price);
      int64_t q = -1;
      ASSERT_TRUE(module->CalculateMaxOrderQty(nullptr, *order, q));
      const int64_t expected = ReferenceMaxQty(QLatin1String(c.code), c.side, c.price);
      ASSERT_GT(expected, 0);
      EXPECT_EQ(q, expected);
      if (first.count(name)) {
        EXPECT_NE(q, first[name]);
      }
      first[name] = q;
    }
    EXPECT_EQ(dialogs.Prompts().size(), 0);
    if (first.size() == std::size(kCases) && std::string(stage) == "start") {
      // Alpha buys 15 lots of USD TOM off Beta's offers and withdraws its own swap bid (order 10).
      TVexalJobPtr trade =
          session.ExecuteAndSettle(QStringLiteral("ORDER"), TestBuyOrder(QStringLiteral("MB0001TA1"),
                                                                         QStringLiteral("USD000UTSTOM"), 91.505, 15));
      ASSERT_TRUE(trade->Success()) << trade->ResultText().toStdString();
      TKelParams wd;
      wd.Put(QStringLiteral("ORDERNO"), 10);
      TVexalJobPtr withdrawal = session.ExecuteAndSettle(QStringLiteral("WD_ORDER_BY_NUMBER"), wd);
      ASSERT_TRUE(withdrawal->Success()) << withdrawal->ResultText().toStdString();
      ASSERT_TRUE(session.Settle());
    }
  }
}

}  // namespace
