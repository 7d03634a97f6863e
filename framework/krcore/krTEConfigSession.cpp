#include "krTEConfigSession.h"

#include "krDovrManager.h"
#include "krQorClient.h"
#include "krTEConfigReader.h"
#include "krVexalJob.h"
#include "qwData.h"

#include <QFileInfo>

const QStringList& TEDefaultResources()
{
    static const QStringList names{QStringLiteral("TECONFIGURATION05"), QStringLiteral("TECONFIGURATION10")};
    return names;
}

TTEConfigSession::TTEConfigSession(TKelStore* store) : QObject(store), fStore(store), fRefresher(&DefaultRefresh)
{
    setObjectName(QStringLiteral("TTEConfigSession"));
}

TTEConfigSession* TTEConfigSession::Of(TKelStore* store, bool create)
{
    if (!store)
        return nullptr;
    if (auto* s = store->findChild<TTEConfigSession*>(QString(), Qt::FindDirectChildrenOnly))
        return s;
    return create ? new TTEConfigSession(store) : nullptr;
}

QStringList TTEConfigSession::TablesToRefreshAfter(const QString& transaction) const
{
    QStringList out;
    for (const QString& t : fSet.AffectedTables(transaction))
        if (fStore->FindTable(t) && !out.contains(t, Qt::CaseInsensitive))
            out.append(t);
    return out;
}

void TTEConfigSession::Attach(TQorClient* client)
{
    if (fAttached && fClient == client)
        return;
    Detach();
    fClient = client;
    if (!client)
        return;
    fAttached = true;
    // The client has one job handler; whoever set it before keeps being called first.
    QPointer<TTEConfigSession> self(this);
    auto previous = client->OnJobDone;
    client->OnJobDone = [self, previous](TQorClient* c, TVexalJob* job) {
        if (previous)
            previous(c, job);
        if (self)
            self->JobDone(c, job);
    };
}

void TTEConfigSession::Detach()
{
    // The chained handler stays with the client and does nothing once this is gone
    // or detached; restoring the previous handler could drop one set after us.
    fAttached = false;
    fClient = nullptr;
}

void TTEConfigSession::JobDone(TQorClient* client, TVexalJob* job)
{
    if (!fAttached || client != fClient || !job || job->Kind() != jkExecute || !job->Success())
        return;
    const QStringList tables = TablesToRefreshAfter(static_cast<TVexalExecuteJob*>(job)->Transaction());
    if (!tables.isEmpty() && fRefresher)
        fRefresher(client, tables);
}

void TTEConfigSession::DefaultRefresh(TQorClient* client, const QStringList& tables)
{
    if (!client || !client->IsReady())
        return;
    for (const QString& t : tables)
        if (!client->LiveLoads(t).isEmpty())
            client->LoadTable(t, {}, true, {}, lkOnce, 0, 0, jkRefresh);
}

TTESessionApplyResult TEApplyConfiguration(const QStringList& resources, TVexalList& tables,
                                           TVexalList& transactions, TKelStore& store,
                                           const TTEApplyOptions& options, const TTETextLookup& texts)
{
    TTEConfigReader reader(texts);
    TTEConfigSet set;
    for (const QString& path : resources)
        set.Add(reader.ReadFile(path, QFileInfo(path).fileName()));
    TTESessionApplyResult result = TEApplyConfigurationSet(set, tables, transactions, store, options);
    TTEConfigSession::Of(&store)->SetConfigs(set);
    return result;
}

TTESessionApplyResult TEApplyConfiguration(TDovrManager& session, const TTEApplyOptions& options,
                                           const TTETextLookup& texts, const QString& prefix,
                                           const QStringList& names)
{
    TKelStore* store = session.GetMainStore();
    if (!store)
        return {};
    QStringList paths;
    for (const QString& n : names)
        paths << prefix + n;
    TTESessionApplyResult result =
        TEApplyConfiguration(paths, session.GetMarket(), session.GetTransactions(), *store, options, texts);
    TTEConfigSession::Of(store)->Attach(session.Client());
    return result;
}

QStringList TablesToRefreshAfter(const QString& transaction, TKelStore* store)
{
    TTEConfigSession* s = TTEConfigSession::Of(store, false);
    return s ? s->TablesToRefreshAfter(transaction) : QStringList();
}
