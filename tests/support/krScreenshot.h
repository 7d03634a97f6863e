#pragma once

// Grabs a widget as it would be painted (a main window with its MDI
// children included) to a PNG file, under the offscreen platform too.

#include <QImage>
#include <QString>

class QWidget;

// Where screenshots go: $KR_SCREENSHOT_DIR, else a folder in the test's
// temporary directory. Created when missing.
QString ScreenshotDir();

// Shows and lays out the widget if needed, renders it and saves
// "<name>.png" (name reduced to letters, digits, '-' and '_'). Answers the
// file's path, or an empty string when it could not be written.
QString SaveScreenshot(QWidget* widget, const QString& name);

// The widget rendered to an image (what SaveScreenshot writes).
QImage GrabWidget(QWidget* widget);
