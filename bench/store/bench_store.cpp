// Key upserts into a table of 10^6 rows with 0, 1 and 3 live filtered and
// sorted views, Locate on a view, and an in-memory SQLite baseline doing the
// same upserts and re-running the filtered, ordered selection per 1,000.

#include "qwData.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <map>
#include <memory>
#include <random>

// Instruction counts per upsert: run under valgrind --tool=callgrind
// --collect-atstart=no; only the measured loops are collected.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define KR_COLLECT() CALLGRIND_TOGGLE_COLLECT
#else
#define KR_COLLECT() ((void)0)
#endif

namespace {

constexpr int kRows = 1000000;
constexpr int kCodes = 50;
constexpr int kFirms = 20;
constexpr int kPool = 8192;

QString Code(int i) { return QStringLiteral("SEC%1").arg(i, 3, 10, QLatin1Char('0')); }
QString Firm(int i) { return QStringLiteral("FIRM%1").arg(i, 2, 10, QLatin1Char('0')); }
const char* kStatus[] = {"O", "M", "W"};

struct TUpd
{
  int no;
  double price;
  int qty;
  int status;
};

// Random updates of existing rows, in two passes over the same 8,192 rows
// that the loops cycle through: the second pass gives each row another
// price and quantity and, one in ten, another status, so every upsert is a
// real change (a pool replayed as it stands would only rewrite equal values
// after its first round). The price is a sort key of two views, the status
// a filter column.
std::vector<TUpd> MakeUpdates(unsigned seed)
{
  std::mt19937 rng(seed);
  std::vector<TUpd> u(2 * kPool);
  for (int i = 0; i < kPool; ++i)
    u[size_t(i)] = TUpd{int(rng() % kRows), 50 + double(rng() % 100000) / 100, int(rng() % 1000),
                        rng() % 10 == 0 ? int(rng() % 3) : 0};
  for (int i = 0; i < kPool; ++i) {
    const TUpd& a = u[size_t(i)];
    TUpd& b = u[size_t(kPool + i)];
    b = TUpd{a.no, 50 + double(rng() % 100000) / 100, int(rng() % 1000), a.status};
    if (b.price == a.price)
      b.price += 0.01;
    if (b.qty == a.qty)
      b.qty = (a.qty + 1) % 1000;
    if (rng() % 10 == 0)
      b.status = (a.status + 1 + int(rng() % 2)) % 3;
  }
  return u;
}

struct TFixture
{
  TKelStore store;
  TKelTable* table = nullptr;
  std::vector<std::unique_ptr<TKelView>> views;
  std::vector<std::unique_ptr<TKelViewHandler>> handlers;
  std::vector<QVariantList> pool;
  long events = 0;

  explicit TFixture(int nviews) : store(QStringLiteral("BENCH%1").arg(nviews))
  {
    table = store.CreateTable("ORDERS",
                              {{"ORDERNO", dtInteger},
                               {"SECCODE", dtString},
                               {"PRICE", dtFloat},
                               {"QTY", dtInteger},
                               {"STATUS", dtChar},
                               {"FIRMID", dtString}},
                              {"ORDERNO"});
    std::mt19937 rng(1);
    for (int i = 0; i < kRows; ++i)
      table->ApplyRow({i, Code(int(rng() % kCodes)), 50 + double(rng() % 100000) / 100, int(rng() % 1000),
                       QString(kStatus[rng() % 3]), Firm(int(rng() % kFirms))});
    if (nviews >= 1) {
      views.push_back(std::make_unique<TKelView>(table, "SECCODE,PRICE DESC"));
      views.back()->SetCriteria("STATUS", {QStringLiteral("O")});
    }
    if (nviews >= 3) {
      views.push_back(std::make_unique<TKelView>(table, "FIRMID,ORDERNO", [](const TKelRecord& r) {
        return r.Value(5).toString() < QStringLiteral("FIRM10");
      }));
      views.push_back(std::make_unique<TKelView>(table, "PRICE"));
      QVariantList codes;
      for (int i = 0; i < 10; ++i)
        codes << Code(i);
      views.back()->SetCriteria("SECCODE", codes);
    }
    for (auto& v : views) {
      handlers.push_back(std::make_unique<TKelViewHandler>([this](TKelView*, const TKelViewEvent&) { ++events; }));
      handlers.back()->SetView(v.get());
    }
    for (const TUpd& u : MakeUpdates(7))
      pool.push_back({u.no, QVariant(), u.price, u.qty, QString(kStatus[u.status]), QVariant()});
    // One round first, so that every measured upsert alternates between the
    // two passes (the steady state).
    for (const QVariantList& r : pool)
      table->ApplyRow(r);
  }
};

TFixture& Fixture(int nviews)
{
  static std::map<int, std::unique_ptr<TFixture>> all;
  auto& f = all[nviews];
  if (!f)
    f = std::make_unique<TFixture>(nviews);
  return *f;
}

void BM_StoreUpsert(benchmark::State& state)
{
  TFixture& f = Fixture(int(state.range(0)));
  size_t i = 0;
  KR_COLLECT();
  for (auto _ : state) {
    f.table->ApplyRow(f.pool[i]);
    i = (i + 1) % f.pool.size();
  }
  KR_COLLECT();
  state.SetItemsProcessed(state.iterations());
  state.counters["rows"] = f.table->RecordCount();
}
BENCHMARK(BM_StoreUpsert)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kNanosecond);

void BM_StoreLocate(benchmark::State& state)
{
  TFixture& f = Fixture(1);
  TKelView& v = *f.views[0];
  std::mt19937 rng(3);
  std::vector<QVariantList> keys;
  for (int i = 0; i < 1024; ++i)
    keys.push_back({Code(int(rng() % kCodes))});
  const QVector<int> cols{1};
  size_t i = 0;
  long found = 0;
  for (auto _ : state) {
    found += v.Locate(cols, keys[i], (i & 1) ? loLast : loFirst) >= 0;
    i = (i + 1) % keys.size();
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreLocate);

// ---- SQLite baseline

struct TSqlite
{
  sqlite3* db = nullptr;
  sqlite3_stmt* upsert = nullptr;
  sqlite3_stmt* select = nullptr;

  void Exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

  TSqlite()
  {
    sqlite3_open(":memory:", &db);
    Exec("CREATE TABLE orders(orderno INTEGER PRIMARY KEY, seccode TEXT, price REAL, qty INTEGER, status TEXT, firmid "
         "TEXT)");
    Exec("CREATE INDEX orders_view ON orders(status, seccode, price DESC)");
    sqlite3_prepare_v2(db,
                       "INSERT INTO orders VALUES(?1,?2,?3,?4,?5,?6) ON CONFLICT(orderno) DO UPDATE SET "
                       "price=excluded.price, qty=excluded.qty, status=excluded.status",
                       -1, &upsert, nullptr);
    sqlite3_prepare_v2(db, "SELECT orderno FROM orders WHERE status='O' ORDER BY seccode, price DESC", -1, &select,
                       nullptr);
    std::mt19937 rng(1);
    Exec("BEGIN");
    for (int i = 0; i < kRows; ++i) {
      const QByteArray code = Code(int(rng() % kCodes)).toUtf8();
      const double price = 50 + double(rng() % 100000) / 100;
      const int qty = int(rng() % 1000);
      const char* st = kStatus[rng() % 3];
      const QByteArray firm = Firm(int(rng() % kFirms)).toUtf8();
      Bind(i, code.constData(), price, qty, st, firm.constData());
    }
    Exec("COMMIT");
  }
  ~TSqlite()
  {
    sqlite3_finalize(upsert);
    sqlite3_finalize(select);
    sqlite3_close(db);
  }
  void Bind(int no, const char* code, double price, int qty, const char* st, const char* firm)
  {
    sqlite3_bind_int(upsert, 1, no);
    if (code)
      sqlite3_bind_text(upsert, 2, code, -1, SQLITE_STATIC);
    else
      sqlite3_bind_null(upsert, 2);
    sqlite3_bind_double(upsert, 3, price);
    sqlite3_bind_int(upsert, 4, qty);
    sqlite3_bind_text(upsert, 5, st, -1, SQLITE_STATIC);
    if (firm)
      sqlite3_bind_text(upsert, 6, firm, -1, SQLITE_STATIC);
    else
      sqlite3_bind_null(upsert, 6);
    sqlite3_step(upsert);
    sqlite3_reset(upsert);
  }
  long Select()
  {
    long n = 0;
    while (sqlite3_step(select) == SQLITE_ROW)
      n += sqlite3_column_int(select, 0) & 1;
    sqlite3_reset(select);
    return n;
  }
};

// Upserts only, in transactions of 1,000.
void BM_SqliteUpsert(benchmark::State& state)
{
  static TSqlite s;
  const std::vector<TUpd> upd = MakeUpdates(7);
  size_t i = 0;
  int inBatch = 0;
  s.Exec("BEGIN");
  for (auto _ : state) {
    const TUpd& u = upd[i];
    s.Bind(u.no, nullptr, u.price, u.qty, kStatus[u.status], nullptr);
    i = (i + 1) % upd.size();
    if (++inBatch == 1000) {
      s.Exec("COMMIT");
      s.Exec("BEGIN");
      inBatch = 0;
      if (state.range(0))
        benchmark::DoNotOptimize(s.Select());
    }
  }
  s.Exec("COMMIT");
  state.SetItemsProcessed(state.iterations());
}
// Arg 0: upserts alone; arg 1: the view's selection re-run after each 1,000.
BENCHMARK(BM_SqliteUpsert)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
