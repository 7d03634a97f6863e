/*
 * Reads the process's arguments from the system's own record of the command line, falling back to
 * the application object's list, and searches them for a switch.
 */
#include "krCmdLine.h"

#include <QCoreApplication>
#include <QFile>

QStringList ProcessArguments()
{
  QFile f(QStringLiteral("/proc/self/cmdline"));
  if (f.open(QIODevice::ReadOnly)) {
    const QByteArray all = f.readAll();
    QStringList args;
    for (const QByteArray& a : all.split('\0'))
      args << QString::fromLocal8Bit(a);
    // The line ends in a NUL, which leaves an empty last piece.
    if (!args.isEmpty() && args.last().isEmpty())
      args.removeLast();
    if (!args.isEmpty())
      return args;
  }
  // Reached when the file cannot be opened or yields no arguments; with no application object
  // either, the list is empty.
  return QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
}

bool FindCmdLineSwitch(const QString& name, const QString& switchChars, bool ignoreCase, const QStringList& arguments)
{
  const Qt::CaseSensitivity cs = ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments.at(i);
    // The length test comes first: it rejects an empty argument before at(0) would read past its
    // end.
    if (a.size() == name.size() + 1 && switchChars.contains(a.at(0)) && a.mid(1).compare(name, cs) == 0)
      return true;
  }
  return false;
}

bool FindCmdLineSwitch(const QString& name, const QString& switchChars, bool ignoreCase)
{
  return FindCmdLineSwitch(name, switchChars, ignoreCase, ProcessArguments());
}
