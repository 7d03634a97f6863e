/*
 * Recognises OTC boards and the gold asset, and follows an OTC deal from its provisional reply to
 * a final result. An accepted job is copied, stamped on the session's clock and put in a list that
 * a timer walks. The walk looks for the deal's row in the store, requests it after a short delay,
 * and gives up after a longer one. A finished copy leaves the list before its callback runs, and
 * offers made during that callback are refused.
 */
#include "cuOTCT.h"

#include "cuBoards_p.h"
#include "krClock.h"
#include "krConsts.h"
#include "krDovrManager.h"
#include "krErrors.h"
#include "krQorClient.h"
#include "krTranslateConst.h"
#include "qwData.h"

#include <QScopeGuard>

bool IsOTCT(const QString& board) { return board == QLatin1String("OTCT") || board == QLatin1String("OTCF"); }

bool IsOTCT(const TKelParams* params) { return IsOTCT(Internal::ParamsBoard(params)); }

bool IsOTCT(const TKelRecord& row)
{
  bool found = false;
  const QString board = Internal::RowBoard(row, &found);
  return found && IsOTCT(board);
}

bool IsOTCT(IKelContext* display)
{
  return Internal::DisplayTest(
      display, true, [](const TKelRecord& r) { return IsOTCT(r); }, [](const TKelParams* p) { return IsOTCT(p); });
}

bool IsOunce(const QString& asset) { return asset == QLatin1String("XAU"); }

bool IsOunce(const TKelRecord& row)
{
  if (!row.IsValid() || !row.Table())
    return false;
  const int col = row.Table()->ColumnIndex(QStringLiteral("ASSET"));
  return col >= 0 && IsOunce(row.AsString(col));
}

// ---- TVexalOtctJob -------------------------------------------------------------

namespace {

const QString kMatched = QStringLiteral("OtctNegdealMatched");
const QString kRejected = QStringLiteral("OtctNegdealRejected");
const QString kUnknown = QStringLiteral("OtctNegdealUnknown");

// The job's own client comes first, then the shared manager's, then the real clock. The followed
// copy and the timer hold on to the result by address, so the clock has to outlive them; Clear
// puts the timer back on the real clock.
IKrClock& ClockOf(const TVexalJob& job)
{
  if (TQorClient* c = job.Client())
    return c->Clock();
  if (TDovrManager* m = TDovrManager::Instance(); m && m->Client())
    return m->Client()->Clock();
  return KrRealClock();
}

bool SessionUp()
{
  TDovrManager* m = TDovrManager::Instance();
  return m && m->Client() && m->GetState() == csConnected;
}

}  // namespace

TVexalOtctJob::TVexalOtctJob(const TVexalExecuteJob& source) : TVexalExecuteJob(source.Transaction())
{
  // The base constructor gets the transaction alone; CopyJob brings over the rest.
  CopyJob(source);
}

std::unique_ptr<TVexalOtctJob> TVexalOtctJob::CreateFor(const TVexalExecuteJob& source, qint64 dealIndex,
                                                        const IKrClock& clock)
{
  // The constructor is private, so std::make_unique could not reach it.
  std::unique_ptr<TVexalOtctJob> job(new TVexalOtctJob(source));
  job->fClock = &clock;
  job->fExecutedAt = quint32(clock.NowMs());
  job->fDealIndex = dealIndex;
  return job;
}

bool TVexalOtctJob::Timedout(quint32 timeoutMs) const
{
  const quint32 now = quint32(fClock ? fClock->NowMs() : KrRealClock().NowMs());
  // Both stamps are cut to 32 bits, so the difference survives a wrap: stamped at 4294967200 and
  // read at 100, it is 196. The comparison is strict, so a job exactly timeoutMs old has not timed
  // out.
  return quint32(now - fExecutedAt) > timeoutMs;
}

void TVexalOtctJob::UpdateStatus(TJobDoneEvent onDone)
{
  TDovrManager* m = TDovrManager::Instance();
  // Without a manager onDone is dropped uncalled. The job stays listed, and the next walk ends it
  // because SessionUp is false too.
  if (!m)
    return;
  TKelParams p;
  p.Put(QStringLiteral("DEALNO"), fDealIndex);
  m->LoadTable(QStringLiteral("ONENEGDEAL"), p, false, std::move(onDone), lkOnce);
}

TKelRecord TVexalOtctJob::FindRow(const QString& name) const
{
  TDovrManager* m = TDovrManager::Instance();
  TKelStore* store = m ? m->GetMainStore() : nullptr;
  TKelTable* t = store ? store->FindTable(name) : nullptr;
  // The lookup passes one key value, so a table keyed by another number of columns counts as
  // having no row.
  if (!t || t->KeyColumns().size() != 1)
    return {};
  return t->FindKey({fDealIndex});
}

bool TVexalOtctJob::IsExecuted()
{
  // An open, untouched row does not end the search, because the other table may already show the
  // outcome. With QUANTITY 100 and BALANCE 40 the deal succeeds with 60 matched, even while its
  // status is still "O"; with BALANCE 100 and another status it is rejected.
  for (const QString& name : {QStringLiteral("NEGDEALS"), QStringLiteral("ONENEGDEAL")}) {
    const TKelRecord r = FindRow(name);
    if (!r.IsValid())
      continue;
    const qint64 qty = r.Value(QStringLiteral("QUANTITY")).toLongLong();
    const qint64 balance = r.Value(QStringLiteral("BALANCE")).toLongLong();
    const bool open = r.AsString(QStringLiteral("STATUS")) == QLatin1String("O");
    if (open && qty == balance)
      continue;  // not settled yet
    if (qty != balance)
      SetResult(true, rcOk, Format(TranslateConst(kMatched), {fDealIndex, qty - balance}));
    else
      SetResult(false, TOtctResponseManager::cRejectedCode, Format(TranslateConst(kRejected), {fDealIndex}));
    return true;
  }
  return false;
}

bool TVexalOtctJob::ShowsOpen() const
{
  // Unlike in IsExecuted, the first valid row decides, so ONENEGDEAL is read only when NEGDEALS
  // has no row for the deal.
  for (const QString& name : {QStringLiteral("NEGDEALS"), QStringLiteral("ONENEGDEAL")}) {
    const TKelRecord r = FindRow(name);
    if (r.IsValid())
      return r.AsString(QStringLiteral("STATUS")) == QLatin1String("O") &&
             r.Value(QStringLiteral("QUANTITY")).toLongLong() == r.Value(QStringLiteral("BALANCE")).toLongLong();
  }
  return false;
}

// ---- TOtctResponseManager ------------------------------------------------------

TOtctResponseManager::TOtctResponseManager() = default;

TOtctResponseManager::~TOtctResponseManager() { StopTimer(); }

bool TOtctResponseManager::Handle(TVexalJob* job) { return TakeOver(job, false, {}); }

bool TOtctResponseManager::Follow(TVexalJob* job, TJobDoneEvent onFinal)
{
  // An empty callback is refused up front. Passing true for ownResult lifts the joOwnResult check
  // and the need for the job to have a callback of its own.
  return onFinal && TakeOver(job, true, std::move(onFinal));
}

bool TOtctResponseManager::TakeOver(TVexalJob* job, bool ownResult, TJobDoneEvent onFinal)
{
  // While a result is being delivered every offer is refused, so a callback that passes its job on
  // does not start a second follow-up.
  if (fLocked || !job || !job->Success())
    return false;
  if (!ownResult && !job->OnDone())
    return false;
  auto* ex = dynamic_cast<TVexalExecuteJob*>(job);
  if (!ex || (!ownResult && ex->HasOption(joOwnResult)))
    return false;
  if (!IsOTCT(&ex->Params()) || !ex->HasReply() || ex->Reply().Code() != cReplyCode)
    return false;
  bool ok = false;
  // A missing or non-numeric deal number leaves the job with the caller, as there would be no row
  // to look for.
  const qint64 deal = ex->Reply().GetParam(QStringLiteral("ON")).toString().toLongLong(&ok);
  if (!ok)
    return false;
  IKrClock& clock = ClockOf(*ex);
  auto copy = TVexalOtctJob::CreateFor(*ex, deal, clock);
  if (onFinal) {
    copy->SetOnDone(std::move(onFinal));
    // ResponseHandled skips the callback when joNoDone is set, so a flag copied from the source
    // would silence onFinal.
    copy->SetOptions(copy->Options() & ~joNoDone);
  }
  const bool wasIdle = Idle();
  // The timer runs on one clock at a time and moves to the newest job's session. Copies already
  // listed go on measuring their age on their own clock.
  if (wasIdle || &fTimer.Clock() != &clock) {
    StopTimer();
    fTimer.SetClock(clock);
  }
  fResponseList.insert(fResponseList.begin(), std::move(copy));
  if (wasIdle || !fTimer.IsActive())
    StartTimer();
  // Emitted last, so that a slot finds the job listed and the timer started.
  if (wasIdle)
    emit BusyChanged(true);
  return true;
}

void TOtctResponseManager::StartTimer() { fTimer.StartIn(cTickMs); }

void TOtctResponseManager::StopTimer() { fTimer.Stop(); }

void TOtctResponseManager::Tick()
{
  // The timer rests during the walk and starts again only if jobs remain.
  StopTimer();
  Guarded("OTC follow-up", [this] { HandleResponses(true); });
  if (!Idle())
    StartTimer();
}

void TOtctResponseManager::HandleResponses(bool query)
{
  // Oldest first; a delivery may offer new jobs, which go to the front.
  for (size_t i = fResponseList.size(); i-- > 0;) {
    // A callback may shrink the list, for instance through Clear, and leave the index past its
    // end.
    if (i >= fResponseList.size())
      continue;
    TVexalOtctJob* job = fResponseList[i].get();
    // The order of the tests matters: a lost session ends the job whatever its row says, and a
    // settled row beats the time limit. With exact 55 ms ticks the first query goes out at 220 ms,
    // since 165 is not yet over the limit, and the job is given up at 1045 ms.
    if (!SessionUp()) {
      // The answer can no longer come: the sender learns that the outcome is unknown, not that it succeeded.
      job->SetResult(false, rcConnectionLost, Format(TranslateConst(kUnknown), {job->DealIndex()}));
      ResponseHandled(job);
    } else if (job->IsExecuted()) {
      ResponseHandled(job);
    } else if (job->Timedout(cGiveUpMs)) {
      // Still untouched after the wait: say so rather than pass the provisional reply off as success.
      if (job->ShowsOpen())
        job->SetResult(false, cRejectedCode, Format(TranslateConst(kRejected), {job->DealIndex()}));
      else
        job->SetResult(false, rcTimeout, Format(TranslateConst(kUnknown), {job->DealIndex()}));
      ResponseHandled(job);
    } else if (query && job->Timedout(cQueryDelayMs)) {
      // The row may arrive after the manager is deleted; the QPointer is null by then.
      QPointer<TOtctResponseManager> self(this);
      job->UpdateStatus([self](QObject* sender, TVexalJob* loaded) {
        if (self)
          self->OneNegdealLoaded(sender, loaded);
      });
    }
  }
}

void TOtctResponseManager::ResponseHandled(TVexalOtctJob* job)
{
  // The local owner keeps the copy alive through the callback even if that clears the list. The
  // copy dies on return, so the callback must not keep the pointer.
  std::unique_ptr<TVexalOtctJob> owned;
  for (auto it = fResponseList.begin(); it != fResponseList.end(); ++it)
    if (it->get() == job) {
      owned = std::move(*it);
      fResponseList.erase(it);
      break;
    }
  if (!owned)
    return;
  // Sent before the lock is set, so a slot may offer a new job here while the callback below may
  // not.
  if (Idle())
    emit BusyChanged(false);
  fLocked = true;
  // Unlocks even when the callback throws; a lock left set would refuse all later jobs.
  const auto unlock = qScopeGuard([this] { fLocked = false; });
  if (!owned->HasOption(joNoDone) && owned->OnDone())
    owned->OnDone()(this, owned.get());
}

void TOtctResponseManager::OneNegdealLoaded(QObject*, TVexalJob*)
{
  // Reads the loaded row at once instead of at the next tick. Passing false keeps one finished
  // query from starting another.
  Guarded("OTC follow-up", [this] { HandleResponses(false); });
  if (Idle())
    StopTimer();
}

void TOtctResponseManager::Clear()
{
  StopTimer();
  const bool wasIdle = Idle();
  fResponseList.clear();
  // The manager outlives the session: it holds nothing of it, its clock neither.
  fTimer.SetClock(KrRealClock());
  if (!wasIdle)
    emit BusyChanged(false);
}

namespace {
TOtctResponseManager* gInstance = nullptr;
}

TOtctResponseManager& OtctResponseManager()
{
  if (!gInstance)
    gInstance = new TOtctResponseManager;
  return *gInstance;
}

namespace cuOTCT {

void Initialization()
{
  // The placeholders follow the argument order of the Format calls: the deal number, then for a
  // match QUANTITY minus BALANCE.
  RegisterConst(kMatched, QStringLiteral("(124) Deal #%d accepted (%d matched)"));
  RegisterConst(kRejected, QStringLiteral("(156) Deal #%d is currently unmatched"));
  RegisterConst(kUnknown, QStringLiteral("Deal #%d: the outcome is unknown, see the deal in Negdeals"));
}

void Finalization()
{
  delete gInstance;
  // Cleared so that a later OtctResponseManager() makes a new manager.
  gInstance = nullptr;
}

}  // namespace cuOTCT
