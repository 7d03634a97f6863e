// The request-for-stream plug-in's browsers in the real terminal, logged in
// as the provider BETA_TR, with 2,000 auctions (every tenth of its own) and
// 10^4 quotes (five per auction, its own maker quotes, open or withdrawn) in
// the service's store:
//
//   AllAuctions_Colours / AllAuctions_Bare: a 40-line window of "RFS Auctions"
//     repainted (a new paint pass, then every cell's text, colours and image).
//     Colours: the module's row colouring (own, quoted, maker auctions, each
//     asking the quotes for the row's auction); Bare: a grid of the same
//     fields and images on the same rows without a format handler.
//   Tick_Refresh / Tick_Streamed: the second's tick posting the 2,000 live
//     auctions again (TIMELEFT computed anew) beside 2,000 streamed updates of
//     the same rows (a best bid each, applied under one freeze as the client
//     applies a frame of changes), both with the window open and its changes
//     flushed.
//
// The limits are 1.5 times the bare window and 1 times the streamed updates
// (docs/performance.md).

#include "krActions.h"
#include "krBaseBrowse.h"
#include "krBenchMain.h"
#include "krBrowseOpener.h"
#include "krFrameworkServices.h"
#include "krPlugins.h"
#include "krQorClient.h"
#include "krRFSHelpers.h"
#include "krRFSModule.h"
#include "krRenderers.h"
#include "krTestPackage.h"
#include "krTestPaths.h"
#include "krTestTerminal.h"
#include "qwGrid.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kAuctions = 2000;
constexpr int kQuotesPerAuction = 5;
constexpr int kWindowLines = 40;
constexpr int kWindowTop = 1000;

// Knows the RFS package where the build puts it.
class TBenchPluginManager : public TPluginManager
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TBenchPluginManager(QObject* owner = nullptr) : TPluginManager(owner) {}
  void Prepare() override
  {
    SetPluginFolder(krtest::PathText("krRFSDir"));
    AddKnownPlugin(PluginFileName(QStringLiteral("krRFS")));
  }
};

struct TRfsFixture
{
  std::unique_ptr<TTestTerminal> terminal;
  std::unique_ptr<TBrowseOpener> opener;
  TfrBaseBrowse* browse = nullptr;
  TKelTable* auctions = nullptr;
  std::unique_ptr<TKelGridModel> bare;
  int tick = 0;

  // Made on first use, freed before the application (main).
  static std::unique_ptr<TRfsFixture>& Instance()
  {
    static std::unique_ptr<TRfsFixture> f;
    return f;
  }
  static TRfsFixture* Get()
  {
    static bool tried = false;
    if (!tried) {
      tried = true;
      auto made = std::make_unique<TRfsFixture>();
      if (made->Ready())
        Instance() = std::move(made);
    }
    return Instance().get();
  }
  ~TRfsFixture()
  {
    TKelActionEnvironment::SetBrowseOpener(nullptr);
    bare.reset();
    opener.reset();
    terminal.reset();
  }

  bool Ready()
  {
    PluginManagerClass = &TBenchPluginManager::staticMetaObject;
    terminal = std::make_unique<TTestTerminal>(QStringLiteral("demo.xml"));
    if (!terminal->Connect(QStringLiteral("BETA_TR"), QStringLiteral("beta_tr-demo")))
      return false;
    if (!TTestPackage::WaitFor([] { return mdlRFS && mdlRFS->Client() && mdlRFS->Client()->IsReady(); }, 20000) ||
        !mdlRFS->Storage())
      return false;
    terminal->Idle();
    opener = std::make_unique<TBrowseOpener>(&terminal->Window());
    TKelActionEnvironment::SetBrowseOpener(opener.get());
    mdlRFS->FindAction(QStringLiteral("RfsAllAuctions"))->ExecuteAction(nullptr);
    mdlRFS->FindAction(QStringLiteral("RfsQuotes"))->ExecuteAction(nullptr);
    if (!TTestPackage::WaitFor([&] { return terminal->Window().MdiArea()->subWindowList().size() == 2; }, 20000))
      return false;
    terminal->Settle();
    for (QMdiSubWindow* w : terminal->Window().MdiArea()->subWindowList())
      if (auto* b = qobject_cast<TfrBaseBrowse*>(w->widget()); b && b->Source() == QLatin1String("RfsAllAuctions"))
        browse = b;
    auctions = mdlRFS->Store()->FindTable(QStringLiteral("AUCTIONS"));
    if (!browse || !auctions)
      return false;
    Fill();
    TKelGridModel* m = browse->Model();
    bare = std::make_unique<TKelGridModel>(browse->View(), m->Fields(), m->HiddenFields());
    InstallColumnImages(bare.get(), auctions);
    return m->rowCount() == kAuctions && bare->rowCount() == kAuctions;
  }

  void Fill()
  {
    TKelTable* quotes = mdlRFS->Store()->FindTable(QStringLiteral("QUOTES"));
    auto cols = [](TKelTable* t, const QStringList& names) {
      QVector<int> out;
      for (const QString& n : names)
        out << t->ColumnIndex(n);
      return out;
    };
    const QVector<int> a = cols(auctions, {"AUCTIONID", "STATUS", "SECBOARD", "SECCODE", "STARTTIME", "ENDTIME",
                                           "DIRECTION", "QUANTITY", "USERID", "FIRMID", "ALIAS"});
    const QVector<int> q = cols(quotes, {"QUOTENO", "AUCTIONID", "STATUS", "SECBOARD", "SECCODE", "BUYPRICE",
                                         "SELLPRICE", "QUANTITY", "USERID", "FIRMID", "MAKERTAKERFLAG"});
    const QDateTime start = mdlRFS->Storage()->SystemDateTime();
    TKelFreezeGuard freeze(mdlRFS->Store());
    for (int i = 0; i < kAuctions; ++i) {
      const bool own = i % 10 == 0;
      auctions->ApplyRow(a, {qlonglong(900000 + i), QStringLiteral("A"), QStringLiteral("RFSP"),
                             QStringLiteral("USD000000TOD"), start, start.addSecs(3600), QStringLiteral(" "),
                             qlonglong(1000000), own ? QStringLiteral("BETA_TR") : QStringLiteral("ALPHA_TR1"),
                             own ? QStringLiteral("MB0002") : QStringLiteral("MB0001"), QStringLiteral("Anonymous")});
      for (int k = 0; k < kQuotesPerAuction; ++k)
        quotes->ApplyRow(q, {qlonglong(5000000 + i * kQuotesPerAuction + k), qlonglong(900000 + i),
                             QString((i + k) % 3 ? "W" : "O"), QStringLiteral("RFSP"), QStringLiteral("USD000000TOD"),
                             91.40, 91.46, qlonglong(1000000), QStringLiteral("BETA_TR"), QStringLiteral("MB0002"),
                             QStringLiteral("M")});
    }
  }

  static void Repaint(TKelGridModel* m)
  {
    m->BeginPaintPass();
    for (int r = kWindowTop; r < kWindowTop + kWindowLines; ++r)
      for (int c = 0; c < m->columnCount(); ++c) {
        const QModelIndex i = m->index(r, c);
        benchmark::DoNotOptimize(i.data(Qt::DisplayRole));
        benchmark::DoNotOptimize(i.data(Qt::BackgroundRole));
        benchmark::DoNotOptimize(i.data(Qt::ForegroundRole));
        benchmark::DoNotOptimize(i.data(Qt::DecorationRole));
      }
  }
};

void AllAuctions(benchmark::State& state, bool colours)
{
  TRfsFixture* f = TRfsFixture::Get();
  if (!f) {
    state.SkipWithError("the terminal with the RFS plug-in did not come up");
    return;
  }
  TKelGridModel* m = colours ? f->browse->Model() : f->bare.get();
  if (colours != m->HasFormatHandler()) {
    state.SkipWithError("the window's colouring is not as expected");
    return;
  }
  for (auto _ : state)
    TRfsFixture::Repaint(m);
  state.SetItemsProcessed(int64_t(state.iterations()) * kWindowLines);
}

void AllAuctions_Colours(benchmark::State& state) { AllAuctions(state, true); }
void AllAuctions_Bare(benchmark::State& state) { AllAuctions(state, false); }
BENCHMARK(AllAuctions_Colours)->Unit(benchmark::kMicrosecond);
BENCHMARK(AllAuctions_Bare)->Unit(benchmark::kMicrosecond);

void Tick(benchmark::State& state, bool refresh)
{
  TRfsFixture* f = TRfsFixture::Get();
  if (!f) {
    state.SkipWithError("the terminal with the RFS plug-in did not come up");
    return;
  }
  TRfsAuctionsTable* helper = mdlRFS->AuctionsTable();
  if (!helper || !helper->ActiveView() || helper->ActiveView()->Count() != kAuctions) {
    state.SkipWithError("the live auctions are not all in the helper's view");
    return;
  }
  TKelTable* t = f->auctions;
  const QVector<int> cols{t->ColumnIndex(QStringLiteral("AUCTIONID")), t->ColumnIndex(QStringLiteral("BESTBID"))};
  for (auto _ : state) {
    ++f->tick;
    if (refresh) {
      helper->UpdateTimes();
    } else {
      TKelFreezeGuard freeze(mdlRFS->Store());
      for (int i = 0; i < kAuctions; ++i)
        t->ApplyRow(cols, {qlonglong(900000 + i), 91.30 + 0.01 * ((f->tick + i) % 10)});
    }
    f->browse->Model()->FlushChanges();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kAuctions);
}

void Tick_Refresh(benchmark::State& state) { Tick(state, true); }
void Tick_Streamed(benchmark::State& state) { Tick(state, false); }
BENCHMARK(Tick_Refresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(Tick_Streamed)->Unit(benchmark::kMicrosecond);

}  // namespace

KR_BENCHMARK_MAIN(
        .App = KrWidgetsApp, .After = [] { TRfsFixture::Instance().reset(); })

#include "bench_rfs.moc"
