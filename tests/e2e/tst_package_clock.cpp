// The terminal under the harness runs on a manual clock shared with its
// trading system: timed behaviour comes by moving the clock, not by waiting.

#include "krBaseMainForm.h"
#include "krTestPackage.h"
#include "krTestSession.h"
#include "krTransportEmbedded.h"
#include "tradesim/tsServer.h"

#include <gtest/gtest.h>

namespace {

struct PackageClock : ::testing::Test
{
  void SetUp() override
  {
    ASSERT_TRUE(app.Started());
    ASSERT_NE(app.Clock(), nullptr);
    ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_TR1")));
  }
  TQorClient* Client() const { return app.Main()->DovrManager()->Client(); }
  tradesim::Server* Sim() const { return dynamic_cast<TTransportEmbedded*>(Client()->Transport())->Server(); }

  TTestPackage app;
};

// Guards a dialog's send-and-wait on the manual clock: a reply the trading system holds back 4 s reaches the
// nested wait once the clock gets there (a wait needing real time would end at its real-time safety net with
// the job still open), and the terminal's system time moved with the trading system's.
TEST_F(PackageClock, HeldReplyReachesTheNestedWaitWhenTheClockGetsThere)
{
  const qint64 start = app.Clock()->NowMs();
  const QDateTime systemBefore = app.Main()->DovrManager()->SystemDateTime();
  Sim()->delayNextReply(4000);
  TVexalJobPtr job = Client()->ExecuteAndWait(QStringLiteral("ORDER"), TestBuyOrder(QStringLiteral("MB0001TA1")));
  ASSERT_TRUE(job->Done());
  EXPECT_TRUE(job->Success()) << job->ResultText().toStdString();
  EXPECT_EQ(job->Elapsed(), 4000);
  EXPECT_GE(app.Clock()->NowMs() - start, 4000);
  const QDateTime systemAfter = app.Main()->DovrManager()->SystemDateTime();
  EXPECT_EQ(systemBefore.msecsTo(systemAfter), app.Clock()->NowMs() - start);
  EXPECT_EQ(systemAfter, Sim()->systemDateTime());
  EXPECT_TRUE(app.Settle());
}

// Guards a deadline on the manual clock: a transaction whose reply is lost fails with "no reply" exactly at its
// minute-long deadline, reached by the wait moving the clock through the session's ticks.
TEST_F(PackageClock, LostReplyFailsAtItsDeadlineReachedByTheClock)
{
  const int timeout = Client()->JobTimeout();
  Client()->SetJobTimeout(60000);
  Sim()->dropNextReply();
  TVexalJobPtr job = Client()->Execute(QStringLiteral("ORDER"), TestBuyOrder(QStringLiteral("MB0001TA1")));
  EXPECT_TRUE(TTestPackage::WaitFor([&] { return job->Done(); }, 90000));
  Client()->SetJobTimeout(timeout);
  EXPECT_FALSE(job->Success());
  EXPECT_EQ(job->ResultCode(), rcTimeout);
  EXPECT_EQ(job->Elapsed(), 60000);
  EXPECT_TRUE(app.Settle());
}

}  // namespace
