#pragma once

// The gateway client's live loads: the views it keeps current from streamed
// changes (with the conditions a new row must meet), the refresh with their
// own parameters, and the reload and reconciliation after a reconnect.

#include "krTransport.h"
#include "krVexalJob.h"

#include <QHash>
#include <QMap>

#include <memory>
#include <vector>

class TQorClient;
class TQorNotices;
struct TQorTableState;

class TQorLoads
{
public:
  explicit TQorLoads(TQorClient& client) : fClient(client) {}

  void Add(quint64 handle, TVexalMessage* m, const QVariantMap& wire, int kind, const TKelParams& params);
  void Retire(quint64 handle);
  bool IsLive(quint64 handle) const { return fLoads.contains(handle); }
  QList<quint64> Handles(const QString& table) const;
  // A streamed row that is new to the table enters only through a live load
  // whose conditions it meets.
  bool Passes(const TQorTableState& st, TVexalMessage* m, const QVariantList& values) const;
  // Asks the on-demand loads of the table whether to keep refreshing; true
  // while the table still has a live load.
  bool KeepOnDemand(TVexalMessage* m);
  // One refresh of a table is in flight at a time: a refresh asked for while
  // one runs starts nothing (answers no handle) and is merged with every other
  // asked meanwhile into one more refresh after it, whose completion each of
  // their callbacks hears. A burst of transactions so costs two reloads of a
  // table, not one per transaction.
  QList<quint64> Refresh(const QString& table, TJobDoneEvent onDone, unsigned options);

  // After a reconnect: one load per distinct (table, parameters). A table
  // whose reload fails keeps its rows marked stale (IsStale), the user is
  // told once, and the reload is tried again.
  void Reload();
  bool IsStale(TVexalMessage* m) const { return fStale.contains(m); }
  // The store's tables are let go: none stays marked stale (kTableStaleProperty).
  void UnmarkStale();
  TQorNotices* Notices() const;
  // A transaction whose reply the cut took; after the reconnect the trading
  // system is asked what it shows for it (FindLost) and the user is told.
  void NoteLost(const QString& transaction, const QVariantMap& wire);
  void FindLost();
  void HandleLoadReply(const TTransportEvent& e);
  // A reload that ended without its rows (its deadline passed).
  void ReloadFailed(quint64 id, const QString& text);
  // The connection went: reloads and refreshes in progress are forgotten.
  void ForgetReloads()
  {
    fReconcileJobs.clear();
    fRefreshing.clear();
    fLostJobs.clear();
    ++fRefreshEpoch;
  }
  void Clear();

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
  // A table being reloaded after a reconnect: the rows of all its live loads,
  // then one reconciling pass.
  struct TReconcile
  {
    TVexalMessage* Message = nullptr;
    int Pending = 0;
    bool Failed = false;
    QString Error;
    QVector<QVariantList> Rows;
  };
  void FinishReconcile(const std::shared_ptr<TReconcile>& r);
  void MarkStale(TKelTable* t, bool stale);
  void ReloadTable(TVexalMessage* m, std::vector<std::pair<quint64, QVariantMap>>* sends);
  void SendReloads(TVexalMessage* only);
  struct TLost
  {
    QString Transaction;
    QVariantMap Wire;
    QString Table, NumberField, Noun;  // where it would show ("ORDERS", "ORDERNO", "order")
    QString By;                        // the parameter it is found by (a number or the user's reference)
  };
  void LostAnswered(const TLost& lost, bool ok, const QString& error, const QVector<QVariantList>& rows);
  // The refresh of a table in flight and what was asked while it ran.
  struct TRefreshing
  {
    int InFlight = 0;  // its loads not yet completed
    bool Again = false;
    unsigned Options = 0;
    std::vector<TJobDoneEvent> Waiting;  // callbacks of the merged requests
  };
  QList<quint64> StartRefresh(TVexalMessage* m, std::vector<TJobDoneEvent> onDone, unsigned options);
  void RefreshDone(TVexalMessage* m);

  TQorClient& fClient;
  QMap<quint64, TLiveLoad> fLoads;  // live loads in load order
  QHash<quint64, std::shared_ptr<TReconcile>> fReconcileJobs;
  QHash<TVexalMessage*, TRefreshing> fRefreshing;
  // Tables whose reload after the reconnect failed -> reloads tried since.
  QHash<TVexalMessage*, int> fStale;
  std::vector<TLost> fLost;
  QHash<quint64, TLost> fLostJobs;
  quint64 fRefreshEpoch = 0;  // a refresh of an earlier connection tells no state of this one
};
