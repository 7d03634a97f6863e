#include "tsTestMarket.h"

using namespace tradesim;
using tstest::Recorder;
using tstest::SmallMarket;

using tstest::deal;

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
  wrong["ACCEPTEDORDERNO"] = no;
  EXPECT_EQ(server.execute(t2, "NEGDEAL", wrong).code, kReplyRefused);

  QVariantMap accept = deal("CNGD", "USD000UTSTOM", "MB0002TA1", "B", 91.7, 1000, "MB0001");
  accept["ACCEPTEDORDERNO"] = no;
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

// Guards against the sender's own DEALNO (an edit re-entering a withdrawn deal) being taken for the deal it accepts.
TEST_F(SmallMarket, DealNumberOfTheSenderIsNoAcceptance)
{
  const SessionId t1 = login("T1A"), t2 = login("T2");
  const qlonglong offer =
      server.execute(t1, "NEGDEAL", deal("CNGD", "USD000UTSTOM", "MB0001TA1", "S", 91.7, 5, "MB0002"))
          .params.value("DEALNO")
          .toLongLong();
  const qlonglong own = server.execute(t2, "NEGDEAL", deal("CNGD", "USD000UTSTOM", "MB0002TA1", "B", 90.0, 5, "MB0001"))
                            .params.value("DEALNO")
                            .toLongLong();
  ASSERT_TRUE(server.execute(t2, "WD_NEGDEAL_BY_NUMBER", {{"DEALNO", own}, {"SENTRECV", "S"}}).ok);
  QVariantMap reentry = deal("CNGD", "USD000UTSTOM", "MB0002TA1", "B", 90.5, 5, "MB0001");
  reentry["DEALNO"] = own;
  const Reply r = server.execute(t2, "NEGDEAL", reentry);
  ASSERT_TRUE(r.ok) << r.text.toStdString();
  EXPECT_GT(r.params.value("DEALNO").toLongLong(), own);
  EXPECT_EQ(cell("NEGDEALS", {offer}, "STATUS").toString(), "O");
  QVariantMap missing = deal("CNGD", "USD000UTSTOM", "MB0002TA1", "B", 91.7, 5, "MB0001");
  missing["ACCEPTEDORDERNO"] = 999;
  EXPECT_EQ(server.execute(t2, "NEGDEAL", missing).code, kReplyNotFound);
}

// Guards against an OTC deal that nobody matches staying active for ever where the market lets it go when due.
TEST(OtcSettlement, UnmatchedDealTakesTheMarketsStatusWhenDue)
{
  struct TCase
  {
    const char* status;  // the market's setting
    const char* after;
  } cases[] = {{"", "O"}, {"W", "W"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.status);
    Market m = tstest::smallMarket();
    m.settings.otcUnmatchedStatus = QLatin1String(c.status);
    Server server(m, ServerOptions{false});
    QString error;
    const SessionId t1 = server.login("T1A", "t1a-pass", &error);
    const Reply a = server.execute(t1, "NEGDEAL", deal("OTCT", "USDRUB_OTC", "MB0001TA1", "B", 91.8, 10));
    ASSERT_EQ(a.code, kReplyOtcAccepted);
    server.advanceClockMs(m.settings.otcSettleMs + 1);
    const Table* t = server.table("NEGDEALS");
    const int row = t->find({a.params.value("ON")});
    EXPECT_EQ(t->value(row, "STATUS").toString(), QLatin1String(c.after));
    EXPECT_EQ(t->value(row, "BALANCE").toLongLong(), 10);
  }
}

// Guards the conditions of a withdrawal: a blank side takes both sides, BOARDID alone one board, TRADERID one user.
TEST_F(SmallMarket, WithdrawalByConditionHonoursBoardTraderAndBothSides)
{
  const SessionId t1 = login("T1A"), t1b = login("T1B");
  struct TCase
  {
    const char* name;
    QVariantMap params;
    QStringList withdrawn;  // of the five deals below
  };
  const TCase cases[] = {
      {"both sides", {{"BUYSELL", " "}, {"SECBOARD", "CNGD"}}, {"cngd-B", "cngd-S", "cngd-S-T1B"}},
      {"one side", {{"BUYSELL", "S"}}, {"cngd-S", "cngd-S-T1B", "otct-S"}},
      {"board only", {{"BOARDID", "CNGD"}}, {"cngd-B", "cngd-S", "cngd-S-T1B"}},
      {"trader", {{"TRADERID", "T1B"}}, {"cngd-S-T1B"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    QMap<QString, qlonglong> no;
    auto enter = [&](const char* key, SessionId s, const char* board, const char* code, const char* bs) {
      no[key] = server.execute(s, "NEGDEAL", deal(board, code, "MB0001TA1", bs, 91.7, 5, "MB0002"))
                    .params.value("DEALNO")
                    .toLongLong();
    };
    enter("cngd-B", t1, "CNGD", "USD000UTSTOM", "B");
    enter("cngd-S", t1, "CNGD", "USD000UTSTOM", "S");
    enter("cngd-S-T1B", t1b, "CNGD", "USD000UTSTOM", "S");
    enter("otct-B", t1, "OTCT", "USDRUB_OTC", "B");
    enter("otct-S", t1, "OTCT", "USDRUB_OTC", "S");
    QVariantMap p = c.params;
    p["SENTRECV"] = "S";
    ASSERT_TRUE(server.execute(t1b, "WD_NEGDEAL", p).ok);
    QStringList withdrawn;
    for (auto it = no.begin(); it != no.end(); ++it)
      if (cell("NEGDEALS", {it.value()}, "STATUS").toString() == "W")
        withdrawn << it.key();
    EXPECT_EQ(withdrawn, c.withdrawn);
    server.execute(t1b, "WD_NEGDEAL", {{"SENTRECV", "S"}});  // clean up for the next case
  }
}

// Guards against "both sides" of an order withdrawal matching no order at all.
TEST_F(SmallMarket, OrderWithdrawalWithBlankSideTakesBothSides)
{
  const SessionId t1 = login("T1A");
  ASSERT_TRUE(server.execute(t1, "ORDER", order("MB0001TA1", "B", 90.0, 1)).ok);
  ASSERT_TRUE(server.execute(t1, "ORDER", order("MB0001TA1", "S", 93.0, 1)).ok);
  const Reply r =
      server.execute(t1, "WD_ORDERS", {{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", " "}});
  ASSERT_TRUE(r.ok) << r.text.toStdString();
  EXPECT_EQ(r.params.value("COUNT").toInt(), 2);
}

namespace {
SessionId demoLogin(Server& s, const char* user)
{
  QString error;
  const SessionId id = s.login(user, QString::fromLatin1(user).toLower() + "-demo", &error);
  EXPECT_NE(id, 0) << error.toStdString();
  return id;
}
QStringList bookRows(const Server& s)
{
  QStringList out;
  const Table* t = s.table("NEGDEALBOOK");
  for (int i = 0; i < t->size(); ++i)
    out << QStringLiteral("%1 %2 %3 %4 %5 %6")
               .arg(t->value(i, "ORDERNO").toLongLong())
               .arg(t->value(i, "SECBOARD").toString(), t->value(i, "BUYSELL").toString())
               .arg(t->value(i, "QUANTITY").toLongLong())
               .arg(t->value(i, "FIRMID").toString(), t->value(i, "SETTLECODE").toString());
  out.sort();
  return out;
}
}  // namespace

// Guards the deal book: one row per active deal of the boards that show offers to all (not CETS, not OTC), kept at the
// balance, gone once matched or withdrawn; a firm that is neither party nor addressee sees none of it.
TEST(DealBook, FollowsTheActiveDealsOfBookBoards)
{
  Server server(tstest::demoMarket(), ServerOptions{false});
  const SessionId alpha = demoLogin(server, "ALPHA_TR1"), beta = demoLogin(server, "BETA_TR"),
                  gamma = demoLogin(server, "GAMMA_UTA");
  int seenByGamma = 0;
  server.setChangeSink(gamma, [&](const RowChange& c) { seenByGamma += c.table == QLatin1String("NEGDEALBOOK"); });
  EXPECT_EQ(bookRows(server),
            QStringList({"1 CNGD S 250000 MB0002 TOM", "15 ACBT S 40 MB0001 TOM", "16 ACBT S 30 MB0002 TOM",
                         "17 ACBT S 50 MB0003 TOM", "18 ACBT S 60 MB0001 TOM", "19 ACBT S 5 MB0002 TOM",
                         "2 CNGD B 1000000 MB0003 TOM", "20 ACBT S 2 MB0001 TOM", "3 ACBT S 500 QF0000200000 TOM"}));
  const Reply offer =
      server.execute(alpha, "NEGDEAL", deal("CNGD", "USD000UTSTOM", "MB0001TA1", "S", 91.6, 300, "MB0002"));
  ASSERT_TRUE(offer.ok) << offer.text.toStdString();
  server.execute(alpha, "NEGDEAL", deal("OTCT", "USDRUB_OTC", "MB0001TA1", "S", 91.6, 3));
  const qlonglong no = offer.params.value("DEALNO").toLongLong();
  const QString row = QStringLiteral("%1 CNGD S %2 MB0001 TOM").arg(no);
  EXPECT_TRUE(bookRows(server).contains(row.arg(300)));
  QVariantMap accept = deal("CNGD", "USD000UTSTOM", "MB0002TA1", "B", 91.6, 100, "MB0001");
  accept["ACCEPTEDORDERNO"] = no;
  ASSERT_TRUE(server.execute(beta, "NEGDEAL", accept).ok);
  EXPECT_TRUE(bookRows(server).contains(QStringLiteral("%1 CNGD S 200 MB0001 TOM").arg(no)));
  ASSERT_TRUE(server.execute(alpha, "WD_NEGDEAL_BY_NUMBER", {{"DEALNO", no}, {"SENTRECV", "S"}}).ok);
  EXPECT_EQ(bookRows(server).size(), 9);
  // Offered to Beta, accepted by Beta: nothing of it is Gamma's.
  EXPECT_EQ(seenByGamma, 0);
  // An offer to all reaches Gamma: inserted, then removed as it is withdrawn.
  const Reply open = server.execute(alpha, "NEGDEAL", deal("CNGD", "USD000UTSTOM", "MB0001TA1", "S", 91.7, 50));
  ASSERT_TRUE(open.ok) << open.text.toStdString();
  ASSERT_TRUE(
      server.execute(alpha, "WD_NEGDEAL_BY_NUMBER", {{"DEALNO", open.params.value("DEALNO")}, {"SENTRECV", "S"}}).ok);
  EXPECT_EQ(seenByGamma, 2);
}

// Guards what a firm loads of the deal book: its own deals, those addressed
// to it and those to all, with the deal number, settle code and date; the
// load parameters SETTLECODE and FIRMID narrow it.
TEST(DealBook, LoadShowsAFirmItsOwnAddressedAndOpenDealsNarrowedByItsParameters)
{
  Server server(tstest::demoMarket(), ServerOptions{false});
  const SessionId alpha = demoLogin(server, "ALPHA_TR1"), gamma = demoLogin(server, "GAMMA_UTA");
  QVariantMap tod = deal("CNGD", "USD000UTSTOM", "MB0001TA1", "B", 91.4, 70);
  tod["SETTLECODE"] = "TODTOM";
  const Reply r = server.execute(alpha, "NEGDEAL", tod);
  ASSERT_TRUE(r.ok) << r.text.toStdString();
  const qlonglong no = r.params.value("DEALNO").toLongLong();
  auto load = [&](SessionId who, const QVariantMap& params) {
    const LoadResult l = server.loadTable(who, "NEGDEALBOOK", params);
    EXPECT_TRUE(l.ok) << l.text.toStdString();
    const TableDesc& d = server.table("NEGDEALBOOK")->desc();
    QStringList out;
    for (const Row& row : l.rows)
      out << QStringLiteral("%1 %2 %3 %4 %5")
                 .arg(row.value(d.indexOf("ORDERNO")).toLongLong())
                 .arg(row.value(d.indexOf("FIRMID")).toString(), row.value(d.indexOf("CPFIRMID")).toString(),
                      row.value(d.indexOf("SETTLECODE")).toString(),
                      row.value(d.indexOf("SETTLEDATE")).toDate().toString(Qt::ISODate));
    out.sort();
    return out;
  };
  const QString all = QString::fromUtf16(u"*Всем");
  // A new deal settles on its security's date.
  const QString mine = QStringLiteral("%1 MB0001 %2 TODTOM 2024-03-18").arg(no).arg(all);
  const QString gammas = QStringLiteral("2 MB0003 %1 TOM 2024-03-18").arg(all);
  const QString banks = QStringLiteral("3 QF0000200000 %1 TOM 2024-03-18").arg(all);
  // The members' offers to the central bank's pseudo firm in its auctions: each firm sees its own.
  const QString toBank = QStringLiteral("%1 %2 ") + QString::fromUtf16(u"*ЦБ") + QStringLiteral(" TOM 2024-03-18");
  const QStringList alphaToBank = {toBank.arg(15).arg("MB0001"), toBank.arg(18).arg("MB0001"),
                                   toBank.arg(20).arg("MB0001")};
  struct Case
  {
    const char* name;
    SessionId who;
    QVariantMap params;
    QStringList rows;
  };
  const Case cases[] = {
      {"Alpha: addressed to it, to all, its own",
       alpha,
       {},
       QStringList({"1 MB0002 MB0001 TOM 2024-03-18", gammas, banks, mine}) + alphaToBank},
      {"Gamma: the open ones, not Beta's to Alpha", gamma, {}, {gammas, banks, mine, toBank.arg(17).arg("MB0003")}},
      {"Alpha by settle code", alpha, {{"SETTLECODE", "TODTOM"}}, {mine}},
      {"Alpha by firm", alpha, {{"FIRMID", "MB0002"}}, {"1 MB0002 MB0001 TOM 2024-03-18"}},
      {"Gamma by a firm it may not see", gamma, {{"FIRMID", "MB0002"}}, {}},
      {"a quote in the code is a code", alpha, {{"SETTLECODE", "TOM' OR '1'='1"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList expected = c.rows;
    expected.sort();
    EXPECT_EQ(load(c.who, c.params), expected);
  }
}

// Guards the complex deal: both sides in one go, each firm with its trade and its positions moved; the other side
// is an account of a firm that clears through the sender, never an account of any other firm.
TEST(ComplexNegdeal, BooksBothSidesWithTradesAndPositions)
{
  Server server(tstest::demoMarket(), ServerOptions{false});
  const SessionId alpha = demoLogin(server, "ALPHA_TR1");
  auto pos = [&](const char* firm, const char* curr) {
    const Table* t = server.table("POSITIONS");
    for (int i = 0; i < t->size(); ++i)
      if (t->value(i, "FIRMID").toString() == QLatin1String(firm) &&
          t->value(i, "CURRCODE").toString() == QLatin1String(curr) &&
          t->value(i, "TAG").toString() == QLatin1String("EQTV"))
        return t->value(i, "PLANNEDPOS").toDouble();
    return 0.0;
  };
  // Beta's account: Beta clears for itself, so Alpha may not book its side; refused as an unknown account.
  QVariantMap foreign = deal("CNGD", "USD000UTSTOM", "MB0001TA1", "B", 91.6, 1000, "MB0002");
  foreign["CPACCOUNT"] = "MB0002TA1";
  EXPECT_EQ(server.execute(alpha, "COMPLEX_NEGDEAL", foreign).code, kReplyNotFound);
  foreign.remove("CPFIRMID");
  EXPECT_EQ(server.execute(alpha, "COMPLEX_NEGDEAL", foreign).code, kReplyNotFound);
  EXPECT_EQ(server.table("TRADES")->size(), tstest::demoMarket().table("TRADES")->size());

  const double usdA = pos("MB0001", "USD"), usdG = pos("MB0003", "USD");
  QVariantMap p = deal("CNGD", "USD000UTSTOM", "MB0001TA1", "B", 91.6, 1000, "MB0003");
  p["CPACCOUNT"] = "MB0003TA2";
  const Reply r = server.execute(alpha, "COMPLEX_NEGDEAL", p);
  ASSERT_TRUE(r.ok) << r.text.toStdString();
  const Table* deals = server.table("NEGDEALS");
  for (const QVariant& no : {r.params.value("DEALNO"), r.params.value("CPDEALNO")}) {
    EXPECT_EQ(deals->value(deals->find({no}), "STATUS").toString(), "M");
  }
  EXPECT_EQ(deals->value(deals->find({r.params.value("CPDEALNO")}), "ACCOUNT").toString(), "MB0003TA2");
  EXPECT_EQ(server.table("TRADES")->size(), 2 + tstest::demoMarket().table("TRADES")->size());
  EXPECT_DOUBLE_EQ(pos("MB0001", "USD") - usdA, 1000.0);
  EXPECT_DOUBLE_EQ(pos("MB0003", "USD") - usdG, -1000.0);
  // An account of another firm than the one named is refused, and nothing is booked.
  p["CPFIRMID"] = "MB0002";
  EXPECT_EQ(server.execute(alpha, "COMPLEX_NEGDEAL", p).code, kReplyNotFound);
  EXPECT_EQ(server.table("TRADES")->size(), 2 + tstest::demoMarket().table("TRADES")->size());
}
