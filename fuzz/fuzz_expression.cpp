// The expression language: any text either compiles or is refused with a
// reason; a compiled expression evaluates on rows of every kind of value
// without crashing (a failing row gives Null) and its result coerces to every
// column type.

#include "qwConsts.h"
#include "qwExpression.h"
#include "qwVariant.h"

#include <QDateTime>

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

struct TWorld
{
  TKelExpressionLibrary Library;
  TKelExprFieldList Fields;
  TKelExprVectorRow Row;
  TKelExprVectorRow Changed;

  // Keeps a field's index and its value's slot equal: index 3 grows the row to 4 values and fills
  // Values[3]. The resize would cut off later values if Add returned a lower index than before.
  void Set(const char* name, const QVariant& value, int type)
  {
    const int i = Fields.Add(QString::fromLatin1(name), type);
    Row.Values.resize(size_t(i) + 1);
    Row.Values[size_t(i)] = value;
  }

  TWorld()
  {
    RegisterBuiltinExprFunctions(Library);
    // A fixed clock makes an expression that reads the time give the same result whenever an input
    // is replayed.
    Library.SetClock([] { return QDateTime(QDate(2024, 3, 1), QTime(12, 30, 15)); });
    Set("PERMSCODE", 16422, dtInteger);
    Set("STATUS", QStringLiteral("A"), dtChar);
    Set("SPREAD", 0.25, dtFloat);
    Set("SPREAD_STATUS", QStringLiteral("D"), dtChar);
    Set("QUANTITY", qint64(1000), dtLargeint);
    Set("BIG", qint64(0x7FFFFFFFFFFFFFFF), dtLargeint);
    // The lowest 64-bit value is written as a subtraction because its positive counterpart does
    // not fit in a signed 64-bit integer.
    Set("NEG", qint64(-0x7FFFFFFFFFFFFFFF - 1), dtLargeint);
    Set("ZERO", 0, dtInteger);
    Set("NULLCOL", VarNull(), dtString);
    Set("UNASSIGNED", QVariant(), dtString);
    Set("TEXT", QStringLiteral("USD000UTSTOM"), dtString);
    Set("EMPTY", QString(), dtString);
    Set("FLAG", true, dtBoolean);
    Set("NAN", std::numeric_limits<double>::quiet_NaN(), dtFloat);
    Set("INF", std::numeric_limits<double>::infinity(), dtFloat);
    Set("DAY", QDate(2024, 3, 4), dtDate);
    Set("MOMENT", QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0)), dtDateTime);
    Set("CLOCK", QTime(10, 1, 30), dtTime);
    Set("ASSET", QStringLiteral("USD"), dtString);
    Set("SECBOARD", QStringLiteral("CETS"), dtString);
    Set("SECCODE", QStringLiteral("USD000UTSTOM"), dtString);
    auto assets = std::make_shared<TKelExprVectorTable>(QStringList{"ASSET", "GROUPASSET", "SHORTNAME"});
    // USD belongs to group FX, and FX names itself, so a lookup that follows groups meets a cycle.
    assets->Rows = {{"USD", "FX", "US Dollar"}, {"FX", "FX", "Currencies"}};
    assets->Key = 0;
    Fields.AddTable(QStringLiteral("ASSETS"), assets);
    auto secs = std::make_shared<TKelExprVectorTable>(QStringList{"SECBOARD", "SECCODE", "FACEUNIT", "BASEPRICE"});
    // Both rows share one SECCODE, so that column alone does not pick a row; the second also has a
    // null price.
    secs->Rows = {{"CETS", "USD000UTSTOM", "USD", 91.5}, {"CNGD", "USD000UTSTOM", "XXX", VarNull()}};
    Fields.AddTable(QStringLiteral("SECURITIES"), secs);
    // Copied after the last Set, so it holds every field. Its old values equal the current ones
    // except in slot 0, giving one changed field among unchanged ones.
    Changed = Row;
    Changed.OldValues = Row.Values;
    Changed.OldValues[0] = 1;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static TWorld world;
  // fromUtf8 puts replacement characters in place of invalid bytes, so any input becomes text.
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  // Covers compiling, evaluating and coercing alike: an EKelExpression from any of them ends in
  // the abort below.
  try {
    TKelExprError error;
    auto x = TKelExpression::TryCompile(text, world.Fields, &error, world.Library);
    if (!x) {
      if (!error.IsError())
        std::abort();  // refused without a reason
      return 0;
    }
    // The first row has no old values set, the second has them all.
    const TKelExprRow* rows[] = {&world.Row, &world.Changed};
    for (const TKelExprRow* row : rows) {
      const QVariant v = x->Evaluate(*row);
      for (int type :
           {dtString, dtInteger, dtLargeint, dtFloat, dtFixed, dtPrice, dtChar, dtBoolean, dtDate, dtDateTime, dtTime})
        KelExprCoerce(v, type, 2);
      (void)VarToStr(v);
    }
  } catch (const EKelExpression& e) {
    std::fprintf(stderr, "TryCompile raised: %s\n", e.what());
    std::abort();
  }
  return 0;
}
