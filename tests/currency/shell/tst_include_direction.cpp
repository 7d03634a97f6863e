// The terminal's folders include downward only: data <- risk <- entry <- admin, reports <- shell, each also the
// framework and the unified-limit engine; the engine the framework's base alone; a plug-in the framework and
// itself. The build gives each folder only the include folders below it, so most faults do not compile; this reads
// the #include lines themselves, so a relative path or a loosened build is caught as well.

#include "krTestPaths.h"
#include "krTestPrint.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The folders each folder of the terminal may include besides its own (the framework's are the "framework/..."
// entries).
const QHash<QString, QStringList>& AllowedBelow()
{
  static const QStringList framework{QStringLiteral("framework/krbase"), QStringLiteral("framework/qw"),
                                     QStringLiteral("framework/krcore")};
  static const QStringList engine = QStringList{QStringLiteral("currency/engine")} + framework;
  static const QHash<QString, QStringList> below{
      {QStringLiteral("currency/engine"), {QStringLiteral("framework/krbase")}},
      {QStringLiteral("currency/data"), engine},
      {QStringLiteral("currency/risk"), engine + QStringList{QStringLiteral("currency/data")}},
      {QStringLiteral("currency/entry"),
       engine + QStringList{QStringLiteral("currency/data"), QStringLiteral("currency/risk")}},
      {QStringLiteral("currency/admin"),
       engine + QStringList{QStringLiteral("currency/data"), QStringLiteral("currency/risk"),
                            QStringLiteral("currency/entry")}},
      {QStringLiteral("currency/reports"),
       engine + QStringList{QStringLiteral("currency/data"), QStringLiteral("currency/risk"),
                            QStringLiteral("currency/entry")}},
      {QStringLiteral("currency/shell"),
       engine + QStringList{QStringLiteral("currency/data"), QStringLiteral("currency/risk"),
                            QStringLiteral("currency/entry"), QStringLiteral("currency/admin"),
                            QStringLiteral("currency/reports")}},
  };
  return below;
}

// The folder a file of the tree belongs to, as the rules name it: "currency/entry", "plugins/rfs",
// "framework/krcore", "tradesim", "wire"; empty outside them.
QString FolderOf(const QString& relative)
{
  const QStringList parts = relative.split(QLatin1Char('/'));
  if (parts.size() < 2)
    return QString();
  const QString top = parts.first();
  if (top == QLatin1String("tradesim") || top == QLatin1String("wire"))
    return top;
  if ((top == QLatin1String("currency") || top == QLatin1String("plugins") || top == QLatin1String("framework")) &&
      parts.size() >= 3)
    return top + QLatin1Char('/') + parts.at(1);
  return QString();
}

// The folders a file of that folder may include, its own first; empty for a folder the rules do not know.
QStringList AllowedFor(const QString& folder)
{
  if (folder.startsWith(QLatin1String("plugins/")))
    return QStringList{folder} + QStringList{QStringLiteral("framework/krbase"), QStringLiteral("framework/qw"),
                                             QStringLiteral("framework/krcore")};
  const auto it = AllowedBelow().constFind(folder);
  return it == AllowedBelow().constEnd() ? QStringList() : QStringList{folder} + *it;
}

QStringList SourcesUnder(const QString& root, const QString& top)
{
  QStringList files;
  QDirIterator it(root + QLatin1Char('/') + top, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext())
    files << QDir(root).relativeFilePath(it.next());
  files.sort();
  return files;
}

// Every include of a source of currency/ or plugins/ under root against the rules, one line each: the file and line,
// the header and where it lives, and what the file's folder may include.
QStringList IncludeViolations(const QString& root)
{
  // Headers by name: the terminal's, the plug-ins', the framework's, the simulator's and the wire's.
  QHash<QString, QString> headers;
  for (const char* top : {"currency", "plugins", "framework", "tradesim", "wire"})
    for (const QString& f : SourcesUnder(root, QLatin1String(top)))
      if (f.endsWith(QLatin1String(".h")))
        headers.insert(f.section(QLatin1Char('/'), -1), f);

  static const QRegularExpression include(QStringLiteral(R"re(^\s*#\s*include\s*"([^"]+)")re"));
  QStringList faults;
  for (const char* top : {"currency", "plugins"}) {
    for (const QString& file : SourcesUnder(root, QLatin1String(top))) {
      const QString folder = FolderOf(file);
      const QStringList allowed = AllowedFor(folder);
      QFile f(root + QLatin1Char('/') + file);
      if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        faults << file + QStringLiteral(": not read");
        continue;
      }
      int number = 0;
      while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine());
        ++number;
        const QRegularExpressionMatch m = include.match(line);
        if (!m.hasMatch())
          continue;
        const QString name = m.captured(1);
        const QString where = QStringLiteral("%1:%2").arg(file).arg(number);
        if (allowed.isEmpty()) {
          faults << QStringLiteral("%1: the folder %2 has no rule").arg(where, folder);
          break;
        }
        // A path ("tradesim/tsServer.h", "../shell/x.h") is taken from the file's own folder, then from the tree's
        // root; a bare name is the header of that name wherever it lives.
        QString target;
        if (name.contains(QLatin1Char('/'))) {
          const QString beside = QDir::cleanPath(file.section(QLatin1Char('/'), 0, -2) + QLatin1Char('/') + name);
          target = QFile::exists(root + QLatin1Char('/') + beside) ? beside : QDir::cleanPath(name);
        } else {
          target = headers.value(name);
        }
        const QString targetFolder = FolderOf(target);
        if (target.isEmpty() || targetFolder.isEmpty()) {
          faults << QStringLiteral("%1: \"%2\" is no header of the tree").arg(where, name);
          continue;
        }
        if (!allowed.contains(targetFolder))
          faults << QStringLiteral("%1: \"%2\" is in %3; %4 includes only %5")
                        .arg(where, name, targetFolder, folder, allowed.join(QStringLiteral(", ")));
      }
    }
  }
  return faults;
}

void WriteTreeFile(const QString& path, const QByteArray& text)
{
  QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(text);
}

}  // namespace

// Guards the terminal's layers: no source of currency/ or plugins/ includes a header of a folder above it or
// beside it (a plug-in the terminal's, admin the reports' or back).
TEST(IncludeDirection, TheTerminalsSourcesIncludeDownwardOnly)
{
  const QString root = krtest::PathText("source");
  ASSERT_TRUE(QFile::exists(root + QStringLiteral("/currency/shell/cuMainForm.h"))) << root.toStdString();
  EXPECT_EQ(IncludeViolations(root).join(QLatin1Char('\n')), QString());
}

// Guards the check itself: on a small tree, each include against the rules is named with its file and line, and
// the includes the rules allow pass.
TEST(IncludeDirection, AnIncludeAgainstTheDirectionIsNamed)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString root = dir.path();
  for (const char* header :
       {"currency/data/cuData.h", "currency/risk/cuRisk.h", "currency/entry/cuEntry.h", "currency/admin/cuAdmin.h",
        "currency/reports/cuReport.h", "currency/shell/cuShell.h", "currency/engine/krEngine.h",
        "framework/krcore/krCoreThing.h", "framework/krbase/krBaseThing.h", "plugins/rfs/krRfsThing.h",
        "plugins/algo/krAlgoThing.h", "tradesim/include/tradesim/tsServer.h"})
    WriteTreeFile(root + QLatin1Char('/') + QLatin1String(header), "#pragma once\n");

  struct TCase
  {
    const char* file;
    const char* text;
    const char* fault;  // the line expected, empty when the include is allowed
  };
  const TCase cases[] = {
      {"currency/entry/cuOk.cpp", "#include \"cuEntry.h\"\n#include \"cuRisk.h\"\n#include \"krEngine.h\"\n", ""},
      {"currency/shell/cuOk.cpp", "#include \"cuAdmin.h\"\n#include \"cuReport.h\"\n#include \"krCoreThing.h\"\n", ""},
      {"plugins/rfs/krOk.cpp", "#include \"krRfsThing.h\"\n#include \"krCoreThing.h\"\n", ""},
      {"currency/entry/cuUp.cpp", "#include \"cuEntry.h\"\n#include \"cuShell.h\"\n",
       "currency/entry/cuUp.cpp:2: \"cuShell.h\" is in currency/shell"},
      {"currency/data/cuUp.cpp", "  #  include \"cuRisk.h\"\n",
       "currency/data/cuUp.cpp:1: \"cuRisk.h\" is in currency/risk"},
      {"currency/admin/cuBeside.cpp", "#include \"cuReport.h\"\n",
       "currency/admin/cuBeside.cpp:1: \"cuReport.h\" is in currency/reports"},
      {"currency/risk/cuRelative.h", "#include \"../shell/cuShell.h\"\n",
       "currency/risk/cuRelative.h:1: \"../shell/cuShell.h\" is in currency/shell"},
      {"currency/engine/krUp.cpp", "#include \"krCoreThing.h\"\n",
       "currency/engine/krUp.cpp:1: \"krCoreThing.h\" is in framework/krcore"},
      {"currency/entry/cuMarket.cpp", "#include \"tradesim/tsServer.h\"\n",
       "currency/entry/cuMarket.cpp:1: \"tradesim/tsServer.h\" is in tradesim"},
      {"plugins/algo/krTerminal.cpp", "#include \"cuData.h\"\n",
       "plugins/algo/krTerminal.cpp:1: \"cuData.h\" is in currency/data"},
      {"plugins/algo/krOther.cpp", "#include \"krRfsThing.h\"\n",
       "plugins/algo/krOther.cpp:1: \"krRfsThing.h\" is in plugins/rfs"},
      {"currency/entry/cuTypo.cpp", "#include \"cuNowhere.h\"\n",
       "currency/entry/cuTypo.cpp:1: \"cuNowhere.h\" is no header of the tree"},
  };
  for (const TCase& c : cases)
    WriteTreeFile(root + QLatin1Char('/') + QLatin1String(c.file), c.text);

  const QStringList faults = IncludeViolations(root);
  QStringList expected;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.file);
    const QString file = QLatin1String(c.file);
    QStringList found;
    for (const QString& f : faults)
      if (f.startsWith(file + QLatin1Char(':')))
        found << f;
    if (!*c.fault) {
      EXPECT_EQ(found.join(QLatin1Char('\n')), QString());
      continue;
    }
    ASSERT_EQ(found.size(), 1) << found.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(found.first().startsWith(QLatin1String(c.fault))) << found.first().toStdString();
    expected << found.first();
  }
  // Nothing else is named: the headers and the allowed files pass.
  QStringList all = faults;
  all.sort();
  expected.sort();
  EXPECT_EQ(all.join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')));
}
