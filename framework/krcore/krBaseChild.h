#pragma once

// Child windows of the main window's desktop that are not grids: a frame of
// its own under the window's caption, made for an action's context by the
// class registered for the action's code. The main window's MDI area hosts
// them beside the browse windows.

#include "krActions.h"
#include "qwParams.h"

#include <QFrame>
#include <QPointer>
#include <QSize>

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

  // The caption panel: the child's sub-window, whose title bar is the panel's header. Options (bit set):
  // cpoAutoSize, the panel keeps the size the MDI area gives it; without it the panel is sized to its client
  // (SetClientSize). Header buttons (bit set), shown in the title bar.
  static constexpr unsigned cpoAutoSize = 0x02;
  static constexpr unsigned hbMinimize = 0x01;
  static constexpr unsigned hbClose = 0x02;
  static constexpr unsigned hbMaximize = 0x04;
  unsigned CaptionOptions() const { return fCaptionOptions; }
  void SetCaptionOptions(unsigned options) { fCaptionOptions = options; }
  unsigned HeaderButtons() const { return fHeaderButtons; }
  void SetHeaderButtons(unsigned buttons);
  // The header's height (the sub-window's title bar; 0 before the child is placed).
  int HeaderHeight() const;
  // The panel's size: the client's width, and its height with the header's (see HeaderHeight). Applied at once
  // unless the panel sizes itself.
  void SetClientSize(int width, int height);
  QSize ClientSize() const { return fClientSize; }
  // The image the panel shows for the window (the action's image index; -1: none).
  int ImageIndex() const { return fImageIndex; }
  void SetImageIndex(int index) { fImageIndex = index; }

  // Once the child is placed in its sub-window, before the first Display: the panel from the action (its
  // image).
  virtual void FrameSetup();
  // The values of the visible parameters that hold one, joined by ", " (empty when none does).
  static QString ParamsCaptionText(const TKelParams& params);

protected:
  void SetContext(TKelContextAction* action, const TKelParams& params);

private:
  // The header's buttons and the panel's size onto the sub-window.
  void ApplyCaptionPanel();

  QPointer<TKelContextAction> fAction;
  QString fSource;
  TKelParams fParams;
  unsigned fCaptionOptions = cpoAutoSize;
  unsigned fHeaderButtons = hbMinimize | hbClose | hbMaximize;
  QSize fClientSize;
  int fImageIndex = -1;
};
