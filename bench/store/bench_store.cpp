// Key upserts into a table of 10^6 rows with 0, 1 and 3 live filtered and
// sorted views, spread over all rows and (second line) over 8,192 hot rows;
// Locate on a view; the same work done by a typed store written for this one
// table (the practical limit) and by a tuned in-memory SQLite. The Session
// lines run the prepared rows with the session's observer on the table, as
// the logged-in terminal has it on every table it loads (the other lines:
// an unwatched table, for reference).

#include "krBenchMain.h"
#include "krQorClient.h"
#include "krQorMarket.h"
#include "krTransport.h"
#include "qwData.h"
#include "storeTyped.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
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

// Rows of the table: 10^6, or KR_STORE_ROWS (to see how the cost grows with the table).
const int kRows = [] {
  const char* e = std::getenv("KR_STORE_ROWS");
  return e && std::atoi(e) > 0 ? std::atoi(e) : 1000000;
}();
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

// Updates drawn as they are applied: a row of the domain (all 10^6 rows, or
// the 8,192 rows of the hot pool), a new price and quantity every time, and
// one in ten a new status (otherwise the status is left as it is). Nothing is
// kept between updates, so spreading them over all rows costs the
// benchmark's own memory nothing.
class TStream
{
public:
  explicit TStream(bool aHot) : fHot(aHot)
  {
    std::mt19937 rng(7);
    if (fHot)
      for (int i = 0; i < kPool; ++i)
        fHotRows.push_back(int(rng() % kRows));
  }
  TUpd Next()
  {
    const uint64_t r = Mix();
    const uint64_t q = Mix();
    TUpd u;
    u.no = fHot ? fHotRows[size_t(r % kPool)] : int(r % kRows);
    u.price = 50 + double((r >> 24) % 100000) / 100;
    u.qty = int((q >> 8) % 1000);
    u.status = (q >> 40) % 10 == 0 ? int((q >> 48) % 3) : -1;
    return u;
  }

private:
  uint64_t Mix()
  {
    uint64_t z = (fState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  bool fHot;
  uint64_t fState = 12345;
  std::vector<int> fHotRows;
};

const QString& StatusText(int s)
{
  static const QString texts[] = {QString(kStatus[0]), QString(kStatus[1]), QString(kStatus[2])};
  return texts[s];
}

// The session's observer on a table, attached as the session attaches it;
// with handler, a row handler watches the table's message too (a browse
// window's), which wants every call.
struct TSessionWatch
{
  TQorClient client{QStringLiteral("BENCH")};
  TQorMarket market{client};
  TMessageObserver handler{[](TVexalMessage*, TKelRecord&, int, int, unsigned) {}};

  TSessionWatch(TKelStore& store, TKelTable* table, bool withHandler)
  {
    TTransportTableDesc d;
    d.Name = table->Name();
    for (int c = 0; c < table->ColumnCount(); ++c) {
      const TKelColumn* col = table->Column(c);
      d.Fields << TVexalField(col->Name(), col->DataType(), col->Length(), col->IsKey() ? vfKey : 0u);
    }
    TTransportSession s;
    s.Tables << d;
    market.Build(s);
    market.BuildStore(&store, QStringLiteral("BENCH"));
    if (withHandler)
      handler.Attach(market.FindTable(table->Name()));
  }
  ~TSessionWatch()
  {
    handler.Attach(nullptr);
    market.ReleaseStore(true);
  }
};

struct TFixture
{
  TKelStore store;
  TKelTable* table = nullptr;
  std::vector<std::unique_ptr<TKelView>> views;
  std::vector<std::unique_ptr<TKelViewHandler>> handlers;
  // The streams go on from one run of a benchmark to the next: started over,
  // they would write the values the last run left.
  TStream spread{false}, hot{true};
  long events = 0;
  std::unique_ptr<TSessionWatch> watch;

  // watched: 0 none, 1 the session's observer, 2 that and a row handler.
  explicit TFixture(int nviews, int watched = 0) : store(QStringLiteral("BENCH%1_%2").arg(nviews).arg(watched))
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
        return r.TextView(5) < u"FIRM10";  // read in place, as a filter would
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
    if (watched > 0) {
      static int argc = 1;
      static char name[] = "bench_store";
      static char* argv[] = {name, nullptr};
      static QCoreApplication app(argc, argv);
      watch = std::make_unique<TSessionWatch>(store, table, watched > 1);
    }
  }
};

TFixture& Fixture(int nviews, int watched = 0)
{
  static std::map<int, std::unique_ptr<TFixture>> all;
  auto& f = all[nviews * 10 + watched];
  if (!f)
    f = std::make_unique<TFixture>(nviews, watched);
  return *f;
}

// Arg: number of views; the updates spread over all rows. write(row, u)
// puts the update into the one row list the loop hands over.
template <class W> void StoreUpsert(benchmark::State& state, bool hot, W&& write)
{
  TFixture& f = Fixture(int(state.range(0)));
  TStream& stream = hot ? f.hot : f.spread;
  QVariantList row{0, QVariant(), 0.0, 0, QVariant(), QVariant()};
  const long events = f.events;
  KR_COLLECT();
  for (auto _ : state) {
    write(row, stream.Next());
    f.table->ApplyRow(row);
  }
  KR_COLLECT();
  state.SetItemsProcessed(state.iterations());
  state.counters["rows"] = f.table->RecordCount();
  state.counters["events_per_upsert"] = double(f.events - events) / double(std::max<int64_t>(state.iterations(), 1));
}
// A variant built per value and swapped in.
void BuildValues(QVariantList& row, const TUpd& u)
{
  row[0] = u.no;
  row[2] = u.price;
  row[3] = u.qty;
  row[4] = u.status < 0 ? QVariant() : QVariant(StatusText(u.status));
}
void BM_StoreUpsert(benchmark::State& state) { StoreUpsert(state, false, BuildValues); }
void BM_StoreUpsertHot(benchmark::State& state) { StoreUpsert(state, true, BuildValues); }
BENCHMARK(BM_StoreUpsert)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_StoreUpsertHot)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kNanosecond);

// The loop above with its row list written in place, as a caller that reuses
// one list for its updates writes it: a value of the type already there goes
// into the variant itself (QVariant::setValue), where BuildValues builds a
// variant per value, swaps it in and destroys the old one through Qt's
// out-of-line calls, which keep the processor from overlapping one upsert's
// cache misses with the next one's. Arg: number of views.
void BM_StoreUpsertInPlace(benchmark::State& state)
{
  StoreUpsert(state, false, [](QVariantList& row, const TUpd& u) {
    row[0].setValue(u.no);
    row[2].setValue(u.price);
    row[3].setValue(u.qty);
    if (u.status >= 0)
      row[4].setValue(StatusText(u.status));
    else if (row[4].isValid())
      row[4] = QVariant();
  });
}
BENCHMARK(BM_StoreUpsertInPlace)->Arg(0)->Arg(3)->Unit(benchmark::kNanosecond);

// The same updates handed over as rows already built, as the gateway holds
// them when the transport has parsed a message: a pool of rows is filled
// from the stream outside the timing (and outside callgrind's count), then
// applied. Once used, the pool is filled again with new values, so no row is
// written twice with what it already holds.
constexpr int kPrepared = 4096;

struct TPrepared
{
  std::vector<QVariantList> rows;
  explicit TPrepared() : rows(kPrepared, QVariantList{0, QVariant(), 0.0, 0, QVariant(), QVariant()}) {}
  void Fill(TStream& stream)
  {
    for (QVariantList& row : rows) {
      const TUpd u = stream.Next();
      row[0] = u.no;
      row[2] = u.price;
      row[3] = u.qty;
      row[4] = u.status < 0 ? QVariant() : QVariant(StatusText(u.status));
    }
  }
};

// Arg: number of views; each iteration applies Batch prepared rows, one by
// one through ApplyRow when Batch is 1, else as the gateway applies a
// message's rows, through ApplyRows. Each Batch has a pool of its own.
template <int Batch> void RunPrepared(benchmark::State& state, int watched = 0)
{
  TFixture& f = Fixture(int(state.range(0)), watched);
  static TPrepared pool;
  const long events = f.events;
  size_t at = kPrepared;
  KR_COLLECT();
  for (auto _ : state) {
    if (at == size_t(kPrepared)) {
      state.PauseTiming();
      KR_COLLECT();
      pool.Fill(f.spread);
      KR_COLLECT();
      state.ResumeTiming();
      at = 0;
    }
    if constexpr (Batch == 1)
      f.table->ApplyRow(pool.rows[at]);
    else
      f.table->ApplyRows(pool.rows.data() + at, Batch);
    at += Batch;
  }
  KR_COLLECT();
  state.SetItemsProcessed(state.iterations() * Batch);
  state.counters["rows"] = f.table->RecordCount();
  state.counters["events_per_upsert"] =
      double(f.events - events) / double(std::max<int64_t>(state.iterations() * Batch, 1));
}

void BM_StoreUpsertPrepared(benchmark::State& state) { RunPrepared<1>(state); }
BENCHMARK(BM_StoreUpsertPrepared)->Arg(0)->Arg(3)->Unit(benchmark::kNanosecond);

void BM_StoreUpsertBatch(benchmark::State& state) { RunPrepared<256>(state); }
BENCHMARK(BM_StoreUpsertBatch)->Arg(0)->Arg(3)->Unit(benchmark::kNanosecond);

// The two above on a table the session watches. Args: views, and 0 for the
// session's observer alone, 1 for a row handler on the table's message too.
void BM_SessionUpsertPrepared(benchmark::State& state) { RunPrepared<1>(state, 1 + int(state.range(1))); }
BENCHMARK(BM_SessionUpsertPrepared)->Args({0, 0})->Args({3, 0})->Args({0, 1})->Unit(benchmark::kNanosecond);

void BM_SessionUpsertBatch(benchmark::State& state) { RunPrepared<256>(state, 1 + int(state.range(1))); }
BENCHMARK(BM_SessionUpsertBatch)->Args({0, 0})->Args({3, 0})->Args({0, 1})->Unit(benchmark::kNanosecond);

// What the loop above spends on drawing an update and filling the row list.
void BM_StreamOnly(benchmark::State& state)
{
  TStream stream(false);
  QVariantList row{0, QVariant(), 0.0, 0, QVariant(), QVariant()};
  for (auto _ : state) {
    const TUpd u = stream.Next();
    row[0] = u.no;
    row[2] = u.price;
    row[3] = u.qty;
    row[4] = u.status < 0 ? QVariant() : QVariant(StatusText(u.status));
    benchmark::DoNotOptimize(row.constData());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StreamOnly);

// ---- Typed baseline: the same table, views, updates and events.

struct TTypedFixture
{
  StoreTyped::Table table{size_t(kRows)};
  TStream spread{false}, hot{true};
  long events = 0;

  explicit TTypedFixture(int nviews)
  {
    using StoreTyped::Row;
    std::mt19937 rng(1);
    for (int i = 0; i < kRows; ++i) {
      Row r;
      r.no = i;
      r.code = uint8_t(rng() % kCodes);
      r.price = 50 + double(rng() % 100000) / 100;
      r.qty = int(rng() % 1000);
      r.status = kStatus[rng() % 3][0];
      r.firm = uint8_t(rng() % kFirms);
      table.Load(r);
    }
    // Packed keys: each sort column in as few bits as it needs, the row
    // number (20 bits) last; a price is a whole number of cents.
    auto cents = [](double p) { return uint64_t(std::llround(p * 100)); };
    auto& views = table.Views();
    auto add = [&](auto accept, auto key) {
      StoreTyped::Table::View v;
      v.accept = accept;
      v.key = key;
      views.push_back(std::move(v));
    };
    if (nviews >= 1)
      add([](const Row& r) { return r.status == 'O'; },
          [cents](const Row& r, uint32_t id) {
            return (uint64_t(r.code) << 48) | ((0xFFFFFFull - cents(r.price)) << 24) | id;
          });
    if (nviews >= 3) {
      add([](const Row& r) { return r.firm < 10; },
          [](const Row& r, uint32_t id) { return (uint64_t(r.firm) << 48) | (uint64_t(r.no) << 24) | id; });
      add([](const Row& r) { return r.code < 10; },
          [cents](const Row& r, uint32_t id) { return (cents(r.price) << 24) | id; });
    }
    for (auto& v : views)
      v.handler = [this](int, int, int, uint32_t) { ++events; };
    table.BuildViews();
  }
};

void TypedUpsert(benchmark::State& state, bool hot)
{
  static std::map<int, std::unique_ptr<TTypedFixture>> all;
  auto& f = all[int(state.range(0))];
  if (!f)
    f = std::make_unique<TTypedFixture>(int(state.range(0)));
  TStream& stream = hot ? f->hot : f->spread;
  const long events = f->events;
  const auto& rows = f->table.Rows();
  for (auto _ : state) {
    const TUpd u = stream.Next();
    const char status = u.status < 0 ? rows[size_t(u.no)].status : kStatus[u.status][0];
    f->table.Upsert(u.no, u.price, u.qty, status);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["events_per_upsert"] = double(f->events - events) / double(std::max<int64_t>(state.iterations(), 1));
}
void BM_TypedUpsert(benchmark::State& state) { TypedUpsert(state, false); }
void BM_TypedUpsertHot(benchmark::State& state) { TypedUpsert(state, true); }
BENCHMARK(BM_TypedUpsert)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_TypedUpsertHot)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kNanosecond);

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

// ---- SQLite baseline, tuned: in memory, no journal, prepared statements,
// one partial index per view (so the index is the view's order), the same
// updates in transactions of 1,000. SQLite cannot tell a row's new position
// in an order (COUNT over an index range walks it), so its "selection kept
// current" is the point query per view that says whether the changed row is
// in the view; the store tells its views the row's old and new position.

struct TSqlite
{
  sqlite3* db = nullptr;
  sqlite3_stmt* upsert = nullptr;
  std::vector<sqlite3_stmt*> member;
  TStream stream{false};

  void Exec(const char* sql)
  {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
      std::abort();
    }
  }
  sqlite3_stmt* Prepare(const char* sql)
  {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
      std::abort();
    }
    return st;
  }

  explicit TSqlite(int nviews)
  {
    sqlite3_open(":memory:", &db);
    Exec("PRAGMA journal_mode=OFF");
    Exec("PRAGMA synchronous=OFF");
    Exec("CREATE TABLE orders(orderno INTEGER PRIMARY KEY, seccode TEXT, price REAL, qty INTEGER, status TEXT, firmid "
         "TEXT)");
    QByteArray codes;
    for (int i = 0; i < 10; ++i)
      codes += (i ? ",'" : "'") + Code(i).toUtf8() + "'";
    const char* views[][2] = {{"CREATE INDEX v1 ON orders(seccode, price DESC) WHERE status='O'",
                               "SELECT 1 FROM orders WHERE orderno=?1 AND status='O'"},
                              {"CREATE INDEX v2 ON orders(firmid, orderno) WHERE firmid < 'FIRM10'",
                               "SELECT 1 FROM orders WHERE orderno=?1 AND firmid < 'FIRM10'"},
                              {"CREATE INDEX v3 ON orders(price) WHERE seccode IN (%1)",
                               "SELECT 1 FROM orders WHERE orderno=?1 AND seccode "
                               "IN (%1)"}};
    upsert = Prepare("INSERT INTO orders VALUES(?1,?2,?3,?4,?5,?6) ON CONFLICT(orderno) DO UPDATE SET "
                     "price=excluded.price, qty=excluded.qty, status=coalesce(excluded.status, status)");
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
    for (int v = 0; v < nviews; ++v) {
      Exec(QByteArray(views[v][0]).replace("%1", codes).constData());
      member.push_back(Prepare(QByteArray(views[v][1]).replace("%1", codes).constData()));
    }
  }
  ~TSqlite()
  {
    sqlite3_finalize(upsert);
    for (sqlite3_stmt* st : member)
      sqlite3_finalize(st);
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
    if (st)
      sqlite3_bind_text(upsert, 5, st, -1, SQLITE_STATIC);
    else
      sqlite3_bind_null(upsert, 5);
    if (firm)
      sqlite3_bind_text(upsert, 6, firm, -1, SQLITE_STATIC);
    else
      sqlite3_bind_null(upsert, 6);
    sqlite3_step(upsert);
    sqlite3_reset(upsert);
  }
  long Members(int no)
  {
    long n = 0;
    for (sqlite3_stmt* st : member) {
      sqlite3_bind_int(st, 1, no);
      n += sqlite3_step(st) == SQLITE_ROW;
      sqlite3_reset(st);
    }
    return n;
  }
};

// Arg: number of views (partial indexes kept, and the membership of the
// changed row asked of each); the updates spread over all rows.
void BM_SqliteUpsert(benchmark::State& state)
{
  static std::map<int, std::unique_ptr<TSqlite>> all;
  auto& s = all[int(state.range(0))];
  if (!s)
    s = std::make_unique<TSqlite>(int(state.range(0)));
  TStream& stream = s->stream;
  int inBatch = 0;
  long members = 0;
  s->Exec("BEGIN");
  for (auto _ : state) {
    const TUpd u = stream.Next();
    s->Bind(u.no, nullptr, u.price, u.qty, u.status < 0 ? nullptr : kStatus[u.status], nullptr);
    members += s->Members(u.no);
    if (++inBatch == 1000) {
      s->Exec("COMMIT");
      s->Exec("BEGIN");
      inBatch = 0;
    }
  }
  s->Exec("COMMIT");
  benchmark::DoNotOptimize(members);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SqliteUpsert)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kNanosecond);

}  // namespace

KR_BENCHMARK_MAIN(.App = nullptr)
