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
  // What the scans compare with, a copy they hold in registers: members
  // of the cut-off itself are read from memory again for every order, as the
  // general comparison's call may have changed them.
  class TLine
  {
  public:
    explicit TLine(const TCutOff& cut) : fMantissa(cut.fMantissa), fScale(cut.fScale), fCut(&cut) {}
    // At or better than the cut-off.
    bool Passes(const TFixed& price) const
    {
      if (price.Decimals() != fScale) [[unlikely]]
        return fCut->Slow(price) <= 0;
      return Buy ? price.Mantissa() <= fMantissa : price.Mantissa() >= fMantissa;
    }
    // Better than the cut-off.
    bool Better(const TFixed& price) const
    {
      if (price.Decimals() != fScale) [[unlikely]]
        return fCut->Slow(price) < 0;
      return Buy ? price.Mantissa() < fMantissa : price.Mantissa() > fMantissa;
    }
    // 0 at the cut-off, below 0 better, above 0 worse.
    int Standing(const TFixed& price) const
    {
      if (price.Decimals() != fScale) [[unlikely]]
        return fCut->Slow(price);
      const TFixed::TMantissa m = price.Mantissa();
      if (m == fMantissa) [[unlikely]]
        return 0;
      return (Buy ? m < fMantissa : m > fMantissa) ? -1 : 1;
    }

  private:
    TFixed::TMantissa fMantissa;
    int fScale;
    const TCutOff* fCut;
  };
  TLine Line() const { return TLine(*this); }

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
  static bool Better(const TFixed&) { return false; }
  static int Standing(const TFixed&) { return 0; }
  TNoCutOff Line() const { return *this; }
};

// x >= 0 as whole lots toward zero, a value within a rounding error of a
// whole number counting as that number (q * (wanted / filtered) may land an
// ulp below the whole share it stands for).
inline qint64 WholeLots(double x)
{
  const qint64 q = qint64(x);
  return double(q + 1) - x <= 1e-9 * std::max(1.0, x) ? q + 1 : q;
}

// The lots of the orders that pass. Out of line, as the other scans: inside
// their caller the compiler kept their counters in memory.
template <class TLine>
[[gnu::noinline]] qint64 FilteredQuantity(const TAuctionSource* o, const TAuctionSource* const end, const TLine cut)
{
  qint64 sum = 0;
#pragma GCC unroll 4
  for (; o != end; ++o)
    if (o->Price && cut.Passes(*o->Price))
      sum += std::max<qint64>(o->Quantity, 0);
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

// What the gather pass has given so far.
//
// Each order claims its lots (a better one its quantity, one at the cut-off
// its share) and gets what is left of the wanted total: min(claim, wanted -
// claimed before), never below 0. While the claims fit, what was claimed
// before is what was given before; once one did not fit nothing is left. So
// the pass carries the plain sum of the claims, not the capped output, and
// once the claims reach the wanted total every later order gets 0 and no
// share is fractional: the pass ends there.
struct TGather
{
  qint64* Quantities;
  qint64 Wanted;
  qint64 Claimed = 0;
  int Counted = 0;

  bool Open() const { return Claimed < Wanted; }
  // Only while open, so what is left is positive.
  void Give(size_t order, qint64 claim)
  {
    const qint64 q = std::min(claim, Wanted - Claimed);
    Claimed += claim;
    Quantities[order] = q;
    Counted += q > 0;
  }
};

// The orders from `from` on in list order while the gather is open. Without
// shares it stops at the first order at the cut-off (its share needs the
// whole filter sum). Returns where it stopped.
template <class TLine>
[[gnu::noinline]] size_t GatherInOrder(const TAuctionSource* const src, size_t from, const size_t n, const TLine cut,
                                       TShares* const shares, TGather& gather)
{
  // What is left rather than what was claimed, and the orders given nothing
  // (of no lots) counted apart: fewer operations on every order's path.
  qint64 left = gather.Wanted - gather.Claimed;
  int given = 0, empty = 0;
  qint64* const quantities = gather.Quantities;
  size_t i = from;
  for (; i < n && left > 0; ++i) {
    if (!src[i].Price)
      continue;
    qint64 lots = std::max<qint64>(src[i].Quantity, 0);
    // Most orders before the cut-off are better: one comparison for them.
    if (!cut.Better(*src[i].Price)) [[unlikely]] {
      if (cut.Standing(*src[i].Price) > 0)
        continue;
      if (!shares)
        break;
      lots = shares->Share(i, lots, gather.Wanted - left);
    }
    const qint64 q = std::min(lots, left);
    left -= lots;
    quantities[i] = q;
    if (q == 0) [[unlikely]]
      ++empty;
    ++given;
  }
  gather.Counted += given - empty;
  gather.Claimed = gather.Wanted - left;
  return i;
}

// The gather pass, then the dither pass over the fractional ones.
//
// filtered null: the filter sum is taken in the same scan. Its orders up to
// the first at the cut-off are allocated as they are compared; the share
// needs the whole sum, so the rest is compared once into a list of standings
// (-1 better, 0 at the cut-off, 1 out) and allocated from it. Once the
// gather is closed the rest is only compared for the sum.
template <class TLine>
TAuctionAllocation Allocate(const std::vector<TAuctionSource>& orders, const TLine cut, qint64 wanted,
                            const qint64* filtered, qint64* filteredNow)
{
  TAuctionAllocation out;
  const size_t n = orders.size();
  out.Quantities.assign(n, 0);
  const TAuctionSource* const src = orders.data();
  TShares shares(wanted, filtered ? *filtered : 0);
  TGather gather{out.Quantities.data(), wanted};
  size_t i = GatherInOrder(src, 0, n, cut, filtered ? &shares : nullptr, gather);
  // Up to the first order at the cut-off (where the scan without a filter
  // sum stops) every claim was an order's lots: the filter sum so far is what
  // was claimed, so the scan carries one total less.
  qint64 sum = gather.Claimed;
  if (filteredNow && i < n && gather.Open()) {
    // Stopped at the cut-off: the orders that pass, each with its standing in the top bit.
    std::vector<quint32> passing(n - i);
    size_t count = 0;
    constexpr quint32 kAt = 0x80000000u;
    for (; i < n; ++i) {
      // Most orders after the first at the cut-off are worse: one comparison for them.
      if (!src[i].Price || !cut.Passes(*src[i].Price))
        continue;
      passing[count++] = quint32(i) | (cut.Standing(*src[i].Price) == 0 ? kAt : 0);
      sum += std::max<qint64>(src[i].Quantity, 0);
    }
    shares.SetFiltered(sum);
    for (size_t k = 0; k < count && gather.Open(); ++k) {
      const size_t j = passing[k] & ~kAt;
      const qint64 lots = std::max<qint64>(src[j].Quantity, 0);
      gather.Give(j, passing[k] & kAt ? shares.Share(j, lots, gather.Claimed) : lots);
    }
  } else if (filteredNow) {
    // Closed (or at the end of the list): the rest only counts.
    sum += FilteredQuantity(src + i, src + n, cut);
  }
  if (filteredNow)
    *filteredNow = sum;
  const qint64 output = std::min(gather.Claimed, wanted);
  // Dither: one lot each to the first fractional orders while lots are wanted.
  // A cap that bit in the scan left nothing wanted, so none bites here.
  const std::vector<quint32>& fractional = shares.Fractional();
  const qint64 extra = std::clamp<qint64>(wanted - output, 0, qint64(fractional.size()));
  for (qint64 k = 0; k < extra; ++k)
    gather.Counted += out.Quantities[fractional[size_t(k)]]++ == 0;
  out.Orders = gather.Counted;
  out.Total = output + extra;
  return out;
}

TAuctionAllocation Allocate(const std::vector<TAuctionSource>& orders, const std::optional<TFixed>& cutOff, bool buy,
                            qint64 wanted, const qint64* filtered, qint64* filteredNow)
{
  wanted = std::max<qint64>(wanted, 0);
  if (!cutOff)
    return Allocate(orders, TNoCutOff(), wanted, filtered, filteredNow);
  if (buy) {
    const TCutOff<true> cut(*cutOff);
    return Allocate(orders, cut.Line(), wanted, filtered, filteredNow);
  }
  const TCutOff<false> cut(*cutOff);
  return Allocate(orders, cut.Line(), wanted, filtered, filteredNow);
}

}  // namespace

bool AuctionOrderPasses(const TAuctionSource& order, const std::optional<TFixed>& cutOff, bool buy)
{
  if (!order.Price)
    return false;
  if (!cutOff)
    return true;
  return buy ? TCutOff<true>(*cutOff).Line().Passes(*order.Price) : TCutOff<false>(*cutOff).Line().Passes(*order.Price);
}

qint64 AuctionFilteredQuantity(const std::vector<TAuctionSource>& orders, const std::optional<TFixed>& cutOff, bool buy)
{
  const TAuctionSource* const src = orders.data();
  const TAuctionSource* const end = src + orders.size();
  if (!cutOff)
    return FilteredQuantity(src, end, TNoCutOff());
  if (buy) {
    const TCutOff<true> cut(*cutOff);
    return FilteredQuantity(src, end, cut.Line());
  }
  const TCutOff<false> cut(*cutOff);
  return FilteredQuantity(src, end, cut.Line());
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
