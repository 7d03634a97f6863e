#pragma once

#include "qwParams.h"

#include <QVector>
#include <functional>

class TKelTable;
class TKelRecord;

// Copies every column of the row into parameters of the column's name.
void RecordToParams(const TKelRecord& record, TKelParams& params);

// Parameters used as a row filter: every enabled parameter whose name is a
// condition (IsConditionParamName) becomes a condition on the column of its name, with its relation and
// values; a row passes when it meets every condition. A name joining columns
// with ';' ("FROMFIRMID;FIRMID") holds when any column meets a positive
// relation, and, for prNE and prNull, when every column does. A column the
// row lacks reads as Null. A condition that needs values and has none is
// left out.
class TParamsFilter
{
public:
  // What a filter without conditions admits.
  enum class TEmptyFilter
  {
    AcceptAll,
    AcceptNone
  };
  using TValueGetter = std::function<QVariant(const QString& column)>;

  explicit TParamsFilter(TKelTable* table = nullptr, TEmptyFilter empty = TEmptyFilter::AcceptAll);
  TParamsFilter(TKelTable* table, const TKelParams& params, TEmptyFilter empty = TEmptyFilter::AcceptAll);

  void Setup(const TKelParams& params);
  void Clear();
  TKelTable* Table() const { return fTable; }
  TEmptyFilter EmptyFilter() const { return fEmpty; }
  void SetEmptyFilter(TEmptyFilter empty) { fEmpty = empty; }

  // At least one condition.
  bool Active() const { return !fConditions.empty(); }
  int ConditionCount() const { return int(fConditions.size()); }

  bool Match(const TKelRecord& row) const;
  bool Accept(const TKelRecord& row) const { return Match(row); }
  bool Match(const TValueGetter& value) const;

  // One condition against a value; public for the lookup filters that test
  // a single value.
  static bool Test(TKelRelation relation, const QVariantList& values, const QVariant& x);

private:
  struct TCondition
  {
    QStringList Columns;
    QVector<int> Indexes;  // into fTable, -1 when it lacks the column
    TKelRelation Relation = prEqual;
    QVariantList Values;
  };
  bool MatchCondition(const TCondition& c, const std::function<QVariant(int)>& value) const;

  TKelTable* fTable = nullptr;
  TEmptyFilter fEmpty = TEmptyFilter::AcceptAll;
  std::vector<TCondition> fConditions;
};
