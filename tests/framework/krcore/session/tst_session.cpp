#include "krTestPrint.h"
#include "krTestSession.h"

#include "krBaseBrowse.h"
#include "krConsts.h"
#include "krMarketNow.h"
#include "krQorNotices.h"
#include "krTransportEmbedded.h"
#include "qwData.h"
#include "tradesim/tsServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <vector>

namespace {

const QString kBoard = QStringLiteral("CETS");
const QString kSec = QStringLiteral("USD000UTSTOM");

TKelParams OrderParams(const QString& account, const QString& side, double price, qlonglong qty)
{
  TKelParams p;
  p.Put(QStringLiteral("SECBOARD"), kBoard);
  p.Put(QStringLiteral("SECCODE"), kSec);
  p.Put(QStringLiteral("BUYSELL"), side);
  p.Put(QStringLiteral("PRICE"), price);
  p.Put(QStringLiteral("QUANTITY"), qty);
  p.Put(QStringLiteral("ACCOUNT"), account);
  return p;
}

const QStringList kOrderCols{QStringLiteral("ORDERNO"), QStringLiteral("STATUS"),   QStringLiteral("BUYSELL"),
                             QStringLiteral("PRICE"),   QStringLiteral("QUANTITY"), QStringLiteral("BALANCE"),
                             QStringLiteral("FIRMID")};

// The trading system's own rows of a table as the client would show them.
QStringList ServerSnapshot(tradesim::Server& server, const QString& table, const QStringList& columns,
                           const QString& firm = QString())
{
  QStringList rows;
  const tradesim::Table* t = server.table(table);
  for (const tradesim::Row& row : t->rows()) {
    if (!firm.isEmpty() && row.value(t->desc().indexOf(QStringLiteral("FIRMID"))).toString() != firm)
      continue;
    QStringList values;
    for (const QString& c : columns) {
      const QVariant v = TTransportEmbedded::FromServer(row.value(t->desc().indexOf(c)));
      values << (VarIsClear(v) ? QStringLiteral("<null>") : VarToStr(v));
    }
    rows << values.join(QLatin1Char('|'));
  }
  rows.sort();
  return rows;
}

// Every case runs on both transports.
class SessionTest : public ::testing::TestWithParam<QString>
{
protected:
  SessionTest()
  {
    if (GetParam() == kConnKindNetwork)
      market.Serve();
  }
  TTestMarket market;
};

}  // namespace

// Guards: a wrong password or unknown user must leave the session down with
// the trading system's text and without creating a store; a good one brings
// it up with the user's firm.
TEST_P(SessionTest, LoginGoodAndBad)
{
  struct TCase
  {
    const char* name;
    QString user, password;
    bool ok;
    QString firm;
  } cases[] = {
      {"trader", QStringLiteral("T1A"), QString(), true, QStringLiteral("MB0001")},
      {"admin", QStringLiteral("ADM"), QString(), true, QStringLiteral("EX0000000000")},
      {"wrong password", QStringLiteral("T1A"), QStringLiteral("nope"), false, QString()},
      {"unknown user", QStringLiteral("NOBODY"), QStringLiteral("x"), false, QString()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TTestSession s(market);
    TVexalJob* connectJob = nullptr;
    bool done = false;
    s.Manager().SetConnectParam(kConnUser, c.user);
    s.Manager().SetConnectParam(kConnPassword, c.password.isNull() ? TTestMarket::PasswordOf(c.user) : c.password);
    s.Manager().Connect([&](QObject*, TVexalJob* j) {
      done = true;
      connectJob = j;
      EXPECT_EQ(j->Kind(), jkConnect);
      EXPECT_EQ(j->Success(), c.ok);
      if (!c.ok) {
        EXPECT_EQ(j->ResultText(), QStringLiteral("Invalid user id or password"));
      }
    });
    EXPECT_TRUE(s.Settle());
    EXPECT_TRUE(done);
    EXPECT_EQ(s.Manager().GetState(), c.ok ? csConnected : csDisconnected);
    EXPECT_EQ(s.Manager().GetFirmID(), c.firm);
    EXPECT_EQ(s.Events.contains(QStringLiteral("StoreCreate")), c.ok);
    EXPECT_EQ(s.Store().FindTable(QStringLiteral("ORDERS")) != nullptr, c.ok);
    (void)connectJob;
  }
}

// Guards: loads must carry their parameters and show only the rows the user
// may see; a FIRMID parameter narrows but never widens a trader's view.
TEST_P(SessionTest, LoadParametersAndVisibilityPerUser)
{
  struct TCase
  {
    const char* name;
    QString user, params;
    QStringList accounts;
  } cases[] = {
      {"trader sees own firm", QStringLiteral("T1A"), QString(), {QStringLiteral("MB0001TA1")}},
      {"trader cannot widen", QStringLiteral("T1A"), QStringLiteral("FIRMID=MB0002"), {}},
      {"other trader", QStringLiteral("T2"), QString(), {QStringLiteral("MB0002TA1")}},
      {"admin sees all", QStringLiteral("ADM"), QString(), {QStringLiteral("MB0001TA1"), QStringLiteral("MB0002TA1")}},
      {"admin narrows", QStringLiteral("ADM"), QStringLiteral("FIRMID=MB0002"), {QStringLiteral("MB0002TA1")}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TTestSession s(market);
    ASSERT_TRUE(s.Connect(c.user));
    int rowsAtDone = -1;
    s.Manager().LoadTable(QStringLiteral("TRDACC"), StrToKelParams(c.params), true, [&](QObject*, TVexalJob* j) {
      EXPECT_TRUE(j->Success()) << j->ResultText().toStdString();
      rowsAtDone = s.Manager().GetTable(QStringLiteral("TRDACC"))->RecordCount();
    });
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(rowsAtDone, c.accounts.size());
    EXPECT_EQ(TableSnapshot(s.Manager().GetTable(QStringLiteral("TRDACC")), {QStringLiteral("TRDACCID")}), c.accounts);
  }
}

// Guards: a complete load has its rows in the store when its callback runs;
// an incomplete one completes first and its rows follow as the next refresh
// (what table futures wait for), never both at once.
TEST_P(SessionTest, CompleteFlagOrdersRowsAndCompletion)
{
  TTestSession s(market);
  ASSERT_TRUE(s.Connect(QStringLiteral("T1A")));
  TVexalMessage* m = s.Manager().GetMarket().Find(QStringLiteral("POSITIONS"));
  ASSERT_NE(m, nullptr);
  for (bool complete : {false, true}) {
    SCOPED_TRACE(complete ? "complete" : "incomplete");
    s.Manager().GetTable(QStringLiteral("POSITIONS"))->Empty();
    int rowsAtDone = -1, countAtDone = -1;
    s.Manager().LoadTable(QStringLiteral("POSITIONS"), {}, complete, [&](QObject*, TVexalJob*) {
      rowsAtDone = s.Manager().GetTable(QStringLiteral("POSITIONS"))->RecordCount();
      countAtDone = s.Manager().RefreshCount(m->Id());
    });
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(rowsAtDone, complete ? 2 : 0);
    EXPECT_EQ(s.Manager().GetTable(QStringLiteral("POSITIONS"))->RecordCount(), 2);
    EXPECT_EQ(s.Manager().RefreshCount(m->Id()) > countAtDone, !complete);
    EXPECT_FALSE(s.Manager().LargeRefresh(m->Id()));
  }
}

// Guards: a transaction's row changes must reach observers before its reply,
// in the order the trading system made them, with the old values readable
// while observers are told.
TEST_P(SessionTest, ReplyAndStreamedChangesInOrderWithOldValues)
{
  TTestSession a(market), b(market);
  ASSERT_TRUE(a.Connect(QStringLiteral("T1A")));
  ASSERT_TRUE(b.Connect(QStringLiteral("T2")));
  a.Manager().LoadTable(QStringLiteral("ORDERS"));
  ASSERT_TRUE(a.Settle());

  QStringList log;
  TMessageObserver obs([&](TVexalMessage*, TKelRecord& r, int reason, int moment, unsigned) {
    if (moment != umInside)
      return;
    log << QStringLiteral("%1 %2 balance %3 -> %4")
               .arg(reason == urInsert   ? "insert"
                    : reason == urUpdate ? "update"
                                         : "delete")
               .arg(r.AsString(QStringLiteral("ORDERNO")))
               .arg(reason == urInsert ? QStringLiteral("-") : VarToStr(r.OldValue(QStringLiteral("BALANCE"))))
               .arg(r.AsString(QStringLiteral("BALANCE")));
  });
  obs.Attach(a.Manager().GetMarket().Find(QStringLiteral("ORDERS")));

  TVexalJobPtr buy =
      a.Manager().Execute(QStringLiteral("ORDER"), OrderParams(QStringLiteral("MB0001TA1"), "B", 91.5, 10),
                          [&](QObject*, TVexalJob* j) { log << QStringLiteral("reply %1").arg(j->ResultCode()); });
  ASSERT_TRUE(a.Settle());
  ASSERT_TRUE(buy->Success()) << buy->ResultText().toStdString();
  const QString no = a.Manager().GetTable(QStringLiteral("ORDERS"))->Record(0).AsString(QStringLiteral("ORDERNO"));
  EXPECT_EQ(log.join(QLatin1Char('|')), QStringLiteral("insert %1 balance - -> 10|reply 0").arg(no));

  // A crossing sell of the other firm partly fills the order: an update seen
  // by the first firm with its old balance.
  log.clear();
  TVexalJobPtr sell =
      b.ExecuteAndSettle(QStringLiteral("ORDER"), OrderParams(QStringLiteral("MB0002TA1"), "S", 91.5, 4));
  ASSERT_TRUE(sell->Success()) << sell->ResultText().toStdString();
  ASSERT_TRUE(a.Settle());
  EXPECT_EQ(log, QStringList({QStringLiteral("update %1 balance 10 -> 6").arg(no)}));
  // The other firm's order never enters the first firm's store.
  EXPECT_EQ(a.Manager().GetTable(QStringLiteral("ORDERS"))->RecordCount(), 1);

  // The session asks the table for what the message's observers want: a
  // detached observer is not told, and attached again it is, old values too.
  obs.Attach(nullptr);
  log.clear();
  ASSERT_TRUE(
      b.ExecuteAndSettle(QStringLiteral("ORDER"), OrderParams(QStringLiteral("MB0002TA1"), "S", 91.5, 1))->Success());
  ASSERT_TRUE(a.Settle());
  EXPECT_TRUE(log.isEmpty());
  obs.Attach(a.Manager().GetMarket().Find(QStringLiteral("ORDERS")));
  ASSERT_TRUE(
      b.ExecuteAndSettle(QStringLiteral("ORDER"), OrderParams(QStringLiteral("MB0002TA1"), "S", 91.5, 2))->Success());
  ASSERT_TRUE(a.Settle());
  EXPECT_EQ(log, QStringList({QStringLiteral("update %1 balance 5 -> 3").arg(no)}));

  // Each observer is told only the calls it asked for, while another on the
  // same message wants every call; one that reads no old values leaves them
  // to the other, which reads them.
  QStringList last;
  TMessageObserver atLast([&](TVexalMessage*, TKelRecord& r, int reason, int moment, unsigned) {
    last << QStringLiteral("%1 %2 %3").arg(reason).arg(moment).arg(r.AsString(QStringLiteral("BALANCE")));
  });
  atLast.Calls = TKelTable::RowCallsAt(umLast) | TKelTable::kNoOldValues;
  atLast.Attach(a.Manager().GetMarket().Find(QStringLiteral("ORDERS")));
  log.clear();
  ASSERT_TRUE(
      b.ExecuteAndSettle(QStringLiteral("ORDER"), OrderParams(QStringLiteral("MB0002TA1"), "S", 91.5, 1))->Success());
  ASSERT_TRUE(a.Settle());
  EXPECT_EQ(log, QStringList({QStringLiteral("update %1 balance 3 -> 2").arg(no)}));
  EXPECT_EQ(last, QStringList({QStringLiteral("%1 %2 2").arg(urUpdate).arg(umLast)}));
}

// Guards: no completion callback may run inside the call that started the
// job, for successes and for failures found before anything is sent.
TEST_P(SessionTest, CallbacksNeverRunInsideTheStartingCall)
{
  TTestSession s(market);
  bool inside = false;
  int calls = 0, early = 0;
  auto cb = [&](QObject*, TVexalJob*) {
    ++calls;
    if (inside)
      ++early;
  };
  auto start = [&](const std::function<void()>& f) {
    inside = true;
    f();
    inside = false;
  };
  // Down: every job fails, later.
  start([&] { s.Manager().Execute(QStringLiteral("ORDER"), {}, cb); });
  start([&] { s.Manager().LoadTable(QStringLiteral("ORDERS"), {}, true, cb); });
  s.Manager().SetConnectParam(kConnUser, QStringLiteral("T1A"));
  s.Manager().SetConnectParam(kConnPassword, TTestMarket::PasswordOf(QStringLiteral("T1A")));
  start([&] { s.Manager().Connect(cb); });
  EXPECT_EQ(calls, 0);
  ASSERT_TRUE(s.Settle());
  EXPECT_EQ(calls, 3);
  ASSERT_EQ(s.Manager().GetState(), csConnected);
  // Up: answers, refusals and local failures.
  start(
      [&] { s.Manager().Execute(QStringLiteral("ORDER"), OrderParams(QStringLiteral("MB0001TA1"), "B", 90, 1), cb); });
  start([&] { s.Manager().Execute(QStringLiteral("NO_SUCH_TRANSACTION"), {}, cb); });
  start([&] { s.Manager().LoadTable(QStringLiteral("ORDERS"), {}, false, cb); });
  start([&] { s.Manager().LoadTable(QStringLiteral("NO_SUCH_TABLE"), {}, true, cb); });
  start([&] { s.Manager().LoadTableAndRefresh(QStringLiteral("TRDACC"), {}, cb); });
  EXPECT_EQ(calls, 3);
  ASSERT_TRUE(s.Settle());
  EXPECT_EQ(calls, 8);
  EXPECT_EQ(early, 0);
}

// Guards: a lost reply must not leave ExecuteAndWait waiting for ever: the
// job fails with the timeout code at its deadline (not before), while the
// row changes the trading system did stream still reach the store.
TEST_P(SessionTest, ExecuteAndWaitWithDroppedReplyFailsAtDeadline)
{
  TTestSession s(market);
  ASSERT_TRUE(s.Connect(QStringLiteral("T1A")));
  s.Manager().LoadTable(QStringLiteral("ORDERS"));
  ASSERT_TRUE(s.Settle());
  market.Server().dropNextReply();
  int callbacks = 0, callbacksBeforeDeadline = -1;
  const qint64 start = market.Clock()->NowMs();
  // While the wait runs: a millisecond short of the deadline, then the deadline.
  QTimer::singleShot(0, [&] {
    market.AdvanceClock(299);
    QTimer::singleShot(0, [&] {
      callbacksBeforeDeadline = callbacks;
      market.AdvanceClock(1);
    });
  });
  TVexalJobPtr job =
      s.Client().ExecuteAndWait(QStringLiteral("ORDER"), OrderParams(QStringLiteral("MB0001TA1"), "B", 91, 3), 300, 0,
                                [&](QObject*, TVexalJob*) { ++callbacks; });
  EXPECT_TRUE(job->Done());
  EXPECT_FALSE(job->Success());
  EXPECT_EQ(job->ResultCode(), rcTimeout);
  EXPECT_TRUE(job->ResultText().contains(QStringLiteral("No reply"))) << job->ResultText().toStdString();
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(callbacksBeforeDeadline, 0);
  EXPECT_EQ(market.Clock()->NowMs() - start, 300);
  EXPECT_EQ(job->Elapsed(), 300);
  EXPECT_EQ(s.Manager().GetTable(QStringLiteral("ORDERS"))->RecordCount(), 1);
  // The next transaction is answered as usual.
  TVexalJobPtr next =
      s.Client().ExecuteAndWait(QStringLiteral("ORDER"), OrderParams(QStringLiteral("MB0001TA1"), "B", 90, 1), 30000);
  EXPECT_TRUE(next->Success()) << next->ResultText().toStdString();
}

// Guards: a reply that has arrived losing to its deadline (a user told "no
// reply" for an order the trading system holds sends it again), and the
// "outcome unknown" text given to a reply that did arrive; a reply truly lost
// still fails with it.
TEST_P(SessionTest, ArrivedReplyWinsOverItsDeadline)
{
  TTestSession s(market);
  s.Client().SetJobTimeout(1000);
  if (GetParam() == kConnKindEmbedded) {
    // A login answered in time, handled late. (Over the network the login's round trips need the event loop,
    // which would handle the answer too.)
    s.Manager().SetConnectParam(kConnUser, QStringLiteral("T1A"));
    s.Manager().SetConnectParam(kConnPassword, TTestMarket::PasswordOf(QStringLiteral("T1A")));
    s.Manager().Connect();
    market.AdvanceClock(1500);
    while (s.Client().ProcessMessages(1000)) {
    }
  } else {
    s.Connect(QStringLiteral("T1A"));
  }
  ASSERT_EQ(s.Manager().GetState(), csConnected) << s.Client().LastError().toStdString();
  s.Manager().LoadTable(QStringLiteral("ORDERS"));
  ASSERT_TRUE(s.Settle());
  constexpr int kOrders = 100;
  const qsizetype received = market.Server().received().size();
  std::vector<TVexalJobPtr> jobs;
  for (int i = 0; i < kOrders; ++i)
    jobs.push_back(s.Manager().Execute(QStringLiteral("ORDER"), OrderParams(QStringLiteral("MB0001TA1"), "B", 90, 1)));
  ASSERT_TRUE(s.AwaitArrival(received + kOrders));
  market.Server().dropNextReply();
  TVexalJobPtr lost =
      s.Manager().Execute(QStringLiteral("ORDER"), OrderParams(QStringLiteral("MB0001TA1"), "B", 89, 1));
  // The program was busy past the deadline while the replies came in; the
  // pump looks at the deadlines first.
  ASSERT_TRUE(s.AwaitArrival(received + kOrders + 1));
  market.AdvanceClock(1500);
  while (s.Client().ProcessMessages(1000)) {
  }
  ASSERT_TRUE(s.Settle());
  int succeeded = 0;
  for (const TVexalJobPtr& j : jobs)
    succeeded += j->Done() && j->Success();
  EXPECT_EQ(succeeded, kOrders);
  EXPECT_EQ(s.Manager().GetTable(QStringLiteral("ORDERS"))->RecordCount(), kOrders + 1);
  EXPECT_EQ(lost->ResultCode(), rcTimeout);
  EXPECT_TRUE(lost->ResultText().contains(QStringLiteral("outcome is unknown"))) << lost->ResultText().toStdString();
}

// Guards against a job whose answer waits behind the answers to the jobs before it (the trading system works
// through a backlog) being timed out as "unknown" while those answers still come; a job with nothing answered
// before it still ends at its own deadline. Each reply held as long as the case says (0: lost), all sent at once.
TEST_P(SessionTest, DeadlineRunsFromTheAnswerBeforeIt)
{
  const struct
  {
    const char* name;
    std::vector<int> heldMs;
    std::vector<bool> done;  // each job's outcome, the timeout 15 s
  } cases[] = {
      {"answers keep coming", {10000, 20000, 30000}, {true, true, true}},
      {"nothing answered before it", {0, 20000}, {false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTestSession s(market);
    ASSERT_TRUE(s.Connect(QStringLiteral("T1A")));
    ASSERT_EQ(s.Client().JobTimeout(), 15000);
    const qsizetype received = market.Server().received().size();
    std::vector<TVexalJobPtr> jobs;
    for (int held : c.heldMs) {
      if (held)
        market.Server().delayNextReply(held);
      else
        market.Server().dropNextReply();
      jobs.push_back(
          s.Manager().Execute(QStringLiteral("ORDER"), OrderParams(QStringLiteral("MB0001TA1"), "B", 90, 1)));
      // The fault is the next call's: the trading system takes each order before the next is set up.
      ASSERT_TRUE(market.AwaitReceived(received + qsizetype(jobs.size())));
    }
    auto settled = [&](const TVexalJobPtr& j) {
      QElapsedTimer t;
      t.start();
      while (!j->Done() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      return j->Done();
    };
    // The clock goes in steps of 5 s; at each held time its job is looked at.
    for (qint64 at = 5000; at <= 30000; at += 5000) {
      market.AdvanceClock(5000);
      for (size_t i = 0; i < jobs.size(); ++i) {
        const bool due = c.heldMs[i] ? c.heldMs[i] == at : at == 15000;
        if (!due || !c.done[i])
          continue;
        ASSERT_TRUE(settled(jobs[i])) << i;
        EXPECT_TRUE(jobs[i]->Success()) << i << " " << jobs[i]->ResultText().toStdString();
      }
      if (at == 15000)
        for (size_t i = 0; i < jobs.size(); ++i)
          if (!c.done[i]) {
            ASSERT_TRUE(settled(jobs[i])) << i;
            EXPECT_EQ(jobs[i]->ResultCode(), rcTimeout) << i;
            EXPECT_TRUE(jobs[i]->ResultText().contains(QStringLiteral("outcome is unknown")))
                << jobs[i]->ResultText().toStdString();
          }
    }
    ASSERT_TRUE(s.Settle());
    for (size_t i = 0; i < jobs.size(); ++i)
      EXPECT_EQ(jobs[i]->Success(), c.done[i]) << i << " " << jobs[i]->ResultText().toStdString();
  }
}

// Guards: a cut behind a held reply leaving the jobs in flight to end at their
// deadline (or with the held reply) instead of at the cut, a job that failed
// before the cut ending twice or losing its text, and the next login queued
// behind the dead connection's held reply; a held reply of the dead connection
// must never reach a job later.
TEST_P(SessionTest, CutBehindHeldReplyEndsEveryJobAtTheCut)
{
  TTestSession s(market);
  QStringList notices;
  QObject::connect(TQorNotices::Of(&s.Client()), &TQorNotices::Noticed, [&](const QString& t) { notices << t; });
  ASSERT_TRUE(s.Connect(QStringLiteral("T1A")));
  market.Server().delayNextReply(20000);
  QMap<quint64, int> calls;
  QStringList ended;
  auto record = [&](QObject*, TVexalJob* j) {
    ++calls[j->Id()];
    ended << QStringLiteral("%1 %2").arg(j->KindName()).arg(j->ResultCode());
  };
  s.Manager().Execute(QStringLiteral("ORDER"), OrderParams(QStringLiteral("MB0001TA1"), "B", 89, 1), record);
  s.Manager().LoadTable(QStringLiteral("NO_SUCH_TABLE"), {}, true, record);
  constexpr int kBehind = 200;
  for (int i = 0; i < kBehind; ++i)
    s.Manager().Execute(QStringLiteral("ORDER"), OrderParams(QStringLiteral("MB0001TA1"), "B", 88, 1), record);
  s.Cut();
  // Nothing waits for the held reply: every job ends now, once.
  ASSERT_TRUE(s.Settle(10000));
  EXPECT_EQ(s.Manager().GetState(), csDisconnected);
  EXPECT_EQ(s.Client().JobsInFlight(), 0);
  EXPECT_EQ(calls.size(), kBehind + 2);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), 1), kBehind + 2);
  EXPECT_EQ(ended.count(QStringLiteral("transaction %1").arg(rcConnectionLost)), kBehind + 1);
  EXPECT_EQ(ended.count(QStringLiteral("load %1").arg(rcUnknownTable)), 1);

  // The next login is not held behind the dead connection either; the lost replies are told in one notice.
  ASSERT_TRUE(s.Connect(QStringLiteral("T1A"), QString(), 10000));
  ASSERT_EQ(notices.size(), 1);
  EXPECT_TRUE(notices[0].contains(QStringLiteral("%1 transactions (ORDER x%1)").arg(kBehind + 1)))
      << notices[0].toStdString();
  market.AdvanceClock(30000);
  ASSERT_TRUE(s.Settle());
  EXPECT_EQ(calls.size(), kBehind + 2);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), 1), kBehind + 2);
}

// Guards: the text of a failed login staying the client's last error after a
// good login.
TEST_P(SessionTest, GoodLoginClearsTheLastError)
{
  TTestSession s(market);
  EXPECT_FALSE(s.Connect(QStringLiteral("T1A"), QStringLiteral("nope")));
  EXPECT_EQ(s.Client().LastError(), QStringLiteral("Invalid user id or password"));
  ASSERT_TRUE(s.Connect(QStringLiteral("T1A")));
  EXPECT_EQ(s.Client().LastError(), QString());
}

// Guards: the session carrying the trading system's time forward on another
// clock than the trading system's own (the two apart after an advance).
TEST_P(SessionTest, SystemTimeFollowsTheSharedClock)
{
  TTestSession s(market);
  ASSERT_TRUE(s.Connect(QStringLiteral("T1A")));
  const QDateTime start = s.Client().SystemDateTime();
  EXPECT_EQ(start, market.Server().systemDateTime());
  market.AdvanceClock(90000);
  EXPECT_EQ(s.Client().SystemDateTime(), market.Server().systemDateTime());
  EXPECT_EQ(start.msecsTo(s.Client().SystemDateTime()), 90000);
}

// Guards the market's time read from the machine's clock while a session has one, or answered invalid before its
// first time (a dialog's start time empty): the one service answers the session's time, else the program's now.
TEST_P(SessionTest, MarketNowIsTheSessionsTimeElseTheProgramsNow)
{
  TTestSession s(market);
  EXPECT_FALSE(s.Client().SystemDateTime().isValid());
  EXPECT_TRUE(MarketNow(&s.Manager()).isValid());
  EXPECT_TRUE(MarketNow(&s.Client()).isValid());
  EXPECT_TRUE(MarketNow(static_cast<const TDovrManager*>(nullptr)).isValid());
  ASSERT_TRUE(s.Connect(QStringLiteral("T1A")));
  market.AdvanceClock(90000);
  EXPECT_EQ(MarketNow(&s.Manager()), market.Server().systemDateTime());
  EXPECT_EQ(MarketNow(&s.Client()), market.Server().systemDateTime());
}

// Guards: a cut connection must fail every job in flight (each callback runs
// once with a clear text) and nothing may wait for ever; a new connection
// must then restore every loaded table and view with no stale or duplicated
// rows.
TEST_P(SessionTest, CutWithJobsInFlightThenReconnectRestoresTables)
{
  TTestSession s(market), other(market);
  ASSERT_TRUE(s.Connect(QStringLiteral("T1A")));
  ASSERT_TRUE(other.Connect(QStringLiteral("T1B")));  // same firm, stays connected
  s.Manager().LoadTable(QStringLiteral("ORDERS"));
  s.Manager().LoadTable(QStringLiteral("TRDACC"), StrToKelParams(QStringLiteral("FIRMID=MB0001")));
  s.Manager().LoadTable(QStringLiteral("POSITIONS"));
  ASSERT_TRUE(s.Settle());
  for (double price : {90.0, 90.5, 91.0}) {
    ASSERT_TRUE(s.ExecuteAndSettle(QStringLiteral("ORDER"), OrderParams(QStringLiteral("MB0001TA1"), "B", price, 5))
                    ->Success());
  }
  TKelTable* orders = s.Manager().GetTable(QStringLiteral("ORDERS"));
  TKelView active(orders, QStringLiteral("ORDERNO"),
                  [](const TKelRecord& r) { return r.AsString(QStringLiteral("STATUS")) == QStringLiteral("O"); });
  EXPECT_EQ(active.Count(), 3);

  // Jobs in flight: a held transaction reply and a load.
  market.Server().delayNextReply(60000);
  QStringList failures;
  auto record = [&](QObject*, TVexalJob* j) {
    failures << QStringLiteral("%1 %2").arg(j->KindName()).arg(j->ResultCode());
    EXPECT_TRUE(j->ResultText().contains(QStringLiteral("closed"))) << j->ResultText().toStdString();
  };
  const qsizetype received = market.Server().received().size();
  s.Manager().Execute(QStringLiteral("ORDER"), OrderParams(QStringLiteral("MB0001TA1"), "B", 89, 1), record);
  s.Manager().LoadTable(QStringLiteral("USERS"), {}, true, record);
  ASSERT_TRUE(market.AwaitReceived(received + 1));
  s.ClearRecords();
  s.Cut();
  ASSERT_TRUE(s.Settle());
  EXPECT_EQ(s.Manager().GetState(), csDisconnected);
  failures.sort();
  EXPECT_EQ(failures, QStringList({QStringLiteral("load %1").arg(rcConnectionLost),
                                   QStringLiteral("transaction %1").arg(rcConnectionLost)}));
  EXPECT_EQ(s.Events, QStringList({QStringLiteral("SessionClosed"), QStringLiteral("ConnectionClosed")}));
  EXPECT_EQ(s.Client().JobsInFlight(), 0);

  // While away: the firm withdraws one order and enters another; a row the
  // client holds goes stale.
  const qlonglong first = orders->Record(orders->RowIds().first()).Value(QStringLiteral("ORDERNO")).toLongLong();
  TKelParams wd;
  wd.Put(QStringLiteral("ORDERNO"), first);
  ASSERT_TRUE(other.ExecuteAndSettle(QStringLiteral("WD_ORDER_BY_NUMBER"), wd)->Success());
  ASSERT_TRUE(
      other.ExecuteAndSettle(QStringLiteral("ORDER"), OrderParams(QStringLiteral("MB0001TA1"), "B", 88, 7))->Success());
  {
    TKelRecord stale = orders->Append();
    stale.SetValue(QStringLiteral("ORDERNO"), 999999);
    stale.SetValue(QStringLiteral("STATUS"), QStringLiteral("O"));
    stale.Post();
  }

  s.ClearRecords();
  ASSERT_TRUE(s.Connect(QStringLiteral("T1A")));
  EXPECT_EQ(s.Events, QStringList({QStringLiteral("SessionOpened"), QStringLiteral("TradeEngineReady"),
                                   QStringLiteral("Signals"), QStringLiteral("Permissions")}));
  ASSERT_TRUE(s.Settle());
  EXPECT_EQ(TableSnapshot(orders, kOrderCols),
            ServerSnapshot(market.Server(), QStringLiteral("ORDERS"), kOrderCols, QStringLiteral("MB0001")));
  // The first three, the one whose reply was lost in the cut (the trading
  // system did it), the new one; the withdrawn one stays as 'W'.
  EXPECT_EQ(orders->RecordCount(), 5);
  EXPECT_EQ(orders->FindKeyId({qlonglong(999999)}), kInvalidRowId);
  EXPECT_EQ(active.Count(), 4);
  EXPECT_EQ(TableSnapshot(s.Manager().GetTable(QStringLiteral("TRDACC")), {QStringLiteral("TRDACCID")}),
            QStringList({QStringLiteral("MB0001TA1")}));
  // The store keeps following the trading system after the reconnect.
  ASSERT_TRUE(
      other.ExecuteAndSettle(QStringLiteral("ORDER"), OrderParams(QStringLiteral("MB0001TA1"), "B", 87, 2))->Success());
  ASSERT_TRUE(s.Settle());
  EXPECT_EQ(active.Count(), 5);
}

// Guards the outcome of a transaction whose reply a cut took: it ends "outcome unknown", never as not done, and after
// the reconnect the user is told what the trading system shows for it where it can be found (an order by the user's
// reference, a withdrawal by the order's number), and that it cannot be found otherwise.
TEST_P(SessionTest, ReplyLostInACutIsToldAfterTheReconnect)
{
  struct Case
  {
    const char* name;
    const char* transaction;
    std::function<TKelParams(qlonglong resting)> params;
    const char* told;  // the notice after the reconnect holds it ("#" stands for the order's number)
  };
  const Case cases[] = {
      {"an order the trading system did", "ORDER",
       [](qlonglong) {
         TKelParams p = OrderParams(QStringLiteral("MB0001TA1"), "B", 89, 1);
         p.Put(QStringLiteral("EXTREF"), QStringLiteral("ref-done"));
         return p;
       },
       "(status O)"},
      {"an order it refused", "ORDER",
       [](qlonglong) {
         TKelParams p = OrderParams(QStringLiteral("MB0002TA1"), "B", 89, 1);
         p.Put(QStringLiteral("EXTREF"), QStringLiteral("ref-refused"));
         return p;
       },
       "shows no order with EXTREF ref-refused: it was not done"},
      {"a withdrawal by number", "WD_ORDER_BY_NUMBER",
       [](qlonglong resting) {
         TKelParams p;
         p.Put(QStringLiteral("ORDERNO"), resting);
         return p;
       },
       "order # (status W)"},
      {"an order without a reference", "ORDER",
       [](qlonglong) { return OrderParams(QStringLiteral("MB0001TA1"), "B", 89, 1); }, "its outcome is unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTestSession s(market);
    QStringList notices;
    QObject::connect(TQorNotices::Of(&s.Client()), &TQorNotices::Noticed, [&](const QString& t) { notices << t; });
    ASSERT_TRUE(s.Connect(QStringLiteral("T1A")));
    s.Manager().LoadTable(QStringLiteral("ORDERS"));
    TVexalJobPtr rest =
        s.ExecuteAndSettle(QStringLiteral("ORDER"), OrderParams(QStringLiteral("MB0001TA1"), "B", 88, 1));
    ASSERT_TRUE(rest && rest->Success());
    const qlonglong resting =
        static_cast<TVexalExecuteJob*>(rest.get())->Reply().GetParam(QStringLiteral("ORDERNO")).toLongLong();

    market.Server().delayNextReply(60000);
    QString ended;
    const qsizetype received = market.Server().received().size();
    s.Manager().Execute(QLatin1String(c.transaction), c.params(resting),
                        [&](QObject*, TVexalJob* j) { ended = j->ResultText(); });
    // Over the network the transaction must have reached the trading system first.
    ASSERT_TRUE(market.AwaitReceived(received + 1, 30000));
    s.Cut();
    ASSERT_TRUE(s.Settle());
    EXPECT_TRUE(ended.contains(QStringLiteral("outcome is unknown"))) << ended.toStdString();
    EXPECT_TRUE(notices.isEmpty());

    ASSERT_TRUE(s.Connect(QStringLiteral("T1A"))) << s.Client().LastError().toStdString();
    ASSERT_TRUE(s.Settle());
    ASSERT_EQ(notices.size(), 1);
    QString told = QLatin1String(c.told);
    told.replace(QLatin1Char('#'), QStringLiteral("#%1").arg(resting));
    EXPECT_TRUE(notices[0].contains(told)) << notices[0].toStdString();
    s.Manager().Disconnect();
  }
}

// Guards a reload after the reconnect that gets no reply: the table is marked stale in the windows showing it, the
// user is told once, the reload is tried again and the rows the trading system changed while the connection was
// away come in, shown as current again.
TEST_P(SessionTest, LostReloadAfterReconnectMarksTheTableStaleAndRetries)
{
  TTestSession s(market), other(market);
  TfrBaseBrowse window;
  const auto banner = [&] { return window.findChild<QLabel*>(QStringLiteral("StaleBanner")); };
  QStringList notices, shown;  // shown: what the window showed as each notice came
  QObject::connect(TQorNotices::Of(&s.Client()), &TQorNotices::Noticed, [&](const QString& t) {
    notices << t;
    shown << QStringLiteral("%1|%2|%3").arg(window.ShowsStale()).arg(!banner()->isHidden()).arg(window.windowTitle());
  });
  ASSERT_TRUE(s.Connect(QStringLiteral("T1A")));
  ASSERT_TRUE(other.Connect(QStringLiteral("T1B")));
  s.Manager().LoadTable(QStringLiteral("ORDERS"));
  TBrowseConfig orders;
  orders.Caption = QStringLiteral("Orders");
  orders.Table = QStringLiteral("ORDERS");
  ASSERT_TRUE(window.Open(orders, &s.Store()));
  TVexalJobPtr placed =
      s.ExecuteAndSettle(QStringLiteral("ORDER"), OrderParams(QStringLiteral("MB0001TA1"), "B", 88, 1));
  ASSERT_TRUE(placed && placed->Success());
  const qlonglong no =
      static_cast<TVexalExecuteJob*>(placed.get())->Reply().GetParam(QStringLiteral("ORDERNO")).toLongLong();
  s.Cut();
  ASSERT_TRUE(s.Settle());
  TKelParams wd;
  wd.Put(QStringLiteral("ORDERNO"), no);
  ASSERT_TRUE(other.ExecuteAndSettle(QStringLiteral("WD_ORDER_BY_NUMBER"), wd)->Success());

  market.Server().dropNextReply();                                 // the reload's
  ASSERT_TRUE(s.Connect(QStringLiteral("T1A"), QString(), 1000));  // the lost reload stays in flight
  EXPECT_FALSE(TQorNotices::Of(&s.Client())->IsStale(QStringLiteral("ORDERS")));
  EXPECT_TRUE(notices.isEmpty());
  market.AdvanceClock(s.Client().JobTimeout() + 1000);
  ASSERT_TRUE(s.Settle());
  ASSERT_EQ(notices.size(), 2) << notices.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(notices[0].contains(QStringLiteral("ORDERS was not reloaded"))) << notices[0].toStdString();
  EXPECT_TRUE(notices[1].contains(QStringLiteral("ORDERS is reloaded"))) << notices[1].toStdString();
  EXPECT_FALSE(TQorNotices::Of(&s.Client())->IsStale(QStringLiteral("ORDERS")));
  EXPECT_EQ(shown, QStringList({QStringLiteral("1|1|Orders (not current)"), QStringLiteral("0|0|Orders")}));
  EXPECT_EQ(TableSnapshot(s.Manager().GetTable(QStringLiteral("ORDERS")), kOrderCols),
            ServerSnapshot(market.Server(), QStringLiteral("ORDERS"), kOrderCols, QStringLiteral("MB0001")));
}

// Guards: after a burst of entries, partial fills and withdrawals the store
// must hold each order's last state, exactly as the trading system has it.
TEST_P(SessionTest, BurstLeavesEachOrdersLastState)
{
  TTestSession a(market), b(market);
  ASSERT_TRUE(a.Connect(QStringLiteral("ADM")));
  ASSERT_TRUE(b.Connect(QStringLiteral("T1A")));
  ASSERT_TRUE(a.Settle());
  a.Manager().LoadTable(QStringLiteral("ORDERS"));
  ASSERT_TRUE(a.Settle());
  TTestSession c(market);
  ASSERT_TRUE(c.Connect(QStringLiteral("T2")));
  // Sent without settling in between: one long stream of changes.
  for (int i = 0; i < 60; ++i) {
    b.Manager().Execute(QStringLiteral("ORDER"),
                        OrderParams(QStringLiteral("MB0001TA1"), "B", 90 + (i % 7) * 0.25, 1 + i % 5));
    c.Manager().Execute(QStringLiteral("ORDER"),
                        OrderParams(QStringLiteral("MB0002TA1"), "S", 90.5 + (i % 5) * 0.25, 1 + i % 3));
    if (i % 9 == 0) {
      TKelParams wd;
      wd.Put(QStringLiteral("SECCODE"), kSec);
      c.Manager().Execute(QStringLiteral("WD_ORDERS"), wd);
    }
  }
  ASSERT_TRUE(a.Settle(10000));
  ASSERT_TRUE(b.Settle());
  ASSERT_TRUE(c.Settle());
  EXPECT_EQ(TableSnapshot(a.Manager().GetTable(QStringLiteral("ORDERS")), kOrderCols),
            ServerSnapshot(market.Server(), QStringLiteral("ORDERS"), kOrderCols));
  EXPECT_GE(a.Manager().GetTable(QStringLiteral("ORDERS"))->RecordCount(), 120);
}

// Guards a load too large for one pass of the event loop, applied chunk by
// chunk: every row reaches the store once and in the trading system's order,
// observers are told of each insert in that order, and the completion comes
// after the last row.
TEST_P(SessionTest, LargeLoadArrivesWholeAndInOrder)
{
  TTestSession a(market), b(market);
  ASSERT_TRUE(a.Connect(QStringLiteral("ADM")));
  ASSERT_TRUE(b.Connect(QStringLiteral("T1A")));
  int placed = 0;
  for (int i = 0; i < kLargeRefreshRows + 2 * kRefreshChunkRows / 3; ++i)
    b.Manager().Execute(QStringLiteral("ORDER"), OrderParams(QStringLiteral("MB0001TA1"), "B", 80 + (i % 40) * 0.25, 1),
                        [&](QObject*, TVexalJob* j) { placed += j->Success() ? 1 : 0; });
  ASSERT_TRUE(b.Settle(60000));
  ASSERT_EQ(a.Manager().GetState(), csConnected) << a.Client().LastError().toStdString();
  const tradesim::Table* orders = market.Server().table(QStringLiteral("ORDERS"));
  ASSERT_GT(orders->size(), kLargeRefreshRows);
  ASSERT_EQ(placed, orders->size());
  QStringList expected;
  const int no = orders->desc().indexOf(QStringLiteral("ORDERNO"));
  for (const tradesim::Row& row : orders->rows())
    expected << VarToStr(TTransportEmbedded::FromServer(row.value(no)));

  QStringList told;
  TMessageObserver obs([&](TVexalMessage*, TKelRecord& r, int reason, int moment, unsigned) {
    if (moment == umInside && reason == urInsert)
      told << r.AsString(QStringLiteral("ORDERNO"));
  });
  obs.Attach(a.Manager().GetMarket().Find(QStringLiteral("ORDERS")));
  int rowsAtDone = -1;
  a.Manager().LoadTable(QStringLiteral("ORDERS"), {}, true, [&](QObject*, TVexalJob*) {
    rowsAtDone = a.Manager().GetTable(QStringLiteral("ORDERS"))->RecordCount();
  });
  ASSERT_TRUE(a.Settle(60000));
  EXPECT_EQ(told, expected);
  EXPECT_EQ(rowsAtDone, orders->size());
  EXPECT_EQ(TableSnapshot(a.Manager().GetTable(QStringLiteral("ORDERS")), kOrderCols),
            ServerSnapshot(market.Server(), QStringLiteral("ORDERS"), kOrderCols));
}

// Guards: parameters named $...$ must never leave the client.
TEST_P(SessionTest, HiddenParametersNeverReachTheServer)
{
  TTestSession s(market);
  ASSERT_TRUE(s.Connect(QStringLiteral("T1A")));
  TKelParams p = OrderParams(QStringLiteral("MB0001TA1"), "B", 90, 1);
  p.Put(QStringLiteral("$ROWPTR$"), 42);
  p.Put(QStringLiteral("$TYPE$"), QStringLiteral("X"));
  p.Put(QStringLiteral("$COMPLEX$"), true);
  p.Put(QStringLiteral("$TRANSID$"), 7);
  TVexalJobPtr job = s.ExecuteAndSettle(QStringLiteral("ORDER"), p);
  EXPECT_TRUE(job->Success()) << job->ResultText().toStdString();
  ASSERT_EQ(s.Sent.size(), 1);
  QStringList sent = s.Sent[0].Params.keys();
  sent.sort();
  EXPECT_EQ(sent, QStringList({QStringLiteral("ACCOUNT"), QStringLiteral("BUYSELL"), QStringLiteral("PRICE"),
                               QStringLiteral("QUANTITY"), QStringLiteral("SECBOARD"), QStringLiteral("SECCODE")}));
  // The job keeps them for the program's own use.
  EXPECT_EQ(job->Params().Get(QStringLiteral("$ROWPTR$")).toInt(), 42);
}

// Guards: a transaction job answering other parameters than the caller gave
// (names, their order, values, flags, hidden ones), or following the caller's
// later edits of its own list; a reference into the job's list must stay put.
TEST_P(SessionTest, JobKeepsTheParametersAsGiven)
{
  TTestSession s(market);
  ASSERT_TRUE(s.Connect(QStringLiteral("T1A")));
  auto plain = [] { return OrderParams(QStringLiteral("MB0001TA1"), "B", 90, 1); };
  struct TCase
  {
    const char* name;
    TKelParams params;
  } cases[] = {
      {"plain, not in name order", plain()},
      {"plain, in name order", StrToKelParams(QStringLiteral("ACCOUNT=MB0001TA1;BUYSELL=B;PRICE=90;QUANTITY=1;"
                                                             "SECBOARD=CETS;SECCODE=USD000UTSTOM"))},
      {"a hidden one",
       [&] {
         TKelParams p = plain();
         p.Put(QStringLiteral("$ROWPTR$"), 42);
         return p;
       }()},
      {"a value list",
       [&] {
         TKelParams p = plain();
         p.Need(QStringLiteral("BROKERREF")).SetItems({QStringLiteral("a"), QStringLiteral("b")});
         return p;
       }()},
      {"a value not the user's",
       [&] {
         TKelParams p = plain();
         p.Put(QStringLiteral("BROKERREF"), QStringLiteral("x"), false);
         return p;
       }()},
      {"a disabled one",
       [&] {
         TKelParams p = plain();
         p.Put(QStringLiteral("BROKERREF"), QStringLiteral("x")).SetEnabled(false);
         return p;
       }()},
  };
  for (TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TKelParams given = c.params;
    TVexalJobPtr job = s.Manager().Execute(QStringLiteral("ORDER"), c.params);
    c.params.Put(QStringLiteral("PRICE"), 95.0);
    c.params.Delete(QStringLiteral("ACCOUNT"));
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(job->Params().ToString(), given.ToString());
    EXPECT_EQ(job->Params() == given, true);
    const TKelParam* first = &job->Params()[0];
    job->Params().Put(QStringLiteral("EXTRA"), 1);
    EXPECT_EQ(&job->Params()[0], first);
    EXPECT_EQ(job->Params().Get(QStringLiteral("EXTRA")).toInt(), 1);
  }
}

// Guards: answers handled in one pump seeing the store before their own row
// changes, or out of order: each transaction's callback finds its own order
// in the store, and the callbacks run in the order sent.
TEST_P(SessionTest, AnswersOfOnePumpEachFindTheirRows)
{
  TTestSession s(market);
  ASSERT_TRUE(s.Connect(QStringLiteral("T1A")));
  s.Manager().LoadTable(QStringLiteral("ORDERS"));
  ASSERT_TRUE(s.Settle());
  TKelTable* orders = s.Manager().GetTable(QStringLiteral("ORDERS"));
  std::vector<qint64> order;
  int found = 0;
  for (int i = 0; i < 20; ++i)
    s.Manager().Execute(
        QStringLiteral("ORDER"), OrderParams(QStringLiteral("MB0001TA1"), "B", 80 + i * 0.25, 1 + i),
        [&](QObject*, TVexalJob* j) {
          order.push_back(j->UserRef());
          const QVariant no = static_cast<TVexalExecuteJob*>(j)->Reply().GetParam(QStringLiteral("ORDERNO"));
          found += orders->FindKeyId({no}) != kInvalidRowId;
        },
        i);
  ASSERT_TRUE(s.Settle());
  std::vector<qint64> sent(20);
  std::iota(sent.begin(), sent.end(), 0);
  EXPECT_EQ(order, sent);
  EXPECT_EQ(found, 20);
}

// Guards: the main-window base relies on the order of the session events on
// the way up and down.
TEST_P(SessionTest, SessionEventsInOrder)
{
  TTestSession s(market);
  ASSERT_TRUE(s.Connect(QStringLiteral("T1A")));
  EXPECT_EQ(
      s.Events,
      QStringList({QStringLiteral("StoreCreate"), QStringLiteral("UserTypeKnown"), QStringLiteral("DataHandlers"),
                   QStringLiteral("ValueSets"), QStringLiteral("SelectBoards"), QStringLiteral("SessionOpened"),
                   QStringLiteral("TradeEngineReady"), QStringLiteral("Signals"), QStringLiteral("Permissions")}));
  s.ClearRecords();
  s.Manager().Disconnect();
  EXPECT_EQ(s.Events, QStringList({QStringLiteral("SessionClosed"), QStringLiteral("ConnectionClosed"),
                                   QStringLiteral("StoreReset")}));
  EXPECT_EQ(s.Store().TableCount(), 0);
  // After a reset the next connection builds a new store.
  s.ClearRecords();
  ASSERT_TRUE(s.Connect(QStringLiteral("T1A")));
  EXPECT_EQ(s.Events.first(), QStringLiteral("StoreCreate"));
}

// Guards: an auxiliary connection opens with the main session, fills its own
// store, and closes with it.
TEST_P(SessionTest, AuxiliaryConnectionFollowsTheMainSession)
{
  TTestSession s(market);
  TKelStore auxStore(QStringLiteral("RFS"));
  TQorClient aux(QStringLiteral("RFS"));
  aux.SetConnectParam(kConnPassword, QVariant());
  aux.SetConnectParam(kConnLogPrefix, QStringLiteral("RFS_"));
  struct THooks : IQorSessionHooks
  {
    TKelStore* Expected = nullptr;
    int Created = 0, Reset = 0;
    void ClientStoreCreated(TQorClient*, TKelStore* st) override
    {
      ++Created;
      EXPECT_EQ(st, Expected);
    }
    void ClientStoreReset(TQorClient*, TKelStore*) override { ++Reset; }
  } hooks;
  hooks.Expected = &auxStore;
  aux.SetHooks(&hooks);
  const int& created = hooks.Created;
  const int& reset = hooks.Reset;
  s.Manager().AddAuxiliaryConnect(&aux, &auxStore);
  ASSERT_TRUE(s.Connect(QStringLiteral("T1A")));
  ASSERT_TRUE(s.Settle());
  EXPECT_EQ(aux.GetState(), csConnected);
  EXPECT_EQ(aux.UserID(), QStringLiteral("T1A"));
  EXPECT_EQ(created, 1);
  EXPECT_NE(auxStore.FindTable(QStringLiteral("ORDERS")), nullptr);
  s.Manager().Disconnect();
  EXPECT_EQ(aux.GetState(), csDisconnected);
  EXPECT_EQ(reset, 1);
  s.Manager().RemoveAuxiliaryConnect(&aux);
  aux.SetHooks(nullptr);
}

// Guards: an auxiliary connection naming an interface opens that service of the trading system, as the same
// user, with the service's tables, on either transport (the network one carries the interface in its login to
// the served market); one the market does not offer is refused with its name, and the main session stays up.
class InterfaceTransport : public ::testing::TestWithParam<QString>
{
};

TEST_P(InterfaceTransport, InterfaceOpensTheService)
{
  TTestMarket market(QStringLiteral("demo.xml"));
  if (GetParam() == kConnKindNetwork)
    market.Serve();
  const struct
  {
    QString iface;
    bool up;
  } cases[] = {{QStringLiteral("IFC_RFSCUR"), true}, {QStringLiteral("IFC_NONE"), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.iface.toStdString());
    TTestSession s(market, GetParam());
    TTestAuxiliaryConnection connection(s, QStringLiteral("RFS"), c.iface);
    TQorClient& aux = connection.Client();
    TKelStore& auxStore = connection.Store();
    ASSERT_TRUE(s.Connect(QStringLiteral("ALPHA_TR1"), QStringLiteral("alpha_tr1-demo")));
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(aux.GetState() == csConnected, c.up);
    if (c.up) {
      EXPECT_EQ(aux.UserID(), QStringLiteral("ALPHA_TR1"));
      EXPECT_NE(auxStore.FindTable(QStringLiteral("AUCTIONS")), nullptr);
      EXPECT_EQ(auxStore.FindTable(QStringLiteral("ORDERS")), nullptr);
      // The service's transaction goes through that connection and its row streams back into its store.
      aux.LoadTable(QStringLiteral("AUCTIONS"), {}, false);
      ASSERT_TRUE(s.Settle());
      market.Server().clearReceived();
      TVexalJobPtr start = s.ExecuteAndSettle(
          QStringLiteral("RFS:AUCTION_START"),
          StrToKelParams(QStringLiteral("SECCODE=USD000000TOD;QUANTITY=1000000;DURATION=30;ACCOUNT=MB0001TA1")));
      ASSERT_TRUE(start->Success()) << start->ResultText().toStdString();
      EXPECT_EQ(auxStore.FindTable(QStringLiteral("AUCTIONS"))->RecordCount(), 1);
      EXPECT_TRUE(market.Server().received().isEmpty());
    } else {
      EXPECT_TRUE(aux.LastError().contains(QStringLiteral("no service of interface IFC_NONE")))
          << aux.LastError().toStdString();
    }
    EXPECT_EQ(s.Manager().GetState(), csConnected);
    s.Manager().Disconnect();
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, InterfaceTransport, ::testing::ValuesIn(TestTransportKinds()),
                         [](const ::testing::TestParamInfo<QString>& i) { return TestTransportName(i.param); });

namespace {
struct TLoginSink : ITransportSink
{
  QString Text;
  void TransportEvent(TTransportEvent event, int) override
  {
    if (event.Kind == TTransportEventKind::Login)
      Text = event.Text;
  }
};
}  // namespace

// Guards: a missing market file named at "line 0", and a broken one named
// without the line that is wrong.
TEST(EmbeddedTransport, MarketFileFaultsAreNamed)
{
  QTemporaryDir dir;
  const QString broken = dir.filePath(QStringLiteral("broken.xml"));
  QFile f(broken);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("<market>\n<tables>\n</market>\n");
  f.close();
  const QString missing = dir.filePath(QStringLiteral("missing.xml"));
  const struct
  {
    QString file, text;
  } cases[] = {
      {missing, QStringLiteral("The market file %1 cannot be read: file not found").arg(missing)},
      {broken, QStringLiteral("The market file %1 cannot be read: XML error at character").arg(broken)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    TTransportEmbedded transport;
    TLoginSink sink;
    transport.SetSink(&sink);
    transport.Open({{kConnMarket, c.file}}, QStringLiteral("U"), QStringLiteral("p"));
    EXPECT_TRUE(sink.Text.startsWith(c.text)) << sink.Text.toStdString();
    EXPECT_FALSE(sink.Text.contains(QStringLiteral("line 0"))) << sink.Text.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, SessionTest, ::testing::ValuesIn(TestTransportKinds()),
                         [](const ::testing::TestParamInfo<QString>& i) { return TestTransportName(i.param); });

// Guards the harness's view of the simulator: a firm's rows of a table with two firm columns are those naming the
// firm in either (a deal addressed to it, a deal to every firm), as the server shows them, and no other firm's.
TEST(SimulatorSnapshotFirm, TakesTheRowsOfEveryFirmColumn)
{
  TTestMarket market;
  tradesim::Server& server = market.Server();
  QString error;
  const tradesim::SessionId beta =
      server.login(QStringLiteral("T2"), TTestMarket::PasswordOf(QStringLiteral("T2")), &error);
  ASSERT_NE(beta, 0) << error.toStdString();
  auto deal = [&](const QVariant& cp) {
    QVariantMap p{{"SECBOARD", "CNGD"}, {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", "S"}, {"PRICE", 91.7},
                  {"QUANTITY", 5},      {"ACCOUNT", "MB0002TA1"}};
    if (cp.isValid())
      p["CPFIRMID"] = cp;
    const tradesim::Reply r = server.execute(beta, QStringLiteral("NEGDEAL"), p);
    EXPECT_TRUE(r.ok) << r.text.toStdString();
    return r.params.value(QStringLiteral("DEALNO")).toString();
  };
  const QString toAlpha = deal(QStringLiteral("MB0001")), toAll = deal({});
  auto sees = [&](const char* firm) {
    return SimulatorSnapshot(market, QStringLiteral("NEGDEALS"), {QStringLiteral("DEALNO")}, QLatin1String(firm));
  };
  for (const char* firm : {"MB0001", "MB0002"}) {
    SCOPED_TRACE(firm);
    EXPECT_TRUE(sees(firm).contains(toAlpha));
    EXPECT_TRUE(sees(firm).contains(toAll));
  }
  EXPECT_FALSE(sees("WPL000100000").contains(toAlpha));
  EXPECT_TRUE(sees("WPL000100000").contains(toAll));
}
