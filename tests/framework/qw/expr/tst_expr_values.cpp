// Values of expressions: operators, precedence, Null rules, functions and
// every computed column and filter the configuration resources carry.

#include "test_expr_support.h"

#include "qwConsts.h"

using namespace exprtest;

namespace {

// The clock installed in TLibraryFixture returns this fixed moment, so cases that use SystemTime
// can compare against one exact value instead of the running time.
const QDateTime kNow(QDate(2024, 3, 1), QTime(12, 30, 15));

// Stands in for the terminal's "CentralRate": answers a rate only for a
// positioned row, and only for a use without arguments.
class TRateLibrary : public TExpressionLibrary
{
public:
  int Get_Count() override { return 1; }
  QString Get_Items(int index) override { return index == 0 ? QStringLiteral("CentralRate") : QString(); }
  // The result is -1 to accept the use and 0 to refuse it. A null args pointer is refused as well
  // as a list with arguments, so a bare name has to arrive as an empty list; PackageLibrary shows
  // CentralRate(1) failing to compile because of this.
  qint16 Validate(int index, const QVariantList* args) override
  {
    return index == 0 && args && args->isEmpty() ? -1 : 0;
  }
  // Without a positioned row the result is left as the caller passed it, so a 90.25 in a test also
  // proves that the row was positioned during the call.
  void Evaluate(int index, const QVariantList&, QVariant& result) override
  {
    if (index == 0 && PositionedRow())
      result = 90.25;
  }
  // Lets PackageLibrary look at the positioned row from outside, to check that it is null again
  // once an evaluation has ended.
  const TKelExprRow* Positioned() const { return PositionedRow(); }
};

// GoogleTest builds a new fixture object for each test, so a rule installed in Lib by one test
// does not reach another. Functions relies on this: it replaces the firm-type text, while
// ConfigurationExpressions still expects the default "Member" for the same expression and row.
struct TLibraryFixture : ::testing::Test
{
  TKelExpressionLibrary Lib;
  // The fixture shares ownership of this object with Lib. PackageLibrary has to drop both
  // references before the object can die.
  std::shared_ptr<TRateLibrary> Rates = std::make_shared<TRateLibrary>();
  TLibraryFixture()
  {
    RegisterBuiltinExprFunctions(Lib);
    Lib.SetClock([] { return kNow; });
    Lib.AppendLibrary(Rates);
  }
};

// One expression with its expected value. Name and Text go into the failure trace, so a failing
// entry can be found in a long table.
struct TValueCase
{
  const char* Name;
  const char* Text;
  QVariant Expected;
  // Changes to the default row, as pairs of column name and value, for this case alone. The empty
  // default lets an entry that uses the row as it stands leave the member out.
  std::vector<std::pair<const char*, QVariant>> Set = {};
};

// Compiles and evaluates each case against its own new TFixture, so the values one case sets
// cannot leak into the next and the order of the entries does not matter. The library is passed by
// reference and shared by all cases of the call.
void RunCases(const TKelExpressionLibrary& lib, const std::vector<TValueCase>& cases)
{
  for (const TValueCase& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + ": " + c.Text);
    TFixture f;
    for (const auto& s : c.Set)
      f.Set(s.first, s.second);
    TKelExprError error;
    // The text is decoded as UTF-8 because one case holds Cyrillic literals. TryCompile reports a
    // failure through the error object, whose message the next check prints.
    auto x = TKelExpression::TryCompile(QString::fromUtf8(c.Text), f.Fields, &error, lib);
    // A failed ASSERT returns from RunCases, so an expression that does not compile hides the
    // results of the cases after it. A wrong value is only an EXPECT, and the loop goes on. The
    // early return also keeps the null pointer from being dereferenced below.
    ASSERT_TRUE(x) << error.Message().toStdString();
    EXPECT_TRUE(SameValue(x->Evaluate(f.Row), c.Expected));
  }
}

}  // namespace

// Guards operator precedence and associativity: a bit test read as
// PERMSCODE & (2 != 0), "and" not binding before "or", right-to-left minus.
TEST_F(TLibraryFixture, PrecedenceAndAssociativity)
{
  // The operands are picked so that a wrong grouping gives another result. "6 & 3 + 1" is (6 & 3)
  // + 1 = 3, while adding first would give 6 & 4 = 4. "10 - 4 - 3" is 3, not 10 - 1 = 9, and "12 /
  // 3 / 2" is 2, not 12 / 1.5 = 8. "1 = 1 or 1 = 2 and 1 = 2" is true, but reading it strictly
  // from left to right would give false. In the overflow case the left operand is the largest
  // qint64, so the sum is expected as the double 2^63.
  RunCases(Lib, {
                    {"bit test before compare", "PERMSCODE & 2 != 0", true},
                    {"bit test clear bit", "PERMSCODE & 1 != 0", false},
                    {"no blank before literal", "PERMSCODE & 16 !=0", false},
                    {"& binds like *", "6 & 3 + 1", qint64(3)},
                    {"* before +", "1 + 2 * 3", qint64(7)},
                    {"parentheses", "(1 + 2) * 3", qint64(9)},
                    {"minus is left-associative", "10 - 4 - 3", qint64(3)},
                    {"division is left-associative", "12 / 3 / 2", 2.0},
                    {"arithmetic before compare", "2 + 3 = 5", true},
                    {"and before or", "1 = 1 or 1 = 2 and 1 = 2", true},
                    {"and before or, left", "1 = 2 and 1 = 2 or 1 = 1", true},
                    {"not over a comparison", "not 1 = 2", true},
                    {"unary minus", "-2 + 5", qint64(3)},
                    {"|| before =", "'a' || 'b' = 'ab'", true},
                    {"keywords in any case", "1=1 AND NOT 2=3 Or 1=2", true},
                    {"mixed-case column", "permsCode & 4 != 0", true},
                    {"division gives a fraction", "7 / 2", 3.5},
                    {"integer overflow goes to double", "9223372036854775807 + 1", 9223372036854775808.0},
                });
}

// Guards the Null rules: operators on Null give Null, three-valued
// and/or, IIF taking its else branch on a Null condition.
TEST_F(TLibraryFixture, NullRules)
{
  // "and" and "or" give Null just where the missing value could change the outcome: false and Null
  // is false, true or Null is true, but true and Null stays Null. The last two cases pin the
  // second meaning of ||: between conditions it works as "or", so Null || true is true, whereas
  // NULLCOL || 'x' joins text and is Null. ToYesNo differs from the operators and answers "N" for
  // Null. GetIfExists must compile even though NOSUCH is no column.
  RunCases(Lib, {
                    {"arithmetic", "NULLCOL + 1", VarNull()},
                    {"Unassigned is no value either", "UNASSIGNEDCOL + 1 = 1", VarNull()},
                    {"comparison", "NULLCOL = NULLCOL", VarNull()},
                    {"concatenation", "NULLCOL || 'x'", VarNull()},
                    {"bit test", "NULLCOL & 1 != 0", VarNull()},
                    {"false and null", "1 = 2 and NULLCOL = 1", false},
                    {"null and false", "NULLCOL = 1 and 1 = 2", false},
                    {"true and null", "1 = 1 and NULLCOL = 1", VarNull()},
                    {"true or null", "NULLCOL = 1 or 1 = 1", true},
                    {"false or null", "1 = 2 or NULLCOL = 1", VarNull()},
                    {"not null", "not (NULLCOL = 1)", VarNull()},
                    {"IIF null condition", "IIF(NULLCOL = 'D', 1, 2)", qint64(2)},
                    {"IIF gives Null", "IIF(1 = 1, Null, 2)", VarNull()},
                    {"Null literal", "null", VarNull()},
                    {"ToYesNo of Null", "ToYesNo(NULLCOL)", "N"},
                    {"str of Null", "str(NULLCOL)", VarNull()},
                    {"GetIfExists of a missing column", "GetIfExists('NOSUCH')", VarNull()},
                    {"GetIfExists default", "GetIfExists('NOSUCH', 5)", qint64(5)},
                    {"GetIfExists present column", "GetIfExists('spread_status')", "D"},
                    {"conditions joined by || with Null", "(NULLCOL > 0) || (NUMOFFERS > 0)", true},
                    {"|| of false and Null", "(NULLCOL > 0) || (NUMBIDS > 0)", VarNull()},
                });
}

// Guards literals and comparisons: quote escaping, empty text against a
// space, text read as a number, exact case-sensitive text comparison.
TEST_F(TLibraryFixture, LiteralsAndComparisons)
{
  // Two texts compare as text, so 'abc' and 'ABC' differ, but a text against a number compares by
  // numeric value, as in '10' = 10. The || operator also accepts a number beside a text: TRADENO
  // 12345 and BUYSELL B give "12345B".
  RunCases(Lib, {
                    {"doubled quote", "'it''s'", "it's"},
                    {"empty text is not a space", "EMPTYTEXT = SPACE", false},
                    {"space equals space", "SPACE = ' '", true},
                    {"empty literal", "EMPTYTEXT = ''", true},
                    {"text is case-sensitive", "'abc' = 'ABC'", false},
                    {"text order", "'B' > 'A'", true},
                    {"Cyrillic text exactly", "'Рубль' = 'Рубль'", true},
                    {"text holding a number", "'10' = 10", true},
                    {"real literal", "1.5 + 1", 2.5},
                    {"exponent", "2e3", 2000.0},
                    {"integer against real", "3 = 3.0", true},
                    {"<> and !=", "(1 <> 2) and (1 != 2)", true},
                    {"<= >=", "(2 <= 2) and not (2 >= 3)", true},
                    {"+ joins text", "'AB' + 'C'", "ABC"},
                    {"|| joins text and numbers", "TRADENO || BUYSELL", "12345B"},
                });
}

// Guards each function against its definition.
TEST_F(TLibraryFixture, Functions)
{
  // The default row's TYPE is 2, so this rule answers "Bank" where the built-in text would be
  // "Member". The case for FirmTypeToStr therefore fails if the installed rule is ignored.
  Lib.SetFirmTypeText([](qint64 t) { return t == 0x2 ? QStringLiteral("Bank") : QStringLiteral("Other"); });
  // ToValue is the difference of its arguments and ToValuePct that difference in percent of the
  // second: LAST 11 against OPEN 10 gives 1, and against PrevWAPrice 10 gives 10 percent.
  // CURRENTVALUE 2050 against OPENVALUE 2100 gives -50 / 2100 * 100, about -2.38. SecondsBetween
  // keeps its sign, so swapped arguments give -90. The two LookupSecs cases differ in SECBOARD
  // alone, which shows that the code by itself does not choose the row.
  RunCases(
      Lib,
      {
          {"Lookup finds by this row's key", "Lookup('BANKACC','BANKACCID','UNIFIEDPOOL')", "Y"},
          {"Lookup without a match", "Lookup('BANKACC','BANKACCID','UNIFIEDPOOL')", VarNull(), {{"BANKACCID", "NONE"}}},
          {"Lookup of a Null key",
           "Lookup('BANKACC','BANKACCID','UNIFIEDPOOL')",
           VarNull(),
           {{"BANKACCID", VarNull()}}},
          {"LookupSecs matches board and code", "LookupSecs('FACEUNIT')", "USD"},
          {"LookupSecs on the other board", "LookupSecs('FACEUNIT')", "XXX", {{"SECBOARD", "CNGD"}}},
          {"IIF true branch", "IIF(CHECKLIMIT = 'Y', CASHLIMIT, Null)", qint64(1500000)},
          {"IIF false branch", "IIF(CHECKLIMIT = 'Y', CASHLIMIT, Null)", VarNull(), {{"CHECKLIMIT", "N"}}},
          {"ValueOf", "ValueOf(ASSET)", "USD"},
          {"ToYesNo true", "ToYesNo(BANKACCID=CLEARINGBANKACCID)", "Y"},
          {"ToYesNo false", "ToYesNo(BANKACCID=CLEARINGBANKACCID)", "N", {{"CLEARINGBANKACCID", "BA002"}}},
          {"FirmTypeToStr through the installed rule", "FirmTypeToStr(TYPE)", "Bank"},
          {"UserTypeToStr takes the role", "UserTypeToStr(USERTYPE, FIRMTYPE, GetIfExists('ROLE'))", "Trader"},
          {"ToValue", "ToValue(LAST, OPEN)", 1.0},
          {"ToValuePct", "ToValuePct(LAST, PrevWAPrice)", 10.0},
          {"ToValuePct below", "ToValuePct(CURRENTVALUE, OPENVALUE)", -2.380952380952381},
          {"str", "str(TRADENO)", "12345"},
          {"str of a real", "str(2.5)", "2.5"},
          {"SecondsBetween moments", "SecondsBetween(STARTTIME, ENDTIME)", qint64(90)},
          {"SecondsBetween backwards", "SecondsBetween(ENDTIME, STARTTIME)", qint64(-90)},
          {"SecondsBetween times of day",
           "SecondsBetween(STARTTIME, ENDTIME)",
           qint64(3600),
           {{"STARTTIME", QTime(9, 0)}, {"ENDTIME", QTime(10, 0)}}},
          {"SystemTime", "SystemTime", kNow},
          {"function names in any case", "TOYESNO(1 = 1) || tovalue(3, 1)", "Y2"},
      });
}

// Guards Change: the old value of the column must be read, and a new row
// (no earlier state) gives Null rather than the value itself.
TEST_F(TLibraryFixture, ChangeReadsTheEarlierValue)
{
  // No old value has been set at this point, so the first evaluation stands for a newly inserted
  // row. LAST is 11 throughout, and the same compiled expression is used for all three checks.
  TFixture f;
  auto x = TKelExpression::Compile("Change(LAST)", f.Fields, Lib);
  EXPECT_TRUE(SameValue(x->Evaluate(f.Row), VarNull()));
  f.SetOld("LAST", 10.5);
  EXPECT_TRUE(SameValue(x->Evaluate(f.Row), 0.5));
  // An old value equal to the current one must give 0, not Null: an unchanged price is different
  // from a price with no history.
  f.SetOld("LAST", 11.0);
  EXPECT_TRUE(SameValue(x->Evaluate(f.Row), 0.0));
}

// Guards every expression of the configuration resources (computed columns
// and lookup filters of the terminal and both plug-ins) against a row.
TEST_F(TLibraryFixture, ConfigurationExpressions)
{
  // Entries are named after the table and column that carry the expression. The default row's
  // PERMSCODE has bits 2, 4, 32 and 16384 set and 1, 8, 16, 64 and 32768 clear, so the PERMS cases
  // see both outcomes. The Change entries expect Null because the row has no earlier state.
  // Percentages can be checked by hand: LASTTOPREVPRICE is 11 against 8, 3 / 8 = 37.5. The
  // value-set filter tests two bits at once, 129 = 128 + 1, so TYPE 2 fails and TYPE 128 passes.
  RunCases(Lib,
           {
               {"ASSETS.SHORTNAME", "ValueOf(ASSET)", "USD"},
               {"ASSETS.GROUPNAME", "Lookup('ASSETS','GROUPASSET','SHORTNAME')", "Currencies"},
               {"RISK_ASSETS.GROUPNAME", "Lookup('RISK_ASSETS','GROUPASSET','SHORTNAME')", "Currencies"},
               {"AUCTSTATS.CURRCODE", "LookupSecs('FACEUNIT')", "USD"},
               {"AUCTSTATS.SETTLEDATE1", "LookupSecs('SETTLEDATE1')", QDate(2024, 3, 2)},
               {"AUCTSTATS.SETTLEDATE2", "LookupSecs('SETTLEDATE2')", QDate(2024, 3, 3)},
               {"AUCTSTATS.BASEPRICE", "LookupSecs('BASEPRICE')", 91.5},
               {"USTRADES.INSTRTYPE", "LookupSecs('INSTRTYPE')", "S"},
               {"BANKACC.FIRSTLEVEL", "ToYesNo(BANKACCID=CLEARINGBANKACCID)", "Y"},
               {"EXCHANGETURNOVER.TURNOVER", "TURNOVERBUY+TURNOVERSELL", qint64(1000)},
               {"PERMS0", "PERMSCODE & 1 != 0", false},
               {"PERMS1", "PERMSCODE & 2 != 0", true},
               {"PERMS2", "PERMSCODE & 4 != 0", true},
               {"PERMS3", "PERMSCODE & 8 != 0", false},
               {"PERMS4", "PERMSCODE & 16 !=0", false},
               {"PERMS5", "PERMSCODE & 32 != 0", true},
               {"PERMS6", "PERMSCODE & 64 != 0", false},
               {"PERMS14", "PERMSCODE & 16384 != 0", true},
               {"PERMS15", "PERMSCODE & 32768 != 0", false},
               {"PERMS15 set", "PERMSCODE & 32768 != 0", true, {{"PERMSCODE", 32768}}},
               {"FIRMS.TYPESTR", "FirmTypeToStr(TYPE)", "Member"},
               {"INDEXES.CURRENTCHANGE", "Change(CURRENTVALUE)", VarNull()},
               {"INDEXES.CURRENTTOLAST", "ToValue(CURRENTVALUE, LASTVALUE)", 50.0},
               {"INDEXES.CURRENTTOLASTPCT", "ToValuePct(CURRENTVALUE, LASTVALUE)", 2.5},
               {"INDEXES.CURRENTTOOPEN", "ToValue(CURRENTVALUE, OPENVALUE)", -50.0},
               {"INDEXES.CURRENTTOOPENPCT", "ToValuePct(CURRENTVALUE, OPENVALUE)", -2.380952380952381},
               {"MM_STATS.TOTALBUYTOMGF", "TotalBuy - BuyMGF", qint64(30)},
               {"MM_STATS.TOTALSELLTOMGF", "TotalSell - SellMGF", qint64(-5)},
               {"POSITIONS.UNIFIEDPOOL", "Lookup('BANKACC','BANKACCID','UNIFIEDPOOL')", "Y"},
               {"POSITIONS.FIRSTLEVEL", "Lookup('BANKACC','BANKACCID','FIRSTLEVEL')", "N"},
               {"USERS.TYPESTR", "UserTypeToStr(USERTYPE, FIRMTYPE, GetIfExists('ROLE'))", "Trader"},
               {"RM_HOLD.NETTO", "CREDIT+DEBIT", 60.25},
               {"RM_HOLD.BALANCE", "CREDITBALANCE+DEBITBALANCE", 6.0},
               {"RM_HOLD_DETL.ASSET1BALANCE", "ASSET1CREDITBALANCE+ASSET1DEBITBALANCE", 4.0},
               {"RM_HOLD_DETL.ASSET1TODAYDEBIT", "ASSET1VALUEDEBIT-ASSET1DEBITBALANCE", -2.0},
               {"RM_HOLD_DETL.ASSET1TODAYCREDIT", "ASSET1VALUECREDIT-ASSET1CREDITBALANCE", 4.0},
               {"RM_HOLD_DETL.ASSET2BALANCE", "ASSET2CREDITBALANCE+ASSET2DEBITBALANCE", 4.0},
               {"RM_HOLD_DETL.ASSET2TODAYDEBIT", "ASSET2VALUEDEBIT-ASSET2DEBITBALANCE", -0.5},
               {"RM_HOLD_DETL.ASSET2TODAYCREDIT", "ASSET2VALUECREDIT-ASSET2CREDITBALANCE", 1.5},
               {"RM_POSN.VALUE", "VALUECREDIT+VALUEDEBIT", 5.0},
               {"RM_POSN.PLANNED", "VALUEBUY+VALUESELL", qint64(5)},
               {"SEC_SETTLECODE.UPDATETIME", "SystemTime", kNow},
               {"SEC_SETTLECODE_STATS.SYS_VISIBLE", "(NUMBIDS > 0) || (NUMOFFERS > 0)", true},
               {"SYS_VISIBLE with no quotes", "(NUMBIDS > 0) || (NUMOFFERS > 0)", false, {{"NUMOFFERS", 0}}},
               {"SECURITIES.LASTTOOPEN", "ToValue(LAST, OPEN)", 1.0},
               {"SECURITIES.LASTCHANGE", "Change(LAST)", VarNull()},
               {"SECURITIES.WAPRICECHANGE", "Change(WAPRICE)", VarNull()},
               {"SECURITIES.LASTTOPREVWAPRICE", "ToValuePct(LAST, PrevWAPrice)", 10.0},
               {"SECURITIES.LASTTOPREVPRICE", "ToValuePct(LAST, PrevPrice)", 37.5},
               {"SECURITIES.INSTRTYPE", "Lookup('INSTRUMENTS','INSTRID','INSTRTYPE')", "S"},
               {"SECURITIES.CENTRALRATE", "CentralRate", 90.25},
               {"SECURITIES.INSTRFWD", "Lookup('INSTRUMENTS','INSTRID','INSTRFWD')", "Y", {{"INSTRID", "SWP"}}},
               {"TRADETIME.GROUPTYPE", "Lookup('TRDTIMETYPES','TYPE','GROUPTYPE')", "G", {{"TYPE", "X"}}},
               {"TRADETIME.CONFIRMATION", "Lookup('TRDTIMETYPES','TYPE','CONFIRMATION')", "Y", {{"TYPE", "X"}}},
               {"TRADES.TRANSFEROP", "ValueOf(BUYSELL)", "B"},
               {"TRADES.TRADEBS", "str(TRADENO)+BUYSELL", "12345B"},
               {"USERCASH.EFFCASHLIMIT", "IIF(CHECKLIMIT = 'Y', CASHLIMIT, Null)", qint64(1500000)},
               {"RM_TRDACC.DISCOUNT status D", "IIF(GetIfExists('SPREAD_STATUS') = 'D', Null, SPREAD)", VarNull()},
               {"RM_TRDACC.DISCOUNT other status",
                "IIF(GetIfExists('SPREAD_STATUS') = 'D', Null, SPREAD)",
                0.25,
                {{"SPREAD_STATUS", "A"}}},
               {"RM_TRDACC_PRICERANGE.SYS_VISIBLE", "STATUS='A'", true},
               {"RM_TRDACC_PRICERANGE.SYS_VISIBLE off", "STATUS='A'", false, {{"STATUS", "S"}}},
               {"ASSET lookup filter", "(ASSETTYPE!='K') and (ASSETTYPE!='L')", true},
               {"ASSET lookup filter rejects", "(ASSETTYPE!='K') and (ASSETTYPE!='L')", false, {{"ASSETTYPE", "L"}}},
               {"RMPOSTYPE lookup filter", "(RMPOSTYPE='D')", true},
               {"ASSET2 lookup filter", "(ASSETTYPE='C')", true},
               {"firm view restriction", "FIRMID='MC0001'", true},
               {"counterparty value-set filter", "TYPE & 129 != 0", false},
               {"counterparty value-set filter admits", "TYPE & 129 != 0", true, {{"TYPE", 128}}},
               {"RFS AUCTIONS.DURATION", "SecondsBetween(STARTTIME, ENDTIME)", qint64(90)},
               {"ALGOORDERS.MATCHEDQUANTITY", "QUANTITY-BALANCE", qint64(750)},
               {"BOARDS.ORDERMETHODS", "3", qint64(3)},
           });
}

// Guards DISCOUNT on a table without SPREAD_STATUS: it must compile and
// show the spread, not fail on the missing column.
TEST_F(TLibraryFixture, DiscountWithoutSpreadStatus)
{
  // The list holds SPREAD alone, so GetIfExists gives Null, the comparison with 'D' is Null too,
  // and IIF takes its else branch, which reads 0.75.
  TKelExprFieldList fields(QStringList{"SPREAD"});
  TKelExprVectorRow row;
  // Values are matched to the field list by position, so their order must follow the names given
  // to TKelExprFieldList.
  row.Values = {0.75};
  auto x = TKelExpression::Compile("IIF(GetIfExists('SPREAD_STATUS') = 'D', Null, SPREAD)", fields, Lib);
  EXPECT_TRUE(SameValue(x->Evaluate(row), 0.75));
}

// Guards the default firm-type text: the trading bit beside the member bits
// names a member, not the exchange; alone it still names the exchange.
TEST_F(TLibraryFixture, DefaultFirmTypeText)
{
  // Combined bits show which one wins: 3 = 2 + 1 reads as "Member" and 65 = 64 + 1 as
  // "CentralBank", while 1, 128 and 129 = 128 + 1 all read as "Exchange". Zero, with no bit set,
  // gives "Unknown".
  const struct
  {
    qint64 Type;
    const char* Text;
  } cases[] = {{3, "Member"},     {2, "Member"},       {1, "Exchange"}, {128, "Exchange"},
               {129, "Exchange"}, {65, "CentralBank"}, {8, "Investor"}, {0, "Unknown"}};
  TKelExprFieldList fields(QStringList{"TYPE"});
  auto x = TKelExpression::Compile("FirmTypeToStr(TYPE)", fields, Lib);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Type);
    TKelExprVectorRow row;
    row.Values = {c.Type};
    EXPECT_EQ(x->Evaluate(row).toString(), QString::fromLatin1(c.Text));
  }
}

// Guards the package library interface: a bare "CentralRate" validates with
// an empty list, wins over a column of the same name, never keeps the row
// past its evaluation, and answers Null once the library is removed.
TEST_F(TLibraryFixture, PackageLibrary)
{
  TFixture f;
  TKelExprError error;
  // One argument makes Validate return 0, which must surface as a compile error and not as a Null
  // at evaluation.
  EXPECT_FALSE(TKelExpression::TryCompile("CentralRate(1)", f.Fields, &error, Lib));
  EXPECT_NE(error.Reason.indexOf("CentralRate"), -1) << error.Message().toStdString();
  auto x = TKelExpression::Compile("CentralRate", f.Fields, Lib);
  // An empty list shows that the name was bound to the library and not to a column; a column would
  // appear here as a field the expression reads.
  EXPECT_TRUE(x->ReadFields().isEmpty());
  EXPECT_TRUE(SameValue(x->Evaluate(f.Row), 90.25));
  EXPECT_EQ(Rates->Positioned(), nullptr);
  // Empty parentheses and another letter case must reach the same function as the bare name.
  auto y = TKelExpression::Compile("centralrate()", f.Fields, Lib);
  EXPECT_TRUE(SameValue(y->Evaluate(f.Row), 90.25));

  // The weak pointer observes the library without keeping it alive.
  std::weak_ptr<TRateLibrary> weak = Rates;
  Lib.RemoveLibrary(Rates);
  Rates.reset();
  // Both x and y still exist here, so expiry proves that neither the compiled expressions nor Lib
  // hold an owning reference after RemoveLibrary and the reset.
  EXPECT_TRUE(weak.expired());
  // This expression was compiled while the library was installed. Evaluating it now must notice
  // the removal and give Null instead of calling the destroyed object.
  EXPECT_TRUE(SameValue(x->Evaluate(f.Row), VarNull()));
}

// Guards the dependency lists the store uses to decide what to recompute.
TEST_F(TLibraryFixture, ReadFieldsAndTables)
{
  TFixture f;
  // Indexes are looked up by name, so the expectations do not depend on where the support fixture
  // places its columns.
  const int check = f.Fields.FieldIndex("CHECKLIMIT"), cash = f.Fields.FieldIndex("CASHLIMIT"),
            bank = f.Fields.FieldIndex("BANKACCID"), board = f.Fields.FieldIndex("SECBOARD"),
            code = f.Fields.FieldIndex("SECCODE");
  auto a = TKelExpression::Compile("IIF(CHECKLIMIT = 'Y', CASHLIMIT, Null) + CASHLIMIT", f.Fields, Lib);
  // CASHLIMIT occurs twice in the text but is listed once, and the list is in ascending index
  // order, hence min and max.
  EXPECT_EQ(a->ReadFields(), (QList<int>{std::min(check, cash), std::max(check, cash)}));
  auto b = TKelExpression::Compile("Lookup('BANKACC','BANKACCID','FIRSTLEVEL')", f.Fields, Lib);
  // The field listed is this row's BANKACCID, which supplies the key. The looked-up column
  // FIRSTLEVEL belongs to the other table, so that table is reported through ReadTables.
  EXPECT_EQ(b->ReadFields(), QList<int>{bank});
  EXPECT_EQ(b->ReadTables(), QStringList{"BANKACC"});
  auto c = TKelExpression::Compile("LookupSecs('FACEUNIT')", f.Fields, Lib);
  // The text names neither column, yet both must be listed: LookupSecs takes its key from this
  // row's SECBOARD and SECCODE, and a change of either can select another security.
  EXPECT_EQ(c->ReadFields(), (QList<int>{std::min(board, code), std::max(board, code)}));
  auto d = TKelExpression::Compile("2 * 3 + 1", f.Fields, Lib);
  EXPECT_TRUE(d->IsConstant());
}

// Guards compile-once: evaluation must not need the resolver (it is gone)
// and must follow the row's values, not values seen at compile time.
TEST_F(TLibraryFixture, CompiledOnceEvaluatedPerRow)
{
  // Declared outside the block so that the expression outlives the field list it was compiled
  // with.
  std::unique_ptr<TKelExpression> x;
  {
    TKelExprFieldList fields(QStringList{"A", "PERMSCODE"});
    x = TKelExpression::Compile("IIF(permscode & 2 != 0, a + 1, a - 1)", fields, Lib);
  }
  TKelExprVectorRow row;
  // Each entry is {A, PERMSCODE} and the expected result. For {10, 2} the bit is set and 10 + 1 =
  // 11; for {10, 1} it is clear and 10 - 1 = 9; for {-5, 3}, 3 & 2 = 2, so -5 + 1 = -4.
  const std::vector<std::pair<std::pair<int, int>, qint64>> rows{{{10, 2}, 11}, {{10, 1}, 9}, {{-5, 3}, -4}};
  for (const auto& r : rows) {
    // The row object is reused with new values, so a result remembered from the previous pass
    // would show up as a mismatch.
    row.Values = {r.first.first, r.first.second};
    EXPECT_TRUE(SameValue(x->Evaluate(row), r.second));
  }
}
