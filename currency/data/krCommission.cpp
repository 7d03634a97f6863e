/*
 * Asks the trading system for a commission by loading a request table and reading back the row
 * that carries the request's reference. QueryCommission does this in one blocking call, while
 * SendCommissionRequest returns at once and leaves the finished job to the caller's callback,
 * which can hand it to HandleCommissionReply. Both routes add REPOFLAG to a copy of the caller's
 * parameters.
 */
#include "krCommission.h"

#include "krDovrManager.h"
#include "krQorClient.h"
#include "qwData.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

std::atomic<int> gQueryTimeoutMs{TCommissionManager::kDefaultQueryTimeoutMs};

const QString& ExtRefName()
{
  static const QString name = QStringLiteral("EXTREF");
  return name;
}

}  // namespace

QString TCommissionManager::RepoFlagLetter(TCcpRepoFlag flag)
{
  switch (flag) {
  case rfNormal:
    return QStringLiteral(" ");
  case rfExtRepo:
    return QStringLiteral("R");
  case rfCcpRepo:
  // The loan shares the letter of rfCcpRepo, so the request cannot tell the two apart.
  case rfCcpLoan:
    return QStringLiteral("C");
  case rfBktRepo:
    return QStringLiteral("B");
  }
  return QStringLiteral(" ");
}

QString TCommissionManager::RequestTableName(bool negdeal)
{
  return negdeal ? QStringLiteral("COMMISSION_NEGDEAL") : QStringLiteral("COMMISSION_ORDER");
}

TDovrManager* TCommissionManager::Session() { return TDovrManager::Instance(); }

TKelTable* TCommissionManager::RequestTable(const QString& name)
{
  TDovrManager* session = Session();
  return session ? session->GetTable(name) : nullptr;
}

bool TCommissionManager::CanQueryCommission(bool negdeal) { return RequestTable(RequestTableName(negdeal)) != nullptr; }

TRequestQuery TCommissionManager::Query(bool negdeal)
{
  return TRequestQuery(RequestTableName(negdeal), kMaxRequestRows);
}

bool TCommissionManager::SendCommissionRequest(TCcpRepoFlag repoFlag, bool negdeal, const TKelParams& params,
                                               TJobDoneEvent onDone, qint64 userRef)
{
  TKelParams request(params);
  request.Put(QStringLiteral("REPOFLAG"), RepoFlagLetter(repoFlag));
  return Query(negdeal).Send(Session(), request, std::move(onDone), userRef);
}

bool TCommissionManager::HandleCommissionReply(TVexalJob* job, double& commission)
{
  commission = 0;
  auto* load = dynamic_cast<TVexalLoadTableJob*>(job);
  if (!load || !load->Success())
    return false;
  TKelTable* table = RequestTable(load->TableName());
  if (!table || table->KeyColumns().isEmpty())
    return false;
  // The reference is read from the job's own parameters, so replies to overlapping requests each
  // find their own row.
  const TKelRecord row = table->FindKey({load->Params().Get(ExtRefName())});
  const int column = table->ColumnIndex(QStringLiteral("COMMISSION"));
  if (!row.IsValid() || column < 0)
    return false;
  commission = row.IsNull(column) ? 0.0 : row.Value(column).toDouble();
  return true;
}

bool TCommissionManager::QueryCommission(TCcpRepoFlag repoFlag, bool negdeal, const TKelParams& params,
                                         double& commission, bool* timedOut)
{
  commission = 0;
  TKelParams request(params);
  request.Put(QStringLiteral("REPOFLAG"), RepoFlagLetter(repoFlag));
  // The callback shares ownership of the result, so it never holds a reference into this stack
  // frame, however long the query keeps it.
  auto answer = std::make_shared<double>(0);
  if (!Query(negdeal).Ask(
          Session(), request, [answer](TVexalJob* job) { return HandleCommissionReply(job, *answer); }, QueryTimeout(),
          timedOut))
    return false;
  commission = *answer;
  return true;
}

int TCommissionManager::QueryTimeout() { return gQueryTimeoutMs; }

// A negative wait becomes 0: -5 is stored as 0, 1500 stays 1500.
void TCommissionManager::SetQueryTimeout(int ms) { gQueryTimeoutMs = std::max(ms, 0); }
