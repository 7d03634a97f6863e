#pragma once

// The market a benchmark runs on: KR_BENCH_MARKET names another market file
// (an absolute path, e.g. one written by make-large-market.py); else the
// benchmark's own.

#include <QString>
#include <QtGlobal>

inline QString BenchMarketFile(const QString& fallback)
{
  const QString file = qEnvironmentVariable("KR_BENCH_MARKET");
  return file.isEmpty() ? fallback : file;
}
