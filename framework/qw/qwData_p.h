#pragma once

// Internal structures of the data layer: the key hash index, the view order
// index and the change context. Not for use outside qwData*.cpp and tests.

#include "qwData.h"
#include "qwVariant_p.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Internal {

// The packed type words of the types the upsert path meets most, so that a
// variant's type is told by one compare of its header (typeId() reads
// through the type's interface).
struct TKelTypeWords
{
  quintptr Int, LongLong, Double, Bool, Null, String;
};
inline const TKelTypeWords kKelTypes{QVariant(int(0)).data_ptr().packedType,
                                     QVariant(qlonglong(0)).data_ptr().packedType,
                                     QVariant(0.0).data_ptr().packedType,
                                     QVariant(false).data_ptr().packedType,
                                     QVariant::fromValue(nullptr).data_ptr().packedType,
                                     QVariant(QString()).data_ptr().packedType};

// A stored value is replaced only by a different one: same type and equal.
// The usual same-type cases inline, with VarEqual's results (-0 equals 0,
// NaN equals NaN).
inline bool KelSame(const QVariant& a, const QVariant& b)
{
  const quintptr t = a.data_ptr().packedType;
  if (t != b.data_ptr().packedType)  // one type may have two interfaces (one per library)
    return KelType(a) == KelType(b) && VarEqual(a, b);
  if (t == kKelTypes.Double) {
    const double x = *static_cast<const double*>(a.constData()), y = *static_cast<const double*>(b.constData());
    return x == y || (x != x && y != y);
  }
  if (t == kKelTypes.Int)
    return *static_cast<const int*>(a.constData()) == *static_cast<const int*>(b.constData());
  if (t == kKelTypes.String)
    return *static_cast<const QString*>(a.constData()) == *static_cast<const QString*>(b.constData());
  if (t == 0 || t == kKelTypes.Null)
    return true;
  if (t == kKelTypes.LongLong)
    return *static_cast<const qlonglong*>(a.constData()) == *static_cast<const qlonglong*>(b.constData());
  return VarEqual(a, b);
}

// Values held in the variant itself with nothing to copy or release: such a
// variant is copied and dropped as plain memory, without Qt's out-of-line
// copy and destructor calls.
inline bool KelPlainType(quintptr t)
{
  return t == kKelTypes.Double || t == kKelTypes.Int || t == 0 || t == kKelTypes.Null || t == kKelTypes.LongLong ||
         t == kKelTypes.Bool;
}
inline bool KelPlain(const QVariant& v)
{
  const QVariant::Private& d = v.data_ptr();
  return !d.is_shared && KelPlainType(d.packedType);
}
// A plain variant's bytes over a variant that holds nothing to release.
inline void KelRawCopy(QVariant& dst, const QVariant& src)
{
  std::memcpy(static_cast<void*>(&dst), static_cast<const void*>(&src), sizeof(QVariant));
}
inline void KelClear(QVariant& v)
{
  if (KelPlain(v))
    new (&v) QVariant();
  else
    v = QVariant();
}

// Integer types whose equality under VarEqual is equality of the value read
// as a 64-bit signed number (unsigned 64-bit compares as a double there).
inline bool KelIntKey(int t)
{
  switch (t) {
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::LongLong:
  case QMetaType::Short:
  case QMetaType::UShort:
  case QMetaType::Long:
  case QMetaType::ULong:
  case QMetaType::Char:
  case QMetaType::SChar:
  case QMetaType::UChar:
    return true;
  default:
    return false;
  }
}
// KelIntKey(KelType(v)), telling the common types by their header.
inline bool KelIsIntKey(const QVariant& v)
{
  const quintptr t = v.data_ptr().packedType;
  if (t == kKelTypes.Int || t == kKelTypes.LongLong)
    return true;
  if (t == 0 || t == kKelTypes.Double || t == kKelTypes.String || t == kKelTypes.Null)
    return false;
  return KelIntKey(KelType(v));
}
// VarHash(v, 0) of an integer key (KelIntKey) whose value is x.
inline size_t KelIntHash(qint64 x) { return size_t(quint64(x) + 0x9e3779b97f4a7c15ULL); }

inline qint64 KelIntOf(const QVariant& v)
{
  if (v.data_ptr().packedType == kKelTypes.Int)
    return *static_cast<const int*>(v.constData());
  return KelVarIntOf(v, v.data_ptr().typeId());
}

// Texts by UTF-16 code units, as QString::compare does, without its call.
__attribute__((always_inline)) inline int KelCompareUnits(const QString& x, const QString& y)
{
  const QChar* p = x.constData();
  const QChar* q = y.constData();
  const qsizetype n = std::min(x.size(), y.size());
  if (p != q)
    for (qsizetype i = 0; i < n; ++i)
      if (p[i] != q[i])
        return p[i].unicode() < q[i].unicode() ? -1 : 1;
  return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
}

// VarCompareText for the same-type cases of sorting, inline: numbers of
// one type and case-sensitive text compared in place (text by UTF-16 code
// units, as QString::compare does); anything else goes to VarCompareText.
inline int KelCompare(const QVariant& a, const QVariant& b, bool caseInsensitive)
{
  const int t = KelType(a);
  if (t == KelType(b)) {
    switch (t) {
    case QMetaType::Double:
      return KelCompareDoubles(*static_cast<const double*>(a.constData()), *static_cast<const double*>(b.constData()));
    case QMetaType::Int: {
      const int x = *static_cast<const int*>(a.constData()), y = *static_cast<const int*>(b.constData());
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    case QMetaType::LongLong: {
      const qint64 x = *static_cast<const qint64*>(a.constData()), y = *static_cast<const qint64*>(b.constData());
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    case QMetaType::QString:
      if (!caseInsensitive)
        return KelCompareUnits(*static_cast<const QString*>(a.constData()), *static_cast<const QString*>(b.constData()));
      break;
    default:
      break;
    }
  }
  return VarCompareText(a, b, caseInsensitive);
}

// The key index's 32-bit hash of a combined VarHash: all 64 bits mixed in,
// so that integer keys in strides (multiples of 1000, ids in the high word)
// do not pile up in one run of slots.
inline quint32 KelKeyHash(size_t h)
{
  quint64 x = quint64(h);
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return quint32(x);
}

// Values being edited or inserted through a record.
struct TKelEditState
{
  int State = rstBrowse;
  quint32 RowId = kInvalidRowId;
  std::vector<QVariant> Values;
  std::vector<unsigned char> Touched;
};

// One change in flight: the values a row had before it, per changed column.
struct TKelChangeCtx
{
  quint64 Serial = 0;
  quint32 RowId = kInvalidRowId;
  int Reason = urUpdate;
  int Moment = -1;  // moment being notified; -1 before moment 0
  bool Deleting = false;
  std::vector<QVariant> Old;           // valid where Changed
  std::vector<unsigned char> Changed;  // per column
  std::vector<int> ChangedList;        // to reset Changed quickly

  __attribute__((always_inline)) void Reset(int columns)
  {
    for (int c : ChangedList)
      Changed[size_t(c)] = 0, KelClear(Old[size_t(c)]);
    ChangedList.clear();
    if (int(Changed.size()) < columns) {
      Changed.resize(size_t(columns), 0);
      Old.resize(size_t(columns));
    }
  }
  void Mark(int c, const QVariant& old)
  {
    if (!Changed[size_t(c)]) {
      Changed[size_t(c)] = 1;
      Old[size_t(c)] = old;
      ChangedList.push_back(c);
    }
  }
};

// Anonymous memory for large tables' arrays (defined in qwData.cpp): zero
// until written, in huge pages from 8 MB on, so that reads spread over the
// whole array do not miss the TLB on nearly every one. Raises
// std::bad_alloc.
void* KelMapMemory(size_t bytes);
void KelUnmapMemory(void* p, size_t bytes);
constexpr size_t kKelMapFrom = size_t(8) << 20;

// std::allocator, but arrays of kKelMapFrom bytes or more are mapped.
template <class T> struct TKelBigAlloc
{
  using value_type = T;
  TKelBigAlloc() = default;
  template <class U> TKelBigAlloc(const TKelBigAlloc<U>&) noexcept {}
  T* allocate(size_t n)
  {
    if (n * sizeof(T) >= kKelMapFrom)
      return static_cast<T*>(KelMapMemory(n * sizeof(T)));
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) noexcept
  {
    if (n * sizeof(T) >= kKelMapFrom)
      KelUnmapMemory(p, n * sizeof(T));
    else
      std::allocator<T>().deallocate(p, n);
  }
  template <class U> bool operator==(const TKelBigAlloc<U>&) const noexcept { return true; }
  template <class U> bool operator!=(const TKelBigAlloc<U>&) const noexcept { return false; }
};

// Open-addressing hash of row ids by key; hashes and equality come from the
// caller so that lookups compare against the row storage without copying keys.
class TKelKeyIndex
{
public:
  static constexpr quint32 kEmpty = 0xFFFFFFFFu;
  static constexpr quint32 kTomb = 0xFFFFFFFEu;

  void Clear()
  {
    fSlots.assign(fSlots.size(), TSlot{kEmpty, 0, 0});
    fUsed = fLive = 0;
    ++fVersion;
  }
  int Count() const { return int(fLive); }
  // Changes with every entry added or removed: a lookup's answer holds as
  // long as the version does.
  quint64 Version() const { return fVersion; }

  template <class Eq> quint32 Find(quint32 h, Eq&& eq) const
  {
    if (fSlots.empty())
      return kInvalidRowId;
    h &= kHashMask;
    const size_t mask = fSlots.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const TSlot& s = fSlots[i];
      if (s.Id == kEmpty)
        return kInvalidRowId;
      if (s.Id != kTomb && (s.Hash & kHashMask) == h && eq(s.Id))
        return s.Id;
    }
  }
  // Find for a key of one integer column (KelIntKey): a slot that holds its
  // key inline answers without reading the row.
  template <class Eq> quint32 FindInt(quint32 h, qint64 key, quint32 except, Eq&& eq) const
  {
    if (fSlots.empty())
      return kInvalidRowId;
    h &= kHashMask;
    const size_t mask = fSlots.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const TSlot& s = fSlots[i];
      if (s.Id == kEmpty)
        return kInvalidRowId;
      if (s.Id != kTomb && (s.Hash & kHashMask) == h && ((s.Hash & kIntBit) ? s.Int == key && s.Id != except : eq(s.Id)))
        return s.Id;
    }
  }
  // FindInt with no row to compare: a slot of the hash that does not hold
  // its key inline answers none (the caller then takes the full path).
  __attribute__((always_inline)) quint32 FindIntInline(quint32 h, qint64 key) const
  {
    const size_t size = fSlots.size();
    if (size == 0)
      return kInvalidRowId;
    h &= kHashMask;
    const TSlot* const table = fSlots.data();
    for (size_t i = h & (size - 1);; i = (i + 1) & (size - 1)) {
      const TSlot& s = table[i];
      if (s.Id == kEmpty)
        return kInvalidRowId;
      if (s.Id != kTomb && (s.Hash & kHashMask) == h) {
        if (!(s.Hash & kIntBit))
          return kInvalidRowId;
        if (s.Int == key)
          return s.Id;
      }
    }
  }
  // intKey: the row's key is one integer column holding key.
  void Insert(quint32 h, quint32 id, bool intKey = false, qint64 key = 0)
  {
    if ((fUsed + 1) * 2 > fSlots.size())
      Grow();
    h &= kHashMask;
    const size_t mask = fSlots.size() - 1;
    size_t i = h & mask;
    while (fSlots[i].Id != kEmpty && fSlots[i].Id != kTomb)
      i = (i + 1) & mask;
    if (fSlots[i].Id == kEmpty)
      ++fUsed;
    fSlots[i] = TSlot{id, h | (intKey ? kIntBit : 0u), intKey ? key : 0};
    ++fLive;
    ++fVersion;
  }
  // Reads the home slot of hash h (its row id word), so that a lookup that
  // follows finds it loaded; the caller keeps the answer from being dropped.
  quint32 Touch(quint32 h) const
  {
    return fSlots.empty() ? 0 : fSlots[(h & kHashMask) & (fSlots.size() - 1)].Id;
  }
  void Prefetch(quint32 h) const
  {
    if (!fSlots.empty())
      __builtin_prefetch(fSlots.data() + ((h & kHashMask) & (fSlots.size() - 1)));
  }
  bool Remove(quint32 h, quint32 id)
  {
    if (fSlots.empty())
      return false;
    const size_t mask = fSlots.size() - 1;
    for (size_t i = (h & kHashMask) & mask;; i = (i + 1) & mask) {
      TSlot& s = fSlots[i];
      if (s.Id == kEmpty)
        return false;
      if (s.Id == id) {
        s.Id = kTomb;
        --fLive;
        ++fVersion;
        return true;
      }
    }
  }

private:
  static constexpr quint32 kIntBit = 0x80000000u;  // in Hash: Int holds the row's key
  static constexpr quint32 kHashMask = 0x7FFFFFFFu;
  struct TSlot
  {
    quint32 Id;
    quint32 Hash;
    qint64 Int;
  };
  void Grow()
  {
    std::vector<TSlot, TKelBigAlloc<TSlot>> old;
    old.swap(fSlots);
    size_t cap = 16;
    while (cap < (fLive + 1) * 4)
      cap *= 2;
    fSlots.assign(cap, TSlot{kEmpty, 0, 0});
    fUsed = fLive = 0;
    for (const TSlot& s : old)
      if (s.Id != kEmpty && s.Id != kTomb)
        Insert(s.Hash, s.Id, s.Hash & kIntBit, s.Int);
  }
  std::vector<TSlot, TKelBigAlloc<TSlot>> fSlots;
  size_t fUsed = 0;  // live + tombstones
  size_t fLive = 0;
  quint64 fVersion = 0;
};

// A row's cells. A row is a header (the row state word, then one
// kind byte per column) and one slot per column at the column's offset: 8
// bytes for a number column and anything kept by pointer, 24 for a text
// column (a QString in place). The kind byte tells what the slot holds, so a
// value reads back with the type it was written with; a value no kind covers
// (another type, or a text in a number column) is boxed: a QVariant of its
// own on the heap. A zeroed row holds Null in every cell.
enum TKelCellKind : unsigned char
{
  kcNull = 0,
  kcInt,
  kcLongLong,
  kcDouble,
  kcBool,
  kcString,  // text slots only
  kcBoxed
};
constexpr quint32 kKelKindAt = 4;             // the kind bytes follow the state word
constexpr quint32 kKelTextSlot = 0x80000000u;  // in a column's slot word: a 24-byte text slot

struct TKelCells
{
  unsigned char* Row = nullptr;
  const quint32* Slots = nullptr;  // per column: offset, | kKelTextSlot

  quint32& State() const { return *reinterpret_cast<quint32*>(Row); }
  unsigned char Kind(int c) const { return Row[kKelKindAt + unsigned(c)]; }
  void SetKind(int c, unsigned char k) const { Row[kKelKindAt + unsigned(c)] = k; }
  bool Text(int c) const { return Slots[c] & kKelTextSlot; }
  unsigned char* Slot(int c) const { return Row + (Slots[c] & ~kKelTextSlot); }
  QString& Str(int c) const { return *std::launder(reinterpret_cast<QString*>(Slot(c))); }
  QVariant*& Box(int c) const { return *std::launder(reinterpret_cast<QVariant**>(Slot(c))); }
  template <class T> T Get(int c) const
  {
    T x;
    std::memcpy(&x, Slot(c), sizeof x);
    return x;
  }
  template <class T> void Put(int c, T x) const { std::memcpy(Slot(c), &x, sizeof x); }
};

// The kind a value is kept as in a cell (text: the cell's slot takes a
// QString). Anything else, a shared or null-flagged variant too, is boxed as
// it is, so it reads back the same.
__attribute__((always_inline)) inline unsigned char KelKindOf(const QVariant& v, bool text)
{
  const quintptr w = KelHead(v);
  const TKelHeads& k = kKelHeads;
  if (w == k.Double)
    return kcDouble;
  if (w == k.Int)
    return kcInt;
  if (w == k.String)
    return text ? kcString : kcBoxed;
  if (w == k.Null)
    return kcNull;
  if (w == k.LongLong)
    return kcLongLong;
  if (w == k.Bool)
    return kcBool;
  return kcBoxed;  // Unassigned too, should one get here: read back as written
}

// Per cell kind, the header word of a variant whose value a cell of that
// kind takes as its slot's bytes (1, no header, for texts and boxed values),
// and the slot bits that hold such a value.
struct TKelPlainHeads
{
  quintptr Head[kcBoxed + 1];
  quint64 Bits[kcBoxed + 1];
};
inline const TKelPlainHeads kKelPlainHeads{
    {kKelHeads.Null, kKelHeads.Int, kKelHeads.LongLong, kKelHeads.Double, kKelHeads.Bool, 1, 1},
    {0, 0xFFFFFFFFull, ~0ull, ~0ull, 0xFFull, 0, 0}};

// Variants of the plain kinds, copied as bytes to build a cell's value.
struct TKelPlainVariants
{
  QVariant Null, Int, LongLong, Double, Bool;
};
inline const TKelPlainVariants kKelPlain{QVariant::fromValue(nullptr), QVariant(int(0)), QVariant(qlonglong(0)),
                                         QVariant(0.0), QVariant(false)};

// A plain cell's value into dst, which holds nothing to release.
__attribute__((always_inline)) inline void KelPlainInto(QVariant& dst, const TKelCells& r, int c, unsigned char k)
{
  const QVariant* proto;
  size_t n;
  switch (k) {
  case kcInt:
    proto = &kKelPlain.Int, n = sizeof(int);
    break;
  case kcLongLong:
    proto = &kKelPlain.LongLong, n = sizeof(qlonglong);
    break;
  case kcDouble:
    proto = &kKelPlain.Double, n = sizeof(double);
    break;
  case kcBool:
    proto = &kKelPlain.Bool, n = sizeof(bool);
    break;
  default:
    proto = &kKelPlain.Null, n = 0;
    break;
  }
  KelRawCopy(dst, *proto);
  std::memcpy(&dst.data_ptr().data, r.Slot(c), n);
}

// The value of a cell.
inline QVariant KelCellValue(const TKelCells& r, int c)
{
  const unsigned char k = r.Kind(c);
  if (k == kcString)
    return QVariant(r.Str(c));
  if (k == kcBoxed)
    return *r.Box(c);
  QVariant v;
  KelPlainInto(v, r, c, k);
  return v;
}

// Releases what a cell holds; it holds Null after.
inline void KelCellDrop(const TKelCells& r, int c)
{
  const unsigned char k = r.Kind(c);
  if (k == kcString)
    r.Str(c).~QString();
  else if (k == kcBoxed)
    delete r.Box(c);
  r.SetKind(c, kcNull);
}

// The cell's value moved out (no copy of a text or boxed value); it holds Null after.
inline void KelCellTake(QVariant& dst, const TKelCells& r, int c)
{
  const unsigned char k = r.Kind(c);
  if (k == kcString) {
    dst = QVariant(std::move(r.Str(c)));
    r.Str(c).~QString();
  } else if (k == kcBoxed) {
    QVariant* b = r.Box(c);
    dst = std::move(*b);
    delete b;
  } else if (KelPlain(dst)) {
    KelPlainInto(dst, r, c, k);
  } else {
    QVariant v;
    KelPlainInto(v, r, c, k);
    dst = std::move(v);
  }
  r.SetKind(c, kcNull);
}

// Stores v (of kind k, KelKindOf) in a cell that holds nothing to release.
inline void KelCellStore(const TKelCells& r, int c, const QVariant& v, unsigned char k)
{
  const void* p = v.constData();
  switch (k) {
  case kcInt:
    r.Put(c, *static_cast<const int*>(p));
    break;
  case kcLongLong:
    r.Put(c, *static_cast<const qlonglong*>(p));
    break;
  case kcDouble:
    r.Put(c, *static_cast<const double*>(p));
    break;
  case kcBool:
    r.Put(c, *static_cast<const bool*>(p));
    break;
  case kcString:
    new (r.Slot(c)) QString(*static_cast<const QString*>(p));
    break;
  case kcBoxed:
    r.Box(c) = new QVariant(v);
    break;
  default:
    break;
  }
  r.SetKind(c, k);
}
inline void KelCellStore(const TKelCells& r, int c, const QVariant& v) { KelCellStore(r, c, v, KelKindOf(v, r.Text(c))); }

// cell = v, whatever it held (v must not be the cell's own boxed value).
inline void KelCellSet(const TKelCells& r, int c, const QVariant& v)
{
  KelCellDrop(r, c);
  KelCellStore(r, c, v);
}

// KelSame(cell's value, v), v of kind vk, without building the cell's value
// in the usual cases. Kinds other than boxed stand for one type each.
__attribute__((always_inline)) inline bool KelCellSame(const TKelCells& r, int c, const QVariant& v, unsigned char vk)
{
  const unsigned char k = r.Kind(c);
  const void* p = v.constData();
  if (k == vk) {
    switch (k) {
    case kcNull:
      return true;
    case kcInt:
      return r.Get<int>(c) == *static_cast<const int*>(p);
    case kcLongLong:
      return r.Get<qlonglong>(c) == *static_cast<const qlonglong*>(p);
    case kcDouble: {
      const double x = r.Get<double>(c), y = *static_cast<const double*>(p);
      return x == y || (x != x && y != y);
    }
    case kcBool:
      return r.Get<bool>(c) == *static_cast<const bool*>(p);
    case kcString:
      return r.Str(c) == *static_cast<const QString*>(p);
    default:
      return KelSame(*r.Box(c), v);
    }
  }
  if (k != kcBoxed && vk != kcBoxed)
    return false;
  return KelSame(KelCellValue(r, c), v);
}

// VarEqual(cell's value, v), the same-kind cases in place.
inline bool KelCellEqual(const TKelCells& r, int c, const QVariant& v)
{
  const unsigned char k = r.Kind(c);
  if (k == KelKindOf(v, r.Text(c))) {
    const void* p = v.constData();
    switch (k) {
    case kcNull:
      return true;
    case kcInt:
      return r.Get<int>(c) == *static_cast<const int*>(p);
    case kcLongLong:
      return r.Get<qlonglong>(c) == *static_cast<const qlonglong*>(p);
    case kcString:
      return r.Str(c) == *static_cast<const QString*>(p);
    default:
      break;
    }
  }
  return VarEqual(KelCellValue(r, c), v);
}

// cell = nv unless they are the same (KelSame). With a change context, the
// first change of a column keeps the cell's value there. Same-kind plain
// values are decided and written as bytes. Answers whether the cell changed.
__attribute__((always_inline)) inline bool KelCellWrite(TKelChangeCtx* ctx, const TKelCells& cells, int c,
                                                        const QVariant& nv)
{
  // Locals: a store into the row may alias anything reached through a reference.
  const TKelCells r = cells;
  const quint32 sw = r.Slots[c];
  unsigned char* const slot = r.Row + (sw & ~kKelTextSlot);
  unsigned char* const kind = r.Row + kKelKindAt + unsigned(c);
  const unsigned char k = *kind;
  const unsigned char nk = KelKindOf(nv, sw & kKelTextSlot);
  // Of the kinds but boxed the value lies in the variant itself, at its start.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(&nv);
  // The first change of the column in this context.
  const bool first = ctx && !ctx->Changed[size_t(c)];
  if (k == nk) {
    switch (k) {
    case kcNull:
      return false;
    case kcDouble: {
      double x, y;
      std::memcpy(&x, slot, sizeof x);
      std::memcpy(&y, p, sizeof y);
      if (x == y || (x != x && y != y))
        return false;
      break;
    }
    case kcInt:
      if (std::memcmp(slot, p, sizeof(int)) == 0)
        return false;
      break;
    case kcLongLong:
      if (std::memcmp(slot, p, sizeof(qlonglong)) == 0)
        return false;
      break;
    case kcBool:
      if (*reinterpret_cast<const bool*>(slot) == *reinterpret_cast<const bool*>(p))
        return false;
      break;
    case kcString: {
      QString& x = *std::launder(reinterpret_cast<QString*>(slot));
      const QString& y = *reinterpret_cast<const QString*>(p);
      if (x == y)
        return false;
      if (first) {
        ctx->Changed[size_t(c)] = 1;
        ctx->ChangedList.push_back(c);
        ctx->Old[size_t(c)] = QVariant(std::move(x));
      }
      x = y;
      return true;
    }
    default:
      goto general;
    }
    // A plain value of the same kind: its bytes replace the cell's.
    if (first) {
      ctx->Changed[size_t(c)] = 1;
      ctx->ChangedList.push_back(c);
      KelPlainInto(ctx->Old[size_t(c)], r, c, k);  // Old[c] is empty here
    }
    std::memcpy(slot, p, 8);  // the variant's data holds at least 8 bytes
    return true;
  }
general:
  if (KelCellSame(r, c, nv, nk))
    return false;
  if (first) {
    ctx->Changed[size_t(c)] = 1;
    ctx->ChangedList.push_back(c);
    KelCellTake(ctx->Old[size_t(c)], r, c);
  } else {
    KelCellDrop(r, c);
  }
  KelCellStore(r, c, nv, nk);
  return true;
}

}  // namespace Internal

inline Internal::TKelCells TKelTable::RowValues(quint32 rowId) const
{
  return {fRows + size_t(rowId) * size_t(fRowBytes), fSlots.data()};
}

namespace Internal {

// Copies of the leading sort keys kept beside each id in a view's order, so
// that searching the order reads only its own memory. Each kept column has a
// field of Len words; the fields in sort order compare as one unsigned number,
// word by word (a descending column's field is stored inverted). A field that
// may stand for more than one value keeps its column's bit in the entry's
// inexact mask: a tie in that column, or a difference after it, goes to the
// full row compare.
struct TKelKeyLayout
{
  static constexpr int kMaxCols = 4;
  static constexpr int kMaxWords = 4;
  enum TKind : unsigned char
  {
    kNumber,  // one word: the number in an order-keeping form, other ranks around it
    kText     // rank byte, then the text's units in an order-keeping byte code
  };
  int Words = 0;        // per entry, 0 when nothing is kept
  int Cols = 0;         // leading sort columns kept
  bool Covers = false;  // the kept columns are the whole sort order
  int Column[kMaxCols] = {};
  bool Desc[kMaxCols] = {};
  bool CaseInsensitive[kMaxCols] = {};
  unsigned char Kind[kMaxCols] = {};
  unsigned char Off[kMaxCols] = {};
  unsigned char Len[kMaxCols] = {};
  // Derived by Finish: per word the inexact bits of the columns before its
  // own, and the bits of all kept columns.
  unsigned char Before[kMaxWords] = {};
  unsigned char All = 0;

  void Finish()
  {
    for (int c = 0; c < Cols; ++c)
      for (int w = Off[c]; w < Off[c] + Len[c]; ++w)
        Before[w] = static_cast<unsigned char>((1u << c) - 1);
    All = static_cast<unsigned char>((1u << Cols) - 1);
  }
};

// A prefetch the compiler keeps: GCC drops a __builtin_prefetch whose
// address comes from a load used by nothing else, which is exactly the
// prefetch of a chunk found through the row's position.
inline void KelPrefetchKept(const void* p)
{
#if defined(__x86_64__) || defined(__i386__)
  __asm__ volatile("prefetcht0 (%0)" : : "r"(p));
#else
  __builtin_prefetch(p);
#endif
}

// A row's key words and inexact mask.
struct TKelKey
{
  quint64 W[TKelKeyLayout::kMaxWords];
  unsigned Inexact;
};

// -1/1 decided by the keys, 0 equal on the whole order, 2 unknown.
__attribute__((always_inline)) inline int KelKeyCompare(const TKelKeyLayout& l, const quint64* a, unsigned ia,
                                                        const quint64* b, unsigned ib)
{
  for (int w = 0; w < l.Words; ++w)
    if (a[w] != b[w]) {
      if ((ia | ib) & l.Before[w])
        return 2;
      return a[w] < b[w] ? -1 : 1;
    }
  return ((ia | ib) & l.All) || !l.Covers ? 2 : 0;
}

// Ordered sequence of row ids with O(log n) position queries: a list of
// chunks of at most kMaxChunk ids, the chunk sizes with a Fenwick tree over
// blocks of them, and per row the chunk that holds it. With a key layout,
// every id carries its key words and inexact mask (see TKelKeyLayout) and the
// keyed calls order by them. A chunk is one block: its header and ids (so
// that finding a row in its chunk starts on the header's line), the key words
// and (once the order holds an inexact key) the masks.
class TKelOrderIndex
{
public:
  static constexpr int kMaxChunk = 1024;
  static constexpr int kMinChunk = 128;
  // With keys a chunk is several times larger, and every insert or removal
  // shifts half of one: keyed orders use smaller chunks.
  static constexpr int kMaxKeyedChunk = 64;

  TKelOrderIndex() { Size(); }
  ~TKelOrderIndex() { Clear(); }
  TKelOrderIndex(const TKelOrderIndex&) = delete;
  TKelOrderIndex& operator=(const TKelOrderIndex&) = delete;

  int Count() const { return fCount; }
  // Loads started early so that several views' misses overlap: the row's
  // chunk, from a plain load of where it is. Started before the table writes
  // the row, its misses overlap the row's own. No branch on the load (a
  // mispredicted one would throw away the work done while it is out): a row
  // outside the order prefetches the order's own dummy lines.
  void PrefetchWhereAndChunk(quint32 id) const
  {
    if (id >= fWhere.size())
      return;
    const TChunk* c = fWhere[id];
    const char* p = c ? reinterpret_cast<const char*>(c) : fDummy;
    KelPrefetchKept(p);
    KelPrefetchKept(p + 64);
    KelPrefetchKept(p + 128);
  }
  bool Contains(quint32 id) const { return id < fWhere.size() && fWhere[id] != nullptr; }

  void Clear()
  {
    for (TChunk* c : fChunks)
      Free(c);
    fChunks.clear();
    fLast.clear();
    fLastKeys.clear();
    fLastMask.clear();
    fBlockTree.clear();
    fPosOf.clear();
    fSlotAt.clear();
    fSizes.clear();
    fFreeSlots.clear();
    std::fill(fWhere.begin(), fWhere.end(), nullptr);
    fCount = 0;
    fMasks = false;
  }

  // Ids already in order.
  void Assign(const std::vector<quint32>& ids) { Assign(ids, {}, {}); }

  // Clears the order and sets how keys are kept.
  void SetLayout(const TKelKeyLayout& l)
  {
    Clear();
    fLayout = l;
    fW = size_t(l.Words);
    fMax = fW ? kMaxKeyedChunk : kMaxChunk;
    fMin = fMax / 8;
    Size();
  }
  const TKelKeyLayout& Layout() const { return fLayout; }

  // Ids already in order with their keys (Words per id) and inexact masks
  // (one per id, or none when all are exact).
  void Assign(const std::vector<quint32>& ids, const std::vector<quint64>& keys, const std::vector<unsigned char>& masks)
  {
    Clear();
    fMasks = std::any_of(masks.begin(), masks.end(), [](unsigned char m) { return m != 0; });
    for (size_t i = 0; i < ids.size(); i += size_t(fMax / 2)) {
      TChunk* c = New();
      const size_t e = std::min(ids.size(), i + size_t(fMax / 2));
      c->N = int(e - i);
      std::copy(ids.begin() + long(i), ids.begin() + long(e), IdsOf(c));
      if (fW)
        std::copy(keys.begin() + long(i * fW), keys.begin() + long(e * fW), KeysOf(c));
      if (fMasks)
        std::copy(masks.begin() + long(i), masks.begin() + long(e), MasksOf(c));
      fChunks.push_back(c);
      for (size_t k = i; k < e; ++k)
        SetWhere(ids[k], c);
    }
    fCount = int(ids.size());
    Renumber();
  }

  // Keyed insert: full(a, b) is the row compare used when the keys cannot
  // decide. Answers the index.
  template <class Full> int InsertKeyed(quint32 id, const TKelKey& key, Full&& full)
  {
    if (key.Inexact && !fMasks)
      EnableMasks();
    if (fChunks.empty()) {
      TChunk* c = New();
      fChunks.push_back(c);
      InsertEntry(c, 0, id, key);
      SetWhere(id, c);
      fCount = 1;
      Renumber();
      return 0;
    }
    const bool masks = fMasks;  // read once: the row compare is an opaque call
    size_t lo = 0, hi = fChunks.size();
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (Cmp(fLastKeys.data() + mid * fW, fLast[mid], masks ? fLastMask[mid] : 0u, key.W, id, key.Inexact, full) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo == fChunks.size())
      lo = fChunks.size() - 1;
    TChunk* c = fChunks[lo];
    const quint64* keys = KeysOf(c);
    const quint32* ids = IdsOf(c);
    size_t a = 0, b = size_t(c->N);
    // The search and the shift read most of the chunk: its misses overlap.
    for (size_t off = 0; off < b * fW * sizeof(quint64); off += 64)
      __builtin_prefetch(reinterpret_cast<const char*>(keys) + off);
    while (a < b) {
      const size_t mid = (a + b) / 2;
      if (Cmp(keys + mid * fW, ids[mid], masks ? MasksOf(c)[mid] : 0u, key.W, id, key.Inexact, full) < 0)
        a = mid + 1;
      else
        b = mid;
    }
    const int within = int(a);
    InsertEntry(c, size_t(within), id, key);
    SetWhere(id, c);
    ++fCount;
    const int index = Prefix(Pos(c)) + within;
    if (c->N > fMax) {
      Split(lo);
    } else {
      if (within + 1 == c->N)  // the chunk's last entry is new
        SetLast(c);
      Add(Pos(c), 1);
    }
    return index;
  }

  // A row whose keys changed: stays where it is when still between its
  // neighbours (its key copy is renewed), else moves. fill(key, words, mask)
  // makes the new key, given the entry's old one. Answers {old, new} index.
  template <class Fill, class Full> std::pair<int, int> Reposition(quint32 id, Fill&& fill, Full&& full)
  {
    TChunk* c = ChunkOf(id);
    const int w = Within(c, id);
    TKelKey key;
    fill(key, KeysOf(c) + size_t(w) * fW, Mask(c, size_t(w)));
    if (key.Inexact && !fMasks)
      EnableMasks();
    const int index = Prefix(Pos(c)) + w;
    const size_t n = size_t(c->N), at = size_t(w);
    const quint64* keys = KeysOf(c);
    const quint32* ids = IdsOf(c);
    // Entry i of this chunk before the new key.
    auto before = [&](size_t i) __attribute__((always_inline)) {
      return Cmp(keys + i * fW, ids[i], Mask(c, i), key.W, id, key.Inexact, full) < 0;
    };
    int side = 0;  // -1: now before its left neighbour, 1: after its right one
    if (at > 0) {
      if (!before(at - 1))
        side = -1;
    } else if (Pos(c) > 0) {
      const size_t p = size_t(Pos(c) - 1);
      if (Cmp(fLastKeys.data() + p * fW, fLast[p], LastMask(p), key.W, id, key.Inexact, full) >= 0)
        side = -1;
    }
    if (side == 0) {
      if (at + 1 < n) {
        if (before(at + 1))
          side = 1;
      } else if (size_t(Pos(c)) + 1 < fChunks.size()) {
        const TChunk* nx = fChunks[size_t(Pos(c)) + 1];
        if (Cmp(key.W, id, key.Inexact, KeysOf(nx), IdsOf(nx)[0], Mask(nx, 0), full) >= 0)
          side = 1;
      }
    }
    if (side == 0) {
      std::copy(key.W, key.W + fW, KeysOf(c) + at * fW);
      if (fMasks)
        MasksOf(c)[w] = static_cast<unsigned char>(key.Inexact);
      if (at + 1 == n)
        SetLast(c);
      return {index, index};
    }
    // A move that stays inside the chunk (the new key after its first other
    // entry and before its last) is one shift: no removal and search anew.
    size_t lo = 0, hi = 0;
    if (side < 0 && at > 1 && before(0)) {
      lo = 1;  // [lo, hi]: entries before the key, then after it
      hi = at - 1;
    } else if (side > 0 && at + 2 < n && !before(n - 1)) {
      lo = at + 2;
      hi = n - 1;
    }
    if (lo) {
      while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (before(mid))
          lo = mid + 1;
        else
          hi = mid;
      }
      const size_t to = side < 0 ? lo : lo - 1;
      MoveEntry(c, at, to, id, key);
      if (at + 1 == n)
        SetLast(c);
      return {index, index - w + int(to)};
    }
    RemoveAt(c, w, index);
    return {index, InsertKeyed(id, key, full)};
  }

  quint32 At(int index) const
  {
    int rest = index;
    const int ci = FindChunk(rest);
    return IdsOf(fChunks[size_t(ci)])[rest];
  }

  int IndexOf(quint32 id) const
  {
    if (!Contains(id))
      return -1;
    const TChunk* c = ChunkOf(id);
    return Prefix(Pos(c)) + Within(c, id);
  }

  // Insert id into an order without keys; less(a, b) orders ids. Answers its index.
  template <class Less> int Insert(quint32 id, Less&& less)
  {
    const TKelKey none{};
    if (fChunks.empty()) {
      TChunk* c = New();
      fChunks.push_back(c);
      InsertEntry(c, 0, id, none);
      SetWhere(id, c);
      fCount = 1;
      Renumber();
      return 0;
    }
    // First chunk whose last id is not less than the new one.
    size_t lo = 0, hi = fChunks.size();
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (less(fLast[mid], id))
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo == fChunks.size())
      lo = fChunks.size() - 1;
    TChunk* c = fChunks[lo];
    const quint32* ids = IdsOf(c);
    const quint32* it = std::upper_bound(ids, ids + c->N, id, [&](quint32 a, quint32 b) { return less(a, b); });
    const int within = int(it - ids);
    InsertEntry(c, size_t(within), id, none);
    SetWhere(id, c);
    ++fCount;
    const int index = Prefix(Pos(c)) + within;
    if (c->N > fMax) {
      Split(lo);
    } else {
      if (within + 1 == c->N)  // the chunk's last entry is new
        SetLast(c);
      Add(Pos(c), 1);
    }
    return index;
  }

  // Remove id; answers the index it had, or -1.
  int Remove(quint32 id)
  {
    if (!Contains(id))
      return -1;
    TChunk* c = ChunkOf(id);
    const int within = Within(c, id);
    return RemoveAt(c, within, Prefix(Pos(c)) + within);
  }
  // The same for an id known to be at index (from IndexOf): no search.
  int RemoveAtIndex(quint32 id, int index)
  {
    TChunk* c = ChunkOf(id);
    return RemoveAt(c, index - Prefix(Pos(c)), index);
  }

  // First index whose row compares >= 0 with the key (cmp(row) < 0: row before key).
  template <class Cmp> int LowerBound(Cmp&& cmp) const
  {
    return Bound([&](quint32 id) { return cmp(id) < 0; });
  }
  // First index whose row compares > 0 with the key.
  template <class Cmp> int UpperBound(Cmp&& cmp) const
  {
    return Bound([&](quint32 id) { return cmp(id) <= 0; });
  }

  template <class F> void ForEach(F&& f) const
  {
    for (const TChunk* c : fChunks) {
      const quint32* ids = IdsOf(c);
      for (int i = 0; i < c->N; ++i)
        f(ids[i]);
    }
  }

private:
  struct TChunk
  {
    int N;         // entries
    quint32 Slot;  // its number in fPosOf (kept while the chunk lives)
  };
  static constexpr size_t kHead = sizeof(TChunk);  // the ids follow at once

  // Block offsets for the current chunk capacity and key width: header and
  // ids, the key words from the next line on, then the masks.
  void Size()
  {
    const size_t cap = size_t(fMax) + 1;
    fKeysOff = (kHead + cap * sizeof(quint32) + 63) / 64 * 64;
    fMasksOff = fKeysOff + cap * fW * sizeof(quint64);
    fBlock = (fMasksOff + cap + 63) / 64 * 64;
  }
  TChunk* New()
  {
    auto* c = static_cast<TChunk*>(::operator new(fBlock, std::align_val_t(64)));
    c->N = 0;
    if (fFreeSlots.empty()) {
      c->Slot = quint32(fPosOf.size());
      fPosOf.push_back(0);
    } else {
      c->Slot = fFreeSlots.back();
      fFreeSlots.pop_back();
    }
    return c;
  }
  static void Free(TChunk* c) { ::operator delete(c, std::align_val_t(64)); }
  void Drop(TChunk* c)
  {
    fFreeSlots.push_back(c->Slot);
    Free(c);
  }
  TChunk* ChunkOf(quint32 id) const { return fWhere[id]; }
  int Pos(const TChunk* c) const { return fPosOf[c->Slot]; }
  quint64* KeysOf(const TChunk* c) const
  {
    return reinterpret_cast<quint64*>(reinterpret_cast<char*>(const_cast<TChunk*>(c)) + fKeysOff);
  }
  quint32* IdsOf(const TChunk* c) const
  {
    return reinterpret_cast<quint32*>(reinterpret_cast<char*>(const_cast<TChunk*>(c)) + kHead);
  }
  unsigned char* MasksOf(const TChunk* c) const
  {
    return reinterpret_cast<unsigned char*>(const_cast<TChunk*>(c)) + fMasksOff;
  }
  unsigned Mask(const TChunk* c, size_t i) const { return fMasks ? MasksOf(c)[i] : 0u; }
  unsigned LastMask(size_t pos) const { return fMasks ? fLastMask[pos] : 0u; }

  // The first inexact key: from now on every entry keeps its mask.
  void EnableMasks()
  {
    fMasks = true;
    for (TChunk* c : fChunks)
      std::memset(MasksOf(c), 0, size_t(c->N));
    fLastMask.assign(fChunks.size(), 0);
  }

  // Entry order: the keys, then ids on equal keys, else the row compare.
  template <class Full>
  __attribute__((always_inline)) int Cmp(const quint64* ka, quint32 a, unsigned ma, const quint64* kb, quint32 b,
                                         unsigned mb, Full& full) const
  {
    // KelKeyCompare, with the first word (the first column's: a difference
    // there decides) taken first.
    if (fW) {
      if (ka[0] != kb[0])
        return ka[0] < kb[0] ? -1 : 1;
      const unsigned m = ma | mb;
      if (fW == 1)
        return m || !fLayout.Covers ? full(a, b) : (a < b ? -1 : (a > b ? 1 : 0));
      for (size_t w = 1; w < fW; ++w)
        if (ka[w] != kb[w]) {
          if (m & fLayout.Before[w])
            return full(a, b);
          return ka[w] < kb[w] ? -1 : 1;
        }
      if (m & fLayout.All)
        return full(a, b);
    }
    if (!fLayout.Covers)
      return full(a, b);
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  void SetLast(const TChunk* c)
  {
    const size_t p = size_t(Pos(c)), last = size_t(c->N - 1);
    fLast[p] = IdsOf(c)[last];
    if (fW)
      std::copy_n(KeysOf(c) + last * fW, fW, fLastKeys.begin() + long(p * fW));
    if (fMasks)
      fLastMask[p] = MasksOf(c)[last];
  }

  // Entry shifts within a chunk's room, as plain memory moves.
  void InsertEntry(TChunk* c, size_t at, quint32 id, const TKelKey& key) const
  {
    const size_t n = size_t(c->N);
    quint32* ids = IdsOf(c);
    std::memmove(ids + at + 1, ids + at, (n - at) * sizeof(quint32));
    ids[at] = id;
    if (fW) {
      quint64* keys = KeysOf(c);
      std::memmove(keys + (at + 1) * fW, keys + at * fW, (n - at) * fW * sizeof(quint64));
      std::memcpy(keys + at * fW, key.W, fW * sizeof(quint64));
    }
    if (fMasks) {
      unsigned char* m = MasksOf(c);
      std::memmove(m + at + 1, m + at, n - at);
      m[at] = static_cast<unsigned char>(key.Inexact);
    }
    c->N = int(n + 1);
  }
  // Entry from moves to to inside the chunk, with its new key.
  void MoveEntry(TChunk* c, size_t from, size_t to, quint32 id, const TKelKey& key) const
  {
    quint32* ids = IdsOf(c);
    quint64* keys = KeysOf(c);
    unsigned char* m = MasksOf(c);
    if (to < from) {
      std::memmove(ids + to + 1, ids + to, (from - to) * sizeof(quint32));
      std::memmove(keys + (to + 1) * fW, keys + to * fW, (from - to) * fW * sizeof(quint64));
      if (fMasks)
        std::memmove(m + to + 1, m + to, from - to);
    } else {
      std::memmove(ids + from, ids + from + 1, (to - from) * sizeof(quint32));
      std::memmove(keys + from * fW, keys + (from + 1) * fW, (to - from) * fW * sizeof(quint64));
      if (fMasks)
        std::memmove(m + from, m + from + 1, to - from);
    }
    ids[to] = id;
    std::copy_n(key.W, fW, keys + to * fW);
    if (fMasks)
      m[to] = static_cast<unsigned char>(key.Inexact);
  }
  void EraseEntry(TChunk* c, size_t at) const
  {
    const size_t n = size_t(c->N);
    quint32* ids = IdsOf(c);
    std::memmove(ids + at, ids + at + 1, (n - at - 1) * sizeof(quint32));
    if (fW) {
      quint64* keys = KeysOf(c);
      std::memmove(keys + at * fW, keys + (at + 1) * fW, (n - at - 1) * fW * sizeof(quint64));
    }
    if (fMasks) {
      unsigned char* m = MasksOf(c);
      std::memmove(m + at, m + at + 1, n - at - 1);
    }
    c->N = int(n - 1);
  }

  // Offset of id inside its chunk (the id is there).
  int Within(const TChunk* c, quint32 id) const
  {
    const quint32* p = IdsOf(c);
    const int n = c->N;
    int i = 0;
#if defined(__SSE2__)
    const __m128i key = _mm_set1_epi32(int(id));
    for (; i + 8 <= n; i += 8) {
      const __m128i a = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), key);
      const __m128i b = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 4)), key);
      const int m = _mm_movemask_ps(_mm_castsi128_ps(a)) | (_mm_movemask_ps(_mm_castsi128_ps(b)) << 4);
      if (m)
        return i + __builtin_ctz(unsigned(m));
    }
#endif
    for (; i < n; ++i)
      if (p[i] == id)
        return i;
    return n;
  }

  int RemoveAt(TChunk* c, int within, int index)
  {
    const quint32 id = IdsOf(c)[within];
    EraseEntry(c, size_t(within));
    fWhere[id] = nullptr;
    --fCount;
    const size_t pos = size_t(Pos(c));
    if (c->N == 0) {
      Drop(c);
      Erased(pos);
    } else if (c->N < fMin && pos + 1 < fChunks.size() && c->N + fChunks[pos + 1]->N <= fMax / 2) {
      MergeNext(pos);
    } else {
      if (within == c->N)  // the chunk's last entry went
        SetLast(c);
      Add(int(pos), -1);
    }
    return index;
  }

  // before(id) is true for a prefix of the order; answers its length.
  template <class Before> int Bound(Before&& before) const
  {
    size_t lo = 0, hi = fChunks.size();
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (before(fLast[mid]))
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo == fChunks.size())
      return fCount;
    const TChunk* c = fChunks[lo];
    const quint32* ids = IdsOf(c);
    const quint32* it = std::partition_point(ids, ids + c->N, [&](quint32 id) { return before(id); });
    return Prefix(Pos(c)) + int(it - ids);
  }

  void SetWhere(quint32 id, TChunk* c)
  {
    if (id >= fWhere.size())
      fWhere.resize(std::max<size_t>(size_t(id) + 1, fWhere.size() * 2), nullptr);
    fWhere[id] = c;
  }
  // Moves entries [from, from + k) of a to the end of b.
  void Append(TChunk* b, const TChunk* a, size_t from, size_t k) const
  {
    const size_t n = size_t(b->N);
    std::memcpy(IdsOf(b) + n, IdsOf(a) + from, k * sizeof(quint32));
    if (fW)
      std::memcpy(KeysOf(b) + n * fW, KeysOf(a) + from * fW, k * fW * sizeof(quint64));
    if (fMasks)
      std::memcpy(MasksOf(b) + n, MasksOf(a) + from, k);
    b->N = int(n + k);
  }
  void Split(size_t ci)
  {
    TChunk* c = fChunks[ci];
    TChunk* n = New();
    const size_t half = size_t(c->N) / 2;
    Append(n, c, half, size_t(c->N) - half);
    c->N = int(half);
    const quint32* ids = IdsOf(n);
    for (int i = 0; i < n->N; ++i)
      fWhere[ids[i]] = n;
    fChunks.insert(fChunks.begin() + long(ci) + 1, n);
    fSlotAt.insert(fSlotAt.begin() + long(ci) + 1, n->Slot);
    fSizes[ci] = c->N;
    fSizes.insert(fSizes.begin() + long(ci) + 1, n->N);
    fLast.insert(fLast.begin() + long(ci) + 1, 0);
    fLastKeys.insert(fLastKeys.begin() + long((ci + 1) * fW), fW, 0);
    if (fMasks)
      fLastMask.insert(fLastMask.begin() + long(ci) + 1, 0);
    Moved(ci + 1);
    SetLast(c);
    SetLast(n);
  }
  void MergeNext(size_t ci)
  {
    TChunk* c = fChunks[ci];
    TChunk* n = fChunks[ci + 1];
    const quint32* ids = IdsOf(n);
    for (int i = 0; i < n->N; ++i)
      fWhere[ids[i]] = c;
    Append(c, n, 0, size_t(n->N));
    Drop(n);
    fSizes[ci] = c->N;
    Erased(ci + 1);
    SetLast(c);
  }
  // The chunk at pos is gone from the list (its slot already dropped).
  void Erased(size_t pos)
  {
    fChunks.erase(fChunks.begin() + long(pos));
    fSlotAt.erase(fSlotAt.begin() + long(pos));
    fSizes.erase(fSizes.begin() + long(pos));
    fLast.erase(fLast.begin() + long(pos));
    fLastKeys.erase(fLastKeys.begin() + long(pos * fW), fLastKeys.begin() + long((pos + 1) * fW));
    if (fMasks)
      fLastMask.erase(fLastMask.begin() + long(pos));
    Moved(pos);
  }
  // Chunks from pos on changed places: their positions and the Fenwick tree
  // follow from the small per-position arrays (no chunk is read).
  void Moved(size_t pos)
  {
    for (size_t p = pos; p < fSlotAt.size(); ++p)
      fPosOf[fSlotAt[p]] = int(p);
    Fenwick();
  }
  void Fenwick()
  {
    const size_t n = (fChunks.size() + kBlock - 1) / kBlock;
    fBlockTree.assign(n + 1, 0);
    for (size_t p = 0; p < fChunks.size(); ++p)
      fBlockTree[p / kBlock + 1] += fSizes[p];
    for (size_t i = 1; i <= n; ++i) {
      const size_t j = i + (i & (~i + 1));
      if (j <= n)
        fBlockTree[j] += fBlockTree[i];
    }
  }
  // All positions, sizes, last entries and the Fenwick tree from the chunks.
  void Renumber()
  {
    const size_t n = fChunks.size();
    fSlotAt.resize(n);
    fSizes.assign(n + kBlock, 0);
    fLast.resize(n);
    fLastKeys.resize(n * fW);
    if (fMasks)
      fLastMask.resize(n);
    for (size_t i = 0; i < n; ++i) {
      TChunk* c = fChunks[i];
      fSlotAt[i] = c->Slot;
      fPosOf[c->Slot] = int(i);
      fSizes[i] = c->N;
      SetLast(c);
    }
    Fenwick();
  }
  void Add(int pos, int delta)
  {
    fSizes[size_t(pos)] = static_cast<quint16>(fSizes[size_t(pos)] + delta);
    for (size_t i = size_t(pos) / kBlock + 1; i < fBlockTree.size(); i += i & (~i + 1))
      fBlockTree[i] += delta;
  }
  // Sum of the sizes of chunks before pos: the blocks before its own from
  // the tree (a small array, kept in cache), then the sizes in its block.
  int Prefix(int pos) const
  {
    const size_t b = size_t(pos) / kBlock;
    int s = 0;
    for (size_t i = b; i > 0; i -= i & (~i + 1))
      s += fBlockTree[i];
    const quint16* z = fSizes.data() + b * kBlock;
    const int k = pos - int(b * kBlock);
#if defined(__SSE2__)
    // The block's sizes below pos, masked and added in two loads (the
    // sizes keep kBlock zeros past the last chunk, so the loads stay inside).
    static_assert(kBlock == 16);
    const __m128i want = _mm_set1_epi16(short(k));
    const __m128i lo = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(z)),
                                     _mm_cmpgt_epi16(want, _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7)));
    const __m128i hi = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(z + 8)),
                                     _mm_cmpgt_epi16(want, _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15)));
    __m128i t = _mm_madd_epi16(_mm_add_epi16(lo, hi), _mm_set1_epi16(1));
    t = _mm_add_epi32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(1, 0, 3, 2)));
    t = _mm_add_epi32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(2, 3, 0, 1)));
    s += _mm_cvtsi128_si32(t);
#else
    for (int p = 0; p < k; ++p)
      s += z[p];
#endif
    return s;
  }
  // Chunk holding index; index becomes the offset inside it.
  int FindChunk(int& index) const
  {
    size_t b = 0;
    size_t step = 1;
    while (step * 2 < fBlockTree.size())
      step *= 2;
    for (; step > 0; step /= 2) {
      if (b + step < fBlockTree.size() && fBlockTree[b + step] <= index) {
        b += step;
        index -= fBlockTree[b];
      }
    }
    size_t pos = b * kBlock;
    while (pos + 1 < fChunks.size() && fSizes[pos] <= index) {
      index -= fSizes[pos];
      ++pos;
    }
    return int(pos);
  }

  std::vector<TChunk*> fChunks;
  std::vector<quint32> fLast;          // per chunk its last id: the chunk search stays in small arrays
  std::vector<quint64> fLastKeys;      // per chunk the keys of its last id
  std::vector<unsigned char> fLastMask;  // per chunk the mask of its last id (with masks)
  TKelKeyLayout fLayout;
  size_t fW = 0;
  int fMax = kMaxChunk;
  int fMin = kMinChunk;
  size_t fKeysOff = 0, fMasksOff = 0, fBlock = 0;
  bool fMasks = false;  // entries keep inexact masks
  // Per position the chunk's entry count (kBlock zeros follow the last), and
  // a Fenwick tree over the sums of kBlock positions: a prefix reads a few
  // words of a small tree and one line of sizes, an update writes one size
  // and the tree.
  static constexpr size_t kBlock = 16;
  std::vector<quint16> fSizes;
  std::vector<int> fBlockTree;
  // A chunk's position is kept by a number the chunk keeps while it lives,
  // so that a change of the list renumbers small arrays and reads no other
  // chunk: per slot the position, per position the slot.
  std::vector<int> fPosOf;
  std::vector<quint32> fSlotAt;
  std::vector<quint32> fFreeSlots;
  std::vector<TChunk*> fWhere;
  int fCount = 0;
  alignas(64) char fDummy[192] = {};  // what a row outside the order prefetches
};

}  // namespace Internal
