#pragma once

// The central bank's allocation of an auction packet over the source orders
// (best price first): orders better than the cut-off are filled in list
// order up to the wanted total; orders at the cut-off (all of them when there
// is no cut-off) share what is left pro rata, each rounded down to whole
// lots, and the lots lost to rounding go one each to the first orders whose
// share had a fraction. The dialog only reads the answer.

#include "qwFixed.h"

#include <QtGlobal>

#include <optional>
#include <vector>

struct TAuctionSource
{
  std::optional<TFixed> Price;  // none: the order takes no part
  qint64 Quantity = 0;          // lots
};

struct TAuctionAllocation
{
  std::vector<qint64> Quantities;  // per source order, 0 for those left out
  int Orders = 0;                  // orders with a positive quantity
  qint64 Total = 0;
};

// The order is at or better than the cut-off: not above it when the packet
// buys, not below it when it sells; any order with a price without a cut-off.
bool AuctionOrderPasses(const TAuctionSource& order, const std::optional<TFixed>& cutOff, bool buy);
// The lots of the orders that pass.
qint64 AuctionFilteredQuantity(const std::vector<TAuctionSource>& orders, const std::optional<TFixed>& cutOff,
                               bool buy);
// filtered: the filter sum as last taken (it may be older than the orders).
TAuctionAllocation AllocateAuctionPacket(const std::vector<TAuctionSource>& orders, const std::optional<TFixed>& cutOff,
                                         bool buy, qint64 wanted, qint64 filtered);
// The same with the filter sum taken now, from the same comparisons (a
// changed cut-off); it goes to filtered when that is given.
TAuctionAllocation AllocateAuctionPacket(const std::vector<TAuctionSource>& orders, const std::optional<TFixed>& cutOff,
                                         bool buy, qint64 wanted, qint64* filtered);
