#pragma once

#include <QList>
#include <QtGlobal>

// An ordered list of flag masks, each carrying a mode. Match answers the
// highest mode of the masks that share a bit with a value (0 when none), so
// callers rank values by the masks they meet ("preferred user types").
class TMasks
{
public:
  struct TItem
  {
    quint32 Mask = 0;
    int Mode = 0;
  };

  void Add(quint32 mask, int mode = 1);
  void Clear() { fItems.clear(); }
  void Assign(const TMasks& source) { fItems = source.fItems; }
  int Count() const { return int(fItems.size()); }
  bool IsEmpty() const { return fItems.isEmpty(); }
  const TItem& Item(int index) const { return fItems.at(index); }

  int Match(quint32 value) const;
  bool Matches(quint32 value) const { return Match(value) != 0; }

  bool operator==(const TMasks& other) const;

private:
  QList<TItem> fItems;
};

// A type value passes a mask filter when the mask is 0 (everything) or when
// the two share a bit.
inline bool MaskAccepts(quint32 mask, quint32 value) { return mask == 0 || (mask & value) != 0; }
