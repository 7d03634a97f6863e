#include "krDovrManager.h"
#include "krTestSession.h"
#include "qwData.h"
#include "tradesim/tsMarket.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace {

// The served trading system as a program of its own, from the test's side.
class TServerProgram
{
public:
  explicit TServerProgram(const QTemporaryDir& dir) : fDir(dir) {}
  ~TServerProgram()
  {
    if (fProcess.state() != QProcess::NotRunning) {
      fProcess.kill();
      fProcess.waitForFinished(10000);
    }
  }
  // Starts it on the small market with its state in the folder; false when it does not serve.
  bool Start()
  {
    fLog.clear();
    fProcess.setProcessChannelMode(QProcess::MergedChannels);
    fProcess.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tradesim-server"),
                   {QStringLiteral("--market"), TTestMarket::MarketPath(QStringLiteral("test-small.xml")),
                    QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--tls-dir"),
                    fDir.filePath(QStringLiteral("tls")), QStringLiteral("--state"), StatePath()});
    const QRegularExpression serving(QStringLiteral("serving \\S+ on 127\\.0\\.0\\.1:(\\d+)"));
    const QRegularExpression certificate(QStringLiteral("SHA-256 ([0-9A-F:]+)"));
    for (int waited = 0; waited < 600; ++waited) {
      const QString text = QString::fromUtf8(fLog);
      const QRegularExpressionMatch port = serving.match(text), pin = certificate.match(text);
      if (port.hasMatch() && pin.hasMatch()) {
        fServed = {QStringLiteral("127.0.0.1:%1").arg(port.captured(1)), pin.captured(1)};
        return true;
      }
      if (fProcess.state() == QProcess::NotRunning && !fProcess.waitForStarted(0))
        return false;
      fProcess.waitForReadyRead(100);
      fLog += fProcess.readAll();
    }
    return false;
  }
  void Kill()
  {
    fProcess.kill();  // SIGKILL: nothing runs after it
    fProcess.waitForFinished(10000);
    fLog += fProcess.readAll();
  }
  bool Stop()
  {
    fProcess.terminate();
    const bool done = fProcess.waitForFinished(30000);
    fLog += fProcess.readAll();
    return done && fProcess.exitStatus() == QProcess::NormalExit && fProcess.exitCode() == 0;
  }
  QString StatePath() const { return fDir.filePath(QStringLiteral("state.xml")); }
  const TTestSession::TServedElsewhere& Served() const { return fServed; }
  const QByteArray& Log() const { return fLog; }

private:
  const QTemporaryDir& fDir;
  QProcess fProcess;
  QByteArray fLog;
  TTestSession::TServedElsewhere fServed;
};

// Sends one resting order over the terminal's network connection; its number, 0 when refused.
qlonglong SendOrder(TTestSession& s)
{
  TVexalJobPtr job = s.ExecuteAndSettle(
      QStringLiteral("ORDER"), TestBuyOrder(QStringLiteral("MB0001TA1"), QStringLiteral("USD000UTSTOM"), 70.0, 1));
  const auto* e = dynamic_cast<const TVexalExecuteJob*>(job.get());
  return job && job->Success() && e ? e->Reply().GetParam(QStringLiteral("ON")).toLongLong() : 0;
}

}  // namespace

// Guards durability over the network: the served trading system confirms 20 orders to a terminal and is killed
// (SIGKILL, no clean stop); started again on its state, it holds all 20 and numbers the next order after them.
TEST(ServerKill, ConfirmedOrdersSurviveAKill)
{
  QTemporaryDir dir;
  std::set<qlonglong> confirmed;
  {
    TServerProgram server(dir);
    ASSERT_TRUE(server.Start()) << server.Log().toStdString();
    TTestSession s(server.Served());
    ASSERT_TRUE(s.Connect(QStringLiteral("T1A")));
    for (int i = 0; i < 20; ++i) {
      const qlonglong no = SendOrder(s);
      ASSERT_GT(no, 0);
      confirmed.insert(no);
    }
    server.Kill();
  }
  ASSERT_EQ(confirmed.size(), 20u);

  TServerProgram again(dir);
  ASSERT_TRUE(again.Start()) << again.Log().toStdString();
  EXPECT_TRUE(again.Log().contains("replayed")) << again.Log().toStdString();
  {
    TTestSession s(again.Served());
    ASSERT_TRUE(s.Connect(QStringLiteral("T1A")));
    const qlonglong next = SendOrder(s);
    EXPECT_GT(next, *confirmed.rbegin()) << "an order number handed out again";
  }
  ASSERT_TRUE(again.Stop()) << again.Log().toStdString();
  const tradesim::Market state = tradesim::Market::load(again.StatePath());
  const tradesim::Table* orders = state.table(QStringLiteral("ORDERS"));
  ASSERT_NE(orders, nullptr);
  for (const qlonglong no : confirmed)
    EXPECT_GE(orders->find({no}), 0) << "confirmed order " << no << " lost";
  EXPECT_EQ(QFileInfo(again.StatePath()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
            QFileDevice::Permissions());
}
