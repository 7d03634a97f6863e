// The market-maker statistics on a stream of rows, each beside the same
// work without the statistics' own part:
//
//   ExtWindow_Rules / ExtWindow_Bare: 10^4 EXT_MMSTATS rows streaming into a
//     grid (one row changes per update); after 400 updates the changes are
//     flushed and a 40-line window asks for its texts and colours. Rules: the
//     module's colour rules answer every cell; Bare: no format handler.
//   Stats_Signal / Stats_Detached: 10^4 MM_STATS updates applied to the
//     table, the breach flag turning on and off; Signal: the module's row
//     handler with the signal on (breach time, signal events, the status
//     bar's count of them), at the calls the module registers it for; Detached: no handler on the table;
//     EmptyObserver: an observer doing nothing at those calls (the table's
//     own part of any handler's cost).
//
// The limits are 1.3 times the bare window and 1.5 times the detached updates
// (docs/performance.md).

#include "cuSettings.h"
#include "krActions.h"
#include "krBenchMain.h"
#include "krMMStatsModule.h"
#include "krSettingsSignals.h"
#include "krSignals.h"
#include "qwGrid.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>

namespace {

constexpr int kRows = 10000;
constexpr int kUpdatesPerRepaint = 400;
constexpr int kWindowLines = 40;
constexpr int kWindowTop = 5000;

QApplication* App()
{
  static int argc = 1;
  static char name[] = "bench_mmstats";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return app;
}

TColorItems BreachStyles()
{
  TColorItems styles;
  styles.Add({"Breaches", "Breaches", 0x00052BFF, 0x00FFFFFF, true, true});
  return styles;
}

// ---- EXT_MMSTATS window

QList<TKelColumnDef> ExtColumns()
{
  return {{"ID", dtInteger},
          {"SECCODE", dtString},
          {"CURRENTSPREADPERC", dtFloat},
          {"MAXSPREADPERC", dtFloat},
          {"TOTALBUYVOLUME", dtFloat},
          {"TOTALSELLVOLUME", dtFloat},
          {"MINSPREADVOLUMEBUY", dtFloat},
          {"MINSPREADVOLUMESELL", dtFloat},
          {"LEFTKEEPTIME", dtFloat},
          {"FACTKEEPPERCENT", dtFloat},
          {"UPDATETIME", dtTime},
          {"PROCESSED", dtChar},
          {"SECBREACHED", dtBoolean, 0, QString(), cfClient}};
}

struct TExtFixture
{
  TKelStore store{"BENCHMM"};
  TKelTable* table = nullptr;
  std::unique_ptr<TMMStatsExtTable> rules;
  std::unique_ptr<TKelView> view;
  std::unique_ptr<TKelGridModel> model;
  std::mt19937 rnd{4242};
  int tick = 0;

  explicit TExtFixture(bool withRules)
  {
    App();
    table = store.CreateTable("EXT_MMSTATS", ExtColumns(), {"ID"});
    {
      TKelFreezeGuard freeze(&store);
      for (int i = 0; i < kRows; ++i)
        table->ApplyRow({i, QString("SEC%1").arg(i), 0.3, 0.5, 100.0, 100.0, 50.0, 50.0, 600.0, 80.0, QTime(10, 0),
                         QString("N"), false});
    }
    view = std::make_unique<TKelView>(table, "ID");
    model = std::make_unique<TKelGridModel>(view.get());
    model->SetStyles(BreachStyles());
    if (withRules) {
      rules = std::make_unique<TMMStatsExtTable>(nullptr, table);
      rules->Initialize();
      TMMStatsExtTable* r = rules.get();
      // The module's binding: its rules read the cell's own row, and say so.
      model->SetOnFormat(
          [r](const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style) {
            if (const TColorItem* item = r->Format(cell.Record, cell.DataColumn, styles, 0, true))
              ApplyColorItem(style, item, cell.DrawStates);
          },
          TKelGridModel::fsRow);
      table->AddRowObserver([r](TKelTable&, TKelRecord& row, int reason, int moment, unsigned) {
        r->RowChanged(row, reason, moment, nullptr);
      });
    }
  }
  void Update()
  {
    const int i = int(rnd() % kRows);
    ++tick;
    // Every other update breaches the spread and keeps the kept time still.
    table->ApplyRow(QVector<int>{0, 2, 4, 8, 10},
                    {i, tick % 2 ? 0.7 : 0.3, double(40 + tick % 120), tick % 2 ? 600.0 : double(600 - tick % 500),
                     QTime(10, 0).addSecs(tick % 3600)});
  }
  void Repaint()
  {
    model->FlushChanges();
    for (int r = kWindowTop; r < kWindowTop + kWindowLines; ++r)
      for (int c = 0; c < model->columnCount(); ++c) {
        const QModelIndex i = model->index(r, c);
        benchmark::DoNotOptimize(i.data(Qt::DisplayRole));
        benchmark::DoNotOptimize(i.data(Qt::BackgroundRole));
        benchmark::DoNotOptimize(i.data(Qt::ForegroundRole));
      }
  }
};

void ExtWindow(benchmark::State& state, bool withRules)
{
  TExtFixture f(withRules);
  for (auto _ : state) {
    for (int u = 0; u < kUpdatesPerRepaint; ++u)
      f.Update();
    f.Repaint();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kUpdatesPerRepaint);
}

void ExtWindow_Rules(benchmark::State& state) { ExtWindow(state, true); }
void ExtWindow_Bare(benchmark::State& state) { ExtWindow(state, false); }
BENCHMARK(ExtWindow_Rules)->Unit(benchmark::kMicrosecond);
BENCHMARK(ExtWindow_Bare)->Unit(benchmark::kMicrosecond);

// ---- MM_STATS updates

QList<TKelColumnDef> StatsColumns()
{
  // BREACHTIME0 is a date and time, as the terminal's configuration has it.
  return {{"ID", dtInteger},      {"BREACHFLAG", dtChar}, {"TOTALBREACHTIME", dtTime},
          {"UPDATETIME", dtTime}, {"SPREAD", dtFloat},    {"BREACHTIME0", dtDateTime, 0, QString(), cfClient}};
}

// The items of the terminal's signal settings, as a profile holds them.
struct TSettings : IMarketMakerSettings
{
  TCXSignalSettings Signals;
  TSignalItemSettings* Get_SignalMMStats() override { return Signals.SignalMMStats(); }
  TSignalItemSettings* Get_SignalMMStatsExt() override { return Signals.SignalMMStatsExt(); }
  bool Get_MarketMakerFlag() override { return false; }
};

// calls: the row calls the handler is registered for (0: detached); handler:
// false leaves the observer at those calls empty (the table's own part).
void Stats(benchmark::State& state, unsigned calls, bool handler = true)
{
  const bool attached = calls != 0;
  App();
  TSettings settings;
  TmdlMMStats module(nullptr, &settings, 110);
  TSignalManager::Instance().Clear();
  TSignalManager::Instance().OnSound = [] {};
  // The status bar's count, asked at every change of the active rows as the window asks it.
  TSignalManager::Instance().OnChanged = [] { benchmark::DoNotOptimize(TSignalManager::Instance().ActiveCount()); };
  TKelStore store("BENCHMMS");
  TKelTable* t = store.CreateTable("MM_STATS", StatsColumns(), {"ID"});
  for (int i = 0; i < kRows; ++i)
    t->ApplyRow({i, QString("N"), QTime(0, 0), QTime(10, 0), 0.3, QVariant()});
  TMMStatsTable h(nullptr, t);
  h.Initialize();
  // The session clock's time, read once: the handler is measured, not the making of a time.
  const QTime now(10, 5);
  // The module asks for no old values when its rules read none (these columns: none).
  calls |= attached ? h.RowCalls() & TKelTable::kNoOldValues : 0u;
  if (attached && handler)
    t->AddRowObserver([&](TKelTable&, TKelRecord& r, int reason, int moment,
                          unsigned) { h.RowChanged(r, reason, moment, &module, now); },
                      calls);
  else if (attached)
    t->AddRowObserver([](TKelTable&, TKelRecord&, int, int, unsigned) {}, calls);
  std::mt19937 rnd(99);
  int tick = 0;
  for (auto _ : state) {
    for (int u = 0; u < kRows; ++u) {
      ++tick;
      t->ApplyRow(QVector<int>{0, 1, 2, 3}, {int(rnd() % kRows), QString(tick % 3 ? "Y" : "N"),
                                             QTime(0, 0).addSecs(tick % 600), QTime(10, 0).addSecs(tick % 3600)});
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
  TSignalManager::Instance().Clear();
  TSignalManager::Instance().OnSound = nullptr;
  TSignalManager::Instance().OnChanged = nullptr;
}

// At the calls the module registers its handler for; every call (as it was
// registered before it named its calls), for reference.
void Stats_Signal(benchmark::State& state) { Stats(state, TMMStatsTable::kRowCalls); }
void Stats_SignalEveryCall(benchmark::State& state) { Stats(state, TKelTable::kAllRowCalls); }
void Stats_Detached(benchmark::State& state) { Stats(state, 0); }
// An observer that does nothing at the module's calls: what any handler costs
// before it does anything, for reference.
void Stats_EmptyObserver(benchmark::State& state) { Stats(state, TMMStatsTable::kRowCalls, false); }
BENCHMARK(Stats_Signal)->Unit(benchmark::kMillisecond);
BENCHMARK(Stats_SignalEveryCall)->Unit(benchmark::kMillisecond);
BENCHMARK(Stats_Detached)->Unit(benchmark::kMillisecond);
BENCHMARK(Stats_EmptyObserver)->Unit(benchmark::kMillisecond);

}  // namespace

// The fixtures' own application (App) is made first, as the fixtures make it.
KR_BENCHMARK_MAIN(
        .App = nullptr, .Before = []() -> std::optional<int> {
          App();
          return std::nullopt;
        })
