/*
 * Keeps strings paired with an object pointer and a variant in one array, and edits name=value
 * lines held in a plain QStringList. In the list class, Find bisects when the sorted flag is set
 * and otherwise hands over to the linear scan in IndexOf; IndexOf calls Find only for sorted
 * lists, so the two never loop. Bisection holds only while the array is ordered by Compare, so the
 * flag, the case setting and the order change together. Entries that go pass their object to
 * FreeObject, which does nothing until a deleter is set.
 */
#include "krStringLists.h"

#include <algorithm>

TFastStringList::TFastStringList(Qt::CaseSensitivity cs) : fCase(cs) {}

TFastStringList::~TFastStringList() { Clear(); }

void TFastStringList::FreeObject(void* object)
{
  if (object && fDeleter)
    fDeleter(object);
}

int TFastStringList::Add(const QString& s, void* object, const QVariant& data)
{
  int index = int(fItems.size());
  if (fSorted) {
    if (Find(s, index)) {
      // Nothing is stored here: the object and data passed in are not attached, and the present
      // entry keeps its own.
      if (fDuplicates == TDuplicates::Ignore)
        return index;
      if (fDuplicates == TDuplicates::Error)
        throw EStringListError(QStringLiteral("String list does not allow duplicates: \"%1\"").arg(s));
      // Keep equal strings in insertion order: insert after the last equal one.
      while (index < int(fItems.size()) && Compare(fItems[index].Str, s) == 0)
        ++index;
    }
  } else if (fDuplicates != TDuplicates::Accept) {
    const int found = IndexOf(s);
    if (found >= 0) {
      if (fDuplicates == TDuplicates::Ignore)
        return found;
      throw EStringListError(QStringLiteral("String list does not allow duplicates: \"%1\"").arg(s));
    }
  }
  // Adding "b" to a sorted a, b, b, c under Accept: Find gives 1, the loop moves on to 3, and the
  // new entry lands just before "c".
  fItems.insert(index, TItem{s, object, data});
  return index;
}

void TFastStringList::Insert(int index, const QString& s, void* object, const QVariant& data)
{
  // A position chosen by the caller could break the order that bisection depends on.
  if (fSorted)
    throw EStringListError(QStringLiteral("Insert is not allowed on a sorted list"));
  if (index < 0 || index > int(fItems.size()))
    throw EStringListError(QStringLiteral("List index out of bounds (%1)").arg(index));
  fItems.insert(index, TItem{s, object, data});
}

void TFastStringList::Delete(int index)
{
  if (index < 0 || index >= int(fItems.size()))
    throw EStringListError(QStringLiteral("List index out of bounds (%1)").arg(index));
  // The entry leaves the list before its object is freed, so a deleter that looks at the list no
  // longer finds it.
  void* object = fItems[index].Object;
  fItems.removeAt(index);
  FreeObject(object);
}

void TFastStringList::Clear()
{
  QList<TItem> items;
  items.swap(fItems);
  for (const TItem& item : items)
    FreeObject(item.Object);
}

void TFastStringList::SetObject(int index, void* object)
{
  void* old = fItems.at(index).Object;
  fItems[index].Object = object;
  // Setting the pointer already held must not free it, or the entry would keep a deleted object.
  if (old != object)
    FreeObject(old);
}

bool TFastStringList::Find(const QString& s, int& index) const
{
  if (!fSorted) {
    index = IndexOf(s);
    if (index >= 0)
      return true;
    index = int(fItems.size());
    return false;
  }
  // Lower bound, so the first of equal strings is found.
  int lo = 0;
  int hi = int(fItems.size());
  // Looking for "b" in a, c: mid 1 is not less, so hi becomes 1; mid 0 is less, so lo becomes 1.
  // The result is false with insert position 1.
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (Compare(fItems[mid].Str, s) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  index = lo;
  return lo < int(fItems.size()) && Compare(fItems[lo].Str, s) == 0;
}

int TFastStringList::IndexOf(const QString& s) const
{
  if (fSorted) {
    int index;
    return Find(s, index) ? index : -1;
  }
  for (int i = 0; i < int(fItems.size()); ++i)
    if (Compare(fItems[i].Str, s) == 0)
      return i;
  return -1;
}

int TFastStringList::IndexOfObject(const void* object) const
{
  for (int i = 0; i < int(fItems.size()); ++i)
    if (fItems[i].Object == object)
      return i;
  return -1;
}

void* TFastStringList::ObjectOf(const QString& s) const
{
  const int i = IndexOf(s);
  return i >= 0 ? fItems[i].Object : nullptr;
}

void TFastStringList::Sort()
{
  std::stable_sort(fItems.begin(), fItems.end(),
                   [this](const TItem& a, const TItem& b) { return Compare(a.Str, b.Str) < 0; });
}

void TFastStringList::SetSorted(bool sorted)
{
  if (sorted && !fSorted)
    Sort();
  fSorted = sorted;
}

void TFastStringList::SetCaseSensitivity(Qt::CaseSensitivity cs)
{
  if (cs == fCase)
    return;
  fCase = cs;
  // The old order may not fit the new comparison: "B" comes before "a" when case counts, after it
  // when not.
  if (fSorted)
    Sort();
}

QStringList TFastStringList::ToStringList() const
{
  QStringList result;
  result.reserve(fItems.size());
  for (const TItem& item : fItems)
    result.append(item.Str);
  return result;
}

TSortedStringList::TSortedStringList(Qt::CaseSensitivity cs, TDuplicates duplicates) : TFastStringList(cs)
{
  SetDuplicates(duplicates);
  SetSorted(true);
}

int StrListIndexOfName(const QStringList& list, const QString& name)
{
  for (int i = 0; i < int(list.size()); ++i) {
    const QString& line = list[i];
    const int eq = int(line.indexOf(QLatin1Char('=')));
    // A line without '=' counts as a bare name, so it can be found and replaced.
    const QString lineName = eq < 0 ? line : line.left(eq);
    if (QString::compare(lineName, name, Qt::CaseInsensitive) == 0)
      return i;
  }
  return -1;
}

QString StrListValue(const QStringList& list, const QString& name)
{
  const int i = StrListIndexOfName(list, name);
  if (i < 0)
    return QString();
  const QString& line = list[i];
  const int eq = int(line.indexOf(QLatin1Char('=')));
  // Only the first '=' separates: "a=b=c" gives "b=c".
  return eq < 0 ? QString() : line.mid(eq + 1);
}

void SetStrListValue(QStringList& list, const QString& name, const QString& value)
{
  const int i = StrListIndexOfName(list, name);
  if (value.isEmpty()) {
    if (i >= 0)
      list.removeAt(i);
    return;
  }
  const QString line = name + QLatin1Char('=') + value;
  if (i >= 0)
    list[i] = line;
  else
    list.append(line);
}
