#pragma once

// The gateway client of one session with a trading system: connection state,
// the market description, table loads kept live in a store, transactions,
// and the queue through which every answer and streamed row change reaches
// the program from the event loop.

#include "krConsts.h"
#include "krTransport.h"
#include "krVexalJob.h"
#include "krVexalMessage.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class TKelStore;
class TQorClient;

// What the session facade (TDovrManager) hears of a client as the session
// advances; the client's own handlers are told as well.
class IQorSessionHooks
{
public:
  virtual ~IQorSessionHooks() = default;
  // The market description is known and the store's tables are not yet made:
  // changes to the descriptions (types, keys, store names) shape the tables.
  virtual void ClientMarketKnown(TQorClient* client) {}
  virtual void ClientStoreCreated(TQorClient* client, TKelStore* store) {}
  // Logged on, the store has its tables; state 3. resumed: the store of the
  // previous connection was kept and is being reloaded.
  virtual void ClientStarting(TQorClient* client, bool resumed) {}
  // State 4.
  virtual void ClientOpened(TQorClient* client, bool resumed) {}
  // State 0; every job in flight has been failed (their callbacks are queued).
  virtual void ClientClosed(TQorClient* client, bool byUser) {}
  virtual void ClientStoreReset(TQorClient* client, TKelStore* store) {}
};

// Sends transactions and loads of one client; the plug-ins talk to their own
// connection through it.
class TQorExecutor
{
public:
  explicit TQorExecutor(TQorClient* client) : fClient(client) {}
  // client: another client to send through (nullptr: this executor's own).
  TVexalJobPtr Execute(const QString& name, const TKelParams& params, TJobDoneEvent onDone = {}, qint64 userRef = 0,
                       unsigned options = 0, TQorClient* client = nullptr);
  quint64 LoadTable(const QString& name, const TKelParams& params, bool complete, TJobDoneEvent onDone = {},
                    int loadKind = lkLive, qint64 userRef = 0);

private:
  TQorClient* fClient;
};

class TQorClient : public QObject, private ITransportSink
{
  Q_OBJECT
public:
  using TJobEvent = std::function<void(TQorClient*, TVexalJob*)>;
  using TStateEvent = std::function<void(TQorClient*, int state, TVexalJob*)>;
  using TClientEvent = std::function<void(TQorClient*)>;
  using TStoreEvent = std::function<void(TQorClient*, TKelStore*)>;
  // A transaction as it leaves the client (after hidden parameters are stripped).
  using TSendEvent = std::function<void(TQorClient*, const QString& name, const QVariantMap& params)>;

  explicit TQorClient(const QString& name, QObject* parent = nullptr);
  ~TQorClient() override;

  const QString& Name() const { return fName; }

  // ---- Connection parameters ("Connection", "Market"/"Server", "User",
  // "Password", "Interface", "LogPrefix", ...). The password is kept apart
  // and never returned, logged or saved.
  void SetConnectParam(const QString& name, const QVariant& value);
  QVariant ConnectParam(const QString& name) const;
  QVariantMap ConnectParams() const { return fParams; }
  bool HasPassword() const { return !fPassword.isEmpty(); }
  bool IsConnectParamsConfigured() const;
  QString LogPrefix() const { return fParams.value(kConnLogPrefix).toString(); }
  // Copies what another client's connection settings hold and this one lacks
  // (transport kind, market, user, password): auxiliary connections.
  void InheritConnectParams(const TQorClient& main);

  // The store the client fills; the caller owns it.
  void SetStore(TKelStore* store);
  TKelStore* Store() const { return fStore; }

  // ---- State.
  int GetState() const { return fState; }
  bool IsConnected() const { return fState != csDisconnected; }  // the "connected" flag
  bool IsReady() const { return fState == csConnected; }         // the "ready" flag
  QString LastError() const { return fLastError; }

  const QString& UserID() const { return fUserID; }
  const QString& UserName() const { return fUserName; }
  const QString& FirmID() const { return fFirmID; }
  const QString& UserRole() const { return fRole; }
  QDate TradeDate() const { return fTradeDate; }
  // The trading system's clock, carried forward by the local monotonic clock.
  QDateTime SystemDateTime() const;
  void SynchronizeTime(bool force = true);

  // ---- Market description.
  TVexalList& Tables() { return fTables; }
  TVexalList& Transactions() { return fTransactions; }
  TVexalMessage* FindTable(const QString& name) const { return fTables.Find(name); }
  TVexalMessageEx* FindTransaction(const QString& name) const
  {
    return static_cast<TVexalMessageEx*>(fTransactions.Find(name));
  }

  // ---- Work. Every callback of a job runs later, from the event loop.
  TVexalJobPtr Connect(TJobDoneEvent onDone = {});
  // Closes the connection by the user's wish: the store is reset.
  void Disconnect();
  TVexalJobPtr Execute(const QString& name, const TKelParams& params, TJobDoneEvent onDone = {}, qint64 userRef = 0,
                       unsigned options = 0);
  // Sends and waits in a nested event loop until the reply or the deadline;
  // a lost reply makes the job fail with rcTimeout once the deadline passes.
  TVexalJobPtr ExecuteAndWait(const QString& name, const TKelParams& params, int timeoutMs = kDefaultWaitTimeoutMs,
                              unsigned options = 0, TJobDoneEvent onDone = {});
  // Answers the load's handle (its ViewID); 0 when nothing could be started
  // (the job still completes, failed, from the event loop).
  quint64 LoadTable(const QString& name, const TKelParams& params, bool complete, TJobDoneEvent onDone = {},
                    int loadKind = lkLive, qint64 userRef = 0, unsigned options = 0, int jobKind = -1);
  TVexalJobPtr FindJob(quint64 id) const;
  int JobsInFlight() const { return int(fJobs.size()); }

  // Pumps only the gateway's own work (answers, row changes, deadlines) for
  // at most timeoutMs; re-entrant. False when nothing is left that could
  // arrive (no job in flight and nothing queued).
  bool ProcessMessages(int timeoutMs);
  bool HasPendingWork() const { return !fQueue.empty() || !fJobs.empty() || fActiveRefresh != nullptr; }

  // Refresh state of a table message by id.
  int RefreshCount(int messageId) const;
  bool LargeRefresh(int messageId) const;

  // Live loads (the views the client keeps refreshed and reloads after a reconnect).
  bool IsLoadLive(quint64 handle) const { return fLoads.contains(handle); }
  QList<quint64> LiveLoads(const QString& table = QString()) const;
  void ReleaseLoad(quint64 handle);
  // Loads the table once more with each distinct parameter set of its live
  // loads (rows are applied to the store, nothing is deleted); the live loads
  // stay as they were. Answers the handles of the loads started (empty when
  // the table has no live load or the session is not up).
  QList<quint64> RefreshLiveLoads(const QString& table, TJobDoneEvent onDone = {}, unsigned options = 0);

  int JobTimeout() const { return fJobTimeoutMs; }
  void SetJobTimeout(int ms) { fJobTimeoutMs = ms; }

  TQorExecutor& Executor() { return fExecutor; }
  // The open connection's transport (nullptr while disconnected).
  TTransport* Transport() const { return fTransport.get(); }
  void SetHooks(IQorSessionHooks* hooks) { fHooks = hooks; }

  // ---- Handlers.
  TJobEvent OnJobDone;  // every job after its own callback (except the session's internal ones)
  // Listeners of finished jobs, told after OnJobDone in the order added.
  // Adding or removing during a notification is safe: a listener removed is
  // not called again, one added hears from the next job on. With a context,
  // the listener goes when the context object is destroyed. Answers a token (> 0).
  int AddJobDoneListener(TJobEvent listener, QObject* context = nullptr);
  void RemoveJobDoneListener(int token);
  int JobDoneListenerCount() const;
  TStateEvent OnStateChanged;
  TClientEvent OnProblems;     // a problem worth showing (a failed login, a refused reload, a lost connection)
  TClientEvent OnMarketKnown;  // descriptions known, store tables not yet made (see IQorSessionHooks)
  TStoreEvent OnStoreCreate;
  TStoreEvent OnStoreReset;
  TSendEvent OnSend;

  // Where exceptions raised by handlers go. Without one set (or after setting
  // an empty one) they reach the application's exception handler
  // (HandleException of the dialog service); EAbort is silent.
  using TExceptionHandler = std::function<void(const QString& where, const QString& message)>;
  static void SetExceptionHandler(TExceptionHandler h);
  static void ReportException(const QString& where, const QString& message, const std::exception* e = nullptr);
  // A guard's report (see Guarded) that goes where ReportException sends it.
  static void ReportCaught(const char* where, const std::exception* e, const QString& message);

signals:
  void StateChanged(int state);

private:
  struct TLiveLoad
  {
    quint64 Handle = 0;
    TVexalMessage* Message = nullptr;
    QVariantMap Wire;  // parameters as sent
    int Kind = lkLive;
    TKelParams Params;  // as the caller gave them (a refresh sends them again)
    // Conditions a streamed row must meet to enter the table through this load.
    QVector<QPair<int, QVariantList>> Filter;
  };
  struct TTableState
  {
    TKelTable* Table = nullptr;
    int ObserverToken = 0;
    QVector<int> Columns;  // message field -> table column (-1: none)
    bool Identity = true;
    int ColumnCount = -1;  // table column count the map was made for
    int LiveLoads = 0;
    int Unfiltered = 0;  // live loads without conditions
    int OnDemand = 0;
  };
  struct TReconcile;
  struct TRowsApply;
  struct TQueued
  {
    enum TKind
    {
      Transport,  // an answer or row change
      Complete,   // a job to complete with the result already set on it
      ApplyRows,  // rows of a load that follow its completion
    } Kind = Transport;
    TTransportEvent Event;
    qint64 DueMs = 0;
    TVexalJobPtr Job;
    std::shared_ptr<TRowsApply> Rows;
    qsizetype ChangePos = 0;  // row changes of Event already applied
  };
  static bool HasChangesLeft(const TQueued& q)
  {
    return q.Kind == TQueued::Transport && q.ChangePos < q.Event.Changes.size();
  }

  struct TJobListener
  {
    int Token = 0;
    TJobEvent Event;
    QPointer<QObject> Context;
    bool HasContext = false;
  };
  void NotifyJobListeners(TVexalJob* job);

  void TransportEvent(TTransportEvent event, int delayMs) override;
  void Enqueue(TQueued item, bool front = false);
  void ScheduleDrain();
  void Drain();
  bool DispatchOne(bool fromLoop);
  void Dispatch(TQueued& item);
  void DispatchChanges(std::vector<TTransportRowChange>& batch);
  bool ContinueRefresh();

  void HandleLogin(const TTransportEvent& e);
  void HandleLoadReply(const TTransportEvent& e);
  void HandleExecuteReply(const TTransportEvent& e);
  void HandleClosed(const QString& reason, bool byUser);

  void SetState(int state, TVexalJob* job = nullptr);
  TVexalJobPtr StartJob(TVexalJobPtr job, TJobDoneEvent onDone, qint64 userRef, unsigned options, int timeoutMs);
  void FailLater(const TVexalJobPtr& job, int code, const QString& text);
  void CompleteJob(const TVexalJobPtr& job);
  void CheckDeadlines();
  void ScheduleDeadline();
  void NoteDeadline(const TVexalJob& job);

  void BuildMarket(const TTransportSession& s);
  void BuildStore();
  void ResetStore();
  void ClearMarket();
  TTableState* State(TVexalMessage* m);
  TKelTable* TableOf(TVexalMessage* m);
  // anyNull: values may hold the transport's nulls (TTransportRowChange::AnyNull).
  void ApplyRow(TTableState& st, const QVariantList& values, bool anyNull = false);
  void ApplyLoadRows(const std::shared_ptr<TRowsApply>& apply);
  void FinishRows(const std::shared_ptr<TRowsApply>& apply);
  bool PassesLive(const TTableState& st, TVexalMessage* m, const QVariantList& values) const;
  void AddLiveLoad(quint64 handle, TVexalMessage* m, const QVariantMap& wire, int kind, const TKelParams& params);
  void RetireLoad(quint64 handle);
  bool KeepOnDemand(TVexalMessage* m);
  void ReloadLiveLoads();
  void FinishReconcile(const std::shared_ptr<TReconcile>& r);
  QVariantMap ToWire(const TKelParams& params, bool forLoad) const;
  QString SessionKey() const;
  template <class F> void Guard(const char* what, F&& f);

  QString fName;
  QVariantMap fParams;
  QString fPassword;
  TKelStore* fStore = nullptr;
  QPointer<TKelStore> fStoreGuard;
  bool fStoreBuilt = false;
  QString fStoreSessionKey;  // whose market the store holds
  std::unique_ptr<TTransport> fTransport;
  IQorSessionHooks* fHooks = nullptr;
  TQorExecutor fExecutor;

  int fState = csDisconnected;
  QString fLastError;
  QString fUserID, fUserName, fFirmID, fRole;
  QDate fTradeDate;
  QDateTime fServerTime;
  QElapsedTimer fServerTimeAt;

  TVexalList fTables;
  TVexalList fTransactions;
  std::vector<TTableState> fTableStates;  // by message id

  quint64 fNextId = 1;
  std::map<quint64, TVexalJobPtr> fJobs;      // in flight
  std::multimap<qint64, quint64> fDeadlines;  // due (client clock ms) -> job id
  TVexalJobPtr fConnectJob;
  QMap<quint64, TLiveLoad> fLoads;  // live loads in load order
  QHash<quint64, std::shared_ptr<TReconcile>> fReconcileJobs;
  int fJobTimeoutMs = kDefaultJobTimeoutMs;

  std::deque<TQueued> fQueue;
  QTimer fDrainTimer;
  qint64 fDrainAt = 0;                            // client clock ms the drain timer was set for
  std::vector<TTransportRowChange> fChangeBatch;  // reused by each run of changes
  QTimer fDeadlineTimer;
  QElapsedTimer fClock;
  std::shared_ptr<TRowsApply> fActiveRefresh;
  unsigned fExtraFlags = 0;
  struct TWait
  {
    quint64 JobId;
    class QEventLoop* Loop;
  };
  std::vector<TWait> fWaits;
  int fDrainDepth = 0;
  std::vector<TJobListener> fJobListeners;
  int fNextListenerToken = 1;
};
