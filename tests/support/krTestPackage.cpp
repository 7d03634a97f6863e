#include "krTestPackage.h"
#include "krTestPaths.h"
#include "krTestPlugins.h"

#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krClockTimer.h"
#include "krConsts.h"
#include "krIdleMonitor.h"
#include "krSettings.h"
#include "krTransportEmbedded.h"
#include "tradesim/tsServer.h"

#include <QAbstractEventDispatcher>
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

int gSharedMarkets = 0;

// How long the event loop stays idle (real time) before the clock moves: real
// timers of the widgets (repaints, batching) due sooner get their turn first.
constexpr int kIdleMs = 5;
// Whether the session or one of its auxiliary connections still waits on the trading system.
bool InFlight(TDovrManager* m)
{
  if (!m || !m->Client())
    return false;
  if (m->Client()->HasPendingWork())
    return true;
  for (TQorClient* aux : m->AuxiliaryConnects())
    if (aux->HasPendingWork())
      return true;
  return false;
}

}  // namespace

// Moves the manual clock to the next due time (of a clock timer or the
// trading system's timed work) once the event loop has gone idle: inside a
// wait always, up to the wait's cap; elsewhere (a dialog's nested wait for its
// reply, a modal loop) only while the session has work in flight, so a modal
// answered by a test's real timer sees no time pass.
class TTestPackage::TClockPump
{
public:
  explicit TClockPump(TKrManualClock& clock) : fClock(clock)
  {
    fStep.setSingleShot(true);
    QObject::connect(&fStep, &QTimer::timeout, [this] { Step(); });
    fIdle = QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, [this] {
      if (!fStep.isActive())
        fStep.start(kIdleMs);
    });
    fCurrent = this;
  }
  ~TClockPump()
  {
    QObject::disconnect(fIdle);
    if (fCurrent == this)
      fCurrent = nullptr;
  }
  TClockPump(const TClockPump&) = delete;
  TClockPump& operator=(const TClockPump&) = delete;

  static TClockPump* Current() { return fCurrent; }
  TKrManualClock& Clock() const { return fClock; }

  // A wait from now on: the clock moves freely, no further than limitMs. Answers the limit before.
  qint64 EnterWait(qint64 limitMs)
  {
    const qint64 before = fLimitMs;
    fLimitMs = limitMs;
    return before;
  }
  void LeaveWait(qint64 before) { fLimitMs = before; }

private:
  static tradesim::Server* MarketServer(TQorClient* client)
  {
    auto* e = client ? dynamic_cast<TTransportEmbedded*>(client->Transport()) : nullptr;
    return e ? e->Server() : nullptr;
  }
  void Step()
  {
    TfmBaseMain* main = TfmBaseMain::MainForm();
    TDovrManager* m = main ? main->DovrManager() : nullptr;
    if (fLimitMs < 0 && !InFlight(m))
      return;
    const qint64 now = fClock.NowMs();
    qint64 due = 0;
    bool any = TKrClockTimer::NextDue(fClock, due);
    tradesim::Server* server = MarketServer(m ? m->Client() : nullptr);
    if (const qint64 d = server ? server->nextDueMs() : -1; d >= 0 && (!any || d < due)) {
      due = d;
      any = true;
    }
    // Nothing waits for the clock, or a call is due now anyway.
    if (!any || due <= now)
      return;
    if (fLimitMs >= 0)
      due = std::min(due, fLimitMs);
    if (due <= now)
      return;
    fClock.Advance(due - now);
    // The trading system's timed work at the time it fell due, not at its next poll.
    if (server)
      server->poll();
  }

  static inline TClockPump* fCurrent = nullptr;
  TKrManualClock& fClock;
  QTimer fStep;
  QMetaObject::Connection fIdle;
  qint64 fLimitMs = -1;  // inside a wait: the clock's limit; -1: none
};

TTestPackage::TTestPackage(const QString& settingsDir, const QString& marketFile, TClock clock)
    : fSettingsDir(settingsDir.isEmpty() ? fOwnSettings.path() : settingsDir)
{
  qputenv("KR_SETTINGS_DIR", fSettingsDir.toUtf8());
  // The plug-ins stay out unless the test's own config.xml names their folder.
  krtest::NamePluginFolder(fSettingsDir);
  // The settings of an earlier start in this process read another folder: this package reads its own.
  delete GetSettings();
  qputenv("KR_DEMO_MARKET", (marketFile.isEmpty() ? krtest::DemoMarketPath() : marketFile).toUtf8());
  // The market's trading system (made now or at the first login) goes on the manual clock before any session.
  if (clock == TClock::Manual) {
    fMarketClockBefore = TTransportEmbedded::MarketClock();
    TTransportEmbedded::SetMarketClock(&fClock);
  }
  // Reached as the launcher reaches it: by name in the loaded package.
  QLibrary lib(krtest::PathText("krCurrency"));
  auto init = lib.load() ? reinterpret_cast<TVexalInitialize>(lib.resolve("VexalInitialize")) : nullptr;
  fStarted = init && init(0, "Vexal Trade Currency", "IFC_TradeXX", "", "");
  // A user's first session opens the package's default layout (two dozen windows): the harness clears the
  // main window's default-sheet flag; a test that wants that layout sets the flag again before its login.
  if (TfmBaseMain* main = fStarted ? Main() : nullptr) {
    main->SetOptions(main->Options() & ~moDefaultSheet);
    if (clock == TClock::Manual && main->DovrManager() && main->DovrManager()->Client()) {
      fClientClockBefore = &main->DovrManager()->Client()->Clock();
      fIdleClockBefore = &TIdleMonitor::Instance().Clock();
      UseClock(&fClock);
      TIdleMonitor::Instance().SetClock(&fClock);
      fPump = std::make_unique<TClockPump>(fClock);
    }
  }
  if (clock == TClock::Manual && !fPump)
    TTransportEmbedded::SetMarketClock(fMarketClockBefore);
}

TTestPackage::~TTestPackage()
{
  if (fPump) {
    fPump.reset();
    UseClock(fClientClockBefore);
    TIdleMonitor::Instance().SetClock(fIdleClockBefore);
    TTransportEmbedded::SetMarketClock(fMarketClockBefore);
  }
  if (TfmBaseMain* main = Main()) {
    main->close();
    delete main;
  }
  QApplication::processEvents();
  // What this start read and wrote goes with it (saved at the window's close).
  delete GetSettings();
  if (gSharedMarkets == 0)
    TTransportEmbedded::ReleaseMarketServers();
}

TTestPackage::TSharedMarket::TSharedMarket() { ++gSharedMarkets; }

TTestPackage::TSharedMarket::~TSharedMarket()
{
  if (--gSharedMarkets == 0)
    TTransportEmbedded::ReleaseMarketServers();
}

void TTestPackage::UseClock(IKrClock* clock)
{
  TfmBaseMain* main = Main();
  TDovrManager* m = main ? main->DovrManager() : nullptr;
  if (!m || !m->Client())
    return;
  // The session and its auxiliaries move together (those added later take the session's).
  m->Client()->SetClock(clock);
  for (TQorClient* aux : m->AuxiliaryConnects())
    aux->SetClock(clock);
}

TfmBaseMain* TTestPackage::Main() const { return TfmBaseMain::MainForm(); }

QString TTestPackage::SettingsDir() const { return fSettingsDir; }

bool TTestPackage::WaitFor(const std::function<bool()>& done, int capMs)
{
  TClockPump* pump = TClockPump::Current();
  const qint64 before = pump ? pump->EnterWait(pump->Clock().NowMs() + capMs) : 0;
  // Real time stays the bound of work that does not run on the clock (a network transport, widgets' timers).
  QElapsedTimer real;
  real.start();
  QTimer wake;  // looks at the cap while nothing else happens
  wake.start(20);
  while (!done() && real.elapsed() < capMs)
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  if (pump && pump == TClockPump::Current())
    pump->LeaveWait(before);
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
  auto idle = [m] { return !InFlight(m); };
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
  if (!LoginOn(Main(), user, password))
    return false;
  const bool settled = Settle();
  if (!settled)
    qWarning("Login of %s: connected, not settled by the cap", qPrintable(user));
  return settled;
}

bool TTestPackage::LoginOn(TfmBaseMain* main, const QString& user, const QString& password)
{
  if (!main)
    return false;
  const QString pass = password.isNull() ? DemoPassword(user) : password;
  // The login dialog is modal: it is answered from the event loop it runs. It logs in from there and stays open
  // with the refusal when the trading system says no: then it is cancelled.
  QTimer answer;
  answer.setInterval(10);
  bool answered = false;
  QString refusal;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* dlg = qobject_cast<TdlgLogin*>(QApplication::activeModalWidget());
    if (!dlg || dlg->Busy())
      return;
    if (answered) {
      refusal = dlg->Message();
      dlg->reject();
      return;
    }
    answered = true;
    dlg->UserEdit()->setText(user);
    dlg->PasswordEdit()->setText(pass);
    dlg->accept();
  });
  answer.start();
  // A failed login says which step it failed at, so a failure under load can be told from a refusal.
  if (!main->ConnectAction()->ExecuteAction()) {
    qWarning("Login of %s: the dialog closed without a session: %s", qPrintable(user), qPrintable(refusal));
    return false;
  }
  answer.stop();
  const bool up = WaitFor([&] { return main->DovrManager()->GetState() == csConnected; }, 30000);
  if (!up)
    qWarning("Login of %s: no session by the cap, state %d", qPrintable(user), int(main->DovrManager()->GetState()));
  return up;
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
