#pragma once

// The terminal loads its plug-ins from beside its package, as a user's does. A suite that is not about a
// plug-in keeps them out through config.xml's PluginFolder, the user's own switch, so its windows and
// sessions stay the terminal's alone.

#include <QDir>
#include <QFile>
#include <QString>

#include <optional>

namespace krtest {

// Writes config.xml of the settings folder: the plug-in folder (an empty name: one that does not exist, so
// nothing loads; none: no folder named, so they load from beside the package, as a user's do) and the language
// when one is given.
inline bool WriteConfig(const QString& settingsDir, const std::optional<QString>& pluginFolder,
                        const QString& language = QString())
{
  QFile f(QDir(settingsDir).filePath(QStringLiteral("config.xml")));
  if (!f.open(QIODevice::WriteOnly))
    return false;
  QByteArray options;
  if (!language.isEmpty())
    options += "<Language>" + language.toHtmlEscaped().toUtf8() + "</Language>";
  if (pluginFolder) {
    const QString name =
        pluginFolder->isEmpty() ? QDir(settingsDir).filePath(QStringLiteral("no-plugins")) : *pluginFolder;
    options += "<PluginFolder>" + name.toHtmlEscaped().toUtf8() + "</PluginFolder>";
  }
  f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config><options>" + options + "</options></config>\n");
  return true;
}

// Writes config.xml of the settings folder naming `folder` as the plug-in folder (an empty name: a folder
// that does not exist, so nothing loads). A config.xml already there is left as it is: the test wrote its own.
inline bool NamePluginFolder(const QString& settingsDir, const QString& folder = QString())
{
  if (QFile::exists(QDir(settingsDir).filePath(QStringLiteral("config.xml"))))
    return true;
  return WriteConfig(settingsDir, folder);
}

}  // namespace krtest
