/*
 * Replays a view's events onto a vector of row ids, testing each index, and the id where a row is
 * already held, before touching it. An event that does not fit sets broken, which stays set even
 * after a later reset.
 */
#pragma once

#include "qwData.h"

#include <vector>

// Keeps a copy of a view's order from its events alone, as a grid model would.
struct TMirror
{
  TKelView* view = nullptr;
  std::vector<quint32> rows;
  bool broken = false;
  TKelViewHandler link{[this](TKelView* v, const TKelViewEvent& e) { On(v, e); }};

  void On(TKelView* v, const TKelViewEvent& e)
  {
    switch (e.Kind) {
    case vekReset:
      rows.clear();
      for (int i = 0; i < v->Count(); ++i)
        rows.push_back(v->Row(i));
      break;
    case vekRowInserted:
      if (e.Index < 0 || e.Index > int(rows.size()))
        broken = true;
      else
        rows.insert(rows.begin() + e.Index, e.RowId);
      break;
    case vekRowRemoved:
      if (e.Index < 0 || e.Index >= int(rows.size()) || rows[size_t(e.Index)] != e.RowId)
        broken = true;
      else
        rows.erase(rows.begin() + e.Index);
      break;
    case vekRowChanged:
      if (e.OldIndex < 0 || e.OldIndex >= int(rows.size()) || rows[size_t(e.OldIndex)] != e.RowId) {
        broken = true;
        break;
      }
      rows.erase(rows.begin() + e.OldIndex);
      // Index is the position once the row has been taken out: moving 5 from 0 to 2 in 5, 6, 7
      // gives 6, 7, 5.
      if (e.Index < 0 || e.Index > int(rows.size()))
        broken = true;
      else
        rows.insert(rows.begin() + e.Index, e.RowId);
      break;
    default:
      break;
    }
  }
};
