#pragma once

// The markets the login, order dialog, live-limit and simulator benchmarks run their cases on: the demo market and
// the ones ten and a hundred times its size, generated at build time by make-large-market.py (never kept as data).
// KR_BENCH_MARKET and KR_BENCH_HUGE_MARKET name other files for the two large cases.

#include <QString>
#include <QtGlobal>

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <string>
#include <vector>

struct TBenchMarket
{
  const char* Name;      // the case's suffix: "demo", "10x" or "100x"
  QString File;          // an absolute path; empty for the demo market
  bool Missing = false;  // the build wrote no file (no Python found)
};

inline QString BenchLargeMarketFile()
{
  const QString file = qEnvironmentVariable("KR_BENCH_MARKET");
  if (!file.isEmpty())
    return file;
#ifdef KR_BENCH_LARGE_MARKET
  return QStringLiteral(KR_BENCH_LARGE_MARKET);
#else
  return QString();
#endif
}

inline QString BenchHugeMarketFile()
{
  const QString file = qEnvironmentVariable("KR_BENCH_HUGE_MARKET");
  if (!file.isEmpty())
    return file;
#ifdef KR_BENCH_HUGE_MARKET
  return QStringLiteral(KR_BENCH_HUGE_MARKET);
#else
  return QString();
#endif
}

inline std::vector<TBenchMarket> BenchMarkets()
{
  const QString large = BenchLargeMarketFile(), huge = BenchHugeMarketFile();
  return {{"demo", QString()}, {"10x", large, large.isEmpty()}, {"100x", huge, huge.isEmpty()}};
}

// A benchmark run on a market file (empty: the demo's).
struct TBenchMarketCase
{
  const char* Name;
  void (*Run)(benchmark::State&, const QString& marketFile);
  benchmark::TimeUnit Unit = benchmark::kMicrosecond;
  int Iterations = 0;  // 0: as many as the library wants
};

// Registers every case as NAME/demo, then every case again as NAME/10x and NAME/100x: the
// cases of one market run one after the other, so a fixture logged in on a
// market serves them all before the next market's is made.
inline void RegisterOnEachMarket(std::initializer_list<TBenchMarketCase> cases)
{
  for (const TBenchMarket& m : BenchMarkets())
    for (const TBenchMarketCase& c : cases) {
      auto* b = benchmark::RegisterBenchmark((std::string(c.Name) + '/' + m.Name).c_str(),
                                             [run = c.Run, m](benchmark::State& state) {
                                               if (m.Missing)
                                                 state.SkipWithError("no generated market");
                                               else
                                                 run(state, m.File);
                                             });
      b->Unit(c.Unit);
      if (c.Iterations > 0)
        b->Iterations(c.Iterations);
    }
}
