// The terminal's data layer at login and under a stream of rows, in one run.
//
// Login: the main window logs in as the administrator and every table of the
// demo market is loaded (store created, user type, data handlers, session
// set-up, every row observer and calculator attached), beside the same
// session logging in and loading the same tables with no main window, and
// beside the same rows written straight into a bare store. The LoadAll pair
// leaves the login itself out (the trading system checks the password with a
// deliberately slow hash) and times the loads alone, every table emptied
// first (the main window loads some at login). Each runs on the demo market
// and on the generated one ten times its size (/demo, /10x; krBenchMarket.h),
// and so does the main window's making before any login.
//
// Stream: rows of ORDERS, TRADES and NEGDEALS (new rows, then an update of
// each) applied to the logged-in store as the gateway applies them, with the
// main window's handlers attached (calculated amounts, settlement-account
// calculators, derived tables) and with none (the session alone). Arg 0
// ORDERS, 1 TRADES, 2 NEGDEALS; the figure is per row change.

#include "cuMainForm.h"
#include "krAccessManager.h"
#include "krBenchMain.h"
#include "krBenchMarket.h"
#include "krDialogService.h"
#include "krSettings.h"
#include "krTestRoles.h"
#include "krTestSession.h"
#include "qwData.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include <time.h>

namespace {

constexpr int kBatch = 1000;  // new rows per measured pass (each then updated once)
const char* const kStreamTables[] = {"ORDERS", "TRADES", "NEGDEALS"};

// A logged-in session on a market (the demo's when none is named) with every
// table loaded; with the terminal's main window when asked.
struct TLogin
{
  TTestMarket Market;
  TTestSession Session{Market};
  TScriptedDialogService Prompts;
  TfmMain* Window = nullptr;

  explicit TLogin(bool terminal, const QString& marketFile = QString())
      : Market(marketFile.isEmpty() ? QStringLiteral("demo.xml") : marketFile)
  {
    SetDialogService(&Prompts);
    AccessManager().LoadRoles(TestRolesXml(), QStringLiteral("bench roles"));
    if (terminal) {
      TfmMain::UnitInitialization();
      Window = new TfmMain(nullptr, &Session.Manager());
      fmMain = Window;
      Window->FormCreate(Window);
    }
  }
  ~TLogin()
  {
    delete Window;
    fmMain = nullptr;
    AccessManager().Clear();
    SetDialogService(nullptr);
  }
  // Logs in and loads every table the market describes; false on a failure.
  bool Run() { return Connect() && LoadAll(); }
  bool Connect() { return Session.Connect(QStringLiteral("ADMIN"), QStringLiteral("admin-demo")); }
  bool LoadAll()
  {
    const TVexalList& market = Session.Manager().GetMarket();
    for (int i = 0; i < market.Count(); ++i)
      Session.Manager().LoadTable(market.Item(i)->Name(), {}, true);
    return Session.Settle();
  }
  void EmptyAll()
  {
    for (int i = 0; i < Session.Store().TableCount(); ++i)
      Session.Store().Table(i)->Empty();
  }
  qint64 Rows()
  {
    qint64 n = 0;
    for (int i = 0; i < Session.Store().TableCount(); ++i)
      n += Session.Store().Table(i)->RecordCount();
    return n;
  }
};

// The rows of a store, to be written again into a bare one.
struct TSnapshot
{
  struct TTable
  {
    QString Name;
    QList<TKelColumnDef> Columns;
    QStringList Key;
    QList<QVariantList> Rows;
  };
  QList<TTable> Tables;
  qint64 RowCount = 0;

  explicit TSnapshot(TKelStore& store)
  {
    for (int i = 0; i < store.TableCount(); ++i) {
      TKelTable* t = store.Table(i);
      if (t->RecordCount() == 0)
        continue;
      TTable out;
      out.Name = t->Name();
      for (int c = 0; c < t->ColumnCount(); ++c) {
        const TKelColumn* col = t->Column(c);
        out.Columns << TKelColumnDef(col->Name(), col->DataType(), col->Length());
      }
      for (int k : t->KeyColumns())
        out.Key << t->Column(k)->Name();
      t->ForEachRow([&](const TKelRecord& r) {
        QVariantList v;
        for (int c = 0; c < t->ColumnCount(); ++c)
          v << r.Value(c);
        out.Rows << v;
      });
      RowCount += out.Rows.size();
      Tables << out;
    }
  }
};

// The process's resident set now and at its peak, in KB (/proc/self/status).
std::pair<double, double> ResidentKb()
{
  QFile f(QStringLiteral("/proc/self/status"));
  double now = 0, peak = 0;
  if (f.open(QIODevice::ReadOnly))
    for (const QByteArray& line : f.readAll().split('\n')) {
      const QList<QByteArray> parts = line.simplified().split(' ');
      if (parts.size() > 1 && parts[0] == "VmRSS:")
        now = parts[1].toDouble();
      else if (parts.size() > 1 && parts[0] == "VmHWM:")
        peak = parts[1].toDouble();
    }
  return {now, peak};
}

// terminal: with the main window; loadsOnly: the login itself (the trading
// system's password check among it) left out of the time.
void Login(benchmark::State& state, const QString& market, bool terminal, bool loadsOnly)
{
  qint64 rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto login = std::make_unique<TLogin>(terminal, market);
    if (loadsOnly) {
      if (!login->Connect()) {
        state.SkipWithError("login failed");
        return;
      }
      // What the login loaded already loads again from empty, so both sides load the same rows.
      login->EmptyAll();
    }
    state.ResumeTiming();
    if (!(loadsOnly ? login->LoadAll() : login->Run())) {
      state.SkipWithError("login failed");
      return;
    }
    state.PauseTiming();
    rows = login->Rows();
    // Logged in, every table loaded: what the user's terminal holds.
    const auto [now, peak] = ResidentKb();
    state.counters["rss_kb"] = now;
    state.counters["peak_kb"] = peak;
    login.reset();
    state.ResumeTiming();
  }
  state.counters["rows"] = double(rows);
}

void BM_LoginTerminal(benchmark::State& state, const QString& market) { Login(state, market, true, false); }
void BM_LoginSessionAlone(benchmark::State& state, const QString& market) { Login(state, market, false, false); }
void BM_LoadAllTerminal(benchmark::State& state, const QString& market) { Login(state, market, true, true); }
void BM_LoadAllSessionAlone(benchmark::State& state, const QString& market) { Login(state, market, false, true); }

void BM_BareStoreLoad(benchmark::State& state, const QString& market)
{
  std::unique_ptr<TSnapshot> snapshot;
  {
    TLogin login(true, market);
    if (!login.Run()) {
      state.SkipWithError("login failed");
      return;
    }
    snapshot = std::make_unique<TSnapshot>(login.Session.Store());
  }
  for (auto _ : state) {
    auto store = std::make_unique<TKelStore>(QStringLiteral("TE"));
    for (const TSnapshot::TTable& t : snapshot->Tables) {
      TKelTable* table = store->CreateTable(t.Name, t.Columns, t.Key);
      for (const QVariantList& row : t.Rows)
        table->ApplyRow(row);
    }
    benchmark::DoNotOptimize(store->TableCount());
    // The loads it stands beside do not tear their store down in the time either.
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  state.counters["rows"] = double(snapshot->RowCount);
}

double CpuMs()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The main window made and its form read, before any login: what a start
// costs the user before the login dialog. The first window of the process
// (nothing read before it) is reported apart as first_cpu_ms, by the case
// that made it.
void BM_MainWindowOpen(benchmark::State& state, const QString& market)
{
  static bool made = false;
  double first = -1;
  for (auto _ : state) {
    state.PauseTiming();
    auto login = std::make_unique<TLogin>(false, market);
    const double start = CpuMs();
    state.ResumeTiming();
    TfmMain::UnitInitialization();
    auto* window = new TfmMain(nullptr, &login->Session.Manager());
    fmMain = window;
    window->FormCreate(window);
    state.PauseTiming();
    if (!made) {
      first = CpuMs() - start;
      made = true;
    }
    delete window;
    fmMain = nullptr;
    login.reset();
    state.ResumeTiming();
  }
  if (first >= 0)
    state.counters["first_cpu_ms"] = first;
}

// A stream of new rows and their updates on one table of a logged-in store.
void Stream(benchmark::State& state, bool terminal)
{
  TLogin login(terminal);
  if (!login.Run()) {
    state.SkipWithError("login failed");
    return;
  }
  TKelTable* table = login.Session.Store().FindTable(QLatin1String(kStreamTables[state.range(0)]));
  if (!table || table->RecordCount() == 0 || table->KeyColumns().isEmpty()) {
    state.SkipWithError("no rows to copy");
    return;
  }
  // The template: the table's first row as the gateway would hand it over
  // (client columns left for the handlers to fill).
  QVariantList base;
  table->ForEachRow([&](const TKelRecord& r) {
    if (!base.isEmpty())
      return;
    for (int c = 0; c < table->ColumnCount(); ++c)
      base << ((table->Column(c)->Flags() & cfClient) ? QVariant() : r.Value(c));
  });
  const int key = table->KeyColumns().first();
  const int qty =
      table->FindColumn(QStringLiteral("QUANTITY")) ? table->FindColumn(QStringLiteral("QUANTITY"))->Index() : -1;
  qint64 next = 1000000000;
  for (auto _ : state) {
    const qint64 first = next;
    for (int i = 0; i < kBatch; ++i) {
      QVariantList v = base;
      v[key] = next++;
      table->ApplyRow(v);
    }
    for (qint64 no = first; no < next; ++no) {
      QVariantList v = base;
      v[key] = no;
      if (qty >= 0)
        v[qty] = qint64(no % 50 + 1);
      table->ApplyRow(v);
    }
  }
  state.SetItemsProcessed(state.iterations() * 2 * kBatch);
  state.counters["per_row"] = benchmark::Counter(double(state.iterations() * 2 * kBatch),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_StreamWithHandlers(benchmark::State& state) { Stream(state, true); }
void BM_StreamWithoutHandlers(benchmark::State& state) { Stream(state, false); }

// Every login case on each market, the demo's first, then the stream on the
// demo (registered in this order so the first main window is the process's).
void Register()
{
  const auto ms = benchmark::kMillisecond;
  RegisterOnEachMarket({{"BM_MainWindowOpen", BM_MainWindowOpen, ms, 20},
                        {"BM_LoginTerminal", BM_LoginTerminal, ms, 20},
                        {"BM_LoginSessionAlone", BM_LoginSessionAlone, ms, 20},
                        {"BM_LoadAllTerminal", BM_LoadAllTerminal, ms, 20},
                        {"BM_LoadAllSessionAlone", BM_LoadAllSessionAlone, ms, 20},
                        {"BM_BareStoreLoad", BM_BareStoreLoad, ms}});
  benchmark::RegisterBenchmark("BM_StreamWithHandlers", BM_StreamWithHandlers)
      ->DenseRange(0, 2)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_StreamWithoutHandlers", BM_StreamWithoutHandlers)
      ->DenseRange(0, 2)
      ->Unit(benchmark::kMicrosecond);
}

// Settings of the run's own, gone with it.
std::unique_ptr<QCoreApplication> SessionApp(int& count, char** args)
{
  static QTemporaryDir settings;
  qputenv(kSettingsDirEnv, settings.path().toUtf8());
  return KrWidgetsApp(count, args);
}

}  // namespace

KR_BENCHMARK_MAIN(.App = SessionApp, .Register = Register)
