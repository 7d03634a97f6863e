// The largest-quantity search with commissions asked of the simulated
// trading system through the real gateway client.

#include "orderHandlerFixture.h"

#include "krTestSession.h"
#include "tradesim/tsServer.h"

#include <gtest/gtest.h>

namespace {

using namespace OrderHandlerTest;

int64_t ScanMaxQty(const ReferenceProbe& g)
{
  int64_t q = 0;
  while (g(q + 1) >= 0 && q < 100000)
    ++q;
  return q;
}

class SearchWithCommission : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(session.Connect(QStringLiteral("T1A")));
    TDovrManager::SetInstance(&session.Manager());
    session.Manager().LoadTable(QStringLiteral("SECURITIES"), {}, true);
    ASSERT_TRUE(session.Settle());
    TKelTable* secs = session.Manager().GetTable(QStringLiteral("SECURITIES"));
    ASSERT_NE(nullptr, secs);
    row = secs->FindKey({QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM")});
    ASSERT_TRUE(row.IsValid());
  }
  void TearDown() override
  {
    TCommissionManager::SetQueryTimeout(TCommissionManager::kDefaultQueryTimeoutMs);
    TDovrManager::SetInstance(nullptr);
  }

  TRMOrder Order() const
  {
    TRMOrder o(false, row);
    o.FirmID = QStringLiteral("MB0001");
    o.Account = QStringLiteral("MB0001TA1");
    o.BuySell = 'B';
    o.Price = 90.5;
    return o;
  }

  TTestMarket market{QStringLiteral("test-small.xml")};
  TTestSession session{market};
  TKelRecord row;
  const Market riskMarket = Market::Make();
  const Holdings firmHoldings{{{BASE_CURR, 1e8}}, {}};
};

// The trading system's commission: quantity x lot 1000 x price at the test
// market's order rate 0.00005, to the cent.
double MarketCommission(int64_t q) { return std::round(double(q) * 1000 * 90.5 * 0.00005 * 100) / 100; }

// Guards the commission inside the search: each probe asks the trading
// system for the commission of its quantity and takes it off the limit, so
// the answer is the scan's with the commission.
TEST_F(SearchWithCommission, ProbesPayTheirCommission)
{
  Firm firm(riskMarket, firmHoldings);
  firm.calc->UTSLMaxLimitSet = true;
  TestHandler handler(kSpot);
  handler.affects = true;
  TRMOrder order = Order();
  ASSERT_EQ(TFixed(1000), order.LotSize());
  const ReferenceProbe with(riskMarket, firm.book, kSpot, order, handler.options, MarketCommission);
  const ReferenceProbe without(riskMarket, firm.book, kSpot, order, handler.options);
  const int64_t expected = ScanMaxQty(with);
  ASSERT_NE(ScanMaxQty(without), expected);  // the commission matters here
  EXPECT_EQ(expected, handler.CalculateMaxQty(firm.calc.get(), order, 90.5));
  EXPECT_GT(handler.commissionQuestions, 2);
}

// Guards the search against a trading system that stops answering: the
// question that timed out counts as no commission and no later probe of the
// same search asks again (each would wait out its deadline).
TEST_F(SearchWithCommission, TimeOutStopsTheQuestions)
{
  Firm firm(riskMarket, firmHoldings);
  firm.calc->UTSLMaxLimitSet = true;
  TestHandler handler(kSpot);
  handler.affects = true;
  TRMOrder order = Order();
  const ReferenceProbe without(riskMarket, firm.book, kSpot, order, handler.options);
  TCommissionManager::SetQueryTimeout(200);
  session.Client().SetJobTimeout(1000);
  market.Server().dropNextReply();
  EXPECT_EQ(ScanMaxQty(without), handler.CalculateMaxQty(firm.calc.get(), order, 90.5));
  EXPECT_EQ(1, handler.commissionQuestions);

  // The next search asks again.
  TCommissionManager::SetQueryTimeout(30000);
  handler.commissionQuestions = 0;
  handler.CalculateMaxQty(firm.calc.get(), order, 90.5);
  EXPECT_GT(handler.commissionQuestions, 2);
  // The gateway's deadline runs on the session's clock, which this market moves by hand.
  market.AdvanceClock(1001);
  EXPECT_TRUE(session.Settle(60000));
}

// Guards the settle days of an order: counted from the session's trade date
// (15 March) without sign, recomputed when a date or the settle code changes,
// and the repo term never negative.
TEST_F(SearchWithCommission, SettleDaysFromTheTradeDate)
{
  TRMOrder order = Order();
  EXPECT_FALSE(order.SettleDaysDefined());
  order.SetSettleDate2(QDate(2024, 3, 18));
  EXPECT_EQ(-1, order.SettleDays1());
  EXPECT_EQ(3, order.SettleDays2());
  EXPECT_TRUE(order.SettleDaysDefined());
  order.SetSettleDate1(QDate(2024, 3, 15));
  EXPECT_EQ(0, order.SettleDays1());
  EXPECT_EQ(3, order.RepoTerm());
  order.SetSettleDate1(QDate(2024, 3, 20));
  EXPECT_EQ(5, order.SettleDays1());
  EXPECT_EQ(0, order.RepoTerm());
  order.SetSettleDate3(QDate(2024, 3, 14));
  EXPECT_EQ(1, order.SettleDays3());
  order.SetSettleCode(QStringLiteral("TOM"));
  EXPECT_EQ(QStringLiteral("TOM"), order.SettleCode());
  EXPECT_EQ(5, order.SettleDays1());
  EXPECT_EQ(4, order.Precision());  // DECIMALS of the security
}

}  // namespace
