/*
 * Reads a store's configuration resources into one set, applies that set to the table descriptions
 * and the store, and re-runs live loads after transactions. The state lives in a session object
 * that is a child of the store. It is filled either in two steps, Prepare and then Apply, or by
 * the one-call TEApplyConfiguration, which hands its set over when done. Once attached to a
 * client, the object hears finished jobs, turns a successful transaction into a list of tables and
 * passes that list to the refresher.
 */
#include "krTEConfigSession.h"

#include "krDovrManager.h"
#include "krQorClient.h"
#include "krTEConfigReader.h"
#include "krTranslator.h"
#include "krVexalJob.h"
#include "qwData.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace {

// A function-local static is built on first use, so registration also works from static
// initializers, whatever order the units are initialized in.
QHash<QString, QStringList>& ResourceRegistry()
{
  static QHash<QString, QStringList> registry;
  return registry;
}

}  // namespace

// Registration upper-cases the name in the same way, so "te" and "TE" reach one entry. An unknown
// name gives an empty list.
QStringList TEConfigResourcesFor(const QString& storeName) { return ResourceRegistry().value(storeName.toUpper()); }

void TERegisterConfigResources(const QString& storeName, const QStringList& paths)
{
  ResourceRegistry().insert(storeName.toUpper(), paths);
}

QStringList TEPresentResources(const QStringList& paths)
{
  QStringList out;
  for (const QString& p : paths)
    if (QFile::exists(p))
      out << p;
  return out;
}

TTETextLookup TEConfigTextLookup()
{
  // HasText is asked first so that a missing key gives nullopt, which a caller can tell from a
  // real text.
  return [](const QString& key) -> std::optional<QString> {
    const TTranslator& t = TTranslator::Instance();
    const QString section = QStringLiteral("config.xml");
    if (!t.HasText(section, key))
      return std::nullopt;
    return t.Text(section, key);
  };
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
  // Tables the store lacks are dropped, and names differing only in case collapse into the first
  // spelling.
  for (const QString& t : fSet.AffectedTables(transaction))
    if (fStore->FindTable(t) && !out.contains(t, Qt::CaseInsensitive))
      out.append(t);
  return out;
}

void TTEConfigSession::Attach(TQorClient* client)
{
  // Attaching the same client again does nothing, so repeated calls do not add a second listener
  // and refresh twice.
  if (fAttached && fClient == client)
    return;
  Detach();
  fClient = client;
  if (!client)
    return;
  fAttached = true;
  fListenerToken = client->AddJobDoneListener([this](TQorClient* c, TVexalJob* job) { JobDone(c, job); }, this);
}

void TTEConfigSession::Detach()
{
  // The QPointer is null once the client is destroyed, and then there is nothing to unregister
  // from. Token 0 means no listener is held.
  if (fClient && fListenerToken)
    fClient->RemoveJobDoneListener(fListenerToken);
  fListenerToken = 0;
  fAttached = false;
  fClient = nullptr;
}

void TTEConfigSession::JobDone(TQorClient* client, TVexalJob* job)
{
  // The kind must be checked before the cast below, which takes the job for an execute job.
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
    client->RefreshLiveLoads(t);
}

bool TTEConfigSession::Prepare(const QStringList& paths, TVexalList& tables, const TTETextLookup& texts)
{
  // Starting empty keeps a second Prepare from adding to the old set, and it lets Apply run again.
  Reset();
  TTEConfigReader reader(texts);
  for (const QString& path : paths) {
    if (!QFile::exists(path))
      continue;
    fSet.Add(reader.ReadFile(path, QFileInfo(path).fileName()));
    fPreparedResources << path;
  }
  // When no path exists fPrepared stays false, so a later Apply returns the empty result and
  // leaves the store alone.
  if (fPreparedResources.isEmpty())
    return false;
  fDescriptionResult = TEApplyDescriptionChanges(fSet, tables, fStore->Name());
  fPrepared = true;
  return true;
}

const TTESessionApplyResult& TTEConfigSession::Apply(TVexalList& tables, TVexalList& transactions,
                                                     const TTEApplyOptions& options)
{
  // Apply works once per Prepare; a further call hands back the stored result.
  if (fApplied || !fPrepared)
    return fResult;
  fResult = TEApplyConfigurationSet(fSet, tables, transactions, *fStore, options);
  // Entries skipped in the description step are merged in without repeats, so one result reports
  // both steps.
  for (const QString& e : fDescriptionResult.SkippedEntries)
    if (!fResult.SkippedEntries.contains(e))
      fResult.SkippedEntries.append(e);
  fApplied = true;
  return fResult;
}

void TTEConfigSession::Reset()
{
  // The client, its listener and the refresher are left as they are; only what was read and
  // applied is forgotten.
  fPrepared = false;
  fApplied = false;
  fPreparedResources.clear();
  fSet = TTEConfigSet();
  fDescriptionResult = TTESessionApplyResult();
  fResult = TTESessionApplyResult();
}

TTESessionApplyResult TEApplyConfiguration(const QStringList& resources, TVexalList& tables, TVexalList& transactions,
                                           TKelStore& store, const TTEApplyOptions& options, const TTETextLookup& texts)
{
  TTEConfigReader reader(texts);
  TTEConfigSet set;
  for (const QString& path : resources)
    set.Add(reader.ReadFile(path, QFileInfo(path).fileName()));
  TTESessionApplyResult result = TEApplyConfigurationSet(set, tables, transactions, store, options);
  // JobDone looks for affected tables in the session object's set, so the set has to be handed
  // over here.
  TTEConfigSession::Of(&store)->SetConfigs(set);
  return result;
}

TTESessionApplyResult TEApplyConfiguration(TDovrManager& session, const TTEApplyOptions& options,
                                           const TTETextLookup& texts)
{
  TKelStore* store = session.GetMainStore();
  if (!store)
    return {};
  if (TTEConfigSession* s = TTEConfigSession::Of(store, false); s && s->IsApplied()) {
    s->Attach(session.Client());
    return s->Result();
  }
  TTESessionApplyResult result = TEApplyConfiguration(TEConfigResourcesFor(store->Name()), session.GetMarket(),
                                                      session.GetTransactions(), *store, options, texts);
  TTEConfigSession::Of(store)->Attach(session.Client());
  return result;
}

QStringList TablesToRefreshAfter(const QString& transaction, TKelStore* store)
{
  TTEConfigSession* s = TTEConfigSession::Of(store, false);
  return s ? s->TablesToRefreshAfter(transaction) : QStringList();
}
