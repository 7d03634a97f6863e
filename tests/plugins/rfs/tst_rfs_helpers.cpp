#include "krTestPrint.h"
#include "krTestSession.h"

#include "krQorClient.h"
#include "krRFSHelpers.h"
#include "qwVariant.h"

#include <gtest/gtest.h>

namespace {

// A session on the demo market as a liquidity provider with the RFS connection, its store configured from the
// package's resource, and the storage of that connection on a clock the test steps.
class RfsHelpers : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(fSession.Connect(QStringLiteral("BETA_TR"), QStringLiteral("beta_tr-demo")));
    ASSERT_EQ(fAux.Client().GetState(), csConnected);
    ASSERT_TRUE(fTaker.Connect(QStringLiteral("ALPHA_TR1"), QStringLiteral("alpha_tr1-demo")));
    for (const char* t : {"SECURITIES", "AUCTIONS", "QUOTES"})
      fAux.Client().LoadTable(QLatin1String(t), {}, false);
    ASSERT_TRUE(fSession.Settle());
    fNow = fAux.Client().SystemDateTime();
    fStorage = std::make_unique<TRfsStorage>(&fAux.Store(), &fSession.Manager(), false, [this] { return fNow; });
  }
  void TearDown() override
  {
    fStorage.reset();
    fSession.Manager().Disconnect();
  }
  // An auction of ALPHA_TR1's; answers its id.
  qint64 StartAuction(const QString& params)
  {
    TVexalJobPtr job = fTaker.ExecuteAndSettle(QStringLiteral("AUCTION_START"), StrToKelParams(params));
    EXPECT_TRUE(job->Success()) << job->ResultText().toStdString();
    EXPECT_TRUE(fSession.Settle());
    // "Request for Stream #<id> started"
    const QString text = job->ResultText();
    return text.section(QLatin1Char('#'), 1).section(QLatin1Char(' '), 0, 0).toLongLong();
  }
  TKelRecord Auction(qint64 id)
  {
    TKelTable* t = fAux.Store().FindTable(QStringLiteral("AUCTIONS"));
    return t->FindKey({QVariant(id)});
  }

  TTestMarket fMarket{QStringLiteral("demo.xml")};
  TTestSession fSession{fMarket, kConnKindEmbedded};
  TTestAuxiliaryConnection fAux{fSession, QStringLiteral("RFS"), QStringLiteral("IFC_RFSCUR")};
  TTestServiceClient fTaker{fMarket, QStringLiteral("IFC_RFSCUR")};
  QDateTime fNow;
  std::unique_ptr<TRfsStorage> fStorage;
};

}  // namespace

// Guards: the securities' rules read from the wrong columns: the minimum falls back to the lot without MINQTY
// (and is 1 without a security), grams and ounces are told apart, the second settlement date and the flags.
TEST_F(RfsHelpers, SecurityRules)
{
  TRfsSecsTable* secs = fStorage->Securities();
  ASSERT_TRUE(secs->HasTable());
  const struct
  {
    const char* Code;
    qint64 Min;
    bool Metal, Ounce, Swap, ExtMaker, Date2;
    const char* AmountText;
  } cases[] = {{"USD000000TOD", 10000, false, false, false, false, false, "5"},
               {"USD000TODTOM", 10000, false, false, true, false, true, "5"},
               {"CNYRUB_TOM", 1, false, false, false, false, false, "5"},
               {"GLDRUB_TOM", 100, true, false, false, false, false, "5 g"},
               {"XAURUB_TOM", 1, true, true, false, false, false, "5 oz"},
               {"EUR_RUB__TOM", 10000, false, false, false, true, false, "5"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Code);
    const TKelRecord row = secs->Find(QLatin1String(c.Code));
    ASSERT_TRUE(row.IsValid());
    EXPECT_EQ(secs->GetMinValue(row), c.Min);
    EXPECT_EQ(TRfsSecsTable::GetMaxValue(row), 10000000000LL);
    EXPECT_EQ(secs->IsMetal(row), c.Metal);
    EXPECT_EQ(secs->IsOunce(row), c.Ounce);
    EXPECT_EQ(secs->IsSwap(row), c.Swap);
    EXPECT_EQ(secs->IsExtMaker(row), c.ExtMaker);
    QDate d2;
    EXPECT_EQ(secs->GetSettleDate2(row, d2), c.Date2);
    EXPECT_EQ(RfsAmountText(QStringLiteral("5"), row), QLatin1String(c.AmountText));
  }
  EXPECT_EQ(secs->GetMinValue(TKelRecord()), 1);
  EXPECT_FALSE(secs->Find(QStringLiteral("NOSUCHCODE")).IsValid());
}

// Guards: AMOUNT and TIMELEFT left as the trading system sends them: the amount is the quantity in units, the
// remaining time runs on the service's clock, stays at zero once the end has passed and is empty when the
// auction is not active.
TEST_F(RfsHelpers, AmountAndTimeLeftOnTheServiceClock)
{
  const qint64 id = StartAuction(QStringLiteral("SECCODE=USD000000TOD;QUANTITY=3000000;DURATION=30"));
  TKelRecord row = Auction(id);
  ASSERT_TRUE(row.IsValid());
  EXPECT_EQ(VarToDouble(row.Value(QStringLiteral("AMOUNT"))), 3000000.0);
  const QDateTime end = row.Value(QStringLiteral("ENDTIME")).toDateTime();
  const struct
  {
    int SecondsBeforeEnd;
    QTime Left;
  } steps[] = {{20, QTime(0, 0, 20)}, {1, QTime(0, 0, 1)}, {-5, QTime(0, 0)}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.SecondsBeforeEnd);
    fNow = end.addSecs(-s.SecondsBeforeEnd);
    fStorage->Auctions()->UpdateTimes();
    EXPECT_EQ(Auction(id).Value(QStringLiteral("TIMELEFT")).toTime(), s.Left);
  }
  TVexalJobPtr cancel =
      fTaker.ExecuteAndSettle(QStringLiteral("AUCTION_CANCEL"), StrToKelParams(QStringLiteral("AUCTIONID=%1").arg(id)));
  ASSERT_TRUE(cancel->Success()) << cancel->ResultText().toStdString();
  ASSERT_TRUE(fSession.Settle());
  EXPECT_EQ(Auction(id).Value(QStringLiteral("STATUS")).toString(), QStringLiteral("C"));
  EXPECT_TRUE(VarIsClear(Auction(id).Value(QStringLiteral("TIMELEFT"))));
}

// Guards: the own-quote search finding another auction's quote or ignoring the status: an open quote is found by
// status 'O' and without a status, and not by another status or another auction.
TEST_F(RfsHelpers, FindMakerQuoteByAuctionAndStatus)
{
  const qint64 id = StartAuction(QStringLiteral("SECCODE=USD000000TOD;QUANTITY=1000000;DURATION=30"));
  const qint64 other = StartAuction(QStringLiteral("SECCODE=CNYRUB_TOM;QUANTITY=1000000;DURATION=30"));
  TVexalJobPtr quote = fSession.Manager().ExecuteAndWait(
      QStringLiteral("RFS:QUOTE_PLACE"),
      StrToKelParams(QStringLiteral("AUCTIONID=%1;BUYPRICE=91.41;SELLPRICE=91.46").arg(id)));
  ASSERT_TRUE(quote->Success()) << quote->ResultText().toStdString();
  ASSERT_TRUE(fSession.Settle());
  TRfsQuotesTable* quotes = fStorage->Quotes();
  EXPECT_TRUE(quotes->FindMakerQuote(id, QLatin1Char('O')).IsValid());
  EXPECT_TRUE(quotes->FindMakerQuote(id).IsValid());
  EXPECT_FALSE(quotes->FindMakerQuote(id, QLatin1Char('E')).IsValid());
  EXPECT_FALSE(quotes->FindMakerQuote(other).IsValid());
  TVexalJobPtr wd = fSession.Manager().ExecuteAndWait(QStringLiteral("RFS:QUOTES_WD"),
                                                      StrToKelParams(QStringLiteral("AUCTIONID=%1").arg(id)));
  ASSERT_TRUE(wd->Success()) << wd->ResultText().toStdString();
  ASSERT_TRUE(fSession.Settle());
  EXPECT_FALSE(quotes->FindMakerQuote(id, QLatin1Char('O')).IsValid());
  EXPECT_TRUE(quotes->FindMakerQuote(id).IsValid());
}

// Guards: an older storage freed after a newer one was made taking the live one's instance with it.
TEST_F(RfsHelpers, OnlyTheCurrentStorageClearsTheInstance)
{
  EXPECT_EQ(TRfsStorage::Instance(), fStorage.get());
  auto newer = std::make_unique<TRfsStorage>(&fAux.Store(), &fSession.Manager(), false);
  EXPECT_EQ(TRfsStorage::Instance(), newer.get());
  fStorage.reset();
  EXPECT_EQ(TRfsStorage::Instance(), newer.get());
  newer.reset();
  EXPECT_EQ(TRfsStorage::Instance(), nullptr);
  // Without a storage amounts carry no unit.
  EXPECT_EQ(RfsAmountText(QStringLiteral("5"), TKelRecord()), QStringLiteral("5"));
}
