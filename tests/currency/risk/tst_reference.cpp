/*
 * Checks the lookup lists that feed the calculator, mostly by adding the same key twice and
 * reading back what survived. The outcome differs by list: assets and product spreads keep the
 * first entry, groups, benchmarks and pools take the later one, and individual parameters merge
 * value by value. Each test builds its own market, so no state passes between them.
 */
#include "riskFixture.h"

#include <gtest/gtest.h>

namespace {

// Guards ordinal, case-sensitive ordering and the keep-first rule of assets.
TEST(ReferenceData, AssetsSortedAndFirstDefinitionStays)
{
  SmallMarket m;
  m.Add("USD", 'C', 90);
  m.Add("EUR", 'C', 100);
  m.Add("CNY", 'C', 12);
  m.Add("USD", 'C', 1);
  TRMAssets& a = m.domain->Assets();
  ASSERT_EQ(3, a.Count());
  EXPECT_EQ(QStringLiteral("CNY"), a.GetItem(0)->Asset());
  EXPECT_EQ(QStringLiteral("EUR"), a.GetItem(1)->Asset());
  EXPECT_EQ(QStringLiteral("USD"), a.GetItem(2)->Asset());
  EXPECT_EQ(nullptr, a.Find("usd"));
  EXPECT_EQ(90, a.Find("USD")->CentralRate);
  // An unknown code yields the neutral factor 1 instead of failing.
  EXPECT_EQ(1, a.GetFaceValueReciprocal("XXX"));
  EXPECT_THROW(a.GetItem(3), std::out_of_range);
}

// Guards the face-value reciprocal: decimals grow by the reciprocal's, and
// the central rate per unit is an exact decimal product.
TEST(ReferenceData, FaceValue)
{
  SmallMarket m;
  TRMAsset* one = m.domain->Assets().Add("A", 'S', 2, 1, 90.5, true, 100, 100, 0, 'N', 'Y', false);
  EXPECT_EQ(1, one->FaceValueReciprocal);
  EXPECT_EQ(90.5, one->CentralRate);
  EXPECT_EQ(2, one->Decimals);
  // The reciprocal of 1000 is 0.001, which has three decimals, so 2 + 3 = 5 decimals and 1012.3 x
  // 0.001 = 1.0123. The comparison is exact, so an error in the last bit would fail.
  TRMAsset* bond = m.domain->Assets().Add("B", 'S', 2, 1000, 1012.3, true, 100, 100, 0, 'N', 'Y', false);
  EXPECT_EQ(0.001, bond->FaceValueReciprocal);
  EXPECT_EQ(1.0123, bond->CentralRate);
  EXPECT_EQ(5, bond->Decimals);
}

// Guards the per-list rule for a present key and the percent/fraction inputs.
TEST(ReferenceData, GroupsSpreadsBenchmarksPools)
{
  SmallMarket m;
  TRMGroups& g = m.domain->SpreadGroups();
  g.Add("G", 15);
  EXPECT_DOUBLE_EQ(0.15, g.Find("G")->Discount);
  EXPECT_DOUBLE_EQ(0.30, g.Find("G")->DoubleDiscount);
  g.Add("G", 5);
  EXPECT_DOUBLE_EQ(0.05, g.Find("G")->Discount);

  TRMProductSpreads& s = m.domain->ProductSpreads();
  // Spreads are given as fractions, whereas groups take percents.
  s.Add("EUR", "USD", 0.15);
  s.Add("EUR", "USD", 0.5);
  s.Add("B", "A", 0.1);
  s.Add("A", "C", 0.2);
  EXPECT_DOUBLE_EQ(0.15, s.Find("EUR", "USD")->Discount);
  EXPECT_DOUBLE_EQ(0.30, s.Find("EUR", "USD")->DoubleDiscount);
  // The pair is ordered: EUR/USD is present, but the swapped key finds nothing.
  EXPECT_EQ(nullptr, s.Find("USD", "EUR"));
  EXPECT_EQ(QStringLiteral("A"), s.GetItem(0)->Asset1);
  EXPECT_EQ(QStringLiteral("B"), s.GetItem(1)->Asset1);

  m.domain->Benchmarks().Add("X", "USD", 1);
  m.domain->Benchmarks().Add("X", "EUR", 2);
  EXPECT_EQ(QStringLiteral("EUR"), m.domain->Benchmarks().Find("X")->Asset);

  TRMPool* p = m.domain->Pools().Add("P", true, false);
  // The second call updates the existing pool in place, so the pointer from the first call shows
  // the new flags.
  m.domain->Pools().Add("P", false, true);
  EXPECT_FALSE(p->CollateralForce);
  EXPECT_TRUE(p->ClearingCertificateIssuer);
  p->Assets.Add("USD");
  EXPECT_THROW(p->Assets.Add("USD"), EStringListError);
}

// Guards the merge of individual parameters: the first source that sets a
// value keeps it.
TEST(ReferenceData, IndividualsMerge)
{
  SmallMarket m;
  TRMCalculator calc(m.domain.get(), "F", "B");
  TRMIndividuals& i = calc.Individuals();
  // Neutral values count as not set, so this call does not block the next one, which gives
  // KProduct 1.5 x 2 = 3 and a spread of 10% = 0.1.
  i.Add("A", "X", 1, 1, false, false, false, 0, false, -1);
  i.Add("A", "X", 1.5, 2, true, true, false, 10, true, 40);
  const TRMIndividual* x = i.Find("A", "X");
  EXPECT_DOUBLE_EQ(3, x->KProduct);
  EXPECT_EQ(40, x->CollateralPercent);
  EXPECT_DOUBLE_EQ(0.1, x->Spread);
  i.Add("A", "X", 3, 3, false, false, true, 20, true, 10);
  EXPECT_DOUBLE_EQ(1.5, x->KExch);
  EXPECT_DOUBLE_EQ(2, x->KUser);
  EXPECT_TRUE(x->IsCollateral);
  EXPECT_TRUE(x->ZeroRtL);
  EXPECT_DOUBLE_EQ(0.1, x->Spread);
  EXPECT_EQ(40, x->CollateralPercent);
  // The percent merges on its own: 60 is held even though the factors beside it are neutral.
  i.Add("A", "Y", 1, 1, false, false, false, 0, false, 60);
  i.Add("A", "Y", 1, 1, false, false, false, 0, false, 40);
  EXPECT_EQ(60, i.Find("A", "Y")->CollateralPercent);
  EXPECT_EQ(nullptr, i.Find("a", "Y"));
}

}  // namespace
