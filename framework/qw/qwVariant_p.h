#pragma once

// Variant helpers shared inside the library (not part of its interface).

#include <QVariant>

#include <cmath>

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
