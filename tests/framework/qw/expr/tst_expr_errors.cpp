// Expressions that do not compile, rows on which an expression fails, and
// the coercion of results to declared column types.

#include "test_expr_support.h"

#include "qwConsts.h"
#include "qwData.h"
#include "qwExpression_p.h"

#include "krRound.h"

#include <cmath>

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

namespace {

// A row that hands out copies only, as a store record does.
class TCopyRow : public TKelExprRow
{
public:
  explicit TCopyRow(const TKelExprVectorRow& r) : fRow(r) {}
  QVariant FieldValue(int index) const override { return fRow.FieldValue(index); }

private:
  const TKelExprVectorRow& fRow;
};

// Exactly the same value: type and content, Null and Unassigned apart.
::testing::AssertionResult Identical(const QVariant& a, const QVariant& b)
{
  if (a.typeId() == b.typeId() && (VarIsClear(a) || a == b))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << Show(a) << " against " << Show(b);
}

}  // namespace

// Guards the typed evaluation against the variant rules it stands in for:
// Null and Unassigned, integers of both widths against doubles, overflow
// into doubles, text read as numbers, text compared against constants,
// bools, stored types it leaves to the variant rules, failures, and the
// coercion to column types, on rows read in place and rows read by copy.
TEST(ExprTyped, SameAsTheVariantPath)
{
  TKelExprFieldList fields(
      QStringList{"I", "L", "D", "Z", "W", "T", "S", "B", "N", "U", "SH", "UI", "DT", "NAN", "MAXL", "MINL", "E"});
  TKelExprVectorRow full, empty, other;
  full.Values = {QVariant(7),
                 QVariant(qint64(-3)),
                 QVariant(2.5),
                 QVariant(0),
                 QVariant(3.0),
                 QVariant(QString("10")),
                 QVariant(QString("abc")),
                 QVariant(true),
                 VarNull(),
                 QVariant(),
                 QVariant::fromValue(short(4)),
                 QVariant(3u),
                 QVariant(QDate(2024, 3, 1)),
                 QVariant(std::nan("")),
                 QVariant(std::numeric_limits<qint64>::max()),
                 QVariant(std::numeric_limits<qint64>::min()),
                 QVariant(QString())};
  empty.Values.assign(full.Values.size(), VarNull());
  empty.Values[1] = QVariant();
  other = full;
  other.Values[0] = QVariant(0);
  other.Values[2] = QVariant(-0.5);
  other.Values[6] = QVariant(QString("Abc"));
  other.Values[7] = QVariant(false);
  other.Values[5] = QVariant(QString("x1"));
  const char* const texts[] = {
      "I + L",
      "I + D",
      "D * D",
      "L - I",
      "I * L",
      "MAXL + 1",
      "MAXL * 2",
      "MINL - 1",
      "-MINL",
      "-I",
      "-D",
      "-T",
      "-B",
      "-N",
      "I / Z",
      "D / I",
      "I / 2",
      "I & 6",
      "D & 1",
      "W & 2",
      "T + 1",
      "T + S",
      "S + 1",
      "S = 'abc'",
      "S <> 'abc'",
      "S < 'abd'",
      "S >= 'ab'",
      "S = T",
      "T = 10",
      "T > 9.5",
      "E = ''",
      "B = B",
      "B = 1",
      "B > 'x'",
      "B and I > 0",
      "N = 1",
      "U + 1",
      "U = U",
      "I = D",
      "I <= L",
      "D > I",
      "IIF(N = 'x', 1, 2)",
      "IIF(S, 1, 2)",
      "IIF(I, S, N)",
      "IIF(D > 1, I, L)",
      "IIF(B, D, Null)",
      "IIF(T, 1, 2)",
      "not B",
      "not I",
      "not D",
      "not S",
      "not N",
      "N or B",
      "B or N",
      "I > 0 and D > 0",
      "(I > 0) || (N > 0)",
      "S || I",
      "SH + 1",
      "SH = 4",
      "UI = 3",
      "UI & 1",
      "DT = DT",
      "DT > 1",
      "NAN = 1",
      "NAN + 1",
      "NAN & 1",
      "not NAN",
      "IIF(NAN, 1, 2)",
      "I & 2 != 0",
      "IIF(GetIfExists('S') = 'abc', Null, D)",
      "IIF(S = 'abc', L, Null)",
      "D + Z",
      "Change(I)",
      "IIF(S = 'x', 1, 1 / Z)",
  };
  const struct
  {
    int Type, Precision;
  } types[] = {{dtFixed, 2},   {dtFloat, -1}, {dtInteger, -1}, {dtLargeint, -1}, {dtBoolean, -1},
               {dtString, -1}, {dtChar, -1},  {dtDate, -1},    {dtUnknown, -1}};
  for (const char* text : texts) {
    auto x = TKelExpression::Compile(QString::fromUtf8(text), fields);
    for (const TKelExprVectorRow* stored : {&full, &empty, &other}) {
      const TCopyRow copied(*stored);
      for (const TKelExprRow* row :
           {static_cast<const TKelExprRow*>(stored), static_cast<const TKelExprRow*>(&copied)}) {
        SCOPED_TRACE(std::string(text) +
                     (stored == &full    ? " on the full row"
                      : stored == &empty ? " on Nulls"
                                         : " on the other row") +
                     (row == stored ? ", read in place" : ", read by copy"));
        const QVariant expected = x->EvaluateByVariants(*row);
        const bool failed = x->LastFailed();
        EXPECT_TRUE(Identical(x->Evaluate(*row), expected));
        EXPECT_EQ(x->LastFailed(), failed);
        for (const auto& t : types) {
          SCOPED_TRACE(t.Type);
          EXPECT_TRUE(
              Identical(x->EvaluateAs(*row, t.Type, t.Precision), KelExprCoerce(expected, t.Type, t.Precision)));
          EXPECT_EQ(x->LastFailed(), failed);
        }
      }
    }
  }
}

namespace {

// A row whose reads of one column throw, as a record asked for a column its
// table lacks does.
class TThrowingRow : public TKelExprRow
{
public:
  explicit TThrowingRow(int bad) : TKelExprRow(false), fBad(bad) {}
  QVariant FieldValue(int index) const override
  {
    if (index == fBad)
      throw EKelError(QStringLiteral("no such column"));
    return QVariant(2);
  }

private:
  int fBad;
};

// Leaves a stretch of the stack below the caller full of ones, where the
// evaluator's operand slots will lie.
__attribute__((noinline)) void DirtyStack()
{
  volatile unsigned char junk[16384];
  for (auto& b : junk)
    b = 0xFF;
}

}  // namespace

// Guards an operand whose read throws: the evaluation fails (Null) and the
// half-made operand is not destroyed on the way out (it was never built).
TEST(ExprErrors, FieldReadThatThrowsFailsTheEvaluation)
{
  TKelExprFieldList fields(QStringList{"A", "B"});
  const TThrowingRow row(1);
  for (const char* text : {"A + B", "B = 'x'", "IIF(B, 1, 2)", "not B", "A * (B - 1)"}) {
    SCOPED_TRACE(text);
    auto x = TKelExpression::Compile(QString::fromUtf8(text), fields);
    DirtyStack();
    EXPECT_TRUE(VarIsNull(x->Evaluate(row)));
    EXPECT_TRUE(x->LastFailed());
    DirtyStack();
    EXPECT_TRUE(VarIsNull(x->EvaluateAs(row, dtFloat, -1)));
    EXPECT_TRUE(x->LastFailed());
  }
  auto sum = TKelExpression::Compile(QStringLiteral("A + A"), fields);
  EXPECT_EQ(sum->Evaluate(row), QVariant(4));
  EXPECT_FALSE(sum->LastFailed());
}

// Guards the shortcut of rounding a value that already has its places: the
// result must be the decimal routine's, bit for bit, also for values one
// step off a short decimal, negative zero, halves and values too large for
// the shortcut.
TEST(ExprCoerce, RoundingShortcutAgreesWithTheDecimalRoutine)
{
  const double values[] = {2.675,
                           1.005,
                           -1.005,
                           12.34,
                           12.340000000000002,
                           0.1 + 0.2,
                           0.07,
                           -0.0,
                           0.0,
                           1e-300,
                           5e-324,
                           123456789012.5,
                           9.9999999999999,
                           0.5,
                           -0.5,
                           1e15,
                           4.5e15,
                           1e17,
                           -2.5,
                           1234.5678,
                           99.995,
                           1e-7};
  for (double v : values)
    for (int places = 0; places <= 18; ++places) {
      SCOPED_TRACE(std::to_string(v) + " to " + std::to_string(places));
      const double expected = DecimalRoundDbl(v, places, KrRound::rcHalfAwayFromZero);
      const double got = Internal::ExprRoundPlaces(v, places);
      EXPECT_EQ(std::signbit(got), std::signbit(expected));
      EXPECT_EQ(got, expected);
    }
  // Short decimals and their neighbours, as stored prices and amounts are.
  for (int i = -20000; i <= 20000; i += 7)
    for (int places : {0, 1, 2, 4}) {
      const double base = double(i) / 100.0;
      for (double v : {base, std::nextafter(base, 1e300), std::nextafter(base, -1e300), base * 1000.003}) {
        SCOPED_TRACE(std::to_string(v) + " to " + std::to_string(places));
        EXPECT_EQ(Internal::ExprRoundPlaces(v, places), DecimalRoundDbl(v, places, KrRound::rcHalfAwayFromZero));
      }
    }
}
