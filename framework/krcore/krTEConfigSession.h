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

// The resources of the terminal package, in the order they are applied.
const QStringList& TEDefaultResources(); // {"TECONFIGURATION05", "TECONFIGURATION10"}
constexpr const char* kTEResourcePrefix = ":/krCurrency/";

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

    // Listens to the client's finished jobs (chained before any handler
    // already set); a successful transaction refreshes its tables.
    void Attach(TQorClient* client);
    void Detach();
    TQorClient* Client() const { return fClient; }

    // What a refresh does; the default reloads, once, each of the tables that
    // the client keeps live (a table nobody loaded is not fetched). Tests and
    // other gateways replace it.
    using TRefresher = std::function<void(TQorClient* client, const QStringList& tables)>;
    void SetRefresher(TRefresher r) { fRefresher = std::move(r); }
    static void DefaultRefresh(TQorClient* client, const QStringList& tables);

    // Called for each finished job of the attached client.
    void JobDone(TQorClient* client, TVexalJob* job);

private:
    explicit TTEConfigSession(TKelStore* store);
    TKelStore* fStore;
    TTEConfigSet fSet;
    QPointer<TQorClient> fClient;
    TRefresher fRefresher;
    bool fAttached = false;
};

// The configuration read from resource paths (or files), applied to a store
// whose tables the session built from its descriptions. Nothing throws: faults
// are in the result's diagnostics and the rest applies. The set is kept in the
// store's TTEConfigSession.
TTESessionApplyResult TEApplyConfiguration(const QStringList& resources, TVexalList& tables,
                                           TVexalList& transactions, TKelStore& store,
                                           const TTEApplyOptions& options = {}, const TTETextLookup& texts = {});

// Session start: the package's resources under prefix, applied to the
// session's main store, and the refresh after transactions wired to its client.
TTESessionApplyResult TEApplyConfiguration(TDovrManager& session, const TTEApplyOptions& options = {},
                                           const TTETextLookup& texts = {},
                                           const QString& prefix = QLatin1String(kTEResourcePrefix),
                                           const QStringList& names = TEDefaultResources());

// The tables to refresh after a transaction in the store's session; empty
// when the store has no configuration.
QStringList TablesToRefreshAfter(const QString& transaction, TKelStore* store);
