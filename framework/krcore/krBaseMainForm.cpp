/*
 * Runs the terminal's main window: it builds the form, logs a session in and out, and links the
 * session manager with the action modules, the open displays and the transaction dialogs. The
 * constructor hangs an adapter on the manager as its listener and puts the window into several
 * process-wide slots, which the destructor gives back. CreateForm must follow the constructor, as
 * it loads the menus and actions that toolbars, captions and plug-ins build on. Session steps are
 * then passed to the modules as broadcasts, while access rights, data observers and the saved
 * layout are brought into line. Many methods are empty defaults for a derived window to fill.
 */
#include "krBaseMainForm.h"

#include "krAccessManager.h"
#include "krBaseAcceptPacket.h"
#include "krBaseBrowse.h"
#include "krBaseDialog.h"
#include "krBaseModules.h"
#include "krBaseTERepeat.h"
#include "krBaseTransElem.h"
#include "krBaseTransaction.h"
#include "krClassRegistry.h"
#include "krConsts.h"
#include "krDialogService.h"
#include "krDialogShow.h"
#include "krFormLoader.h"
#include "krFrameworkServices.h"
#include "krFrameworkTexts_p.h"
#include "krGlobalFilter.h"
#include "krLayoutSheet.h"
#include "krMainFormFirmFilter.h"
#include "krMainFormPackets.h"
#include "krMainFormSession.h"
#include "krMainFormSignals.h"
#include "krMenuGuard.h"
#include "krModules.h"
#include "krNow.h"
#include "krOrderPacket.h"
#include "krOrderPacketFrame.h"
#include "krPasswordChangeDialog.h"
#include "krPlugins.h"
#include "krReconnect.h"
#include "krRelations.h"
#include "krSendMsgDialog.h"
#include "krSettings.h"
#include "krSignals.h"
#include "krTEConfigApply.h"
#include "krTransElemFrames.h"
#include "krTransValidator.h"
#include "krTranslateClasses.h"
#include "krTranslateConst.h"
#include "krTranslator.h"
#include "qwLookup.h"
#include "qwVariant.h"
#include <QToolButton>

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaClassInfo>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

QString InterfaceID;
QString SoftwareID;
QString RiskIfaceID;
QString AllowedUserRoles;
qint32 InterfaceVersion = 0;
qint32 RiskIfaceVersion = 0;
qint32 PrevInterfaceVersion = 0;
qint32 PrevRiskIfaceVersion = 0;
QString AutoSelectBoards;

bool AllowApplicationStart(quintptr) { return true; }

namespace {

// Holds the first main window created until its destructor clears it; the guarded pointer also
// turns null by itself when the window is deleted. As a static inside a function it is built on
// first use, so no start-up order between source files matters.
QPointer<TfmBaseMain>& MainSlot()
{
  static QPointer<TfmBaseMain> main;
  return main;
}

// Gives the first letter of the security's INSTRTYPE, or "?" when the row is invalid, the table
// lacks the column or the value is empty. The result is therefore one character long in each case,
// and callers need no test for an empty text.
QString TypeOf(const TKelRecord& sec)
{
  if (!sec.IsValid() || !sec.Table()->FindColumn(QStringLiteral("INSTRTYPE")))
    return QStringLiteral("?");
  const QString t = sec.AsString(QStringLiteral("INSTRTYPE"));
  return t.isEmpty() ? QStringLiteral("?") : t.left(1);
}

}  // namespace

// ---- TToolbarManager ---------------------------------------------------------

void TToolbarManager::Register(QWidget* window, bool dockable, bool toggle)
{
  if (!window)
    return;
  // A window registered before keeps its single entry: only the two flags change, and the
  // remembered Visible stays what it was.
  for (TItem& i : fItems)
    if (i.Window == window) {
      i.Dockable = dockable;
      i.Toggle = toggle;
      return;
    }
  TItem item;
  item.Window = window;
  item.Dockable = dockable;
  item.Toggle = toggle;
  // Asks isHidden, not isVisible: before the main window is first shown its bars are not visible
  // yet, though nobody has hidden them, and they must be remembered as shown.
  item.Visible = !window->isHidden();
  if (auto* bar = qobject_cast<QToolBar*>(window)) {
    bar->setMovable(dockable);
    bar->setFloatable(dockable);
  }
  fItems.append(item);
}

void TToolbarManager::ResetVisible(QWidget* window, bool visible)
{
  for (TItem& i : fItems)
    if (i.Window == window) {
      i.Visible = visible;
      window->setVisible(visible);
    }
}

// The result points into fItems, so use it before the next Register: an append may move the items.
// Null means the window is not registered.
const TToolbarManager::TItem* TToolbarManager::Find(const QWidget* window) const
{
  for (const TItem& i : fItems)
    if (i.Window == window)
      return &i;
  return nullptr;
}

void TToolbarManager::FillPopup(QMenu* menu) const
{
  for (const TItem& i : fItems) {
    if (!i.Window || !i.Toggle)
      continue;
    QAction* a = menu->addAction(i.Window->windowTitle());
    // The name ties the menu entry to its window: ToolbarPopupPopup takes the "TBMenu" ending off
    // again and looks the window up by what is left. Change the ending in both places or in
    // neither.
    a->setObjectName(i.Window->objectName() + QStringLiteral("TBMenu"));
    a->setCheckable(true);
    a->setChecked(i.Window->isVisible());
    a->setEnabled(i.Window->isEnabled());
    // The menu entry may outlive the window, so the slot holds a guarded pointer, and a toggle
    // after the window's deletion does nothing.
    QPointer<QWidget> w = i.Window;
    QObject::connect(a, &QAction::toggled, [w](bool on) {
      if (w)
        w->setVisible(on);
    });
  }
}

// ---- TfmBaseMain -------------------------------------------------------------

TfmBaseMain::TfmBaseMain(QWidget* parent, TDovrManager* manager)
    : QMainWindow(parent), fManager(manager), fAdapter(std::make_unique<TSessionAdapter>(this))
{
  // The dialog and frame classes must be registered before ShowDialog can create a dialog by its
  // class name. Repeated calls return at once, so a second window may run this too.
  krBaseMainForm::Initialization();
  setObjectName(QStringLiteral("fmBaseMain"));
  fFirm = new TMainFormFirmFilter(this);
  // A manager passed in stays the caller's; without one the window makes its own and owns it. From
  // here on fManager is set, and most methods, the destructor among them, use it without a test.
  if (!fManager) {
    fOwnManager = std::make_unique<TDovrManager>();
    fManager = fOwnManager.get();
  }
  // The first window keeps the slot; one made while it lives does not replace it. MainForm(), the
  // reminder check in SessionTickDue and the clearing of the shared handlers in the destructor go
  // by this slot.
  if (!MainSlot())
    MainSlot() = this;
  fManager->AddListener(fAdapter.get());
  // The main store's "Admin" columns and sources are the administrators'; the store is made before the user's
  // role is the access manager's, so the role the session reports decides.
  fManager->SetConfigurationOptions(fManager->GetMainStore()->Name(), [m = QPointer<TDovrManager>(fManager)] {
    TTEApplyOptions o;
    o.Administrator = m && AccessManager().IsAdministratorRole(m->GetUserType());
    return o;
  });
  // The actions of an auxiliary store exist once its connection describes their tables; the others keep what
  // the main session decided for them.
  connect(fManager, &TDovrManager::AuxiliaryStoreCreated, this, [this](TQorClient*, TKelStore* store) {
    if (fManager->GetState() == csConnected && store)
      CheckActionsPresence(store->Name());
  });
  fMdi = new QMdiArea(this);
  fMdi->setObjectName(QStringLiteral("MdiArea"));
  setCentralWidget(fMdi);
  fStatus = new QLabel(this);
  fStatus->setObjectName(QStringLiteral("StatusText"));
  statusBar()->addPermanentWidget(fStatus);
  // No field keeps this object: the other methods reach it through TReconnect::Of(this).
  new TReconnect(this);
  fSignals = new TMainFormSignals(this);
  fPackets = new TMainFormPackets(this);

  // These slots exist once per process, so the window created last takes them over. The destructor
  // clears a slot only where it still points to this window, which keeps a newer window's entries
  // intact.
  TKelActionEnvironment::SetActiveContext(this);
  TKelActionEnvironment::SetSessionValues(this);
  TKelActionEnvironment::SetTransactionSender(this);
  BroadcastManager().SetMainForm(this);
  TmdlTEBaseActions::SetDovrManager(fManager);
  QPointer<TfmBaseMain> self(this);
  // Both handlers stay installed after the constructor returns and may be called at any later
  // time. The guarded pointer sends what comes after the window's end to the log instead of into a
  // deleted object.
  SetApplicationExceptionHandler([self](const std::exception* e, const QString& message) {
    if (self)
      self->ApplicationException(e, message);
    else
      qWarning().noquote() << message;
  });
  TQorClient::SetExceptionHandler([self](const QString& where, const QString& message) {
    if (self)
      self->LogException(where + QStringLiteral(": ") + message);
    else
      qWarning().noquote() << "Exception in" << where << ":" << message;
  });
  BuildConnectAction();
  InstallValueSetFilter();
  UpdateStatus();
}

// The order of the teardown matters. The closing broadcast goes out while everything still exists,
// then go the dialogs, the tick and the listener, then the shared slots, and last the displays,
// modules and actions. A manager the window owns is a member, so it is destroyed only after this
// body has run and may still be used by all of them.
TfmBaseMain::~TfmBaseMain()
{
  // Answers the bkStart sent at the end of CreateForm: a window whose form was not finished has
  // told the modules of no start and tells them of no end.
  if (fFormCreated)
    Guarded([this] { BroadcastManager().Broadcast(bkEnd); });
  // Dialogs go first: they hold the session.
  for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
    if (d->parent() == this)
      delete d;
  StopSessionTick();
  fManager->RemoveListener(fAdapter.get());
  fAdapter->Observers.clear();
  if (TKelActionEnvironment::ActiveContextProvider() == this)
    TKelActionEnvironment::SetActiveContext(nullptr);
  if (TKelActionEnvironment::SessionValues() == this)
    TKelActionEnvironment::SetSessionValues(nullptr);
  if (TKelActionEnvironment::TransactionSender() == this)
    TKelActionEnvironment::SetTransactionSender(nullptr);
  if (BroadcastManager().MainForm() == this)
    BroadcastManager().SetMainForm(nullptr);
  // Only the window in the main slot takes these process-wide handlers away; another window that
  // closes leaves them in place for the one still running.
  if (MainSlot() == this) {
    TSignalManager::Instance().OnChanged = {};
    SetApplicationExceptionHandler({});
    TQorClient::SetExceptionHandler({});
    TmdlTEBaseActions::SetDovrManager(nullptr);
    MainSlot() = nullptr;
  }
  // Cleared only when it still refers to this window's manager, because OnVexalStoreCreate of
  // another window may have set a different one meanwhile.
  if (TValidationManager::Instance().DovrManager() == fManager)
    TValidationManager::Instance().SetDovrManager(nullptr);
  // What it owns goes before the session it may observe: displays, modules, actions.
  delete fMdi;
  // OpenBrowseWindows tests this pointer for null, so BrowserOpened and Highlight still give an
  // answer when the deletion of the remaining children calls them.
  fMdi = nullptr;
  // Works on a copy of the child list, since deleting a child takes it out of the live one and
  // would upset the loop.
  const auto kids = children();
  for (QObject* c : kids)
    if (qobject_cast<TmdlBaseActions*>(c) || qobject_cast<QAction*>(c))
      delete c;
}

TfmBaseMain* TfmBaseMain::MainForm() { return MainSlot(); }

IKelContext* TfmBaseMain::MainActiveBrowser()
{
  TfmBaseMain* main = MainForm();
  return main ? main->GetActiveBrowser() : nullptr;
}

// Each step needs the ones before it: the resource brings the menus and actions, the firm window
// must stand before RegisterToolbars looks for it, and the loaded title becomes the base caption
// before a user is added to it. The plug-in manager runs before bkStart, so the modules' start
// handlers find it at work.
void TfmBaseMain::CreateForm(const QString& formResource)
{
  InitializeNewForm();
  krBaseModules::LoadMainForm(this, formResource);
  // The firms window is the master the firm tables follow.
  if (FindAction(QStringLiteral("Firms")))
    TRelationsManager::Instance().RegisterMaster(QStringLiteral("Firms"), QStringLiteral("FIRMID"));
  fFirm->BuildWindow();
  if (QMenu* popup = FindFormMenu(this, QStringLiteral("ToolbarPopup")))
    connect(popup, &QMenu::aboutToShow, this, [this, popup] { Guarded([&] { ToolbarPopupPopup(popup); }); });
  RegisterToolbars();
  GuardEmptyMenus(this);
  fBaseCaption = windowTitle();
  RefreshCaption();
  UpdateStatus();  // in the language the form loaded with
  CreatePluginManager();
  fFormCreated = true;
  BroadcastManager().Broadcast(bkStart);
}

void TfmBaseMain::CreatePluginManager()
{
  // A host may put its own class into PluginManagerClass. It needs an invokable constructor that
  // takes a QObject*, else newInstance returns null; null or an object of another type is dropped,
  // and the stock manager takes over, so fPluginManager is set either way before Run.
  const QMetaObject* cls = PluginManagerClass ? PluginManagerClass : &TPluginManager::staticMetaObject;
  QObject* made = cls->newInstance(Q_ARG(QObject*, this));
  fPluginManager = qobject_cast<TPluginManager*>(made);
  if (!fPluginManager) {
    qWarning().noquote() << "The plug-in manager class" << cls->className() << "is no TPluginManager";
    delete made;
    fPluginManager = new TPluginManager(this);
  }
  fPluginManager->setObjectName(QStringLiteral("PluginManager"));
  fPluginManager->Run();
}

void TfmBaseMain::showEvent(QShowEvent* event)
{
  QMainWindow::showEvent(event);
  // The warning is offered once per window. The flag is set at the first show that finds a plug-in
  // manager, even when there is nothing to warn of, because show events come again whenever the
  // window was hidden and reappears.
  if (fPluginWarningShown || !fPluginManager)
    return;
  fPluginWarningShown = true;
  const QString warning = fPluginManager->Warning();
  if (warning.isEmpty())
    return;
  // After the show: the warning must not hold the window's first paint.
  QTimer::singleShot(0, this, [this, warning] { Guarded([&] { MessageDlg(this, warning, mtWarning, {mrOk}); }); });
}

// One action serves both directions: OnUpdate changes its caption with the session's state, and
// OnExecute decides by the state at the click, not by the caption shown.
void TfmBaseMain::BuildConnectAction()
{
  fConnectAction = new TKelSimpleAction(this);
  fConnectAction->setObjectName(QStringLiteral("Connect"));
  fConnectAction->SetCaption(TranslateConst(QStringLiteral("Connect")));
  fConnectAction->SetCategory(QStringLiteral("File"));
  // Everybody may log in: there is no user yet to decide by.
  fConnectAction->SetUnrestricted(true);
  fConnectAction->SetAccessible(true);
  fConnectAction->OnUpdate = [this](TKelContextAction* a) {
    // While a connection is coming up or going down the state is neither csDisconnected nor
    // csConnected: the caption then reads Disconnect, and the action is disabled.
    const bool up = fManager->GetState() != csDisconnected;
    a->SetCaption(TranslateConst(up ? QStringLiteral("Disconnect") : QStringLiteral("Connect")));
    a->setEnabled(fManager->GetState() == csDisconnected || fManager->GetState() == csConnected);
  };
  fConnectAction->OnExecute = [this](TKelContextAction*, IKelContext*) {
    if (fManager->GetState() != csDisconnected)
      fManager->Disconnect();
    else
      ConnectInteractive();
  };
}

namespace {
// $KR_SERVER (host:port, $KR_SERVER_CERT the pinned certificate) offers a
// network connection first, leaving config.xml as it is.
bool EnvServerConnection(TLoginConnection* out)
{
  const QString hosts = qEnvironmentVariable("KR_SERVER");
  if (hosts.trimmed().isEmpty())
    return false;
  out->Name = hosts;
  out->Params = {{kConnKind, kConnKindNetwork}, {kConnHosts, hosts}};
  const QString cert = qEnvironmentVariable("KR_SERVER_CERT");
  // Without KR_SERVER_CERT the parameter is left out altogether rather than set to an empty text.
  if (!cert.isEmpty())
    out->Params.insert(kConnCertificate, cert);
  return true;
}
}  // namespace

QList<TLoginConnection> TfmBaseMain::GetConnections(int* current) const
{
  QList<TLoginConnection> out;
  if (current)
    *current = 0;
  // The environment's entry takes place 0 and is the current one, which is why the settings'
  // active index is not asked for here. The settings' entries move up by one: their 0 and 1 become
  // 1 and 2. StartLogin takes the one off again before it writes to the settings, so both places
  // must agree on this order.
  if (TLoginConnection env; EnvServerConnection(&env)) {
    // First and chosen; the settings' own follow unchanged.
    out.append(env);
    for (const TLoginConnection& c : GetSettingsConnections(nullptr))
      out.append(c);
    return out;
  }
  return GetSettingsConnections(current);
}

QList<TLoginConnection> TfmBaseMain::GetSettingsConnections(int* current) const
{
  QList<TLoginConnection> out;
  if (current)
    *current = 0;
  if (TVexalSettingsManager* s = GetSettings())
    if (TVexalConnections* list = s->Globals() ? s->Globals()->GetBaseConnections() : nullptr) {
      for (int i = 0; i < list->Count(); ++i) {
        TTEConnection* c = list->GetItem(i);
        out.append({c->Name(), c->ConnectParams(), c->User()});
      }
      if (current)
        *current = list->ActiveIndex();
      if (!out.isEmpty())
        return out;
    }
  // No settings: the session's own connection parameters.
  QVariantMap params = fManager->Client()->ConnectParams();
  const QString user = params.value(kConnUser).toString();
  // The user travels in the entry's own field, as it does for connections from the settings, and
  // so must not stand among the parameters a second time.
  params.remove(kConnUser);
  out.append({params.value(kConnServer).toString(), params, user});
  return out;
}

// Lets the user log in through the dialog and returns true when it ends accepted. Normally the
// dialog stays open during the attempt and closes on its outcome; a dialog that a caller filled in
// and accepted starts its login only after it has closed, and then true means just that the
// attempt has begun.
bool TfmBaseMain::ConnectInteractive(const QString& userID)
{
  TReconnect::Of(this)->Stop();
  int current = 0;
  const QList<TLoginConnection> connections = GetConnections(&current);
  TdlgLogin dlg(this);
  dlg.SetConnections(connections, current);
  if (!userID.isEmpty())
    dlg.SetUserID(userID);
  // What a cancelled dialog leaves: an attempt under way ends without a word.
  auto cancelled = std::make_shared<bool>(false);
  // StartLogin says false only when the chosen index fits no connection. Nothing was started then,
  // so no answer would come later, and the dialog has to be told at once.
  dlg.SetAttempt([this, connections, cancelled](TdlgLogin* d) {
    if (!StartLogin(connections, d, cancelled))
      d->Refused(QString());
  });
  const int result = ExecDialog(&dlg, true);
  if (dlg.Attempted()) {
    // The user closed the dialog while the connection was still coming up. The flag is set before
    // Disconnect, since ending the attempt may call the job's handler straight away, and that
    // handler must already find the login cancelled to stay silent. An attempt that has reached
    // csConnected is left standing.
    if (result != QDialog::Accepted && fManager->GetState() != csConnected && fManager->GetState() != csDisconnected) {
      *cancelled = true;
      fManager->Disconnect();
    }
    return result == QDialog::Accepted;
  }
  // Answered without its own attempt (a caller filled it in): the login goes on from the closed dialog.
  return result == QDialog::Accepted && StartLogin(connections, &dlg, cancelled, false);
}

// Copies the chosen connection and the dialog's user into the manager, notes the choice in the
// settings and starts the connection. True means an attempt is under way, not that it succeeded:
// the outcome arrives later in done. With answerInDialog false the dialog is already closed, and a
// refusal goes to a message box instead.
bool TfmBaseMain::StartLogin(const QList<TLoginConnection>& connections, TdlgLogin* dlg,
                             const std::shared_ptr<bool>& cancelled, bool answerInDialog)
{
  const int index = dlg->ConnectionIndex();
  if (index < 0 || index >= connections.size())
    return false;
  const TLoginConnection& c = connections[index];
  TLoginConnection env;
  // The settings' connections stand after the one from the environment.
  const int settingsIndex = EnvServerConnection(&env) ? index - 1 : index;
  // A password among the connection's own parameters is passed over: the one typed into the dialog
  // is the one that counts, and it is set further down.
  for (auto it = c.Params.cbegin(); it != c.Params.cend(); ++it)
    if (it.key() != kConnPassword)
      fManager->SetConnectParam(it.key(), it.value());
  const QString user = dlg->UserID();
  fManager->SetConnectParam(kConnUser, user);
  // Handed to the client, which keeps it apart; nothing here keeps a copy.
  fManager->SetConnectParam(kConnPassword, dlg->TakePassword());
  if (TVexalSettingsManager* s = GetSettings())
    Guarded([&] {
      if (TVexalConnections* list = s->Globals() ? s->Globals()->GetBaseConnections() : nullptr) {
        // The connection and its last user are offered again at the next start.
        if (settingsIndex >= 0) {
          // Not reached for the environment's connection, whose settingsIndex is -1: the active
          // entry in the settings and that entry's user then stay as they were.
          TTEConnection* conn = list->GetItem(settingsIndex);
          // Compared before SetActive and SetUser overwrite the old values. Logging in again with
          // the same connection and user therefore does not mark the globals as modified.
          if (list->ActiveIndex() != settingsIndex || (conn && conn->User() != user))
            s->Globals()->MarkModified();
          list->SetActive(settingsIndex);
          if (conn)
            conn->SetUser(user);
        }
      }
      s->SetUserID(user);
    });
  QPointer<TfmBaseMain> self(this);
  // The open dialog hears the outcome; once it is gone, a refusal is told in a message.
  QPointer<TdlgLogin> open(answerInDialog ? dlg : nullptr);
  // Runs when the connection attempt ends, possibly long after StartLogin has returned, so it owns
  // or guards whatever it uses: the window and dialog through guarded pointers, the cancel flag
  // through a shared one.
  const TJobDoneEvent done = [self, open, cancelled](QObject*, TVexalJob* job) {
    if (!self || *cancelled)
      return;
    if (job->Success()) {
      if (open)
        open->LoggedIn();
      return;
    }
    const QString text = Format(TranslateConst(QStringLiteral("LoginFailed")),
                                {Translator().Message(QStringLiteral("SystemMessages"), job->ResultText())});
    if (open && open->isVisible())
      open->Refused(text);
    else
      MessageDlg(self, text, mtError, {mrOk});
  };
  // A success goes straight to done. After a failure OfferPasswordChange sees the result text
  // first; if it takes the case up, it has been given done and reports through that later, and if
  // it declines, done reports the failure here. With the window gone done is called too and
  // returns without a word.
  fManager->Connect([self, done](QObject* sender, TVexalJob* job) {
    const auto exec = [self](QDialog* d) { return self ? self->ExecDialog(d, true) : int(QDialog::Rejected); };
    if (!self || job->Success() || !OfferPasswordChange(self->fManager, job->ResultText(), exec, done))
      done(sender, job);
  });
  return true;
}

// ---- Active views ------------------------------------------------------------

IKelContext* TfmBaseMain::GetActiveDisplay() const
{
  // QMdiArea has no active sub-window while another window, such as a dialog, is the active one.
  // The current sub-window still names the display the user last worked in, so actions keep their
  // context.
  QMdiSubWindow* sw = fMdi->activeSubWindow();
  if (!sw)
    sw = fMdi->currentSubWindow();
  return sw ? dynamic_cast<IKelContext*>(sw->widget()) : nullptr;
}

// Narrower than GetActiveDisplay: the display must be a context and also be, or contain, an item
// view. A display without a grid gives null, even though GetActiveDisplay would return it.
IKelContext* TfmBaseMain::GetActiveBrowser() const
{
  QMdiSubWindow* sw = fMdi->activeSubWindow();
  if (!sw)
    sw = fMdi->currentSubWindow();
  if (!sw)
    return nullptr;
  QWidget* w = sw->widget();
  auto* ctx = dynamic_cast<IKelContext*>(w);
  if (!ctx)
    return nullptr;
  const bool grid = qobject_cast<QAbstractItemView*>(w) || w->findChild<QAbstractItemView*>();
  return grid ? ctx : nullptr;
}

// Climbs from the focused widget towards this window, and the nearest context wins. isAncestorOf
// holds only within one window, so a context inside a dialog is passed over although the dialog is
// a child of the main window; the active display answers instead.
IKelContext* TfmBaseMain::GetActiveContext()
{
  // The focused view first (a frame inside a display may be a context of its own).
  for (QWidget* w = QApplication::focusWidget(); w && w != this; w = w->parentWidget())
    if (auto* ctx = dynamic_cast<IKelContext*>(w))
      if (isAncestorOf(w))
        return ctx;
  return GetActiveDisplay();
}

// The MDI area owns the sub-window and the sub-window owns the display, so the caller must not
// delete the display itself; both go with fMdi at the latest.
QMdiSubWindow* TfmBaseMain::AddDisplay(QWidget* display)
{
  QMdiSubWindow* sw = fMdi->addSubWindow(display);
  sw->show();
  fMdi->setActiveSubWindow(sw);
  TIdleService::Instance().Schedule();
  return sw;
}

// Names are matched without regard to case. An unknown name, or a market table that is missing or
// empty, gives an invalid QVariant rather than an empty text, so a caller can tell "no such value"
// from "empty".
QVariant TfmBaseMain::SessionValue(const QString& name) const
{
  const QString n = name.toUpper();
  if (n == QLatin1String("USERID"))
    return fManager->GetUserID();
  if (n == QLatin1String("FIRMID"))
    return fManager->GetFirmID();
  if (n == QLatin1String("USERNAME"))
    return fManager->GetUserName();
  if (n == QLatin1String("MARKETID")) {
    TKelTable* t = GetMainStore() ? GetMainStore()->FindTable(QStringLiteral("MARKETS")) : nullptr;
    // The session has no market field of its own: the first row of MARKETS stands for it.
    if (t && t->RecordCount() > 0 && t->FindColumn(QStringLiteral("MARKETID")))
      return t->Record(t->RowIds().first()).Value(QStringLiteral("MARKETID"));
    return QVariant();
  }
  return QVariant();
}

// ---- Sending -----------------------------------------------------------------

bool TfmBaseMain::ConfirmTransaction(QWidget* parent, const QString& prompt, const QString& transaction,
                                     const TKelParams* params, unsigned flags)
{
  return ::ConfirmTransaction(parent ? parent : this, prompt, transaction, params, flags);
}

void TfmBaseMain::ExecuteTransaction(const QString& transaction, const TKelParams& params)
{
  ExecuteNoUI(transaction, params);
}

// Sends a transaction without a confirmation question. The before-execute handlers work on a copy,
// so the changes they make reach the server but not the caller's params.
TVexalJobPtr TfmBaseMain::ExecuteNoUI(const QString& transaction, const TKelParams& params, TJobDoneEvent onDone,
                                      qint64 tag)
{
  TKelParams p = params;
  TdlgBaseTransaction::RunBeforeExecute(transaction, p);
  QPointer<TfmBaseMain> self(this);
  // A caller with its own handler shows the result itself. The joOwnResult option marks the job,
  // and OnTransactionExecuted then keeps quiet, so a failure is not shown twice.
  const bool own = bool(onDone);
  return fManager->Execute(
      transaction, p,
      [self, onDone](QObject* sender, TVexalJob* job) {
        // The window hears of the job first, the caller's handler second, each in a Guarded call
        // of its own so that trouble in the first does not keep the second from running.
        Guarded([&] {
          if (self)
            self->OnTransactionExecuted(self, job);
        });
        if (onDone)
          Guarded([&] { onDone(sender, job); });
      },
      tag, own ? joOwnResult : 0);
}

void TfmBaseMain::ShowTransactionResult(QWidget* parent, const TVexalJob* job, const QString& caption)
{
  ::ShowTransactionResult(parent ? parent : this, job, caption);
}

namespace {
// The search goes through the whole tree below the area, so a browse frame nested inside another
// display is found as well. A null area, as during the window's destruction, gives an empty list.
QList<TfrBaseBrowse*> OpenBrowseWindows(QMdiArea* mdi)
{
  return mdi ? mdi->findChildren<TfrBaseBrowse*>() : QList<TfrBaseBrowse*>();
}
}  // namespace

bool TfmBaseMain::BrowserOpened(const QString& table) const
{
  for (TfrBaseBrowse* b : OpenBrowseWindows(fMdi))
    if (b->Table() && b->Table()->Name().compare(table, Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

// Compares table objects, not names: windows on a table of the same name in another store are left
// alone. BrowserOpened goes by the name only and counts those too.
void TfmBaseMain::Highlight(const TKelRowHandle& row)
{
  if (!row.IsValid())
    return;
  for (TfrBaseBrowse* b : OpenBrowseWindows(fMdi))
    if (b->Table() == row.Table && b->Model())
      b->Model()->Highlight(row.RowId);
}

// Takes ownership of the new object and deletes the old one. Passing the current object is
// ignored, because the delete would otherwise destroy the very object that is being set.
void TfmBaseMain::SetPackets(TMainFormPackets* packets)
{
  if (!packets || packets == fPackets)
    return;
  delete fPackets;
  fPackets = packets;
  fPackets->setParent(this);
}

void TfmBaseMain::KeepTableLoaded(const QString& table)
{
  if (IKelBrowseOpener* opener = TKelActionEnvironment::BrowseOpener())
    opener->KeepLoaded(table);
}

// A dialog class names the connection it works on with a "Store" class info; a derived dialog
// inherits it, since indexOfClassInfo also looks through the base classes. A named connection that
// is missing or not ready throws instead of falling back to the main store, where the dialog would
// read and send to the wrong place.
TKelStore* TfmBaseMain::DialogStore(const QMetaObject* dialogClass) const
{
  const int info = dialogClass ? dialogClass->indexOfClassInfo("Store") : -1;
  if (info < 0)
    return GetMainStore();
  const QString name = QString::fromLatin1(dialogClass->classInfo(info).value());
  TQorClient* client = fManager ? fManager->StoreClient(name) : nullptr;
  if (!client || !client->Store() || !client->IsReady())
    throw EKrError(QStringLiteral("Not connected: no connection %1 for the dialog %2")
                       .arg(name, QString::fromLatin1(dialogClass->className())));
  return client->Store();
}

// Creates a dialog by class name and shows it. A modal dialog returns true when accepted; a
// non-modal one returns true as soon as it is shown, whatever the user does later. False also
// comes from a frame that declines to show, while an unknown class or a store that is not
// connected throws EKrError.
bool TfmBaseMain::ShowDialog(const QString& dialogClass, const TKelParams& params, int mode)
{
  TMetaClass* meta = TClassRegistry::Instance().Find(dialogClass);
  if (!meta)
    throw EKrError(Format(TranslateConst(QStringLiteral("UnknownDialogClass")), {dialogClass}));
  // When an open copy comes forward it keeps its own contents: the params and mode of this call
  // are not applied to it.
  if (TdlgBaseTransaction::IsNonModal(dialogClass))
    for (TdlgBaseTransaction* open : TdlgBaseTransaction::OpenDialogs())
      if (open->isVisible() && open->metaObject()->className() == dialogClass.toLatin1() &&
          !open->MultipleCopiesAllowed()) {
        // One copy: the open one comes forward.
        open->show();
        open->raise();
        open->activateWindow();
        return true;
      }
  // The new dialog is a child of this window but is not left to the window to clean up: each way
  // out below deletes it or, for a non-modal dialog, has it delete itself on closing.
  QObject* o = meta->Create(this);
  auto* dlg = qobject_cast<QDialog*>(o);
  if (!dlg) {
    delete o;
    throw EKrError(Format(TranslateConst(QStringLiteral("UnknownDialogClass")), {dialogClass}));
  }
  if (auto* t = qobject_cast<TdlgBaseTransaction*>(dlg)) {
    // DialogStore, Initialize and RestoreParams may all throw. Nobody else holds the dialog yet,
    // so it is deleted here and the exception goes on to the caller.
    try {
      t->Initialize(fManager, DialogStore(dlg->metaObject()), mode);
      t->RestoreParams(params);
    } catch (...) {
      delete t;
      throw;
    }
    // A frame that finds the dialog cannot serve (it said why) keeps it from opening.
    for (const auto& f : t->Frames())
      if (f && !f->CanShow()) {
        delete t;
        return false;
      }
  } else {
    TranslateClassSections(dlg);  // a transaction dialog does it once its frames are made
  }
  const auto* transaction = qobject_cast<TdlgBaseTransaction*>(dlg);
  // A transaction dialog states its own options. Any other dialog is modal unless its class name
  // is listed as non-modal, in which case it gets no options, not even staying on top.
  const unsigned options = transaction                                    ? transaction->GetDialogOptions()
                           : TdlgBaseTransaction::IsNonModal(dialogClass) ? 0
                                                                          : TdlgBaseTransaction::dopModal;
  // Both settings come before the show: a window closed early must already know to delete itself,
  // and changing a window flag hides a window that is visible.
  if (!(options & TdlgBaseTransaction::dopModal)) {
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    if (options & TdlgBaseTransaction::dopStayOnTop)
      dlg->setWindowFlag(Qt::WindowStaysOnTopHint);
    ExecDialog(dlg, false);
    return true;
  }
  const int r = ExecDialog(dlg, true);
  delete dlg;
  return r == QDialog::Accepted;
}

// For a non-modal dialog Accepted only says that it was shown; the user has not answered anything
// yet.
int TfmBaseMain::ExecDialog(QDialog* dialog, bool modal)
{
  if (!modal) {
    dialog->show();
    dialog->raise();
    return QDialog::Accepted;
  }
  return dialog->exec();
}

// DoMergeParams gets the first word on each parameter and claims it by setting merged. What it
// leaves is replaced only if its text is a macro, resolved against the context; plain values pass
// unchanged. The default DoMergeParams claims nothing.
void TfmBaseMain::MergeParams(TKelParams& params, const IKelContext* context)
{
  for (int i = 0; i < params.Count(); ++i) {
    bool merged = false;
    DoMergeParams(params[i], merged);
    if (!merged && IsParamMacro(params[i].AsString()))
      params[i].SetValue(ResolveParamMacro(params[i].AsString(), context));
  }
}

// ---- Questions ---------------------------------------------------------------

bool TfmBaseMain::AllowedToOpenTables() const
{
  for (const TKelBrowseAction* a : findChildren<TKelBrowseAction*>())
    if (a->IsAccessible())
      return true;
  return false;
}

// The window's own actions come before those of the modules, so an action here hides one of the
// same name in a module.
TKelContextAction* TfmBaseMain::FindAction(const QString& name) const
{
  if (auto* a = FindComponent<TKelContextAction>(this, name))
    return a;
  return BroadcastManager().FindContextAction(name);
}

bool TfmBaseMain::ActionAccessible(const QString& actionName) const
{
  TKelContextAction* a = FindAction(actionName);
  return a && a->IsAvailable();
}

// Relies on SECURITIES being keyed by board and code, in that order. With any other number of key
// columns, or without the table, the answer is an invalid record, which callers test with IsValid.
TKelRecord TfmBaseMain::FindSecurity(const QString& board, const QString& code) const
{
  TKelTable* t = GetMainStore() ? GetMainStore()->FindTable(QStringLiteral("SECURITIES")) : nullptr;
  if (!t || t->KeyColumns().size() != 2)
    return TKelRecord();
  return t->FindKey({board, code});
}

TKelRecord TfmBaseMain::FindSecurity(const IKelContext* context) const
{
  if (!context)
    return TKelRecord();
  bool b = false, c = false;
  const QVariant board = context->FieldValue(QStringLiteral("SECBOARD"), &b);
  const QVariant code = context->FieldValue(QStringLiteral("SECCODE"), &c);
  if (b && c)
    return FindSecurity(VarToStr(board), VarToStr(code));
  return TKelRecord();
}

// The row's own INSTRTYPE comes first, and only when it is missing or empty is the security looked
// up by board and code. A row that leads to neither gives "?".
QString TfmBaseMain::GetInstrumentType(const TKelRecord& row) const
{
  if (!row.IsValid())
    return QStringLiteral("?");
  if (row.Table()->FindColumn(QStringLiteral("INSTRTYPE"))) {
    const QString t = row.AsString(QStringLiteral("INSTRTYPE"));
    if (!t.isEmpty())
      return t.left(1);
  }
  if (row.Table()->FindColumn(QStringLiteral("SECBOARD")) && row.Table()->FindColumn(QStringLiteral("SECCODE")))
    return TypeOf(FindSecurity(row.AsString(QStringLiteral("SECBOARD")), row.AsString(QStringLiteral("SECCODE"))));
  return QStringLiteral("?");
}

// The other way round from the row version: the security in the store decides, and the INSTRTYPE
// among the parameters counts only when no such security is found. A found security with an empty
// type therefore gives "?", whatever the parameters say.
QString TfmBaseMain::GetInstrumentType(const TKelParams& params) const
{
  const TKelRecord sec =
      FindSecurity(params.AsString(QStringLiteral("SECBOARD")), params.AsString(QStringLiteral("SECCODE")));
  if (sec.IsValid())
    return TypeOf(sec);
  const QString t = params.AsString(QStringLiteral("INSTRTYPE"));
  return t.isEmpty() ? QStringLiteral("?") : t.left(1);
}

QString TfmBaseMain::GetInstrumentType(const IKelContext* context) const
{
  if (!context)
    return QStringLiteral("?");
  bool found = false;
  const QVariant t = context->FieldValue(QStringLiteral("INSTRTYPE"), &found);
  if (found && !VarToStr(t).isEmpty())
    return VarToStr(t).left(1);
  return TypeOf(FindSecurity(context));
}

// Tells two facts apart: ssSecurities means the context has both the board and the code column,
// ssSecurityRow that its current pair exists in SECURITIES. The second needs the first, as the
// lookup wants both fields.
unsigned TfmBaseMain::SecuritiesSource(const IKelContext* context) const
{
  if (!context)
    return 0;
  bool b = false, c = false;
  context->FieldValue(QStringLiteral("SECBOARD"), &b);
  context->FieldValue(QStringLiteral("SECCODE"), &c);
  unsigned flags = 0;
  if (b && c)
    flags |= ssSecurities;
  if (FindSecurity(context).IsValid())
    flags |= ssSecurityRow;
  return flags;
}

bool TfmBaseMain::ShowsSecurityRow(const IKelContext* context) const
{
  const unsigned both = ssSecurities | ssSecurityRow;
  return (SecuritiesSource(context) & both) == both;
}

qint64 TfmBaseMain::GetBoardOrderMethods(const QString& board) const
{
  return fManager ? fManager->GetBoardOrderMethods(board) : 0;
}

// One common bit is enough: asked for omOrders | omNegdeals, a board that allows only orders
// answers true. An unknown board is expected to carry no bits and so to answer false.
bool TfmBaseMain::HasAnyOrderMethod(const TKelParams& params, qint64 methods) const
{
  return (GetBoardOrderMethods(params.AsString(QStringLiteral("SECBOARD"))) & methods) != 0;
}

bool TfmBaseMain::HasAnyOrderMethod(const IKelContext* context, qint64 methods) const
{
  if (!context)
    return false;
  return (GetBoardOrderMethods(VarToStr(context->FieldValue(QStringLiteral("SECBOARD")))) & methods) != 0;
}

// ---- Exceptions --------------------------------------------------------------

void TfmBaseMain::LogException(const QString& message, const std::exception*)
{
  fExceptionLog << message;
  qWarning().noquote() << "Exception:" << message;
  // Shown for 10000 ms, that is ten seconds; the full list stays in fExceptionLog.
  statusBar()->showMessage(message, 10000);
}

void TfmBaseMain::ApplicationException(const std::exception* e, const QString& message)
{
  LogException(message, e);
  // An exception while the last one is being shown is only logged.
  if (fInException > 0)
    return;
  // The message box runs an event loop of its own, and a further exception can arrive through it.
  // The counter keeps such exceptions from piling box upon box; they have been logged above all
  // the same.
  ++fInException;
  MessageDlg(this, message, mtError, {mrOk});
  --fInException;
}

void TfmBaseMain::closeEvent(QCloseEvent* e)
{
  // A session up ends as the user would end it (its layout saved, its windows closed); the windows a lost
  // connection left are saved as they stand; without either nothing is saved.
  if (fManager->GetState() != csDisconnected)
    fManager->Disconnect();
  else
    SaveUserLayout(this);
  // What changed this run (the last user, options) is on disk when the window goes.
  if (TVexalSettingsManager* s = GetSettings())
    Guarded([s] { s->SaveChanged(); });
  QMainWindow::closeEvent(e);
}

void TfmBaseMain::UpdateStatus()
{
  if (fManager->GetState() == csConnected)
    fStatus->setText(
        Format(TranslateConst(QStringLiteral("StatusConnected")), {fManager->GetUserID(), fManager->GetFirmID()}));
  else
    fStatus->setText(TranslateConst(QStringLiteral("StatusDisconnected")));
}

void TfmBaseMain::RefreshCaption()
{
  // Starting from the stored base keeps repeated calls from adding the user again: "Terminal"
  // becomes "Terminal - U1" each time, not "Terminal - U1 - U1". Until CreateForm has stored a
  // base, the current title serves.
  QString caption = fBaseCaption.isEmpty() ? windowTitle() : fBaseCaption;
  UpdateCaption(caption);
  setWindowTitle(caption);
}

// ---- Framework defaults of the overridable operations -----------------------

void TfmBaseMain::DoMergeParams(TKelParam&, bool&) {}

void TfmBaseMain::TradeEngineReady() {}

// With a store name only that store's actions are checked, as when an auxiliary connection comes
// up. An empty name is the main session's check and leaves out what belongs to the auxiliary
// stores.
void TfmBaseMain::CheckActionsPresence(const QString& store)
{
  // Presence of every action (of that store) whose table or transaction the session may lack.
  auto storeOf = [](const TKelContextAction* a, const QString& name) {
    if (auto* b = qobject_cast<const TKelBrowseAction*>(a))
      return b->Store().compare(name, Qt::CaseInsensitive) == 0;
    // The colon is part of the comparison: "AUX:ORDER" belongs to the store AUX, but "AUX2:ORDER"
    // does not, though it begins with the same letters.
    return a->RequiredTransaction().startsWith(name + QLatin1Char(':'), Qt::CaseInsensitive);
  };
  // The main session's check leaves an auxiliary store's actions to that store's creation: it may come later,
  // and its windows stay open meanwhile.
  QStringList auxiliaries;
  if (store.isEmpty())
    for (TQorClient* c : fManager->AuxiliaryConnects())
      if (c && c->Store())
        auxiliaries << c->Store()->Name();
  auto ofStore = [&](const TKelContextAction* a) {
    if (!store.isEmpty())
      return storeOf(a, store);
    for (const QString& aux : std::as_const(auxiliaries))
      if (storeOf(a, aux))
        return false;
    return true;
  };
  // Actions that name neither a table nor a transaction do not depend on what the server offers
  // and are left alone.
  auto check = [&ofStore](QObject* root) {
    for (TKelContextAction* a : root->findChildren<TKelContextAction*>())
      if ((!a->RequiredTable().isEmpty() || !a->RequiredTransaction().isEmpty()) && ofStore(a))
        AccessManager().CheckActionPresence(a, true);
  };
  check(this);
  // Modules that are children of this window were already covered by check(this), whose search
  // runs through all descendants; checking them again would be double work.
  for (TmdlBaseActions* m : BroadcastManager().Modules())
    if (m->parent() != this)
      check(m);
}

// Collects the modules' data handlers through one broadcast and hangs an observer on the message
// of each table they name. Presence is checked first, so the actions are already sorted into
// present and absent when the modules answer.
void TfmBaseMain::InitializeDataHandlers(TDovrManager*, TKelStore* store)
{
  CheckActionsPresence();

  TInitializeDataHandlersBroadcast b;
  BroadcastManager().Broadcast(b);
  // The observers of an earlier run go before new ones are attached; otherwise a second run would
  // report each row change twice.
  fAdapter->Observers.clear();
  auto attach = [this](const QString& table, TMessageObserver::TRowChangedEvent rowChanged,
                       TMessageObserver::TRefreshEvent refresh, unsigned calls) {
    TVexalMessage* m = fManager->GetMarket().Find(table);
    // A handler for a table the market does not have is skipped without a word, since not every
    // session offers all tables.
    if (!m)
      return;
    auto o = std::make_unique<TMessageObserver>(std::move(rowChanged), std::move(refresh));
    o->Calls = calls;
    o->Attach(m);
    fAdapter->Observers.push_back(std::move(o));
  };
  for (const TInitializeDataHandlersBroadcast::THandler& h : b.Handlers()) {
    // A handler may name its table itself or leave it to its action; with neither, the empty name
    // finds no message and attach returns.
    const QString table = !h.Table.isEmpty() ? h.Table : (h.Action ? h.Action->RequiredTable() : QString());
    auto rc = h.RowChanged;
    auto rf = h.Refresh;
    attach(table,
           rc ? TMessageObserver::TRowChangedEvent([rc](TVexalMessage* m, TKelRecord& r, int reason, int moment,
                                                        unsigned) { rc(m, &r, reason, moment); })
              : TMessageObserver::TRowChangedEvent(),
           rf ? TMessageObserver::TRefreshEvent([rf](TVexalMessage* m, quint64, bool& required) {
             // The flag is only ever set here, not cleared: a handler that answers false must not
             // cancel a refresh that another observer has asked for.
             if (rf(m))
               required = true;
           })
              : TMessageObserver::TRefreshEvent(),
           h.Calls);
  }
  QPointer<TfmBaseMain> self(this);
  // The window's own observer is attached after those of the modules and passes the rows of
  // SECURITIES to OnSecsRowChanged, which is empty unless a derived window fills it.
  attach(
      QStringLiteral("SECURITIES"),
      [self](TVexalMessage* m, TKelRecord& r, int reason, int moment, unsigned) {
        if (self)
          self->OnSecsRowChanged(m, r, reason, moment);
      },
      {}, TKelTable::kAllRowCalls);
  (void)store;
}

void TfmBaseMain::OnVexalStoreReset(TDovrManager*, TKelStore*)
{
  // Windows a lost connection left (their layout saved then) do not outlive the rows they show.
  CloseUserLayout(this);
  fAdapter->Observers.clear();
  BroadcastManager().Broadcast(bkStoreReleased);
  // The role belonged to the session whose store is going; OnVexalUserTypeKnown sets the next one.
  AccessManager().SetUserRole(QString());
}

// Points the modules' shared helpers at the new session before bkStoreCreated goes out, so its
// handlers can already use the manager, the validation and the presence test.
void TfmBaseMain::OnVexalStoreCreate(TDovrManager* sender, TKelStore*)
{
  TmdlTEBaseActions::SetDovrManager(sender);
  ValidationManager().SetDovrManager(sender);
  ValidationManager().SetParentForm(this);
  QPointer<TDovrManager> m(sender);
  // The access manager keeps this test after the call, hence the guarded pointer: once the manager
  // is gone, an action counts as absent. An action must pass both tests, for its table and for its
  // transaction, and one that requires neither is present.
  AccessManager().SetPresenceTest([m](const TKelContextAction* a) {
    if (!m)
      return false;
    // An action of an auxiliary store asks that store's connection; "STORE:NAME" the connection it goes through.
    const auto* browse = qobject_cast<const TKelBrowseAction*>(a);
    if (!a->RequiredTable().isEmpty() && !m->HasTable(browse ? browse->Store() : QString(), a->RequiredTable()))
      return false;
    if (!a->RequiredTransaction().isEmpty() && !m->HasTransaction(a->RequiredTransaction()))
      return false;
    return true;
  });
  BroadcastManager().Broadcast(bkStoreCreated);
}

// Runs once the session reports the user's role. The role is set first, because the recalculation
// of the actions that follows reads it; the window's own tree and the modules outside it are done
// separately.
void TfmBaseMain::OnVexalUserTypeKnown(TDovrManager* sender)
{
  AccessManager().SetUserRole(sender->GetUserType());
  AccessManager().UpdateAccessibleAll(this);
  for (TmdlBaseActions* m : BroadcastManager().Modules())
    if (m->parent() != this)
      AccessManager().UpdateAccessibleAll(m);
  // The connect action (and what the window keeps with it) stays usable whatever the role.
  fConnectAction->SetAccessible(true);
  krBaseModules::ChooseTableMenu(this);
  // A role the roles resource does not know, or switches off, gets nothing: say so.
  // Shown once the session's set-up has run, not inside it.
  if (AccessManager().HasRoles() && AccessManager().OwnRole().isEmpty()) {
    const QString text = Format(TranslateConst(QStringLiteral("UnknownUserRole")), {sender->GetUserType()});
    QTimer::singleShot(0, this, [this, text] { MessageDlg(this, text, mtWarning, {mrOk}); });
  }
  // Comes last, because the recalculation above goes by the role alone and may have switched these
  // actions off.
  for (TKelContextAction* a : fAlwaysAccessible)
    if (a)
      a->SetAccessible(true);
}

void TfmBaseMain::ReportSettingsLoadErrors()
{
  TVexalSettingsManager* s = GetSettings();
  if (!s)
    return;
  // With a user, the profile is read now if nothing has asked for it yet.
  if (!s->UserID().isEmpty())
    Guarded([s] { s->Profile(); });
  // Taken only after the profile was asked for, so that the errors of reading it are in the list
  // too.
  for (const TSettingsLoadError& e : s->TakeUnreportedLoadErrors())
    MessageDlg(this,
               QStringLiteral("A settings file was not loaded (%1). The default settings are in use; the file is kept "
                              "as it is until a setting changes.")
                   .arg(e.Text()),
               mtWarning, {mrOk});
}

// Grants access now and also remembers the action: OnVexalUserTypeKnown goes through the list
// again after each change of role.
void TfmBaseMain::KeepAccessible(TKelContextAction* action)
{
  if (!action)
    return;
  fAlwaysAccessible.append(action);
  action->SetAccessible(true);
}

void TfmBaseMain::OnTransactionExecuted(QObject*, TVexalJob* job)
{
  // A job whose sender handles its result itself is left alone.
  if (job && !job->Success() && !job->HasOption(joOwnResult))
    ShowTransactionResult(this, job);
}

void TfmBaseMain::TETimeChanged() { UpdateStatus(); }

int TfmBaseMain::IsBlinkingBCMessage(const QString&, const QString&) { return 0; }

// Adds the transactions the row's board allows to the list without clearing it. On a board with
// both methods a trader gets ORDER and NEGDEAL, an administrator OPR_ORDER and OPR_NEGDEAL.
void TfmBaseMain::EnumOrderTypes(QStringList& list, const TKelRecord& row, const IKelContext*)
{
  if (!row.IsValid() || !row.Table()->FindColumn(QStringLiteral("SECBOARD")))
    return;
  const qint64 methods = GetBoardOrderMethods(row.AsString(QStringLiteral("SECBOARD")));
  const QString prefix = IsAdministrator() ? QStringLiteral("OPR_") : QString();
  if (methods & omOrders)
    list << prefix + QStringLiteral("ORDER");
  if (methods & omNegdeals)
    list << prefix + QStringLiteral("NEGDEAL");
}

void TfmBaseMain::BeforeSelectBoards(bool) {}

// Adds the boards of AutoSelectBoards that are not yet in the list: from "A, B,,A" come A and B,
// with blanks trimmed, the empty part skipped and the repeat dropped. The existence test applies
// only when BOARDS is there with a one-column key; without it the names are taken as given.
void TfmBaseMain::DoSelectBoards(QStringList& boards)
{
  TKelTable* t = GetMainStore() ? GetMainStore()->FindTable(QStringLiteral("BOARDS")) : nullptr;
  for (const QString& b : AutoSelectBoards.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QString board = b.trimmed();
    // Boards the market does not have are not selected.
    if (t && t->KeyColumns().size() == 1 && !t->FindKey({board}).IsValid())
      continue;
    if (!boards.contains(board))
      boards << board;
  }
}

// The order carries the start of a session. Relations to the firms table are collected before
// bkConnected, so they stand when the modules react to it; the firm source follows, then the
// default sheet, and the user's own layout last.
void TfmBaseMain::VexalSessionOpened()
{
  TRelationsBroadcast relations(FirmMasterPeer());
  BroadcastManager().Broadcast(relations);
  BroadcastManager().Broadcast(bkConnected);
  Guarded([this] { UpdateFirmSource(); });
  if (fOptions & moDefaultSheet)
    BroadcastManager().Broadcast(bkLoadDefaultLayout);
  // The user's own windows come back at a start; over a user change the open windows stay (and load again).
  RestoreUserLayout(this);
  TReconnect::Of(this)->SessionOpened();
  UpdateStatus();
  RefreshCaption();
  TIdleService::Instance().Schedule();
  // The user's profile has been read by now.
  QTimer::singleShot(0, this, [this] { ReportSettingsLoadErrors(); });
}

void TfmBaseMain::VexalSessionClosing(bool byUser)
{
  TReconnect::Of(this)->SessionClosed(byUser);
  // Saved before CloseUserLayout below: once the windows are closed, there would be no layout left
  // to write down.
  SaveUserLayout(this);
  // A lost connection keeps its windows: they load again when the session resumes.
  if (byUser)
    CloseUserLayout(this);
}

void TfmBaseMain::VexalSessionClosed(bool)
{
  BroadcastManager().Broadcast(bkDisconnected);
  UpdateStatus();
  RefreshCaption();
}

// Starts the regular tick on the current client's clock. The old timer is stopped first, so that a
// new session does not go on with the clock of the former one; without a client no tick runs.
void TfmBaseMain::StartSessionTick()
{
  StopSessionTick();
  TQorClient* client = fManager->Client();
  if (!client)
    return;
  fTickTimer.SetClock(client->Clock());
  fTickTimer.SetTimerType(Qt::PreciseTimer);
  // However long the clock jumped, one tick: it writes what changed since the last.
  fTickTimer.StartEvery(cSessionTickMs);
}

void TfmBaseMain::SessionTickDue()
{
  // The modules' broadcast and the reminders are guarded separately: a module that fails on the
  // tick must not keep the user's reminders from being checked.
  Guarded([] { BroadcastManager().Broadcast(bkSessionTick, cSessionTickFlag); });
  Guarded([this] {
    // Reminders are shared by the whole process, so only the window in the main slot checks them;
    // with two windows open each would otherwise be handled twice per tick.
    if (MainSlot() != this)
      return;
    TQorClient* client = fManager->Client();
    TSignalManager::Instance().CheckReminders(client ? client->Clock().NowMs() : 0, KrNow().time());
    fSignals->UpdatePanel();
  });
}

void TfmBaseMain::StopSessionTick() { fTickTimer.Stop(); }

void TfmBaseMain::VexalConnectionClosed()
{
  UpdateStatus();
  TReconnect::Of(this)->ShowStatus();
  TIdleService::Instance().Schedule();
}

bool TfmBaseMain::IsAdministrator() const { return AccessManager().IsAdministrator(); }

bool TfmBaseMain::AdminMightTrade() const { return false; }

// Keys are matched without regard to case, as SetEntryColor stores them in upper case. A key never
// set gives an invalid colour and so the default; storing an invalid colour has the same effect as
// removing the entry.
QColor TfmBaseMain::GetEntryColor(QChar key, const QColor& defaultColor) const
{
  const QColor c = fEntryColors.value(key.toUpper());
  return c.isValid() ? c : defaultColor;
}

void TfmBaseMain::SetEntryColor(QChar key, const QColor& color) { fEntryColors.insert(key.toUpper(), color); }

void TfmBaseMain::PrepareDrawing() { BroadcastManager().Broadcast(bkPrepareDrawing); }

void TfmBaseMain::ReleaseDrawing() {}

void TfmBaseMain::OnSecsRowChanged(TVexalMessage*, TKelRecord&, int, int) {}

void TfmBaseMain::GrantActionPermissions(const QString&, unsigned, bool value)
{
  BroadcastManager().Broadcast(bkGrantPermissions, value ? 1 : 0);
  SetupActionOptions();
}

void TfmBaseMain::SetupActionOptions() {}

void TfmBaseMain::FirmFilterChanged(QObject*) { UpdateBankAccFilter(); }

TGlobalFilter& TfmBaseMain::FirmFilter() { return fFirm->Filter(); }

TFirmGlobalFilter* TfmBaseMain::GetFirmFilter() const { return fFirm->GlobalFilter(); }

TKelLookupCombo* TfmBaseMain::FirmFilterLookup() const { return fFirm->Lookup(); }

QToolButton* TfmBaseMain::FirmFilterToggle() const { return fFirm->Toggle(); }

void TfmBaseMain::UpdateFirmSource() { fFirm->UpdateFirmSource(); }

void TfmBaseMain::SendMsgUpdate(QObject* sender)
{
  if (auto* action = qobject_cast<QAction*>(sender))
    action->setEnabled(fManager->GetState() == csConnected);
}

void TfmBaseMain::SendMsgPrepare(QObject*, IKelContext* context)
{
  TKelParams* p = context ? context->Params() : nullptr;
  if (!p)
    return;
  if (!context->HasRecord())
    return;
  // The message goes to the focused row's firm and user; a message's row answers its sender.
  struct TFrom
  {
    const char *To, *Own, *Sender;
  };
  // For each target the row's own column is tried first, then the sender's, and the first filled
  // one wins. A row with FIRMID "A" sets FIRMIDTO to "A"; a row with only FROMFIRM "B" sets it to
  // "B". With neither filled, the parameter stays as it was.
  for (const TFrom& f : {TFrom{"FIRMIDTO", "FIRMID", "FROMFIRM"}, TFrom{"USERIDTO", "USERID", "FROMUSER"}})
    for (const char* column : {f.Own, f.Sender}) {
      bool found = false;
      const QVariant v = context->FieldValue(QLatin1String(column), &found);
      if (found && !VarIsClear(v)) {
        p->Put(QLatin1String(f.To), v);
        break;
      }
    }
}

void TfmBaseMain::AdminTimeConfirmPrepare(QObject*, IKelContext* context)
{
  TKelParams* p = context ? context->Params() : nullptr;
  if (!p || !context->HasRecord())
    return;
  // The event's own time, as the trading system announced it.
  bool found = false;
  const QVariant time = context->FieldValue(QStringLiteral("TIME"), &found);
  if (found && !VarIsClear(time)) {
    // The column may hold a time, a date-time or text. The first two become a plain ISO time, so a
    // date-time at half past nine gives "09:30:00"; text that cannot be read as a time is handed
    // on unchanged rather than lost.
    const QTime t = time.metaType().id() == QMetaType::QDateTime ? time.toDateTime().time() : time.toTime();
    p->Put(QStringLiteral("TIME"), t.isValid() ? t.toString(Qt::ISODate) : VarToStr(time));
  }
}

void TfmBaseMain::AdminTimeConfirmUpdate(QObject* sender)
{
  auto* action = qobject_cast<TKelContextAction*>(sender);
  if (!action)
    return;
  // An event of the trading schedule that waits for its confirmation.
  bool waiting = false;
  if (IKelContext* b = GetActiveBrowser())
    if (b->Source().compare(QLatin1String("TradeTime"), Qt::CaseInsensitive) == 0 && b->Record().IsValid()) {
      bool found = false;
      // found is read on the right of && because the call on the left sets it. Swapping the two
      // sides would test the initial false and leave the action disabled for good.
      waiting = VarToStr(b->FieldValue(QStringLiteral("STATUS"), &found)).startsWith(QLatin1Char('U')) && found;
    }
  action->setEnabled(waiting);
}

void TfmBaseMain::UpdateBankAccFilter() {}

bool TfmBaseMain::FirmAcceptedForFilter(const TKelRecord& firm)
{
  return firm.IsValid() && firm.Table()->FindColumn(QStringLiteral("FIRMID")) && !firm.IsNull(QStringLiteral("FIRMID"));
}

TGlobalFilter* TfmBaseMain::GetBankAccFilter() { return nullptr; }

void TfmBaseMain::SetupSignals(bool flag)
{
  // The profile's signal items exist before the modules set their signals up.
  BroadcastManager().Broadcast(bkRegisterSignals);
  BroadcastManager().Broadcast(bkSetupSignals, flag ? 1 : 0);
}

void TfmBaseMain::LoadSignalTables() { BroadcastManager().Broadcast(bkLoadSignalTables); }

void TfmBaseMain::OptionsChanged(QObject*)
{
  // Changed options are written at once, not only when the window closes.
  if (TVexalSettingsManager* s = GetSettings())
    Guarded([s] { s->SaveChanged(); });
  // Open transaction dialogs are told after the save, so what they pick up is already written.
  for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
    d->SettingsChanged();
}

void TfmBaseMain::PrepareLookupFilter(QObject*, TKelParams&) {}

void TfmBaseMain::InitializeNewForm() {}

// The firm window goes first, as not dockable: should it be a tool bar itself, the loop finds it
// registered and leaves it so. The Find tests also let this run again without touching known
// entries. Only direct children count, not bars inside displays.
void TfmBaseMain::RegisterToolbars()
{
  if (fFirm->Window() && !fToolbars.Find(fFirm->Window()))
    fToolbars.Register(fFirm->Window(), false, true);
  for (QToolBar* t : findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly))
    if (!fToolbars.Find(t))
      fToolbars.Register(t, true, true);
}

void TfmBaseMain::UpdateCaption(QString& caption)
{
  if (fManager->GetState() == csConnected && !fManager->GetUserID().isEmpty())
    caption += QStringLiteral(" - ") + fManager->GetUserID();
}

void TfmBaseMain::ActionTreeMenuItemAdding(QObject*, QObject*, QObject*, bool&) {}

TMasterPeer* TfmBaseMain::FirmMasterPeer() const
{
  return TRelationsManager::Instance().Master(QStringLiteral("Firms"));
}

// Moves an action, or a whole submenu given by its name, into another menu. False means nothing
// was changed: the item or the target is unknown, or a menu was to be put into itself.
bool TfmBaseMain::MoveMenuItem(const QString& item, const QString& target, const QString& before)
{
  auto find = [this](const QString& name) -> QAction* {
    if (name.isEmpty())
      return nullptr;
    if (QAction* a = FindAction(name))
      return a;
    QMenu* sub = FindFormMenu(this, name);
    return sub ? sub->menuAction() : nullptr;
  };
  QAction* a = find(item);
  QMenu* to = FindFormMenu(this, target);
  if (!a || !to || a->menu() == to)
    return false;
  // Qt lets one action stand in several menus at once, so a move has to take it out of the others
  // explicitly.
  for (QMenu* m : findChildren<QMenu*>())
    if (m != to && m->actions().contains(a))
      m->removeAction(a);
  QAction* next = find(before);
  // Taken out before the position is looked up. If before names the item itself, it is no longer
  // in the menu by then, and the item goes to the end, as it does for an unknown or empty name.
  to->removeAction(a);
  if (next && to->actions().contains(next))
    to->insertAction(next, a);
  else
    to->addAction(a);
  return true;
}

bool TfmBaseMain::ToolbarTogglesShown() const { return fManager->GetState() == csConnected; }

void TfmBaseMain::ToolbarPopupPopup(QObject* sender)
{
  auto* popup = qobject_cast<QMenu*>(sender);
  if (!popup)
    return;
  const bool shown = ToolbarTogglesShown();
  for (QAction* a : popup->actions()) {
    const QString name = a->objectName();
    if (!name.endsWith(QLatin1String("TBMenu")))
      continue;
    // "TBMenu" has six letters: "FirmBarTBMenu" leads back to the window "FirmBar". An entry whose
    // window no longer exists is hidden.
    QWidget* w = findChild<QWidget*>(name.chopped(6));
    a->setVisible(shown && w);
    if (w && a->isCheckable()) {
      // The entry only follows the window's state here. Without the blocker setChecked would emit
      // toggled, and the slot connected in FillPopup would show or hide the window in turn.
      const QSignalBlocker block(a);
      a->setChecked(w->isVisible());
    }
  }
}

// Fills the tree with two levels, the menus of the menu bar and their direct actions; separators,
// submenus and hidden entries are left out. Each node carries the object name in its user data,
// which identifies the action when the shown text is translated.
void TfmBaseMain::BuildActionTree(QTreeWidget* tree)
{
  if (!tree)
    return;
  tree->clear();
  // The actions menu first: what toolbars carry most.
  QList<QAction*> menus = menuBar()->actions();
  // The test for membership matters: a menu that is not in the menu bar has no index there, and
  // the move would start from -1.
  if (QMenu* actions = FindFormMenu(this, QStringLiteral("ActionMenu"));
      actions && menus.contains(actions->menuAction()))
    menus.move(menus.indexOf(actions->menuAction()), 0);
  for (QAction* top : std::as_const(menus)) {
    QMenu* menu = top->menu();
    if (!menu || !top->isVisible())
      continue;
    bool accept = true;
    // A derived window may refuse a whole menu by clearing accept; no node is made then, and its
    // actions do not appear.
    ActionTreeMenuItemAdding(tree, top, nullptr, accept);
    if (!accept)
      continue;
    auto* node = new QTreeWidgetItem(tree, {QString(menu->title()).remove(QLatin1Char('&'))});
    node->setData(0, Qt::UserRole, menu->objectName());
    for (QAction* a : menu->actions()) {
      if (a->isSeparator() || a->menu() || !a->isVisible())
        continue;
      auto* leaf = new QTreeWidgetItem(node, {QString(a->text()).remove(QLatin1Char('&'))});
      leaf->setData(0, Qt::UserRole, a->objectName());
      leaf->setToolTip(0, a->toolTip());
    }
  }
}

namespace krBaseMainForm {

namespace {
bool gInitialized = false;
}

// The flag lets each main window call this from its constructor while the classes are registered
// only once.
void Initialization()
{
  if (gInitialized)
    return;
  gInitialized = true;
  krBaseDialog::Initialization();
  krTransElemFrames::Initialization();
  krBaseTransaction::Initialization();
  krBaseTERepeat::Initialization();
  krSendMsgDialog::Initialization();
  krTransValidator::Initialization();
  krOrderPacketFrame::Initialization();
}

void Finalization()
{
  if (!gInitialized)
    return;
  gInitialized = false;
  krTransValidator::Finalization();
  krSendMsgDialog::Finalization();
  krBaseTERepeat::Finalization();
  krBaseTransaction::Finalization();
  krTransElemFrames::Finalization();
  krBaseDialog::Finalization();
}

}  // namespace krBaseMainForm

// Gives the default texts under the names that TranslateConst asks for. Format fills the %s marks
// in order, so StatusConnected takes the user and then the firm, as in "Connected: U1 (F1)"; a
// changed text must keep the number and the order of its marks.
void krFrameworkTexts::BaseMainForm()
{
  RegisterConsts(
      {{"Connect", "Connect"},
       {"Disconnect", "Disconnect"},
       {"LoginFailed", "Unable to connect: %s"},
       {"StatusConnected", "Connected: %s (%s)"},
       {"StatusDisconnected", "Not connected"},
       {"UnknownDialogClass", "There is no dialog class \"%s\"."},
       {"UnknownUserRole", "The user role \"%s\" gives no access to this terminal: no action is available."}});
}
