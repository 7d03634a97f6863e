#include "liveFixture.h"

#include "cuLibrary.h"
#include "qwExpression.h"
#include "qwExpressionData.h"

namespace {

// Guards the wiring: the module comes up on the market, and its live
// calculator gives what one built from the store gives.
TEST_F(LiveMarket, LiveAndRebuiltAgreeAtStart)
{
  ASSERT_TRUE(module->LiveLimit());
  const double rebuilt = RebuiltLimit();
  EXPECT_EQ(LiveLimit(), rebuilt);
  EXPECT_NE(rebuilt, 0.0);
}

}  // namespace

namespace {

// Guards the largest-quantity answer: the quantity found keeps the limit of a
// calculator built from the store non-negative, one lot more makes it negative.
TEST_F(LiveMarket, MaxQtyIsTheLastLotTheLimitAllows)
{
  struct Case
  {
    const char* sec;
    char side;
    double price;
  };
  for (const Case& c : {Case{"USD000UTSTOM", 'B', 91.5}, Case{"USD000UTSTOM", 'S', 91.5},
                        Case{"USD000TODTOM", 'B', 0.015}, Case{"USD000TODTOM", 'S', 0.015},
                        Case{"EUR_RUB__TOM", 'B', 99.5}}) {
    SCOPED_TRACE(std::string(c.sec) + " " + c.side);
    auto order = Order(c.sec, c.side, c.price);
    int64_t q = -1;
    ASSERT_TRUE(module->CalculateMaxOrderQty(nullptr, *order, q));
    ASSERT_GT(q, 0);
    auto p = module->NewProvider();
    auto calc = p->NewCalculator(QStringLiteral("MB0001"), QStringLiteral("MB0001BA1"));
    auto limitAt = [&](int64_t lots) {
      order->Qty = lots;
      p->Handler()->AlterOrder(calc.get(), uamAppend, *order);
      const double v = calc->Calculate(false);
      p->Handler()->AlterOrder(calc.get(), uamRewind, *order);
      return v;
    };
    EXPECT_GE(limitAt(q), 0.0);
    EXPECT_LT(limitAt(q + 1), 0.0);
    EXPECT_EQ(dialogs.Prompts().size(), 0);
  }
}

}  // namespace
