#include "krClockTimer.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <set>

namespace {

// The timers listening to a clock that does not run: only tests make those, so
// the real clock's timers never touch the set.
struct TListening
{
  std::mutex Lock;
  std::set<const TKrClockTimer*> Timers;
};

TListening& Listening()
{
  static auto* listening = new TListening;  // outlives timers of static lifetime
  return *listening;
}

}  // namespace

bool TKrClockTimer::NextDue(const IKrClock& clock, qint64& dueMs)
{
  TListening& l = Listening();
  const std::lock_guard<std::mutex> hold(l.Lock);
  bool any = false;
  for (const TKrClockTimer* t : l.Timers)
    if (t->fClock == &clock && t->fActive && (!any || t->fDueMs < dueMs)) {
      dueMs = t->fDueMs;
      any = true;
    }
  return any;
}

TKrClockTimer::TKrClockTimer(std::function<void()> onDue, IKrClock* clock)
    : fOnDue(std::move(onDue)), fClock(clock ? clock : &KrRealClock())
{
  QObject::connect(&fTimer, &QTimer::timeout, [this] { Due(); });
  WatchClock(true);
}

TKrClockTimer::~TKrClockTimer()
{
  Listen(false);
  WatchClock(false);
}

void TKrClockTimer::WatchClock(bool on)
{
  // The process's real clock outlives every timer that matters; it is not watched (it may go before a static one).
  on = on && fClock != &KrRealClock();
  if (on && !fGoneListener) {
    fGoneListener = fClock->AddGoneListener([this] {
      fGoneListener = 0;
      Stop();
      fClock = &KrRealClock();
    });
  } else if (!on && fGoneListener) {
    fClock->RemoveGoneListener(fGoneListener);
    fGoneListener = 0;
  }
}

void TKrClockTimer::Listen(bool on)
{
  // Only while active: a stopped timer holds nothing of a clock that may go
  // before it.
  on = on && fActive && !fClock->Runs();
  if (on && !fListener) {
    fListener = fClock->AddAdvanceListener([this] {
      if (fActive && !fTimer.isActive() && fClock->NowMs() >= fDueMs)
        fTimer.start(0);
    });
    const std::lock_guard<std::mutex> hold(Listening().Lock);
    Listening().Timers.insert(this);
  } else if (!on && fListener) {
    fClock->RemoveAdvanceListener(fListener);
    fListener = 0;
    const std::lock_guard<std::mutex> hold(Listening().Lock);
    Listening().Timers.erase(this);
  }
}

void TKrClockTimer::SetClock(IKrClock& clock)
{
  if (&clock == fClock)
    return;
  Listen(false);
  WatchClock(false);
  fClock = &clock;
  WatchClock(true);
  if (fActive)
    Arm();
}

void TKrClockTimer::StartAt(qint64 dueMs)
{
  fIntervalMs = 0;
  fDueMs = dueMs;
  fActive = true;
  Arm();
}

void TKrClockTimer::StartEvery(qint64 intervalMs)
{
  fIntervalMs = std::max<qint64>(1, intervalMs);
  fDueMs = fClock->NowMs() + fIntervalMs;
  fActive = true;
  Arm();
}

void TKrClockTimer::Stop()
{
  fActive = false;
  fTimer.stop();
  Listen(false);
}

void TKrClockTimer::Arm()
{
  const qint64 wait = std::max<qint64>(0, fDueMs - fClock->NowMs());
  Listen(true);
  if (fClock->Runs()) {
    // A repeating call keeps its QTimer running between calls.
    fTimer.setSingleShot(fIntervalMs == 0);
    fTimer.start(int(std::min<qint64>(fIntervalMs ? fIntervalMs : wait, INT_MAX)));
  } else if (wait == 0) {
    fTimer.setSingleShot(true);
    fTimer.start(0);
  } else {
    fTimer.stop();  // the advance that reaches fDueMs starts it
  }
}

void TKrClockTimer::Due()
{
  if (!fActive)
    return;
  if (fIntervalMs == 0) {
    fActive = false;
    Listen(false);
  } else {
    fDueMs = fClock->NowMs() + fIntervalMs;
    if (!fClock->Runs())
      fTimer.stop();
  }
  fOnDue();
}
