#include "krQorClient.h"

#include "krDialogService.h"
#include "qwData.h"

#include <QDebug>
#include <QEventLoop>
#include <QSet>
#include <QThread>

#include <algorithm>

// ---- Internal structures

// Rows of one load on their way into the store; a large one goes in chunks.
struct TQorClient::TRowsApply
{
  TVexalMessage* Message = nullptr;
  QVector<QVariantList> Rows;
  int Pos = 0;
  TVexalJobPtr Job;  // completed once the rows are in (complete loads)
  bool Started = false;
};

// A table being reloaded after a reconnect: the rows of all its live loads,
// then one reconciling pass.
struct TQorClient::TReconcile
{
  TVexalMessage* Message = nullptr;
  int Pending = 0;
  bool Failed = false;
  QString Error;
  QVector<QVariantList> Rows;
};

namespace {

TQorClient::TExceptionHandler& ExceptionHandler()
{
  static TQorClient::TExceptionHandler h;
  return h;
}

constexpr int kDrainBudgetMs = 30;     // longest stretch of gateway work per event-loop turn
constexpr size_t kChangeBatch = 4096;  // row changes applied under one freeze at most
constexpr int kWaitSliceMs = 5;        // sleep granularity of ProcessMessages while nothing is due

QString TextNotConnected() { return QStringLiteral("Not connected to the trading system"); }

}  // namespace

// ---- TQorExecutor

TVexalJobPtr TQorExecutor::Execute(const QString& name, const TKelParams& params, TJobDoneEvent onDone, qint64 userRef,
                                   unsigned options, TQorClient* client)
{
  TQorClient* c = client ? client : fClient;
  return c->Execute(name, params, std::move(onDone), userRef, options);
}

quint64 TQorExecutor::LoadTable(const QString& name, const TKelParams& params, bool complete, TJobDoneEvent onDone,
                                int loadKind, qint64 userRef)
{
  return fClient->LoadTable(name, params, complete, std::move(onDone), loadKind, userRef);
}

// ---- TQorClient

TQorClient::TQorClient(const QString& name, QObject* parent) : QObject(parent), fName(name), fExecutor(this)
{
  setObjectName(name);
  fClock.start();
  fDrainTimer.setSingleShot(true);
  connect(&fDrainTimer, &QTimer::timeout, this, &TQorClient::Drain);
  fDeadlineTimer.setSingleShot(true);
  connect(&fDeadlineTimer, &QTimer::timeout, this, [this] {
    CheckDeadlines();
    ScheduleDeadline();
  });
}

TQorClient::~TQorClient()
{
  for (TWait& w : fWaits)
    w.Loop->quit();
  if (fTransport)
    fTransport->Close();
  fTransport.reset();
  if (fStoreGuard)
    for (TTableState& st : fTableStates)
      if (st.Table && st.ObserverToken)
        st.Table->RemoveRowObserver(st.ObserverToken);
  fTableStates.clear();
}

void TQorClient::SetExceptionHandler(TExceptionHandler h) { ExceptionHandler() = std::move(h); }

void TQorClient::ReportException(const QString& where, const QString& message, const std::exception* e)
{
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

template <class F> void TQorClient::Guard(const char* what, F&& f)
{
  // No exception crosses the event loop; the place is only spelt out when one came.
  Guarded(what, std::forward<F>(f), [this](const char* where, const std::exception* e, const QString& message) {
    ReportException(fName + QLatin1Char(' ') + QLatin1String(where), message, e);
  });
}

// ---- Job listeners

int TQorClient::AddJobDoneListener(TJobEvent listener, QObject* context)
{
  if (!listener)
    return 0;
  TJobListener l;
  l.Token = fNextListenerToken++;
  l.Event = std::move(listener);
  l.Context = context;
  l.HasContext = context != nullptr;
  fJobListeners.push_back(std::move(l));
  return fJobListeners.back().Token;
}

void TQorClient::RemoveJobDoneListener(int token)
{
  fJobListeners.erase(std::remove_if(fJobListeners.begin(), fJobListeners.end(),
                                     [token](const TJobListener& l) { return l.Token == token; }),
                      fJobListeners.end());
}

int TQorClient::JobDoneListenerCount() const
{
  return int(std::count_if(fJobListeners.begin(), fJobListeners.end(),
                           [](const TJobListener& l) { return !l.HasContext || l.Context; }));
}

void TQorClient::NotifyJobListeners(TVexalJob* job)
{
  if (fJobListeners.empty())
    return;
  // Tokens of this moment: a listener added while told waits for the next
  // job, one removed (by itself or another) is skipped.
  std::vector<int> tokens;
  tokens.reserve(fJobListeners.size());
  for (const TJobListener& l : fJobListeners)
    tokens.push_back(l.Token);
  QPointer<TQorClient> self(this);
  for (int token : tokens) {
    auto it = std::find_if(fJobListeners.begin(), fJobListeners.end(),
                           [token](const TJobListener& l) { return l.Token == token; });
    if (it == fJobListeners.end())
      continue;
    if (it->HasContext && !it->Context) {
      fJobListeners.erase(it);
      continue;
    }
    // A copy: the listener may remove itself (and so its function) while it runs.
    const TJobEvent event = it->Event;
    Guard("job listener", [&] { event(this, job); });
    if (!self)
      return;
  }
}

// ---- Connection parameters

void TQorClient::SetConnectParam(const QString& name, const QVariant& value)
{
  if (name.compare(kConnPassword, Qt::CaseInsensitive) == 0) {
    fPassword = value.toString();
    return;
  }
  if (!value.isValid())
    fParams.remove(name);
  else
    fParams.insert(name, value);
}

QVariant TQorClient::ConnectParam(const QString& name) const
{
  if (name.compare(kConnPassword, Qt::CaseInsensitive) == 0)
    return QVariant();  // never handed out
  return fParams.value(name);
}

bool TQorClient::IsConnectParamsConfigured() const
{
  const QString kind = fParams.value(kConnKind, kConnKindEmbedded).toString();
  if (fParams.value(kConnUser).toString().isEmpty())
    return false;
  if (kind.compare(kConnKindEmbedded, Qt::CaseInsensitive) == 0)
    return !fParams.value(kConnMarket).toString().isEmpty() || !fParams.value(kConnServer).toString().isEmpty();
  return true;
}

void TQorClient::InheritConnectParams(const TQorClient& main)
{
  for (const QString& key : {kConnKind, kConnMarket, kConnServer, kConnUser})
    if (fParams.value(key).toString().isEmpty() && main.fParams.contains(key))
      fParams.insert(key, main.fParams.value(key));
  if (fPassword.isEmpty())
    fPassword = main.fPassword;
}

QString TQorClient::SessionKey() const
{
  return fParams.value(kConnKind, kConnKindEmbedded).toString() + QLatin1Char('|') +
         fParams.value(kConnServer).toString() + QLatin1Char('|') + fParams.value(kConnMarket).toString() +
         QLatin1Char('|') + fUserID;
}

void TQorClient::SetStore(TKelStore* store)
{
  if (store == fStore)
    return;
  if (fStoreBuilt)
    ResetStore();
  fStore = store;
  fStoreGuard = store;
}

QDateTime TQorClient::SystemDateTime() const
{
  if (!fServerTime.isValid())
    return QDateTime();
  return fServerTime.addMSecs(fServerTimeAt.isValid() ? fServerTimeAt.elapsed() : 0);
}

void TQorClient::SynchronizeTime(bool force)
{
  if (!fTransport || !fTransport->IsOpen())
    return;
  if (force || !fServerTime.isValid()) {
    fServerTime = fTransport->SystemDateTime();
    fServerTimeAt.start();
    const QDate d = fTransport->TradeDate();
    if (d.isValid())
      fTradeDate = d;
  }
}

// ---- State

void TQorClient::SetState(int state, TVexalJob* job)
{
  if (state == fState)
    return;
  fState = state;
  if (OnStateChanged)
    Guard("state handler", [&] { OnStateChanged(this, state, job); });
  emit StateChanged(state);
}

// ---- Jobs

TVexalJobPtr TQorClient::StartJob(TVexalJobPtr job, TJobDoneEvent onDone, qint64 userRef, unsigned options,
                                  int timeoutMs)
{
  job->fId = fNextId++;
  job->fClient = this;
  job->fUserRef = userRef;
  job->fOptions = options | (onDone ? joNotify : 0);
  job->fOnDone = std::move(onDone);
  job->fTimeoutMs = timeoutMs > 0 ? timeoutMs : fJobTimeoutMs;
  job->fStarted.start();
  fJobs.emplace(job->fId, job);
  NoteDeadline(*job);
  ScheduleDeadline();
  return job;
}

void TQorClient::FailLater(const TVexalJobPtr& job, int code, const QString& text)
{
  job->SetResult(false, code, text);
  TQueued q;
  q.Kind = TQueued::Complete;
  q.Job = job;
  Enqueue(std::move(q));
}

void TQorClient::CompleteJob(const TVexalJobPtr& job)
{
  if (!job || job->fDone)
    return;
  fJobs.erase(job->fId);
  job->fDone = true;
  if (job->Kind() == jkLoadTable || job->Kind() == jkRefresh || job->Kind() == jkRequest) {
    // A failed or one-off load leaves no live view behind.
    auto* lj = static_cast<TVexalLoadTableJob*>(job.get());
    if (!job->Success() || lj->LoadKind() == lkOnce)
      RetireLoad(job->fId);
  }
  if (job->fOnDone && !job->HasOption(joNoDone))
    Guard("job completion", [&] { job->fOnDone(this, job.get()); });
  if (OnJobDone && !job->HasOption(joInternal))
    Guard("job handler", [&] { OnJobDone(this, job.get()); });
  if (!job->HasOption(joInternal)) {
    QPointer<TQorClient> self(this);
    NotifyJobListeners(job.get());
    if (!self)
      return;
  }
  for (const TWait& w : fWaits)
    if (w.JobId == job->fId)
      w.Loop->quit();
}

TVexalJobPtr TQorClient::FindJob(quint64 id) const
{
  auto it = fJobs.find(id);
  return it == fJobs.end() ? nullptr : it->second;
}

void TQorClient::NoteDeadline(const TVexalJob& job)
{
  if (job.fTimeoutMs > 0)
    fDeadlines.emplace(fClock.elapsed() - job.fStarted.elapsed() + job.fTimeoutMs, job.fId);
}

void TQorClient::ScheduleDeadline()
{
  // Entries of finished jobs are dropped lazily; a burst of jobs costs log n each.
  while (!fDeadlines.empty() && !fJobs.count(fDeadlines.begin()->second))
    fDeadlines.erase(fDeadlines.begin());
  if (fDeadlines.empty()) {
    fDeadlineTimer.stop();
    return;
  }
  const qint64 wait = std::max<qint64>(0, fDeadlines.begin()->first - fClock.elapsed());
  if (!fDeadlineTimer.isActive() || fDeadlineTimer.remainingTime() > wait)
    fDeadlineTimer.start(int(wait));
}

void TQorClient::CheckDeadlines()
{
  std::vector<TVexalJobPtr> late;
  std::vector<TVexalJobPtr> early;
  const qint64 now = fClock.elapsed();
  while (!fDeadlines.empty() && fDeadlines.begin()->first <= now) {
    const quint64 id = fDeadlines.begin()->second;
    fDeadlines.erase(fDeadlines.begin());
    TVexalJobPtr job = FindJob(id);
    if (!job || job->fDone || job->fTimeoutMs <= 0)
      continue;
    if (job->fStarted.elapsed() >= job->fTimeoutMs) {
      if (std::find(late.begin(), late.end(), job) == late.end())
        late.push_back(job);
    } else {
      // The two clocks truncate to whole milliseconds apart, so an entry can
      // fall due a millisecond before its job; it must stay on the list.
      early.push_back(job);
    }
  }
  for (const TVexalJobPtr& job : early)
    if (std::find(late.begin(), late.end(), job) == late.end())
      NoteDeadline(*job);
  for (const TVexalJobPtr& job : late) {
    if (job->fDone)
      continue;
    job->SetResult(
        false, rcTimeout,
        QStringLiteral("No reply from the trading system to the %1 within %2 ms")
            .arg(job->Kind() == jkExecute
                     ? QStringLiteral("transaction %1").arg(static_cast<TVexalExecuteJob*>(job.get())->Transaction())
                     : job->KindName())
            .arg(job->fTimeoutMs));
    if (auto r = fReconcileJobs.take(job->fId)) {
      r->Failed = true;
      r->Error = job->ResultText();
      if (--r->Pending == 0)
        FinishReconcile(r);
    }
    if (job == fConnectJob) {
      fConnectJob.reset();
      if (fTransport)
        fTransport->Close();
      fTransport.reset();
      SetState(csDisconnected, job.get());
    }
    CompleteJob(job);
  }
}

// ---- Connect and disconnect

TVexalJobPtr TQorClient::Connect(TJobDoneEvent onDone)
{
  auto job = StartJob(std::make_shared<TVexalConnectJob>(), std::move(onDone), 0, 0, 0);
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
  fConnectJob = job;
  fTransport->SetSink(this);
  SetState(csConnecting, job.get());
  SetState(csLoggingIn, job.get());
  fTransport->Open(fParams, fParams.value(kConnUser).toString(), fPassword);
  return job;
}

void TQorClient::Disconnect()
{
  if (fState == csDisconnected) {
    if (fStoreBuilt)
      ResetStore();
    return;
  }
  SetState(csClosing);
  HandleClosed(QStringLiteral("Disconnected by the user"), true);
}

void TQorClient::HandleClosed(const QString& reason, bool byUser)
{
  if (fState == csDisconnected)
    return;
  if (fTransport)
    fTransport->Close();
  fTransport.reset();
  // Answers still queued belong to the closed connection; the jobs they
  // answer fail below.
  std::deque<TQueued> keep;
  for (TQueued& q : fQueue)
    if (q.Kind == TQueued::Complete)
      keep.push_back(std::move(q));
  fQueue.swap(keep);
  fActiveRefresh.reset();
  for (int i = 0; i < fTables.Count(); ++i)
    if (fTables.Item(i)->LargeRefresh())
      fTables.Item(i)->EndRefresh();
  fReconcileJobs.clear();
  fLastError = reason;
  const TVexalJobPtr connectJob = fConnectJob;
  fConnectJob.reset();
  SetState(csDisconnected, connectJob.get());

  const QString text = QStringLiteral("Connection to the trading system closed: %1").arg(reason);
  std::vector<TVexalJobPtr> inFlight;
  for (const auto& [id, job] : fJobs)
    inFlight.push_back(job);
  for (const TVexalJobPtr& job : inFlight)
    FailLater(job, rcConnectionLost, text);

  if (fHooks)
    Guard("closed", [&] { fHooks->ClientClosed(this, byUser); });
  if (!byUser && OnProblems)
    Guard("problems", [&] { OnProblems(this); });
  if (byUser)
    ResetStore();
}

// ---- Market description and store

void TQorClient::ClearMarket()
{
  // Jobs may outlive the descriptions they point at.
  auto forget = [](const TVexalJobPtr& job) {
    if (auto* lj = dynamic_cast<TVexalLoadTableJob*>(job.get()))
      lj->SetTable(nullptr);
    else if (auto* ej = dynamic_cast<TVexalExecuteJob*>(job.get()))
      ej->SetMessage(nullptr);
  };
  for (const auto& [id, job] : fJobs)
    forget(job);
  for (const TQueued& q : fQueue)
    if (q.Job)
      forget(q.Job);
  fQueue.erase(
      std::remove_if(fQueue.begin(), fQueue.end(), [](const TQueued& q) { return q.Kind == TQueued::ApplyRows; }),
      fQueue.end());
  fActiveRefresh.reset();
  fReconcileJobs.clear();
  fTableStates.clear();
  fLoads.clear();
  fTables.Clear();
  fTransactions.Clear();
}

void TQorClient::BuildMarket(const TTransportSession& s)
{
  int id = 1;
  for (const TTransportTableDesc& t : s.Tables) {
    auto m = std::make_unique<TVexalMessage>(id++, t.Name, t.Kind);
    m->SetFields(t.Fields);
    fTables.Add(std::move(m));
  }
  for (const TTransportTransactionDesc& t : s.Transactions) {
    auto m = std::make_unique<TVexalMessageEx>(id++, t.Name);
    m->SetFields(t.Params);
    fTransactions.Add(std::move(m));
  }
  fTableStates.assign(size_t(id), TTableState());
}

void TQorClient::BuildStore()
{
  for (int i = 0; i < fTables.Count(); ++i) {
    TVexalMessage* m = fTables.Item(i);
    TKelTable* t = fStore->FindTable(m->Name());
    if (!t) {
      QList<TKelColumnDef> cols;
      for (int f = 0; f < m->FieldCount(); ++f) {
        const TVexalField& fd = m->Field(f);
        TKelColumnDef c;
        c.Name = fd.StoreName();
        c.DataType = fd.DataType();
        c.Length = fd.Length();
        c.Flags = cfVisible | (fd.IsKey() ? cfKey : 0u);
        cols << c;
      }
      Guard("store", [&] { t = fStore->CreateTable(m->Name(), cols, m->StoreKeyFields()); });
      if (!t)
        continue;
    }
    TTableState& st = fTableStates[size_t(m->Id())];
    st.Table = t;
    st.ObserverToken = t->AddRowObserver([this, m](TKelTable&, TKelRecord& r, int reason, int moment, unsigned flags) {
      m->NotifyRowChanged(r, reason, moment, flags | fExtraFlags);
    });
  }
  fStoreBuilt = true;
  fStoreSessionKey = SessionKey();
}

void TQorClient::ResetStore()
{
  if (!fStoreBuilt)
    return;
  if (fHooks)
    Guard("store reset", [&] { fHooks->ClientStoreReset(this, fStore); });
  if (OnStoreReset)
    Guard("store reset", [&] { OnStoreReset(this, fStore); });
  if (fStoreGuard) {
    for (TTableState& st : fTableStates)
      if (st.Table && st.ObserverToken)
        st.Table->RemoveRowObserver(st.ObserverToken);
    fStore->Clear();
  }
  fStoreBuilt = false;
  fStoreSessionKey.clear();
  ClearMarket();
}

TQorClient::TTableState* TQorClient::State(TVexalMessage* m)
{
  if (!m || m->Id() <= 0 || size_t(m->Id()) >= fTableStates.size())
    return nullptr;
  return &fTableStates[size_t(m->Id())];
}

TKelTable* TQorClient::TableOf(TVexalMessage* m)
{
  TTableState* st = State(m);
  return st ? st->Table : nullptr;
}

int TQorClient::RefreshCount(int messageId) const
{
  TVexalMessage* m = fTables.FindId(messageId);
  return m ? m->RefreshCount() : 0;
}

bool TQorClient::LargeRefresh(int messageId) const
{
  TVexalMessage* m = fTables.FindId(messageId);
  return m && m->LargeRefresh();
}

void TQorClient::ApplyRow(TTableState& st, const QVariantList& values, bool anyNull)
{
  TKelTable* t = st.Table;
  if (st.ColumnCount != t->ColumnCount()) {
    // Columns may have been added since the last row; fields go by name.
    st.ColumnCount = t->ColumnCount();
    st.Columns.clear();
    st.Identity = true;
    TVexalMessage* m = fTables.Find(t->Name());
    const int n = m ? m->FieldCount() : values.size();
    for (int i = 0; i < n; ++i) {
      const int c = m ? t->ColumnIndex(m->Field(i).StoreName()) : i;
      st.Columns.append(c);
      st.Identity = st.Identity && c == i;
    }
  }
  if (st.Identity) {
    if (anyNull)
      t->ApplyServerRow(values, ufFromServer);
    else
      t->ApplyRow(values, ufFromServer);
    return;
  }
  QVector<int> cols;
  QVariantList vals;
  for (int i = 0; i < values.size() && i < st.Columns.size(); ++i)
    if (st.Columns[i] >= 0) {
      cols << st.Columns[i];
      vals << values[i];
    }
  if (anyNull)
    TransportNullsToData(vals);
  t->ApplyRow(cols, vals, ufFromServer);
}

// ---- Loads

QVariantMap TQorClient::ToWire(const TKelParams& params, bool forLoad) const
{
  QVariantMap out;
  for (const TKelParam& p : params) {
    // Parameters named $...$ live inside the program only.
    if (IsHiddenParamName(p.Name()))
      continue;
    if (forLoad && (p.HasOption(poCriteria) || !p.Enabled()))
      continue;
    if (!p.Items().isEmpty())
      out.insert(p.Name(), QVariant(p.Items()));
    else
      out.insert(p.Name(), p.Value());
  }
  return out;
}

void TQorClient::AddLiveLoad(quint64 handle, TVexalMessage* m, const QVariantMap& wire, int kind,
                             const TKelParams& params)
{
  TTableState* st = State(m);
  if (!st)
    return;
  TLiveLoad l;
  l.Handle = handle;
  l.Message = m;
  l.Wire = wire;
  l.Kind = kind;
  l.Params = params;
  for (auto it = wire.begin(); it != wire.end(); ++it) {
    const int f = m->FieldIndex(it.key());
    if (f < 0)
      continue;
    QVariantList values =
        it.value().metaType().id() == QMetaType::QVariantList ? it.value().toList() : QVariantList{it.value()};
    values.erase(
        std::remove_if(values.begin(), values.end(),
                       [](const QVariant& v) { return VarIsClear(v) || (VarIsText(v) && v.toString().isEmpty()); }),
        values.end());
    if (!values.isEmpty())
      l.Filter.append({f, values});
  }
  ++st->LiveLoads;
  if (l.Filter.isEmpty())
    ++st->Unfiltered;
  if (kind == lkOnDemand)
    ++st->OnDemand;
  fLoads.insert(handle, l);
}

void TQorClient::RetireLoad(quint64 handle)
{
  auto it = fLoads.find(handle);
  if (it == fLoads.end())
    return;
  if (TTableState* st = State(it->Message)) {
    --st->LiveLoads;
    if (it->Filter.isEmpty())
      --st->Unfiltered;
    if (it->Kind == lkOnDemand)
      --st->OnDemand;
  }
  fLoads.erase(it);
}

void TQorClient::ReleaseLoad(quint64 handle) { RetireLoad(handle); }

QList<quint64> TQorClient::RefreshLiveLoads(const QString& table, TJobDoneEvent onDone, unsigned options)
{
  QList<quint64> started;
  TVexalMessage* m = fTables.Find(table);
  TTableState* st = State(m);
  if (!IsReady() || !fTransport || !st || !st->Table || st->LiveLoads == 0)
    return started;
  if (st->OnDemand > 0 && !KeepOnDemand(m))
    return started;
  // One load per distinct parameter set, each sent as its live load sent it;
  // a once-load so no second live entry is made.
  QList<QVariantMap> wires;
  QList<TKelParams> params;
  for (const TLiveLoad& l : fLoads)
    if (l.Message == m && !wires.contains(l.Wire)) {
      wires << l.Wire;
      params << l.Params;
    }
  for (const TKelParams& p : params) {
    const quint64 id = LoadTable(m->Name(), p, true, onDone, lkOnce, 0, options, jkRefresh);
    if (id)
      started << id;
  }
  return started;
}

QList<quint64> TQorClient::LiveLoads(const QString& table) const
{
  QList<quint64> out;
  for (const TLiveLoad& l : fLoads)
    if (table.isEmpty() || l.Message->Name().compare(table, Qt::CaseInsensitive) == 0)
      out << l.Handle;
  return out;
}

bool TQorClient::PassesLive(const TTableState& st, TVexalMessage* m, const QVariantList& values) const
{
  if (st.Unfiltered > 0)
    return true;
  for (const TLiveLoad& l : fLoads) {
    if (l.Message != m)
      continue;
    bool ok = true;
    for (const auto& [field, allowed] : l.Filter) {
      const QVariant v = values.value(field);
      if (std::none_of(allowed.begin(), allowed.end(), [&](const QVariant& a) { return VarEqual(a, v); })) {
        ok = false;
        break;
      }
    }
    if (ok)
      return true;
  }
  return false;
}

bool TQorClient::KeepOnDemand(TVexalMessage* m)
{
  // The "keep refreshing?" question, asked of each on-demand load of the table.
  QList<quint64> drop;
  for (const TLiveLoad& l : fLoads)
    if (l.Message == m && l.Kind == lkOnDemand && !m->AskRefreshRequired(l.Handle))
      drop << l.Handle;
  for (quint64 h : drop)
    RetireLoad(h);
  const TTableState* st = State(m);
  return st && st->LiveLoads > 0;
}

quint64 TQorClient::LoadTable(const QString& name, const TKelParams& params, bool complete, TJobDoneEvent onDone,
                              int loadKind, qint64 userRef, unsigned options, int jobKind)
{
  if (jobKind < 0)
    jobKind = loadKind == lkOnce ? jkRequest : jkLoadTable;
  auto lj = std::make_shared<TVexalLoadTableJob>(name, jobKind);
  lj->SetComplete(complete);
  lj->SetLoadKind(loadKind);
  lj->SetParams(params);
  TVexalJobPtr job = StartJob(lj, std::move(onDone), userRef, options, 0);
  TVexalMessage* m = fTables.Find(name);
  lj->SetTable(m);
  if (fState < csStarting || fState == csClosing || !fTransport) {
    FailLater(job, rcNotConnected, TextNotConnected());
    return 0;
  }
  if (!m || !TableOf(m)) {
    FailLater(job, rcUnknownTable, QStringLiteral("The trading system has no table %1").arg(name));
    return 0;
  }
  const QVariantMap wire = ToWire(params, true);
  if (loadKind != lkOnce)
    AddLiveLoad(job->Id(), m, wire, loadKind, params);
  fTransport->LoadTable(job->Id(), m->Name(), wire);
  return job->Id();
}

void TQorClient::HandleLoadReply(const TTransportEvent& e)
{
  if (auto r = fReconcileJobs.take(e.RequestId)) {
    if (TVexalJobPtr job = FindJob(e.RequestId)) {
      job->SetResult(e.Ok, e.Code, e.Text);
      CompleteJob(job);
    }
    if (!e.Ok) {
      r->Failed = true;
      r->Error = e.Text;
    } else {
      r->Rows += e.Rows;
    }
    if (--r->Pending == 0)
      FinishReconcile(r);
    return;
  }
  TVexalJobPtr job = FindJob(e.RequestId);
  if (!job)
    return;  // failed at its deadline already; its rows are not wanted
  auto* lj = static_cast<TVexalLoadTableJob*>(job.get());
  if (!e.Ok) {
    job->SetResult(false, e.Code, e.Text);
    CompleteJob(job);
    return;
  }
  lj->SetRowCount(e.Rows.size());
  auto apply = std::make_shared<TRowsApply>();
  apply->Message = lj->Table();
  apply->Rows = e.Rows;
  job->SetResult(true, e.Code, e.Text);
  if (lj->Complete()) {
    apply->Job = job;
    ApplyLoadRows(apply);
  } else {
    // The rows follow the completion as the table's next refresh, ahead of
    // anything queued behind them (also for a drain re-entered by the callback).
    TQueued q;
    q.Kind = TQueued::ApplyRows;
    q.Rows = apply;
    Enqueue(std::move(q), true);
    CompleteJob(job);
  }
}

void TQorClient::ApplyLoadRows(const std::shared_ptr<TRowsApply>& apply)
{
  TTableState* st = State(apply->Message);
  if (!st || !st->Table) {
    if (apply->Job)
      CompleteJob(apply->Job);
    return;
  }
  if (apply->Rows.size() > kLargeRefreshRows) {
    apply->Message->BeginRefresh(true);
    apply->Started = true;
    fActiveRefresh = apply;
    return;  // the drain applies it chunk by chunk
  }
  Guard("load", [&] {
    TKelFreezeGuard freeze(fStore);
    for (const QVariantList& row : apply->Rows)
      ApplyRow(*st, row);
  });
  FinishRows(apply);
}

void TQorClient::FinishRows(const std::shared_ptr<TRowsApply>& apply)
{
  apply->Message->EndRefresh();
  Guard("refresh", [&] { apply->Message->NotifyRefreshed(); });
  if (apply->Job)
    CompleteJob(apply->Job);
}

bool TQorClient::ContinueRefresh()
{
  std::shared_ptr<TRowsApply> apply = fActiveRefresh;
  if (!apply)
    return false;
  TTableState* st = State(apply->Message);
  const int end = std::min<int>(apply->Pos + kRefreshChunkRows, apply->Rows.size());
  if (st && st->Table)
    Guard("load", [&] {
      TKelFreezeGuard freeze(fStore);
      for (int i = apply->Pos; i < end; ++i)
        ApplyRow(*st, apply->Rows[i]);
    });
  apply->Pos = end;
  if (apply->Pos >= apply->Rows.size() || !st || !st->Table) {
    fActiveRefresh.reset();
    FinishRows(apply);
  }
  return true;
}

// ---- Reconnect

void TQorClient::ReloadLiveLoads()
{
  // One reload per distinct (table, parameters); the live handles stay as they were.
  struct TSend
  {
    quint64 Id;
    TVexalMessage* Message;
    QVariantMap Wire;
  };
  std::vector<TSend> sends;
  QList<TVexalMessage*> tables;
  for (const TLiveLoad& x : fLoads)
    if (!tables.contains(x.Message))
      tables << x.Message;
  for (TVexalMessage* m : tables) {
    if (TTableState* st = State(m); st && st->OnDemand > 0 && !KeepOnDemand(m))
      continue;
    auto r = std::make_shared<TReconcile>();
    r->Message = m;
    QList<QVariantMap> wires;
    for (const TLiveLoad& l : fLoads)
      if (l.Message == m && !wires.contains(l.Wire))
        wires << l.Wire;
    for (const QVariantMap& wire : wires) {
      auto lj = std::make_shared<TVexalLoadTableJob>(m->Name(), jkLoadTable);
      lj->SetComplete(true);
      lj->SetTable(m);
      lj->SetLoadKind(lkOnce);  // the live entry already exists
      TVexalJobPtr job = StartJob(lj, {}, 0, joInternal, 0);
      ++r->Pending;
      fReconcileJobs.insert(job->Id(), r);
      sends.push_back({job->Id(), m, wire});
    }
  }
  for (const TSend& s : sends)
    if (fTransport)
      fTransport->LoadTable(s.Id, s.Message->Name(), s.Wire);
}

void TQorClient::FinishReconcile(const std::shared_ptr<TReconcile>& r)
{
  TTableState* st = State(r->Message);
  if (!st || !st->Table)
    return;
  if (r->Failed) {
    // Keep the rows as they were rather than lose them on a partial answer.
    fLastError = QStringLiteral("Table %1 was not reloaded: %2").arg(r->Message->Name(), r->Error);
    if (OnProblems)
      Guard("problems", [&] { OnProblems(this); });
    return;
  }
  TKelTable* t = st->Table;
  Guard("reload", [&] {
    TKelFreezeGuard freeze(fStore);
    fExtraFlags = mfReconcile;
    struct TReset
    {
      unsigned& f;
      ~TReset() { f = 0; }
    } reset{fExtraFlags};
    r->Message->BeginRefresh(false);
    QSet<quint32> seen;
    for (const QVariantList& row : r->Rows) {
      ApplyRow(*st, row);
      if (!t->KeyColumns().isEmpty()) {
        QVariantList key;
        for (int c : t->KeyColumns())
          key << row.value(c);
        const quint32 id = t->FindKeyId(key);
        if (id != kInvalidRowId)
          seen.insert(id);
      }
    }
    if (!t->KeyColumns().isEmpty())
      for (quint32 id : t->RowIds())
        if (!seen.contains(id))
          t->Delete(id);
  });
  r->Message->EndRefresh();
  Guard("refresh", [&] { r->Message->NotifyRefreshed(); });
}

// ---- Transactions

TVexalJobPtr TQorClient::Execute(const QString& name, const TKelParams& params, TJobDoneEvent onDone, qint64 userRef,
                                 unsigned options)
{
  auto ej = std::make_shared<TVexalExecuteJob>(name);
  ej->SetParams(params);
  TVexalJobPtr job = StartJob(ej, std::move(onDone), userRef, options, 0);
  ej->SetMessage(FindTransaction(name));
  if (fState < csStarting || fState == csClosing || !fTransport) {
    FailLater(job, rcNotConnected, TextNotConnected());
    return job;
  }
  const QVariantMap wire = ToWire(params, false);
  if (OnSend)
    Guard("send handler", [&] { OnSend(this, name, wire); });
  fTransport->Execute(job->Id(), name, wire);
  return job;
}

TVexalJobPtr TQorClient::ExecuteAndWait(const QString& name, const TKelParams& params, int timeoutMs, unsigned options,
                                        TJobDoneEvent onDone)
{
  TVexalJobPtr job = Execute(name, params, std::move(onDone), 0, options | joWaited);
  job->SetTimeout(timeoutMs > 0 ? timeoutMs : kDefaultWaitTimeoutMs);
  NoteDeadline(*job);
  ScheduleDeadline();
  if (job->Done())
    return job;
  QEventLoop loop;
  fWaits.push_back({job->Id(), &loop});
  // A safety net beyond the job's own deadline, so the loop always ends.
  QTimer guard;
  guard.setSingleShot(true);
  connect(&guard, &QTimer::timeout, &loop, [this, &loop] {
    CheckDeadlines();
    loop.quit();
  });
  guard.start(job->Timeout() + 1000);
  QPointer<TQorClient> self(this);
  loop.exec();
  if (!self)
    return job;
  fWaits.erase(std::remove_if(fWaits.begin(), fWaits.end(), [&](const TWait& w) { return w.Loop == &loop; }),
               fWaits.end());
  if (!job->Done())
    CheckDeadlines();
  return job;
}

void TQorClient::HandleExecuteReply(const TTransportEvent& e)
{
  TVexalJobPtr job = FindJob(e.RequestId);
  if (!job)
    return;  // failed at its deadline already
  auto* ej = static_cast<TVexalExecuteJob*>(job.get());
  ej->SetReply(e.Code, e.Text, e.Params);
  job->SetResult(e.Ok, e.Code, e.Text);
  CompleteJob(job);
}

// ---- Login

void TQorClient::HandleLogin(const TTransportEvent& e)
{
  TVexalJobPtr job = fConnectJob;
  if (!job || fState != csLoggingIn)
    return;
  if (!e.Ok || !e.Session) {
    fConnectJob.reset();
    if (fTransport)
      fTransport->Close();
    fTransport.reset();
    fLastError = e.Text;
    SetState(csDisconnected, job.get());
    job->SetResult(false, e.Code ? e.Code : rcLoginFailed, e.Text);
    if (OnProblems)
      Guard("problems", [&] { OnProblems(this); });
    CompleteJob(job);
    return;
  }
  const TTransportSession& s = *e.Session;
  fUserID = s.UserID;
  fUserName = s.UserName;
  fFirmID = s.FirmID;
  fRole = s.Role;
  fTradeDate = s.TradeDate;
  fServerTime = s.SystemDateTime;
  fServerTimeAt.start();

  const bool resumed = fStoreBuilt && fStoreGuard && fStoreSessionKey == SessionKey();
  if (!resumed) {
    if (fStoreBuilt)
      ResetStore();
    ClearMarket();
    BuildMarket(s);
  }
  SetState(csStarting, job.get());
  if (!resumed && fStoreGuard) {
    if (fHooks)
      Guard("market known", [&] { fHooks->ClientMarketKnown(this); });
    if (OnMarketKnown)
      Guard("market known", [&] { OnMarketKnown(this); });
    if (fState != csStarting)
      return;  // a handler closed the connection
    BuildStore();
    if (fHooks)
      Guard("store created", [&] { fHooks->ClientStoreCreated(this, fStore); });
    if (OnStoreCreate)
      Guard("store created", [&] { OnStoreCreate(this, fStore); });
  }
  if (fState != csStarting)
    return;  // a handler closed the connection
  if (fHooks)
    Guard("starting", [&] { fHooks->ClientStarting(this, resumed); });
  if (fState != csStarting)
    return;
  if (resumed)
    ReloadLiveLoads();
  SetState(csConnected, job.get());
  if (fHooks)
    Guard("opened", [&] { fHooks->ClientOpened(this, resumed); });
  if (fConnectJob == job) {
    fConnectJob.reset();
    job->SetResult(true, rcOk, QString());
    CompleteJob(job);
  }
}

// ---- The queue

void TQorClient::TransportEvent(TTransportEvent event, int delayMs)
{
  TQueued q;
  q.Kind = TQueued::Transport;
  q.Event = std::move(event);
  q.DueMs = fClock.elapsed() + std::max(0, delayMs);
  if (q.Event.Kind == TTransportEventKind::Closed) {
    // A lost line does not wait behind answers held back by a delay: it goes
    // before the first item not yet due (those answers never arrive).
    const qint64 now = fClock.elapsed();
    auto it = std::find_if(fQueue.begin(), fQueue.end(), [&](const TQueued& x) { return x.DueMs > now; });
    q.DueMs = now;
    fQueue.insert(it, std::move(q));
    ScheduleDrain();
    return;
  }
  Enqueue(std::move(q));
}

void TQorClient::Enqueue(TQueued item, bool front)
{
  if (front) {
    item.DueMs = 0;
    fQueue.push_front(std::move(item));
  } else {
    // Strict order: nothing overtakes an item held back by a delay.
    if (!fQueue.empty())
      item.DueMs = std::max(item.DueMs, fQueue.back().DueMs);
    fQueue.push_back(std::move(item));
  }
  ScheduleDrain();
}

void TQorClient::ScheduleDrain()
{
  if (fActiveRefresh) {
    if (!fDrainTimer.isActive()) {
      fDrainAt = fClock.elapsed();
      fDrainTimer.start(0);
    }
    return;
  }
  if (fQueue.empty())
    return;
  // Restarting a running timer per queued item is the costly part: only an
  // earlier due time restarts it.
  const qint64 now = fClock.elapsed();
  const qint64 due = std::max(now, fQueue.front().DueMs);
  if (!fDrainTimer.isActive() || fDrainAt > due) {
    fDrainAt = due;
    fDrainTimer.start(int(due - now));
  }
}

void TQorClient::Drain()
{
  QPointer<TQorClient> self(this);
  QElapsedTimer budget;
  budget.start();
  ++fDrainDepth;
  while (self && budget.elapsed() < kDrainBudgetMs) {
    if (fActiveRefresh) {
      ContinueRefresh();
      break;  // one chunk per turn keeps the screen alive during a large refresh
    }
    if (!DispatchOne(true))
      break;
  }
  if (!self)
    return;
  --fDrainDepth;
  ScheduleDrain();
}

bool TQorClient::DispatchOne(bool fromLoop)
{
  Q_UNUSED(fromLoop);
  if (fActiveRefresh)
    return ContinueRefresh();
  if (fQueue.empty() || fQueue.front().DueMs > fClock.elapsed())
    return false;
  if (HasChangesLeft(fQueue.front())) {
    // A run of row changes is one refresh: applied under one freeze. The
    // changes an answer carries join the run; the answer itself ends it.
    // The buffer is borrowed: an observer may pump the queue again meanwhile.
    std::vector<TTransportRowChange> batch;
    batch.swap(fChangeBatch);
    batch.clear();
    const qint64 now = fClock.elapsed();
    while (!fQueue.empty() && batch.size() < kChangeBatch) {
      TQueued& q = fQueue.front();
      if (q.DueMs > now || !HasChangesLeft(q))
        break;
      QVector<TTransportRowChange>& changes = q.Event.Changes;
      while (q.ChangePos < changes.size() && batch.size() < kChangeBatch)
        batch.push_back(std::move(changes[q.ChangePos++]));
      if (q.ChangePos < changes.size() || q.Event.Kind != TTransportEventKind::RowChange)
        break;
      fQueue.pop_front();
    }
    DispatchChanges(batch);
    batch.clear();
    if (fChangeBatch.capacity() < batch.capacity())
      fChangeBatch.swap(batch);
    return true;
  }
  TQueued item = std::move(fQueue.front());
  fQueue.pop_front();
  Dispatch(item);
  return true;
}

void TQorClient::Dispatch(TQueued& item)
{
  switch (item.Kind) {
  case TQueued::Complete:
    CompleteJob(item.Job);
    return;
  case TQueued::ApplyRows:
    ApplyLoadRows(item.Rows);
    return;
  case TQueued::Transport:
    break;
  }
  if (HasChangesLeft(item)) {
    std::vector<TTransportRowChange> batch;
    for (; item.ChangePos < item.Event.Changes.size(); ++item.ChangePos)
      batch.push_back(std::move(item.Event.Changes[item.ChangePos]));
    DispatchChanges(batch);
  }
  const TTransportEvent& e = item.Event;
  switch (e.Kind) {
  case TTransportEventKind::Login:
    HandleLogin(e);
    break;
  case TTransportEventKind::LoadReply:
    HandleLoadReply(e);
    break;
  case TTransportEventKind::ExecuteReply:
    HandleExecuteReply(e);
    break;
  case TTransportEventKind::Closed:
    HandleClosed(e.Text, false);
    break;
  case TTransportEventKind::RowChange:
    break;  // its changes went above
  }
}

void TQorClient::DispatchChanges(std::vector<TTransportRowChange>& batch)
{
  if (!fStoreGuard || !fStoreBuilt)
    return;
  std::vector<TVexalMessage*> touched;
  Guard("row changes", [&] {
    TKelFreezeGuard freeze(fStore);
    TVexalMessage* last = nullptr;
    TTableState* st = nullptr;
    for (TTransportRowChange& c : batch) {
      TVexalMessage* m = last && last->Name() == c.Table ? last : fTables.Find(c.Table);
      if (m != last) {
        last = m;
        st = State(m);
      }
      if (!m || !st || !st->Table)
        continue;
      if (st->LiveLoads == 0)
        continue;  // nobody loaded this table: its changes are not wanted
      if (std::find(touched.begin(), touched.end(), m) == touched.end()) {
        if (st->OnDemand > 0 && !KeepOnDemand(m))
          continue;
        touched.push_back(m);
      }
      try {
        if (c.Change == urDelete) {
          st->Table->ApplyDelete(c.Key, ufFromServer);
        } else {
          if (c.AnyNull && st->Unfiltered == 0) {
            // A filter compares values: it reads them in data-layer form.
            TransportNullsToData(c.Values);
            c.AnyNull = false;
          }
          if (!PassesLive(*st, m, c.Values) && st->Table->FindKeyId(c.Key) == kInvalidRowId)
            continue;
          ApplyRow(*st, c.Values, c.AnyNull);
        }
      } catch (const EKelError& err) {
        ReportException(QStringLiteral("%1 row change of %2").arg(fName, c.Table), err.Message());
      }
    }
  });
  for (TVexalMessage* m : touched) {
    m->EndRefresh();
    Guard("refresh", [&] { m->NotifyRefreshed(); });
  }
}

bool TQorClient::ProcessMessages(int timeoutMs)
{
  QPointer<TQorClient> self(this);
  QElapsedTimer t;
  t.start();
  bool any = false;
  for (;;) {
    CheckDeadlines();
    if (!self)
      return any;
    if (DispatchOne(false)) {
      any = true;
      if (!self)
        return true;
      if (t.elapsed() >= timeoutMs)
        break;
      continue;
    }
    if (!HasPendingWork())
      return any;
    const qint64 left = timeoutMs - t.elapsed();
    if (left <= 0)
      break;
    // Nothing due yet: wait for a held answer or a deadline, letting the
    // embedded trading system run its own timed work meanwhile.
    if (fTransport)
      fTransport->Poll();
    QThread::msleep(ulong(std::min<qint64>(left, kWaitSliceMs)));
  }
  if (self)
    ScheduleDrain();
  return any || (self && HasPendingWork());
}
