#include "krTestPaths.h"
#include "tsTestMarket.h"

#include <QDir>

#include <functional>
#include <limits>

using namespace tradesim;

namespace {

// The tables a transaction changes; a refused one leaves all of them as they were.
const char* const kChanged[] = {"ORDERS",  "NEGDEALS",        "TRADES",     "POSITIONS",
                                "RM_HOLD", "ACCOUNT_BALANCE", "SECURITIES", "SECTRANSFERS"};

std::vector<QVector<Row>> snapshot(const Server& server)
{
  std::vector<QVector<Row>> out;
  for (const char* t : kChanged)
    out.push_back(server.table(QLatin1String(t))->rows());
  return out;
}

class SimRights : public ::testing::Test
{
protected:
  SimRights() : server(tstest::demoMarket(), ServerOptions{false}) {}
  SessionId login(const QString& user)
  {
    QString error;
    const SessionId s = server.login(user, user.toLower() + QStringLiteral("-demo"), &error);
    EXPECT_NE(s, 0) << user.toStdString() << ": " << error.toStdString();
    return s;
  }
  Server server;
};

QVariantMap entry(const char* board, const char* account, const char* bs, const QVariant& price, const QVariant& qty)
{
  return {{"SECBOARD", board}, {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", bs},
          {"PRICE", price},    {"QUANTITY", qty},           {"ACCOUNT", account}};
}
}  // namespace

// Guards the one check of the accounts a transaction names, for every transaction naming one: its own side on an
// account of the firm acted for, the other side also on an account of a firm related to it by clearing, never on
// another firm's account, and nothing for a user who has become a former user; a refusal changes no row.
TEST(SimRightsTable, AccountsOfOwnOtherAndClearedFirmsAndFormerUsers)
{
  const QVariantMap order = entry("CETS", "MB0001TA1", "B", 91.0, 1);
  const QVariantMap orderSwap = tstest::with(order, {{"SECCODE", "USD000TODTOM"}, {"PRICE", 0.0125}});
  const QVariantMap deal = tstest::with(entry("CNGD", "MB0001TA1", "B", 91.6, 10), {{"CPFIRMID", "MB0002"}});
  const QVariantMap dealSwap = tstest::with(deal, {{"SECCODE", "USD000TODTOM"}, {"PRICE", 0.0125}});
  const QVariantMap complex = entry("CNGD", "MB0001TA1", "B", 91.6, 10);
  const QVariantMap complexSwap = tstest::with(complex, {{"SECCODE", "USD000TODTOM"}, {"PRICE", 0.0125}});
  const QVariantMap transfer{
      {"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", "S"}, {"ACCOUNT", "MB0001TA1"}, {"QUANTITY", 1}};
  const QVariantMap risk = entry("CNGD", "MB0001TA1", "S", QVariant(), 10);
  const QVariantMap forAlpha{{"USERFIRMID", "ALPHA_TR1"}};
  // The own side on another firm's or a cleared firm's account.
  const QVariantMap otherOwn{{"ACCOUNT", "MB0002TA1"}}, clearedOwn{{"ACCOUNT", "MB0003TA2"}};
  // The other side of a deal or transfer one firm enters alone.
  const QVariantMap ownCp{{"CPFIRMID", "MB0001"}, {"CPACCOUNT", "MB0001TA2"}};
  const QVariantMap otherCp{{"CPFIRMID", "MB0002"}, {"CPACCOUNT", "MB0002TA1"}};
  const QVariantMap clearedCp{{"CPFIRMID", "MB0003"}, {"CPACCOUNT", "MB0003TA2"}};
  struct Case
  {
    const char* transaction;
    const char* user;
    QVariantMap params;  // on the own firm's accounts
    QVariantMap other, cleared;
    int own, otherCode, clearedCode;
  };
  const Case cases[] = {
      {"ORDER", "ALPHA_TR1", order, otherOwn, clearedOwn, kReplyOk, kReplyNoRights, kReplyNoRights},
      {"ORDER_SWAP", "ALPHA_TR1", orderSwap, otherOwn, clearedOwn, kReplyOk, kReplyNoRights, kReplyNoRights},
      {"NEGDEAL", "ALPHA_TR1", deal, otherOwn, clearedOwn, kReplyOk, kReplyNoRights, kReplyNoRights},
      {"NEGDEAL_SWAP", "ALPHA_TR1", dealSwap, otherOwn, clearedOwn, kReplyOk, kReplyNoRights, kReplyNoRights},
      {"COMPLEX_NEGDEAL", "ALPHA_TR1", tstest::with(complex, ownCp), otherCp, clearedCp, kReplyOk, kReplyNotFound,
       kReplyOk},
      {"COMPLEX_NEGDEAL_SWAP", "ALPHA_TR1", tstest::with(complexSwap, ownCp), otherCp, clearedCp, kReplyOk,
       kReplyNotFound, kReplyOk},
      // A transfer to another firm's account waits for that firm's own transfer (nothing moves until then).
      {"COMPLEX_TRANSFER", "ALPHA_TR1", tstest::with(transfer, ownCp), otherCp, clearedCp, kReplyOk, kReplyOk,
       kReplyOk},
      // A risk transfer goes to another firm: the own firm is no counterparty of it.
      {"RISK_TRANSFER", "ALPHA_TR1", tstest::with(risk, ownCp), otherCp, clearedCp, kReplyBadParam, kReplyNotFound,
       kReplyOk},
      {"OPR_ORDER", "ADMIN", tstest::with(order, forAlpha), otherOwn, clearedOwn, kReplyOk, kReplyNoRights,
       kReplyNoRights},
      {"OPR_NEGDEAL", "ADMIN", tstest::with(deal, forAlpha), otherOwn, clearedOwn, kReplyOk, kReplyNoRights,
       kReplyNoRights},
      {"OPR_COMPLEX_TRANSFER", "ADMIN", tstest::with(tstest::with(transfer, ownCp), forAlpha), otherCp, clearedCp,
       kReplyOk, kReplyOk, kReplyOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transaction);
    Server server(tstest::demoMarket(), ServerOptions{false});
    QString error;
    const QString user = QLatin1String(c.user);
    const SessionId s = server.login(user, user.toLower() + QStringLiteral("-demo"), &error);
    ASSERT_NE(s, 0) << error.toStdString();
    const struct
    {
      const char* column;
      QVariantMap params;
      int code;
    } columns[] = {{"own firm", c.params, c.own},
                   {"another firm", tstest::with(c.params, c.other), c.otherCode},
                   {"cleared firm", tstest::with(c.params, c.cleared), c.clearedCode}};
    for (const auto& col : columns) {
      SCOPED_TRACE(col.column);
      const auto before = snapshot(server);
      const Reply r = server.execute(s, QLatin1String(c.transaction), col.params);
      EXPECT_EQ(r.code, col.code) << r.text.toStdString();
      if (col.code != kReplyOk) {
        EXPECT_FALSE(r.text.isEmpty());
        EXPECT_TRUE(snapshot(server) == before);
      }
    }
    // The user the transaction is for becomes a former user: the own firm's transaction is refused.
    SCOPED_TRACE("former user");
    ASSERT_TRUE(server.setRowValues("USERS", {"ALPHA_TR1"}, {{"STATUS", "I"}}));
    const auto before = snapshot(server);
    const Reply r = server.execute(s, QLatin1String(c.transaction), c.params);
    EXPECT_EQ(r.code, kReplyNoRights) << r.text.toStdString();
    EXPECT_TRUE(snapshot(server) == before);
  }
}

// Guards what lies beside the firms: a user linked to trading accounts uses those alone, a user of no links any own
// account, and an order may not name another firm's accounts.
TEST_F(SimRights, LinkedAccountsAndTheAccountsFirm)
{
  const QVariantMap order = entry("CETS", "MB0001TA1", "B", 91.0, 1);
  const QVariantMap complex = entry("CNGD", "MB0001TA1", "B", 91.6, 10);
  struct Case
  {
    const char* name;
    const char* user;
    const char* transaction;
    QVariantMap params;
    int code;
  };
  const Case cases[] = {
      {"order, own account not linked to the user", "ALPHA_TR1", "ORDER",
       tstest::with(order, {{"ACCOUNT", "MB0001TA2"}}), kReplyNoRights},
      {"order, accounts of another firm named", "ALPHA_TR1", "ORDER", tstest::with(order, {{"TRDACCFIRMID", "MB0002"}}),
       kReplyNoRights},
      {"order for a user of no links, any own account", "ALPHA_RISK", "ORDER",
       tstest::with(order, {{"ACCOUNT", "MB0001TA2"}}), kReplyOk},
      {"complex negdeal, another firm not named", "ALPHA_TR1", "COMPLEX_NEGDEAL",
       tstest::with(complex, {{"CPACCOUNT", "MB0002TA1"}}), kReplyNotFound},
      {"complex negdeal, from an unlinked account", "ALPHA_TR1", "COMPLEX_NEGDEAL",
       tstest::with(complex, {{"ACCOUNT", "MB0001TA2"}, {"CPACCOUNT", "MB0001TA1"}}), kReplyNoRights},
      {"administrator for a former user", "ADMIN", "OPR_ORDER",
       tstest::with(order, {{"USERFIRMID", "BETA_OFF"}, {"ACCOUNT", "MB0002TA1"}}), kReplyNoRights},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SessionId s = login(QLatin1String(c.user));
    const auto before = snapshot(server);
    const Reply r = server.execute(s, QLatin1String(c.transaction), c.params);
    EXPECT_EQ(r.code, c.code) << r.text.toStdString();
    if (c.code != kReplyOk) {
      EXPECT_FALSE(r.text.isEmpty());
      EXPECT_TRUE(snapshot(server) == before);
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
  const auto before = snapshot(server);
  const Reply r = server.execute(s, "ORDER", entry("CETS", "MB0001TA2", "B", 91.0, 1));
  EXPECT_EQ(r.code, kReplyNoRights) << r.text.toStdString();
  EXPECT_TRUE(snapshot(server) == before);
}

// Guards the number oracle: a transaction naming another firm's order or deal by its number answers as for a number
// that does not exist (the same code and text), so a refusal never tells which numbers other firms hold.
TEST_F(SimRights, NumbersOfOtherFirmsAnswerAsUnknownNumbers)
{
  const SessionId beta = login("BETA_TR"), alpha = login("ALPHA_TR1");
  const Reply order = server.execute(beta, "ORDER", entry("CETS", "MB0002TA1", "S", 95.0, 1));
  ASSERT_TRUE(order.ok) << order.text.toStdString();
  const Reply deal = server.execute(beta, "NEGDEAL",
                                    tstest::with(entry("CNGD", "MB0002TA1", "S", 91.6, 10), {{"CPFIRMID", "MB0003"}}));
  ASSERT_TRUE(deal.ok) << deal.text.toStdString();
  const qlonglong orderNo = order.params.value("ORDERNO").toLongLong();
  const qlonglong dealNo = deal.params.value("DEALNO").toLongLong();
  const struct
  {
    const char* transaction;
    qlonglong hidden;
    std::function<QVariantMap(qlonglong)> params;
  } cases[] = {
      {"WD_ORDER_BY_NUMBER", orderNo,
       [](qlonglong no) {
         return QVariantMap{{"ORDERNO", no}};
       }},
      {"WD_ORDERS_PKT", orderNo,
       [](qlonglong no) {
         return QVariantMap{{"ORDERNO", QVariantList{no}}};
       }},
      {"WD_NEGDEAL_BY_NUMBER", dealNo,
       [](qlonglong no) {
         return QVariantMap{{"DEALNO", no}};
       }},
      {"WD_NEGDEAL_PKT", dealNo,
       [](qlonglong no) {
         return QVariantMap{{"DEALNO", QVariantList{no}}};
       }},
      {"NEGDEAL", dealNo,
       [](qlonglong no) {
         return tstest::with(entry("CNGD", "MB0001TA1", "B", 91.6, 10),
                             {{"CPFIRMID", "MB0002"}, {"ACCEPTEDORDERNO", no}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.transaction);
    auto send = [&](qlonglong no) {
      Reply r = server.execute(alpha, QLatin1String(c.transaction), c.params(no));
      r.text.replace(QString::number(no), QStringLiteral("#"));
      return r;
    };
    const auto before = snapshot(server);
    const Reply hidden = send(c.hidden), none = send(c.hidden + 100000);
    EXPECT_EQ(hidden.code, none.code);
    EXPECT_EQ(hidden.text, none.text);
    EXPECT_EQ(hidden.code, kReplyNotFound) << hidden.text.toStdString();
    EXPECT_TRUE(snapshot(server) == before);
  }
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
  const QVariantMap deal = tstest::with(entry("CNGD", "MB0001TA1", "B", 91.6, 10), {{"CPFIRMID", "MB0002"}});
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
    const char* word;  // the refusal names it in words
  };
  const Case cases[] = {
      {"price NaN", "ORDER", tstest::with(order, {{"PRICE", nan}}), "The price"},
      {"price \"nan\"", "ORDER", tstest::with(order, {{"PRICE", "nan"}}), "The price"},
      {"price +inf", "ORDER", tstest::with(order, {{"PRICE", inf}}), "The price"},
      {"price \"-inf\"", "ORDER", tstest::with(order, {{"PRICE", "-inf"}}), "The price"},
      {"price 1e-300", "ORDER", tstest::with(order, {{"PRICE", 1e-300}}), "step"},
      {"price 1e300", "ORDER", tstest::with(order, {{"PRICE", 1e300}}), "The price"},
      {"quantity 1e300", "ORDER", tstest::with(order, {{"QUANTITY", 1e300}}), "The quantity"},
      {"quantity \"1e300\"", "ORDER", tstest::with(order, {{"QUANTITY", "1e300"}}), "The quantity"},
      {"quantity NaN", "ORDER", tstest::with(order, {{"QUANTITY", nan}}), "The quantity"},
      {"quantity over the column", "ORDER", tstest::with(order, {{"QUANTITY", qlonglong(1e17)}}), "The quantity"},
      {"value over the column", "ORDER",
       tstest::with(order, {{"QUANTITY", qlonglong(99999999999999)}, {"PRICE", 12.6}}), "The value"},
      {"deal price NaN", "NEGDEAL", tstest::with(deal, {{"PRICE", nan}}), "The price"},
      {"deal price 1e-300", "NEGDEAL", tstest::with(deal, {{"PRICE", 1e-300}}), "step"},
      {"deal quantity over the column", "NEGDEAL", tstest::with(deal, {{"QUANTITY", qlonglong(1e17)}}), "The quantity"},
      {"deal price 1e300", "NEGDEAL", tstest::with(deal, {{"PRICE", 1e300}}), "The price"},
      {"swap price \"inf\"", "ORDER_SWAP", tstest::with(order, {{"SECCODE", "USD000TODTOM"}, {"PRICE", "inf"}}),
       "The price"},
      {"complex deal price NaN", "COMPLEX_NEGDEAL", tstest::with(deal, {{"PRICE", nan}, {"CPACCOUNT", "MB0001TA2"}}),
       "The price"},
      {"risk transfer quantity 1e300", "RISK_TRANSFER",
       tstest::with(deal, {{"QUANTITY", 1e300}, {"CPFIRMID", "MB0003"}, {"CPACCOUNT", "MB0003TA2"}}), "The quantity"},
      {"amount NaN", "COMPLEX_TRANSFER", tstest::with(transfer, {{"VALUE", nan}}), "The value"},
      {"amount -inf", "COMPLEX_TRANSFER", tstest::with(transfer, {{"VALUE", -inf}}), "The value"},
      {"amount 1e300", "COMPLEX_TRANSFER", tstest::with(transfer, {{"VALUE", 1e300}}), "The value"},
  };
  const SessionId s = login("ALPHA_TR1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = snapshot(server);
    const Reply r = server.execute(s, QLatin1String(c.transaction), c.params);
    EXPECT_EQ(r.code, kReplyBadParam) << r.text.toStdString();
    EXPECT_TRUE(r.text.contains(QLatin1String(c.word))) << r.text.toStdString();
    EXPECT_TRUE(snapshot(server) == before);
  }
  // The figures a request table computes from its load parameters.
  const QVariantMap commission{{"EXTREF", "X1"}, {"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}, {"QUANTITY", 1}};
  const struct
  {
    const char* table;
    const char* param;
    QVariant value;
  } loads[] = {{"COMMISSION_ORDER", "PRICE", nan},
               {"COMMISSION_ORDER", "PRICE", "nan"},
               {"COMMISSION_NEGDEAL", "PRICE", "-inf"},
               {"REPOORDER_PARAMS", "REPORATE", inf},
               {"REPOORDER_PARAMS", "REPORATE", "nan"}};
  for (const auto& l : loads) {
    SCOPED_TRACE(std::string(l.table) + " " + l.param + " " + l.value.toString().toStdString());
    const LoadResult r = server.loadTable(s, QLatin1String(l.table), tstest::with(commission, {{l.param, l.value}}));
    EXPECT_EQ(r.code, kReplyBadParam) << r.text.toStdString();
    EXPECT_TRUE(r.text.contains(QLatin1String(l.param))) << r.text.toStdString();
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

// Guards a market file that lets every firm read every firm's users: USERS and RISK_USERS are firm-private in every
// market file (and in its services), and their crypto names are kept for the roles that see every firm.
TEST(SimUsersTable, FirmPrivateInEveryMarketFile)
{
  QStringList files;
  for (const QFileInfo& f : QDir(krtest::PathText("markets")).entryInfoList({QStringLiteral("*.xml")}))
    files << f.filePath();
  files << (krtest::PathText("markets") + QStringLiteral("/../../tests/currency/risk/live-market.xml"));
  int seen = 0;
  for (const QString& file : files) {
    SCOPED_TRACE(file.toStdString());
    const Market m = Market::load(file);
    std::vector<const Market*> markets{&m};
    for (const Market& service : m.services)
      markets.push_back(&service);
    for (const Market* market : markets)
      for (const char* name : {"USERS", "RISK_USERS"}) {
        const Table* t = market->table(QLatin1String(name));
        if (!t)
          continue;
        ++seen;
        SCOPED_TRACE(name);
        EXPECT_TRUE(t->desc().firmPrivate());
        const int crypto = t->desc().indexOf(QStringLiteral("CRYPTONAME"));
        if (crypto >= 0) {
          EXPECT_TRUE(t->desc().fields[crypto].adminOnly);
        }
      }
  }
  EXPECT_GT(seen, 0);
}

// Guards the request-for-stream service, which trades on the market's accounts: a request and a quote name an
// account of the sender's firm that the user is linked to, and a refused one leaves the service's rows as they were.
TEST(SimRightsTable, ServiceAccounts)
{
  Server main(tstest::demoMarket(), ServerOptions{false});
  Server& rfs = *main.service(QStringLiteral("IFC_RFSCUR"));
  QString error;
  const SessionId alpha = rfs.login("ALPHA_TR1", "alpha_tr1-demo", &error);
  const SessionId beta = rfs.login("BETA_TR", "beta_tr-demo", &error);
  ASSERT_TRUE(alpha && beta) << error.toStdString();
  const QVariantMap request{{"SECCODE", "USD000000TOD"}, {"QUANTITY", 1000000}, {"DURATION", 30}};
  const Reply started = rfs.execute(alpha, "AUCTION_START", tstest::with(request, {{"ACCOUNT", "MB0001TA1"}}));
  ASSERT_TRUE(started.ok) << started.text.toStdString();
  const QVariantMap quote{{"AUCTIONID", started.params.value("AUCTIONID")}, {"BUYPRICE", 91.40}, {"SELLPRICE", 91.50}};
  const struct
  {
    const char* name;
    SessionId session;
    const char* transaction;
    QVariantMap params;
    int code;
  } cases[] = {
      {"request, own account not linked", alpha, "AUCTION_START", tstest::with(request, {{"ACCOUNT", "MB0001TA2"}}),
       kReplyNoRights},
      {"request, another firm's account", alpha, "AUCTION_START", tstest::with(request, {{"ACCOUNT", "MB0002TA1"}}),
       kReplyNoRights},
      {"request, a cleared firm's account", alpha, "AUCTION_START", tstest::with(request, {{"ACCOUNT", "MB0003TA2"}}),
       kReplyNoRights},
      {"quote, another firm's account", beta, "QUOTE_PLACE", tstest::with(quote, {{"ACCOUNT", "MB0001TA1"}}),
       kReplyNoRights},
      {"quote, own account", beta, "QUOTE_PLACE", tstest::with(quote, {{"ACCOUNT", "MB0002TA1"}}), kReplyOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QVector<Row> auctions = rfs.table("AUCTIONS")->rows(), quotes = rfs.table("QUOTES")->rows();
    const Reply r = rfs.execute(c.session, QLatin1String(c.transaction), c.params);
    EXPECT_EQ(r.code, c.code) << r.text.toStdString();
    if (c.code != kReplyOk) {
      EXPECT_TRUE(rfs.table("AUCTIONS")->rows() == auctions);
      EXPECT_TRUE(rfs.table("QUOTES")->rows() == quotes);
    }
  }
}
