#pragma once

// A benchmark program whose code needs Qt's event machinery (timers,
// queued calls) runs its benchmarks inside a QCoreApplication.

#include <QCoreApplication>

#include <benchmark/benchmark.h>

// Runs the benchmarks the command line picks; 1 on an argument it does not know.
inline int KrRunBenchmarks(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

#define KR_BENCHMARK_MAIN_WITH_QT()                                                                                    \
  int main(int argc, char** argv)                                                                                      \
  {                                                                                                                    \
    QCoreApplication app(argc, argv);                                                                                  \
    return KrRunBenchmarks(argc, argv);                                                                                \
  }
