#pragma once

// The terminal's main window: owns the data and action modules, the
// derived-table storage, the user and firm junction and the settlement-
// account calculators, and opens the browse windows of its actions.

#include "krBaseMainForm.h"
#include "krMMStatsModule.h"
#include "qwGrid.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class TCXStorage;
class TKelColumn;
class TKelTable;
class TMasterPeer;
class TUserFirmJunction;
class TKelParamsFilter;
class QDockWidget;

class TfmMain : public TfmBaseMain, public IMarketMakerSettings, public IKelBrowseOpener
{
  Q_OBJECT
public:
  // Calculated-column bindings of one table (filled when the store is made).
  struct TCalculatedColumns
  {
    QList<TKelColumn*> Columns;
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
  // Open browse windows load again with their own parameters.
  void VexalSessionOpened() override;

  // The connections of the settings; an embedded one that names no market
  // goes to the demo market (DemoMarketFile).
  QList<TLoginConnection> GetConnections(int* current) const override;
  // $KR_DEMO_MARKET, else the demo market installed beside the program or
  // in the source tree the program was built in; empty when none exists.
  static QString DemoMarketFile();

  // IKelBrowseOpener: loads the table once per session, then shows it.
  void OpenBrowse(TKelBrowseAction* action, IKelContext* context) override;

  const QString& TrdAccOrderTypes() const { return fTrdAccOrderTypes; }
  const QString& SavedAllTradesCaption() const { return fSavedAllTradesCaption; }
  const QString& SavedFilterByBankAccCaption() const { return fSavedFilterByBankAccCaption; }
  TUserFirmJunction* BrokerJoin() const { return fBrokerJoin.get(); }
  TCXStorage* CXStorage() const { return fCXStorage; }

  // The form resource of the main window.
  static QString FormResource() { return QStringLiteral(":/forms/fmMain.xml"); }

private:
  void ShowBrowse(TKelBrowseAction* action, const TKelParams& params);
  // Loads the action's table and the tables its lookups read (those not yet
  // loaded this session), then runs then (at once when nothing is to load).
  void LoadTablesThen(TKelBrowseAction* action, const std::function<void()>& then);
  void ApplyColorDefaults();
  void AddRTDEActions();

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

  QSet<QString> fLoadedTables;  // tables with a live load this session
  bool fDestroyed = false;
};

extern TfmMain* fmMain;

namespace cuMainForm {
void Initialization();
void Finalization();
}  // namespace cuMainForm
