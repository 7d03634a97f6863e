// The central bank's auction packet allocation over the source orders.

#include "cuAuctionAllocation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

std::optional<TFixed> Price(const char* text)
{
  return text ? std::optional<TFixed>(TFixed::FromString(QLatin1String(text))) : std::nullopt;
}

struct TAllocationCase
{
  const char* name;
  std::vector<std::pair<const char*, qint64>> orders;  // price (null: none), lots; best first
  const char* cutOff;                                  // null: none
  bool buy;
  qint64 wanted;
  qint64 filteredDelta;  // added to the true filter sum: a sum older than the orders
  std::vector<qint64> expected;
  int count;
};

}  // namespace

// Guards the allocation rule: better orders whole in list order, the
// cut-off orders pro rata rounded down with the lost lots handed to the
// first fractional ones, never a share below 0, no division by what is gone.
TEST(AuctionAllocation, SharesFollowPriceThenProRata)
{
  const TAllocationCase cases[] = {
      {"four of 3 lots at the cut-off, wanted 10",
       {{"5.10", 3}, {"5.10", 3}, {"5.10", 3}, {"5.10", 3}},
       "5.10",
       false,
       10,
       0,
       {3, 3, 2, 2},
       4},
      {"better 4 and 2, then two of 5 share 4 with no fraction",
       {{"5.30", 4}, {"5.20", 2}, {"5.10", 5}, {"5.10", 5}},
       "5.10",
       false,
       10,
       0,
       {4, 2, 2, 2},
       4},
      {"wanted above the filtered total: whole orders",
       {{"5.20", 4}, {"5.10", 3}, {"5.10", 2}, {"5.00", 7}},
       "5.10",
       false,
       100,
       0,
       {4, 3, 2, 0},
       3},
      {"better orders exhaust the total: the cut-off ones get 0 and are not counted",
       {{"5.30", 6}, {"5.20", 6}, {"5.10", 5}},
       "5.10",
       false,
       10,
       0,
       {6, 4, 0},
       2},
      {"no cut-off: all share pro rata", {{"5.30", 5}, {"5.20", 5}, {nullptr, 5}}, nullptr, false, 5, 0, {3, 2, 0}, 2},
      {"a buying packet takes the cheaper orders",
       {{"4.90", 2}, {"5.00", 4}, {"5.10", 4}},
       "5.00",
       true,
       4,
       0,
       {2, 2, 0},
       2},
      {"a share within 1e-6 of a whole number is not fractional",
       {{"5.10", 3}, {"5.10", 3}, {"5.10", 3}},
       "5.10",
       false,
       3,
       0,
       {1, 1, 1},
       3},
      {"a share an ulp below a whole number is that number (22 x 30/44 is 14.999...)",
       {{"5.10", 1}, {"5.10", 21}, {"5.10", 22}},
       "5.10",
       false,
       30,
       0,
       {1, 14, 15},
       3},
      {"a filter sum older than the orders (all gone meanwhile): no share, no fault",
       {{"5.20", 4}, {"5.10", 3}},
       "5.10",
       false,
       10,
       -3,
       {4, 0},
       1},
      {"a stale smaller sum never gives more than asked", {{"5.10", 6}, {"5.10", 6}}, "5.10", false, 6, -6, {6, 0}, 1},
  };
  for (const TAllocationCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TAuctionSource> orders;
    for (const auto& [price, lots] : c.orders)
      orders.push_back({Price(price), lots});
    const qint64 filtered = AuctionFilteredQuantity(orders, Price(c.cutOff), c.buy) + c.filteredDelta;
    const TAuctionAllocation a = AllocateAuctionPacket(orders, Price(c.cutOff), c.buy, c.wanted, filtered);
    EXPECT_EQ(a.Quantities, c.expected);
    EXPECT_EQ(a.Orders, c.count);
    qint64 sum = 0;
    for (const qint64 q : a.Quantities) {
      EXPECT_GE(q, 0);
      sum += q;
    }
    EXPECT_EQ(a.Total, sum);
    EXPECT_LE(a.Total, c.wanted);
    if (c.filteredDelta == 0) {
      // The filter sum taken in the same scan gives the same answer.
      qint64 now = -1;
      const TAuctionAllocation b = AllocateAuctionPacket(orders, Price(c.cutOff), c.buy, c.wanted, &now);
      EXPECT_EQ(now, filtered);
      EXPECT_EQ(b.Quantities, a.Quantities);
      EXPECT_EQ(b.Orders, a.Orders);
      EXPECT_EQ(b.Total, a.Total);
    }
  }
}

namespace {

// The rule as written, scan by scan: a gather scan, then, while lots are
// still wanted and some share had a fraction, a dither scan handing those
// their extra lot in list order.
TAuctionAllocation ReferenceAllocation(const std::vector<TAuctionSource>& orders, const std::optional<TFixed>& cutOff,
                                       bool buy, qint64 wanted, qint64 filtered)
{
  TAuctionAllocation out;
  qint64 gathered = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1 && !(out.Total < wanted && gathered > 0))
      break;
    qint64 dithered = pass == 1 ? std::min(gathered, wanted - out.Total) : 0;
    out = TAuctionAllocation();
    out.Quantities.assign(orders.size(), 0);
    double coeff = 0;
    bool coeffSet = false;
    for (size_t i = 0; i < orders.size(); ++i) {
      const TAuctionSource& o = orders[i];
      if (!AuctionOrderPasses(o, cutOff, buy))
        continue;
      qint64 q = std::max<qint64>(o.Quantity, 0);
      const qint64 left = std::max<qint64>(wanted - out.Total, 0);
      if (cutOff && FixedCompareValue(*o.Price, *cutOff) != 0) {
        q = std::min(q, left);
      } else {
        if (!coeffSet) {
          coeffSet = true;
          const double rest = double(filtered - out.Total);
          coeff = rest > 0 ? std::clamp(double(wanted - out.Total) / rest, 0.0, 1.0) : 0.0;
        }
        const double x = double(q) * coeff;
        q = qint64(x);
        if (std::fabs(x - std::round(x)) <= 1e-9 * std::max(1.0, x))
          q = qint64(std::round(x));
        if (std::fabs(x - double(q)) > 0.000001) {
          if (pass == 0)
            ++gathered;
          else if (dithered > 0) {
            ++q;
            --dithered;
          }
        }
        q = std::min(q, left);
      }
      out.Quantities[i] = q;
      out.Total += q;
      out.Orders += q > 0;
    }
  }
  return out;
}

}  // namespace

// Guards the one-scan allocation against the rule scanned as written, over
// lists in any order: prices of two scales and none, empty and negative
// lots, the cut-off or none, both directions, filter sums true and stale.
TEST(AuctionAllocation, OneScanEqualsTheRuleScannedAsWritten)
{
  std::mt19937 random(32);
  const char* prices[] = {"5.10", "5.1", "5.20", "5.00", "4.95", "5.105", nullptr};
  for (int round = 0; round < 2000; ++round) {
    SCOPED_TRACE(round);
    std::vector<TAuctionSource> orders(random() % 12);
    for (TAuctionSource& o : orders)
      o = {Price(prices[random() % std::size(prices)]), qint64(random() % 9) - 1};
    const std::optional<TFixed> cutOff = Price(prices[random() % std::size(prices)]);
    const bool buy = random() % 2;
    const qint64 wanted = qint64(random() % 30) - 2;
    const qint64 fresh = AuctionFilteredQuantity(orders, cutOff, buy);
    const qint64 filtered = fresh + (random() % 4 ? 0 : qint64(random() % 7) - 3);
    const TAuctionAllocation r = ReferenceAllocation(orders, cutOff, buy, std::max<qint64>(wanted, 0), filtered);
    const TAuctionAllocation a = AllocateAuctionPacket(orders, cutOff, buy, wanted, filtered);
    ASSERT_EQ(a.Quantities, r.Quantities);
    ASSERT_EQ(a.Orders, r.Orders);
    ASSERT_EQ(a.Total, r.Total);
    if (filtered == fresh) {
      qint64 now = -1;
      const TAuctionAllocation b = AllocateAuctionPacket(orders, cutOff, buy, wanted, &now);
      ASSERT_EQ(now, fresh);
      ASSERT_EQ(b.Quantities, r.Quantities);
      ASSERT_EQ(b.Orders, r.Orders);
    }
  }
}

// Guards the comparison with the cut-off: a price stands by its value
// whatever its scale or sign, and so does a cut-off too large to be brought
// to the finest scale; beside an order at the cut-off, a better price is
// filled first, an equal one shares, a worse one gets nothing.
TEST(AuctionAllocation, PricesOfAnyScaleStandByTheirValue)
{
  const char* prices[] = {"12.7",
                          "12.70",
                          "12.7000000000000001",
                          "12.68",
                          "12.695",
                          "12",
                          "13",
                          "-0.5",
                          "-0.50",
                          "-0.501",
                          "0",
                          "-0",
                          "0.000000000000000001",
                          "-12.71",
                          "123456789012345678901.5",
                          "200000000000000000000.5"};
  for (const char* cutText : prices)
    for (const char* priceText : prices)
      for (const bool buy : {false, true}) {
        SCOPED_TRACE(std::string(priceText) + " against " + cutText + (buy ? " buying" : " selling"));
        const std::optional<TFixed> cutOff = Price(cutText);
        const std::optional<TFixed> price = Price(priceText);
        const int c = FixedCompareValue(*price, *cutOff) * (buy ? 1 : -1);
        EXPECT_EQ(AuctionOrderPasses({price, 1}, cutOff, buy), c <= 0);
        const std::vector<TAuctionSource> orders = {{price, 10}, {cutOff, 10}};
        qint64 filtered = 0;
        const TAuctionAllocation a = AllocateAuctionPacket(orders, cutOff, buy, 15, &filtered);
        const std::vector<qint64> better = {10, 5}, shared = {8, 7}, worse = {0, 10};
        EXPECT_EQ(a.Quantities, c < 0 ? better : (c == 0 ? shared : worse));
        EXPECT_EQ(filtered, c <= 0 ? 20 : 10);
      }
}
