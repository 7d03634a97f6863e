// Computed columns over 10^5 in-memory rows: the compiled expression path
// beside the same computation written directly in C++.

#include "krBenchMain.h"
#include "qwExpression.h"
#include "qwVariant.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

namespace {

constexpr int kRows = 100000;

enum
{
  cSpreadStatus,
  cSpread,
  cCheckLimit,
  cCashLimit,
  cPermsCode,
  cCount
};

using TRow = std::vector<QVariant>;

struct TData
{
  std::vector<TRow> Rows;
  TKelExprFieldList Fields{QStringList{"SPREAD_STATUS", "SPREAD", "CHECKLIMIT", "CASHLIMIT", "PERMSCODE"}};

  TData()
  {
    std::mt19937 rnd(42);
    const QString d("D"), a("A"), y("Y"), n("N");
    Rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
      TRow r(cCount);
      const unsigned s = rnd() % 3;
      r[cSpreadStatus] = s == 0 ? QVariant(d) : (s == 1 ? QVariant(a) : VarNull());
      r[cSpread] = double(rnd() % 10000) / 100.0;
      r[cCheckLimit] = rnd() % 2 ? QVariant(y) : QVariant(n);
      r[cCashLimit] = qint64(rnd() % 100000000);
      r[cPermsCode] = int(rnd() % 65536);
      Rows.push_back(std::move(r));
    }
  }
};

TData& Data()
{
  static TData data;
  return data;
}

// The row interface over a stored row, without copying it.
class TRowRef : public TKelExprRow
{
public:
  const TRow* R = nullptr;
  QVariant FieldValue(int index) const override { return (*R)[size_t(index)]; }
  const QVariant* FieldPtr(int index) const override { return &(*R)[size_t(index)]; }
};

// The same three columns written by hand, with the same Null rules.
QVariant DirectDiscount(const TRow& r)
{
  const QVariant& s = r[cSpreadStatus];
  if (s.typeId() == QMetaType::QString && *static_cast<const QString*>(s.constData()) == u"D")
    return VarNull();
  return r[cSpread];
}

QVariant DirectEffCashLimit(const TRow& r)
{
  const QVariant& c = r[cCheckLimit];
  if (c.typeId() == QMetaType::QString && *static_cast<const QString*>(c.constData()) == u"Y")
    return r[cCashLimit];
  return VarNull();
}

QVariant DirectPerms1(const TRow& r)
{
  // The stored integer read in place, as a hand-written column would.
  const QVariant& p = r[cPermsCode];
  if (p.typeId() == QMetaType::Int)
    return QVariant((*static_cast<const int*>(p.constData()) & 2) != 0);
  if (VarIsClear(p))
    return VarNull();
  return QVariant((p.toLongLong() & 2) != 0);
}

struct TColumnCase
{
  const char* Name;
  const char* Text;
  QVariant (*Direct)(const TRow&);
};

const TColumnCase kCases[] = {
    {"DISCOUNT", "IIF(GetIfExists('SPREAD_STATUS') = 'D', Null, SPREAD)", DirectDiscount},
    {"EFFCASHLIMIT", "IIF(CHECKLIMIT = 'Y', CASHLIMIT, Null)", DirectEffCashLimit},
    {"PERMS1", "PERMSCODE & 2 != 0", DirectPerms1},
};

// One pass over every row, compiled and by hand: the same work in the
// per-row benchmarks and in the ratio. Kept out of line so that an
// instruction profile can take each pass alone.
__attribute__((noinline)) void ExprPass(const TKelExpression& x, TData& d, std::vector<QVariant>& out, TRowRef& ref)
{
  for (int i = 0; i < kRows; ++i) {
    ref.R = &d.Rows[size_t(i)];
    out[size_t(i)] = x.Evaluate(ref);
  }
  benchmark::ClobberMemory();
}

__attribute__((noinline)) void DirectPass(const TColumnCase& c, TData& d, std::vector<QVariant>& out)
{
  for (int i = 0; i < kRows; ++i)
    out[size_t(i)] = c.Direct(d.Rows[size_t(i)]);
  benchmark::ClobberMemory();
}

// One pass over every row: the compiled expression.
void BM_ExprPerRow(benchmark::State& state)
{
  const TColumnCase& c = kCases[state.range(0)];
  TData& d = Data();
  auto x = TKelExpression::Compile(c.Text, d.Fields);
  std::vector<QVariant> out(kRows);
  TRowRef ref;
  for (auto _ : state)
    ExprPass(*x, d, out, ref);
  state.SetLabel(c.Name);
  state.SetItemsProcessed(state.iterations() * kRows);
}

// One pass over every row: the hand-written computation.
void BM_DirectPerRow(benchmark::State& state)
{
  const TColumnCase& c = kCases[state.range(0)];
  TData& d = Data();
  std::vector<QVariant> out(kRows);
  for (auto _ : state)
    DirectPass(c, d, out);
  state.SetLabel(c.Name);
  state.SetItemsProcessed(state.iterations() * kRows);
}

// Streaming updates: each update writes one value of a row and recomputes
// the row's three computed columns, compiled or by hand.
template <bool Compiled> void Updates(benchmark::State& state)
{
  TData& d = Data();
  std::vector<std::unique_ptr<TKelExpression>> xs;
  for (const TColumnCase& c : kCases)
    xs.push_back(TKelExpression::Compile(c.Text, d.Fields));
  std::vector<std::array<QVariant, 3>> out(kRows);
  std::mt19937 rnd(7);
  std::vector<std::pair<int, int>> updates(4096);
  for (auto& u : updates)
    u = {int(rnd() % kRows), int(rnd() % 65536)};
  TRowRef ref;
  size_t k = 0;
  for (auto _ : state) {
    for (const auto& u : updates) {
      TRow& r = d.Rows[size_t(u.first)];
      r[cPermsCode] = u.second;
      r[cSpread] = double(u.second) / 100.0;
      auto& o = out[size_t(u.first)];
      if constexpr (Compiled) {
        ref.R = &r;
        for (size_t j = 0; j < 3; ++j)
          o[j] = xs[j]->Evaluate(ref);
      } else {
        for (size_t j = 0; j < 3; ++j)
          o[j] = kCases[j].Direct(r);
      }
    }
    k += updates.size();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(k));
}

void BM_ExprUpdates(benchmark::State& state) { Updates<true>(state); }
void BM_DirectUpdates(benchmark::State& state) { Updates<false>(state); }

// Both paths timed side by side in the same iteration; "ratio" is the
// compiled path's time over the direct path's (target: at most 5).
void BM_Ratio(benchmark::State& state)
{
  const TColumnCase& c = kCases[state.range(0)];
  TData& d = Data();
  auto x = TKelExpression::Compile(c.Text, d.Fields);
  std::vector<QVariant> out(kRows);
  TRowRef ref;
  using clock = std::chrono::steady_clock;
  clock::duration te{}, td{};
  for (auto _ : state) {
    const auto t0 = clock::now();
    ExprPass(*x, d, out, ref);
    const auto t1 = clock::now();
    DirectPass(c, d, out);
    const auto t2 = clock::now();
    te += t1 - t0;
    td += t2 - t1;
  }
  state.SetLabel(c.Name);
  state.counters["ratio"] = double(te.count()) / double(std::max<clock::rep>(1, td.count()));
  state.counters["expr_ns_per_row"] =
      double(std::chrono::duration_cast<std::chrono::nanoseconds>(te).count()) / double(state.iterations()) / kRows;
  state.counters["direct_ns_per_row"] =
      double(std::chrono::duration_cast<std::chrono::nanoseconds>(td).count()) / double(state.iterations()) / kRows;
}

// Compiling once per installed column, for scale.
void BM_Compile(benchmark::State& state)
{
  TData& d = Data();
  for (auto _ : state)
    for (const TColumnCase& c : kCases)
      benchmark::DoNotOptimize(TKelExpression::Compile(c.Text, d.Fields));
  state.SetItemsProcessed(state.iterations() * 3);
}

}  // namespace

BENCHMARK(BM_ExprPerRow)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectPerRow)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExprUpdates)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectUpdates)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ratio)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compile)->Unit(benchmark::kMicrosecond);

KR_BENCHMARK_MAIN(.App = nullptr)
