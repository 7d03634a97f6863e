#include "krTestPackage.h"
#include "krTestPaths.h"

#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krConsts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLibrary>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSet>
#include <QTimer>

namespace {
using TVexalInitialize = bool (*)(quintptr, const char*, const char*, const char*, const char*);
}

TTestPackage::TTestPackage(const QString& settingsDir, const QString& marketFile)
    : fSettingsDir(settingsDir.isEmpty() ? fOwnSettings.path() : settingsDir)
{
  qputenv("KR_SETTINGS_DIR", fSettingsDir.toUtf8());
  qputenv("KR_DEMO_MARKET", (marketFile.isEmpty() ? krtest::DemoMarketPath() : marketFile).toUtf8());
  // Reached as the launcher reaches it: by name in the loaded package.
  QLibrary lib(krtest::PathText("krCurrency"));
  auto init = lib.load() ? reinterpret_cast<TVexalInitialize>(lib.resolve("VexalInitialize")) : nullptr;
  fStarted = init && init(0, "Vexal Trade Currency", "IFC_TradeXX", "", "");
  // A user's first session opens the package's default layout (two dozen windows): the harness clears the
  // main window's default-sheet flag; a test that wants that layout sets the flag again before its login.
  if (TfmBaseMain* main = fStarted ? Main() : nullptr)
    main->SetOptions(main->Options() & ~moDefaultSheet);
}

TTestPackage::~TTestPackage()
{
  if (TfmBaseMain* main = Main()) {
    main->close();
    delete main;
  }
  QApplication::processEvents();
}

TfmBaseMain* TTestPackage::Main() const { return TfmBaseMain::MainForm(); }

QString TTestPackage::SettingsDir() const { return fSettingsDir; }

bool TTestPackage::WaitFor(const std::function<bool()>& done, int capMs)
{
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < capMs)
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  return done();
}

TfrBaseBrowse* TTestPackage::ActiveBrowse(TfmBaseMain* main)
{
  QMdiSubWindow* sw = main->MdiArea()->activeSubWindow();
  return sw ? qobject_cast<TfrBaseBrowse*>(sw->widget()) : nullptr;
}

bool TTestPackage::Settle(int capMs) const
{
  TfmBaseMain* main = Main();
  if (!main)
    return false;
  TDovrManager* m = main->DovrManager();
  auto idle = [m] {
    if (m->Client()->HasPendingWork())
      return false;
    for (TQorClient* aux : m->AuxiliaryConnects())
      if (aux->HasPendingWork())
        return false;
    return true;
  };
  // Twice idle in a row: work posted by the last answer has had its turn.
  return WaitFor(
      [&] {
        if (!idle())
          return false;
        QApplication::processEvents();
        return idle();
      },
      capMs);
}

bool TTestPackage::Login(const QString& user, const QString& password)
{
  return LoginOn(Main(), user, password) && Settle();
}

bool TTestPackage::LoginOn(TfmBaseMain* main, const QString& user, const QString& password)
{
  if (!main)
    return false;
  const QString pass = password.isNull() ? DemoPassword(user) : password;
  // The login dialog is modal: it is answered from the event loop it runs.
  QTimer answer;
  answer.setInterval(10);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* dlg = qobject_cast<TdlgLogin*>(QApplication::activeModalWidget())) {
      answer.stop();
      dlg->UserEdit()->setText(user);
      dlg->PasswordEdit()->setText(pass);
      dlg->accept();
    }
  });
  answer.start();
  if (!main->ConnectAction()->ExecuteAction())
    return false;
  answer.stop();
  return WaitFor([&] { return main->DovrManager()->GetState() == csConnected; }, 30000);
}

bool TTestPackage::Logout()
{
  TfmBaseMain* main = Main();
  if (!main || main->DovrManager()->GetState() == csDisconnected)
    return main != nullptr;
  const bool executed = main->ConnectAction()->ExecuteAction();
  const bool down = WaitFor([&] { return main->DovrManager()->GetState() == csDisconnected; });
  const bool settled = down && Settle();
  if (!settled)
    qWarning("Logout: executed %d, state %d, pending %d", executed, main->DovrManager()->GetState(),
             int(main->DovrManager()->Client()->HasPendingWork()));
  return settled;
}

TfrBaseBrowse* TTestPackage::Open(TKelContextAction* action, int capMs)
{
  TfmBaseMain* main = Main();
  if (!main || !action)
    return nullptr;
  const QList<QMdiSubWindow*> before = main->MdiArea()->subWindowList();
  if (!action->ExecuteAction())
    return nullptr;
  // A browse window opens once its table has loaded: when the session is idle.
  Settle(capMs);
  for (QMdiSubWindow* w : main->MdiArea()->subWindowList())
    if (!before.contains(w))
      return qobject_cast<TfrBaseBrowse*>(w->widget());
  return nullptr;
}

TfrBaseBrowse* TTestPackage::Open(const QString& actionName, int capMs)
{
  TfmBaseMain* main = Main();
  return main ? Open(main->FindAction(actionName), capMs) : nullptr;
}
