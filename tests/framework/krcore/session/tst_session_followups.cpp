// Job-done listeners, the refresh of live loads with their own parameters,
// and exceptions raised by handlers reaching the application's handler.

#include "krDialogService.h"
#include "krTestSession.h"
#include "qwData.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kAlpha = QStringLiteral("ALPHA_TR1");
const QString kAlphaPassword = QStringLiteral("alpha_tr1-demo");

// Restores the default exception routing and the application's handler.
struct TExceptionCapture
{
  QStringList Messages;
  TExceptionCapture()
  {
    TQorClient::SetExceptionHandler({});
    SetApplicationExceptionHandler([this](const std::exception*, const QString& m) { Messages << m; });
  }
  ~TExceptionCapture() { SetApplicationExceptionHandler({}); }
};

// Every case runs on both transports.
class FollowUpTest : public ::testing::TestWithParam<QString>
{
protected:
  FollowUpTest()
  {
    if (GetParam() == kConnKindNetwork)
      market.Serve();
  }
  TTestMarket market{QStringLiteral("demo.xml")};
};

}  // namespace

// Guards: a second listener displacing the first (one handler slot), a
// listener that removes itself during the notification breaking the loop or
// being called again, one removed by another still being called, and a
// listener whose context object is gone being called.
TEST_P(FollowUpTest, ListenersAllHearAndMayLeaveWhileTold)
{
  TTestSession s(market);
  ASSERT_TRUE(s.Connect(kAlpha, kAlphaPassword));
  TQorClient& c = s.Client();
  const int harnessListeners = c.JobDoneListenerCount();
  QStringList heard;
  int selfToken = 0, victimToken = 0;
  auto context = std::make_unique<QObject>();
  c.AddJobDoneListener([&](TQorClient*, TVexalJob* j) { heard << QStringLiteral("first:%1").arg(j->Kind()); });
  selfToken = c.AddJobDoneListener([&](TQorClient* cl, TVexalJob*) {
    heard << QStringLiteral("leaver");
    cl->RemoveJobDoneListener(selfToken);
    cl->RemoveJobDoneListener(victimToken);
  });
  victimToken = c.AddJobDoneListener([&](TQorClient*, TVexalJob*) { heard << QStringLiteral("victim"); });
  c.AddJobDoneListener([&](TQorClient*, TVexalJob*) { heard << QStringLiteral("ctx"); }, context.get());
  c.AddJobDoneListener([&](TQorClient*, TVexalJob*) { heard << QStringLiteral("last"); });

  s.Manager().LoadTable(QStringLiteral("BOARDS"), {}, true);
  ASSERT_TRUE(s.Settle());
  EXPECT_EQ(heard, (QStringList{QStringLiteral("first:%1").arg(jkLoadTable), QStringLiteral("leaver"),
                                QStringLiteral("ctx"), QStringLiteral("last")}));
  // The harness's own job-done listener still hears the job too.
  ASSERT_FALSE(s.Done.isEmpty());
  EXPECT_EQ(s.Done.back().Kind, jkLoadTable);

  heard.clear();
  context.reset();
  s.Manager().LoadTable(QStringLiteral("MARKETS"), {}, true);
  ASSERT_TRUE(s.Settle());
  EXPECT_EQ(heard, (QStringList{QStringLiteral("first:%1").arg(jkLoadTable), QStringLiteral("last")}));
  EXPECT_EQ(c.JobDoneListenerCount(), harnessListeners + 2);
}

// Guards: the refresh reloading a table without its loads' filters (rows of
// other securities entering a filtered view), one refresh per identical load
// instead of one per distinct parameter set, and a refresh of a table nobody
// loaded.
TEST_P(FollowUpTest, RefreshRerunsEachLiveLoadWithItsParameters)
{
  TTestSession s(market);
  ASSERT_TRUE(s.Connect(kAlpha, kAlphaPassword));
  const QString orders = QStringLiteral("ORDERS");
  QStringList refreshParams;
  s.Manager().AddJobDoneListener([&](TQorClient*, TVexalJob* j) {
    if (j->Kind() == jkRefresh) {
      EXPECT_TRUE(j->Success()) << j->ResultText().toStdString();
      refreshParams << static_cast<TVexalLoadTableJob*>(j)->Params().ToString();
    }
  });
  EXPECT_TRUE(s.Client().RefreshLiveLoads(orders).isEmpty());

  s.Manager().LoadTable(orders, StrToKelParams(QStringLiteral("SECCODE=USD000UTSTOM")), true);
  s.Manager().LoadTable(orders, StrToKelParams(QStringLiteral("SECCODE=USD000UTSTOM")), true);
  ASSERT_TRUE(s.Settle());
  TKelTable* t = s.Manager().GetTable(orders);
  const QStringList before = TableSnapshot(t, {QStringLiteral("ORDERNO"), QStringLiteral("SECCODE")});
  ASSERT_EQ(before, QStringList{QStringLiteral("1|USD000UTSTOM")});
  TVexalMessage* m = s.Manager().GetMarket().Find(orders);
  const int refreshes = m->RefreshCount();

  EXPECT_EQ(s.Client().RefreshLiveLoads(orders).size(), 1);
  ASSERT_TRUE(s.Settle());
  EXPECT_EQ(refreshParams, QStringList{QStringLiteral("SECCODE=USD000UTSTOM")});
  EXPECT_EQ(TableSnapshot(t, {QStringLiteral("ORDERNO"), QStringLiteral("SECCODE")}), before);
  EXPECT_EQ(m->RefreshCount(), refreshes + 1);
  EXPECT_EQ(s.Client().LiveLoads(orders).size(), 2);  // the refresh made no live load of its own

  refreshParams.clear();
  s.Manager().LoadTable(orders, StrToKelParams(QStringLiteral("SECCODE=CNYRUB_TOM")), true);
  ASSERT_TRUE(s.Settle());
  EXPECT_EQ(s.Client().RefreshLiveLoads(orders).size(), 2);
  ASSERT_TRUE(s.Settle());
  refreshParams.sort();
  EXPECT_EQ(refreshParams, (QStringList{QStringLiteral("SECCODE=CNYRUB_TOM"), QStringLiteral("SECCODE=USD000UTSTOM")}));
  EXPECT_EQ(TableSnapshot(t, {QStringLiteral("ORDERNO"), QStringLiteral("SECCODE")}),
            (QStringList{QStringLiteral("1|USD000UTSTOM"), QStringLiteral("8|CNYRUB_TOM")}));
}

// Guards: an exception thrown by a job's completion, a listener or a row
// observer escaping into the event loop or being only logged, and the rest of
// the completion (later listeners, the next jobs) not happening after it.
TEST_P(FollowUpTest, HandlerExceptionsReachTheApplicationHandler)
{
  TExceptionCapture capture;
  TTestSession s(market);
  ASSERT_TRUE(s.Connect(kAlpha, kAlphaPassword));
  int laterListener = 0;
  s.Manager().AddJobDoneListener([](TQorClient*, TVexalJob* j) {
    if (j->Kind() == jkLoadTable)
      throw EKelError(QStringLiteral("listener failed"));
  });
  s.Manager().AddJobDoneListener([&](TQorClient*, TVexalJob*) { ++laterListener; });

  s.Manager().LoadTable(QStringLiteral("BOARDS"), {}, true,
                        [](QObject*, TVexalJob*) { throw std::runtime_error("completion failed"); });
  ASSERT_TRUE(s.Settle());
  EXPECT_EQ(capture.Messages, (QStringList{QStringLiteral("completion failed"), QStringLiteral("listener failed")}));
  EXPECT_EQ(laterListener, 1);

  capture.Messages.clear();
  TMessageObserver obs([](TVexalMessage*, TKelRecord&, int, int moment, unsigned) {
    if (moment == 0)
      throw EKelError(QStringLiteral("observer failed"));
  });
  obs.Attach(s.Manager().GetMarket().Find(QStringLiteral("SECURITIES")));
  s.Manager().LoadTable(QStringLiteral("SECURITIES"), StrToKelParams(QStringLiteral("SECCODE=USD000UTSTOM")), true);
  ASSERT_TRUE(s.Settle());
  obs.Attach(nullptr);
  ASSERT_FALSE(capture.Messages.isEmpty());
  EXPECT_EQ(capture.Messages.front(), QStringLiteral("observer failed"));
  // The program goes on: the session is up and answers the next job.
  EXPECT_TRUE(s.Client().IsReady());
  int marketsDone = 0;
  s.Manager().LoadTable(QStringLiteral("MARKETS"), {}, true,
                        [&](QObject*, TVexalJob* j) { marketsDone += j->Success(); });
  ASSERT_TRUE(s.Settle());
  EXPECT_EQ(marketsDone, 1);
}

// Guards: a session whose package carries no configuration resources getting
// columns anyway, or failing to come up.
TEST_P(FollowUpTest, StoreWithoutResourcesStaysAsDescribed)
{
  TTestSession s(market);
  ASSERT_TRUE(s.Connect(kAlpha, kAlphaPassword));
  EXPECT_EQ(s.Manager().ConfigurationResult(), nullptr);
  TKelTable* secs = s.Manager().GetTable(QStringLiteral("SECURITIES"));
  ASSERT_NE(secs, nullptr);
  EXPECT_EQ(secs->FindColumn(QStringLiteral("LASTTOOPEN")), nullptr);
  EXPECT_NE(secs->FindColumn(QStringLiteral("LOTSIZE")), nullptr);
  EXPECT_EQ(secs->FindColumn(QStringLiteral("LOTSIZE_INT")), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Transports, FollowUpTest, ::testing::ValuesIn(TestTransportKinds()),
                         [](const ::testing::TestParamInfo<QString>& i) { return TestTransportName(i.param); });
