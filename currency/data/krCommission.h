#pragma once

// The commission query: the trading system computes the commission of a
// planned order or negotiated deal when the client loads the request table
// "COMMISSION_ORDER" or "COMMISSION_NEGDEAL" of the main store with the
// deal's fields and a reference of its own in "EXTREF"; the answer is the
// row that carries that reference.

#include "krRequestQuery.h"
#include "krVexalJob.h"
#include "qwParams.h"

#include <QString>

#include <cstdint>

class TDovrManager;
class TKelTable;

class TCommissionManager
{
public:
  // The kind of deal asked about, sent as the one-letter "REPOFLAG".
  enum TCcpRepoFlag
  {
    rfNormal,
    rfExtRepo,
    rfCcpRepo,
    rfBktRepo,
    rfCcpLoan
  };

  struct TCommission
  {
    double Commission = 0;
    double AccruedInt = 0;
    double Value = 0;
    double Balance = 0;
  };

  // A request table keeps at most this many rows before a request clears it.
  static constexpr int kMaxRequestRows = 1000;
  // The whole wait of a synchronous query unless set otherwise.
  static constexpr int kDefaultQueryTimeoutMs = 3000;

  static QString RepoFlagLetter(TCcpRepoFlag flag);
  static QString RequestTableName(bool negdeal);

  // The main session the queries go through (nullptr when there is none).
  static TDovrManager* Session();
  // The main store's table of that name, or nullptr.
  static TKelTable* RequestTable(const QString& name);
  static bool CanQueryCommission(bool negdeal);

  // The query of the request table of the kind.
  static TRequestQuery Query(bool negdeal);

  // Sends the request with "REPOFLAG" and "EXTREF" added to the parameters;
  // false when the store has no request table (nothing is sent).
  static bool SendCommissionRequest(TCcpRepoFlag repoFlag, bool negdeal, const TKelParams& params, TJobDoneEvent onDone,
                                    qint64 userRef);
  // True when the job is a succeeded load whose answer row is in the store;
  // the commission is 0 otherwise (and for a Null COMMISSION).
  static bool HandleCommissionReply(TVexalJob* job, double& commission);
  // Sends and waits on the session's clock for at most QueryTimeout().
  // False with commission 0 when nothing was sent, the answer failed or did
  // not come in time (timedOut then tells the last apart).
  static bool QueryCommission(TCcpRepoFlag repoFlag, bool negdeal, const TKelParams& params, double& commission,
                              bool* timedOut = nullptr);

  static int QueryTimeout();
  static void SetQueryTimeout(int ms);
};
