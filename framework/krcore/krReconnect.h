#pragma once

// After the trading system or the line closed a session of a network
// connection: the status bar says so with the reason the server gave, the
// terminal tries the trading system again with a growing pause, and once it
// answers asks the same user to log in again (the user id filled in). The
// windows left open load again when the session opens.

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

class TfmBaseMain;

class TReconnect : public QObject
{
  Q_OBJECT
public:
  // A child of the main window; Of finds it.
  explicit TReconnect(TfmBaseMain* main);
  static TReconnect* Of(const TfmBaseMain* main);

  void SessionOpened();
  // byUser: the user closed it; nothing is tried again.
  void SessionClosed(bool byUser);
  // Puts the state of the attempts into the status bar (after the main window's own text).
  void ShowStatus();

  // Attempts are due (the login dialog not yet offered).
  bool Waiting() const { return fWaiting; }
  int Attempts() const { return fAttempts; }
  // The pause before the next attempt.
  int PauseMs() const { return fPauseMs; }
  const QString& Reason() const { return fReason; }
  const QString& User() const { return fUser; }
  // Gives up waiting (the user connects or closes the window).
  void Stop();

  // The first pause and the longest; each attempt that finds no answer doubles it. For the connections lost from
  // now on (tests shorten them).
  static void SetPauses(int firstMs, int maxMs);

private:
  void Schedule();
  void Attempt();
  void Back();
  QString StatusText() const;

  TfmBaseMain* fMain;
  QTimer fTimer;      // the next attempt
  QTimer fCountdown;  // the seconds left, in the status bar
  QString fUser;
  QString fReason;
  QVariantMap fParams;
  bool fHadSession = false;
  bool fWaiting = false;
  bool fProbing = false;
  bool fBack = false;  // the trading system answered; the login is offered
  int fPauseMs = 0;
  int fMaxPauseMs = 0;
  int fAttempts = 0;
  qint64 fDueMs = 0;
  quint64 fGeneration = 0;  // a probe answering after a stop is not heard
};
