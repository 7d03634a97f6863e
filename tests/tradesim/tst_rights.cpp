#include "tsTestMarket.h"

#include <limits>

using namespace tradesim;

namespace {

const Market& demo()
{
  static const Market m = Market::load(tstest::marketPath("demo.xml"));
  return m;
}

// The tables a transaction changes; a refused one leaves all of them as they were.
const char* const kChanged[] = {"ORDERS",  "NEGDEALS",        "TRADES",     "POSITIONS",
                                "RM_HOLD", "ACCOUNT_BALANCE", "SECURITIES", "SECTRANSFERS"};

class SimRights : public ::testing::Test
{
protected:
  SimRights() : server(demo(), ServerOptions{false}) {}
  SessionId login(const QString& user)
  {
    QString error;
    const SessionId s = server.login(user, user.toLower() + QStringLiteral("-demo"), &error);
    EXPECT_NE(s, 0) << user.toStdString() << ": " << error.toStdString();
    return s;
  }
  std::vector<QVector<Row>> snapshot() const
  {
    std::vector<QVector<Row>> out;
    for (const char* t : kChanged)
      out.push_back(server.table(QLatin1String(t))->rows());
    return out;
  }
  Server server;
};

QVariantMap entry(const char* board, const char* account, const char* bs, const QVariant& price, const QVariant& qty)
{
  return {{"SECBOARD", board}, {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", bs},
          {"PRICE", price},    {"QUANTITY", qty},           {"ACCOUNT", account}};
}
QVariantMap with(QVariantMap p, const QVariantMap& more)
{
  p.insert(more);
  return p;
}

}  // namespace

// Guards the sender's rights over the accounts and users a transaction names: the own firm's accounts the user is
// linked to, the accounts of a firm that clears through it, never another firm's account, an unlinked account or a
// former user; a refusal changes no row.
TEST_F(SimRights, RightsTable)
{
  const QVariantMap order = entry("CETS", "MB0001TA1", "B", 91.0, 1);
  const QVariantMap complex = entry("CNGD", "MB0001TA1", "B", 91.6, 10);
  const QVariantMap transfer{
      {"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", "S"}, {"ACCOUNT", "MB0001TA1"}, {"QUANTITY", 1}};
  const QVariantMap risk = entry("CNGD", "MB0001TA1", "S", QVariant(), 10);
  struct Case
  {
    const char* name;
    const char* user;
    const char* transaction;
    QVariantMap params;
    int code;
  };
  const Case cases[] = {
      {"order, own linked account", "ALPHA_TR1", "ORDER", order, kReplyOk},
      {"order, own account not linked to the user", "ALPHA_TR1", "ORDER", with(order, {{"ACCOUNT", "MB0001TA2"}}),
       kReplyNoRights},
      {"order, another firm's account", "ALPHA_TR1", "ORDER", with(order, {{"ACCOUNT", "MB0002TA1"}}), kReplyNoRights},
      {"order, a cleared firm's account", "ALPHA_TR1", "ORDER", with(order, {{"ACCOUNT", "MB0003TA2"}}),
       kReplyNoRights},
      {"order, accounts of another firm named", "ALPHA_TR1", "ORDER", with(order, {{"TRDACCFIRMID", "MB0002"}}),
       kReplyNoRights},
      {"order for a user of no links, any own account", "ALPHA_RISK", "ORDER", with(order, {{"ACCOUNT", "MB0001TA2"}}),
       kReplyOk},
      {"negdeal, own account", "ALPHA_TR1", "NEGDEAL", with(complex, {{"CPFIRMID", "MB0002"}}), kReplyOk},
      {"negdeal, another firm's account", "ALPHA_TR1", "NEGDEAL",
       with(complex, {{"ACCOUNT", "MB0002TA1"}, {"CPFIRMID", "MB0002"}}), kReplyNoRights},
      {"complex negdeal, own firm", "ALPHA_TR1", "COMPLEX_NEGDEAL",
       with(complex, {{"CPFIRMID", "MB0001"}, {"CPACCOUNT", "MB0001TA2"}}), kReplyOk},
      {"complex negdeal, cleared firm", "ALPHA_TR1", "COMPLEX_NEGDEAL",
       with(complex, {{"CPFIRMID", "MB0003"}, {"CPACCOUNT", "MB0003TA2"}}), kReplyOk},
      {"complex negdeal, another firm", "ALPHA_TR1", "COMPLEX_NEGDEAL",
       with(complex, {{"CPFIRMID", "MB0002"}, {"CPACCOUNT", "MB0002TA1"}}), kReplyNotFound},
      {"complex negdeal, another firm not named", "ALPHA_TR1", "COMPLEX_NEGDEAL",
       with(complex, {{"CPACCOUNT", "MB0002TA1"}}), kReplyNotFound},
      {"complex negdeal, from an unlinked account", "ALPHA_TR1", "COMPLEX_NEGDEAL",
       with(complex, {{"ACCOUNT", "MB0001TA2"}, {"CPACCOUNT", "MB0001TA1"}}), kReplyNoRights},
      {"transfer, own firm", "ALPHA_TR1", "COMPLEX_TRANSFER", with(transfer, {{"CPACCOUNT", "MB0001TA2"}}), kReplyOk},
      {"transfer, cleared firm", "ALPHA_TR1", "COMPLEX_TRANSFER",
       with(transfer, {{"CPFIRMID", "MB0003"}, {"CPACCOUNT", "MB0003TA2"}}), kReplyOk},
      {"transfer, another firm", "ALPHA_TR1", "COMPLEX_TRANSFER",
       with(transfer, {{"CPFIRMID", "MB0002"}, {"CPACCOUNT", "MB0002TA1"}}), kReplyNotFound},
      {"risk transfer, cleared firm", "ALPHA_TR1", "RISK_TRANSFER",
       with(risk, {{"CPFIRMID", "MB0003"}, {"CPACCOUNT", "MB0003TA2"}}), kReplyOk},
      {"risk transfer, another firm", "ALPHA_TR1", "RISK_TRANSFER",
       with(risk, {{"CPFIRMID", "MB0002"}, {"CPACCOUNT", "MB0002TA1"}}), kReplyNotFound},
      {"administrator for a user", "ADMIN", "OPR_ORDER", with(order, {{"USERFIRMID", "ALPHA_TR1"}}), kReplyOk},
      {"administrator for a former user", "ADMIN", "OPR_ORDER",
       with(order, {{"USERFIRMID", "BETA_OFF"}, {"ACCOUNT", "MB0002TA1"}}), kReplyNoRights},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SessionId s = login(QLatin1String(c.user));
    const auto before = snapshot();
    const Reply r = server.execute(s, QLatin1String(c.transaction), c.params);
    EXPECT_EQ(r.code, c.code) << r.text.toStdString();
    if (c.code != kReplyOk) {
      EXPECT_FALSE(r.text.isEmpty());
      EXPECT_TRUE(snapshot() == before);
    }
    server.logout(s);
  }
}

// Guards a former user: it cannot log in, and a user who becomes one cannot send anything more.
TEST_F(SimRights, FormerUserNeitherLogsInNorTrades)
{
  QString error;
  EXPECT_EQ(server.login("BETA_OFF", "beta_off-demo", &error), 0);
  EXPECT_FALSE(error.isEmpty());

  const SessionId s = login("ALPHA_TR2");
  ASSERT_TRUE(server.execute(s, "ORDER", entry("CETS", "MB0001TA2", "B", 91.0, 1)).ok);
  ASSERT_TRUE(server.setRowValues("USERS", {"ALPHA_TR2"}, {{"STATUS", "I"}}));
  const auto before = snapshot();
  const Reply r = server.execute(s, "ORDER", entry("CETS", "MB0001TA2", "B", 91.0, 1));
  EXPECT_EQ(r.code, kReplyNoRights) << r.text.toStdString();
  EXPECT_TRUE(snapshot() == before);
}

// Guards the deal-number oracle: accepting another firm's deal by its number answers as for a number that does not
// exist, so a refusal never tells which numbers other firms hold.
TEST_F(SimRights, AcceptingAnUnseenDealAnswersAsAnUnknownNumber)
{
  const SessionId beta = login("BETA_TR"), alpha = login("ALPHA_TR1");
  const Reply sent =
      server.execute(beta, "NEGDEAL", with(entry("CNGD", "MB0002TA1", "S", 91.6, 10), {{"CPFIRMID", "MB0003"}}));
  ASSERT_TRUE(sent.ok) << sent.text.toStdString();
  const qlonglong hidden = sent.params.value("DEALNO").toLongLong();
  const qlonglong none = hidden + 1000;
  auto accept = [&](qlonglong no) {
    Reply r = server.execute(
        alpha, "NEGDEAL",
        with(entry("CNGD", "MB0001TA1", "B", 91.6, 10), {{"CPFIRMID", "MB0002"}, {"ACCEPTEDORDERNO", no}}));
    r.text.replace(QString::number(no), QStringLiteral("#"));
    return r;
  };
  const Reply a = accept(hidden), b = accept(none);
  EXPECT_EQ(a.code, b.code);
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.code, kReplyNotFound);
}

// Guards the rows of USERS: a firm reads its own users only, and the columns kept for administrators stay empty for
// it; an exchange role reads every firm's users with every column.
TEST_F(SimRights, UsersAreShownAsTheTradingSystemShowsThem)
{
  struct Case
  {
    const char* user;
    bool otherFirms;
    bool adminColumns;
  } cases[] = {{"ALPHA_TR1", false, false}, {"ADMIN", true, true}};
  const int firm = server.table("USERS")->desc().indexOf("FIRMID");
  const int crypto = server.table("USERS")->desc().indexOf("CRYPTONAME");
  ASSERT_TRUE(server.setRowValues("USERS", {"ALPHA_TR1"}, {{"CRYPTONAME", "KEY-A1"}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    const SessionId s = login(QLatin1String(c.user));
    const LoadResult r = server.loadTable(s, "USERS", {});
    ASSERT_TRUE(r.ok);
    bool other = false, shown = false;
    for (const Row& row : r.rows) {
      other = other || row.value(firm).toString() != QLatin1String("MB0001");
      shown = shown || row.value(crypto).toString() == QLatin1String("KEY-A1");
    }
    EXPECT_EQ(other, c.otherFirms);
    EXPECT_EQ(shown, c.adminColumns);
    // A streamed change shows the same.
    std::vector<RowChange> seen;
    server.setChangeSink(s, [&](const RowChange& ch) { seen.push_back(ch); });
    ASSERT_TRUE(server.setRowValues("USERS", {"ALPHA_TR1"}, {{"CRYPTONAME", "KEY-A2"}}));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].values.value(crypto).toString() == QLatin1String("KEY-A2"), c.adminColumns);
    ASSERT_TRUE(server.setRowValues("USERS", {"ALPHA_TR1"}, {{"CRYPTONAME", "KEY-A1"}}));
    server.logout(s);
  }
}

// Guards numbers no column can hold: NaN, infinities, prices below the step and quantities and values beyond the
// column are refused with a text naming the parameter, and nothing changes.
TEST_F(SimRights, BadNumbersTable)
{
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const QVariantMap order = entry("CETS", "MB0001TA1", "B", 91.0, 1);
  const QVariantMap deal = with(entry("CNGD", "MB0001TA1", "B", 91.6, 10), {{"CPFIRMID", "MB0002"}});
  const QVariantMap transfer{{"SECBOARD", "CETS"},
                             {"SECCODE", "USD000UTSTOM"},
                             {"BUYSELL", "S"},
                             {"ACCOUNT", "MB0001TA1"},
                             {"CPACCOUNT", "MB0001TA2"}};
  struct Case
  {
    const char* name;
    const char* transaction;
    QVariantMap params;
    const char* word;  // the refusal names it
  };
  const Case cases[] = {
      {"price NaN", "ORDER", with(order, {{"PRICE", nan}}), "PRICE"},
      {"price \"nan\"", "ORDER", with(order, {{"PRICE", "nan"}}), "PRICE"},
      {"price +inf", "ORDER", with(order, {{"PRICE", inf}}), "PRICE"},
      {"price \"-inf\"", "ORDER", with(order, {{"PRICE", "-inf"}}), "PRICE"},
      {"price 1e-300", "ORDER", with(order, {{"PRICE", 1e-300}}), "step"},
      {"price 1e300", "ORDER", with(order, {{"PRICE", 1e300}}), "PRICE"},
      {"quantity 1e300", "ORDER", with(order, {{"QUANTITY", 1e300}}), "QUANTITY"},
      {"quantity \"1e300\"", "ORDER", with(order, {{"QUANTITY", "1e300"}}), "QUANTITY"},
      {"quantity NaN", "ORDER", with(order, {{"QUANTITY", nan}}), "QUANTITY"},
      {"quantity over the column", "ORDER", with(order, {{"QUANTITY", qlonglong(1e17)}}), "QUANTITY"},
      {"value over the column", "ORDER", with(order, {{"QUANTITY", qlonglong(99999999999999)}, {"PRICE", 12.6}}),
       "VALUE"},
      {"deal price NaN", "NEGDEAL", with(deal, {{"PRICE", nan}}), "PRICE"},
      {"deal price 1e-300", "NEGDEAL", with(deal, {{"PRICE", 1e-300}}), "step"},
      {"deal quantity over the column", "NEGDEAL", with(deal, {{"QUANTITY", qlonglong(1e17)}}), "QUANTITY"},
      {"amount NaN", "COMPLEX_TRANSFER", with(transfer, {{"VALUE", nan}}), "VALUE"},
      {"amount -inf", "COMPLEX_TRANSFER", with(transfer, {{"VALUE", -inf}}), "VALUE"},
      {"amount 1e300", "COMPLEX_TRANSFER", with(transfer, {{"VALUE", 1e300}}), "VALUE"},
  };
  const SessionId s = login("ALPHA_TR1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = snapshot();
    const Reply r = server.execute(s, QLatin1String(c.transaction), c.params);
    EXPECT_EQ(r.code, kReplyBadParam) << r.text.toStdString();
    EXPECT_TRUE(r.text.contains(QLatin1String(c.word))) << r.text.toStdString();
    EXPECT_TRUE(snapshot() == before);
  }
}

// Guards the book's running sums: many orders of the largest quantity a column holds keep the depth positive.
TEST_F(SimRights, BookDepthDoesNotOverflow)
{
  const SessionId s = login("ALPHA_RISK");
  // Near the most of 16 digits whose value at the lowest price still fits its column.
  const qlonglong most = 3999999999999999;
  for (int i = 0; i < 3000; ++i) {
    const Reply r = server.execute(s, "ORDER", entry("CETS", "MB0001TA1", "B", 0.0025, most));
    ASSERT_TRUE(r.ok) << r.text.toStdString();
  }
  const Table* secs = server.table("SECURITIES");
  const qlonglong depth = secs->value(secs->find({"CETS", "USD000UTSTOM"}), "BIDDEPTHT").toLongLong();
  EXPECT_GT(depth, 0);
}
