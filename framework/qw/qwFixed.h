#pragma once

#include "krErrors.h"

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <compare>

class QLocale;

// Rounding modes of fixed-point division and rounding. The numbers are part
// of the contract: callers pass them as plain integers (7 for money values,
// 2 for whole lots).
enum TFixedRoundMode : int
{
  frHalfEven = 0,     // nearest, halves to the even neighbour (banker's)
  frUp = 1,           // away from zero
  frDown = 2,         // toward zero (truncate)
  frCeiling = 3,      // toward +infinity
  frFloor = 4,        // toward -infinity
  frHalfDown = 5,     // nearest, halves toward zero
  frHalfCeiling = 6,  // nearest, halves toward +infinity
  frHalfUp = 7        // nearest, halves away from zero (commercial)
};

constexpr int kFixedMaxDecimals = 18;

class EFixedError : public EKrError
{
public:
  using EKrError::EKrError;
};

// Decimal fixed-point number: a signed 128-bit mantissa and a scale of 0..18
// decimals; value = mantissa / 10^scale. The scale is kept as given ("1.50"
// has 2 decimals) so that the decimals of a figure can be read back.
// Addition, subtraction and multiplication are exact (a product with more
// than 18 decimals is rounded half-even to 18); overflow of the mantissa
// raises EFixedError, as does division by zero.
class TFixed
{
public:
  using TMantissa = __int128;

  constexpr TFixed() = default;
  TFixed(int value) : fMantissa(value) {}
  TFixed(qint64 value) : fMantissa(value) {}

  static TFixed FromMantissa(TMantissa mantissa, int decimals);
  // Shortest text that reads back as the same double (1.005 -> 1.005,
  // 0.1 -> 0.1); more than 18 decimals are rounded half-even to 18.
  static TFixed FromDouble(double value);
  // [sign] digits [. digits] [e[sign]digits], '.' as decimal separator,
  // surrounding blanks allowed. Anything else raises EFixedError.
  static TFixed FromString(const QString& text);
  static bool TryParse(const QString& text, TFixed& result);
  // Numbers, numeric text and TFixed; Unassigned or Null raise EFixedError.
  static TFixed FromVariant(const QVariant& value);

  double ToDouble() const;
  // Truncates toward zero; raises when out of the 64-bit range.
  qint64 ToInt64() const;
  QString ToString() const;
  QVariant ToVariant() const;

  TMantissa Mantissa() const { return fMantissa; }
  int Decimals() const { return fScale; }
  bool IsZero() const { return fMantissa == 0; }
  int Sign() const { return fMantissa < 0 ? -1 : (fMantissa > 0 ? 1 : 0); }

  // Drops trailing zero decimals: 1.500 -> 1.5, 2.00 -> 2.
  TFixed Normalized() const;
  // Exactly `decimals` decimals, rounding by mode when decimals are dropped.
  TFixed RoundTo(int decimals, TFixedRoundMode mode = frHalfUp) const;
  TFixed Abs() const;
  TFixed Trunc() const { return RoundTo(0, frDown); }

  TFixed operator-() const;
  TFixed& operator+=(const TFixed& b) { return *this = *this + b; }
  TFixed& operator-=(const TFixed& b) { return *this = *this - b; }
  TFixed& operator*=(const TFixed& b) { return *this = *this * b; }
  TFixed& operator/=(const TFixed& b) { return *this = *this / b; }

  friend TFixed operator+(const TFixed& a, const TFixed& b);
  friend TFixed operator-(const TFixed& a, const TFixed& b);
  friend TFixed operator*(const TFixed& a, const TFixed& b);
  // 18 decimals rounded half-even, then trailing zeros dropped.
  friend TFixed operator/(const TFixed& a, const TFixed& b);

  // Compares values, not representations: 1.50 == 1.5.
  friend bool operator==(const TFixed& a, const TFixed& b) { return Compare(a, b) == 0; }
  friend std::strong_ordering operator<=>(const TFixed& a, const TFixed& b)
  {
    const int c = Compare(a, b);
    return c < 0 ? std::strong_ordering::less : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
  }
  static int Compare(const TFixed& a, const TFixed& b);

private:
  TMantissa fMantissa = 0;
  int fScale = 0;
};

Q_DECLARE_METATYPE(TFixed)

// a / b with `decimals` decimals rounded by mode.
TFixed FixedDivide(const TFixed& a, const TFixed& b, int decimals, TFixedRoundMode mode);
inline TFixed FixedDivide(const TFixed& a, const TFixed& b, int decimals, int mode)
{
  return FixedDivide(a, b, decimals, static_cast<TFixedRoundMode>(mode));
}
TFixed FixedRoundTo(const TFixed& value, int decimals, TFixedRoundMode mode);
inline TFixed FixedRoundTo(const TFixed& value, int decimals, int mode)
{
  return FixedRoundTo(value, decimals, static_cast<TFixedRoundMode>(mode));
}
// The integral quotient truncated toward zero (lots in an amount).
TFixed FixedIntDiv(const TFixed& a, const TFixed& b);
// -1, 0, 1.
int FixedCompareValue(const TFixed& a, const TFixed& b);
// Text with '.' and all the value's decimals; trimmed drops trailing zero
// decimals and a bare point ("2.50" -> "2.5", "3.00" -> "3").
QString FixedToStr(const TFixed& value, bool trimmed = false);
// The text a user reads (labels, buttons, prompts): FixedToStr's digits with
// the locale's decimal point and minus sign, no digit groups; the default
// locale when none is given. What is sent or stored keeps FixedToStr's form.
QString FixedToDisplayStr(const TFixed& value, bool trimmed = false);
QString FixedToDisplayStr(const TFixed& value, const QLocale& locale, bool trimmed = false);
TFixed StrToFixed(const QString& text);
TFixed DoubleToFixed(double value);
double FixedToDouble(const TFixed& value);
QVariant FixedToVar(const TFixed& value);
TFixed VarToFixed(const QVariant& value);
// As VarToFixed, but Unassigned, Null and text that is no number give def.
TFixed VarToFixedDef(const QVariant& value, const TFixed& def);
bool VarIsFixed(const QVariant& value);
// Called once at library start; registers the QVariant conversions of TFixed
// (to double, text and 64-bit integers).
void RegisterFixedMetaType();
