/*
 * Rounds on decimal digits instead of by binary arithmetic. The value is printed in its shortest
 * form, the digits to drop are classed against one half, the control decides whether the kept
 * digits go up by one, and the result is parsed back. So 2.675 to 2 decimals with rcHalfUp is a
 * true half and gives 2.68, although the stored double lies slightly below it.
 */
#include "krRound.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum class Tail
{
  Zero,
  BelowHalf,
  Half,
  AboveHalf
};

bool RoundsAway(Tail tail, bool negative, int control)
{
  if (tail == Tail::Zero)
    return false;
  switch (control) {
  case KrRound::rcHalfUp:
    return tail == Tail::AboveHalf || (tail == Tail::Half && !negative);
  case KrRound::rcHalfDown:
    return tail == Tail::AboveHalf;
  case KrRound::rcHalfAwayFromZero:
    return tail == Tail::AboveHalf || tail == Tail::Half;
  case KrRound::rcFloor:
    return negative;
  case KrRound::rcCeiling:
    return !negative;
  case KrRound::rcTruncate:
    return false;
  case KrRound::rcAwayFromZero:
    return true;
  default:
    return false;
  }
}

bool KnownControl(int control) { return control == 2 || (control >= 4 && control <= 9); }

}  // namespace

double DecimalRoundDbl(double value, int decimals, int control)
{
  if (!std::isfinite(value) || decimals < KrRound::MinDecimals || decimals > KrRound::MaxDecimals ||
      !KnownControl(control))
    return value;
  if (value == 0)
    return 0.0;

  // Shortest round-trip form: [-]d[.ddd]e[+-]xx, at most 17 significant digits.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  *res.ptr = '\0';
  const char* p = buf;
  const bool negative = *p == '-';
  if (negative)
    ++p;
  char digits[24];
  int n = 0;
  for (; *p && *p != 'e'; ++p)
    if (*p != '.')
      digits[n++] = *p;
  const int exponent = std::atoi(p + 1);  // weight of digits[0] is 10^exponent

  // Digits with weight at least 10^-decimals are kept.
  const int keep = exponent + decimals + 1;
  if (keep >= n)
    return value;  // already exact at this precision

  Tail tail;
  // The first dropped place lies above the first digit: 0.004 to 1 decimal has keep -1. The tail
  // is below half yet not zero, so rcCeiling still gives 0.1.
  if (keep < 0) {
    tail = Tail::BelowHalf;
  } else {
    const char first = digits[keep];
    bool restNonZero = false;
    for (int i = keep + 1; i < n; ++i)
      restNonZero |= digits[i] != '0';
    if (first > '5' || (first == '5' && restNonZero))
      tail = Tail::AboveHalf;
    else if (first == '5')
      tail = Tail::Half;
    else if (first == '0' && !restNonZero)
      tail = Tail::Zero;
    else
      tail = Tail::BelowHalf;
  }

  // Kept digits with a leading zero for the carry.
  char out[48];
  int m = 0;
  // This zero stops the carry loop: 9.99 to 1 decimal keeps 099, which becomes 100 and reads back
  // as 10.
  out[m++] = '0';
  for (int i = 0; i < keep; ++i)
    out[m++] = digits[i];
  if (RoundsAway(tail, negative, control)) {
    int i = m - 1;
    while (out[i] == '9') {
      out[i] = '0';
      --i;
    }
    ++out[i];
  }
  bool allZero = true;
  for (int i = 0; i < m; ++i)
    allZero &= out[i] == '0';
  // Returned before the sign is written, so a small negative value rounds to plain 0, not -0.
  if (allZero)
    return 0.0;

  char text[64];
  int t = 0;
  if (negative)
    text[t++] = '-';
  std::memcpy(text + t, out, m);
  t += m;
  t += std::snprintf(text + t, sizeof text - t, "e%d", -decimals);
  double result = 0;
  std::from_chars(text, text + t, result);
  return result;
}
