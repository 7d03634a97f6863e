#pragma once

// Action data modules and the numbered broadcasts delivered to each of them.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include "krConsts.h"

class TKelContextAction;
class TDovrManager;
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

// A plug-in's data module.
class TmdlBasePlugin : public TmdlTEBaseActions
{
  Q_OBJECT
  Q_PROPERTY(QString ModuleName READ ModuleName WRITE SetModuleName)
  Q_PROPERTY(QString ModuleDescription READ ModuleDescription WRITE SetModuleDescription)
  Q_PROPERTY(QString ModuleMenuCaption READ ModuleMenuCaption WRITE SetModuleMenuCaption)
public:
  explicit TmdlBasePlugin(QObject* owner = nullptr) : TmdlTEBaseActions(owner) {}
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

private:
  QString fModuleName;
  QString fModuleDescription;
  QString fModuleMenuCaption;
};
