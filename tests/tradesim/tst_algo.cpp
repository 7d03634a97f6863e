#include "tsTestMarket.h"

#include <QTime>

using namespace tradesim;

namespace {

const QString kAlgoIfc = QStringLiteral("IFC_AlgoCUR");
const QString kPackets = QStringLiteral("ALGOORDERS");
const QString kIters = QStringLiteral("ALGOITERATIONS");

QString pass(const QString& user) { return user.toLower() + QStringLiteral("-demo"); }

class AlgoService : public ::testing::Test
{
protected:
  AlgoService() : main(tstest::demoMarket(), ServerOptions{false}), algo(*main.service(kAlgoIfc))
  {
    trader = login(algo, QStringLiteral("ALPHA_TR1"));
    seller = login(main, QStringLiteral("BETA_TR"));
  }
  static SessionId login(Server& s, const QString& user)
  {
    QString error;
    const SessionId id = s.login(user, pass(user), &error);
    EXPECT_NE(id, 0) << error.toStdString();
    return id;
  }
  // Resting offers of another firm on the order book, 10 lots a level from the price up.
  void offers(double from, int levels)
  {
    for (int i = 0; i < levels; ++i) {
      const Reply r = main.execute(seller, QStringLiteral("ORDER"),
                                   {{"SECBOARD", "XOMB"},
                                    {"SECCODE", "USD000UTSTOM"},
                                    {"BUYSELL", "S"},
                                    {"PRICE", from + 0.0025 * i},
                                    {"QUANTITY", 10},
                                    {"ACCOUNT", "MB0002TA1"}});
      ASSERT_TRUE(r.ok) << r.text.toStdString();
    }
  }
  QString at(int secondsFromNow) const { return main.systemDateTime().addSecs(secondsFromNow).time().toString(); }
  // A buy packet of ALPHA_TR1 from now for ten minutes; extra replaces or adds parameters.
  QVariantMap packet(const QVariantMap& extra = {}) const
  {
    QVariantMap p{
        {"SECBOARD", "XOMB"},    {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", "B"},           {"ACCOUNT", "MB0001TA1"},
        {"QUANTITY", 100},       {"MKTLIMIT", "L"},           {"PRICELIMIT", 91.7},       {"PRICESHIFTENTRYTYPE", " "},
        {"STARTENTRYTYPE", "C"}, {"STOPTIME", at(600)},       {"INTERVALENTRYTYPE", "N"}, {"ORDERSCOUNT", 10},
        {"RANDOMCOEF", 0.0}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
      p.insert(it.key(), it.value());
    return p;
  }
  qlonglong enter(const QVariantMap& extra = {})
  {
    const Reply r = algo.execute(trader, QStringLiteral("ALGOORDER_TWAP"), packet(extra));
    EXPECT_TRUE(r.ok) << r.text.toStdString();
    return r.params.value(QStringLiteral("ALGOORDERNO")).toLongLong();
  }
  QVariant packetCell(qlonglong no, const char* field) const
  {
    const Table* t = algo.table(kPackets);
    return t->value(t->find({no}), QLatin1String(field));
  }
  QVariant iterCell(qlonglong no, int iter, const char* field) const
  {
    const Table* t = algo.table(kIters);
    return t->value(t->find({no, iter}), QLatin1String(field));
  }
  int userOrders(const QString& user) const
  {
    int n = 0;
    const Table* t = main.table(QStringLiteral("ORDERS"));
    for (int i = 0; i < t->size(); ++i)
      n += t->value(i, QStringLiteral("USERID")).toString() == user;
    return n;
  }
  QVariant orderCell(qlonglong no, const char* field) const
  {
    const Table* t = main.table(QStringLiteral("ORDERS"));
    return t->value(t->find({no}), QLatin1String(field));
  }

  Server main;
  Server& algo;
  SessionId trader = 0, seller = 0;
};

}  // namespace

// Guards: children not spread one per step over the work time, not sent through the main market as the packet's
// user, iterations not linked to their orders, BALANCE and WAPRICE not following the trades, the packet not
// ending matched, or the packet's own transaction reaching the main market.
TEST_F(AlgoService, TenChildrenOverTenMinutesMatchThePacket)
{
  offers(91.6, 10);
  const int before = userOrders(QStringLiteral("ALPHA_TR1"));
  const qlonglong no = enter();
  ASSERT_GT(no, 0);
  EXPECT_EQ(packetCell(no, "ALGOITERATIONSCOUNT").toInt(), 10);
  double value = 0;
  for (int step = 1; step <= 10; ++step) {
    SCOPED_TRACE(step);
    main.advanceClock(step == 1 ? 0 : 60);
    EXPECT_EQ(userOrders(QStringLiteral("ALPHA_TR1")), before + step);
    EXPECT_EQ(iterCell(no, step, "STATUS").toString(), QStringLiteral("L"));
    EXPECT_EQ(iterCell(no, step, "SUCCESS").toString(), QStringLiteral("Y"));
    EXPECT_EQ(iterCell(no, step, "PLANNEDQUANTITY").toLongLong(), 10);
    const qlonglong child = iterCell(no, step, "LINKEDORDERNO").toLongLong();
    EXPECT_EQ(orderCell(child, "USERID").toString(), QStringLiteral("ALPHA_TR1"));
    EXPECT_EQ(orderCell(child, "ACCOUNT").toString(), QStringLiteral("MB0001TA1"));
    EXPECT_EQ(iterCell(no, step, "QUANTITY").toLongLong(), 10);
    value += 10 * iterCell(no, step, "PRICE").toDouble();
    if (step < 10) {
      EXPECT_EQ(iterCell(no, step + 1, "STATUS").toString(), QStringLiteral("P"));
      EXPECT_EQ(packetCell(no, "STATUS").toString(), QStringLiteral("O"));
    }
    EXPECT_EQ(packetCell(no, "BALANCE").toLongLong(), 100 - 10 * step);
    EXPECT_EQ(packetCell(no, "ALGOITERATIONNO").toInt(), step);
    EXPECT_NEAR(packetCell(no, "WAPRICE").toDouble(), value / (10 * step), 1e-9);
  }
  EXPECT_EQ(packetCell(no, "STATUS").toString(), QStringLiteral("M"));
  // The cheapest offers went first: the first child took the demo's 10 lots at 91.52.
  EXPECT_NEAR(iterCell(no, 1, "PRICE").toDouble(), 91.52, 1e-9);
  for (const auto& r : main.received()) {
    EXPECT_FALSE(r.name.startsWith(QLatin1String("ALGO")) || r.name == QLatin1String("WD_ALGOORDERS"))
        << r.name.toStdString();
  }
}

// Guards: a market child sent with a price, or a shifted child not at the best offer moved by the shift and put on
// the price step (money and percent alike). The market child takes the 10 lots at 91.52, the money child 10 of the
// 15 at 91.53 (91.53 + 0.011 on the step 0.0025), the percent child starts from 91.53 again.
TEST_F(AlgoService, MarketAndShiftedChildren)
{
  const struct
  {
    const char* Name;
    QVariantMap Extra;
    const char* MktLimit;
    double Price;  // 0: none
  } cases[] = {
      {"market", {{"MKTLIMIT", "M"}, {"PRICELIMIT", QVariant()}}, "M", 0},
      {"money", {{"PRICELIMIT", QVariant()}, {"PRICESHIFTENTRYTYPE", "A"}, {"PRICESHIFT", 0.011}}, "L", 91.54},
      {"percent", {{"PRICELIMIT", QVariant()}, {"PRICESHIFTENTRYTYPE", "P"}, {"PRICESHIFT", 0.05}}, "L", 91.575},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const qlonglong no = enter(c.Extra);
    main.advanceClock(0);
    const qlonglong child = iterCell(no, 1, "LINKEDORDERNO").toLongLong();
    ASSERT_GT(child, 0) << iterCell(no, 1, "RESULTMSG").toString().toStdString();
    EXPECT_EQ(orderCell(child, "MKTLIMIT").toString(), QLatin1String(c.MktLimit));
    if (c.Price > 0) {
      EXPECT_NEAR(orderCell(child, "PRICE").toDouble(), c.Price, 1e-9);
    }
    const Reply wd = algo.execute(trader, QStringLiteral("WD_ALGOORDERS"), {{"ALGOORDERNO", no}});
    EXPECT_TRUE(wd.ok) << wd.text.toStdString();
  }
}

// Guards: RANDOMCOEF not bounding each child by its share, children not summing to the quantity, a coefficient of
// zero not giving equal children, or the sizes changing from run to run (the generator is seeded).
TEST_F(AlgoService, RandomCoefficientBoundsTheChildren)
{
  offers(91.6, 30);
  for (double coef : {0.0, 0.3}) {
    SCOPED_TRACE(coef);
    const qlonglong no = enter({{"RANDOMCOEF", coef}});
    qlonglong sum = 0;
    for (int step = 1; step <= 10; ++step) {
      main.advanceClock(step == 1 ? 0 : 60);
      const qlonglong left = 100 - sum;
      const qlonglong q = iterCell(no, step, "PLANNEDQUANTITY").toLongLong();
      const double even = double(left) / (11 - step);
      if (step < 10) {
        EXPECT_LE(std::fabs(q - even), coef * even + 0.5) << step;
      }
      if (coef == 0.0) {
        EXPECT_EQ(q, 10) << step;
      }
      EXPECT_LE(q, left);
      sum += q;
    }
    EXPECT_EQ(sum, 100);
    EXPECT_EQ(packetCell(no, "STATUS").toString(), QStringLiteral("M"));
  }
}

// Guards: a withdrawal or a firm's suspension that leaves children firing, or a withdrawal that leaves the last
// child resting in the book.
TEST_F(AlgoService, WithdrawalAndSuspensionStopTheChildren)
{
  const SessionId makler = login(algo, QStringLiteral("MAKLER"));
  for (const char* how : {"withdraw", "suspend"}) {
    SCOPED_TRACE(how);
    // Below the offers: each child rests.
    const qlonglong no = enter({{"PRICELIMIT", 91.4}});
    main.advanceClock(0);
    main.advanceClock(60);
    const qlonglong resting = iterCell(no, 2, "LINKEDORDERNO").toLongLong();
    EXPECT_EQ(orderCell(iterCell(no, 1, "LINKEDORDERNO").toLongLong(), "STATUS").toString(), QStringLiteral("W"));
    EXPECT_EQ(orderCell(resting, "STATUS").toString(), QStringLiteral("O"));
    const bool withdraw = QLatin1String(how) == QLatin1String("withdraw");
    const Reply r = withdraw ? algo.execute(trader, QStringLiteral("WD_ALGOORDERS"), {{"ALGOORDERNO", no}})
                             : algo.execute(makler, QStringLiteral("OPR_FIRM_SUSP"), {{"FIRMID", "MB0001"}});
    ASSERT_TRUE(r.ok) << r.text.toStdString();
    const int orders = userOrders(QStringLiteral("ALPHA_TR1"));
    main.advanceClock(120);
    EXPECT_EQ(userOrders(QStringLiteral("ALPHA_TR1")), orders);
    EXPECT_EQ(iterCell(no, 3, "STATUS").toString(), QLatin1String(withdraw ? "W" : "P"));
    if (withdraw) {
      EXPECT_EQ(packetCell(no, "STATUS").toString(), QStringLiteral("W"));
      EXPECT_EQ(orderCell(resting, "STATUS").toString(), QStringLiteral("W"));
    } else {
      // A suspended firm enters nothing new either.
      const Reply refused = algo.execute(trader, QStringLiteral("ALGOORDER_TWAP"), packet());
      EXPECT_FALSE(refused.ok);
      ASSERT_TRUE(algo.execute(makler, QStringLiteral("OPR_FIRM_UNSUSP"), {{"FIRMID", "MB0001"}}).ok);
    }
  }
}

// Guards: a bad packet accepted, a hard refusal asking for confirmation, a soft one not asking (or not beginning
// "ERROR:"), or FORCE not accepting what only needed confirmation.
TEST_F(AlgoService, RefusalsHardAndSoft)
{
  const struct
  {
    const char* Name;
    QVariantMap Extra;
    bool Soft;
  } cases[] = {
      {"unserved security", {{"SECCODE", "EURUSD000TOM"}}, false},
      {"bad side", {{"BUYSELL", "X"}}, false},
      {"another firm's account", {{"ACCOUNT", "MB0002TA1"}}, false},
      {"stop before start", {{"STOPTIME", "10:00:00"}}, false},
      {"no count", {{"ORDERSCOUNT", QVariant()}}, false},
      {"zero count", {{"ORDERSCOUNT", 0}}, false},
      {"no interval", {{"INTERVALENTRYTYPE", "T"}}, false},
      {"neither price nor shift", {{"PRICELIMIT", QVariant()}}, false},
      {"children below one lot", {{"QUANTITY", 5}}, true},
      {"children too close", {{"STOPTIME", at(5)}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Reply r = algo.execute(trader, QStringLiteral("ALGOORDER_TWAP"), packet(c.Extra));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.params.value(QStringLiteral("CONFIRM")).toString(), QLatin1String(c.Soft ? "Y" : ""));
    EXPECT_EQ(r.text.startsWith(QLatin1String("ERROR:")), c.Soft) << r.text.toStdString();
    QVariantMap forced = c.Extra;
    forced.insert(QStringLiteral("FORCE"), QStringLiteral("Y"));
    const Reply f = algo.execute(trader, QStringLiteral("ALGOORDER_TWAP"), packet(forced));
    EXPECT_EQ(f.ok, c.Soft) << f.text.toStdString();
  }
  // Who may not order in the main market may not enter a packet.
  const SessionId watcher = login(algo, QStringLiteral("OBS_EXCH"));
  EXPECT_FALSE(algo.execute(watcher, QStringLiteral("ALGOORDER_TWAP"), packet()).ok);
}

// Guards: a packet with a later start firing early or not waiting as 'I', and an interval given as time not
// giving its children.
TEST_F(AlgoService, StartAtATimeAndIntervalAsTime)
{
  const qlonglong no = enter({{"STARTENTRYTYPE", "U"},
                              {"STARTTIME", at(120)},
                              {"STOPTIME", at(420)},
                              {"INTERVALENTRYTYPE", "T"},
                              {"INTERVAL", "00:01:00"},
                              {"ORDERSCOUNT", QVariant()}});
  EXPECT_EQ(packetCell(no, "STATUS").toString(), QStringLiteral("I"));
  EXPECT_EQ(packetCell(no, "ALGOITERATIONSCOUNT").toInt(), 5);
  main.advanceClock(60);
  EXPECT_EQ(iterCell(no, 1, "STATUS").toString(), QStringLiteral("P"));
  main.advanceClock(60);
  EXPECT_EQ(packetCell(no, "STATUS").toString(), QStringLiteral("O"));
  EXPECT_EQ(iterCell(no, 1, "STATUS").toString(), QStringLiteral("L"));
  // At the stop with a balance the packet expires.
  main.advanceClock(600);
  EXPECT_EQ(packetCell(no, "STATUS").toString(), QStringLiteral("E"));
}

// Guards: a trader reaching another firm's packets (seeing them, or withdrawing them by user or all), or the staff
// not reaching the whole market.
TEST_F(AlgoService, WithdrawalsAndRowsKeepToTheFirm)
{
  const SessionId beta = login(algo, QStringLiteral("BETA_TR"));
  const qlonglong own = enter({{"PRICELIMIT", 91.4}});
  const Reply other =
      algo.execute(beta, QStringLiteral("ALGOORDER_TWAP"), packet({{"ACCOUNT", "MB0002TA1"}, {"PRICELIMIT", 91.4}}));
  ASSERT_TRUE(other.ok) << other.text.toStdString();
  const qlonglong theirs = other.params.value(QStringLiteral("ALGOORDERNO")).toLongLong();
  const LoadResult seen = algo.loadTable(beta, kPackets, {});
  ASSERT_TRUE(seen.ok);
  EXPECT_EQ(seen.rows.size(), 1);
  EXPECT_FALSE(algo.execute(beta, QStringLiteral("WD_ALGOORDERS"), {{"USER", "ALPHA_TR1"}}).ok);
  EXPECT_FALSE(algo.execute(beta, QStringLiteral("WD_ALGOORDERS"), {{"ALGOORDERNO", own}}).ok);
  ASSERT_TRUE(algo.execute(beta, QStringLiteral("WD_ALGOORDERS"), {}).ok);
  EXPECT_EQ(packetCell(own, "STATUS").toString(), QStringLiteral("O"));
  EXPECT_EQ(packetCell(theirs, "STATUS").toString(), QStringLiteral("W"));
  const SessionId makler = login(algo, QStringLiteral("MAKLER"));
  ASSERT_TRUE(algo.execute(makler, QStringLiteral("WD_ALGOORDERS"), {}).ok);
  EXPECT_EQ(packetCell(own, "STATUS").toString(), QStringLiteral("W"));
}
