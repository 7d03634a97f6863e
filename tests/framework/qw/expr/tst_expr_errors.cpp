// Expressions that do not compile, rows on which an expression fails, and
// the coercion of results to declared column types.

#include "test_expr_support.h"

#include "qwConsts.h"

using namespace exprtest;

namespace {

struct TLib
{
  TKelExpressionLibrary L;
  TLib() { RegisterBuiltinExprFunctions(L); }
};

}  // namespace

// Guards the reported position and reason of each kind of compile error:
// the configuration engine shows them with the resource and element.
TEST(ExprErrors, CompileErrorsCarryPositionAndReason)
{
  struct TCase
  {
    const char* Text;
    int Position;
    const char* Reason;
  };
  const TCase cases[] = {
      {"", 0, "empty expression"},
      {"   ", 0, "empty expression"},
      {"1 +", 3, "operand"},
      {"PERMSCODE & ", 12, "operand"},
      {"(1 + 2", 6, "')'"},
      {"IIF(1 = 1, 2", 12, "')'"},
      {"'abc", 0, "unterminated"},
      {"STATUS = 'A", 9, "unterminated"},
      {"NOSUCH + 1", 0, "unknown column 'NOSUCH'"},
      {"1 + NOSUCH", 4, "unknown column"},
      {"1 # 2", 2, "unexpected character '#'"},
      {"PERMSCODE | 2", 10, "unexpected character '|'"},
      {"1 2", 2, "after the end"},
      {"STATUS = 'A')", 12, "after the end"},
      {"Foo(1)", 0, "unknown function 'Foo'"},
      {"IIF(1, 2)", 0, "IIF takes 3"},
      {"ToYesNo(1, 2)", 0, "ToYesNo takes 1"},
      {"1 + ToValue(1)", 4, "ToValue takes 2"},
      {"Lookup('NOTABLE','BANKACCID','X')", 0, "unknown table 'NOTABLE'"},
      {"Lookup('BANKACC','NOKEY','UNIFIEDPOOL')", 0, "unknown column 'NOKEY'"},
      {"Lookup('BANKACC','BANKACCID','NORESULT')", 0, "no column 'NORESULT'"},
      {"Lookup(BANKACCID,'BANKACCID','UNIFIEDPOOL')", 0, "quoted name"},
      {"GetIfExists(STATUS)", 0, "quoted name"},
      {"Change(1 + LAST)", 0, "Change takes a column"},
      {"1 = and", 4, "operand"},
      {"12abc", 2, "malformed number"},
  };
  TFixture f;
  TLib lib;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TKelExprError error;
    EXPECT_FALSE(TKelExpression::TryCompile(QString::fromUtf8(c.Text), f.Fields, &error, lib.L));
    EXPECT_EQ(error.Position, c.Position) << error.Message().toStdString();
    EXPECT_NE(error.Reason.indexOf(QString::fromUtf8(c.Reason)), -1) << error.Message().toStdString();
  }
}

// Guards a stack overflow on deep expressions (found by fuzzing): nesting past
// the limit, by parentheses, prefix operators, call arguments or a long chain
// of operators over columns, is refused with a reason; shallower ones compile
// and evaluate.
TEST(ExprErrors, DeepNestingRefusedNotOverflowing)
{
  auto repeat = [](const char* piece, int n) {
    QString out;
    for (int i = 0; i < n; ++i)
      out += QLatin1String(piece);
    return out;
  };
  const struct
  {
    const char* Name;
    QString Text;
    bool Compiles;
  } cases[] = {
      {"parentheses", repeat("(", 100000) + "1" + repeat(")", 100000), false},
      {"minus signs", repeat("-", 100000) + "1", false},
      {"not", repeat("not ", 100000) + "1 = 1", false},
      {"call arguments", repeat("ToYesNo(", 5000) + "1" + repeat(")", 5000), false},
      {"column chain", "PERMSCODE" + repeat(" + PERMSCODE", 5000), false},
      {"constant chain folds", "1" + repeat(" + 1", 5000), true},
      {"shallow parentheses", repeat("(", 50) + "PERMSCODE" + repeat(")", 50), true},
      {"shallow column chain", "PERMSCODE" + repeat(" + PERMSCODE", 100), true},
  };
  TFixture f;
  TLib lib;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TKelExprError error;
    auto x = TKelExpression::TryCompile(c.Text, f.Fields, &error, lib.L);
    EXPECT_EQ(bool(x), c.Compiles) << error.Message().toStdString();
    if (x) {
      EXPECT_FALSE(VarIsClear(x->Evaluate(f.Row)));
    } else {
      EXPECT_NE(error.Reason.indexOf(QStringLiteral("nested")), -1) << error.Message().toStdString();
    }
  }
}

// Guards the raising form: the exception carries the text and the position.
TEST(ExprErrors, CompileRaises)
{
  TFixture f;
  TLib lib;
  try {
    TKelExpression::Compile("CASHLIMIT * (2", f.Fields, lib.L);
    FAIL() << "no exception";
  } catch (const EKelExpression& e) {
    EXPECT_EQ(e.Text(), QStringLiteral("CASHLIMIT * (2"));
    EXPECT_EQ(e.Error().Position, 14);
    EXPECT_NE(QString::fromUtf8(e.what()).indexOf("position 14"), -1) << e.what();
  }
}

// Guards per-row failure: a row the expression cannot answer gives Null,
// is flagged, never throws, and does not spoil the next row; a branch not
// taken does not fail the row.
TEST(ExprErrors, RowFailuresGiveNull)
{
  TLib lib;
  lib.L.Register("Boom", 0, 1,
                 [](const QVariantList&, const TKelExprRow*) -> QVariant { throw std::runtime_error("boom"); });
  struct TCase
  {
    const char* Text;
    bool Fails;
    QVariant Value;
  };
  const TCase cases[] = {
      {"1 / ZEROCOL", true, VarNull()},
      {"ToValuePct(LAST, ZEROCOL)", true, VarNull()},
      {"ASSET + 1", true, VarNull()},
      {"ASSET & 1 != 0", true, VarNull()},
      {"2.5 & 1", true, VarNull()},
      {"STARTTIME = 1", true, VarNull()},
      {"IIF(ASSET, 1, 2)", true, VarNull()},
      {"not ASSET", true, VarNull()},
      {"ASSET = 'USD' and ASSET", true, VarNull()},
      {"Change(ASSET)", true, VarNull()},
      {"SecondsBetween(ASSET, ENDTIME)", true, VarNull()},
      {"FirmTypeToStr(ASSET)", true, VarNull()},
      {"Boom()", true, VarNull()},
      {"Boom", true, VarNull()},
      {"1 + Boom(1)", true, VarNull()},
      {"IIF(1 = 1, 5, 1 / ZEROCOL)", false, qint64(5)},
      {"1 = 2 and 1 / ZEROCOL = 1", false, false},
      {"1 / 0", true, VarNull()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TFixture f;
    f.SetOld("ASSET", "EUR");
    auto x = TKelExpression::Compile(QString::fromUtf8(c.Text), f.Fields, lib.L);
    QVariant v;
    EXPECT_NO_THROW(v = x->Evaluate(f.Row));
    EXPECT_EQ(x->LastFailed(), c.Fails);
    EXPECT_TRUE(SameValue(v, c.Value));
  }
  // The same compiled expression answers the next good row.
  TKelExprFieldList fields(QStringList{"A", "B"});
  auto x = TKelExpression::Compile("A / B", fields, lib.L);
  TKelExprVectorRow bad, good;
  bad.Values = {1, 0};
  good.Values = {3, 2};
  EXPECT_TRUE(SameValue(x->Evaluate(bad), VarNull()));
  EXPECT_TRUE(SameValue(x->Evaluate(good), 1.5));
  EXPECT_FALSE(x->LastFailed());
}

// Guards the reused argument list of a call: a function that evaluates the
// same expression on another row while its own call is running (a lookup
// computing this column elsewhere) must not see its arguments overwritten.
TEST(ExprErrors, NestedEvaluationKeepsArguments)
{
  TLib lib;
  TKelExprFieldList fields(QStringList{"X"});
  const TKelExpression* self = nullptr;
  TKelExprVectorRow other;
  other.Values = {QVariant(2)};
  lib.L.Register("Nest", 1, 1, [&](const QVariantList& a, const TKelExprRow*) -> QVariant {
    if (a[0].toInt() == 1)
      self->Evaluate(other);
    return a[0];
  });
  auto x = TKelExpression::Compile("Nest(X) * 10", fields, lib.L);
  self = x.get();
  TKelExprVectorRow row;
  row.Values = {QVariant(1)};
  EXPECT_TRUE(SameValue(x->Evaluate(row), qint64(10)));
}

// Guards result typing: rounding of Fixed to its precision through the
// decimal routine (2.675 is 2.68, not 2.67), integer ranges, Null and
// unconvertible values staying Null, dates and times split from moments.
TEST(ExprCoerce, ToDeclaredTypes)
{
  struct TCase
  {
    const char* Name;
    QVariant Value;
    int Type;
    int Precision;
    QVariant Expected;
  };
  const QDateTime moment(QDate(2024, 3, 1), QTime(10, 15, 30));
  const TCase cases[] = {
      {"Fixed 2 of 2.675", 2.675, dtFixed, 2, 2.68},
      {"Fixed 2 of 1.005", 1.005, dtFixed, 2, 1.01},
      {"Fixed 2 of -1.005", -1.005, dtFixed, 2, -1.01},
      {"Fixed without precision", 1.23456, dtFixed, -1, 1.23456},
      {"Fixed of an integer", qint64(7), dtFixed, 2, 7.0},
      {"Price of text", QString("12.5"), dtPrice, -1, 12.5},
      {"Fixed of bool", true, dtFixed, 2, VarNull()},
      {"Integer of a half", 2.5, dtInteger, -1, 3},
      {"Integer of a negative half", -2.5, dtInteger, -1, -3},
      {"Integer of text", QString("12"), dtInteger, -1, 12},
      {"Integer of bool", true, dtInteger, -1, 1},
      {"Integer of bad text", QString("abc"), dtInteger, -1, VarNull()},
      {"Integer out of range", 1e12, dtInteger, -1, VarNull()},
      {"Largeint keeps 64 bits", 1e12, dtLargeint, -1, qint64(1000000000000)},
      {"Null stays Null", VarNull(), dtInteger, -1, VarNull()},
      {"Unassigned becomes Null", QVariant(), dtString, -1, VarNull()},
      {"String of a number", qint64(12), dtString, -1, "12"},
      {"String keeps a space", QString(" "), dtChar, -1, " "},
      {"Boolean of zero", 0, dtBoolean, -1, false},
      {"Boolean of a code", QString("Y"), dtBoolean, -1, VarNull()},
      {"Time of a moment", moment, dtTime, -1, QTime(10, 15, 30)},
      {"Date of a moment", moment, dtDate, -1, QDate(2024, 3, 1)},
      {"DateTime of a date", QDate(2024, 3, 1), dtDateTime, -1, QDateTime(QDate(2024, 3, 1), QTime(0, 0))},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_TRUE(SameValue(KelExprCoerce(c.Value, c.Type, c.Precision), c.Expected));
  }
}

// Guards the mapping of the configuration's type names.
TEST(ExprCoerce, TypeNames)
{
  EXPECT_EQ(KelExprTypeFromName("Integer", 9), dtInteger);
  EXPECT_EQ(KelExprTypeFromName("Integer", 17), dtLargeint);
  EXPECT_EQ(KelExprTypeFromName("Char", 1), dtChar);
  EXPECT_EQ(KelExprTypeFromName("char", 12), dtString);
  EXPECT_EQ(KelExprTypeFromName("Fixed", 16), dtFixed);
  EXPECT_EQ(KelExprTypeFromName("FloatPoint", 16), dtFloat);
  EXPECT_EQ(KelExprTypeFromName("Price"), dtPrice);
  EXPECT_EQ(KelExprTypeFromName("Boolean", 1), dtBoolean);
  EXPECT_EQ(KelExprTypeFromName("Time"), dtTime);
  EXPECT_EQ(KelExprTypeFromName("Nope"), dtUnknown);
}
