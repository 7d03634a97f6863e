#include "riskFixture.h"

#include <gtest/gtest.h>

namespace {

struct Engine : ::testing::Test
{
  SmallMarket m;
  std::unique_ptr<TRMCalculator> calc;
  void SetUp() override
  {
    m.Add(BASE_CURR, 'C', 1);
    m.Add("USD", 'C', 90)->PriceRanges().Add(1, MAX_MONEY_VALUE, 85, 90, 95);
    m.Add("EUR", 'C', 100)->PriceRanges().Add(1, MAX_MONEY_VALUE, 90, 100, 110);
    m.Add("CNY", 'C', 100)->PriceRanges().Add(1, MAX_MONEY_VALUE, 90, 100, 110);
  }
  TRMCalculator& Calc()
  {
    if (!calc)
      calc = std::make_unique<TRMCalculator>(m.domain.get(), "F", "B");
    return *calc;
  }
  TRMPosition* Pos(const QString& account, const QString& asset)
  {
    return Calc().GetAccount(account)->GetCompound(asset)->GetPosition(asset);
  }
};

// Guards the cut of units that are not accepted as collateral and the
// covered-sales codes 'N' and 'P'.
TEST_F(Engine, CoveredSalesCut)
{
  struct Case
  {
    const char* name;
    bool collateral;
    double percent;
    char covered;
    double pending;
    double fixedAsset;
    double fixedNetto;
  };
  const Case cases[] = {
      {"not_accepted_cut", false, 100, 'Y', -30, 30, 0},
      {"not_accepted_N", false, 100, 'N', -30, 0, -30},
      {"not_accepted_P", false, 100, 'P', -30, 0, 0},
      {"not_accepted_no_sales", false, 100, 'Y', 0, 0, 0},
      {"accepted_percent_80_keeps_80", true, 80, 'Y', 0, 80, 80},
      {"accepted_percent_80_covers_sales", true, 80, 'Y', -30, 100, 70},
      {"accepted_full", true, 100, 'Y', -30, 100, 70},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SmallMarket local;
    local.Add(BASE_CURR, 'C', 1);
    local.Add("SEC", 'S', 10, c.collateral, c.percent, 'N', c.covered);
    TRMCalculator k(local.domain.get(), "F", "B");
    k.AddCollateral("ACC", "SEC", 100);
    if (c.pending != 0)
      k.AlterPosition("ACC", "SEC", 1, c.pending, 'D');
    const TRMPosition* p = k.GetAccount("ACC")->GetCompound("SEC")->GetPosition("SEC");
    for (int i = 0; i < 2; ++i) {
      EXPECT_DOUBLE_EQ(c.fixedAsset, p->GetState(i).FixedAsset);
      EXPECT_DOUBLE_EQ(c.fixedNetto, p->GetState(i).FixedNetto);
      EXPECT_DOUBLE_EQ(c.fixedAsset * 10, p->GetState(i).AssetValue);
    }
  }
}

// Guards that an accepted asset with a positive collateral percent counts as
// covered ('Y'), and with a percent of 0 keeps its own code.
TEST_F(Engine, AcceptedCoveredSalesCode)
{
  m.Add("Z0", 'S', 1, true, 0, 'N', 'N');
  m.Add("Z5", 'S', 1, true, 50, 'N', 'N');
  EXPECT_EQ('N', Pos("A", "Z0")->CoveredSales);
  EXPECT_EQ('Y', Pos("A", "Z5")->CoveredSales);
  Calc().Individuals().Add("A", "Z0", 1, 1, false, false, false, 0, false, -1);
  EXPECT_EQ(0, Pos("A", "Z0")->GetCollateralPercent());
}

// Guards the T0 rule: which legs settle into collateral at once.
TEST_F(Engine, T0Rule)
{
  m.Add("NACC", 'C', 1, false);
  m.Add("SEC", 'S', 1, false);
  m.Add("METP", 'P', 1, true, 100, 'P');
  m.Add("METY", 'P', 1, true, 100, 'Y');
  struct Case
  {
    const char* name;
    const char* asset;
    int shift;
    TRMOptions options;
    char posType;
    double collateral;
    double pending;
  };
  const TRMOptions cc = OptionSet(opCentralClearing);
  const Case cases[] = {
      {"currency_cc_accepted_t0_pending", "CNY", 0, cc, 'D', 0, 7},
      {"currency_no_cc_settles", "CNY", 0, 0, 'D', 7, 0},
      {"currency_not_accepted_settles", "NACC", 0, cc, 'D', 7, 0},
      {"currency_shift1_pending", "CNY", 1, 0, 'D', 0, 7},
      {"type_G_always_settles", "SEC", 5, cc, 'G', 7, 0},
      {"security_not_accepted_pending", "SEC", 0, 0, 'D', 0, 7},
      {"special_P_pending", "METP", 0, 0, 'D', 0, 7},
      {"special_Y_settles_to_nothing", "METY", 0, 0, 'D', 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    calc.reset();
    TRMOperation op = TRMOperation::AlterPosition("DEFAULT", c.asset, c.shift, c.posType, 7);
    op.Options = c.options;
    RunOne(Calc(), op);
    const TRMPosition* p = Pos("DEFAULT", c.asset);
    EXPECT_EQ(c.collateral, p->GetCollateral());
    EXPECT_EQ(c.pending, p->GetState(0).TotalUnits.Total());
  }
}

// Guards order netting inside one transaction, including a side flip that
// moves the whole net from the buy scenario to the sell scenario.
TEST_F(Engine, OrderNettingAndSideFlip)
{
  TRMTransaction t;
  t.Add(Order("DEFAULT", "CNY", BASE_CURR, 1, 10, -1000));
  t.Add(Order("DEFAULT", "CNY", BASE_CURR, 1, 5, -500));
  Calc().HandleTransaction(t);
  const TRMPosition* p = Pos("DEFAULT", "CNY");
  EXPECT_EQ(15, p->GetState(0).TotalUnits.Total());
  EXPECT_EQ(0, p->GetState(1).TotalUnits.Total());
  EXPECT_EQ(0, p->RunningNetto);  // finished

  TRMTransaction flip;
  flip.Add(Order("DEFAULT", "CNY", BASE_CURR, 1, 10, -1000));
  flip.Add(Order("DEFAULT", "CNY", BASE_CURR, 1, -25, 2500));
  Calc().HandleTransaction(flip);
  EXPECT_EQ(15, p->GetState(0).TotalUnits.Total());
  EXPECT_EQ(-15, p->GetState(1).TotalUnits.Total());
}

// Guards the order estimation: only the adverse net value of a transaction
// counts, and a withdrawal in its own transaction gives it back.
TEST_F(Engine, OrderEstimationAndWithdrawal)
{
  const TRMOperation buy = Order("DEFAULT", "CNY", BASE_CURR, 1, 10, -1010);
  RunOne(Calc(), buy);
  // buy scenario: 10 CNY pending, market risk 10 x 10; estimation 1000 - 1010
  EXPECT_DOUBLE_EQ(-10, Calc().Estimation().OverallEffect);
  EXPECT_DOUBLE_EQ(-110, Calc().Calculate(true));
  RunOne(Calc(), Withdrawn(buy));
  EXPECT_NEAR(0, Calc().ComputedUTSL(), 1e-9);
  EXPECT_NEAR(0, Calc().Estimation().OverallEffect, 1e-9);
}

// Guards that a zero delta changes nothing and collateral on a
// special-delivery asset stays 0 while every scenario is recomputed.
TEST_F(Engine, ZeroDeltaAndSpecialDeliveryCollateral)
{
  m.Add("METY", 'P', 1, true, 100, 'Y')->PriceRanges().Add(1, MAX_MONEY_VALUE, 0.5, 1, 1.5);
  Calc().AddCollateral("DEFAULT", "CNY", 0);
  EXPECT_EQ(0, Calc().ComputedUTSL());
  Calc().AddCollateral("DEFAULT", "METY", 100);
  EXPECT_EQ(0, Pos("DEFAULT", "METY")->GetCollateral());
  // special delivery: pending units by shift, risk of the larger side
  Calc().AlterPosition("DEFAULT", "METY", 1, 40, 'D');
  Calc().AlterPosition("DEFAULT", "METY", 2, -60, 'D');
  const auto& s = Pos("DEFAULT", "METY")->GetState(0);
  EXPECT_EQ(40, s.TotalUnits.Positive);
  EXPECT_EQ(-60, s.TotalUnits.Negative);
  EXPECT_DOUBLE_EQ(-30, s.MarketRisk);
}

// Guards the EUR/USD compound: one compound of eight scenarios for both, the
// usage table, and the ring spread with its individual override.
TEST_F(Engine, EurUsdCompoundAndRingSpread)
{
  TRMCompound* c = Calc().GetAccount("DEFAULT")->GetCompound("USD");
  EXPECT_EQ(8, c->ScenarioCount());
  EXPECT_EQ(QStringLiteral("EURUSD"), c->Title);
  EXPECT_EQ(c, Calc().GetAccount("DEFAULT")->GetCompound("EUR"));
  EXPECT_EQ(0, c->Ratio);

  struct UsageCase
  {
    const char* subject;
    const char* other;
    const char* sides;
  };
  const UsageCase usage[] = {
      {"EUR", "USD", "BSBSBSBS"},
      {"EUR", "RUB", "BBSSBBSS"},
      {"USD", "EUR", "SBSBSBSB"},
      {"USD", "CNY", "BBBBSSSS"},
  };
  for (const auto& u : usage) {
    SCOPED_TRACE(u.subject + std::string("/") + u.other);
    const TRMUsage g = c->GetUsage(u.subject, u.other);
    ASSERT_EQ(8, g.size());
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(u.sides[i] == 'S' ? sbsSell : sbsBuy, g[i]) << i;
    }
  }

  // without a product spread the effect risk is the market risk:
  // EUR +100 (risk 1000), USD -100 (risk -500); value 10000 - 9000
  Calc().AddCollateral("DEFAULT", "EUR", 100);
  Calc().AddCollateral("DEFAULT", "USD", -100);
  EXPECT_DOUBLE_EQ(-500, Calc().Calculate(true));
  EXPECT_EQ(c->Items[3].MarketRisk, c->Items[3].EffectRisk);

  m.domain->ProductSpreads().Add("USD", "EUR", 0.1);
  calc.reset();
  Calc().AddCollateral("DEFAULT", "EUR", 100);
  Calc().AddCollateral("DEFAULT", "USD", -100);
  // ring: min(1000, 500) x 0.2 = 100
  EXPECT_DOUBLE_EQ(-400, Calc().Calculate(true));

  calc.reset();
  Calc().Individuals().Add("DEFAULT", "EURUSD", 1, 1, false, false, false, 25, true, -1);
  Calc().AddCollateral("DEFAULT", "EUR", 100);
  Calc().AddCollateral("DEFAULT", "USD", -100);
  EXPECT_DOUBLE_EQ(-250, Calc().Calculate(true));
}

// Guards the discount tree: a child discount feeds its total into the
// parent, and removing a contribution updates the whole chain.
TEST_F(Engine, DiscountTree)
{
  TRMGroup* root = m.domain->SpreadGroups().Add("ROOT", 10);
  TRMGroup* child = m.domain->SpreadGroups().Add("CHILD", 20);
  child->Parent = root;
  for (const char* code : {"A", "B", "C"})
    m.Add(code, 'C', 100)->PriceRanges().Add(1, MAX_MONEY_VALUE, 90, 100, 110);
  m.domain->Assets().Find("A")->SpreadGroup = child;
  m.domain->Assets().Find("B")->SpreadGroup = child;
  m.domain->Assets().Find("C")->SpreadGroup = root;
  Calc().AddCollateral("DEFAULT", "A", 100);
  Calc().AddCollateral("DEFAULT", "B", -50);
  Calc().AddCollateral("DEFAULT", "C", -30);
  // limits 9000 - 5500 - 3300; CHILD min(1000, 500) x 0.4; ROOT min(500, 300) x 0.2
  TRMAccount* d = Calc().GetAccount("DEFAULT");
  EXPECT_DOUBLE_EQ(200, d->GetDiscount("CHILD")->Discount);
  EXPECT_DOUBLE_EQ(60, d->GetDiscount("ROOT")->Discount);
  EXPECT_DOUBLE_EQ(460, Calc().Calculate(true));
  Calc().AddCollateral("DEFAULT", "B", 50);
  EXPECT_NEAR(0, d->GetDiscount("CHILD")->Discount, 1e-9);
  EXPECT_DOUBLE_EQ(5760, Calc().Calculate(true));
  ASSERT_EQ(2u, d->ListDiscounts().size());
  EXPECT_EQ(QStringLiteral("CHILD"), d->ListDiscounts()[0].first);
}

// Guards that an account other than "DEFAULT" books currencies and payment
// legs in "DEFAULT", and the calculator's sum moves by both accounts.
TEST_F(Engine, CurrencyLegsGoToDefault)
{
  m.Add("SEC", 'S', 10)->PriceRanges().Add(1, MAX_MONEY_VALUE, 9, 10, 11);
  RunOne(Calc(), Order("ACC1", "SEC", BASE_CURR, 1, 100, -1000));
  RunOne(Calc(), Order("ACC1", "CNY", BASE_CURR, 1, 1, -100));
  TRMAccount* acc = Calc().FindAccount("ACC1");
  TRMAccount* def = Calc().FindAccount("DEFAULT");
  ASSERT_NE(nullptr, acc);
  ASSERT_NE(nullptr, def);
  EXPECT_EQ(nullptr, acc->Compounds.Find("CNY"));
  EXPECT_NE(nullptr, acc->Compounds.Find("SEC"));
  EXPECT_NE(nullptr, def->Compounds.Find("CNY"));
  EXPECT_NE(nullptr, def->Compounds.Find(BASE_CURR));
  EXPECT_DOUBLE_EQ(-100, acc->ComputedUL);
  EXPECT_DOUBLE_EQ(-10, def->ComputedUL);
  EXPECT_DOUBLE_EQ(-110, Calc().Calculate(true));
}

// Guards ELackOfData on a missing subject or payment asset, raised before
// anything changes, with the transaction still finished.
TEST_F(Engine, LackOfDataOnMissingAsset)
{
  TRMTransaction t;
  t.Add(Order("DEFAULT", "CNY", BASE_CURR, 1, 10, -1000));
  t.Add(Order("DEFAULT", "XXX", BASE_CURR, 1, 10, -1000));
  try {
    Calc().HandleTransaction(t);
    FAIL();
  } catch (const ELackOfData& e) {
    EXPECT_EQ(QStringLiteral("Asset XXX is not defined"), e.Message());
  }
  EXPECT_EQ(0, Pos("DEFAULT", "CNY")->RunningNetto);
  EXPECT_EQ(0, Calc().Estimation().RunningAmount);
  try {
    RunOne(Calc(), Order("DEFAULT", "CNY", "YYY", 1, 10, -1000));
    FAIL();
  } catch (const ELackOfData& e) {
    EXPECT_EQ(QStringLiteral("Asset YYY is not defined"), e.Message());
  }
}

// Guards extra effects: zero adds nothing, same names add up, case matters.
TEST_F(Engine, ExtraEffectsAndCalculate)
{
  Calc().AddExtraEffect("UTSF", 0);
  EXPECT_TRUE(Calc().ExtraEffects().empty());
  Calc().AddExtraEffect("UTSF", 10.004);
  Calc().AddExtraEffect("UTSF", 5);
  Calc().AddExtraEffect("utsf", 1);
  ASSERT_EQ(2u, Calc().ExtraEffects().size());
  EXPECT_DOUBLE_EQ(15.004, Calc().ExtraEffects()[0].Value);
  EXPECT_DOUBLE_EQ(16, Calc().Calculate(true));
  EXPECT_DOUBLE_EQ(16, Calc().Calculate(false));
  EXPECT_DOUBLE_EQ(16.004, Calc().ComputedUTSL());
  EXPECT_EQ(0, Calc().GetCorrectedPrice(QStringLiteral("NONE"), 1, 1));
  EXPECT_EQ(5, Calc().ComputeAssetValue(BASE_CURR, 3, 5, 0.5));
}

// Guards the GCPR correction applied only inside Calculate.
TEST_F(Engine, GcprCorrectionIsTemporary)
{
  Calc().UpdateComputedUL(-100.4);
  Calc().ProvidedGCPR = 50.7;
  EXPECT_DOUBLE_EQ(-50.4, Calc().Calculate(true));
  EXPECT_DOUBLE_EQ(-100.4, Calc().ComputedUTSL());
}

// Guards population: the DealsSinceDate cut and the T0 entries made collateral.
TEST_F(Engine, PopulateFromWealth)
{
  TRMWealth w(nullptr, "F", "B");
  w.AddDeposit("DEFAULT", "CNY", 100, 7, TRMWealth::wctRegular);
  w.AddDeposit("DEFAULT", "CNY", 1, 0, TRMWealth::wctTransfer);
  w.AlterCurrent("DEFAULT", "CNY", 0, 10, 'D');
  w.AlterCurrent("DEFAULT", "CNY", 1, 5, 'D');
  struct Case
  {
    const char* name;
    TRMHandlingParams params;
    double collateral;
    double pending;
  };
  TRMHandlingParams since = DefaultHandlingParams;
  since.DealsSinceDate = 1;
  TRMHandlingParams t0 = DefaultHandlingParams;
  t0.MakeT0Collateral = true;
  TRMHandlingParams skip = DefaultHandlingParams;
  skip.SkipRiskTransfer = true;
  const Case cases[] = {
      {"default", DefaultHandlingParams, 101, 15},
      {"deals_since_1", since, 101, 5},
      {"t0_collateral", t0, 111, 5},
      {"skip_transfer", skip, 100, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    calc.reset();
    Calc().Populate(&w, &c.params);
    const TRMPosition* p = Pos("DEFAULT", "CNY");
    EXPECT_EQ(c.collateral, p->GetCollateral());
    EXPECT_EQ(c.pending, p->GetState(0).TotalUnits.Total());
  }
  EXPECT_EQ(116, w.CollectNetto()[QStringLiteral("CNY")]);
  double settle = -1, planned = -1;
  w.GetT0Position("DEFAULT", "CNY", nullptr, settle, planned, m.domain.get());
  EXPECT_EQ(7, planned);
  EXPECT_EQ(17, settle);
  w.GetT0Position("X", "NEW", nullptr, settle, planned, m.domain.get());
  EXPECT_EQ(0, settle);
  EXPECT_EQ(0, planned);
  EXPECT_EQ(1u, w.GetAccount("X")->GetAsset("NEW")->fEntries.size());
}

}  // namespace
