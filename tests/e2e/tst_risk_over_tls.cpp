// A risk parameter set by the clearing house on a served trading system, seen
// in a firm manager's terminal of another process: the fixed-point value goes
// over TLS and the manager's window shows the changed row.

#include "krBaseMainForm.h"
#include "krDialogService.h"
#include "krScreenshot.h"
#include "krTestChild.h"
#include "krTestPackage.h"
#include "krTestPaths.h"
#include "krTestPrompts.h"
#include "krTestSession.h"
#include "qwData.h"
#include "qwFixed.h"
#include "qwVariant.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMdiArea>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// K, tomorrow of the firm's trading account in USD (0 while the row is missing).
double PriceRangeK(TfmBaseMain* main)
{
  TKelTable* t = main->GetMainStore() ? main->GetMainStore()->FindTable(QStringLiteral("RM_PRICERANGE_FIRM")) : nullptr;
  double k = 0;
  if (t)
    t->ForEachRow([&](const TKelRecord& r) {
      if (r.Value(QStringLiteral("ACCOUNT")).toString() == QLatin1String("MB0001TA1") &&
          r.Value(QStringLiteral("ASSET")).toString() == QLatin1String("USD"))
        k = VarToDouble(r.Value(QStringLiteral("K_EXCH_SET")));
    });
  return k;
}

}  // namespace

// The firm manager's terminal, run only as a child of the test below ($KR_E2E_RISK_WATCH): logged in by the
// network connection $KR_SERVER puts first, its Individual Risk-parameters open, it waits for the new K.
TEST(RiskOverTls, WatcherOfTwoProcesses)
{
  if (qEnvironmentVariable("KR_E2E_RISK_WATCH").isEmpty())
    GTEST_SKIP() << "runs only as a child of RiskOverTls.ClearingSetsKAndAnotherTerminalShowsIt";
  TYesPrompts prompts;
  SetDialogService(&prompts);
  {
    TTestPackage app(QString(), krtest::DemoMarketPath(), TTestPackage::TClock::Real);
    ASSERT_TRUE(app.Started());
    ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_MGR")));
    TfmBaseMain* main = app.Main();
    ASSERT_NE(app.Open(QStringLiteral("RmPriceRangeFirm")), nullptr);
    ASSERT_TRUE(app.Settle());
    ASSERT_GT(PriceRangeK(main), 0);
    ASSERT_NE(PriceRangeK(main), 1.5);
    krtest::TellParent(QStringLiteral("up"), 1);
    ASSERT_TRUE(TTestPackage::WaitFor([&] { return qFuzzyCompare(PriceRangeK(main), 1.5); }, 60000))
        << PriceRangeK(main);
    app.Settle();
    EXPECT_FALSE(SaveScreenshot(main, QStringLiteral("risk-parameter-over-tls")).isEmpty());
    krtest::TellParent(QStringLiteral("seen"), 1);
  }
  SetDialogService(nullptr);
}

// Guards a risk parameter set on a shared market: tradesim-server serves the demo, the clearing house sends
// SET_RM_PRICERANGE_FIRM with a fixed-point K over TLS, and the manager's terminal (another process) shows it.
TEST(RiskOverTls, ClearingSetsKAndAnotherTerminalShowsIt)
{
  const QString serverProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/tradesim-server");
  ASSERT_TRUE(QFileInfo(serverProgram).isExecutable()) << serverProgram.toStdString();
  QTemporaryDir dir;
  QProcess server;
  server.setProcessChannelMode(QProcess::MergedChannels);
  server.start(serverProgram,
               {QStringLiteral("--market"), krtest::DemoMarketPath(), QStringLiteral("--listen"),
                QStringLiteral("127.0.0.1:0"), QStringLiteral("--tls-dir"), dir.filePath(QStringLiteral("tls")),
                QStringLiteral("--state"), dir.filePath(QStringLiteral("state.xml"))});
  QByteArray serverLog;
  const qlonglong port =
      krtest::AwaitChildLine(server, serverLog, QStringLiteral("serving demo.xml on 127.0.0.1:(\\d+)"), 60000);
  ASSERT_GT(port, 0) << serverLog.toStdString();
  const QString hosts = QStringLiteral("127.0.0.1:%1").arg(port);
  const QString cert = dir.filePath(QStringLiteral("tls/cert.pem"));

  QProcess watcher;
  QProcessEnvironment env = krtest::ChildTestEnvironment();
  env.insert(QStringLiteral("KR_E2E_RISK_WATCH"), QStringLiteral("1"));
  env.insert(QStringLiteral("KR_SERVER"), hosts);
  env.insert(QStringLiteral("KR_SERVER_CERT"), cert);
  env.insert(QStringLiteral("KR_SCREENSHOT_DIR"), ScreenshotDir());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  watcher.setProcessEnvironment(env);
  watcher.setProcessChannelMode(QProcess::MergedChannels);
  watcher.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=RiskOverTls.WatcherOfTwoProcesses")});
  QByteArray log;
  ASSERT_GT(krtest::AwaitChildLine(watcher, log, QStringLiteral("e2e: up (\\d+)"), 180000), 0) << log.toStdString();

  {
    TTestSession clearing(TTestSession::TServedElsewhere{hosts, cert});
    ASSERT_TRUE(
        clearing.Connect(QStringLiteral("CLEARADMIN"), TTestPackage::DemoPassword(QStringLiteral("CLEARADMIN"))))
        << clearing.Client().LastError().toStdString();
    TKelParams p;
    p.Put(QStringLiteral("FIRMID"), QStringLiteral("MB0001"));
    p.Put(QStringLiteral("TRDACCID"), QStringLiteral("MB0001TA1"));
    p.Put(QStringLiteral("BANKACCID"), QStringLiteral("MB0001BA1"));
    p.Put(QStringLiteral("ASSET"), QStringLiteral("USD"));
    p.Put(QStringLiteral("K_EXCH"), TFixed::FromString(QStringLiteral("1.5")).ToVariant());
    TVexalJobPtr job = clearing.ExecuteAndSettle(QStringLiteral("SET_RM_PRICERANGE_FIRM"), p);
    ASSERT_TRUE(job->Success()) << job->ResultText().toStdString();
  }
  EXPECT_GT(krtest::AwaitChildLine(watcher, log, QStringLiteral("e2e: seen (\\d+)"), 120000), 0) << log.toStdString();
  EXPECT_TRUE(watcher.waitForFinished(60000));
  log += watcher.readAll();
  EXPECT_EQ(watcher.exitCode(), 0) << log.toStdString();
  EXPECT_TRUE(QFileInfo::exists(ScreenshotDir() + QStringLiteral("/risk-parameter-over-tls.png")));
  server.terminate();
  EXPECT_TRUE(server.waitForFinished(30000));
}
