#pragma once

// Action data modules and the numbered broadcasts delivered to each of them.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include "krConsts.h"

class QLabel;
class QMenu;
class TKelContextAction;
class TDovrManager;
class TQorClient;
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
  struct THandler
  {
    QPointer<TKelContextAction> Action;
    QString Table;
    TRowChanged RowChanged;
    TRefresh Refresh;
  };

  explicit TInitializeDataHandlersBroadcast(int flag = 0) : TBroadcast(bkDataHandlers, flag) {}
  void AddTableHandler(TKelContextAction* action, TRowChanged rowChanged, TRefresh refresh = {});
  void AddTableHandler(const QString& table, TRowChanged rowChanged, TRefresh refresh = {});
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

// An action data module: owned by the main window, holds actions loaded from
// its form resource, and answers broadcasts.
class TmdlBaseActions : public QObject
{
  Q_OBJECT
public:
  explicit TmdlBaseActions(QObject* owner = nullptr);
  ~TmdlBaseActions() override;

  // Loads the module's form resource (actions, groups, menus) with this
  // module as owner; raises EFormLoadError on a bad form.
  // ownerClass: the module's own class while its constructor runs (null: its metaObject()).
  void LoadForm(const QString& resourcePath, const QMetaObject* ownerClass = nullptr);

  virtual void Localize();
  virtual bool ActionEnabled(TKelContextAction* action, bool& handled);
  virtual QString GetModuleName() const;
  virtual void HandleBroadcast(TBroadcast& broadcast);

  // The user is a member of "Admins".
  bool IsAdministrator() const;
  QList<TKelContextAction*> Actions() const;
  TKelContextAction* FindAction(const QString& name) const;
  QObject* BaseMainForm() const { return parent(); }
};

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
  explicit TmdlBasePlugin(QObject* owner = nullptr) : TmdlTEBaseActions(owner) {}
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

private:
  QString fModuleName;
  QString fModuleDescription;
  QString fModuleMenuCaption;
  int fImagesStart = 0;
  // Owned by the main window's widgets, deleted with the module; QObject pointers keep the widgets' headers out.
  QPointer<QObject> fSubMenu;
  QString fSubMenuSource;
  QPointer<QObject> fStatusPanel;
};
