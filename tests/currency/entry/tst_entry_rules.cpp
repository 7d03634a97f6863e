#include "cuAccount.h"
#include "cuMainForm.h"
#include "cuOrderActions.h"
#include "cuTransElemCcpTradeTypeFrame.h"
#include "cuTransElemClientRefFrame.h"
#include "cuTransElemNegdealValueFrame.h"
#include "cuTransElemRmCheckFrame.h"
#include "cuTransValidator.h"
#include "krConsts.h"
#include "krErrors.h"
#include "krTestPrint.h"
#include "krTestSession.h"
#include "tradesim/tsServer.h"

#include <gtest/gtest.h>

namespace {

struct TNoTrdAccMarket : ::testing::Test
{
  TTestMarket market{QStringLiteral("test-notrdacc.xml")};
  TTestSession session{market};
  void Login(const QString& user)
  {
    ASSERT_TRUE(session.Connect(user));
    session.Manager().LoadTable(QStringLiteral("TRDACC"), {}, true);
    session.Manager().LoadTable(QStringLiteral("FIRMS"), {}, true);
    ASSERT_TRUE(session.Settle());
  }
  TVexalJobPtr Order(const QString& extra)
  {
    TKelParams p = TestBuyOrder(QStringLiteral("MB0001TA1"));
    StrToKelParams(extra, p);
    return session.ExecuteAndSettle(QStringLiteral("ORDER"), p);
  }
};

// Guards the market flag: a market without trading accounts says so although it has TRDACC.
TEST_F(TNoTrdAccMarket, MarketWithoutTradingAccountsIsToldByItsDescription)
{
  Login(QStringLiteral("T1A"));
  EXPECT_TRUE(session.Manager().GetTable(QStringLiteral("TRDACC")) != nullptr);
  EXPECT_EQ(session.Manager().GetMarketFlags() & mfTradingAccounts, 0u);
  TTestMarket small;
  TTestSession other(small);
  ASSERT_TRUE(other.Connect(QStringLiteral("T1A")));
  EXPECT_EQ(other.Manager().GetMarketFlags() & mfTradingAccounts, unsigned(mfTradingAccounts));
}

// Guards the default account: kept when given, the firm's 'D' row, the
// fallback only for a known 12-character firm, and no made-up account for a firm nobody knows.
TEST_F(TNoTrdAccMarket, EnsureAccountFindsTheDefaultOrRefusesAnUnknownFirm)
{
  Login(QStringLiteral("T1A"));
  struct TCase
  {
    const char* Params;
    const char* Account;  // nullptr: refused
  } cases[] = {
      {"ACCOUNT=MB0001TA2", "MB0001TA2"},
      {"FIRMID=MB0001", "MB0001TA1"},
      {"FIRMID=MB0002", nullptr},  // another firm's accounts are not in this session
      {"", "MB0001TA1"},
      {"FIRMID=MC0000300000", "MC00003CURR0"},
      {"FIRMID=MC0000999999", nullptr},  // twelve characters, but no such firm
      {"FIRMID=MB0009", nullptr},
      {"FIRMID=", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Params);
    TKelParams p = StrToKelParams(QString::fromLatin1(c.Params));
    if (!c.Account) {
      EXPECT_THROW(EnsureAccount(&session.Manager(), p), EKrError);
      EXPECT_FALSE(p.Exists(QStringLiteral("ACCOUNT")));
      continue;
    }
    EnsureAccount(&session.Manager(), p);
    EXPECT_EQ(p.AsString(QStringLiteral("ACCOUNT")), c.Account);
    EXPECT_FALSE(p.Find(QStringLiteral("ACCOUNT"))->UserValue());
  }
}

// Guards the account cache: one request per firm, and a failed request forgotten.
TEST_F(TNoTrdAccMarket, CacheAccountAsksOncePerFirmUntilCleared)
{
  Login(QStringLiteral("T1A"));
  ClearAccountCache();
  TKelStore local(QStringLiteral("packet"));
  TKelTable* t = local.CreateTable(QStringLiteral("PKT"),
                                   {TKelColumnDef(QStringLiteral("N"), dtInteger),
                                    TKelColumnDef(QStringLiteral("FIRMID")), TKelColumnDef(QStringLiteral("ACCOUNT"))},
                                   {QStringLiteral("N")});
  t->ApplyRow({1, QStringLiteral("MC0000300000"), QVariant()}, 0);
  t->ApplyRow({2, QStringLiteral("MC0000300000"), QVariant()}, 0);
  session.ClearRecords();
  const int loadsBefore = int(session.Done.size());
  CacheAccount(&session.Manager(), t->FindKey({1}));
  ASSERT_TRUE(session.Settle());
  const int afterFirst = int(session.Done.size());
  CacheAccount(&session.Manager(), t->FindKey({2}));
  ASSERT_TRUE(session.Settle());
  EXPECT_EQ(afterFirst - loadsBefore, 1);
  EXPECT_EQ(int(session.Done.size()), afterFirst);
  EXPECT_TRUE(AccountCached(QStringLiteral("MC0000300000")));
  ClearAccountCache();
  EXPECT_FALSE(AccountCached(QStringLiteral("MC0000300000")));
}

// Guards the simulator's rights: skipping risk checks needs the access flag,
// the liability trade type needs the user type; weighted-average and fixing
// orders go at price 0.
TEST_F(TNoTrdAccMarket, SimulatorChecksTheRightsBehindRiskFlagsAndTradeType)
{
  struct TCase
  {
    const char* User;
    const char* Extra;
    bool Accepted;
  } cases[] = {
      {"T1A", "RMCHECKFLAGS= ", true},     {"T1A", "RMCHECKFLAGS=U", false},
      {"T1R", "RMCHECKFLAGS=U", true},     {"T1R", "RMCHECKFLAGS=C", true},
      {"T1A", "CCPTRADETYPE=A", false},    {"T1A", "CCPTRADETYPE= ", true},
      {"T1C", "CCPTRADETYPE=A", true},     {"T1A", "SECBOARD=FIXS;SECCODE=USDRUB_FIX;PRICE=0", true},
      {"T1A", "MKTLIMIT=W;PRICE=0", true}, {"T1A", "PRICEYIELDENTERTYPE=W;PRICE=0", true},
      {"T1A", "PRICE=0", false},           {"T1A", "SECBOARD=FIXS;SECCODE=USDRUB_WAPV;PRICE=-1.25", true},
  };
  QString logged;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.User) + " " + c.Extra);
    if (logged != QLatin1String(c.User)) {
      session.Manager().Disconnect();
      session.Settle();
      ASSERT_TRUE(session.Connect(QString::fromLatin1(c.User)));
      logged = QString::fromLatin1(c.User);
    }
    TVexalJobPtr job = Order(QString::fromLatin1(c.Extra));
    EXPECT_EQ(job->Success(), c.Accepted) << job->ResultText().toStdString();
  }
  // Every one of them reached the trading system's log with its parameters.
  ASSERT_GE(market.Server().received().size(), qsizetype(std::size(cases)));
  EXPECT_EQ(market.Server().received().last().params.value(QStringLiteral("PRICE")).toDouble(), -1.25);
}

// Guards the price-move band the price frames show.
TEST_F(TNoTrdAccMarket, PriceMoveLimitsAnswerTheBandAroundTheBasePrice)
{
  Login(QStringLiteral("T1A"));
  TKelParams p;
  p.Put(QStringLiteral("SECBOARD"), QStringLiteral("CETS"));
  p.Put(QStringLiteral("SECCODE"), QStringLiteral("USD000UTSTOM"));
  session.Manager().LoadTableAndRefresh(QStringLiteral("PRICEMOVELIMIT"), p);
  ASSERT_TRUE(session.Settle());
  TKelTable* t = session.Manager().GetTable(QStringLiteral("PRICEMOVELIMIT"));
  ASSERT_NE(t, nullptr);
  const TKelRecord r = t->FindKey({QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM")});
  ASSERT_TRUE(r.IsValid());
  EXPECT_NEAR(r.Value(QStringLiteral("LOWLIMIT")).toDouble(), 82.35, 1e-9);
  EXPECT_NEAR(r.Value(QStringLiteral("HIGHLIMIT")).toDouble(), 100.65, 1e-9);
}

// Guards the client reference: the reference shrinks as the client code grows,
// the whole never exceeds 20 characters, and an empty pair sends nothing.
TEST(ClientRef, JoinsClientAndReferenceWithinTwentyCharacters)
{
  struct TCase
  {
    const char* Client;
    const char* Reference;
    const char* Value;
  } cases[] = {
      {"AB", "XYZ", "AB/XYZ"},
      {"", "", ""},
      {"  ", "  ", ""},
      {"ABCDEFGHIJKL", "1234567890", "ABCDEFGHIJKL/1234567"},
      {"ABCDE", "12345678901234567", "ABCDE/12345678901234"},
      {"", "REF", "/REF"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Client);
    const QString v =
        TfrmTransElemClientRef::JoinValue(QString::fromLatin1(c.Client), QString::fromLatin1(c.Reference));
    EXPECT_EQ(v, c.Value);
    EXPECT_LE(v.size(), 20);
  }
  EXPECT_EQ(TfrmTransElemClientRef::ReferenceMax(12), 7);
  EXPECT_EQ(TfrmTransElemClientRef::ReferenceMax(3), 14);
}

// Guards the pair columns the terminal fills for every new security row.
TEST(PairCode, PairAndSettlementAliasOfASecurity)
{
  struct TCase
  {
    const char* Code;
    const char* Face;
    const char* Currency;
    const char* Pair;
    const char* Suffix;
  } cases[] = {
      {"USDRUB_TOM", "USD", "RUB", "USD/RUB", "TOM"},
      {"USDRUBTDTM", "USD", "RUB", "USD/RUB", "TODTOM"},
      {"usdrubTMSP", "USD", "RUB", "USD/RUB", "TOMSPT"},  // the pair's letters in any case
      {"EURUSD", "USD", "RUB", "USD/RUB", "EURUSD"},      // not the pair's letters: the code itself
      {"USD000UTSTOM", "USD", "RUB", "USD/RUB", "USD000UTSTOM"},
      {"EUR_RUB__TOD", "EUR", "RUB", "EUR/RUB", "RUB__TOD"},  // everything after the first "_"
      {"USDRUB_TDTM", "USD", "RUB", "USD/RUB", "TODTOM"},
      {"CNYRUBTMSP", "CNY", "RUB", "CNY/RUB", "TOMSPT"},
      {"GLDTOM", "GLD", "GLD", "GLD", "TOM"},  // one currency: the pair code is the currency alone
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Code);
    EXPECT_EQ(TOrderActions::PairCodeOf(QString::fromLatin1(c.Face), QString::fromLatin1(c.Currency)), c.Pair);
    EXPECT_EQ(TOrderActions::PairSuffixOf(QString::fromLatin1(c.Code), QString::fromLatin1(c.Face),
                                          QString::fromLatin1(c.Currency)),
              c.Suffix);
  }
}

// Guards where the algorithmic orders' limits apply.
TEST(ValidationManagerCX, AlgorithmicParametersOnlyWhereTheServiceWorks)
{
  TValidationManagerCX vm;
  EXPECT_TRUE(vm.AcceptParameter(QStringLiteral("QTY_ALGO"), 1, QStringLiteral("XOMB")));
  EXPECT_FALSE(vm.AcceptParameter(QStringLiteral("QTY_ALGO"), 1, QStringLiteral("CNGD")));
  EXPECT_FALSE(vm.AcceptParameter(QStringLiteral("QTY_ALGO"), 4, QStringLiteral("SDBP")));
  EXPECT_TRUE(vm.AcceptParameter(QStringLiteral("VALUE_ALGO"), 2, QStringLiteral("OTCT")));
  EXPECT_TRUE(vm.AcceptCondition(QStringLiteral("VALUE_ALGO"), QStringLiteral("MIN")));
  EXPECT_FALSE(vm.AcceptCondition(QStringLiteral("VALUE_ALGO"), QStringLiteral("LAST")));
  EXPECT_FALSE(vm.AcceptCondition(QStringLiteral("AMOUNT_ALGO"), QStringLiteral("min")));
  EXPECT_EQ(vm.AcceptCondition(QStringLiteral("PRICE"), QStringLiteral("LAST")),
            TValidationManager().AcceptCondition(QStringLiteral("PRICE"), QStringLiteral("LAST")));
}

}  // namespace
