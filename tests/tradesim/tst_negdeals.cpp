#include "tsTestMarket.h"

using namespace tradesim;
using tstest::Recorder;
using tstest::SmallMarket;

namespace {
QVariantMap deal(const char* board, const char* code, const char* account, const char* bs, double price, qlonglong qty,
                 const QVariant& cp = {})
{
  QVariantMap p{{"SECBOARD", board}, {"SECCODE", code}, {"BUYSELL", bs},
                {"PRICE", price},    {"QUANTITY", qty}, {"ACCOUNT", account}};
  if (cp.isValid())
    p["CPFIRMID"] = cp;
  return p;
}
}  // namespace

// Guards against an addressed deal being matched by the wrong firm or on other terms, and against an accepted one not
// trading.
TEST_F(SmallMarket, AddressedNegdealIsAcceptedOnlyByItsCounterpartyOnItsTerms)
{
  const SessionId t1 = login("T1A"), t2 = login("T2");
  const Reply offer =
      server.execute(t1, "NEGDEAL", deal("CNGD", "USD000UTSTOM", "MB0001TA1", "S", 91.7, 1000, "MB0002"));
  ASSERT_TRUE(offer.ok) << offer.text.toStdString();
  const qlonglong no = offer.params.value("DEALNO").toLongLong();
  EXPECT_EQ(offer.code, kReplyOk);
  // Another price does not accept it, nor does naming a deal number whose terms differ.
  QVariantMap wrong = deal("CNGD", "USD000UTSTOM", "MB0002TA1", "B", 91.6, 1000, "MB0001");
  const Reply stray = server.execute(t2, "NEGDEAL", wrong);
  ASSERT_TRUE(stray.ok);
  EXPECT_EQ(cell("NEGDEALS", {no}, "STATUS").toString(), "O");
  wrong["DEALNO"] = no;
  EXPECT_EQ(server.execute(t2, "NEGDEAL", wrong).code, kReplyRefused);

  QVariantMap accept = deal("CNGD", "USD000UTSTOM", "MB0002TA1", "B", 91.7, 1000, "MB0001");
  accept["DEALNO"] = no;
  const Reply r = server.execute(t2, "NEGDEAL", accept);
  ASSERT_TRUE(r.ok) << r.text.toStdString();
  EXPECT_EQ(r.params.value("MATCHED").toLongLong(), 1000);
  EXPECT_EQ(cell("NEGDEALS", {no}, "STATUS").toString(), "M");
  EXPECT_EQ(cell("NEGDEALS", {no}, "BALANCE").toLongLong(), 0);
  EXPECT_DOUBLE_EQ(position("MB0002", "USD"), 1001000.0);  // lot 1 on the negotiated-deal board
  EXPECT_DOUBLE_EQ(position("MB0001", "RUB"), 100091700.0);
  EXPECT_EQ(cell("TRADES", {server.table("TRADES")->value(0, "TRADENO"), "B"}, "CPFIRMID").toString(), "MB0001");
}

// Guards against the OTC board matching at once (the client follows the 123 reply) or never settling.
TEST_F(SmallMarket, OtcNegdealReplies123WithNumberAndSettlesLater)
{
  Recorder seen;
  const SessionId t1 = loginRecording("T1A", &seen), t2 = login("T2");
  const Reply a = server.execute(t2, "NEGDEAL", deal("OTCT", "USDRUB_OTC", "MB0002TA1", "S", 91.8, 4, "WPL000100000"));
  const Reply b = server.execute(t1, "NEGDEAL", deal("OTCT", "USDRUB_OTC", "MB0001TA1", "B", 91.8, 10, "WPL000100000"));
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.code, kReplyOtcAccepted);
  const qlonglong on = b.params.value("ON").toLongLong();
  EXPECT_GT(on, a.params.value("ON").toLongLong());
  EXPECT_EQ(cell("NEGDEALS", {on}, "STATUS").toString(), "O");
  EXPECT_EQ(cell("NEGDEALS", {on}, "BALANCE").toLongLong(), 10);
  EXPECT_EQ(rowCount("TRADES"), 0);

  server.advanceClockMs(50);  // not yet due
  EXPECT_EQ(cell("NEGDEALS", {on}, "BALANCE").toLongLong(), 10);
  server.advanceClockMs(60);
  EXPECT_EQ(cell("NEGDEALS", {on}, "QUANTITY").toLongLong(), 10);
  EXPECT_EQ(cell("NEGDEALS", {on}, "BALANCE").toLongLong(), 6);  // partly matched with the 4 on offer
  EXPECT_EQ(cell("NEGDEALS", {on}, "STATUS").toString(), "O");
  EXPECT_EQ(cell("TRADES", {server.table("TRADES")->value(0, "TRADENO"), "B"}, "CPFIRMID").toString(), "WPL000100000");
  // The follow-up query finds the settled row by number.
  const LoadResult one = server.loadTable(t1, "ONENEGDEAL", {{"DEALNO", on}});
  ASSERT_TRUE(one.ok);
  ASSERT_EQ(one.rows.size(), 1);
  EXPECT_FALSE(seen.of("NEGDEALS").empty());
}

// Guards against a firm withdrawing deals it neither sent nor received, or rejecting an offer made to all firms.
TEST_F(SmallMarket, NegdealWithdrawalAndRejectionRights)
{
  const SessionId t1 = login("T1A"), t2 = login("T2"), t1b = login("T1B");
  const qlonglong toB = server.execute(t1, "NEGDEAL", deal("CNGD", "USD000UTSTOM", "MB0001TA1", "S", 91.7, 5, "MB0002"))
                            .params.value("DEALNO")
                            .toLongLong();
  const qlonglong toAll = server.execute(t1, "NEGDEAL", deal("CNGD", "USD000UTSTOM", "MB0001TA1", "S", 91.7, 5))
                              .params.value("DEALNO")
                              .toLongLong();
  EXPECT_EQ(cell("NEGDEALS", {toAll}, "CPFIRMID").toString(), QString::fromUtf16(kAllCounterparties));
  EXPECT_EQ(server.execute(t2, "WD_NEGDEAL_BY_NUMBER", {{"DEALNO", toB}, {"SENTRECV", "S"}}).code, kReplyNoRights);
  EXPECT_EQ(server.execute(t2, "WD_NEGDEAL_BY_NUMBER", {{"DEALNO", toAll}, {"SENTRECV", "R"}}).code, kReplyNoRights);
  const Reply reject = server.execute(t2, "WD_NEGDEAL_BY_NUMBER", {{"DEALNO", toB}, {"SENTRECV", "R"}});
  ASSERT_TRUE(reject.ok) << reject.text.toStdString();
  EXPECT_EQ(cell("NEGDEALS", {toB}, "STATUS").toString(), "W");
  // A colleague of the sender withdraws the rest by condition.
  const Reply all = server.execute(t1b, "WD_NEGDEAL", {{"SECBOARD", "CNGD"}});
  EXPECT_EQ(all.params.value("COUNT").toInt(), 1);
  EXPECT_EQ(cell("NEGDEALS", {toAll}, "STATUS").toString(), "W");
}
