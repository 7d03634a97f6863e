#include "krVexalJob.h"

#include "krQorClient.h"

TVexalJob::TVexalJob(int kind) : fKind(kind) {}

TVexalJob::~TVexalJob() = default;

TQorClient* TVexalJob::Client() const
{
  return static_cast<TQorClient*>(fClient.data());
}

void TVexalJob::SetResult(bool success, int code, const QString& text)
{
  fSuccess = success;
  fResultCode = code;
  fResultText = text;
}

void TVexalJob::CopyResult(const TVexalJob& source)
{
  fDone = source.fDone;
  fSuccess = source.fSuccess;
  fResultCode = source.fResultCode;
  fResultText = source.fResultText;
}

QString TVexalJob::KindName() const
{
  switch (fKind) {
  case jkConnect:
    return QStringLiteral("connect");
  case jkDisconnect:
    return QStringLiteral("disconnect");
  case jkLoadTable:
    return QStringLiteral("load");
  case jkExecute:
    return QStringLiteral("transaction");
  case jkRefresh:
    return QStringLiteral("load and refresh");
  case jkRequest:
    return QStringLiteral("query");
  default:
    return QStringLiteral("job %1").arg(fKind);
  }
}

std::unique_ptr<TVexalExecuteJob> TVexalExecuteJob::CreateFor(const TVexalExecuteJob& source)
{
  auto job = std::make_unique<TVexalExecuteJob>(source.fTransaction);
  job->fMessage = source.fMessage;
  job->SetParams(source.Params());
  job->SetOptions(source.Options());
  job->SetUserRef(source.UserRef());
  job->SetOnDone(source.OnDone());
  job->fId = source.Id();
  job->fClient = source.fClient;
  job->CopyResult(source);
  return job;
}

void TVexalExecuteJob::SetReply(int code, const QString& text, const TKelParams& params)
{
  fHasReply = true;
  fReply.fCode = code;
  fReply.fText = text;
  fReply.fParams = params;
}

void TVexalExecuteJob::CopyResult(const TVexalJob& source)
{
  TVexalJob::CopyResult(source);
  if (auto* e = dynamic_cast<const TVexalExecuteJob*>(&source)) {
    fHasReply = e->fHasReply;
    fReply = e->fReply;
  }
}
