#include "cuAuctionAllocation.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The cut-off as the scans compare with it. Prices of one security share its
// scale: their mantissas order as the values do and are compared in line.
// Buy says which way is better (lower prices for a buying packet), so each
// scan is made for one direction.
template <bool Buy> class TCutOff
{
public:
  explicit TCutOff(const TFixed& price) : fPrice(price), fMantissa(price.Mantissa()), fScale(price.Decimals())
  {
    // The cut-off at every other scale d: the largest mantissa at d not
    // above it (Floor) and the smallest not below it (Ceil), equal when it
    // has an exact mantissa there; none where it would overflow.
    using M = TFixed::TMantissa;
    M pow = 1;
    for (int d = fScale; d <= kFixedMaxDecimals; ++d) {
      M at = 0;
      const bool fits = !__builtin_mul_overflow(fMantissa, pow, &at);
      fLevels[size_t(d)] = {at, at, fits};
      if (!fits)
        break;
      pow *= 10;
    }
    pow = 1;
    for (int d = fScale - 1; d >= 0; --d) {
      pow *= 10;
      // The division truncates toward 0.
      const M q = fMantissa / pow, r = fMantissa % pow;
      fLevels[size_t(d)] = {q - (r < 0 ? 1 : 0), q + (r > 0 ? 1 : 0), true};
    }
  }
  // At or better than the cut-off.
  bool Passes(const TFixed& price) const
  {
    if (price.Decimals() != fScale) [[unlikely]]
      return Slow(price) <= 0;
    return Buy ? price.Mantissa() <= fMantissa : price.Mantissa() >= fMantissa;
  }
  // 0 at the cut-off, below 0 better, above 0 worse.
  int Standing(const TFixed& price) const
  {
    if (price.Decimals() != fScale) [[unlikely]]
      return Slow(price);
    const TFixed::TMantissa m = price.Mantissa();
    if (m == fMantissa) [[unlikely]]
      return 0;
    return (Buy ? m < fMantissa : m > fMantissa) ? -1 : 1;
  }

private:
  struct TLevel
  {
    TFixed::TMantissa Floor = 0, Ceil = 0;
    bool Exact = false;
  };
  // Prices read from a table come at the scale their values need (12.7,
  // 12.68): one of another scale is placed by the cut-off's level at its
  // scale, two comparisons of its own mantissa.
  int Slow(const TFixed& price) const
  {
    const unsigned d = unsigned(price.Decimals());
    if (d > unsigned(kFixedMaxDecimals) || !fLevels[d].Exact) [[unlikely]]
      return General(price);
    const TFixed::TMantissa m = price.Mantissa();
    const int c = int(m > fLevels[d].Floor) - int(m < fLevels[d].Ceil);
    return Buy ? c : -c;
  }
  // Where the cut-off has no level: the general comparison of values.
  [[gnu::noinline]] int General(const TFixed& price) const
  {
    const int c = FixedCompareValue(price, fPrice);
    return Buy ? c : -c;
  }
  TFixed fPrice;
  TFixed::TMantissa fMantissa;
  int fScale;
  std::array<TLevel, kFixedMaxDecimals + 1> fLevels{};
};

// No cut-off: every order with a price shares.
struct TNoCutOff
{
  static bool Passes(const TFixed&) { return true; }
  static int Standing(const TFixed&) { return 0; }
};

// x >= 0 as whole lots toward zero, a value within a rounding error of a
// whole number counting as that number (q * (wanted / filtered) may land an
// ulp below the whole share it stands for).
inline qint64 WholeLots(double x)
{
  const qint64 q = qint64(x);
  return double(q + 1) - x <= 1e-9 * std::max(1.0, x) ? q + 1 : q;
}

// The scans keep the cut-off, the orders and the answer in locals: stores
// into the answer would otherwise make the compiler read them again per order.
template <class TCut> qint64 FilteredQuantity(const std::vector<TAuctionSource>& orders, const TCut cut)
{
  const TAuctionSource* const src = orders.data();
  const size_t n = orders.size();
  qint64 sum = 0;
  for (size_t i = 0; i < n; ++i)
    if (src[i].Price && cut.Passes(*src[i].Price))
      sum += std::max<qint64>(src[i].Quantity, 0);
  return sum;
}

// The orders at the cut-off share what is left pro rata: the coefficient is
// fixed at the first of them; those whose share had a fraction are kept in
// list order, so the dither pass only hands them their extra lot. Out of the
// scan's line: it is the rare case, and its doubles and list would crowd the
// scan's registers.
class TShares
{
public:
  TShares(qint64 wanted, qint64 filtered) : fWanted(wanted), fFiltered(filtered) {}
  void SetFiltered(qint64 filtered) { fFiltered = filtered; }
  [[gnu::noinline]] qint64 Share(size_t order, qint64 lots, qint64 claimed)
  {
    if (fCoeff < 0) {
      const qint64 given = std::min(claimed, fWanted);
      // Nothing left to share (or a filter sum older than the orders): no share.
      const double rest = double(fFiltered - given);
      fCoeff = rest > 0 ? std::clamp(double(fWanted - given) / rest, 0.0, 1.0) : 0.0;
    }
    const double x = double(lots) * fCoeff;
    const qint64 q = WholeLots(x);
    if (std::fabs(x - double(q)) > 0.000001)
      fFractional.push_back(quint32(order));
    return q;
  }
  const std::vector<quint32>& Fractional() const { return fFractional; }

private:
  qint64 fWanted, fFiltered;
  double fCoeff = -1;
  std::vector<quint32> fFractional;
};

// The gather pass, then the dither pass over the fractional ones.
//
// Each order claims its lots (a better one its quantity, one at the cut-off
// its share) and gets what is left of the wanted total: min(claim, wanted -
// claimed before), never below 0. While the claims fit, what was claimed
// before is what was given before; once one did not fit nothing is left. So
// the scan carries the plain sum of the claims, not the capped output.
//
// filtered null: the filter sum is taken in the same scan. Its orders up to
// the first at the cut-off are allocated as they are compared; the share
// needs the whole sum, so the rest is compared once into a list of standings
// (-1 better, 0 at the cut-off, 1 out) and allocated from it.
template <class TCut>
TAuctionAllocation Allocate(const std::vector<TAuctionSource>& orders, const TCut cut, qint64 wanted,
                            const qint64* filtered, qint64* filteredNow)
{
  TAuctionAllocation out;
  const size_t n = orders.size();
  out.Quantities.assign(n, 0);
  const TAuctionSource* const src = orders.data();
  qint64* const quantities = out.Quantities.data();
  TShares shares(wanted, filtered ? *filtered : 0);
  qint64 claimed = 0;
  int counted = 0;
  const auto give = [&](size_t i, qint64 claim) {
    // A filter sum older than the orders never takes more than is wanted.
    const qint64 q = std::max<qint64>(std::min(claim, wanted - claimed), 0);
    claimed += claim;
    quantities[i] = q;
    counted += q > 0;
  };
  size_t i = 0;
  for (; i < n; ++i) {
    if (!src[i].Price)
      continue;
    const int s = cut.Standing(*src[i].Price);
    if (s > 0)
      continue;
    const qint64 lots = std::max<qint64>(src[i].Quantity, 0);
    if (s == 0) [[unlikely]] {
      if (!filtered)
        break;
      give(i, shares.Share(i, lots, claimed));
      continue;
    }
    give(i, lots);
  }
  // Up to the first order at the cut-off (where the scan without a filter
  // sum stops) every claim was an order's lots: the filter sum so far is what
  // was claimed, so the scan carries one total less.
  qint64 sum = claimed;
  if (i < n) {
    // The orders that pass, each with its standing in the top bit.
    std::vector<quint32> passing(n - i);
    size_t count = 0;
    constexpr quint32 kAt = 0x80000000u;
    for (size_t j = i; j < n; ++j) {
      const int s = src[j].Price ? cut.Standing(*src[j].Price) : 1;
      passing[count] = quint32(j) | (s == 0 ? kAt : 0);
      count += s <= 0;
      sum += s <= 0 ? std::max<qint64>(src[j].Quantity, 0) : 0;
    }
    shares.SetFiltered(sum);
    for (size_t k = 0; k < count; ++k) {
      const size_t j = passing[k] & ~kAt;
      const qint64 lots = std::max<qint64>(src[j].Quantity, 0);
      give(j, passing[k] & kAt ? shares.Share(j, lots, claimed) : lots);
    }
  }
  if (filteredNow)
    *filteredNow = sum;
  const qint64 output = std::min(claimed, wanted);
  // Dither: one lot each to the first fractional orders while lots are wanted.
  // A cap that bit in the scan left nothing wanted, so none bites here.
  const std::vector<quint32>& fractional = shares.Fractional();
  const qint64 extra = std::clamp<qint64>(wanted - output, 0, qint64(fractional.size()));
  for (qint64 k = 0; k < extra; ++k)
    counted += quantities[fractional[size_t(k)]]++ == 0;
  out.Orders = counted;
  out.Total = output + extra;
  return out;
}

TAuctionAllocation Allocate(const std::vector<TAuctionSource>& orders, const std::optional<TFixed>& cutOff, bool buy,
                            qint64 wanted, const qint64* filtered, qint64* filteredNow)
{
  wanted = std::max<qint64>(wanted, 0);
  if (!cutOff)
    return Allocate(orders, TNoCutOff(), wanted, filtered, filteredNow);
  return buy ? Allocate(orders, TCutOff<true>(*cutOff), wanted, filtered, filteredNow)
             : Allocate(orders, TCutOff<false>(*cutOff), wanted, filtered, filteredNow);
}

}  // namespace

bool AuctionOrderPasses(const TAuctionSource& order, const std::optional<TFixed>& cutOff, bool buy)
{
  if (!order.Price)
    return false;
  if (!cutOff)
    return true;
  return buy ? TCutOff<true>(*cutOff).Passes(*order.Price) : TCutOff<false>(*cutOff).Passes(*order.Price);
}

qint64 AuctionFilteredQuantity(const std::vector<TAuctionSource>& orders, const std::optional<TFixed>& cutOff, bool buy)
{
  if (!cutOff)
    return FilteredQuantity(orders, TNoCutOff());
  return buy ? FilteredQuantity(orders, TCutOff<true>(*cutOff)) : FilteredQuantity(orders, TCutOff<false>(*cutOff));
}

TAuctionAllocation AllocateAuctionPacket(const std::vector<TAuctionSource>& orders, const std::optional<TFixed>& cutOff,
                                         bool buy, qint64 wanted, qint64 filtered)
{
  return Allocate(orders, cutOff, buy, wanted, &filtered, nullptr);
}

TAuctionAllocation AllocateAuctionPacket(const std::vector<TAuctionSource>& orders, const std::optional<TFixed>& cutOff,
                                         bool buy, qint64 wanted, qint64* filtered)
{
  return Allocate(orders, cutOff, buy, wanted, nullptr, filtered);
}
