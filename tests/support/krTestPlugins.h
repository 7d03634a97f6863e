#pragma once

// The terminal loads its plug-ins from beside its package, as a user's does. A suite that is not about a
// plug-in keeps them out through config.xml's PluginFolder, the user's own switch, so its windows and
// sessions stay the terminal's alone.

#include <QDir>
#include <QFile>
#include <QString>

namespace krtest {

// Writes config.xml of the settings folder naming `folder` as the plug-in folder (an empty name: a folder
// that does not exist, so nothing loads). A config.xml already there is left as it is: the test wrote its own.
inline bool NamePluginFolder(const QString& settingsDir, const QString& folder = QString())
{
  QFile f(QDir(settingsDir).filePath(QStringLiteral("config.xml")));
  if (f.exists())
    return true;
  const QString name = folder.isEmpty() ? QDir(settingsDir).filePath(QStringLiteral("no-plugins")) : folder;
  if (!f.open(QIODevice::WriteOnly))
    return false;
  f.write(QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config><options><PluginFolder>") +
          name.toHtmlEscaped().toUtf8() + "</PluginFolder></options></config>\n");
  return true;
}

}  // namespace krtest
