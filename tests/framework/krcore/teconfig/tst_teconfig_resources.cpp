/*
 * Checks the two embedded configuration resources, TECONFIGURATION05 and TECONFIGURATION10,
 * against expectations written out by hand. The fixture reads both once for the suite and adds
 * them to a TTEConfigSet; the tests then share these objects and must not change them. Most checks
 * look at one configuration, while the affected and packet tables are asked of the set, which
 * answers for both. NamesIn parses the raw XML a second time without the reader, so entries the
 * reader loses can be noticed. An intended change to a resource has to be matched in the lists and
 * counts here.
 */
#include "krTEConfigReader.h"
#include "krTestPrint.h"
#include "teconfig_print.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QXmlStreamReader>

namespace {

// Holds the parsed resources for all tests of the suite, so that they are not read again for each
// test.
class TEConfigResources : public ::testing::Test
{
protected:
  // Runs once, before the first test of the suite. The reader gets no text lookup, which is why
  // tests on captions compare the Key and not the resolved text.
  static void SetUpTestSuite()
  {
    TTEConfigReader reader;
    sConfig05 = new TTEConfig(reader.ReadFile(QStringLiteral(":/teconfig_test/TECONFIGURATION05")));
    sConfig10 = new TTEConfig(reader.ReadFile(QStringLiteral(":/teconfig_test/TECONFIGURATION10")));
    sSet = new TTEConfigSet;
    sSet->Add(*sConfig05);
    sSet->Add(*sConfig10);
  }
  // The set goes first, so it never outlives the configurations it was filled from.
  static void TearDownTestSuite()
  {
    delete sSet;
    delete sConfig10;
    delete sConfig05;
  }

  // The Name of every element directly under the resource's section (independent of the reader under test).
  static QStringList NamesIn(const char* resource, const char* section)
  {
    QFile f(QStringLiteral(":/teconfig_test/") + QLatin1String(resource));
    // Throws instead of returning an empty list, so a resource missing from the binary cannot pass
    // for a section without entries.
    if (!f.open(QIODevice::ReadOnly))
      throw std::runtime_error(std::string("no resource ") + resource);
    QStringList names;
    QXmlStreamReader xml(&f);
    // depth counts the open elements and inside holds the depth of the wanted section, or -1
    // outside it. With TE at 1 and ModifyTables at 2, a Table at 3 is inside + 1 and is collected,
    // while a Field at 4 is passed over.
    int depth = 0, inside = -1;
    // atEnd also turns true on a parsing error, so a malformed resource ends the loop with the
    // names found so far. Entries in XML comments arrive as comment tokens and are not counted.
    while (!xml.atEnd()) {
      xml.readNext();
      if (xml.isStartElement()) {
        ++depth;
        if (xml.name() == QLatin1String(section))
          inside = depth;
        else if (inside > 0 && depth == inside + 1)
          names << xml.attributes().value(QStringLiteral("Name")).toString();
      } else if (xml.isEndElement()) {
        // Compared before depth is lowered, because the closing tag of the section still belongs
        // to the section's own depth.
        if (depth == inside)
          inside = -1;
        --depth;
      }
    }
    return names;
  }

  // Gives a reference, so tests can chain calls on it. A missing table throws with its name
  // instead of leading to a null dereference. The reference points into c and is valid as long as
  // c is.
  static const TTETable& Modified(const TTEConfig& c, const char* name)
  {
    const TTETable* t = c.FindModifiedTable(QLatin1String(name));
    if (!t)
      throw std::runtime_error(std::string("no table ") + name);
    return *t;
  }

  // Null until SetUpTestSuite has run, so these must not be used to initialise anything at
  // namespace scope.
  static inline TTEConfig* sConfig05 = nullptr;
  static inline TTEConfig* sConfig10 = nullptr;
  static inline TTEConfigSet* sSet = nullptr;
};

}  // namespace

// Guards: a transcription slip that makes a resource malformed or uses an element or
// attribute outside the dialect.
TEST_F(TEConfigResources, BothLoadCleanIntoTheStoreTE)
{
  EXPECT_TRUE(sConfig05->Diagnostics.isEmpty()) << DumpDiagnostics(sConfig05->Diagnostics).toStdString();
  EXPECT_TRUE(sConfig10->Diagnostics.isEmpty()) << DumpDiagnostics(sConfig10->Diagnostics).toStdString();
  EXPECT_EQ(sConfig05->StoreName, QStringLiteral("TE"));
  EXPECT_EQ(sConfig10->StoreName, QStringLiteral("TE"));
  // Sections records the sections in the order they were met. TECONFIGURATION05 has just the two
  // modifying ones, TECONFIGURATION10 has all five in their expected order.
  EXPECT_EQ(sConfig05->Sections, (QList<TTESection>{TTESection::ModifyTables, TTESection::ModifyTransactions}));
  EXPECT_EQ(sConfig10->Sections,
            (QList<TTESection>{TTESection::Dictionaries, TTESection::CreateEnums, TTESection::CreateTables,
                               TTESection::ModifyTables, TTESection::ModifyTransactions}));
  // Every entry of the lists, none lost: each table and transaction the resource names is read, once.
  const struct
  {
    const char* Resource;
    const TTEConfig* Config;
  } resources[] = {{"TECONFIGURATION05", sConfig05}, {"TECONFIGURATION10", sConfig10}};
  for (const auto& r : resources) {
    SCOPED_TRACE(r.Resource);
    const QStringList tables = NamesIn(r.Resource, "ModifyTables");
    const QStringList transactions = NamesIn(r.Resource, "ModifyTransactions");
    // Without these two checks a misspelt section name would give empty lists, and the comparisons
    // below would have nothing to compare.
    EXPECT_FALSE(tables.isEmpty());
    EXPECT_FALSE(transactions.isEmpty());
    for (const QString& t : tables) {
      EXPECT_NE(r.Config->FindModifiedTable(t), nullptr) << "table " << t.toStdString();
    }
    QStringList read;
    for (const TTETransaction& t : r.Config->Transactions)
      read << t.Name;
    // The joined names compare content, order and number in one step, so a lost, doubled or moved
    // transaction shows up.
    EXPECT_EQ(read.join(QLatin1Char(' ')), transactions.join(QLatin1Char(' ')));
    // The loop above proves that the listed tables are present; the count adds that there are no
    // others.
    EXPECT_EQ(r.Config->ModifiedTables.size(), tables.size());
  }
}

// Guards: computed columns losing or altering their expression, type or requirements.
TEST_F(TEConfigResources, ComputedColumnsKeepTheirExpressions)
{
  // Expressions are compared literally, spaces included, so "PERMSCODE & 16 !=0" must keep its
  // uneven spacing. They are shown as they read after XML unescaping. The masks follow the column
  // names: PERMS14 tests 16384, which is 2 to the power 14, and PERMS4 tests 16, which is 2 to the
  // power 4.
  struct Case
  {
    bool In05;
    const char* Table;
    const char* Column;
    TTEDataType Type;
    // nullopt means that the resource gives no size, which is not the same as a size of 0.
    std::optional<int> Size;
    const char* Expression;
    QStringList Requires;
  } cases[] = {
      {true,
       "RM_TRDACC",
       "DISCOUNT",
       TTEDataType::Fixed,
       16,
       "IIF(GetIfExists('SPREAD_STATUS') = 'D', Null, SPREAD)",
       {}},
      {true, "RM_TRDACC_PRICERANGE", "SYS_VISIBLE", TTEDataType::Boolean, 1, "STATUS='A'", {}},
      {false, "USERCASH", "EFFCASHLIMIT", TTEDataType::Integer, 17, "IIF(CHECKLIMIT = 'Y', CASHLIMIT, Null)", {}},
      {false, "MM_STATS", "TOTALBUYTOMGF", TTEDataType::Integer, 10, "TotalBuy - BuyMGF",
       L({"MM_STATS.TOTALBUY", "MM_STATS.BUYMGF"})},
      {false, "FIRM_PERMS", "PERMS14", TTEDataType::Boolean, 1, "PERMSCODE & 16384 != 0", {}},
      {false, "USER_PERMS", "PERMS4", TTEDataType::Boolean, 1, "PERMSCODE & 16 !=0", {}},
      {false, "SEC_SETTLECODE_STATS", "SYS_VISIBLE", TTEDataType::Boolean, 1, "(NUMBIDS > 0) || (NUMOFFERS > 0)", {}},
      {false, "ASSETS", "GROUPNAME", TTEDataType::Char, 30, "Lookup('ASSETS','GROUPASSET','SHORTNAME')",
       L({"GROUPASSET"})},
      {false, "SECURITIES", "CENTRALRATE", TTEDataType::Price, std::nullopt, "CentralRate", {}},
      {false, "TRADES", "TRADEBS", TTEDataType::Char, 16, "str(TRADENO)+BUYSELL", {}},
      {false, "POSITIONS", "UNIFIEDPOOL", TTEDataType::Char, std::nullopt,
       "Lookup('BANKACC','BANKACCID','UNIFIEDPOOL')", L({"BANKACC.UNIFIEDPOOL"})},
      {false, "SEC_SETTLECODE", "UPDATETIME", TTEDataType::Time, std::nullopt, "SystemTime", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.Table) + "." + k.Column);
    // FindAdd searches the columns a table adds, as opposed to FindField, which the other tests
    // use for changes to existing columns.
    const TTEField* f = Modified(k.In05 ? *sConfig05 : *sConfig10, k.Table).FindAdd(QLatin1String(k.Column));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Type, k.Type);
    EXPECT_EQ(f->Size, k.Size);
    EXPECT_EQ(f->Expression, QString::fromUtf8(k.Expression));
    QStringList required;
    // Writes the parsed requirement back in the resource's notation: TABLE.COLUMN, or the bare
    // column when no table was given, as with GROUPASSET in ASSETS.
    for (const TTERequirement& r : f->Requires)
      required << (r.Table.isEmpty() ? r.Column : r.Table + QLatin1Char('.') + r.Column);
    EXPECT_EQ(required, k.Requires);
  }
  // Filled by code, not computed; requirements still kept so the applier can skip.
  const TTEField* clearing = Modified(*sConfig10, "TRDACC").FindAdd(QStringLiteral("CLEARINGBANKACCID"));
  ASSERT_NE(clearing, nullptr);
  EXPECT_FALSE(clearing->IsComputed());
  EXPECT_EQ(clearing->Requires.size(), 2);
  // Precision is checked apart from the list, for the one column where it matters here.
  EXPECT_EQ(Modified(*sConfig05, "RM_TRDACC").FindAdd(QStringLiteral("DISCOUNT"))->Precision, std::optional<int>(2));
}

// Guards: hidden, administrator-only and disabled marks or optional flags landing on the
// wrong columns.
TEST_F(TEConfigResources, ColumnMarksAsListed)
{
  // The lists are compared in order. Lookup columns such as BANKACCID.TEXT can be hidden like
  // ordinary ones and are reported under their full name.
  EXPECT_EQ(Modified(*sConfig05, "RM_TRDACC").HiddenColumns(), L({"SPREAD", "SPREAD_STATUS", "BANKACCID.TEXT"}));
  EXPECT_EQ(Modified(*sConfig05, "BANKACC_FULLCOVERED_LIMITS").HiddenColumns(),
            L({"LIMIT1", "LIMIT1SET", "LIMIT2", "LIMIT2SET", "BANKACCID.TEXT"}));
  // Administrator-only and disabled columns of the same table must stay in separate lists.
  EXPECT_EQ(Modified(*sConfig10, "BANKACC").AdminColumns(), L({"ALLOWDEFAULTPROC", "RMCHECKUTSL"}));
  EXPECT_EQ(Modified(*sConfig10, "BANKACC").DisabledColumns(), L({"REALACCOUNT", "DESCRIPTION"}));
  EXPECT_EQ(Modified(*sConfig10, "AUCTSTATS").DisabledColumns(),
            L({"DPVALINDICATORBUY", "DPVALINDICATORSELL", "DPORDERINDICATOR"}));

  const TTETable& secs = Modified(*sConfig10, "SECURITIES");
  // An added column can be optional and hidden at once; neither mark may displace the other.
  EXPECT_TRUE(secs.FindAdd(QStringLiteral("SETTLECODE"))->Optional);
  EXPECT_EQ(secs.FindAdd(QStringLiteral("SETTLECODE"))->Visible.Kind, TTEVisibility::Hidden);
  EXPECT_EQ(secs.FindField(QStringLiteral("LOTSIZE"))->Alias, QStringLiteral("LOTSIZE_INT"));
  EXPECT_EQ(secs.FindField(QStringLiteral("LAST"))->Renderer.Argument, QStringLiteral("CHANGE"));
  EXPECT_EQ(Modified(*sConfig10, "FIRM_PERMS").FindField(QStringLiteral("SECUNIQ"))->Visible.Table,
            QStringLiteral("SecUniq"));
  // "_LatName" is switched off in ASSETS while BOARDS sets LatName.
  EXPECT_TRUE(Modified(*sConfig10, "ASSETS").FindField(QStringLiteral("NAME"))->LatName.isEmpty());
  EXPECT_EQ(Modified(*sConfig10, "BOARDS").FindField(QStringLiteral("BOARDNAME"))->LatName, QStringLiteral("LATNAME"));
  // An explicit False, which has to be told apart from a Key attribute that is not given.
  EXPECT_EQ(Modified(*sConfig10, "RM_HOLD").FindField(QStringLiteral("ACCOUNT"))->Key, std::optional<bool>(false));
  // One column may have several entries in a table. FieldChanges returns them all, where FindField
  // gives a single one.
  EXPECT_EQ(Modified(*sConfig10, "REPORTS").FieldChanges(QStringLiteral("QUANTITY")).size(), 2);
  const TTETable& bankacc = Modified(*sConfig10, "BANKACC");
  // This list belongs to the table itself and is separate from the Optional flag of a single
  // field.
  EXPECT_EQ(bankacc.OptionalFields,
            L({"CLIENTCODE", "EARLYSETTLETIME", "TRADINGCLOSEDTIME", "DETAILS", "SUBDETAILS", "DESCRIPTION"}));
  EXPECT_EQ(bankacc.RefreshTime, std::optional<int>(5000));
  EXPECT_EQ(bankacc.CompleteLoad, std::optional<bool>(true));
  EXPECT_FALSE(Modified(*sConfig05, "U_HOLD_LIMITS").IsStored());
  EXPECT_TRUE(Modified(*sConfig05, "RM_TRDACC").IsStored());
  // RISK_ASSETS carries the interface name ASSETS, while a table named ASSETS is modified in the
  // same resource. The system index belongs to the RISK_ASSETS entry and is checked with it.
  EXPECT_EQ(Modified(*sConfig10, "RISK_ASSETS").IfaceName, QStringLiteral("ASSETS"));
  EXPECT_EQ(Modified(*sConfig10, "RISK_ASSETS").SystemIndex, std::optional<int>(1));
}

// Guards: lookups pointing at the wrong table, result or filter, or showing the code
// where the Parts say name only.
TEST_F(TEConfigResources, LookupsAsListed)
{
  // Shared by two cases, one from each resource, so both must spell the filter identically.
  const QString filter = QStringLiteral("(ASSETTYPE!='K') and (ASSETTYPE!='L')");
  // The array is filled when the test body runs, after the fixture has set the configuration
  // pointers. At namespace scope it would pick up null pointers.
  struct Case
  {
    const TTEConfig* Config;
    const char* Owner;
    // Says whether Owner is a transaction or a modified table; lookups exist on both and are found
    // through different calls.
    bool Transaction;
    const char* Name;
    const char* Table;
    const char* Field;
    const char* Result;
    QString Filter;
    bool ShowsSource;
  } cases[] = {
      {sConfig05, "RM_PRICERANGE_FIRM", false, "ASSET.TEXT", "ASSETS", "ASSET", "SHORTNAME", filter, true},
      {sConfig05, "RM_TRDACC", false, "ASSET.TEXT", "ASSETS", "ASSET", "SHORTNAME", QString(), true},
      {sConfig05, "RM_TRDACC", false, "FIRMID", "FIRMS", "FIRMID", "FIRMNAME", QString(), true},
      {sConfig10, "CURRENCY", false, "ASSET.TEXT", "ASSETS", "ASSET", "ASSET", filter, false},
      {sConfig10, "RM_HOLD_DETL", false, "ASSET2.TEXT", "ASSETS", "ASSET", "ASSET", "(ASSETTYPE='C')", true},
      {sConfig10, "ORDERS", false, "USERID.TEXT", "USERS", "USERID", "USERNAME", QString(), true},
      {sConfig10, "RM_HOLD", false, "RMPOSTYPE.TEXT", "RMPOSTYPE", "RMPOSTYPE", "Description", "(RMPOSTYPE='D')",
       false},
      {sConfig10, "ORDER", true, "SECCODE.TEXT", "SECUNIQ", "SECCODE", "SHORTNAME", QString(), false},
      {sConfig10, "OPR_ORDER", true, "USERFIRMID.TEXT", "USERS", "USERID", "USERNAME", QString(), true},
      {sConfig05, "RISK_USER_LOGOFF", true, "USERID.TEXT", "RISK_USERS", "USERID", "USERNAME", QString(), false},
      {sConfig05, "SET_RM_COLLATERAL", true, "ASSET.TEXT", "ASSETS", "ASSET", "SHORTNAME", QString(), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.Owner) + " " + k.Name);
    // The search goes by the lookup's own name, which can differ from the field it matches:
    // "ASSET2.TEXT" in RM_HOLD_DETL looks up ASSET.
    const TTELookup* l = k.Transaction
                             ? k.Config->FindTransaction(QLatin1String(k.Owner))->FindLookup(QLatin1String(k.Name))
                             : Modified(*k.Config, k.Owner).FindLookup(QLatin1String(k.Name));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->LookupTable, QLatin1String(k.Table));
    EXPECT_EQ(l->LookupField, QLatin1String(k.Field));
    // QString comparison is case-sensitive, so a result field written as "Description" must keep
    // its spelling.
    EXPECT_EQ(l->ResultField, QLatin1String(k.Result));
    // A null and an empty filter compare equal, so QString() in the list accepts either form of
    // "no filter".
    EXPECT_EQ(l->LookupFilter, k.Filter);
    // Two lookups alike in table, field and result can still differ here: ASSET.TEXT shows the
    // source in RM_TRDACC but not in SET_RM_COLLATERAL.
    EXPECT_EQ(l->ShowsSource(), k.ShowsSource);
  }
  // RISK_USER_LOGOFF has both a USERID and a USERID.TEXT lookup; the optional mark is expected on
  // the former.
  EXPECT_TRUE(
      sConfig05->FindTransaction(QStringLiteral("RISK_USER_LOGOFF"))->FindLookup(QStringLiteral("USERID"))->Optional);
  EXPECT_EQ(sConfig10->FindTransaction(QStringLiteral("NEGDEAL_SWAP"))->FindField(QStringLiteral("BUYSELL"))->Enum,
            QStringLiteral("TSwapOperation"));
  EXPECT_EQ(sConfig10->FindTransaction(QStringLiteral("ORDER"))->FindField(QStringLiteral("ACCOUNT"))->ValueSet,
            QStringLiteral("TrdAccs"));
}

// Guards: a transaction refreshing the wrong tables after its reply, per family.
TEST_F(TEConfigResources, AffectedTablesPerFamily)
{
  // The lists are compared in order as well as in content.
  const QStringList orders =
      L({"EXT_ORDERBOOK", "ORDERS", "TRADES", "POSITIONS", "SEC_POSITIONS", "USERCASH", "BANKACC"});
  // The same six tables as negdealWd, followed by NEGDEALBOOK and SEC_SETTLECODE_STATS.
  // Withdrawals are expected to leave those two out.
  const QStringList negdeals = L({"NEGDEALS", "TRADES", "POSITIONS", "SEC_POSITIONS", "USERCASH", "BANKACC",
                                  "NEGDEALBOOK", "SEC_SETTLECODE_STATS"});
  const QStringList negdealWd = L({"NEGDEALS", "TRADES", "POSITIONS", "SEC_POSITIONS", "USERCASH", "BANKACC"});
  // Groups the transactions that must share one list of affected tables. The family paired with an
  // empty list must refresh nothing.
  const std::pair<QStringList, QStringList> families[] = {
      {L({"ORDER", "ORDER_SWAP", "OPR_ORDER", "OPR_ORDER_SWAP", "WD_ORDERS", "WD_ORDERS_PKT", "WD_ORDER_BY_NUMBER"}),
       orders},
      {L({"NEGDEAL", "NEGDEAL_SWAP", "OPR_NEGDEAL", "OPR_NEGDEAL_SWAP", "COMPLEX_NEGDEAL", "COMPLEX_NEGDEAL_SWAP",
          "RISK_TRANSFER"}),
       negdeals},
      {L({"WD_NEGDEAL", "WD_NEGDEAL_BY_NUMBER"}), negdealWd},
      {L({"OPR_ENABLE_SET_LIMIT", "OPR_TRDACC_SUSP", "OPR_TRDACC_UNSUSP", "OPR_TRDACC_ORDERTYPE", "OPR_USER_PASSWORD",
          "SET_USER_PASSWORD"}),
       {}},
      {L({"SET_RM_COLLATERAL", "CLEAR_RM_COLLATERAL", "SET_RM_PRODUCT_SPREAD", "CLEAR_RM_COLLATERALPERCENT"}),
       L({"RM_TRDACC"})},
      {L({"OPR_SET_FIRM_FULLCOVERED"}), L({"FIRMS", "RISK_FIRMS"})},
      {L({"RISK_OPR_USER_LOGOFF", "RISK_USER_LOGOFF"}), L({"RISK_USERS"})},
  };
  for (const auto& [names, tables] : families)
    for (const QString& name : names) {
      SCOPED_TRACE(name.toStdString());
      // Proves that the name exists in the set. Otherwise a misspelt transaction in the family
      // with the empty list could pass, having no affected tables either.
      EXPECT_FALSE(sSet->TransactionEntries(name).isEmpty());
      EXPECT_EQ(sSet->AffectedTables(name), tables);
    }
  // Finds a transaction by interface name and system index instead of its own name:
  // OPR_USER_LOGOFF with index 1 leads to RISK_OPR_USER_LOGOFF.
  const TTETransaction* logoff = sConfig05->FindTransactionByIface(QStringLiteral("OPR_USER_LOGOFF"), 1);
  ASSERT_NE(logoff, nullptr);
  EXPECT_EQ(logoff->Name, QStringLiteral("RISK_OPR_USER_LOGOFF"));
}

// Guards: a packet table on a transaction that has none, or a missing one.
TEST_F(TEConfigResources, OnlyTheListedTransactionsHavePacketTables)
{
  // WD_ORDERS_PKT is left out on purpose of the check: its name suggests a packet, but it must not
  // be treated as one.
  const QSet<QString> packets = {
      "ORDER",          "ORDER_SWAP",  "NEGDEAL",          "NEGDEAL_SWAP",         "COMPLEX_TRANSFER", "OPR_ORDER",
      "OPR_ORDER_SWAP", "OPR_NEGDEAL", "OPR_NEGDEAL_SWAP", "OPR_COMPLEX_TRANSFER", "MESSAGE_SEND",     "SET_LIMIT1"};
  // Collects the listed names that were met. As a set it counts a transaction once even if both
  // resources contain it.
  QSet<QString> seen;
  for (const TTEConfig* c : {sConfig05, sConfig10})
    for (const QString& name : c->TransactionNames()) {
      SCOPED_TRACE(name.toStdString());
      const bool listed = packets.contains(name);
      EXPECT_EQ(sSet->IsPacketTransaction(name), listed);
      // The table name is the prefix plus the transaction, for example SYS_PKT_ORDER; other
      // transactions must give an empty name.
      EXPECT_EQ(sSet->PacketTable(name), listed ? QStringLiteral("SYS_PKT_") + name : QString());
      if (listed)
        seen.insert(name);
    }
  // The loop visits just the names present in the resources, so a listed transaction missing from
  // both would go unnoticed without this comparison.
  EXPECT_EQ(seen, packets);
}

// Guards: dictionaries, enumerations and created tables read wrongly, and commented-out
// entries of the resource taking effect.
TEST_F(TEConfigResources, DictionariesEnumerationsCreatedTables)
{
  const TTEDictionary* account = sConfig10->FindDictionary(QStringLiteral("Account"));
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(account->Number, std::optional<int>(2017));
  // A dictionary without a number is valid and must leave the value unset.
  EXPECT_EQ(sConfig10->FindDictionary(QStringLiteral("MatchRef"))->Number, std::nullopt);
  // The totals in this test catch surplus entries, which the searches by name cannot. They have to
  // be adjusted when the resource gains or loses an entry.
  EXPECT_EQ(sConfig10->Dictionaries.size(), 8);

  const TTEEnumType* valType = sConfig10->FindEnum(QStringLiteral("TValType"));
  ASSERT_NE(valType, nullptr);
  EXPECT_EQ(valType->Size, std::optional<int>(12));
  // The one-blank code must survive in the real resource too; trimming it would lose the value
  // with index 0.
  ASSERT_NE(valType->FindValue(QStringLiteral(" ")), nullptr);
  EXPECT_EQ(valType->FindValue(QStringLiteral(" "))->Index, std::optional<int>(0));
  // No value may have index 1. A value without an index passes, since an unset optional differs
  // from 1, and the code is printed to name the offender.
  for (const TTEEnumValue& v : valType->Values) {
    EXPECT_NE(v.Index, std::optional<int>(1)) << v.Const.toStdString();
  }
  // The code is mixed case and its key uses a different short form, so the key has to be taken
  // from the resource and cannot be built from the code.
  EXPECT_EQ(sConfig10->FindEnum(QStringLiteral("TFirmType"))->FindValue(QStringLiteral("TechCenter"))->ShortName.Key,
            QStringLiteral("Enum.FirmType.TC.ShortName"));
  EXPECT_EQ(sConfig10->FindEnum(QStringLiteral("TValParam"))->FindValue(QStringLiteral("QTY_ALGO"))->ShortName.Key,
            QStringLiteral("Enum.ValParam.QtyAlgo.ShortName"));
  EXPECT_EQ(sConfig10->FindEnum(QStringLiteral("TLimitType"))->Caption.Key, QStringLiteral("Enum.TLimitType.Caption"));
  // Checked both ways, so a reader that marked all enumerations alike would fail.
  EXPECT_TRUE(sConfig10->FindEnum(QStringLiteral("TSecTransferBuySell"))->Optional);
  EXPECT_FALSE(sConfig10->FindEnum(QStringLiteral("TSwapOperation"))->Optional);
  EXPECT_EQ(sConfig10->Enums.size(), 31);

  const TTETable* secuniq = sConfig10->FindCreatedTable(QStringLiteral("SECUNIQ"));
  ASSERT_NE(secuniq, nullptr);
  // Type is kept apart from Name and in its own spelling: the table SECUNIQ has the type SecUniq.
  EXPECT_EQ(secuniq->Type, QStringLiteral("SecUniq"));
  EXPECT_EQ(secuniq->BasedOn, QStringLiteral("SECURITIES"));
  EXPECT_EQ(secuniq->StaticData, std::optional<bool>(true));
  EXPECT_EQ(secuniq->FindField(QStringLiteral("SECNAME"))->LatName, QStringLiteral("LATNAME"));
  const TTETable* auct = sConfig10->FindCreatedTable(QStringLiteral("CBAUCTORDERS"));
  ASSERT_NE(auct, nullptr);
  // CBAUCTORDERS must not be stored, while SYS_BROKERREFS below must be, so both outcomes are
  // covered for created tables.
  EXPECT_FALSE(auct->IsStored());
  EXPECT_EQ(auct->FindField(QStringLiteral("LEVEL"))->Key, std::optional<bool>(true));
  EXPECT_EQ(auct->FindField(QStringLiteral("BUYSELL"))->Enum, QStringLiteral("TBuySell"));
  EXPECT_EQ(sConfig10->FindCreatedTable(QStringLiteral("SYS_BROKERREFS"))->Caption.Key,
            QStringLiteral("Table.SysBrokerRefs.Caption"));
  EXPECT_TRUE(sConfig10->FindCreatedTable(QStringLiteral("SYS_BROKERREFS"))->IsStored());
  EXPECT_NE(Modified(*sConfig10, "SYS_CUSTOMRISKPARAMS").FindLookup(QStringLiteral("ASSET")), nullptr);
  EXPECT_EQ(sConfig10->CreatedTables.size(), 7);

  // Switched off in the resource by comments.
  EXPECT_EQ(sConfig10->FindModifiedTable(QStringLiteral("ACCOUNT_BALANCE")), nullptr);
  EXPECT_EQ(sConfig10->FindModifiedTable(QStringLiteral("LIMITS")), nullptr);
  EXPECT_EQ(sConfig10->FindCreatedTable(QStringLiteral("SYS_PROVISION")), nullptr);
  EXPECT_EQ(sConfig10->FindEnum(QStringLiteral("TProvisionType")), nullptr);
  // Here a single lookup is switched off inside a live table: ORDERS itself loads and keeps its
  // USERID.TEXT lookup.
  EXPECT_EQ(Modified(*sConfig10, "ORDERS").FindLookup(QStringLiteral("USERFIRMID")), nullptr);
}
