#pragma once

// Internal structures of the data layer: the key hash index, the view order
// index and the change context. Not for use outside qwData*.cpp and tests.

#include "qwData.h"
#include "qwVariant_p.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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


// Type id and assigned test read inline from the variant's header (the
// QVariant members go through out-of-line calls); 0 means Unassigned.
inline int KelType(const QVariant& v) { return v.data_ptr().typeId(); }
inline bool KelAssigned(const QVariant& v) { return v.data_ptr().typeInterface() != nullptr; }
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
// dst = src.
inline void KelAssign(QVariant& dst, const QVariant& src)
{
  if (KelPlain(dst) && KelPlain(src))
    KelRawCopy(dst, src);
  else
    dst = src;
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

// VarCompareText for the same-type cases of sorting, inline: numbers of
// one type and case-sensitive text compared in place (text by UTF-16 code
// units, as QString::compare does); anything else goes to VarCompareText.
inline int KelCompare(const QVariant& a, const QVariant& b, bool caseInsensitive)
{
  const int t = KelType(a);
  if (t == KelType(b)) {
    switch (t) {
    case QMetaType::Double: {
      const double x = *static_cast<const double*>(a.constData()), y = *static_cast<const double*>(b.constData());
      if (x < y)
        return -1;
      if (x > y)
        return 1;
      if (x == y)
        return 0;
      break;  // NaN
    }
    case QMetaType::Int: {
      const int x = *static_cast<const int*>(a.constData()), y = *static_cast<const int*>(b.constData());
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    case QMetaType::LongLong: {
      const qint64 x = *static_cast<const qint64*>(a.constData()), y = *static_cast<const qint64*>(b.constData());
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    case QMetaType::QString:
      if (!caseInsensitive) {
        const QString& x = *static_cast<const QString*>(a.constData());
        const QString& y = *static_cast<const QString*>(b.constData());
        const QChar* p = x.constData();
        const QChar* q = y.constData();
        const qsizetype n = std::min(x.size(), y.size());
        if (p != q)
          for (qsizetype i = 0; i < n; ++i)
            if (p[i] != q[i])
              return p[i].unicode() < q[i].unicode() ? -1 : 1;
        return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
      }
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
  // Mark and replace: the cell's value moves into Old (no copy) the first
  // time, and the cell receives nv.
  __attribute__((always_inline)) void Replace(int c, QVariant& cell, const QVariant& nv)
  {
    if (Changed[size_t(c)]) {
      KelAssign(cell, nv);
      return;
    }
    Changed[size_t(c)] = 1;
    ChangedList.push_back(c);
    // Old[c] is empty here. Afterwards the cell holds a plain copy or nothing.
    QVariant& old = Old[size_t(c)];
    if (KelPlain(cell))
      KelRawCopy(old, cell);
    else
      old = std::move(cell);
    if (KelPlain(nv))
      KelRawCopy(cell, nv);
    else
      cell = nv;
  }
};

// For two unshared variants of the one packed type t: 1 when they hold the
// same value (KelSame's answer), 0 when not, -1 when t is not a plain type.
__attribute__((always_inline)) inline int KelPlainSame(quintptr t, const QVariant& a, const QVariant& b)
{
  const TKelTypeWords& k = kKelTypes;
  if (t == k.Double) {
    const double x = *static_cast<const double*>(a.constData()), y = *static_cast<const double*>(b.constData());
    return x == y || (x != x && y != y);
  }
  if (t == k.Int)
    return *static_cast<const int*>(a.constData()) == *static_cast<const int*>(b.constData());
  if (t == k.LongLong)
    return *static_cast<const qlonglong*>(a.constData()) == *static_cast<const qlonglong*>(b.constData());
  if (t == 0 || t == k.Null)
    return 1;
  if (t == k.Bool)
    return *static_cast<const bool*>(a.constData()) == *static_cast<const bool*>(b.constData());
  return -1;
}

// KelSame with the plain same-type cases inline.
__attribute__((always_inline)) inline bool KelSameInline(const QVariant& a, const QVariant& b)
{
  const QVariant::Private& ad = a.data_ptr();
  const QVariant::Private& bd = b.data_ptr();
  if (ad.packedType == bd.packedType && !ad.is_shared && !bd.is_shared) {
    const int same = KelPlainSame(ad.packedType, a, b);
    if (same >= 0)
      return same;
  }
  return KelSame(a, b);
}

// cell = nv unless they are the same (KelSame), for a change nobody watches:
// nothing of the old value is kept. Answers whether the cell changed.
__attribute__((always_inline)) inline bool KelPut(QVariant& cell, const QVariant& nv)
{
  const QVariant::Private& cd = cell.data_ptr();
  const QVariant::Private& nd = nv.data_ptr();
  const quintptr t = cd.packedType;
  if (t == nd.packedType && !cd.is_shared && !nd.is_shared) {
    const int same = KelPlainSame(t, cell, nv);
    if (same == 1)
      return false;
    if (same == 0) {
      KelRawCopy(cell, nv);
      return true;
    }
  }
  if (KelSame(cell, nv))
    return false;
  KelAssign(cell, nv);
  return true;
}

// cell = nv unless they are the same (KelSame); the first change of a
// column keeps the cell's value in ctx. The common case (both values of one
// plain type) is decided and copied as bytes, with the type words read once.
__attribute__((always_inline)) inline bool KelWrite(TKelChangeCtx& ctx, int c, QVariant& cell, const QVariant& nv)
{
  const QVariant::Private& cd = cell.data_ptr();
  const QVariant::Private& nd = nv.data_ptr();
  const quintptr t = cd.packedType;
  if (t == nd.packedType && !cd.is_shared && !nd.is_shared) {
    const int same = KelPlainSame(t, cell, nv);
    if (same < 0) {
      if (KelSame(cell, nv))
        return false;
      ctx.Replace(c, cell, nv);
      return true;
    }
    if (same)
      return false;
    if (!ctx.Changed[size_t(c)]) {
      ctx.Changed[size_t(c)] = 1;
      ctx.ChangedList.push_back(c);
      KelRawCopy(ctx.Old[size_t(c)], cell);  // Old[c] is empty here
    }
    KelRawCopy(cell, nv);
    return true;
  }
  if (KelSame(cell, nv))
    return false;
  ctx.Replace(c, cell, nv);
  return true;
}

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
    std::vector<TSlot> old;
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
  std::vector<TSlot> fSlots;
  size_t fUsed = 0;  // live + tombstones
  size_t fLive = 0;
  quint64 fVersion = 0;
};

// Copies of the leading sort keys kept beside each id in a view's order, so
// that searching the order reads only its own memory. Word 0 holds one tag
// byte per column (rank << 1 | exact); each column then has Len payload
// words. A tag is exact when equal payloads of two exact tags mean equal
// values; then the next column decides, otherwise the full row compare does.
struct TKelKeyLayout
{
  static constexpr int kMaxCols = 4;
  static constexpr int kMaxWords = 5;
  int Words = 0;        // per entry, 0 when nothing is kept
  int Cols = 0;         // leading sort columns kept
  bool Covers = false;  // the kept columns are the whole sort order
  int Column[kMaxCols] = {};
  bool Desc[kMaxCols] = {};
  bool CaseInsensitive[kMaxCols] = {};
  unsigned char Off[kMaxCols] = {};
  unsigned char Len[kMaxCols] = {};
  // Derived by Finish: the column of each payload word, and per column the
  // exact bits of the tags of the columns before it.
  unsigned char WordCol[kMaxWords] = {};
  quint64 ExactBefore[kMaxCols + 1] = {};

  void Finish()
  {
    quint64 m = 0;
    for (int c = 0; c < Cols; ++c) {
      ExactBefore[c] = m;
      m |= quint64(1) << (8 * c);
      for (int w = Off[c]; w < Off[c] + Len[c]; ++w)
        WordCol[w] = static_cast<unsigned char>(c);
    }
    ExactBefore[Cols] = m;
  }
};

// KelKeyCompare where the tag words differ.
__attribute__((noinline)) inline int KelKeyCompareByColumn(const TKelKeyLayout& l, const quint64* a, const quint64* b)
{
  for (int c = 0; c < l.Cols; ++c) {
    const unsigned ta = unsigned(a[0] >> (8 * c)) & 0xFF, tb = unsigned(b[0] >> (8 * c)) & 0xFF;
    int r = 0;
    if ((ta >> 1) != (tb >> 1))
      r = (ta >> 1) < (tb >> 1) ? -1 : 1;
    else
      for (int w = l.Off[c], e = l.Off[c] + l.Len[c]; w < e; ++w)
        if (a[w] != b[w]) {
          r = a[w] < b[w] ? -1 : 1;
          break;
        }
    if (r)
      return l.Desc[c] ? -r : r;
    if (!(ta & tb & 1))
      return 2;
  }
  return l.Covers ? 0 : 2;
}

// -1/1 decided by the keys, 0 equal on the whole order, 2 unknown.
__attribute__((always_inline)) inline int KelKeyCompare(const TKelKeyLayout& l, const quint64* a, const quint64* b)
{
  if (a[0] == b[0]) {
    // Same ranks and exactness in every column: the payload words compare in
    // order, the first that differs deciding once the columns before it are exact.
    for (int w = 1; w < l.Words; ++w)
      if (a[w] != b[w]) {
        const int c = l.WordCol[w];
        if ((a[0] & l.ExactBefore[c]) != l.ExactBefore[c])
          return 2;
        const int r = a[w] < b[w] ? -1 : 1;
        return l.Desc[c] ? -r : r;
      }
    return (a[0] & l.ExactBefore[l.Cols]) == l.ExactBefore[l.Cols] && l.Covers ? 0 : 2;
  }
  return KelKeyCompareByColumn(l, a, b);
}

// Ordered sequence of row ids with O(log n) position queries: a list of
// chunks of at most kMaxChunk ids, a Fenwick tree over the chunk sizes, and
// per row the chunk that holds it. With a key layout, every id carries its
// key words (see TKelKeyLayout) and the keyed calls order by them.
class TKelOrderIndex
{
public:
  static constexpr int kMaxChunk = 1024;
  static constexpr int kMinChunk = 128;
  // With keys a chunk is several times larger, and every insert or removal
  // shifts half of one: keyed orders use smaller chunks.
  static constexpr int kMaxKeyedChunk = 128;

  TKelOrderIndex() = default;
  ~TKelOrderIndex() { Clear(); }
  TKelOrderIndex(const TKelOrderIndex&) = delete;
  TKelOrderIndex& operator=(const TKelOrderIndex&) = delete;

  int Count() const { return fCount; }
  // Loads started early so that several views' misses overlap.
  void PrefetchWhere(quint32 id) const
  {
    if (id < fWhere.size())
      __builtin_prefetch(fWhere.data() + id);
  }
  void PrefetchChunk(quint32 id) const
  {
    if (id < fWhere.size() && fWhere[id]) {
      const TChunk* c = fWhere[id];
      __builtin_prefetch(c->Ids.data() + c->Ids.size() / 2);
      if (fW)
        __builtin_prefetch(c->Keys.data() + c->Keys.size() / 2);
    }
  }
  bool Contains(quint32 id) const { return id < fWhere.size() && fWhere[id] != nullptr; }

  void Clear()
  {
    for (TChunk* c : fChunks)
      delete c;
    fChunks.clear();
    fLast.clear();
    fLastKeys.clear();
    fFenwick.clear();
    std::fill(fWhere.begin(), fWhere.end(), nullptr);
    fCount = 0;
  }

  // Ids already in order.
  void Assign(const std::vector<quint32>& ids)
  {
    Clear();
    for (size_t i = 0; i < ids.size(); i += fMax / 2) {
      auto* c = new TChunk;
      const size_t e = std::min(ids.size(), i + fMax / 2);
      c->Ids.assign(ids.begin() + long(i), ids.begin() + long(e));
      c->Ids.reserve(fMax + 1);
      fChunks.push_back(c);
      for (quint32 id : c->Ids)
        SetWhere(id, c);
    }
    fCount = int(ids.size());
    Renumber();
  }

  // Clears the order and sets how keys are kept.
  void SetLayout(const TKelKeyLayout& l)
  {
    Clear();
    fLayout = l;
    fW = size_t(l.Words);
    fMax = fW ? kMaxKeyedChunk : kMaxChunk;
    fMin = fMax / 8;
  }
  const TKelKeyLayout& Layout() const { return fLayout; }

  // Ids already in order with their keys (Words per id).
  void Assign(const std::vector<quint32>& ids, const std::vector<quint64>& keys)
  {
    Clear();
    for (size_t i = 0; i < ids.size(); i += fMax / 2) {
      auto* c = new TChunk;
      const size_t e = std::min(ids.size(), i + fMax / 2);
      c->Ids.assign(ids.begin() + long(i), ids.begin() + long(e));
      c->Ids.reserve(fMax + 1);
      c->Keys.assign(keys.begin() + long(i * fW), keys.begin() + long(e * fW));
      c->Keys.reserve((fMax + 1) * fW);
      fChunks.push_back(c);
      for (quint32 id : c->Ids)
        SetWhere(id, c);
    }
    fCount = int(ids.size());
    Renumber();
  }

  // Keyed insert: key has Words words; full(a, b) is the row compare used
  // when the keys cannot decide. Answers the index.
  template <class Full> int InsertKeyed(quint32 id, const quint64* key, Full&& full)
  {
    if (fChunks.empty()) {
      auto* c = new TChunk;
      c->Ids.reserve(fMax + 1);
      c->Keys.reserve((fMax + 1) * fW);
      c->Ids.push_back(id);
      c->Keys.insert(c->Keys.end(), key, key + fW);
      fChunks.push_back(c);
      SetWhere(id, c);
      fCount = 1;
      Renumber();
      return 0;
    }
    size_t lo = 0, hi = fChunks.size();
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (Cmp(fLastKeys.data() + mid * fW, fLast[mid], key, id, full) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo == fChunks.size())
      lo = fChunks.size() - 1;
    TChunk* c = fChunks[lo];
    size_t a = 0, b = c->Ids.size();
    while (a < b) {
      const size_t mid = (a + b) / 2;
      if (Cmp(c->Keys.data() + mid * fW, c->Ids[mid], key, id, full) < 0)
        a = mid + 1;
      else
        b = mid;
    }
    const int within = int(a);
    InsertEntry(c, size_t(within), id, key);
    SetWhere(id, c);
    ++fCount;
    const int index = Prefix(c->Pos) + within;
    if (int(c->Ids.size()) > fMax) {
      Split(lo);
    } else {
      SetLast(c);
      Add(c->Pos, 1);
    }
    return index;
  }

  // A row whose keys changed: stays where it is when still between its
  // neighbours (its key copy is renewed), else moves. Answers {old, new} index.
  template <class Full> std::pair<int, int> Reposition(quint32 id, const quint64* key, Full&& full)
  {
    TChunk* c = fWhere[id];
    const int w = Within(c, id);
    const int index = Prefix(c->Pos) + w;
    const size_t n = c->Ids.size();
    bool stays = true;
    if (w > 0)
      stays = Cmp(c->Keys.data() + size_t(w - 1) * fW, c->Ids[size_t(w - 1)], key, id, full) < 0;
    else if (c->Pos > 0)
      stays = Cmp(fLastKeys.data() + size_t(c->Pos - 1) * fW, fLast[size_t(c->Pos - 1)], key, id, full) < 0;
    if (stays) {
      if (size_t(w) + 1 < n)
        stays = Cmp(key, id, c->Keys.data() + size_t(w + 1) * fW, c->Ids[size_t(w + 1)], full) < 0;
      else if (size_t(c->Pos) + 1 < fChunks.size()) {
        const TChunk* nx = fChunks[size_t(c->Pos) + 1];
        stays = Cmp(key, id, nx->Keys.data(), nx->Ids[0], full) < 0;
      }
    }
    if (stays) {
      std::copy(key, key + fW, c->Keys.begin() + long(size_t(w) * fW));
      if (size_t(w) + 1 == n)
        SetLast(c);
      return {index, index};
    }
    RemoveAt(c, w, index);
    return {index, InsertKeyed(id, key, full)};
  }

  quint32 At(int index) const
  {
    int rest = index;
    const int ci = FindChunk(rest);
    return fChunks[size_t(ci)]->Ids[size_t(rest)];
  }

  int IndexOf(quint32 id) const
  {
    if (!Contains(id))
      return -1;
    const TChunk* c = fWhere[id];
    return Prefix(c->Pos) + Within(c, id);
  }

  // Insert id; less(a, b) orders ids. Answers its index.
  template <class Less> int Insert(quint32 id, Less&& less)
  {
    if (fChunks.empty()) {
      auto* c = new TChunk;
      c->Ids.reserve(fMax + 1);
      c->Ids.push_back(id);
      fChunks.push_back(c);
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
    const auto it =
        std::upper_bound(c->Ids.begin(), c->Ids.end(), id, [&](quint32 a, quint32 b) { return less(a, b); });
    const int within = int(it - c->Ids.begin());
    c->Ids.insert(it, id);
    SetWhere(id, c);
    ++fCount;
    const int index = Prefix(c->Pos) + within;
    if (int(c->Ids.size()) > fMax) {
      Split(lo);
    } else {
      fLast[size_t(c->Pos)] = c->Ids.back();
      Add(c->Pos, 1);
    }
    return index;
  }

  // Remove id; answers the index it had, or -1.
  int Remove(quint32 id)
  {
    if (!Contains(id))
      return -1;
    TChunk* c = fWhere[id];
    const int within = Within(c, id);
    return RemoveAt(c, within, Prefix(c->Pos) + within);
  }
  // The same for an id known to be at index (from IndexOf): no search.
  int RemoveAtIndex(quint32 id, int index)
  {
    TChunk* c = fWhere[id];
    return RemoveAt(c, index - Prefix(c->Pos), index);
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
    for (const TChunk* c : fChunks)
      for (quint32 id : c->Ids)
        f(id);
  }

private:
  struct TChunk
  {
    std::vector<quint32> Ids;
    std::vector<quint64> Keys;  // fW per id
    int Pos = 0;
  };

  // Entry order: the keys, then ids on equal keys, else the row compare.
  template <class Full> int Cmp(const quint64* ka, quint32 a, const quint64* kb, quint32 b, Full& full) const
  {
    const int r = fW ? KelKeyCompare(fLayout, ka, kb) : (fLayout.Covers ? 0 : 2);
    if (r == 2)
      return full(a, b);
    if (r)
      return r;
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  void SetLast(const TChunk* c)
  {
    fLast[size_t(c->Pos)] = c->Ids.back();
    if (fW)
      std::copy(c->Keys.end() - long(fW), c->Keys.end(), fLastKeys.begin() + long(size_t(c->Pos) * fW));
  }

  // Entry shifts within a chunk's reserved room, as plain memory moves.
  void InsertEntry(TChunk* c, size_t at, quint32 id, const quint64* key) const
  {
    // push_back within the reserved room stays inline (resize does not).
    const size_t n = c->Ids.size();
    c->Ids.push_back(0);
    quint32* ids = c->Ids.data();
    std::memmove(ids + at + 1, ids + at, (n - at) * sizeof(quint32));
    ids[at] = id;
    if (fW) {
      for (size_t w = 0; w < fW; ++w)
        c->Keys.push_back(0);
      quint64* keys = c->Keys.data();
      std::memmove(keys + (at + 1) * fW, keys + at * fW, (n - at) * fW * sizeof(quint64));
      std::memcpy(keys + at * fW, key, fW * sizeof(quint64));
    }
  }
  void EraseEntry(TChunk* c, size_t at) const
  {
    const size_t n = c->Ids.size();
    quint32* ids = c->Ids.data();
    std::memmove(ids + at, ids + at + 1, (n - at - 1) * sizeof(quint32));
    c->Ids.pop_back();
    if (fW) {
      quint64* keys = c->Keys.data();
      std::memmove(keys + at * fW, keys + (at + 1) * fW, (n - at - 1) * fW * sizeof(quint64));
      for (size_t w = 0; w < fW; ++w)
        c->Keys.pop_back();
    }
  }

  // Offset of id inside its chunk (the id is there).
  static int Within(const TChunk* c, quint32 id)
  {
    const quint32* p = c->Ids.data();
    const int n = int(c->Ids.size());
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
    const quint32 id = c->Ids[size_t(within)];
    EraseEntry(c, size_t(within));
    fWhere[id] = nullptr;
    --fCount;
    if (c->Ids.empty()) {
      const int pos = c->Pos;
      delete c;
      fChunks.erase(fChunks.begin() + pos);
      Renumber();
    } else if (int(c->Ids.size()) < fMin && size_t(c->Pos) + 1 < fChunks.size() &&
               int(c->Ids.size() + fChunks[size_t(c->Pos) + 1]->Ids.size()) <= fMax / 2) {
      MergeNext(size_t(c->Pos));
    } else {
      SetLast(c);
      Add(c->Pos, -1);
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
    const auto it = std::partition_point(c->Ids.begin(), c->Ids.end(), [&](quint32 id) { return before(id); });
    return Prefix(c->Pos) + int(it - c->Ids.begin());
  }

  void SetWhere(quint32 id, TChunk* c)
  {
    if (id >= fWhere.size())
      fWhere.resize(std::max<size_t>(size_t(id) + 1, fWhere.size() * 2), nullptr);
    fWhere[id] = c;
  }
  void Split(size_t ci)
  {
    TChunk* c = fChunks[ci];
    auto* n = new TChunk;
    n->Ids.reserve(fMax + 1);
    const size_t half = c->Ids.size() / 2;
    n->Ids.assign(c->Ids.begin() + long(half), c->Ids.end());
    c->Ids.resize(half);
    if (fW) {
      n->Keys.reserve((fMax + 1) * fW);
      n->Keys.assign(c->Keys.begin() + long(half * fW), c->Keys.end());
      c->Keys.resize(half * fW);
    }
    for (quint32 id : n->Ids)
      fWhere[id] = n;
    fChunks.insert(fChunks.begin() + long(ci) + 1, n);
    Renumber();
  }
  void MergeNext(size_t ci)
  {
    TChunk* c = fChunks[ci];
    TChunk* n = fChunks[ci + 1];
    for (quint32 id : n->Ids)
      fWhere[id] = c;
    c->Ids.insert(c->Ids.end(), n->Ids.begin(), n->Ids.end());
    c->Keys.insert(c->Keys.end(), n->Keys.begin(), n->Keys.end());
    delete n;
    fChunks.erase(fChunks.begin() + long(ci) + 1);
    Renumber();
  }
  // Positions and the Fenwick tree after a change of the chunk list.
  void Renumber()
  {
    const size_t n = fChunks.size();
    fFenwick.assign(n + 1, 0);
    fLast.resize(n);
    fLastKeys.resize(n * fW);
    for (size_t i = 0; i < n; ++i) {
      fChunks[i]->Pos = int(i);
      SetLast(fChunks[i]);
      fFenwick[i + 1] += int(fChunks[i]->Ids.size());
      const size_t j = (i + 1) + ((i + 1) & (~(i + 1) + 1));
      if (j <= n)
        fFenwick[j] += fFenwick[i + 1];
    }
  }
  void Add(int pos, int delta)
  {
    for (size_t i = size_t(pos) + 1; i < fFenwick.size(); i += i & (~i + 1))
      fFenwick[i] += delta;
  }
  // Sum of the sizes of chunks before pos.
  int Prefix(int pos) const
  {
    int s = 0;
    for (size_t i = size_t(pos); i > 0; i -= i & (~i + 1))
      s += fFenwick[i];
    return s;
  }
  // Chunk holding index; index becomes the offset inside it.
  int FindChunk(int& index) const
  {
    size_t pos = 0;
    size_t step = 1;
    while (step * 2 < fFenwick.size())
      step *= 2;
    for (; step > 0; step /= 2) {
      if (pos + step < fFenwick.size() && fFenwick[pos + step] <= index) {
        pos += step;
        index -= fFenwick[pos];
      }
    }
    return int(pos);
  }

  std::vector<TChunk*> fChunks;
  std::vector<quint32> fLast;      // per chunk its last id: the chunk search stays in one small array
  std::vector<quint64> fLastKeys;  // per chunk the keys of its last id
  TKelKeyLayout fLayout;
  size_t fW = 0;
  int fMax = kMaxChunk;
  int fMin = kMinChunk;
  std::vector<int> fFenwick;
  std::vector<TChunk*> fWhere;
  int fCount = 0;
};

}  // namespace Internal
