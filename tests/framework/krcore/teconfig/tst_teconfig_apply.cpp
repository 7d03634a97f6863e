/*
 * Applies one configuration resource to small hand-made stores and checks the outcome: the tables
 * and columns it creates, the enumerations and dictionaries in the store's catalog, and the rows
 * of a table that follows another. Each test first creates what the configuration should build on
 * or leave alone, then calls TEApplyStoreSections, in two tests a second time on the same store.
 */
#include "krTEConfigApply.h"
#include "krTEConfigReader.h"
#include "teconfig_print.h"

#include "qwData.h"

#include <gtest/gtest.h>

namespace {

// Reads the resource anew at each call, so no test sees a configuration another one has used.
TTEConfig Resource10() { return TTEConfigReader().ReadFile(QStringLiteral(":/teconfig_test/TECONFIGURATION10")); }

}  // namespace

// Guards: client-made tables created without their keys, types, hidden lookups or
// the blank-keeping one-letter type, and the catalog missing the enumerations.
TEST(TEConfigApply, CreatesTablesEnumerationsAndDictionariesOfTheResource)
{
  TKelStore store(QStringLiteral("TE"));
  // The base table has to exist beforehand: SECUNIQ takes the type of its untyped FACEVALUE field
  // from here, dtFixed.
  store.CreateTable(QStringLiteral("SECURITIES"),
                    {{QStringLiteral("SECCODE"), dtString, 12}, {QStringLiteral("FACEVALUE"), dtFixed, 16}},
                    {QStringLiteral("SECCODE")});
  const TTEApplyResult r = TEApplyStoreSections(Resource10(), store);
  ASSERT_TRUE(r.Diagnostics.isEmpty()) << DumpDiagnostics(r.Diagnostics).toStdString();
  // Compares the order of creation as well as the names.
  EXPECT_EQ(r.CreatedTables, (QStringList{"SECUNIQ", "CBAUCTORDERS", "NEGDEAL_ORDERBOOK", "SYS_BROKERREFS",
                                          "SYS_CPTRDACC", "SYS_MATCHREFS", "SYS_CUSTOMRISKPARAMS"}));

  TKelTable* auct = store.FindTable(QStringLiteral("CBAUCTORDERS"));
  ASSERT_NE(auct, nullptr);
  ASSERT_EQ(auct->KeyColumns().size(), 2);
  // KeyColumns holds column positions, and their order is the key's order: AUCTNO first, then
  // LEVEL.
  EXPECT_EQ(auct->Column(auct->KeyColumns()[0])->Name(), QStringLiteral("AUCTNO"));
  EXPECT_EQ(auct->Column(auct->KeyColumns()[1])->Name(), QStringLiteral("LEVEL"));
  EXPECT_EQ(auct->FindColumn(QStringLiteral("BUYSELL"))->DataType(), dtChar);
  EXPECT_EQ(auct->FindColumn(QStringLiteral("SECCODE"))->DataType(), dtString);
  EXPECT_EQ(auct->FindColumn(QStringLiteral("QUANTITY"))->DataType(), dtLargeint);
  EXPECT_EQ(auct->FindColumn(QStringLiteral("VALUE"))->DataType(), dtFixed);
  // A lookup column: the value of SECCODE is looked up in SECUNIQ and the column shows the
  // SHORTNAME found there.
  TKelColumn* code = auct->FindColumn(QStringLiteral("SECCODE.TEXT"));
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->LookupTableName(), QStringLiteral("SECUNIQ"));
  EXPECT_EQ(code->LookupResultField(), QStringLiteral("SHORTNAME"));
  EXPECT_EQ(code->LookupSourceName(), QStringLiteral("SECCODE"));

  TKelTable* book = store.FindTable(QStringLiteral("NEGDEAL_ORDERBOOK"));
  ASSERT_NE(book, nullptr);
  EXPECT_TRUE(book->FindColumn(QStringLiteral("SECBOARD.TEXT"))->Hidden());
  EXPECT_TRUE(book->FindColumn(QStringLiteral("SWAPYIELD"))->IsClient());
  // A field without a type takes the base table's.
  EXPECT_EQ(store.FindTable(QStringLiteral("SECUNIQ"))->FindColumn(QStringLiteral("FACEVALUE"))->DataType(), dtFixed);

  TTEStoreCatalog* catalog = TTEStoreCatalog::Of(&store, false);
  ASSERT_NE(catalog, nullptr);
  ASSERT_NE(catalog->FindEnum(QStringLiteral("TValType")), nullptr);
  // A single blank is a valid enumeration value and must not be trimmed away while reading.
  EXPECT_NE(catalog->FindEnum(QStringLiteral("TValType"))->FindValue(QStringLiteral(" ")), nullptr);
  EXPECT_EQ(catalog->FindDictionary(QStringLiteral("SettleCode"))->Number, std::optional<int>(227));
}

// Guards: a second application dropping rows of a kept client table, an optional
// enumeration replacing the gateway's own, and a configuration of another store applied.
TEST(TEConfigApply, ReapplyKeepsRowsOptionalTypesAndStoreName)
{
  TKelStore store(QStringLiteral("TE"));
  // Holds only the value "X", so finding "X" after the application proves that this type was kept
  // and not replaced.
  TTEEnumType own;
  own.Name = QStringLiteral("TSecTransferBuySell");
  own.Values.append(TTEEnumValue{QStringLiteral("X"), {}, {}, {}, {}});
  TTEStoreCatalog::Of(&store)->AddEnum(own);

  const TTEConfig config = Resource10();
  TEApplyStoreSections(config, store);
  TKelTable* refs = store.FindTable(QStringLiteral("SYS_MATCHREFS"));
  ASSERT_NE(refs, nullptr);
  TKelRecord row = refs->Append();
  row.SetValue(QStringLiteral("MATCHREF"), QStringLiteral("REF1"));
  row.Post();
  const TTEApplyResult again = TEApplyStoreSections(config, store);
  EXPECT_TRUE(again.CreatedTables.isEmpty());
  // The same pointer, not just the same name: the table was kept rather than rebuilt, so pointers
  // held elsewhere stay valid.
  EXPECT_EQ(store.FindTable(QStringLiteral("SYS_MATCHREFS")), refs);
  EXPECT_EQ(refs->RecordCount(), 1);
  const TTEEnumType* kept = TTEStoreCatalog::Of(&store)->FindEnum(QStringLiteral("TSecTransferBuySell"));
  ASSERT_NE(kept, nullptr);
  EXPECT_NE(kept->FindValue(QStringLiteral("X")), nullptr);

  // The configuration is for TE and this store is RFS: one diagnostic says so and no table is
  // made.
  TKelStore rfs(QStringLiteral("RFS"));
  const TTEApplyResult other = TEApplyStoreSections(config, rfs);
  EXPECT_EQ(other.Diagnostics.size(), 1);
  EXPECT_EQ(rfs.TableCount(), 0);
}

// Guards: a security-code table the configuration makes left empty, holding a row per board instead of per code,
// or keeping a code whose last security went.
TEST(TEConfigApply, SecUniqTableFollowsItsBaseOneRowPerCode)
{
  TKelStore store(QStringLiteral("TE"));
  TKelTable* secs = store.CreateTable(QStringLiteral("SECURITIES"),
                                      {{QStringLiteral("SECBOARD"), dtString, 4},
                                       {QStringLiteral("SECCODE"), dtString, 12},
                                       {QStringLiteral("SHORTNAME"), dtString, 30},
                                       {QStringLiteral("FACEVALUE"), dtFixed, 16}},
                                      {QStringLiteral("SECBOARD"), QStringLiteral("SECCODE")});
  secs->ApplyRow({QStringLiteral("CETS"), QStringLiteral("USD"), QStringLiteral("Dollar"), 1});
  const TTEApplyResult r = TEApplyStoreSections(Resource10(), store);
  ASSERT_TRUE(r.Diagnostics.isEmpty()) << DumpDiagnostics(r.Diagnostics).toStdString();
  TKelTable* uniq = store.FindTable(QStringLiteral("SECUNIQ"));
  ASSERT_NE(uniq, nullptr);
  auto name = [&](const char* code) {
    const TKelRecord row = uniq->FindKey({QString::fromLatin1(code)});
    return row.IsValid() ? row.AsString(QStringLiteral("SHORTNAME")) : QStringLiteral("<none>");
  };
  EXPECT_EQ(name("USD"), QStringLiteral("Dollar"));  // rows there before the table was made
  // A second board for USD adds no row and does not take over the name: with EUR the table holds
  // two rows, and USD still reads "Dollar".
  secs->ApplyRow({QStringLiteral("SPOT"), QStringLiteral("USD"), QStringLiteral("Dollar spot"), 1});
  secs->ApplyRow({QStringLiteral("CETS"), QStringLiteral("EUR"), QStringLiteral("Euro"), 1});
  EXPECT_EQ(uniq->RecordCount(), 2);
  EXPECT_EQ(name("USD"), QStringLiteral("Dollar"));
  secs->ApplyRow({QStringLiteral("CETS"), QStringLiteral("EUR"), QStringLiteral("Euro (EUR)"), 1});
  EXPECT_EQ(name("EUR"), QStringLiteral("Euro (EUR)"));
  // This was the only EUR security, so its code goes too.
  secs->ApplyDelete({QStringLiteral("CETS"), QStringLiteral("EUR")});
  EXPECT_EQ(name("EUR"), QStringLiteral("<none>"));
  // USD still exists on SPOT, so the code stays and takes its name from the row that is left.
  secs->ApplyDelete({QStringLiteral("CETS"), QStringLiteral("USD")});
  EXPECT_EQ(name("USD"), QStringLiteral("Dollar spot"));
  {
    // The five rows arrive while the store is frozen; the follower has to catch up once the guard
    // is gone. USD plus C0 to C4 makes the 6 expected after the block.
    TKelFreezeGuard freeze(&store);
    for (int i = 0; i < 5; ++i)
      secs->ApplyRow({QStringLiteral("CETS"), QStringLiteral("C%1").arg(i), QStringLiteral("Code %1").arg(i), 1});
  }
  EXPECT_EQ(uniq->RecordCount(), 6);
  EXPECT_EQ(name("C4"), QStringLiteral("Code 4"));
  // Applied again, the table keeps one follower.
  TEApplyStoreSections(Resource10(), store);
  secs->ApplyRow({QStringLiteral("CETS"), QStringLiteral("GBP"), QStringLiteral("Pound"), 1});
  EXPECT_EQ(uniq->RecordCount(), 7);
}
