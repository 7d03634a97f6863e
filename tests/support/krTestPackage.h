#pragma once

// The real terminal as the launcher starts it: the package's entry point run
// on the demo market (or another market file) with its settings in a folder of
// the test's own, logins answered through the real login dialog, and waits on
// the event loop for what the user would wait for.

#include "krBaseTransaction.h"

#include <QString>
#include <QTemporaryDir>

#include <functional>

class QMdiSubWindow;
class TfmBaseMain;
class TfrBaseBrowse;
class TKelContextAction;

class TTestPackage
{
public:
  // settingsDir empty: a fresh temporary folder. Starts the terminal at once;
  // Started() tells whether VexalInitialize accepted.
  explicit TTestPackage(const QString& settingsDir = QString(), const QString& marketFile = QString());
  ~TTestPackage();

  bool Started() const { return fStarted; }
  TfmBaseMain* Main() const;
  QString SettingsDir() const;

  // Logs in through the connect action and the login dialog (the demo password
  // of the user when none is given); true when the session is up and settled.
  bool Login(const QString& user, const QString& password = QString());
  // The same on a main window started elsewhere; true once connected (not settled).
  static bool LoginOn(TfmBaseMain* main, const QString& user, const QString& password = QString());
  // Disconnects through the same action; true when the session is down.
  bool Logout();
  // Runs the event loop until nothing is pending with the trading system.
  bool Settle(int capMs = 30000) const;

  // Executes an action as a menu click does; answers the browse window it
  // opened (null when it opened none, e.g. a dialog).
  TfrBaseBrowse* Open(TKelContextAction* action, int capMs = 20000);
  TfrBaseBrowse* Open(const QString& actionName, int capMs = 20000);

  // Runs the event loop until done() or the cap.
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
  // The demo password of a demo user.
  static QString DemoPassword(const QString& user) { return user.toLower() + QStringLiteral("-demo"); }

private:
  QTemporaryDir fOwnSettings;
  QString fSettingsDir;
  bool fStarted = false;
};
