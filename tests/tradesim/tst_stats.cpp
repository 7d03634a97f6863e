#include "tsTestMarket.h"

using namespace tradesim;
using tstest::Recorder;

namespace {

using tstest::demoMarket;

class MakerStats : public tstest::DemoMarket
{
protected:
  QVariant mm(const char* firm, const char* code, const char* field) const
  {
    const Table* t = server.table("MM_STATS");
    const int at = t->find({QLatin1String(firm), QStringLiteral("CETS"), QLatin1String(code)});
    return at < 0 ? QVariant() : t->value(at, QLatin1String(field));
  }
  QVariant ext(int id, const char* field) const
  {
    const Table* t = server.table("EXT_MMSTATS");
    const int at = t->find({id});
    return at < 0 ? QVariant() : t->value(at, QLatin1String(field));
  }
  static QVariantMap order(const char* bs, double price, qlonglong qty)
  {
    return {{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", bs},
            {"PRICE", price},     {"QUANTITY", qty},           {"ACCOUNT", "MB0001TA1"}};
  }
};

// Guards the tick itself: nothing moves before a whole period, a maker without
// both sides stays in breach with its breach time growing and its kept time
// standing, and quoting both sides within the limits keeps the obligation.
TEST_F(MakerStats, TickFollowsTheMakersOwnQuotes)
{
  const int period = demoMarket().settings.mmStatsMs;
  ASSERT_GT(period, 0);
  server.advanceClockMs(period - 1);
  EXPECT_EQ(mm("MB0001", "USD000UTSTOM", "UPDATETIME").toTime(), QTime(10, 5));

  server.advanceClockMs(1);
  const QTime first = server.systemDateTime().time();
  EXPECT_EQ(mm("MB0001", "USD000UTSTOM", "UPDATETIME").toTime(), first);
  EXPECT_EQ(mm("MB0001", "USD000UTSTOM", "BREACHFLAG").toString(), "Y");
  EXPECT_EQ(mm("MB0001", "USD000UTSTOM", "TOTALBREACHTIME").toTime(), QTime(0, 2).addMSecs(period));
  EXPECT_EQ(mm("MB0001", "USD000UTSTOM", "LEFTKEEPTIME").toInt(), 3600);
  // Beta offers but does not bid: a breach, with its offer counted.
  EXPECT_EQ(mm("MB0002", "USD000UTSTOM", "BREACHFLAG").toString(), "Y");
  EXPECT_EQ(mm("MB0002", "USD000UTSTOM", "TOTALSELL").toDouble(), 20.0);
  EXPECT_TRUE(mm("MB0002", "USD000UTSTOM", "SPREAD").isNull());

  const SessionId alpha = login("ALPHA_TR1");
  ASSERT_TRUE(server.execute(alpha, "ORDER", order("B", 91.49, 10)).ok);
  ASSERT_TRUE(server.execute(alpha, "ORDER", order("S", 91.52, 12)).ok);
  // A jump of several periods is one pass over the whole span.
  server.advanceClockMs(qint64(period) * 3);
  EXPECT_EQ(mm("MB0001", "USD000UTSTOM", "BREACHFLAG").toString(), "N");
  EXPECT_EQ(mm("MB0001", "USD000UTSTOM", "TOTALBUY").toDouble(), 10.0);
  EXPECT_EQ(mm("MB0001", "USD000UTSTOM", "TOTALSELL").toDouble(), 12.0);
  EXPECT_NEAR(mm("MB0001", "USD000UTSTOM", "SPREAD").toDouble(), (91.52 - 91.49) / 91.49 * 100, 1e-4);
  EXPECT_EQ(mm("MB0001", "USD000UTSTOM", "LEFTKEEPTIME").toInt(), 3600 - 3 * period / 1000);
  EXPECT_EQ(mm("MB0001", "USD000UTSTOM", "TOTALBREACHTIME").toTime(), QTime(0, 2).addMSecs(period));
  EXPECT_GT(mm("MB0001", "USD000UTSTOM", "FACTKEEPPERCENT").toDouble(), 0.0);

  // The extended rows of the same maker: the open program's volumes and spread keep it, while the classic
  // schema's minimum value (900000) is more than 10 lots at 91.49 make.
  EXPECT_EQ(ext(1, "CURRENTMINBUYPRICE").toDouble(), 91.49);
  EXPECT_EQ(ext(1, "CURRENTMAXSELLPRICE").toDouble(), 91.52);
  EXPECT_EQ(ext(1, "LEFTKEEPTIME").toInt(), 3600 - 3 * period / 1000);
  EXPECT_EQ(ext(1, "TOTALKEEPTIME").toInt(), 3 * period / 1000);
  EXPECT_EQ(ext(2, "LEFTKEEPTIME").toInt(), 3600);
  EXPECT_EQ(ext(2, "UPDATETIME").toTime(), server.systemDateTime().time());
}

// Guards the stream: each tick reaches a maker's session as updates of its own
// rows only, and the exchange's staff sees every maker's.
TEST_F(MakerStats, TickStreamsEachMakersRowsToItsFirm)
{
  Recorder alpha, staff;
  const SessionId a = login("ALPHA_TR1");
  const SessionId m = login("MAKLER");
  server.setChangeSink(a, [&](const RowChange& c) { alpha.changes.push_back(c); });
  server.setChangeSink(m, [&](const RowChange& c) { staff.changes.push_back(c); });
  server.advanceClockMs(demoMarket().settings.mmStatsMs);
  const int fFirm = server.table("MM_STATS")->desc().indexOf("FIRMID");
  ASSERT_EQ(alpha.of("MM_STATS").size(), 1u);
  EXPECT_EQ(alpha.of("MM_STATS").front().values.value(fFirm).toString(), "MB0001");
  EXPECT_EQ(alpha.of("EXT_MMSTATS").size(), 2u);
  EXPECT_EQ(staff.of("MM_STATS").size(), 3u);
  EXPECT_EQ(staff.of("EXT_MMSTATS").size(), 4u);
}

}  // namespace
