#pragma once

// The gateway client of one session with a trading system: connection state,
// the market description, table loads kept live in a store, transactions,
// and the queue through which every answer and streamed row change reaches
// the program from the event loop.
//
// The client is a facade over its parts, each in its own unit:
//   krQorClient.cpp  connection and login, starting and completing jobs;
//   krQorMarket      the market description and the store built from it;
//   krQorLoads       live loads, their filters, the reload after a reconnect;
//   krQorQueue       the queue, the drain, jobs in flight and their deadlines;
//   krQorRows        row application (load rows and streamed changes).
// A streamed row change goes one way: transport -> queue -> rows -> store.

#include "krClock.h"
#include "krConsts.h"
#include "krErrors.h"
#include "krListeners.h"
#include "krTransport.h"
#include "krVexalJob.h"
#include "krVexalMessage.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <vector>

class TKelStore;
class TQorClient;
class TQorMarket;
class TQorLoads;
class TQorQueue;
class TQorRows;

// What the session facade (TDovrManager) hears of a client as the session
// advances: the one path of the client's session events. Every member has an
// empty default.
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

class TQorClient : public QObject
{
  Q_OBJECT
public:
  using TJobEvent = std::function<void(TQorClient*, TVexalJob*)>;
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
  // (transport kind, market, user, password): auxiliary connections. What was
  // copied once is copied again at each call (the main session's user of now).
  void InheritConnectParams(const TQorClient& main);

  // The store the client fills; the caller owns it.
  void SetStore(TKelStore* store);
  TKelStore* Store() const { return fStore; }

  // The clock of deadlines, held answers and the system time (the process's
  // real clock unless set; a test sets a manual one). Not owned; set it while
  // no job is in flight.
  void SetClock(IKrClock* clock);
  IKrClock& Clock() const { return *fClock; }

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
  // The flags the market description states (mf* of krConsts.h).
  unsigned MarketFlags() const { return fMarketFlags; }
  // The trading system's clock, carried forward by the client's clock.
  QDateTime SystemDateTime() const;
  void SynchronizeTime(bool force = true);

  // ---- Market description.
  TVexalList& Tables();
  TVexalList& Transactions();
  TVexalMessage* FindTable(const QString& name) const;
  TVexalMessageEx* FindTransaction(const QString& name) const;

  // ---- Work. Every callback of a job runs later, from the event loop.
  TVexalJobPtr Connect(TJobDoneEvent onDone = {});
  // Closes the connection by the user's wish: the store is reset.
  void Disconnect();
  TVexalJobPtr Execute(const QString& name, const TKelParams& params, TJobDoneEvent onDone = {}, qint64 userRef = 0,
                       unsigned options = 0);
  // A transaction job that is never sent and fails with the code and text, completing from the event loop as
  // any other (joWaited in options: waits for that here).
  TVexalJobPtr Refuse(const QString& name, const TKelParams& params, int code, const QString& text,
                      TJobDoneEvent onDone = {}, qint64 userRef = 0, unsigned options = 0);
  // Sends and waits in a nested event loop until the reply or the deadline;
  // a lost reply makes the job fail with rcTimeout once the deadline passes.
  TVexalJobPtr ExecuteAndWait(const QString& name, const TKelParams& params, int timeoutMs = kDefaultWaitTimeoutMs,
                              unsigned options = 0, TJobDoneEvent onDone = {});
  // Answers the load's handle (its ViewID); 0 when nothing could be started
  // (the job still completes, failed, from the event loop).
  quint64 LoadTable(const QString& name, const TKelParams& params, bool complete, TJobDoneEvent onDone = {},
                    int loadKind = lkLive, qint64 userRef = 0, unsigned options = 0, int jobKind = -1);
  TVexalJobPtr FindJob(quint64 id) const;
  int JobsInFlight() const;

  // Pumps only the gateway's own work (answers, row changes, deadlines) for
  // at most timeoutMs of real time; re-entrant. False when nothing is left
  // that could arrive (no job in flight and nothing queued).
  bool ProcessMessages(int timeoutMs);
  bool HasPendingWork() const;

  // Refresh state of a table message by id.
  int RefreshCount(int messageId) const;
  bool LargeRefresh(int messageId) const;

  // Live loads (the views the client keeps refreshed and reloads after a reconnect).
  bool IsLoadLive(quint64 handle) const;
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
  // The session events (see IQorSessionHooks); not owned.
  void SetHooks(IQorSessionHooks* hooks) { fHooks = hooks; }
  // The hooks of the session an auxiliary connection belongs to (its configuration): market known and store
  // created reach them before the client's own hooks, store reset after. Not owned.
  void SetSessionHooks(IQorSessionHooks* hooks) { fSessionHooks = hooks; }

  // ---- Listeners of finished jobs, told after the job's own callback in the
  // order added (not of the session's internal jobs). Adding or removing during
  // a notification is safe: a listener removed is not called again, one added
  // hears from the next job on. With a context, the listener goes when the
  // context object is destroyed. Answers a token (> 0).
  int AddJobDoneListener(TJobEvent listener, QObject* context = nullptr);
  void RemoveJobDoneListener(int token);
  int JobDoneListenerCount() const;
  // Every transaction as it is sent.
  TSendEvent OnSend;

  // Where exceptions raised by handlers go. Without one set (or after setting
  // an empty one) they reach the application's exception handler
  // (HandleException); EAbort is silent.
  using TExceptionHandler = std::function<void(const QString& where, const QString& message)>;
  static void SetExceptionHandler(TExceptionHandler h);
  static void ReportException(const QString& where, const QString& message, const std::exception* e = nullptr);
  // A guard's report (see Guarded) that goes where ReportException sends it.
  static void ReportCaught(const char* where, const std::exception* e, const QString& message);

  // The parameters as the trading system receives them: none named $...$; for a load, none that is a criterion
  // or disabled either.
  static QVariantMap ToWire(const TKelParams& params, bool forLoad);

private:
  friend class TQorMarket;
  friend class TQorLoads;
  friend class TQorQueue;
  friend class TQorRows;

  struct TJobListener
  {
    TJobEvent Event;
    QPointer<QObject> Context;
    bool HasContext = false;
  };
  void NotifyJobListeners(TVexalJob* job);

  // A transport event that reached the front of the queue (its row changes
  // already applied).
  void HandleTransport(const TTransportEvent& e);
  void HandleLogin(const TTransportEvent& e);
  void HandleExecuteReply(const TTransportEvent& e);
  void HandleClosed(const QString& reason, bool byUser);
  // A job whose deadline passed with no reply (see TQorQueue).
  void JobTimedOut(const TVexalJobPtr& job);

  void SetState(int state);
  TVexalJobPtr StartJob(TVexalJobPtr job, TJobDoneEvent onDone, qint64 userRef, unsigned options, int timeoutMs);
  void FailLater(const TVexalJobPtr& job, int code, const QString& text);
  TVexalJobPtr StartExecuteJob(const QString& name, const TKelParams& params, TJobDoneEvent onDone, qint64 userRef,
                               unsigned options, QVariantMap* wireOut);
  void CompleteJob(const TVexalJobPtr& job);
  void CloseTransport();

  void ResetStore();
  void ClearMarket();
  QString SessionKey() const;

  // Runs f in the one guard, reporting as "NAME where".
  template <class F> void Guard(const char* where, F&& f)
  {
    Guarded(where, std::forward<F>(f), [this](const char* w, const std::exception* e, const QString& message) {
      ReportException(fName + QLatin1Char(' ') + QLatin1String(w), message, e);
    });
  }

  QString fName;
  QVariantMap fParams;
  QSet<QString> fInherited;  // the parameters InheritConnectParams copied
  QString fPassword;
  bool fPasswordInherited = false;
  QString fNewPassword;  // set by the next login, then the password
  TKelStore* fStore = nullptr;
  QPointer<TKelStore> fStoreGuard;
  std::unique_ptr<TTransport> fTransport;
  IQorSessionHooks* fHooks = nullptr;
  IQorSessionHooks* fSessionHooks = nullptr;
  TQorExecutor fExecutor;
  IKrClock* fClock;

  int fState = csDisconnected;
  QString fLastError;
  QString fUserID, fUserName, fFirmID, fRole;
  QDate fTradeDate;
  unsigned fMarketFlags = 0;
  QDateTime fServerTime;
  qint64 fServerTimeAtMs = 0;  // client clock when fServerTime was taken

  TVexalJobPtr fConnectJob;
  int fJobTimeoutMs = kDefaultJobTimeoutMs;
  TKrListeners<TJobListener> fJobListeners;

  std::unique_ptr<TQorMarket> fMarket;
  std::unique_ptr<TQorLoads> fLoads;
  std::unique_ptr<TQorRows> fRows;
  std::unique_ptr<TQorQueue> fQueue;
};
