/*
 * Plays 400 random steps of orders and withdrawals on a small market and checks after each one
 * that the quote fields of the SECURITIES row equal totals recounted from the ORDERS table. A step
 * changes the book through server.execute; fromOrders then builds the expected Quotes from the
 * table, and the test compares them field by field. The recount keeps no state between steps, so
 * it cannot drift as running totals can. The placed list holds the session with each order number,
 * because a later withdrawal is sent through the session that placed the order.
 */
#include "tsTestMarket.h"

#include <QRandomGenerator>

using namespace tradesim;
using tstest::SmallMarket;

namespace {

const QString kTraderA = QStringLiteral("MB0001TA1");
const QString kTraderB = QStringLiteral("MB0002TA1");
const QString kTomCode = QStringLiteral("USD000UTSTOM");

struct Quotes
{
  QVariant bid, offer;
  qlonglong numBids = 0, numOffers = 0, bidDepth = 0, offerDepth = 0;
};

// The quotes as the active orders of the book stand, read straight from ORDERS.
Quotes fromOrders(const Table& orders)
{
  Quotes q;
  for (int i = 0; i < orders.size(); ++i) {
    if (orders.value(i, "STATUS").toString() != "O" || orders.value(i, "SECBOARD").toString() != "CETS" ||
        orders.value(i, "SECCODE").toString() != kTomCode)
      continue;
    const double p = orders.value(i, "PRICE").toDouble();
    const qlonglong bal = orders.value(i, "BALANCE").toLongLong();
    // Bids of 3 at 91.45 and 2 at 91.50 give bid 91.50, numBids 2 and bidDepth 5. An unset price
    // is an invalid QVariant, so the first order sets it whatever its price.
    if (orders.value(i, "BUYSELL").toString() == "B") {
      ++q.numBids;
      q.bidDepth += bal;
      if (!q.bid.isValid() || p > q.bid.toDouble())
        q.bid = p;
    } else {
      ++q.numOffers;
      q.offerDepth += bal;
      if (!q.offer.isValid() || p < q.offer.toDouble())
        q.offer = p;
    }
  }
  return q;
}

}  // namespace

// Guards against quote totals kept along with the book drifting from the book itself: best prices that
// outlive the order holding them, depths not reduced by partial fills or by withdrawals of every kind.
TEST_F(SmallMarket, QuotesFollowTheActiveOrders)
{
  const SessionId t1 = login(QStringLiteral("T1A")), t2 = login(QStringLiteral("T2"));
  // The fixed seed repeats the same draws on each run, so a failing step can be reached again.
  QRandomGenerator rnd(20240315);
  std::vector<std::pair<SessionId, qlonglong>> placed;
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    const int what = rnd.bounded(10);
    // An empty list forces an order, since the withdrawal branches pick from placed and call
    // back() on it.
    if (what < 6 || placed.empty()) {
      const bool buy = rnd.bounded(2) == 0;
      const SessionId s = buy ? t1 : t2;
      // Prices overlap, so some orders cross and fill partly or fully.
      QVariantMap p =
          order(buy ? kTraderA : kTraderB, buy ? "B" : "S", 91.40 + rnd.bounded(20) * 0.01, 1 + rnd.bounded(9));
      if (rnd.bounded(15) == 0) {
        p.remove("PRICE");
        p.insert("MKTLIMIT", "M");
      }
      const Reply r = server.execute(s, "ORDER", p);
      ASSERT_TRUE(r.ok) << r.text.toStdString();
      placed.push_back({s, r.params.value("ORDERNO").toLongLong()});
    } else if (what < 9) {
      const auto& [s, no] = placed[size_t(rnd.bounded(int(placed.size())))];
      server.execute(s, "WD_ORDER_BY_NUMBER", {{"ORDERNO", no}});  // refused when no longer active
    } else if (rnd.bounded(2) == 0) {
      server.execute(t1, "WD_ORDERS", {{"BUYSELL", "B"}, {"PRICE", 91.45}, {"RELATION", "<="}});
    } else {
      const auto& [s, no] = placed.back();
      server.execute(s, "WD_ORDERS_PKT", {{"ORDERNO", QVariantList{no}}});
    }
    const Quotes want = fromOrders(*server.table("ORDERS"));
    const QVariantList key{"CETS", kTomCode};
    const QVariant bid = cell("SECURITIES", key, "BID"), offer = cell("SECURITIES", key, "OFFER");
    // A side without active orders must show a null price, not zero or the last best one.
    EXPECT_EQ(bid.isNull(), !want.bid.isValid());
    if (want.bid.isValid()) {
      EXPECT_DOUBLE_EQ(bid.toDouble(), want.bid.toDouble());
    }
    EXPECT_EQ(offer.isNull(), !want.offer.isValid());
    if (want.offer.isValid()) {
      EXPECT_DOUBLE_EQ(offer.toDouble(), want.offer.toDouble());
    }
    EXPECT_EQ(cell("SECURITIES", key, "NUMBIDS").toLongLong(), want.numBids);
    EXPECT_EQ(cell("SECURITIES", key, "NUMOFFERS").toLongLong(), want.numOffers);
    EXPECT_EQ(cell("SECURITIES", key, "BIDDEPTHT").toLongLong(), want.bidDepth);
    EXPECT_EQ(cell("SECURITIES", key, "OFFERDEPTHT").toLongLong(), want.offerDepth);
    // Ends the run at the first bad step, so that its trace is not buried under repeats from later
    // ones.
    if (HasFailure())
      return;
  }
}
