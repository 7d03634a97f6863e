// What administrators set binds at the market: for each setting, the action it must stop is taken before it, refused
// once it is set, and taken again once it is removed.
#include "krTestPrint.h"
#include "tsTestMarket.h"

using namespace tradesim;

namespace {

struct TSend
{
  const char* user;
  const char* tx;
  QVariantMap params;
};

// A fresh demo market with each user logged in once (the demo's hashes are slow on purpose).
class Rules
{
public:
  Rules() : server(tstest::demoMarket(), ServerOptions{false}) {}
  Reply send(const QString& user, const QString& tx, const QVariantMap& params)
  {
    if (!sessions.contains(user)) {
      QString error;
      const SessionId s = server.login(user, user.toLower() + QStringLiteral("-demo"), &error);
      EXPECT_NE(s, 0) << user.toStdString() << ": " << error.toStdString();
      sessions.insert(user, s);
    }
    return server.execute(sessions.value(user), tx, params);
  }
  Reply send(const TSend& s) { return send(QLatin1String(s.user), QLatin1String(s.tx), s.params); }
  bool all(const std::vector<TSend>& steps)
  {
    for (const TSend& s : steps) {
      const Reply r = send(s);
      EXPECT_TRUE(r.ok) << s.tx << ": " << r.text.toStdString();
      if (!r.ok)
        return false;
    }
    return true;
  }

  Server server;
  QHash<QString, SessionId> sessions;
};

QVariantMap order(const char* account, const char* bs, double price, qlonglong qty = 1,
                  const char* code = "USD000UTSTOM")
{
  return {{"SECBOARD", "CETS"}, {"SECCODE", code}, {"BUYSELL", bs},
          {"PRICE", price},     {"QUANTITY", qty}, {"ACCOUNT", account}};
}

QVariantMap perms(const char* idField, const char* id, const char* board, const char* code, qlonglong permission)
{
  return {{idField, id},      {"MARKETID", "CURR"}, {"INSTRID", "CURR"},
          {"BOARDID", board}, {"SECCODE", code},    {"PERMISSION", permission}};
}

struct TRuleCase
{
  const char* name;
  TSend action;  // taken before the setting and after its removal, refused while it is set
  std::vector<TSend> set, clear;
  const char* refusal;  // a piece of the refusal's text
};

void runCase(const TRuleCase& c)
{
  SCOPED_TRACE(c.name);
  Rules m;
  const Reply before = m.send(c.action);
  EXPECT_TRUE(before.ok) << "before: " << before.text.toStdString();
  if (!m.all(c.set))
    return;
  const Reply refused = m.send(c.action);
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.text.contains(QLatin1String(c.refusal), Qt::CaseInsensitive)) << refused.text.toStdString();
  if (!m.all(c.clear))
    return;
  const Reply after = m.send(c.action);
  EXPECT_TRUE(after.ok) << "after: " << after.text.toStdString();
}

const TSend betaBuy{"BETA_TR", "ORDER", order("MB0002TA1", "B", 90.0)};
const TSend betaSell{"BETA_TR", "ORDER", order("MB0002TA1", "S", 95.0)};
const TSend alphaDeal{"ALPHA_TR1",
                      "NEGDEAL",
                      {{"SECBOARD", "CNGD"},
                       {"SECCODE", "USD000UTSTOM"},
                       {"BUYSELL", "B"},
                       {"PRICE", 91.0},
                       {"QUANTITY", 1},
                       {"ACCOUNT", "MB0001TA1"},
                       {"CPFIRMID", "MB0002"}}};

}  // namespace

// Guards the rights: a firm's or a user's permission without "Trade" on the security (the most specific row
// deciding) stops its orders and deals.
TEST(SimRules, Permissions)
{
  const TRuleCase cases[] = {
      {"user without trade on the security",
       {"ALPHA_TR1", "ORDER", order("MB0001TA1", "B", 90.0)},
       {{"ADMIN", "OPR_USER_PERMS", perms("USERID", "ALPHA_TR1", "CETS", "USD000UTSTOM", 3)}},
       {{"ADMIN", "OPR_USER_PERMS", perms("USERID", "ALPHA_TR1", "CETS", "USD000UTSTOM", 7)}},
       "no right to trade"},
      {"firm without trade on the security",
       betaBuy,
       {{"ADMIN", "OPR_FIRM_PERMS", perms("FIRMID", "MB0002", "CETS", "USD000UTSTOM", 3)}},
       {{"ADMIN", "OPR_FIRM_PERMS", perms("FIRMID", "MB0002", "CETS", "USD000UTSTOM", 15)}},
       "no right to trade"},
      {"firm without trade on the board, a deal",
       alphaDeal,
       {{"ADMIN", "OPR_FIRM_PERMS", perms("FIRMID", "MB0001", "CNGD", "USD000UTSTOM", 49152)}},
       {{"ADMIN", "OPR_FIRM_PERMS", perms("FIRMID", "MB0001", "CNGD", "USD000UTSTOM", 49156)}},
       "no right to trade"},
  };
  for (const TRuleCase& c : cases)
    runCase(c);
}

// Guards the weighing of a board-wide row against a security's own: the own row decides for its security, the
// board-wide one for the securities that have none.
TEST(SimRules, SecurityRowOutweighsTheBoardRow)
{
  Rules m;
  const TSend otherSecurity{"BETA_TR", "ORDER", order("MB0002TA1", "B", 80.0, 1, "EUR_RUB__TOM")};
  const Reply before = m.send(otherSecurity);
  ASSERT_TRUE(before.ok) << before.text.toStdString();
  QVariantMap board = perms("FIRMID", "MB0002", "CETS", "", 3);
  board.remove("SECCODE");
  ASSERT_TRUE(m.all({{"ADMIN", "OPR_FIRM_PERMS", board}}));
  const Reply refused = m.send(otherSecurity);
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.text.contains(QLatin1String("no right to trade"))) << refused.text.toStdString();
  const Reply own = m.send(betaBuy);
  EXPECT_TRUE(own.ok) << own.text.toStdString();
}

// Guards the suspensions of firms and users, on the whole market or on a board.
TEST(SimRules, Suspensions)
{
  const QVariantMap betaMarket{{"FIRMID", "MB0002"}, {"MARKETID", "CURR"}};
  const QVariantMap tr1Board{{"USERID", "ALPHA_TR1"}, {"MARKETID", "CURR"}, {"BOARDID", "CETS"}};
  const TRuleCase cases[] = {
      {"firm on the market",
       betaBuy,
       {{"ADMIN", "OPR_FIRM_SUSP", betaMarket}},
       {{"ADMIN", "OPR_FIRM_UNSUSP", betaMarket}},
       "suspended"},
      {"user on the board",
       {"ALPHA_TR1", "ORDER", order("MB0001TA1", "B", 90.0)},
       {{"ADMIN", "OPR_USER_SUSP", tr1Board}},
       {{"ADMIN", "OPR_USER_UNSUSP", tr1Board}},
       "suspended"},
      {"firm's deal",
       alphaDeal,
       {{"ADMIN", "OPR_FIRM_SUSP", {{"FIRMID", "MB0001"}, {"MARKETID", "CURR"}}}},
       {{"ADMIN", "OPR_FIRM_UNSUSP", {{"FIRMID", "MB0001"}, {"MARKETID", "CURR"}}}},
       "suspended"},
  };
  for (const TRuleCase& c : cases)
    runCase(c);
}

// Guards the login of a user suspended on the whole market: refused until the suspension is lifted; one suspended
// on a board alone still logs in.
TEST(SimRules, MarketSuspensionRefusesLogin)
{
  Rules m;
  const QVariantMap market{{"USERID", "ALPHA_TR2"}, {"MARKETID", "CURR"}};
  QString error;
  ASSERT_TRUE(m.send(QStringLiteral("ADMIN"), QStringLiteral("OPR_USER_SUSP"),
                     {{"USERID", "ALPHA_TR2"}, {"MARKETID", "CURR"}, {"BOARDID", "CETS"}})
                  .ok);
  EXPECT_NE(m.server.login(QStringLiteral("ALPHA_TR2"), QStringLiteral("alpha_tr2-demo"), &error), 0);
  ASSERT_TRUE(m.send(QStringLiteral("ADMIN"), QStringLiteral("OPR_USER_SUSP"), market).ok);
  EXPECT_EQ(m.server.login(QStringLiteral("ALPHA_TR2"), QStringLiteral("alpha_tr2-demo"), &error), 0);
  EXPECT_TRUE(error.contains(QLatin1String("suspended"))) << error.toStdString();
  ASSERT_TRUE(m.send(QStringLiteral("ADMIN"), QStringLiteral("OPR_USER_UNSUSP"), market).ok);
  EXPECT_NE(m.server.login(QStringLiteral("ALPHA_TR2"), QStringLiteral("alpha_tr2-demo"), &error), 0)
      << error.toStdString();
}

// Guards the accounts: a suspended trading or settlement account, trading suspended on the settlement account, and
// the default procedure (allowed again by the clearing house's default management).
TEST(SimRules, Accounts)
{
  const QVariantMap trdacc{{"FIRMID", "MB0002"}, {"TRDACCID", "MB0002TA1"}};
  const QVariantMap bankacc{{"BANKACCID", "MB0002BA1"}};
  auto mode = [](int m, const char* flag) {
    return QVariantMap{{"BANKACCID", "MB0002BA1"}, {"MODE", m}, {"BANKACCFLAG", flag}};
  };
  const QVariantMap transfer{{"SECBOARD", "CETS"},  {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", "S"},
                             {"QUANTITY", 1},       {"ACCOUNT", "MB0001TA1"},    {"CPACCOUNT", "MB0001TA2"},
                             {"CPFIRMID", "MB0001"}};
  const TRuleCase cases[] = {
      {"trading account suspended",
       betaBuy,
       {{"ADMIN", "OPR_TRDACC_SUSP", trdacc}},
       {{"ADMIN", "OPR_TRDACC_UNSUSP", trdacc}},
       "suspended"},
      {"settlement account suspended",
       betaBuy,
       {{"ADMIN", "OPR_BANKACC_SUSP", bankacc}},
       {{"ADMIN", "OPR_BANKACC_UNSUSP", bankacc}},
       "suspended"},
      {"trading suspended on the settlement account",
       betaSell,
       {{"ADMIN", "OPR_SET_BANKACCMODE", mode(4, "S")}},
       {{"ADMIN", "OPR_SET_BANKACCMODE", mode(4, "R")}},
       "suspended"},
      {"default procedure",
       betaBuy,
       {{"ADMIN", "OPR_SET_BANKACCMODE", mode(1, "S")}},
       {{"ADMIN", "OPR_SET_BANKACC_RMCHECK", {{"BANKACCID", "MB0002BA1"}, {"ALLOWDEFAULTPROC", "Y"}}}},
       "default procedure"},
      {"transfer off a suspended trading account",
       {"ALPHA_TR1", "COMPLEX_TRANSFER", transfer},
       {{"ADMIN", "OPR_TRDACC_SUSP", {{"FIRMID", "MB0001"}, {"TRDACCID", "MB0001TA1"}}}},
       {{"ADMIN", "OPR_TRDACC_UNSUSP", {{"FIRMID", "MB0001"}, {"TRDACCID", "MB0001TA1"}}}},
       "suspended"},
  };
  for (const TRuleCase& c : cases)
    runCase(c);
}

// Guards the money limits: a payment below the position's limit, a receipt above its upper limit.
TEST(SimRules, MoneyLimits)
{
  auto load = [](const char* curr, QVariantMap more) {
    more.insert({{"FIRMID", "MB0002"}, {"CURRCODE", curr}, {"TAG", "EQTV"}, {"BANKACCID", "MB0002BA1"}});
    return more;
  };
  const TRuleCase cases[] = {
      // 1,000,457,450 planned: one lot at 90 pays 90,000.
      {"below the limit",
       betaBuy,
       {{"MAKLER",
         "SET_LIMIT1",
         {{"FIRMID", "MB0002"}, {"BANKACCID", "MB0002BA1"}, {"CURRCODE", "RUB"}, {"LIMIT", 1000400000.0}}}},
       {{"MAKLER",
         "SET_LIMIT1",
         {{"FIRMID", "MB0002"}, {"BANKACCID", "MB0002BA1"}, {"CURRCODE", "RUB"}, {"LIMIT", 0.0}, {"LIMIT1SET", "N"}}}},
       "below its limit"},
      {"above the upper limit",
       betaSell,
       {{"ADMIN", "OPR_LOAD_POSN", load("RUB", {{"UPPERLIMIT", 1000500000.0}, {"UPPERLIMITSET", "Y"}})}},
       {{"ADMIN", "OPR_LOAD_POSN", load("RUB", {{"UPPERLIMITSET", "N"}})}},
       "above its upper limit"},
      {"a breach allowed",
       betaBuy,
       {{"ADMIN", "OPR_LOAD_POSN", load("RUB", {{"LIMIT1", 1000400000.0}, {"LIMIT1SET", "Y"}})}},
       {{"ADMIN", "OPR_LOAD_POSN", load("RUB", {{"ALLOWBREACH", "Y"}})}},
       "below its limit"},
  };
  for (const TRuleCase& c : cases)
    runCase(c);
}

// Guards the money-limit right: a user whose right is taken may not change money limits until it is given back.
TEST(SimRules, MoneyLimitRight)
{
  const TRuleCase c{
      "money-limit right",
      {"MAKLER", "SET_LIMIT1", {{"FIRMID", "MB0002"}, {"BANKACCID", "MB0002BA1"}, {"CURRCODE", "RUB"}, {"LIMIT", 0.0}}},
      {{"ADMIN", "OPR_ENABLE_SET_LIMIT", {{"USERID", "MAKLER"}, {"YESNO", "N"}}}},
      {{"ADMIN", "OPR_ENABLE_SET_LIMIT", {{"USERID", "MAKLER"}, {"YESNO", "Y"}}}},
      "may not change money limits"};
  runCase(c);
}

// Guards the sales beyond the holdings: the short-selling limits, covered sales, the holdings check and the sale
// limit (soft or breachable limits let the sale go).
TEST(SimRules, SalesBeyondHoldings)
{
  auto hold = [](QVariantMap more) {
    more.insert({{"FIRMID", "MB0002"}, {"TRDACCID", "MB0002TA1"}, {"SECCODE", "USD"}});
    return more;
  };
  const TRuleCase cases[] = {
      {"short-selling limit 0",
       betaSell,
       {{"ADMIN", "SET_HOLD_FCLIMIT1", hold({{"LIMIT1", 0.0}, {"LIMIT1SET", "Y"}})}},
       {{"ADMIN", "SET_HOLD_FCLIMIT1", hold({{"LIMIT1SET", "N"}})}},
       "short beyond its limit"},
      {"internal limit below the sale",
       betaSell,
       {{"BETA_MGR", "SET_HOLD_FCLIMIT2", hold({{"LIMIT2", 500.0}, {"LIMIT2SET", "Y"}})}},
       {{"BETA_MGR", "SET_HOLD_FCLIMIT2", hold({{"LIMIT2", 1000.0}, {"LIMIT2SET", "Y"}})}},
       "short beyond its limit"},
      {"covered sales",
       betaSell,
       {{"BETA_MGR", "SET_TRDACC_FULLCOVERED", {{"TRDACCID", "MB0002TA1"}, {"FULLCOVEREDSELL", "Y"}}}},
       {{"BETA_MGR", "SET_TRDACC_FULLCOVERED", {{"TRDACCID", "MB0002TA1"}, {"FULLCOVEREDSELL", "N"}}}},
       "short beyond its limit"},
      {"holdings checked",
       {"ALPHA_TR2", "ORDER", order("MB0001TA2", "S", 95.0)},
       {{"ALPHA_CLEAR",
         "SET_TRDACC_CHECK_HOLDINGS",
         {{"FIRMID", "MB0001"}, {"TRDACCID", "MB0001TA2"}, {"CHECK_HOLDINGS", "Y"}}}},
       {{"ALPHA_CLEAR",
         "SET_TRDACC_CHECK_HOLDINGS",
         {{"FIRMID", "MB0001"}, {"TRDACCID", "MB0001TA2"}, {"CHECK_HOLDINGS", "N"}}}},
       "short beyond its limit"},
      {"sale limit",
       betaSell,
       {{"BETA_MGR", "SET_HOLD_LIMITS",
         hold({{"QTYLIMITSELL", 500}, {"LIMITSELLSET", "Y"}, {"SOFTLIMITSELL", "N"}, {"ALLOWBREACHSELL", "N"}})}},
       {{"BETA_MGR", "SET_HOLD_LIMITS",
         hold({{"QTYLIMITSELL", 500}, {"LIMITSELLSET", "Y"}, {"SOFTLIMITSELL", "Y"}, {"ALLOWBREACHSELL", "N"}})}},
       "sale limit"},
  };
  for (const TRuleCase& c : cases)
    runCase(c);
}

// Guards the covered buys: with the account's or the firm's flag, or a limit set for the asset paid, a payment
// beyond the planned position is refused unless a breach is allowed.
TEST(SimRules, BuysWithoutTheMoney)
{
  // Beta holds 4,000,000 EUR: a sale of 4,100 lots pays 4,100,000.
  const TSend bigSale{"BETA_TR", "ORDER", order("MB0002TA1", "S", 120.0, 4100, "EUR_RUB__TOM")};
  auto fc = [](QVariantMap more) {
    more.insert({{"BANKACCID", "MB0002BA1"}, {"ASSET", "EUR"}});
    return more;
  };
  const TRuleCase cases[] = {
      {"account's flag",
       bigSale,
       {{"BETA_MGR", "SET_BANKACC_FULLCOVERED", {{"BANKACCID", "MB0002BA1"}, {"FULLCOVEREDBUY", "Y"}}}},
       {{"BETA_MGR", "SET_BANKACC_FULLCOVERED", {{"BANKACCID", "MB0002BA1"}, {"FULLCOVEREDBUY", "N"}}}},
       "does not cover"},
      {"firm's flag",
       bigSale,
       {{"ADMIN", "OPR_SET_FIRM_FULLCOVERED", {{"FIRMID", "MB0002"}, {"FULLCOVEREDFLAG", "Y"}}}},
       {{"ADMIN", "OPR_SET_FIRM_FULLCOVERED", {{"FIRMID", "MB0002"}, {"FULLCOVEREDFLAG", "N"}}}},
       "does not cover"},
      {"limit for the asset",
       bigSale,
       {{"ADMIN", "SET_BANKACC_FCLIMIT1", fc({{"LIMIT1", 50000.0}, {"LIMIT1SET", "Y"}, {"ALLOWBREACH", "N"}})}},
       {{"ADMIN", "SET_BANKACC_FCLIMIT1", fc({{"LIMIT1", 50000.0}, {"LIMIT1SET", "Y"}, {"ALLOWBREACH", "Y"}})}},
       "does not cover"},
  };
  for (const TRuleCase& c : cases)
    runCase(c);
}

// Guards the order types of a trading account, the mask the terminal sends: sells stopped while buys go.
TEST(SimRules, OrderTypes)
{
  auto type = [](const char* mask) {
    return QVariantMap{{"FIRMID", "MB0002"}, {"TRDACCID", "MB0002TA1"}, {"ORDERTYPE", mask}};
  };
  runCase({"no sells",
           betaSell,
           {{"ADMIN", "OPR_TRDACC_ORDERTYPE", type("5")}},
           {{"ADMIN", "OPR_TRDACC_ORDERTYPE", type("7")}},
           "no sell orders"});
  runCase({"no buys",
           betaBuy,
           {{"ADMIN", "OPR_TRDACC_ORDERTYPE", type("6")}},
           {{"ADMIN", "OPR_TRDACC_ORDERTYPE", type("7")}},
           "no buy orders"});
  Rules m;
  EXPECT_EQ(m.send(QStringLiteral("ADMIN"), QStringLiteral("OPR_TRDACC_ORDERTYPE"), type("A")).code, kReplyBadParam);
  EXPECT_EQ(m.send(QStringLiteral("ADMIN"), QStringLiteral("OPR_TRDACC_ORDERTYPE"), type("8")).code, kReplyBadParam);

  // Withdrawals: the order stays while the account takes none.
  const Reply placed = m.send(betaBuy);
  ASSERT_TRUE(placed.ok) << placed.text.toStdString();
  const QVariantMap wd{{"ORDERNO", placed.params.value(QStringLiteral("ORDERNO"))}};
  ASSERT_TRUE(m.all({{"ADMIN", "OPR_TRDACC_ORDERTYPE", type("3")}}));
  const Reply kept = m.send(QStringLiteral("BETA_TR"), QStringLiteral("WD_ORDER_BY_NUMBER"), wd);
  EXPECT_FALSE(kept.ok);
  EXPECT_TRUE(kept.text.contains(QLatin1String("takes no withdrawals"))) << kept.text.toStdString();
  ASSERT_TRUE(m.all({{"ADMIN", "OPR_TRDACC_ORDERTYPE", type("7")}}));
  EXPECT_TRUE(m.send(QStringLiteral("BETA_TR"), QStringLiteral("WD_ORDER_BY_NUMBER"), wd).ok);
}

// Guards the partners: a firm whose partners on the board leave the other firm out stops the deal, whichever of the
// two chose.
TEST(SimRules, Partners)
{
  auto rel = [](const char* firm, const char* cp) {
    return QVariantMap{{"FIRMID", firm}, {"CPFIRMID", cp}, {"BOARDID", "CNGD"}};
  };
  runCase({"the addressed firm chose others",
           alphaDeal,
           {{"BETA_MGR", "SET_FIRMRELATION", rel("MB0002", "MB0003")},
            {"BETA_MGR", "DEL_FIRMRELATION", rel("MB0002", "MB0001")}},
           {{"BETA_MGR", "SET_FIRMRELATION", rel("MB0002", "MB0001")}},
           "as a partner"});
  runCase({"the sender chose others",
           alphaDeal,
           {{"ALPHA_MGR", "SET_FIRMRELATION", rel("MB0001", "MB0003")},
            {"ALPHA_MGR", "DEL_FIRMRELATION", rel("MB0001", "MB0002")}},
           {{"ALPHA_MGR", "SET_FIRMRELATION", rel("MB0001", "MB0002")}},
           "as a partner"});
}

// Guards the market price ranges of a trading account: the bounds are the percentages on the asset's price (never
// zero), so the order of 50,000,000 lots stays refused with 30 % ranges set; the single-limit switch lets it go.
TEST(SimRules, PriceRangesKeepTheLimit)
{
  Rules m;
  const TSend huge{"BETA_TR", "ORDER", order("MB0002TA1", "B", 90.0, 50000000)};
  const Reply before = m.send(huge);
  ASSERT_FALSE(before.ok);
  EXPECT_TRUE(before.text.contains(QLatin1String("unified limit"), Qt::CaseInsensitive)) << before.text.toStdString();
  const QVariantMap ranges{{"FIRMID", "MB0002"},  {"TRDACCID", "MB0002TA1"}, {"ASSET", "USD"},
                           {"LIMIT1", 1000000},   {"LIMIT2", 2000000},       {"DISCOUNT_L1", 30.0},
                           {"DISCOUNT_H1", 30.0}, {"DISCOUNT_L2", 30.0},     {"DISCOUNT_H2", 30.0},
                           {"DISCOUNT_L3", 30.0}, {"DISCOUNT_H3", 30.0}};
  ASSERT_TRUE(m.all({{"BETA_MGR", "SET_RM_TRDACC_PRICERANGE", ranges}}));
  const Table* t = m.server.table(QStringLiteral("RM_TRDACC_PRICERANGE"));
  int written = 0;
  for (int i = 0; i < t->size(); ++i)
    if (t->value(i, QStringLiteral("FIRMID")).toString() == QLatin1String("MB0002") &&
        t->value(i, QStringLiteral("STATUS")).toString() == QLatin1String("A")) {
      ++written;
      EXPECT_NEAR(t->value(i, QStringLiteral("RTL_RUB")).toDouble(), 64.05, 1e-9);  // 91.5 less 30 %
      EXPECT_NEAR(t->value(i, QStringLiteral("RTH_RUB")).toDouble(), 118.95, 1e-9);
    }
  EXPECT_EQ(written, 3);
  const Reply ranged = m.send(huge);
  EXPECT_FALSE(ranged.ok);
  EXPECT_TRUE(ranged.text.contains(QLatin1String("unified limit"), Qt::CaseInsensitive)) << ranged.text.toStdString();
  ASSERT_TRUE(m.all({{"BETA_MGR",
                      "CLEAR_RM_TRDACC_PRICERANGE",
                      {{"FIRMID", "MB0002"}, {"TRDACCID", "MB0002TA1"}, {"ASSET", "USD"}}}}));
  EXPECT_FALSE(m.send(huge).ok);

  // The single-limit switch: the account may go below its limit while it is on.
  const QVariantMap breach{{"BANKACCID", "MB0002BA1"}, {"ALLOWUTSLBREACH", "Y"}};
  ASSERT_TRUE(m.all({{"ADMIN", "OPR_SET_BANKACC_RMCHECK", breach}}));
  const Reply allowed = m.send(huge);
  EXPECT_TRUE(allowed.ok) << allowed.text.toStdString();
  ASSERT_TRUE(m.all({{"ADMIN", "OPR_SET_BANKACC_RMCHECK", {{"BANKACCID", "MB0002BA1"}, {"ALLOWUTSLBREACH", "N"}}}}));
  EXPECT_FALSE(m.send(huge).ok);
}

// Guards the sponsored-access restrictions of a user whose restrictions are on (the demo's BETA_TR has none of its
// own): each row or list, while active, stops the order it covers.
TEST(SimRules, SponsoredAccess)
{
  const QVariantMap beta{{"FIRMID", "MB0002"}, {"SMALIMITSOWNERTYPE", "U"}, {"USERID", "BETA_TR"}};
  auto with = [&](const QVariantMap& more) { return tstest::with(beta, more); };
  const TSend on{"ADMIN", "SET_U_LIMIT_PARAMS", with({{"RESTRICTIONON", "Y"}})};
  auto row = [&](const char* tx, QVariantMap more, const char* status) {
    more.insert("USERLIMITSTATUS", status);
    return TSend{"ADMIN", tx, with(more)};
  };
  const QVariantMap clientOrder = tstest::with(order("MB0002TA1", "B", 90.0), {{"CLIENTCODE", "B00001"}});
  const TRuleCase cases[] = {
      {"order quantity",
       betaBuy,
       {on, row("SET_U_ORDER_LIMIT", {{"SECCODE", "USD000UTSTOM"}, {"MAXQUANTITY", 0}}, "A")},
       {row("SET_U_ORDER_LIMIT", {{"SECCODE", "USD000UTSTOM"}, {"MAXQUANTITY", 0}}, "S")},
       "lots at most"},
      {"order value, every security",
       betaBuy,
       {on, row("SET_U_ORDER_LIMIT", {{"SECCODE", ""}, {"MAXVALUE", 1000.0}}, "A")},
       {row("SET_U_ORDER_LIMIT", {{"SECCODE", ""}, {"MAXVALUE", 1000.0}}, "S")},
       "at most"},
      {"buys in lots",
       betaBuy,
       {on, row("SET_U_HOLD_LIMIT", {{"TRDACCID", "MB0002TA1"}, {"SECCODE", "USD000UTSTOM"}, {"MAXBUY", 0}}, "A")},
       {row("SET_U_HOLD_LIMIT", {{"TRDACCID", "MB0002TA1"}, {"SECCODE", "USD000UTSTOM"}, {"MAXBUY", 0}}, "S")},
       "buying"},
      {"sells in money",
       betaSell,
       {on, row("SET_U_POSN_LIMIT", {{"TRDACCID", "MB0002TA1"}, {"CURRCODE", "USD"}, {"MAXSELL", 500.0}}, "A")},
       {row("SET_U_POSN_LIMIT", {{"TRDACCID", "MB0002TA1"}, {"CURRCODE", "USD"}, {"MAXSELL", 500.0}}, "S")},
       "selling"},
      {"client codes",
       betaBuy,
       {on, row("OPR_USER_CLIENT_SET", {{"CLIENTCODE", "B00001"}}, "A")},
       {row("OPR_USER_CLIENT_SET", {{"CLIENTCODE", "B00001"}}, "D")},
       "client code"},
      {"boards of the account",
       betaBuy,
       {on, row("SET_U_TRDACC_BOARD_RESTR", {{"TRDACCID", "MB0002TA1"}, {"SECBOARD", "CNGD"}}, "A")},
       {row("SET_U_TRDACC_BOARD_RESTR", {{"TRDACCID", "MB0002TA1"}, {"SECBOARD", "CNGD"}}, "D")},
       "board CETS"},
      {"white boards",
       betaBuy,
       {on, {"ADMIN", "SET_U_BOARD_ACCESS", with({{"SETMODE", "W"}, {"SECBOARD", QVariantList{"CNGD"}}})}},
       {{"ADMIN", "SET_U_BOARD_ACCESS", with({{"SETMODE", "D"}})}},
       "board CETS"},
      {"black security codes",
       betaBuy,
       {on, {"ADMIN", "SET_U_SECUNIQ_ACCESS", with({{"SETMODE", "B"}, {"SECCODE", QVariantList{"USD000UTSTOM"}}})}},
       {{"ADMIN", "SET_U_SECUNIQ_ACCESS", with({{"SETMODE", "D"}})}},
       "security USD000UTSTOM"},
      {"white securities",
       betaBuy,
       {on,
        {"ADMIN", "SET_U_SEC_ACCESS",
         with({{"SETMODE", "W"}, {"SECBOARD", QVariantList{"CETS"}}, {"SECCODE", QVariantList{"EUR_RUB__TOM"}}})}},
       {{"ADMIN", "SET_U_SEC_ACCESS", with({{"SETMODE", "D"}})}},
       "USD000UTSTOM on board CETS"},
      {"restrictions switched off",
       {"BETA_TR", "ORDER", clientOrder},
       {on, row("SET_U_ORDER_LIMIT", {{"SECCODE", "USD000UTSTOM"}, {"MAXQUANTITY", 0}}, "A")},
       {{"ADMIN", "SET_U_LIMIT_PARAMS", with({{"RESTRICTIONON", "N"}})}},
       "lots at most"},
  };
  for (const TRuleCase& c : cases)
    runCase(c);

  // The rate: two entries a second, a third refused, the next second open again.
  Rules m;
  ASSERT_TRUE(m.all({{"ADMIN", "SET_U_LIMIT_PARAMS", with({{"RESTRICTIONON", "Y"}, {"TRATELIMIT", 2}})}}));
  EXPECT_TRUE(m.send(betaBuy).ok);
  EXPECT_TRUE(m.send(betaBuy).ok);
  const Reply third = m.send(betaBuy);
  EXPECT_FALSE(third.ok);
  EXPECT_TRUE(third.text.contains(QLatin1String("a second"))) << third.text.toStdString();
  m.server.advanceClockMs(1000);
  EXPECT_TRUE(m.send(betaBuy).ok);
}

// Guards the demo's own settings in force: Alpha sees EUR/USD but may not trade it, its sponsored client trades only
// under its client code and order limit, Gamma's account cleared by Alpha sells no more than it holds.
TEST(SimRules, DemoSettingsInForce)
{
  Rules m;
  struct TCase
  {
    const char* name;
    TSend action;
    bool accepted;
  } cases[] = {
      {"EUR/USD without the right", {"ALPHA_TR1", "ORDER", order("MB0001TA1", "B", 1.05, 1, "EURUSD000TOM")}, false},
      {"USD/RUB with it", {"ALPHA_TR1", "ORDER", order("MB0001TA1", "B", 90.0)}, true},
      {"sponsored client without its client code", {"ALPHA_SACL", "ORDER", order("MB0001TA1", "B", 90.0)}, false},
      {"sponsored client with it",
       {"ALPHA_SACL", "ORDER", tstest::with(order("MB0001TA1", "B", 90.0), {{"CLIENTCODE", "C00001"}})},
       true},
      {"sponsored client over its order limit",
       {"ALPHA_SACL", "ORDER", tstest::with(order("MB0001TA1", "B", 90.0, 101), {{"CLIENTCODE", "C00001"}})},
       false},
      {"a sale without a holding on a checked account", {"GAMMA_MGR", "ORDER", order("MB0003TA2", "S", 95.0)}, false},
      {"a buy there", {"GAMMA_MGR", "ORDER", order("MB0003TA2", "B", 90.0)}, true},
  };
  for (const TCase& c : cases) {
    const Reply r = m.send(c.action);
    EXPECT_EQ(r.ok, c.accepted) << c.name << ": " << r.text.toStdString();
  }
}

// Guards tomorrow's risk parameters: set for tomorrow they leave today's trading alone, the day change makes them
// today's (the order they make too risky is refused), and tomorrow's value put back is today's after the next one.
TEST(SimRules, TomorrowsParametersAtTheDayChange)
{
  // Orders within the single limit of the account as the demo sets it, beyond it once the dollars bought weigh more
  // or count less.
  const QVariantMap alpha{{"FIRMID", "MB0001"}, {"TRDACCID", "MB0001TA1"}, {"ASSET", "USD"}};
  const QVariantMap beta{{"FIRMID", "MB0002"}, {"TRDACCID", "MB0002TA1"}, {"ASSET", "USD"}};
  const TSend dayChange{"ADMIN", "OPR_CHANGE_TRADEDATE", {}};
  const TSend alphaBuy{"ALPHA_TR1", "ORDER", order("MB0001TA1", "B", 90.0, 10000)};
  const TRuleCase cases[] = {
      {"the exchange's coefficient",
       alphaBuy,
       {{"ADMIN", "SET_RM_PRICERANGE_FIRM", tstest::with(alpha, {{"K_EXCH", 20.0}})}},
       {{"ADMIN", "SET_RM_PRICERANGE_FIRM", tstest::with(alpha, {{"K_EXCH", 1.0}})}},
       "unified limit"},
      {"the firm's coefficient",
       alphaBuy,
       {{"ALPHA_MGR", "SET_RM_PRICERANGE_FIRM", tstest::with(alpha, {{"K_USER", 20.0}})}},
       {{"ALPHA_MGR", "SET_RM_PRICERANGE_FIRM", tstest::with(alpha, {{"K_USER", 1.2}})}},
       "unified limit"},
      {"no collateral",
       {"BETA_TR", "ORDER", order("MB0002TA1", "B", 90.0, 20000)},
       {{"BETA_MGR", "SET_RM_COLLATERAL", tstest::with(beta, {{"COLLATERAL", "N"}})}},
       {{"BETA_MGR", "CLEAR_RM_COLLATERAL", beta}},
       "unified limit"},
      {"a partial collateral rate",
       {"BETA_TR", "ORDER", order("MB0002TA1", "B", 90.0, 300000)},
       {{"BETA_MGR", "SET_RM_COLLATERALPERCENT", tstest::with(beta, {{"COLLATERALPERCENT", 5.0}})}},
       {{"BETA_MGR", "CLEAR_RM_COLLATERALPERCENT", beta}},
       "unified limit"},
  };
  for (const TRuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rules m;
    // Each order accepted is withdrawn, so the next one meets the limit as it was.
    auto entered = [&](const char* step) {
      const Reply r = m.send(c.action);
      if (r.ok) {
        EXPECT_TRUE(m.send(QLatin1String(c.action.user), QStringLiteral("WD_ORDER_BY_NUMBER"),
                           {{"ORDERNO", r.params.value(QStringLiteral("ORDERNO"))}})
                        .ok);
      }
      EXPECT_TRUE(r.ok || r.text.contains(QLatin1String(c.refusal), Qt::CaseInsensitive))
          << step << ": " << r.text.toStdString();
      return r.ok;
    };
    const QDate today = m.server.tradeDate();
    EXPECT_TRUE(entered("before"));
    ASSERT_TRUE(m.all(c.set));
    EXPECT_TRUE(entered("set for tomorrow"));
    ASSERT_TRUE(m.all({dayChange}));
    EXPECT_GT(m.server.tradeDate(), today);
    EXPECT_LE(m.server.tradeDate().dayOfWeek(), 5);
    EXPECT_EQ(m.server.systemDateTime().date(), m.server.tradeDate());
    EXPECT_FALSE(entered("the day after"));
    ASSERT_TRUE(m.all(c.clear));
    EXPECT_FALSE(entered("cleared for tomorrow"));
    m.server.changeDay();
    EXPECT_TRUE(entered("the day after the clearing"));
  }
}

// Guards the day change's rights and what it moves: only the exchange's staff change the day; the demo's own
// tomorrow's values become today's, and a blank tomorrow's collateral clears today's.
TEST(SimRules, DayChangeMovesTheDemosTomorrow)
{
  Rules m;
  const Reply member = m.send(QStringLiteral("BETA_MGR"), QStringLiteral("OPR_CHANGE_TRADEDATE"), {});
  EXPECT_FALSE(member.ok);
  const QDate friday = m.server.tradeDate();
  ASSERT_EQ(friday.dayOfWeek(), 5) << "the demo trades on a Friday";
  ASSERT_TRUE(m.all({{"ADMIN", "OPR_CHANGE_TRADEDATE", {}}}));
  EXPECT_EQ(m.server.tradeDate(), friday.addDays(3)) << "the weekend is passed over";
  auto value = [&](const char* table, const char* account, const char* asset, const char* column) {
    const Table* t = m.server.table(QLatin1String(table));
    const int row = t->find({QStringLiteral("MB0001"), QLatin1String(account), QLatin1String(asset)});
    return row < 0 ? QVariant(QStringLiteral("<no row>")) : t->value(row, QLatin1String(column));
  };
  EXPECT_DOUBLE_EQ(value("RM_PRICERANGE_FIRM", "MB0001TA1", "USD", "K_USER").toDouble(), 1.25);
  EXPECT_DOUBLE_EQ(value("RM_PRICERANGE_FIRM", "MB0001TA1", "USD", "K_EXCH").toDouble(), 1.0);
  EXPECT_DOUBLE_EQ(value("RM_TRDACC", "MB0001TA1", "USD", "COLLATERALPERCENT").toDouble(), 85.0);
  EXPECT_EQ(value("RM_TRDACC", "MB0001TA1", "USD", "COLLATERAL").toString(), QStringLiteral("Y"));
  EXPECT_TRUE(value("RM_TRDACC", "MB0001TA2", "CNY", "COLLATERAL").toString().isEmpty());
  EXPECT_TRUE(value("RM_TRDACC", "MB0001TA2", "CNY", "COLLATERALPERCENT").isNull());
}

namespace {

// A login of a demo user (its demo password unless given) as the request states it.
bool logsIn(Server& server, const char* user, const Server::LoginRequest& request, QString* error,
            const QString& password = {})
{
  const QString id = QLatin1String(user);
  return server.login(id, password.isNull() ? id.toLower() + QStringLiteral("-demo") : password, error, request) != 0;
}

Server::LoginRequest from(const char* address)
{
  Server::LoginRequest r;
  r.peerAddress = QLatin1String(address);
  return r;
}

}  // namespace

// Guards the forced password change: once asked for, the user's login is refused until it sets a new password (a
// service's login too); the login that sets one clears the demand, and the old password no longer opens.
TEST(SimRules, ForcedPasswordChange)
{
  struct TCase
  {
    const char* name;
    const char* sender;
    const char* user;
    const char* interface;
  } cases[] = {
      {"asked by the firm's manager", "BETA_MGR", "BETA_TR", ""},
      {"asked by the exchange", "ADMIN", "ALPHA_TR2", ""},
      {"a service's login", "BETA_MGR", "BETA_TR", "IFC_RFSCUR"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rules m;
    Server* server = QLatin1String(c.interface).isEmpty() ? &m.server : m.server.service(QLatin1String(c.interface));
    ASSERT_NE(server, nullptr);
    QString error;
    EXPECT_TRUE(logsIn(*server, c.user, {}, &error)) << "before: " << error.toStdString();
    ASSERT_TRUE(m.all({{c.sender, "FORCE_USER_CHANGE_PASSWORD", {{"USERID", c.user}}}}));
    EXPECT_FALSE(logsIn(*server, c.user, {}, &error));
    EXPECT_TRUE(error.startsWith(Server::passwordChangeRefusal())) << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String("new password"))) << error.toStdString();
    Server::LoginRequest same;
    same.newPassword = QString::fromLatin1(c.user).toLower() + QStringLiteral("-demo");
    EXPECT_FALSE(logsIn(*server, c.user, same, &error)) << "the old password again";
    EXPECT_TRUE(error.contains(QLatin1String("differ"))) << error.toStdString();
    Server::LoginRequest change;
    change.newPassword = QStringLiteral("a fresh one");
    EXPECT_TRUE(logsIn(*server, c.user, change, &error)) << "the change: " << error.toStdString();
    const Table* users = m.server.table(QStringLiteral("USERS"));
    EXPECT_EQ(users->value(users->find({QLatin1String(c.user)}), QStringLiteral("FORCEPWDCHANGE")).toString(), "N");
    EXPECT_TRUE(logsIn(*server, c.user, {}, &error, QStringLiteral("a fresh one"))) << "after: " << error.toStdString();
    EXPECT_TRUE(logsIn(m.server, c.user, {}, &error, QStringLiteral("a fresh one"))) << "the market knows it too";
    EXPECT_FALSE(logsIn(*server, c.user, {}, &error));
    EXPECT_EQ(error, QStringLiteral("Invalid user id or password"));
  }
}

// Guards the address ranges: a login from outside the user's ranges is refused (the firm's ranges where the user
// has none of its own), and admitted again once the range is gone; every demo user logs in from this machine.
TEST(SimRules, AddressRanges)
{
  auto range = [](const char* tx, QVariantMap owner, const char* from, const char* to = nullptr) {
    owner.insert("IPADDRFROM", from);
    if (to)
      owner.insert("IPADDRTO", to);
    return TSend{"ADMIN", tx, owner};
  };
  const QVariantMap betaTr{{"USERID", "BETA_TR"}};
  const QVariantMap betaFirm{{"FIRMID", "MB0002"}, {"USERID", ""}};
  const QVariantMap alphaTr2{{"USERID", "ALPHA_TR2"}};
  const QVariantMap alphaTr1{{"USERID", "ALPHA_TR1"}};
  struct TCase
  {
    const char* name;
    const char* user;
    const char* address;
    TSend set, clear;
  } cases[] = {
      {"the user's own range", "BETA_TR", "127.0.0.1", range("OPR_ADD_IPADDR", betaTr, "10.2.0.1", "10.2.0.9"),
       range("OPR_DEL_IPADDR", betaTr, "10.2.0.1")},
      {"the firm's range, the user having none", "BETA_TR", "127.0.0.1",
       range("OPR_ADD_IPADDR", betaFirm, "10.2.0.0", "10.2.255.255"), range("OPR_DEL_IPADDR", betaFirm, "10.2.0.0")},
      {"the user's range over the firm's", "ALPHA_TR2", "10.1.0.7",
       range("OPR_ADD_IPADDR", alphaTr2, "192.168.20.1", "192.168.20.5"),
       range("OPR_DEL_IPADDR", alphaTr2, "192.168.20.1")},
      {"an IPv4 address as an IPv6 socket gives it", "ALPHA_TR1", "::ffff:192.168.10.5",
       range("OPR_DEL_IPADDR", alphaTr1, "192.168.10.1"),
       range("OPR_ADD_IPADDR", alphaTr1, "192.168.10.1", "192.168.10.20")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rules m;
    QString error;
    EXPECT_TRUE(logsIn(m.server, c.user, from(c.address), &error)) << "before: " << error.toStdString();
    ASSERT_TRUE(m.all({c.set}));
    EXPECT_FALSE(logsIn(m.server, c.user, from(c.address), &error));
    EXPECT_EQ(
        error,
        QStringLiteral("User %1 may not log in from address %2").arg(QLatin1String(c.user), QLatin1String(c.address)));
    ASSERT_TRUE(m.all({c.clear}));
    EXPECT_TRUE(logsIn(m.server, c.user, from(c.address), &error)) << "after: " << error.toStdString();
  }

  Rules m;
  QString error;
  EXPECT_FALSE(logsIn(m.server, "ALPHA_TR1", from("10.1.0.7"), &error)) << "the firm's range is not the user's";
  EXPECT_FALSE(logsIn(m.server, "ALPHA_MGR", from("fe80::1"), &error)) << "no IPv4 address: outside every range";
  EXPECT_TRUE(logsIn(m.server, "ALPHA_MGR", from("::1"), &error)) << error.toStdString();
  // Blocked and former users stay out for reasons of their own.
  for (const UserDesc& u : m.server.market().users) {
    const QString password = u.id.toLower() + QStringLiteral("-demo");
    if (!m.server.login(u.id, password, &error, from("127.0.0.1"))) {
      EXPECT_FALSE(error.contains(QLatin1String("address"))) << u.id.toStdString() << ": " << error.toStdString();
    }
  }
}
