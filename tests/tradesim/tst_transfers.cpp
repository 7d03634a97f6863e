#include "tsTestMarket.h"

using namespace tradesim;

namespace {

// The demo market, parsed once; each test gets a fresh server over a copy,
// optionally with rows of its own.
const Market& demoMarket()
{
  static const Market m = Market::load(tstest::marketPath("demo.xml"));
  return m;
}

// A field of the first row of a table whose fields equal the given values.
QVariant findValue(const Table* t, const QVariantMap& where, const QString& field)
{
  for (int i = 0; t && i < t->size(); ++i) {
    bool all = true;
    for (auto it = where.begin(); it != where.end() && all; ++it)
      all = t->value(i, it.key()).toString() == it.value().toString();
    if (all)
      return t->value(i, field);
  }
  return QVariant();
}

class Transfers : public ::testing::Test
{
protected:
  // Plans the bank account position of MB0001 in USD (the single limit of its accounts).
  void SetLimit(double usd)
  {
    fMarket = demoMarket();
    for (Table& t : fMarket.tables)
      if (t.desc().name == QLatin1String("POSITIONS"))
        for (int i = 0; i < t.size(); ++i)
          if (t.value(i, "FIRMID") == "MB0001" && t.value(i, "CURRCODE") == "USD") {
            Row r = *t.row(i);
            r[t.desc().indexOf("PLANNEDPOS")] = usd;
            t.replace(i, r);
          }
    fServer = std::make_unique<Server>(fMarket, ServerOptions{false});
  }
  Server& S()
  {
    if (!fServer)
      fServer = std::make_unique<Server>(demoMarket(), ServerOptions{false});
    return *fServer;
  }
  SessionId Login(const QString& user)
  {
    QString error;
    const SessionId s = S().login(user, user.toLower() + QStringLiteral("-demo"), &error);
    EXPECT_NE(s, 0) << error.toStdString();
    return s;
  }
  double Balance(const QString& account, const QString& asset = QStringLiteral("USD"))
  {
    return findValue(S().table("ACCOUNT_BALANCE"), {{"TRDACCID", account}, {"SECCODE", asset}}, "PLANNEDBAL")
        .toDouble();
  }
  double Position(const QString& firm, const QString& asset)
  {
    return findValue(S().table("POSITIONS"), {{"FIRMID", firm}, {"CURRCODE", asset}, {"BANKACCID", firm + "BA1"}},
                     "PLANNEDPOS")
        .toDouble();
  }
  static QVariantMap Transfer(const char* board, const char* bs, const QVariantMap& amount,
                              const char* account = "MB0001TA1", const char* cpAccount = "MB0001TA2")
  {
    QVariantMap p{{"SECBOARD", board},
                  {"SECCODE", "USD000UTSTOM"},
                  {"BUYSELL", bs},
                  {"ACCOUNT", account},
                  {"CPACCOUNT", cpAccount}};
    p.insert(amount);
    return p;
  }

  Market fMarket;
  std::unique_ptr<Server> fServer;
};

}  // namespace

// Guards: a transfer moves the asset between the two accounts in the right
// direction and writes both sides with the same information.
TEST_F(Transfers, WithdrawalMovesTheAssetAndWritesBothSides)
{
  const SessionId s = Login("ALPHA_TR1");
  const double before = Balance("MB0001TA1");
  const Reply r = S().execute(s, "COMPLEX_TRANSFER", Transfer("CETS", "S", {{"QUANTITY", 2}}));
  ASSERT_TRUE(r.ok) << r.text.toStdString();
  EXPECT_DOUBLE_EQ(Balance("MB0001TA1"), before - 2000);
  EXPECT_DOUBLE_EQ(Balance("MB0001TA2"), 2000);
  // Both accounts settle through one bank account: its position stays.
  EXPECT_DOUBLE_EQ(Position("MB0001", "USD"), 5005000);
  const QString no = r.params.value("TRANSFERNO").toString();
  const Table* st = S().table("SECTRANSFERS");
  ASSERT_EQ(st->size(), 2);
  EXPECT_EQ(findValue(st, {{"TRANSFERNO", no}}, "ACCOUNT").toString(), "MB0001TA1");
  EXPECT_EQ(findValue(st, {{"TRANSFERNO", no}}, "BUYSELL").toString(), "S");
  EXPECT_EQ(findValue(st, {{"TRANSFERNO", QString::number(no.toLongLong() + 1)}}, "ACCOUNT").toString(), "MB0001TA2");
  EXPECT_EQ(findValue(st, {{"TRANSFERNO", QString::number(no.toLongLong() + 1)}}, "BUYSELL").toString(), "B");
  EXPECT_EQ(findValue(st, {{"TRANSFERNO", no}}, "TRANINFO").toString(), "2000.00 USD from MB0001TA1 to MB0001TA2");
  EXPECT_EQ(findValue(S().table("TRADES"), {{"ORDERNO", no}, {"TRADETYPE", "R"}}, "TRANINFO").toString(),
            "2000.00 USD from MB0001TA1 to MB0001TA2");
}

// Guards: "available, but no more than asked" transfers what is there and
// says so; without it the same amount is refused and nothing moves.
TEST_F(Transfers, TransferTypeCapsAtTheAvailableAmount)
{
  const SessionId s = Login("ALPHA_TR1");
  ASSERT_TRUE(S().execute(s, "COMPLEX_TRANSFER", Transfer("CETS", "S", {{"VALUE", 2000.0}})).ok);
  // Assigning to TA1 takes from TA2, which holds 2000.
  const Reply refused = S().execute(s, "COMPLEX_TRANSFER", Transfer("CETS", "B", {{"VALUE", 5000.0}}));
  EXPECT_EQ(refused.code, kReplyRefused);
  EXPECT_DOUBLE_EQ(Balance("MB0001TA2"), 2000);
  const Reply capped =
      S().execute(s, "COMPLEX_TRANSFER", Transfer("CETS", "B", {{"VALUE", 5000.0}, {"TRANSFERTYPE", "F"}}));
  ASSERT_TRUE(capped.ok) << capped.text.toStdString();
  EXPECT_DOUBLE_EQ(capped.params.value("VALUE").toDouble(), 2000);
  EXPECT_DOUBLE_EQ(Balance("MB0001TA2"), 0);
  EXPECT_EQ(
      findValue(S().table("SECTRANSFERS"), {{"TRANSFERNO", capped.params.value("TRANSFERNO")}}, "TRANINFO").toString(),
      "2000.00 USD from MB0001TA2 to MB0001TA1; available amount 2000.00 of 5000.00 requested");
  // Nothing left: even the capped form has nothing to move.
  EXPECT_EQ(S().execute(s, "COMPLEX_TRANSFER", Transfer("CETS", "B", {{"VALUE", 1.0}, {"TRANSFERTYPE", "F"}})).code,
            kReplyRefused);
}

// Guards: the user's risk-check switches count on board TRAN only: the
// single limit (U) or every check (C) is skipped there, never elsewhere.
TEST_F(Transfers, RiskCheckFlagsCountOnBoardTranOnly)
{
  struct TCase
  {
    const char* name;
    const char* board;
    const char* flags;
    double value;
    bool ok;
  } cases[] = {
      {"TRAN, all checks, over the single limit", "TRAN", " ", 2000, false},
      {"TRAN, single limit off", "TRAN", "U", 2000, true},
      {"TRAN, single limit off, over the balance", "TRAN", "U", 6000000, false},
      {"TRAN, no checks, over the balance", "TRAN", "C", 6000000, true},
      {"CETS ignores the switches", "CETS", "C", 2000, false},
      {"within both limits", "CETS", " ", 500, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetLimit(1000);
    const SessionId s = Login("ALPHA_TR1");
    const double before = Balance("MB0001TA1");
    const Reply r =
        S().execute(s, "COMPLEX_TRANSFER", Transfer(c.board, "S", {{"VALUE", c.value}, {"RMCHECKFLAGS", c.flags}}));
    EXPECT_EQ(r.ok, c.ok) << r.text.toStdString();
    EXPECT_DOUBLE_EQ(Balance("MB0001TA1"), c.ok ? before - c.value : before);
  }
}

// Guards: accounts of another firm take a transfer only when they clear
// through the sender, and an administrator sends for the user named.
TEST_F(Transfers, OtherFirmsAndAdministrators)
{
  const SessionId s = Login("ALPHA_TR1");
  QVariantMap toBeta = Transfer("CETS", "S", {{"QUANTITY", 1}}, "MB0001TA1", "MB0002TA1");
  toBeta["CPFIRMID"] = "MB0002";
  EXPECT_EQ(S().execute(s, "COMPLEX_TRANSFER", toBeta).code, kReplyNotFound);
  EXPECT_EQ(S().execute(s, "COMPLEX_TRANSFER", Transfer("CETS", "S", {{"QUANTITY", 1}}, "MB0001TA1", "MB0001TA1")).code,
            kReplyBadParam);
  EXPECT_EQ(S().execute(s, "COMPLEX_TRANSFER", Transfer("CNGD", "S", {{"QUANTITY", 1}})).code, kReplyRefused);

  const SessionId admin = Login("ADMIN");
  QVariantMap opr = Transfer("CETS", "S", {{"QUANTITY", 1}});
  EXPECT_EQ(S().execute(admin, "OPR_COMPLEX_TRANSFER", opr).code, kReplyMissingParam);
  opr["USERFIRMID"] = "ALPHA_TR2";
  const Reply r = S().execute(admin, "OPR_COMPLEX_TRANSFER", opr);
  ASSERT_TRUE(r.ok) << r.text.toStdString();
  EXPECT_EQ(findValue(S().table("SECTRANSFERS"), {{"TRANSFERNO", r.params.value("TRANSFERNO")}}, "USERID").toString(),
            "ALPHA_TR2");
}

// Guards: a risk transfer trades with the account of a firm it clears for
// on both sides at the security's price and moves both firms' positions.
TEST_F(Transfers, RiskTransferTradesWithTheOtherFirm)
{
  const SessionId s = Login("ALPHA_TR1");
  const double alphaUsd = Position("MB0001", "USD"), betaUsd = Position("MB0003", "USD");
  const double betaRub = Position("MB0003", "RUB");
  QVariantMap p{{"SECBOARD", "CNGD"},     {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", "S"},          {"QUANTITY", 1000},
                {"ACCOUNT", "MB0001TA1"}, {"CPFIRMID", "MB0003"},      {"CPACCOUNT", "MB0003TA2"}};
  const Reply r = S().execute(s, "RISK_TRANSFER", p);
  ASSERT_TRUE(r.ok) << r.text.toStdString();
  const QVariant tradeNo = r.params.value("TRADENO");
  // Lot 1 on CNGD, at the previous price 91.5.
  EXPECT_DOUBLE_EQ(Position("MB0001", "USD"), alphaUsd - 1000);
  EXPECT_DOUBLE_EQ(Position("MB0003", "USD"), betaUsd + 1000);
  EXPECT_DOUBLE_EQ(Position("MB0003", "RUB"), betaRub - 91500);
  const Table* trades = S().table("TRADES");
  EXPECT_EQ(findValue(trades, {{"TRADENO", tradeNo}, {"BUYSELL", "B"}}, "ACCOUNT").toString(), "MB0003TA2");
  EXPECT_EQ(findValue(trades, {{"TRADENO", tradeNo}, {"BUYSELL", "S"}}, "CPFIRMID").toString(), "MB0003");

  struct TCase
  {
    const char* name;
    const char* field;
    QVariant value;
    int code;
  } bad[] = {
      {"to the own firm", "CPFIRMID", "MB0001", kReplyBadParam},
      {"an account of another firm", "CPACCOUNT", "MB0003TA1", kReplyNotFound},
      {"no account", "CPACCOUNT", QVariant(), kReplyMissingParam},
  };
  for (const TCase& c : bad) {
    SCOPED_TRACE(c.name);
    QVariantMap q = p;
    q[QLatin1String(c.field)] = c.value;
    EXPECT_EQ(S().execute(s, "RISK_TRANSFER", q).code, c.code);
  }
}
