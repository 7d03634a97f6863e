// Order packets on the loaded demo market: a Zeb order file imported beside
// the same rows in column order through the plain importer, the collateral
// calculation over a thousand packet rows, and the auction packet's
// allocation over ten thousand source orders beside one plain summing pass.

#include "cuAuctionAllocation.h"
#include "cuImporters.h"
#include "cuPlannedOpsExDialog.h"
#include "krActions.h"
#include "krBaseMainForm.h"
#include "krBenchMain.h"
#include "krDialogService.h"
#include "krTestPackage.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace {

TTestPackage* gPackage = nullptr;
TScriptedDialogService gPrompts;

bool Ready()
{
  if (gPackage)
    return gPackage->Main() != nullptr;
  SetDialogService(&gPrompts);
  // Real time: the figure is the terminal's wall time as in use, with no harness moving a clock inside it.
  gPackage = new TTestPackage(QString(), QString(), TTestPackage::TClock::Real);
  if (!gPackage->Started() || !gPackage->Login(QStringLiteral("ALPHA_TR1")))
    return false;
  // The packet window loads the lookups the ".TEXT" columns read.
  gPackage->Open(QStringLiteral("OrderPacket"));
  gPackage->Settle();
  return true;
}

TKelTable* OrderPackets() { return gPackage->Main()->GetMainStore()->FindTable(QStringLiteral("SYS_PKT_ORDER")); }

QString ZebLines(int n)
{
  QString text;
  text.reserve(n * 56);
  for (int i = 0; i < n; ++i)
    text += QStringLiteral("USD000UTSTOM;CETS;MB0001TA1;B;LNSP;91.4;%1;0;x;CLI1;n%2\n").arg(1 + i % 9).arg(i);
  return text;
}

QString PlainLines(int n)
{
  QString text = QStringLiteral("SECCODE.TEXT;SECBOARD.TEXT;ACCOUNT;BUYSELL;MKTLIMIT;SPLITFLAG;IMMCANCEL;"
                                "PRICEYIELDENTERTYPE;PRICE;QUANTITY;HIDDEN;BROKERREF\n");
  text.reserve(n * 56);
  for (int i = 0; i < n; ++i)
    text += QStringLiteral("USD000UTSTOM;CETS;MB0001TA1;B;L;N;S;P;91.4;%1;0;CLI1/n%2\n").arg(1 + i % 9).arg(i);
  return text;
}

void Import(benchmark::State& state, bool zeb)
{
  if (!Ready() || !OrderPackets()) {
    state.SkipWithError("the terminal did not start");
    return;
  }
  const int n = int(state.range(0));
  const QString text = zeb ? ZebLines(n) : PlainLines(n);
  for (auto _ : state) {
    std::unique_ptr<TKelDovrImporter> importer =
        zeb ? std::unique_ptr<TKelDovrImporter>(new TKelZebOrdersImporter(OrderPackets()))
            : TKelDovrImporter::Create(QString(), OrderPackets());
    importer->SetSeparator(QLatin1Char(';'));
    if (!importer->LoadFromText(nullptr, text, QStringLiteral("bench"), nullptr)) {
      state.SkipWithError(importer->ErrorText().toStdString().c_str());
      break;
    }
    state.PauseTiming();
    if (OrderPackets()->RecordCount() != n)
      state.SkipWithError("not every line was loaded");
    OrderPackets()->Empty();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_ZebOrdersImport(benchmark::State& state) { Import(state, true); }
void BM_PlainOrdersImport(benchmark::State& state) { Import(state, false); }

// The packet rows' calculation, the dialog open on Alpha's settlement account.
void BM_PlannedOpsCalculation(benchmark::State& state)
{
  if (!Ready() || !OrderPackets()) {
    state.SkipWithError("the terminal did not start");
    return;
  }
  const int n = int(state.range(0));
  OrderPackets()->Empty();
  for (int i = 0; i < n; ++i) {
    TKelRecord r = OrderPackets()->Append();
    r.SetValue(QStringLiteral("SECBOARD"), QStringLiteral("CETS"));
    r.SetValue(QStringLiteral("SECCODE"), QStringLiteral("USD000UTSTOM"));
    r.SetValue(QStringLiteral("BUYSELL"), i % 2 ? QStringLiteral("S") : QStringLiteral("B"));
    r.SetValue(QStringLiteral("PRICE"), 91.0 + 0.0025 * (i % 100));
    r.SetValue(QStringLiteral("QUANTITY"), 1 + i % 5);
    r.SetValue(QStringLiteral("MKTLIMIT"), QStringLiteral("L"));
    r.SetValue(QStringLiteral("ACCOUNT"), QStringLiteral("MB0001TA1"));
    r.Post();
  }
  TKelParams p;
  p.Put(QStringLiteral("FIRMID"), QStringLiteral("MB0001"));
  p.Put(QStringLiteral("BANKACCID"), QStringLiteral("MB0001BA1"));
  gPackage->Main()->ShowDialog(QStringLiteral("TdlgPlannedOpsEx"), p, 0);
  TdlgPlannedOpsEx* d = nullptr;
  for (TdlgBaseTransaction* o : TdlgBaseTransaction::OpenDialogs())
    if (auto* x = qobject_cast<TdlgPlannedOpsEx*>(o))
      d = x;
  if (!d || !TTestPackage::WaitFor([&] { return d->Packet(0).View && d->Packet(0).View->Count() == n; }, 60000)) {
    state.SkipWithError("the calculator did not take the rows");
    return;
  }
  for (auto _ : state)
    d->ExecuteCalculate();
  if (d->lbUnifiedLimitAfter()->toPlainText() == QLatin1String("not calculated"))
    state.SkipWithError("nothing was calculated");
  d->close();
  delete d;
  OrderPackets()->Empty();
}

std::vector<TAuctionSource> Sources(int n)
{
  std::vector<TAuctionSource> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i)
    out.push_back({TFixed::FromString(QString::number(6.0 - 0.0001 * (i / 10), 'f', 4)), 1 + i % 7});
  return out;
}

// The same prices as a table's doubles give them: each at the scale its
// value needs, so a tenth of them (5.999, 5.99) differ in scale from the
// cut-off's four decimals.
std::vector<TAuctionSource> MixedScaleSources(int n)
{
  std::vector<TAuctionSource> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i)
    out.push_back({TFixed::FromVariant(6.0 - 0.0001 * (i / 10)), 1 + i % 7});
  return out;
}

// A recalculation after the cut-off changed: the filter sum and the
// allocation, from one comparison of each price.
void BM_AuctionAllocation(benchmark::State& state)
{
  const std::vector<TAuctionSource> orders = Sources(int(state.range(0)));
  const std::optional<TFixed> cutOff = orders[orders.size() / 2].Price;
  const qint64 wanted = AuctionFilteredQuantity(orders, cutOff, false) / 2 + 3;
  for (auto _ : state) {
    qint64 filtered = 0;
    benchmark::DoNotOptimize(AllocateAuctionPacket(orders, cutOff, false, wanted, &filtered));
    benchmark::DoNotOptimize(filtered);
  }
}

// A recalculation after the total changed: the filter sum kept.
void BM_AuctionAllocationKeptFilter(benchmark::State& state)
{
  const std::vector<TAuctionSource> orders = Sources(int(state.range(0)));
  const std::optional<TFixed> cutOff = orders[orders.size() / 2].Price;
  const qint64 filtered = AuctionFilteredQuantity(orders, cutOff, false);
  for (auto _ : state)
    benchmark::DoNotOptimize(AllocateAuctionPacket(orders, cutOff, false, filtered / 2 + 3, filtered));
}

// The recalculation after a changed cut-off over prices of mixed scales.
void BM_AuctionAllocationMixedScales(benchmark::State& state)
{
  const std::vector<TAuctionSource> orders = MixedScaleSources(int(state.range(0)));
  // A price of four decimals near the middle (5.9499).
  const std::optional<TFixed> cutOff = orders[orders.size() / 2 + 10].Price;
  if (cutOff->Decimals() != 4)
    state.SkipWithError("the cut-off is not of four decimals");
  const qint64 wanted = AuctionFilteredQuantity(orders, cutOff, false) / 2 + 3;
  for (auto _ : state) {
    qint64 filtered = 0;
    benchmark::DoNotOptimize(AllocateAuctionPacket(orders, cutOff, false, wanted, &filtered));
    benchmark::DoNotOptimize(filtered);
  }
}

// One pass summing the same orders' lots.
void BM_AuctionPlainSum(benchmark::State& state)
{
  const std::vector<TAuctionSource> orders = Sources(int(state.range(0)));
  for (auto _ : state) {
    qint64 sum = 0;
    for (const TAuctionSource& o : orders)
      sum += o.Price ? o.Quantity : 0;
    benchmark::DoNotOptimize(sum);
  }
}

BENCHMARK(BM_PlainOrdersImport)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ZebOrdersImport)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlannedOpsCalculation)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AuctionPlainSum)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AuctionAllocation)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AuctionAllocationKeptFilter)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AuctionAllocationMixedScales)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

KR_BENCHMARK_MAIN(
        .App = KrWidgetsApp, .After = [] {
          delete gPackage;
          SetDialogService(nullptr);
        })
