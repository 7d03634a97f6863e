// What-if probes on a large book (3,000 holdings, 20,000 orders): a probe that
// is booked, read and withdrawn leaves every figure of the calculator exactly
// as it was, however many probes are made.

#include "riskFirm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace RiskReference;

struct Figure
{
  std::string name;
  double value;
  bool operator==(const Figure&) const = default;
};
using Figures = std::vector<Figure>;

void PrintTo(const Figure& f, std::ostream* os) { *os << f.name << " = " << f.value; }

// Every running figure the calculator keeps, named, in a fixed order; not the
// all-time leg totals of a position (EstimNetto, EstimNetT0), which a
// withdrawal grows by the same delta as its register.
Figures Read(const TRMCalculator& calc)
{
  Figures out;
  std::string at;
  auto add = [&](const char* name, double v) { out.push_back({at + name, v}); };
  auto tuple = [&](const char* name, const TTuple& t) {
    add(name, t.Negative);
    add(name, t.Positive);
  };
  add("limit", calc.ComputedUTSL());
  add("overall effect", calc.Estimation().OverallEffect);
  for (const auto& [code, account] : calc.ListAccounts()) {
    const std::string acc = code.toStdString() + " ";
    at = acc;
    add("computed", account->ComputedUL);
    add("estimation", account->Estimation);
    for (const auto& [group, d] : account->ListDiscounts()) {
      at = acc + group.toStdString() + " ";
      add("discount", d->Discount);
      for (const auto& s : d->Items)
        tuple("risks", s.Risks);
    }
    for (const auto& compound : account->UniqueRef) {
      at = acc + compound->Title.toStdString() + " ";
      add("limit", compound->Limit);
      for (const auto& s : compound->Items) {
        add("asset value", s.AssetValue);
        add("percent risk", s.PercentRisk);
        add("market risk", s.MarketRisk);
        add("ring spread", s.RingSpread);
        add("effect risk", s.EffectRisk);
        add("spread risk", s.SpreadRisk);
        tuple("spread side", s.SpreadSide);
      }
      for (int p = 0; p < compound->Positions.Count(); ++p) {
        const TRMPosition* pos = compound->Positions.Item(p);
        at = acc + compound->Positions.Key(p).toStdString() + " ";
        add("collateral", pos->Collateral);
        add("units value", pos->UnitsValue);
        for (int i = 0; i < pos->ScenarioCount(); ++i) {
          const TRMPosition::TState& s = pos->GetState(i);
          add("fixed asset", s.FixedAsset);
          add("fixed netto", s.FixedNetto);
          add("asset value", s.AssetValue);
          add("market risk", s.MarketRisk);
          add("spread risk", s.SpreadRisk);
          add("percent risk", s.PercentRisk);
          tuple("total units", s.TotalUnits);
        }
        for (int f = 0; f < pos->Forecasts->Count(); ++f)
          for (const auto& s : pos->Forecasts->GetItem(f)->Items) {
            add("forecast percent risk", s.PercentRisk);
            for (const auto& [type, units] : s.Units.Items())
              add("forecast units", units);
          }
      }
    }
  }
  return out;
}

// The first figure that differs, or none.
void ExpectSame(const Figures& expected, const Figures& actual)
{
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(expected[i], actual[i]) << "figure " << i;
  }
}

struct Prober
{
  const RealisticFirm& firm;
  std::mt19937 rng{11};
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  double Uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }

  // An order a dealer might try: any account, asset and date, spot or
  // forward, cross-currency on EUR/USD, with or without central clearing.
  TRMOperation Order()
  {
    Book::OrderItem o;
    o.account = firm.accounts[Pick(3)];
    o.subject = firm.codes[size_t(Pick(int(firm.codes.size())))];
    o.payment = BASE_CURR;
    if (o.subject == "EUR" && Pick(2) == 0)
      o.payment = "USD";
    o.shift = kFirmDays[Pick(12)];
    o.units = std::round(Uniform(-5000, 5000)) + 0.25 * Pick(4);
    if (o.units == 0)
      o.units = 3;
    o.money =
        -o.units * firm.market.Asset(o.subject).central / firm.market.Asset(o.payment).central * Uniform(0.97, 1.03);
    o.cc = Pick(3) != 0;
    return RealisticFirm::OrderOp(o);
  }

  // Probes every account, asset and date once, so that later probes find
  // their positions and forecasts made.
  void Touch(TRMCalculator& calc)
  {
    TRMTransaction t;
    for (const QString& account : firm.accounts)
      for (const QString& code : firm.codes)
        for (int days : kFirmDays) {
          const QString payments[] = {QString(BASE_CURR), QStringLiteral("USD")};
          for (const QString& payment : payments) {
            if (payment == code || (payment != BASE_CURR && code != "EUR"))
              continue;
            TRMOperation o = TRMOperation::RegisterOrder(account, 0, code, payment, days, 'D', 1, -1);
            t.Clear();
            t.Add(o);
            calc.HandleTransaction(t);
            o.Command = cmWithdrawOrder;
            t[0] = o;
            calc.HandleTransaction(t);
          }
        }
  }

  // One transaction of one to three orders (a swap is two), and its withdrawal.
  void Make(TRMTransaction& append, TRMTransaction& rewind)
  {
    append.Clear();
    rewind.Clear();
    const int legs = 1 + Pick(3);
    for (int i = 0; i < legs; ++i)
      append.Add(Order());
    for (int i = 0; i < legs; ++i) {
      TRMOperation w = append[i];
      w.Command = cmWithdrawOrder;
      rewind.Add(w);
    }
  }
};

// Guards the reading of an exact sum: its value is the exact sum of what went
// in, rounded once to the nearest double (ties to even), whatever its size.
TEST(Rewind, SumReadsTheExactTotalRoundedOnce)
{
  // Amounts are m * 2^e, held exactly as m << (e + 52) units of 2^-52.
  struct Amount
  {
    int64_t m;
    int e;
  };
  auto units = [](const Amount& a) { return __int128(a.m) * (__int128(1) << (a.e + 52)); };
  auto expectSum = [&](const std::vector<Amount>& amounts) {
    TRMSum sum;
    __int128 exact = 0;
    for (const Amount& a : amounts) {
      sum += std::ldexp(double(a.m), a.e);
      exact += units(a);
    }
    EXPECT_EQ(std::ldexp(double(exact), -52), sum.Value());
  };
  const struct
  {
    const char* name;
    std::vector<Amount> amounts;
  } cases[] = {
      {"below half a unit of the last place", {{1, 60}, {1, 0}}},
      {"a tie rounds to even, down", {{1, 60}, {1, 7}}},
      {"a tie rounds to even, up", {{1, 60}, {1, 8}, {1, 7}}},
      {"just above a tie", {{1, 60}, {1, 7}, {1, -52}}},
      {"negative tie", {{-1, 60}, {-1, 7}}},
      {"negative above a tie", {{-1, 60}, {-1, 7}, {-1, -52}}},
      {"just past 2^63 units", {{1, 11}, {1, -52}}},
      {"the largest sums", {{(int64_t(1) << 52) - 1, 9}, {(int64_t(1) << 52) - 1, 9}, {3, -40}}},
      {"cancelling to small", {{123456789, 30}, {-123456789, 30}, {5, -50}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectSum(c.amounts);
  }
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    std::vector<Amount> amounts;
    const int n = 1 + int(rng() % 4);
    for (int k = 0; k < n; ++k) {
      const int bits = 1 + int(rng() % 53);
      int64_t m = int64_t(rng() >> (64 - bits));
      if (rng() & 1)
        m = -m;
      amounts.push_back({m, int(rng() % 62) - 52});  // 2^-52 .. below 2^62
    }
    SCOPED_TRACE(testing::Message() << "random sum " << i);
    expectSum(amounts);
  }
}

// Guards the rewind of a probe: on a large book, after each of thousands of
// probes (regular and withdrawal mode, one to three legs), the limit and every
// running figure are bit for bit what they were before the first.
TEST(Rewind, ProbesOnALargeBookLeaveNoTrace)
{
  const RealisticFirm firm(3000, 20000);
  auto calc = firm.Build();
  calc->AddEncumbrance(1234567.891);
  calc->ProvidedGCPR = 5e6;

  // The large book itself is evaluated right.
  const double expected = Reference(firm.market).Limit(firm.book);
  ASSERT_NEAR(expected, calc->ComputedUTSL(), 1e-9 * std::abs(expected));

  Prober prober{firm};
  prober.Touch(*calc);
  const Figures start = Read(*calc);
  const double limit = calc->ComputedUTSL();
  const double regular = calc->Calculate(true);
  TRMTransaction append, rewind;
  for (int probe = 0; probe < 30000; ++probe) {
    SCOPED_TRACE(testing::Message() << "probe " << probe);
    prober.Make(append, rewind);
    calc->CalculationMode = prober.Pick(4) == 0 ? TRMCalculator::cmWithdrawal : TRMCalculator::cmRegular;
    calc->HandleTransaction(append);
    calc->Calculate(true);
    calc->HandleTransaction(rewind);
    ASSERT_EQ(limit, calc->ComputedUTSL());
    if (probe % 1000 == 999) {
      ASSERT_NO_FATAL_FAILURE(ExpectSame(start, Read(*calc)));
    }
  }
  calc->CalculationMode = TRMCalculator::cmRegular;
  EXPECT_EQ(regular, calc->Calculate(true));
  ASSERT_NO_FATAL_FAILURE(ExpectSame(start, Read(*calc)));
}

// Guards the order independence of the sums: orders booked one by one and
// withdrawn in the reverse order, with probes in between, bring the large book
// back exactly to where it was.
TEST(Rewind, NestedOrdersUnwindExactly)
{
  const RealisticFirm firm(3000, 20000);
  auto calc = firm.Build();
  Prober prober{firm};
  prober.Touch(*calc);
  const Figures start = Read(*calc);
  std::vector<TRMTransaction> withdrawals;
  TRMTransaction append, rewind;
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    for (int i = 0; i < 40; ++i) {
      prober.Make(append, rewind);
      calc->HandleTransaction(append);
      withdrawals.push_back(rewind);
      if (prober.Pick(3) == 0) {
        prober.Make(append, rewind);
        calc->HandleTransaction(append);
        calc->HandleTransaction(rewind);
      }
    }
    while (!withdrawals.empty()) {
      calc->HandleTransaction(withdrawals.back());
      withdrawals.pop_back();
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSame(start, Read(*calc)));
  }
}

}  // namespace
