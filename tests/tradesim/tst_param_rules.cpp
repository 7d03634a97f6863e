/*
 * Sends requests with one deliberately unacceptable value to a demo market and its services, and
 * checks the reply code and its wording; where row counts are compared, it also checks that
 * nothing was stored. Order and Transfer build the market requests, into which a test merges the
 * value it is about. Login opens the session that execute takes, and the tests log in to each
 * service separately from the market. Refusals are paired with a request carrying an acceptable
 * value, so a server that refused everything would fail too.
 */
#include "tsTestMarket.h"

using namespace tradesim;

namespace {

// Must agree with how the demo market sets up its users, or Login fails for every test here.
QString Pass(const QString& user) { return user.toLower() + QStringLiteral("-demo"); }

// GoogleTest constructs the fixture anew for each test, so rows stored by one test do not disturb
// the counts taken in another.
class ParamRules : public ::testing::Test
{
protected:
  ParamRules() : main(tstest::demoMarket(), ServerOptions{false}) {}
  // Takes the server as an argument because services need their own login. The check is not fatal:
  // after a failed login the test continues with session 0, and later failures may only be a
  // consequence.
  static SessionId Login(Server& s, const QString& user)
  {
    QString error;
    const SessionId id = s.login(user, Pass(user), &error);
    EXPECT_NE(id, 0) << error.toStdString();
    return id;
  }
  static QVariantMap Order(const QVariantMap& extra = {})
  {
    QVariantMap p{{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", "B"}, {"PRICE", 90.0},
                  {"QUANTITY", 1},      {"ACCOUNT", "MB0001TA1"}};
    // Merging a map replaces keys already present, so Order({{"PRICE", 0.01}}) carries 0.01 and
    // not 90.0, while new keys such as MKTLIMIT are added.
    p.insert(extra);
    return p;
  }
  // Both accounts carry the MB0001 prefix. As in Order, values in extra win over the defaults.
  static QVariantMap Transfer(const QVariantMap& extra = {})
  {
    QVariantMap p{{"SECBOARD", "TRAN"},     {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", "S"},
                  {"ACCOUNT", "MB0001TA1"}, {"CPACCOUNT", "MB0001TA2"},  {"QUANTITY", 1}};
    p.insert(extra);
    return p;
  }
  int Rows(const Server& s, const char* table) const { return s.table(QLatin1String(table))->size(); }

  Server main;
};

}  // namespace

// Guards the coded parameters: a letter the trading system does not know (a packet line "-1e308" split into the
// order's flags, a stray risk-check or transfer-type letter) is refused and books nothing; the known ones pass.
TEST_F(ParamRules, UnknownCodeLettersAreRefused)
{
  const SessionId alpha = Login(main, QStringLiteral("ALPHA_TR1"));
  struct TCase
  {
    const char* name;
    const char* transaction;
    QVariantMap params;
  } refused[] = {
      {"MKTLIMIT", "ORDER", Order({{"MKTLIMIT", "-"}})},
      {"SPLITFLAG", "ORDER", Order({{"SPLITFLAG", "1"}})},
      {"IMMCANCEL", "ORDER", Order({{"IMMCANCEL", "e"}})},
      {"PRICEYIELDENTERTYPE", "ORDER", Order({{"PRICEYIELDENTERTYPE", "308"}})},
      {"the whole line in one flag", "ORDER", Order({{"MKTLIMIT", "-1e308"}})},
      {"RMCHECKFLAGS", "COMPLEX_TRANSFER", Transfer({{"RMCHECKFLAGS", "Z"}})},
      {"TRANSFERTYPE", "COMPLEX_TRANSFER", Transfer({{"TRANSFERTYPE", "Q"}})},
  };
  // Counted before the loop, so one comparison after it covers all the refused requests together.
  const int orders = Rows(main, "ORDERS"), transfers = Rows(main, "SECTRANSFERS");
  for (const TCase& c : refused) {
    SCOPED_TRACE(c.name);
    const Reply r = main.execute(alpha, QLatin1String(c.transaction), c.params);
    EXPECT_EQ(r.code, kReplyBadParam) << r.text.toStdString();
    // Said in words: the setting, not the field's name.
    EXPECT_TRUE(r.text.contains("is not one the trading system knows")) << r.text.toStdString();
    // Walks the whole request, defaults included, not just the bad field. The search is
    // case-sensitive: "price" in the reply is fine, "PRICE" is not.
    for (auto it = c.params.begin(); it != c.params.end(); ++it)
      EXPECT_FALSE(r.text.contains(it.key())) << r.text.toStdString();
  }
  EXPECT_EQ(Rows(main, "ORDERS"), orders);
  EXPECT_EQ(Rows(main, "SECTRANSFERS"), transfers);

  // Sets all four order flags at once; a blank IMMCANCEL counts as a known value.
  const Reply known =
      main.execute(alpha, QStringLiteral("ORDER"),
                   Order({{"MKTLIMIT", "L"}, {"SPLITFLAG", "S"}, {"IMMCANCEL", " "}, {"PRICEYIELDENTERTYPE", "P"}}));
  EXPECT_TRUE(known.ok) << known.text.toStdString();
}

// Guards the client code: an entry for one firm names a client of that firm; another firm's client is refused as an
// unknown one, in the market and in its services alike, and the firm's own client passes.
TEST_F(ParamRules, AnotherFirmsClientCodeIsRefused)
{
  const SessionId alpha = Login(main, QStringLiteral("ALPHA_TR1"));
  Server& rfs = *main.service(QStringLiteral("IFC_RFSCUR"));
  Server& algo = *main.service(QStringLiteral("IFC_AlgoCUR"));
  const SessionId rfsAlpha = Login(rfs, QStringLiteral("ALPHA_TR1"));
  const SessionId algoAlpha = Login(algo, QStringLiteral("ALPHA_TR1"));
  const QVariantMap auction{{"SECCODE", "USD000000TOD"},
                            {"QUANTITY", 1000000},
                            {"DURATION", 30},
                            {"ACCOUNT", "MB0001TA1"},
                            {"DIRECTION", " "}};
  // STOPTIME is taken from the market's own clock plus 600 seconds, so it does not depend on when
  // the test is run.
  const QVariantMap twap{{"SECBOARD", "XOMB"},       {"SECCODE", "USD000UTSTOM"},
                         {"BUYSELL", "B"},           {"ACCOUNT", "MB0001TA1"},
                         {"QUANTITY", 100},          {"MKTLIMIT", "L"},
                         {"PRICELIMIT", 91.7},       {"PRICESHIFTENTRYTYPE", " "},
                         {"STARTENTRYTYPE", "C"},    {"STOPTIME", main.systemDateTime().addSecs(600).time().toString()},
                         {"INTERVALENTRYTYPE", "N"}, {"ORDERSCOUNT", 10},
                         {"RANDOMCOEF", 0.0}};
  // Server and session travel together in each case, since the session was opened on that
  // particular server.
  struct TCase
  {
    const char* name;
    Server* server;
    SessionId session;
    const char* transaction;
    QVariantMap params;
  } cases[] = {
      {"order", &main, alpha, "ORDER", Order()},
      {"swap order", &main, alpha, "ORDER_SWAP", Order({{"SECCODE", "USD000TODTOM"}, {"PRICE", 0.01}})},
      {"transfer", &main, alpha, "COMPLEX_TRANSFER", Transfer()},
      {"request for stream", &rfs, rfsAlpha, "AUCTION_START", auction},
      {"TWAP packet", &algo, algoAlpha, "ALGOORDER_TWAP", twap},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    QVariantMap foreign = c.params;
    foreign["CLIENTCODE"] = "B00001";  // Beta's client
    const Reply r = c.server->execute(c.session, QLatin1String(c.transaction), foreign);
    EXPECT_EQ(r.code, kReplyNotFound) << r.text.toStdString();
    EXPECT_EQ(r.text, "Client code B00001 of firm MB0001 not found");
    QVariantMap own = c.params;
    own["CLIENTCODE"] = "C00001";
    const Reply ok = c.server->execute(c.session, QLatin1String(c.transaction), own);
    // Success is not required here: the request may still be refused for another reason, as long
    // as the client code is not the cause.
    EXPECT_NE(ok.code, kReplyNotFound) << ok.text.toStdString();
    EXPECT_FALSE(ok.text.contains("Client code")) << ok.text.toStdString();
  }
}

// Guards a service's amounts: a quantity or price beyond the column it is stored in is refused as the market refuses
// its own (in words, with the column's digits), and nothing is stored; a quantity within the column passes.
TEST_F(ParamRules, ServiceNumbersFitTheirColumns)
{
  Server& rfs = *main.service(QStringLiteral("IFC_RFSCUR"));
  const SessionId taker = Login(rfs, QStringLiteral("ALPHA_TR1"));
  const int auctions = Rows(rfs, "AUCTIONS");
  // The first two values have 19 digits. 1e16 has 17 and is the smallest whole number that no
  // longer fits in 16, so it tests the limit itself.
  for (const qlonglong qty : {std::numeric_limits<qlonglong>::max(), qlonglong(1) << 62, qlonglong(1e16)}) {
    SCOPED_TRACE(qty);
    const Reply r = rfs.execute(taker, QStringLiteral("AUCTION_START"),
                                {{"SECCODE", "USD000000TOD"},
                                 {"QUANTITY", qty},
                                 {"DURATION", 30},
                                 {"ACCOUNT", "MB0001TA1"},
                                 {"DIRECTION", " "}});
    EXPECT_EQ(r.code, kReplyBadParam) << r.text.toStdString();
    EXPECT_TRUE(r.text.startsWith("The quantity ")) << r.text.toStdString();
    EXPECT_TRUE(r.text.endsWith("is more than the service keeps (16 digits)")) << r.text.toStdString();
  }
  EXPECT_EQ(Rows(rfs, "AUCTIONS"), auctions);
  // 1e15 has exactly 16 digits and must fit. The AUCTIONID in this reply is needed by the quote
  // below, so a failure here would spoil that check as well.
  const Reply within = rfs.execute(taker, QStringLiteral("AUCTION_START"),
                                   {{"SECCODE", "USD000000TOD"},
                                    {"QUANTITY", qlonglong(1e15)},
                                    {"DURATION", 30},
                                    {"ACCOUNT", "MB0001TA1"},
                                    {"DIRECTION", " "}});
  EXPECT_TRUE(within.ok) << within.text.toStdString();

  const SessionId maker = Login(rfs, QStringLiteral("BETA_TR"));
  // 1e300 is still a finite double, so it arrives as a valid number that is merely too large. The
  // sell price is ordinary, which leaves the buy price as the one the reply must name.
  const Reply quote =
      rfs.execute(maker, QStringLiteral("QUOTE_PLACE"),
                  {{"AUCTIONID", within.params.value("AUCTIONID")}, {"BUYPRICE", 1e300}, {"SELLPRICE", 92.0}});
  EXPECT_EQ(quote.code, kReplyBadParam) << quote.text.toStdString();
  EXPECT_TRUE(quote.text.startsWith("The buy price ")) << quote.text.toStdString();
}
