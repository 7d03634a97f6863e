/*
 * Implements exact decimal numbers as a 128-bit integer mantissa with a count of decimals, the
 * value being mantissa / 10^scale. Text, doubles and text variants come in through one parser,
 * while integers go straight to the mantissa. Arithmetic first brings operands to a common or
 * minimal scale, then works on mantissas with overflow checks, and rounding goes through one
 * division helper. Failures surface as EFixedError, which the Try and Def forms turn into false or
 * a default. Scale is part of the number's text but not of its order: 2.5 and 2.50 print
 * differently and compare equal.
 */
#include "qwFixed.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

using TMantissa = TFixed::TMantissa;
using TUMantissa = unsigned __int128;

// 10^38 is the largest power of ten a signed 128-bit integer holds; its maximum is about 1.7 *
// 10^38.
constexpr int kMaxPow10 = 38;

// The table is built on the first call, so it is ready even during static initialization. An index
// outside 0..38 throws std::out_of_range from at().
TMantissa Pow10(int n)
{
  static const auto table = [] {
    std::array<TMantissa, kMaxPow10 + 1> t{};
    t[0] = 1;
    for (int i = 1; i <= kMaxPow10; ++i)
      t[i] = t[i - 1] * 10;
    return t;
  }();
  return table.at(n);
}

[[noreturn]] void Overflow() { throw EFixedError(QStringLiteral("Fixed-point overflow")); }

TMantissa MulChecked(TMantissa a, TMantissa b)
{
  TMantissa r;
  if (__builtin_mul_overflow(a, b, &r))
    Overflow();
  return r;
}

TMantissa AddChecked(TMantissa a, TMantissa b)
{
  TMantissa r;
  if (__builtin_add_overflow(a, b, &r))
    Overflow();
  return r;
}

TMantissa ScaleUp(TMantissa m, int digits)
{
  if (digits <= 0)
    return m;
  // Zero stays zero at whatever scale; a nonzero mantissa times 10^39 or more cannot fit. The
  // comma expression only gives the void call a value type.
  if (digits > kMaxPow10)
    return m == 0 ? 0 : (Overflow(), 0);
  return MulChecked(m, Pow10(digits));
}

// Negating in unsigned arithmetic keeps the most negative mantissa valid: -2^127 gives 2^127,
// which the signed type cannot hold.
TUMantissa UAbs(TMantissa v) { return v < 0 ? TUMantissa(0) - TUMantissa(v) : TUMantissa(v); }

// n / d rounded by mode; d != 0.
TMantissa RoundedDiv(TMantissa n, TMantissa d, TFixedRoundMode mode)
{
  TMantissa q = n / d;
  const TMantissa r = n % d;
  // An exact quotient returns before the mode is looked at, so an unknown mode throws only when
  // there is something to round.
  if (r == 0)
    return q;
  // Taken from the operands because the truncated quotient may be 0 and carry no sign: -1 / 2
  // rounded with frUp must give -1.
  const int sign = ((n < 0) != (d < 0)) ? -1 : 1;
  const TUMantissa ar = UAbs(r);
  // Comparing the remainder with what is left of the divisor avoids doubling it, which could
  // overflow. For 25 / 10 both are 5, a tie: frHalfEven keeps 2 and frHalfUp gives 3, while 35 /
  // 10 gives 4 in both modes.
  const TUMantissa rest = UAbs(d) - ar;
  const int half = ar > rest ? 1 : (ar == rest ? 0 : -1);  // remainder against one half
  bool away = false;
  switch (mode) {
  case frUp:
    away = true;
    break;
  case frDown:
    away = false;
    break;
  case frCeiling:
    away = sign > 0;
    break;
  case frFloor:
    away = sign < 0;
    break;
  case frHalfUp:
    away = half >= 0;
    break;
  case frHalfDown:
    away = half > 0;
    break;
  case frHalfEven:
    away = half > 0 || (half == 0 && (q % 2 != 0));
    break;
  case frHalfCeiling:
    away = half > 0 || (half == 0 && sign > 0);
    break;
  default:
    throw EFixedError(QStringLiteral("Unknown rounding mode %1").arg(int(mode)));
  }
  if (away)
    q += sign;
  return q;
}

void CheckDecimals(int decimals)
{
  if (decimals < 0 || decimals > kFixedMaxDecimals)
    throw EFixedError(QStringLiteral("Fixed-point decimals out of range: %1").arg(decimals));
}

std::string MantissaDigits(TUMantissa v)
{
  if (v == 0)
    return "0";
  std::string s;
  while (v != 0) {
    s.insert(s.begin(), char('0' + int(v % 10)));
    v /= 10;
  }
  return s;
}

std::string ToPlainText(TMantissa m, int scale)
{
  std::string digits = MantissaDigits(UAbs(m));
  if (scale > 0) {
    // Pads so that one zero stands before the point: mantissa 5 at scale 3 becomes "0005", then
    // "0.005". The sign goes on last so that it is not counted as a digit.
    if (int(digits.size()) <= scale)
      digits.insert(0, std::string(scale - digits.size() + 1, '0'));
    digits.insert(digits.size() - scale, 1, '.');
  }
  if (m < 0)
    digits.insert(0, 1, '-');
  return digits;
}

// Parses the text form; returns false on anything that is not a number.
bool ParseText(const QString& source, TMantissa& mantissa, int& scale, bool& overflow)
{
  // Reset first, since callers pass it uninitialized and FromString reads it after a failure to
  // choose its message.
  overflow = false;
  const QString text = source.trimmed();
  int i = 0;
  const int n = int(text.size());
  bool negative = false;
  if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
    negative = text[i++] == QLatin1Char('-');
  std::string digits;
  int fracDigits = 0;
  bool anyDigit = false;
  // isDigit() also accepts digits of other scripts; the limit of 128 keeps only ASCII ones, which
  // the narrowing to char and the '0' arithmetic rely on.
  while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
    digits += char(text[i++].unicode());
    anyDigit = true;
  }
  if (i < n && text[i] == QLatin1Char('.')) {
    ++i;
    while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
      digits += char(text[i++].unicode());
      ++fracDigits;
      anyDigit = true;
    }
  }
  // One digit on either side of the point is enough: ".5" and "5." pass, "." does not.
  if (!anyDigit)
    return false;
  long exponent = 0;
  if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
    ++i;
    bool expNegative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
      expNegative = text[i++] == QLatin1Char('-');
    bool expDigit = false;
    while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
      // The exponent stops growing once it reaches 100000, so a long run of digits cannot overflow
      // it. The remaining digits are still consumed, or the end-of-text check would reject the
      // number.
      if (exponent < 100000)
        exponent = exponent * 10 + (text[i].unicode() - '0');
      ++i;
      expDigit = true;
    }
    if (!expDigit)
      return false;
    if (expNegative)
      exponent = -exponent;
  }
  if (i != n)
    return false;

  // Leading zeros carry nothing.
  const size_t firstNonZero = digits.find_first_not_of('0');
  digits = firstNonZero == std::string::npos ? std::string() : digits.substr(firstNonZero);
  // Decimals left after the exponent is applied: "1.25e1" has digits 125 and 2 - 1 = 1 decimal, so
  // 12.5. A negative result means zeros to append.
  long s = long(fracDigits) - exponent;
  // Zero keeps its written decimals within the limit, so "0.00" has scale 2, and a huge exponent
  // on it is no overflow.
  if (digits.empty()) {
    mantissa = 0;
    scale = int(std::clamp<long>(s, 0, kFixedMaxDecimals));
    return true;
  }
  bool roundAway = false;
  // Surplus decimals are cut from the text before the mantissa is built, so a long fraction cannot
  // overflow it.
  if (s > kFixedMaxDecimals) {
    const long drop = s - kFixedMaxDecimals;
    std::string dropped;
    // The cut reaches past the first digit, so the missing zeros are put back. With 18 decimals
    // allowed, "1e-20" drops "01", whose leading 0 rounds down to zero.
    if (drop >= long(digits.size())) {
      dropped = std::string(size_t(drop - long(digits.size())), '0') + digits;
      digits.clear();
    } else {
      dropped = digits.substr(digits.size() - size_t(drop));
      digits.erase(digits.size() - size_t(drop));
    }
    // Half-even on the dropped digits.
    const bool restNonZero = dropped.find_first_not_of('0', 1) != std::string::npos;
    const char first = dropped.empty() ? '0' : dropped[0];
    const bool lastOdd = !digits.empty() && ((digits.back() - '0') % 2 != 0);
    // With 18 decimals allowed, digits 15 at 19 decimals drop a lone 5 behind an odd 1 and round
    // to 2; digits 25 would stay at 2.
    roundAway = first > '5' || (first == '5' && (restNonZero || lastOdd));
    s = kFixedMaxDecimals;
  }
  TMantissa m = 0;
  try {
    for (char c : digits)
      m = AddChecked(MulChecked(m, 10), c - '0');
    if (roundAway)
      m = AddChecked(m, 1);
    if (s < 0) {
      // Capped at one past the power table, which ScaleUp already treats as overflow, so the
      // narrowing to int is harmless.
      m = ScaleUp(m, int(std::min<long>(-s, kMaxPow10 + 1)));
      s = 0;
    }
  } catch (const EFixedError&) {
    // Overflow becomes a flag here, letting TryParse answer false without an exception and
    // FromString word its own error.
    overflow = true;
    return false;
  }
  // The mantissa was built as a positive number, so negating it cannot overflow.
  mantissa = negative ? -m : m;
  scale = int(s);
  return true;
}

}  // namespace

TFixed TFixed::FromMantissa(TMantissa mantissa, int decimals)
{
  CheckDecimals(decimals);
  TFixed f;
  f.fMantissa = mantissa;
  f.fScale = decimals;
  return f;
}

TFixed TFixed::FromDouble(double value)
{
  if (!std::isfinite(value))
    throw EFixedError(QStringLiteral("Not a finite number: %1").arg(value));
  char buf[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double, so
  // 0.1 becomes exactly 0.1 and not its long binary expansion.
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  return FromString(QString::fromLatin1(buf, int(res.ptr - buf)));
}

bool TFixed::TryParse(const QString& text, TFixed& result)
{
  TMantissa m;
  int s;
  bool overflow;
  // Malformed and out-of-range text both give false, and result is left untouched.
  if (!ParseText(text, m, s, overflow))
    return false;
  result = FromMantissa(m, s);
  return true;
}

TFixed TFixed::FromString(const QString& text)
{
  TMantissa m;
  int s;
  bool overflow;
  if (!ParseText(text, m, s, overflow)) {
    if (overflow)
      throw EFixedError(QStringLiteral("Number out of the fixed-point range: \"%1\"").arg(text));
    throw EFixedError(QStringLiteral("\"%1\" is not a valid number").arg(text));
  }
  return FromMantissa(m, s);
}

TFixed TFixed::FromVariant(const QVariant& value)
{
  // Tested before isNull(), which is also true for an invalid variant and would hide this message.
  if (!value.isValid())
    throw EFixedError(QStringLiteral("A number is expected, the value is unassigned"));
  if (value.isNull())
    throw EFixedError(QStringLiteral("A number is expected, the value is null"));
  if (value.metaType() == QMetaType::fromType<TFixed>())
    return value.value<TFixed>();
  switch (value.metaType().id()) {
  case QMetaType::Int:
  case QMetaType::Short:
  case QMetaType::Char:
  case QMetaType::SChar:
  case QMetaType::Long:
  case QMetaType::LongLong:
    return TFixed(value.toLongLong());
  case QMetaType::UInt:
  case QMetaType::UShort:
  case QMetaType::UChar:
  case QMetaType::ULong:
  case QMetaType::ULongLong: {
    TFixed f;
    // Written straight into the wider mantissa, since values above the qint64 maximum would not
    // survive a signed conversion.
    f.fMantissa = TMantissa(value.toULongLong());
    return f;
  }
  case QMetaType::Double:
  case QMetaType::Float:
    return FromDouble(value.toDouble());
  case QMetaType::QString:
  case QMetaType::QByteArray:
    return FromString(value.toString());
  default:
    throw EFixedError(QStringLiteral("A number is expected, not a value of type %1")
                          .arg(QString::fromLatin1(value.metaType().name())));
  }
}

double TFixed::ToDouble() const
{
  // Going through text gives the nearest double in a single rounding; converting the mantissa and
  // then dividing by a power of ten could round twice.
  const std::string s = ToPlainText(fMantissa, fScale);
  double d = 0;
  std::from_chars(s.data(), s.data() + s.size(), d);
  return d;
}

qint64 TFixed::ToInt64() const
{
  // Truncates toward zero, 2.9 to 2 and -2.9 to -2. The range is checked afterwards, so a fraction
  // beyond the largest integer does no harm.
  const TMantissa q = fMantissa / Pow10(fScale);
  if (q > std::numeric_limits<qint64>::max() || q < std::numeric_limits<qint64>::min())
    Overflow();
  return qint64(q);
}

QString TFixed::ToString() const { return QString::fromStdString(ToPlainText(fMantissa, fScale)); }

QVariant TFixed::ToVariant() const
{
  // Makes sure the converters exist even when this runs before the static initializer at the end
  // of the file.
  RegisterFixedMetaType();
  return QVariant::fromValue(*this);
}

TFixed TFixed::Normalized() const
{
  TFixed r = *this;
  if (r.fMantissa == 0) {
    r.fScale = 0;
    return r;
  }
  // Drops only zeros behind the point: 2.500 becomes 2.5, while 100 at scale 0 keeps its zeros.
  // The value does not change.
  while (r.fScale > 0 && r.fMantissa % 10 == 0) {
    r.fMantissa /= 10;
    --r.fScale;
  }
  return r;
}

TFixed TFixed::RoundTo(int decimals, TFixedRoundMode mode) const
{
  CheckDecimals(decimals);
  TFixed r;
  r.fScale = decimals;
  // Adding decimals is exact but may overflow; the mode matters only when decimals are removed.
  // 2.345 to two places divides 2345 by 10: frHalfEven gives 2.34, frHalfUp 2.35.
  if (decimals >= fScale)
    r.fMantissa = ScaleUp(fMantissa, decimals - fScale);
  else
    r.fMantissa = RoundedDiv(fMantissa, Pow10(fScale - decimals), mode);
  return r;
}

TFixed TFixed::Abs() const { return fMantissa < 0 ? -*this : *this; }

TFixed TFixed::operator-() const
{
  // The most negative mantissa has no positive counterpart. Abs and subtraction negate through
  // here and so throw for it too.
  if (fMantissa == std::numeric_limits<TMantissa>::min())
    Overflow();
  TFixed r = *this;
  r.fMantissa = -r.fMantissa;
  return r;
}

TFixed operator+(const TFixed& a, const TFixed& b)
{
  // The larger scale loses no digits: 1.5 + 2.25 adds 150 and 225 at scale 2, giving 3.75.
  const int s = std::max(a.fScale, b.fScale);
  return TFixed::FromMantissa(AddChecked(ScaleUp(a.fMantissa, s - a.fScale), ScaleUp(b.fMantissa, s - b.fScale)), s);
}

TFixed operator-(const TFixed& a, const TFixed& b) { return a + (-b); }

TFixed operator*(const TFixed& a, const TFixed& b)
{
  TMantissa m;
  // Trailing zeros are removed first to keep the product small, so they do not cause an overflow
  // by themselves.
  const TFixed x = a.Normalized();
  const TFixed y = b.Normalized();
  if (__builtin_mul_overflow(x.fMantissa, y.fMantissa, &m))
    Overflow();
  const int s = x.fScale + y.fScale;
  if (s > kFixedMaxDecimals)
    return TFixed::FromMantissa(RoundedDiv(m, Pow10(s - kFixedMaxDecimals), frHalfEven), kFixedMaxDecimals);
  // Keep the scale the operands give, so 2.50 * 2 stays 5.00.
  const int keep = std::max(a.fScale + b.fScale, s);
  // For 2.50 * 2 the trimmed product is 50 at scale 1 and keep is 2, so it is padded to 500 at
  // scale 2.
  if (keep <= kFixedMaxDecimals)
    return TFixed::FromMantissa(ScaleUp(m, keep - s), keep);
  return TFixed::FromMantissa(ScaleUp(m, kFixedMaxDecimals - s), kFixedMaxDecimals);
}

TFixed operator/(const TFixed& a, const TFixed& b)
{
  // Computed at full precision and then trimmed, so 1 / 4 gives 0.25 while 1 / 3 keeps the maximum
  // number of decimals.
  return FixedDivide(a, b, kFixedMaxDecimals, frHalfEven).Normalized();
}

int TFixed::Compare(const TFixed& a, const TFixed& b)
{
  // One scale (prices of one security): the mantissas order as the values do, without 128-bit divisions.
  if (a.fScale == b.fScale)
    return a.fMantissa < b.fMantissa ? -1 : (a.fMantissa > b.fMantissa ? 1 : 0);
  // Integer parts first, then the fractions at 18 digits: no overflow for any pair.
  const TMantissa ia = a.fMantissa / Pow10(a.fScale);
  const TMantissa ib = b.fMantissa / Pow10(b.fScale);
  if (ia != ib)
    return ia < ib ? -1 : 1;
  // Remainders take the mantissa's sign, so negatives order correctly: -1.5 and -1.25 share the
  // integer part -1, and -0.50 is below -0.25. It also separates -0.5 from 0.5, whose integer
  // parts are both 0.
  const TMantissa fa = (a.fMantissa % Pow10(a.fScale)) * Pow10(kFixedMaxDecimals - a.fScale);
  const TMantissa fb = (b.fMantissa % Pow10(b.fScale)) * Pow10(kFixedMaxDecimals - b.fScale);
  return fa < fb ? -1 : (fa > fb ? 1 : 0);
}

TFixed FixedDivide(const TFixed& a, const TFixed& b, int decimals, TFixedRoundMode mode)
{
  CheckDecimals(decimals);
  if (b.IsZero())
    throw EFixedError(QStringLiteral("Fixed-point division by zero"));
  const TFixed x = a.Normalized();
  const TFixed y = b.Normalized();
  // result mantissa = x.m * 10^(decimals + y.s - x.s) / y.m
  const int e = decimals + y.Decimals() - x.Decimals();
  TMantissa n = x.Mantissa();
  TMantissa d = y.Mantissa();
  // Scaling one side before the division leaves a single rounding. 1 / 8 at two decimals is 100 /
  // 8 = 12 remainder 4, a tie: 0.12 with frHalfEven, 0.13 with frHalfUp. A negative e enlarges the
  // divisor instead: 1.2345 / 1 becomes 12345 / 100, giving 1.23.
  if (e >= 0)
    n = ScaleUp(n, e);
  else
    d = ScaleUp(d, -e);
  return TFixed::FromMantissa(RoundedDiv(n, d, mode), decimals);
}

TFixed FixedRoundTo(const TFixed& value, int decimals, TFixedRoundMode mode) { return value.RoundTo(decimals, mode); }

// The quotient is cut toward zero: -7 / 2 gives -3, not -4.
TFixed FixedIntDiv(const TFixed& a, const TFixed& b) { return FixedDivide(a, b, 0, frDown); }

int FixedCompareValue(const TFixed& a, const TFixed& b) { return TFixed::Compare(a, b); }

QString FixedToStr(const TFixed& value, bool trimmed)
{
  return trimmed ? value.Normalized().ToString() : value.ToString();
}

QString FixedToDisplayStr(const TFixed& value, bool trimmed) { return FixedToDisplayStr(value, QLocale(), trimmed); }

QString FixedToDisplayStr(const TFixed& value, const QLocale& locale, bool trimmed)
{
  // Only the decimal point and the minus sign follow the locale, and no group separators are
  // added. The result is for display: ParseText accepts only '.' and '-', so localized text may
  // not read back.
  QString text = FixedToStr(value, trimmed);
  if (const int point = int(text.indexOf(QLatin1Char('.'))); point >= 0)
    text.replace(point, 1, locale.decimalPoint());
  if (text.startsWith(QLatin1Char('-')))
    text.replace(0, 1, locale.negativeSign());
  return text;
}

TFixed StrToFixed(const QString& text) { return TFixed::FromString(text); }

TFixed DoubleToFixed(double value) { return TFixed::FromDouble(value); }

double FixedToDouble(const TFixed& value) { return value.ToDouble(); }

QVariant FixedToVar(const TFixed& value) { return value.ToVariant(); }

TFixed VarToFixed(const QVariant& value) { return TFixed::FromVariant(value); }

TFixed VarToFixedDef(const QVariant& value, const TFixed& def)
{
  // Clear values are the expected case and skip the exception. Wrong types, malformed text and
  // numbers out of range reach the default through the catch.
  if (!value.isValid() || value.isNull())
    return def;
  try {
    return TFixed::FromVariant(value);
  } catch (const EFixedError&) {
    return def;
  }
}

// Tests the stored type only: a double or numeric text gives false even though VarToFixed can
// convert it.
bool VarIsFixed(const QVariant& value) { return value.metaType() == QMetaType::fromType<TFixed>(); }

void RegisterFixedMetaType()
{
  // The static runs the registration once however often this is called; Qt refuses a second
  // converter for the same pair of types.
  static const bool registered = [] {
    qRegisterMetaType<TFixed>("TFixed");
    QMetaType::registerConverter<TFixed, double>([](const TFixed& f) { return f.ToDouble(); });
    QMetaType::registerConverter<TFixed, QString>([](const TFixed& f) { return f.ToString(); });
    // This conversion drops the fraction and throws EFixedError when the integer part does not fit
    // 64 bits.
    QMetaType::registerConverter<TFixed, qlonglong>([](const TFixed& f) { return qlonglong(f.ToInt64()); });
    return true;
  }();
  Q_UNUSED(registered);
}

namespace {
// Variants holding a TFixed convert to double and text wherever they are read.
const bool kFixedRegistered = (RegisterFixedMetaType(), true);
}  // namespace
