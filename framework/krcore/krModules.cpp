/*
 * Delivers numbered broadcasts to a registry of action modules, and builds on it a plug-in base
 * with a menu, a status panel and an auxiliary service connection of its own. A broadcast walks
 * the registered modules. The plug-in records its kind, then does the service's share: role,
 * access, default sheet, tick. The client reports its session through a hooks object, which
 * colours the panel and sets flags, while the work on windows waits for the next tick.
 * CreateServiceSession has to come before the service can react, and the client must be taken from
 * the session manager before it is freed.
 */
#include "krModules.h"

#include "krAccessManager.h"
#include "krActions.h"
#include "krBaseChild.h"
#include "krBaseMainForm.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krErrors.h"
#include "krFormLoader.h"
#include "krLayoutSheet.h"
#include "krMenuGuard.h"
#include "krQorClient.h"
#include "krTranslator.h"
#include "krTransport.h"
#include "qwData.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSet>
#include <QStatusBar>

#include <utility>

// The header holds a literal copy of the table's mask. If the table gains a row call, the build
// stops here, where otherwise handlers registered with the default mask would not ask for it.
static_assert(TInitializeDataHandlersBroadcast::kAllRowCalls == TKelTable::kAllRowCalls);

// The table name is read from the action once, now; a null action gives an entry with an empty
// table name. The entry keeps the action by QPointer, so it reads null after the action is
// deleted.
void TInitializeDataHandlersBroadcast::AddTableHandler(TKelContextAction* action, TRowChanged rowChanged,
                                                       TRefresh refresh, unsigned calls)
{
  fHandlers.append(
      {action, action ? action->RequiredTable() : QString(), std::move(rowChanged), std::move(refresh), calls});
}

void TInitializeDataHandlersBroadcast::AddTableHandler(const QString& table, TRowChanged rowChanged, TRefresh refresh,
                                                       unsigned calls)
{
  fHandlers.append({nullptr, table, std::move(rowChanged), std::move(refresh), calls});
}

TBroadcastManager& TBroadcastManager::Instance()
{
  static TBroadcastManager manager;
  return manager;
}

void TBroadcastManager::Register(TmdlBaseActions* module)
{
  // A second registration is ignored, so a module gets a broadcast once and keeps its first place
  // in the order.
  if (module && !fModules.contains(module))
    fModules.append(module);
}

void TBroadcastManager::Unregister(TmdlBaseActions* module)
{
  fModules.removeAll(module);
  // Entries whose module was deleted without unregistering have turned null; they are dropped on
  // this occasion.
  fModules.removeAll(nullptr);
}

QList<TmdlBaseActions*> TBroadcastManager::Modules() const
{
  // The result is a separate list, so a loop over it goes on undisturbed when a handler registers
  // or unregisters modules.
  QList<TmdlBaseActions*> out;
  for (const auto& m : fModules)
    if (m)
      out << m;
  return out;
}

TmdlBaseActions* TBroadcastManager::FindModule(const QString& name) const
{
  // The comparison is case-sensitive, and of two modules with one name the first registered wins.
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
  // This kind needs the derived object, because modules add their handlers to it. The list
  // collected here dies with b on return: a caller that wants the handlers, or has a master peer
  // to send, builds the object itself and uses the other overload.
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
  // The main window's actions win over a module's action of the same name; the search there goes
  // through all levels of children.
  if (fMainForm)
    if (auto* a = fMainForm->findChild<TKelContextAction*>(name))
      return a;
  for (TmdlBaseActions* m : Modules())
    if (auto* a = m->LookupAction(name))
      return a;
  return nullptr;
}

namespace {
// One pointer for all modules, not owned here. It is null until SetDovrManager is called, so users
// of DovrManager() have to test it.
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
  // From here on a double-click does nothing. The plug-in's destructor calls it before deleting
  // the panel, since the callback is a plain pointer that does not notice when its object goes.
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

// Closes, from the last screen form to the first, each that is a dialog or whose chain of parents leads to one.
QMainWindow* MainWindowOf(const QObject* module)
{
  // Only the direct parent counts. With no parent, or one that is no main window, the answer is
  // null and the plug-in adds neither menu nor panel.
  return qobject_cast<QMainWindow*>(module ? module->parent() : nullptr);
}

}  // namespace

// The service client's own session events.
class TmdlBasePlugin::TServiceHooks : public IQorSessionHooks
{
public:
  explicit TServiceHooks(TmdlBasePlugin* owner) : fOwner(owner) {}
  void ClientStoreCreated(TQorClient*, TKelStore*) override { fOwner->ServiceStoreCreatedShared(); }
  // The reset goes straight to the plug-in's own handler; creation and opening pass through the
  // shared handling first.
  void ClientStoreReset(TQorClient*, TKelStore*) override { fOwner->ServiceStoreReset(); }
  void ClientOpened(TQorClient*, bool) override
  {
    fOwner->ServiceStateChanged();
    fOwner->ServiceOpenedShared();
  }
  void ClientStarting(TQorClient*, bool) override { fOwner->ServiceStateChanged(); }
  void ClientClosed(TQorClient*, bool) override { fOwner->ServiceStateChanged(); }

private:
  TmdlBasePlugin* fOwner;
};

TmdlBasePlugin::TmdlBasePlugin(QObject* owner) : TmdlTEBaseActions(owner) {}

TmdlBasePlugin::~TmdlBasePlugin()
{
  // A service module frees its session itself; what is left goes without the module's own handling (gone).
  if (fClient) {
    // The manager was given plain pointers to the client and the store, so it has to let go of
    // them before they are freed.
    if (TDovrManager* m = DovrManager())
      m->RemoveAuxiliaryConnect(fClient.get());
    // Taken off before Disconnect, so that closing the connection does not call back into a
    // half-destroyed module.
    fClient->SetHooks(nullptr);
    if (fClient->IsConnected())
      fClient->Disconnect();
    fClient.reset();
    fStore.reset();
  }
  delete fSubMenu.data();
  // The cast holds because CreateStatusPanel is the one place that sets this pointer. It is null
  // if the main window has already deleted its status bar.
  if (auto* panel = static_cast<TPluginStatusLabel*>(StatusPanel())) {
    panel->Forget();
    delete panel;
  }
}

namespace {

// A menu bar item opens by Alt and a letter: a caption without one gets its first letter that no other item of the
// bar has.
QString WithMnemonic(const QString& caption, const QMenuBar* bar, const QMenu* own)
{
  // A caption that has its own mark is kept as it is, even if another item uses the same letter.
  if (caption.contains(QLatin1Char('&')) || !bar)
    return caption;
  // Letters are compared in lower case. With "&Tools" on the bar, "Trades" finds t taken and r
  // free and becomes "T&rades".
  QSet<QChar> taken;
  for (QAction* a : bar->actions()) {
    // The menu's own entry is left out: otherwise a renewed "&Algo" would find its own a taken and
    // turn into "A&lgo".
    if (a == own->menuAction())
      continue;
    const QString text = a->text();
    const int at = text.indexOf(QLatin1Char('&'));
    if (at >= 0 && at + 1 < text.size())
      taken.insert(text.at(at + 1).toLower());
  }
  for (int i = 0; i < caption.size(); ++i)
    if (caption.at(i).isLetter() && !taken.contains(caption.at(i).toLower()))
      return caption.left(i) + QLatin1Char('&') + caption.mid(i);
  // Without a free letter the caption stays unmarked.
  return caption;
}

}  // namespace

void TmdlBasePlugin::Localize()
{
  TmdlTEBaseActions::Localize();
  // The submenu was made with the menu bar as its parent, which is how the other items' letters
  // are found again here.
  if (QMenu* sub = SubMenu(); sub && !fModuleMenuCaption.isEmpty())
    sub->setTitle(WithMnemonic(fModuleMenuCaption, qobject_cast<const QMenuBar*>(sub->parentWidget()), sub));
}

QMenu* TmdlBasePlugin::SubMenu() const { return static_cast<QMenu*>(fSubMenu.data()); }

QLabel* TmdlBasePlugin::StatusPanel() const { return static_cast<QLabel*>(fStatusPanel.data()); }

void TmdlBasePlugin::PrepareActionsImages(int start)
{
  fImagesStart = start;
  // With start 100, index 3 becomes 103, and a second call with 100 leaves it there. Negative
  // indexes are not moved.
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
    menu->setTitle(WithMnemonic(caption, main->menuBar(), menu));
    // A null position makes insertMenu append at the end of the bar.
    QAction* before = nullptr;
    if (QMenu* tools = FindFormMenu(main, QStringLiteral("ToolsMenu")))
      before = tools->menuAction();
    main->menuBar()->insertMenu(before, menu);
    fSubMenu = menu;
  }
  // A later call may name another form menu; the name and caption of the existing submenu are not
  // changed by it.
  fSubMenuSource = formMenu;
  UpdateSubMenu();
  // Its submenus with nothing for the user go, as the terminal's own do.
  GuardEmptyMenus(main);
  return SubMenu();
}

void TmdlBasePlugin::UpdateSubMenu()
{
  QMenu* menu = SubMenu();
  if (!menu)
    return;
  QMenu* source = FindFormMenu(this, fSubMenuSource);
  // The shared actions are not owned by this menu, so clear() only takes them out of it. It runs
  // before the test of source, so a form menu that is not found leaves an empty submenu instead of
  // old items.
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
  // Made once: a later call gets the existing panel, and its new caption, callback and menu are
  // ignored.
  if (!main || fStatusPanel)
    return StatusPanel();
  auto* panel =
      new TPluginStatusLabel(caption, callback, popupMenu.isEmpty() ? nullptr : FindFormMenu(this, popupMenu));
  panel->setToolTip(description);
  // The status bar becomes the panel's parent and may delete it first, hence the QPointer.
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
  // No client counts as disconnected, so a new panel starts red.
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
  // The map runs in key order, so the lines keep a fixed order. The password's key is recognised
  // in any letter case, and parameters with empty values are left out.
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

// ---- The plug-in's service

void TmdlBasePlugin::CreateServiceSession(const TServiceSpec& spec, IPluginStatusPanel* callback)
{
  // While a session exists, a second call changes nothing, not even the stored specification.
  if (fClient)
    return;
  // The specification outlives FreeServiceSession. ActionEnabled goes by its StoreName, so after
  // the session is freed the module's actions are disabled and do not fall back to the base's
  // rule.
  fService = spec;
  fHooks = std::make_unique<TServiceHooks>(this);
  fStore = std::make_unique<TKelStore>(spec.StoreName);
  fClient = std::make_unique<TQorClient>(spec.StoreName);
  fClient->SetHooks(fHooks.get());
  fClient->SetConnectParam(kConnInterface, spec.Interface);
  fClient->SetConnectParam(kConnPassword, QVariant());
  fClient->SetConnectParam(kConnLogPrefix, spec.LogPrefix);
  if (TDovrManager* m = DovrManager()) {
    m->AddAuxiliaryConnect(fClient.get(), fStore.get());
    // The service's "Admin" columns are its staff's (the role is fixed on broadcast 10, before the store comes).
    m->SetConfigurationOptions(spec.StoreName, [self = QPointer<TmdlBasePlugin>(this)] {
      // Runs whenever the manager asks, so it sees the role of that moment. The QPointer covers a
      // call after the module is gone, which then gets no administrator rights.
      TTEApplyOptions o;
      o.Administrator = self && self->IsServiceMakler();
      return o;
    });
  }
  CreateStatusPanel(spec.StoreName.left(3), ModuleDescription(), callback, spec.PanelMenu);
  // The panel may be left from an earlier session; it takes the colour of the new client's state.
  ColorizeStatusPanel(fClient.get());
}

void TmdlBasePlugin::FreeServiceSession()
{
  if (!fClient)
    return;
  // Comes first, while the client and the store still exist for the plug-in's handler to use.
  ServiceStoreReset();
  if (TDovrManager* m = DovrManager()) {
    m->RemoveAuxiliaryConnect(fClient.get());
    m->SetConfigurationOptions(fService.StoreName, {});
  }
  if (fClient->IsConnected())
    fClient->Disconnect();
  // Unlike in the destructor, the hooks stay on during Disconnect, so the panel still follows the
  // state; they go before the client is destroyed.
  fClient->SetHooks(nullptr);
  fClient.reset();
  fStore.reset();
  fConnected = false;
  fStaleDialogs.clear();
}

bool TmdlBasePlugin::ConnectParamsConfigured() const { return fClient && fClient->IsConnectParamsConfigured(); }

uint16_t TmdlBasePlugin::GetUserRole(const QString& roleText) const
{
  // A separate flag marks the cache as filled, because an empty role text is a valid key too.
  if (fRoleCached && roleText == fCachedRoleStr)
    return fCachedRole;
  static const QList<QPair<QString, uint16_t>> roles{{QStringLiteral("TechAdmin"), apTechAdmin},
                                                     {QStringLiteral("Makler"), apMakler},
                                                     {QStringLiteral("ClearAdmin"), apClearingAdmin},
                                                     {QStringLiteral("RegMakler"), apRegMakler},
                                                     {QStringLiteral("CentralBank"), apCentralBank},
                                                     {QStringLiteral("FirmManager"), apFirmManager},
                                                     {QStringLiteral("Trader"), apTrader},
                                                     {QStringLiteral("ObserverExch"), apMarketWatch}};
  // Unlisted roles: staff rights for administrators, a trader's for the others; the service enforces the rest.
  uint16_t role = IsAdministrator() ? apMakler : apTrader;
  for (const auto& r : roles)
    if (roleText.compare(r.first, Qt::CaseInsensitive) == 0)
      role = r.second;
  // Searched after the standard texts and without stopping at a match, so an extra role can
  // redefine a standard one, and the last match counts.
  for (const auto& r : fService.ExtraRoles)
    if (roleText.compare(r.first, Qt::CaseInsensitive) == 0)
      role = r.second;
  fCachedRoleStr = roleText;
  fCachedRole = role;
  fRoleCached = true;
  return role;
}

bool TmdlBasePlugin::IsServiceMakler() const
{
  // The role set is 0 until the data handlers broadcast, so the answer is no before that.
  return (fUserRole & (apTechAdmin | apMakler | apRegMakler | apMarketWatch)) != 0;
}

bool TmdlBasePlugin::ServiceActionAccessible(const TKelContextAction* action, const QString& roleText) const
{
  // Tested before the roles: without configured parameters even an action open to everyone is
  // refused.
  if (!ConnectParamsConfigured())
    return false;
  // An action with no roles set is open to everyone.
  if (!action || action->Roles() == 0)
    return true;
  // One role in common is enough.
  return (action->Roles() & GetUserRole(roleText)) != 0;
}

bool TmdlBasePlugin::ActionEnabled(TKelContextAction* action, bool& handled)
{
  if (fService.StoreName.isEmpty())
    return TmdlTEBaseActions::ActionEnabled(action, handled);
  handled = true;
  return fClient && fClient->GetState() == csConnected;
}

void TmdlBasePlugin::HandleBroadcast(TBroadcast& broadcast)
{
  TmdlTEBaseActions::HandleBroadcast(broadcast);
  const int kind = broadcast.Kind();
  // Recorded before the switch, because LoadDefaultLayout(false) asks for the bkConnected bit
  // while that very broadcast is handled. The range test keeps the shift within the known kinds.
  if (kind >= 0 && kind <= bkLastKind)
    fFiredEvents |= 1u << kind;
  // A module without a service session only records the kind.
  if (!fClient)
    return;
  switch (kind) {
  case bkConnected:
  case bkLoadDefaultLayout:
    LoadDefaultLayout(false);
    break;
  case bkDisconnected:
    // Clears this broadcast's own bit as well. The default sheet then does not open unasked until
    // bkConnected comes again.
    fFiredEvents = 0;
    break;
  case bkDataHandlers:
    fUserRole = GetUserRole(AccessManager().UserRole());
    UpdateServiceAccess();
    break;
  case bkSessionTick:
    ServiceTickShared(broadcast.Flag() != 0);
    break;
  case bkGrantPermissions:
    UpdateServiceAccess();
    UpdateSubMenu();
    if (TKelContextAction* a =
            fService.DefaultLayoutAction.isEmpty() ? nullptr : FindAction(fService.DefaultLayoutAction))
      a->setVisible(broadcast.Flag() != 0 && ConnectParamsConfigured());
    break;
  default:
    break;
  }
}

void TmdlBasePlugin::ModuleStarted()
{
  RegisterDefaults();
  CreateSession();
  InsertMainMenu();
}

void TmdlBasePlugin::ModuleEnding() { FreeSession(); }

void TmdlBasePlugin::UpdateServiceAccess()
{
  for (TKelContextAction* a : Actions())
    AccessManager().UpdateAccessible(a, true);
}

void TmdlBasePlugin::ServiceStateChanged()
{
  ColorizeStatusPanel(fClient.get());
  // Only the loss of a connection that was up counts: a failed first attempt or a repeated closed
  // event asks for no refresh. The windows themselves are updated at the next tick.
  if (fClient && fClient->GetState() == csDisconnected && fConnected) {
    fConnected = false;
    fNeedChildrenUpdate = true;
  }
}

void TmdlBasePlugin::ServiceStoreCreatedShared()
{
  fConnected = true;
  fNeedChildrenUpdate = true;
  // A dialog open now was opened on the last connection; one opened from here on belongs to this one.
  fStaleDialogs.clear();
  if (!fService.DialogClass.isEmpty())
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->inherits(qPrintable(fService.DialogClass)))
        fStaleDialogs << w;
  // Called after the list is made, so a dialog the plug-in opens in its handler is not taken for a
  // stale one.
  ServiceStoreCreated();
}

void TmdlBasePlugin::ServiceOpenedShared()
{
  // A login that resumes the store makes none: the connection is up again all the same.
  if (!fConnected) {
    fConnected = true;
    fNeedChildrenUpdate = true;
  }
  // Done on each opening, whether the store is new or resumed.
  fClient->SynchronizeTime(true);
  UpdateServiceAccess();
  ServiceOpened();
}

void TmdlBasePlugin::ServiceTickShared(bool flag)
{
  TDovrManager* m = DovrManager();
  // The panel also needs the main session to be up and ready; the service's own state shows only
  // in its colour.
  if (QLabel* panel = StatusPanel())
    panel->setVisible(ConnectParamsConfigured() && m && m->GetState() == csConnected && m->Client()->IsReady());
  // If the parameters are no longer configured, a running connection is ended here.
  if (!ConnectParamsConfigured() && fClient->IsConnected())
    fClient->Disconnect();
  ServiceTick(flag);
  if (!fNeedChildrenUpdate)
    return;
  // Cleared before the refresh, so a request raised while the windows update is kept for the next
  // tick.
  fNeedChildrenUpdate = false;
  TfrBaseChild::UpdateChildren();
  // The list is taken out of the member first, as closing a window can run code that changes it.
  // If the connection is down again, the list is dropped and nothing closes; dialogs still open
  // are listed anew when the next store comes.
  const QList<QPointer<QWidget>> stale = std::exchange(fStaleDialogs, {});
  if (fConnected)
    CloseDialogsWhere([&stale](QWidget* w) { return stale.contains(w); });
}

void TmdlBasePlugin::CloseDialogsWhere(const std::function<bool(QWidget*)>& isDialog)
{
  // Each window is checked along its parents up to the nearest match. A message box opened from a
  // dialog therefore closes too, and being a window of its own it is closed separately from the
  // dialog.
  const QWidgetList windows = QApplication::topLevelWidgets();
  for (auto it = windows.crbegin(); it != windows.crend(); ++it)
    for (QWidget* w = *it; w; w = w->parentWidget())
      if (isDialog(w)) {
        // Gets the matching dialog, which may be a parent of the window being closed, so it can be
        // called more than once for one dialog.
        ServiceDialogClosing(w);
        (*it)->close();
        break;
      }
}

void TmdlBasePlugin::CloseServiceDialogs()
{
  if (!fService.DialogClass.isEmpty())
    CloseDialogsWhere([this](QWidget* w) { return w->inherits(qPrintable(fService.DialogClass)); });
}

quint64 TmdlBasePlugin::LoadTable(const QString& name, const TKelParams& params, bool complete,
                                  std::function<void(QObject*, TVexalJob*)> onDone, int loadKind)
{
  // Without a session the answer is 0 and onDone is never called.
  return fClient ? fClient->Executor().LoadTable(name, params, complete, std::move(onDone), loadKind) : 0;
}

bool TmdlBasePlugin::ValidateTransaction(QWidget* parent, const QString& name, const TKelParams& params)
{
  TDovrManager* m = DovrManager();
  if (!m)
    return false;
  TKelParams copy(params);
  copy.Put(QStringLiteral("SECBOARD"), fService.ValidationBoard);
  // Only an accepted validation gives true; any other result counts as a refusal, as does having
  // no session manager.
  return m->ValidateTransaction(parent, name, copy, vmdDialog) == kValidationAccepted;
}

int TmdlBasePlugin::LoadDefaultLayout(bool forced)
{
  auto* main = qobject_cast<TfmBaseMain*>(BaseMainForm());
  if (!main || fService.LayoutSheet.isEmpty())
    return 0;
  // A forced call skips these conditions, but not the need for a main form and a sheet name above.
  if (!forced && !(ConnectParamsConfigured() && Fired(bkConnected) && (main->Options() & moDefaultSheet)))
    return 0;
  return LoadPackageLayoutSheet(main, fService.LayoutPackage, fService.LayoutSheet, QString(), forced);
}
