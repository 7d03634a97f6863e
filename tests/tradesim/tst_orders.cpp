#include "tsTestMarket.h"

#include <QRandomGenerator>
#include <map>

using namespace tradesim;
using tstest::Recorder;
using tstest::SmallMarket;

namespace {
const QString A = QStringLiteral("MB0001TA1");
const QString B = QStringLiteral("MB0002TA1");
}  // namespace

// Guards against a crossing order that fills without trades for both sides or without moving both firms' positions.
TEST_F(SmallMarket, CrossingOrderTradesBothSidesAndMovesPositions)
{
  const SessionId seller = login(QStringLiteral("T2")), buyer = login(QStringLiteral("T1A"));
  const Reply s = server.execute(seller, QStringLiteral("ORDER"), order(B, "S", 91.5, 5));
  ASSERT_TRUE(s.ok) << s.text.toStdString();
  const Reply b = server.execute(buyer, QStringLiteral("ORDER"), order(A, "B", 91.5, 3));
  ASSERT_TRUE(b.ok) << b.text.toStdString();
  EXPECT_EQ(b.params.value("MATCHED").toLongLong(), 3);

  const qlonglong sellNo = s.params.value("ORDERNO").toLongLong(), buyNo = b.params.value("ORDERNO").toLongLong();
  EXPECT_EQ(cell("ORDERS", {sellNo}, "BALANCE").toLongLong(), 2);
  EXPECT_EQ(cell("ORDERS", {sellNo}, "STATUS").toString(), "O");
  EXPECT_EQ(cell("ORDERS", {buyNo}, "STATUS").toString(), "M");
  EXPECT_EQ(cell("ORDERS", {buyNo}, "BALANCE").toLongLong(), 0);

  ASSERT_EQ(rowCount("TRADES"), 2);
  const QVariant tradeNo = server.table("TRADES")->value(0, "TRADENO");
  EXPECT_EQ(cell("TRADES", {tradeNo, "B"}, "FIRMID").toString(), "MB0001");
  EXPECT_EQ(cell("TRADES", {tradeNo, "S"}, "FIRMID").toString(), "MB0002");
  EXPECT_EQ(cell("TRADES", {tradeNo, "B"}, "CPFIRMID").toString(), "WPL000100000");
  EXPECT_DOUBLE_EQ(cell("TRADES", {tradeNo, "S"}, "VALUE").toDouble(), 274500.0);  // 3 lots x 1000 x 91.5

  // 1 000 000 USD and 100 000 000 RUB at the start of the day.
  EXPECT_DOUBLE_EQ(position("MB0001", "USD"), 1003000.0);
  EXPECT_DOUBLE_EQ(position("MB0001", "RUB"), 99725500.0);
  EXPECT_DOUBLE_EQ(position("MB0002", "USD"), 997000.0);
  EXPECT_DOUBLE_EQ(position("MB0002", "RUB"), 100274500.0);
  EXPECT_DOUBLE_EQ(cell("SECURITIES", {"CETS", "USD000UTSTOM"}, "LAST").toDouble(), 91.5);
}

// Guards against matching by arrival alone or by price alone: better price first, then the earlier order.
TEST_F(SmallMarket, MatchingFollowsPriceThenTime)
{
  const SessionId seller = login(QStringLiteral("T2")), buyer = login(QStringLiteral("T1A"));
  const qlonglong first = server.execute(seller, "ORDER", order(B, "S", 91.5, 5)).params.value("ORDERNO").toLongLong();
  const qlonglong better =
      server.execute(seller, "ORDER", order(B, "S", 91.45, 3)).params.value("ORDERNO").toLongLong();
  const qlonglong later = server.execute(seller, "ORDER", order(B, "S", 91.5, 4)).params.value("ORDERNO").toLongLong();
  ASSERT_TRUE(server.execute(buyer, "ORDER", order(A, "B", 91.5, 10)).ok);

  struct Fill
  {
    qlonglong orderNo;
    qlonglong qty;
    double price;
  };
  std::vector<Fill> sells;
  const Table* t = server.table("TRADES");
  for (int i = 0; i < t->size(); ++i)
    if (t->value(i, "BUYSELL").toString() == "S")
      sells.push_back(
          {t->value(i, "ORDERNO").toLongLong(), t->value(i, "QUANTITY").toLongLong(), t->value(i, "PRICE").toDouble()});
  ASSERT_EQ(sells.size(), 3u);
  EXPECT_EQ(sells[0].orderNo, better);
  EXPECT_EQ(sells[0].qty, 3);
  EXPECT_DOUBLE_EQ(sells[0].price, 91.45);  // a resting order trades at its own price
  EXPECT_EQ(sells[1].orderNo, first);
  EXPECT_EQ(sells[1].qty, 5);
  EXPECT_EQ(sells[2].orderNo, later);
  EXPECT_EQ(sells[2].qty, 2);
  EXPECT_EQ(cell("ORDERS", {later}, "BALANCE").toLongLong(), 2);
}

// Guards against a reply and its streamed changes arriving out of order, leaking other firms' rows, or lacking old
// values.
TEST_F(SmallMarket, TransactionStreamsItsChangesInOrderBeforeTheReply)
{
  Recorder buyerSees, sellerSees;
  const SessionId seller = loginRecording(QStringLiteral("T2"), &sellerSees);
  const SessionId buyer = loginRecording(QStringLiteral("T1A"), &buyerSees);
  const qlonglong sellNo = server.execute(seller, "ORDER", order(B, "S", 91.5, 5)).params.value("ORDERNO").toLongLong();
  buyerSees.changes.clear();
  sellerSees.changes.clear();
  const Reply r = server.execute(buyer, "ORDER", order(A, "B", 91.5, 3));
  ASSERT_TRUE(r.ok);

  std::vector<QString> buyerTables;
  quint64 last = 0;
  for (const RowChange& c : buyerSees.changes) {
    EXPECT_GT(c.seq, last);
    last = c.seq;
    buyerTables.push_back(c.table + (c.kind == ChangeKind::Insert ? "+" : "~"));
    if (c.table == "ORDERS" || c.table == "TRADES" || c.table == "POSITIONS") {
      EXPECT_NE(c.values.value(server.table(c.table)->desc().indexOf("FIRMID")).toString(), "MB0002");
    }
  }
  EXPECT_GT(r.seq, last);
  // The buyer's risk rows of both assets at the settle date are new on this market.
  const std::vector<QString> expected = {"ORDERS+",  "TRADES+",    "RM_POSN+",   "RM_POSN+",    "RM_HOLD+",
                                         "RM_HOLD+", "POSITIONS~", "POSITIONS~", "SECURITIES~", "SECURITIES~"};
  EXPECT_EQ(buyerTables, expected);

  const auto sellerOrders = sellerSees.of("ORDERS");
  ASSERT_EQ(sellerOrders.size(), 1u);
  const int bal = server.table("ORDERS")->desc().indexOf("BALANCE");
  EXPECT_EQ(sellerOrders[0].kind, ChangeKind::Update);
  EXPECT_EQ(sellerOrders[0].key, QVariantList{sellNo});
  EXPECT_EQ(sellerOrders[0].oldValues.value(bal).toLongLong(), 5);
  EXPECT_EQ(sellerOrders[0].values.value(bal).toLongLong(), 2);
  EXPECT_EQ(sellerSees.of("TRADES").size(), 1u);
}

// Guards against a refused transaction changing anything, or an unsupported one being silently accepted.
TEST_F(SmallMarket, RefusedTransactionsChangeNothing)
{
  Recorder seen;
  const SessionId t1 = loginRecording(QStringLiteral("T1A"), &seen);
  const SessionId analyst = login(QStringLiteral("AN"));
  ASSERT_TRUE(server.execute(t1, "ORDER", order(A, "B", 91.0, 1)).ok);
  QVariantList hundred;
  for (int i = 1; i <= 100; ++i)
    hundred.append(i);
  struct Case
  {
    const char* name;
    SessionId session;
    QString transaction;
    QVariantMap params;
    int code;
  };
  QVariantMap noQty = order(A, "B", 91.5, 1);
  noQty.remove("QUANTITY");
  QVariantMap badQty = order(A, "B", 91.5, 1);
  badQty["QUANTITY"] = "12abc";
  QVariantMap opr = order(A, "B", 91.5, 1);
  opr["USERFIRMID"] = "T1A";
  const Case cases[] = {
      {"unknown transaction", t1, "FOO", {}, kReplyUnknownTransaction},
      {"missing parameter", t1, "ORDER", noQty, kReplyMissingParam},
      {"bad number", t1, "ORDER", badQty, kReplyBadParam},
      {"described without handler",
       t1,
       "SET_LIMIT2",
       {{"FIRMID", "MB0001"}, {"BANKACCID", "MB0001BA1"}, {"CURRCODE", "RUB"}, {"LIMIT", 1.0}},
       kReplyNoHandler},
      {"OPR_ by a trader", t1, "OPR_ORDER", opr, kReplyNoRights},
      {"account of another firm", t1, "ORDER", order(B, "B", 91.5, 1), kReplyNoRights},
      {"price off the step", t1, "ORDER", order(A, "B", 91.501, 1), kReplyBadParam},
      {"spot order on a swap", t1, "ORDER", order(A, "B", 0.01, 1, "USD000TODTOM"), kReplyBadParam},
      {"packet over 99", t1, "WD_ORDERS_PKT", {{"ORDERNO", hundred}}, kReplyBadParam},
      {"role without trading", analyst, "ORDER", order(B, "B", 91.5, 1), kReplyNoRights},
      {"another firm's order", login("T2"), "WD_ORDER_BY_NUMBER", {{"ORDERNO", 1}}, kReplyNotFound},
  };
  const Table before = *server.table("ORDERS");
  seen.changes.clear();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply r = server.execute(c.session, c.transaction, c.params);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, c.code) << r.text.toStdString();
    EXPECT_FALSE(r.text.isEmpty());
  }
  EXPECT_TRUE(seen.changes.empty());
  EXPECT_EQ(server.table("ORDERS")->rows(), before.rows());
  EXPECT_EQ(rowCount("TRADES"), 0);
}

// Guards against an administrator's order landing on the administrator instead of the user it is sent for.
TEST_F(SmallMarket, AdministratorOrderBelongsToTheNamedUser)
{
  const SessionId adm = login(QStringLiteral("ADM"));
  QVariantMap p = order(A, "B", 91.5, 2);
  p["USERFIRMID"] = "T1A";
  const Reply r = server.execute(adm, "OPR_ORDER", p);
  ASSERT_TRUE(r.ok) << r.text.toStdString();
  const QVariant no = r.params.value("ORDERNO");
  EXPECT_EQ(cell("ORDERS", {no}, "USERID").toString(), "T1A");
  EXPECT_EQ(cell("ORDERS", {no}, "FIRMID").toString(), "MB0001");
  // The account must still belong to the user's firm.
  p["ACCOUNT"] = B;
  EXPECT_EQ(server.execute(adm, "OPR_ORDER", p).code, kReplyNoRights);
}

// Guards against withdrawals touching the wrong orders: by number, by condition within the own firm, and packets.
TEST_F(SmallMarket, WithdrawalsTakeOnlyMatchingOwnActiveOrders)
{
  const SessionId t1 = login("T1A"), t2 = login("T2");
  auto place = [&](SessionId s, const QString& acc, const char* bs, double price) {
    return server.execute(s, "ORDER", order(acc, bs, price, 1)).params.value("ORDERNO").toLongLong();
  };
  const qlonglong a1 = place(t1, A, "B", 91.0), a2 = place(t1, A, "B", 91.1), a3 = place(t1, A, "S", 92.0);
  const qlonglong b1 = place(t2, B, "B", 91.0);
  const Reply byCond = server.execute(t1, "WD_ORDERS", {{"BUYSELL", "B"}, {"PRICE", 91.05}, {"RELATION", "<="}});
  ASSERT_TRUE(byCond.ok);
  EXPECT_EQ(byCond.params.value("COUNT").toInt(), 1);
  EXPECT_EQ(cell("ORDERS", {a1}, "STATUS").toString(), "W");
  EXPECT_EQ(cell("ORDERS", {a2}, "STATUS").toString(), "O");
  EXPECT_EQ(cell("ORDERS", {b1}, "STATUS").toString(), "O");  // another firm's order is out of reach

  EXPECT_EQ(server.execute(t1, "WD_ORDER_BY_NUMBER", {{"ORDERNO", a1}}).code, kReplyWrongState);
  // A packet with another firm's order is refused whole.
  EXPECT_EQ(server.execute(t1, "WD_ORDERS_PKT", {{"ORDERNO", QVariantList{a2, b1}}}).code, kReplyNotFound);
  EXPECT_EQ(cell("ORDERS", {a2}, "STATUS").toString(), "O");
  const Reply pkt = server.execute(t1, "WD_ORDERS_PKT", {{"ORDERNO", QVariantList{a1, a2, a3}}});
  ASSERT_TRUE(pkt.ok);
  EXPECT_EQ(pkt.params.value("COUNT").toInt(), 2);
  EXPECT_EQ(cell("ORDERS", {a3}, "STATUS").toString(), "W");
  // An administrator's empty WD_ORDERS clears the market.
  EXPECT_EQ(server.execute(login("ADM"), "WD_ORDERS", {}).params.value("COUNT").toInt(), 1);
  EXPECT_EQ(cell("ORDERS", {b1}, "STATUS").toString(), "W");
}

// Guards against an order state moving backwards (matched or withdrawn to active) or a balance growing, under random
// load; and against trades that do not net to zero across the firms.
TEST_F(SmallMarket, RandomBurstsKeepOrderStatesMonotonic)
{
  Recorder all;
  loginRecording("ADM", &all);
  const SessionId s[2] = {login("T1A"), login("T2")};
  const QString acc[2] = {A, B};
  QRandomGenerator rnd(20240315);
  std::vector<qlonglong> numbers;
  for (int i = 0; i < 400; ++i) {
    const int who = rnd.bounded(2);
    const int op = rnd.bounded(10);
    if (op < 7 || numbers.empty()) {
      QVariantMap p = order(acc[who], rnd.bounded(2) ? "B" : "S", 91.4 + 0.0025 * rnd.bounded(40), 1 + rnd.bounded(5));
      if (rnd.bounded(4) == 0)
        p["IMMCANCEL"] = rnd.bounded(2) ? "W" : "X";
      if (rnd.bounded(10) == 0) {
        p["MKTLIMIT"] = "M";
        p.remove("PRICE");
      }
      const Reply r = server.execute(s[who], "ORDER", p);
      ASSERT_TRUE(r.ok) << r.text.toStdString();
      numbers.push_back(r.params.value("ORDERNO").toLongLong());
    } else if (op < 9) {
      server.execute(s[who], "WD_ORDER_BY_NUMBER", {{"ORDERNO", numbers[rnd.bounded(int(numbers.size()))]}});
    } else {
      server.execute(s[who], "WD_ORDERS", {{"BUYSELL", rnd.bounded(2) ? "B" : "S"}});
    }
  }
  const TableDesc& od = server.table("ORDERS")->desc();
  const int st = od.indexOf("STATUS"), bal = od.indexOf("BALANCE"), qty = od.indexOf("QUANTITY");
  int updates = 0;
  for (const RowChange& c : all.of("ORDERS")) {
    const QString now = c.values.value(st).toString();
    if (now == "M") {
      EXPECT_EQ(c.values.value(bal).toLongLong(), 0);
    }
    if (c.kind == ChangeKind::Insert) {
      EXPECT_LE(c.values.value(bal).toLongLong(), c.values.value(qty).toLongLong());
      continue;
    }
    ++updates;
    const QString was = c.oldValues.value(st).toString();
    SCOPED_TRACE((was + "->" + now).toStdString());
    EXPECT_EQ(was, "O");  // only an active order ever changes
    EXPECT_TRUE(now == "O" || now == "M" || now == "W");
    EXPECT_LE(c.values.value(bal).toLongLong(), c.oldValues.value(bal).toLongLong());
    if (now == "O") {
      EXPECT_LT(c.values.value(bal).toLongLong(), c.oldValues.value(bal).toLongLong());
    }
  }
  EXPECT_GT(updates, 50);
  // A buy and the matching sell net to flat: the two firms' USD together stay where they began.
  EXPECT_DOUBLE_EQ(position("MB0001", "USD") + position("MB0002", "USD"), 2000000.0);
  EXPECT_NEAR(position("MB0001", "RUB") + position("MB0002", "RUB"), 200000000.0, 1e-3);
}

// Guards against a swap trade moving the base currency (its legs cancel) or moving the difference the wrong way:
// the buyer sells the base at the first date for the base price and buys it back at the second for more.
TEST_F(SmallMarket, SwapTradeMovesOnlyTheSwapDifference)
{
  const SessionId t1 = login("T1A"), t2 = login("T2");
  ASSERT_TRUE(server.execute(t2, "ORDER_SWAP", order(B, "S", 0.0125, 2, "USD000TODTOM")).ok);
  ASSERT_TRUE(server.execute(t1, "ORDER_SWAP", order(A, "B", 0.0125, 2, "USD000TODTOM")).ok);
  EXPECT_DOUBLE_EQ(position("MB0001", "USD"), 1000000.0);
  EXPECT_DOUBLE_EQ(position("MB0001", "RUB"), 99999975.0);  // 2 lots x 1000 x 0.0125 paid
  EXPECT_DOUBLE_EQ(position("MB0002", "RUB"), 100000025.0);
}
