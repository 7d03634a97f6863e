#pragma once

// The time of the user's last key or mouse input anywhere in the
// application, on the framework's clock (tests move that clock).

#include <QObject>
#include <QPointer>

class IKrClock;

class TIdleMonitor : public QObject
{
  Q_OBJECT
public:
  // Watches the application's events from now on (the first call installs it).
  static TIdleMonitor& Instance();
  // The clock input times are read from; null: the real clock.
  void SetClock(IKrClock* clock);
  IKrClock& Clock() const;

  // Clock time of the last key press or mouse press/move/wheel.
  qint64 LastInputTime() const { return fLastInputTime; }
  // Notes input now (what the event filter does).
  void Touch();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TIdleMonitor();
  IKrClock* fClock = nullptr;
  qint64 fLastInputTime = 0;
};
