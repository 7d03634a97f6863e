// Tables loaded once per session (EnsureLoaded), through the session and the simulator.

#include "krTableLoads.h"
#include "krTestSession.h"
#include "qwData.h"
#include "tradesim/tsServer.h"

#include <QObject>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kFirms = QStringLiteral("FIRMS");
const QString kAccounts = QStringLiteral("TRDACC");

struct TableLoadsTest : ::testing::Test
{
  TTestMarket market;
  TTestSession session{market};

  void SetUp() override
  {
    ASSERT_TRUE(session.Connect(QStringLiteral("T1A")));
    session.ClearRecords();
  }
  TDovrManager* Manager() { return &session.Manager(); }
  // The loads of the table that completed since the records were cleared.
  int LoadsOf(const QString& table) const
  {
    int n = 0;
    for (const TTestSession::TDone& d : session.Done)
      n += d.Kind == jkLoadTable && d.Table == table ? 1 : 0;
    return n;
  }
};

// One caller's answers: each call of then, as "ok" or the error text.
struct TAnswers
{
  QStringList Heard;
  TLoadedEvent Then()
  {
    return [this](bool ok, const QString& error) { Heard << (ok ? QStringLiteral("ok") : error); };
  }
};

// Guards the one rule: a second caller (at once or later) sends no second load,
// and two callers asking while the load is in flight both hear its answer once.
TEST_F(TableLoadsTest, LoadedOnceAcrossCallersAndJoinedInFlight)
{
  TAnswers first, second, later;
  EnsureLoaded(Manager(), {kFirms, kAccounts}, nullptr, first.Then());
  EnsureLoaded(Manager(), {kFirms}, nullptr, second.Then());
  EXPECT_TRUE(first.Heard.isEmpty());
  EXPECT_TRUE(second.Heard.isEmpty());
  EXPECT_FALSE(IsTableLoaded(Manager(), kFirms));
  ASSERT_TRUE(session.Settle());
  EXPECT_EQ(first.Heard, QStringList{"ok"});
  EXPECT_EQ(second.Heard, QStringList{"ok"});
  EXPECT_EQ(LoadsOf(kFirms), 1);
  EXPECT_EQ(LoadsOf(kAccounts), 1);
  EXPECT_TRUE(IsTableLoaded(Manager(), kFirms));
  EXPECT_GT(Manager()->GetTable(kFirms)->RecordCount(), 0);

  // Already there: answered at once, nothing sent.
  EnsureLoaded(Manager(), {kFirms, kAccounts}, nullptr, later.Then());
  EXPECT_EQ(later.Heard, QStringList{"ok"});
  ASSERT_TRUE(session.Settle());
  EXPECT_EQ(LoadsOf(kFirms), 1);
}

// Guards which loads count: an unfiltered live load somebody else started is
// joined; a filtered one holds some rows only, so the table is loaded whole.
TEST_F(TableLoadsTest, OthersLoadsJoinedUnlessFiltered)
{
  Manager()->LoadTable(kFirms, {}, true);
  TKelParams firm;
  firm.Put(QStringLiteral("FIRMID"), QStringLiteral("MB0001"));
  Manager()->LoadTable(kAccounts, firm, true);
  TAnswers answers;
  EnsureLoaded(Manager(), {kFirms, kAccounts}, nullptr, answers.Then());
  EXPECT_TRUE(answers.Heard.isEmpty());
  ASSERT_TRUE(session.Settle());
  EXPECT_EQ(answers.Heard, QStringList{"ok"});
  EXPECT_EQ(LoadsOf(kFirms), 1);
  EXPECT_EQ(LoadsOf(kAccounts), 2);
  EXPECT_TRUE(IsTableLoaded(Manager(), kAccounts));
}

// Guards failures: the reply text reaches then, nothing is counted as
// loaded, and the next caller loads again.
TEST_F(TableLoadsTest, FailedLoadReportedWithItsTextAndLoadedAgainLater)
{
  TAnswers failed, joined, again;
  market.Server().failNextLoadOf(kFirms, 7, QStringLiteral("Table locked for maintenance"));
  EnsureLoaded(Manager(), {kFirms}, nullptr, failed.Then());
  EnsureLoaded(Manager(), {kFirms}, nullptr, joined.Then());
  ASSERT_TRUE(session.Settle());
  EXPECT_EQ(failed.Heard, QStringList{"Table locked for maintenance"});
  EXPECT_EQ(joined.Heard, QStringList{"Table locked for maintenance"});
  EXPECT_FALSE(IsTableLoaded(Manager(), kFirms));

  EnsureLoaded(Manager(), {kFirms}, nullptr, again.Then());
  ASSERT_TRUE(session.Settle());
  EXPECT_EQ(again.Heard, QStringList{"ok"});
  EXPECT_EQ(LoadsOf(kFirms), 2);
}

// Guards the owner: destroyed before the reply, its then is never called; the
// load itself still counts for the next caller.
TEST_F(TableLoadsTest, OwnerGoneBeforeTheReplyIsNotCalled)
{
  auto owner = std::make_unique<QObject>();
  TAnswers gone, kept;
  QObject keeper;
  EnsureLoaded(Manager(), {kFirms}, owner.get(), gone.Then());
  EnsureLoaded(Manager(), {kFirms}, &keeper, kept.Then());
  owner.reset();
  ASSERT_TRUE(session.Settle());
  EXPECT_TRUE(gone.Heard.isEmpty());
  EXPECT_EQ(kept.Heard, QStringList{"ok"});
  EXPECT_TRUE(IsTableLoaded(Manager(), kFirms));
}

// Guards the session's end: the table goes with the logout, a caller while no
// session is up hears "not connected" at once, and the next session loads it
// again; the waiting form answers once it is there.
TEST_F(TableLoadsTest, DroppedAtLogoutLoadedAgainNextSession)
{
  QString error;
  EXPECT_TRUE(EnsureLoadedAndWait(Manager(), {kFirms}, &error)) << error.toStdString();
  EXPECT_TRUE(error.isEmpty());
  EXPECT_GT(Manager()->GetTable(kFirms)->RecordCount(), 0);

  Manager()->Disconnect();
  ASSERT_TRUE(session.Settle());
  EXPECT_FALSE(IsTableLoaded(Manager(), kFirms));
  TAnswers offline;
  EnsureLoaded(Manager(), {kFirms}, nullptr, offline.Then());
  EXPECT_EQ(offline.Heard, QStringList{"Not connected to the trading system"});
  EXPECT_FALSE(EnsureLoadedAndWait(Manager(), {kFirms}, &error));
  EXPECT_EQ(error, QStringLiteral("Not connected to the trading system"));

  ASSERT_TRUE(session.Connect(QStringLiteral("T1A")));
  session.ClearRecords();
  TAnswers next;
  EnsureLoaded(Manager(), {kFirms}, nullptr, next.Then());
  ASSERT_TRUE(session.Settle());
  EXPECT_EQ(next.Heard, QStringList{"ok"});
  EXPECT_EQ(LoadsOf(kFirms), 1);
  EXPECT_TRUE(IsTableLoaded(Manager(), kFirms));
}

}  // namespace
