#pragma once

// Child windows of the main window's desktop that are not grids: a frame of
// its own under the window's caption, made for an action's context by the
// class registered for the action's code. The main window's MDI area hosts
// them beside the browse windows.

#include "krActions.h"
#include "qwParams.h"

#include <QFrame>
#include <QPointer>

#include <functional>

class QMdiSubWindow;

class TfrBaseChild : public QFrame, public IKelContext
{
  Q_OBJECT
public:
  using TFactory = std::function<TfrBaseChild*()>;

  // The class an action's code opens; registering a code again replaces it, an empty factory removes it.
  static void RegisterChild(const QString& code, TFactory factory);
  static bool IsRegistered(const QString& code);
  // Opens a child for the action with a copy of the context's parameters (the action's own when none) in the
  // main window's MDI area, and displays it; null when no class is registered for the action's code or there
  // is no main window.
  static TfrBaseChild* AppendChild(TKelContextAction* action, const TKelParams* params = nullptr);
  // The open children, in the order they were made.
  static QList<TfrBaseChild*> Children();
  // Asks every open child to bring itself up to date (after the connection changed).
  static void UpdateChildren();

  TfrBaseChild();
  ~TfrBaseChild() override;

  TKelContextAction* Action() const { return fAction; }
  QString Source() const override { return fSource; }
  TKelParams* Params() override { return &fParams; }
  const TKelParams& ContextParams() const { return fParams; }
  QMdiSubWindow* SubWindow() const;

  // Shows the context (the first time and after each rebinding).
  virtual void Display() {}
  // Brings the window up to date with the connection.
  virtual void RequestUpdate() {}
  // The window's caption: the action's caption, and " #" with the values of the context's visible parameters
  // when any holds one.
  virtual QString FormatCaption() const;
  void UpdateCaption();

  // The element a desktop layout writes the window as, and what the window keeps in its context's parameters
  // before the layout takes them.
  virtual QString LayoutName() const { return QStringLiteral("Child"); }
  virtual void SaveLayout() {}
  // The context binds late (its action's boLateBinding): the layout marks the window "Closed".
  bool LateBinding() const;
  // The values of the visible parameters that hold one, joined by ", " (empty when none does).
  static QString ParamsCaptionText(const TKelParams& params);

protected:
  void SetContext(TKelContextAction* action, const TKelParams& params);

private:
  QPointer<TKelContextAction> fAction;
  QString fSource;
  TKelParams fParams;
};
