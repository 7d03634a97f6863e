#pragma once

// The program's one clock: monotonic milliseconds. Deadlines, held replies and
// the simulated trading system's time are read from a clock, so tests can run
// them on a manual clock and move time instead of waiting for it. Work budgets
// (how long one turn of the event loop may pump) are real time and stay on
// QElapsedTimer.

#include "krListeners.h"

#include <QElapsedTimer>
#include <QtGlobal>

#include <functional>

class IKrClock
{
public:
  // Tells the gone listeners: what still holds the clock lets go of it.
  virtual ~IKrClock();
  // Milliseconds since an arbitrary start; never goes back.
  virtual qint64 NowMs() const = 0;
  // True when the clock moves by itself, so a timer may wait for a time on it;
  // false: only Advance moves it.
  virtual bool Runs() const = 0;
  // Moves the clock forward by ms (negative counts as 0), then tells the
  // listeners. On a running clock this adds to its offset.
  void Advance(qint64 ms);

  // Told after each Advance (listeners may add or remove listeners meanwhile).
  // Answers a token (> 0).
  int AddAdvanceListener(std::function<void()> listener);
  void RemoveAdvanceListener(int token);
  // Told once, as the clock goes (from its destructor: the listener must not read the clock's time).
  int AddGoneListener(std::function<void()> listener);
  void RemoveGoneListener(int token);

protected:
  virtual void Move(qint64 ms) = 0;

private:
  TKrListeners<std::function<void()>> fListeners;
  TKrListeners<std::function<void()>> fGoneListeners;
};

// Real monotonic time since the clock was made, plus what Advance added.
class TKrRealClock : public IKrClock
{
public:
  TKrRealClock() { fTimer.start(); }
  qint64 NowMs() const override { return fTimer.elapsed() + fOffsetMs; }
  bool Runs() const override { return true; }

protected:
  void Move(qint64 ms) override { fOffsetMs += ms; }

private:
  QElapsedTimer fTimer;
  qint64 fOffsetMs = 0;
};

// A clock that stands still until advanced (tests).
class TKrManualClock : public IKrClock
{
public:
  explicit TKrManualClock(qint64 startMs = 0) : fNowMs(startMs) {}
  qint64 NowMs() const override { return fNowMs; }
  bool Runs() const override { return false; }

protected:
  void Move(qint64 ms) override { fNowMs += ms; }

private:
  qint64 fNowMs;
};

// The process's real clock: what the terminal runs on (never advanced).
IKrClock& KrRealClock();
