#include "krTestPaths.h"
#include "krTestPrint.h"

#include "krActions.h"
#include "krRFSActionNames.h"
#include "krRFSModule.h"
#include "krTEConfigSession.h"
#include "krTranslator.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

// Guards a name the module's code looks up (and skips when no action answers) that its form does not declare.
TEST(RfsResources, EveryActionNameTheCodeLooksUpIsDeclared)
{
  TmdlRFS module;
  for (const TActionNameRow& row : RfsAction::All) {
    EXPECT_EQ(module.objectName(), row.Form);
    EXPECT_NE(module.LookupAction(QLatin1String(row.Name)), nullptr) << row.Name;
  }
}

// Guards the package's resources the framework reads by name: the configuration, both languages, the default
// sheet and the sheet's icon (a 16-pixel image the sheet's FileName points at).
TEST(RfsResources, PackageCarriesItsNamedResources)
{
  for (const char* name : {"TECONFIGURATION20", "ENGLISH_EFS_LNG", "RUSSIAN_RFS_LNG", "RFS_SHEET_LAYOUT"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/krRFS/") + QLatin1String(name)));
  }
  const QImage icon(QStringLiteral(":/krRFS/RFS_SHEET_ICON"));
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.size(), QSize(16, 16));
  QFile sheet(QStringLiteral(":/krRFS/RFS_SHEET_LAYOUT"));
  ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
  EXPECT_TRUE(sheet.readAll().contains("/RFS_sheet_icon"));
}

// Guards: a caption, confirmation or colour caption of the module left in English under the Russian resource
// (a key missing or misspelt), or a configuration text key without its English and Russian value.
TEST(RfsResources, EveryTextResolvesInBothLanguages)
{
  Translator().Clear();
  ASSERT_EQ(Translator().LoadPackageLanguages(QStringLiteral(":/krRFS"), QStringLiteral("English")).size(), 2);
  TmdlRFS english;
  english.Localize();
  Translator().SetLanguage(QStringLiteral("Russian"));
  TmdlRFS russian;
  russian.Localize();
  int checked = 0;
  for (TKelContextAction* a : english.Actions()) {
    SCOPED_TRACE(a->GetCode().toStdString());
    TKelContextAction* r = russian.FindAction(a->GetCode());
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->text(), a->text());
    if (auto* e = qobject_cast<TKelExecuteAction*>(a); e && !e->Confirmation().isEmpty()) {
      EXPECT_NE(qobject_cast<TKelExecuteAction*>(r)->Confirmation(), e->Confirmation());
    }
    if (auto* b = qobject_cast<TKelBrowseAction*>(a)) {
      for (const TColorItem& item : b->Colors().Items()) {
        EXPECT_NE(qobject_cast<TKelBrowseAction*>(r)->Colors().Find(item.Name)->Caption, item.Caption)
            << item.Name.toStdString();
      }
    }
    ++checked;
  }
  EXPECT_EQ(checked, 34);
  EXPECT_NE(russian.ModuleName(), english.ModuleName());
  for (const char* key : {"Column.TimeLeft.Caption", "Columns.Duration.Caption", "Column.RfsAmount.Caption"})
    for (const char* lang : {"English", "Russian"}) {
      Translator().SetLanguage(QLatin1String(lang));
      EXPECT_FALSE(Translator().Text(QStringLiteral("config.xml"), QLatin1String(key)).isEmpty()) << key << lang;
    }
  Translator().Clear();
}

// Guards: the plug-in reaching into the terminal package it must load beside: no source of it includes a
// header of currency/.
TEST(RfsResources, PackageIncludesNoTerminalHeader)
{
  QDirIterator it(krtest::SourcePath("/plugins/rfs"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                  QDirIterator::Subdirectories);
  const QRegularExpression terminal(QStringLiteral(R"(#include\s+["<](cu[A-Z]|currency/))"));
  int files = 0;
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    EXPECT_FALSE(terminal.match(QString::fromUtf8(f.readAll())).hasMatch()) << path.toStdString();
    ++files;
  }
  EXPECT_GT(files, 0);
}
