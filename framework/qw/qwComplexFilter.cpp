/*
 * Collects condition sets in two lists and judges a row against them in turn, stopping at the
 * first set that settles the verdict.
 */
#include "qwComplexFilter.h"

#include "qwData.h"

// ---- TComplexFilter ---------------------------------------------------------------

TComplexFilter::TComplexFilter(TKelTable* table) : fTable(table) {}

TComplexFilter::~TComplexFilter() = default;

void TComplexFilter::AddAllFilter(const TKelParams& conditions)
{
  fAll.push_back(std::make_unique<TParamsFilter>(fTable, conditions));
}

void TComplexFilter::AddAnyFilter(const TKelParams& conditions)
{
  fAny.push_back(std::make_unique<TParamsFilter>(fTable, conditions));
}

void TComplexFilter::Clear()
{
  fAll.clear();
  fAny.clear();
}

bool TComplexFilter::Match(const TKelRecord& row) const
{
  for (const auto& f : fAll)
    if (!f->Match(row))
      return false;
  // Without this return, a filter holding no "any" sets would fall through the loop below and
  // refuse every row.
  if (fAny.empty())
    return true;
  for (const auto& f : fAny)
    if (f->Match(row))
      return true;
  return false;
}

QString TComplexFilter::GetAcceptKey(const TKelRecord&) const { return QString(); }
