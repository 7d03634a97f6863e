// What-if probes on a realistic firm, at its default size and on a large
// book, against two from-scratch evaluators (the test oracle and a tuned one
// over typed data) and a full build of the calculator. Heap allocations are counted by replacing the
// global operator new.

#include "krAllocationCounter.h"
#include "krBenchMain.h"
#include "krUTLCalculator.h"
#include "krUTLOrderHandler.h"
#include "orderHandlerFixture.h"
#include "riskFirm.h"
#include "riskTyped.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

namespace {

using namespace RiskReference;

// Arg 0: the default firm (300 holdings, 2,000 orders); arg 1: a large one
// (3,000 holdings, 20,000 orders).
const RealisticFirm& TheFirm(int64_t size)
{
  static const RealisticFirm small(300, 2000);
  static const RealisticFirm large(3000, 20000);
  return size == 0 ? small : large;
}

Book::OrderItem SpotProbe() { return {"ACC1", "CNY", BASE_CURR, 1, 250, -250 * 11.5, true}; }

// The timed loop on its own, so that a profiler can collect the probes alone
// (callgrind --toggle-collect='*ProbeLoop*'), without the firm's build.
__attribute__((noinline)) void ProbeLoop(benchmark::State& state, TRMCalculator* calc, const TRMTransaction& append,
                                         const TRMTransaction& rewind)
{
  for (auto _ : state) {
    calc->HandleTransaction(append);
    benchmark::DoNotOptimize(calc->Calculate(true));
    calc->HandleTransaction(rewind);
  }
}

void Probe(benchmark::State& state, bool swap)
{
  const RealisticFirm& firm = TheFirm(state.range(0));
  auto calc = firm.Build();
  TRMTransaction append, rewind;
  append.Reserve(2);
  rewind.Reserve(2);
  TRMOperation a = RealisticFirm::OrderOp(SpotProbe());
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
  ProbeLoop(state, calc.get(), append, rewind);
  state.counters["allocs_per_probe"] =
      double(gAllocations.load() - before) / double(std::max<int64_t>(state.iterations(), 1));
  state.counters["relative_drift"] = (calc->ComputedUTSL() - start) / std::abs(start);
}

void BM_ProbeSpot(benchmark::State& state) { Probe(state, false); }
void BM_ProbeSwap(benchmark::State& state) { Probe(state, true); }

// The same question answered from scratch by the test oracle (string-keyed
// maps, every scenario searching every order).
void BM_ReferenceSpot(benchmark::State& state)
{
  const RealisticFirm& firm = TheFirm(state.range(0));
  Reference ref(firm.market);
  Book book = firm.book;
  book.orders.push_back(SpotProbe());
  auto calc = firm.Build();
  TRMTransaction t;
  t.Add(RealisticFirm::OrderOp(SpotProbe()));
  calc->HandleTransaction(t);
  state.counters["engine_minus_reference"] = calc->ComputedUTSL() - ref.Limit(book);
  for (auto _ : state)
    benchmark::DoNotOptimize(ref.Limit(book));
}

// And by the tuned evaluator over typed data: the practical cost of asking
// from scratch.
void BM_TypedSpot(benchmark::State& state)
{
  const RealisticFirm& firm = TheFirm(state.range(0));
  Book book = firm.book;
  book.orders.push_back(SpotProbe());
  RiskTyped::Evaluator typed(firm.market);
  const RiskTyped::Evaluator::TypedBook typedBook = typed.Convert(book);
  const double reference = Reference(firm.market).Limit(book);
  state.counters["typed_minus_reference"] = typed.Limit(typedBook) - reference;
  for (auto _ : state)
    benchmark::DoNotOptimize(typed.Limit(typedBook));
}

void BM_FullBuild(benchmark::State& state)
{
  const RealisticFirm& firm = TheFirm(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(firm.Build()->Calculate(true));
}

// Ten million spot probes on the large firm, then the limit's relative drift.
void BM_ProbeDrift(benchmark::State& state) { Probe(state, false); }

// The largest-quantity search on a live calculator: a spot order of the
// firm's CNY and a USD swap, the firm given enough rubles for a few thousand
// lots. Allocations are counted per probe of the search after one warm-up
// search.
void Search(benchmark::State& state, bool swap, bool rebuild)
{
  const RealisticFirm& firm = TheFirm(0);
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
BENCHMARK(BM_ProbeSpot)->Arg(0)->Arg(1);
BENCHMARK(BM_ProbeSwap)->Arg(0)->Arg(1);
BENCHMARK(BM_ReferenceSpot)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypedSpot)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProbeDrift)->Arg(1)->Iterations(10000000)->Unit(benchmark::kMillisecond);
KR_BENCHMARK_MAIN(.App = nullptr)
