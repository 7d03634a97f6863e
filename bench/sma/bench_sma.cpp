// The sponsored-access limits editor on an owner with 500 rows in each of its
// eight row and list elements (the demo market with ALPHA_SACL's rows grown to
// that), as the administrator on the terminal's main window:
//   Load: the dialog opened for the owner until every table load completed and
//     the first idle tick ran (working copies filled, editors built);
//   Batch: the batch built after 50 edits of order limits (the change lists
//     compare every working-copy row with its source row);
//   Copy: beside them, one pass copying the same 4,000 store rows into fresh
//     local tables, cell by cell: the least a working copy costs.

#include "cuMainForm.h"
#include "krAccessManager.h"
#include "krBenchMain.h"
#include "krDialogService.h"
#include "krIdleMonitor.h"
#include "krSMALimitsDialog.h"
#include "krSettings.h"
#include "krTestRoles.h"
#include "krTestSession.h"
#include "qwData.h"
#include "tradesim/tsMarket.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace {

constexpr int kRowsPerElement = 500;
// The edited rows are picked seven apart, so the last one is at index 49 * 7 = 343. With more
// edits or a wider step, that index must stay below kRowsPerElement, the least number of rows
// Loaded lets through.
constexpr int kEdits = 50;

using E = TdlgTransSMALimits;

// The owner's rows: 500 per element, keys made up (the market checks ids only when a transaction names them).
void GrowOwner(tradesim::Market& m)
{
  // Adds the owner's rows to each table of that name. A name the market lacks adds nothing and
  // raises no error here; the shortfall shows only later, when Loaded counts the rows.
  const auto fill = [&m](const char* name, const std::function<void(QVariantMap&, int)>& keys) {
    for (tradesim::Table& t : m.tables) {
      if (t.desc().name != QLatin1String(name))
        continue;
      for (int i = 0; i < kRowsPerElement; ++i) {
        // One set of values serves all the tables: the row is built from the table's own field
        // list, so a name the table does not declare is simply left out.
        QVariantMap v{{QStringLiteral("FIRMID"), QStringLiteral("MB0001")},
                      {QStringLiteral("SMALIMITSOWNERTYPE"), QStringLiteral("U")},
                      {QStringLiteral("USERID"), QStringLiteral("ALPHA_SACL")},
                      {QStringLiteral("USERLIMITSTATUS"), QStringLiteral("A")},
                      {QStringLiteral("UACCESSLISTTYPE"), QStringLiteral("W")},
                      {QStringLiteral("MAXQUANTITY"), qlonglong(i + 1)},
                      {QStringLiteral("MAXBUY"), qlonglong(i + 1)},
                      {QStringLiteral("MAXSELL"), qlonglong(i + 2)}};
        // Runs after the common values are in, so an element can replace one of them as well as
        // add its keys, as U_SECUNIQ_ACCESS turns the list type from W to B.
        keys(v, i);
        tradesim::Row row;
        // Values go in by position, in the order of the field list. A field with no value still
        // gets a null of its type, so the later fields keep their places.
        for (const tradesim::FieldDesc& f : t.desc().fields) {
          QVariant out;
          tradesim::convertValue(v.value(f.name), f.type, &out);
          row.append(v.contains(f.name) ? out : QVariant(QMetaType(f.type)));
        }
        // A key the market already has keeps its row. Rows of the owner under other keys stay as
        // well, so an element may end up with more than 500.
        if (t.find(t.keyOf(row)) < 0)
          t.insert(row);
      }
    }
  };
  // Zero-padded so that each index gives a distinct code of one width: 7 gives SEC0007 here and
  // B007 from board.
  const auto code = [](int i) { return QStringLiteral("SEC%1").arg(i, 4, 10, QLatin1Char('0')); };
  const auto board = [](int i) { return QStringLiteral("B%1").arg(i, 3, 10, QLatin1Char('0')); };
  fill("U_ORDER_LIMITS", [&](QVariantMap& v, int i) { v.insert(QStringLiteral("SECCODE"), code(i)); });
  fill("U_HOLD_LIMITS", [&](QVariantMap& v, int i) {
    v.insert(QStringLiteral("TRDACCID"), QStringLiteral("MB0001TA1"));
    v.insert(QStringLiteral("SECCODE"), code(i));
  });
  fill("U_POSN_LIMITS", [&](QVariantMap& v, int i) {
    v.insert(QStringLiteral("TRDACCID"), QStringLiteral("MB0001TA1"));
    v.insert(QStringLiteral("CURRCODE"), QStringLiteral("C%1").arg(i, 3, 10, QLatin1Char('0')));
  });
  fill("USER_CLIENT", [&](QVariantMap& v, int i) { v.insert(QStringLiteral("CLIENTCODE"), code(i)); });
  fill("U_BOARD_ACCESS", [&](QVariantMap& v, int i) { v.insert(QStringLiteral("SECBOARD"), board(i)); });
  // The owner's security-code list is a black one.
  fill("U_SECUNIQ_ACCESS", [&](QVariantMap& v, int i) {
    v.insert(QStringLiteral("SECCODE"), code(i));
    v.insert(QStringLiteral("UACCESSLISTTYPE"), QStringLiteral("B"));
  });
  fill("U_SEC_ACCESS", [&](QVariantMap& v, int i) {
    v.insert(QStringLiteral("SECBOARD"), QStringLiteral("CETS"));
    v.insert(QStringLiteral("SECCODE"), code(i));
  });
  fill("U_TRDACC_BOARD_RESTR", [&](QVariantMap& v, int i) {
    v.insert(QStringLiteral("TRDACCID"), QStringLiteral("MB0001TA1"));
    v.insert(QStringLiteral("SECBOARD"), board(i));
  });
}

// Members are destroyed in reverse order, so Session goes before the Market it was built on.
// Window is a plain pointer deleted in the destructor's body, while Session and Prompts still
// exist.
struct TTerminal
{
  TTestMarket Market{QStringLiteral("demo.xml"), std::function<void(tradesim::Market&)>(GrowOwner)};
  TTestSession Session{Market};
  TScriptedDialogService Prompts;
  TfmMain* Window = nullptr;
  bool Ok = false;

  TTerminal()
  {
    SetDialogService(&Prompts);
    AccessManager().LoadRoles(TestRolesXml(), QStringLiteral("bench roles"));
    TfmMain::UnitInitialization();
    Window = new TfmMain(nullptr, &Session.Manager());
    fmMain = Window;
    Window->FormCreate(Window);
    Window->SetOptions(Window->Options() & ~moDefaultSheet);
    // The login comes after the window is made, so the window is there for whatever the login
    // loads. If Connect fails, Settle is not called and Ok stays false, which each benchmark
    // checks first.
    Ok = Session.Connect(QStringLiteral("ADMIN"), QStringLiteral("admin-demo")) && Session.Settle();
  }
  ~TTerminal()
  {
    // Dialogs still open go before the main window and the session they work with.
    for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
      delete d;
    delete Window;
    fmMain = nullptr;
    AccessManager().Clear();
    // Prompts dies with this object, so the global pointer to it is cleared first.
    SetDialogService(nullptr);
  }
  // Shows the dialog by its class name, waits for the loads, runs one idle tick by hand and then
  // looks the dialog up among the open ones. It returns the first match, or null, and the caller
  // deletes it. Delete it before the next Open, or the search may return the old one.
  TdlgTransSMALimits* Open()
  {
    TKelParams p;
    p.Put(QStringLiteral("USERID"), QStringLiteral("ALPHA_SACL"));
    Window->ShowDialog(QStringLiteral("TdlgTransSMALimits"), p, 0);
    Session.Settle();
    TIdleService::Instance().Tick();
    for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
      if (auto* s = qobject_cast<TdlgTransSMALimits*>(d))
        return s;
    return nullptr;
  }
};

// Made on first use and gone before the application is: its windows must not outlive it.
std::unique_ptr<TTerminal>& TerminalSlot()
{
  static std::unique_ptr<TTerminal> t;
  return t;
}

// The benchmarks share one terminal, so the login is paid once, by the first caller and outside
// its timed loop. A failed login is kept too, not tried again.
TTerminal& Terminal()
{
  // The directory must exist and be named in the environment before the terminal is made. Being
  // static, it outlasts this call.
  static QTemporaryDir dir;
  qputenv(kSettingsDirEnv, dir.path().toUtf8());
  if (!TerminalSlot())
    TerminalSlot() = std::make_unique<TTerminal>();
  return *TerminalSlot();
}

// Takes a dialog that is not null. It asks for at least 500 rows in every element, not exactly
// 500, because the market may have had rows of the owner before.
bool Loaded(TdlgTransSMALimits* d)
{
  for (int e = E::smaOrders; e < E::smaCount; ++e)
    if (!d->WorkingCopy(E::TLimitElem(e)) || d->WorkingCopy(E::TLimitElem(e))->RecordCount() < kRowsPerElement)
      return false;
  return true;
}

void BM_SmaLoad(benchmark::State& state)
{
  TTerminal& t = Terminal();
  if (!t.Ok) {
    state.SkipWithError("login failed");
    return;
  }
  for (auto _ : state) {
    TdlgTransSMALimits* d = t.Open();
    // The check and the closing of the dialog stay out of the time; only Open is measured.
    state.PauseTiming();
    if (!d || !Loaded(d)) {
      state.SkipWithError("the owner's rows did not load");
      delete d;
      return;
    }
    delete d;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRowsPerElement * 8);
}

void BM_SmaBatch(benchmark::State& state)
{
  TTerminal& t = Terminal();
  if (!t.Ok) {
    state.SkipWithError("login failed");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh dialog for each pass: the edits of the last one would otherwise still be in the
    // working copy.
    TdlgTransSMALimits* d = t.Open();
    if (!d || !Loaded(d)) {
      state.SkipWithError("the owner's rows did not load");
      delete d;
      return;
    }
    TKelTable* orders = d->WorkingCopy(E::smaOrders);
    const QVector<quint32> ids = orders->RowIds();
    state.ResumeTiming();
    for (int i = 0; i < kEdits; ++i) {
      TKelRecord r = orders->Edit(ids[i * 7]);
      // The values run from 100000 to 100049, far above the 1 to 500 that GrowOwner writes, so an
      // edit of a grown row is a real change.
      r.SetValue(QStringLiteral("MAXQUANTITY"), qlonglong(100000 + i));
      r.Post();
    }
    d->Changed(E::smaOrders);
    // No row of these elements was edited, but Changed is called for them too, so its cost for
    // them is part of the time.
    for (int e = E::smaHoldings; e < E::smaCount; ++e)
      d->Changed(E::TLimitElem(e));
    QStringList names;
    QList<TKelParams> sets;
    d->BuildBatch(names, sets);
    benchmark::DoNotOptimize(sets.size());
    state.PauseTiming();
    // Guards the figure: with fewer than 50 parameter sets, some edits did not reach the batch.
    if (sets.size() < kEdits)
      state.SkipWithError("the batch lacks the edits");
    delete d;
    state.ResumeTiming();
  }
}

void BM_CopyPass(benchmark::State& state)
{
  TTerminal& t = Terminal();
  if (!t.Ok) {
    state.SkipWithError("login failed");
    return;
  }
  // The dialog is opened once, untimed, to bring the owner's rows into the main store, which the
  // passes then read.
  TdlgTransSMALimits* d = t.Open();
  if (!d || !Loaded(d)) {
    state.SkipWithError("the owner's rows did not load");
    delete d;
    return;
  }
  // The pass copies what the editor holds: the store's tables have only the owner's rows.
  int held = 0;
  for (int e = E::smaOrders; e < E::smaCount; ++e)
    held += d->WorkingCopy(E::TLimitElem(e))->RecordCount();
  // The rows were counted first because the working copies are reached through the dialog. The
  // store is counted after it is gone, as the passes will find it.
  delete d;
  TKelStore* store = t.Session.Manager().GetMainStore();
  int inStore = 0;
  for (int e = E::smaOrders; e < E::smaCount; ++e)
    inStore += store->FindTable(E::TableName(E::TLimitElem(e)))->RecordCount();
  // Compares the totals over all elements, not table by table.
  if (inStore != held) {
    state.SkipWithError("the store holds other rows than the editor's");
    return;
  }
  for (auto _ : state) {
    // Made anew in each pass, so the tables start empty; making and destroying the store are part
    // of the time.
    TKelStore local(QStringLiteral("BENCH_COPY"));
    for (int e = E::smaOrders; e < E::smaCount; ++e) {
      const TKelTable* src = store->FindTable(E::TableName(E::TLimitElem(e)));
      QList<TKelColumnDef> defs;
      QStringList key;
      for (int c = 0; c < src->ColumnCount(); ++c)
        defs << TKelColumnDef(src->Column(c)->Name(), src->Column(c)->DataType(), src->Column(c)->Length());
      for (int k : src->KeyColumns())
        key << src->Column(k)->Name();
      TKelTable* dst = local.CreateTable(src->Name(), defs, key);
      src->ForEachRow([&](const TKelRecord& r) {
        TKelRecord n = dst->Append();
        // The new table was defined column by column in the source's order, so one index names the
        // same column in both.
        for (int c = 0; c < src->ColumnCount(); ++c)
          n.SetValue(c, r.Value(c));
        n.Post();
      });
      benchmark::DoNotOptimize(dst->RecordCount());
    }
  }
  state.SetItemsProcessed(state.iterations() * kRowsPerElement * 8);
}

}  // namespace

// The count is fixed at 10 passes rather than left to the library, which would otherwise repeat a
// pass until it had run long enough.
BENCHMARK(BM_SmaLoad)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SmaBatch)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CopyPass)->Unit(benchmark::kMillisecond)->Iterations(10);

// If no benchmark asked for the terminal, the slot is empty and the reset does nothing.
KR_BENCHMARK_MAIN(
        .App = KrWidgetsApp, .After = [] { TerminalSlot().reset(); })
