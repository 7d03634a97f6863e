/*
 * Turns loosely typed QVariant values into numbers, truth values and an ordering for expression
 * evaluation. Number reading is the common base: truth falls back on it for types that are neither
 * clear, bool nor text, and comparison does so once text, bool, date and time pairs have been
 * ruled out. The variants that take a type id do the work, so a caller that already knows the id
 * saves reading it again.
 */
#include "qwExpression.h"

#include "krNow.h"
#include "qwConsts.h"
#include "qwExpression_p.h"
#include "qwVariant.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// ---------------------------------------------------------------------------
// Value rules

namespace Internal {

const QVariant& ExprNull()
{
  static const QVariant null = VarNull();
  return null;
}

bool ExprReadNumber(const QVariant& v, TExprNum& n) { return ExprReadNumberT(v, v.typeId(), n); }

// The id passed must be the value's own, because the stored data is cast by it directly. Use the
// number only after true: text that fails still overwrites it.
bool ExprReadNumberT(const QVariant& v, int type, TExprNum& n)
{
  // The common stored types are read in place, without a conversion.
  switch (type) {
  case QMetaType::Int:
    n.IsInt = true;
    n.I = *static_cast<const int*>(v.constData());
    return true;
  case QMetaType::LongLong:
    n.IsInt = true;
    n.I = *static_cast<const qlonglong*>(v.constData());
    return true;
  case QMetaType::Double:
    n.IsInt = false;
    n.D = *static_cast<const double*>(v.constData());
    return true;
  case QMetaType::Char:
  case QMetaType::Short:
  case QMetaType::SChar:
  case QMetaType::Long:
    n.IsInt = true;
    n.I = v.toLongLong();
    return true;
  case QMetaType::UInt:
  case QMetaType::UShort:
  case QMetaType::UChar:
  case QMetaType::ULong:
  case QMetaType::ULongLong: {
    const qulonglong u = v.toULongLong();
    // An unsigned value above the qint64 maximum, such as 9223372036854775808, becomes a double
    // instead of wrapping to a negative integer.
    if (u <= qulonglong(std::numeric_limits<qint64>::max())) {
      n.IsInt = true;
      n.I = qint64(u);
    } else {
      n.IsInt = false;
      n.D = double(u);
    }
    return true;
  }
  case QMetaType::Float:
    n.IsInt = false;
    n.D = v.toDouble();
    return true;
  case QMetaType::QString: {
    const QString s = v.toString();
    bool ok = false;
    // Integer first, so "12" stays exact; "1.5", "1e3" and integers too long for 64 bits drop to
    // double.
    n.I = s.toLongLong(&ok);
    if (ok) {
      n.IsInt = true;
      return true;
    }
    n.D = s.toDouble(&ok);
    n.IsInt = false;
    return ok;
  }
  default:
    return false;
  }
}

QVariant ExprNumValue(const TExprNum& n) { return n.IsInt ? QVariant(n.I) : QVariant(n.D); }

TExprTruth ExprTruth(const QVariant& v)
{
  const int t = v.typeId();
  if (ExprIsClearType(t))
    return etUnknown;
  switch (t) {
  case QMetaType::Bool:
    return v.toBool() ? etTrue : etFalse;
  case QMetaType::QString: {
    const QString s = v.toString();
    if (s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
      return etTrue;
    if (s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
      return etFalse;
    // Other text is no condition, not even "1", although it reads as a number.
    return etInvalid;
  }
  default: {
    TExprNum n;
    if (!ExprReadNumberT(v, t, n))
      return etInvalid;
    return (n.IsInt ? n.I != 0 : n.D != 0.0) ? etTrue : etFalse;
  }
  }
}

namespace {

template <typename T> int Cmp3(const T& a, const T& b) { return a < b ? -1 : (b < a ? 1 : 0); }

bool IsDateType(int t) { return t == QMetaType::QDate || t == QMetaType::QDateTime; }

QDateTime AsDateTime(const QVariant& v)
{
  // A plain date counts as its first moment, so it sorts before 10:00 of the same day.
  return v.typeId() == QMetaType::QDate ? v.toDate().startOfDay() : v.toDateTime();
}

}  // namespace

int ExprCompare(const QVariant& a, const QVariant& b) { return ExprCompareT(a, a.typeId(), b, b.typeId()); }

int ExprCompareT(const QVariant& a, int ta, const QVariant& b, int tb)
{
  if (ta == QMetaType::QString && tb == QMetaType::QString) {
    // Exact, case-sensitive: codes and Cyrillic names compare as stored.
    const int c = static_cast<const QString*>(a.constData())
                      ->compare(*static_cast<const QString*>(b.constData()), Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (ExprIsTextType(ta) && ExprIsTextType(tb)) {
    const int c = VarToStr(a).compare(VarToStr(b), Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // A bool pairs only with a bool: True against 1 is incomparable, not equal.
  if (ta == QMetaType::Bool || tb == QMetaType::Bool) {
    if (ta != tb)
      return etIncomparable;
    return Cmp3(a.toBool(), b.toBool());
  }
  if (IsDateType(ta) && IsDateType(tb)) {
    if (ta == QMetaType::QDate && tb == QMetaType::QDate)
      return Cmp3(a.toDate(), b.toDate());
    return Cmp3(AsDateTime(a), AsDateTime(b));
  }
  if (ta == QMetaType::QTime && tb == QMetaType::QTime)
    return Cmp3(a.toTime(), b.toTime());
  TExprNum x, y;
  if (!ExprReadNumberT(a, ta, x) || !ExprReadNumberT(b, tb, y))
    return etIncomparable;
  // Compared as integers because doubles merge neighbours above 2^53: 9007199254740993 would equal
  // 9007199254740992.
  if (x.IsInt && y.IsInt)
    return Cmp3(x.I, y.I);
  const double dx = x.AsDouble(), dy = y.AsDouble();
  // NaN is neither less nor greater, so Cmp3 would report it as equal.
  if (std::isnan(dx) || std::isnan(dy))
    return etIncomparable;
  return Cmp3(dx, dy);
}

bool ExprSubtract(const TExprNum& a, const TExprNum& b, TExprNum& r)
{
  if (a.IsInt && b.IsInt) {
    qint64 v;
    // A difference past 64 bits falls through to double, which gives up exact digits but keeps
    // sign and size.
    if (!__builtin_sub_overflow(a.I, b.I, &v)) {
      r.IsInt = true;
      r.I = v;
      return true;
    }
  }
  r.IsInt = false;
  r.D = a.AsDouble() - b.AsDouble();
  return std::isfinite(r.D);
}

}  // namespace Internal
