// What making each transaction durable before its reply costs.
//
// BM_Durable/mode: the trading system alone (no client), the small market, one order per iteration (a sell, then a
// buy that trades with it: ORDERS, TRADES and the positions change). mode 0: nothing kept; 1: the server's journal
// (one record written and synced per transaction); 2: the same changes in an embedded SQLite database in
// write-ahead mode with full sync, one database transaction per trading-system transaction (the rows by table and
// key), as the other way to keep the market. us_per_tx: wall time per transaction.
//
// BM_RoundTripJournaled: bench_network's BM_RoundTrip/1 (one order over the network to the trading system served
// in this process, until its answer is handled) with the server's journal on, beside today's figure.
//
// The journal and the database go to $TMPDIR (the machine's disk decides the sync's cost).

#include "krDovrManager.h"
#include "krTestSession.h"
#include "tradesim/tsJournal.h"
#include "tradesim/tsServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <sqlite3.h>
#include <vector>

namespace {

using namespace tradesim;

// The market's rows kept in SQLite: one table of (table, key, row), written per commit.
class TSqliteKeeper
{
public:
  explicit TSqliteKeeper(const QString& path)
  {
    if (sqlite3_open(QFile::encodeName(path).constData(), &fDb) != SQLITE_OK)
      return;
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=FULL");
    Exec("CREATE TABLE IF NOT EXISTS rows(tbl TEXT, k TEXT, v BLOB, PRIMARY KEY(tbl, k))");
    sqlite3_prepare_v2(fDb, "INSERT OR REPLACE INTO rows VALUES(?1, ?2, ?3)", -1, &fPut, nullptr);
    sqlite3_prepare_v2(fDb, "DELETE FROM rows WHERE tbl = ?1 AND k = ?2", -1, &fDrop, nullptr);
  }
  ~TSqliteKeeper()
  {
    sqlite3_finalize(fPut);
    sqlite3_finalize(fDrop);
    sqlite3_close(fDb);
  }
  bool Ok() const { return fDb && fPut && fDrop; }
  void Note(const RowChange& c) { fPending.push_back(c); }
  bool Commit()
  {
    if (fPending.empty())
      return true;
    bool ok = Exec("BEGIN");
    for (const RowChange& c : fPending) {
      QByteArray key, value;
      {
        QDataStream k(&key, QIODevice::WriteOnly);
        k << c.key;
        QDataStream v(&value, QIODevice::WriteOnly);
        v << c.values;
      }
      const QByteArray table = c.table.toUtf8();
      sqlite3_stmt* st = c.kind == ChangeKind::Delete ? fDrop : fPut;
      sqlite3_bind_text(st, 1, table.constData(), int(table.size()), SQLITE_TRANSIENT);
      sqlite3_bind_blob(st, 2, key.constData(), int(key.size()), SQLITE_TRANSIENT);
      if (c.kind != ChangeKind::Delete)
        sqlite3_bind_blob(st, 3, value.constData(), int(value.size()), SQLITE_TRANSIENT);
      ok = sqlite3_step(st) == SQLITE_DONE && ok;
      sqlite3_reset(st);
    }
    fPending.clear();
    return Exec("COMMIT") && ok;
  }

private:
  bool Exec(const char* sql) { return sqlite3_exec(fDb, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
  sqlite3* fDb = nullptr;
  sqlite3_stmt* fPut = nullptr;
  sqlite3_stmt* fDrop = nullptr;
  std::vector<RowChange> fPending;
};

QVariantMap Order(const char* account, const char* bs)
{
  return {{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", bs}, {"PRICE", 91.5},
          {"QUANTITY", 1},      {"ACCOUNT", account}};
}

void BM_Durable(benchmark::State& state)
{
  const int mode = int(state.range(0));
  QTemporaryDir dir;
  Server server(Market::load(TTestMarket::MarketPath(QStringLiteral("test-small.xml"))), ServerOptions{false});
  QString error;
  const SessionId seller = server.login(QStringLiteral("T2"), TTestMarket::PasswordOf(QStringLiteral("T2")), &error);
  const SessionId buyer = server.login(QStringLiteral("T1A"), TTestMarket::PasswordOf(QStringLiteral("T1A")), &error);
  // Every change of the market, as the database keeps it (the administrator sees every firm's rows).
  const SessionId all = server.login(QStringLiteral("ADM"), TTestMarket::PasswordOf(QStringLiteral("ADM")), &error);
  if (seller == 0 || buyer == 0 || all == 0) {
    state.SkipWithError("no session");
    return;
  }
  Journal journal;
  std::unique_ptr<TSqliteKeeper> sqlite;
  if (mode == 1) {
    if (!journal.open(dir.filePath(QStringLiteral("state.xml.journal")), &error)) {
      state.SkipWithError("no journal");
      return;
    }
    server.setJournal(&journal);
  } else if (mode == 2) {
    sqlite = std::make_unique<TSqliteKeeper>(dir.filePath(QStringLiteral("market.db")));
    if (!sqlite->Ok()) {
      state.SkipWithError("no database");
      return;
    }
    server.setChangeSink(all, [&](const RowChange& c) { sqlite->Note(c); });
  }
  std::vector<double> us;
  bool ok = true;
  qint64 n = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    const bool sell = n++ % 2 == 0;
    const Reply r = server.execute(sell ? seller : buyer, QStringLiteral("ORDER"),
                                   sell ? Order("MB0002TA1", "S") : Order("MB0001TA1", "B"));
    ok = r.ok && ok;
    if (sqlite)
      ok = sqlite->Commit() && ok;
    us.push_back(double(t.nsecsElapsed()) / 1000.0);
  }
  if (!ok)
    state.SkipWithError("a transaction or its commit failed");
  std::sort(us.begin(), us.end());
  const double p50 = us[us.size() / 2], p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = p99;
  static const char* const kModes[] = {"nothing kept", "journal", "SQLite WAL"};
  std::printf("durable (%s): p50 %.0f us, p99 %.0f us per transaction\n", kModes[mode], p50, p99);
}

void BM_RoundTripJournaled(benchmark::State& state)
{
  QTemporaryDir dir;
  TTestMarket market;
  market.Serve();
  Journal journal;
  QString error;
  if (!journal.open(dir.filePath(QStringLiteral("state.xml.journal")), &error)) {
    state.SkipWithError("no journal");
    return;
  }
  market.Server().setJournal(&journal);
  TTestSession s(market, kConnKindNetwork);
  if (!s.Connect(QStringLiteral("T1A"))) {
    state.SkipWithError("no session");
    return;
  }
  s.Manager().LoadTable(QStringLiteral("ORDERS"));
  s.Settle();
  const TKelParams order = TestBuyOrder(QStringLiteral("MB0001TA1"), QStringLiteral("USD000UTSTOM"), 70.0, 1);
  auto until = [](auto done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 60000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
  };
  std::vector<double> us;
  bool ok = true;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    TVexalJobPtr job = s.Manager().Execute(QStringLiteral("ORDER"), order);
    ok = until([&] { return job->Done(); }) && job->Success() && ok;
    us.push_back(double(t.nsecsElapsed()) / 1000.0);
    state.PauseTiming();
    const auto* e = dynamic_cast<const TVexalExecuteJob*>(job.get());
    TKelParams wd;
    wd.Put(QStringLiteral("ORDERNO"), e ? e->Reply().GetParam(QStringLiteral("ON")) : QVariant());
    TVexalJobPtr back = s.Manager().Execute(QStringLiteral("WD_ORDER_BY_NUMBER"), wd);
    ok = until([&] { return back->Done(); }) && back->Success() && ok;
    state.ResumeTiming();
  }
  if (!ok)
    state.SkipWithError("an order or its withdrawal failed");
  std::sort(us.begin(), us.end());
  const double p50 = us[us.size() / 2], p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = p99;
  std::printf("round trip (network, server in this process, journal on): p50 %.0f us, p99 %.0f us over %zu orders\n",
              p50, p99, us.size());
}

}  // namespace

BENCHMARK(BM_Durable)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->Iterations(2000)->UseRealTime();
BENCHMARK(BM_RoundTripJournaled)->Unit(benchmark::kMicrosecond)->Iterations(2000)->UseRealTime();
