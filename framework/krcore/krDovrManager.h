#pragma once

// The session facade: the main session with the trading system (its gateway
// client, its store "TE", who the user is, the market) and the auxiliary
// connections that plug-ins open beside it.

#include "krConsts.h"
#include "krLayerOptions.h"
#include "krListeners.h"
#include "krQorClient.h"
#include "krTEConfigApply.h"
#include "krVexalJob.h"
#include "krVexalMessage.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

class TDovrManager;
class TKelStore;
class TKelTable;

// What the main-window base hears as the session advances, in this order on
// the way up: store created, user type known, data handlers, value sets,
// board selection, session opened, trade engine ready, signals, permissions;
// on the way down: session closed, connection closed, store reset.
//
// The first five come once per store; a reconnection that keeps the store
// starts at session opened.
class TVexalSessionListener
{
public:
  // Every member has an empty default: a listener overrides what it needs.
  virtual ~TVexalSessionListener() = default;
  virtual void OnVexalStoreCreate(TDovrManager* sender, TKelStore* store) {}
  virtual void OnVexalUserTypeKnown(TDovrManager* sender) {}
  virtual void InitializeDataHandlers(TDovrManager* sender, TKelStore* store) {}
  virtual void CreateValueSets(TDovrManager* sender) {}
  virtual void SelectBoards(TDovrManager* sender) {}
  virtual void VexalSessionOpened(TDovrManager* sender) {}
  virtual void TradeEngineReady(TDovrManager* sender) {}
  // flag: true on a reconnection (the signals of the kept store are set up again).
  virtual void SetupSignals(TDovrManager* sender, bool flag) {}
  virtual void GrantActionPermissions(TDovrManager* sender) {}
  // The session ends: its rows and its auxiliary connections are still there (what must be kept of them is
  // taken now); byUser as below.
  virtual void VexalSessionClosing(TDovrManager* sender, bool byUser) {}
  // byUser: the user closed the session (else the trading system or the line did).
  virtual void VexalSessionClosed(TDovrManager* sender, bool byUser) {}
  virtual void VexalConnectionClosed(TDovrManager* sender) {}
  virtual void OnVexalStoreReset(TDovrManager* sender, TKelStore* store) {}
};

class TDovrManager : public QObject, private IQorSessionHooks
{
  Q_OBJECT
public:
  explicit TDovrManager(QObject* parent = nullptr, const QString& storeName = QStringLiteral("TE"));
  ~TDovrManager() override;

  // The main session: the first manager made (or the one set), until it dies.
  static TDovrManager* Instance();
  static void SetInstance(TDovrManager* manager);
  // The process's switches and hooks of the layer (krLayerOptions.h): set by the terminal's main window, read
  // here by every part of the layer and the terminal.
  static const TLayerOptions& LayerOptions();
  static void SetLayerOptions(TLayerOptions options);

  TQorClient* Client() const { return fClient.get(); }
  TKelStore* GetMainStore() const { return fStore.get(); }
  TKelTable* GetTable(const QString& name) const;
  // ORDERMETHODS of the board's BOARDS row (0 when the store has none).
  qint64 GetBoardOrderMethods(const QString& board) const;

  void AddListener(TVexalSessionListener* l);
  void RemoveListener(TVexalSessionListener* l);

  // Finished jobs of the main client (see TQorClient::AddJobDoneListener).
  int AddJobDoneListener(TQorClient::TJobEvent listener, QObject* context = nullptr)
  {
    return fClient->AddJobDoneListener(std::move(listener), context);
  }
  void RemoveJobDoneListener(int token) { fClient->RemoveJobDoneListener(token); }

  // ---- Trading-engine configuration of the main store, applied when the
  // store is made: what shapes the tables once the market is known, the rest
  // before the listeners hear of the new store. The resources default to those
  // registered for the store's name (TEConfigResourcesFor); the ones that do
  // not exist are passed over, and with none the store stays as the gateway
  // describes it. An empty list set here switches the configuration off.
  void SetConfigurationResources(const QStringList& paths);
  QStringList ConfigurationResources() const;
  // The options of one store's configuration (the main one or an auxiliary one, by name), asked each time its
  // store is made: after the login, so they may read the user's role. A store without them gets the defaults.
  using TConfigOptionsFn = std::function<TTEApplyOptions()>;
  void SetConfigurationOptions(const QString& storeName, TConfigOptionsFn options);
  TTEApplyOptions ConfigurationOptions(const QString& storeName) const;
  // The result of the last application; nullptr when none was applied.
  const TTESessionApplyResult* ConfigurationResult() const;

  // ---- Connection.
  void SetConnectParam(const QString& name, const QVariant& value) { fClient->SetConnectParam(name, value); }
  QVariant ConnectParam(const QString& name) const { return fClient->ConnectParam(name); }
  TVexalJobPtr Connect(TJobDoneEvent onDone = {});
  void Disconnect();
  int GetState() const { return fClient->GetState(); }
  bool IsConnected() const { return fClient->IsReady(); }

  // ---- Who and where.
  QString GetFirmID() const { return fClient->FirmID(); }
  QString GetUserID() const { return fClient->UserID(); }
  QString GetUserName() const { return fClient->UserName(); }
  // Runs the session's validators of the transaction, their warnings over
  // parent; kValidationAccepted (6) lets it go.
  int ValidateTransaction(QWidget* parent, const QString& transaction, TKelParams& params, unsigned mode);
  // The user's type (role) as the trading system names it; empty before it is known.
  QString GetUserType() const { return fClient->UserRole(); }
  unsigned GetMarketType() const { return fMarketType; }
  void SetMarketType(unsigned types) { fMarketType = types; }
  bool HasMarketType(unsigned t) const { return (fMarketType & t) != 0; }
  unsigned GetMarketFlags() const { return fMarketFlags; }
  bool HasMarketFlag(unsigned f) const { return (fMarketFlags & f) != 0; }
  QDate TradeSessionDate() const { return fClient->TradeDate(); }
  QDateTime SystemDateTime() const { return fClient->SystemDateTime(); }

  // ---- Market description.
  TVexalList& GetMarket() { return fClient->Tables(); }
  TVexalList& GetTransactions() { return fClient->Transactions(); }

  // ---- Work.
  quint64 LoadTable(const QString& name, const TKelParams& params = {}, bool complete = false,
                    TJobDoneEvent onDone = {}, int loadKind = lkLive, qint64 userRef = 0);
  // A live load whose rows are applied before its completion, so the views
  // are current when the callback runs.
  quint64 LoadTableAndRefresh(const QString& name, const TKelParams& params = {}, TJobDoneEvent onDone = {});
  int RefreshCount(int messageId) const { return fClient->RefreshCount(messageId); }
  bool LargeRefresh(int messageId) const { return fClient->LargeRefresh(messageId); }
  // A name "STORE:NAME" whose prefix names an auxiliary connection's store (any case) goes as NAME through that
  // connection; an unknown prefix, or a connection that is not up, fails "not connected" and never reaches the
  // main session. Other names go to the main session.
  TVexalJobPtr Execute(const QString& name, const TKelParams& params, TJobDoneEvent onDone = {}, qint64 userRef = 0,
                       unsigned options = 0);
  TVexalJobPtr ExecuteAndWait(const QString& name, const TKelParams& params, int timeoutMs = kDefaultWaitTimeoutMs,
                              unsigned options = 0);
  // The client a transaction name goes through and the name it goes as; nullptr for an unknown prefix.
  TQorClient* ClientFor(const QString& transaction, QString* sentName = nullptr) const;
  // The auxiliary connection of a store by name (any case); nullptr when none.
  TQorClient* AuxiliaryClient(const QString& storeName) const;
  // The client of a store by name: the main session's for an empty name or its own store's, else the auxiliary
  // connection's (nullptr when none). Actions with a Store load, open and test their presence through it.
  TQorClient* StoreClient(const QString& storeName) const;
  // Whether the connection of the store describes the table (or the store has it), and whether the
  // connection a transaction name goes through (ClientFor) describes it.
  bool HasTable(const QString& storeName, const QString& table) const;
  bool HasTransaction(const QString& transaction) const;

signals:
  // An auxiliary connection's store was made and configured (its actions may be present now).
  void AuxiliaryStoreCreated(TQorClient* client, TKelStore* store);
  // An auxiliary connection's session is up (its tables load from now on).
  void AuxiliaryConnectionOpened(TQorClient* client);

public:
  bool ProcessMessages(int timeoutMs) { return fClient->ProcessMessages(timeoutMs); }
  // Pumps the gateway until done() or until timeoutMs have passed on the
  // session's clock (real time on a clock that moves only when advanced:
  // nothing advances it while this blocks). False when the time ran out first
  // (timedOut then says so) or nothing more could arrive.
  bool WaitUntil(const std::function<bool()>& done, int timeoutMs, bool* timedOut = nullptr);

  // ---- Auxiliary connections: a client with its own store ("RFS", "ALGO")
  // that connects when the main session is up and closes with it. The caller
  // keeps ownership of both and removes the connection before freeing them.
  // The store is configured as the main one is, from the resources registered
  // for its name (TEConfigResourcesFor), with the refresh after a transaction's
  // AffectedTables on its own client.
  void AddAuxiliaryConnect(TQorClient* client, TKelStore* store, TQorClient* third = nullptr);
  void RemoveAuxiliaryConnect(TQorClient* client);
  QList<TQorClient*> AuxiliaryConnects() const;

private:
  void ClientMarketKnown(TQorClient* client) override;
  void ClientStoreCreated(TQorClient* client, TKelStore* store) override;
  void ClientStarting(TQorClient* client, bool resumed) override;
  void ClientOpened(TQorClient* client, bool resumed) override;
  void ClientClosed(TQorClient* client, bool byUser) override;
  void ClientStoreReset(TQorClient* client, TKelStore* store) override;

  template <class F> void Tell(const char* what, F&& f);
  void ConnectAuxiliaries();
  // One configuration path for the main store and the auxiliary ones (each by its own resources).
  void PrepareConfiguration(TQorClient* client, TKelStore* store, const QStringList& resources);
  void ApplyConfiguration(TQorClient* client, TKelStore* store);
  static void ResetConfiguration(TKelStore* store);
  class TAuxConfig;

  std::unique_ptr<TKelStore> fStore;
  std::unique_ptr<TQorClient> fClient;
  TKrListeners<TVexalSessionListener*> fListeners;
  unsigned fMarketType = 0;
  unsigned fMarketFlags = 0;
  struct TAux
  {
    QPointer<TQorClient> Client;
    QPointer<TKelStore> Store;
    QPointer<TQorClient> Third;
  };
  std::vector<TAux> fAux;
  QStringList fConfigResources;
  bool fConfigResourcesSet = false;
  QHash<QString, TConfigOptionsFn> fConfigOptions;  // lower-case store name
  std::unique_ptr<TAuxConfig> fAuxConfig;
};
