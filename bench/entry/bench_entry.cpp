// The order dialog on the loaded demo market and on the generated one ten
// times its size (/demo, /10x; krBenchMarket.h): opening it up to its first
// idle tick, and one keystroke in the quantity through the next tick with the
// maximum requested, beside a bare dialog of the same frames without previews.
//
// BM_TradesInTerminal: trades streamed from the embedded trading system into the same logged-in terminal with its
// windows of securities, orders, trades and positions by settlement account open: a driver on the trading system
// itself (the terminal firm's second trader buying from a trader of another firm, one lot at a time) makes 200
// trades a pass at 2,000 a second on the wall clock, the event loop running between, 20 passes; the figure
// (cpu_us_per_trade) is the process's CPU from the first order until the terminal has handled and painted them all,
// less the driver's own calls into the trading system (the market's work, counted apart as market_us_per_trade).

#include "cuOrderDialog.h"
#include "cuTransElemCalcProvisionFrame.h"
#include "cuTransElemCommissionFrame.h"
#include "cuTransElemPriceCFrame.h"
#include "cuTransElemQtyCFrame.h"
#include "cuTransElemSecCFrame.h"
#include "krActions.h"
#include "krBaseMainForm.h"
#include "krBenchMain.h"
#include "krBenchMarket.h"
#include "krClassRegistry.h"
#include "krDialogService.h"
#include "krTestPackage.h"
#include "krTransportEmbedded.h"
#include "qwKelGrid.h"
#include "tradesim/tsServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include <time.h>

#include <benchmark/benchmark.h>

namespace {

// The same frames, no commission box and no risk engine behind the quantity.
class TdlgBareOrder : public TdlgOrderEntry
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgBareOrder(QObject* owner = nullptr) : TdlgOrderEntry(owner, false) {}

protected:
  void FormCreate() override
  {
    SetTransactionName(QStringLiteral("ORDER"));
    AddOrderFrames(false);
    delete f.frmCommission;
    f.frmCommission = nullptr;
    ConfigureAccounts();
  }
};

TTestPackage* gPackage = nullptr;
QString gPackageMarket;  // the market gPackage runs on
TScriptedDialogService gPrompts;

TKelParams OpeningParams()
{
  TKelParams p;
  p.Put(QStringLiteral("SECBOARD"), QStringLiteral("XOMB"));
  p.Put(QStringLiteral("SECCODE"), QStringLiteral("USD000UTSTOM"));
  p.Put(QStringLiteral("BUYSELL"), QStringLiteral("B"));
  p.Put(QStringLiteral("PRICE"), 91.25);
  p.Put(QStringLiteral("ACCOUNT"), QStringLiteral("MB0001TA1"));
  return p;
}

// The terminal logged in on the market (one at a time: the cases of a market run together).
bool gTradeWindows = false;  // the package's windows for the trades opened

bool Ready(const QString& market)
{
  if (gPackage && gPackageMarket == market)
    return gPackage->Main() != nullptr;
  gTradeWindows = false;
  delete gPackage;
  QApplication::processEvents();
  SetDialogService(&gPrompts);
  gPackageMarket = market;
  // Real time: the figure is the terminal's wall time as in use, with no harness moving a clock inside it.
  gPackage = new TTestPackage(QString(), market, TTestPackage::TClock::Real);
  if (!gPackage->Started() || !gPackage->Login(QStringLiteral("ALPHA_TR1")))
    return false;
  RegisterClassOnce<TdlgBareOrder>();
  gPackage->Open(QStringLiteral("Secs"));
  gPackage->Open(QStringLiteral("Orders"));
  return true;
}

TdlgBaseTransaction* Open(const char* cls)
{
  TfmBaseMain* main = gPackage->Main();
  TMetaClass* meta = TClassRegistry::Instance().Find(QLatin1String(cls));
  auto* dlg = qobject_cast<TdlgBaseTransaction*>(meta->Create(main));
  dlg->Initialize(main->DovrManager(), main->GetMainStore(), dmNew);
  dlg->RestoreParams(OpeningParams());
  dlg->show();
  TIdleService::Instance().Tick();
  return dlg;
}

void OpenToFirstTick(benchmark::State& state, const QString& market, const char* cls)
{
  if (!Ready(market)) {
    state.SkipWithError("the terminal did not start");
    return;
  }
  for (auto _ : state) {
    TdlgBaseTransaction* dlg = Open(cls);
    state.PauseTiming();
    delete dlg;
    QApplication::processEvents();
    state.ResumeTiming();
  }
}

void BM_OrderDialogOpen(benchmark::State& state, const QString& market)
{
  OpenToFirstTick(state, market, "TdlgTransOrder");
}
void BM_BareDialogOpen(benchmark::State& state, const QString& market)
{
  OpenToFirstTick(state, market, "TdlgBareOrder");
}

void KeystrokeToNextTick(benchmark::State& state, const QString& market, const char* cls, bool requestMax)
{
  if (!Ready(market)) {
    state.SkipWithError("the terminal did not start");
    return;
  }
  TdlgBaseTransaction* dlg = Open(cls);
  auto* qty = dlg->FindFrame<TfrmTransElemQtyC>();
  // A search ran and its figure is shown.
  auto searched = [&] { return !qty->NeedToCalculate() && !qty->MaxQty()->isHidden(); };
  if (requestMax) {
    // The positions the search reads come through the client first.
    qty->RequestMaxQty();
    QElapsedTimer waited;
    waited.start();
    while (!searched() && waited.elapsed() < 60000) {
      QApplication::processEvents(QEventLoop::AllEvents, 50);
      TIdleService::Instance().Tick();
    }
    if (!searched()) {
      state.SkipWithError("the maximum was never searched");
      delete dlg;
      return;
    }
  }
  for (auto _ : state) {
    if (requestMax)
      qty->RequestMaxQty();
    QTest::keyClick(qty->Editor(), Qt::Key_1);
    TIdleService::Instance().Tick();
    state.PauseTiming();
    if (requestMax && !searched()) {
      state.SkipWithError("a keystroke's tick ran no search");
      break;
    }
    qty->Editor()->clear();
    state.ResumeTiming();
  }
  delete dlg;
}

void BM_OrderDialogKeystrokeWithMaximum(benchmark::State& state, const QString& market)
{
  KeystrokeToNextTick(state, market, "TdlgTransOrder", true);
}
void BM_BareDialogKeystroke(benchmark::State& state, const QString& market)
{
  KeystrokeToNextTick(state, market, "TdlgBareOrder", false);
}

qint64 CpuNs(clockid_t clock)
{
  timespec t{};
  clock_gettime(clock, &t);
  return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void BM_TradesInTerminal(benchmark::State& state, const QString& market)
{
  if (!Ready(market)) {
    state.SkipWithError("the terminal did not start");
    return;
  }
  TfmBaseMain* main = gPackage->Main();
  auto* transport = dynamic_cast<TTransportEmbedded*>(main->DovrManager()->Client()->Transport());
  tradesim::Server* sim = transport ? transport->Server() : nullptr;
  if (!sim) {
    state.SkipWithError("no embedded trading system");
    return;
  }
  if (!gTradeWindows) {
    gPackage->Open(QStringLiteral("Trades"));
    gPackage->Open(QStringLiteral("PosBySettle"));
    gTradeWindows = true;
  }
  QString error;
  const tradesim::SessionId seller =
      sim->login(QStringLiteral("BETA_TR"), TTestPackage::DemoPassword(QStringLiteral("BETA_TR")), &error);
  const tradesim::SessionId buyer =
      sim->login(QStringLiteral("ALPHA_TR2"), TTestPackage::DemoPassword(QStringLiteral("ALPHA_TR2")), &error);
  if (!seller || !buyer) {
    state.SkipWithError("the driver did not log in");
    return;
  }
  // The seller's dollar payment limit off: it sells for as long as the benchmark runs.
  sim->setRowValues(QStringLiteral("POSITIONS"), {"MB0002", "USD", "EQTV", "MB0002BA1"}, {{"LIMIT1SET", "N"}}, &error);
  gPackage->Settle();
  // Above every bid and offer the demo rests on the book: the buys take the market's offers, then these.
  auto order = [](const char* account, const char* side) {
    return QVariantMap{{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", side}, {"PRICE", 91.6},
                       {"QUANTITY", 1},      {"ACCOUNT", account}};
  };
  const QVariantMap sell = order("MB0002TA1", "S"), buy = order("MB0001TA2", "B");
  constexpr int kTrades = 200;
  constexpr qint64 kTradesPerSecond = 2000;
  double terminalNs = 0, marketNs = 0;
  qint64 trades = 0;
  for (auto _ : state) {
    const qint64 process = CpuNs(CLOCK_PROCESS_CPUTIME_ID);
    qint64 driver = 0;
    int made = 0;
    QString refused;
    QElapsedTimer clock;
    clock.start();
    // The trades come at their pace on the wall clock, the terminal's event loop running (and sleeping) between.
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
      const qint64 due = std::min<qint64>(kTrades, clock.nsecsElapsed() * kTradesPerSecond / 1000000000 + 1);
      for (; made < due; ++made) {
        const qint64 at = CpuNs(CLOCK_THREAD_CPUTIME_ID);
        const bool ok = sim->execute(seller, QStringLiteral("ORDER"), sell).ok;
        const tradesim::Reply r = sim->execute(buyer, QStringLiteral("ORDER"), buy);
        driver += CpuNs(CLOCK_THREAD_CPUTIME_ID) - at;
        if (!ok || !r.ok) {
          refused = r.text.isEmpty() ? QStringLiteral("the sale") : r.text;
          loop.quit();
          return;
        }
      }
      if (made == kTrades)
        loop.quit();
    });
    tick.start(1);
    loop.exec();
    if (!refused.isEmpty()) {
      state.SkipWithError(qPrintable(QStringLiteral("an order was refused: %1").arg(refused)));
      return;
    }
    gPackage->Settle();
    // The repaint held back for the last frame comes and is counted.
    QEventLoop rest;
    QTimer::singleShot(2 * kGridFrameMs, &rest, &QEventLoop::quit);
    rest.exec();
    terminalNs += double(CpuNs(CLOCK_PROCESS_CPUTIME_ID) - process - driver);
    marketNs += double(driver);
    trades += kTrades;
  }
  state.counters["cpu_us_per_trade"] = terminalNs / 1000.0 / double(std::max<qint64>(1, trades));
  state.counters["market_us_per_trade"] = marketNs / 1000.0 / double(std::max<qint64>(1, trades));
  sim->logout(seller);
  sim->logout(buyer);
}

void Register()
{
  const auto ms = benchmark::kMillisecond;
  RegisterOnEachMarket({{"BM_BareDialogOpen", BM_BareDialogOpen, ms},
                        {"BM_OrderDialogOpen", BM_OrderDialogOpen, ms},
                        {"BM_BareDialogKeystroke", BM_BareDialogKeystroke},
                        {"BM_OrderDialogKeystrokeWithMaximum", BM_OrderDialogKeystrokeWithMaximum},
                        // Last: its windows stay open for the market's later cases.
                        {"BM_TradesInTerminal", BM_TradesInTerminal, ms, 20}});
}

}  // namespace

KR_BENCHMARK_MAIN(
        .App = KrWidgetsApp, .Register = Register, .After = [] {
          delete gPackage;
          SetDialogService(nullptr);
        })

#include "bench_entry.moc"
