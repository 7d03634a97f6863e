#include "tsTestMarket.h"

using namespace tradesim;

namespace {

// The demo market, parsed once; each test gets a fresh server over a copy,
// optionally with rows of its own.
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
    fMarket = tstest::demoMarket();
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
      fServer = std::make_unique<Server>(tstest::demoMarket(), ServerOptions{false});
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
  // The demo's waiting pair and this one.
  ASSERT_EQ(st->size(), 4);
  EXPECT_EQ(findValue(st, {{"ORDERNO", no}}, "ACCOUNT").toString(), "MB0001TA1");
  EXPECT_EQ(findValue(st, {{"ORDERNO", no}}, "BUYSELL").toString(), "S");
  EXPECT_EQ(findValue(st, {{"ORDERNO", QString::number(no.toLongLong() + 1)}}, "ACCOUNT").toString(), "MB0001TA2");
  EXPECT_EQ(findValue(st, {{"ORDERNO", QString::number(no.toLongLong() + 1)}}, "BUYSELL").toString(), "B");
  EXPECT_EQ(findValue(st, {{"ORDERNO", no}}, "TRANINFO").toString(), "2000.00 USD from MB0001TA1 to MB0001TA2");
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
      findValue(S().table("SECTRANSFERS"), {{"ORDERNO", capped.params.value("TRANSFERNO")}}, "TRANINFO").toString(),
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

// Guards: another firm's account named without its firm is unknown, and an
// administrator sends for the user named.
TEST_F(Transfers, OtherFirmsAndAdministrators)
{
  const SessionId s = Login("ALPHA_TR1");
  QVariantMap toBeta = Transfer("CETS", "S", {{"QUANTITY", 1}}, "MB0001TA1", "MB0002TA1");
  EXPECT_EQ(S().execute(s, "COMPLEX_TRANSFER", toBeta).code, kReplyNotFound);
  toBeta["CPFIRMID"] = "NOSUCHFIRM";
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
  EXPECT_EQ(findValue(S().table("SECTRANSFERS"), {{"ORDERNO", r.params.value("TRANSFERNO")}}, "USERID").toString(),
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

namespace {

struct TOrderRow
{
  QString status, buySell, account, user;
};

TOrderRow OrderRow(const Table* st, qlonglong no)
{
  const QVariantMap key{{"ORDERNO", no}};
  return {findValue(st, key, "STATUS").toString(), findValue(st, key, "BUYSELL").toString(),
          findValue(st, key, "ACCOUNT").toString(), findValue(st, key, "USERID").toString()};
}

// The TRADES rows of the order numbers, in table order: "ORDERNO/CPORDERNO" each.
QStringList TradesOf(const Table* trades, qlonglong a, qlonglong b)
{
  QStringList out;
  for (int i = 0; i < trades->size(); ++i) {
    const qlonglong no = trades->value(i, "ORDERNO").toLongLong();
    if (no == a || no == b)
      out << QStringLiteral("%1/%2").arg(no).arg(trades->value(i, "CPORDERNO").toLongLong());
  }
  return out;
}

}  // namespace

// Guards the waiting transfer: one to another member's account that does
// not clear through the sender moves nothing until that member sends the
// mirror transfer, which matches both orders (trades side by side); a
// transfer that mirrors it in part waits on its own.
TEST_F(Transfers, TransferToAnotherMemberWaitsForItsMirror)
{
  const SessionId alpha = Login("ALPHA_TR1");
  const SessionId beta = Login("BETA_MGR");
  const double alphaBefore = Balance("MB0001TA1"), betaBefore = Balance("MB0002TA1");
  QVariantMap toBeta = Transfer("CETS", "S", {{"QUANTITY", 2}}, "MB0001TA1", "MB0002TA1");
  toBeta["CPFIRMID"] = "MB0002";
  const Reply sent = S().execute(alpha, "COMPLEX_TRANSFER", toBeta);
  ASSERT_TRUE(sent.ok) << sent.text.toStdString();
  const qlonglong n = sent.params.value("ORDERNO").toLongLong();
  const Table* st = S().table("SECTRANSFERS");
  EXPECT_EQ(OrderRow(st, n).status, "O");
  EXPECT_EQ(OrderRow(st, n + 1).status, "O");
  EXPECT_EQ(OrderRow(st, n + 1).account, "MB0002TA1");
  EXPECT_TRUE(TradesOf(S().table("TRADES"), n, n + 1).isEmpty());
  EXPECT_DOUBLE_EQ(Balance("MB0001TA1"), alphaBefore);

  QVariantMap mirror = Transfer("CETS", "B", {{"QUANTITY", 1}}, "MB0002TA1", "MB0001TA1");
  mirror["CPFIRMID"] = "MB0001";
  const Reply part = S().execute(beta, "COMPLEX_TRANSFER", mirror);
  ASSERT_TRUE(part.ok) << part.text.toStdString();
  EXPECT_EQ(OrderRow(st, n).status, "O");
  EXPECT_EQ(OrderRow(st, part.params.value("ORDERNO").toLongLong()).status, "O");

  mirror["QUANTITY"] = 2;
  const Reply matched = S().execute(beta, "COMPLEX_TRANSFER", mirror);
  ASSERT_TRUE(matched.ok) << matched.text.toStdString();
  EXPECT_EQ(matched.params.value("ORDERNO").toLongLong(), n + 1);
  EXPECT_EQ(OrderRow(st, n).status, "M");
  EXPECT_EQ(OrderRow(st, n + 1).status, "M");
  EXPECT_EQ(OrderRow(st, n).user, "ALPHA_TR1");
  EXPECT_EQ(OrderRow(st, n + 1).user, "BETA_MGR");
  EXPECT_EQ(TradesOf(S().table("TRADES"), n, n + 1),
            QStringList({QStringLiteral("%1/%2").arg(n).arg(n + 1), QStringLiteral("%1/%2").arg(n + 1).arg(n)}));
  EXPECT_DOUBLE_EQ(Balance("MB0001TA1"), alphaBefore - 2000);
  EXPECT_DOUBLE_EQ(Balance("MB0002TA1"), betaBefore + 2000);
}

// Guards the counterparty's consent: one firm repeating its own transfer to another member (either way round,
// by lots or by value, the same as the market's waiting pair or not) only adds waiting pairs; nothing moves.
TEST_F(Transfers, RepeatedTransfersOfOneFirmNeverExecute)
{
  const SessionId alpha = Login("ALPHA_TR1");
  struct TCase
  {
    const char* name;
    const char* bs;
    QVariantMap amount;
  } cases[] = {
      {"withdrawal by lots, as the waiting pair", "S", {{"QUANTITY", 5}}},
      {"withdrawal by value", "S", {{"VALUE", 700}}},
      {"assignment from the other member", "B", {{"QUANTITY", 5}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const double alphaBefore = Balance("MB0001TA1"), betaBefore = Balance("MB0002TA1");
    const int tradesBefore = S().table("TRADES")->size();
    QVariantMap toBeta = Transfer("TRAN", c.bs, c.amount, "MB0001TA1", "MB0002TA1");
    toBeta["CPFIRMID"] = "MB0002";
    for (int k = 0; k < 3; ++k) {
      const Reply r = S().execute(alpha, "COMPLEX_TRANSFER", toBeta);
      ASSERT_TRUE(r.ok) << r.text.toStdString();
      EXPECT_TRUE(r.text.endsWith("waits for the transfer of firm MB0002")) << r.text.toStdString();
      const qlonglong n = r.params.value("ORDERNO").toLongLong();
      EXPECT_EQ(OrderRow(S().table("SECTRANSFERS"), n).status, "O");
    }
    EXPECT_EQ(S().table("TRADES")->size(), tradesBefore);
    EXPECT_DOUBLE_EQ(Balance("MB0001TA1"), alphaBefore);
    EXPECT_DOUBLE_EQ(Balance("MB0002TA1"), betaBefore);
    EXPECT_EQ(OrderRow(S().table("SECTRANSFERS"), 7001).status, "O");
    EXPECT_EQ(OrderRow(S().table("SECTRANSFERS"), 7002).status, "O");
  }
}

// Guards the withdrawal of a waiting transfer: only the sender's firm takes
// back its pair; another firm's order, an unknown one, a matched and a
// withdrawn one are refused with their reason and change nothing.
TEST_F(Transfers, WithdrawalTakesBackTheSendersWaitingPair)
{
  const SessionId alpha = Login("ALPHA_TR1");
  const SessionId beta = Login("BETA_MGR");
  const Reply own = S().execute(alpha, "COMPLEX_TRANSFER", Transfer("CETS", "S", {{"QUANTITY", 1}}));
  ASSERT_TRUE(own.ok) << own.text.toStdString();
  const qlonglong matchedNo = own.params.value("ORDERNO").toLongLong();
  struct TCase
  {
    const char* name;
    SessionId session;
    qlonglong no;
    int code;
    const char* status7001;
  } cases[] = {
      {"the other member's side of the pair", beta, 7002, kReplyNoRights, "O"},
      {"another firm's order", beta, 7001, kReplyNotFound, "O"},
      {"an unknown order", alpha, 99999, kReplyNotFound, "O"},
      {"a matched order", alpha, matchedNo, kReplyWrongState, "O"},
      {"the sender's waiting order", alpha, 7001, kReplyOk, "W"},
      {"withdrawn already", alpha, 7001, kReplyWrongState, "W"},
  };
  const Table* st = S().table("SECTRANSFERS");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply r = S().execute(c.session, "WD_TRANSFER", {{"DEALNO", c.no}});
    EXPECT_EQ(r.code, c.code) << r.text.toStdString();
    EXPECT_EQ(OrderRow(st, 7001).status, c.status7001);
    EXPECT_EQ(OrderRow(st, 7002).status, c.status7001);
    EXPECT_EQ(OrderRow(st, matchedNo).status, "M");
  }
}
