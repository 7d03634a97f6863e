// Computed columns and filters installed on tables of a store.

#include "test_expr_support.h"

#include "qwConsts.h"
#include "qwExpressionData.h"

using namespace exprtest;

namespace {

struct TStoreFixture : ::testing::Test
{
  TKelStore Store{"EXPRTEST"};
  TKelTable* BankAcc = Store.CreateTable(
      "BANKACC", {{"BANKACCID", dtString, 12}, {"UNIFIEDPOOL", dtChar, 1}, {"FIRSTLEVEL", dtChar, 1}}, {"BANKACCID"});
  TKelTable* Positions =
      Store.CreateTable("POSITIONS", {{"FIRMID", dtString, 12}, {"BANKACCID", dtString, 12}, {"CURRCODE", dtString, 4}},
                        {"FIRMID", "BANKACCID", "CURRCODE"});
  TKelTable* TrdAcc = Store.CreateTable(
      "RM_TRDACC", {{"ACCOUNT", dtString, 12}, {"SPREAD", dtFixed}, {"SPREAD_STATUS", dtChar, 1}}, {"ACCOUNT"});
  TKelTable* Securities = Store.CreateTable(
      "SECURITIES", {{"SECBOARD", dtString, 4}, {"SECCODE", dtString, 12}, {"LAST", dtPrice}}, {"SECBOARD", "SECCODE"});
};

}  // namespace

// Guards Lookup through the store: the key of the looked-up table finds the
// row, and a row whose key is not there gives Null.
TEST_F(TStoreFixture, LookupColumnThroughTheStore)
{
  BankAcc->ApplyRow({"BA1", "Y", "N"});
  BankAcc->ApplyRow({"BA2", "N", "Y"});
  TKelColumn* pool = Positions->AddColumn({"UNIFIEDPOOL", dtChar, 1});
  KelExprInstall(pool, "Lookup('BANKACC','BANKACCID','UNIFIEDPOOL')");
  const quint32 a = Positions->ApplyRow({"MC1", "BA2", "USD", QVariant()});
  const quint32 b = Positions->ApplyRow({"MC1", "BA9", "USD", QVariant()});
  EXPECT_TRUE(SameValue(Positions->Record(a).Value(pool->Index()), "N"));
  EXPECT_TRUE(SameValue(Positions->Record(b).Value(pool->Index()), VarNull()));
}

// Guards Lookup by the looked-up table's key, searched in place: the typed
// and the variant evaluation both answer the found row's current value,
// Null for a missing or Null key, and follow a change and a deletion of the
// found row, also inside an operator.
TEST_F(TStoreFixture, LookupByKeyFollowsTheLookedUpRow)
{
  BankAcc->ApplyRow({"BA1", "Y", "N"});
  TKelTableExprResolver resolver(Positions);
  auto level = TKelExpression::Compile("Lookup('BANKACC','BANKACCID','FIRSTLEVEL')", resolver);
  auto pooled = TKelExpression::Compile("Lookup('BANKACC','BANKACCID','UNIFIEDPOOL') = 'Y'", resolver);
  const quint32 known = Positions->ApplyRow({"MC1", "BA1", "USD"});
  const quint32 unknown = Positions->ApplyRow({"MC1", "BA9", "USD"});
  const quint32 none = Positions->ApplyRow({"MC2", VarNull(), "USD"});
  const auto check = [&](const char* moment, const QVariant& level1, const QVariant& pooled1) {
    const struct
    {
      quint32 Row;
      QVariant Level, Pooled;
    } cases[] = {{known, level1, pooled1}, {unknown, VarNull(), VarNull()}, {none, VarNull(), VarNull()}};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(moment) + ", row " + std::to_string(c.Row));
      const TKelRecord record = Positions->Record(c.Row);
      const TKelRecordExprRow row(record);
      EXPECT_TRUE(SameValue(level->Evaluate(row), c.Level));
      EXPECT_TRUE(SameValue(level->EvaluateByVariants(row), c.Level));
      EXPECT_TRUE(SameValue(level->EvaluateAs(row, dtChar), c.Level));
      EXPECT_TRUE(SameValue(pooled->Evaluate(row), c.Pooled));
      EXPECT_TRUE(SameValue(pooled->EvaluateByVariants(row), c.Pooled));
    }
  };
  check("as loaded", "N", true);
  BankAcc->ApplyRow({"BA1", "N", "Y"});
  check("after a change", "Y", false);
  BankAcc->ApplyDelete({"BA1"});
  check("after the deletion", VarNull(), VarNull());
  BankAcc->ApplyRow({"BA1", "Y", "Y"});
  check("inserted again", "Y", true);
}

// Guards DISCOUNT as a Fixed column with precision 2: the Null of status
// "D", and the spread rounded to the declared decimals otherwise.
TEST_F(TStoreFixture, DiscountCoercedToItsColumn)
{
  TKelColumn* discount = TrdAcc->AddColumn({"DISCOUNT", dtFixed, 16});
  KelExprInstall(discount, "IIF(GetIfExists('SPREAD_STATUS') = 'D', Null, SPREAD)", 2);
  const quint32 d = TrdAcc->ApplyRow({"T1", 0.125, "D", QVariant()});
  const quint32 a = TrdAcc->ApplyRow({"T2", 0.125, "A", QVariant()});
  EXPECT_TRUE(SameValue(TrdAcc->Record(d).Value(discount->Index()), VarNull()));
  EXPECT_TRUE(SameValue(TrdAcc->Record(a).Value(discount->Index()), 0.13));
  // An update of the status recomputes the column.
  TrdAcc->ApplyRow({"T2", 0.125, "D"});
  EXPECT_TRUE(SameValue(TrdAcc->Record(a).Value(discount->Index()), VarNull()));
}

// Guards installation of a text that does not compile: it raises with the
// position and leaves the column without a computed value.
TEST_F(TStoreFixture, BadExpressionLeavesTheColumn)
{
  TKelColumn* c = TrdAcc->AddColumn({"BAD", dtFixed, 16});
  EXPECT_THROW(KelExprInstall(c, "SPREAD * (2"), EKelExpression);
  EXPECT_FALSE(c->IsComputed());
}

// Guards filters: only rows where the expression holds pass; Null does not.
TEST_F(TStoreFixture, Filter)
{
  auto accept = KelExprFilter(TrdAcc, "SPREAD_STATUS='A'");
  const quint32 a = TrdAcc->ApplyRow({"T1", 1.0, "A"});
  const quint32 s = TrdAcc->ApplyRow({"T2", 1.0, "S"});
  const quint32 n = TrdAcc->ApplyRow({"T3", 1.0, VarNull()});
  EXPECT_TRUE(accept(TrdAcc->Record(a)));
  EXPECT_FALSE(accept(TrdAcc->Record(s)));
  EXPECT_FALSE(accept(TrdAcc->Record(n)));
}

// Guards Change on a stored row: the earlier value of the column is the
// one before this update, and a new row has none.
TEST_F(TStoreFixture, ChangeOfAStoredColumn)
{
  TKelColumn* change = Securities->AddColumn({"LASTCHANGE", dtPrice});
  KelExprInstall(change, "Change(LAST)");
  const quint32 r = Securities->ApplyRow({"CETS", "USD", 10.0});
  EXPECT_TRUE(SameValue(Securities->Record(r).Value(change->Index()), VarNull()));
  Securities->ApplyRow({"CETS", "USD", 10.5});
  EXPECT_TRUE(SameValue(Securities->Record(r).Value(change->Index()), 0.5));
}

// Guards the row handed to a package function: it is the record evaluated.
TEST_F(TStoreFixture, PackageFunctionSeesTheRecord)
{
  TKelExpressionLibrary lib;
  RegisterBuiltinExprFunctions(lib);
  lib.Register("RowBoard", 0, 0, [](const QVariantList&, const TKelExprRow* row) -> QVariant {
    const TKelRecord* r = KelExprRecord(row);
    return r ? r->Value(QStringLiteral("SECBOARD")) : VarNull();
  });
  TKelColumn* c = Securities->AddColumn({"BOARDCOPY", dtString, 4});
  KelExprInstall(c, "RowBoard", -1, lib);
  const quint32 r = Securities->ApplyRow({"CNGD", "EUR", 1.0});
  EXPECT_TRUE(SameValue(Securities->Record(r).Value(c->Index()), "CNGD"));
}

// Guards Lookup into a table whose key has several columns: the table is
// searched by the named column (first live row), and a deleted row is skipped.
TEST_F(TStoreFixture, LookupWithoutOneColumnKey)
{
  const quint32 gone = Positions->ApplyRow({"MC1", "BA1", "EUR"});
  Positions->ApplyRow({"MC2", "BA1", "USD"});
  Positions->Delete(gone);
  TKelColumn* c = BankAcc->AddColumn({"ANYCURR", dtString, 4});
  KelExprInstall(c, "Lookup('POSITIONS','BANKACCID','CURRCODE')");
  const quint32 r = BankAcc->ApplyRow({"BA1", "Y", "N"});
  EXPECT_TRUE(SameValue(BankAcc->Record(r).Value(c->Index()), "USD"));
}
