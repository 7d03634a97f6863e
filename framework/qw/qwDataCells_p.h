#pragma once

// A row's cells in the data layer's row memory, the compares and copies of
// the values they hold, and the change context that keeps the values a
// change replaced. Not for use outside the data layer's library (qwData*.cpp,
// the grid's cell texts) and tests.

#include "qwData.h"
#include "qwVariant_p.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace Internal {

// The packed type words of the types the upsert path meets most, so that a
// variant's type is told by one compare of its header (typeId() reads
// through the type's interface).
struct TKelTypeWords
{
  quintptr Int, LongLong, Double, Bool, Null, String, Time, Date;
};
inline const TKelTypeWords kKelTypes{QVariant(int(0)).data_ptr().packedType,
                                     QVariant(qlonglong(0)).data_ptr().packedType,
                                     QVariant(0.0).data_ptr().packedType,
                                     QVariant(false).data_ptr().packedType,
                                     QVariant::fromValue(nullptr).data_ptr().packedType,
                                     QVariant(QString()).data_ptr().packedType,
                                     QVariant(QTime()).data_ptr().packedType,
                                     QVariant(QDate()).data_ptr().packedType};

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
  if (t == kKelTypes.Time)
    return *static_cast<const QTime*>(a.constData()) == *static_cast<const QTime*>(b.constData());
  if (t == kKelTypes.Date)
    return *static_cast<const QDate*>(a.constData()) == *static_cast<const QDate*>(b.constData());
  return VarEqual(a, b);
}

// Values held in the variant itself with nothing to copy or release: such a
// variant is copied and dropped as plain memory, without Qt's out-of-line
// copy and destructor calls.
inline bool KelPlainType(quintptr t)
{
  return t == kKelTypes.Double || t == kKelTypes.Int || t == 0 || t == kKelTypes.Null || t == kKelTypes.LongLong ||
         t == kKelTypes.Bool || t == kKelTypes.Time || t == kKelTypes.Date;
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
// A text variant holds its QString in place, and a QString may be moved as
// its bytes: a text is moved into or out of a variant, and dropped, without
// the variant's out-of-line calls. kKelTextHead: a text variant's header
// word (1, matching none, were a text kept out of the variant).
inline const QVariant kKelTextProto{QString()};
inline const quintptr kKelTextHead = kKelTextProto.data_ptr().is_shared ? 1 : KelHead(kKelTextProto);
inline QString& KelTextIn(QVariant& v) { return *std::launder(reinterpret_cast<QString*>(&v.data_ptr().data)); }
// dst, holding nothing to release, takes the text s; s is raw memory after.
inline void KelMoveTextInto(QVariant& dst, QString& s)
{
  if (kKelTextHead == 1) {
    new (&dst) QVariant(std::move(s));
    s.~QString();
    return;
  }
  KelRawCopy(dst, kKelTextProto);
  std::memcpy(static_cast<void*>(&dst.data_ptr().data), static_cast<const void*>(&s), sizeof(QString));
}
inline void KelClear(QVariant& v)
{
  if (KelPlain(v)) {
    new (&v) QVariant();
  } else if (KelHead(v) == kKelTextHead) {
    KelTextIn(v).~QString();
    new (&v) QVariant();
  } else {
    v = QVariant();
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
        return KelCompareUnits(*static_cast<const QString*>(a.constData()),
                               *static_cast<const QString*>(b.constData()));
      break;
    default:
      break;
    }
  }
  return VarCompareText(a, b, caseInsensitive);
}

// Values being edited or inserted through a record.
struct TKelEditState
{
  int State = rstBrowse;
  quint32 RowId = kInvalidRowId;
  std::vector<QVariant> Values;
  std::vector<unsigned char> Touched;
};

// The columns a change has changed, in the order changed: room for every
// column is kept, so that noting one is a store.
struct TKelColumnList
{
  std::vector<int> Cols;
  int N = 0;

  void push_back(int c) { Cols[size_t(N++)] = c; }
  void clear() { N = 0; }
  bool empty() const { return N == 0; }
  int size() const { return N; }
  const int* begin() const { return Cols.data(); }
  const int* end() const { return Cols.data() + N; }
};

// One change in flight: the values a row had before it, per changed column.
// A changed column's byte in Changed says how its kept value is dropped: a
// plain value (held in the variant, nothing to release) is left as it is,
// and overwritten as bytes by the next change; a text is released in place.
enum : unsigned char
{
  kOldVariant = 1,  // anything: the variant's own release
  kOldPlain,
  kOldText,     // a text variant holding its QString in place (kKelTextHead)
  kOldDateTime  // a date-time cell's bytes, as a plain long long variant: Value gives the QDateTime
};
struct TKelChangeCtx
{
  quint64 Serial = 0;
  quint32 RowId = kInvalidRowId;
  int Reason = urUpdate;
  int Moment = -1;  // moment being notified; -1 before moment 0
  bool Deleting = false;
  // Old values are kept (else only the key's, and Written tells a change).
  bool KeepOld = true;
  bool Written = false;                // a cell changed without its old value kept
  std::vector<QVariant> Old;           // valid where Changed; a plain variant elsewhere
  std::vector<unsigned char> Changed;  // per column: 0, or how Old is dropped (kOld*)
  TKelColumnList ChangedList;          // to reset Changed quickly

  __attribute__((always_inline)) void Note(int c, unsigned char how)
  {
    Changed[size_t(c)] = how;
    ChangedList.push_back(c);
  }
  // A cell of the change changed.
  bool AnyChanged() const { return Written || !ChangedList.empty(); }
  // The value kept for a changed column.
  QVariant OldAt(int c) const;
  // Kept date-time cells as their QDateTime (the views and the key index read Old).
  void MaterializeOld();
  __attribute__((always_inline)) void Reset(int columns)
  {
    for (int c : ChangedList) {
      const unsigned char how = Changed[size_t(c)];
      Changed[size_t(c)] = 0;
      if (how == kOldPlain || how == kOldDateTime)
        continue;
      QVariant& o = Old[size_t(c)];
      if (how == kOldText) {
        KelTextIn(o).~QString();
        new (&o) QVariant();
      } else {
        KelClear(o);
      }
    }
    ChangedList.clear();
    if (int(Changed.size()) < columns) {
      Changed.resize(size_t(columns), 0);
      Old.resize(size_t(columns));
      ChangedList.Cols.resize(size_t(columns));
    }
  }
  void Mark(int c, const QVariant& old)
  {
    if (!Changed[size_t(c)]) {
      Note(c, kOldVariant);
      Old[size_t(c)] = old;
    }
  }
};

// A row's cells (TKelCells, its cell kinds and layout) are in qwData.h: the
// typed reads of a record are inline.

// The header words of a time and a date, beside kKelHeads.
struct TKelDateHeads
{
  quintptr Time, Date;
};
// A type Qt kept out of the variant would never match (1: no header is 1).
inline quintptr KelInlineHead(const QVariant& v) { return v.data_ptr().is_shared ? 1 : KelHead(v); }
inline const TKelDateHeads kKelDateHeads{KelInlineHead(QVariant(QTime())), KelInlineHead(QVariant(QDate()))};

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
  if (w == kKelDateHeads.Time)
    return kcTime;
  if (w == kKelDateHeads.Date)
    return kcDate;
  return kcBoxed;  // Unassigned too, should one get here: read back as written
}

// Per cell kind, the header word of a variant whose value a cell of that
// kind takes as its slot's bytes (1, no header, for texts and boxed values),
// and the slot bits that hold such a value.
struct TKelPlainHeads
{
  quintptr Head[kcDateTime + 1];
  quint64 Bits[kcDateTime + 1];
};
inline const TKelPlainHeads kKelPlainHeads{{kKelHeads.Null, kKelHeads.Int, kKelHeads.LongLong, kKelHeads.Double,
                                            kKelHeads.Bool, kKelDateHeads.Time, kKelDateHeads.Date, 1, 1, 1},
                                           {0, 0xFFFFFFFFull, ~0ull, ~0ull, 0xFFull, 0xFFFFFFFFull, ~0ull, 0, 0, 0}};
static_assert(sizeof(QTime) == sizeof(int) && sizeof(QDate) == sizeof(qint64), "a time and a date are their words");

// Variants of the plain kinds, copied as bytes to build a cell's value.
struct TKelPlainVariants
{
  QVariant Null, Int, LongLong, Double, Bool, Time, Date;
};
inline const TKelPlainVariants kKelPlain{QVariant::fromValue(nullptr),
                                         QVariant(int(0)),
                                         QVariant(qlonglong(0)),
                                         QVariant(0.0),
                                         QVariant(false),
                                         QVariant(QTime()),
                                         QVariant(QDate())};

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
  case kcTime:
    proto = &kKelPlain.Time, n = sizeof(QTime);
    break;
  case kcDate:
    proto = &kKelPlain.Date, n = sizeof(QDate);
    break;
  default:
    proto = &kKelPlain.Null, n = 0;
    break;
  }
  KelRawCopy(dst, *proto);
  std::memcpy(&dst.data_ptr().data, r.Slot(c), n);
}

// A date-time cell's parts.
constexpr qint32 kKelTimeOfDayEpoch = 2415019;  // 1899-12-30, the day times of day are counted from
inline quint64 KelDateTimeBits(qint32 julianDay, qint32 ms)
{
  return quint32(julianDay) | (quint64(quint32(ms)) << 32);
}
inline QDateTime KelDateTimeOf(quint64 bits)
{
  return QDateTime(QDate::fromJulianDay(qint32(quint32(bits))), QTime::fromMSecsSinceStartOfDay(qint32(bits >> 32)));
}

// The value of a cell.
inline QVariant KelCellValue(const TKelCells& r, int c)
{
  const unsigned char k = r.Kind(c);
  if (k == kcString)
    return QVariant(r.Str(c));
  if (k == kcBoxed)
    return *r.Box(c);
  if (k == kcDateTime)
    return QVariant(KelDateTimeOf(r.Get<quint64>(c)));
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
    if (KelPlain(dst)) {
      KelMoveTextInto(dst, r.Str(c));
    } else {
      dst = QVariant(std::move(r.Str(c)));
      r.Str(c).~QString();
    }
  } else if (k == kcBoxed) {
    QVariant* b = r.Box(c);
    if (KelPlain(dst)) {
      // A variant too is moved as its bytes; the box's memory goes back without its destructor.
      std::memcpy(static_cast<void*>(&dst), static_cast<const void*>(b), sizeof(QVariant));
      ::operator delete(static_cast<void*>(b), sizeof(QVariant));
    } else {
      dst = std::move(*b);
      delete b;
    }
  } else if (k == kcDateTime) {
    dst = QVariant(KelDateTimeOf(r.Get<quint64>(c)));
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
  case kcTime:
    r.Put(c, *static_cast<const int*>(p));
    break;
  case kcDate:
    r.Put(c, *static_cast<const qint64*>(p));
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
inline void KelCellStore(const TKelCells& r, int c, const QVariant& v)
{
  KelCellStore(r, c, v, KelKindOf(v, r.Text(c)));
}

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
    case kcTime:
      return r.Get<int>(c) == *static_cast<const int*>(p);
    case kcDate:
      return r.Get<qint64>(c) == *static_cast<const qint64*>(p);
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

// How the kept value of a cell of kind k is dropped.
inline unsigned char KelOldHow(unsigned char k)
{
  if (k == kcString)
    return kKelTextHead == 1 ? kOldVariant : kOldText;
  return k == kcBoxed || k == kcDateTime ? kOldVariant : kOldPlain;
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
    case kcDate:
      if (std::memcmp(slot, p, sizeof(qlonglong)) == 0)
        return false;
      break;
    case kcTime:
      if (std::memcmp(slot, p, sizeof(int)) == 0)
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
        ctx->Note(c, kKelTextHead == 1 ? kOldVariant : kOldText);
        KelMoveTextInto(ctx->Old[size_t(c)], x);  // Old[c] holds nothing to release here
        new (&x) QString(y);
        return true;
      }
      x = y;
      return true;
    }
    default:
      goto general;
    }
    // A plain value of the same kind: its bytes replace the cell's.
    if (first) {
      ctx->Note(c, kOldPlain);
      KelPlainInto(ctx->Old[size_t(c)], r, c, k);  // Old[c] holds nothing to release here
    }
    std::memcpy(slot, p, 8);  // the variant's data holds at least 8 bytes
    return true;
  }
general:
  if (KelCellSame(r, c, nv, nk))
    return false;
  if (first) {
    ctx->Note(c, KelOldHow(k));
    KelCellTake(ctx->Old[size_t(c)], r, c);
  } else {
    KelCellDrop(r, c);
  }
  KelCellStore(r, c, nv, nk);
  return true;
}

// KelCellWrite of a value given as a cell's kind (a plain one, or
// kcDateTime) and slot bytes, without a variant; inline in its one caller,
// which runs at every change of a streamed row.
__attribute__((always_inline)) inline bool KelCellWriteBits(TKelChangeCtx* ctx, const TKelCells& r, int c,
                                                            unsigned char nk, quint64 bits)
{
  const unsigned char k = r.Kind(c);
  const quint64 mask = nk == kcTime ? 0xFFFFFFFFull : ~0ull;
  if (k == nk && ((r.Get<quint64>(c) ^ bits) & mask) == 0)
    return false;
  if (ctx && !ctx->Changed[size_t(c)]) {
    if (k == kcDateTime) {
      // Its QDateTime is made only if the old value is read.
      ctx->Note(c, kOldDateTime);
      KelRawCopy(ctx->Old[size_t(c)], kKelPlain.LongLong);
      std::memcpy(static_cast<void*>(&ctx->Old[size_t(c)].data_ptr().data), r.Slot(c), sizeof(quint64));
    } else {
      ctx->Note(c, KelOldHow(k));
      KelCellTake(ctx->Old[size_t(c)], r, c);
    }
  } else {
    KelCellDrop(r, c);
  }
  r.Put(c, bits);
  r.SetKind(c, nk);
  return true;
}

}  // namespace Internal

inline QVariant Internal::TKelChangeCtx::OldAt(int c) const
{
  const QVariant& o = Old[size_t(c)];
  if (Changed[size_t(c)] == kOldDateTime)
    return QVariant(KelDateTimeOf(*static_cast<const quint64*>(o.constData())));
  return o;
}

inline void Internal::TKelChangeCtx::MaterializeOld()
{
  for (int c : ChangedList)
    if (Changed[size_t(c)] == kOldDateTime) {
      QVariant v = OldAt(c);
      Old[size_t(c)] = std::move(v);
      Changed[size_t(c)] = kOldVariant;
    }
}
