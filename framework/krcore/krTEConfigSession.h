#pragma once

// The trading-engine configuration of one session: reads the package's
// resources, applies them to the session's descriptions and store, and
// afterwards refreshes the tables a transaction affects once its reply is in.

#include "krTEConfig.h"
#include "krTEConfigApply.h"

#include <QObject>
#include <QPointer>

#include <functional>

class TDovrManager;
class TKelStore;
class TQorClient;
class TVexalJob;

// The configuration resources (Qt resource paths, in order) of a store, by the
// store's name, which is also the resources' root element. Each package
// registers those of its stores (the terminal "TE", a plug-in "RFS":
// ":/krRFS/TECONFIGURATION20"); registering replaces what the store had, and a
// store nobody registered has none.
QStringList TEConfigResourcesFor(const QString& storeName);
void TERegisterConfigResources(const QString& storeName, const QStringList& paths);
// Those of the paths that exist.
QStringList TEPresentResources(const QStringList& paths);

// The "$" texts of the configuration from the [config.xml] section of the
// chosen language (TTranslator); nothing when the key is not there.
TTETextLookup TEConfigTextLookup();

// Lives as a child of the store it configures.
class TTEConfigSession : public QObject
{
  Q_OBJECT
public:
  static TTEConfigSession* Of(TKelStore* store, bool create = true);

  const TTEConfigSet& Configs() const { return fSet; }
  void SetConfigs(const TTEConfigSet& set) { fSet = set; }

  // Tables a successful reply of the transaction refreshes: its
  // AffectedTables over every resource, those the store has, in order.
  QStringList TablesToRefreshAfter(const QString& transaction) const;

  // Listens to the client's finished jobs (a job-done listener beside the
  // client's own handler); a successful transaction refreshes its tables.
  void Attach(TQorClient* client);
  void Detach();
  TQorClient* Client() const { return fClient; }

  // What a refresh does; the default re-runs the live loads of each table
  // with their own parameters (RefreshLiveLoads; a table nobody loaded is
  // not fetched). Tests and other gateways replace it.
  using TRefresher = std::function<void(TQorClient* client, const QStringList& tables)>;
  void SetRefresher(TRefresher r) { fRefresher = std::move(r); }
  static void DefaultRefresh(TQorClient* client, const QStringList& tables);

  // Called for each finished job of the attached client.
  void JobDone(TQorClient* client, TVexalJob* job);

  // ---- Session start in two steps. Prepare reads the resources and applies
  // what shapes the tables to the descriptions (before the store makes its
  // tables); Apply then applies the whole set to the store. Answers whether
  // any resource was read.
  bool Prepare(const QStringList& paths, TVexalList& tables, const TTETextLookup& texts = {});
  bool IsPrepared() const { return fPrepared; }
  const TTESessionApplyResult& Apply(TVexalList& tables, TVexalList& transactions, const TTEApplyOptions& options = {});
  // The configuration has been applied to the store's present tables.
  bool IsApplied() const { return fApplied; }
  const TTESessionApplyResult& Result() const { return fResult; }
  // The store was dropped: the next session applies afresh.
  void Reset();

private:
  explicit TTEConfigSession(TKelStore* store);
  TKelStore* fStore;
  TTEConfigSet fSet;
  QPointer<TQorClient> fClient;
  TRefresher fRefresher;
  bool fAttached = false;
  int fListenerToken = 0;
  bool fPrepared = false;
  bool fApplied = false;
  QStringList fPreparedResources;
  TTESessionApplyResult fDescriptionResult;
  TTESessionApplyResult fResult;
};

// The configuration read from resource paths (or files), applied to a store
// whose tables the session built from its descriptions. Nothing throws: faults
// are in the result's diagnostics and the rest applies. The set is kept in the
// store's TTEConfigSession.
TTESessionApplyResult TEApplyConfiguration(const QStringList& resources, TVexalList& tables, TVexalList& transactions,
                                           TKelStore& store, const TTEApplyOptions& options = {},
                                           const TTETextLookup& texts = {});

// Session start: the resources registered for the session's main store,
// applied to it, and the refresh after transactions wired to its client.
// The session applies its store's configuration itself when the store is made
// (TDovrManager): a call after that answers the result of that application
// and applies nothing twice.
TTESessionApplyResult TEApplyConfiguration(TDovrManager& session, const TTEApplyOptions& options = {},
                                           const TTETextLookup& texts = {});

// The tables to refresh after a transaction in the store's session; empty
// when the store has no configuration.
QStringList TablesToRefreshAfter(const QString& transaction, TKelStore* store);
