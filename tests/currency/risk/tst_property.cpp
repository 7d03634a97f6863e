// A property test that drives the incremental calculator through random
// operations and rewinds against the from-scratch evaluator.

#include "riskFixture.h"
#include "riskReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>

namespace {

using namespace RiskReference;

// The parameter is the random seed and the only input that differs between runs, so a failing seed
// replays the same sequence of steps under the same standard library.
struct PropertyRun : ::testing::TestWithParam<unsigned>
{
};

// Guards the incremental bookkeeping as a whole: after every operation the
// running limit equals the from-scratch evaluation, and a probe (append,
// read, rewind) leaves the limit where it was.
TEST_P(PropertyRun, AgreesWithReferenceAndRewinds)
{
  const Market market = Market::Make();
  auto domain = market.BuildDomain();
  TRMCalculator calc(domain.get(), "F", "B");
  // The reference is built from the market alone and is not told of this call, so its evaluation
  // has to agree with these CNY factors for the limits to match.
  calc.Individuals().Add("DEFAULT", "CNY", 2, 1, false, false, false, 0, false, -1);
  Reference ref(market);
  Book book;

  std::mt19937 rng(GetParam());
  // Returns 0 to n - 1 and needs n of at least 1, which is why the withdrawal branches check for
  // an empty list first.
  auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
  auto amount = [&](double scale) { return std::round(std::uniform_real_distribution<double>(-1, 1)(rng) * scale); };
  const QString codes[] = {"USD", "EUR", "CNY", "SEC1", "SEC2"};
  const QString accounts[] = {"ACC1", "ACC2"};

  auto makeOrder = [&]() {
    Book::OrderItem o;
    o.account = accounts[pick(2)];
    o.subject = codes[pick(5)];
    o.payment = BASE_CURR;
    if (o.subject == "EUR" && pick(3) == 0)
      o.payment = "USD";
    else if (o.subject == "USD" && pick(3) == 0)
      o.payment = "EUR";
    o.shift = 1 + pick(2);
    o.units = amount(120);
    if (o.units == 0)
      o.units = 7;
    // The price lies within 4% of the central cross rate: picks 0 to 4 give factors 0.96, 0.98, 1,
    // 1.02 and 1.04. Money then takes the opposite sign to units.
    const double price = market.Asset(o.subject).central / market.Asset(o.payment).central * (1 + 0.02 * (pick(5) - 2));
    o.money = -o.units * price;
    o.cc = pick(2) == 0;
    return o;
  };
  auto orderOp = [](const Book::OrderItem& o) {
    return Order(o.account, o.subject, o.payment, o.shift, o.units, o.money,
                 o.cc ? OptionSet(opCentralClearing) : TRMOptions(0));
  };

  for (int step = 0; step < 400; ++step) {
    // Kinds 2 and 4 fall through to the probe when there is nothing to withdraw, so probes are
    // more frequent while the book is empty.
    const int kind = pick(6);
    SCOPED_TRACE(testing::Message() << "seed " << GetParam() << " step " << step << " kind " << kind);
    if (kind == 0) {
      const QString asset = codes[pick(5)];
      const QString account = accounts[pick(2)];
      const double units = amount(200);
      calc.AddCollateral(account, asset, units);
      // The calculator books currencies in DEFAULT whichever account is named, so the book must
      // use the same key or the two limits drift apart.
      const bool currency = market.Asset(asset).type == 'C';
      book.collateral[{currency ? QStringLiteral("DEFAULT") : account, asset}] += units;
    } else if (kind == 1) {
      Book::Trade t{accounts[pick(2)], codes[pick(5)], pick(3), amount(80)};
      calc.AlterPosition(t.account, t.asset, t.shift, t.units, 'D');
      if (t.units != 0)
        book.trades.push_back(t);
    } else if (kind == 2 && !book.trades.empty()) {
      // Any earlier trade may go, not just the latest, so withdrawals also run out of booking
      // order.
      const int i = pick(int(book.trades.size()));
      const Book::Trade t = book.trades[size_t(i)];
      RunOne(calc, Withdrawn(TRMOperation::AlterPosition(t.account, t.asset, t.shift, 'D', t.units)));
      book.trades.erase(book.trades.begin() + i);
    } else if (kind == 3) {
      const Book::OrderItem o = makeOrder();
      RunOne(calc, orderOp(o));
      book.orders.push_back(o);
    } else if (kind == 4 && !book.orders.empty()) {
      const int i = pick(int(book.orders.size()));
      RunOne(calc, Withdrawn(orderOp(book.orders[size_t(i)])));
      book.orders.erase(book.orders.begin() + i);
    } else {
      const double before = calc.ComputedUTSL();
      const Book::OrderItem o = makeOrder();
      RunOne(calc, orderOp(o));
      // The order goes into a copy, so the check at the end of the step still compares against a
      // book without it.
      Book probe = book;
      probe.orders.push_back(o);
      const double expected = ref.Limit(probe);
      ASSERT_NEAR(expected, calc.ComputedUTSL(), 1e-6 * std::max(1.0, std::abs(expected)));
      calc.Calculate(true);
      RunOne(calc, Withdrawn(orderOp(o)));
      // The tolerance is tighter than against the reference because the calculator is compared
      // with itself. It is relative above 1 and absolute below: a limit of 1,000,000 allows 0.1.
      ASSERT_NEAR(before, calc.ComputedUTSL(), 1e-7 * std::max(1.0, std::abs(before)));
    }
    const double expected = ref.Limit(book);
    ASSERT_NEAR(expected, calc.ComputedUTSL(), 1e-6 * std::max(1.0, std::abs(expected)));
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, PropertyRun, ::testing::Values(1u, 2u, 3u, 4u, 5u, 17u, 99u, 2024u));

}  // namespace
