/*
 * Applies the TE configuration resources to stores of several kinds and checks what tables,
 * columns, lookups, expressions, refreshes and diagnostics come out. The TEConfigDemo tests share
 * one market session built from demo.xml, so rows one of them writes stay there for the next. The
 * TEConfigModify tests mostly build a small gateway description and a matching store by hand, read
 * inline XML into a configuration, apply it and inspect both the result record and the store. The
 * TEConfigSessionRefresh tests connect a real session to a simulated market, where the
 * configuration is applied as the store is made and successful transactions then trigger table
 * reloads.
 */
#include "krTEConfigApply.h"
#include "krTEConfigReader.h"
#include "krTEConfigSession.h"
#include "teconfig_market.h"
#include "teconfig_print.h"

#include "krDovrManager.h"
#include "krTestSession.h"
#include "tradesim/tsServer.h"

#include <gtest/gtest.h>

namespace {

// Lets the case table below write a composite key as one braced list of mixed types. The values
// must stand in the order of the table's key columns.
QVariantList K(std::initializer_list<QVariant> items) { return QVariantList(items); }

// The demo market with both resources, built once.
class TEConfigDemo : public ::testing::Test
{
protected:
  // Runs once before the first test of the fixture, not before each one. A test that adds a table
  // or changes rows here must therefore leave the market fit for the others.
  static void SetUpTestSuite() { sDemo = new TTEMarketSession(QStringLiteral("demo.xml")); }
  static void TearDownTestSuite()
  {
    delete sDemo;
    sDemo = nullptr;
  }
  static inline TTEMarketSession* sDemo = nullptr;
};

// Whether a left-out entry "TABLE.COLUMN" is one the resources allow to be missing.
bool MayBeMissing(const TTEConfigSet& set, const QString& entry)
{
  // Only the first dot separates the two parts, because lookup columns have a dot in their own
  // name: "RM_TRDACC.BANKACCID.TEXT" gives the table RM_TRDACC and the column BANKACCID.TEXT.
  const QString table = entry.section(QLatin1Char('.'), 0, 0);
  const QString column = entry.section(QLatin1Char('.'), 1);
  // Several configurations in the set may modify the same table, and one entry that allows the gap
  // is enough. The column may be named by the table's optional list, a field change, an Add or a
  // lookup, so each of these is tried.
  for (const TTETable* t : set.ModifiedTableEntries(table)) {
    if (t->OptionalFields.contains(column, Qt::CaseInsensitive))
      return true;
    for (const TTEField* f : t->FieldChanges(column))
      if (f->Optional)
        return true;
    // An Add with Disabled visibility may be left out even when it is not marked optional.
    if (const TTEField* a = t->FindAdd(column); a && (a->Optional || a->Visible.Kind == TTEVisibility::Disabled))
      return true;
    if (const TTELookup* l = t->FindLookup(column); l && l->Optional)
      return true;
  }
  // The part before the dot can also be a transaction's name, since lookups on transaction
  // parameters are reported in the same form.
  for (const TTETransaction* x : set.TransactionEntries(table))
    if (const TTELookup* l = x->FindLookup(column); l && l->Optional)
      return true;
  return false;
}

}  // namespace

// Guards: a demo market that lacks a table, column, lookup target, master column or
// required column the resources name without marking it optional (the smoke test of
// the whole configuration against the market's full description).
TEST_F(TEConfigDemo, EveryNamedTableColumnLookupAndMasterResolves)
{
  const TTESessionApplyResult& r = sDemo->Result;
  EXPECT_EQ(r.Resources, L({"TECONFIGURATION05", "TECONFIGURATION10"}));
  EXPECT_TRUE(r.Diagnostics.isEmpty()) << DumpDiagnostics(r.Diagnostics).toStdString();
  // The validation table is made by the terminal's validation manager, not by the gateway.
  EXPECT_EQ(r.SkippedTables, L({"SYS_VALIDATION"}));
  EXPECT_TRUE(r.SkippedTransactions.isEmpty()) << r.SkippedTransactions.join(',').toStdString();
  const TTEConfigSet& set = TTEConfigSession::Of(sDemo->Store.get())->Configs();
  // Skipped entries are expected here, unlike diagnostics and skipped transactions. Each one only
  // has to be permitted by the resources, so the test needs no fixed list that changes with the
  // demo market.
  for (const QString& e : r.SkippedEntries) {
    EXPECT_TRUE(MayBeMissing(set, e)) << e.toStdString();
  }

  const TTEStoreCatalog* catalog = TTEStoreCatalog::Of(sDemo->Store.get(), false);
  ASSERT_NE(catalog, nullptr);
  int lookups = 0;
  for (int i = 0; i < sDemo->Store->TableCount(); ++i) {
    TKelTable* t = sDemo->Store->Table(i);
    for (int c = 0; c < t->ColumnCount(); ++c) {
      TKelColumn* col = t->Column(c);
      if (col->IsLookupField()) {
        ++lookups;
        SCOPED_TRACE((t->Name() + '.' + col->Name()).toStdString());
        // Must be an ASSERT: the next two lines dereference the lookup table.
        ASSERT_NE(col->LookupTable(), nullptr);
        EXPECT_NE(col->LookupTable()->FindColumn(col->LookupKeyField()), nullptr);
        EXPECT_NE(col->LookupTable()->FindColumn(col->LookupResultField()), nullptr);
        EXPECT_NE(col->LookupSource(), nullptr);
      }
      if (const TTEColumnInfo* info = catalog->FindColumn(t->Name(), col->Name());
          info && !info->MasterTable.isEmpty()) {
        TKelTable* master = sDemo->Store->FindTable(info->MasterTable);
        ASSERT_NE(master, nullptr) << info->MasterTable.toStdString();
        // An empty MasterField means that the master column has the same name as the column
        // itself.
        EXPECT_NE(master->FindColumn(info->MasterField.isEmpty() ? col->Name() : info->MasterField), nullptr)
            << (t->Name() + '.' + col->Name()).toStdString();
      }
    }
  }
  // Keeps the checks above from passing merely because few or no lookup columns were made. It is a
  // floor, not an exact count, so adding lookups to the resources does not break it.
  EXPECT_GT(lookups, 200);
  // Every Add whose Requires are met is a column of its table.
  for (const TTEConfig& c : set.Configs())
    for (const TTETable& t : c.ModifiedTables)
      for (const TTEField& a : t.Adds) {
        TKelTable* table = sDemo->Store->FindTable(t.Name);
        // Requires is not evaluated here. Any Add with a non-empty list must exist as a column if
        // its table does, so the demo market has to satisfy all of those lists. Adds without
        // Requires and tables the market lacks are passed over.
        if (table && !a.Requires.isEmpty()) {
          EXPECT_NE(table->FindColumn(a.Name), nullptr) << (t.Name + '.' + a.Name).toStdString();
        }
      }
}

// Guards: expressions computing wrong values on the market's rows: the spread shown
// despite status "D", a permission bit tested against the wrong mask, the first
// level taken from the wrong accounts, a cash limit shown without the check flag,
// text joined in the wrong order, a firm type misread.
TEST_F(TEConfigDemo, ComputedColumnsOnMarketRows)
{
  // One computed value to check: the row is found by Table and Key, and the type of Expected picks
  // the comparison made in the loop below. An integer or text is compared exactly, a double within
  // a tolerance.
  struct Case
  {
    const char* Name;
    const char* Table;
    QVariantList Key;
    const char* Column;
    QVariant Expected;  // Null: no value
  };
  const QVariant null = VarNull();
  // PERMSn tests bit 2^n of the row's mask. A mask of 5 is 4 + 1, so PERMS0 and PERMS2 are true
  // and PERMS1 is false; 49156 is 32768 + 16384 + 4, so PERMS14 and PERMS15 are set but PERMS6 is
  // not; 127 covers bits 0 to 6 only, which leaves PERMS14 false.
  const Case cases[] = {
      {"discount hidden by status D", "RM_TRDACC", K({"MB0001", "MB0001TA2", "CNY"}), "DISCOUNT", null},
      {"discount is the spread otherwise", "RM_TRDACC", K({"MB0001", "MB0001TA1", "USD"}), "DISCOUNT", 0.25},
      {"no trade bit of 3", "FIRM_PERMS", K({"MB0001", "CURR", "CURR", "CETS", "EURUSD000TOM", "N"}), "PERMS2", false},
      {"bit 1 of 5", "FIRM_PERMS", K({"MB0001", "CURR", "CURR", "CETS", "EUR_RUB__TOM", "N"}), "PERMS0", true},
      {"bit 2 of 5", "FIRM_PERMS", K({"MB0001", "CURR", "CURR", "CETS", "EUR_RUB__TOM", "N"}), "PERMS1", false},
      {"bit 4 of 5", "FIRM_PERMS", K({"MB0001", "CURR", "CURR", "CETS", "EUR_RUB__TOM", "N"}), "PERMS2", true},
      {"bit 16384 of 49156", "FIRM_PERMS", K({"MB0001", "CURR", "CURR", "CNGD", "USD000UTSTOM", "N"}), "PERMS14", true},
      {"bit 32768 of 49156", "FIRM_PERMS", K({"MB0001", "CURR", "CURR", "CNGD", "USD000UTSTOM", "N"}), "PERMS15", true},
      {"bit 64 of 49156", "FIRM_PERMS", K({"MB0001", "CURR", "CURR", "CNGD", "USD000UTSTOM", "N"}), "PERMS6", false},
      {"bit 64 of 127", "FIRM_PERMS", K({"MB0001", "CURR", "CURR", "CETS", "CNYRUB_TOM", "N"}), "PERMS6", true},
      {"bit 16 of 127", "FIRM_PERMS", K({"MB0001", "CURR", "CURR", "CETS", "CNYRUB_TOM", "N"}), "PERMS4", true},
      {"bit 16384 of 127", "FIRM_PERMS", K({"MB0001", "CURR", "CURR", "CETS", "CNYRUB_TOM", "N"}), "PERMS14", false},
      {"user bit 2 of 7", "USER_PERMS", K({"ALPHA_TR1", "CURR", "CURR", "CETS", "USD000UTSTOM", "N"}), "PERMS1", true},
      {"user bit 4 of 7", "USER_PERMS", K({"ALPHA_TR1", "CURR", "CURR", "CETS", "USD000UTSTOM", "N"}), "PERMS2", true},
      {"own clearing account is first level", "BANKACC", K({"MB0001BA1"}), "FIRSTLEVEL", "Y"},
      {"another clearing account is not", "BANKACC", K({"MB0001BA2"}), "FIRSTLEVEL", "N"},
      {"position takes its account's level", "POSITIONS", K({"MB0001", "RUB", "EQTV", "MB0001BA1"}), "FIRSTLEVEL", "Y"},
      {"position takes its account's pool", "POSITIONS", K({"MB0001", "RUB", "EQTV", "MB0001BA1"}), "UNIFIEDPOOL", "Y"},
      {"cash limit checked", "USERCASH", K({"ALPHA_TR1", "RUB", "EQTV"}), "EFFCASHLIMIT", qint64(1000000)},
      {"cash limit not checked", "USERCASH", K({"ALPHA_TR2", "RUB", "EQTV"}), "EFFCASHLIMIT", null},
      {"trade number then side", "TRADES", K({1, "B"}), "TRADEBS", "1B"},
      {"other side", "TRADES", K({1, "S"}), "TRADEBS", "1S"},
      {"swap side copied", "TRADES", K({1, "S"}), "TRANSFEROP", "S"},
      {"exchange firm", "FIRMS", K({"EX0000000000"}), "TYPESTR", "Exchange"},
      {"central bank firm", "FIRMS", K({"QF0000200000"}), "TYPESTR", "CentralBank"},
      {"member firm", "FIRMS", K({"MB0003"}), "TYPESTR", "Member"},
      {"user type from the role", "USERS", K({"ALPHA_TR1"}), "TYPESTR", "Trader"},
      {"price range visible while active", "RM_TRDACC_PRICERANGE", K({"MB0002", "MB0002TA1", "USD", 1}), "SYS_VISIBLE",
       true},
      {"asset short name is its code", "ASSETS", K({"USD"}), "SHORTNAME", "USD"},
      {"group name through the group's row", "ASSETS", K({"USD"}), "GROUPNAME", "FX_MAJ"},
      {"net of credit and debit", "RM_HOLD", K({"MB0003", "MB0003BA1", "RUB", QDate(2024, 3, 18), "D"}), "NETTO", 1e8},
      {"forward mark of the instrument", "SECURITIES", K({"CETS", "USD000UTSTOM"}), "INSTRFWD", "N"},
      {"forward mark of a metal", "SECURITIES", K({"XOMB", "GLDRUB_TOM"}), "INSTRFWD", "N"},
      {"pct from the previous price", "SECURITIES", K({"CETS", "USD000UTSTOM"}), "LASTTOPREVPRICE",
       -0.0109289617486339},  // (91.49 - 91.5) / 91.5 * 100
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TKelTable* t = sDemo->Table(c.Table);
    ASSERT_NE(t, nullptr);
    const TKelRecord r = t->FindKey(c.Key);
    // A missing row ends the whole test, so the cases after it are not run. The trace above names
    // the case that stopped it.
    ASSERT_TRUE(r.IsValid());
    const QVariant v = r.Value(QLatin1String(c.Column));
    if (VarIsNull(c.Expected)) {
      EXPECT_TRUE(VarIsNull(v)) << VarToStr(v).toStdString();
    } else if (c.Expected.typeId() == QMetaType::Double) {
      // The tolerance is absolute. Near 1e8 neighbouring doubles lie about 1.5e-8 apart, so the
      // NETTO case in effect demands the exact value, while the small percentages may differ in
      // their last digits.
      EXPECT_NEAR(VarToDouble(v, -1e9), c.Expected.toDouble(), 1e-12);
    } else {
      EXPECT_TRUE(VarEqual(v, c.Expected)) << VarToStr(v).toStdString() << " <> " << VarToStr(c.Expected).toStdString();
    }
  }
}

// Guards: a row the expression cannot answer (per cent of a zero base, a Null
// operand) stopping or spoiling the rows around it; a Boolean "||" joined as text.
TEST_F(TEConfigDemo, RowsTheExpressionCannotAnswerGiveNullAlone)
{
  TKelTable* idx = sDemo->Table("INDEXES");
  ASSERT_NE(idx, nullptr);
  idx->ApplyRow({"IX1", "Index one"});
  idx->ApplyRow({"IX2", "Index two"});
  const int cur = idx->ColumnIndex(QStringLiteral("CURRENTVALUE"));
  const int last = idx->ColumnIndex(QStringLiteral("LASTVALUE"));
  const int key = idx->ColumnIndex(QStringLiteral("INDEXCODE"));
  // The rows exist already, so this fills only the two value columns; the key column is passed
  // along to tell which row is meant. IX1 gives (110 - 100) / 100 * 100 = 10 per cent.
  idx->ApplyRow({key, cur, last}, {"IX1", 110.0, 100.0});
  idx->ApplyRow({key, cur, last}, {"IX2", 5.0, 0.0});
  EXPECT_NEAR(VarToDouble(idx->FindKey({"IX1"}).Value(QStringLiteral("CURRENTTOLASTPCT"))), 10.0, 1e-9);
  // The base is zero, so the percentage has no answer and must be Null. The plain difference on
  // the same row still works, 5 - 0 = 5, and IX1 above keeps its value.
  EXPECT_TRUE(VarIsNull(idx->FindKey({"IX2"}).Value(QStringLiteral("CURRENTTOLASTPCT"))));
  EXPECT_NEAR(VarToDouble(idx->FindKey({"IX2"}).Value(QStringLiteral("CURRENTTOLAST"))), 5.0, 1e-9);

  TKelTable* stats = sDemo->Table("SEC_SETTLECODE_STATS");
  ASSERT_NE(stats, nullptr);
  const QVector<int> cols = stats->ColumnIndexes(QStringLiteral("SECBOARD,SECCODE,NUMBIDS,NUMOFFERS"));
  // A row is visible when either count is non-zero: A has 0 and 2, B has 0 and 0. C has Null and
  // 1, which shows that a Null on the left does not spoil a true right side.
  stats->ApplyRow(cols, {"CETS", "A", 0, 2});
  stats->ApplyRow(cols, {"CETS", "B", 0, 0});
  stats->ApplyRow(cols, {"CETS", "C", VarNull(), 1});
  EXPECT_TRUE(VarEqual(stats->FindKey({"CETS", "A"}).Value(QStringLiteral("SYS_VISIBLE")), true));
  EXPECT_TRUE(VarEqual(stats->FindKey({"CETS", "B"}).Value(QStringLiteral("SYS_VISIBLE")), false));
  EXPECT_TRUE(VarEqual(stats->FindKey({"CETS", "C"}).Value(QStringLiteral("SYS_VISIBLE")), true));
}

// Guards: the refreshed tables of a transaction family drifting from the resources:
// order entry and withdrawal, negotiated deals with the deal book, their withdrawal
// without it, and transactions that name no table.
TEST_F(TEConfigDemo, TablesRefreshedAfterEachTransactionFamily)
{
  // The lists are compared element by element, so the order of the tables matters as well as their
  // names. Deals refresh what their withdrawal does, plus NEGDEALBOOK and SEC_SETTLECODE_STATS at
  // the end.
  const QStringList orders =
      L({"EXT_ORDERBOOK", "ORDERS", "TRADES", "POSITIONS", "SEC_POSITIONS", "USERCASH", "BANKACC"});
  const QStringList deals = L({"NEGDEALS", "TRADES", "POSITIONS", "SEC_POSITIONS", "USERCASH", "BANKACC", "NEGDEALBOOK",
                               "SEC_SETTLECODE_STATS"});
  const QStringList dealsWd = L({"NEGDEALS", "TRADES", "POSITIONS", "SEC_POSITIONS", "USERCASH", "BANKACC"});
  // Each family pairs transactions with the one list that all of them must give.
  // NO_SUCH_TRANSACTION stands among those that refresh nothing, because an unknown name must also
  // give an empty list and not an error.
  const struct
  {
    QStringList Transactions;
    QStringList Expected;
  } families[] = {
      {L({"ORDER", "ORDER_SWAP", "OPR_ORDER", "OPR_ORDER_SWAP", "WD_ORDERS", "WD_ORDERS_PKT", "WD_ORDER_BY_NUMBER"}),
       orders},
      {L({"NEGDEAL", "NEGDEAL_SWAP", "OPR_NEGDEAL", "OPR_NEGDEAL_SWAP", "COMPLEX_NEGDEAL", "RISK_TRANSFER"}), deals},
      {L({"WD_NEGDEAL", "WD_NEGDEAL_BY_NUMBER"}), dealsWd},
      {L({"OPR_ENABLE_SET_LIMIT", "OPR_TRDACC_SUSP", "OPR_TRDACC_UNSUSP", "OPR_TRDACC_ORDERTYPE", "OPR_USER_PASSWORD",
          "SET_USER_PASSWORD", "NO_SUCH_TRANSACTION"}),
       {}},
      {L({"RISK_USER_LOGOFF", "RISK_OPR_USER_LOGOFF"}), L({"RISK_USERS"})},
      {L({"OPR_FIRM_PERMS"}), L({"FIRMS", "RISK_FIRMS", "FIRM_PERMS"})},
  };
  for (const auto& f : families)
    for (const QString& x : f.Transactions) {
      SCOPED_TRACE(x.toStdString());
      EXPECT_EQ(TablesToRefreshAfter(x, sDemo->Store.get()), f.Expected);
    }
  // The stand-ins of the risk system are found under the interface's names.
  const TTEStoreCatalog* catalog = TTEStoreCatalog::Of(sDemo->Store.get(), false);
  EXPECT_EQ(catalog->TransactionFor(QStringLiteral("USER_LOGOFF"), 1), QStringLiteral("RISK_USER_LOGOFF"));
  EXPECT_EQ(catalog->TableFor(QStringLiteral("USERS"), 1), QStringLiteral("RISK_USERS"));
  EXPECT_EQ(catalog->TableFor(QStringLiteral("USERS"), 0), QString());
}

// Guards: packet tables made for transactions that have none, missing for one that
// has, or without the parameters and lookups a packet row needs.
TEST_F(TEConfigDemo, OnlyTheListedTransactionsHavePacketTables)
{
  QStringList packets;
  // Packet tables are recognised by their name prefix alone. Both lists are sorted before the
  // comparison, so the order in which the store made its tables does not matter, and one table too
  // many fails just as one too few does.
  for (const QString& name : sDemo->Store->TableNames())
    if (name.startsWith(QLatin1String("SYS_PKT_")))
      packets << name;
  packets.sort();
  QStringList expected =
      L({"ORDER", "ORDER_SWAP", "NEGDEAL", "NEGDEAL_SWAP", "COMPLEX_TRANSFER", "OPR_ORDER", "OPR_ORDER_SWAP",
         "OPR_NEGDEAL", "OPR_NEGDEAL_SWAP", "OPR_COMPLEX_TRANSFER", "MESSAGE_SEND", "SET_LIMIT1"});
  for (QString& e : expected)
    e.prepend(QLatin1String("SYS_PKT_"));
  expected.sort();
  EXPECT_EQ(packets, expected);

  TKelTable* pkt = sDemo->Table("SYS_PKT_ORDER");
  ASSERT_NE(pkt, nullptr);
  for (const char* c : {"SECBOARD", "SECCODE", "BUYSELL", "PRICE", "QUANTITY", "ACCOUNT", "CLIENTCODE"}) {
    EXPECT_NE(pkt->FindColumn(QLatin1String(c)), nullptr) << c;
  }
  // Without key columns a row cannot be found by FindKey, which is why the row below is appended
  // and then read back through the last row id.
  EXPECT_TRUE(pkt->KeyColumns().isEmpty());
  TKelColumn* board = pkt->FindColumn(QStringLiteral("SECBOARD.TEXT"));
  ASSERT_NE(board, nullptr);
  // Only the code is set on the row. After Post the lookup column SECBOARD.TEXT must turn CETS
  // into the board's name by itself.
  TKelRecord row = pkt->Append();
  row.SetValue(QStringLiteral("SECBOARD"), QStringLiteral("CETS"));
  row.Post();
  EXPECT_EQ(pkt->Record(pkt->RowIds().last()).Value(board->Index()).toString(), QStringLiteral("System trades"));
}

// Guards: parameter lookups not reaching the transaction's shown values, and a
// lookup's filter offering rows it should not.
TEST_F(TEConfigDemo, ParameterLookupsAndFilters)
{
  // The cast does not check the type, so it relies on the demo market's transactions being
  // TVexalMessageEx objects. A null from Find stays null and is caught on the next line.
  auto* order = static_cast<TVexalMessageEx*>(sDemo->Transactions.Find(QStringLiteral("ORDER")));
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->FormatValue(QStringLiteral("SECBOARD"), QStringLiteral("CETS")), QStringLiteral("System trades"));
  // A code with no row in the lookup table is shown as it is, not as an empty text.
  EXPECT_EQ(order->FormatValue(QStringLiteral("SECBOARD"), QStringLiteral("ZZZZ")), QStringLiteral("ZZZZ"));
  auto* limit = static_cast<TVexalMessageEx*>(sDemo->Transactions.Find(QStringLiteral("SET_LIMIT1")));
  // ShowSource: the code stands beside the name.
  EXPECT_EQ(limit->FormatValue(QStringLiteral("FIRMID"), QStringLiteral("MB0001")),
            QStringLiteral("MB0001 - Alpha Bank"));

  const TTEColumnInfo* asset = TTEStoreCatalog::Of(sDemo->Store.get(), false)
                                   ->FindColumn(QStringLiteral("RM_TRDACC_PRICERANGE"), QStringLiteral("ASSET.TEXT"));
  ASSERT_NE(asset, nullptr);
  // The filter is called below, so it has to be set before the test goes on.
  ASSERT_TRUE(bool(asset->LookupFilter));
  TKelTable* assets = sDemo->Table("ASSETS");
  EXPECT_TRUE(asset->LookupFilter(assets->FindKey({"USD"})));
  // The filter must refuse an asset of type K. A table with nothing but ASSETTYPE supplies such a
  // row, so the test does not depend on the demo market having one.
  TKelTable* probe =
      sDemo->Store->CreateTable(QStringLiteral("PROBE_ASSETS"), {{QStringLiteral("ASSETTYPE"), dtChar, 1}});
  TKelRecord k = probe->Append();
  k.SetValue(0, QStringLiteral("K"));
  k.Post();
  EXPECT_FALSE(asset->LookupFilter(probe->Record(probe->RowIds().first())));
  // The market is shared by the whole fixture, so the probe must not remain in it. The check
  // before this line is an EXPECT, which lets the drop run even when that check fails.
  sDemo->Store->DropTable(QStringLiteral("PROBE_ASSETS"));
}

// Guards: an "optional" entry or a Requires naming a missing column raising an error
// or changing the gateway's table; a table absent from the session stopping the rest;
// the discount needing SPREAD_STATUS where the gateway has none.
TEST(TEConfigModify, OptionalAndRequiresLeaveTheGatewayTableAsItIs)
{
  TVexalList tables, transactions;
  TKelStore store(QStringLiteral("TE"));
  // Makes each table twice with the same columns: as a gateway message in tables and as a real
  // table in the store, because applying a configuration takes both. Message numbers follow the
  // order of the calls, and the names in key become the vfKey flags on one side and the key
  // columns on the other.
  auto add = [&](const QString& name, const QList<TKelColumnDef>& cols, const QStringList& key) {
    auto m = std::make_unique<TVexalMessage>(tables.Count() + 1, name);
    for (const TKelColumnDef& c : cols)
      m->AddField(TVexalField(c.Name, c.DataType, c.Length, key.contains(c.Name) ? vfKey : 0u));
    tables.Add(std::move(m));
    return store.CreateTable(name, cols, key);
  };
  TKelTable* rm =
      add(QStringLiteral("RM_TRDACC"),
          {{"FIRMID", dtString, 12}, {"ACCOUNT", dtString, 12}, {"ASSET", dtString, 12}, {"SPREAD", dtFloat}},
          L({"FIRMID", "ACCOUNT", "ASSET"}));
  TKelTable* mm = add(QStringLiteral("MM_STATS"), {{"FIRMID", dtString, 12}, {"TOTALBUY", dtFloat}}, L({"FIRMID"}));
  const int rmColumns = rm->ColumnCount();

  // Each entry meets a different gap. SPREAD_STATUS and the lookup's source BANKACCID are absent
  // but optional; BUYMGF and the table BANKACC are absent and named in Requires; VALUE has no
  // expression and depends on nothing. The declaration starts right after the opening parenthesis
  // because XML allows nothing before it.
  const QByteArray xml = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<TE>
  <ModifyTables>
    <Table Name="RM_TRDACC">
      <Field Name="SPREAD_STATUS" Visible="False" Use="optional"/>
      <Lookup Name="BANKACCID.TEXT" SourceField="BANKACCID" LookupTable="BANKACC" LookupField="BANKACCID" ResultField="BANKACCID" Use="optional"/>
      <Add Name="DISCOUNT" Type="Fixed" Size="16" Precision="2" Expression="IIF(GetIfExists('SPREAD_STATUS') = 'D', Null, SPREAD)"/>
    </Table>
    <Table Name="MM_STATS">
      <Add Name="TOTALBUYTOMGF" Type="Integer" Size="10" Expression="TotalBuy - BuyMGF" Requires="MM_STATS.TOTALBUY,MM_STATS.BUYMGF"/>
      <Add Name="UNIFIEDPOOL" Type="Char" Expression="Lookup('BANKACC','FIRMID','UNIFIEDPOOL')" Requires="BANKACC.UNIFIEDPOOL"/>
      <Add Name="VALUE" Type="Fixed" Size="16" Use="optional"/>
    </Table>
    <Table Name="NOT_IN_SESSION">
      <Field Name="X" Visible="False"/>
    </Table>
  </ModifyTables>
</TE>)xml";
  const TTEConfig config = TTEConfigReader().Read(xml, QStringLiteral("TEST"));
  ASSERT_TRUE(config.Diagnostics.isEmpty()) << DumpDiagnostics(config.Diagnostics).toStdString();
  const TTESessionApplyResult r = TEApplyModifyTables(config, tables, store);
  EXPECT_TRUE(r.Diagnostics.isEmpty()) << DumpDiagnostics(r.Diagnostics).toStdString();
  EXPECT_EQ(r.SkippedTables, L({"NOT_IN_SESSION"}));
  // The lookup comes last although its table is the first in the XML: the fields and Adds of all
  // tables are reported before any lookup.
  EXPECT_EQ(r.SkippedEntries, L({"RM_TRDACC.SPREAD_STATUS", "MM_STATS.TOTALBUYTOMGF", "MM_STATS.UNIFIEDPOOL",
                                 "RM_TRDACC.BANKACCID.TEXT"}));
  EXPECT_EQ(rm->ColumnCount(), rmColumns + 1);  // DISCOUNT only
  EXPECT_EQ(mm->FindColumn(QStringLiteral("TOTALBUYTOMGF")), nullptr);
  EXPECT_EQ(mm->FindColumn(QStringLiteral("UNIFIEDPOOL")), nullptr);
  EXPECT_NE(mm->FindColumn(QStringLiteral("VALUE")), nullptr);  // an optional Add the gateway lacks is made

  rm->ApplyRow({"MB1", "TA1", "USD", 0.125});
  // With no SPREAD_STATUS column GetIfExists cannot return 'D', so DISCOUNT takes SPREAD. 0.125 is
  // exact in binary and thus a true tie at two decimals; the expected 0.13 means it is rounded up,
  // where rounding to even would give 0.12.
  EXPECT_NEAR(VarToDouble(rm->FindKey({"MB1", "TA1", "USD"}).Value(QStringLiteral("DISCOUNT"))), 0.13, 1e-12);
}

// Guards the texts a grid shows for floating-point columns: a sum's binary
// tail (0.35000000000000003) shown, a configured precision ignored, a zero
// shown empty losing the precision.
TEST(TEConfigModify, FloatColumnsShowTheirConfiguredPrecision)
{
  TVexalList tables;
  TKelStore store(QStringLiteral("TE"));
  // PLAIN gets no entry in the XML below, so it shows the default text next to the two configured
  // columns.
  const QList<TKelColumnDef> cols = {{"ID", dtInteger}, {"RATE", dtFloat}, {"VALUE", dtFloat}, {"PLAIN", dtFloat}};
  auto m = std::make_unique<TVexalMessage>(1, QStringLiteral("RM_PRICES"));
  for (const TKelColumnDef& c : cols)
    m->AddField(TVexalField(c.Name, c.DataType, 0, c.Name == QLatin1String("ID") ? vfKey : 0u));
  tables.Add(std::move(m));
  TKelTable* t = store.CreateTable(QStringLiteral("RM_PRICES"), cols, L({"ID"}));
  const TTEConfig config = TTEConfigReader().Read(R"xml(<TE><ModifyTables><Table Name="RM_PRICES">
      <Field Name="RATE" Precision="4"/>
      <Field Name="VALUE" Precision="2" ZeroEmpty="True"/>
    </Table></ModifyTables></TE>)xml",
                                                  QStringLiteral("TEST"));
  ASSERT_TRUE(config.Diagnostics.isEmpty()) << DumpDiagnostics(config.Diagnostics).toStdString();
  const TTESessionApplyResult r = TEApplyModifyTables(config, tables, store);
  EXPECT_TRUE(r.Diagnostics.isEmpty()) << DumpDiagnostics(r.Diagnostics).toStdString();

  // Precision is an upper limit, not a fixed width: 91.50257 becomes 91.5026 at four decimals, but
  // 1.5 stays 1.5. RATE shows 0.00004 as "0", while a zero in VALUE is empty because of ZeroEmpty.
  // PLAIN is cut to 15 significant digits, which hides the binary tail of 0.1 + 0.25 and shows 1/3
  // as 0.333333333333333.
  const struct
  {
    QVariantList row;
    const char* rate;
    const char* value;
    const char* plain;
  } cases[] = {
      {{1, 0.1 + 0.25, 0.1 + 0.25, 0.1 + 0.25}, "0.35", "0.35", "0.35"},
      {{2, 91.50257, 1234.5678, 91.50255}, "91.5026", "1234.57", "91.50255"},
      {{3, 0.00004, 0.0, 1.0 / 3}, "0", "", "0.333333333333333"},
      {{4, 1.5, 457450.0, -2.0 / 3}, "1.5", "457450", "-0.666666666666667"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row.value(0).toInt());
    t->ApplyRow(c.row);
    const TKelRecord rec = t->FindKey({c.row.value(0)});
    // DisplayText takes the column's index; 0 is the key, so the three values start at 1.
    EXPECT_EQ(rec.DisplayText(1), QString::fromLatin1(c.rate));
    EXPECT_EQ(rec.DisplayText(2), QString::fromLatin1(c.value));
    EXPECT_EQ(rec.DisplayText(3), QString::fromLatin1(c.plain));
  }
}

// Guards: an expression that does not compile stopping the configuration or being
// reported without its resource, element and position; a malformed resource
// applying nothing of what came before the fault.
TEST(TEConfigModify, BadExpressionAndMalformedResourceAreReportedAndTheRestApplies)
{
  TVexalList tables, transactions;
  TKelStore store(QStringLiteral("TE"));
  auto m = std::make_unique<TVexalMessage>(1, QStringLiteral("RM_HOLD"));
  const QList<TKelColumnDef> cols = {{"ID", dtInteger}, {"CREDIT", dtFloat}, {"DEBIT", dtFloat}};
  for (const TKelColumnDef& c : cols)
    m->AddField(TVexalField(c.Name, c.DataType, 0, c.Name == QLatin1String("ID") ? vfKey : 0u));
  tables.Add(std::move(m));
  TKelTable* hold = store.CreateTable(QStringLiteral("RM_HOLD"), cols, L({"ID"}));

  TTEConfigReader reader;
  TTEConfigSet set;
  set.Add(reader.Read(R"xml(<TE><ModifyTables><Table Name="RM_HOLD">
      <Add Name="BROKEN" Type="Fixed" Expression="CREDIT + * DEBIT"/>
      <Add Name="NETTO" Type="Fixed" Expression="CREDIT+DEBIT"/>
    </Table></ModifyTables></TE>)xml",
                      QStringLiteral("FIRST")));
  set.Add(reader.Read(R"xml(<TE><ModifyTables><Table Name="RM_HOLD">
      <Field Name="DEBIT" Visible="False"/>
    </Table><Table Name="RM_HOLD"><Field Name="CREDIT" Visible="False"/></Tabl></ModifyTables></TE>)xml",
                      QStringLiteral("SECOND")));
  // The result gathers diagnostics from both stages, the XML fault found while reading SECOND and
  // the expression fault in FIRST. Each keeps the name of its own resource.
  const TTESessionApplyResult r = TEApplyConfigurationSet(set, tables, transactions, store);

  const TTEDiagnostic* expr = nullptr;
  const TTEDiagnostic* xml = nullptr;
  // The pointers refer to elements of r.Diagnostics and stay valid because r is const and lives to
  // the end of the test.
  for (const TTEDiagnostic& d : r.Diagnostics) {
    if (d.Resource == QLatin1String("FIRST"))
      expr = &d;
    if (d.Resource == QLatin1String("SECOND"))
      xml = &d;
  }
  ASSERT_NE(expr, nullptr) << DumpDiagnostics(r.Diagnostics).toStdString();
  EXPECT_EQ(expr->Element, QStringLiteral("Add"));
  EXPECT_EQ(expr->Attribute, QStringLiteral("Expression"));
  EXPECT_EQ(expr->Line, 2);
  EXPECT_TRUE(expr->Message.contains(QLatin1String("RM_HOLD.BROKEN"))) << expr->Message.toStdString();
  // Positions count from 0: in "CREDIT + * DEBIT" the plus sign is at 8 and the unexpected
  // asterisk at 9.
  EXPECT_TRUE(expr->Message.contains(QLatin1String("position 9"))) << expr->Message.toStdString();
  ASSERT_NE(xml, nullptr);
  EXPECT_EQ(xml->Line, 3);

  // BROKEN must not be listed, since only columns whose expression compiled count as computed.
  // NETTO is then checked on a row, 10 + (-4) = 6.
  EXPECT_EQ(r.ComputedColumns, L({"RM_HOLD.NETTO"}));
  EXPECT_TRUE(hold->FindColumn(QStringLiteral("DEBIT"))->Hidden());    // before the fault: applied
  EXPECT_FALSE(hold->FindColumn(QStringLiteral("CREDIT"))->Hidden());  // the broken-off entry: dropped
  hold->ApplyRow({1, 10.0, -4.0});
  EXPECT_NEAR(VarToDouble(hold->FindKey({1}).Value(QStringLiteral("NETTO"))), 6.0, 1e-12);
  EXPECT_TRUE(VarIsNull(hold->FindKey({1}).Value(QStringLiteral("BROKEN"))));
}

namespace {

// Applies the package's configuration when the session's store is made, as the
// main window does.
class TConfigListener : public TStoreCreateListener
{
public:
  TTESessionApplyResult Result;
  void OnVexalStoreCreate(TDovrManager* s, TKelStore*) override { Result = TEApplyConfiguration(*s); }
};

}  // namespace

// Guards: a successful transaction not refreshing the tables it affects (or
// refreshing ones nobody loaded), a refused one refreshing anything, and the
// session's own job handler lost by the hook.
TEST(TEConfigSessionRefresh, SuccessfulTransactionRefreshesItsLoadedTables)
{
  TTestMarket market(QStringLiteral("demo.xml"));
  TTestSession session(market);
  TConfigListener listener;
  // Has to come before Connect, because the store is made while connecting and the listener is
  // told of it only then.
  session.Manager().AddListener(&listener);
  ASSERT_TRUE(session.Connect(QStringLiteral("ALPHA_TR1"), QStringLiteral("alpha_tr1-demo")));
  EXPECT_TRUE(listener.Result.Diagnostics.isEmpty()) << DumpDiagnostics(listener.Result.Diagnostics).toStdString();
  TKelStore& store = session.Store();
  ASSERT_NE(store.FindTable(QStringLiteral("SYS_PKT_ORDER")), nullptr);

  // Three of these tables are affected by an order. SECURITIES is loaded too but is not on the
  // order's list, so it must not be reloaded.
  for (const char* t : {"ORDERS", "POSITIONS", "SECURITIES", "BANKACC"})
    session.Manager().LoadTable(QLatin1String(t), {}, true);
  ASSERT_TRUE(session.Settle());
  // Computed columns are there on the loaded rows.
  EXPECT_EQ(store.FindTable(QStringLiteral("BANKACC"))->FindKey({"MB0001BA1"}).Value(QStringLiteral("FIRSTLEVEL")),
            QVariant(QStringLiteral("Y")));

  QStringList refreshed;
  TTEConfigSession* cs = TTEConfigSession::Of(&store, false);
  ASSERT_NE(cs, nullptr);
  // Records the names and then passes them on to the default refresh. Without that call the lists
  // would be seen but no table would be loaded again, and the count of refresh jobs below would be
  // zero.
  cs->SetRefresher([&](TQorClient* c, const QStringList& tables) {
    refreshed += tables;
    TTEConfigSession::DefaultRefresh(c, tables);
  });
  // Starts the harness's records afresh, so that the jobs counted below are those that follow the
  // order.
  session.ClearRecords();
  TKelParams order = TestBuyOrder(QStringLiteral("MB0001TA1"));
  TVexalJobPtr job = session.ExecuteAndSettle(QStringLiteral("ORDER"), order);
  ASSERT_TRUE(job && job->Success()) << (job ? job->ResultText().toStdString() : "no job");
  // The refresh starts only after the order has succeeded, so its loads need to settle as well
  // before they are counted.
  ASSERT_TRUE(session.Settle());
  // The refresher is handed all seven names, loaded or not. Leaving out the tables nobody loaded
  // is the work of DefaultRefresh, which is why only three loads follow.
  EXPECT_EQ(refreshed, L({"EXT_ORDERBOOK", "ORDERS", "TRADES", "POSITIONS", "SEC_POSITIONS", "USERCASH", "BANKACC"}));
  int refreshLoads = 0;
  for (const TTestSession::TDone& d : session.Done) {
    if (d.Kind == jkRefresh) {
      ++refreshLoads;
      EXPECT_TRUE(d.Success) << d.Text.toStdString();
    }
  }
  EXPECT_EQ(refreshLoads, 3);                    // ORDERS, POSITIONS, BANKACC: the loaded ones
  EXPECT_GT(session.Done.size(), refreshLoads);  // the harness's own handler still hears every job

  refreshed.clear();
  // Changes just the security code, so the refusal comes from that and the rest of the order is
  // the one that succeeded before.
  order.Put(QStringLiteral("SECCODE"), QStringLiteral("NO_SUCH_SEC"));
  TVexalJobPtr refused = session.ExecuteAndSettle(QStringLiteral("ORDER"), order);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->Success());
  EXPECT_TRUE(refreshed.isEmpty());
  // The listener is declared after the session and so is destroyed before it. Removing it here
  // keeps the manager from holding a pointer to a dead object while the session shuts down.
  session.Manager().RemoveListener(&listener);
}

// Guards the reloads a burst of transactions asks for: one refresh of a table in flight, the rest merged, so the
// rows reloaded grow with the orders sent, not with their square; the store ends equal to the trading system.
TEST(TEConfigSessionRefresh, BurstMergesItsReloads)
{
  TTestMarket market(QStringLiteral("demo.xml"));
  TTestSession session(market);
  TConfigListener listener;
  session.Manager().AddListener(&listener);
  ASSERT_TRUE(session.Connect(QStringLiteral("ALPHA_TR1"), QStringLiteral("alpha_tr1-demo")));
  for (const char* t : {"ORDERS", "TRADES"})
    session.Manager().LoadTable(QLatin1String(t), {}, true);
  ASSERT_TRUE(session.Settle());
  qint64 refreshedRows = 0;
  // The kind is tested before the cast, because only a table load has a row count. Ordinary loads
  // have another kind and are not added.
  session.Manager().AddJobDoneListener([&](TQorClient*, TVexalJob* j) {
    if (j->Kind() == jkRefresh)
      refreshedRows += static_cast<TVexalLoadTableJob*>(j)->RowCount();
  });

  constexpr int kOrders = 400;
  for (int i = 0; i < kOrders; ++i) {
    TKelParams order = TestBuyOrder(QStringLiteral("MB0001TA1"), QStringLiteral("USD000UTSTOM"), 91.0);
    if (i % 2)
      order.Put(QStringLiteral("BUYSELL"), QStringLiteral("S"));  // crosses the buy before it: a trade
    // Sends without waiting for the reply, so that many orders are under way at once. Settling
    // after each one would leave no overlapping refreshes to merge.
    session.Client().Execute(QStringLiteral("ORDER"), order);
  }
  ASSERT_TRUE(session.Settle(60000));

  TKelTable* orders = session.Store().FindTable(QStringLiteral("ORDERS"));
  TKelTable* trades = session.Store().FindTable(QStringLiteral("TRADES"));
  const qint64 rows = orders->RecordCount() + trades->RecordCount();
  // At least, not exactly, since the demo market may hold orders of its own before the burst.
  EXPECT_GE(orders->RecordCount(), kOrders);
  EXPECT_GT(refreshedRows, 0);  // the replies did ask for refreshes
  // The limit grows in step with the table sizes: 800 rows in the two tables would allow 3200
  // reloaded ones. A full reload of ORDERS after each order would already take 1 + 2 + ... + 400 =
  // 80200 rows.
  EXPECT_LE(refreshedRows, 4 * rows);

  // Merging must delay a refresh, not lose the last one. If the final changes were never reloaded,
  // the row limit above would still hold, but the store's rows would differ from the simulator's
  // here.
  for (const auto& [table, columns] :
       {std::pair{orders, QStringList{QStringLiteral("ORDERNO"), QStringLiteral("STATUS"), QStringLiteral("BALANCE")}},
        std::pair{trades,
                  QStringList{QStringLiteral("TRADENO"), QStringLiteral("BUYSELL"), QStringLiteral("QUANTITY")}}}) {
    SCOPED_TRACE(table->Name().toStdString());
    EXPECT_EQ(TableSnapshot(table, columns),
              SimulatorSnapshot(market, table->Name(), columns, QStringLiteral("MB0001")));
  }
  session.Manager().RemoveListener(&listener);
}

// Guards: a smaller market (fewer tables and columns than the resources name)
// making the configuration fail instead of applying what the market has.
TEST(TEConfigModify, SmallMarketGetsWhatItHas)
{
  TTEMarketSession small(QStringLiteral("test-small.xml"));
  const TTESessionApplyResult& r = small.Result;
  EXPECT_EQ(r.Resources, L({"TECONFIGURATION05", "TECONFIGURATION10"}));
  // With a small market most checks could pass on an empty result, so at least one table must have
  // been modified and one column computed.
  EXPECT_FALSE(r.ModifiedTables.isEmpty());
  EXPECT_FALSE(r.ComputedColumns.isEmpty());
  for (const TTEDiagnostic& d : r.Diagnostics) {
    // Diagnostics are allowed here, but only those about something the market lacks. They are told
    // apart by the wording of the message, so a change to these texts has to be made here too.
    EXPECT_TRUE(d.Message.contains(QLatin1String("has no ")) || d.Message.contains(QLatin1String("no table")) ||
                d.Message.contains(QLatin1String("no master column")))
        << d.ToString().toStdString();
  }
}
