/*
 * Turns a command line into LaunchOptions, then brings up the terminal package as a shared library
 * in the calling thread. ParseArguments fills the options, DefaultLibrary gives a path for a
 * caller that has none, and Launch resolves both entry points before calling either. Failures come
 * back as a return value with text in *error, which is written without a null check, so callers
 * must pass a valid pointer.
 */
#include "vexalLauncher.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace vexal {

bool ParseArguments(const QStringList& args, LaunchOptions& options, QString* error, QList<int>* passOn)
{
  for (int i = 1; i < args.size(); ++i) {
    const QString& given = args[i];
    // One dash is widened to two for the comparisons, so "-title" matches "--title"; messages and
    // the WPLCA test use the text as typed.
    const QString a =
        given.startsWith(QLatin1String("--")) || !given.startsWith(QLatin1Char('-')) ? given : QLatin1Char('-') + given;
    auto value = [&](QString& target) {
      if (i + 1 >= args.size()) {
        *error = QStringLiteral("option %1 needs a value").arg(given);
        return false;
      }
      // Moving i makes the loop skip the value, which is taken even when it starts with a dash:
      // "--title --library" sets the title to "--library".
      target = args[++i];
      return true;
    };
    bool ok = true;
    if (a == QLatin1String("--library"))
      ok = value(options.library);
    else if (a == QLatin1String("--interface"))
      ok = value(options.interfaceId);
    else if (a == QLatin1String("--title"))
      ok = value(options.title);
    else if (a == QLatin1String("--help-file"))
      ok = value(options.helpFile);
    else if (a == QLatin1String("--roles")) {
      // Nothing would narrow the roles by it: taking it would promise a restriction that does not exist.
      *error = QStringLiteral("option %1 is not supported: the roles that may use the terminal are the trading "
                              "system's")
                   .arg(given);
      return false;
    } else if ((given.startsWith(QLatin1Char('-')) || given.startsWith(QLatin1Char('/'))) &&
               given.mid(1).compare(QLatin1String("WPLCA"), Qt::CaseInsensitive) == 0)
      continue;  // the clearing-house switch is read by the package itself
    else if (passOn) {
      // The value of a foreign option gets its own turn in the loop, so "-platform offscreen" as
      // the first two arguments appends 1 and 2.
      passOn->append(i);
      continue;
    } else {
      *error = QStringLiteral("unknown argument %1").arg(given);
      return false;
    }
    if (!ok)
      return false;
  }
  return true;
}

QString DefaultLibrary(const QString& applicationDir)
{
  return QDir(applicationDir).filePath(QStringLiteral("../lib/libkrCurrency.so"));
}

int Launch(const LaunchOptions& options, QString* error)
{
  if (!QFileInfo::exists(options.library)) {
    *error = QStringLiteral("cannot load the terminal package %1: no such file").arg(options.library);
    return 2;
  }
  QLibrary lib(options.library);
  if (!lib.load()) {
    *error = QStringLiteral("cannot load the terminal package %1: %2").arg(options.library, lib.errorString());
    return 2;
  }
  auto init = reinterpret_cast<VexalInitializeFn>(lib.resolve("VexalInitialize"));
  auto run = reinterpret_cast<VexalRunFn>(lib.resolve("VexalRun"));
  if (!init || !run) {
    *error = QStringLiteral("the terminal package %1 does not export %2")
                 .arg(options.library, !init ? QStringLiteral("VexalInitialize") : QStringLiteral("VexalRun"));
    return 2;
  }
  // Named buffers keep the constData() pointers valid until Launch returns, so through run() as
  // well.
  const QByteArray title = options.title.toUtf8();
  const QByteArray iface = options.interfaceId.toUtf8();
  const QByteArray help = options.helpFile.toUtf8();
  const QByteArray roles = options.roles.toUtf8();
  if (!init(0, title.constData(), iface.constData(), help.constData(), roles.constData())) {
    *error = QStringLiteral("the terminal did not start (VexalInitialize refused)");
    return 3;
  }
  run();
  return 0;
}

}  // namespace vexal
