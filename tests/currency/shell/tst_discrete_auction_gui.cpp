#include "cuAuctionActions.h"
#include "cuMainForm.h"
#include "krActions.h"
#include "krBaseBrowse.h"
#include "krTestPackage.h"
#include "krTranslateConst.h"
#include "mainWindowFixture.h"
#include "tradesim/tsServer.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <gtest/gtest.h>

namespace {

// The exchange's makler in the real main window on the demo market, with the
// trading schedule and the securities loaded.
struct DiscreteAuctionGui : TMainWindowTest
{
  void Start()
  {
    TMainWindowTest::Start(QStringLiteral("MAKLER"));
    if (HasFatalFailure())
      return;
    for (const char* t : {"SECURITIES", "TRADETIME"})
      session.Manager().LoadTableAndRefresh(QLatin1String(t));
    ASSERT_TRUE(session.Settle());
  }
  bool Enabled(const char* action)
  {
    TKelContextAction* a = w->FindAction(QLatin1String(action));
    if (!a)
      return false;
    a->Update();
    return a->isEnabled();
  }
  // Runs the action through the layer, its forced confirmation answered yes.
  bool Run(const char* action)
  {
    TKelContextAction* a = w->FindAction(QLatin1String(action));
    if (!a)
      return false;
    a->Update();
    if (!a->isEnabled())
      return false;
    prompts.Answer(mrYes);
    const bool ran = a->ExecuteAction();
    session.Settle();
    QCoreApplication::processEvents();
    return ran;
  }
  void Advance(qint64 ms)
  {
    market.AdvanceClock(ms);
    session.Settle();
    QCoreApplication::processEvents();
  }
  QVariantMap LastSent() const { return session.Sent.isEmpty() ? QVariantMap() : session.Sent.last().Params; }
  int CancelledNotices() const
  {
    int n = 0;
    for (const TPromptRecord& p : prompts.Prompts())
      n += p.Text == TranslateConst(QStringLiteral("DAutionCancelled"));
    return n;
  }
};

// Guards the confirmed path: start enabled until an event waits, then only
// the confirmation, which sends the event's own time; while the auction runs
// neither; afterwards the start again.
TEST_F(DiscreteAuctionGui, StartConfirmRunAndBack)
{
  Start();
  EXPECT_TRUE(Enabled("AdminStartDA"));
  EXPECT_FALSE(Enabled("AdminConfirmDA"));
  ASSERT_TRUE(Run("AdminStartDA"));
  EXPECT_EQ(LastSent().value("TIME").toString(), "C00900");
  EXPECT_FALSE(Enabled("AdminStartDA"));
  EXPECT_TRUE(Enabled("AdminConfirmDA"));

  const QTime announced =
      w->AuctionActions().FindTradeTimeEvent(QLatin1Char('Y'), QLatin1Char('U')).Value(QStringLiteral("TIME")).toTime();
  ASSERT_TRUE(announced.isValid());
  ASSERT_TRUE(Run("AdminConfirmDA"));
  EXPECT_EQ(LastSent().value("TIME").toString(), announced.toString(Qt::ISODate));
  EXPECT_TRUE(session.Done.last().Success) << session.Done.last().Text.toStdString();
  EXPECT_FALSE(Enabled("AdminConfirmDA"));
  // Nothing waits now, so the start is offered; the trading system refuses it and its reply is shown.
  ASSERT_TRUE(Run("AdminStartDA"));
  EXPECT_FALSE(session.Done.last().Success);
  bool shown = false;
  for (const TPromptRecord& p : prompts.Prompts())
    shown = shown || (p.Text + p.Detail + p.Memo).contains(session.Done.last().Text);
  EXPECT_TRUE(shown) << session.Done.last().Text.toStdString();

  Advance(9 * 60 * 1000);
  EXPECT_TRUE(w->AuctionActions().DiscreteAuctionInProgress());
  EXPECT_FALSE(Enabled("AdminStartDA"));
  EXPECT_FALSE(Enabled("AdminConfirmDA"));
  Advance(market.Server().market().settings.discreteAuctionMs);
  EXPECT_FALSE(w->AuctionActions().DiscreteAuctionInProgress());
  EXPECT_TRUE(Enabled("AdminStartDA"));
  EXPECT_EQ(CancelledNotices(), 0);
}

// Guards the cancellation: an unconfirmed start is cancelled at its time and
// told once, and the start is offered again.
TEST_F(DiscreteAuctionGui, UnconfirmedStartIsToldOnceAndRefusalShown)
{
  Start();
  ASSERT_TRUE(Run("AdminStartDA"));

  Advance(9 * 60 * 1000);
  TTestPackage::WaitFor([&] { return CancelledNotices() > 0; }, 5000);
  QCoreApplication::processEvents();
  EXPECT_EQ(CancelledNotices(), 1);
  EXPECT_TRUE(Enabled("AdminStartDA"));
  EXPECT_FALSE(Enabled("AdminConfirmDA"));
}

// Guards the framework's time confirmation from the trading schedule: on the waiting event's row it sends the
// event's own time, board and type, and the trading system confirms; on a confirmed row it is off.
TEST_F(DiscreteAuctionGui, TradingTimeConfirmationSendsTheEventsOwnTime)
{
  Start();
  ASSERT_TRUE(Run("AdminStartDA"));
  const TKelRecord event = w->AuctionActions().FindTradeTimeEvent(QLatin1Char('Y'), QLatin1Char('U'));
  ASSERT_TRUE(event.IsValid());
  const QTime announced = event.Value(QStringLiteral("TIME")).toTime();
  TfrBaseBrowse* schedule = Open("TradeTime");
  ASSERT_NE(schedule, nullptr);
  ASSERT_TRUE(schedule->SetFocusedHandle(event.Handle()));
  for (QMdiSubWindow* sub : w->MdiArea()->subWindowList())
    if (sub->widget() == schedule)
      w->MdiArea()->setActiveSubWindow(sub);
  ASSERT_TRUE(Run("AdminTimeConfirm"));
  const QVariantMap sent = LastSent();
  EXPECT_EQ(session.Sent.last().Name, "OPR_TIME_SET");
  EXPECT_EQ(sent.value("TIME").toString(), announced.toString(Qt::ISODate));
  EXPECT_EQ(sent.value("BOARDID").toString(), "XOMB");
  EXPECT_EQ(sent.value("TYPE").toString(), "Y");
  EXPECT_TRUE(session.Done.last().Success) << session.Done.last().Text.toStdString();
  EXPECT_FALSE(Enabled("AdminTimeConfirm"));
  EXPECT_FALSE(Enabled("AdminConfirmDA"));
}

struct TTradeTimeContext : IKelContext
{
  QString Source() const override { return QStringLiteral("TradeTime"); }
  TKelParams* Params() override { return &Values; }
  TKelParams Values;
};

// Guards the terminal's step after the framework's: the discrete auction's type takes TIME off the user's values,
// any other type, or a context without TIME, is left as given.
TEST_F(DiscreteAuctionGui, TimeConfirmationOfTheAuctionIsNotTheUsersValue)
{
  Start();
  const struct
  {
    const char* type;
    bool withTime;
    bool userValue;
  } cases[] = {{"Y", true, false}, {"O", true, true}, {"", true, true}, {"Y", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + (c.withTime ? " with TIME" : " without TIME"));
    TTradeTimeContext ctx;
    if (c.withTime)
      ctx.Values.Put(QStringLiteral("TIME"), QStringLiteral("10:09:00"));
    ctx.Values.Put(QStringLiteral("TYPE"), QLatin1String(c.type));
    w->AdminTimeConfirmPrepare(nullptr, &ctx);
    const TKelParam* time = ctx.Values.Find(QStringLiteral("TIME"));
    EXPECT_EQ(time != nullptr, c.withTime);
    if (time) {
      EXPECT_EQ(time->UserValue(), c.userValue);
      EXPECT_EQ(time->AsString(), "10:09:00");
    }
  }
}

}  // namespace
