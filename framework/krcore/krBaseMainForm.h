#pragma once

// The main-window base: an MDI window that hears the session's events and
// turns each into an overridable operation (with the framework's default
// and the matching broadcast to the data modules), answers the actions'
// questions (active context, session values, confirmation, sending,
// dialogs), keeps toolbars, menus and the status bar, and carries the
// connect action. The login dialog is krLoginDialog.h, the listener on the
// session krMainFormSession.h.

#include "krActions.h"
#include "krClockTimer.h"
#include "krConsts.h"
#include "krDovrManager.h"
#include "krLoginDialog.h"
#include "krValueSets.h"
#include "qwParams.h"

#include <QColor>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QTreeWidget;
class TMasterPeer;
class TFirmGlobalFilter;
class TKelLookupCombo;
class QDockWidget;
class QMdiArea;
class QMdiSubWindow;
class TOrderPacket;
class TOrderPacketManager;
class TdlgBaseAcceptPacket;
class TfrOrderPacketWindow;
class TMainFormFirmFilter;
class TMainFormPackets;
class TMainFormSignals;
class TfmBaseMain;
class TPluginManager;
class QToolButton;
struct TKelRowHandle;

// The option-word flag of a window whose user may open tables whatever its browse actions' rights say.
constexpr quint16 moOpenTables = 0x0200;
// The dynamic property of a table's view that holds the id of the load filling it (a quint64).
inline constexpr char kLoadJobProperty[] = "LoadJob";

// ---- Framework variables of the unit (written once at start-up).
extern QString InterfaceID;
extern QString SoftwareID;
extern QString RiskIfaceID;
extern QString AllowedUserRoles;
extern qint32 InterfaceVersion;
extern qint32 RiskIfaceVersion;
extern qint32 PrevInterfaceVersion;
extern qint32 PrevRiskIfaceVersion;
// Boards selected automatically when the session opens (comma-separated).
extern QString AutoSelectBoards;

// The application may start for this launcher window (framework default: true).
bool AllowApplicationStart(quintptr handle);

// A value set offered to lookups: type, caption, table, key/list/search
// field lists, filter.
class TValueSet
{
public:
  TValueSet(int setType, const QString& caption, const QString& table, const QString& keyFields,
            const QString& listFields, const QString& searchFields, const QString& filter, bool flag)
      : SetType(setType), Caption(caption), Table(table), KeyFields(keyFields), ListFields(listFields),
        SearchFields(searchFields), Filter(filter), Flag(flag)
  {
  }
  virtual ~TValueSet() = default;
  int SetType;
  QString Caption, Table, KeyFields, ListFields, SearchFields, Filter;
  bool Flag;
};

// A value set over a client-made table; its related tables feed it.
class TExternalValueSet : public TValueSet
{
public:
  using TValueSet::TValueSet;
  QStringList RelatedTables;
};

using TValueSets = std::vector<std::unique_ptr<TValueSet>>;

// A filter of the main window: one parameter and whether it is applied.
struct TGlobalFilter
{
  virtual ~TGlobalFilter() = default;
  TKelParam Param;
  bool Active = false;
  // A window of the action about to open takes the filter's condition (none by default).
  virtual void ApplyTo(const QString& action, TKelParams& params) const {}
};

// Toolbars (and tool windows) the main window shows and offers to toggle.
class TToolbarManager
{
public:
  struct TItem
  {
    QPointer<QWidget> Window;
    bool Dockable = true;
    bool Toggle = true;
    bool Visible = true;
  };
  // Registering a window twice updates its flags in place.
  void Register(QWidget* window, bool dockable, bool toggle);
  void ResetVisible(QWidget* window, bool visible);
  const QList<TItem>& Items() const { return fItems; }
  const TItem* Find(const QWidget* window) const;
  // The toggles of the registered toolbars that ask for one.
  void FillPopup(class QMenu* menu) const;

private:
  QList<TItem> fItems;
};

class TfmBaseMain : public QMainWindow, public IKelActiveContext, public IKelSessionValues, public IKelTransactionSender
{
  Q_OBJECT
  Q_CLASSINFO("HandlerObject.FirmFilter", "TMainFormFirmFilter")
  Q_CLASSINFO("HandlerObject.Packets", "TMainFormPackets")
  friend class TMainFormPackets;  // runs the window's dialogs (ExecDialog)
public:
  // manager: the main session (null: the window makes and owns its own).
  explicit TfmBaseMain(QWidget* parent = nullptr, TDovrManager* manager = nullptr);
  ~TfmBaseMain() override;

  // The first main window made (until it dies).
  static TfmBaseMain* MainForm();
  // That window's active browser; null without either.
  static IKelContext* MainActiveBrowser();

  // The form-creation step the creator runs once the window exists:
  // InitializeNewForm, the form resource (when given), RegisterToolbars,
  // the start broadcast.
  void CreateForm(const QString& formResource = QString());
  // Made by CreateForm from PluginManagerClass after the form resource,
  // before the start broadcast.
  TPluginManager* PluginManager() const { return fPluginManager; }

  // An open browse window shows the table (by name, without case).
  bool BrowserOpened(const QString& table) const;
  // A brief glow of the row in every open window of its table.
  void Highlight(const TKelRowHandle& row);
  // The status-bar count of active signal events and the rows it opens (a unit of its own).
  TMainFormSignals& Signals() const { return *fSignals; }

  TDovrManager* DovrManager() const { return fManager; }
  TKelStore* GetMainStore() const { return fManager ? fManager->GetMainStore() : nullptr; }
  QMdiArea* MdiArea() const { return fMdi; }
  TToolbarManager& ToolbarManager() { return fToolbars; }
  TValueSets& ValueSets() { return fValueSets; }
  // ---- The user's side of the value sets (kept in the profile).
  TValueSet* FindValueSet(int setType) const;
  // The user's default of the set for the board (empty when none is kept);
  // none at all when the session has no such set.
  std::optional<QString> ValueSetDefault(int setType, const QString& board) const;
  TValueSetChoices ValueSetChoices() const;
  // Keeps the choices, refills the broker references and shows the
  // securities windows as the securities set now selects.
  void SetValueSetChoices(const TValueSetChoices& choices);
  // A securities row passes the securities set: always unless the set is
  // in use and holds securities; then only those.
  bool ValueSetAccepts(const TKelRecord& security) const;
  // "Options...": the options dialog (ShowOptionsDialog, krSetupDialog.h).
  Q_INVOKABLE void OptionsExecute(QObject* sender, IKelContext* context);
  Q_INVOKABLE void EditValueSetsExecute(QObject* sender, IKelContext* context);
  Q_INVOKABLE void EditValueSetsUpdate(QObject* sender);
  Q_INVOKABLE void UseValueSetsExecute(QObject* sender, IKelContext* context);
  Q_INVOKABLE void UseValueSetsUpdate(QObject* sender);
  Q_INVOKABLE void IncludeSecsInValueSetExecute(QObject* sender, IKelContext* context);
  Q_INVOKABLE void ExcludeSecsFromValueSetExecute(QObject* sender, IKelContext* context);
  Q_INVOKABLE void ValueSetSecsUpdate(QObject* sender);
  const QStringList& SelectedBoards() const { return fSelectedBoards; }
  // The firm filter: its tool window ("FirmFilterToolbar") holds the lookup of the firms the filter accepts
  // (FirmAcceptedForFilter) and the apply toggle; applied, the windows of the firms master's peers show the firm.
  TGlobalFilter& FirmFilter();
  TFirmGlobalFilter* GetFirmFilter() const;
  TKelLookupCombo* FirmFilterLookup() const;
  QToolButton* FirmFilterToggle() const;
  // The firm lookup's list anew: the rows of the firms window's table that FirmAcceptedForFilter accepts.
  void UpdateFirmSource();
  // The prepare steps of the framework's message and time-confirmation actions (a terminal's override calls
  // these first): the message goes to the firm and user of the focused row; the confirmation takes the event.
  Q_INVOKABLE virtual void SendMsgPrepare(QObject* sender, IKelContext* context);
  // A message goes over a session: none, no Send Message.
  Q_INVOKABLE void SendMsgUpdate(QObject* sender);
  Q_INVOKABLE virtual void AdminTimeConfirmPrepare(QObject* sender, IKelContext* context);
  Q_INVOKABLE void AdminTimeConfirmUpdate(QObject* sender);

  // The framework's option word (a terminal sets it at form creation).
  quint16 Options() const { return fOptions; }
  void SetOptions(quint16 o) { fOptions = o; }

  // ---- Active views. A display is any child window that is a context; a
  // browser is a display with a grid.
  IKelContext* GetActiveDisplay() const;
  IKelContext* GetActiveBrowser() const;
  IKelContext* GetActiveContext() override;
  QWidget* ActionParent() override { return this; }
  // Every action's macro filling asks DoMergeParams first.
  void MergeActionParam(TKelParam& param, bool& merged) override { DoMergeParams(param, merged); }
  // A display as an MDI child; the window takes the widget.
  QMdiSubWindow* AddDisplay(QWidget* display);

  // ---- IKelSessionValues: USERID, FIRMID, MARKETID, USERNAME.
  QVariant SessionValue(const QString& name) const override;

  // ---- IKelTransactionSender.
  bool ConfirmTransaction(QWidget* parent, const QString& prompt, const QString& transaction, const TKelParams* params,
                          unsigned flags) override;
  void ExecuteTransaction(const QString& transaction, const TKelParams& params) override;
  bool ShowDialog(const QString& dialogClass, const TKelParams& params, int mode) override;
  // The store a dialog class works on: the one its Q_CLASSINFO("Store", ...) names (an auxiliary store, through
  // its connection, which must be up), else the main store.
  TKelStore* DialogStore(const QMetaObject* dialogClass) const;

  // Sends without a dialog: the kind's BeforeExecute, then the transaction;
  // onDone (may be empty) gets the finished job. Without onDone a refusal is
  // shown by OnTransactionExecuted.
  TVexalJobPtr ExecuteNoUI(const QString& transaction, const TKelParams& params = {}, TJobDoneEvent onDone = {},
                           qint64 tag = 0);
  void ShowTransactionResult(QWidget* parent, const TVexalJob* job, const QString& caption = QString());

  // ---- Order packets (their own unit; a terminal puts in its subclass before the form loads).
  TMainFormPackets& Packets() const { return *fPackets; }
  void SetPackets(TMainFormPackets* packets);

  // The table service: the table is loaded with the window about to open
  // (from an action's prepare step) and kept loaded for it.
  void KeepTableLoaded(const QString& table);

  // Fills macros of params from the context; DoMergeParams goes first.
  void MergeParams(TKelParams& params, const IKelContext* context);

  // ---- Questions of actions and dialogs.
  bool ActionAccessible(const QString& actionName) const;
  // The user may open table windows: one of the window's browse actions is accessible to him.
  bool AllowedToOpenTables() const;
  TKelContextAction* FindAction(const QString& name) const;
  // The instrument type ("C", "W", ...) of the security a context or
  // parameter list names; "?" when unknown.
  QString GetInstrumentType(const IKelContext* context) const;
  QString GetInstrumentType(const TKelParams& params) const;
  QString GetInstrumentType(const TKelRecord& row) const;
  // Bits of the security flags of a display (ss*): it shows securities, its focused row names a known one.
  unsigned SecuritiesSource(const IKelContext* context) const;
  // Both: the display's focused row is a known security.
  bool ShowsSecurityRow(const IKelContext* context) const;
  TKelRecord FindSecurity(const QString& board, const QString& code) const;
  TKelRecord FindSecurity(const IKelContext* context) const;
  qint64 GetBoardOrderMethods(const QString& board) const;
  bool HasAnyOrderMethod(const TKelParams& params, qint64 methods) const;
  bool HasAnyOrderMethod(const IKelContext* context, qint64 methods) const;
  // Withdrawing every order of a security from a securities row is switched off (orders go one by one).
  bool SuppressWdBySecurity() const { return fSuppressWdBySecurity; }
  void SetSuppressWdBySecurity(bool on) { fSuppressWdBySecurity = on; }

  // ---- Exceptions: every one that reaches the application's guard is
  // logged and shown; the program goes on.
  virtual void LogException(const QString& message, const std::exception* e = nullptr);
  const QStringList& ExceptionLog() const { return fExceptionLog; }

  // ---- The connect action ("Connect" / "Disconnect").
  TKelContextAction* ConnectAction() const { return fConnectAction; }
  // Keeps an action usable before any login and whatever the role (the connect
  // action is one; the terminal adds Exit).
  void KeepAccessible(TKelContextAction* action);
  // Tells the user, once per file, which settings file was not loaded and why
  // (defaults are in use); after start-up and when a session opens (the profile).
  void ReportSettingsLoadErrors();
  virtual QList<TLoginConnection> GetConnections(int* current) const;
  // The connections of the settings alone (GetConnections adds $KR_SERVER's first).
  QList<TLoginConnection> GetSettingsConnections(int* current) const;
  // Opens the login dialog (with that user id, when given) and logs in from it: a refusal is shown in the open
  // dialog for another try. True when the login is in, or under way from a dialog answered without trying.
  bool ConnectInteractive(const QString& userID = QString());

  // ---- Overridable operations, in the framework's slot order.
  virtual void DoMergeParams(TKelParam& param, bool& merged);
  virtual void TradeEngineReady();
  virtual void InitializeDataHandlers(TDovrManager* manager, TKelStore* store);
  // Marks every action present or absent by what the sessions describe (the main one and the auxiliary ones).
  // Every action, or only those of one store (an auxiliary store made anew).
  void CheckActionsPresence(const QString& store = QString());
  virtual void OnVexalStoreReset(TDovrManager* sender, TKelStore* store);
  virtual void OnVexalStoreCreate(TDovrManager* sender, TKelStore* store);
  virtual void OnVexalUserTypeKnown(TDovrManager* sender);
  virtual void OnTransactionExecuted(QObject* sender, TVexalJob* job);
  virtual void TETimeChanged();
  virtual int IsBlinkingBCMessage(const QString& source, const QString& text);
  virtual void EnumOrderTypes(QStringList& list, const TKelRecord& row, const IKelContext* display);
  virtual void BeforeSelectBoards(bool flag);
  virtual void DoSelectBoards(QStringList& boards);
  virtual void VexalSessionOpened();
  // The first step of a session's end, while its rows are alive: the user's layout is saved; a session the user
  // closed takes its windows with it (none outlives the rows it shows, none is saved as the next user's).
  virtual void VexalSessionClosing(bool byUser);
  virtual void VexalSessionClosed(bool byUser);
  virtual void VexalConnectionClosed();
  // The user is a member of "Admins" (the access manager's rule).
  bool IsAdministrator() const;
  // The colour that marks an entry of the kind key ('B' buy, 'S' sell, ...);
  // defaultColor when none was set for it.
  virtual QColor GetEntryColor(QChar key, const QColor& defaultColor) const;
  void SetEntryColor(QChar key, const QColor& color);
  virtual bool AdminMightTrade() const;
  virtual void PrepareDrawing();
  virtual void ReleaseDrawing();
  virtual void OnSecsRowChanged(TVexalMessage* message, TKelRecord& record, int reason, int moment);
  virtual void CreateValueSets(TValueSets& sets);
  // name: the user's type; marketTypes: the session's market type; value:
  // whether the session is up.
  virtual void GrantActionPermissions(const QString& name, unsigned marketTypes, bool value);
  virtual void SetupActionOptions();
  virtual void FirmFilterChanged(QObject* sender);
  virtual void UpdateBankAccFilter();
  virtual bool FirmAcceptedForFilter(const TKelRecord& firm);
  virtual TGlobalFilter* GetBankAccFilter();
  virtual void SetupSignals(bool flag);
  virtual void LoadSignalTables();
  virtual void OptionsChanged(QObject* setupDialog);
  virtual void PrepareLookupFilter(QObject* filterFrame, TKelParams& filterParams);
  // Dynamic operations.
  virtual void InitializeNewForm();
  virtual void RegisterToolbars();
  virtual void UpdateCaption(QString& caption);
  virtual void ActionTreeMenuItemAdding(QObject* tree, QObject* item, QObject* parent, bool& accept);

  // Redraws the caption through UpdateCaption.
  void RefreshCaption();

  // ---- Menus, toolbar popup, action tree.
  // The master of the firms window ("Firms", fields "FIRMID"), registered at
  // form creation; null when the window has no such action.
  TMasterPeer* FirmMasterPeer() const;
  // Takes an item (an action's code, or a submenu's name) out of the menu
  // that holds it and inserts it into the menu target before the item
  // before (at the end when target lacks that item). False when the item or
  // the target is not found.
  bool MoveMenuItem(const QString& item, const QString& target, const QString& before = QString());
  // The toolbar popup's step before it opens (connected to its aboutToShow):
  // each toggle shows its window's visibility; toggles are offered only
  // while a session is up (ToolbarTogglesShown).
  virtual void ToolbarPopupPopup(QObject* sender);
  bool ToolbarTogglesShown() const;
  // The toolbar customiser's tree of actions: one node per menu of the menu
  // bar, the actions menu first, each asked through ActionTreeMenuItemAdding
  // (tree, the menu's entry, no parent, accept) before its node is added,
  // with the menu's visible actions below it.
  void BuildActionTree(QTreeWidget* tree);

protected:
  // Runs a dialog: modal ones with exec (result returned), others shown.
  // Tests replace it to answer dialogs.
  virtual int ExecDialog(QDialog* dialog, bool modal);
  void closeEvent(QCloseEvent* e) override;
  // The first show tells of dropped plug-ins, once.
  void showEvent(QShowEvent* event) override;
  void UpdateStatus();

private:
  QHash<QChar, QColor> fEntryColors;
  class TSessionAdapter;
  void ApplicationException(const std::exception* e, const QString& message);
  void BuildConnectAction();
  // Starts the login of the dialog's connection and user; the open dialog (answerInDialog) or a message hears a
  // refusal, nothing once cancelled is set.
  bool StartLogin(const QList<TLoginConnection>& connections, TdlgLogin* dlg, const std::shared_ptr<bool>& cancelled,
                  bool answerInDialog = true);
  void JobFinished(TVexalJob* job);
  // The periodic session tick: bkSessionTick every cSessionTickMs on the
  // session client's clock while a session is up.
  void StartSessionTick();
  void StopSessionTick();
  void SessionTickDue();

  std::unique_ptr<TDovrManager> fOwnManager;
  TDovrManager* fManager;
  std::unique_ptr<TSessionAdapter> fAdapter;
  QMdiArea* fMdi;
  QLabel* fStatus;
  TToolbarManager fToolbars;
  TValueSets fValueSets;
  TValueSetChoices fValueSetChoices;  // without a profile (no settings manager)
  void ApplyValueSets();
  static void InstallValueSetFilter();
  QStringList fSelectedBoards;
  TMainFormFirmFilter* fFirm = nullptr;  // a child of the window
  quint16 fOptions = 0;
  QStringList fExceptionLog;
  bool fSuppressWdBySecurity = false;
  TMainFormPackets* fPackets = nullptr;  // a child of the window
  TKelContextAction* fConnectAction = nullptr;
  QList<QPointer<TKelContextAction>> fAlwaysAccessible;
  QString fBaseCaption;
  bool fFormCreated = false;
  void CreatePluginManager();
  TPluginManager* fPluginManager = nullptr;
  TMainFormSignals* fSignals = nullptr;  // a child of the window
  bool fPluginWarningShown = false;
  int fInException = 0;
  TKrClockTimer fTickTimer{[this] { SessionTickDue(); }};
};

// The creator: makes the window of class T (a TfmBaseMain), runs its form
// creation and fills the unit variable.
template <class T, class... A> T* CreateForm(T*& variable, A&&... args)
{
  variable = new T(std::forward<A>(args)...);
  variable->CreateForm();
  return variable;
}

namespace krBaseMainForm {
// The framework's start-up of this layer (frames and dialogs by class name,
// the framework's validators); runs once however often it is called. The
// main-window base calls it when it is made.
void Initialization();
void Finalization();
}  // namespace krBaseMainForm
