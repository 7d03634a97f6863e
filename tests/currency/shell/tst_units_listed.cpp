#include "krClassRegistry.h"
#include "krTestPackage.h"
#include "krTestPaths.h"
#include "krTestPrint.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// A row of docs/units.md: | `unit` | kind | by name | `file`, `file` |; the first file declares the unit.
struct TUnitRow
{
  QString Unit;
  QString Kind;
  QStringList Files;
};

QString ReadSource(const QString& relative)
{
  QFile f(krtest::SourcePath("/") + relative);
  return f.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(f.readAll()) : QString();
}

// The rows of the map of units, read from the source tree the build was configured from.
QList<TUnitRow> UnitRows()
{
  QList<TUnitRow> rows;
  static const QRegularExpression row(QStringLiteral("^\\| `(\\w+)` \\|([^|]*)\\|[^|]*\\|(.*)\\|\\s*$"));
  static const QRegularExpression file(QStringLiteral("`([^`]+)`"));
  for (const QString& line : ReadSource(QStringLiteral("docs/units.md")).split(QLatin1Char('\n'))) {
    const QRegularExpressionMatch m = row.match(line);
    if (!m.hasMatch())
      continue;
    TUnitRow r{m.captured(1), m.captured(2).trimmed(), {}};
    for (auto it = file.globalMatch(m.captured(3)); it.hasNext();)
      r.Files << it.next().captured(1);
    rows << r;
  }
  return rows;
}

QHash<QString, TUnitRow> RowsByUnit(const QList<TUnitRow>& rows)
{
  QHash<QString, TUnitRow> byUnit;
  for (const TUnitRow& r : rows)
    byUnit.insert(r.Unit, r);
  return byUnit;
}

// True when text declares the class (a definition, not a forward declaration) or names it as an alias.
bool Declares(const QString& text, const QString& unit)
{
  const QRegularExpression declaration(QStringLiteral("^\\s*(?:class|struct)\\s+%1\\b[^;]*$|^\\s*using\\s+%1\\s*=")
                                           .arg(QRegularExpression::escape(unit)),
                                       QRegularExpression::MultilineOption);
  return declaration.match(text).hasMatch();
}

// The dialogs, input frames, browse windows, main window and modules the terminal and its plug-ins declare
// (their names begin Tdlg, Tfrm, Tfr, Tfm and Tmdl), except abstract ones: class -> file.
QMap<QString, QString> DeclaredUnits()
{
  static const QRegularExpression declaration(
      QStringLiteral("^class (T(?:dlg|frm|fr|fm|mdl)\\w+)\\s*(?:final\\s*)?:\\s*public\\s+\\w+[^;{]*\\{"),
      QRegularExpression::MultilineOption);
  static const QRegularExpression pure(QStringLiteral("\\)\\s*(?:const\\s*)?(?:override\\s*)?=\\s*0\\s*;"));
  const QString root = krtest::SourcePath("/");
  QMap<QString, QString> units;
  for (const char* folder : {"currency", "plugins"}) {
    QDirIterator it(root + QLatin1String(folder), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      QFile f(path);
      if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        continue;
      const QString text = QString::fromUtf8(f.readAll());
      for (auto m = declaration.globalMatch(text); m.hasNext();) {
        const QRegularExpressionMatch c = m.next();
        const qsizetype end = text.indexOf(QStringLiteral("\n};"), c.capturedEnd());
        if (!pure.match(text.mid(c.capturedEnd(), end < 0 ? -1 : end - c.capturedEnd())).hasMatch())
          units.insert(c.captured(1), path.mid(root.size()));
      }
    }
  }
  return units;
}

}  // namespace

// A row whose files moved or whose header no longer declares its unit misleads whoever looks a unit up.
TEST(UnitsListed, EachRowsFilesExistAndItsHeaderDeclaresTheUnit)
{
  const QList<TUnitRow> rows = UnitRows();
  ASSERT_GT(rows.size(), 100) << "docs/units.md not read from " << krtest::Path("source");
  QStringList wrong;
  for (const TUnitRow& r : rows) {
    if (r.Files.isEmpty()) {
      wrong << r.Unit + QStringLiteral(": no files");
      continue;
    }
    for (const QString& file : r.Files)
      if (!QFile::exists(krtest::SourcePath("/") + file))
        wrong << r.Unit + QStringLiteral(": no file ") + file;
    // A row of a class table is no class: its file is the module whose table registers it by name.
    const bool tableRow = r.Kind.startsWith(QLatin1String("dialog row of"));
    const QString first = ReadSource(r.Files.first());
    if (tableRow ? !first.contains(QLatin1Char('"') + r.Unit + QLatin1Char('"')) : !Declares(first, r.Unit))
      wrong << r.Unit + (tableRow ? QStringLiteral(": not registered in ") : QStringLiteral(": not declared in ")) +
                   r.Files.first();
  }
  EXPECT_EQ(wrong.join(QLatin1Char('\n')), "");
}

// A unit of the terminal or a plug-in that the map does not list is one nobody finds from it.
TEST(UnitsListed, EveryDialogFrameBrowseWindowAndModuleHasARow)
{
  const QHash<QString, TUnitRow> rows = RowsByUnit(UnitRows());
  ASSERT_FALSE(rows.isEmpty()) << "docs/units.md not read from " << krtest::Path("source");
  const QMap<QString, QString> declared = DeclaredUnits();
  ASSERT_TRUE(declared.contains(QStringLiteral("TfmMain"))) << "no sources read from " << krtest::Path("source");
  QStringList missing;
  for (auto it = declared.cbegin(); it != declared.cend(); ++it)
    if (!rows.contains(it.key()))
      missing << it.key() + QStringLiteral(" (") + it.value() + QLatin1Char(')');
  EXPECT_EQ(missing.join(QLatin1Char('\n')), "") << "declared but without a row in docs/units.md";
}

// Guards against a unit registered by name that the map of units has no row for.
TEST(UnitsListed, EveryClassRegisteredByNameIsListed)
{
  const QHash<QString, TUnitRow> rows = RowsByUnit(UnitRows());
  ASSERT_FALSE(rows.isEmpty()) << "docs/units.md not read from " << krtest::Path("source");
  TTestPackage package;
  ASSERT_TRUE(package.Started());
  QStringList missing;
  for (const QString& name : TClassRegistry::Instance().Names())
    if (!rows.contains(name))
      missing << name;
  missing.sort();
  EXPECT_EQ(missing.join(QLatin1Char(' ')), "") << "registered by name but not in docs/units.md";
}
