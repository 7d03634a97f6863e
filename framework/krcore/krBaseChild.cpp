/*
 * Keeps a table of factories by upper-case action code and a list of the live child windows, and
 * opens and dresses those windows in the main window's MDI area. Opening runs in a fixed order:
 * factory, context, placement in a sub-window, frame setup, caption panel, first display, caption.
 * The constructor and destructor maintain the list that update requests walk. Header buttons and
 * client size may be set before placement, since the panel is applied again once the sub-window
 * exists.
 */
#include "krBaseChild.h"

#include "krBaseMainForm.h"
#include "krConsts.h"
#include "qwVariant.h"

#include <QHash>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace {

// Built on first call, so registrations made during static initialization elsewhere find it ready.
QHash<QString, TfrBaseChild::TFactory>& Factories()
{
  static QHash<QString, TfrBaseChild::TFactory> factories;
  return factories;
}

QList<TfrBaseChild*>& Open()
{
  static QList<TfrBaseChild*> open;
  return open;
}

}  // namespace

void TfrBaseChild::RegisterChild(const QString& code, TFactory factory)
{
  if (factory)
    Factories().insert(code.toUpper(), std::move(factory));
  else
    Factories().remove(code.toUpper());
}

bool TfrBaseChild::IsRegistered(const QString& code) { return Factories().contains(code.toUpper()); }

TfrBaseChild* TfrBaseChild::AppendChild(TKelContextAction* action, const TKelParams* params)
{
  TfmBaseMain* main = TfmBaseMain::MainForm();
  if (!action || !main)
    return nullptr;
  const auto it = Factories().constFind(action->GetCode().toUpper());
  if (it == Factories().constEnd())
    return nullptr;
  TfrBaseChild* child = (*it)();
  if (!child)
    return nullptr;
  // The context goes in before placement because FrameSetup, Display and the caption read it.
  child->SetContext(action, params ? *params : action->Params());
  QMdiSubWindow* w = main->AddDisplay(child);
  // Closing the sub-window deletes it together with the child, whose destructor takes it off the
  // open list; the failure path below relies on this too.
  w->setAttribute(Qt::WA_DeleteOnClose);
  try {
    child->FrameSetup();
    child->ApplyCaptionPanel();
    child->Display();
  } catch (...) {
    w->close();
    throw;
  }
  // Comes after Display so that parameters changed there show in the caption.
  child->UpdateCaption();
  return child;
}

QList<TfrBaseChild*> TfrBaseChild::Children() { return Open(); }

void TfrBaseChild::UpdateChildren()
{
  // A child may close itself while updating.
  const QList<TfrBaseChild*> children = Open();
  // Walks a copy, and looks each pointer up in the live list before using it, so a child deleted
  // by an earlier update is skipped.
  for (TfrBaseChild* c : children)
    if (Open().contains(c))
      c->RequestUpdate();
}

TfrBaseChild::TfrBaseChild() { Open() << this; }

TfrBaseChild::~TfrBaseChild() { Open().removeOne(this); }

QMdiSubWindow* TfrBaseChild::SubWindow() const { return qobject_cast<QMdiSubWindow*>(parentWidget()); }

// Falls back to the stored code once the action is gone. An action "&Trades" with values 5 and ABC
// gives "Trades #5, ABC".
QString TfrBaseChild::FormatCaption() const
{
  QString caption = fSource;
  if (fAction) {
    caption = fAction->text();
    caption.remove(QLatin1Char('&'));
  }
  const QString params = ParamsCaptionText(fParams);
  return params.isEmpty() ? caption : QStringLiteral("%1 #%2").arg(caption, params);
}

QString TfrBaseChild::ParamsCaptionText(const TKelParams& params)
{
  QStringList values;
  for (const TKelParam& p : params) {
    if (p.IsHidden() || !p.Visible() || p.Name().startsWith(QLatin1Char('$')))
      continue;
    const QString text = VarToStr(p.Value());
    // A macro the context did not fill ("%AUCTIONID") is no value.
    if (!text.trimmed().isEmpty() && !text.startsWith(QLatin1Char('%')))
      values << text.trimmed();
  }
  return values.join(QStringLiteral(", "));
}

// False as well when the action is gone or is no browse action.
bool TfrBaseChild::LateBinding() const
{
  const auto* browse = qobject_cast<const TKelBrowseAction*>(fAction.data());
  return browse && (unsigned(browse->Options()) & boLateBinding) != 0;
}

void TfrBaseChild::FrameSetup()
{
  if (fAction)
    fImageIndex = fAction->ImageIndex();
}

void TfrBaseChild::SetHeaderButtons(unsigned buttons)
{
  fHeaderButtons = buttons;
  ApplyCaptionPanel();
}

int TfrBaseChild::HeaderHeight() const
{
  // The sub-window keeps its title bar in its top margin.
  const QMdiSubWindow* w = SubWindow();
  return w ? w->contentsMargins().top() : 0;
}

void TfrBaseChild::SetClientSize(int width, int height)
{
  fClientSize = QSize(width, height);
  ApplyCaptionPanel();
}

void TfrBaseChild::ApplyCaptionPanel()
{
  QMdiSubWindow* w = SubWindow();
  if (!w)
    return;
  Qt::WindowFlags flags = Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
  if (fHeaderButtons & hbMinimize)
    flags |= Qt::WindowMinimizeButtonHint;
  if (fHeaderButtons & hbMaximize)
    flags |= Qt::WindowMaximizeButtonHint;
  if (fHeaderButtons & hbClose)
    flags |= Qt::WindowCloseButtonHint;
  if (w->windowFlags() != flags) {
    // New flags hide a window: one shown (even on a main window not shown yet) is shown again.
    const bool shown = !w->isHidden();
    w->setWindowFlags(flags);
    if (shown)
      w->show();
  }
  // Without a client size set, the sub-window keeps its present size.
  if (!(fCaptionOptions & cpoAutoSize) && fClientSize.isValid()) {
    // The client holds the header: the sub-window's frame adds its sides and bottom.
    const QMargins m = w->contentsMargins();
    // With side and bottom margins of 4 and a top of 24, a 300 by 200 client gives 308 by 204.
    w->resize(fClientSize.width() + m.left() + m.right(), fClientSize.height() + m.bottom());
  }
}

void TfrBaseChild::UpdateCaption()
{
  const QString caption = FormatCaption();
  setWindowTitle(caption);
  if (QMdiSubWindow* w = SubWindow())
    w->setWindowTitle(caption);
}

// The code is copied so that Source() still answers after the action is deleted and fAction turns
// null.
void TfrBaseChild::SetContext(TKelContextAction* action, const TKelParams& params)
{
  fAction = action;
  fSource = action ? action->GetCode() : QString();
  fParams = params;
}
