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

class TBrowseOpener;
class TCXStorage;
class TKelColumn;
class TKelTable;
class TMasterPeer;
class TUserFirmJunction;
class TKelParamsFilter;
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
  // "Negative" colour item; an index that moved takes "Up" or "Down".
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
  bool IsAdministrator() const override;
  int IsBlinkingBCMessage(const QString& source, const QString& text) override;
  void BeforeSelectBoards(bool flag) override;
  void CreateValueSets(TValueSets& sets) override;
  void SetupSignals(bool flag) override;
  void LoadSignalTables() override;
  void GrantActionPermissions(const QString& name, unsigned marketTypes, bool value) override;
  void SetupActionOptions() override;
  void VexalSessionOpened() override;
  void VexalSessionClosed(bool byUser) override;
  void VexalConnectionClosed() override;
  void UpdateCaption(QString& caption) override;
  void ToolbarPopupPopup(QObject* sender) override;
  void ActionTreeMenuItemAdding(QObject* tree, QObject* item, QObject* parent, bool& accept) override;
  void TradeEngineReady() override;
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
  const QString& SavedAllTradesCaption() const { return fSavedAllTradesCaption; }
  const QString& SavedFilterByBankAccCaption() const { return fSavedFilterByBankAccCaption; }
  TUserFirmJunction* BrokerJoin() const { return fBrokerJoin.get(); }
  TCXStorage* CXStorage() const { return fCXStorage; }

  // The default layout page's arranging (null before the page is asked for).
  TLayoutSheetLoader* LayoutLoader() const { return fLayoutLoader; }

  // ---- Orders actions
  // The order dialog's class for an instrument type ("?" none; "W" the swap dialogs).
  QString GetOrderDialogClass(const QString& instrumentType, bool dual) const;
  // Shows the order dialog of the parameters' security (never the dual one)
  // when its board takes orders; false when nothing was shown.
  bool ShowOrderDialog(const TKelParams& params, int mode);
  void EnumOrderTypes(QStringList& list, const TKelRecord& row, const IKelContext* display) override;
  int OnParameterValidationWarning(TValidationManager* sender, TValidationWarningInfo& info);
  // PAIR_CODE and PAIR_SUFFIX of a securities row being inserted.
  void FillSecsPairColumns(TKelRecord& record, int reason, int moment);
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
  TGlobalFilter* fBankAccFilter = nullptr;
  QString fSavedFilterByBankAccCaption;
  TKelParamsFilter* fBankAccFilterParams = nullptr;

  std::unique_ptr<TBrowseOpener> fBrowseOpener;  // the actions' browse windows open here
  QPointer<TLayoutSheetLoader> fLayoutLoader;  // arranges the default layout page's windows

  // The action of that name; a missing one is named once in the log.
  TKelContextAction* SessionAction(const char* name) const;
  void ConfigureJunction();
  void ApplyUserAccess();
  void ApplySwapTexts();
  void AddFirmRelations();
  void PlacePacketMenuItem();
  void AttachRowObservers(TDovrManager* manager);
  std::vector<std::unique_ptr<TMessageObserver>> fRowObservers;
  // Rows of the calculated tables whose security has not come yet, by board and code.
  QHash<QString, QList<TKelRowHandle>> fAwaitingSecurity;
  bool fDestroyed = false;
};

extern TfmMain* fmMain;

namespace cuMainForm {
void Initialization();
void Finalization();
}  // namespace cuMainForm
