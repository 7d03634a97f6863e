// The demo market's risk rows as the unified limit reads them, and what trades do to them, through a session on
// the simulated trading system and the reference evaluator fed from the store.

#include "krRiskStoreReference.h"
#include "krTestSession.h"
#include "tradesim/tsServer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The tables the unified limit of an account reads.
const char* const kRiskTables[] = {
    "CURRENCY",  "SECURITIES", "RISK_ASSETS",        "ASSETS",    "RM_PRICERANGE", "RM_INDICATIVE", "RM_PRODUCT_SPREAD",
    "POSITIONS", "RM_POSN",    "RM_PRICERANGE_FIRM", "RM_TRDACC", "ORDERS",        "NEGDEALS"};

struct RiskDemo : ::testing::Test
{
  TTestMarket market{QStringLiteral("demo.xml")};
  TTestSession session{market};

  void Start(const QString& user)
  {
    ASSERT_TRUE(session.Connect(user, user.toLower() + QStringLiteral("-demo")));
    for (const char* t : kRiskTables)
      session.Manager().LoadTable(QLatin1String(t));
    ASSERT_TRUE(session.Settle());
  }
  RiskStore::TAccount Account(const QString& firm, const QString& bankAcc)
  {
    return RiskStore::ReadAccount(session.Store(), RiskStore::ReadMarket(session.Store(), TTestMarket::DemoTradeDate()),
                                  firm, bankAcc, TTestMarket::DemoTradeDate());
  }
  double Cell(const char* table, const QVariantList& key, const char* column)
  {
    const TKelRecord r = session.Store().FindTable(QLatin1String(table))->FindKey(key);
    return r.IsValid() ? VarToDouble(r.Value(QLatin1String(column))) : std::nan("");
  }
};

// The engine core's figure for the same market and book (domain, individual coefficients, deposits, dated
// holdings, order transactions, extra effects).
double EngineLimit(const RiskStore::TAccount& a)
{
  std::unique_ptr<TRMDomain> domain = a.market.BuildDomain();
  TRMCalculator calc(domain.get(), "F", "B");
  for (const auto& x : a.market.assets)
    if (x.k != 1)
      calc.Individuals().Add("DEFAULT", x.code, x.k, 1, false, false, false, 0, false, -1);
  for (const auto& [key, units] : a.book.collateral)
    calc.AddCollateral(key.first, key.second, units);
  for (const auto& t : a.book.trades)
    calc.AlterPosition(t.account, t.asset, t.shift, t.units, 'D');
  TRMTransaction tr;
  for (const auto& o : a.book.transactions) {
    tr.Clear();
    for (const auto& l : o.legs)
      tr.Add(TRMOperation::RegisterOrder(l.account, OptionSet(opCentralClearing), l.subject, l.payment, l.shift, 'D',
                                         l.units, l.money));
    calc.HandleTransaction(tr);
  }
  calc.AddExtraEffect(QStringLiteral("EXTRA"), a.extra);
  return calc.Calculate(false);
}

// Guards the demo market against rows the unified limit cannot use: every firm's settlement account has its
// limit rows, its holdings and orders stay within what the reference models (the engine core agrees with it on
// them), the limit the trading system publishes is the computed one, and exactly Gamma Broker is in margin call.
TEST_F(RiskDemo, EveryAccountIsCalculable)
{
  Start(QStringLiteral("ADMIN"));
  const auto accounts = RiskStore::CalculableAccounts(session.Store());
  const std::vector<std::pair<QString, QString>> expected = {
      {"MB0001", "MB0001BA1"}, {"MB0001", "MB0001BA2"},       {"MB0002", "MB0002BA1"},
      {"MB0003", "MB0003BA1"}, {"QF0000200000", "QF0000BA1"}, {"WPL000100000", "WPL000199999"}};
  EXPECT_EQ(accounts, expected);
  for (const auto& [firm, bankAcc] : accounts) {
    SCOPED_TRACE((firm + "/" + bankAcc).toStdString());
    const RiskStore::TAccount a = Account(firm, bankAcc);
    EXPECT_FALSE(a.book.collateral.empty());
    const double limit = RiskStore::Limit(a);
    ASSERT_TRUE(std::isfinite(limit));
    EXPECT_NEAR(EngineLimit(a), limit, 0.011);
    const QVariantList key{firm, QStringLiteral("RUB"), QStringLiteral("UTSL"), bankAcc};
    // The published limit is the computed one (to the rouble as the file has it; rows added later may move
    // the computed figure a little).
    EXPECT_NEAR(Cell("POSITIONS", key, "PLANNEDPOS"), limit, std::max(1.0, std::abs(limit) * 0.01));
    const bool marginCall = Cell("POSITIONS", key, "MAXLIMIT") > Cell("POSITIONS", key, "PLANNEDPOS");
    EXPECT_EQ(marginCall, firm == QLatin1String("MB0003"));
  }
}

// Guards the simulator's holdings against trades that leave the risk rows behind: after a real spot and a real
// swap trade through the gateway, the account's reference figure is the one of its book before with the trade's
// legs booked at their settle dates and the commission charged.
TEST_F(RiskDemo, TradesMoveTheReferenceAsTheHoldingsMoved)
{
  struct Case
  {
    const char* name;
    const char* code;
    const char* transaction;
    double price;
    int lots;
  };
  const Case cases[] = {
      {"spot bought against Beta's offer", "USD000UTSTOM", "ORDER", 91.505, 3},
      {"swap bought against Beta's offer", "USD000TODTOM", "ORDER_SWAP", 0.0131, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTestMarket m{QStringLiteral("demo.xml")};
    TTestSession s{m};
    ASSERT_TRUE(s.Connect(QStringLiteral("ALPHA_TR1"), QStringLiteral("alpha_tr1-demo")));
    for (const char* t : kRiskTables)
      s.Manager().LoadTable(QLatin1String(t));
    ASSERT_TRUE(s.Settle());
    TKelStore& store = s.Store();
    const RiskStore::Market read = RiskStore::ReadMarket(store, TTestMarket::DemoTradeDate());
    RiskStore::TAccount before =
        RiskStore::ReadAccount(store, read, "MB0001", "MB0001BA1", TTestMarket::DemoTradeDate());
    const double was = RiskStore::Limit(before);

    TKelParams p = TestBuyOrder(QStringLiteral("MB0001TA1"), QLatin1String(c.code), c.price, c.lots);
    TVexalJobPtr job = s.ExecuteAndSettle(QLatin1String(c.transaction), p);
    ASSERT_TRUE(job->Success()) << job->ResultText().toStdString();
    ASSERT_TRUE(s.Settle());
    const RiskStore::TAccount after =
        RiskStore::ReadAccount(store, read, "MB0001", "MB0001BA1", TTestMarket::DemoTradeDate());

    // The trade's legs as the holdings should now hold them, and the commission at the market's order rate.
    const RiskStore::Book::OrderTransaction legs =
        RiskStore::OrderLegs(store, "CETS", c.code, 'B', c.lots, c.price, 0, TTestMarket::DemoTradeDate());
    ASSERT_FALSE(legs.legs.empty());
    for (const auto& l : legs.legs) {
      before.book.trades.push_back({"DEFAULT", l.subject, l.shift, l.units});
      before.book.trades.push_back({"DEFAULT", l.payment, l.shift, l.money});
    }
    // A swap is charged on its amount at the base price.
    const double value =
        std::abs(c.lots * 1000 * (QLatin1String(c.transaction) == QLatin1String("ORDER_SWAP") ? 91.48 : c.price));
    before.extra -= std::round(value * 0.00005 * 100) / 100;
    EXPECT_NEAR(RiskStore::Limit(after), RiskStore::Limit(before), 0.011);
    EXPECT_GT(std::abs(RiskStore::Limit(after) - was), 1.0);
  }
}

// Guards the row control as tests reach it through the harness: the change streams into a connected session's
// store like any change of the trading system (here Alpha Bank's limit falls below its threshold).
TEST_F(RiskDemo, RowControlStreamsIntoTheStore)
{
  Start(QStringLiteral("ALPHA_TR1"));
  const QVariantList key{"MB0001", "RUB", "UTSL", "MB0001BA1"};
  ASSERT_GT(Cell("POSITIONS", key, "PLANNEDPOS"), 0);
  QString error;
  ASSERT_TRUE(market.Server().setRowValues("POSITIONS", key, {{"CURRENTPOS", -5.5}, {"PLANNEDPOS", -5.5}}, &error))
      << error.toStdString();
  ASSERT_TRUE(session.Settle());
  EXPECT_EQ(Cell("POSITIONS", key, "PLANNEDPOS"), -5.5);
  EXPECT_EQ(Cell("POSITIONS", key, "CURRENTPOS"), -5.5);
  EXPECT_GT(Cell("POSITIONS", key, "MAXLIMIT"), Cell("POSITIONS", key, "PLANNEDPOS"));
}

}  // namespace
