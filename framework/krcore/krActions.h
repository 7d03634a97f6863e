#pragma once

// The framework's actions: context actions with parameters filled from the
// row under the cursor, simple, execute, browse and chart actions,
// multi-actions and action groups, and the idle tick that runs their update
// handlers.

#include <QAction>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <memory>

#include "krConsts.h"
#include "qwData.h"
#include "qwStyle.h"

class QMenu;
class QWidget;
class TKelParams;
class TKelParam;
class TKelContextAction;
class TKelBrowseAction;
class TKelActionGroup;

// A context: where an action was invoked (a browser or display), or the
// filled context of one invocation. Browsers implement it.
class IKelContext
{
public:
  virtual ~IKelContext() = default;
  // The code of the browse action that opened the view ("Orders").
  virtual QString Source() const = 0;
  // The context's parameter list; may be null.
  virtual TKelParams* Params() = 0;
  // The focused row, when there is one.
  virtual TKelRecord Record() const { return TKelRecord(); }
  virtual bool HasRecord() const { return Record().IsValid(); }
  // A column of the focused row; found tells whether the row has it.
  virtual QVariant FieldValue(const QString& column, bool* found = nullptr) const;
  // Rows marked beyond the focused one (0 when none are marked).
  virtual int MarkedCount() const { return 0; }
  virtual bool MultiSelect() const { return false; }
};
Q_DECLARE_METATYPE(IKelContext*)

// The main window's view of what is active.
class IKelActiveContext
{
public:
  virtual ~IKelActiveContext() = default;
  virtual IKelContext* GetActiveContext() = 0;
  virtual QWidget* ActionParent() { return nullptr; }
  // The main window's say on one parameter before its macro is filled;
  // merged true leaves the parameter as the hook set it.
  virtual void MergeActionParam(TKelParam& param, bool& merged) {}
};

// The session's own values for "%%" macros: USERID, FIRMID, MARKETID.
class IKelSessionValues
{
public:
  virtual ~IKelSessionValues() = default;
  virtual QVariant SessionValue(const QString& name) const = 0;
};

// Sends transactions and shows dialogs for actions; the session and dialog
// layers implement it.
class IKelTransactionSender
{
public:
  virtual ~IKelTransactionSender() = default;
  // True when the user confirmed (or no confirmation was due). params is
  // null when the confirmation is not to list them.
  virtual bool ConfirmTransaction(QWidget* parent, const QString& prompt, const QString& transaction,
                                  const TKelParams* params, unsigned flags) = 0;
  virtual void ExecuteTransaction(const QString& transaction, const TKelParams& params) = 0;
  virtual bool ShowDialog(const QString& dialogClass, const TKelParams& params, int mode) = 0;
};

// Opens the window of a browse or chart action.
class IKelBrowseOpener
{
public:
  virtual ~IKelBrowseOpener() = default;
  virtual void OpenBrowse(TKelBrowseAction* action, IKelContext* context) = 0;
  // The table is loaded along with the next window opened (an action's
  // prepare step asks before its window opens) and kept loaded for it.
  virtual void KeepLoaded(const QString& table) {}
  // Loads the main store's tables not loaded yet this session (a window that
  // is no browse needs them, such as the lookups of client-made tables).
  virtual void LoadTables(const QStringList& tables) {}
};

// Where actions find the main window's services; none is owned.
class TKelActionEnvironment
{
public:
  static void SetActiveContext(IKelActiveContext* p);
  static void SetSessionValues(IKelSessionValues* p);
  static void SetTransactionSender(IKelTransactionSender* p);
  static void SetBrowseOpener(IKelBrowseOpener* p);
  static IKelActiveContext* ActiveContextProvider();
  static IKelContext* ActiveContext();  // null without a provider or active view
  static IKelSessionValues* SessionValues();
  static IKelTransactionSender* TransactionSender();
  static IKelBrowseOpener* BrowseOpener();
  static void Reset();  // forget every service (tests)
  // The confirmation text of the dialog action being executed, handed to the
  // transaction dialog it opens: the first one created takes it (empty after).
  static QString TakeDialogConfirmation();
};

// A confirmation text with "<NAME>" replaced by the parameter's value, then
// its language variables expanded.
QString ExpandConfirmation(const QString& text, const TKelParams& params);

// The view's source is one of the names (compared without regard to case).
bool MatchSource(const IKelContext* context, const QStringList& sources);
bool MatchSource(const IKelContext* context, const QList<TKelContextAction*>& sources);
// An operation on one row: a focused row when required and no several rows marked.
bool SingleRecOpEnabled(const IKelContext* context, bool requireRecord);
// An operation on the marked rows (or the focused one).
bool MultiRecOpEnabled(const IKelContext* context, bool requireRecord);

// The value of one parameter macro: "%COL" the column of the row (else of
// the caller's parameters), "%!COL" the side opposite to it, "%%NAME" the
// session's value; anything else is the literal itself. Null when the
// macro's source lacks the value.
QVariant ResolveParamMacro(const QString& text, const IKelContext* source);
// True when the text is one of the macros above.
bool IsParamMacro(const QString& text);
// Fills every macro value of params in place; the active-context provider's
// MergeActionParam goes first for each parameter.
void FillParamMacros(TKelParams& params, const IKelContext* source);

// The session's market (its MARKETID) becomes the action's default market.
void SetActionDefaultMarket(TKelContextAction* action);

// A method of a component bound by name (handlers the form names).
struct TKelHandler
{
  QPointer<QObject> Target;
  int MethodIndex = -1;
  QString Name;
  bool IsBound() const { return Target && MethodIndex >= 0; }
  // argv as for qt_metacall: argv[0] the return slot, then one pointer per argument.
  void Invoke(void** argv) const;
};

// The context of one invocation: the action's parameters filled from the
// source context.
class TKelActionContext : public IKelContext
{
public:
  TKelActionContext(TKelContextAction* action, IKelContext* source);
  ~TKelActionContext() override;
  QString Source() const override;
  TKelParams* Params() override { return fParams.get(); }
  TKelRecord Record() const override;
  bool HasRecord() const override;
  QVariant FieldValue(const QString& column, bool* found = nullptr) const override;
  int MarkedCount() const override;
  bool MultiSelect() const override;
  TKelContextAction* Action() const { return fAction; }
  IKelContext* SourceContext() const { return fSource; }
  // A browse action's shown fields for the window it opens (its Fields at first); a prepare step may
  // change them. Empty for other actions.
  QStringList& Fields() { return fFields; }

private:
  TKelContextAction* fAction;
  IKelContext* fSource;
  std::unique_ptr<TKelParams> fParams;
  QStringList fFields;
};

class TKelContextAction : public QAction
{
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
  Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
  Q_PROPERTY(QString Category READ Category WRITE SetCategory)
  Q_PROPERTY(QString ShortCut READ ShortCutText WRITE SetShortCutText)
  Q_PROPERTY(int Roles READ Roles WRITE SetRoles)
  Q_PROPERTY(int Market READ Market WRITE SetMarket)
  Q_PROPERTY(qint64 OrderMethods READ OrderMethods WRITE SetOrderMethods)
  Q_PROPERTY(int ImageIndex READ ImageIndex WRITE SetImageIndex)
  Q_PROPERTY(int HelpContext READ HelpContext WRITE SetHelpContext)
  Q_PROPERTY(bool Unrestricted READ Unrestricted WRITE SetUnrestricted)
  Q_PROPERTY(bool Pending READ Pending WRITE SetPending)

public:
  using TUpdateHandler = std::function<void(TKelContextAction* sender)>;
  using TContextHandler = std::function<void(TKelContextAction* sender, IKelContext* context)>;

  explicit TKelContextAction(QObject* owner = nullptr);
  ~TKelContextAction() override;

  QString GetCode() const { return objectName(); }

  // The caption as written; the shown text has "${var}" expanded.
  QString Caption() const { return fCaption; }
  void SetCaption(const QString& caption);
  QString Hint() const { return fHint; }
  void SetHint(const QString& hint);
  QString Category() const { return fCategory; }
  void SetCategory(const QString& c) { fCategory = c; }
  QString ShortCutText() const;
  void SetShortCutText(const QString& text);
  int Roles() const { return fRoles; }
  void SetRoles(int roles) { fRoles = uint16_t(roles); }
  int Market() const { return fMarket; }
  void SetMarket(int m) { fMarket = m; }
  qint64 OrderMethods() const { return fOrderMethods; }
  void SetOrderMethods(qint64 m) { fOrderMethods = m; }
  int ImageIndex() const { return fImageIndex; }
  void SetImageIndex(int i) { fImageIndex = i; }
  int HelpContext() const { return fHelpContext; }
  void SetHelpContext(int h) { fHelpContext = h; }
  // Open to every user with an enabled role when the roles document does
  // not name the action and it has no roles of its own.
  bool Unrestricted() const { return fUnrestricted; }
  void SetUnrestricted(bool u) { fUnrestricted = u; }
  // Declared before its work is built: absent (never shown, never run) whatever its roles and presence.
  bool Pending() const { return fPending; }
  void SetPending(bool p) { fPending = p; }
  // The market the action's transaction goes to when its parameters name none (MARKETID absent or
  // empty once the macros are filled): a value or a macro ("%%MARKETID"); empty: no default.
  QString DefaultMarket() const { return fDefaultMarket; }
  void SetDefaultMarket(const QString& market) { fDefaultMarket = market; }

  // The declared parameters (macros unfilled).
  TKelParams& Params() { return *fParams; }
  const TKelParams& Params() const { return *fParams; }

  TUpdateHandler OnUpdate;
  TContextHandler OnPrepare;
  TContextHandler OnExecute;
  // Further handlers the form binds by name (OnFormat, OnGetText...).
  void SetHandler(const QString& event, const TKelHandler& handler) { fHandlers.insert(event, handler); }
  TKelHandler Handler(const QString& event) const { return fHandlers.value(event); }
  bool HasUpdateHandler() const { return bool(OnUpdate); }

  // Access and presence. An action starts inaccessible until the access
  // manager decides; presence is unchecked (present) until checked.
  bool IsAccessible() const { return fAccessible; }
  void SetAccessible(bool accessible);
  uint8_t PresenceMark() const { return fPresenceMark; }
  void SetPresenceMark(uint8_t mark);
  bool IsPresent() const { return !fPending && fPresenceMark != pmAbsent; }
  // Present and accessible: the action is shown.
  virtual bool IsAvailable() const { return fAccessible && IsPresent(); }

  // The table or transaction whose presence decides the action's presence.
  virtual QString RequiredTable() const { return QString(); }
  virtual QString RequiredTransaction() const { return QString(); }

  // The idle step: the update handler (or the default rule) decides Enabled.
  virtual void Update();
  // Runs the action on the source context (the active one when null):
  // fills the parameters, prepares, executes. False when it did not run or
  // raised (the exception went to the application handler).
  virtual bool ExecuteAction(IKelContext* source = nullptr);

protected:
  // What runs after the prepare handler when there is no execute handler.
  virtual void DoExecute(TKelActionContext& context) {}
  // Enabled when no update handler is bound.
  virtual bool DefaultEnabled() { return true; }
  void RefreshVisibility();
  // The first step of every Update: shown when available, else hidden and
  // disabled (false: nothing more to decide).
  bool ShowIfAvailable();

private:
  void Triggered();

  QString fCaption;
  QString fHint;
  QString fCategory;
  uint16_t fRoles = 0;
  int fMarket = mktNone;
  qint64 fOrderMethods = 0;
  int fImageIndex = -1;
  int fHelpContext = 0;
  bool fUnrestricted = false;
  bool fPending = false;
  QString fDefaultMarket;
  bool fAccessible = false;
  uint8_t fPresenceMark = pmUnchecked;
  std::unique_ptr<TKelParams> fParams;
  QHash<QString, TKelHandler> fHandlers;
};

class TKelSimpleAction : public TKelContextAction
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TKelSimpleAction(QObject* owner = nullptr) : TKelContextAction(owner) {}
};

// One browser an execute action works on.
struct TKelActionBrowser
{
  QString Code;
  unsigned Options = 0;  // aoRequireRecord
};

// Confirms and sends its transaction (or shows the dialog class it names).
class TKelExecuteAction : public TKelContextAction
{
  Q_OBJECT
  Q_PROPERTY(QString Transaction READ Transaction WRITE SetTransaction)
  Q_PROPERTY(QString Confirmation READ Confirmation WRITE SetConfirmation)
  Q_PROPERTY(int Options READ Options WRITE SetOptions)

public:
  Q_INVOKABLE explicit TKelExecuteAction(QObject* owner = nullptr) : TKelContextAction(owner) {}

  QString Transaction() const { return fTransaction; }
  void SetTransaction(const QString& t) { fTransaction = t; }
  QString Confirmation() const { return fConfirmation; }
  void SetConfirmation(const QString& c) { fConfirmation = c; }
  int Options() const { return int(fOptions); }
  void SetOptions(int o) { fOptions = unsigned(o); }

  QList<TKelActionBrowser>& Browsers() { return fBrowsers; }
  void AddBrowser(const QString& code, unsigned options = 0) { fBrowsers.append({code, options}); }

  QString RequiredTransaction() const override;
  // The confirmation text with "<NAME>" replaced by parameter values.
  QString ConfirmationPrompt(const TKelParams& params) const;
  // The framework's standard update rule: enabled on its browsers (with a
  // row where required), or everywhere when it names none.
  bool StandardUpdate(const IKelContext* context) const;

protected:
  void DoExecute(TKelActionContext& context) override;
  bool DefaultEnabled() override;

private:
  QString fTransaction;
  QString fConfirmation;
  unsigned fOptions = 0;
  QList<TKelActionBrowser> fBrowsers;
};

// Opens a table view; the browse window reads these properties.
class TKelBrowseAction : public TKelContextAction
{
  Q_OBJECT
  Q_PROPERTY(QString Table READ Table WRITE SetTable)
  Q_PROPERTY(QString Store READ Store WRITE SetStore)
  Q_PROPERTY(QString TableToLoad READ TableToLoad WRITE SetTableToLoad)
  Q_PROPERTY(QStringList Fields READ Fields WRITE SetFields)
  Q_PROPERTY(QStringList HiddenFields READ HiddenFields WRITE SetHiddenFields)
  Q_PROPERTY(QString Order READ Order WRITE SetOrder)
  Q_PROPERTY(int Options READ Options WRITE SetOptions)
  Q_PROPERTY(QString Actions READ ActionsName WRITE SetActionsName)

public:
  Q_INVOKABLE explicit TKelBrowseAction(QObject* owner = nullptr) : TKelContextAction(owner) {}

  QString Table() const { return fTable; }
  void SetTable(const QString& t) { fTable = t; }
  QString Store() const { return fStore; }
  void SetStore(const QString& s) { fStore = s; }
  QString TableToLoad() const { return fTableToLoad; }
  void SetTableToLoad(const QString& t) { fTableToLoad = t; }
  QStringList Fields() const { return fFields; }
  void SetFields(const QStringList& f) { fFields = f; }
  QStringList HiddenFields() const { return fHiddenFields; }
  void SetHiddenFields(const QStringList& f) { fHiddenFields = f; }
  QString Order() const { return fOrder; }
  void SetOrder(const QString& o) { fOrder = o; }
  int Options() const { return int(fOptions); }
  void SetOptions(int o) { fOptions = unsigned(o); }
  QString ActionsName() const { return fActionsName; }
  void SetActionsName(const QString& n) { fActionsName = n; }
  // The context group, resolved by the form loader (or by name on demand).
  TKelActionGroup* ActionGroup() const;
  void SetActionGroup(TKelActionGroup* group);

  // Colour items with a "specified" flag per colour, so a colour can be
  // set without becoming one the grid applies.
  TColorItems& Colors() { return fColors; }
  const TColorItems& Colors() const { return fColors; }
  // Index of the colour item of that name, -1 when missing.
  int ColorIndex(const QString& name) const;

  // The table that must exist; the loaded one where they differ.
  QString RequiredTable() const override { return fTableToLoad.isEmpty() ? fTable : fTableToLoad; }

protected:
  void DoExecute(TKelActionContext& context) override;

private:
  QString fTable;
  QString fStore;
  QString fTableToLoad;
  QStringList fFields;
  QStringList fHiddenFields;
  QString fOrder;
  unsigned fOptions = 0;
  QString fActionsName;
  QPointer<TKelActionGroup> fActionGroup;
  TColorItems fColors;
};

// The framework's chart of aggregated trades.
class TKelChartAction : public TKelBrowseAction
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TKelChartAction(QObject* owner = nullptr) : TKelBrowseAction(owner) {}
};

struct TKelActionItem
{
  QPointer<TKelContextAction> Action;  // null: a separator
  unsigned Options = 0;
  bool IsSeparator() const { return Action.isNull(); }
};

// One action standing for an ordered list of actions. It runs its default
// item when that one is available and enabled, else the first item that is.
class TKelMultiAction : public TKelContextAction
{
  Q_OBJECT
  Q_PROPERTY(QString DefaultAction READ DefaultActionName WRITE SetDefaultActionName)
  Q_PROPERTY(int Options READ Options WRITE SetOptions)

public:
  Q_INVOKABLE explicit TKelMultiAction(QObject* owner = nullptr);

  QString DefaultActionName() const { return fDefaultName; }
  void SetDefaultActionName(const QString& n) { fDefaultName = n; }
  int Options() const { return int(fOptions); }
  void SetOptions(int o) { fOptions = unsigned(o); }

  const QList<TKelActionItem>& Items() const { return fItems; }
  void AddItem(TKelContextAction* action, unsigned options = 0);
  void InsertItem(int index, TKelContextAction* action, unsigned options = 0);
  void ClearItems() { fItems.clear(); }
  // The item that would run now; null when none is available and enabled.
  TKelContextAction* ChooseItem() const;

  bool IsAvailable() const override;
  void Update() override;
  bool ExecuteAction(IKelContext* source = nullptr) override;

private:
  QString fDefaultName;
  unsigned fOptions = 0;
  QList<TKelActionItem> fItems;
};

// An ordered list of actions with separators: the context actions a table
// view offers.
class TKelActionGroup : public QObject
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TKelActionGroup(QObject* owner = nullptr) : QObject(owner) {}

  const QList<TKelActionItem>& Items() const { return fItems; }
  void AddItem(TKelContextAction* action, unsigned options = 0);
  void InsertItem(int index, TKelContextAction* action, unsigned options = 0);
  void AddSeparator();
  void ClearItems() { fItems.clear(); }
  // The first available item marked aoDefault.
  TKelContextAction* DefaultItem() const;
  // Adds the available items to menu; items needing a row are left out
  // without one; separators never lead, trail or double.
  void FillMenu(QMenu* menu, bool hasRecord) const;

private:
  QList<TKelActionItem> fItems;
};

// The one idle service: after events are processed it runs the update of
// every live action and then the idle clients (frames' InitiateAction).
class TIdleService : public QObject
{
  Q_OBJECT
public:
  static TIdleService& Instance();

  void Schedule();  // run a tick once the event queue is empty
  void Tick();      // run it now

  void AddAction(TKelContextAction* action);
  void RemoveAction(TKelContextAction* action);
  // A client runs on every tick until its owner dies or it is removed.
  int AddClient(QObject* owner, std::function<void()> onIdle);
  void RemoveClient(int id);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TIdleService();
  void EnsureInstalled();

  struct TClient
  {
    int Id;
    QPointer<QObject> Owner;
    std::function<void()> OnIdle;
  };
  QList<QPointer<TKelContextAction>> fActions;
  QList<TClient> fClients;
  int fNextClient = 1;
  QTimer fTimer;
  QTimer fFallback;
  bool fInstalled = false;
  bool fTicking = false;
};

// Unit start-up and clean-up: registers the action classes by name (safe to
// call more than once; the form loader calls it too).
namespace krActions {
void Initialization();
void Finalization();
}  // namespace krActions
