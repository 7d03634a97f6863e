#include "tsTestMarket.h"

using namespace tradesim;

namespace {

using tstest::demoMarket;

class DiscreteAuction : public tstest::DemoMarket
{
protected:
  Reply set(SessionId s, const QString& time)
  {
    return server.execute(s, QStringLiteral("OPR_TIME_SET"), {{"TIME", time}, {"BOARDID", "XOMB"}, {"TYPE", "Y"}});
  }
  QVariant event(const char* field) const
  {
    const Table* t = server.table("TRADETIME");
    const int at = t->find({QStringLiteral("XOMB"), QString(), QStringLiteral("Y")});
    return at < 0 ? QVariant() : t->value(at, QLatin1String(field));
  }
  QString tradingStatus() const
  {
    const Table* t = server.table("SECURITIES");
    return t->value(t->find({QStringLiteral("XOMB"), QStringLiteral("USDRUB_DIS")}), "TRADINGSTATUS").toString();
  }
};

// Guards the confirmed path: the announced event waits 'U' that far ahead,
// its own time confirms it, and at that time the security runs the auction
// for its length and then trades again.
TEST_F(DiscreteAuction, ConfirmedStartRunsTheAuction)
{
  const SessionId makler = login("MAKLER");
  const QTime now = server.systemDateTime().time();
  const Reply started = set(makler, "C00130");
  ASSERT_TRUE(started.ok) << started.text.toStdString();
  EXPECT_EQ(event("STATUS").toString(), "U");
  const QTime at = event("TIME").toTime();
  EXPECT_EQ(at, now.addSecs(90));

  const Reply confirmed = set(makler, at.toString(Qt::ISODate));
  ASSERT_TRUE(confirmed.ok) << confirmed.text.toStdString();
  EXPECT_EQ(event("STATUS").toString(), "A");
  server.advanceClockMs(90 * 1000 - 1);
  EXPECT_EQ(tradingStatus(), "T");
  server.advanceClockMs(1);
  EXPECT_EQ(tradingStatus(), "I");
  // Neither a start nor a confirmation while it runs.
  EXPECT_FALSE(set(makler, "C00100").ok);
  EXPECT_FALSE(set(makler, at.toString(Qt::ISODate)).ok);
  server.advanceClockMs(demoMarket().settings.discreteAuctionMs);
  EXPECT_EQ(tradingStatus(), "T");
  // Once it is over a new start may be announced.
  EXPECT_TRUE(set(makler, "C00100").ok);
}

// Guards a server given another clock: its system time and the auction's due times go on from where they were,
// and moving that clock from one next due time to the next (the statistics period's among them) lands on the
// auction's start exactly.
TEST_F(DiscreteAuction, AnotherClockKeepsTheTimeAndTheDueStart)
{
  const SessionId makler = login("MAKLER");
  ASSERT_TRUE(set(makler, "C00130").ok);
  ASSERT_TRUE(set(makler, event("TIME").toTime().toString(Qt::ISODate)).ok);
  server.advanceClockMs(30 * 1000);
  const QDateTime reached = server.systemDateTime();
  TKrManualClock clock(1000000);
  server.setClock(&clock);
  EXPECT_EQ(server.systemDateTime(), reached);
  const qint64 start = clock.NowMs();
  while (tradingStatus() == "T" && clock.NowMs() - start < 120 * 1000) {
    const qint64 due = server.nextDueMs();
    ASSERT_GT(due, clock.NowMs());
    clock.Advance(due - clock.NowMs());
    server.poll();
  }
  EXPECT_EQ(tradingStatus(), "I");
  EXPECT_EQ(clock.NowMs() - start, 60 * 1000);
  EXPECT_EQ(server.systemDateTime(), reached.addSecs(60));
  // Back on its own clock, from the time reached.
  const QDateTime onManual = server.systemDateTime();
  server.setClock(nullptr);
  EXPECT_EQ(server.systemDateTime(), onManual);
}

// Guards the refusals and the cancellation: every refused request leaves the
// schedule as it was, and an unconfirmed start is cancelled at its time.
TEST_F(DiscreteAuction, RefusedRequestsAndUnconfirmedStart)
{
  const SessionId makler = login("MAKLER");
  const SessionId trader = login("ALPHA_TR1");
  struct
  {
    const char* name;
    SessionId session;
    const char* time;
    int code;
  } refused[] = {
      {"a trader", trader, "C00100", kReplyNoRights},
      {"a confirmation with nothing announced", makler, "10:20:00", kReplyWrongState},
      {"a delay that is not mmmss", makler, "C1", kReplyBadParam},
      {"seconds past 59", makler, "C00160", kReplyBadParam},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    const Reply reply = set(r.session, QLatin1String(r.time));
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.code, r.code) << reply.text.toStdString();
    EXPECT_FALSE(reply.text.isEmpty());
    EXPECT_FALSE(event("STATUS").isValid());
  }

  ASSERT_TRUE(set(makler, "C00100").ok);
  const QTime at = event("TIME").toTime();
  const Reply second = set(makler, "C00200");
  EXPECT_EQ(second.code, kReplyWrongState);
  EXPECT_EQ(event("TIME").toTime(), at);
  const Reply wrongTime = set(makler, at.addSecs(1).toString(Qt::ISODate));
  EXPECT_EQ(wrongTime.code, kReplyBadParam);
  EXPECT_EQ(event("STATUS").toString(), "U");

  server.advanceClockMs(60 * 1000);
  EXPECT_EQ(event("STATUS").toString(), "C");
  EXPECT_EQ(tradingStatus(), "T");
}

}  // namespace
