#include "riskFixture.h"

#include <gtest/gtest.h>

namespace {

struct LadderFixture : ::testing::Test
{
  SmallMarket m;
  TRMCalculator* calc = nullptr;
  std::unique_ptr<TRMCalculator> owned;
  TRMAsset* asset = nullptr;
  void SetUp() override
  {
    asset = m.domain->Assets().Add("X", 'C', 4, 1, 100, true, 100, 100, 0, 'N', 'Y', false);
    owned = std::make_unique<TRMCalculator>(m.domain.get(), "F", "B");
    calc = owned.get();
  }
  TRMIndicativeRange* Open(int days, int level = 1, double limit = MAX_MONEY_VALUE)
  {
    TRMIndicativeRange* r = asset->Indicatives().Add(days)->AddRange(level);
    r->SetLimit(limit);
    return r;
  }
};

// Guards interpolation between ladders (rounded to 2 decimals, then the rate
// converted again for the new days), copies outside the range, and the cache.
TEST_F(LadderFixture, IndicativeInterpolationWithRates)
{
  Open(30)->SetCRate(5);
  Open(90)->SetCRate(7);
  EXPECT_DOUBLE_EQ(0.4110, asset->Indicatives().Find(30)->GetRange(0)->CRateRub());
  EXPECT_DOUBLE_EQ(1.7260, asset->Indicatives().Find(90)->GetRange(0)->CRateRub());
  TRmIndicative* d60 = asset->Indicatives().Find(60);
  EXPECT_DOUBLE_EQ(6.00, d60->GetRange(0)->CRate());
  EXPECT_DOUBLE_EQ(0.9863, d60->GetRange(0)->CRateRub());
  EXPECT_DOUBLE_EQ(0.1370, asset->Indicatives().Find(10)->GetRange(0)->CRateRub());
  EXPECT_DOUBLE_EQ(2.3014, asset->Indicatives().Find(120)->GetRange(0)->CRateRub());
  EXPECT_EQ(d60, asset->Indicatives().Find(60));
  EXPECT_DOUBLE_EQ(0.9863, asset->Indicatives().GetCorrectionRate(calc, 60));
}

// Guards that base-currency amounts given directly are interpolated as
// amounts and copied unchanged.
TEST_F(LadderFixture, IndicativeInterpolationWithAmounts)
{
  Open(30)->SetCRateRub(0.4);
  Open(90)->SetCRateRub(1.0);
  EXPECT_DOUBLE_EQ(0.70, asset->Indicatives().Find(60)->GetRange(0)->CRateRub());
  EXPECT_DOUBLE_EQ(0.4, asset->Indicatives().Find(10)->GetRange(0)->CRateRub());
}

// Guards discounts relative to the central rate and the flags they swap.
TEST_F(LadderFixture, IndicativeDiscountSetters)
{
  TRMIndicativeRange* r = Open(365);
  r->SetCRate(10);
  r->SetDiscountL(2);
  r->SetHRate(13);
  EXPECT_DOUBLE_EQ(8, r->LRate());
  EXPECT_DOUBLE_EQ(8, r->LRateRub());
  EXPECT_DOUBLE_EQ(13, r->HRateRub());
  EXPECT_TRUE(r->Has(rfDiscountL));
  EXPECT_FALSE(r->Has(rfLower));
  r->SetLRate(7);
  EXPECT_FALSE(r->Has(rfDiscountL));
  EXPECT_TRUE(r->Has(rfLower));
}

// Guards the percent-risk walk by side, with the individual coefficient, and
// across levels.
TEST_F(LadderFixture, PercentRisk)
{
  TRMIndicativeRange* r = Open(5);
  r->SetLRateRub(0.5);
  r->SetCRateRub(1.0);
  r->SetHRateRub(1.6);
  TRMIndicatives& ind = asset->Indicatives();
  EXPECT_DOUBLE_EQ(500, ind.GetPercentRisk(calc, 5, nullptr, 1000));
  EXPECT_DOUBLE_EQ(-600, ind.GetPercentRisk(calc, 5, nullptr, -1000));
  TRMIndividual* k = calc->Individuals().Add("A", "X", 2, 1, false, false, false, 0, false, -1);
  EXPECT_DOUBLE_EQ(1000, ind.GetPercentRisk(calc, 5, k, 1000));
  EXPECT_DOUBLE_EQ(-1200, ind.GetPercentRisk(calc, 5, k, -1000));
  EXPECT_EQ(0, ind.GetPercentRisk(calc, 5, nullptr, 0));

  TRMIndicativeRange* a = Open(7, 1, 100);
  a->SetCRateRub(1.0);
  a->SetLRateRub(0.5);
  TRMIndicativeRange* b = Open(7, 2);
  b->SetCRateRub(1.0);
  b->SetLRateRub(0.0);
  EXPECT_DOUBLE_EQ(100, ind.GetPercentRisk(calc, 7, nullptr, 150));
}

struct MarketRiskCase
{
  const char* name;
  double qty;
  double kProduct;
  bool zeroRtL;
  double market;
  double spread;
};

// Guards the market and spread walk on the standard ladder, widened by the
// individual coefficient, and the zero lower rate.
TEST_F(LadderFixture, MarketRisk)
{
  asset->PriceRanges().Add(1, 100, 90, 100, 110);
  asset->PriceRanges().Add(2, MAX_MONEY_VALUE, 80, 100, 120);
  const MarketRiskCase cases[] = {
      {"long", 150, 0, false, 2000, 2000},
      {"short", -150, 0, false, -2000, -2000},
      {"long_k1.5", 150, 1.5, false, 3000, 2000},
      {"long_zero_rtl", 150, 1, true, 15000, 15000},
      {"inside_first_level", 40, 0, false, 400, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRMIndividual* ind = nullptr;
    if (c.kProduct > 0)
      ind = calc->Individuals().Add(c.name, "X", c.kProduct, 1, false, false, c.zeroRtL, 0, false, -1);
    double mr = -1, sr = -1;
    asset->PriceRanges().GetMarketRisk(calc, ind, c.qty, mr, sr);
    EXPECT_DOUBLE_EQ(c.market, mr);
    EXPECT_DOUBLE_EQ(c.spread, sr);
  }
}

// Guards that custom levels replace the account's market risk only when they
// start at level 1, and never change the spread risk.
TEST_F(LadderFixture, CustomRanges)
{
  asset->PriceRanges().Add(1, 100, 90, 100, 110);
  asset->PriceRanges().Add(2, MAX_MONEY_VALUE, 80, 100, 120);
  calc->CustomRanges().Add(asset, 2, MAX_MONEY_VALUE, 50, 150);
  double mr, sr;
  asset->PriceRanges().GetMarketRisk(calc, nullptr, 150, mr, sr);
  EXPECT_DOUBLE_EQ(2000, mr);
  calc->CustomRanges().Add(asset, 1, 100, 95, 105);
  calc->CustomRanges().Add(asset, 2, MAX_MONEY_VALUE, 90, 110);
  asset->PriceRanges().GetMarketRisk(calc, nullptr, 150, mr, sr);
  EXPECT_DOUBLE_EQ(1000, mr);
  EXPECT_DOUBLE_EQ(2000, sr);
}

// Guards the gate: the base currency, an asset outside the pool and a zero
// quantity give no risk.
TEST_F(LadderFixture, Gate)
{
  TRMAsset* rub = m.domain->Assets().Add(BASE_CURR, 'C', 2, 1, 1, true, 100, 100, 0, 'N', 'Y', false);
  rub->PriceRanges().Add(1, MAX_MONEY_VALUE, 0.9, 1, 1.1);
  asset->PriceRanges().Add(1, MAX_MONEY_VALUE, 90, 100, 110);
  Open(5)->SetCRateRub(1);
  double mr = -1, sr = -1;
  rub->PriceRanges().GetMarketRisk(calc, nullptr, 100, mr, sr);
  EXPECT_EQ(0, mr);
  EXPECT_EQ(0, sr);
  asset->PriceRanges().GetMarketRisk(calc, nullptr, 0, mr, sr);
  EXPECT_EQ(0, mr);
  m.domain->Pools().Add("P", false, false)->Assets.Add("OTHER");
  calc->SetPoolID("P");
  asset->PriceRanges().GetMarketRisk(calc, nullptr, 100, mr, sr);
  EXPECT_EQ(0, mr);
  EXPECT_EQ(0, asset->Indicatives().GetCorrectionRate(calc, 5));
  EXPECT_EQ(0, calc->ComputeAssetValue(asset, 0, 10, 1));
}

// Guards the in-place level update and its ELackOfData for a missing level.
TEST_F(LadderFixture, PriceRangeUpdate)
{
  asset->PriceRanges().Add(1, MAX_MONEY_VALUE, 90, 100, 110);
  asset->PriceRanges().Update(1, 5, true);
  EXPECT_DOUBLE_EQ(95, asset->PriceRanges().Find(1)->RtL);
  EXPECT_DOUBLE_EQ(105, asset->PriceRanges().Find(1)->RtH);
  EXPECT_NO_THROW(asset->PriceRanges().Update(3, 5, false));
  try {
    asset->PriceRanges().Update(3, 5, true);
    FAIL();
  } catch (const ELackOfData& e) {
    EXPECT_EQ(QStringLiteral("No market risk found for asset X, level #3"), e.Message());
  }
}

// Guards the accrued-interest correction: exact days only, day 0 is the base.
TEST_F(LadderFixture, InterestCorrection)
{
  TRMSecAccInts& s = asset->SecAccInts();
  EXPECT_EQ(0, s.GetInterestCorrection(calc, 5));
  s.Add(5, 3, 1000);
  EXPECT_EQ(0, s.GetInterestCorrection(calc, 5));
  s.Add(0, 1, 1001);
  EXPECT_DOUBLE_EQ(1, s.GetInterestCorrection(calc, 5));
  EXPECT_EQ(0, s.GetInterestCorrection(calc, 6));
  // the corrected price adds it unscaled, after the factor on the rate parts
  EXPECT_DOUBLE_EQ(100 * 0.5 + 1, calc->GetCorrectedPrice(asset, 5, 0.5));
  EXPECT_DOUBLE_EQ(50, calc->GetCorrectedPrice(asset, 0, 0.5));
}

}  // namespace
