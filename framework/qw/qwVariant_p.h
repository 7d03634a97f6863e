#pragma once

// Variant helpers shared inside the library (not part of its interface).

#include <QVariant>

#include <cmath>
#include <cstring>

// Doubles in sort order: NaN after every number and equal to itself.
inline int KelCompareDoubles(double x, double y)
{
  if (x < y)
    return -1;
  if (x > y)
    return 1;
  if (x == y)
    return 0;
  return int(std::isnan(x)) - int(std::isnan(y));
}

// An integer variant's value read in place (t is its integer type id); the
// same result as toLongLong() without QMetaType::convert.
inline qint64 KelVarIntOf(const QVariant& v, int t)
{
  const void* p = v.constData();
  switch (t) {
  case QMetaType::Int:
    return *static_cast<const int*>(p);
  case QMetaType::UInt:
    return *static_cast<const uint*>(p);
  case QMetaType::LongLong:
    return *static_cast<const qlonglong*>(p);
  case QMetaType::ULongLong:
    return qint64(*static_cast<const qulonglong*>(p));
  case QMetaType::Short:
    return *static_cast<const short*>(p);
  case QMetaType::UShort:
    return *static_cast<const ushort*>(p);
  case QMetaType::Long:
    return *static_cast<const long*>(p);
  case QMetaType::ULong:
    return qint64(*static_cast<const ulong*>(p));
  case QMetaType::Char:
    return *static_cast<const char*>(p);
  case QMetaType::SChar:
    return *static_cast<const signed char*>(p);
  case QMetaType::UChar:
    return *static_cast<const uchar*>(p);
  default:
    return v.toLongLong();
  }
}

namespace Internal {

// The one classification of the types variants hold: every compare, hash,
// sort key and index of the library reads a type's class from here.
enum class TKelTypeClass : unsigned char
{
  Unassigned,
  Null,
  Bool,
  Int,     // an integer type whose value read as a 64-bit signed number is exact
  UInt64,  // unsigned 64-bit: beyond 2^63 it compares as a double
  Float,
  Text,
  Date,
  Time,
  DateTime,
  Other
};
constexpr TKelTypeClass KelClassOfTypeId(int t)
{
  switch (t) {
  case QMetaType::UnknownType:
    return TKelTypeClass::Unassigned;
  case QMetaType::Nullptr:
    return TKelTypeClass::Null;
  case QMetaType::Bool:
    return TKelTypeClass::Bool;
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
    return TKelTypeClass::Int;
  case QMetaType::ULongLong:
    return TKelTypeClass::UInt64;
  case QMetaType::Double:
  case QMetaType::Float:
    return TKelTypeClass::Float;
  case QMetaType::QString:
  case QMetaType::QChar:
  case QMetaType::QByteArray:
    return TKelTypeClass::Text;
  case QMetaType::QDate:
    return TKelTypeClass::Date;
  case QMetaType::QTime:
    return TKelTypeClass::Time;
  case QMetaType::QDateTime:
    return TKelTypeClass::DateTime;
  default:
    return TKelTypeClass::Other;
  }
}

// The ranks VarCompareText orders by: Unassigned, Null, bool, numbers,
// text, dates, times, date-times, others (sort keys store them as numbers).
enum TKelRank : unsigned
{
  rkUnassigned,
  rkNull,
  rkBool,
  rkNumber,
  rkText,
  rkDate,
  rkTime,
  rkDateTime,
  rkOther
};

// Both read from one table of the builtin type ids (all below 64).
static_assert(QMetaType::Nullptr < 64 && QMetaType::SChar < 64, "the classified type ids fit the table");
struct TKelTypeTable
{
  TKelTypeClass Class[64];
  TKelRank Rank[64];
};
constexpr TKelRank KelRankOfClass(TKelTypeClass c)
{
  constexpr TKelRank ranks[] = {rkUnassigned, rkNull, rkBool, rkNumber,   rkNumber, rkNumber,
                                rkText,       rkDate, rkTime, rkDateTime, rkOther};
  return ranks[unsigned(c)];
}
inline constexpr TKelTypeTable kKelTypeTable = [] {
  TKelTypeTable t{};
  for (int i = 0; i < 64; ++i) {
    t.Class[i] = KelClassOfTypeId(i);
    t.Rank[i] = KelRankOfClass(t.Class[i]);
  }
  return t;
}();

inline TKelTypeClass KelClassOfType(int t) { return unsigned(t) < 64 ? kKelTypeTable.Class[t] : TKelTypeClass::Other; }
inline TKelRank KelRankOfType(int t) { return unsigned(t) < 64 ? kKelTypeTable.Rank[t] : rkOther; }
// Any integer type.
inline bool KelIsIntType(int t)
{
  const TKelTypeClass c = KelClassOfType(t);
  return c == TKelTypeClass::Int || c == TKelTypeClass::UInt64;
}
// Integer types whose equality under VarEqual is equality of the value read
// as a 64-bit signed number (unsigned 64-bit compares as a double there).
inline bool KelIntKey(int t) { return KelClassOfType(t) == TKelTypeClass::Int; }
inline bool KelIsFloatType(int t) { return KelClassOfType(t) == TKelTypeClass::Float; }

// Type id and assigned test read inline from the variant's header (the
// QVariant members go through out-of-line calls); 0 means Unassigned.
inline int KelType(const QVariant& v) { return v.data_ptr().typeId(); }
inline bool KelAssigned(const QVariant& v) { return v.data_ptr().typeInterface() != nullptr; }

// The header word of a variant (its type, shared and null bits), read and
// written whole: an unshared, non-null value of a common type is told by one
// compare, and a variant built in place gets the word Qt's own constructor
// writes.
static_assert(sizeof(QVariant::Private) == sizeof(QVariant::Private::data) + sizeof(quintptr) &&
                  sizeof(QVariant) == 4 * sizeof(quintptr),
              "the header word follows the data");
__attribute__((always_inline)) inline quintptr KelHead(const QVariant& v)
{
  quintptr w;
  std::memcpy(&w, reinterpret_cast<const unsigned char*>(&v) + 3 * sizeof(quintptr), sizeof w);
  return w;
}
__attribute__((always_inline)) inline void KelSetHead(QVariant& v, quintptr w)
{
  std::memcpy(reinterpret_cast<unsigned char*>(&v) + 3 * sizeof(quintptr), &w, sizeof w);
}
struct TKelHeads
{
  quintptr Int, LongLong, Double, Bool, Null, String;
};
inline const TKelHeads kKelHeads{
    KelHead(QVariant(int(0))), KelHead(QVariant(qlonglong(0))),       KelHead(QVariant(0.0)),
    KelHead(QVariant(false)),  KelHead(QVariant::fromValue(nullptr)), KelHead(QVariant(QString()))};

// The texts VarToDisplayStr makes of a double and of an integer, for a
// reader that holds the number itself (a grid's stored cell).
QString KelDisplayDouble(double d, int decimals);
QString KelIntegerText(qint64 i);

}  // namespace Internal
