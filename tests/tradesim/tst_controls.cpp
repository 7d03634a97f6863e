#include "tsTestMarket.h"

using namespace tradesim;
using tstest::Recorder;
using tstest::SmallMarket;

namespace {
const QVariantMap kBuy{{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", "B"}, {"PRICE", 91.0},
                       {"QUANTITY", 1},      {"ACCOUNT", "MB0001TA1"}};
}

// Guards against the fault controls doing the wrong thing: a failed reply must change nothing, a dropped one
// must still do the work, a delayed one must say how long, and each applies to one reply only.
TEST_F(SmallMarket, FaultControlsShapeOnlyTheNextReply)
{
  const SessionId t1 = login("T1A");
  server.failNextReply(77, "Trading system is overloaded");
  const Reply failed = server.execute(t1, "ORDER", kBuy);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.code, 77);
  EXPECT_EQ(failed.text, "Trading system is overloaded");
  EXPECT_EQ(rowCount("ORDERS"), 0);

  server.dropNextReply();
  const Reply dropped = server.execute(t1, "ORDER", kBuy);
  EXPECT_EQ(dropped.delivery, Delivery::Dropped);
  EXPECT_EQ(rowCount("ORDERS"), 1);

  server.delayNextReply(1500);
  const LoadResult delayed = server.loadTable(t1, "ORDERS", {});
  EXPECT_EQ(delayed.delivery, Delivery::Delayed);
  EXPECT_EQ(delayed.delayMs, 1500);
  EXPECT_EQ(delayed.rows.size(), 1);

  EXPECT_EQ(server.execute(t1, "ORDER", kBuy).delivery, Delivery::Normal);
}

// Guards against a cut session still streaming or accepting work, and against the cut going unnoticed.
TEST_F(SmallMarket, CutConnectionStopsTheSession)
{
  Recorder seen;
  const SessionId t1 = loginRecording("T1A", &seen);
  QString reason;
  server.setDisconnectSink(t1, [&](const QString& r) { reason = r; });
  server.cutConnection(t1);
  EXPECT_FALSE(reason.isEmpty());
  EXPECT_FALSE(server.isConnected(t1));
  EXPECT_EQ(server.execute(t1, "ORDER", kBuy).code, kReplyNotConnected);
  EXPECT_EQ(server.loadTable(t1, "FIRMS", {}).code, kReplyNotConnected);
  server.execute(login("T1B"), "ORDER", kBuy);
  EXPECT_TRUE(seen.changes.empty());
}

// Guards against a change handler re-entering the server in the middle of a transaction.
TEST_F(SmallMarket, ChangeSinkCannotReenterTheServer)
{
  const SessionId t1 = login("T1A");
  int refused = 0;
  server.setChangeSink(t1, [&](const RowChange&) {
    if (server.execute(t1, "WD_ORDERS", {}).code == kReplyRefused)
      ++refused;
  });
  ASSERT_TRUE(server.execute(t1, "ORDER", kBuy).ok);
  EXPECT_GT(refused, 0);
  EXPECT_EQ(cell("ORDERS", {1}, "STATUS").toString(), "O");
}

// Guards against the system clock running on its own in a deterministic server, or not moving with advanceClock.
TEST_F(SmallMarket, ClockMovesOnlyWhenAdvanced)
{
  const QDateTime start = server.systemDateTime();
  EXPECT_EQ(start, QDateTime(QDate(2024, 3, 15), QTime(10, 0)));
  server.advanceClock(90);
  EXPECT_EQ(server.systemDateTime(), start.addSecs(90));
  EXPECT_EQ(server.tradeDate(), QDate(2024, 3, 15));
}
