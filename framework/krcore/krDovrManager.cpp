/*
 * Ties a main client and its store to the rest of the program: the client's events arrive as hook
 * calls, which configure the store and then tell the listeners step by step. Auxiliary clients
 * share the main clock, have their stores configured through a smaller hook object, connect once
 * the main session is open and are disconnected when it closes. Transactions are routed by the
 * store name before a colon, and go to the main client without one. A manager built while no
 * instance is set becomes the global one, which also supplies the program's time.
 */
#include "krDovrManager.h"

#include "krDialogService.h"
#include "krNow.h"
#include "krTEConfigApply.h"
#include "krTEConfigSession.h"
#include "krTableLoads.h"
#include "krTransValidator.h"
#include "qwData.h"

#include <QDebug>
#include <QElapsedTimer>

namespace {
// Used when ClientFor finds no client, which happens only for a name with a prefix, so the colon
// is there: AUX:ORDER reports the connection AUX.
QString TextAuxiliaryNotConnected(const QString& transaction)
{
  return QStringLiteral("Not connected: no connection %1 for the transaction %2")
      .arg(transaction.left(transaction.indexOf(QLatin1Char(':'))), transaction);
}

// The QPointer turns null when the manager is destroyed, so Instance() does not return a dangling
// pointer.
QPointer<TDovrManager>& MainInstance()
{
  static QPointer<TDovrManager> p;
  return p;
}
}  // namespace

// Configures the stores of the auxiliary connections as the main one.
class TDovrManager::TAuxConfig : public IQorSessionHooks
{
public:
  explicit TAuxConfig(TDovrManager* owner) : fOwner(owner) {}
  void ClientMarketKnown(TQorClient* client) override
  {
    // The resources go by the auxiliary store's own name; a list given to
    // SetConfigurationResources applies to the main store only.
    if (TKelStore* store = client->Store())
      fOwner->PrepareConfiguration(client, store, TEConfigResourcesFor(store->Name()));
  }
  void ClientStoreCreated(TQorClient* client, TKelStore* store) override
  {
    // Applied before the signal, so that connected slots meet the configured store.
    fOwner->ApplyConfiguration(client, store);
    emit fOwner->AuxiliaryStoreCreated(client, store);
  }
  void ClientStoreReset(TQorClient*, TKelStore* store) override { ResetConfiguration(store); }
  void ClientOpened(TQorClient* client, bool) override { emit fOwner->AuxiliaryConnectionOpened(client); }

private:
  TDovrManager* fOwner;
};

TDovrManager::TDovrManager(QObject* parent, const QString& storeName)
    : QObject(parent), fStore(std::make_unique<TKelStore>(storeName)), fClient(std::make_unique<TQorClient>(storeName)),
      fAuxConfig(std::make_unique<TAuxConfig>(this))
{
  fClient->SetStore(fStore.get());
  fClient->SetHooks(this);
  // Kept in no member: it is found again through TTableLoads::Of, and the destructor deletes it.
  new TTableLoads(this);
  if (!MainInstance())
    MainInstance() = this;
  // The program's now is the main session's system time, whichever manager that is.
  SetKrNowSource([] {
    // The instance is looked up at each call rather than captured, so a change through SetInstance
    // takes effect at once. With no instance the time is an invalid QDateTime.
    TDovrManager* main = MainInstance();
    return main ? main->SystemDateTime() : QDateTime();
  });
}

// The order matters: auxiliaries are disconnected while their hooks can still reach this object
// and are unhooked afterwards. The main client loses its hooks before the listeners and the store
// go, so its own destruction does not call back into a half-dismantled manager.
TDovrManager::~TDovrManager()
{
  for (TAux& a : fAux) {
    if (a.Client && a.Client->IsConnected())
      a.Client->Disconnect();
    if (a.Client)
      a.Client->SetSessionHooks(nullptr);
  }
  fAux.clear();
  fClient->SetHooks(nullptr);
  fListeners.Clear();
  delete TTableLoads::Of(this);  // it hears the clients: it goes before them
  // The client was given a plain pointer to the store, so it goes first.
  fClient.reset();
  fStore.reset();
}

TDovrManager* TDovrManager::Instance() { return MainInstance(); }

void TDovrManager::SetInstance(TDovrManager* manager) { MainInstance() = manager; }

TKelTable* TDovrManager::GetTable(const QString& name) const { return fStore->FindTable(name); }

qint64 TDovrManager::GetBoardOrderMethods(const QString& board) const
{
  TKelTable* t = fStore ? fStore->FindTable(QStringLiteral("BOARDS")) : nullptr;
  // FindKey below gets a single value, so the table must have exactly one key column. A missing
  // table, column or board gives 0 too, which callers cannot tell from a stored 0.
  if (!t || t->KeyColumns().size() != 1 || !t->FindColumn(QStringLiteral("ORDERMETHODS")))
    return 0;
  const TKelRecord r = t->FindKey({board});
  return r.IsValid() ? r.Value(QStringLiteral("ORDERMETHODS")).toLongLong() : 0;
}

void TDovrManager::AddListener(TVexalSessionListener* l)
{
  // A listener is kept once however often it is added, so it hears each step once.
  if (!fListeners.Count([l](const auto& e) { return e.Func == l; }))
    fListeners.Add(l);
}

void TDovrManager::RemoveListener(TVexalSessionListener* l)
{
  fListeners.RemoveIf([l](const auto& e) { return e.Func == l; });
}

template <class F> void TDovrManager::Tell(const char* what, F&& f)
{
  // A listener that removes itself (or another) while told is safe; one
  // added meanwhile is told from the next step on.
  fListeners.ForEach([&](auto& e) {
    // Each call is guarded by itself rather than the whole loop, so an exception caught from one
    // listener does not keep the others from being told.
    Guarded(
        what, [&] { f(e.Func); }, TQorClient::ReportCaught);
  });
}

TVexalJobPtr TDovrManager::Connect(TJobDoneEvent onDone) { return fClient->Connect(std::move(onDone)); }

void TDovrManager::Disconnect() { fClient->Disconnect(); }

quint64 TDovrManager::LoadTable(const QString& name, const TKelParams& params, bool complete, TJobDoneEvent onDone,
                                int loadKind, qint64 userRef)
{
  return fClient->LoadTable(name, params, complete, std::move(onDone), loadKind, userRef);
}

// Dispatches messages until done() holds, and returns its value. A false result with timedOut
// unset means that the pump stopped or the manager was destroyed meanwhile. done() is tested
// first, so a condition already met returns without pumping.
bool TDovrManager::WaitUntil(const std::function<bool()>& done, int timeoutMs, bool* timedOut)
{
  // Short slices: the pump keeps dispatching until its time is up, so the
  // waiter sees its own answer soon after it lands.
  constexpr qint64 kSliceMs = 20;
  if (timedOut)
    *timedOut = false;
  const IKrClock& clock = fClient->Clock();
  const qint64 start = clock.NowMs();
  QElapsedTimer real;
  real.start();
  const QPointer<TDovrManager> self(this);
  while (!done()) {
    // On a clock that does not run the timeout would not come nearer, so real time is measured
    // instead.
    const qint64 passed = clock.Runs() ? clock.NowMs() - start : real.elapsed();
    const qint64 left = timeoutMs - passed;
    if (left <= 0) {
      if (timedOut)
        *timedOut = true;
      return done();
    }
    // With a timeout of 50 ms, 10 ms passed gives a slice of 20 and 45 ms passed a slice of 5.
    // Dispatched code may delete this manager, so self is tested before any member is used again;
    // done() must not depend on the manager being alive.
    if (!fClient->ProcessMessages(int(std::min(left, kSliceMs))) || !self)
      return done();
  }
  return true;
}

quint64 TDovrManager::LoadTableAndRefresh(const QString& name, const TKelParams& params, TJobDoneEvent onDone)
{
  return fClient->LoadTable(name, params, true, std::move(onDone), lkLive, 0, 0, jkRefresh);
}

// ---- Configuration

void TDovrManager::SetConfigurationResources(const QStringList& paths)
{
  fConfigResources = paths;
  // The flag makes an empty list a choice of its own: no resources, instead of the defaults for
  // the store name.
  fConfigResourcesSet = true;
}

QStringList TDovrManager::ConfigurationResources() const
{
  return fConfigResourcesSet ? fConfigResources : TEConfigResourcesFor(fStore->Name());
}

void TDovrManager::SetConfigurationOptions(const QString& storeName, TConfigOptionsFn options)
{
  // Names are lowered here and on lookup, so their case does not matter. An empty function removes
  // the entry.
  if (options)
    fConfigOptions.insert(storeName.toLower(), std::move(options));
  else
    fConfigOptions.remove(storeName.toLower());
}

TTEApplyOptions TDovrManager::ConfigurationOptions(const QString& storeName) const
{
  const TConfigOptionsFn f = fConfigOptions.value(storeName.toLower());
  // The function is called anew for each request, so the options reflect the moment the
  // configuration is applied.
  return f ? f() : TTEApplyOptions{};
}

const TTESessionApplyResult* TDovrManager::ConfigurationResult() const
{
  TTEConfigSession* s = TTEConfigSession::Of(fStore.get(), false);
  // Null until the configuration is applied. The result belongs to the configuration session, so
  // do not hold the pointer across a store reset.
  return s && s->IsApplied() ? &s->Result() : nullptr;
}

// ---- Session advance

void TDovrManager::PrepareConfiguration(TQorClient* client, TKelStore* store, const QStringList& resources)
{
  // The first configuration step, taken when the market is known; ApplyConfiguration follows once
  // the store is created and does nothing without it. A session is created only when some resource
  // is present, but an existing one is prepared even with an empty list.
  const QStringList paths = TEPresentResources(resources);
  if (TTEConfigSession* s = TTEConfigSession::Of(store, !paths.isEmpty()))
    s->Prepare(paths, client->Tables(), TEConfigTextLookup());
}

void TDovrManager::ApplyConfiguration(TQorClient* client, TKelStore* store)
{
  // Listeners meet the store as configured: its columns, lookups and computed
  // values are there before the first rows arrive.
  if (TTEConfigSession* s = TTEConfigSession::Of(store, false); s && s->IsPrepared()) {
    const TTESessionApplyResult& r =
        s->Apply(client->Tables(), client->Transactions(), ConfigurationOptions(store->Name()));
    for (const TTEDiagnostic& d : r.Diagnostics)
      qDebug().noquote() << d.ToString();
    // Attached only after Apply has finished; ResetConfiguration undoes this in reverse, detaching
    // before it resets.
    s->Attach(client);
  }
}

void TDovrManager::ResetConfiguration(TKelStore* store)
{
  if (TTEConfigSession* s = TTEConfigSession::Of(store, false)) {
    s->Detach();
    s->Reset();
  }
  // What the configuration said of the store's tables and transactions (lookups, coded values, the formatters
  // installed on the transactions) is the session's: the next store gets its own, made afresh.
  delete TTEStoreCatalog::Of(store, false);
}

void TDovrManager::ClientMarketKnown(TQorClient*)
{
  PrepareConfiguration(fClient.get(), fStore.get(), ConfigurationResources());
}

void TDovrManager::ClientStoreCreated(TQorClient*, TKelStore* store)
{
  ApplyConfiguration(fClient.get(), store);
  // Rebuilt from zero for each store and before the listeners are told, so their callbacks read
  // the flags of the new market.
  fMarketFlags = 0;
  // The description says whether accounts are chosen: a market without them still has TRDACC (the default accounts).
  fMarketFlags |= fClient->MarketFlags() & mfTradingAccounts;
  if (fClient->FindTable(QStringLiteral("SETTLECODES")) || fClient->FindTable(QStringLiteral("SEC_SETTLECODE")))
    fMarketFlags |= mfSettleCodes;
  // One step reaches the listeners as a group before the next begins, so in a later step a
  // listener can build on what others did in an earlier one.
  Tell("store created", [&](TVexalSessionListener* l) { l->OnVexalStoreCreate(this, store); });
  Tell("user type known", [&](TVexalSessionListener* l) { l->OnVexalUserTypeKnown(this); });
  Tell("data handlers", [&](TVexalSessionListener* l) { l->InitializeDataHandlers(this, store); });
  Tell("value sets", [&](TVexalSessionListener* l) { l->CreateValueSets(this); });
  Tell("board selection", [&](TVexalSessionListener* l) { l->SelectBoards(this); });
}

void TDovrManager::ClientStarting(TQorClient*, bool) {}

void TDovrManager::ClientOpened(TQorClient*, bool resumed)
{
  Tell("session opened", [&](TVexalSessionListener* l) { l->VexalSessionOpened(this); });
  Tell("trade engine ready", [&](TVexalSessionListener* l) { l->TradeEngineReady(this); });
  Tell("signals", [&](TVexalSessionListener* l) { l->SetupSignals(this, resumed); });
  Tell("permissions", [&](TVexalSessionListener* l) { l->GrantActionPermissions(this); });
  // Comes after the listeners, so an auxiliary that one of them added during these steps is
  // covered as well.
  ConnectAuxiliaries();
}

void TDovrManager::ClientClosed(TQorClient*, bool byUser)
{
  // One ordered end: what is kept of the session is taken while its rows (and its auxiliaries' rows) are alive,
  // then the auxiliary connections go (they live only while the main session does), then the session is told
  // closed; the store is reset after this returns.
  Tell("session closing", [&](TVexalSessionListener* l) { l->VexalSessionClosing(this, byUser); });
  for (TAux& a : fAux)
    if (a.Client && a.Client->IsConnected())
      a.Client->Disconnect();
  Tell("session closed", [&](TVexalSessionListener* l) { l->VexalSessionClosed(this, byUser); });
  Tell("connection closed", [&](TVexalSessionListener* l) { l->VexalConnectionClosed(this); });
}

void TDovrManager::ClientStoreReset(TQorClient*, TKelStore* store)
{
  // Told before the reset, so listeners still find the configuration and the market flags in
  // place.
  Tell("store reset", [&](TVexalSessionListener* l) { l->OnVexalStoreReset(this, store); });
  ResetConfiguration(store);
  fMarketFlags = 0;
}

// ---- Auxiliary connections

void TDovrManager::AddAuxiliaryConnect(TQorClient* client, TKelStore* store, TQorClient* third)
{
  if (!client)
    return;
  // Adding a client again changes nothing: the store and third client of the first call stay.
  for (const TAux& a : fAux)
    if (a.Client == client)
      return;
  if (store)
    client->SetStore(store);
  // One clock for the session and its auxiliaries: their system times move together.
  client->SetClock(&fClient->Clock());
  client->SetSessionHooks(fAuxConfig.get());
  fAux.push_back({client, store, third});
  if (TTableLoads* loads = TTableLoads::Of(this))
    loads->Listen(client);
  // With the main session already open no ClientOpened will follow for this client, so it is
  // connected now; otherwise it waits for that event.
  if (fClient->IsReady())
    ConnectAuxiliaries();
}

// Unhooks and forgets the client without disconnecting it. Entries whose client has been destroyed
// go in the same sweep, so a null client clears out just those.
void TDovrManager::RemoveAuxiliaryConnect(TQorClient* client)
{
  if (client)
    client->SetSessionHooks(nullptr);
  fAux.erase(std::remove_if(fAux.begin(), fAux.end(), [&](const TAux& a) { return !a.Client || a.Client == client; }),
             fAux.end());
}

QList<TQorClient*> TDovrManager::AuxiliaryConnects() const
{
  QList<TQorClient*> out;
  for (const TAux& a : fAux)
    if (a.Client)
      out << a.Client.data();
  return out;
}

TQorClient* TDovrManager::AuxiliaryClient(const QString& storeName) const
{
  // Clients without a store are passed over. If two stores share a name, the client added first is
  // taken.
  for (const TAux& a : fAux)
    if (a.Client && a.Client->Store() && a.Client->Store()->Name().compare(storeName, Qt::CaseInsensitive) == 0)
      return a.Client.data();
  return nullptr;
}

TQorClient* TDovrManager::StoreClient(const QString& storeName) const
{
  if (storeName.isEmpty() || storeName.compare(fStore->Name(), Qt::CaseInsensitive) == 0)
    return fClient.get();
  return AuxiliaryClient(storeName);
}

bool TDovrManager::HasTable(const QString& storeName, const QString& table) const
{
  const TQorClient* c = StoreClient(storeName);
  // Either source is enough: a table the client knows, or one present in its store.
  return c && (c->FindTable(table) || (c->Store() && c->Store()->FindTable(table)));
}

bool TDovrManager::HasTransaction(const QString& transaction) const
{
  QString sent;
  const TQorClient* c = ClientFor(transaction, &sent);
  return c && c->FindTransaction(sent);
}

// AUX:ORDER goes to the auxiliary with the store AUX as ORDER, and A:B:C to A as B:C. A leading
// colon is no prefix, so :ORDER goes whole to the main client. Prefixes are sought among the
// auxiliaries only, and sentName is filled even when null is returned, as the refusals below use
// it.
TQorClient* TDovrManager::ClientFor(const QString& transaction, QString* sentName) const
{
  const qsizetype colon = transaction.indexOf(QLatin1Char(':'));
  if (sentName)
    *sentName = colon > 0 ? transaction.mid(colon + 1) : transaction;
  if (colon <= 0)
    return fClient.get();
  return AuxiliaryClient(transaction.left(colon));
}

TVexalJobPtr TDovrManager::Execute(const QString& name, const TKelParams& params, TJobDoneEvent onDone, qint64 userRef,
                                   unsigned options)
{
  QString sent;
  if (TQorClient* c = ClientFor(name, &sent))
    return c->Execute(sent, params, std::move(onDone), userRef, options);
  // Without a matching auxiliary the main client makes the refusal, so the caller still gets a
  // job, and onDone and userRef go with it. An auxiliary that is known but not connected answers
  // through its own Execute instead.
  return fClient->Refuse(sent, params, rcNotConnected, TextAuxiliaryNotConnected(name), std::move(onDone), userRef,
                         options);
}

TVexalJobPtr TDovrManager::ExecuteAndWait(const QString& name, const TKelParams& params, int timeoutMs,
                                          unsigned options)
{
  QString sent;
  if (TQorClient* c = ClientFor(name, &sent))
    return c->ExecuteAndWait(sent, params, timeoutMs, options);
  // joWaited is added here because this path bypasses the client's ExecuteAndWait.
  return fClient->Refuse(sent, params, rcNotConnected, TextAuxiliaryNotConnected(name), {}, 0, options | joWaited);
}

void TDovrManager::ConnectAuxiliaries()
{
  for (TAux& a : fAux) {
    // Connected clients are skipped, so this can run again each time an auxiliary is added.
    if (!a.Client || a.Client->IsConnected())
      continue;
    // Same transport kind and trading system as the main session unless the
    // plug-in named its own.
    a.Client->InheritConnectParams(*fClient);
    // A client with neither its own nor inherited parameters stays unconnected.
    if (a.Client->IsConnectParamsConfigured())
      a.Client->Connect();
  }
}

int TDovrManager::ValidateTransaction(QWidget* parent, const QString& transaction, TKelParams& params, unsigned mode)
{
  TValidationManager& v = ValidationManager();
  // A manager set earlier is kept; this one only fills the gap.
  if (!v.DovrManager())
    v.SetDovrManager(this);
  // The validation manager outlives this call, so its parent form is put back afterwards and an
  // outer validation keeps its own. The QPointer guards against that form being destroyed while
  // Validate runs: null is restored then.
  QPointer<QWidget> previous = v.ParentForm();
  v.SetParentForm(parent);
  const int result = v.Validate(transaction, params, mode);
  v.SetParentForm(previous);
  return result;
}
