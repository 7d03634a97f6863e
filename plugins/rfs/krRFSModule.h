#pragma once

// The request-for-stream plug-in's module: its own connection to the RFS service (an auxiliary connection of the
// main session with its store "RFS"), the table storage of that connection, the user's role in the service, the
// liquidity-provider state and the signal on incoming auctions, the submenu and status panel, and the actions of
// its form with their update, prepare and format handlers.

#include "krActions.h"
#include "krModules.h"
#include "krPlugins.h"
#include "krVexalJob.h"
#include "qwParams.h"

#include <QPointer>

#include <memory>

class QWidget;
class TColorItems;
class TKelBrowseAction;
class TParamsFilter;
class TRfsStorage;
class TRfsSecsTable;
class TRfsAuctionsTable;
class TRfsQuotebookTable;
class TRfsQuotesTable;
class TRfsTradesTable;
class TSignalItemSettings;
class TKelRecord;
class TKelStore;
class TKelTable;
class TTransactionValidator;
struct TKelCellStyle;
struct TKelGridCell;

class TRFSPlugin : public TPlugin
{
  Q_OBJECT
public:
  explicit TRFSPlugin(QObject* owner = nullptr) : TPlugin(owner) {}
};

class TmdlRFS : public TmdlBasePlugin, public IExtAccessManager, public IPluginStatusPanel
{
  Q_OBJECT
  Q_CLASSINFO("FormatScope.RfsIncomingAuctionsFormat", "Line")
  Q_CLASSINFO("FormatScope.RfsAllAuctionsFormat", "Line")
  Q_CLASSINFO("FormatScope.RfsMyAuctionsFormat", "Row")
  Q_CLASSINFO("FormatScope.RfsQuotesFormat", "Row")
  Q_CLASSINFO("FormatScope.RfsTradesFormat", "Row")
  Q_PROPERTY(QString SignalDescription READ SignalDescription WRITE SetSignalDescription)
public:
  enum TLQProviderState
  {
    lqUnknown,
    lqYes,
    lqNo
  };

  Q_INVOKABLE explicit TmdlRFS(QObject* owner = nullptr);
  ~TmdlRFS() override;

  void HandleBroadcast(TBroadcast& broadcast) override;

  bool ActionAccessible(const TKelContextAction* action, const QString& roleText) const override
  {
    return ServiceActionAccessible(action, roleText);
  }
  void StatusPanelDoubleClick() override;

  // Exchange staff of the service (TechAdmin, Makler, RegMakler, ObserverExch).
  bool IsRfsMakler() const { return IsServiceMakler(); }

  TRfsStorage* Storage() const { return fStorage.get(); }
  TRfsSecsTable* SecsTable() const;
  TRfsAuctionsTable* AuctionsTable() const;
  TRfsQuotebookTable* QuotebookTable() const;
  TRfsQuotesTable* QuotesTable() const;
  TRfsTradesTable* TradesTable() const;
  TSignalItemSettings* SignalAuctions() const { return fSignalAuctions.get(); }
  TLQProviderState LQProvider() const { return fLQProvider; }
  const TParamsFilter* IncomingFilter() const { return fIncomingFilter.get(); }

  // The service's transaction through the RFS connection, unvalidated (callers validate first).
  TVexalJobPtr Execute(const QString& name, const TKelParams& params, TJobDoneEvent onDone = {});
  quint64 LoadTable(const QString& name, const TKelParams& params = {}, bool complete = false,
                    TJobDoneEvent onDone = {}, int loadKind = 0)
  {
    return TmdlBasePlugin::LoadTable(name, params, complete, std::move(onDone), loadKind);
  }
  // Closes the quoting dialogs (and what they opened); their makers are told the close is agreed.
  void CloseRfsDialogs() { CloseServiceDialogs(); }

  QString SignalDescription() const { return fSignalDescription; }
  void SetSignalDescription(const QString& s) { fSignalDescription = s; }

  // ---- Form handlers.
  Q_INVOKABLE void RfsMakerUpdate(QObject* sender);
  Q_INVOKABLE void RfsWdQuotesUpdate(QObject* sender);
  Q_INVOKABLE void RfsWdOwnQuotesUpdate(QObject* sender);
  Q_INVOKABLE void RfsCancelAuctionUpdate(QObject* sender);
  Q_INVOKABLE void RfsQuotebookUpdate(QObject* sender);
  Q_INVOKABLE void RfsFirmPermsUpdate(QObject* sender);
  Q_INVOKABLE void RfsUserPermsUpdate(QObject* sender);
  Q_INVOKABLE void RfsMakerDialogPrepare(QObject* sender, IKelContext* context);
  Q_INVOKABLE void RfsActionExecute(QObject* sender, IKelContext* context);
  Q_INVOKABLE void RfsDefaultLayoutExecute(QObject* sender, IKelContext* context);
  Q_INVOKABLE void RfsIncomingAuctionsFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style);
  Q_INVOKABLE void RfsAllAuctionsFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style);
  Q_INVOKABLE void RfsMyAuctionsFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style);
  Q_INVOKABLE void RfsQuotesFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style);
  Q_INVOKABLE void RfsTradesFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style);

  // ---- Row events (public for the tests that drive them).
  void OnAuctionsRowChanged(TKelRecord& row, int reason, int moment);
  void OnUsersRowChanged(TKelRecord& row, int reason, int moment);
  void SetLQProvider(TLQProviderState state);

  // The auction id the quoting dialog about to open follows (set by the prepare step).
  static qint64 AuctionIDHint;

protected:
  void ServiceStoreCreated() override;
  void ServiceStoreReset() override;
  // The connection is up: the clock, the row handlers, the signal and its tables.
  void ServiceOpened() override;
  void ServiceTick(bool flag) override;
  // A quoting dialog closed unasked withdraws its live quote without asking the user.
  void ServiceDialogClosing(QWidget* dialog) override;

private:
  void RegisterDefaults() override;
  void UnregisterDefaults();
  void CreateSession() override;
  void FreeSession() override;
  void InsertMainMenu() override;
  void SetupSignals(bool flag);
  void LoadSignalTables();
  void InitializeDataHandlers();
  // The firm browser of the main window as the master of the service's firm windows.
  void RegisterRelations(TBroadcast& broadcast);
  void DetachObservers();
  void PrepareDrawing();
  bool SignalOn() const;
  bool AccessibleAction(const QString& name) const;
  bool IsOwn(const TKelRecord& row) const;
  bool Incoming(const TKelRecord& row) const;
  // The active browser's row when its source is one of sources and one row is possible; invalid otherwise.
  TKelRecord ActiveRow(const QStringList& sources) const;
  void ApplyColor(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style, int index) const;

  std::unique_ptr<TRfsStorage> fStorage;
  std::unique_ptr<TParamsFilter> fIncomingFilter;
  std::unique_ptr<TSignalItemSettings> fSignalAuctions;
  TLQProviderState fLQProvider = lqUnknown;
  int fIncomingAuctionsHasQuotesColors = -1, fMyAuctionsOwnColors = -1, fAllAuctionsOwnColors = -1,
      fAllAuctionsMakerColors = -1, fAllAuctionsHasQuotesColors = -1, fQuotesOwnColors = -1, fTradesOwnColors = -1;
  QString fSignalDescription;
  QList<TTransactionValidator*> fValidators;
  bool fDialogsRegistered = false;
  int fAuctionsObserver = 0;
  QPointer<TKelTable> fAuctionsTable;
  int fUsersObserver = 0;
  QPointer<TKelTable> fUsersTable;
  TRFSPlugin* fPlugin = nullptr;
};

// The module the plug-in made (null before RegisterPlugins and after it is freed).
extern TmdlRFS* mdlRFS;
