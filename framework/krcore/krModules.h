#pragma once

// Action data modules and the numbered broadcasts delivered to each of them.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "krBaseActions.h"
#include "krConsts.h"

class QLabel;
class QMenu;
class QWidget;
class TKelContextAction;
class TKelParams;
class TKelStore;
class TDovrManager;
class TQorClient;
class TVexalJob;
class TMasterPeer;
class TVexalMessage;
class TmdlBaseActions;

// A numbered framework event; the kinds are named in krConsts.h (bk...).
class TBroadcast
{
public:
  explicit TBroadcast(int kind, int flag = 0) : fKind(quint8(kind)), fFlag(quint8(flag)) {}
  virtual ~TBroadcast() = default;
  int Kind() const { return fKind; }
  int Flag() const { return fFlag; }

private:
  quint8 fKind;
  quint8 fFlag;
};

// Broadcast kind 10: modules register the table handlers of their actions.
class TInitializeDataHandlersBroadcast : public TBroadcast
{
public:
  // Row changes of the table of the action, and the refresh question
  // ("keep refreshing?"); either may be empty.
  using TRowChanged = std::function<void(TVexalMessage* message, void* record, int reason, int moment)>;
  using TRefresh = std::function<bool(TVexalMessage* message)>;
  // Every row call (the TKelTable::RowCall bits of each reason and moment).
  static constexpr unsigned kAllRowCalls = 0x1FFu;
  struct THandler
  {
    QPointer<TKelContextAction> Action;
    QString Table;
    TRowChanged RowChanged;
    TRefresh Refresh;
    // The row calls RowChanged wants (TKelTable::RowCall bits): the table
    // calls it at those only, and an update none of its observers wants told
    // keeps the store's quiet path.
    unsigned Calls = kAllRowCalls;
  };

  explicit TInitializeDataHandlersBroadcast(int flag = 0) : TBroadcast(bkDataHandlers, flag) {}
  void AddTableHandler(TKelContextAction* action, TRowChanged rowChanged, TRefresh refresh = {},
                       unsigned calls = kAllRowCalls);
  void AddTableHandler(const QString& table, TRowChanged rowChanged, TRefresh refresh = {},
                       unsigned calls = kAllRowCalls);
  const QList<THandler>& Handlers() const { return fHandlers; }

private:
  QList<THandler> fHandlers;
};

// Broadcast kind 12: carries the FIRMID master peer (may be null).
class TRelationsBroadcast : public TBroadcast
{
public:
  explicit TRelationsBroadcast(TMasterPeer* peer, int flag = 0) : TBroadcast(bkRelations, flag), fPeer(peer) {}
  TMasterPeer* MasterPeer() const { return fPeer; }

private:
  TMasterPeer* fPeer;
};

// Delivers broadcasts to every registered module in registration order; an
// exception in one module goes to the exception handler and the others
// still get the broadcast.
class TBroadcastManager
{
public:
  static TBroadcastManager& Instance();

  void Register(TmdlBaseActions* module);
  void Unregister(TmdlBaseActions* module);
  QList<TmdlBaseActions*> Modules() const;
  TmdlBaseActions* FindModule(const QString& name) const;

  void Broadcast(TBroadcast& broadcast);
  void Broadcast(int kind, int flag = 0);

  // A context action by name among the main window's and the modules' actions.
  TKelContextAction* FindContextAction(const QString& name) const;
  void SetMainForm(QObject* mainForm) { fMainForm = mainForm; }
  QObject* MainForm() const { return fMainForm; }

private:
  TBroadcastManager() = default;
  QList<QPointer<TmdlBaseActions>> fModules;
  QPointer<QObject> fMainForm;
};
using TBroardcastManager = TBroadcastManager;

inline TBroadcastManager& BroadcastManager() { return TBroadcastManager::Instance(); }

// A module of the trading engine's session.
class TmdlTEBaseActions : public TmdlBaseActions
{
  Q_OBJECT
public:
  explicit TmdlTEBaseActions(QObject* owner = nullptr) : TmdlBaseActions(owner) {}
  // The session facade; the main window base installs it.
  static void SetDovrManager(TDovrManager* manager);
  TDovrManager* DovrManager() const;
};

// An action module of one form resource: named after its unit, its actions
// loaded from the form, and the unit's variable (the module the terminal
// made, for the code that reaches it) cleared when that module goes.
template <class M> class TmdlFormModule : public TmdlTEBaseActions
{
protected:
  TmdlFormModule(QObject* owner, M*& unitVariable, const QString& name, const QString& formResource)
      : TmdlTEBaseActions(owner), fUnitVariable(unitVariable)
  {
    setObjectName(name);
    LoadForm(formResource, &M::staticMetaObject);
  }
  ~TmdlFormModule() override
  {
    if (static_cast<TmdlBaseActions*>(fUnitVariable) == this)
      fUnitVariable = nullptr;
  }

private:
  M*& fUnitVariable;
};

// A module that decides which of its own actions the user may use, in place of the roles rule (the access
// manager asks it for every action the module owns).
class IExtAccessManager
{
public:
  virtual ~IExtAccessManager() = default;
  virtual bool ActionAccessible(const TKelContextAction* action, const QString& roleText) const = 0;
};

// The callback of a plug-in's status-bar panel.
class IPluginStatusPanel
{
public:
  virtual ~IPluginStatusPanel() = default;
  virtual void StatusPanelDoubleClick() = 0;
};

// A plug-in's data module: its submenu in the main window's menu bar (before the base's Tools menu), its panel
// in the status bar (coloured by its connection's state). What it put into the main window goes with it.
class TmdlBasePlugin : public TmdlTEBaseActions
{
  Q_OBJECT
  Q_PROPERTY(QString ModuleName READ ModuleName WRITE SetModuleName)
  Q_PROPERTY(QString ModuleDescription READ ModuleDescription WRITE SetModuleDescription)
  Q_PROPERTY(QString ModuleMenuCaption READ ModuleMenuCaption WRITE SetModuleMenuCaption)
public:
  explicit TmdlBasePlugin(QObject* owner = nullptr);
  ~TmdlBasePlugin() override;
  QString ModuleName() const { return fModuleName; }
  void SetModuleName(const QString& n) { fModuleName = n; }
  QString ModuleDescription() const { return fModuleDescription; }
  void SetModuleDescription(const QString& d) { fModuleDescription = d; }
  QString ModuleMenuCaption() const { return fModuleMenuCaption; }
  void SetModuleMenuCaption(const QString& c) { fModuleMenuCaption = c; }
  QString GetModuleName() const override
  {
    return fModuleName.isEmpty() ? TmdlTEBaseActions::GetModuleName() : fModuleName;
  }
  // The texts of the language, then the submenu's caption from ModuleMenuCaption (when the module has one).
  void Localize() override;

  // The images of the module's actions sit in the main window's lists from start on: an action's ImageIndex
  // below start is moved up by start (an index already at or past start is left alone).
  void PrepareActionsImages(int start);
  int ImagesStart() const { return fImagesStart; }

  // The module's submenu in the main window's menu bar, before its Tools menu (at the end without one), whose
  // items are those of the module's form menu formMenu. Made once; UpdateSubMenu fills it again.
  QMenu* InsertSubMenu(const QString& name, const QString& caption, const QString& formMenu);
  QMenu* SubMenu() const;
  // The submenu's items again from the form menu (actions the user cannot use are hidden by the actions
  // themselves; a separator next to nothing visible is not shown).
  void UpdateSubMenu();

  // The module's panel in the main window's status bar: its caption, its description as tool tip, the callback
  // on double-click, popupMenu (a form menu of the module, may be empty) on the context menu.
  QLabel* CreateStatusPanel(const QString& caption, const QString& description, IPluginStatusPanel* callback,
                            const QString& popupMenu = QString());
  QLabel* StatusPanel() const;
  // Colours the panel by the client's state: connected green, down red, on the way yellow.
  void ColorizeStatusPanel(const TQorClient* client);
  static QString StatusPanelColor(int clientState);

  // The client's connection as the user may see it (every parameter but the password), in the dialog service.
  static QString ConnectionInfoText(const TQorClient* client);
  void ShowConnectionInfo(const TQorClient* client) const;

  // ---- A plug-in's own service: an auxiliary connection of the main session with a store of its own.
  // What tells one service from another.
  struct TServiceSpec
  {
    QString StoreName;            // the store and the client ("ALGO"); the panel shows its first three letters
    QString Interface;            // the connection's "Interface" parameter
    QString LogPrefix;            // the connection's "LogPrefix" parameter
    QString PanelMenu;            // the form menu of the status panel's context menu
    QString DialogClass;          // the service's dialogs, closed when they outlive a connection
    QString DefaultLayoutAction;  // shown on broadcast 23 only with its flag and the connection configured
    QString LayoutPackage;        // the resource folder of the default sheet (":/krAlgo")
    QString LayoutSheet;          // the default sheet's resource name
    QString ValidationBoard;      // SECBOARD of the copy the main session validates
    QList<QPair<QString, uint16_t>> ExtraRoles;  // role texts of the service beyond the standard ones
  };

  // The store and the client (once), the auxiliary connection of the main session and the status panel (with
  // callback for its double-click). Broadcasts 7, 10, 16 and 23 are then handled here (see HandleBroadcast).
  void CreateServiceSession(const TServiceSpec& spec, IPluginStatusPanel* callback);
  // The store reset handling, then the client and the store freed.
  void FreeServiceSession();
  TQorClient* Client() const { return fClient.get(); }
  TKelStore* Store() const { return fStore.get(); }
  // Set when the service's store is created or its connection opens (a login may resume the old store),
  // cleared when its client's state drops to 0.
  bool Connected() const { return fConnected; }
  bool ConnectParamsConfigured() const;
  // The broadcast kinds received so far (bit n: kind n; cleared by broadcast 7).
  quint32 FiredEvents() const { return fFiredEvents; }
  bool Fired(int kind) const { return (fFiredEvents & (1u << kind)) != 0; }

  // The user's action roles in the service by the session's role text (cached by text): the standard texts,
  // then the service's extra ones; any other text gives apMakler to administrators, apTrader to the others.
  uint16_t GetUserRole(const QString& roleText) const;
  // The role set fixed on broadcast 10.
  uint16_t UserRole() const { return fUserRole; }
  // Exchange staff of the service (TechAdmin, Makler, RegMakler, ObserverExch).
  bool IsServiceMakler() const;
  // The rule of a service plug-in's IExtAccessManager: nothing without configured connection parameters, then
  // the action's roles against the user's role in the service.
  bool ServiceActionAccessible(const TKelContextAction* action, const QString& roleText) const;
  // The service's actions are enabled exactly while its client is up (handled); other modules as the base.
  bool ActionEnabled(TKelContextAction* action, bool& handled) override;
  // Records the kind, then the service's share of broadcasts 6, 7, 10, 14, 16 and 23 (6 and 14: the default
  // sheet, LoadDefaultLayout(false)).
  void HandleBroadcast(TBroadcast& broadcast) override;

  // Through the service's client.
  quint64 LoadTable(const QString& name, const TKelParams& params, bool complete = false,
                    std::function<void(QObject*, TVexalJob*)> onDone = {}, int loadKind = 0);
  // Through the main session's validation with the service's SECBOARD on a copy; the caller's set is left alone.
  bool ValidateTransaction(QWidget* parent, const QString& name, const TKelParams& params);
  // Closes every form that is one of the service's dialogs or was opened from one, last first.
  void CloseServiceDialogs();
  // The service's default sheet: forced (the user asked) or, on broadcasts 6 and 14, when the connection is
  // configured, broadcast 6 has come and the main window permits default sheets (nothing opens over windows).
  // Answers the windows asked to open.
  int LoadDefaultLayout(bool forced);

protected:
  // A plug-in's start and end, written once here: started registers the plug-in's defaults, makes its session and
  // puts its menu into the main window; ending frees the session. The plug-in gives the three steps and the
  // freeing its own content.
  void ModuleStarted() override;
  void ModuleEnding() override;
  virtual void RegisterDefaults() {}
  virtual void CreateSession() {}
  virtual void InsertMainMenu() {}
  virtual void FreeSession() { FreeServiceSession(); }

  // The service's session events, after the shared handling.
  virtual void ServiceStoreCreated() {}
  virtual void ServiceStoreReset() {}
  virtual void ServiceOpened() {}
  // Between the tick's status and disconnect steps and its refresh of the windows.
  virtual void ServiceTick(bool flag) { Q_UNUSED(flag); }
  // One of the service's dialogs is about to be closed by the module, not by the user.
  virtual void ServiceDialogClosing(QWidget* dialog) { Q_UNUSED(dialog); }
  void UpdateServiceAccess();

private:
  class TServiceHooks;
  void ServiceStateChanged();
  void ServiceStoreCreatedShared();
  void ServiceOpenedShared();
  void ServiceTickShared(bool flag);
  void CloseDialogsWhere(const std::function<bool(QWidget*)>& isDialog);

  QString fModuleName;
  QString fModuleDescription;
  QString fModuleMenuCaption;
  int fImagesStart = 0;
  // Owned by the main window's widgets, deleted with the module; QObject pointers keep the widgets' headers out.
  QPointer<QObject> fSubMenu;
  QString fSubMenuSource;
  QPointer<QObject> fStatusPanel;
  TServiceSpec fService;
  std::unique_ptr<TKelStore> fStore;
  std::unique_ptr<TQorClient> fClient;
  std::unique_ptr<TServiceHooks> fHooks;
  bool fConnected = false;
  bool fNeedChildrenUpdate = false;
  quint32 fFiredEvents = 0;
  mutable QString fCachedRoleStr;
  mutable uint16_t fCachedRole = 0;
  mutable bool fRoleCached = false;
  uint16_t fUserRole = 0;
  // The service's dialogs open when a new store came: the last connection's, closed at the next tick.
  QList<QPointer<QWidget>> fStaleDialogs;
};
