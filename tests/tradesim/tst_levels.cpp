#include "tsTestMarket.h"

#include <QRandomGenerator>

#include <map>

using namespace tradesim;
using tstest::DemoMarket;

namespace {

const QString Board = QStringLiteral("XOMB");
const QString Code = QStringLiteral("USD000UTSTOM");
const QString Levels = QStringLiteral("EXT_ORDERBOOK");

using LevelMap = std::map<std::pair<QString, double>, qlonglong>;  // (side, price) -> volume

// The levels as the active orders of the book stand, read straight from ORDERS.
LevelMap fromOrders(const Table& orders, const QString& board, const QString& code)
{
  LevelMap out;
  for (int i = 0; i < orders.size(); ++i)
    if (orders.value(i, "STATUS").toString() == "O" && orders.value(i, "SECBOARD").toString() == board &&
        orders.value(i, "SECCODE").toString() == code && orders.value(i, "MKTLIMIT").toString() != "W")
      out[{orders.value(i, "BUYSELL").toString(), orders.value(i, "PRICE").toDouble()}] +=
          orders.value(i, "BALANCE").toLongLong();
  return out;
}

LevelMap fromLevels(const Table& levels, const QString& board, const QString& code)
{
  LevelMap out;
  for (int i = 0; i < levels.size(); ++i)
    if (levels.value(i, "SECBOARD").toString() == board && levels.value(i, "SECCODE").toString() == code)
      out[{levels.value(i, "BUYSELL").toString(), levels.value(i, "PRICE").toDouble()}] +=
          levels.value(i, "QUANTITY").toLongLong();
  return out;
}

}  // namespace

// Guards the levels the market file starts with: the order-book boards' rows
// are the resting orders' levels (two orders at one price make one level), the
// over-the-counter boards keep the counterparty's quotes as the file has them.
TEST_F(DemoMarket, StartingLevelsAreTheRestingOrdersAndTheCounterpartyQuotes)
{
  const Table& levels = *server.table(Levels);
  const LevelMap xomb = fromLevels(levels, Board, Code);
  EXPECT_EQ(xomb, fromOrders(*server.table("ORDERS"), Board, Code));
  EXPECT_EQ(xomb.at({"S", 91.53}), 15);
  EXPECT_EQ(fromLevels(levels, "CETS", Code), fromOrders(*server.table("ORDERS"), "CETS", Code));
  const LevelMap otcf = fromLevels(levels, "OTCF", "EURUSD_SPT");
  const LevelMap wantOtcf{{{"S", 1.091}, 5},   {{"S", 1.0911}, 3}, {{"S", 1.0912}, 8},
                          {{"S", 1.0913}, 20}, {{"B", 1.09}, 10},  {{"B", 1.0899}, 25}};
  EXPECT_EQ(otcf, wantOtcf);
  EXPECT_EQ(fromLevels(levels, "OTCT", "USDRUB_OTC").size(), 4u);
}

// Guards each level's row against drifting from the book through orders,
// partial and full fills and withdrawals of every kind, and against a change
// rewriting rows of levels it did not touch.
TEST_F(DemoMarket, LevelsFollowTheActiveOrdersOneRowPerChange)
{
  const SessionId buyer = login(QStringLiteral("ALPHA_TR1")), seller = login(QStringLiteral("BETA_TR"));
  std::vector<RowChange> changes;
  server.setChangeSink(buyer, [&](const RowChange& c) {
    if (c.table == Levels)
      changes.push_back(c);
  });
  QRandomGenerator rnd(20240315);
  std::vector<std::pair<SessionId, qlonglong>> placed;
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE(step);
    const LevelMap before = fromLevels(*server.table(Levels), Board, Code);
    changes.clear();
    const int what = rnd.bounded(10);
    if (what < 6 || placed.empty()) {
      const bool buy = rnd.bounded(2) == 0;
      QVariantMap p{{"SECBOARD", Board},
                    {"SECCODE", Code},
                    {"BUYSELL", buy ? "B" : "S"},
                    {"PRICE", 91.45 + rnd.bounded(12) * 0.01},
                    {"QUANTITY", 1 + rnd.bounded(12)},
                    {"ACCOUNT", buy ? "MB0001TA1" : "MB0002TA1"},
                    {"MKTLIMIT", "L"}};
      const Reply r = server.execute(buy ? buyer : seller, "ORDER", p);
      ASSERT_TRUE(r.ok) << r.text.toStdString();
      placed.push_back({buy ? buyer : seller, r.params.value("ORDERNO").toLongLong()});
    } else if (what < 9) {
      const auto& [s, no] = placed[size_t(rnd.bounded(int(placed.size())))];
      server.execute(s, "WD_ORDER_BY_NUMBER", {{"ORDERNO", no}});  // refused when no longer active
    } else {
      const auto& [s, no] = placed.back();
      server.execute(s, "WD_ORDERS_PKT", {{"ORDERNO", QVariantList{no}}});
    }
    const LevelMap now = fromLevels(*server.table(Levels), Board, Code);
    ASSERT_EQ(now, fromOrders(*server.table("ORDERS"), Board, Code));
    // Every streamed row is a level that changed; its first change is an insert
    // exactly when the level is new, its last a delete exactly when it is gone.
    std::map<std::pair<QString, double>, std::pair<ChangeKind, ChangeKind>> seen;  // first, last
    for (const RowChange& c : changes) {
      const std::pair<QString, double> key{c.key.value(2).toString(), c.key.value(3).toDouble()};
      auto it = seen.find(key);
      if (it == seen.end())
        seen[key] = {c.kind, c.kind};
      else
        it->second.second = c.kind;
    }
    for (const auto& [key, kinds] : seen) {
      SCOPED_TRACE(key.first.toStdString() + " " + std::to_string(key.second));
      const bool was = before.count(key) > 0, is = now.count(key) > 0;
      EXPECT_TRUE(was != is || before.at(key) != now.at(key));
      EXPECT_EQ(kinds.first == ChangeKind::Insert, !was);
      EXPECT_EQ(kinds.second == ChangeKind::Delete, !is);
    }
    if (HasFailure())
      return;
  }
}
