// What-if probes on a realistic firm against the from-scratch evaluator and a
// full build of the calculator. Heap allocations are counted by replacing the
// global operator new.

#include "krUTLCalculator.h"
#include "krUTLOrderHandler.h"
#include "orderHandlerFixture.h"
#include "riskReference.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

namespace {
std::atomic<long long> gAllocations{0};
}

void* operator new(std::size_t n)
{
  ++gAllocations;
  if (void* p = std::malloc(n ? n : 1))
    return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace RiskReference;

const int kDays[] = {1, 2, 3, 5, 7, 10, 14, 21, 30, 60, 90, 180};

struct Firm
{
  Market market;
  Book book;
  std::vector<QString> codes;
  QString accounts[3] = {"ACC1", "ACC2", "ACC3"};
  std::unique_ptr<TRMDomain> domain;

  Firm()
  {
    const double open = MAX_MONEY_VALUE;
    std::mt19937 rng(7);
    auto u = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    market.groups = {{"ROOT", 5, ""},      {"FX", 8, "ROOT"},   {"EQ", 10, "ROOT"}, {"BD", 6, "ROOT"},
                     {"FX_MAJ", 12, "FX"}, {"FX_MIN", 9, "FX"}, {"EQ_A", 15, "EQ"}, {"EQ_B", 11, "EQ"}};
    market.assets.push_back({BASE_CURR, 'C', 1, true, 100, "", {}, {}, 1});
    const char* currencies[] = {"USD", "EUR", "CNY", "GBP", "HKD", "CHF", "JPY", "TRY", "KZT"};
    for (int i = 0; i < 39; ++i) {
      const bool fx = i < 9;
      AssetSpec a;
      a.code = fx ? QString::fromLatin1(currencies[i]) : QStringLiteral("SEC%1").arg(i, 2, 10, QLatin1Char('0'));
      a.type = fx ? 'C' : 'S';
      a.central = fx ? u(1, 120) : u(5, 500);
      a.collateral = i % 7 != 3;
      a.percent = i % 5 == 2 ? 80 : 100;
      a.group = fx ? (i < 3 ? "FX_MAJ" : "FX_MIN") : (i % 3 == 0 ? "EQ_A" : i % 3 == 1 ? "EQ_B" : "BD");
      const double c = a.central;
      a.price = {{1000, c * 0.97, c, c * 1.03},
                 {5000, c * 0.94, c, c * 1.06},
                 {20000, c * 0.9, c, c * 1.1},
                 {open, c * 0.85, c, c * 1.15}};
      for (int d : kDays) {
        const double base = c * 0.05 * d / 365;
        a.percent_[d] = {{2000, base * 0.8, base, base * 1.2},
                         {10000, base * 0.6, base, base * 1.4},
                         {open, base * 0.4, base, base * 1.6}};
      }
      market.assets.push_back(a);
      codes.push_back(a.code);
    }
    domain = market.BuildDomain();
    for (int i = 0; i < 9; ++i)  // ten product spreads, EUR/USD among them
      domain->ProductSpreads().Add(codes[size_t(i)], codes[size_t(i + 1)], 0.05 + 0.01 * i);
    domain->ProductSpreads().Add("EUR", "USD", market.eurUsdSpread);

    // 300 holdings over three accounts, then 2000 open orders.
    for (int h = 0; h < 300; ++h) {
      const QString& acc = accounts[h % 3];
      const QString& code = codes[size_t(h % 39)];
      if (h % 2 == 0) {
        const bool currency = market.Asset(code).type == 'C';
        book.collateral[{currency ? QStringLiteral("DEFAULT") : acc, code}] += std::round(u(100, 5000));
      } else {
        book.trades.push_back({acc, code, kDays[h % 12], std::round(u(-3000, 3000))});
      }
    }
    for (int o = 0; o < 2000; ++o) {
      Book::OrderItem x;
      x.account = accounts[o % 3];
      x.subject = codes[size_t(o % 39)];
      x.payment = BASE_CURR;
      x.shift = kDays[o % 3];
      x.units = std::round(u(-500, 500));
      if (x.units == 0)
        x.units = 1;
      x.money = -x.units * market.Asset(x.subject).central * u(0.98, 1.02);
      x.cc = o % 4 != 0;
      book.orders.push_back(x);
    }
  }

  static TRMOperation OrderOp(const Book::OrderItem& o)
  {
    return TRMOperation::RegisterOrder(o.account, o.cc ? OptionSet(opCentralClearing) : TRMOptions(0), o.subject,
                                       o.payment, o.shift, 'D', o.units, o.money);
  }

  std::unique_ptr<TRMCalculator> Build() const
  {
    auto calc = std::make_unique<TRMCalculator>(domain.get(), "F", "B");
    for (const auto& [key, units] : book.collateral)
      calc->AddCollateral(key.first, key.second, units);
    for (const auto& t : book.trades)
      calc->AlterPosition(t.account, t.asset, t.shift, t.units, 'D');
    TRMTransaction tr;
    for (const auto& o : book.orders) {
      tr.Clear();
      tr.Add(OrderOp(o));
      calc->HandleTransaction(tr);
    }
    return calc;
  }
};

const Firm& TheFirm()
{
  static const Firm firm;
  return firm;
}

Book::OrderItem SpotProbe() { return {"ACC1", "CNY", BASE_CURR, 1, 250, -250 * 11.5, true}; }

void Probe(benchmark::State& state, bool swap)
{
  const Firm& firm = TheFirm();
  auto calc = firm.Build();
  TRMTransaction append, rewind;
  append.Reserve(2);
  rewind.Reserve(2);
  TRMOperation a = Firm::OrderOp(SpotProbe());
  append.Add(a);
  if (swap) {
    // near leg buys, far leg sells the same amount back
    a.Subject = QStringLiteral("USD");
    a.Shift = 1;
    a.Money = -a.Units * 90;
    append[0] = a;
    TRMOperation far = a;
    far.Shift = 30;
    far.Units = -a.Units;
    far.Money = a.Units * 90.5;
    append.Add(far);
  }
  for (int i = 0; i < append.Count(); ++i) {
    TRMOperation w = append[i];
    w.Command = cmWithdrawOrder;
    rewind.Add(w);
  }
  // warm up: forecasts and ladders for these shifts exist from here on
  calc->HandleTransaction(append);
  calc->HandleTransaction(rewind);
  const double start = calc->ComputedUTSL();
  const long long before = gAllocations.load();
  for (auto _ : state) {
    calc->HandleTransaction(append);
    benchmark::DoNotOptimize(calc->Calculate(true));
    calc->HandleTransaction(rewind);
  }
  state.counters["allocs_per_probe"] =
      double(gAllocations.load() - before) / double(std::max<int64_t>(state.iterations(), 1));
  state.counters["drift"] = calc->ComputedUTSL() - start;
}

void BM_ProbeSpot(benchmark::State& state) { Probe(state, false); }
void BM_ProbeSwap(benchmark::State& state) { Probe(state, true); }

// The same question answered from scratch by the closed-form evaluator.
void BM_ReferenceSpot(benchmark::State& state)
{
  const Firm& firm = TheFirm();
  Reference ref(firm.market);
  Book book = firm.book;
  book.orders.push_back(SpotProbe());
  auto calc = firm.Build();
  TRMTransaction t;
  t.Add(Firm::OrderOp(SpotProbe()));
  calc->HandleTransaction(t);
  state.counters["engine_minus_reference"] = calc->ComputedUTSL() - ref.Limit(book);
  for (auto _ : state)
    benchmark::DoNotOptimize(ref.Limit(book));
}

void BM_FullBuild(benchmark::State& state)
{
  const Firm& firm = TheFirm();
  for (auto _ : state)
    benchmark::DoNotOptimize(firm.Build()->Calculate(true));
}

// The largest-quantity search on a live calculator: a spot order of the
// firm's CNY and a USD swap, the firm given enough rubles for a few thousand
// lots. Allocations are counted per probe of the search after one warm-up
// search.
void Search(benchmark::State& state, bool swap, bool rebuild)
{
  const Firm& firm = TheFirm();
  const OrderHandlerTest::Security sec = swap ? OrderHandlerTest::Security{"USD", BASE_CURR, true, 1, 30, 90}
                                              : OrderHandlerTest::Security{"CNY", BASE_CURR, false, 1, 1, 0};
  const double price = swap ? 0.02 : firm.market.Asset("CNY").central * 1.01;
  auto prepare = [&] {
    auto calc = firm.Build();
    calc->AddCollateral("DEFAULT", BASE_CURR, 5e7);
    calc->UTSLMaxLimitSet = true;
    return calc;
  };
  auto calc = prepare();
  OrderHandlerTest::TestHandler handler(sec);
  TRMOrder order(false, TKelRecord());
  order.SetLotSize(TFixed(1000));
  order.BuySell = 'B';
  order.Price = price;
  const int64_t qty = handler.CalculateMaxQty(calc.get(), order, price);
  const double start = calc->ComputedUTSL();
  const int probes = handler.probes;
  long long searchAllocs = 0;
  for (auto _ : state) {
    if (rebuild) {
      auto fresh = prepare();
      const long long a = gAllocations.load();
      benchmark::DoNotOptimize(handler.CalculateMaxQty(fresh.get(), order, price));
      searchAllocs += gAllocations.load() - a;
    } else {
      const long long a = gAllocations.load();
      benchmark::DoNotOptimize(handler.CalculateMaxQty(calc.get(), order, price));
      searchAllocs += gAllocations.load() - a;
    }
  }
  const double steps = double(std::max(handler.probes - probes, 1));
  state.counters["lots"] = double(qty);
  state.counters["probes_per_search"] = steps / double(std::max<int64_t>(state.iterations(), 1));
  state.counters["allocs_per_step"] = double(searchAllocs) / steps;
  state.counters["drift"] = calc->ComputedUTSL() - start;
}

void BM_MaxQtySpot(benchmark::State& state) { Search(state, false, false); }
void BM_MaxQtySwap(benchmark::State& state) { Search(state, true, false); }
// Baseline: a calculator built for every question, as when nothing is kept.
void BM_BuildAndMaxQtySpot(benchmark::State& state) { Search(state, false, true); }
void BM_BuildAndMaxQtySwap(benchmark::State& state) { Search(state, true, true); }

}  // namespace

BENCHMARK(BM_MaxQtySpot)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildAndMaxQtySpot)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MaxQtySwap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildAndMaxQtySwap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProbeSpot);
BENCHMARK(BM_ProbeSwap);
BENCHMARK(BM_ReferenceSpot)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullBuild)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
