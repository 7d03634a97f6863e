#pragma once

// The gateway client's live loads: the views it keeps current from streamed
// changes (with the conditions a new row must meet), the refresh with their
// own parameters, and the reload and reconciliation after a reconnect.

#include "krTransport.h"
#include "krVexalJob.h"

#include <QHash>
#include <QMap>

#include <memory>

class TQorClient;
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
  QList<quint64> Refresh(const QString& table, TJobDoneEvent onDone, unsigned options);

  // After a reconnect: one load per distinct (table, parameters).
  void Reload();
  void HandleLoadReply(const TTransportEvent& e);
  // A reload that ended without its rows (its deadline passed).
  void ReloadFailed(quint64 id, const QString& text);
  // The connection went: reloads in progress are forgotten.
  void ForgetReloads() { fReconcileJobs.clear(); }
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

  TQorClient& fClient;
  QMap<quint64, TLiveLoad> fLoads;  // live loads in load order
  QHash<quint64, std::shared_ptr<TReconcile>> fReconcileJobs;
};
