#include "qwComplexFilter.h"
#include "qwData.h"
#include "qwFixed.h"
#include "qwParamsFilter.h"
#include "qwVariant.h"

#include <gtest/gtest.h>

namespace {

// A small USTRADES-like table: every case filters the same rows.
class ParamsFilterTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    fTable = std::make_unique<TKelTable>(nullptr, QStringLiteral("USTRADES"),
                                         QList<TKelColumnDef>{{QStringLiteral("TRADENO"), dtLargeint},
                                                              {QStringLiteral("TYPE"), dtChar},
                                                              {QStringLiteral("FIRMID"), dtString},
                                                              {QStringLiteral("CPFIRMID"), dtString},
                                                              {QStringLiteral("QUANTITY"), dtInteger},
                                                              {QStringLiteral("PRICE"), dtFloat}},
                                         QStringList{QStringLiteral("TRADENO")});
    Row(1, "C", "MB01", "MB02", 100, 64.1);
    Row(2, "c", "MB02", "MB01", 50, 64.25);
    Row(3, "D", "MB03", VarNull(), 250, 0.1);
    Row(4, " ", "MB01", "", 10, 65.0);
  }

  void Row(qint64 no, const char* type, const char* firm, const QVariant& cp, int qty, double price)
  {
    fTable->ApplyRow({no, QString::fromLatin1(type), QString::fromLatin1(firm), cp, qty, price});
  }
  void Row(qint64 no, const char* type, const char* firm, const char* cp, int qty, double price)
  {
    Row(no, type, firm, QVariant(QString::fromLatin1(cp)), qty, price);
  }

  // Trade numbers of the rows the filter admits, in id order.
  QList<qint64> Admitted(const TParamsFilter& filter) const
  {
    QList<qint64> result;
    fTable->ForEachRow([&](const TKelRecord& r) {
      if (filter.Match(r))
        result.append(r.Value(0).toLongLong());
    });
    return result;
  }

  std::unique_ptr<TKelTable> fTable;
};

struct TFilterCase
{
  const char* Name;
  const char* Param;
  TKelRelation Relation;
  QVariantList Values;  // one value: Value; more: the value list
  QList<qint64> Expected;
};

// Guards each relation against the rows: case-sensitive codes, blanks and
// nulls, numbers given as text, multi-column names.
TEST_F(ParamsFilterTest, RelationsSelectTheRightRows)
{
  const TFilterCase cases[] = {
      {"type not in D C c", "TYPE", prNE, {QStringLiteral("D"), QStringLiteral("C"), QStringLiteral("c")}, {4}},
      {"type C is not c", "TYPE", prEqual, {QStringLiteral("C")}, {1}},
      {"blank code", "TYPE", prEqual, {QStringLiteral(" ")}, {4}},
      {"one of firms", "FIRMID", prEqual, {QStringLiteral("MB01"), QStringLiteral("MB03")}, {1, 3, 4}},
      {"null counterparty", "CPFIRMID", prNull, {}, {3}},
      {"not null counterparty", "CPFIRMID", prNN, {}, {1, 2, 4}},
      {"equal to null", "CPFIRMID", prEqual, {VarNull()}, {3}},
      {"equal or empty", "CPFIRMID", prEE, {QStringLiteral("MB02")}, {1, 3, 4}},
      {"quantity > text 100", "QUANTITY", prGT, {QStringLiteral("100")}, {3}},
      {"quantity >= 100", "QUANTITY", prGE, {100}, {1, 3}},
      {"quantity < 50", "QUANTITY", prLT, {50}, {4}},
      {"between", "QUANTITY", prBetween, {50, 100}, {1, 2}},
      {"price equals 0.1 text", "PRICE", prEqual, {QStringLiteral("0.1")}, {3}},
      {"price equals fixed", "PRICE", prEqual, {FixedToVar(StrToFixed(QStringLiteral("64.25")))}, {2}},
      {"number vs garbage text", "QUANTITY", prEqual, {QStringLiteral("abc")}, {}},
      {"like prefix", "FIRMID", prLike, {QStringLiteral("mb0")}, {1, 2, 3, 4}},
      {"like pattern", "FIRMID", prLike, {QStringLiteral("*3")}, {3}},
      {"contains", "FIRMID", prCS, {QStringLiteral("b02")}, {2}},
      {"either column", "FIRMID;CPFIRMID", prEqual, {QStringLiteral("MB02")}, {1, 2}},
      {"neither column", "FIRMID;CPFIRMID", prNE, {QStringLiteral("MB01")}, {3}},
      {"missing column reads null", "NOSUCH", prNull, {}, {1, 2, 3, 4}},
  };
  for (const TFilterCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKelParams params;
    TKelParam& p = params.Need(QString::fromLatin1(c.Param));
    p.SetRelation(c.Relation);
    if (c.Values.size() == 1)
      p.SetValue(c.Values.first());
    else
      p.SetItems(c.Values);
    EXPECT_EQ(Admitted(TParamsFilter(fTable.get(), params)), c.Expected);
    // A filter without a table resolves columns per row.
    EXPECT_EQ(Admitted(TParamsFilter(nullptr, params)), c.Expected);
  }
}

// Guards conditions being combined with "or", and disabled or hidden ones applied.
TEST_F(ParamsFilterTest, EnabledConditionsAllMustHold)
{
  TKelParams params = StrToKelParams(QStringLiteral("FIRMID=MB01;$ROWPTR$=1"));
  params.Put(QStringLiteral("QUANTITY"), 100).SetRelation(prLT);
  TKelParam& off = params.Put(QStringLiteral("TYPE"), QStringLiteral("Z"));
  off.SetEnabled(false);
  TParamsFilter filter(fTable.get(), params);
  EXPECT_EQ(filter.ConditionCount(), 2);
  EXPECT_EQ(Admitted(filter), QList<qint64>{4});
}

// Guards what a filter without conditions admits, for both choices.
TEST_F(ParamsFilterTest, EmptyFilterAdmitsByChoice)
{
  TKelParams none;
  none.Put(QStringLiteral("FIRMID"), QVariant()).SetRelation(prEqual);  // no values: no condition
  TParamsFilter all(fTable.get(), none);
  EXPECT_FALSE(all.Active());
  EXPECT_EQ(Admitted(all), (QList<qint64>{1, 2, 3, 4}));
  TParamsFilter nothing(fTable.get(), none, TParamsFilter::TEmptyFilter::AcceptNone);
  EXPECT_EQ(Admitted(nothing), QList<qint64>{});
}

// Guards a row copied into parameters losing nulls, blanks or types.
TEST_F(ParamsFilterTest, RecordToParamsCopiesEveryColumn)
{
  TKelParams params;
  RecordToParams(fTable->FindKey({qint64(3)}), params);
  EXPECT_EQ(params.Count(), fTable->ColumnCount());
  EXPECT_TRUE(VarIsNull(params.Get(QStringLiteral("CPFIRMID"))));
  EXPECT_EQ(params.Get(QStringLiteral("QUANTITY")).toInt(), 250);
  RecordToParams(fTable->FindKey({qint64(4)}), params);
  EXPECT_EQ(params.Get(QStringLiteral("TYPE")).toString(), QStringLiteral(" "));
  EXPECT_EQ(params.Get(QStringLiteral("CPFIRMID")).toString(), QString());
  EXPECT_FALSE(VarIsNull(params.Get(QStringLiteral("CPFIRMID"))));
}

}  // namespace

namespace {

// Keys a row by firm and type, as a key-set filter would.
class TKeyedComplexFilter : public TComplexFilter
{
public:
  using TComplexFilter::TComplexFilter;
  QString GetAcceptKey(const TKelRecord& row) const override
  {
    return row.AsString(QStringLiteral("FIRMID")) + QLatin1Char(';') + row.AsString(QStringLiteral("TYPE"));
  }
};

TKelParams Conditions(std::initializer_list<std::pair<const char*, QVariant>> values)
{
  TKelParams p;
  for (const auto& [name, value] : values)
    p.Put(QLatin1String(name), value);
  return p;
}

}  // namespace

// Guards the two lists of a complex filter: every "all" set must hold, one
// "any" set is enough, no "any" set restricts nothing, and clearing the
// "any" list leaves the "all" sets deciding alone.
TEST_F(ParamsFilterTest, ComplexFilterAllAndAnySets)
{
  TKelParams bigEnough = Conditions({{"QUANTITY", 50}});
  bigEnough[0].SetRelation(prGE);
  TComplexFilter filter(fTable.get());
  filter.AddAllFilter(bigEnough);
  auto admitted = [&]() {
    QList<qint64> r;
    fTable->ForEachRow([&](const TKelRecord& row) {
      if (filter.Accept(row))
        r << row.Value(0).toLongLong();
    });
    return r;
  };
  EXPECT_EQ(admitted(), (QList<qint64>{1, 2, 3}));

  filter.AddAnyFilter(Conditions({{"FIRMID", QStringLiteral("MB01")}, {"TYPE", QStringLiteral("C")}}));
  filter.AddAnyFilter(Conditions({{"FIRMID", QStringLiteral("MB03")}}));
  EXPECT_EQ(filter.AnyFilterCount(), 2);
  EXPECT_EQ(admitted(), (QList<qint64>{1, 3}));

  // An empty set holds for every row.
  filter.AddAllFilter(TKelParams());
  EXPECT_EQ(admitted(), (QList<qint64>{1, 3}));

  filter.ClearAnyFilters();
  EXPECT_EQ(admitted(), (QList<qint64>{1, 2, 3}));
  filter.Clear();
  EXPECT_EQ(admitted(), (QList<qint64>{1, 2, 3, 4}));

  TKeyedComplexFilter keyed(fTable.get());
  EXPECT_EQ(keyed.GetAcceptKey(fTable->Record(fTable->FindKeyId({qint64(2)}))), QStringLiteral("MB02;c"));
  EXPECT_TRUE(TComplexFilter(fTable.get()).GetAcceptKey(fTable->Record(fTable->FindKeyId({qint64(2)}))).isEmpty());
}
