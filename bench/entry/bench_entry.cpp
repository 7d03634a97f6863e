// The order dialog on the loaded demo market and on the generated one ten
// times its size (/demo, /10x; krBenchMarket.h): opening it up to its first
// idle tick, and one keystroke in the quantity through the next tick with the
// maximum requested, beside a bare dialog of the same frames without previews.

#include "cuOrderDialog.h"
#include "cuTransElemCalcProvisionFrame.h"
#include "cuTransElemCommissionFrame.h"
#include "cuTransElemPriceCFrame.h"
#include "cuTransElemQtyCFrame.h"
#include "cuTransElemSecCFrame.h"
#include "krActions.h"
#include "krBaseMainForm.h"
#include "krBenchMarket.h"
#include "krClassRegistry.h"
#include "krDialogService.h"
#include "krTestPackage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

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
bool Ready(const QString& market)
{
  if (gPackage && gPackageMarket == market)
    return gPackage->Main() != nullptr;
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

void Register()
{
  const auto ms = benchmark::kMillisecond;
  RegisterOnEachMarket({{"BM_BareDialogOpen", BM_BareDialogOpen, ms},
                        {"BM_OrderDialogOpen", BM_OrderDialogOpen, ms},
                        {"BM_BareDialogKeystroke", BM_BareDialogKeystroke},
                        {"BM_OrderDialogKeystrokeWithMaximum", BM_OrderDialogKeystrokeWithMaximum}});
}

}  // namespace

int main(int argc, char** argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  Register();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete gPackage;
  SetDialogService(nullptr);
  return 0;
}

#include "bench_entry.moc"
