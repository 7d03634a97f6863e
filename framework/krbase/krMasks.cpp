/*
 * Ranks a value by the flag masks it meets.
 */
#include "krMasks.h"

void TMasks::Add(quint32 mask, int mode) { fItems.append(TItem{mask, mode}); }

int TMasks::Match(quint32 value) const
{
  // Starting at 0 means an item with a zero or negative mode never counts as a match.
  int best = 0;
  for (const TItem& item : fItems)
    if ((item.Mask & value) != 0 && item.Mode > best)
      best = item.Mode;
  return best;
}

bool TMasks::operator==(const TMasks& other) const
{
  if (fItems.size() != other.fItems.size())
    return false;
  // Order counts: the same items added in another order compare unequal.
  for (qsizetype i = 0; i < fItems.size(); ++i)
    if (fItems[i].Mask != other.fItems[i].Mask || fItems[i].Mode != other.fItems[i].Mode)
      return false;
  return true;
}
