// The served trading system stops and comes back under two terminals, each a
// process of its own: both tell the user why the line went, try again with a
// growing pause, ask the same user to log in again and refill their windows.

#include "krBaseMainForm.h"
#include "krDialogService.h"
#include "krLoginDialog.h"
#include "krReconnect.h"
#include "krScreenshot.h"
#include "krTestChild.h"
#include "krTestPackage.h"
#include "krTestPaths.h"
#include "krTestPrint.h"
#include "krTestPrompts.h"
#include "qwData.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

void SayToParent(const QString& what, qlonglong n) { krtest::TellParent(what, n); }

// The first number of the pattern once a line of the process's output matches it; 0 at the cap or when the
// process ended first.
qlonglong AwaitOutput(QProcess& p, QByteArray& seen, const QString& pattern, int capMs = 120000)
{
  return krtest::AwaitChildLine(p, seen, pattern, capMs);
}

QString StatusOf(TfmBaseMain* main)
{
  const auto* status = main->findChild<QLabel*>(QStringLiteral("StatusText"));
  return status ? status->text() : QString();
}

int RowsOf(TfmBaseMain* main, const QString& table)
{
  TKelTable* t = main->GetMainStore() ? main->GetMainStore()->FindTable(table) : nullptr;
  return t ? t->RecordCount() : -1;
}

}  // namespace

// One terminal, run only as a child of the test below ($KR_E2E_RECONNECT_USER): logged in by the network
// connection $KR_SERVER puts first, with two windows open, it waits for the server to stop and come back.
TEST(ReconnectGui, TerminalOfTwoProcesses)
{
  const QString user = qEnvironmentVariable("KR_E2E_RECONNECT_USER");
  if (user.isEmpty())
    GTEST_SKIP() << "runs only as a child of ReconnectGui.ServerRestartUnderTwoTerminals";
  TYesPrompts prompts;
  SetDialogService(&prompts);
  TReconnect::SetPauses(200, 800);
  {
    TTestPackage app(QString(), krtest::DemoMarketPath(), TTestPackage::TClock::Real);
    ASSERT_TRUE(app.Started());
    ASSERT_TRUE(app.Login(user));
    TfmBaseMain* main = app.Main();
    ASSERT_NE(app.Open(QStringLiteral("Secs")), nullptr);
    ASSERT_NE(app.Open(QStringLiteral("Orders")), nullptr);
    ASSERT_TRUE(app.Settle());
    const int windows = int(main->MdiArea()->subWindowList().size());
    const int secs = RowsOf(main, QStringLiteral("SECURITIES"));
    ASSERT_GT(secs, 0);
    SayToParent(QStringLiteral("up"), secs);

    // The server's own words, in the status bar, then the attempts.
    ASSERT_TRUE(TTestPackage::WaitFor(
        [&] { return StatusOf(main).contains(QStringLiteral("The trading system is shutting down")); }, 60000))
        << StatusOf(main).toStdString();
    EXPECT_FALSE(SaveScreenshot(main, QStringLiteral("server-shutdown-%1").arg(user.toLower())).isEmpty());
    SayToParent(QStringLiteral("told"), 1);

    // The login comes back by itself, for the same user; answered from the modal loop it runs.
    QString offeredUser;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      if (auto* dlg = qobject_cast<TdlgLogin*>(QApplication::activeModalWidget())) {
        answer.stop();
        offeredUser = dlg->UserEdit()->text();
        dlg->PasswordEdit()->setText(TTestPackage::DemoPassword(offeredUser));
        dlg->accept();
      }
    });
    answer.start();
    ASSERT_TRUE(TTestPackage::WaitFor([&] { return main->DovrManager()->GetState() == csConnected; }, 90000))
        << StatusOf(main).toStdString();
    EXPECT_EQ(offeredUser, user);
    EXPECT_GE(TReconnect::Of(main)->Attempts(), 2);
    ASSERT_TRUE(TTestPackage::WaitFor(
        [&] {
          return RowsOf(main, QStringLiteral("SECURITIES")) == secs &&
                 int(main->MdiArea()->subWindowList().size()) == windows;
        },
        30000))
        << RowsOf(main, QStringLiteral("SECURITIES")) << " rows, " << main->MdiArea()->subWindowList().size()
        << " windows";
    EXPECT_EQ(prompts.Errors.join(QLatin1Char('\n')), "");
    SayToParent(QStringLiteral("back"), RowsOf(main, QStringLiteral("SECURITIES")));
  }
  SetDialogService(nullptr);
}

// Guards against a terminal left dead by a server's restart: tradesim-server stops (SIGTERM) under two terminals,
// each shows the server's reason, and when the server is back on the same port both log in again as the same user
// and show their windows filled again.
TEST(ReconnectGui, ServerRestartUnderTwoTerminals)
{
  const QString serverProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/tradesim-server");
  ASSERT_TRUE(QFileInfo(serverProgram).isExecutable()) << serverProgram.toStdString();
  QTemporaryDir dir;
  auto serve = [&](const QString& listen) {
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(serverProgram, {QStringLiteral("--market"), krtest::DemoMarketPath(), QStringLiteral("--listen"), listen,
                             QStringLiteral("--tls-dir"), dir.filePath(QStringLiteral("tls")),
                             QStringLiteral("--state"), dir.filePath(QStringLiteral("state.xml"))});
    return p;
  };
  std::unique_ptr<QProcess> server = serve(QStringLiteral("127.0.0.1:0"));
  QByteArray serverLog;
  const qlonglong port = AwaitOutput(*server, serverLog, QStringLiteral("serving demo.xml on 127.0.0.1:(\\d+)"), 60000);
  ASSERT_GT(port, 0) << serverLog.toStdString();

  const QStringList users{QStringLiteral("ALPHA_TR1"), QStringLiteral("BETA_TR")};
  std::vector<std::unique_ptr<QProcess>> terminals;
  std::vector<QByteArray> logs(users.size());
  for (const QString& user : users) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = krtest::ChildTestEnvironment();
    env.insert(QStringLiteral("KR_E2E_RECONNECT_USER"), user);
    env.insert(QStringLiteral("KR_SERVER"), QStringLiteral("127.0.0.1:%1").arg(port));
    env.insert(QStringLiteral("KR_SERVER_CERT"), dir.filePath(QStringLiteral("tls/cert.pem")));
    env.insert(QStringLiteral("KR_SCREENSHOT_DIR"), ScreenshotDir());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(QCoreApplication::applicationFilePath(),
             {QStringLiteral("--gtest_filter=ReconnectGui.TerminalOfTwoProcesses")});
    terminals.push_back(std::move(p));
  }
  for (std::size_t i = 0; i < terminals.size(); ++i)
    ASSERT_GT(AwaitOutput(*terminals[i], logs[i], QStringLiteral("e2e: up (\\d+)")), 0) << logs[i].toStdString();

  server->terminate();
  ASSERT_TRUE(server->waitForFinished(30000));
  serverLog += server->readAll();
  EXPECT_EQ(server->exitCode(), 0) << serverLog.toStdString();
  for (std::size_t i = 0; i < terminals.size(); ++i)
    ASSERT_GT(AwaitOutput(*terminals[i], logs[i], QStringLiteral("e2e: told (\\d+)")), 0) << logs[i].toStdString();

  // Long enough for attempts to find nobody.
  QElapsedTimer pause;
  pause.start();
  while (pause.elapsed() < 1500)
    for (std::size_t i = 0; i < terminals.size(); ++i)
      if (terminals[i]->waitForReadyRead(50))
        logs[i] += terminals[i]->readAll();

  server = serve(QStringLiteral("127.0.0.1:%1").arg(port));
  serverLog.clear();
  ASSERT_GT(AwaitOutput(*server, serverLog, QStringLiteral("serving demo.xml on 127.0.0.1:(\\d+)"), 60000), 0)
      << serverLog.toStdString();
  for (std::size_t i = 0; i < terminals.size(); ++i) {
    EXPECT_GT(AwaitOutput(*terminals[i], logs[i], QStringLiteral("e2e: back (\\d+)")), 0) << logs[i].toStdString();
    EXPECT_TRUE(terminals[i]->waitForFinished(60000));
    logs[i] += terminals[i]->readAll();
    EXPECT_EQ(terminals[i]->exitCode(), 0) << logs[i].toStdString();
  }
  server->terminate();
  EXPECT_TRUE(server->waitForFinished(30000));
}
