#pragma once

// The real terminal as the launcher starts it: the package's entry point run
// on the demo market (or another market file) with its settings in a folder of
// the test's own, logins answered through the real login dialog, and waits on
// the event loop for what the user would wait for.
//
// The terminal and its trading system run on one manual clock: a wait moves it
// to the next due timer whenever the event loop has nothing else to do, so
// timed behaviour (the session tick, deadlines, held replies, the simulator's
// timed events) comes in order and at once, never after real time has passed.

#include "krBaseTransaction.h"
#include "krClock.h"

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class QMdiSubWindow;
class TfmBaseMain;
class TfrBaseBrowse;
class TKelContextAction;

class TTestPackage
{
public:
  // What the terminal and the market's trading system run on. Real: for a test that truly needs real time (a
  // terminal on a trading system of another process) and for benchmarks, which measure it.
  enum class TClock
  {
    Manual,
    Real
  };
  // settingsDir empty: a fresh temporary folder. A folder without config.xml gets one that keeps the plug-ins
  // out (krtest::NamePluginFolder); a test of a plug-in writes its own first. Starts the terminal at once;
  // Started() tells whether VexalInitialize accepted. The clocks in place
  // before come back when the package goes, and the trading systems made from
  // market files go with it (the next package starts on its file as it stands)
  // unless a TSharedMarket lives.
  explicit TTestPackage(const QString& settingsDir = QString(), const QString& marketFile = QString(),
                        TClock clock = TClock::Manual);
  ~TTestPackage();
  TTestPackage(const TTestPackage&) = delete;
  TTestPackage& operator=(const TTestPackage&) = delete;

  bool Started() const { return fStarted; }
  TfmBaseMain* Main() const;
  QString SettingsDir() const;
  // The manual clock (nullptr on real time).
  TKrManualClock* Clock() { return fPump ? &fClock : nullptr; }

  // Logs in through the connect action and the login dialog (the demo password
  // of the user when none is given); true when the session is up and settled.
  bool Login(const QString& user, const QString& password = QString());
  // The same on a main window started elsewhere; true once connected (not settled).
  static bool LoginOn(TfmBaseMain* main, const QString& user, const QString& password = QString());
  // Disconnects through the same action; true when the session is down.
  bool Logout();
  // Runs the event loop until nothing is pending with the trading system. Caps
  // are clock milliseconds: the clock moves no further (and on real time, or
  // for real-time work, they bound the wait).
  bool Settle(int capMs = 30000) const;

  // Executes an action as a menu click does; answers the browse window it
  // opened (null when it opened none, e.g. a dialog).
  TfrBaseBrowse* Open(TKelContextAction* action, int capMs = 20000);
  TfrBaseBrowse* Open(const QString& actionName, int capMs = 20000);

  // Runs the event loop until done() or the cap; on the manual clock, moves
  // the clock to the next due timer whenever nothing else is pending.
  static bool WaitFor(const std::function<bool()>& done, int capMs = 20000);
  // The browse window of the main window's active sub-window, or null.
  static TfrBaseBrowse* ActiveBrowse(TfmBaseMain* main);
  // Executes the action and waits for the visible transaction dialog of class T it opens (null by the cap).
  template <class T> T* OpenDialog(const QString& actionName, int capMs = 20000)
  {
    Open(actionName);
    T* found = nullptr;
    WaitFor(
        [&] {
          for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
            if (auto* t = qobject_cast<T*>(d); t && t->isVisible())
              found = t;
          return found != nullptr;
        },
        capMs);
    return found;
  }
  // While one lives, the trading systems of market files outlive the packages: two terminals of one test, one
  // after the other, on one market.
  class TSharedMarket
  {
  public:
    TSharedMarket();
    ~TSharedMarket();
    TSharedMarket(const TSharedMarket&) = delete;
    TSharedMarket& operator=(const TSharedMarket&) = delete;
  };

  // The demo password of a demo user.
  static QString DemoPassword(const QString& user) { return user.toLower() + QStringLiteral("-demo"); }

private:
  class TClockPump;
  void UseClock(IKrClock* clock);

  TKrManualClock fClock;  // outlives the terminal and the trading system reading it
  QTemporaryDir fOwnSettings;
  QString fSettingsDir;
  bool fStarted = false;
  std::unique_ptr<TClockPump> fPump;  // null on real time
  IKrClock* fClientClockBefore = nullptr;
  IKrClock* fMarketClockBefore = nullptr;
  IKrClock* fIdleClockBefore = nullptr;
};
