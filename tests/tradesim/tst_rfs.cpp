/*
 * Checks the request-for-stream service that runs beside the main market: a taker starts an
 * auction, makers quote, and the auction ends by a take, a cancel or the clock. The fixture builds
 * the main server and drives the service it returns for one interface, with sessions and tables of
 * its own. Tests act through rfs.execute and then read AUCTIONS, QUOTES, QUOTEBOOK and TRADES.
 * Both servers share one clock, so advancing the main one also brings expiry, late rejections and
 * outside confirmations in the service. One separate test loads faulty market files and checks the
 * errors.
 */
#include "tsTestMarket.h"

using namespace tradesim;

namespace {

const QString kRfsIfc = QStringLiteral("IFC_RFSCUR");

// Each test gets a new market and service, so auctions, suspensions and permissions from one test
// do not reach another.
class RfsService : public ::testing::Test
{
protected:
  RfsService() : main(tstest::demoMarket(), ServerOptions{false}), rfs(*main.service(kRfsIfc)) {}

  // Logs in to the service, not the main market, with the user name in lower case plus "-demo" as
  // password. The sink is set after the login and keeps the pointer, so rec must live as long as
  // changes can arrive.
  SessionId login(const QString& user, tstest::Recorder* rec = nullptr)
  {
    QString error;
    const SessionId s = rfs.login(user, user.toLower() + QStringLiteral("-demo"), &error);
    EXPECT_NE(s, 0) << error.toStdString();
    if (rec)
      rfs.setChangeSink(s, [rec](const RowChange& c) { rec->changes.push_back(c); });
    return s;
  }
  QVariant cell(const QString& table, const QVariantList& key, const QString& field) const
  {
    const Table* t = rfs.table(table);
    return t->value(t->find(key), field);
  }
  QString auctionStatus(qlonglong id) const
  {
    return cell(QStringLiteral("AUCTIONS"), {id}, QStringLiteral("STATUS")).toString();
  }
  // A quote has two rows under one number, the maker's flagged "M" and the taker's copy flagged
  // "T". The maker's is read unless the caller asks for the other.
  QString quoteStatus(qlonglong no, const char* flag = "M") const
  {
    return cell(QStringLiteral("QUOTES"), {no, QString::fromLatin1(flag)}, QStringLiteral("STATUS")).toString();
  }
  // A two-way auction of the taker, its number.
  qlonglong start(SessionId s, const QString& code = QStringLiteral("USD000000TOD"), const QString& anonymous = "N",
                  int duration = 30)
  {
    const Reply r = rfs.execute(s, QStringLiteral("AUCTION_START"),
                                {{"SECCODE", code},
                                 {"QUANTITY", 1000000},
                                 {"DURATION", duration},
                                 {"ACCOUNT", "MB0001TA1"},
                                 {"ANONYMOUS", anonymous},
                                 {"DIRECTION", " "}});
    EXPECT_TRUE(r.ok) << r.text.toStdString();
    return r.params.value(QStringLiteral("AUCTIONID")).toLongLong();
  }
  // Places a two-sided quote that must be accepted. Tests that expect a refusal call QUOTE_PLACE
  // directly instead.
  qlonglong quote(SessionId s, qlonglong auction, const QVariant& bid, const QVariant& offer)
  {
    const Reply r = rfs.execute(s, QStringLiteral("QUOTE_PLACE"),
                                {{"AUCTIONID", auction}, {"BUYPRICE", bid}, {"SELLPRICE", offer}});
    EXPECT_TRUE(r.ok) << r.text.toStdString();
    return r.params.value(QStringLiteral("QUOTENO")).toLongLong();
  }

  // The order of the two members matters: rfs refers to a service obtained from main, so main has
  // to be constructed first.
  Server main;
  Server& rfs;
};

}  // namespace

// Guards: a login names the service by its interface; the service has its own tables, the market's users and
// accounts, and the market's clock; an interface the market does not offer finds nothing.
TEST_F(RfsService, ServiceIsItsOwnTradingSystemOnTheMarketsClock)
{
  // An empty interface name means the main market itself, while an unknown one gives null instead
  // of falling back to it.
  EXPECT_EQ(main.service(QString()), &main);
  EXPECT_EQ(main.service(QStringLiteral("IFC_OTHER")), nullptr);
  EXPECT_EQ(main.serviceInterfaces(), (QStringList{kRfsIfc, QStringLiteral("IFC_AlgoCUR")}));
  // The tables are separate in both directions: AUCTIONS exists only in the service and ORDERS
  // only in the main market.
  EXPECT_NE(rfs.table(QStringLiteral("AUCTIONS")), nullptr);
  EXPECT_EQ(rfs.table(QStringLiteral("ORDERS")), nullptr);
  EXPECT_EQ(main.table(QStringLiteral("AUCTIONS")), nullptr);
  // BETA_TR has the firm known from the market together with RFSLP, the liquidity provider flag
  // that the quoting tests depend on.
  EXPECT_EQ(cell(QStringLiteral("USERS"), {QStringLiteral("BETA_TR")}, QStringLiteral("RFSLP")), QVariant("Y"));
  EXPECT_EQ(cell(QStringLiteral("USERS"), {QStringLiteral("BETA_TR")}, QStringLiteral("FIRMID")), QVariant("MB0002"));
  EXPECT_EQ(cell(QStringLiteral("TRDACC"), {QStringLiteral("MB0001TA1")}, QStringLiteral("FIRMID")),
            QVariant("MB0001"));
  // Advancing either server moves the one shared clock. Two steps of 5 seconds, one from each
  // side, bring it from 10:10:00 to 10:10:10; separate clocks would differ after the first step.
  main.advanceClock(5);
  EXPECT_EQ(rfs.systemDateTime(), main.systemDateTime());
  rfs.advanceClock(5);
  EXPECT_EQ(rfs.systemDateTime(), main.systemDateTime());
  EXPECT_EQ(main.systemDateTime().time(), QTime(10, 10, 10));
  // SYSTIME answers the clock's time, not the time the file was written.
  const LoadResult time = rfs.loadTable(login(QStringLiteral("ALPHA_TR1")), QStringLiteral("SYSTIME"), {});
  ASSERT_TRUE(time.ok) << time.text.toStdString();
  ASSERT_EQ(time.rows.size(), 1);
  // The row from loadTable is read by column position, so the position is looked up by name in the
  // table's description.
  const int field = rfs.table(QStringLiteral("SYSTIME"))->desc().indexOf(QStringLiteral("SYSTIME"));
  EXPECT_EQ(time.rows[0].value(field).toDateTime(), main.systemDateTime());
}

// Guards: faults of a service in a market file are named with their line.
TEST(RfsServiceFile, FaultsAreRefused)
{
  // A small valid market with one role and one user U of firm F. Each case adds its service to
  // this head, so the fault lies in the service part.
  const QByteArray head = R"(<market tradeDate="2024-03-15"><roles><role id="T" trades="Y"/></roles>
<users><user id="U" firm="F" role="T" hash="x"/></users>
)";
  // The second case gives two services different names but the same interface, so it is the
  // interface that must be unique. In the last case, the service lists its own FIRMS with only
  // OTHER, which leaves user U of firm F without a firm there.
  const struct
  {
    const char* body;
    const char* reason;
  } cases[] = {
      {R"(<service name="S" interface="I"><users><user id="NOBODY"/></users></service>)", "not a user of the market"},
      {R"(<service name="S" interface="I"/><service name="S2" interface="I"/>)", "declared twice"},
      {R"(<service interface="I"/>)", "without name"},
      {R"(<service name="S" interface="I"><tables><table name="A" rowsFrom="NONE"><field name="K" key="Y"/></table></tables></service>)",
       "rowsFrom NONE"},
      {R"(<service name="S" interface="I"><tables><table name="A" anonymousFields="K"><field name="K"/></table></tables></service>)",
       "need anonymousFlag"},
      {R"(<service name="S" interface="I"><orders/></service>)", "unexpected element <orders>"},
      {R"(<service name="S" interface="I"><tables><table name="FIRMS"><field name="FIRMID" key="Y"/></table></tables>
<rows table="FIRMS"><row FIRMID="OTHER"/></rows></service>)",
       "firm F of user U is not among the service's FIRMS rows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Only a MarketError counts as the expected refusal; a load that returns normally is recorded
    // as a failure, and the remaining cases still run. The reason is compared by fragment, so the
    // rest of its wording may change.
    try {
      Market::loadFromData(head + c.body + "</market>", QStringLiteral("bad.xml"));
      ADD_FAILURE() << "loaded";
    } catch (const MarketError& e) {
      EXPECT_TRUE(e.reason.contains(QLatin1String(c.reason))) << e.reason.toStdString();
      EXPECT_GT(e.line, 0);
    }
  }
}

// Guards: a request is numbered in the reply, lives for its duration, and an anonymous one hides its taker from
// other firms, in loads and streamed changes alike, while the own firm and the staff see it.
TEST_F(RfsService, AuctionStartAndAnonymity)
{
  tstest::Recorder beta;
  const SessionId taker = login(QStringLiteral("ALPHA_TR1"));
  const SessionId maker = login(QStringLiteral("BETA_TR"), &beta);
  const SessionId staff = login(QStringLiteral("MAKLER"));
  const Reply r = rfs.execute(taker, QStringLiteral("AUCTION_START"),
                              {{"SECCODE", "USD000000TOD"},
                               {"QUANTITY", 2000000},
                               {"DURATION", 45},
                               {"ACCOUNT", "MB0001TA1"},
                               {"ANONYMOUS", "Y"},
                               {"CLIENTCODE", "C1"}});
  ASSERT_TRUE(r.ok) << r.text.toStdString();
  const qlonglong id = r.params.value(QStringLiteral("AUCTIONID")).toLongLong();
  EXPECT_TRUE(r.text.endsWith(QStringLiteral("#%1 started").arg(id))) << r.text.toStdString();
  // The start must equal the clock's time exactly, and the end is that start plus the 45 seconds
  // asked for, not a time read again.
  const QDateTime startTime = cell("AUCTIONS", {id}, "STARTTIME").toDateTime();
  EXPECT_EQ(startTime, rfs.systemDateTime());
  EXPECT_EQ(cell("AUCTIONS", {id}, "ENDTIME").toDateTime(), startTime.addSecs(45));
  EXPECT_EQ(auctionStatus(id), "A");
  EXPECT_EQ(cell("AUCTIONS", {id}, "ALIAS"), QVariant("Anonymous"));

  const int firm = rfs.table("AUCTIONS")->desc().indexOf("FIRMID");
  const int client = rfs.table("AUCTIONS")->desc().indexOf("CLIENTCODE");
  // Asserted, because the next lines read the first element. The maker does receive the change,
  // only with the taker's firm and client code left null.
  ASSERT_EQ(beta.of("AUCTIONS").size(), 1u);
  EXPECT_TRUE(beta.of("AUCTIONS")[0].values.value(firm).isNull());
  EXPECT_TRUE(beta.of("AUCTIONS")[0].values.value(client).isNull());
  // All three sessions load the one row, so anonymity hides a field and not the auction. MAKER of
  // another firm sees an empty FIRMID, the taker and the staff see MB0001.
  for (const auto& [session, seen] : {std::pair{maker, false}, std::pair{taker, true}, std::pair{staff, true}}) {
    const LoadResult l = rfs.loadTable(session, "AUCTIONS", {});
    ASSERT_EQ(l.rows.size(), 1);
    EXPECT_EQ(l.rows[0].value(firm).toString(), seen ? QString("MB0001") : QString());
  }
}

// Guards: a request is refused for what the service does not permit, and nothing is made.
TEST_F(RfsService, AuctionStartRefusals)
{
  const SessionId alpha = login(QStringLiteral("ALPHA_TR1"));
  const SessionId gamma = login(QStringLiteral("GAMMA_UTA"));
  const SessionId staff = login(QStringLiteral("MAKLER"));
  // CNYRUB_TOM is suspended first, for the case that expects "suspended". The other securities are
  // left as they are.
  ASSERT_TRUE(rfs.execute(staff, "OPR_SEC_SUSP", {{"SECCODE", "CNYRUB_TOM"}}).ok);
  // Code and text are both checked, because one code serves several reasons: kReplyNoRights stands
  // for two missing permissions and for a foreign account, kReplyBadParam for a duration of 0 and
  // for a quantity below the minimum.
  const struct
  {
    SessionId s;
    QVariantMap params;
    int code;
    const char* text;
  } cases[] = {
      {gamma, {{"SECCODE", "USD000000TOD"}, {"QUANTITY", 100000}, {"DURATION", 30}}, kReplyNoRights, "no permission"},
      {alpha, {{"SECCODE", "XAURUB_TOM"}, {"QUANTITY", 10}, {"DURATION", 30}}, kReplyNoRights, "no permission"},
      {alpha, {{"SECCODE", "USD000000TOD"}, {"QUANTITY", 100000}, {"DURATION", 0}}, kReplyBadParam, "duration must be"},
      {alpha, {{"SECCODE", "USD000000TOD"}, {"QUANTITY", 100}, {"DURATION", 30}}, kReplyBadParam, "below the minimum"},
      {alpha, {{"SECCODE", "NOSUCH"}, {"QUANTITY", 100000}, {"DURATION", 30}}, kReplyNotFound, "not traded"},
      {alpha, {{"SECCODE", "CNYRUB_TOM"}, {"QUANTITY", 100000}, {"DURATION", 30}}, kReplyRefused, "suspended"},
      {alpha,
       {{"SECCODE", "USD000000TOD"}, {"QUANTITY", 100000}, {"DURATION", 30}, {"ACCOUNT", "MB0002TA1"}},
       kReplyNoRights,
       "does not belong"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Reply r = rfs.execute(c.s, "AUCTION_START", c.params);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, c.code);
    EXPECT_TRUE(r.text.contains(QLatin1String(c.text))) << r.text.toStdString();
  }
  // No auction was started before the cases, so an empty table shows that none of the refusals
  // left a row behind.
  EXPECT_EQ(rfs.table("AUCTIONS")->size(), 0);
}

// Guards: only liquidity providers quote, never their own request; a new quote replaces the open one; the
// best prices and the taker's quote book follow; each side sees its own copy of the quote.
TEST_F(RfsService, QuotePlacementAndBestPrices)
{
  const SessionId taker = login(QStringLiteral("ALPHA_TR1"));
  const SessionId beta = login(QStringLiteral("BETA_TR"));
  const SessionId alpha2 = login(QStringLiteral("ALPHA_TR2"));
  const SessionId betaMgr = login(QStringLiteral("BETA_MGR"));
  const qlonglong id = start(taker);

  // The right to quote belongs to the user and not the firm: BETA_MGR is refused while BETA_TR may
  // quote.
  Reply r = rfs.execute(betaMgr, "QUOTE_PLACE", {{"AUCTIONID", id}, {"BUYPRICE", 91.4}, {"SELLPRICE", 91.5}});
  EXPECT_EQ(r.code, kReplyNoRights);
  EXPECT_TRUE(r.text.contains("not a liquidity provider")) << r.text.toStdString();

  const qlonglong q1 = quote(beta, id, 91.40, 91.50);
  // ALPHA_TR2 is of the taker's own firm, MB0001, yet its quote is accepted; only the taker's own
  // user is kept from quoting the request.
  const qlonglong q2 = quote(alpha2, id, 91.42, 91.55);
  // The two best prices may come from different quotes: the bid 91.42 is from q2 and the offer
  // 91.50 from q1.
  EXPECT_EQ(cell("AUCTIONS", {id}, "BESTBID").toDouble(), 91.42);
  EXPECT_EQ(cell("AUCTIONS", {id}, "BESTOFFER").toDouble(), 91.50);
  // Beta's better offer replaces its open quote.
  const qlonglong q3 = quote(beta, id, 91.41, 91.45);
  // Replacing withdraws the old quote in both copies. The best offer then moves from 91.50 to
  // 91.45, the price of q3, while the best bid of 91.42 still belongs to q2.
  EXPECT_EQ(quoteStatus(q1), "W");
  EXPECT_EQ(quoteStatus(q1, "T"), "W");
  EXPECT_EQ(quoteStatus(q3), "O");
  EXPECT_EQ(cell("AUCTIONS", {id}, "BESTOFFER").toDouble(), 91.45);
  EXPECT_EQ(rfs.table("QUOTEBOOK")->size(), 4);  // two sides of q2 and q3

  // The maker's row to the maker's firm, the taker's copy to the taker's firm.
  const LoadResult betaQuotes = rfs.loadTable(beta, "QUOTES", {});
  // Number and flag are joined into one string, so the comparison shows at once whose copies were
  // loaded. Beta must see its withdrawn q1 and its open q3, but neither q2 nor any "T" copy.
  QStringList seen;
  const TableDesc& d = rfs.table("QUOTES")->desc();
  for (const Row& row : betaQuotes.rows)
    seen << row.value(d.indexOf("QUOTENO")).toString() + row.value(d.indexOf("MAKERTAKERFLAG")).toString();
  EXPECT_EQ(seen, QStringList({QString("%1M").arg(q1), QString("%1M").arg(q3)}));
  const LoadResult takerBook = rfs.loadTable(taker, "QUOTEBOOK", {{"AUCTIONID", id}});
  EXPECT_EQ(takerBook.rows.size(), 4);
  // Beta has a quote in the book, but the book is shown to the taker only.
  EXPECT_EQ(rfs.loadTable(beta, "QUOTEBOOK", {}).rows.size(), 0);
  (void)q2;

  r = rfs.execute(taker, "QUOTE_PLACE", {{"AUCTIONID", id}, {"BUYPRICE", 91.4}});
  EXPECT_FALSE(r.ok);
  // A bid of 91.6 above the offer of 91.5 is a crossed quote, refused as a bad parameter.
  r = rfs.execute(beta, "QUOTE_PLACE", {{"AUCTIONID", id}, {"BUYPRICE", 91.6}, {"SELLPRICE", 91.5}});
  EXPECT_EQ(r.code, kReplyBadParam);
}

// Guards: a quote outside the main market's band is taken first and rejected a moment later with the reason,
// leaving the best prices.
TEST_F(RfsService, QuoteOutsideTheMainBandIsRejectedLater)
{
  const SessionId taker = login(QStringLiteral("ALPHA_TR1"));
  const SessionId beta = login(QStringLiteral("BETA_TR"));
  const qlonglong id = start(taker);
  // The band runs from about 82.33 to 100.63, so 91.0 lies inside and 120.0 outside. One price out
  // of the band is enough to reject the whole quote.
  const qlonglong q = quote(beta, id, 91.0, 120.0);  // the band is 91.48 +- 10 %
  EXPECT_EQ(quoteStatus(q), "O");
  // Until the check comes, the quote counts as open and its offer stands as the best one.
  EXPECT_EQ(cell("AUCTIONS", {id}, "BESTOFFER").toDouble(), 120.0);
  // The delay is passed by advancing the main market's clock, which the service shares. Without it
  // the quote would still be 'O' below.
  main.advanceClockMs(150);
  EXPECT_EQ(quoteStatus(q), "R");
  EXPECT_TRUE(cell("QUOTES", {q, QString("M")}, "EXTMATCHRESULT").toString().contains("outside the band"));
  // This was the only quote, so no best price remains and the field is null again.
  EXPECT_TRUE(cell("AUCTIONS", {id}, "BESTOFFER").isNull());
  EXPECT_EQ(rfs.table("QUOTEBOOK")->size(), 0);
}

// Guards: taking trades at that side's best price only, books the trade for both parties, closes the auction
// and the other quotes; an outside maker's security waits for its confirmation first.
TEST_F(RfsService, TakingTheBestQuote)
{
  tstest::Recorder alphaRec;
  const SessionId taker = login(QStringLiteral("ALPHA_TR1"), &alphaRec);
  const SessionId beta = login(QStringLiteral("BETA_TR"));
  const SessionId alpha2 = login(QStringLiteral("ALPHA_TR2"));
  const qlonglong id = start(taker);
  // There is no quote yet, so nothing can be taken and the auction stays open for the quotes
  // below.
  Reply r = rfs.execute(taker, "AUCTION_TAKE", {{"AUCTIONID", id}, {"BUYSELL", "B"}});
  EXPECT_EQ(r.code, kReplyRefused);
  const qlonglong qb = quote(beta, id, 91.40, 91.46);
  const qlonglong qa = quote(alpha2, id, 91.41, 91.47);
  // 91.47 is a price that qa really offers, but qb offers 91.46, and a take must name the best
  // one.
  r = rfs.execute(taker, "AUCTION_TAKE", {{"AUCTIONID", id}, {"BUYSELL", "B"}, {"PRICE", 91.47}});
  EXPECT_EQ(r.code, kReplyRefused);
  EXPECT_TRUE(r.text.contains("not the best price")) << r.text.toStdString();
  // Beta is a maker here; only the side that asked may take, whatever the price.
  EXPECT_EQ(rfs.execute(beta, "AUCTION_TAKE", {{"AUCTIONID", id}, {"BUYSELL", "B"}}).code, kReplyNoRights);

  r = rfs.execute(taker, "AUCTION_TAKE", {{"AUCTIONID", id}, {"BUYSELL", "B"}, {"PRICE", 91.46}});
  ASSERT_TRUE(r.ok) << r.text.toStdString();
  const qlonglong trade = r.params.value("TRADENO").toLongLong();
  EXPECT_EQ(auctionStatus(id), "M");
  EXPECT_EQ(cell("AUCTIONS", {id}, "TRADENO").toLongLong(), trade);
  EXPECT_EQ(cell("AUCTIONS", {id}, "TRADEBUYSELL"), QVariant("B"));
  EXPECT_EQ(cell("AUCTIONS", {id}, "TRADEPRICE").toDouble(), 91.46);
  // The status of the taken quote tells which of its sides was traded: 'S' here for the offer, 'B'
  // further down for the bid. Every other quote of the auction expires with 'E'.
  EXPECT_EQ(quoteStatus(qb), "S");  // its offer was taken
  EXPECT_EQ(quoteStatus(qa), "E");
  // The taker bought, so its firm holds the "B" row and the maker's firm the "S" row of the same
  // trade number. The quantity is the full 1000000 that start asked for.
  EXPECT_EQ(cell("TRADES", {trade, QString("B")}, "FIRMID"), QVariant("MB0001"));
  EXPECT_EQ(cell("TRADES", {trade, QString("S")}, "FIRMID"), QVariant("MB0002"));
  EXPECT_EQ(cell("TRADES", {trade, QString("S")}, "QUANTITY").toLongLong(), 1000000);
  EXPECT_EQ(rfs.table("QUOTEBOOK")->size(), 0);
  // The taker's firm hears of its own trade row only.
  ASSERT_EQ(alphaRec.of("TRADES").size(), 1u);

  // An outside maker's security: 'V' until confirmed.
  const qlonglong ext = start(taker, QStringLiteral("EUR_RUB__TOM"));
  const qlonglong qe = quote(beta, ext, 99.7, 99.9);
  // No price is given, so the take goes to the best bid, 99.7, and the auction price is checked
  // against it after the confirmation.
  r = rfs.execute(taker, "AUCTION_TAKE", {{"AUCTIONID", ext}, {"BUYSELL", "S"}});
  ASSERT_TRUE(r.ok) << r.text.toStdString();
  EXPECT_EQ(auctionStatus(ext), "V");
  EXPECT_EQ(quoteStatus(qe), "V");
  // The confirmation also comes through the clock: auction and quote both wait in 'V' until these
  // 150 ms have passed.
  main.advanceClockMs(150);
  EXPECT_EQ(auctionStatus(ext), "M");
  EXPECT_EQ(quoteStatus(qe), "B");
  EXPECT_EQ(cell("AUCTIONS", {ext}, "TRADEPRICE").toDouble(), 99.7);
}

// Guards: a taker stops its own request only; time ends the others; their open quotes expire either way.
TEST_F(RfsService, CancelAndExpiry)
{
  const SessionId taker = login(QStringLiteral("ALPHA_TR1"));
  const SessionId beta = login(QStringLiteral("BETA_TR"));
  // The two auctions last 30 and 10 seconds, so the first can be cancelled and the second left to
  // run out.
  const qlonglong a1 = start(taker, QStringLiteral("USD000000TOD"), "N", 30);
  const qlonglong a2 = start(taker, QStringLiteral("USD000000TOD"), "N", 10);
  const qlonglong q1 = quote(beta, a1, 91.4, 91.5);
  const qlonglong q2 = quote(beta, a2, 91.4, 91.5);
  EXPECT_EQ(rfs.execute(beta, "AUCTION_CANCEL", {{"AUCTIONID", a1}}).code, kReplyNoRights);
  const Reply r = rfs.execute(taker, "AUCTION_CANCEL", {{"AUCTIONID", a1}});
  ASSERT_TRUE(r.ok) << r.text.toStdString();
  EXPECT_EQ(auctionStatus(a1), "C");
  EXPECT_EQ(quoteStatus(q1), "E");
  // The taker still owns the request, so the second cancel fails on its state and not on rights.
  EXPECT_EQ(rfs.execute(taker, "AUCTION_CANCEL", {{"AUCTIONID", a1}}).code, kReplyWrongState);
  // The auction is alive after 9 seconds and finished at exactly the tenth, which pins the end
  // time as the first moment it is over.
  main.advanceClock(9);
  EXPECT_EQ(auctionStatus(a2), "A");
  main.advanceClock(1);
  EXPECT_EQ(auctionStatus(a2), "F");
  EXPECT_EQ(quoteStatus(q2), "E");
  // Expiry has to reach the taker's copy as well as the maker's row.
  EXPECT_EQ(quoteStatus(q2, "T"), "E");
}

// Guards: withdrawals by auction, user, firm or all take the quotes they name; a trader reaches its own
// firm's quotes only.
TEST_F(RfsService, QuoteWithdrawals)
{
  const SessionId taker = login(QStringLiteral("ALPHA_TR1"));
  const SessionId beta = login(QStringLiteral("BETA_TR"));
  const SessionId alpha2 = login(QStringLiteral("ALPHA_TR2"));
  const SessionId staff = login(QStringLiteral("MAKLER"));
  const qlonglong a1 = start(taker), a2 = start(taker);
  // Two makers each quote in both auctions, which gives four open quotes. Every withdrawal below
  // can then be checked for what it takes and for what it leaves.
  const qlonglong b1 = quote(beta, a1, 91.4, 91.5), b2 = quote(beta, a2, 91.4, 91.5);
  const qlonglong x1 = quote(alpha2, a1, 91.4, 91.5), x2 = quote(alpha2, a2, 91.4, 91.5);

  // ALPHA_TR2 belongs to MB0001, so naming Beta's firm or its user is refused outright instead of
  // withdrawing nothing.
  EXPECT_EQ(rfs.execute(alpha2, "QUOTES_WD", {{"FIRMID", "MB0002"}}).code, kReplyNoRights);
  EXPECT_EQ(rfs.execute(alpha2, "QUOTES_WD", {{"USERID", "BETA_TR"}}).code, kReplyNoRights);
  // A trader without names withdraws its firm's quotes of the auction only.
  Reply r = rfs.execute(alpha2, "QUOTES_WD", {{"AUCTIONID", a1}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(quoteStatus(x1), "W");
  EXPECT_EQ(quoteStatus(b1), "O");
  // The two conditions apply together: only b2 is both from BETA_TR and in a2, while x2 in the
  // same auction stays open.
  r = rfs.execute(staff, "QUOTES_WD", {{"USERID", "BETA_TR"}, {"AUCTIONID", a2}});
  EXPECT_EQ(r.params.value("COUNT").toInt(), 1);
  EXPECT_EQ(quoteStatus(b2), "W");
  EXPECT_EQ(quoteStatus(x2), "O");
  // Staff without any condition reach all that is left. Of the four quotes x1 and b2 are gone
  // already, so COUNT is 2.
  r = rfs.execute(staff, "QUOTES_WD", {});
  EXPECT_EQ(r.params.value("COUNT").toInt(), 2);
  EXPECT_EQ(quoteStatus(b1), "W");
  EXPECT_EQ(quoteStatus(x2), "W");
  EXPECT_TRUE(cell("AUCTIONS", {a1}, "BESTBID").isNull());
}

// Guards: the administration of the service is the exchange staff's, and each transaction changes its row.
TEST_F(RfsService, StaffAdministration)
{
  const SessionId trader = login(QStringLiteral("ALPHA_TR1"));
  const SessionId staff = login(QStringLiteral("MAKLER"));
  // The cases share one server and run in order: the firm has to be suspended before it is
  // released again, and the suspension of BETA_TR is kept for the checks after the loop.
  // Parameters left out appear in the keys as the board RFSP or as an empty string, and the
  // USER_PERM case reads a FIRMID that was not sent but belongs to the user.
  const struct
  {
    const char* name;
    QVariantMap params;
    const char* table;
    QVariantList key;
    const char* field;
    QVariant value;
  } cases[] = {
      {"FIRM_PERM",
       {{"FIRMID", "MB0003"}, {"SECCODE", "CNYRUB_TOM"}, {"ACCESS", "T"}},
       "FIRM_PERMS",
       {"MB0003", "RFSP", "CNYRUB_TOM"},
       "ACCESS",
       "T"},
      {"FIRM_PERM", {{"FIRMID", "MB0001"}, {"ACCESS", "T"}}, "FIRM_PERMS", {"MB0001", "RFSP", ""}, "ACCESS", "T"},
      {"USER_PERM",
       {{"USERID", "ALPHA_TR2"}, {"ACCESS", "N"}},
       "USER_PERMS",
       {"ALPHA_TR2", "RFSP", ""},
       "FIRMID",
       "MB0001"},
      {"SET_LIQUIDITY_PROVIDER", {{"USERID", "ALPHA_TR1"}, {"RFSLP", "Y"}}, "USERS", {"ALPHA_TR1"}, "RFSLP", "Y"},
      {"OPR_FIRM_SUSP", {{"FIRMID", "MB0002"}}, "FIRMS", {"MB0002"}, "STATUS", "S"},
      {"OPR_FIRM_UNSUSP", {{"FIRMID", "MB0002"}}, "FIRMS", {"MB0002"}, "STATUS", "A"},
      {"OPR_USER_SUSP", {{"USERID", "BETA_TR"}}, "USERS", {"BETA_TR"}, "STATUS", "S"},
      {"OPR_SEC_SUSP", {{"SECCODE", "KZTRUB_TOM"}}, "SECURITIES", {"RFSP", "KZTRUB_TOM"}, "STATUS", "S"},
      {"TRDTIME_SET",
       {{"TIME", "12:00:00"}, {"SECCODE", "KZTRUB_TOM"}, {"EVENTTYPE", "S"}},
       "TRADETIME",
       {QTime(12, 0), "", "KZTRUB_TOM", "S"},
       "STATUS",
       "N"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The trader sends the same valid parameters first, so the refusal can only be about rights,
    // and the change checked below must come from the staff's call.
    const Reply refused = rfs.execute(trader, c.name, c.params);
    EXPECT_EQ(refused.code, kReplyNoRights) << refused.text.toStdString();
    const Reply r = rfs.execute(staff, c.name, c.params);
    ASSERT_TRUE(r.ok) << r.text.toStdString();
    EXPECT_EQ(cell(c.table, c.key, c.field), c.value);
  }
  // Effects: a suspended user cannot quote; the time event resets; one without board and security is refused.
  const SessionId beta = login(QStringLiteral("BETA_TR"));
  // MB0002 was released inside the loop, so the refusal of this quote comes from the suspension of
  // the user and not of the firm.
  const qlonglong id = start(trader);
  const Reply suspended = rfs.execute(beta, "QUOTE_PLACE", {{"AUCTIONID", id}, {"BUYPRICE", 91.4}});
  EXPECT_TRUE(suspended.text.contains("suspended")) << suspended.text.toStdString();
  EXPECT_TRUE(
      rfs.execute(staff, "TRDTIME_RESET", {{"TIME", "12:00:00"}, {"SECCODE", "KZTRUB_TOM"}, {"EVENTTYPE", "S"}}).ok);
  // A reset removes the event's row; it does not just change its status.
  EXPECT_EQ(rfs.table("TRADETIME")->find({QTime(12, 0), "", "KZTRUB_TOM", "S"}), -1);
  EXPECT_EQ(rfs.execute(staff, "TRDTIME_SET", {{"TIME", "12:00:00"}, {"EVENTTYPE", "S"}}).code, kReplyMissingParam);
  // An access letter the service does not know is a bad parameter, even when sent by staff.
  EXPECT_EQ(rfs.execute(staff, "FIRM_PERM", {{"FIRMID", "MB0001"}, {"ACCESS", "Z"}}).code, kReplyBadParam);
}

// Guards the maker's rights and the main market's suspensions: a maker whose permission on the board is taker-only
// may not quote until it is full again, and a firm suspended on the main market may neither quote nor request here.
TEST_F(RfsService, MakersNeedTheirRightAndMainMarketSuspensionsHold)
{
  const SessionId taker = login(QStringLiteral("ALPHA_TR1"));
  const SessionId maker = login(QStringLiteral("BETA_TR"));
  const SessionId staff = login(QStringLiteral("MAKLER"));
  const qlonglong id = start(taker);
  // Sends the same valid quote each time, so a different answer can only come from the permission
  // or suspension changed in between.
  auto place = [&] {
    return rfs.execute(maker, QStringLiteral("QUOTE_PLACE"),
                       {{"AUCTIONID", id}, {"BUYPRICE", 91.4}, {"SELLPRICE", 91.6}});
  };
  // No security is named, so the permission applies to the firm on the whole board.
  auto perm = [&](const char* access) {
    return rfs.execute(staff, QStringLiteral("FIRM_PERM"),
                       {{"FIRMID", "MB0002"}, {"BOARDID", "RFSP"}, {"ACCESS", access}});
  };
  ASSERT_TRUE(perm("T").ok);
  const Reply takerOnly = place();
  EXPECT_EQ(takerOnly.code, kReplyNoRights) << takerOnly.text.toStdString();
  ASSERT_TRUE(perm("F").ok);
  const Reply full = place();
  EXPECT_TRUE(full.ok) << full.text.toStdString();

  QString error;
  // This session belongs to the main market. The firm is suspended there and nothing is sent to
  // the service, so its refusal shows that it looks at the main market's state.
  const SessionId admin = main.login(QStringLiteral("ADMIN"), QStringLiteral("admin-demo"), &error);
  const QVariantMap beta{{"FIRMID", "MB0002"}, {"MARKETID", "CURR"}};
  ASSERT_TRUE(main.execute(admin, QStringLiteral("OPR_FIRM_SUSP"), beta).ok);
  const Reply suspended = place();
  EXPECT_FALSE(suspended.ok);
  EXPECT_TRUE(suspended.text.contains(QLatin1String("suspended"))) << suspended.text.toStdString();
  ASSERT_TRUE(main.execute(admin, QStringLiteral("OPR_FIRM_UNSUSP"), beta).ok);
  // Releasing the firm on the main market is enough to quote again; the service needs no step of
  // its own.
  EXPECT_TRUE(place().ok);
}
