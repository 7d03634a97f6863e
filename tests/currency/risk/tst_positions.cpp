#include "liveFixture.h"

#include "cuLibrary.h"
#include "qwExpression.h"
#include "qwExpressionData.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Guards the wiring: the module comes up on the market, and its live
// calculator gives what one built from the store gives.
TEST_F(LiveMarket, LiveAndRebuiltAgreeAtStart)
{
  ASSERT_TRUE(module->LiveLimit());
  const double rebuilt = RebuiltLimit();
  EXPECT_EQ(LiveLimit(), rebuilt);
  EXPECT_NE(rebuilt, 0.0);
}

}  // namespace

namespace {

// Guards the largest-quantity answer: the quantity found keeps the limit of a
// calculator built from the store non-negative, one lot more makes it negative.
TEST_F(LiveMarket, MaxQtyIsTheLastLotTheLimitAllows)
{
  struct Case
  {
    const char* sec;
    char side;
    double price;
  };
  for (const Case& c :
       {Case{"USD000UTSTOM", 'B', 91.5}, Case{"USD000UTSTOM", 'S', 91.5}, Case{"USD000TODTOM", 'B', 0.015},
        Case{"USD000TODTOM", 'S', 0.015}, Case{"EUR_RUB__TOM", 'B', 99.5}}) {
    SCOPED_TRACE(std::string(c.sec) + " " + c.side);
    auto order = Order(c.sec, c.side, c.price);
    int64_t q = -1;
    ASSERT_TRUE(module->CalculateMaxOrderQty(nullptr, *order, q));
    ASSERT_GT(q, 0);
    auto p = module->NewProvider();
    auto calc = p->NewCalculator(QStringLiteral("MB0001"), QStringLiteral("MB0001BA1"));
    auto limitAt = [&](int64_t lots) {
      order->Qty = lots;
      p->Handler()->AlterOrder(calc.get(), uamAppend, *order);
      const double v = calc->Calculate(false);
      p->Handler()->AlterOrder(calc.get(), uamRewind, *order);
      return v;
    };
    EXPECT_GE(limitAt(q), 0.0);
    EXPECT_LT(limitAt(q + 1), 0.0);
    EXPECT_EQ(dialogs.Prompts().size(), 0);
  }
}

}  // namespace

namespace {

QString Msg(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Guards group resolution: a child group gets its parent, an asset its group,
// an unknown group code stops the build with its name, an 'L' row whose
// members cannot be told adds no spread and raises nothing.
TEST_F(LiveMarket, GroupResolution)
{
  struct Row
  {
    const char *asset, *type, *group;
  };
  struct Case
  {
    const char* name;
    std::vector<Row> rows;
    const char* error;  // expected message, or null
  };
  const std::vector<Case> cases = {
      {"child group", {{"FXSUB", "K", "FX"}, {"CNY", "C", "FXSUB"}}, nullptr},
      {"unknown group", {{"CNY", "C", "NOSUCH"}}, "No asset group NOSUCH"},
      {"spread of one member", {{"CNY_JPY", "L", ""}, {"CNY", "C", "CNY_JPY"}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Row& r : c.rows)
      Put("ASSETS", {QLatin1String(r.asset)},
          {{"ASSETTYPE", QLatin1String(r.type)},
           {"GROUPASSET", QLatin1String(r.group)},
           {"DECIMALS", 2},
           {"RCRUB", 12.5},
           {"RC", 12.5},
           {"COLLATERAL", "Y"}});
    auto p = module->NewProvider();
    if (c.error) {
      try {
        p->GetDomain();
        ADD_FAILURE() << "no error";
      } catch (const ELackOfData& e) {
        EXPECT_EQ(Msg(e), QLatin1String(c.error));
      }
    } else {
      TRMDomain* d = p->GetDomain();
      ASSERT_NE(d->Assets().Find("USD"), nullptr);
      ASSERT_NE(d->Assets().Find("USD")->SpreadGroup, nullptr);
      EXPECT_EQ(d->Assets().Find("USD")->SpreadGroup->Group, QStringLiteral("FX"));
      if (TRMGroup* sub = d->SpreadGroups().Find("FXSUB")) {
        ASSERT_NE(sub->Parent, nullptr);
        EXPECT_EQ(sub->Parent->Group, QStringLiteral("FX"));
        ASSERT_NE(d->Assets().Find("CNY")->SpreadGroup, nullptr);
        EXPECT_EQ(d->Assets().Find("CNY")->SpreadGroup, sub);
      }
      EXPECT_EQ(d->ProductSpreads().Find("CNY", "JPY"), nullptr);
    }
    for (const Row& r : c.rows)
      Remove("ASSETS", {QLatin1String(r.asset)});
  }
}

// Guards the pseudo-assets of product spreads: an asset in two spreads keeps
// both (its own group is left as sent), and each spread row becomes an 'L'
// asset with its coefficient in percent.
TEST_F(LiveMarket, ProductSpreadsBecomePseudoAssets)
{
  Put("ASSETS", {"CNY"}, {{"ASSETTYPE", "C"}, {"DECIMALS", 2}, {"RCRUB", 12.5}, {"RC", 12.5}, {"COLLATERAL", "Y"}});
  Put("RM_PRODUCT_SPREAD", {"USD", "CNY"}, {{"COEF", 0.25}});
  TKelView* spreads = Table("RM_PRODUCT_SPREAD")->DefaultView();
  TKelViewEvent reset;
  reset.Kind = vekReset;
  module->DomainBuilder()->HandleSpreads(spreads, reset);

  struct Case
  {
    const char *code, *name;
    double rc;
    int decimals;
  };
  for (const Case& c :
       {Case{"EUR_USD", "Interprod. spread EUR/USD", 40, 1}, Case{"USD_CNY", "Interprod. spread USD/CNY", 25, 2}}) {
    SCOPED_TRACE(c.code);
    const TKelRecord r = Table("ASSETS")->FindKey({QLatin1String(c.code)});
    ASSERT_TRUE(r.IsValid());
    EXPECT_EQ(r.AsString(QStringLiteral("ASSETTYPE")), QStringLiteral("L"));
    EXPECT_EQ(r.AsString(QStringLiteral("NAME")), QLatin1String(c.name));
    EXPECT_NEAR(r.Value(QStringLiteral("RC")).toDouble(), c.rc, 1e-9);
    EXPECT_EQ(r.Value(QStringLiteral("DECIMALS")).toInt(), c.decimals);
  }
  EXPECT_EQ(Table("ASSETS")->FindKey({"USD"}).AsString(QStringLiteral("GROUPASSET")), QStringLiteral("FX"));
  auto p = module->NewProvider();
  TRMDomain* d = p->GetDomain();
  ASSERT_NE(d->ProductSpreads().Find("EUR", "USD"), nullptr);
  ASSERT_NE(d->ProductSpreads().Find("USD", "CNY"), nullptr);
  EXPECT_NEAR(d->ProductSpreads().Find("EUR", "USD")->Discount, 0.4, 1e-12);
  EXPECT_NEAR(d->ProductSpreads().Find("USD", "CNY")->Discount, 0.25, 1e-12);
  EXPECT_EQ(d->Assets().Find("USD")->SpreadGroup->Group, QStringLiteral("FX"));
}

// Guards the spreads reaching the calculator with no reset of their view: the module's own load makes the
// pseudo-asset of the market's spread, and a spread streamed later becomes one as it arrives.
TEST_F(LiveMarket, ProductSpreadsBecomePseudoAssetsOnLoadAndOnArrival)
{
  const TKelRecord loaded = Table("ASSETS")->FindKey({"EUR_USD"});
  ASSERT_TRUE(loaded.IsValid());
  EXPECT_EQ(loaded.AsString(QStringLiteral("ASSETTYPE")), QStringLiteral("L"));
  Put("ASSETS", {"CNY"}, {{"ASSETTYPE", "C"}, {"DECIMALS", 2}, {"RCRUB", 12.5}, {"RC", 12.5}, {"COLLATERAL", "Y"}});
  Put("RM_PRODUCT_SPREAD", {"USD", "CNY"}, {{"COEF", 0.25}});
  const TKelRecord streamed = Table("ASSETS")->FindKey({"USD_CNY"});
  ASSERT_TRUE(streamed.IsValid());
  EXPECT_NEAR(streamed.Value(QStringLiteral("RC")).toDouble(), 25, 1e-9);
  auto p = module->NewProvider();
  TRMDomain* d = p->GetDomain();
  EXPECT_NE(d->ProductSpreads().Find("EUR", "USD"), nullptr);
  EXPECT_NE(d->ProductSpreads().Find("USD", "CNY"), nullptr);
  EXPECT_EQ(LiveLimit(), RebuiltLimit());
}

// Guards the custom ladders: in key order each active level ends where the
// next active level of the asset begins, the last is unbounded.
TEST_F(LiveMarket, CustomRangeLimits)
{
  auto level = [&](int num, double begin, const char* status) {
    Put("RM_TRDACC_PRICERANGE", {"MB0001", "MB0001TA1", "USD", num},
        {{"BANKACCID", "MB0001BA1"},
         {"LIMITBEGIN", begin},
         {"RTL_RUB", 80.0},
         {"RTH_RUB", 100.0},
         {"STATUS", QLatin1String(status)}});
  };
  struct Case
  {
    const char* name;
    const char* status2;
    std::vector<double> limits;
  };
  for (const Case& c :
       {Case{"all active", "A", {100, 500, MAX_MONEY_VALUE}}, Case{"middle level off", "N", {500, MAX_MONEY_VALUE}}}) {
    SCOPED_TRACE(c.name);
    level(1, 0, "A");
    level(2, 100, c.status2);
    level(3, 500, "A");
    auto p = module->NewProvider();
    auto calc = p->NewCalculator(QStringLiteral("MB0001"), QStringLiteral("MB0001BA1"));
    std::vector<double> limits;
    for (const auto& r : calc->CustomRanges().Get(QStringLiteral("USD")))
      limits.push_back(r->Limit);
    EXPECT_EQ(limits, c.limits);
  }
}

// Guards the swap yield and its inverse over a leap-year period, and the
// null yield of a period of no days.
TEST_F(LiveMarket, SwapYields)
{
  const TKelRecord swap = Security("USD000TODTOM");
  struct Case
  {
    const char* name;
    double price;
    QVariant settle;
    QVariant yield;  // null: none
  };
  const QVariant none = VarNull();
  for (const Case& c : {Case{"three leap days", 0.015, none, 2.0}, Case{"negative points", -0.0075, none, -1.0},
                        Case{"no days", 0.015, QDate(2024, 3, 15), none}}) {
    SCOPED_TRACE(c.name);
    const QVariant y = module->SwapPriceToYield(c.price, none, c.settle, swap);
    if (VarIsClear(c.yield)) {
      EXPECT_TRUE(VarIsNull(y));
      EXPECT_EQ(module->SwapYieldToPrice(2.0, none, c.settle, swap).toDouble(), 0.0);
    } else {
      EXPECT_NEAR(y.toDouble(), c.yield.toDouble(), 1e-9);
      EXPECT_NEAR(module->SwapYieldToPrice(y, none, c.settle, swap).toDouble(), c.price, 1e-12);
    }
  }
  EXPECT_TRUE(VarIsNull(module->SwapPriceToYield(91.5, none, none, Security("USD000UTSTOM"))));

  // The negotiated deals' SWAPYIELD column is computed the same way.
  Put("NEGDEALS", {qint64(1)}, {{"SECBOARD", "CETS"}, {"SECCODE", "USD000TODTOM"}, {"PRICE", 0.015}});
  Put("NEGDEALS", {qint64(2)}, {{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}, {"PRICE", 91.5}});
  EXPECT_NEAR(Table("NEGDEALS")->FindKey({qint64(1)}).Value("SWAPYIELD").toDouble(), 2.0, 1e-4);
  EXPECT_TRUE(VarIsClear(Table("NEGDEALS")->FindKey({qint64(2)}).Value("SWAPYIELD")));
}

// Guards the margin-call branch: orders still active stop the answer with
// their text; a maximal limit not above the planned limit asks nothing.
TEST_F(LiveMarket, MarginCalls)
{
  struct Case
  {
    const char* name;
    double current, maxLimit;
    bool result;
    const char* detail;  // of the one prompt, or null for none
  };
  for (const Case& c : {Case{"orders active", 90, 150, false, "All of your active orders should be withdrawn."},
                        Case{"no margin call", 100, 100, true, nullptr}}) {
    SCOPED_TRACE(c.name);
    dialogs.Clear();
    Put("POSITIONS", {"MB0002", "RUB", "UTSL", "MB0002BA1"}, {{"CURRENTPOS", c.current}, {"LIMIT1", c.maxLimit}});
    auto order = Order("USD000UTSTOM", 'B', 91.5, "MB0002");
    int64_t q = -1;
    EXPECT_EQ(module->CalculateMaxOrderQty(nullptr, *order, q), c.result);
    if (c.detail) {
      ASSERT_EQ(dialogs.Prompts().size(), 1);
      EXPECT_EQ(dialogs.Prompts()[0].Text, QStringLiteral("You have a margin call pending"));
      EXPECT_EQ(dialogs.Prompts()[0].Detail, QLatin1String(c.detail));
    } else {
      EXPECT_EQ(dialogs.Prompts().size(), 0);
    }
  }
}

// Guards the operations of an order: a spot is one leg at its settle day, a
// swap a near and a far leg; a settle code that does not settle books nothing,
// commission included; a swap without a first date books only its commission.
TEST_F(LiveMarket, OperationLists)
{
  const QString usd = QStringLiteral("USD"), rub = QStringLiteral("RUB");
  auto op = [&](int shift, double units, double money) {
    return TRMOperation::RegisterOrder(QStringLiteral("DEFAULT"), OptionSet(opCentralClearing), usd, rub, shift, 'D',
                                       units, money);
  };
  struct Case
  {
    const char* name;
    const char* sec;
    char side;
    double price;
    const char* settleCode;  // null: the security's
    bool noFirstDate;
    std::vector<TRMOperation> ops;
  };
  const std::vector<Case> cases = {
      {"spot buy", "USD000UTSTOM", 'B', 91.5, nullptr, false, {op(3, 2000, -183000)}},
      {"spot sell", "USD000UTSTOM", 'S', 91.5, nullptr, false, {op(3, -2000, 183000)}},
      {"swap buy", "USD000TODTOM", 'B', 0.015, nullptr, false, {op(0, -2000, 183000), op(3, 2000, -183030)}},
      {"no settlement", "USD000UTSTOM", 'B', 91.5, "M0", false, {}},
      {"swap without first date", "USD000TODTOM", 'B', 0.015, nullptr, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.noFirstDate)
      Put("SECURITIES", {"CETS", QLatin1String(c.sec)}, {{"SETTLEDATE1", VarNull()}});
    auto order = Order(c.sec, c.side, c.price);
    order->Qty = 2;
    order->Commission = 100;
    if (c.settleCode)
      order->SetSettleCode(QLatin1String(c.settleCode));
    auto p = module->NewProvider();
    auto viaHandler = p->NewCalculator(QStringLiteral("MB0001"), QStringLiteral("MB0001BA1"));
    auto byHand = p->NewCalculator(QStringLiteral("MB0001"), QStringLiteral("MB0001BA1"));
    p->Handler()->AlterOrder(viaHandler.get(), uamAppend, *order);
    TRMTransaction t;
    for (const TRMOperation& o : c.ops)
      t.Add(o);
    if (t.Count() > 0)
      byHand->HandleTransaction(t);
    if (!c.settleCode)
      byHand->UpdateComputedUL(-100);
    EXPECT_EQ(viaHandler->Calculate(false), byHand->Calculate(false));
    if (c.noFirstDate)
      Put("SECURITIES", {"CETS", QLatin1String(c.sec)}, {{"SETTLEDATE1", QDate(2024, 3, 15)}});
  }
}

// Guards the full-covered caps of a sell: the planned holding over the
// covered limit in lots, and none at all when the holding is below it.
TEST_F(LiveMarket, FullCoveredCaps)
{
  Put("POSITIONS", {"MB0001", "RUB", "EQTV", "MB0001BA1"}, {{"CURRENTPOS", 2e11}, {"PLANNEDPOS", 2e11}});
  Put("POSITIONS", {"MB0001", "USD", "EQTV", "MB0001BA1"}, {{"CURRENTPOS", 2e9}, {"PLANNEDPOS", 2e9}});
  struct Case
  {
    const char* name;
    double planned;
    int64_t cap;
  };
  for (const Case& c : {Case{"above the limit", 1000500, 1000}, Case{"below the limit", 400, 0}}) {
    SCOPED_TRACE(c.name);
    Put("BANKACC_FULLCOVERED_LIMITS", {"MB0001", "MB0001BA1", "USD"}, {{"MAXLIMIT", 500.0}});
    Put("RM_POSN", {"MB0001", "MB0001BA1", "USD", QDate(2024, 3, 18), "D"}, {{"PLANNEDCOVERED", c.planned}});
    auto order = Order("USD000UTSTOM", 'S', 91.5);
    int64_t q = -1;
    ASSERT_TRUE(module->CalculateMaxOrderQty(nullptr, *order, q));
    EXPECT_EQ(q, c.cap);
  }
}

// Guards the lack-of-data answer: a missing position, settlement account or
// asset ends the calculation with the task dialog and the cause in its memo.
TEST_F(LiveMarket, LackOfDataDialog)
{
  struct Case
  {
    const char* name;
    std::function<void()> damage;
    const char* sec;
    const char* memo;
    std::function<void()> repair;
  };
  const std::vector<Case> cases = {
      {"position",
       [&] {
         Remove("POSITIONS", {"MB0001", "RUB", "UTSL", "MB0001BA1"});
       },
       "USD000UTSTOM", "Position not found (firm=MB0001, bankacc=MB0001BA1, tag=UTSL, curr=RUB)",
       [&] {
         Put("POSITIONS", {"MB0001", "RUB", "UTSL", "MB0001BA1"},
             {{"POSNGROUP", "L"}, {"CURRENTPOS", 0}, {"PLANNEDPOS", 0}, {"LIMIT1", 0}, {"LIMIT1SET", "Y"}});
       }},
      {"settlement account", [&] { Remove("BANKACC", {"MB0001BA1"}); }, "USD000UTSTOM", "BankAccId MB0001BA1 not found",
       [&] {
         Put("BANKACC", {"MB0001BA1"}, {{"FIRMID", "MB0001"}, {"CALC_PERCENT", "Y"}});
       }},
      {"asset",
       [&] {
         Put("SECURITIES", {"CETS", "XAU000TOM"},
             {{"ASSET", "XAU"},
              {"FACEUNIT", "XAU"},
              {"CURRENCYID", "RUB"},
              {"INSTRTYPE", "C"},
              {"LOTSIZE_INT", 1},
              {"LOTDIVIDER", 1},
              {"SETTLECODE", "TOM"},
              {"SETTLEDATE1", QDate(2024, 3, 18)},
              {"QUOTEBASIS", 1}});
       },
       "XAU000TOM", "Asset XAU is not defined", [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs.Clear();
    c.damage();
    auto order = Order(c.sec, 'B', 91.5);
    int64_t q = -1;
    EXPECT_FALSE(module->CalculateMaxOrderQty(nullptr, *order, q));
    EXPECT_EQ(q, 0);
    double current = 0, planned = 0;
    bool affects = false;
    EXPECT_FALSE(module->CalculateOrderSingleLimit(nullptr, *order, current, planned, affects));
    ASSERT_EQ(dialogs.Prompts().size(), 2);
    for (const TPromptRecord& p : dialogs.Prompts()) {
      EXPECT_EQ(p.Kind, QStringLiteral("TaskDialog"));
      EXPECT_EQ(p.Text, QStringLiteral("Could not perform calculations"));
      EXPECT_EQ(p.Memo, QLatin1String(c.memo));
    }
    c.repair();
  }
}

// Guards "CentralRate": it validates only without arguments, answers Null
// before a row is positioned and for a base-currency security, and the
// module's rate of the security's asset otherwise.
TEST_F(LiveMarket, CentralRateFunction)
{
  TCurrencyLibrary lib;
  const QVariantList none, one{1};
  EXPECT_EQ(lib.Get_Count(), 1);
  EXPECT_EQ(lib.Get_Items(0), QStringLiteral("CentralRate"));
  EXPECT_EQ(lib.Validate(0, &none), qint16(-1));
  EXPECT_EQ(lib.Validate(0, &one), qint16(0));
  EXPECT_EQ(lib.Validate(0, nullptr), qint16(0));
  EXPECT_EQ(lib.Validate(1, &none), qint16(0));
  QVariant result = 7;
  lib.Evaluate(0, none, result);
  EXPECT_TRUE(VarIsNull(result));

  Put("SECURITIES", {"CETS", "EURUSD000TOM"}, {{"ASSET", "EUR"}, {"FACEUNIT", "EUR"}, {"CURRENCYID", "USD"}});
  Put("SECURITIES", {"CETS", "USDEUR000TOM"}, {{"ASSET", "USD"}, {"FACEUNIT", "USD"}, {"CURRENCYID", "EUR"}});
  struct Case
  {
    const char* sec;
    QVariant rate;
  };
  for (const Case& c : {Case{"EURUSD000TOM", 99.5}, Case{"USDEUR000TOM", 91.5}, Case{"USD000UTSTOM", VarNull()},
                        Case{"EUR_RUB__TOM", VarNull()}}) {
    SCOPED_TRACE(c.sec);
    const TKelRecord row = Security(c.sec);
    TKelRecordExprRow exprRow(row);
    lib.Position(&exprRow);
    lib.Evaluate(0, none, result);
    if (VarIsNull(c.rate)) {
      EXPECT_TRUE(VarIsNull(result));
    } else {
      EXPECT_EQ(result.toDouble(), c.rate.toDouble());
    }
  }
  // A changed rate reaches the securities' computed column.
  Put("ASSETS", {"USD"}, {{"RCRUB", 92.25}});
  const TKelRecord usd = Security("USDEUR000TOM");
  EXPECT_EQ(module->GetCentralRate(usd).toDouble(), 92.25);
  if (usd.Table()->FindColumn(QStringLiteral("CENTRALRATE"))) {
    EXPECT_EQ(usd.Value(QStringLiteral("CENTRALRATE")).toDouble(), 92.25);
  }
}

}  // namespace

namespace {

// Guards the lookups the dialogs rely on: currency order, settle codes that
// do not settle, who may calculate an account, the T+ commission test.
TEST_F(LiveMarket, Lookups)
{
  for (const char* c : {"CHF", "GLD", "JPY"}) {
    Put("ASSETS", {QLatin1String(c)}, {{"ASSETTYPE", "C"}, {"DECIMALS", 2}, {"RCRUB", 1.0}, {"RC", 1.0}});
    Put("POSTYPE", {QLatin1String(c), "D"}, {{"POSITIONTAG", "EQTV"}});
    Put("POSITIONS", {"MB0001", QLatin1String(c), "EQTV", "MB0001BA1"}, {{"POSNGROUP", "D"}, {"CURRENTPOS", 1.0}});
  }
  Put("POSITIONS", {"MB0001", "EUR", "EQTV", "MB0001BA1"}, {{"POSNGROUP", "D"}, {"CURRENTPOS", 1.0}});
  QStringList list;
  module->GetCurrencyList(QStringLiteral("MB0001"), QStringLiteral("MB0001BA1"), list);
  EXPECT_EQ(list, QStringList({"EUR", "RUB", "USD", "CHF", "JPY", "GLD"}));

  struct Code
  {
    const char* code;
    bool counts;
  };
  for (const Code& c : {Code{"m1", false}, Code{"M0", false}, Code{"TOM", true}, Code{"M3", true}}) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(module->ConsiderSettleCode(QLatin1String(c.code)), c.counts);
  }

  const TKelRecord other = module->TrdAccs()->Find(QStringLiteral("MB0002"), QStringLiteral("MB0002TA1"));
  EXPECT_TRUE(module->CanCalculateBankAcc(other, false));  // an administrator
  LoadTestRoles(QStringLiteral("Trader"));                 // of the exchange's firm: another firm's account
  EXPECT_FALSE(module->CanCalculateBankAcc(other, false));
  LoadTestRoles(session.Manager().GetUserType());
  EXPECT_TRUE(module->CanCalculateBankAcc(Table("BANKACC")->FindKey({"MB0001BA1"}), true));
  Remove("POSITIONS", {"MB0001", "RUB", "UTSL", "MB0001BA1"});
  EXPECT_FALSE(module->CanCalculateBankAcc(Table("BANKACC")->FindKey({"MB0001BA1"}), true));
  EXPECT_FALSE(module->CanCalculateBankAcc(Table("ORDERS")->FindKey({qint64(1)}), false));

  auto order = Order("USD000UTSTOM", 'B', 91.5);
  EXPECT_TRUE(module->AffectsTPlusCommission(*order));
  Put("BANKACC", {"MB0001BA1"}, {{"COMMBANKACCID", "MB0001BA9"}});
  EXPECT_FALSE(module->AffectsTPlusCommission(*order));
  Put("BANKACC", {"MB0001BA1"}, {{"COMMBANKACCID", "MB0001BA1"}});
  Remove("POSITIONS", {"MB0001", "RUB", "COMT", "MB0001BA1"});
  EXPECT_FALSE(module->AffectsTPlusCommission(*order));
}

// Guards the settlement positions: today's RM balance is copied into the
// asset's 'S' position row; a row dated another day copies nothing.
TEST_F(LiveMarket, TodaysRiskBalanceReachesTheSettlementPosition)
{
  Put("POSITIONS", {"MB0001", "USD", "STTL", "MB0001BA1"}, {{"POSNGROUP", "S"}, {"CURRENTPOS", 0.0}});
  struct Case
  {
    QDate date;
    double credit;
    QVariant balance;
  };
  for (const Case& c : {Case{QDate(2024, 3, 14), 700, VarNull()}, Case{QDate(2024, 3, 15), 500, 500.0}}) {
    SCOPED_TRACE(c.date.toString().toStdString());
    Put("RM_POSN", {"MB0001", "MB0001BA1", "USD", c.date, "D"},
        {{"VALUE", 0.0}, {"CREDITBALANCE", c.credit}, {"DEBITBALANCE", 0.0}});
    const QVariant b = Table("POSITIONS")->FindKey({"MB0001", "USD", "STTL", "MB0001BA1"}).Value("BALANCE");
    if (VarIsNull(c.balance)) {
      EXPECT_TRUE(VarIsClear(b) || b.toDouble() == 0.0);
    } else {
      EXPECT_EQ(b.toDouble(), c.balance.toDouble());
    }
  }
}

// Guards the columns the figures need: a market whose position types lack
// their tag (once a failed look-up that left the module half built) brings
// the module up, and the missing column is named once, not again at the
// next store.
TEST(PositionsColumns, MissingColumnsAreNamedOnce)
{
  QFile in(TLivePositions::LiveMarketFile());
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  QString xml = QString::fromUtf8(in.readAll());
  for (const char* name : {"POSITIONTAG"}) {
    xml.remove(QRegularExpression(QStringLiteral("\\s*<field name=\"%1\"[^>]*/>").arg(QLatin1String(name))));
    xml.remove(QRegularExpression(QStringLiteral(" %1=\"[^\"]*\"").arg(QLatin1String(name))));
  }
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("live-market-short.xml"));
  QFile out(path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(xml.toUtf8());
  out.close();

  static QStringList said;
  said.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { said << m; });
  {
    TScriptedDialogService dialogs;
    SetDialogService(&dialogs);
    TLivePositions live(path);
    ASSERT_TRUE(live.Connect(QStringLiteral("ADM")));
    LoadTestRoles(live.session.Manager().GetUserType());
    live.UseForModules();
    ASSERT_TRUE(live.LoadTables());
    for (int store = 0; store < 2; ++store) {
      live.StartModule();
      ASSERT_TRUE(live.session.Settle());
      EXPECT_NE(live.module->Positions(), nullptr);
    }
    live.module.reset();
    AccessManager().Clear();
    SetDialogService(nullptr);
  }
  qInstallMessageHandler(previous);
  EXPECT_EQ(said.filter(QStringLiteral("POSTYPE has no POSITIONTAG")).size(), 1);
}

}  // namespace
