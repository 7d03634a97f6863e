#pragma once

// The one main() of the benchmark programs (KR_BENCHMARK_MAIN). A program says what it needs around the run;
// the main does the rest, in this order: the application (none, Qt's core, or widgets on the offscreen platform
// unless the environment names one), Before (a child process's role answers its exit code and nothing runs), the
// benchmark flags (an unknown one ends the program with 1), Register (benchmarks made at run time), the
// benchmarks the flags pick, After (what must go before the application does).

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <optional>

#if __has_include(<QApplication>)
#include <QApplication>
#endif

using TKrBenchApp = std::function<std::unique_ptr<QCoreApplication>(int& argc, char** argv)>;

inline std::unique_ptr<QCoreApplication> KrCoreApp(int& argc, char** argv)
{
  return std::make_unique<QCoreApplication>(argc, argv);
}

#if __has_include(<QApplication>)
inline std::unique_ptr<QCoreApplication> KrWidgetsApp(int& argc, char** argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  return std::make_unique<QApplication>(argc, argv);
}
#endif

struct TKrBenchMain
{
  TKrBenchApp App = KrCoreApp;  // empty: no application
  std::function<std::optional<int>()> Before;
  std::function<void()> Register;
  std::function<void()> After;
};

inline int KrBenchMain(int argc, char** argv, const TKrBenchMain& m)
{
  std::unique_ptr<QCoreApplication> app = m.App ? m.App(argc, argv) : nullptr;
  if (m.Before)
    if (const std::optional<int> code = m.Before())
      return *code;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  if (m.Register)
    m.Register();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (m.After)
    m.After();
  return 0;
}

// KR_BENCHMARK_MAIN() runs in a QCoreApplication; KR_BENCHMARK_MAIN(.App = KrWidgetsApp, .After = ...) names more
// (the members left out stay empty).
#define KR_BENCHMARK_MAIN(...)                                                                                         \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wmissing-field-initializers\"") int main(          \
      int argc, char** argv)                                                                                           \
  {                                                                                                                    \
    return KrBenchMain(argc, argv, TKrBenchMain{__VA_ARGS__});                                                         \
  }                                                                                                                    \
  _Pragma("GCC diagnostic pop")
