#pragma once

#include "qwParamsFilter.h"

#include <memory>
#include <vector>

// A row filter of condition sets, each read as a TParamsFilter reads its
// parameters: a row passes when it meets every set of the "all" list and,
// when the "any" list holds sets, at least one of them. An empty set holds
// for every row. GetAcceptKey gives a subclass's key of a row (empty here),
// for filters that also look rows up in a set of keys.
class TComplexFilter
{
public:
  explicit TComplexFilter(TKelTable* table);
  virtual ~TComplexFilter();
  TComplexFilter(const TComplexFilter&) = delete;
  TComplexFilter& operator=(const TComplexFilter&) = delete;

  TKelTable* Table() const { return fTable; }
  void AddAllFilter(const TKelParams& conditions);
  void AddAnyFilter(const TKelParams& conditions);
  int AllFilterCount() const { return int(fAll.size()); }
  int AnyFilterCount() const { return int(fAny.size()); }
  void ClearAnyFilters() { fAny.clear(); }
  void Clear();

  // The sets' verdict.
  bool Match(const TKelRecord& row) const;
  // What the filter admits; the sets' verdict unless a subclass says more.
  virtual bool Accept(const TKelRecord& row) const { return Match(row); }
  virtual QString GetAcceptKey(const TKelRecord& row) const;

private:
  TKelTable* fTable;
  std::vector<std::unique_ptr<TParamsFilter>> fAll;
  std::vector<std::unique_ptr<TParamsFilter>> fAny;
};
