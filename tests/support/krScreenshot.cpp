/*
 * Renders a widget to an image and stores it as a PNG. SaveScreenshot takes the picture from
 * GrabWidget and the folder from ScreenshotDir; a null widget gives a null image, which ends in an
 * empty path with nothing written.
 */
#include "krScreenshot.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QRegularExpression>
#include <QWidget>

#include <gtest/gtest.h>

QString ScreenshotDir()
{
  QString dir = qEnvironmentVariable("KR_SCREENSHOT_DIR");
  if (dir.isEmpty())
    dir = QDir(QString::fromStdString(::testing::TempDir())).filePath(QStringLiteral("kr-screenshots"));
  QDir().mkpath(dir);
  return dir;
}

QImage GrabWidget(QWidget* widget)
{
  if (!widget)
    return QImage();
  if (!widget->isVisible())
    widget->show();
  // Let layouts, MDI sub-windows and pending paints settle before grabbing.
  for (int i = 0; i < 3; ++i)
    QApplication::processEvents();
  return widget->grab().toImage();
}

QString SaveScreenshot(QWidget* widget, const QString& name)
{
  const QImage image = GrabWidget(widget);
  if (image.isNull())
    return QString();
  QString file = name;
  // "Main window/1" becomes "Main_window_1"; names that differ only in replaced characters
  // overwrite one another's file.
  file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
  if (file.isEmpty())
    file = QStringLiteral("screenshot");
  const QString path = QDir(ScreenshotDir()).filePath(file + QStringLiteral(".png"));
  return image.save(path, "PNG") ? path : QString();
}
