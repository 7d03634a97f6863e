#pragma once

// The terminal's main window: owns the data and action modules, the
// derived-table storage, the user and firm junction and the settlement-
// account calculators, and opens the browse windows of its actions.

#include "cuMainActions.h"
#include "cuTerminalWindow.h"
#include "krBaseMainForm.h"
#include "krLayoutSheet.h"
#include "krMMStatsModule.h"
#include "qwGrid.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <vector>

#include <functional>
#include <memory>
#include <optional>

class TAuctionActions;
class TBankAccActions;
class TBrowseOpener;
class TDealActions;
class TOrderActions;
class TPacketActions;
class TTransferActions;
class TViewActions;
class TCXStorage;
class TKelColumn;
class TKelTable;
class TMasterPeer;
class TUserFirmJunction;
class TParamsFilter;
class TBankAccGlobalFilter;
class TKelLookupCombo;
class QToolButton;
class TValidationManager;
struct TValidationWarningInfo;
class QDockWidget;

class TfmMain : public TfmBaseMain, public IMarketMakerSettings, public ITerminalWindow, public IMainActionsHost
{
  Q_OBJECT
  Q_CLASSINFO("HandlerObject.AuctionActions", "TAuctionActions")
  Q_CLASSINFO("HandlerObject.BankAccActions", "TBankAccActions")
  Q_CLASSINFO("HandlerObject.DealActions", "TDealActions")
  Q_CLASSINFO("HandlerObject.OrderActions", "TOrderActions")
  Q_CLASSINFO("HandlerObject.Packets", "TPacketActions")
  Q_CLASSINFO("HandlerObject.TransferActions", "TTransferActions")
  Q_CLASSINFO("HandlerObject.ViewActions", "TViewActions")
public:
  // Calculated-column bindings of one table (filled when the store is made).
  struct TCalculatedColumns
  {
    TfmMain* fOwner = nullptr;
    TKelColumn* cSecBoard = nullptr;
    TKelColumn* cSecCode = nullptr;
    TKelColumn* cAmount = nullptr;
    TKelColumn* cQuantity = nullptr;
    TKelColumn* cCurrCode = nullptr;
    // A required column missing raises EKelError.
    void Init(TfmMain* owner, TKelTable* table);
    // The row's AMOUNT and CURRCODE from its security; nothing without one.
    void Calculate(TKelRecord& row) const;
    bool IsBound() const { return fOwner != nullptr; }
  };

  explicit TfmMain(QWidget* parent = nullptr, TDovrManager* manager = nullptr);
  ~TfmMain() override;

  // The framework configuration before any window exists.
  static void UnitInitialization();
  // The terminal's switches and hooks of the layer; the window sets them as its form is created and puts back
  // the ones before as it goes.
  TLayerOptions TerminalOptions();
  static TfmMain* MainForm();

  // The form's create and destroy handlers.
  Q_INVOKABLE void FormCreate(QObject* sender);
  Q_INVOKABLE void FormDestroy(QObject* sender);
  // Frees every calculator in list order, then empties the list.
  void DeleteCalculators();
  // The settlement-account calculators (null before form creation).
  QList<QObject*>* Calculators() const { return fCalculators.get(); }

  Q_INVOKABLE void DefaultLayoutPageExecute(QObject* sender, IKelContext* context);
  Q_INVOKABLE void ExitExecute(QObject* sender, IKelContext* context);

  // Format handlers of the browse windows: a negative number takes the
  // "Negative" colour item; an index that moved takes "Up" or "Down". A
  // position's colour depends on its own cell alone; an index's on its row's
  // change and on the row's changed state, which ClearRowStates resets without
  // telling the grid, so that one stays unscoped.
  Q_CLASSINFO("FormatScope.PositionsFormat", "Cell")
  Q_INVOKABLE void PositionsFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style);
  Q_INVOKABLE void IndexesFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style);
  // The trading-account frame's default account of a firm on a board
  // (leaves account as it is until the account cache exists).
  void GetDefaultAccount(const QString& board, const QString& firm, QString& account);

  void RegisterToolbars() override;
  void InitializeNewForm() override;
  void OnVexalStoreReset(TDovrManager* sender, TKelStore* store) override;

  // ---- Store creation, user type, data handlers and the session.
  void OnVexalStoreCreate(TDovrManager* sender, TKelStore* store) override;
  void OnVexalUserTypeKnown(TDovrManager* sender) override;
  void InitializeDataHandlers(TDovrManager* manager, TKelStore* store) override;
  bool AdminMightTrade() const override { return true; }
  int IsBlinkingBCMessage(const QString& source, const QString& text) override;
  void BeforeSelectBoards(bool flag) override;
  void CreateValueSets(TValueSets& sets) override;
  void SetupSignals(bool flag) override;
  void LoadSignalTables() override;
  void GrantActionPermissions(const QString& name, unsigned marketTypes, bool value) override;
  void SetupActionOptions() override;
  void VexalSessionOpened() override;
  void PrepareDrawing() override;
  void VexalSessionClosed(bool byUser) override;
  void VexalConnectionClosed() override;
  void UpdateCaption(QString& caption) override;
  void ToolbarPopupPopup(QObject* sender) override;
  void ActionTreeMenuItemAdding(QObject* tree, QObject* item, QObject* parent, bool& accept) override;
  void TradeEngineReady() override;
  // PAIR_CODE and PAIR_SUFFIX of a new securities row; rows waiting for that security computed.
  void OnSecsRowChanged(TVexalMessage* message, TKelRecord& record, int reason, int moment) override;
  // The session's own firm is one of the two treasury firms.
  bool AmIFederalTreasury() const;
  // An administrator's check of the user in USERFIRMID (may end the operation silently).
  void EnsureUserFirmID(const TKelParams& params) override;
  // An administrator's USERFIRMID: the valid user of the one given, else a user of FIRMID's firm.
  void AdjustUserFirmID(TKelParams& params) override;
  TfmBaseMain& Frame() override { return *this; }
  // Short unique codes of the firms in FIRMS.FIRMCODE.
  void ComputeFirmCodes();
  // The calculated values of a row of the table of Orders, Trades, AllTrades or Negdeals.
  const TCalculatedColumns* CalculatedColumnsOf(const TKelTable* table) const;

  // IMarketMakerSettings
  TSignalItemSettings* Get_SignalMMStats() override;
  TSignalItemSettings* Get_SignalMMStatsExt() override;
  bool Get_MarketMakerFlag() override { return false; }

  // The connections of the settings; an embedded one that names no market
  // goes to the demo market (UseDemoMarketWhereNone).
  QList<TLoginConnection> GetConnections(int* current) const override;

  const QString& TrdAccOrderTypes() const { return fTrdAccOrderTypes; }
  TUserFirmJunction* BrokerJoin() const override { return fBrokerJoin.get(); }
  TCXStorage* CXStorage() const { return fCXStorage; }

  TTransferActions& TransferActions() const { return *fTransferActions; }

  // ---- Packets (TPacketActions, the window's packet unit)
  TPacketActions& PacketActions() const { return *fPacketActions; }

  // ---- Orders actions
  // The order dialog's class for an instrument type ("?" none; "W" the swap dialogs).
  QString GetOrderDialogClass(const QString& instrumentType, bool dual) const override;
  // Shows the order dialog of the parameters' security (never the dual one)
  // when its board takes orders; false when nothing was shown.
  bool ShowOrderDialog(const TKelParams& params, int mode) override;
  void EnumOrderTypes(QStringList& list, const TKelRecord& row, const IKelContext* display) override;
  TOrderActions& OrderActions() const { return *fOrderActions; }

  // The form resource of the main window.
  static QString FormResource() { return QStringLiteral(":/forms/fmMain.xml"); }

  // ---- Deals (TDealActions)
  // A completed job goes to the OTC follow-up first; the follow-up hands it back here once the deal has settled.
  void OnTransactionExecuted(QObject* sender, TVexalJob* job) override;
  static QString GetNegdealDialogClass(QChar instrumentType, qint64 orderMethods, bool dual);
  QString NegdealDialogClass(QChar instrumentType, qint64 orderMethods, bool dual) const override
  {
    return GetNegdealDialogClass(instrumentType, orderMethods, dual);
  }
  bool ShowNegdealDialog(const TKelParams& params, int mode) override;
  TDealActions& DealActions() const { return *fDealActions; }
  // ---- Views (cuMainFormViews.cpp): row handlers, grid formats and the browse actions' rules.
  // Own orders, trades and sent deals by the session user; a cancelled or
  // settled unsettled trade stays plain.
  Q_CLASSINFO("FormatScope.OrdersFormat", "Row")
  Q_CLASSINFO("FormatScope.TradesFormat", "Row")
  Q_CLASSINFO("FormatScope.SentNegdealsFormat", "Row")
  Q_INVOKABLE void OrdersFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style);
  Q_INVOKABLE void TradesFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style);
  Q_INVOKABLE void SentNegdealsFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style);
  Q_INVOKABLE void UsTradesFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style);
  // A sent deal answered by a quote shows "*" after its status; an account's order types as letters.
  Q_INVOKABLE void SentNegdealsGetText(const TKelGridCell& cell, TKelGridColumn& column, QString& text);
  Q_INVOKABLE void TrdAccGetText(const TKelGridCell& cell, TKelGridColumn& column, QString& text);
  // The options dialog's OK: the received deals follow the profile.
  void OptionsChanged(QObject* setupDialog) override;
  // Received deals show only active ones unless the profile keeps all (open windows too).
  void SetupReceivedNegdealsMode();
  // Row handlers of the session's tables (attached with the data handlers).
  void OnTradesRowChanged(TKelRecord& row, int reason, int moment);
  void OnNegdealsRowChanged(TKelRecord& row, int reason, int moment);
  void OnIndexesRowChanged(TKelRecord& row, int reason, int moment, unsigned flags);
  bool OnTradesRowRefresh() const;
  bool OnNegdealsRefresh() const;
  bool OnUsTradesRefresh() const;
  // The weighted-price board's hidden quotes: a book row per side while the trading system holds one.
  void SyncHiddenQuotes(const TKelRecord& security, int moment);
  // MYORDERS of a book row: the balance of the user's own active orders of its board, security and side (at its
  // price, unless any price); null without such orders.
  void FillOwnOrders(TKelRecord& bookRow, bool anyPrice);
  // ---- Settlement-account filter (TBankAccActions) and the firm filter's rules
  void UpdateBankAccFilter() override;
  TGlobalFilter* GetBankAccFilter() override;
  void FirmFilterChanged(QObject* sender) override;
  void DoMergeParams(TKelParam& param, bool& merged) override;
  bool FirmAcceptedForFilter(const TKelRecord& firm) override;
  // An administrator filtering on UPDUSERID is offered the users of the filtered firm and of the own firm.
  void PrepareLookupFilter(QObject* filterFrame, TKelParams& filterParams) override;
  // The technical centre's firm relations arrived: an empty firm list is built again.
  void OnFirmRelationsLoaded(QObject* sender, TVexalJob* job);
  TBankAccActions& BankAccActions() const { return *fBankAccActions; }
  // ---- Discrete auction (TAuctionActions)
  void AdminTimeConfirmPrepare(QObject* sender, IKelContext* context) override;
  TAuctionActions& AuctionActions() const { return *fAuctionActions; }
  // A message keeps its recipients only from the windows of users, firms, received deals or messages.
  void SendMsgPrepare(QObject* sender, IKelContext* context) override;

private:
  void ApplyColorDefaults();
  void AddRTDEActions();
  QDockWidget* BuildBankAccFilterWindow();
  void BuildToolbarToggles();

  TKelTable* fFirmRelationsTable = nullptr;
  QString fTrdAccOrderTypes;
  QString fSavedAllTradesCaption;
  TKelTable* fIndexesTable = nullptr;
  bool fReceivedNegdealsMode = false;
  TKelColumn* cSecsCurrCode = nullptr;
  TKelColumn* cSecsPairCode = nullptr;
  TKelColumn* cSecsPairSuffix = nullptr;
  TCalculatedColumns fOrdersColumns, fTradesColumns, fNegdealsColumns, fAllTradesColumns;
  std::unique_ptr<QList<QObject*>> fCalculators;
  TKelTable* fReportsTable = nullptr;
  std::unique_ptr<TUserFirmJunction> fBrokerJoin;
  TCXStorage* fCXStorage = nullptr;

  TAuctionActions* fAuctionActions = nullptr;
  TBankAccActions* fBankAccActions = nullptr;
  TDealActions* fDealActions = nullptr;
  TOrderActions* fOrderActions = nullptr;
  TPacketActions* fPacketActions = nullptr;
  TTransferActions* fTransferActions = nullptr;
  TViewActions* fViewActions = nullptr;
  std::unique_ptr<TBrowseOpener> fBrowseOpener;  // the actions' browse windows open here

  // The action of that name; a missing one is named once in the log.
  TKelContextAction* SessionAction(const char* name) const;
  void ConfigureJunction();
  void ApplyUserAccess();
  void ApplySwapTexts();
  void AddFirmRelations();
  void PlacePacketMenuItem();
  void AttachRowObservers(TDovrManager* manager);
  // The views' column and colour cache (cuMainFormViews.cpp).
  void PrepareViewsDrawing();
  std::vector<std::unique_ptr<TMessageObserver>> fRowObservers;
  // Rows of the calculated tables whose security has not come yet, by board and code.
  QHash<QString, QList<TKelRowHandle>> fAwaitingSecurity;
  bool fDestroyed = false;
  std::optional<TLayerOptions> fLayerOptionsBefore;  // set while this window's options are the layer's
};

extern TfmMain* fmMain;

namespace cuMainForm {
void Initialization();
void Finalization();
}  // namespace cuMainForm
