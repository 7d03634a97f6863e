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

}  // namespace Internal
