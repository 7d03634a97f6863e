/*
 * Drives a real main window without a person at it: dialogs are answered from fields the test
 * sets, and each listed override notes its name in Calls before handing on to TfmBaseMain. Connect
 * fills the login fields and fires the window's connect action; the login dialog this raises comes
 * back through ExecDialog, which copies the fields into it. The window works on the manager owned
 * by the session, so it is built after the session and destroyed before it.
 */
#include "krTestTerminal.h"

#include "krAccessManager.h"
#include "krActions.h"
#include "krTransport.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>

// ---- TTestMainWindow ---------------------------------------------------------

TTestMainWindow::TTestMainWindow(TDovrManager* manager, const QString& server)
    : TfmBaseMain(nullptr, manager), fServer(server)
{
  setWindowTitle(QStringLiteral("Test terminal"));
}

QList<TLoginConnection> TTestMainWindow::GetConnections(int* current) const
{
  if (current)
    *current = 0;
  // The entry is embedded whatever transport the market serves; fServer is the name under which
  // the market is registered.
  QVariantMap params{{kConnKind, kConnKindEmbedded}, {kConnServer, fServer}};
  return {TLoginConnection{QStringLiteral("Test market"), params, QString()}};
}

// Modal dialogs are not run here: their result code is returned at once, so no nested event loop
// waits for input. Non-modal ones go to the base class as usual.
int TTestMainWindow::ExecDialog(QDialog* dialog, bool modal)
{
  // Recorded before any answer, so rejected dialogs are listed too. The class name is kept as text
  // because the dialog pointer turns null once the dialog is destroyed.
  Dialogs.append({QString::fromLatin1(dialog->metaObject()->className()), modal, dialog});
  if (!modal)
    return TfmBaseMain::ExecDialog(dialog, false);
  // Tested ahead of OnModalDialog, so that handler does not receive the login dialog.
  if (auto* login = qobject_cast<TdlgLogin*>(dialog)) {
    login->ConnectionBox()->setCurrentIndex(LoginConnection);
    login->UserEdit()->setText(LoginUser);
    login->PasswordEdit()->setText(LoginPassword);
    return QDialog::Accepted;
  }
  return OnModalDialog ? OnModalDialog(dialog) : int(QDialog::Rejected);
}

// Used before the base call, so when a base method calls another recorded override, the outer name
// comes first in Calls.
#define KR_RECORD(name) Calls << QStringLiteral(name)

void TTestMainWindow::OnVexalStoreCreate(TDovrManager* s, TKelStore* st)
{
  KR_RECORD("OnVexalStoreCreate");
  TfmBaseMain::OnVexalStoreCreate(s, st);
}
void TTestMainWindow::OnVexalUserTypeKnown(TDovrManager* s)
{
  KR_RECORD("OnVexalUserTypeKnown");
  TfmBaseMain::OnVexalUserTypeKnown(s);
}
void TTestMainWindow::InitializeDataHandlers(TDovrManager* s, TKelStore* st)
{
  KR_RECORD("InitializeDataHandlers");
  TfmBaseMain::InitializeDataHandlers(s, st);
}
void TTestMainWindow::CreateValueSets(TValueSets& sets)
{
  KR_RECORD("CreateValueSets");
  TfmBaseMain::CreateValueSets(sets);
}
void TTestMainWindow::BeforeSelectBoards(bool flag)
{
  KR_RECORD("BeforeSelectBoards");
  TfmBaseMain::BeforeSelectBoards(flag);
}
void TTestMainWindow::DoSelectBoards(QStringList& boards)
{
  KR_RECORD("DoSelectBoards");
  TfmBaseMain::DoSelectBoards(boards);
}
void TTestMainWindow::VexalSessionOpened()
{
  KR_RECORD("VexalSessionOpened");
  TfmBaseMain::VexalSessionOpened();
}
void TTestMainWindow::TradeEngineReady()
{
  KR_RECORD("TradeEngineReady");
  TfmBaseMain::TradeEngineReady();
}
void TTestMainWindow::SetupSignals(bool flag)
{
  KR_RECORD("SetupSignals");
  TfmBaseMain::SetupSignals(flag);
}
void TTestMainWindow::LoadSignalTables()
{
  KR_RECORD("LoadSignalTables");
  TfmBaseMain::LoadSignalTables();
}
void TTestMainWindow::GrantActionPermissions(const QString& name, unsigned types, bool value)
{
  KR_RECORD("GrantActionPermissions");
  TfmBaseMain::GrantActionPermissions(name, types, value);
}
void TTestMainWindow::SetupActionOptions()
{
  KR_RECORD("SetupActionOptions");
  TfmBaseMain::SetupActionOptions();
}
void TTestMainWindow::PrepareDrawing()
{
  KR_RECORD("PrepareDrawing");
  TfmBaseMain::PrepareDrawing();
}
void TTestMainWindow::ReleaseDrawing()
{
  KR_RECORD("ReleaseDrawing");
  TfmBaseMain::ReleaseDrawing();
}
void TTestMainWindow::VexalSessionClosed(bool byUser)
{
  KR_RECORD("VexalSessionClosed");
  TfmBaseMain::VexalSessionClosed(byUser);
}
void TTestMainWindow::VexalConnectionClosed()
{
  KR_RECORD("VexalConnectionClosed");
  TfmBaseMain::VexalConnectionClosed();
}
void TTestMainWindow::OnVexalStoreReset(TDovrManager* s, TKelStore* st)
{
  KR_RECORD("OnVexalStoreReset");
  TfmBaseMain::OnVexalStoreReset(s, st);
}
void TTestMainWindow::OnTransactionExecuted(QObject* sender, TVexalJob* job)
{
  KR_RECORD("OnTransactionExecuted");
  TfmBaseMain::OnTransactionExecuted(sender, job);
}
void TTestMainWindow::LogException(const QString& message, const std::exception* e)
{
  KR_RECORD("LogException");
  TfmBaseMain::LogException(message, e);
}

#undef KR_RECORD

// ---- TTestTerminal -----------------------------------------------------------

TTestTerminal::TTestTerminal(const QString& marketFile) : fMarket(marketFile), fSession(fMarket)
{
  // Set before the window exists, so prompts raised while the form is created already reach
  // fPrompts.
  SetDialogService(&fPrompts);
  fWindow = std::make_unique<TTestMainWindow>(&fSession.Manager(), fMarket.Name());
  fWindow->CreateForm();
}

TTestTerminal::~TTestTerminal()
{
  // The window goes while the dialog service and session are still alive; the service is then
  // unset because fPrompts dies with this object.
  fWindow.reset();
  SetDialogService(nullptr);
  AccessManager().Clear();
}

// Only a null password selects the convention: user "ABC1" gets "abc1-pass", while an empty but
// non-null string is passed on as given.
bool TTestTerminal::Connect(const QString& user, const QString& password)
{
  fWindow->LoginUser = user;
  fWindow->LoginPassword = password.isNull() ? TTestMarket::PasswordOf(user) : password;
  const bool started = fWindow->ConnectAction()->ExecuteAction(nullptr);
  fWindow->LoginPassword.clear();
  Settle(20000);
  // The settle result is not checked; the manager's state after it decides, together with whether
  // the action ran.
  return started && fSession.Manager().GetState() == csConnected;
}

void TTestTerminal::Idle()
{
  QCoreApplication::processEvents();
  TIdleService::Instance().Tick();
}

// Searches from the newest entry and skips destroyed dialogs: with A, B, A recorded and the last A
// gone, asking for A gives the first one. An empty name matches any class.
QDialog* TTestTerminal::LastDialog(const QString& className) const
{
  for (int i = fWindow->Dialogs.size() - 1; i >= 0; --i) {
    const auto& d = fWindow->Dialogs[i];
    if ((className.isEmpty() || d.ClassName == className) && d.Dialog)
      return d.Dialog.data();
  }
  return nullptr;
}
