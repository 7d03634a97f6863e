#include "cuAuctionAllocation.h"

#include <algorithm>
#include <cmath>

bool AuctionOrderPasses(const TAuctionSource& order, const std::optional<TFixed>& cutOff, bool buy)
{
  if (!order.Price)
    return false;
  if (!cutOff)
    return true;
  return buy ? *order.Price <= *cutOff : *order.Price >= *cutOff;
}

qint64 AuctionFilteredQuantity(const std::vector<TAuctionSource>& orders, const std::optional<TFixed>& cutOff, bool buy)
{
  qint64 sum = 0;
  for (const TAuctionSource& o : orders)
    if (AuctionOrderPasses(o, cutOff, buy) && o.Quantity > 0)
      sum += o.Quantity;
  return sum;
}

namespace {

enum class TPass
{
  Gather,
  Dither
};

struct TScan
{
  qint64 Output = 0;
  double Coeff = 0;
  bool CoeffSet = false;
  qint64 Fractions = 0;  // gather: orders whose share had a fraction
  qint64 Extra = 0;      // dither: lots still to hand out
};

// An order's part in the allocation, from one comparison with the cut-off.
enum TPart : char
{
  apOut,
  apBetter,
  apShared
};

qint64 Share(const TAuctionSource& o, TPart part, qint64 wanted, qint64 filtered, TPass pass, TScan& s)
{
  qint64 q = std::max<qint64>(o.Quantity, 0);
  if (part == apBetter) {
    q = std::clamp<qint64>(wanted - s.Output, 0, q);
    s.Output += q;
    return q;
  }
  if (!s.CoeffSet) {
    s.CoeffSet = true;
    // Nothing left to share (or a filter sum older than the orders): no share.
    const double left = double(filtered - s.Output);
    s.Coeff = left > 0 ? std::clamp(double(wanted - s.Output) / left, 0.0, 1.0) : 0.0;
  }
  const double x = double(q) * s.Coeff;
  // x >= 0: its shortest decimal truncated is its floor, without the decimal text.
  q = qint64(std::floor(x));
  if (std::fabs(x - double(q)) > 0.000001) {
    if (pass == TPass::Gather)
      ++s.Fractions;
    else if (s.Extra > 0) {
      ++q;
      --s.Extra;
    }
  }
  // A filter sum older than the orders never takes more than is wanted.
  q = std::clamp<qint64>(q, 0, std::max<qint64>(wanted - s.Output, 0));
  s.Output += q;
  return q;
}

TScan Scan(const std::vector<TAuctionSource>& orders, const std::vector<TPart>& parts, qint64 wanted, qint64 filtered,
           TPass pass, qint64 extra, TAuctionAllocation& out)
{
  TScan s;
  s.Extra = extra;
  out.Quantities.assign(orders.size(), 0);
  out.Orders = 0;
  for (size_t i = 0; i < orders.size(); ++i) {
    if (parts[i] == apOut)
      continue;
    const qint64 q = Share(orders[i], parts[i], wanted, filtered, pass, s);
    out.Quantities[i] = q;
    out.Orders += q > 0;
  }
  out.Total = s.Output;
  return s;
}

}  // namespace

TAuctionAllocation AllocateAuctionPacket(const std::vector<TAuctionSource>& orders, const std::optional<TFixed>& cutOff,
                                         bool buy, qint64 wanted, qint64 filtered)
{
  TAuctionAllocation out;
  wanted = std::max<qint64>(wanted, 0);
  // Each price is compared once; both passes read the answer.
  std::vector<TPart> parts(orders.size(), apOut);
  for (size_t i = 0; i < orders.size(); ++i) {
    const TAuctionSource& o = orders[i];
    if (!o.Price)
      continue;
    if (!cutOff) {
      parts[i] = apShared;
      continue;
    }
    const int c = FixedCompareValue(*o.Price, *cutOff);
    if (c == 0)
      parts[i] = apShared;
    else if (buy ? c < 0 : c > 0)
      parts[i] = apBetter;
  }
  const TScan gather = Scan(orders, parts, wanted, filtered, TPass::Gather, 0, out);
  if (gather.Output < wanted && gather.Fractions > 0)
    Scan(orders, parts, wanted, filtered, TPass::Dither, std::min(gather.Fractions, wanted - gather.Output), out);
  return out;
}
