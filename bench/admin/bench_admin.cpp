// The load of 10^5 pre-funding limit rows into BANKACC_FULLCOVERED_LIMITS with
// the three limits in force computed on every write (EFFLIMIT1, EFFLIMIT2,
// MAXLIMIT) beside the same load with the columns left alone.

#include "krBenchMain.h"
#include "krPositionHelpers.h"
#include "qwData.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kRows = 100000;

// Limits set in every mix: external only, internal only, both, neither.
std::vector<QVariantList> Rows()
{
  std::vector<QVariantList> rows;
  rows.reserve(kRows);
  const char* flags[][2] = {{"Y", "N"}, {"N", "Y"}, {"Y", "Y"}, {"N", "N"}};
  for (int i = 0; i < kRows; ++i) {
    const auto& f = flags[i % 4];
    rows.push_back({QStringLiteral("FIRM%1").arg(i % 200), QStringLiteral("BA%1").arg(i / 4),
                    QStringLiteral("A%1").arg(i % 4), QLatin1String(f[0]), 1000.0 + i, QLatin1String(f[1]),
                    2500.0 + (i % 977), QStringLiteral("N")});
  }
  return rows;
}

void BM_LimitsLoad(benchmark::State& state)
{
  const bool computed = state.range(0) != 0;
  const std::vector<QVariantList> rows = Rows();
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_unique<TKelStore>(QStringLiteral("BENCH_LIMITS"));
    TKelTable* t = store->CreateTable("BANKACC_FULLCOVERED_LIMITS",
                                      {{"FIRMID", dtString},
                                       {"BANKACCID", dtString},
                                       {"ASSET", dtString},
                                       {"LIMIT1SET", dtChar},
                                       {"LIMIT1", dtFixed},
                                       {"LIMIT2SET", dtChar},
                                       {"LIMIT2", dtFixed},
                                       {"ALLOWBREACH", dtChar},
                                       {"EFFLIMIT1", dtFixed},
                                       {"EFFLIMIT2", dtFixed},
                                       {"MAXLIMIT", dtFixed}},
                                      {"FIRMID", "BANKACCID", "ASSET"});
    std::unique_ptr<TBankaccFCLimitsTable> limits;
    if (computed) {
      limits = std::make_unique<TBankaccFCLimitsTable>(nullptr, t);
      limits->Initialize();
      limits->ComputeLimitsInForce();
    }
    state.ResumeTiming();
    t->ApplyRows(rows.data(), qsizetype(rows.size()));
    benchmark::DoNotOptimize(t->RecordCount());
    state.PauseTiming();
    limits.reset();
    store.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

}  // namespace

// 0: the columns left alone; 1: the limits in force computed.
BENCHMARK(BM_LimitsLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

KR_BENCHMARK_MAIN(.App = nullptr)
