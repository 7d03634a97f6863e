#pragma once

// Tables loaded once per session: the one way to make sure a whole table is in
// the store before something reads it (a lookup's list, a browse window, a
// dialog that needs its rows). A table counts as loaded when a live load of it
// without a filter has answered successfully in the session of its store's
// connection and is still live: a failed load, a released one and a store
// reset drop it, a reconnection that keeps the store keeps it. A load of that
// kind in flight, whoever started it, is joined instead of sent again.
// (A filtered load that keeps a few rows current is another job.)

#include "krConsts.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TDovrManager;
class TQorClient;
class TVexalJob;

// ok: every table asked for is there; else error is the reply text of a load that failed.
using TLoadedEvent = std::function<void(bool ok, const QString& error)>;

// Loads (live, complete) the tables not loaded yet through the store's
// connection (TDovrManager::StoreClient; empty: the main session) and calls
// then once: at once when nothing is left to load (failed "not connected" when
// the connection is not up or there is no manager), else when the last load
// answers. With an owner, then is never called after the owner is destroyed.
// Tables the store does not describe are passed over.
void EnsureLoaded(TDovrManager* manager, const QStringList& tables, QObject* owner = nullptr, TLoadedEvent then = {},
                  const QString& store = QString());
// The same for a caller that needs the main session's tables before it goes
// on: waits as TDovrManager::WaitUntil does. False (with the text) when a load
// failed or the time ran out.
bool EnsureLoadedAndWait(TDovrManager* manager, const QStringList& tables, QString* error = nullptr,
                         int timeoutMs = kDefaultWaitTimeoutMs);
bool IsTableLoaded(TDovrManager* manager, const QString& table, const QString& store = QString());

// The session manager's record of those loads: one per manager, made with it
// (its child), hearing the finished jobs of its connections.
class TTableLoads : public QObject
{
public:
  explicit TTableLoads(TDovrManager* manager);
  ~TTableLoads() override;
  // The record of the manager (nullptr without one).
  static TTableLoads* Of(const TDovrManager* manager);

  // Hears the client's finished loads from now on (the main client from the start, an auxiliary one when added).
  void Listen(TQorClient* client);
  void Ensure(TQorClient* client, const QStringList& tables, QObject* owner, TLoadedEvent then);
  bool IsLoaded(TQorClient* client, const QString& table) const;

private:
  struct TWait;
  struct TLoad;
  struct THeard
  {
    QPointer<TQorClient> Client;
    int Token = 0;
    QSet<quint64> Whole;  // live loads without a filter that answered successfully
  };
  THeard* HeardOf(TQorClient* client);
  const THeard* HeardOf(TQorClient* client) const;
  // The unfiltered live load of the table: its handle, and whether it answered.
  quint64 WholeLoad(TQorClient* client, const QString& table, bool* answered) const;
  void Record(TQorClient* client, TVexalJob* job);
  void Heard(TQorClient* client, TVexalJob* job);
  void Answered(const std::shared_ptr<TLoad>& load, TVexalJob* job);

  TDovrManager* fManager;
  std::vector<THeard> fHeard;
  std::vector<std::shared_ptr<TLoad>> fLoads;  // in flight, with who waits on them
};
