#include "tsTestMarket.h"

using namespace tradesim;

namespace {

QVariantMap order(const QString& account, const char* bs, double price, qlonglong qty)
{
  return {{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", bs},
          {"PRICE", price},     {"QUANTITY", qty},           {"ACCOUNT", account}};
}

}  // namespace

// Guards against an empty market-wide tape: every trade of the market reaches
// ALL_TRADES for every user, a firm that took no part included, once per trade
// with the side that made it, and with none of the parties' own fields.
TEST(AllTrades, EveryTradeReachesEveryUserWithoutThePartiesFields)
{
  Server server(tstest::demoMarket(), ServerOptions{false});
  QString error;
  const SessionId alpha = server.login(QStringLiteral("ALPHA_TR1"), QStringLiteral("alpha_tr1-demo"), &error);
  const SessionId beta = server.login(QStringLiteral("BETA_TR"), QStringLiteral("beta_tr-demo"), &error);
  const SessionId other = server.login(QStringLiteral("CB_TRADER"), QStringLiteral("cb_trader-demo"), &error);
  ASSERT_NE(other, 0) << error.toStdString();
  std::vector<RowChange> seen;
  server.setChangeSink(other, [&](const RowChange& c) {
    if (c.table == QLatin1String("ALL_TRADES"))
      seen.push_back(c);
  });
  const LoadResult before = server.loadTable(other, QStringLiteral("ALL_TRADES"), {});
  ASSERT_TRUE(before.ok) << before.text.toStdString();

  ASSERT_TRUE(server.execute(beta, QStringLiteral("ORDER"), order(QStringLiteral("MB0002TA1"), "S", 91.5, 4)).ok);
  const Reply buy = server.execute(alpha, QStringLiteral("ORDER"), order(QStringLiteral("MB0001TA1"), "B", 91.5, 3));
  ASSERT_TRUE(buy.ok) << buy.text.toStdString();

  const LoadResult after = server.loadTable(other, QStringLiteral("ALL_TRADES"), {});
  ASSERT_EQ(after.rows.size(), before.rows.size() + 1);
  ASSERT_EQ(seen.size(), 1u);
  const Table* all = server.table(QStringLiteral("ALL_TRADES"));
  const TableDesc& d = all->desc();
  const Row& row = seen.front().values;
  EXPECT_EQ(row.value(d.indexOf(QStringLiteral("BUYSELL"))).toString(), QStringLiteral("B"));
  EXPECT_EQ(row.value(d.indexOf(QStringLiteral("QUANTITY"))).toLongLong(), 3);
  EXPECT_DOUBLE_EQ(row.value(d.indexOf(QStringLiteral("PRICE"))).toDouble(), 91.5);
  EXPECT_DOUBLE_EQ(row.value(d.indexOf(QStringLiteral("VALUE"))).toDouble(), 274500.0);  // 3 lots x 1000 x 91.5
  EXPECT_EQ(row.value(d.indexOf(QStringLiteral("SETTLECODE"))).toString(), QStringLiteral("TOM"));
  const QVariant tradeNo = row.value(d.indexOf(QStringLiteral("TRADENO")));
  const Table* trades = server.table(QStringLiteral("TRADES"));
  EXPECT_GE(trades->find({tradeNo, QStringLiteral("B")}), 0);  // the same number as the parties' trades
  for (const char* f :
       {"FIRMID", "USERID", "ACCOUNT", "BANKACCID", "CPFIRMID", "CLIENTCODE", "BROKERREF", "EXTREF", "COMMISSION"})
    EXPECT_LT(d.indexOf(QLatin1String(f)), 0) << f;
}

// Guards against an "Indexes" view with nothing to show: the demo market opens
// with index values.
TEST(AllTrades, DemoIndexesHaveValues)
{
  const Table* t = tstest::demoMarket().table(QStringLiteral("INDEXES"));
  ASSERT_NE(t, nullptr);
  ASSERT_GT(t->size(), 0);
  for (int i = 0; i < t->size(); ++i) {
    EXPECT_FALSE(t->value(i, QStringLiteral("CURRENTVALUE")).isNull()) << i;
  }
}
