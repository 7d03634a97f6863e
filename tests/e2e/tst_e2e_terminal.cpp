#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krScreenshot.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLibrary>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

using VexalInitializeFn = bool (*)(quintptr, const char*, const char*, const char*, const char*);

const char* const kDemoMarket = KR_SOURCE_DIR "/tradesim/markets/demo.xml";

// Runs the event loop until done() or the cap.
bool WaitFor(const std::function<bool()>& done, int capMs = 20000)
{
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < capMs)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

TfrBaseBrowse* ActiveBrowse(TfmBaseMain* main)
{
  QMdiSubWindow* sw = main->MdiArea()->activeSubWindow();
  return sw ? qobject_cast<TfrBaseBrowse*>(sw->widget()) : nullptr;
}

// Guards the whole start: the package loaded as the launcher loads it, a
// demo user logged in through the connect action's login dialog, the main
// window with its menus and toolbars, the securities view with rows.
TEST(TerminalE2E, StartsLogsInAndShowsSecurities)
{
  QTemporaryDir settings;
  qputenv("KR_SETTINGS_DIR", settings.path().toUtf8());
  qputenv("KR_DEMO_MARKET", kDemoMarket);

  QLibrary lib(QStringLiteral(KRCURRENCY_LIB));
  ASSERT_TRUE(lib.load()) << lib.errorString().toStdString();
  auto init = reinterpret_cast<VexalInitializeFn>(lib.resolve("VexalInitialize"));
  ASSERT_NE(init, nullptr);
  ASSERT_NE(lib.resolve("VexalRun"), nullptr);
  ASSERT_TRUE(init(0, "Vexal Trade Currency", "IFC_TradeXX", "", ""));

  TfmBaseMain* main = TfmBaseMain::MainForm();
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->isVisible());
  QStringList menus;
  for (QAction* a : main->menuBar()->actions())
    menus << a->text();
  EXPECT_TRUE(menus.contains(QStringLiteral("&File"))) << menus.join(',').toStdString();
  EXPECT_TRUE(menus.contains(QStringLiteral("&Tables"))) << menus.join(',').toStdString();
  int shownBars = 0;
  for (QToolBar* bar : main->findChildren<QToolBar*>())
    shownBars += bar->isVisibleTo(main) ? 1 : 0;
  EXPECT_GE(shownBars, 4);

  // The login dialog is modal: answer it from the event loop it runs.
  QTimer answer;
  answer.setInterval(20);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* dlg = qobject_cast<TdlgLogin*>(QApplication::activeModalWidget())) {
      dlg->UserEdit()->setText(QStringLiteral("ALPHA_TR1"));
      dlg->PasswordEdit()->setText(QStringLiteral("alpha_tr1-demo"));
      answer.stop();
      dlg->accept();
    }
  });
  answer.start();
  ASSERT_TRUE(main->ConnectAction()->ExecuteAction());
  ASSERT_TRUE(WaitFor([&] { return main->DovrManager()->GetState() == csConnected; }))
      << "state " << main->DovrManager()->GetState();

  TKelContextAction* secs = main->FindAction(QStringLiteral("Secs"));
  ASSERT_NE(secs, nullptr);
  ASSERT_TRUE(WaitFor([&] { return secs->IsAvailable(); }, 5000));
  ASSERT_TRUE(secs->ExecuteAction());
  ASSERT_TRUE(WaitFor([&] { return ActiveBrowse(main) && ActiveBrowse(main)->View(); }));
  TfrBaseBrowse* browse = ActiveBrowse(main);
  EXPECT_EQ(browse->Source(), QStringLiteral("Secs"));
  ASSERT_NE(browse->Model(), nullptr);
  EXPECT_GT(browse->Model()->rowCount(), 0);
  browse->parentWidget()->showMaximized();
  QApplication::processEvents();

  const QString png = SaveScreenshot(main, QStringLiteral("terminal-securities"));
  ASSERT_FALSE(png.isEmpty());
  EXPECT_TRUE(QFileInfo::exists(png));
  std::printf("screenshot: %s\n", qPrintable(png));

  delete main;
}

// Guards the launcher path as a process: the terminal starts, quits by
// itself after start-up and the launcher exits 0.
TEST(TerminalE2E, LauncherProcessStartsAndQuits)
{
  QTemporaryDir settings;
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("KR_QUIT_AFTER_MS"), QStringLiteral("300"));
  env.insert(QStringLiteral("KR_SETTINGS_DIR"), settings.path());
  env.insert(QStringLiteral("KR_DEMO_MARKET"), QString::fromLatin1(kDemoMarket));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(VEXAL_BIN), {QStringLiteral("--interface"), QStringLiteral("IFC_TradeXX"),
                                      QStringLiteral("--library"), QStringLiteral(KRCURRENCY_LIB)});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

}  // namespace
