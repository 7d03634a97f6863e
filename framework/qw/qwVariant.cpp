#include "qwVariant.h"
#include "qwVariant_p.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <charconv>
#include <cmath>
#include <functional>
#include <iterator>

namespace {

using Internal::KelIsFloatType;
using Internal::KelIsIntType;
using Internal::KelRankOfType;
using Internal::KelType;
using Internal::TKelRank;
using enum Internal::TKelRank;

inline TKelRank RankOf(const QVariant& v) { return KelRankOfType(KelType(v)); }

// A number read in place; the same result as toDouble() without QMetaType::convert.
inline double DblOf(const QVariant& v, int t)
{
  switch (t) {
  case QMetaType::Double:
    return *static_cast<const double*>(v.constData());
  case QMetaType::Float:
    return *static_cast<const float*>(v.constData());
  case QMetaType::ULongLong:
    return double(*static_cast<const qulonglong*>(v.constData()));
  case QMetaType::ULong:
    return double(*static_cast<const ulong*>(v.constData()));
  default:
    return KelIsIntType(t) ? double(KelVarIntOf(v, t)) : v.toDouble();
  }
}

inline const QString& StrOf(const QVariant& v) { return *static_cast<const QString*>(v.constData()); }

QString TextOf(const QVariant& v)
{
  switch (KelType(v)) {
  case QMetaType::QString:
    return StrOf(v);
  case QMetaType::QChar:
    return QString(v.toChar());
  case QMetaType::QByteArray:
    return QString::fromUtf8(v.toByteArray());
  default:
    return v.toString();
  }
}

int Sign(qint64 d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

// The text of a number built in a small buffer and made a QString once:
// QString::number goes through the locale's formatting and double-conversion,
// several times the work for the cells a grid shows.
inline QString FromAscii(const char* s, int n) { return QString::fromLatin1(s, n); }

// Lays out n digits with `point` of them before the decimal point ("12.5",
// "0.0025", "300"; point <= 0 puts zeros after "0.", point >= n zeros before
// the end); answers the length.
int LayOutDigits(char* out, bool negative, const char* digits, int n, int point)
{
  int len = 0;
  if (negative)
    out[len++] = '-';
  if (point <= 0) {
    out[len++] = '0';
    out[len++] = '.';
    for (int i = point; i < 0; ++i)
      out[len++] = '0';
    for (int i = 0; i < n; ++i)
      out[len++] = digits[i];
  } else if (point >= n) {
    for (int i = 0; i < n; ++i)
      out[len++] = digits[i];
    for (int i = n; i < point; ++i)
      out[len++] = '0';
  } else {
    for (int i = 0; i < point; ++i)
      out[len++] = digits[i];
    out[len++] = '.';
    for (int i = point; i < n; ++i)
      out[len++] = digits[i];
  }
  return len;
}

// Writes k with `places` decimals; answers the length.
int WriteFixed(char* out, bool negative, quint64 k, int places)
{
  char digits[24];
  const int n = int(std::to_chars(digits, digits + sizeof digits, k).ptr - digits);
  return LayOutDigits(out, negative, digits, n, n - places);
}

constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};

// Prices and amounts mostly have a few decimals: find the fewest places p
// for which the nearest k / 10^p reads back as a. k and 10^p are exact, so the
// division rounds k / 10^p as reading its text does. Below 2^51 in units of
// the last place the values that read back as a span less than half a unit,
// so k is the only text with p places and none has fewer: the text the
// shortest-digits algorithms give. Past that (or past ten places) false,
// and the general path decides.
bool ShortDecimal(double a, quint64& k, int& places)
{
  constexpr double kExactLimit = 2251799813685248.0;  // 2^51: nearbyint(a * 10^p) is the nearest k
  for (int p = 0; p < int(std::size(kPow10)); ++p) {
    const double s = a * kPow10[p];
    if (!(s < kExactLimit))
      return false;
    const double c = std::nearbyint(s);
    if (c / kPow10[p] == a) {
      k = quint64(c);
      places = p;
      return true;
    }
  }
  return false;
}

// d in plain decimal form: the shortest round-trip digits or, for display,
// the digits rounded to 15 significant ones with trailing zeros dropped; for
// 1e-9 <= |d| < 1e21.
QString DecimalText(double d, bool display)
{
  {
    quint64 k;
    int places;
    if (ShortDecimal(std::fabs(d), k, places) && (!display || k < 1000000000000000ull)) {
      char out[48];
      return FromAscii(out, WriteFixed(out, d < 0, k, places));
    }
  }
  char sci[40];
  const char* const end = (display ? std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific, 14)
                                   : std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific))
                              .ptr;
  // sci: [-]d[.ddd]e(+|-)dd
  const char* p = sci;
  const bool negative = *p == '-';
  if (negative)
    ++p;
  char mantissa[24];
  int n = 0;
  mantissa[n++] = *p++;
  if (*p == '.')
    for (++p; *p != 'e'; ++p)
      mantissa[n++] = *p;
  while (display && n > 1 && mantissa[n - 1] == '0')
    --n;
  ++p;  // 'e'
  const bool expNegative = *p++ == '-';
  int e = 0;
  for (; p < end; ++p)
    e = e * 10 + (*p - '0');
  const int point = (expNegative ? -e : e) + 1;  // digits before the decimal point
  char out[48];
  return FromAscii(out, LayOutDigits(out, negative, mantissa, n, point));
}

// Shortest round-trip digits in plain decimal form, the same text as
// QString::number(d, 'f', QLocale::FloatingPointShortest); for 1e-9 <= |d| < 1e21.
QString PlainDecimal(double d) { return DecimalText(d, false); }

template <class T> QString IntegerText(T i)
{
  char buf[24];
  const char* const end = std::to_chars(buf, buf + sizeof buf, i).ptr;
  return FromAscii(buf, int(end - buf));
}

// The integer types whose QVariant::toString() is their plain decimal form
// (the char types are not: some read as a character).
inline bool IsDecimalIntType(int t)
{
  return KelIsIntType(t) && t != QMetaType::Char && t != QMetaType::SChar && t != QMetaType::UChar;
}

inline int CompareNumbers(const QVariant& a, int ta, const QVariant& b, int tb)
{
  if (ta == QMetaType::Int && tb == QMetaType::Int) {
    const int x = *static_cast<const int*>(a.constData()), y = *static_cast<const int*>(b.constData());
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  const bool ia = KelIsIntType(ta), ib = KelIsIntType(tb);
  if (ia && ib) {
    if (ta == QMetaType::ULongLong || tb == QMetaType::ULongLong) {
      // Mixed signedness beyond 2^63 is rare; compare as doubles there.
      const double x = DblOf(a, ta), y = DblOf(b, tb);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    const qint64 x = KelVarIntOf(a, ta), y = KelVarIntOf(b, tb);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  const double x = ta == QMetaType::Double ? *static_cast<const double*>(a.constData()) : DblOf(a, ta);
  const double y = tb == QMetaType::Double ? *static_cast<const double*>(b.constData()) : DblOf(b, tb);
  return KelCompareDoubles(x, y);
}

}  // namespace

QVariant VarNull() { return QVariant::fromValue(nullptr); }

bool VarIsNull(const QVariant& v) { return KelType(v) == QMetaType::Nullptr; }

bool VarIsEmpty(const QVariant& v) { return KelType(v) == QMetaType::UnknownType; }

bool VarIsClear(const QVariant& v)
{
  const int t = KelType(v);
  return t == QMetaType::UnknownType || t == QMetaType::Nullptr;
}

bool VarIsNumeric(const QVariant& v) { return RankOf(v) == rkNumber; }

bool VarIsText(const QVariant& v) { return RankOf(v) == rkText; }

QString VarToStr(const QVariant& v)
{
  switch (RankOf(v)) {
  case rkUnassigned:
  case rkNull:
    return QString();
  case rkBool:
    return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
  case rkNumber: {
    const int t = KelType(v);
    if (KelIsFloatType(t)) {
      // Prices and steps read as plain decimals ("0.0001", not "1e-04"); only
      // magnitudes no price or amount reaches fall back to exponent form.
      const double d = DblOf(v, t);
      const double a = std::fabs(d);
      if (a >= 1e-9 && a < 1e21)
        return PlainDecimal(d);
      if (a == 0)
        return QStringLiteral("0");  // -0 too
      // Exponent form, NaN and infinities.
      const char form = a < 1e-9 || a >= 1e21 ? 'g' : 'f';
      return QString::number(d, form, QLocale::FloatingPointShortest);
    }
    if (t == QMetaType::ULongLong)
      return IntegerText(*static_cast<const qulonglong*>(v.constData()));
    if (t == QMetaType::ULong)
      return IntegerText(*static_cast<const ulong*>(v.constData()));
    if (IsDecimalIntType(t))
      return IntegerText(KelVarIntOf(v, t));
    return v.toString();
  }
  case rkText:
    return TextOf(v);
  default:
    return v.toString();
  }
}

namespace {

// VarToDisplayStr of a number read as the double d.
inline QString DisplayDouble(double d, int decimals)
{
  const double a = std::fabs(d);
  if (a == 0)
    return QStringLiteral("0");  // -0 too
  if (!(a >= 1e-9 && a < 1e21))
    return VarToStr(QVariant(d));  // tiny or huge, NaN, infinities: the number's own text
  if (decimals >= 0 && decimals < int(std::size(kPow10)) && a * kPow10[decimals] < 1e15) {
    d = std::round(d * kPow10[decimals]) / kPow10[decimals];
    if (d == 0)
      return QStringLiteral("0");
  }
  return DecimalText(d, true);
}

}  // namespace

QString VarToDisplayStr(const QVariant& v, int decimals)
{
  const int t = KelType(v);
  if (!KelIsFloatType(t))
    return VarToStr(v);
  return DisplayDouble(DblOf(v, t), decimals);
}

QString Internal::KelDisplayDouble(double d, int decimals) { return DisplayDouble(d, decimals); }

QString Internal::KelIntegerText(qint64 i) { return IntegerText(i); }

QString VarToStrDef(const QVariant& v, const QString& def) { return VarIsClear(v) ? def : VarToStr(v); }

double VarToDouble(const QVariant& v, double def)
{
  if (VarIsClear(v))
    return def;
  bool ok = false;
  const double d = v.toDouble(&ok);
  return ok ? d : def;
}

qint64 VarToInt64(const QVariant& v, qint64 def)
{
  if (VarIsClear(v))
    return def;
  if (KelIsFloatType(v.typeId()))
    return qint64(std::llround(v.toDouble()));
  bool ok = false;
  const qint64 i = v.toLongLong(&ok);
  return ok ? i : def;
}

bool VarEqual(const QVariant& a, const QVariant& b)
{
  const int ta = KelType(a), tb = KelType(b);
  // The common cases of the upsert path first: same storage type.
  if (ta == tb) {
    switch (ta) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
      return true;
    case QMetaType::Int:
      return *static_cast<const int*>(a.constData()) == *static_cast<const int*>(b.constData());
    case QMetaType::LongLong:
      return *static_cast<const qlonglong*>(a.constData()) == *static_cast<const qlonglong*>(b.constData());
    case QMetaType::QString:
      return StrOf(a) == StrOf(b);
    default:
      break;
    }
  }
  const TKelRank ra = KelRankOfType(ta), rb = KelRankOfType(tb);
  if (ra <= rkNull || rb <= rkNull)
    return ra <= rkNull && rb <= rkNull;
  if (ra != rb)
    return false;
  switch (ra) {
  case rkBool:
    return *static_cast<const bool*>(a.constData()) == *static_cast<const bool*>(b.constData());
  case rkNumber:
    return CompareNumbers(a, ta, b, tb) == 0;
  case rkText:
    if (ta == QMetaType::QString && tb == QMetaType::QString)
      return StrOf(a) == StrOf(b);
    if (ta == QMetaType::QChar && tb == QMetaType::QString) {
      const QString& s = StrOf(b);
      return s.size() == 1 && s[0] == *static_cast<const QChar*>(a.constData());
    }
    if (ta == QMetaType::QString && tb == QMetaType::QChar) {
      const QString& s = StrOf(a);
      return s.size() == 1 && s[0] == *static_cast<const QChar*>(b.constData());
    }
    return TextOf(a) == TextOf(b);
  default:
    return a == b;
  }
}

int VarCompareText(const QVariant& a, const QVariant& b, bool caseInsensitive)
{
  const int ta = KelType(a), tb = KelType(b);
  const TKelRank ra = KelRankOfType(ta), rb = KelRankOfType(tb);
  if (ra != rb)
    return ra < rb ? -1 : 1;
  switch (ra) {
  case rkUnassigned:
  case rkNull:
    return 0;
  case rkBool:
    return int(*static_cast<const bool*>(a.constData())) - int(*static_cast<const bool*>(b.constData()));
  case rkNumber:
    return CompareNumbers(a, ta, b, tb);
  case rkText: {
    const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    int r;
    if (ta == QMetaType::QString && tb == QMetaType::QString)
      r = QString::compare(StrOf(a), StrOf(b), cs);
    else
      r = QString::compare(TextOf(a), TextOf(b), cs);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
  }
  case rkDate:
    return Sign(b.toDate().daysTo(a.toDate()));
  case rkTime:
    return Sign(b.toTime().msecsTo(a.toTime()));
  case rkDateTime:
    return Sign(b.toDateTime().msecsTo(a.toDateTime()));
  default: {
    const QPartialOrdering o = QVariant::compare(a, b);
    if (o == QPartialOrdering::Less)
      return -1;
    if (o == QPartialOrdering::Greater)
      return 1;
    return 0;
  }
  }
}

int VarCompare(const QVariant& a, const QVariant& b) { return VarCompareText(a, b, false); }

size_t VarHash(const QVariant& v, size_t seed)
{
  const auto mix = [seed](size_t h) { return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); };
  const int t = KelType(v);
  switch (KelRankOfType(t)) {
  case rkUnassigned:
  case rkNull:
    return mix(0x51);
  case rkBool:
    return mix(*static_cast<const bool*>(v.constData()) ? 0x77 : 0x78);
  case rkNumber: {
    // Equal numbers must hash equal across int and double.
    if (KelIsIntType(t) && t != QMetaType::ULongLong)
      return mix(std::hash<qint64>()(KelVarIntOf(v, t)));
    double d = DblOf(v, t);
    if (d == 0)
      d = 0;  // -0.0
    if (d == std::floor(d) && std::fabs(d) < 9.2e18)
      return mix(std::hash<qint64>()(qint64(d)));
    return mix(std::hash<double>()(d));
  }
  case rkText:
    if (t == QMetaType::QString)
      return mix(qHash(StrOf(v)));
    return mix(qHash(TextOf(v)));
  case rkDate:
    return mix(std::hash<qint64>()(v.toDate().toJulianDay()));
  case rkTime:
    return mix(std::hash<int>()(v.toTime().msecsSinceStartOfDay()));
  case rkDateTime:
    return mix(std::hash<qint64>()(v.toDateTime().toMSecsSinceEpoch()));
  default:
    return mix(qHash(v.toString()));
  }
}
