#include "krModules.h"

#include "krAccessManager.h"
#include "krActions.h"
#include "krDialogService.h"
#include "krErrors.h"
#include "krFormLoader.h"
#include "krQorClient.h"
#include "krTranslator.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStatusBar>

void TInitializeDataHandlersBroadcast::AddTableHandler(TKelContextAction* action, TRowChanged rowChanged,
                                                       TRefresh refresh)
{
  fHandlers.append({action, action ? action->RequiredTable() : QString(), std::move(rowChanged), std::move(refresh)});
}

void TInitializeDataHandlersBroadcast::AddTableHandler(const QString& table, TRowChanged rowChanged, TRefresh refresh)
{
  fHandlers.append({nullptr, table, std::move(rowChanged), std::move(refresh)});
}

TBroadcastManager& TBroadcastManager::Instance()
{
  static TBroadcastManager manager;
  return manager;
}

void TBroadcastManager::Register(TmdlBaseActions* module)
{
  if (module && !fModules.contains(module))
    fModules.append(module);
}

void TBroadcastManager::Unregister(TmdlBaseActions* module)
{
  fModules.removeAll(module);
  fModules.removeAll(nullptr);
}

QList<TmdlBaseActions*> TBroadcastManager::Modules() const
{
  QList<TmdlBaseActions*> out;
  for (const auto& m : fModules)
    if (m)
      out << m;
  return out;
}

TmdlBaseActions* TBroadcastManager::FindModule(const QString& name) const
{
  for (TmdlBaseActions* m : Modules())
    if (m->objectName() == name)
      return m;
  return nullptr;
}

void TBroadcastManager::Broadcast(TBroadcast& broadcast)
{
  // Modules created or freed by a handler take part from the next broadcast.
  for (TmdlBaseActions* m : Modules()) {
    QPointer<TmdlBaseActions> guard(m);
    if (guard)
      Guarded([&] { guard->HandleBroadcast(broadcast); });
  }
}

void TBroadcastManager::Broadcast(int kind, int flag)
{
  if (kind == bkDataHandlers) {
    TInitializeDataHandlersBroadcast b(flag);
    Broadcast(b);
  } else {
    TBroadcast b(kind, flag);
    Broadcast(b);
  }
}

TKelContextAction* TBroadcastManager::FindContextAction(const QString& name) const
{
  if (fMainForm)
    if (auto* a = fMainForm->findChild<TKelContextAction*>(name))
      return a;
  for (TmdlBaseActions* m : Modules())
    if (auto* a = m->FindAction(name))
      return a;
  return nullptr;
}

TmdlBaseActions::TmdlBaseActions(QObject* owner) : QObject(owner) { BroadcastManager().Register(this); }

TmdlBaseActions::~TmdlBaseActions() { BroadcastManager().Unregister(this); }

void TmdlBaseActions::LoadForm(const QString& resourcePath, const QMetaObject* ownerClass)
{
  TFormLoader loader;
  loader.SetOwnerClass(ownerClass);
  loader.Load(this, resourcePath);
}

void TmdlBaseActions::Localize()
{
  Translator().TranslateComponents(this, StripPrefix(QString::fromLatin1(metaObject()->className())));
}

bool TmdlBaseActions::ActionEnabled(TKelContextAction*, bool& handled)
{
  handled = false;
  return false;
}

QString TmdlBaseActions::GetModuleName() const { return StripPrefix(QString::fromLatin1(metaObject()->className())); }

void TmdlBaseActions::HandleBroadcast(TBroadcast& broadcast)
{
  if (broadcast.Kind() == bkStart)
    Localize();
}

bool TmdlBaseActions::IsAdministrator() const { return AccessManager().IsAdministrator(); }

QList<TKelContextAction*> TmdlBaseActions::Actions() const { return findChildren<TKelContextAction*>(); }

TKelContextAction* TmdlBaseActions::FindAction(const QString& name) const
{
  return findChild<TKelContextAction*>(name);
}

namespace {
TDovrManager* gDovrManager = nullptr;
}

void TmdlTEBaseActions::SetDovrManager(TDovrManager* manager) { gDovrManager = manager; }

TDovrManager* TmdlTEBaseActions::DovrManager() const { return gDovrManager; }

// ---- TmdlBasePlugin

namespace {

// The status-bar panel of a plug-in: double-click and context menu go to its module.
class TPluginStatusLabel : public QLabel
{
public:
  TPluginStatusLabel(const QString& caption, IPluginStatusPanel* callback, QMenu* popup)
      : QLabel(caption), fCallback(callback), fPopup(popup)
  {
    setObjectName(QStringLiteral("PluginStatusPanel"));
    setAutoFillBackground(true);
    setMargin(2);
  }
  void Forget() { fCallback = nullptr; }

protected:
  void mouseDoubleClickEvent(QMouseEvent* e) override
  {
    if (fCallback)
      Guarded("status panel", [&] { fCallback->StatusPanelDoubleClick(); });
    e->accept();
  }
  void contextMenuEvent(QContextMenuEvent* e) override
  {
    if (fPopup)
      fPopup->popup(e->globalPos());
  }

private:
  IPluginStatusPanel* fCallback;
  QPointer<QMenu> fPopup;
};

QMainWindow* MainWindowOf(const QObject* module)
{
  return qobject_cast<QMainWindow*>(module ? module->parent() : nullptr);
}

}  // namespace

TmdlBasePlugin::~TmdlBasePlugin()
{
  delete fSubMenu.data();
  if (auto* panel = static_cast<TPluginStatusLabel*>(StatusPanel())) {
    panel->Forget();
    delete panel;
  }
}

QMenu* TmdlBasePlugin::SubMenu() const { return static_cast<QMenu*>(fSubMenu.data()); }

QLabel* TmdlBasePlugin::StatusPanel() const { return static_cast<QLabel*>(fStatusPanel.data()); }

void TmdlBasePlugin::PrepareActionsImages(int start)
{
  fImagesStart = start;
  for (TKelContextAction* a : Actions())
    if (a->ImageIndex() >= 0 && a->ImageIndex() < start)
      a->SetImageIndex(a->ImageIndex() + start);
}

QMenu* TmdlBasePlugin::InsertSubMenu(const QString& name, const QString& caption, const QString& formMenu)
{
  QMainWindow* main = MainWindowOf(this);
  if (!main)
    return nullptr;
  if (!fSubMenu) {
    auto* menu = new QMenu(caption, main->menuBar());
    menu->setObjectName(name);
    QAction* before = nullptr;
    if (QMenu* tools = FindFormMenu(main, QStringLiteral("ToolsMenu")))
      before = tools->menuAction();
    main->menuBar()->insertMenu(before, menu);
    fSubMenu = menu;
  }
  fSubMenuSource = formMenu;
  UpdateSubMenu();
  return SubMenu();
}

void TmdlBasePlugin::UpdateSubMenu()
{
  QMenu* menu = SubMenu();
  if (!menu)
    return;
  QMenu* source = FindFormMenu(this, fSubMenuSource);
  menu->clear();
  if (!source)
    return;
  // The items are the form menu's own actions (and its submenus), so state and visibility are theirs.
  for (QAction* a : source->actions())
    menu->addAction(a);
}

QLabel* TmdlBasePlugin::CreateStatusPanel(const QString& caption, const QString& description,
                                          IPluginStatusPanel* callback, const QString& popupMenu)
{
  QMainWindow* main = MainWindowOf(this);
  if (!main || fStatusPanel)
    return StatusPanel();
  auto* panel =
      new TPluginStatusLabel(caption, callback, popupMenu.isEmpty() ? nullptr : FindFormMenu(this, popupMenu));
  panel->setToolTip(description);
  main->statusBar()->addPermanentWidget(panel);
  fStatusPanel = panel;
  ColorizeStatusPanel(nullptr);
  return panel;
}

QString TmdlBasePlugin::StatusPanelColor(int clientState)
{
  if (clientState == csConnected)
    return QStringLiteral("#80E080");
  if (clientState == csDisconnected)
    return QStringLiteral("#F08080");
  return QStringLiteral("#F0E060");
}

void TmdlBasePlugin::ColorizeStatusPanel(const TQorClient* client)
{
  if (!fStatusPanel)
    return;
  StatusPanel()->setStyleSheet(
      QStringLiteral("background-color: %1;").arg(StatusPanelColor(client ? client->GetState() : csDisconnected)));
}

QString TmdlBasePlugin::ConnectionInfoText(const TQorClient* client)
{
  if (!client)
    return QString();
  QStringList lines;
  lines << QStringLiteral("%1: %2").arg(client->Name(), client->IsReady() ? QStringLiteral("connected")
                                                                          : QStringLiteral("not connected"));
  if (!client->UserID().isEmpty())
    lines << QStringLiteral("User: %1").arg(client->UserID());
  const QVariantMap params = client->ConnectParams();
  for (auto it = params.cbegin(); it != params.cend(); ++it)
    if (it.key().compare(kConnPassword, Qt::CaseInsensitive) != 0 && !it.value().toString().isEmpty())
      lines << QStringLiteral("%1: %2").arg(it.key(), it.value().toString());
  if (!client->LastError().isEmpty())
    lines << client->LastError();
  return lines.join(QLatin1Char('\n'));
}

void TmdlBasePlugin::ShowConnectionInfo(const TQorClient* client) const
{
  DialogService().MessageDlg(qobject_cast<QWidget*>(parent()), ConnectionInfoText(client), mtInformation, {mrOk}, mrOk,
                             QString());
}
