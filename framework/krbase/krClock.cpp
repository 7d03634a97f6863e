/*
 * Moves a clock first and tells its listeners afterwards, so a listener that reads the time sees
 * the new one.
 */
#include "krClock.h"

#include <algorithm>

void IKrClock::Advance(qint64 ms)
{
  Move(std::max<qint64>(0, ms));
  // A listener added meanwhile waits for the next move.
  fListeners.ForEach([](auto& l) { l.Func(); });
}

IKrClock::~IKrClock()
{
  // The derived clock is already destroyed here, which is why a listener must not call NowMs.
  fGoneListeners.ForEach([](auto& l) { l.Func(); });
}

int IKrClock::AddGoneListener(std::function<void()> listener) { return fGoneListeners.Add(std::move(listener)); }

void IKrClock::RemoveGoneListener(int token) { fGoneListeners.Remove(token); }

int IKrClock::AddAdvanceListener(std::function<void()> listener) { return fListeners.Add(std::move(listener)); }

void IKrClock::RemoveAdvanceListener(int token) { fListeners.Remove(token); }

IKrClock& KrRealClock()
{
  static TKrRealClock clock;
  return clock;
}
