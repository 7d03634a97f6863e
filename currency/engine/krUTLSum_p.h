#pragma once

// The engine's exact running sum (private to the engine: read through
// krUTLCalculator.h).

#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

// A running sum that is exact: every amount added is kept as an integer count
// of 2^-52 (any double of magnitude 1 or more exactly, smaller ones to within
// 1.1e-16), so taking the same amounts out again returns the sum to exactly
// where it was, whatever came and went in between and in whatever order. A
// what-if probe that is booked and withdrawn thus leaves no trace, however
// large the book and however many probes are made. The value is read as a
// double (the exact sum, rounded once); it is converted when first read after
// a change and kept, so a sum changed several times between two reads (a
// contribution taken out and put back) is converted once. An amount of 2^62
// or more, or one that is not finite, turns the sum into a plain double sum
// from then on (no such money figure exists; the calculator must still not
// misbehave on one).
class TRMSum
{
public:
  TRMSum() = default;
  TRMSum(double aValue) { Assign(aValue); }
  TRMSum(const TRMSum&) = default;
  TRMSum& operator=(const TRMSum&) = default;
  TRMSum& operator=(double aValue)
  {
    Assign(aValue);
    return *this;
  }
  operator double() const { return Value(); }
  double Value() const
  {
    if (fStale) {
      fValue = FromUnits(fUnits);
      fStale = false;
    }
    return fValue;
  }
  bool IsExact() const { return fExact; }
  __attribute__((always_inline)) TRMSum& operator+=(double aAmount)
  {
    Add(aAmount, false);
    return *this;
  }
  __attribute__((always_inline)) TRMSum& operator-=(double aAmount)
  {
    Add(aAmount, true);
    return *this;
  }
  // Adds the other sum as it stands exactly, not its rounded value.
  TRMSum& operator+=(const TRMSum& aOther)
  {
    if (fExact && aOther.fExact) {
      fUnits += aOther.fUnits;
      fStale = true;
    } else {
      Add(aOther.Value(), false);
    }
    return *this;
  }

private:
  using TUnits = unsigned __int128;  // two's complement; wraps instead of overflowing
  static constexpr double kScale = 0x1p52;
  static bool ToUnits(double aAmount, TUnits& aUnits)
  {
    const double a = aAmount < 0 ? -aAmount : aAmount;
    if (a < 0x1p11) {  // a * 2^52 fits 63 bits: one conversion, rounded to nearest
      aUnits = TUnits(__int128(RoundToInt64(aAmount * kScale)));
      return true;
    }
    if (!(a < 0x1p62))  // also NaN
      return false;
    aUnits = LargeUnits(aAmount);
    return true;
  }
  // Whole part and fraction separately; both exact for 2^11 <= |x| < 2^62.
  static TUnits LargeUnits(double aAmount)
  {
    const int64_t whole = int64_t(aAmount);
    const int64_t frac = int64_t((aAmount - double(whole)) * kScale);
    return (TUnits(__int128(whole)) << 52) + TUnits(__int128(frac));
  }
  static int64_t RoundToInt64(double aValue);
  static double FromUnits(TUnits aUnits);
  void Assign(double aValue)
  {
    fExact = ToUnits(aValue, fUnits);
    fValue = aValue;
    fStale = fExact;
  }
  // Every engine update goes through here: kept short and inline; adding
  // zero (a base-currency position's risks, an untouched side) changes
  // nothing and is skipped.
  __attribute__((always_inline)) void Add(double aAmount, bool aNegate)
  {
    if (fExact) {
      const double a = aAmount < 0 ? -aAmount : aAmount;
      TUnits u;
      if (a < 0x1p11) {
        if (aAmount == 0)
          return;
        u = TUnits(__int128(RoundToInt64(aAmount * kScale)));
      } else if (a < 0x1p62) {
        u = LargeUnits(aAmount);
      } else {
        AddInexact(aAmount, aNegate);
        return;
      }
      fUnits = aNegate ? fUnits - u : fUnits + u;
      fStale = true;
      return;
    }
    AddInexact(aAmount, aNegate);
  }
  __attribute__((noinline)) void AddInexact(double aAmount, bool aNegate)
  {
    const double v = Value();
    fExact = false;
    fValue = aNegate ? v - aAmount : v + aAmount;
  }
  TUnits fUnits = 0;
  mutable double fValue = 0;
  mutable bool fStale = false;  // fValue is behind fUnits
  bool fExact = true;
};

inline int64_t TRMSum::RoundToInt64(double aValue)
{
  // The conversion instruction rounds by the current mode (to nearest, ties
  // to even): exact for integers, symmetric in sign.
#if defined(__SSE2__) && defined(__x86_64__)
  return _mm_cvtsd_si64(_mm_set_sd(aValue));
#else
  return std::llrint(aValue);
#endif
}

inline double TRMSum::FromUnits(TUnits aUnits)
{
  const int64_t low = int64_t(uint64_t(aUnits));
  const int64_t high = int64_t(uint64_t(aUnits >> 64));
  if (high == (low >> 63))  // fits 64 bits: one conversion, rounded to nearest
    return double(low) * 0x1p-52;
  // The magnitude m (2^63 <= m < 2^127) is shifted up to its top bit, the
  // top 63 bits kept and every bit below folded into the lowest, so that one
  // signed conversion rounds exactly as the whole number would (to nearest,
  // ties to even); the scale back is a power of two, exact.
  const bool negative = high < 0;
  const TUnits m = negative ? TUnits(0) - aUnits : aUnits;
  const uint64_t mHigh = uint64_t(m >> 64);
  const int shift = mHigh ? __builtin_clzll(mHigh) : 64 + __builtin_clzll(uint64_t(m));
  const TUnits n = m << shift;
  const uint64_t top = uint64_t(n >> 64);
  const uint64_t sticky = (top & 1) | uint64_t(uint64_t(n) != 0);
  const double d = double(int64_t((top >> 1) | sticky));
  // n = top * 2^64, top ~ 2 * the kept bits: m ~ kept * 2^(65 - shift), value = m * 2^-52
  const double scale = std::bit_cast<double>(uint64_t(1023 + 13 - shift) << 52);
  return negative ? -(d * scale) : d * scale;
}
