#pragma once

// The engine's sorted lists: the owning keyed list its reference data and
// scenarios are kept in, and a string-keyed map that refuses duplicates
// (private to the engine: read through krUTLCalculator.h).

#include "krBisect.h"
#include "krStringLists.h"

#include <QString>

#include <memory>
#include <utility>
#include <vector>

template <class TOwner, class TItem> class TRMObjectList
{
public:
  explicit TRMObjectList(TOwner* aOwner) : fOwner(aOwner) {}
  TRMObjectList(const TRMObjectList&) = delete;
  TRMObjectList& operator=(const TRMObjectList&) = delete;
  ~TRMObjectList()
  {
    for (auto& item : fList)
      item.reset();
  }

  int Count() const { return int(fList.size()); }
  TItem* GetItem(int index) const { return fList.at(size_t(index)).get(); }
  TOwner* Owner() const { return fOwner; }

  // Bisection; `compare(item)` orders the item against the probe key. The
  // index is the match, or where the key belongs.
  template <class Compare> bool DoFind(Compare compare, int& index) const
  {
    return BisectSorted(
        Count(), [&](int i) { return compare(fList[size_t(i)].get()); }, index);
  }

protected:
  TItem* Insert(int index, std::unique_ptr<TItem> item)
  {
    TItem* raw = item.get();
    fList.insert(fList.begin() + index, std::move(item));
    return raw;
  }
  std::vector<std::unique_ptr<TItem>> fList;
  TOwner* fOwner;
};

inline int CompareStr(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseSensitive); }

// A sorted, case-sensitive string-keyed map that refuses duplicates.
template <class T> class TRMSortedMap
{
public:
  T* Find(const QString& key) const
  {
    int i;
    return Search(key, i) ? fItems[size_t(i)].second : nullptr;
  }
  bool Search(const QString& key, int& index) const
  {
    return BisectSorted(
        Count(), [&](int i) { return CompareStr(fItems[size_t(i)].first, key); }, index);
  }
  void Add(const QString& key, T* item)
  {
    int i;
    if (Search(key, i))
      throw EStringListError(QStringLiteral("String list does not allow duplicates"));
    fItems.insert(fItems.begin() + i, {key, item});
  }
  int Count() const { return int(fItems.size()); }
  const QString& Key(int i) const { return fItems[size_t(i)].first; }
  T* Item(int i) const { return fItems[size_t(i)].second; }

private:
  std::vector<std::pair<QString, T*>> fItems;
};
