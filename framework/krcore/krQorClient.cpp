/*
 * Drives one session with the trading system from login to close. Connect, Execute and LoadTable
 * each register a job with the queue and pass the request to the transport; answers return through
 * HandleTransport, and CompleteJob ends the job and tells its callback and the listeners. Refusals
 * found here go through FailLater, so the caller holds its job before any callback runs. fState
 * decides what may be sent: requests go out from csStarting on, but not while closing. A cut
 * connection leaves the store and descriptions in place, and the next login keeps them if the
 * session key still matches; otherwise ResetStore tears them down. SetStore has to come before
 * Connect.
 */
#include "krQorClient.h"

#include "krQorLoads.h"
#include "krQorMarket.h"
#include "krQorQueue.h"
#include "krQorRows.h"
#include "qwData.h"

#include <QDebug>

#include <algorithm>

namespace {

// One handler shared by all clients of the process. It is built on first use, so it can be set
// even while other statics are still being initialized.
TQorClient::TExceptionHandler& ExceptionHandler()
{
  static TQorClient::TExceptionHandler h;
  return h;
}

QString TextNotConnected() { return QStringLiteral("Not connected to the trading system"); }

}  // namespace

// ---- TQorExecutor

TVexalJobPtr TQorExecutor::Execute(const QString& name, const TKelParams& params, TJobDoneEvent onDone, qint64 userRef,
                                   unsigned options, TQorClient* client)
{
  // A client passed in serves this one call; fClient stays as it was.
  TQorClient* c = client ? client : fClient;
  return c->Execute(name, params, std::move(onDone), userRef, options);
}

quint64 TQorExecutor::LoadTable(const QString& name, const TKelParams& params, bool complete, TJobDoneEvent onDone,
                                int loadKind, qint64 userRef)
{
  return fClient->LoadTable(name, params, complete, std::move(onDone), loadKind, userRef);
}

// ---- TQorClient

TQorClient::TQorClient(const QString& name, QObject* parent)
    : QObject(parent), fName(name), fExecutor(this), fClock(&KrRealClock()),
      fMarket(std::make_unique<TQorMarket>(*this)), fLoads(std::make_unique<TQorLoads>(*this)),
      fRows(std::make_unique<TQorRows>(*this)), fQueue(std::make_unique<TQorQueue>(*this))
{
  setObjectName(name);
  fQueue->WatchClock(*fClock);
}

TQorClient::~TQorClient()
{
  // The transport goes first, while the queue it reports to still exists. The store belongs to the
  // caller and may already be gone, so ReleaseStore is told whether it is.
  if (fTransport)
    fTransport->Close();
  fTransport.reset();
  fQueue.reset();
  fMarket->ReleaseStore(fStoreGuard != nullptr);
  fMarket->Clear();
}

void TQorClient::SetClock(IKrClock* clock)
{
  // nullptr returns to the real clock.
  IKrClock* next = clock ? clock : &KrRealClock();
  if (next == fClock)
    return;
  // The system time is carried forward from the same moment on the new clock.
  const qint64 sinceSync = fClock->NowMs() - fServerTimeAtMs;
  fClock = next;
  // Example: time taken at 1000, old clock now 1500, so sinceSync is 500. If the new clock reads
  // 20, the mark becomes -480, and SystemDateTime still adds 20 + 480 = 500 ms.
  fServerTimeAtMs = fClock->NowMs() - sinceSync;
  fQueue->WatchClock(*fClock);
}

void TQorClient::SetExceptionHandler(TExceptionHandler h) { ExceptionHandler() = std::move(h); }

void TQorClient::ReportException(const QString& where, const QString& message, const std::exception* e)
{
  // A handler that is set replaces HandleException altogether; it gets the place and the text, not
  // the exception object.
  if (ExceptionHandler()) {
    ExceptionHandler()(where, message);
    return;
  }
  // The user sees the exception's own text, as from any other guard; the
  // place goes to the log only.
  qDebug().noquote() << "Exception in" << where;
  HandleException(e, message);
}

void TQorClient::ReportCaught(const char* where, const std::exception* e, const QString& message)
{
  ReportException(QString::fromLatin1(where), message, e);
}

// ---- Job listeners

int TQorClient::AddJobDoneListener(TJobEvent listener, QObject* context)
{
  // Token 0 means nothing was added.
  if (!listener)
    return 0;
  // HasContext is kept apart from the pointer: a null Context alone could not tell a listener
  // given no context from one whose context has died.
  return fJobListeners.Add({std::move(listener), context, context != nullptr});
}

void TQorClient::RemoveJobDoneListener(int token) { fJobListeners.Remove(token); }

int TQorClient::JobDoneListenerCount() const
{
  // A listener whose context died stays in the list until the next notification, so it is left out
  // of the count here.
  return fJobListeners.Count([](const auto& e) { return !e.Func.HasContext || e.Func.Context; });
}

void TQorClient::NotifyJobListeners(TVexalJob* job)
{
  // A listener added while told waits for the next job; one removed (by
  // itself or another) is skipped; one whose context died leaves. The walk
  // stops when a listener destroys the client.
  fJobListeners.ForEach([&](auto& e) {
    if (e.Func.HasContext && !e.Func.Context) {
      fJobListeners.Remove(e.Token);
      return;
    }
    // Each listener has its own guard, so an exception from one does not keep the rest from
    // hearing of the job.
    Guard("job listener", [&] { e.Func.Event(this, job); });
  });
}

// ---- Connection parameters

void TQorClient::SetConnectParam(const QString& name, const QVariant& value)
{
  // The two password names match in any letter case and stay out of fParams, which ConnectParams
  // hands out whole. Other names are plain map keys, so their case matters.
  if (name.compare(kConnPassword, Qt::CaseInsensitive) == 0) {
    fPassword = value.toString();
    // A password set here no longer follows the main session, unless it is empty:
    // InheritConnectParams fills an empty one again.
    fPasswordInherited = false;
    return;
  }
  if (name.compare(kConnNewPassword, Qt::CaseInsensitive) == 0) {
    fNewPassword = value.toString();
    return;
  }
  // Naming a parameter makes it this client's own. An invalid value removes it, which lets the
  // next InheritConnectParams fill it in.
  fInherited.remove(name);
  if (!value.isValid())
    fParams.remove(name);
  else
    fParams.insert(name, value);
}

QVariant TQorClient::ConnectParam(const QString& name) const
{
  if (name.compare(kConnPassword, Qt::CaseInsensitive) == 0 || name.compare(kConnNewPassword, Qt::CaseInsensitive) == 0)
    return QVariant();  // never handed out
  return fParams.value(name);
}

bool TQorClient::IsConnectParamsConfigured() const
{
  // A user is needed for every kind; the embedded kind also needs a market or a server. A missing
  // password does not count against the result.
  const QString kind = fParams.value(kConnKind, kConnKindEmbedded).toString();
  if (fParams.value(kConnUser).toString().isEmpty())
    return false;
  if (kind.compare(kConnKindEmbedded, Qt::CaseInsensitive) == 0)
    return !fParams.value(kConnMarket).toString().isEmpty() || !fParams.value(kConnServer).toString().isEmpty();
  return true;
}

void TQorClient::InheritConnectParams(const TQorClient& main)
{
  // What was taken from the main session follows it at every login (its user changes with a user switch); what
  // the plug-in named itself stays.
  for (const QString& key : {kConnKind, kConnMarket, kConnServer, kConnHosts, kConnCertificate, kConnUser}) {
    // Example: user A was copied and the main session now has B, so this call stores B. A user C
    // set on this client stays; an own value that is empty counts as missing and is replaced.
    const bool inherited = fInherited.contains(key);
    if (!inherited && !fParams.value(key).toString().isEmpty())
      continue;
    if (main.fParams.contains(key)) {
      fParams.insert(key, main.fParams.value(key));
      fInherited.insert(key);
    } else if (inherited) {
      // The main session no longer has this parameter, so the copy goes too instead of keeping an
      // outdated value.
      fParams.remove(key);
      fInherited.remove(key);
    }
  }
  // The mark is set even when the main session's password is empty, so a later call still picks up
  // a new one.
  if (fPasswordInherited || fPassword.isEmpty()) {
    fPassword = main.fPassword;
    fPasswordInherited = true;
  }
}

QString TQorClient::SessionKey() const
{
  // The user part is the ID the login answered, not the name typed in, so the key is right only
  // once HandleLogin has stored fUserID. A change in any part makes the next login rebuild the
  // store.
  return fParams.value(kConnKind, kConnKindEmbedded).toString() + QLatin1Char('|') +
         fParams.value(kConnServer).toString() + QLatin1Char('|') + fParams.value(kConnMarket).toString() +
         QLatin1Char('|') + fParams.value(kConnHosts).toString() + QLatin1Char('|') +
         fParams.value(kConnCertificate).toString() + QLatin1Char('|') + fUserID;
}

void TQorClient::SetStore(TKelStore* store)
{
  if (store == fStore)
    return;
  // The reset must run before fStore changes, because it passes the old store to the hooks and
  // clears it.
  if (fMarket->StoreBuilt())
    ResetStore();
  fStore = store;
  // The guard turns null when the owner destroys the store, while fStore keeps the old address.
  // Test the guard before touching the store.
  fStoreGuard = store;
}

QDateTime TQorClient::SystemDateTime() const
{
  if (!fServerTime.isValid())
    return QDateTime();
  // Example: a server time of 10:00:00 taken at client clock 5000 gives 10:00:03 when that clock
  // reads 8000.
  return fServerTime.addMSecs(fClock->NowMs() - fServerTimeAtMs);
}

void TQorClient::SynchronizeTime(bool force)
{
  if (!fTransport || !fTransport->IsOpen())
    return;
  // Without force, the time is fetched only when none is held yet.
  if (force || !fServerTime.isValid()) {
    fServerTime = fTransport->SystemDateTime();
    fServerTimeAtMs = fClock->NowMs();
    const QDate d = fTransport->TradeDate();
    // An invalid trade date leaves the one from the login in place.
    if (d.isValid())
      fTradeDate = d;
  }
}

// ---- The parts' views

TVexalList& TQorClient::Tables() { return fMarket->Tables(); }
TVexalList& TQorClient::Transactions() { return fMarket->Transactions(); }
TVexalMessage* TQorClient::FindTable(const QString& name) const { return fMarket->FindTable(name); }
TVexalMessageEx* TQorClient::FindTransaction(const QString& name) const { return fMarket->FindTransaction(name); }
int TQorClient::JobsInFlight() const { return fQueue->InFlight(); }
bool TQorClient::HasPendingWork() const { return fQueue->HasPendingWork(); }
bool TQorClient::ProcessMessages(int timeoutMs) { return fQueue->ProcessMessages(timeoutMs); }
TVexalJobPtr TQorClient::FindJob(quint64 id) const { return fQueue->Find(id); }
bool TQorClient::IsLoadLive(quint64 handle) const { return fLoads->IsLive(handle); }
QList<quint64> TQorClient::LiveLoads(const QString& table) const { return fLoads->Handles(table); }
void TQorClient::ReleaseLoad(quint64 handle) { fLoads->Retire(handle); }

QList<quint64> TQorClient::RefreshLiveLoads(const QString& table, TJobDoneEvent onDone, unsigned options)
{
  return fLoads->Refresh(table, std::move(onDone), options);
}

int TQorClient::RefreshCount(int messageId) const
{
  TVexalMessage* m = fMarket->Tables().FindId(messageId);
  // An unknown id reads as a table that has had no refresh.
  return m ? m->RefreshCount() : 0;
}

bool TQorClient::LargeRefresh(int messageId) const
{
  TVexalMessage* m = fMarket->Tables().FindId(messageId);
  return m && m->LargeRefresh();
}

// ---- State

void TQorClient::SetState(int state) { fState = state; }

// ---- Jobs

TVexalJobPtr TQorClient::StartJob(TVexalJobPtr job, TJobDoneEvent onDone, qint64 userRef, unsigned options,
                                  int timeoutMs)
{
  // The job is filled in completely before the queue takes it, so nothing there meets it half set.
  job->fClient = this;
  job->fUserRef = userRef;
  // onDone has to be tested here, before the next line moves it away.
  job->fOptions = options | (onDone ? joNotify : 0);
  job->fOnDone = std::move(onDone);
  // Zero or a negative timeout means the client's own job timeout.
  job->fTimeoutMs = timeoutMs > 0 ? timeoutMs : fJobTimeoutMs;
  fQueue->Start(job);
  return job;
}

void TQorClient::FailLater(const TVexalJobPtr& job, int code, const QString& text)
{
  // The job ends here: a reply, its deadline or a cut that comes before its
  // callbacks run finds it gone.
  job->SetResult(false, code, text);
  fQueue->Forget(job->fId);
  // fDone stays false here. CompleteJob turns away a job already marked done, so marking it now
  // would lose its callbacks.
  fQueue->EnqueueCompletion(job);
}

void TQorClient::CompleteJob(const TVexalJobPtr& job)
{
  // A job completes once; a second call for it ends here.
  if (!job || job->fDone)
    return;
  fQueue->Forget(job->fId);
  // Marked before any callback runs, so a handler that pumps the queue cannot complete the same
  // job again.
  job->fDone = true;
  job->fEndedMs = fClock->NowMs();
  if (job->Kind() == jkLoadTable || job->Kind() == jkRefresh || job->Kind() == jkRequest) {
    // A failed or one-off load leaves no live view behind.
    auto* lj = static_cast<TVexalLoadTableJob*>(job.get());
    if (!job->Success() || lj->LoadKind() == lkOnce)
      fLoads->Retire(job->fId);
  }
  // joNoDone silences only the job's own callback; the listeners still hear of it unless
  // joInternal is set too.
  if (job->fOnDone && !job->HasOption(joNoDone))
    Guard("job completion", [&] { job->fOnDone(this, job.get()); });
  if (!job->HasOption(joInternal)) {
    // A listener may destroy the client. The tracked pointer then reads null, and no member may be
    // touched after that.
    QPointer<TQorClient> self(this);
    NotifyJobListeners(job.get());
    if (!self)
      return;
  }
  fQueue->JobCompleted(job->fId);
}

void TQorClient::JobTimedOut(const TVexalJobPtr& job)
{
  // A true loss: no reply arrived, so what the trading system did is not known.
  const bool transaction = job->Kind() == jkExecute;
  job->SetResult(
      false, rcTimeout,
      QStringLiteral("No reply from the trading system to the %1 within %2 ms%3")
          .arg(transaction
                   ? QStringLiteral("transaction %1").arg(static_cast<TVexalExecuteJob*>(job.get())->Transaction())
                   : job->KindName())
          .arg(job->fTimeoutMs)
          .arg(transaction ? QStringLiteral(": its outcome is unknown") : QString()));
  // Told before CompleteJob, which retires a load that failed.
  fLoads->ReloadFailed(job->fId, job->ResultText());
  // A login that got no answer leaves nothing to keep open. Going back to csDisconnected is what
  // lets Connect be called again.
  if (job == fConnectJob) {
    fConnectJob.reset();
    CloseTransport();
    SetState(csDisconnected);
  }
  CompleteJob(job);
}

// ---- Connect and disconnect

void TQorClient::CloseTransport()
{
  if (fTransport)
    fTransport->Close();
  fTransport.reset();
}

TVexalJobPtr TQorClient::Connect(TJobDoneEvent onDone)
{
  // The job starts before the checks, so a refused connect also ends through the caller's
  // callback.
  auto job = StartJob(std::make_shared<TVexalConnectJob>(), std::move(onDone), 0, 0, 0);
  // A second Connect fails only its own job; the open connection and fLastError stay untouched.
  if (fState != csDisconnected) {
    FailLater(job, rcTransportError, QStringLiteral("The connection %1 is already open").arg(fName));
    return job;
  }
  if (!fStore) {
    FailLater(job, rcTransportError, QStringLiteral("The connection %1 has no store").arg(fName));
    return job;
  }
  const QString kind = fParams.value(kConnKind, kConnKindEmbedded).toString();
  fTransport = TTransport::Create(kind);
  if (!fTransport) {
    fLastError = QStringLiteral("Unknown connection kind \"%1\"").arg(kind);
    FailLater(job, rcTransportError, fLastError);
    return job;
  }
  // The job, the sink and the csLoggingIn state must all be in place before Open, because
  // HandleLogin ignores a login answer without the job or in another state.
  fConnectJob = job;
  fTransport->SetSink(fQueue.get());
  SetState(csConnecting);
  SetState(csLoggingIn);
  if (fNewPassword.isEmpty()) {
    fTransport->Open(fParams, fParams.value(kConnUser).toString(), fPassword);
  } else {
    // Only the transport sees the new password, for this one login.
    QVariantMap settings = fParams;
    // Added to a copy, since fParams can be read through ConnectParams.
    settings.insert(kConnNewPassword, fNewPassword);
    fTransport->Open(settings, fParams.value(kConnUser).toString(), fPassword);
  }
  return job;
}

void TQorClient::Disconnect()
{
  if (fState == csDisconnected) {
    // After a cut the store is still there for a reconnect; a disconnect by the user gives it up
    // even though no connection is open.
    if (fMarket->StoreBuilt())
      ResetStore();
    return;
  }
  // From here Execute and LoadTable refuse new work, and HandleClosed still runs because the state
  // is not yet csDisconnected.
  SetState(csClosing);
  HandleClosed(QStringLiteral("Disconnected by the user"), true);
}

void TQorClient::HandleClosed(const QString& reason, bool byUser)
{
  if (fState == csDisconnected)
    return;
  CloseTransport();
  // What the closed connection still had queued goes; the jobs it would have
  // answered end below, all at once, each with its text.
  fQueue->DropConnection();
  fRows->Stop();
  // The rows that would finish a large refresh will not come any more, so it is ended here.
  for (int i = 0; i < fMarket->Tables().Count(); ++i)
    if (fMarket->Tables().Item(i)->LargeRefresh())
      fMarket->Tables().Item(i)->EndRefresh();
  fLoads->ForgetReloads();
  fLastError = reason;
  fConnectJob.reset();
  // Set before the jobs fail and the hooks run, so they see a closed connection.
  SetState(csDisconnected);

  const QString text = QStringLiteral("Connection to the trading system closed: %1").arg(reason);
  for (const TVexalJobPtr& job : fQueue->InFlightJobs()) {
    if (job->Kind() != jkExecute) {
      FailLater(job, rcConnectionLost, text);
      continue;
    }
    // The transaction reached the trading system, its reply did not: it may
    // well be done. The reconnect asks what the trading system shows for it.
    const QString name = static_cast<TVexalExecuteJob*>(job.get())->Transaction();
    // Noted only after a cut: a close by the user resets the store below, so no resumed session
    // follows to look for it.
    if (!byUser)
      fLoads->NoteLost(name, ToWire(job->Params(), false));
    FailLater(job, rcConnectionLost,
              QStringLiteral("No reply from the trading system to the transaction %1 before the connection closed "
                             "(%2): its outcome is unknown")
                  .arg(name, reason));
  }

  if (fHooks)
    Guard("closed", [&] { fHooks->ClientClosed(this, byUser); });
  // After a cut the store is kept, and HandleLogin decides whether the next session may resume it.
  if (byUser)
    ResetStore();
}

// ---- Market description and store

void TQorClient::ClearMarket()
{
  // Jobs may outlive the descriptions they point at.
  fQueue->ForEachJob([](const TVexalJobPtr& job) {
    if (auto* lj = dynamic_cast<TVexalLoadTableJob*>(job.get()))
      lj->SetTable(nullptr);
    else if (auto* ej = dynamic_cast<TVexalExecuteJob*>(job.get()))
      ej->SetMessage(nullptr);
  });
  // Live loads were registered with pointers to the table descriptions, so the descriptions are
  // cleared last.
  fQueue->DropRows();
  fRows->Stop();
  fLoads->Clear();
  fMarket->Clear();
}

void TQorClient::ResetStore()
{
  // Does nothing when no store is built, so callers need not check first.
  if (!fMarket->StoreBuilt())
    return;
  // The client's own hooks hear of the reset first and the session's hooks after, the reverse of
  // creation in HandleLogin. Both run before the store is emptied.
  if (fHooks)
    Guard("store reset", [&] { fHooks->ClientStoreReset(this, fStore); });
  fLoads->UnmarkStale();
  if (fSessionHooks)
    Guard("store reset", [&] { fSessionHooks->ClientStoreReset(this, fStore); });
  fMarket->ReleaseStore(fStoreGuard != nullptr);
  // A store its owner has already destroyed is not touched.
  if (fStoreGuard)
    fStore->Clear();
  ClearMarket();
}

// ---- Transactions and loads

QVariantMap TQorClient::ToWire(const TKelParams& params, bool forLoad)
{
  QVariantMap out;
  for (const TKelParam& p : params) {
    // Parameters named $...$ live inside the program only.
    if (IsHiddenParamName(p.Name()))
      continue;
    // Example: with A, a disabled B, a criterion C and a hidden $D$, a load sends only A, while a
    // transaction sends A, B and C.
    if (forLoad && (p.HasOption(poCriteria) || !p.Enabled()))
      continue;
    // A list of items takes the place of the single value. If a name occurs twice, the later one
    // wins.
    if (!p.Items().isEmpty())
      out.insert(p.Name(), QVariant(p.Items()));
    else
      out.insert(p.Name(), p.Value());
  }
  return out;
}

TVexalJobPtr TQorClient::StartExecuteJob(const QString& name, const TKelParams& params, TJobDoneEvent onDone,
                                         qint64 userRef, unsigned options, QVariantMap* wireOut)
{
  auto ej = std::make_shared<TVexalExecuteJob>(name);
  const QVariantMap wire = ToWire(params, false);
  // The job keeps the parameters as sent when the wire holds them exactly
  // (shared with the transport, no copy of the list).
  if (!ej->KeepSentParams(params, wire))
    ej->SetParams(params);
  TVexalJobPtr job = StartJob(ej, std::move(onDone), userRef, options, 0);
  // May find nothing. Unlike LoadTable with an unknown table, Execute does not refuse an unknown
  // transaction and still sends it.
  ej->SetMessage(FindTransaction(name));
  if (wireOut)
    *wireOut = wire;
  return job;
}

TVexalJobPtr TQorClient::Refuse(const QString& name, const TKelParams& params, int code, const QString& text,
                                TJobDoneEvent onDone, qint64 userRef, unsigned options)
{
  TVexalJobPtr job = StartExecuteJob(name, params, std::move(onDone), userRef, options, nullptr);
  FailLater(job, code, text);
  // The failure is already queued, so this wait lasts only until its completion has run.
  if (options & joWaited)
    fQueue->Wait(job);
  return job;
}

TVexalJobPtr TQorClient::Execute(const QString& name, const TKelParams& params, TJobDoneEvent onDone, qint64 userRef,
                                 unsigned options)
{
  QVariantMap wire;
  TVexalJobPtr job = StartExecuteJob(name, params, std::move(onDone), userRef, options, &wire);
  // csStarting is enough, so hooks called during the start of a session can already send.
  if (fState < csStarting || fState == csClosing || !fTransport) {
    FailLater(job, rcNotConnected, TextNotConnected());
    return job;
  }
  // Comes after the check above, so a refused transaction is not reported as sent.
  if (OnSend)
    Guard("send handler", [&] { OnSend(this, name, wire); });
  // The job's id travels as the request id; HandleExecuteReply finds the job by it.
  fTransport->Execute(job->Id(), name, wire);
  return job;
}

TVexalJobPtr TQorClient::ExecuteAndWait(const QString& name, const TKelParams& params, int timeoutMs, unsigned options,
                                        TJobDoneEvent onDone)
{
  TVexalJobPtr job = Execute(name, params, std::move(onDone), 0, options | joWaited);
  // Zero or less means the default wait here, not the client's job timeout that StartJob used. The
  // job is already in the queue with that earlier deadline, so the queue must be told of the
  // change.
  job->SetTimeout(timeoutMs > 0 ? timeoutMs : kDefaultWaitTimeoutMs);
  fQueue->DeadlineChanged(*job);
  if (job->Done())
    return job;
  fQueue->Wait(job);
  return job;
}

quint64 TQorClient::LoadTable(const QString& name, const TKelParams& params, bool complete, TJobDoneEvent onDone,
                              int loadKind, qint64 userRef, unsigned options, int jobKind)
{
  // A negative jobKind lets the load kind decide: a one-off load becomes a request, others a table
  // load.
  if (jobKind < 0)
    jobKind = loadKind == lkOnce ? jkRequest : jkLoadTable;
  auto lj = std::make_shared<TVexalLoadTableJob>(name, jobKind);
  lj->SetComplete(complete);
  lj->SetLoadKind(loadKind);
  lj->SetParams(params);
  TVexalJobPtr job = StartJob(lj, std::move(onDone), userRef, options, 0);
  TVexalMessage* m = fMarket->FindTable(name);
  lj->SetTable(m);
  if (fState < csStarting || fState == csClosing || !fTransport) {
    FailLater(job, rcNotConnected, TextNotConnected());
    return 0;
  }
  // A description alone is not enough; the market must also answer a table for it.
  if (!m || !fMarket->TableOf(m)) {
    FailLater(job, rcUnknownTable, QStringLiteral("The trading system has no table %1").arg(name));
    return 0;
  }
  const QVariantMap wire = ToWire(params, true);
  // Registered before it is sent, so the load is known by the time its reply is handled. A one-off
  // load is not registered, as it leaves no live view.
  if (loadKind != lkOnce)
    fLoads->Add(job->Id(), m, wire, loadKind, params);
  fTransport->LoadTable(job->Id(), m->Name(), wire);
  return job->Id();
}

// ---- Answers

void TQorClient::HandleTransport(const TTransportEvent& e)
{
  switch (e.Kind) {
  case TTransportEventKind::Login:
    HandleLogin(e);
    break;
  case TTransportEventKind::LoadReply:
    fLoads->HandleLoadReply(e);
    break;
  case TTransportEventKind::ExecuteReply:
    HandleExecuteReply(e);
    break;
  case TTransportEventKind::Closed:
    // The transport ended the connection, not the user, so the store survives for a reconnect.
    HandleClosed(e.Text, false);
    break;
  case TTransportEventKind::RowChange:
    break;  // its changes were applied before it
  }
}

void TQorClient::HandleExecuteReply(const TTransportEvent& e)
{
  TVexalJobPtr job = FindJob(e.RequestId);
  if (!job)
    return;  // ended already (its deadline, the cut)
  auto* ej = static_cast<TVexalExecuteJob*>(job.get());
  // The reply is stored before CompleteJob, so the callbacks can read it from the job.
  ej->SetReply(e.Code, e.Text, e.Params);
  job->SetResult(e.Ok, e.Code, e.Text);
  CompleteJob(job);
}

void TQorClient::HandleLogin(const TTransportEvent& e)
{
  // This copy keeps the job alive once fConnectJob is reset.
  TVexalJobPtr job = fConnectJob;
  if (!job || fState != csLoggingIn)
    return;
  // A new password is asked for once: set by this login, it is the password from now on.
  if (e.Ok && e.Session && !fNewPassword.isEmpty())
    fPassword = fNewPassword;
  // Dropped after a failed login too: the old password stays, and the new one must be set again
  // for another try.
  fNewPassword.clear();
  if (!e.Ok || !e.Session) {
    fConnectJob.reset();
    CloseTransport();
    fLastError = e.Text;
    SetState(csDisconnected);
    // The connection is fully closed by now, so the job's callback may call Connect again. An
    // answer without a code gets rcLoginFailed.
    job->SetResult(false, e.Code ? e.Code : rcLoginFailed, e.Text);
    CompleteJob(job);
    return;
  }
  const TTransportSession& s = *e.Session;
  fLastError.clear();  // what went wrong before this login is over
  fUserID = s.UserID;
  fUserName = s.UserName;
  fFirmID = s.FirmID;
  fRole = s.Role;
  fTradeDate = s.TradeDate;
  fMarketFlags = s.MarketFlags;
  fServerTime = s.SystemDateTime;
  fServerTimeAtMs = fClock->NowMs();

  // Resuming needs a built store, its object still alive and the same session key. The same user
  // on the same server after a cut keeps the store; another user ID rebuilds it.
  const bool resumed = fMarket->StoreBuilt() && fStoreGuard && fMarket->StoreSessionKey() == SessionKey();
  if (!resumed) {
    if (fMarket->StoreBuilt())
      ResetStore();
    ClearMarket();
    fMarket->Build(s);
  }
  // Set before the hooks, which may already send work; each later state check then notices a hook
  // that closed the connection.
  SetState(csStarting);
  if (!resumed && fStoreGuard) {
    // The session's hooks come before the client's own, so the client's own can still change what
    // the session set up.
    if (fSessionHooks)
      Guard("market known", [&] { fSessionHooks->ClientMarketKnown(this); });
    if (fHooks)
      Guard("market known", [&] { fHooks->ClientMarketKnown(this); });
    if (fState != csStarting)
      return;  // a handler closed the connection
    fMarket->BuildStore(fStore, SessionKey());
    if (fSessionHooks)
      Guard("store created", [&] { fSessionHooks->ClientStoreCreated(this, fStore); });
    if (fHooks)
      Guard("store created", [&] { fHooks->ClientStoreCreated(this, fStore); });
  }
  if (fState != csStarting)
    return;  // a handler closed the connection
  if (fHooks)
    Guard("starting", [&] { fHooks->ClientStarting(this, resumed); });
  if (fState != csStarting)
    return;
  // A kept store has missed the changes made while the connection was down, so its live loads are
  // requested again.
  if (resumed)
    fLoads->Reload();
  SetState(csConnected);
  // Takes up the transactions that HandleClosed noted as lost.
  fLoads->FindLost();
  if (fHooks)
    Guard("opened", [&] { fHooks->ClientOpened(this, resumed); });
  // The session's hooks hear it too: the windows of an auxiliary store open again on its tables once it is up.
  if (fSessionHooks && fState == csConnected)
    Guard("opened", [&] { fSessionHooks->ClientOpened(this, resumed); });
  // If a hook closed the connection, HandleClosed has already failed this job and reset
  // fConnectJob. The comparison keeps it from being reported as a success, even when a new Connect
  // is under way.
  if (fConnectJob == job) {
    fConnectJob.reset();
    job->SetResult(true, rcOk, QString());
    CompleteJob(job);
  }
}
