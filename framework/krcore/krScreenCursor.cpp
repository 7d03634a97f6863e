/*
 * Remembers the current cursor number and mirrors it on Qt's override cursor once a QApplication
 * exists.
 */
#include "krScreenCursor.h"

#include <QApplication>
#include <QCursor>

namespace {
int gCursor = crDefault;
}

int ScreenCursor() { return gCursor; }

int SetScreenCursor(int cursor)
{
  const int previous = gCursor;
  if (cursor == previous)
    return previous;
  gCursor = cursor;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    return previous;
  // Qt stacks override cursors, so the old one goes before another is pushed.
  if (previous != crDefault)
    QApplication::restoreOverrideCursor();
  if (cursor == crAppStart)
    QApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
  else if (cursor == crHourGlass)
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  return previous;
}
