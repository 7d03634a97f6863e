#include "krLimitEntryCases.h"
#include "tsTestMarket.h"

#include <functional>

using namespace tradesim;

namespace {

using LimitEntries::kDeal;
using LimitEntries::kHuge;
using LimitEntries::kOrder;

}  // namespace

// Guards the simulator's unified-limit check: an order, deal, complex deal or transfer that would take the sender's
// limit below zero is refused with code 1 and its text and changes no row, one within it passes, the right to skip
// risk checks skips it, and an account already below zero refuses what lowers it further.
TEST(SimLimits, EntriesWithinAndBeyondTheLimit)
{
  const QString refused = QStringLiteral("Insufficient unified limit of settlement account MB0001BA1: ");
  for (const LimitEntries::TCase& c : LimitEntries::Cases()) {
    SCOPED_TRACE(c.name);
    Server server(tstest::demoMarket(), ServerOptions{false});
    QString error;
    if (c.overdrawn) {
      const SessionId r = server.login("ALPHA_RISK", "alpha_risk-demo", &error);
      ASSERT_NE(r, 0) << error.toStdString();
      const Reply rest = server.execute(r, "ORDER", LimitEntries::kOverdrawingOrder);
      ASSERT_TRUE(rest.ok) << rest.text.toStdString();
    }
    const QString user = QLatin1String(c.user);
    const SessionId s = server.login(user, user.toLower() + QStringLiteral("-demo"), &error);
    ASSERT_NE(s, 0) << error.toStdString();
    std::vector<QVector<Row>> before;
    for (const char* t : {"ORDERS", "NEGDEALS", "TRADES", "POSITIONS", "RM_POSN", "SECTRANSFERS"})
      before.push_back(server.table(QLatin1String(t))->rows());
    const Reply r = server.execute(s, QLatin1String(c.transaction), c.params);
    EXPECT_EQ(r.ok, c.accepted) << r.text.toStdString();
    if (c.accepted) {
      EXPECT_FALSE(r.text.startsWith(refused)) << r.text.toStdString();
      continue;
    }
    EXPECT_EQ(r.code, kReplyRefused);
    EXPECT_TRUE(r.text.startsWith(refused)) << r.text.toStdString();
    int i = 0;
    for (const char* t : {"ORDERS", "NEGDEALS", "TRADES", "POSITIONS", "RM_POSN", "SECTRANSFERS"})
      EXPECT_EQ(server.table(QLatin1String(t))->rows(), before[size_t(i++)]) << t;
  }
}

// Guards the check's index of active entries: it books the account's resting orders as they are now, whether they
// came with the market or were entered, and lets go of one once it is withdrawn. An overdrawn account refuses an
// order that lowers its limit further, so a one-lot order shows whether the resting one is booked.
TEST(SimLimits, BooksTheRestingOrdersAsTheyAre)
{
  QString error;
  Server server(tstest::demoMarket(), ServerOptions{false});
  const SessionId risk = server.login("ALPHA_RISK", "alpha_risk-demo", &error);
  ASSERT_NE(risk, 0) << error.toStdString();
  const Reply rest = server.execute(risk, "ORDER", tstest::with(kOrder, {{"PRICE", 80.0}, {"QUANTITY", 10000000}}));
  ASSERT_TRUE(rest.ok) << rest.text.toStdString();
  const QVariantMap small = tstest::with(kOrder, {{"PRICE", 70.0}});
  auto probe = [&](Server& on) {
    const SessionId s = on.login("ALPHA_TR1", "alpha_tr1-demo", &error);
    EXPECT_NE(s, 0) << error.toStdString();
    return on.execute(s, "ORDER", small);
  };
  {
    SCOPED_TRACE("resting, entered");
    const Reply r = probe(server);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, kReplyRefused) << r.text.toStdString();
  }
  {
    SCOPED_TRACE("resting, in the market the server starts on");
    Server again(server.state(), ServerOptions{false});
    const Reply r = probe(again);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, kReplyRefused) << r.text.toStdString();
  }
  {
    SCOPED_TRACE("withdrawn");
    const Reply wd = server.execute(risk, "WD_ORDER_BY_NUMBER", {{"ORDERNO", rest.params.value("ORDERNO")}});
    ASSERT_TRUE(wd.ok) << wd.text.toStdString();
    const Reply r = probe(server);
    EXPECT_TRUE(r.ok) << r.text.toStdString();
  }
}

// Guards the book the check keeps between entries: after entries come, trade, go, and the data the limit is built
// from changes, an entry is refused with the same figures a server started afresh on the same rows gives.
TEST(SimLimits, KeptBookGivesTheFiguresOfAFreshOne)
{
  QString error;
  Server server(tstest::demoMarket(), ServerOptions{false});
  const SessionId risk = server.login("ALPHA_RISK", "alpha_risk-demo", &error);
  const SessionId beta = server.login("BETA_TR", "beta_tr-demo", &error);
  ASSERT_NE(risk, 0) << error.toStdString();
  ASSERT_NE(beta, 0) << error.toStdString();
  auto refusal = [&](Server& on) {
    const SessionId s = on.login("ALPHA_TR1", "alpha_tr1-demo", &error);
    EXPECT_NE(s, 0) << error.toStdString();
    const Reply r = on.execute(s, "ORDER", tstest::with(kOrder, kHuge));
    EXPECT_EQ(r.code, kReplyRefused) << r.text.toStdString();
    return r.text;
  };
  auto entered = [&](SessionId s, const QVariantMap& params) {
    const Reply r = server.execute(s, params.contains("CPFIRMID") ? "NEGDEAL" : "ORDER", params);
    EXPECT_TRUE(r.ok) << r.text.toStdString();
    return r.params.value("ORDERNO").isValid() ? r.params.value("ORDERNO") : r.params.value("DEALNO");
  };
  QVariant buy, sell;
  struct Step
  {
    const char* name;
    bool moves;  // the figures change with it
    std::function<void()> change;
  };
  const Step steps[] = {
      {"as loaded", false, [] {}},
      {"orders entered", true,
       [&] {
         buy = entered(risk, tstest::with(kOrder, {{"PRICE", 80.0}, {"QUANTITY", 1000}}));
         sell = entered(risk, tstest::with(kOrder, {{"BUYSELL", "S"}, {"PRICE", 99.0}, {"QUANTITY", 700}}));
       }},
      {"a deal entered", true,
       [&] {
         entered(risk, tstest::with(kDeal, {{"QUANTITY", 250000}}));
       }},
      {"an order partly filled", true,
       [&] {
         entered(beta, tstest::with(kOrder,
                                    {{"BUYSELL", "S"}, {"PRICE", 80.0}, {"QUANTITY", 300}, {"ACCOUNT", "MB0002TA1"}}));
       }},
      {"an order withdrawn", true,
       [&] {
         ASSERT_TRUE(server.execute(risk, "WD_ORDER_BY_NUMBER", {{"ORDERNO", buy}}).ok);
       }},
      {"a price moved", false,
       [&] {
         ASSERT_TRUE(server.setRowValues("SECURITIES", {"CETS", "USD000UTSTOM"}, {{"LAST", 85.5}}, &error))
             << error.toStdString();
       }},
      {"a lot size changed", true,
       [&] {
         ASSERT_TRUE(server.setRowValues("SECURITIES", {"CETS", "USD000UTSTOM"}, {{"LOTSIZE", 2000}}, &error))
             << error.toStdString();
       }},
      {"a rate changed", true,
       [&] {
         ASSERT_TRUE(server.setRowValues("RISK_ASSETS", {"USD"}, {{"RCRUB", 95.0}}, &error)) << error.toStdString();
       }},
      {"the rest withdrawn", true,
       [&] {
         ASSERT_TRUE(server.execute(risk, "WD_ORDER_BY_NUMBER", {{"ORDERNO", sell}}).ok);
       }},
      // What a trade moves the book takes up row by row.
      {"the checked account traded", true,
       [&] {
         entered(beta, tstest::with(kOrder,
                                    {{"BUYSELL", "S"}, {"PRICE", 91.6}, {"QUANTITY", 400}, {"ACCOUNT", "MB0002TA1"}}));
         const SessionId alpha = server.login("ALPHA_TR1", "alpha_tr1-demo", &error);
         const Reply r = server.execute(alpha, "ORDER", tstest::with(kOrder, {{"PRICE", 91.6}, {"QUANTITY", 300}}));
         ASSERT_TRUE(r.ok) << r.text.toStdString();
         ASSERT_GT(r.params.value("MATCHED").toLongLong(), 0);
       }},
      {"a holding changed", true,
       [&] {
         ASSERT_TRUE(server.setRowValues("RM_POSN", {"MB0001", "MB0001BA1", "USD", QDate(2024, 3, 18), "D"},
                                         {{"VALUE", -2500000.0}}, &error))
             << error.toStdString();
       }},
      {"a deposit changed", true,
       [&] {
         ASSERT_TRUE(server.setRowValues("POSITIONS", {"MB0001", "RUB", "EQTV", "MB0001BA1"},
                                         {{"CURRENTPOS", 400000000.0}, {"PLANNEDPOS", 380000000.0}}, &error))
             << error.toStdString();
       }},
      {"another account's deposit changed", false,
       [&] {
         ASSERT_TRUE(server.setRowValues("POSITIONS", {"MB0002", "RUB", "EQTV", "MB0002BA1"},
                                         {{"CURRENTPOS", 400000000.0}}, &error))
             << error.toStdString();
       }},
      {"the limit's own rows changed", true,
       [&] {
         ASSERT_TRUE(server.setRowValues("POSITIONS", {"MB0001", "RUB", "UTSF", "MB0001BA1"},
                                         {{"CURRENTPOS", 2500000.0}}, &error))
             << error.toStdString();
         ASSERT_TRUE(server.setRowValues("POSITIONS", {"MB0001", "RUB", "COMT", "MB0001BA1"}, {{"PLANNEDPOS", -1200.0}},
                                         &error))
             << error.toStdString();
       }},
  };
  QString last;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    const QString kept = refusal(server);
    Server fresh(server.state(), ServerOptions{false});
    EXPECT_EQ(kept, refusal(fresh));
    if (step.moves) {
      EXPECT_NE(kept, last) << "the step changed nothing the limit books";
    } else if (!last.isEmpty()) {
      EXPECT_EQ(kept, last);
    }
    last = kept;
  }
}
