/*
 * Stamps the clock time of the latest key or mouse input, through an event filter on the
 * application object.
 */
#include "krIdleMonitor.h"

#include "krClock.h"

#include <QCoreApplication>
#include <QEvent>

TIdleMonitor::TIdleMonitor()
{
  fLastInputTime = Clock().NowMs();
  // Without an application object at the first Instance call, no filter is ever installed.
  if (QCoreApplication* app = QCoreApplication::instance())
    app->installEventFilter(this);
}

TIdleMonitor& TIdleMonitor::Instance()
{
  static TIdleMonitor* monitor = new TIdleMonitor;  // lives as long as the application's events
  return *monitor;
}

void TIdleMonitor::SetClock(IKrClock* clock)
{
  fClock = clock;
  // A time from the old clock means nothing on the new one, so restart here.
  Touch();
}

IKrClock& TIdleMonitor::Clock() const { return fClock ? *fClock : KrRealClock(); }

void TIdleMonitor::Touch() { fLastInputTime = Clock().NowMs(); }

bool TIdleMonitor::eventFilter(QObject* watched, QEvent* event)
{
  switch (event->type()) {
  case QEvent::KeyPress:
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonDblClick:
  case QEvent::MouseMove:
  case QEvent::Wheel:
    Touch();
    break;
  default:
    break;
  }
  return QObject::eventFilter(watched, event);
}
