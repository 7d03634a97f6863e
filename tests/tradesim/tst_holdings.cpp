#include "tsTestMarket.h"

using namespace tradesim;
using tstest::Recorder;

namespace {

const QDate kTod(2024, 3, 15), kTom(2024, 3, 18);

class DemoHoldings : public ::testing::Test
{
protected:
  DemoHoldings() : server(tstest::demoMarket(), ServerOptions{false}) {}

  SessionId login(const QString& user)
  {
    QString error;
    const SessionId s = server.login(user, user.toLower() + QStringLiteral("-demo"), &error);
    EXPECT_NE(s, 0) << error.toStdString();
    return s;
  }
  double cell(const QString& table, const QVariantList& key, const QString& field) const
  {
    const Table* t = server.table(table);
    const int row = t->find(key);
    return row < 0 ? std::nan("") : t->value(row, field).toDouble();
  }
  double posn(const QString& firm, const QString& asset, const QDate& date, const char* field = "VALUE") const
  {
    return cell("RM_POSN", {firm, firm + "BA1", asset, date, "D"}, QLatin1String(field));
  }
  double hold(const QString& firm, const QString& asset, const QDate& date) const
  {
    return cell("RM_HOLD", {firm, firm + "BA1", asset, date, "D"}, QStringLiteral("CREDIT")) +
           cell("RM_HOLD", {firm, firm + "BA1", asset, date, "D"}, QStringLiteral("DEBIT"));
  }
  double planned(const QString& firm, const QString& curr, const QString& tag = QStringLiteral("EQTV")) const
  {
    return cell("POSITIONS", {firm, curr, tag, firm + "BA1"}, QStringLiteral("PLANNEDPOS"));
  }
  Reply buy(const char* transaction, const char* code, double price, int lots)
  {
    return server.execute(login("ALPHA_TR1"), QLatin1String(transaction),
                          {{"SECBOARD", "CETS"},
                           {"SECCODE", QLatin1String(code)},
                           {"BUYSELL", "B"},
                           {"PRICE", price},
                           {"QUANTITY", lots},
                           {"ACCOUNT", "MB0001TA1"}});
  }

  Server server;
};

// Guards against a spot trade moving only one side, one asset or the wrong date of the risk rows: Alpha buys 3
// lots of USD TOM at Beta's 91.505; both firms' rows of USD and RUB due tomorrow move (the planned covered
// amount with them), today's rows stay, the deposits' planned amounts follow, and the buyer's commission goes
// into the commission account's COMT row.
TEST_F(DemoHoldings, SpotTradeMovesBothSidesRiskRowsAtTheSettleDate)
{
  ASSERT_TRUE(buy("ORDER", "USD000UTSTOM", 91.505, 3).ok);
  struct Case
  {
    const char* what;
    double actual, expected;
  };
  const Case cases[] = {
      {"buyer USD due tomorrow", posn("MB0001", "USD", kTom), 5000 + 3000},
      {"buyer RUB due tomorrow", posn("MB0001", "RUB", kTom), -457450 - 274515},
      {"buyer RUB debit", posn("MB0001", "RUB", kTom, "VALUEDEBIT"), -457450 - 274515},
      {"buyer USD planned covered", posn("MB0001", "USD", kTom, "PLANNEDCOVERED"), 5005000 + 3000},
      {"buyer USD today untouched", posn("MB0001", "USD", kTod), 0},
      {"seller USD due tomorrow", posn("MB0002", "USD", kTom), -5000 - 3000},
      {"seller RUB due tomorrow", posn("MB0002", "RUB", kTom), 457450 + 274515},
      {"buyer held USD", hold("MB0001", "USD", kTom), 5005000 + 3000},
      {"seller held RUB", hold("MB0002", "RUB", kTom), 1000457450 + 274515},
      {"buyer USD deposit planned", planned("MB0001", "USD"), 5005000 + 3000},
      {"seller RUB deposit planned", planned("MB0002", "RUB"), 1000457450 + 274515},
      {"buyer commission", planned("MB0001", "RUB", "COMT"), -22.87 - 13.73},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(c.actual, c.expected, 0.005);
  }
}

// Guards the swap's legs: Alpha buys 30 lots of the TOD/TOM swap at Beta's 0.0131; it sells the dollars today at
// the base price 91.48 and buys them back tomorrow at 91.4931, and Beta does the opposite; the deposits keep only
// the swap difference.
TEST_F(DemoHoldings, SwapTradeBooksNearLegTodayAndFarLegTomorrow)
{
  ASSERT_TRUE(buy("ORDER_SWAP", "USD000TODTOM", 0.0131, 30).ok);
  struct Case
  {
    const char* what;
    double actual, expected;
  };
  const Case cases[] = {
      {"buyer USD near", posn("MB0001", "USD", kTod), -30000},
      {"buyer RUB near", posn("MB0001", "RUB", kTod), 2744400},
      {"buyer USD far", posn("MB0001", "USD", kTom), 5000 + 30000},
      {"buyer RUB far", posn("MB0001", "RUB", kTom), -457450 - 2744793},
      {"seller USD near", posn("MB0002", "USD", kTod), 30000},
      {"seller RUB far", posn("MB0002", "RUB", kTom), 457450 + 2744793},
      {"buyer USD deposit planned", planned("MB0001", "USD"), 5005000},
      {"buyer RUB deposit planned", planned("MB0001", "RUB"), 499542550 - 393},
      {"seller RUB deposit planned", planned("MB0002", "RUB"), 1000457450 + 393},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(c.actual, c.expected, 0.005);
  }
}

// Guards the row control: it sets the columns asked and streams one update with the old values to the firms that
// see the row; a refused call changes and streams nothing.
TEST_F(DemoHoldings, SetRowValuesStreamsTheChange)
{
  Recorder alpha, beta;
  const SessionId a = login("ALPHA_TR1"), b = login("BETA_TR");
  server.setChangeSink(a, [&](const RowChange& c) { alpha.changes.push_back(c); });
  server.setChangeSink(b, [&](const RowChange& c) { beta.changes.push_back(c); });
  const QVariantList key{"MB0001", "RUB", "UTSL", "MB0001BA1"};
  const double was = cell("POSITIONS", key, "PLANNEDPOS");
  ASSERT_TRUE(server.setRowValues("POSITIONS", key, {{"PLANNEDPOS", "-100.5"}, {"LIMIT1", 0}}));
  EXPECT_EQ(cell("POSITIONS", key, "PLANNEDPOS"), -100.5);
  // The unified limit below its limit also raises a margin call (USTRADES).
  const std::vector<RowChange> positions = alpha.of("POSITIONS");
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_EQ(positions[0].kind, ChangeKind::Update);
  EXPECT_EQ(positions[0].key, key);
  const int planned = server.table("POSITIONS")->desc().indexOf("PLANNEDPOS");
  EXPECT_EQ(positions[0].oldValues.value(planned).toDouble(), was);
  EXPECT_TRUE(beta.changes.empty());

  struct Refusal
  {
    const char* what;
    const char* table;
    QVariantList key;
    QVariantMap values;
  };
  const Refusal refusals[] = {
      {"no such table", "NOTATABLE", key, {{"PLANNEDPOS", 1}}},
      {"request table", "COMMISSION_ORDER", {"X"}, {{"COMMISSION", 1}}},
      {"no such row", "POSITIONS", {"MB0001", "RUB", "UTSL", "MB0009BA1"}, {{"PLANNEDPOS", 1}}},
      {"key column", "POSITIONS", key, {{"TAG", "UTSF"}}},
      {"unknown column", "POSITIONS", key, {{"NOSUCH", 1}}},
      {"bad value", "POSITIONS", key, {{"PLANNEDPOS", 1}, {"CURRENTPOS", "lots"}}},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    QString error;
    EXPECT_FALSE(server.setRowValues(QLatin1String(r.table), r.key, r.values, &error));
    EXPECT_FALSE(error.isEmpty());
  }
  EXPECT_EQ(cell("POSITIONS", key, "PLANNEDPOS"), -100.5);
  EXPECT_EQ(alpha.of("POSITIONS").size(), 1u);
}

}  // namespace
