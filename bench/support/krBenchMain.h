#pragma once

// A benchmark program whose code needs Qt's event machinery (timers,
// queued calls) runs its benchmarks inside a QCoreApplication.

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#define KR_BENCHMARK_MAIN_WITH_QT()                                                                                    \
  int main(int argc, char** argv)                                                                                      \
  {                                                                                                                    \
    QCoreApplication app(argc, argv);                                                                                  \
    benchmark::Initialize(&argc, argv);                                                                                \
    if (benchmark::ReportUnrecognizedArguments(argc, argv))                                                            \
      return 1;                                                                                                        \
    benchmark::RunSpecifiedBenchmarks();                                                                               \
    benchmark::Shutdown();                                                                                             \
    return 0;                                                                                                          \
  }
