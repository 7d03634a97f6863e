// The chart of aggregated trades under streamed trades, beside the trade grid of the same rows: 10^4 trades of one
// security stream into the store's trades table one by one, the window follows each, and every 400 trades (a 25 Hz
// repaint at 10^4 trades a second) it is painted into an image. The time per iteration is the whole stream; divided
// by 10^4 it is the cost of one trade.
//
//   Grid_Stream:  a browse window listing the trades (TfrBaseBrowse).
//   Chart_Stream: the chart of aggregated trades over the same rows (TfrAggAllTradesChart), one-minute candles
//                 with the volume indicator, a trade every 0.6 s of trading time.

#include "krBenchMain.h"
#include "krChart.h"
#include "krTestTrades.h"

#include <QApplication>
#include <QDomDocument>
#include <QImage>
#include <QTime>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kTrades = 10000;
constexpr int kTradesPerRepaint = 400;

QApplication* App()
{
  static int argc = 1;
  static char name[] = "bench_chart";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return app;
}

TBrowseConfig Config()
{
  TBrowseConfig c;
  c.Code = "AggTradesChart";
  c.Table = "ALL_TRADES";
  c.Order = "TRADENO";
  c.Params.Put("SECBOARD", QStringLiteral("CETS"));
  c.Params.Put("SECCODE", QStringLiteral("USD000UTSTOM"));
  return c;
}

QDomElement Template()
{
  static QDomDocument doc;
  doc.setContent(
      QStringLiteral("<Template><Options Scale=\"0\" ItemSize=\"16\" ShowLast=\"1\"/><Indicators><Volume "
                     "RiseColor=\"65280\" FallColor=\"255\" Transparency=\"240\"/></Indicators></Template>"));
  return doc.documentElement();
}

template <class W> void Stream(benchmark::State& state)
{
  App();
  QImage image(768, 380, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_unique<TKelStore>(QStringLiteral("BENCHCHART"));
    TKelTable* trades = CreateTradesTable(*store);
    auto window = std::make_unique<W>();
    window->resize(768, 380);
    window->Open(Config(), store.get());
    window->DoLoadExtra(Template());  // the grid has no values of its own
    window->show();
    QCoreApplication::processEvents();
    state.ResumeTiming();
    for (int i = 0; i < kTrades; ++i) {
      const QTime t = QTime(10, 0).addMSecs(i * 600);
      PutTrade(trades, i + 1, QStringLiteral("USD000UTSTOM"), t, 91.5 + (i % 37 - 18) * 0.0025, 1 + i % 9);
      if ((i + 1) % kTradesPerRepaint == 0) {
        QCoreApplication::processEvents();
        window->render(&image);
      }
    }
    state.PauseTiming();
    window.reset();
    store.reset();
    state.ResumeTiming();
  }
  state.counters["us_per_trade"] = benchmark::Counter(
      double(kTrades) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Grid_Stream(benchmark::State& state) { Stream<TfrBaseBrowse>(state); }
void Chart_Stream(benchmark::State& state) { Stream<TfrAggAllTradesChart>(state); }

}  // namespace

BENCHMARK(Grid_Stream)->Unit(benchmark::kMillisecond);
BENCHMARK(Chart_Stream)->Unit(benchmark::kMillisecond);

KR_BENCHMARK_MAIN(.App = nullptr)
