// The report dialog over 100,000 unsettled trades, 50,000 of them checked:
// one check toggled through the next idle tick (the netto sums, the counts,
// the OK button's state), beside a typed loop that sums the same 50,000
// trades' signed amounts and quantities from the store's rows.

#include "krActions.h"
#include "krBaseMainForm.h"
#include "krBenchMain.h"
#include "krDialogService.h"
#include "krReportDialog.h"
#include "krTestPackage.h"
#include "qwKelGrid.h"
#include "qwVariant.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

constexpr int kTrades = 100000;
// Half of kTrades, because Ready checks every second row of the view: positions 0, 2, up to 99,998
// give exactly 50,000.
constexpr int kChecked = 50000;

TTestPackage* gPackage = nullptr;
TScriptedDialogService gPrompts;
TdlgTransReport* gDialog = nullptr;
// Row ids of the checked trades, gathered in Ready, so the typed loop sums the same rows the
// dialog has checked.
QVector<quint32> gChecked;

// Alpha's side of the trades with Beta, each with its figures.
bool AddTrades(TKelTable* t)
{
  const QStringList names = {"TRADENO",    "BUYSELL",     "SECBOARD",       "SECCODE",  "TYPE",
                             "STATUS",     "URGENCYFLAG", "FIRMID",         "CPFIRMID", "CLEARINGFIRMID",
                             "CURRENCYID", "BALANCE",     "PRECISEBALANCE", "AMOUNT",   "CONFIRMED"};
  QVector<int> cols;
  for (const QString& n : names) {
    const int c = t->ColumnIndex(n);
    // A missing column ends the fill before any row is written; the values below are matched to
    // the columns by position alone.
    if (c < 0)
      return false;
    cols << c;
  }
  for (int i = 0; i < kTrades; ++i) {
    // Quantities cycle from 1000 to 7000: trade 1 gets 2000 and an amount of 183,000 at 91.5.
    // Every third trade, from trade 0 on, is a sell.
    const int qty = 1000 * (1 + i % 7);
    t->ApplyRow(cols, {qint64(900000 + i), QString(i % 3 ? "B" : "S"), QString("CNGD"), QString("USD000UTSTOM"),
                       QString("N"), QString("U"), QString("N"), QString("MB0001"), QString("MB0002"),
                       QString("MB0001"), QString("RUB"), qint64(qty), double(qty), qty * 91.5, QString("Y")});
  }
  return true;
}

bool Ready()
{
  if (gDialog)
    return true;
  SetDialogService(&gPrompts);
  // Real time: the figure is the terminal's wall time as in use, with no harness moving a clock inside it.
  gPackage = new TTestPackage(QString(), QString(), TTestPackage::TClock::Real);
  if (!gPackage->Started() || !gPackage->Login(QStringLiteral("ALPHA_MGR")))
    return false;
  TfmBaseMain* main = gPackage->Main();
  gPackage->Open(QStringLiteral("UsTrades"));
  gPackage->Settle();
  TKelTable* t = main->GetMainStore()->FindTable(QStringLiteral("USTRADES"));
  if (!t || !AddTrades(t))
    return false;
  gDialog = new TdlgTransReport(main);
  gDialog->Initialize(main->DovrManager(), main->GetMainStore(), dmNew);
  TKelParams p;
  // The counterparty must be the one AddTrades writes.
  p.Put(QStringLiteral("CPFIRMID"), QStringLiteral("MB0002"));
  gDialog->RestoreParams(p);
  gDialog->show();
  TKelView* view = gDialog->Grid()->View();
  for (int i = 0; i < view->Count() && gChecked.size() < kChecked; i += 2)
    gChecked << view->Record(i).RowId();
  gDialog->Grid()->SetChecked(gChecked, true);
  // Runs the idle work of the bulk check here, so the first timed toggle does not carry it.
  TIdleService::Instance().Tick();
  // The view may list more than the added trades, but the checked count must match exactly, as
  // both benchmarks rest on it.
  return view->Count() >= kTrades && gDialog->Grid()->CheckedCount() == kChecked;
}

void BM_ReportCheckToggle(benchmark::State& state)
{
  if (!Ready()) {
    state.SkipWithError("the dialog did not list the trades");
    return;
  }
  TKelGrid* grid = gDialog->Grid();
  // Position 1 is odd, so Ready's loop skipped it. The id is taken once, so each pass toggles the
  // same row.
  const quint32 row = grid->View()->Record(1).RowId();  // an unchecked one
  bool on = false;
  for (auto _ : state) {
    // Flipping makes every pass a real change: the checked count alternates between 50,001 and
    // 50,000.
    on = !on;
    grid->SetChecked(row, on);
    TIdleService::Instance().Tick();
  }
  // An odd number of passes leaves the row checked; clearing it returns the shared dialog to
  // 50,000 for the next run and for the counter.
  if (on)
    grid->SetChecked(row, false);
  state.counters["checked"] = grid->CheckedCount();
}

void BM_TypedSumLoop(benchmark::State& state)
{
  if (!Ready()) {
    state.SkipWithError("the dialog did not list the trades");
    return;
  }
  TKelTable* t = gPackage->Main()->GetMainStore()->FindTable(QStringLiteral("USTRADES"));
  const int side = t->ColumnIndex(QStringLiteral("BUYSELL"));
  const int qty = t->ColumnIndex(QStringLiteral("PRECISEBALANCE"));
  const int amount = t->ColumnIndex(QStringLiteral("AMOUNT"));
  for (auto _ : state) {
    double q = 0, a = 0;
    for (quint32 id : gChecked) {
      const TKelRecord r = t->Record(id);
      // A buy takes quantity out and adds amount, a sell the reverse: a buy of 2000 for 183,000
      // gives q -2000 and a +183,000.
      const bool buy = r.Value(side).toString().startsWith(QLatin1Char('B'));
      q += buy ? -r.Value(qty).toDouble() : r.Value(qty).toDouble();
      a += buy ? r.Value(amount).toDouble() : -r.Value(amount).toDouble();
    }
    benchmark::DoNotOptimize(q);
    benchmark::DoNotOptimize(a);
  }
}

}  // namespace

BENCHMARK(BM_TypedSumLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportCheckToggle)->Unit(benchmark::kMillisecond);

KR_BENCHMARK_MAIN(
        .App = KrWidgetsApp, .After = [] {
          // The dialog goes first, as it was built on the package's main window and store.
          delete gDialog;
          delete gPackage;
          SetDialogService(nullptr);
        })
