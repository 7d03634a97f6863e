#include "krClassRegistry.h"
#include "krTestPackage.h"
#include "krTestPaths.h"
#include "krTestPrint.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// The names docs/units.md gives in backticks, read from the source tree the
// build was configured from.
QSet<QString> ListedUnits()
{
  QFile f(krtest::SourcePath("/docs/units.md"));
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
    return {};
  QSet<QString> names;
  const QString text = QString::fromUtf8(f.readAll());
  QRegularExpression word(QStringLiteral("`(\\w+)`"));
  for (auto it = word.globalMatch(text); it.hasNext();)
    names.insert(it.next().captured(1));
  return names;
}

}  // namespace

// Guards against a unit registered by name that the map of units does not list.
TEST(UnitsListed, EveryClassRegisteredByNameIsListed)
{
  const QSet<QString> listed = ListedUnits();
  ASSERT_FALSE(listed.isEmpty()) << "docs/units.md not read from " << krtest::Path("source");
  TTestPackage package;
  ASSERT_TRUE(package.Started());
  QStringList missing;
  for (const QString& name : TClassRegistry::Instance().Names())
    if (!listed.contains(name))
      missing << name;
  missing.sort();
  EXPECT_EQ(missing.join(QLatin1Char(' ')), "") << "registered by name but not in docs/units.md";
}
