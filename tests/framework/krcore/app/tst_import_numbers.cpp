#include "krDialogService.h"
#include "krDovrImporter.h"
#include "qwConsts.h"
#include "qwData.h"

#include <gtest/gtest.h>

// Guards the numbers of import files (the risk-parameter file among them): text QString::toDouble takes as a
// number ("nan", "inf") and numbers a column cannot hold (beyond its digits, beyond its integer type) are refused,
// naming the line, the value and the column, and nothing of the file is kept; numbers within range are taken.
TEST(ImportNumbers, NonFiniteAndOutOfRangeNumbersAreRefused)
{
  TScriptedDialogService prompts;
  SetDialogService(&prompts);
  struct TCase
  {
    const char* name;
    const char* row;  // ASSET;DISCOUNT;RATE;COUNT
    const char* refused;
  } cases[] = {
      {"nan into a fixed column", "USD;nan;1.5;1", "\"nan\" is no value of \"DISCOUNT\""},
      {"infinity into a fixed column", "USD;inf;1.5;1", "\"inf\" is no value of \"DISCOUNT\""},
      {"beyond a fixed column's digits", "USD;1e308;1.5;1", "\"1e308\" is no value of \"DISCOUNT\""},
      {"nan into a float column", "USD;0.1;NaN;1", "\"NaN\" is no value of \"RATE\""},
      {"minus infinity into a float column", "USD;0.1;-inf;1", "\"-inf\" is no value of \"RATE\""},
      {"beyond a float column's digits", "USD;0.1;1e17;1", "\"1e17\" is no value of \"RATE\""},
      {"beyond a 16-bit column", "USD;0.1;1.5;40000", "\"40000\" is no value of \"COUNT\""},
      {"within range", "USD;0.15;12.5;-300", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    prompts.Clear();
    TKelStore store;
    TKelTable* table = store.CreateTable(
        QStringLiteral("SYS_CUSTOMRISKPARAMS"),
        {TKelColumnDef(QStringLiteral("ASSET"), dtString, 12), TKelColumnDef(QStringLiteral("DISCOUNT"), dtFixed, 6),
         TKelColumnDef(QStringLiteral("RATE"), dtFloat, 16), TKelColumnDef(QStringLiteral("COUNT"), dtSmallint, 5)},
        {QStringLiteral("ASSET")});
    TKelDovrImporter importer(table);
    const QString text = QStringLiteral("ASSET;DISCOUNT;RATE;COUNT\nEUR;0.1;1;1\n") + QLatin1String(c.row) + "\n";
    const bool ok = importer.LoadFromText(nullptr, text, QStringLiteral("Risk-parameters"), nullptr);
    if (!c.refused) {
      EXPECT_TRUE(ok) << importer.ErrorText().toStdString();
      EXPECT_EQ(table->RecordCount(), 2);
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(importer.ErrorText(), QStringLiteral("line 3: ") + QLatin1String(c.refused));
    EXPECT_EQ(table->RecordCount(), 0);
    EXPECT_EQ(prompts.Prompts().size(), 1);
  }
  SetDialogService(nullptr);
}
