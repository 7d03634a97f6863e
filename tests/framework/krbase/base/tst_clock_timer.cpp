#include "krClockTimer.h"
#include "krNow.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

// Guards the timer on a clock that moves only when advanced: nothing runs
// inside Advance, the advance reaching the due time brings one call from the
// event loop however far it jumps, and a repeating timer counts from the call.
TEST(ClockTimer, ManualClockCallsFromTheEventLoopOnceDue)
{
  TKrManualClock clock{1000};
  int calls = 0;
  TKrClockTimer timer([&] { ++calls; }, &clock);
  timer.StartIn(100);
  clock.Advance(99);
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 0);
  clock.Advance(5000);
  EXPECT_EQ(calls, 0);  // not inside the call that moved the clock
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(timer.IsActive());
  clock.Advance(1000);
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 1);

  timer.StartEvery(50);
  EXPECT_EQ(timer.DueMs(), clock.NowMs() + 50);
  clock.Advance(500);
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(timer.DueMs(), clock.NowMs() + 50);
  timer.Stop();
  clock.Advance(500);
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 2);

  // A due time already passed: at once, from the event loop.
  timer.StartAt(0);
  EXPECT_EQ(calls, 2);
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 3);
}

// Guards a stopped timer holding nothing of its clock: a clock may go first.
TEST(ClockTimer, StoppedTimerOutlivesItsClock)
{
  TKrClockTimer timer([] {});
  {
    TKrManualClock clock;
    timer.SetClock(clock);
    timer.StartIn(10);
    timer.Stop();
  }
  SUCCEED();
}

// Guards a timer whose clock goes while it runs (a process-wide timer on the clock of a session that ended):
// the timer stops, lets go of the clock and works on from the process's real clock.
TEST(ClockTimer, RunningTimerLetsGoOfAClockThatGoes)
{
  int calls = 0;
  TKrClockTimer timer([&] { ++calls; });
  {
    TKrManualClock clock;
    timer.SetClock(clock);
    timer.StartIn(10);
    ASSERT_TRUE(timer.IsActive());
  }
  EXPECT_FALSE(timer.IsActive());
  EXPECT_EQ(&timer.Clock(), &KrRealClock());
  timer.Stop();
  timer.StartIn(0);
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 1);
}

// Guards the next due time a test moves its clock to: the earliest active timer of that clock alone (a
// repeating one by its next period, none once stopped or fired), never a timer of a running clock.
TEST(ClockTimer, NextDueIsTheEarliestActiveTimerOfThatClock)
{
  TKrManualClock clock, other;
  int calls = 0;
  TKrClockTimer late([&] { ++calls; }, &clock), soon([&] { ++calls; }, &clock), elsewhere([] {}, &other), real([] {});
  qint64 due = -1;
  EXPECT_FALSE(TKrClockTimer::NextDue(clock, due));
  late.StartIn(300);
  soon.StartEvery(100);
  elsewhere.StartIn(10);
  real.StartIn(10);
  ASSERT_TRUE(TKrClockTimer::NextDue(clock, due));
  EXPECT_EQ(due, 100);
  clock.Advance(due);
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(TKrClockTimer::NextDue(clock, due));
  EXPECT_EQ(due, 200);
  soon.Stop();
  ASSERT_TRUE(TKrClockTimer::NextDue(clock, due));
  EXPECT_EQ(due, 300);
  clock.Advance(200);
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(TKrClockTimer::NextDue(clock, due));
  ASSERT_TRUE(TKrClockTimer::NextDue(other, due));
  EXPECT_EQ(due, 10);
  EXPECT_FALSE(TKrClockTimer::NextDue(KrRealClock(), due));
}

// Guards the program's now: the source's time while it has one, the
// machine's when it answers none or is cleared.
TEST(Now, SourceTimeWhileValidElseTheMachines)
{
  const QDateTime set(QDate(2001, 2, 3), QTime(4, 5, 6));
  QDateTime answer = set;
  SetKrNowSource([&] { return answer; });
  EXPECT_EQ(KrNow(), set);
  answer = QDateTime();
  EXPECT_GT(KrNow().date().year(), 2001);
  SetKrNowSource({});
  EXPECT_GT(KrNow().date().year(), 2001);
}

}  // namespace
