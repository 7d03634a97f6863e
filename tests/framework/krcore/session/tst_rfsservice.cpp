/*
 * Drives an in-process demo market whose RFS service has its own server object, log and tables
 * beside the main session's. The first test takes one auction through its life with two clients:
 * each step executes a transaction, settles the sender to get its reply, then settles the other
 * client before reading the streamed rows from its store. The second sends prefixed names through
 * the session manager and uses the request logs of both servers to prove where each one went. The
 * auxiliary connection has to be registered before the main session connects, because it opens and
 * closes with that session.
 */
#include "krTestPrint.h"
#include "krTestSession.h"

#include "krConsts.h"
#include "qwData.h"
#include "tradesim/tsServer.h"

#include <gtest/gtest.h>

// Guards: the terminal's auxiliary connection and another user's bare service client act on one service: an
// anonymous request reaches the maker without its taker, the maker's quote reaches the taker's store as best
// prices and quote book, and the take lands the trade in both stores through the streamed changes.
TEST(RfsServiceSession, TakerAndMakerThroughTheirClients)
{
  TTestMarket market(QStringLiteral("demo.xml"));
  TTestSession taker(market, kConnKindEmbedded);
  TTestAuxiliaryConnection aux(taker, QStringLiteral("RFS"), QStringLiteral("IFC_RFSCUR"));
  TQorClient& rfs = aux.Client();
  TKelStore& rfsStore = aux.Store();
  ASSERT_TRUE(taker.Connect(QStringLiteral("ALPHA_TR1"), QStringLiteral("alpha_tr1-demo")));
  ASSERT_EQ(rfs.GetState(), csConnected);
  TTestServiceClient maker(market, QStringLiteral("IFC_RFSCUR"));
  ASSERT_TRUE(maker.Connect(QStringLiteral("BETA_TR"), QStringLiteral("beta_tr-demo")));
  // These loads pass no callback and are not complete ones, so their rows may come after
  // completion; the Settle calls below cover both. The maker skips QUOTEBOOK because only the
  // taker's book is checked.
  for (const char* t : {"AUCTIONS", "QUOTEBOOK", "TRADES"})
    rfs.LoadTable(QLatin1String(t), {}, false);
  maker.Client().LoadTable(QStringLiteral("AUCTIONS"), {}, false);
  maker.Client().LoadTable(QStringLiteral("TRADES"), {}, false);
  ASSERT_TRUE(taker.Settle());
  ASSERT_TRUE(maker.Settle());

  // Execute returns before the reply is in, so the job's result is read only after Settle.
  TVexalJobPtr start =
      rfs.Execute(QStringLiteral("AUCTION_START"),
                  StrToKelParams(QStringLiteral(
                      "SECCODE=USD000000TOD;QUANTITY=1000000;DURATION=30;ACCOUNT=MB0001TA1;ANONYMOUS=Y")));
  ASSERT_TRUE(taker.Settle());
  ASSERT_TRUE(start->Success()) << start->ResultText().toStdString();
  ASSERT_TRUE(maker.Settle());
  const QStringList cols{QStringLiteral("STATUS"), QStringLiteral("FIRMID"), QStringLiteral("ALIAS")};
  // Both stores hold the same auction, but FIRMID differs: the taker sees its own MB0001, while
  // the maker gets null, shown as <null>.
  EXPECT_EQ(TableSnapshot(rfsStore.FindTable(QStringLiteral("AUCTIONS")), cols), QStringList{"A|MB0001|Anonymous"});
  EXPECT_EQ(TableSnapshot(maker.Store().FindTable(QStringLiteral("AUCTIONS")), cols),
            QStringList{"A|<null>|Anonymous"});

  // The start request carries no auction id, so it is read from the streamed row for the quote and
  // the take to name.
  const QString id = TableSnapshot(rfsStore.FindTable(QStringLiteral("AUCTIONS")), {QStringLiteral("AUCTIONID")})[0];
  TVexalJobPtr quote =
      maker.ExecuteAndSettle(QStringLiteral("QUOTE_PLACE"),
                             StrToKelParams(QStringLiteral("AUCTIONID=%1;BUYPRICE=91.41;SELLPRICE=91.46").arg(id)));
  ASSERT_TRUE(quote->Success()) << quote->ResultText().toStdString();
  ASSERT_TRUE(taker.Settle());
  EXPECT_EQ(TableSnapshot(rfsStore.FindTable(QStringLiteral("AUCTIONS")),
                          {QStringLiteral("BESTBID"), QStringLiteral("BESTOFFER")}),
            QStringList{"91.41|91.46"});
  // One QUOTE_PLACE with two prices becomes two book rows, one per side: buy 91.41 and sell 91.46.
  EXPECT_EQ(TableSnapshot(rfsStore.FindTable(QStringLiteral("QUOTEBOOK")),
                          {QStringLiteral("BUYSELL"), QStringLiteral("PRICE")}),
            QStringList({"B|91.41", "S|91.46"}));

  // The side is the taker's: buying means hitting the maker's SELLPRICE, so PRICE is 91.46 and not
  // 91.41.
  TVexalJobPtr take = rfs.Execute(QStringLiteral("AUCTION_TAKE"),
                                  StrToKelParams(QStringLiteral("AUCTIONID=%1;BUYSELL=B;PRICE=91.46").arg(id)));
  ASSERT_TRUE(taker.Settle());
  ASSERT_TRUE(take->Success()) << take->ResultText().toStdString();
  ASSERT_TRUE(maker.Settle());
  const QStringList tradeCols{QStringLiteral("BUYSELL"), QStringLiteral("FIRMID"), QStringLiteral("PRICE")};
  // Each store shows the trade from its own side: B for MB0001 here, S for MB0002 in the maker's,
  // at the same price.
  EXPECT_EQ(TableSnapshot(rfsStore.FindTable(QStringLiteral("TRADES")), tradeCols), QStringList{"B|MB0001|91.46"});
  EXPECT_EQ(TableSnapshot(maker.Store().FindTable(QStringLiteral("TRADES")), tradeCols), QStringList{"S|MB0002|91.46"});
  // The take ends the whole quote, so the untouched bid at 91.41 leaves the book along with the
  // offer.
  EXPECT_TRUE(TableSnapshot(rfsStore.FindTable(QStringLiteral("QUOTEBOOK")), {QStringLiteral("PRICE")}).isEmpty());
  taker.Manager().Disconnect();
}

// Guards: a name prefixed with an auxiliary store's name (any case) goes as the plain name through that
// connection and is told apart from the main session's; an unknown prefix, or the connection down, fails
// "not connected" and nothing reaches the main session.
TEST(RfsServiceSession, StorePrefixRoutesToTheAuxiliaryConnection)
{
  TTestMarket market(QStringLiteral("demo.xml"));
  TTestSession session(market, kConnKindEmbedded);
  TTestAuxiliaryConnection aux(session, QStringLiteral("RFS"), QStringLiteral("IFC_RFSCUR"));
  TQorClient& rfs = aux.Client();
  ASSERT_TRUE(session.Connect(QStringLiteral("ALPHA_TR1"), QStringLiteral("alpha_tr1-demo")));
  // The service keeps a request log separate from the main server's, which lets the checks below
  // tell the two routes apart.
  tradesim::Server& rfsServer = *market.Server().service(QStringLiteral("IFC_RFSCUR"));
  const TKelParams start =
      StrToKelParams(QStringLiteral("SECCODE=USD000000TOD;QUANTITY=1000000;DURATION=30;ACCOUNT=MB0001TA1"));

  EXPECT_EQ(session.Manager().ClientFor(QStringLiteral("rfs:AUCTION_START")), &rfs);
  EXPECT_EQ(session.Manager().ClientFor(QStringLiteral("ORDER")), &session.Client());
  // QUOTES_WD exists only in the service, so finding it without the prefix would mean the two
  // catalogues had been mixed.
  EXPECT_TRUE(session.Manager().HasTransaction(QStringLiteral("RFS:QUOTES_WD")));
  EXPECT_FALSE(session.Manager().HasTransaction(QStringLiteral("QUOTES_WD")));
  EXPECT_TRUE(session.Manager().HasTable(QStringLiteral("rfs"), QStringLiteral("AUCTIONS")));
  EXPECT_FALSE(session.Manager().HasTable(QString(), QStringLiteral("AUCTIONS")));

  const struct
  {
    QString name;
    bool ok;
  } cases[] = {{QStringLiteral("RFS:AUCTION_START"), true},
               {QStringLiteral("rfs:AUCTION_START"), true},
               {QStringLiteral("ALGO:AUCTION_START"), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    // Both logs are emptied on each pass; otherwise the second case would count 2 requests where 1
    // is expected.
    market.Server().clearReceived();
    rfsServer.clearReceived();
    TVexalJobPtr job = session.ExecuteAndSettle(c.name, start);
    EXPECT_EQ(job->Success(), c.ok) << job->ResultText().toStdString();
    EXPECT_TRUE(market.Server().received().isEmpty());
    EXPECT_EQ(rfsServer.received().size(), c.ok ? 1 : 0);
    if (c.ok) {
      // The service receives the name with its prefix removed, whichever case the prefix was
      // written in.
      EXPECT_EQ(rfsServer.received().first().name, QStringLiteral("AUCTION_START"));
    } else {
      EXPECT_EQ(job->ResultCode(), rcNotConnected);
    }
  }
  // The same through a dialog's path (waited for), and with the connection down.
  rfs.Disconnect();
  TVexalJobPtr down = session.Manager().ExecuteAndWait(QStringLiteral("RFS:AUCTION_START"), start);
  EXPECT_FALSE(down->Success());
  EXPECT_EQ(down->ResultCode(), rcNotConnected);
  // Plain ORDER resolves to the main client above, so this would show up there if an unknown
  // prefix were simply dropped.
  TVexalJobPtr unknown = session.Manager().ExecuteAndWait(QStringLiteral("XYZ:ORDER"), start);
  EXPECT_EQ(unknown->ResultCode(), rcNotConnected);
  EXPECT_TRUE(unknown->ResultText().contains(QStringLiteral("not connected"), Qt::CaseInsensitive));
  // The main log was last cleared at the start of the ALGO pass, so this covers that pass and both
  // waited calls.
  EXPECT_TRUE(market.Server().received().isEmpty());
  session.Manager().Disconnect();
}
