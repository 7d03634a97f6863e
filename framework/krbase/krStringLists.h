#pragma once

#include "krErrors.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

enum class TDuplicates
{
  Accept,  // keep every entry
  Ignore,  // adding a present string returns the index of the one already there
  Error    // adding a present string raises EStringListError
};

class EStringListError : public EKrError
{
public:
  using EKrError::EKrError;
};

// Strings with an attached object pointer and a variant. Unsorted lists keep
// insertion order and search linearly; sorted lists keep order by the list's
// comparison and search by bisection. Objects are not owned unless
// OwnObjects<T>() was called.
class TFastStringList
{
public:
  explicit TFastStringList(Qt::CaseSensitivity cs = Qt::CaseInsensitive);
  TFastStringList(const TFastStringList&) = delete;
  TFastStringList& operator=(const TFastStringList&) = delete;
  virtual ~TFastStringList();

  // Adds at the end (unsorted) or at the sorted position; returns the index,
  // or for TDuplicates::Ignore the index of the present entry.
  int Add(const QString& s, void* object = nullptr, const QVariant& data = QVariant());
  void Insert(int index, const QString& s, void* object = nullptr, const QVariant& data = QVariant());
  void Delete(int index);
  void Clear();
  int Count() const { return int(fItems.size()); }
  bool IsEmpty() const { return fItems.isEmpty(); }

  const QString& Strings(int index) const { return fItems.at(index).Str; }
  void* Objects(int index) const { return fItems.at(index).Object; }
  template <class T> T* ObjectAs(int index) const { return static_cast<T*>(fItems.at(index).Object); }
  const QVariant& Data(int index) const { return fItems.at(index).Data; }
  void SetObject(int index, void* object);
  void SetData(int index, const QVariant& data) { fItems[index].Data = data; }

  int IndexOf(const QString& s) const;
  int IndexOfObject(const void* object) const;
  // Sorted lists: true when found; index is the match or the insert position.
  bool Find(const QString& s, int& index) const;
  bool Contains(const QString& s) const { return IndexOf(s) >= 0; }
  void* ObjectOf(const QString& s) const;

  bool Sorted() const { return fSorted; }
  void SetSorted(bool sorted);
  void Sort();
  TDuplicates Duplicates() const { return fDuplicates; }
  void SetDuplicates(TDuplicates d) { fDuplicates = d; }
  Qt::CaseSensitivity CaseSensitivity() const { return fCase; }
  void SetCaseSensitivity(Qt::CaseSensitivity cs);

  // Makes the list own its objects: they are deleted as T when their entry
  // goes (Delete, Clear, replaced by SetObject, list destroyed).
  template <class T> void OwnObjects()
  {
    fDeleter = [](void* p) { delete static_cast<T*>(p); };
  }
  bool OwnsObjects() const { return bool(fDeleter); }

  QStringList ToStringList() const;
  int Compare(const QString& a, const QString& b) const { return QString::compare(a, b, fCase); }

private:
  struct TItem
  {
    QString Str;
    void* Object = nullptr;
    QVariant Data;
  };
  void FreeObject(void* object);

  QList<TItem> fItems;
  Qt::CaseSensitivity fCase;
  bool fSorted = false;
  TDuplicates fDuplicates = TDuplicates::Accept;
  std::function<void(void*)> fDeleter;
};

// A sorted list refusing duplicates by default. Case-insensitive for names
// and firm codes; Qt::CaseSensitive gives the ordinal order the risk engine's
// keyed lists rely on.
class TSortedStringList : public TFastStringList
{
public:
  explicit TSortedStringList(Qt::CaseSensitivity cs = Qt::CaseSensitive, TDuplicates duplicates = TDuplicates::Ignore);
};

// name=value lines in a QStringList: the value of the first line whose name
// matches (case-insensitive), empty when none; setting an empty value removes
// the line.
QString StrListValue(const QStringList& list, const QString& name);
void SetStrListValue(QStringList& list, const QString& name, const QString& value);
int StrListIndexOfName(const QStringList& list, const QString& name);
