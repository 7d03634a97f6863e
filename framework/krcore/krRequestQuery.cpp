#include "krRequestQuery.h"

#include "krDovrManager.h"
#include "qwData.h"

#include <atomic>
#include <memory>

namespace {
std::atomic<qint64> gRequestCounter{0};
}  // namespace

qint64 TRequestQuery::NextRef() { return ++gRequestCounter; }

QString TRequestQuery::RefText(qint64 ref) { return QString::number(ref).left(12); }

TKelTable* TRequestQuery::Table(TDovrManager* session) const { return session ? session->GetTable(fTable) : nullptr; }

bool TRequestQuery::Send(TDovrManager* session, const TKelParams& params, TJobDoneEvent onDone, qint64 userRef) const
{
  TKelTable* table = Table(session);
  if (!table)
    return false;
  if (table->RecordCount() >= fKeepRows)
    table->Empty();
  TKelParams request(params);
  // The shared counter, not a clock reading: two requests within one tick
  // would otherwise share the reference and read each other's rows.
  request.Put(QStringLiteral("EXTREF"), RefText(NextRef()));
  session->LoadTable(table->Name(), request, true, std::move(onDone), lkOnce, userRef);
  return true;
}

bool TRequestQuery::Ask(TDovrManager* session, const TKelParams& params, std::function<bool(TVexalJob*)> read,
                        int timeoutMs, bool* timedOut) const
{
  if (timedOut)
    *timedOut = false;
  // Shared with the job's callback, which may still run after a timed-out
  // wait has returned.
  struct TState
  {
    bool Loaded = false;
    bool Read = false;
  };
  auto state = std::make_shared<TState>();
  const bool sent = Send(session, params, [state, read = std::move(read)](QObject*, TVexalJob* job) {
    state->Loaded = true;
    state->Read = read(job);
  });
  if (!sent)
    return false;
  session->WaitUntil([&] { return state->Loaded; }, timeoutMs, timedOut);
  return state->Loaded && state->Read;
}
