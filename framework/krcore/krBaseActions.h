#pragma once

// The base of the action data modules: actions loaded from a form resource,
// the answer to the numbered broadcasts, registered with the broadcast
// manager for its lifetime.

#include <QList>
#include <QObject>
#include <QString>

class QMetaObject;
class TBroadcast;
class TKelContextAction;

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
  // Translates on bkStart, then calls the phase the broadcast names (below); a module that overrides it calls
  // this first.
  virtual void HandleBroadcast(TBroadcast& broadcast);

protected:
  // A module's life by its phases, in the order they come: started (bkStart: the main window and its modules
  // exist), data handlers ready (bkDataHandlers: the session's tables and transactions are known), session
  // opened (bkConnected), session closing (bkDisconnected: the windows have saved and closed, the session's
  // stores are still there), ending (bkEnd: the main window goes; undo what started did).
  virtual void ModuleStarted() {}
  virtual void DataHandlersReady(TBroadcast& broadcast) { Q_UNUSED(broadcast); }
  virtual void SessionOpened() {}
  virtual void SessionClosing() {}
  virtual void ModuleEnding() {}

public:
  // The user is a member of "Admins".
  bool IsAdministrator() const;
  QList<TKelContextAction*> Actions() const;
  // The module's action of that name; a name the module's form does not declare is a wiring mistake (KR_CHECK).
  TKelContextAction* FindAction(const QString& name) const;
  // The same, null without a word where the module may lack the action (a search over the modules, say).
  TKelContextAction* LookupAction(const QString& name) const;
  QObject* BaseMainForm() const { return parent(); }
};
