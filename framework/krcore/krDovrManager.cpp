#include "krDovrManager.h"

#include "krDialogService.h"
#include "krTEConfigSession.h"
#include "krTransValidator.h"
#include "qwData.h"

#include <QDebug>

namespace {
QPointer<TDovrManager>& MainInstance()
{
  static QPointer<TDovrManager> p;
  return p;
}
}  // namespace

TDovrManager::TDovrManager(QObject* parent, const QString& storeName)
    : QObject(parent), fStore(std::make_unique<TKelStore>(storeName)), fClient(std::make_unique<TQorClient>(storeName))
{
  fClient->SetStore(fStore.get());
  fClient->SetHooks(this);
  if (!MainInstance())
    MainInstance() = this;
}

TDovrManager::~TDovrManager()
{
  for (TAux& a : fAux)
    if (a.Client && a.Client->IsConnected())
      a.Client->Disconnect();
  fAux.clear();
  fClient->SetHooks(nullptr);
  fListeners.clear();
  fClient.reset();
  fStore.reset();
}

TDovrManager* TDovrManager::Instance() { return MainInstance(); }

void TDovrManager::SetInstance(TDovrManager* manager) { MainInstance() = manager; }

TKelTable* TDovrManager::GetTable(const QString& name) const { return fStore->FindTable(name); }

qint64 TDovrManager::GetBoardOrderMethods(const QString& board) const
{
  TKelTable* t = fStore ? fStore->FindTable(QStringLiteral("BOARDS")) : nullptr;
  if (!t || t->KeyColumns().size() != 1 || !t->FindColumn(QStringLiteral("ORDERMETHODS")))
    return 0;
  const TKelRecord r = t->FindKey({board});
  return r.IsValid() ? r.Value(QStringLiteral("ORDERMETHODS")).toLongLong() : 0;
}

void TDovrManager::AddListener(TVexalSessionListener* l)
{
  if (l && std::find(fListeners.begin(), fListeners.end(), l) == fListeners.end())
    fListeners.push_back(l);
}

void TDovrManager::RemoveListener(TVexalSessionListener* l)
{
  fListeners.erase(std::remove(fListeners.begin(), fListeners.end(), l), fListeners.end());
}

template <class F> void TDovrManager::Tell(const char* what, F&& f)
{
  // A listener that removes itself (or another) while told is safe.
  const auto listeners = fListeners;
  for (TVexalSessionListener* l : listeners) {
    if (std::find(fListeners.begin(), fListeners.end(), l) == fListeners.end())
      continue;
    Guarded(
        what, [&] { f(l); }, TQorClient::ReportCaught);
  }
}

TVexalJobPtr TDovrManager::Connect(TJobDoneEvent onDone) { return fClient->Connect(std::move(onDone)); }

void TDovrManager::Disconnect() { fClient->Disconnect(); }

quint64 TDovrManager::LoadTable(const QString& name, const TKelParams& params, bool complete, TJobDoneEvent onDone,
                                int loadKind, qint64 userRef)
{
  return fClient->LoadTable(name, params, complete, std::move(onDone), loadKind, userRef);
}

quint64 TDovrManager::LoadTableAndRefresh(const QString& name, const TKelParams& params, TJobDoneEvent onDone)
{
  return fClient->LoadTable(name, params, true, std::move(onDone), lkLive, 0, 0, jkRefresh);
}

// ---- Configuration

void TDovrManager::SetConfigurationResources(const QStringList& paths)
{
  fConfigResources = paths;
  fConfigResourcesSet = true;
}

QStringList TDovrManager::ConfigurationResources() const
{
  return fConfigResourcesSet ? fConfigResources : TEConfigResourcesFor(fStore->Name());
}

const TTESessionApplyResult* TDovrManager::ConfigurationResult() const
{
  TTEConfigSession* s = TTEConfigSession::Of(fStore.get(), false);
  return s && s->IsApplied() ? &s->Result() : nullptr;
}

// ---- Session advance

void TDovrManager::ClientMarketKnown(TQorClient*)
{
  const QStringList paths = TEPresentResources(ConfigurationResources());
  if (TTEConfigSession* s = TTEConfigSession::Of(fStore.get(), !paths.isEmpty()))
    s->Prepare(paths, fClient->Tables(), TEConfigTextLookup());
}

void TDovrManager::ClientStoreCreated(TQorClient*, TKelStore* store)
{
  // Listeners meet the store as configured: its columns, lookups and computed
  // values are there before the first rows arrive.
  if (TTEConfigSession* s = TTEConfigSession::Of(store, false); s && s->IsPrepared()) {
    const TTESessionApplyResult& r = s->Apply(fClient->Tables(), fClient->Transactions(), fConfigOptions);
    for (const TTEDiagnostic& d : r.Diagnostics)
      qDebug().noquote() << d.ToString();
    s->Attach(fClient.get());
  }
  fMarketFlags = 0;
  // The description says whether accounts are chosen: a market without them still has TRDACC (the default accounts).
  fMarketFlags |= fClient->MarketFlags() & mfTradingAccounts;
  if (fClient->FindTable(QStringLiteral("SETTLECODES")) || fClient->FindTable(QStringLiteral("SEC_SETTLECODE")))
    fMarketFlags |= mfSettleCodes;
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
  ConnectAuxiliaries();
}

void TDovrManager::ClientClosed(TQorClient*, bool byUser)
{
  // The auxiliary connections live only while the main session does.
  for (TAux& a : fAux)
    if (a.Client && a.Client->IsConnected())
      a.Client->Disconnect();
  Tell("session closed", [&](TVexalSessionListener* l) { l->VexalSessionClosed(this, byUser); });
  Tell("connection closed", [&](TVexalSessionListener* l) { l->VexalConnectionClosed(this); });
}

void TDovrManager::ClientStoreReset(TQorClient*, TKelStore* store)
{
  Tell("store reset", [&](TVexalSessionListener* l) { l->OnVexalStoreReset(this, store); });
  if (TTEConfigSession* s = TTEConfigSession::Of(store, false)) {
    s->Detach();
    s->Reset();
  }
  fMarketFlags = 0;
}

// ---- Auxiliary connections

void TDovrManager::AddAuxiliaryConnect(TQorClient* client, TKelStore* store, TQorClient* third)
{
  if (!client)
    return;
  for (const TAux& a : fAux)
    if (a.Client == client)
      return;
  if (store)
    client->SetStore(store);
  fAux.push_back({client, store, third});
  if (fClient->IsReady())
    ConnectAuxiliaries();
}

void TDovrManager::RemoveAuxiliaryConnect(TQorClient* client)
{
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

void TDovrManager::ConnectAuxiliaries()
{
  for (TAux& a : fAux) {
    if (!a.Client || a.Client->IsConnected())
      continue;
    // Same transport kind and trading system as the main session unless the
    // plug-in named its own.
    a.Client->InheritConnectParams(*fClient);
    if (a.Client->IsConnectParamsConfigured())
      a.Client->Connect();
  }
}

int TDovrManager::ValidateTransaction(QWidget* parent, const QString& transaction, TKelParams& params, unsigned mode)
{
  TValidationManager& v = ValidationManager();
  if (!v.DovrManager())
    v.SetDovrManager(this);
  QPointer<QWidget> previous = v.ParentForm();
  v.SetParentForm(parent);
  const int result = v.Validate(transaction, params, mode);
  v.SetParentForm(previous);
  return result;
}
