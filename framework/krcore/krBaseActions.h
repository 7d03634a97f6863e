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
  virtual void HandleBroadcast(TBroadcast& broadcast);

  // The user is a member of "Admins".
  bool IsAdministrator() const;
  QList<TKelContextAction*> Actions() const;
  TKelContextAction* FindAction(const QString& name) const;
  QObject* BaseMainForm() const { return parent(); }
};
