#pragma once

// The one timer on an IKrClock. It calls its function from the event loop
// once the clock reaches the due time: on a running clock a QTimer waits; on
// a clock that moves only when advanced, the advance that reaches the due
// time starts the call (never inside the call that moved the clock). However
// far the clock jumps, one call.

#include "krClock.h"

#include <QTimer>

#include <functional>

class TKrClockTimer
{
public:
  // Runs on clock (nullptr: the process's real clock).
  explicit TKrClockTimer(std::function<void()> onDue, IKrClock* clock = nullptr);
  ~TKrClockTimer();
  TKrClockTimer(const TKrClockTimer&) = delete;
  TKrClockTimer& operator=(const TKrClockTimer&) = delete;

  // A started timer keeps its due time on the new clock.
  void SetClock(IKrClock& clock);
  IKrClock& Clock() const { return *fClock; }
  void SetTimerType(Qt::TimerType type) { fTimer.setTimerType(type); }

  // One call at dueMs of the clock (at once, from the event loop, when it has
  // passed).
  void StartAt(qint64 dueMs);
  void StartIn(qint64 ms) { StartAt(fClock->NowMs() + ms); }
  // A call every intervalMs from now on, until stopped.
  void StartEvery(qint64 intervalMs);
  void Stop();
  bool IsActive() const { return fActive; }
  // The clock time of the next call (while active).
  qint64 DueMs() const { return fDueMs; }
  // The earliest due time of the active timers on a clock that moves only when advanced (false: none): what a
  // test moving a manual clock moves it to.
  static bool NextDue(const IKrClock& clock, qint64& dueMs);

private:
  void Arm();
  void Due();
  void Listen(bool on);
  // Holds on to the clock's life: a timer whose clock goes stops and goes back to the process's real clock.
  void WatchClock(bool on);

  std::function<void()> fOnDue;
  IKrClock* fClock;
  QTimer fTimer;
  int fListener = 0;  // on a clock that does not run
  int fGoneListener = 0;
  qint64 fDueMs = 0;
  qint64 fIntervalMs = 0;  // 0: one call
  bool fActive = false;
};
