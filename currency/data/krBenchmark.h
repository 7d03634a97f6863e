#pragma once

// The REPO benchmark query: the trading system answers the request table
// "REPOORDER_PARAMS" with the benchmark and interim payment points of a
// REPO, each row carrying the client's "EXTREF".

#include "krVexalJob.h"
#include "qwParams.h"

#include <QDate>
#include <QVariant>

#include <vector>

class TKelTable;

struct TBenchmarkPoint
{
  QDate Date;
  int Days = 0;  // whole days from the session's trade date to Date
  double Value1 = 0;
  double Value2 = 0;
};
using TBenchmarkPoints = std::vector<TBenchmarkPoint>;

struct TPaymentPoint
{
  QDate Date;
  int Days = 0;
  double Value1 = 0;
  double Value2 = 0;
};
using TPaymentPoints = std::vector<TPaymentPoint>;

struct TOpenRepoInfo
{
  bool HasOpenRepoInfo = false;
  double OpenRepo2Value = 0;
  double OpenRepo3Income = 0;
  QDate OpenRepo2Date;
  QDate OpenRepo3Date;
};

class TBenchmarkManager
{
public:
  static bool CanQueryBenchmark();
  // The main store's "REPOORDER_PARAMS", or nullptr.
  static TKelTable* BenchmarkTable();
  // Clears the table, adds "EXTREF" from the request counter the commission
  // query shares, and loads; false when the store has no such table.
  static bool SendBenchmarkRequest(const TKelParams& params, TJobDoneEvent onDone, qint64 userRef);
  // The rows of the reference, in key order: 'B' rows (all rows when the table
  // has no INTERIMPOSITIONTYPE) are benchmark points, 'I' rows payment points.
  static bool HandleBenchmarkReply(const QVariant& reference, TBenchmarkPoints& points, TPaymentPoints& payments,
                                   TOpenRepoInfo& info);
  // Sends and waits within the commission query's deadline; on failure the
  // arrays are empty and the info zeroed.
  static bool QueryBenchmark(const TKelParams& params, TBenchmarkPoints& points, TPaymentPoints& payments,
                             TOpenRepoInfo& info, bool* timedOut = nullptr);
};
