#include "krCommission.h"

#include "krDovrManager.h"
#include "krQorClient.h"
#include "qwData.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

std::atomic<qint64> gRequestCounter{0};
std::atomic<int> gQueryTimeoutMs{TCommissionManager::kDefaultQueryTimeoutMs};

// Slices of the wait: the gateway's pump keeps dispatching until its time is
// up, so short slices let the waiter see its own answer soon after it lands.
constexpr int kPumpSliceMs = 20;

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

qint64 TCommissionManager::NextRequestRef() { return ++gRequestCounter; }

QString TCommissionManager::RequestRefText(qint64 ref) { return QString::number(ref).left(12); }

bool TCommissionManager::SendCommissionRequest(TCcpRepoFlag repoFlag, bool negdeal, const TKelParams& params,
                                               TJobDoneEvent onDone, qint64 userRef)
{
  TKelTable* table = RequestTable(RequestTableName(negdeal));
  if (!table)
    return false;
  if (table->RecordCount() >= kMaxRequestRows)
    table->Empty();
  TKelParams request(params);
  request.Put(QStringLiteral("REPOFLAG"), RepoFlagLetter(repoFlag));
  request.Put(ExtRefName(), RequestRefText(NextRequestRef()));
  Session()->LoadTable(table->Name(), request, true, std::move(onDone), lkOnce, userRef);
  return true;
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
  if (timedOut)
    *timedOut = false;
  // Shared with the job's callback, which may still run after a timed-out
  // wait has returned.
  auto handler = std::make_shared<TCommissionHandler>();
  const bool sent = SendCommissionRequest(
      repoFlag, negdeal, params,
      [handler](QObject*, TVexalJob* job) {
        handler->fLoaded = true;
        handler->fSuccess = HandleCommissionReply(job, handler->fCommission);
      },
      0);
  if (!sent)
    return false;
  WaitFor([&] { return handler->fLoaded; }, timedOut);
  if (!handler->fLoaded || !handler->fSuccess)
    return false;
  commission = handler->fCommission;
  return true;
}

int TCommissionManager::QueryTimeout() { return gQueryTimeoutMs; }

void TCommissionManager::SetQueryTimeout(int ms) { gQueryTimeoutMs = std::max(ms, 0); }

bool TCommissionManager::Pump(qint64 elapsedMs, bool* timedOut)
{
  const qint64 left = QueryTimeout() - elapsedMs;
  if (left <= 0) {
    if (timedOut)
      *timedOut = true;
    return false;
  }
  TDovrManager* session = Session();
  return session && session->Client()->ProcessMessages(int(std::min<qint64>(left, kPumpSliceMs)));
}
