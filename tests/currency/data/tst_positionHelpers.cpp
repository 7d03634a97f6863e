#include "krPositionHelpers.h"
#include "krTestRoles.h"
#include "krTestSession.h"
#include "krUTLCalculator.h"
#include "tradesim/tsServer.h"

#include <gtest/gtest.h>

namespace {

// ---- Loads and futures, through the session and the simulator

class TFirmRows : public TTETableHelper
{
public:
  explicit TFirmRows(TDovrManager* m) : TTETableHelper(m)
  {
    DeclareTable(QStringLiteral("POSITIONS"));
    DeclareColumn(cFirmID, QStringLiteral("FIRMID"));
  }
  TKelColumn* cFirmID;
};

quint64 ViewOf(const ITableFuturePtr& f) { return static_cast<TTableFuture*>(f.get())->Future->ViewID; }

QStringList FirmsIn(TKelTable* t)
{
  QStringList out;
  t->ForEachRow([&](const TKelRecord& r) {
    const QString f = r.AsString(QStringLiteral("FIRMID"));
    if (!out.contains(f))
      out << f;
  });
  out.sort();
  return out;
}

struct Futures : ::testing::Test
{
  TTestMarket market;
  TTestSession session{market};
  std::unique_ptr<TFirmRows> helper;

  void Login(const QString& user)
  {
    ASSERT_TRUE(session.Connect(user));
    LoadTestRoles(session.Manager().GetUserType());
    helper = MakeTableHelper<TFirmRows>(&session.Manager());
  }
  void TearDown() override
  {
    helper.reset();
    AccessManager().Clear();
  }
  QString SentFirm(const ITableFuturePtr& f)
  {
    TVexalJobPtr job = session.Client().FindJob(ViewOf(f));
    return job ? job->Params().AsString(QStringLiteral("FIRMID")) : QStringLiteral("<no job>");
  }
};

// Guards the cache: one load per filter while held, a new load after release.
TEST_F(Futures, SharedWhileHeldNewAfterRelease)
{
  Login(QStringLiteral("T1A"));
  ITableFuturePtr a = helper->Load(QStringLiteral("MB0002"), false);
  ITableFuturePtr b = helper->Load(QStringLiteral("MB0002"), true);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(helper->FutureCount(), 1);
  const quint64 first = ViewOf(a);
  a.reset();
  b.reset();
  EXPECT_EQ(helper->FutureCount(), 0);
  ITableFuturePtr c = helper->Load(QStringLiteral("MB0002"), false);
  EXPECT_NE(ViewOf(c), first);
}

// Guards the own-firm rule: a trader's own firm goes out empty and the
// simulator answers it with his own rows; another firm goes out as named.
TEST_F(Futures, OwnFirmSentEmptyForTraders)
{
  Login(QStringLiteral("T1A"));
  ITableFuturePtr own = helper->Load(QStringLiteral("MB0001"), false);
  EXPECT_EQ(SentFirm(own), QString());
  ITableFuturePtr other = helper->Load(QStringLiteral("MB0002"), false);
  EXPECT_EQ(SentFirm(other), QStringLiteral("MB0002"));
  ASSERT_TRUE(session.Settle());
  EXPECT_EQ(FirmsIn(helper->Table()), QStringList({"MB0001"}));
}

// Guards the administrator's side of the rule: he names the firm he loads,
// his own included, and gets that firm only.
TEST_F(Futures, AdministratorSendsTheFirmHeNames)
{
  Login(QStringLiteral("ADM"));
  ITableFuturePtr own = helper->Load(session.Manager().GetFirmID(), false);
  EXPECT_EQ(SentFirm(own), session.Manager().GetFirmID());
  ITableFuturePtr other = helper->Load(QStringLiteral("MB0002"), false);
  EXPECT_EQ(SentFirm(other), QStringLiteral("MB0002"));
  ASSERT_TRUE(session.Settle());
  EXPECT_EQ(FirmsIn(helper->Table()), QStringList({"MB0002"}));
}

// Guards readiness: not at the job's completion, only after a refresh of the
// table applied since, and not while a large refresh is under way.
TEST_F(Futures, ReadyOnlyAfterAFollowingRefresh)
{
  Login(QStringLiteral("T1A"));
  TVexalMessage* msg = session.Manager().GetMarket().Find(QStringLiteral("POSITIONS"));
  ASSERT_NE(msg, nullptr);
  bool doneSeen = false, readyAtDone = true;
  ITableFuturePtr f;
  TKelParams p;
  p.Put(QStringLiteral("FIRMID"), QString());
  f = helper->CreateFuture(QStringLiteral("k"), p, false, [&](QObject*, TVexalJob*) {
    doneSeen = true;
    readyAtDone = f->Ready();
  });
  EXPECT_FALSE(f->Ready());
  ASSERT_TRUE(session.Settle());
  EXPECT_TRUE(doneSeen);
  EXPECT_FALSE(readyAtDone);
  EXPECT_TRUE(f->Ready());
  msg->BeginRefresh(true);
  EXPECT_FALSE(f->Ready());
  msg->EndRefresh();
  EXPECT_TRUE(f->Ready());
}

// Guards a refused load: failed with the trading system's text, never
// ready, out of the cache so that the next ask loads again.
TEST_F(Futures, RefusedLoadFailsAndLeavesTheCache)
{
  Login(QStringLiteral("T1A"));
  market.Server().failNextReply(7, QStringLiteral("Table locked for maintenance"));
  ITableFuturePtr f = helper->Load(QStringLiteral("MB0002"), true);
  ASSERT_TRUE(session.Settle());
  EXPECT_TRUE(f->Failed());
  EXPECT_EQ(f->ErrorText(), QStringLiteral("Table locked for maintenance"));
  session.Manager().GetMarket().Find(QStringLiteral("POSITIONS"))->EndRefresh();
  EXPECT_FALSE(f->Ready());
  ITableFuturePtr again = helper->Load(QStringLiteral("MB0002"), true);
  EXPECT_NE(again.get(), f.get());
  ASSERT_TRUE(session.Settle());
  EXPECT_FALSE(again->Failed());
}

// Guards futures that outlive their helper: alive, never ready, reported.
TEST_F(Futures, FutureOutlivesItsHelper)
{
  Login(QStringLiteral("T1A"));
  ITableFuturePtr f = helper->Load(QStringLiteral("MB0001"), true);
  ASSERT_TRUE(session.Settle());
  ASSERT_TRUE(f->Ready());
  helper.reset();
  EXPECT_FALSE(f->Ready());
  EXPECT_TRUE(f->Failed());
  EXPECT_FALSE(f->ErrorText().isEmpty());
}

// Guards a load the trading system cannot describe: raised to the caller,
// nothing cached.
TEST_F(Futures, UnknownTableRaisesAndCachesNothing)
{
  Login(QStringLiteral("T1A"));
  class TNoTable : public TTETableHelper
  {
  public:
    TNoTable(TDovrManager* m, TKelTable* t) : TTETableHelper(m, t) {}
  };
  TKelStore other;
  TKelTable* t = other.CreateTable(QStringLiteral("NOSUCHTABLE"), {{"FIRMID"}});
  auto h = MakeTableHelper<TNoTable>(&session.Manager(), t);
  EXPECT_THROW(h->Load(QStringLiteral("MB0001"), false), EKelError);
  EXPECT_EQ(h->FutureCount(), 0);
}

// Guards the loader: its loads in one answer, ready only when each is,
// never ready without helpers, a failure reported.
TEST_F(Futures, PositionLoader)
{
  Login(QStringLiteral("T1A"));
  {
    TPositionLoader empty;
    EXPECT_EQ(TPositionLoader::Instance(), &empty);
    IPositionFuturesPtr none = empty.LoadPositions(QStringLiteral("MB0001"), true);
    ASSERT_TRUE(session.Settle());
    EXPECT_FALSE(none->Ready());
  }
  EXPECT_EQ(TPositionLoader::Instance(), nullptr);

  auto posn = MakeTableHelper<TRmPosnTable>(&session.Manager());
  TPositionLoader loader;
  loader.fRmPosn = posn.get();
  IPositionFuturesPtr f = loader.LoadPositions(QStringLiteral("MB0001"), true);
  EXPECT_FALSE(f->Ready());
  ASSERT_TRUE(session.Settle());
  EXPECT_TRUE(f->Ready());
  EXPECT_FALSE(f->Failed());

  market.Server().failNextReply(7, QStringLiteral("No risk data today"));
  IPositionFuturesPtr g = loader.LoadPositions(QStringLiteral("MB0002"), true);
  ASSERT_TRUE(session.Settle());
  EXPECT_FALSE(g->Ready());
  EXPECT_TRUE(g->Failed());
  EXPECT_EQ(g->ErrorText(), QStringLiteral("No risk data today"));
}

}  // namespace
