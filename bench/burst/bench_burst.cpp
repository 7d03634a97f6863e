// A burst of orders sent without waiting for their replies, with ORDERS and
// TRADES loaded and the package's configuration applied as the terminal
// applies it, so that every successful order asks to reload the loaded tables
// it affects. Timed from the first send until the last reply and the last
// reload are in. Arg: the orders sent (every second one crosses the one
// before it: a trade). Counters: "reloads", the refresh loads that ran;
// "reloaded_rows_per_order", the rows they brought per order sent (flat when
// the reloads do not grow with the burst); "rss_growth_MB", what the process
// holds more after the burst than before it; "store_differs", the loaded
// tables whose rows of the firm (key, status, balance or side and quantity)
// differ from the trading system's at the end (0 when the store is equal).

#include "krBenchMain.h"
#include "krDovrManager.h"
#include "krTEConfigSession.h"
#include "krTestSession.h"
#include "krVexalJob.h"
#include "tradesim/tsServer.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <malloc.h>

#include <memory>

namespace {

// Applies the package's configuration when the session's store is made, as the main window does.
class TConfigListener : public TStoreCreateListener
{
public:
  void OnVexalStoreCreate(TDovrManager* s, TKelStore*) override { TEApplyConfiguration(*s); }
};

double ResidentMB()
{
  QFile f(QStringLiteral("/proc/self/statm"));
  if (!f.open(QIODevice::ReadOnly))
    return 0;
  const QList<QByteArray> fields = f.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}

// What the allocator has handed out and not had back: small blocks and mapped large ones.
double HeapMB()
{
  const struct mallinfo2 m = mallinfo2();
  return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

void BM_OrderBurst(benchmark::State& state)
{
  const int orders = int(state.range(0));
  qint64 reloads = 0, reloadedRows = 0;
  double growth = 0, heapInUse = 0, trimmed = 0;
  int differs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TTestMarket market(QStringLiteral("demo.xml"));
    auto session = std::make_unique<TTestSession>(market);
    TConfigListener listener;
    session->Manager().AddListener(&listener);
    if (!session->Connect(QStringLiteral("ALPHA_TR1"), QStringLiteral("alpha_tr1-demo"))) {
      state.SkipWithError("login failed");
      return;
    }
    for (const char* t : {"ORDERS", "TRADES"})
      session->Manager().LoadTable(QLatin1String(t), {}, true);
    if (!session->Settle()) {
      state.SkipWithError("the loads did not settle");
      return;
    }
    session->Manager().AddJobDoneListener([&](TQorClient*, TVexalJob* j) {
      if (j->Kind() == jkRefresh) {
        ++reloads;
        reloadedRows += static_cast<TVexalLoadTableJob*>(j)->RowCount();
      }
    });
    const double before = ResidentMB();
    const double heapBefore = HeapMB();
    state.ResumeTiming();

    for (int i = 0; i < orders; ++i) {
      TKelParams order = TestBuyOrder(QStringLiteral("MB0001TA1"), QStringLiteral("USD000UTSTOM"), 91.0);
      if (i % 2)
        order.Put(QStringLiteral("BUYSELL"), QStringLiteral("S"));
      session->Client().Execute(QStringLiteral("ORDER"), order);
    }
    const bool settled = session->Settle(3600000);

    state.PauseTiming();
    growth += ResidentMB() - before;
    const QStringList orderColumns{QStringLiteral("ORDERNO"), QStringLiteral("STATUS"), QStringLiteral("BALANCE")};
    const QStringList tradeColumns{QStringLiteral("TRADENO"), QStringLiteral("BUYSELL"), QStringLiteral("QUANTITY")};
    for (const auto& [name, columns] :
         {std::pair{QStringLiteral("ORDERS"), orderColumns}, std::pair{QStringLiteral("TRADES"), tradeColumns}})
      differs += TableSnapshot(session->Store().FindTable(name), columns) !=
                 SimulatorSnapshot(market, name, columns, QStringLiteral("MB0001"));
    heapInUse += HeapMB() - heapBefore;
    malloc_trim(0);
    trimmed += ResidentMB() - before;
    session->Manager().RemoveListener(&listener);
    session.reset();
    state.ResumeTiming();
    if (!settled) {
      state.SkipWithError("the burst did not settle");
      return;
    }
  }
  const double runs = double(state.iterations());
  state.counters["reloads"] = double(reloads) / runs;
  state.counters["reloaded_rows_per_order"] = double(reloadedRows) / runs / orders;
  state.counters["rss_growth_MB"] = growth / runs;
  state.counters["heap_growth_MB"] = heapInUse / runs;
  state.counters["rss_growth_trimmed_MB"] = trimmed / runs;
  state.counters["store_differs"] = differs;
  state.SetItemsProcessed(state.iterations() * orders);
}

BENCHMARK(BM_OrderBurst)->Arg(250)->Arg(1000)->Arg(4000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

KR_BENCHMARK_MAIN()
