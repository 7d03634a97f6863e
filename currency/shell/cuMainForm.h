#pragma once

// The terminal's main window: owns the data and action modules, the
// derived-table storage, the user and firm junction and the settlement-
// account calculators, and opens the browse windows of its actions.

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

class TBrowseOpener;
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

class TfmMain : public TfmBaseMain, public IMarketMakerSettings
{
  Q_OBJECT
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
  void EnsureUserFirmID(const TKelParams& params);
  // An administrator's USERFIRMID: the valid user of the one given, else a user of FIRMID's firm.
  void AdjustUserFirmID(TKelParams& params);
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
  TUserFirmJunction* BrokerJoin() const { return fBrokerJoin.get(); }
  TCXStorage* CXStorage() const { return fCXStorage; }

  // ---- Transfers actions
  Q_INVOKABLE void TransferUpdate(TKelContextAction* sender);
  Q_INVOKABLE void TransferExecute(QObject* sender, IKelContext* context);
  Q_INVOKABLE void TransferComplexExecute(QObject* sender, IKelContext* context);
  Q_INVOKABLE void TransferInfoUpdate(TKelContextAction* sender);
  Q_INVOKABLE void TransferInfoExecute(QObject* sender, IKelContext* context);
  Q_INVOKABLE void RiskTransferExecute(QObject* sender, IKelContext* context);
  Q_INVOKABLE void PriceLimitsUpdate(TKelContextAction* sender);
  Q_INVOKABLE void PriceLimitsExecute(QObject* sender, IKelContext* context);
  Q_INVOKABLE void TradeInfoUpdate(TKelContextAction* sender);
  Q_INVOKABLE void TradeInfoExecute(QObject* sender, IKelContext* context);
  // Completion of the one-row load of TradeInfo: the order information or why there is none.
  void OnOrderInfoLoaded(QObject* sender, TVexalJob* job);
  Q_INVOKABLE void TransferCopyUpdate(TKelContextAction* sender);
  Q_INVOKABLE void TransferCopyPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void TransferCopyExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void TransferWdUpdate(TKelContextAction* sender);
  Q_INVOKABLE void TransferWdExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void TransferOrdersPrepare(TKelContextAction* sender, IKelContext* context);
  // The transfer order OrderNo when its side is buySell and its six fields
  // match the context's parameters (or the row); none otherwise.
  TKelRecord CompareSecTransfers(qint64 orderNo, QChar buySell, IKelContext* context);
  TKelRecord CompareSecTransfers(qint64 orderNo, QChar buySell, const TKelRecord& row);
  // The counterpart order of a transfer order through their trades (the two
  // trades lie next to each other); cpTrade is the counterpart's trade.
  TKelRecord FindCpSecTransfer(qint64 orderNo, TKelRecord& cpTrade);
  // ---- end of Transfers actions

  // ---- Packets
  void GetOrderPackets(TOrderPacketManager* manager) override;
  TOrderPacket* PacketForRow(TOrderPacketManager& packets, IKelContext* browser, const TKelRecord& row) override;
  // The collateral the packets' rows need: the calculator of the row's firm
  // and settlement account (the filters win), once that firm's trading
  // accounts are loaded; shown modally and freed when it closes.
  void CalculateOrderPacketProvision(const TKelRecord& row) override;
  // The deal kind by the row's security (a swap's own kind).
  TOrderPacket* AcceptPacketFor(TOrderPacketManager& packets, const TKelRecord& row) override;
  void ReadyToCalculateOrderPacketProvision(QObject* sender, TVexalJob* job);
  // Turns liquidation netting on or off for the member of the context (FIRMID); the caption follows.
  Q_INVOKABLE void LiqNettingExecute(QObject* sender, IKelContext* context);
  // The own firm's partners, on the board of the current row.
  Q_INVOKABLE void PartnersExecute(QObject* sender, IKelContext* context);
  Q_INVOKABLE void SaveToPacketUpdate(TKelContextAction* sender);
  Q_INVOKABLE void SaveToPacketPrepare(TKelContextAction* sender, IKelContext* context);

  // ---- Orders actions
  // The order dialog's class for an instrument type ("?" none; "W" the swap dialogs).
  QString GetOrderDialogClass(const QString& instrumentType, bool dual) const;
  // Shows the order dialog of the parameters' security (never the dual one)
  // when its board takes orders; false when nothing was shown.
  bool ShowOrderDialog(const TKelParams& params, int mode);
  void EnumOrderTypes(QStringList& list, const TKelRecord& row, const IKelContext* display) override;
  int OnParameterValidationWarning(TValidationManager* sender, TValidationWarningInfo& info);
  // PAIR_CODE and PAIR_SUFFIX of a new securities row.
  static QString PairCodeOf(const QString& face, const QString& currency);
  static QString PairSuffixOf(const QString& code, const QString& face, const QString& currency);
  Q_INVOKABLE void OrderExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void OrderBuyUpdate(TKelContextAction* sender);
  Q_INVOKABLE void OrderFromToolbarUpdate(TKelContextAction* sender);
  Q_INVOKABLE void WdOrdersUpdate(TKelContextAction* sender);
  Q_INVOKABLE void WdOrdersPktUpdate(TKelContextAction* sender);
  Q_INVOKABLE void WdOrdersConditionUpdate(TKelContextAction* sender);
  Q_INVOKABLE void WdOrdersOBUpdate(TKelContextAction* sender);
  Q_INVOKABLE void WdOrdersAllUpdate(TKelContextAction* sender);
  Q_INVOKABLE void EditOrderUpdate(TKelContextAction* sender);
  Q_INVOKABLE void CopyOrderUpdate(TKelContextAction* sender);
  Q_INVOKABLE void WdOrdersPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void WdOrdersExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void WdOrdersPktExecute(TKelContextAction* sender, IKelContext* context);
  // The own-trader preparation of WdOrdersOwn, WdOrdersCondition and WdOrdersOB.
  Q_INVOKABLE void WdOrdersTraderPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void WdOrdersOwnExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void WdOrdersAllExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void WdOrdersConditionExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void CopyOrderPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void CopyOrderExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void EditOrderExecute(TKelContextAction* sender, IKelContext* context);
  void OnOrderWithdrawnForEditing(QObject* sender, TVexalJob* job);
  bool QueryOneOrderForEditing(const TKelParams& params);
  void OneOrderLoadedForEditing(QObject* sender, TVexalJob* job);
  // Close on success from the profile and the quantity warning (store null: removed).
  void InstallOrderHooks(TKelStore* store);
  void OrdersSessionClosed();

  // The form resource of the main window.
  static QString FormResource() { return QStringLiteral(":/forms/fmMain.xml"); }

  // ---- Deals actions
  // A completed job goes to the OTC follow-up first; the follow-up hands it back here once the deal has settled.
  void OnTransactionExecuted(QObject* sender, TVexalJob* job) override;
  // The negotiated-deal dialog class of an instrument type ('W' swap) on a board of the entry methods; empty when
  // the board takes no deals or the type is unknown ('?').
  static QString GetNegdealDialogClass(QChar instrumentType, qint64 orderMethods, bool dual);
  // Shows the deal dialog the parameters' security asks for (mode 0 new or copy, 1 re-entry after a withdrawal,
  // 2 accept, 3 counterparty edit); false when no dialog suits.
  bool ShowNegdealDialog(const TKelParams& params, int mode);
  // Drops BASEPRICE when empty or equal to the security's own.
  void PrepareBasePrice(TKelParams& params) const;
  // The own firm is the central bank and the user no administrator.
  Q_INVOKABLE void NegdealFromToolbarUpdate(TKelContextAction* sender);
  Q_INVOKABLE void NegdealBuyUpdate(TKelContextAction* sender);
  Q_INVOKABLE void NegdealEditUpdate(TKelContextAction* sender);
  Q_INVOKABLE void NegdealCopyUpdate(TKelContextAction* sender);
  Q_INVOKABLE void NegdealWdUpdate(TKelContextAction* sender);
  Q_INVOKABLE void NegdealWdOwnUpdate(TKelContextAction* sender);
  Q_INVOKABLE void NegdealWdSentUpdate(TKelContextAction* sender);
  Q_INVOKABLE void NegdealAcceptUpdate(TKelContextAction* sender);
  // Marked received deals, then the central-bank auction rule.
  Q_INVOKABLE void AcceptPacketUpdate(TKelContextAction* sender);
  Q_INVOKABLE void AuctionPacketUpdate(TKelContextAction* sender);
  Q_INVOKABLE void AuctionPacketExecute(QObject* sender, IKelContext* context);
  Q_INVOKABLE void NegdealRejectConditionUpdate(TKelContextAction* sender);
  Q_INVOKABLE void NegdealbookAcceptUpdate(TKelContextAction* sender);
  Q_INVOKABLE void NegdealWdNBUpdate(TKelContextAction* sender);
  Q_INVOKABLE void NegdealWdPktUpdate(TKelContextAction* sender);
  Q_INVOKABLE void NegdealRejectPktUpdate(TKelContextAction* sender);
  Q_INVOKABLE void NegdealbookUpdate(TKelContextAction* sender);
  // Actions that only open a dialog are offered once the dialog class is there.
  Q_INVOKABLE void NegdealDialogUpdate(TKelContextAction* sender);
  Q_INVOKABLE void NegdealExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealComplexExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealSwapComplexExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealComplexCPExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealSwapComplexCPExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealCopyPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealEditExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealCopyExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealAcceptPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealAcceptExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealCpEditExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealbookAcceptExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealWdPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealRejectPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealWdExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealRejectExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealWdConditionPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealWdConditionExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealWdOwnPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealWdNBPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealWdOwnExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealWdSentExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealWdPktExecute(TKelContextAction* sender, IKelContext* context);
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
  Q_INVOKABLE void OrderbookUpdate(TKelContextAction* sender);
  Q_INVOKABLE void SecOrdersUpdate(TKelContextAction* sender);
  Q_INVOKABLE void SecTradesUpdate(TKelContextAction* sender);
  Q_INVOKABLE void SecPosUpdate(TKelContextAction* sender);
  Q_INVOKABLE void FirmSecPosUpdate(TKelContextAction* sender);
  Q_INVOKABLE void FirmPositionsUpdate(TKelContextAction* sender);
  Q_INVOKABLE void FirmUsersUpdate(TKelContextAction* sender);
  Q_INVOKABLE void RiskFirmUsersUpdate(TKelContextAction* sender);
  Q_INVOKABLE void UserPermsUpdate(TKelContextAction* sender);
  Q_INVOKABLE void SettleCodesUpdate(TKelContextAction* sender);
  Q_INVOKABLE void _TrdAccInfoUpdate(TKelContextAction* sender);
  Q_INVOKABLE void UserCashPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void UsTradesPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void SecUniqExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void _TrdAccInfoExecute(TKelContextAction* sender, IKelContext* context);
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
  // ---- Settlement-account filter (cuMainFormBankAcc.cpp)
  // The filter's master, its 36 peers and the lookup over the accounts, made at each session start.
  void SetupBankAccFiltering();
  void UpdateBankAccFilter() override;
  TGlobalFilter* GetBankAccFilter() override;
  void FirmFilterChanged(QObject* sender) override;
  // "%BANKACCID" (any case) of an action takes the applied filter's account.
  void DoMergeParams(TKelParam& param, bool& merged) override;
  bool FirmAcceptedForFilter(const TKelRecord& firm) override;
  // An administrator filtering on UPDUSERID is offered the users of the filtered firm and of the own firm.
  void PrepareLookupFilter(QObject* filterFrame, TKelParams& filterParams) override;
  // The technical centre's firm relations arrived: an empty firm list is built again.
  void OnFirmRelationsLoaded(QObject* sender, TVexalJob* job);
  Q_INVOKABLE void FilterByBankAccUpdate(TKelContextAction* sender);
  Q_INVOKABLE void FilterByBankAccExecute(TKelContextAction* sender, IKelContext* context);
  void BankAccLowerLevelClick();
  void BankAccFilterChanged();
  bool FilterBankAccList(const TKelRecord& row) const;
  TKelLookupCombo* BankAccLookup() const;
  QToolButton* BankAccApply() const;
  QToolButton* BankAccLowerLevel() const;
  // ---- Discrete auction (cuMainFormActions.cpp)
  // USDRUB_DIS of XOMB trades in its auction (TRADINGSTATUS 'I').
  bool DiscreteAuctionInProgress() const;
  // The trading schedule's first event of that type and status (TYPE, STATUS of TRADETIME); none when absent.
  TKelRecord FindTradeTimeEvent(QChar type, QChar status) const;
  Q_INVOKABLE void AdminStartDAUpdate(TKelContextAction* sender);
  Q_INVOKABLE void AdminConfirmDAUpdate(TKelContextAction* sender);
  Q_INVOKABLE void AdminConfirmDAPrepare(TKelContextAction* sender, IKelContext* context);
  // The discrete auction's confirmation sends the announced time as the system gave it, not as the user's.
  void AdminTimeConfirmPrepare(QObject* sender, IKelContext* context) override;
  // A message keeps its recipients only from the windows of users, firms, received deals or messages.
  void SendMsgPrepare(QObject* sender, IKelContext* context) override;
  // A start the trading system cancelled for want of confirmation is told once, after the change.
  void OnTradeTimeRowChanged(TKelRecord& row, int reason, int moment);
  void DiscreteAuctionCancelled();
  Q_INVOKABLE void ReceivedNegdealsPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void SentNegdealsPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealbookPrepare(TKelContextAction* sender, IKelContext* context);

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
  TMasterPeer* fBankAccMaster = nullptr;
  TBankAccGlobalFilter* fBankAccFilter = nullptr;
  QString fProvisionAccount;  // the trading account of the packet row whose collateral is asked
  QString fSavedFilterByBankAccCaption;
  std::unique_ptr<TParamsFilter> fBankAccFilterParams;
  bool fInLowerLevelClick = false;  // the lower level's own switch of the firm filter keeps it pressed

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

// The counterparty parameter name of a deal: empty becomes "to all"; a set one (the central counterparty, or any
// when force) becomes "to all" on a board that shows deals to every firm ($40000) and is not OTC.
void EnsureCounterPartyFirm(TKelParams& params, const QString& name, bool force);

namespace cuMainForm {
void Initialization();
void Finalization();
}  // namespace cuMainForm

// The transfer, withdrawal-by-condition and information dialogs and frames,
// and the transaction kinds of transfers.
namespace cuMainFormTransfers {
void Initialization();
void Finalization();
}  // namespace cuMainFormTransfers
