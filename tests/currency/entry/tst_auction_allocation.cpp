// The central bank's auction packet allocation over the source orders.

#include "cuAuctionAllocation.h"

#include <gtest/gtest.h>

namespace {

std::optional<TFixed> Price(const char* text)
{
  return text ? std::optional<TFixed>(TFixed::FromString(QLatin1String(text))) : std::nullopt;
}

struct TCase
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
  const TCase cases[] = {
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
  for (const TCase& c : cases) {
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
  }
}
