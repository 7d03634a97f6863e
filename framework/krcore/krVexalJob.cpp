/*
 * Keeps a job's parameters, timing and result, and for a transaction its reply. Parameters and
 * reply values can wait as a wire map and become a TKelParams list at the first read, so even the
 * const getters may change the object. Whoever sets new values must therefore also settle the
 * pending state, as the setters do. A copied transaction takes its state from the source, and the
 * virtual CopyResult brings the reply along.
 */
#include "krVexalJob.h"

#include "krQorClient.h"

#include <iterator>

TVexalJob::TVexalJob(int kind) : fKind(kind) {}

TVexalJob::~TVexalJob() = default;

// The cast is unchecked, so fClient must only ever be given a TQorClient. The QPointer turns null
// when the client is destroyed.
TQorClient* TVexalJob::Client() const { return static_cast<TQorClient*>(fClient.data()); }

bool TVexalJob::KeepSentParams(const TKelParams& params, const QVariantMap& wire)
{
  // Positions are stored in one byte, hence the limit. Equal sizes also let the loop below step
  // through both containers together.
  if (params.Count() != wire.size() || params.Count() > 255)
    return false;
  // The list is rebuilt from names and values alone, so a parameter carrying anything more would
  // lose it.
  for (const TKelParam& p : params)
    if (!p.Items().isEmpty() || p.Relation() != prEqual || p.Options() != 0 || !p.Enabled() || !p.Visible() ||
        !p.UserValue() || IsHiddenParamName(p.Name()))
      return false;
  QVarLengthArray<quint8, 16> order;
  bool sameOrder = true;
  auto w = wire.cbegin();
  for (const TKelParam& p : params) {
    if (sameOrder && w.key() != p.Name())
      sameOrder = false;
    ++w;
  }
  if (!sameOrder) {
    for (const TKelParam& p : params) {
      // The map is sorted by name. A list B, A meets the wire A, B, so the order stored is 1, 0,
      // and BuildParams puts B first again.
      const auto at = wire.constFind(p.Name());
      if (at == wire.cend())
        return false;
      order.append(quint8(std::distance(wire.cbegin(), at)));
    }
  }
  // Members change only after all checks have passed, so a false return leaves the job's
  // parameters as they were.
  fParams.Clear();
  fSentWire = wire;
  fSentOrder = std::move(order);
  fParamsPending = true;
  return true;
}

void TVexalJob::BuildParams() const
{
  fParamsPending = false;
  TKelParams built;
  if (fSentOrder.isEmpty()) {
    for (auto it = fSentWire.cbegin(); it != fSentWire.cend(); ++it)
      built.Put(it.key(), it.value());
  } else {
    // Map iterators cannot jump to a position, so they are gathered once and then picked by index.
    QVarLengthArray<QVariantMap::const_iterator, 16> at;
    for (auto it = fSentWire.cbegin(); it != fSentWire.cend(); ++it)
      at.append(it);
    for (quint8 pos : fSentOrder)
      built.Put(at[pos].key(), at[pos].value());
  }
  fParams = std::move(built);
  fSentWire = QVariantMap();
  fSentOrder.clear();
}

qint64 TVexalJob::Elapsed() const
{
  // Once ended, the time stands still: started at 1000 and ended at 1250 gives 250. A job without
  // an id or a living client gives 0.
  if (fEndedMs >= 0)
    return fEndedMs - fStartedMs;
  const TQorClient* c = Client();
  return c && fId ? c->Clock().NowMs() - fStartedMs : 0;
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
  job->CopyJob(source);
  return job;
}

void TVexalExecuteJob::CopyJob(const TVexalExecuteJob& source)
{
  fTransaction = source.fTransaction;
  fMessage = source.fMessage;
  // Reading the source's parameters builds its list if that was still pending.
  SetParams(source.Params());
  SetOptions(source.Options());
  SetUserRef(source.UserRef());
  SetOnDone(source.OnDone());
  fId = source.Id();
  fClient = source.fClient;
  fStartedMs = source.fStartedMs;
  fEndedMs = source.fEndedMs;
  // Comes through the override, so the reply is copied as well as the result.
  CopyResult(source);
}

const TKelParams& TVexalReply::Params() const
{
  if (!fBuilt) {
    for (auto it = fWire.cbegin(); it != fWire.cend(); ++it)
      fParams.Put(it.key(), it.value());
    fBuilt = true;
  }
  return fParams;
}

QVariant TVexalReply::GetParam(const QString& name) const
{
  if (fBuilt)
    return fParams.Get(name);
  // As the list would answer: names differing in case only are one parameter, the later value wins.
  QVariant v;
  // The scan goes on after a hit. With "PRICE" = 5 and "Price" = 7 the map holds "PRICE" first, so
  // the answer is 7.
  for (auto it = fWire.cbegin(); it != fWire.cend(); ++it)
    if (QString::compare(it.key(), name, Qt::CaseInsensitive) == 0)
      v = it.value();
  return v;
}

void TVexalExecuteJob::SetReply(int code, const QString& text, const TKelParams& params)
{
  SetReply(code, text, TKelParams(params));
}

void TVexalExecuteJob::SetReply(int code, const QString& text, TKelParams&& params)
{
  fHasReply = true;
  fReply.fCode = code;
  fReply.fText = text;
  // Drops the map of an earlier reply, as the list now holds the values.
  fReply.fWire.clear();
  fReply.fParams = std::move(params);
  fReply.fBuilt = true;
}

void TVexalExecuteJob::SetReply(int code, const QString& text, const QVariantMap& params)
{
  fHasReply = true;
  fReply.fCode = code;
  fReply.fText = text;
  fReply.fWire = params;
  fReply.fParams.Clear();
  // An empty map needs no building, because the cleared list is already right.
  fReply.fBuilt = params.isEmpty();
}

void TVexalExecuteJob::CopyResult(const TVexalJob& source)
{
  TVexalJob::CopyResult(source);
  // A source that is not a transaction passes on its result only, and the reply here stays as it
  // was.
  if (auto* e = dynamic_cast<const TVexalExecuteJob*>(&source)) {
    fHasReply = e->fHasReply;
    fReply = e->fReply;
  }
}
