// A stream of order transactions through the gateway client and the embedded
// transport into the store, beside the trading system alone and beside the
// same row changes applied straight to a store, in one run.

#include "krDovrManager.h"
#include "krTransportEmbedded.h"
#include "qwData.h"
#include "tradesim/tsServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <memory>

namespace {

constexpr int kOrders = 100000;
// The simulator scans its whole order table on every order (quotes), so the
// stream runs as batches, each against a fresh trading system, to keep that
// cost out of the comparison.
constexpr int kBatch = 100;
constexpr int kBatches = kOrders / kBatch;
constexpr int kWindow = 50;  // transactions in flight before the client pumps

QString MarketFile()
{
  return QStringLiteral(KR_SOURCE_DIR "/tradesim/markets/test-small.xml");
}

QVariantMap OrderWire(int i)
{
  // Buys below the sells: nothing crosses, every order rests in the book.
  QVariantMap p;
  p.insert(QStringLiteral("SECBOARD"), QStringLiteral("CETS"));
  p.insert(QStringLiteral("SECCODE"), QStringLiteral("USD000UTSTOM"));
  p.insert(QStringLiteral("BUYSELL"), QStringLiteral("B"));
  p.insert(QStringLiteral("PRICE"), 80.0 + (i % 400) * 0.0025);
  p.insert(QStringLiteral("QUANTITY"), qlonglong(1 + i % 50));
  p.insert(QStringLiteral("ACCOUNT"), QStringLiteral("MB0001TA1"));
  return p;
}

TKelParams ToParams(const QVariantMap& wire)
{
  TKelParams p;
  for (auto it = wire.begin(); it != wire.end(); ++it)
    p.Put(it.key(), it.value());
  return p;
}

// What a grid and a row handler would read of each change.
struct TObserverWork
{
  qint64 rows = 0;
  double sum = 0;
  void Row(TKelRecord& r, int moment)
  {
    if (moment != umAfter)
      return;
    ++rows;
    sum += r.Value(5).toDouble();
  }
};

std::unique_ptr<tradesim::Server> NewServer()
{
  tradesim::ServerOptions o;
  o.realClock = false;
  return std::make_unique<tradesim::Server>(tradesim::Market::load(MarketFile()), o);
}

void BM_GatewayOrders(benchmark::State& state)
{
  qint64 rows = 0, txns = 0;
  std::vector<TKelParams> params;
  for (int i = 0; i < kBatch; ++i)
    params.push_back(ToParams(OrderWire(i)));
  for (auto _ : state) {
    for (int b = 0; b < kBatches; ++b) {
      state.PauseTiming();
      auto server = NewServer();
      TTransportEmbedded::RegisterServer(QStringLiteral("bench"), server.get());
      auto session = std::make_unique<TDovrManager>();
      session->SetConnectParam(kConnServer, QStringLiteral("bench"));
      session->SetConnectParam(kConnUser, QStringLiteral("T1A"));
      session->SetConnectParam(kConnPassword, QStringLiteral("t1a-pass"));
      session->Connect();
      while (session->Client()->HasPendingWork())
        session->ProcessMessages(100);
      session->LoadTable(QStringLiteral("ORDERS"));
      session->LoadTable(QStringLiteral("SECURITIES"));
      while (session->Client()->HasPendingWork())
        session->ProcessMessages(100);
      TObserverWork work;
      TMessageObserver ordersObs([&](TVexalMessage*, TKelRecord& r, int, int moment, unsigned) { work.Row(r, moment); });
      TMessageObserver secsObs([&](TVexalMessage*, TKelRecord& r, int, int moment, unsigned) { work.Row(r, moment); });
      ordersObs.Attach(session->GetMarket().Find(QStringLiteral("ORDERS")));
      secsObs.Attach(session->GetMarket().Find(QStringLiteral("SECURITIES")));
      qint64 ok = 0;
      auto done = [&](QObject*, TVexalJob* j) { ok += j->Success(); };
      state.ResumeTiming();

      for (int i = 0; i < kBatch; ++i) {
        session->Execute(QStringLiteral("ORDER"), params[size_t(i)], done);
        if (i % kWindow == kWindow - 1)
          while (session->Client()->JobsInFlight() > 0)
            session->ProcessMessages(50);
      }
      while (session->Client()->HasPendingWork())
        session->ProcessMessages(50);

      state.PauseTiming();
      if (ok != kBatch)
        state.SkipWithError("not every order was accepted");
      rows += work.rows;
      txns += kBatch;
      benchmark::DoNotOptimize(work.sum);
      ordersObs.Attach(nullptr);
      secsObs.Attach(nullptr);
      session.reset();
      TTransportEmbedded::UnregisterServer(QStringLiteral("bench"));
      state.ResumeTiming();
    }
  }
  state.counters["txn_per_s"] = benchmark::Counter(double(txns), benchmark::Counter::kIsRate);
  state.counters["rows_per_s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
}

// The trading system alone: the part of the gateway figure that is not the
// client's.
void BM_ServerOnlyOrders(benchmark::State& state)
{
  qint64 txns = 0, changes = 0;
  std::vector<QVariantMap> wires;
  for (int i = 0; i < kBatch; ++i)
    wires.push_back(OrderWire(i));
  for (auto _ : state) {
    for (int b = 0; b < kBatches; ++b) {
      state.PauseTiming();
      auto server = NewServer();
      QString err;
      const tradesim::SessionId s = server->login(QStringLiteral("T1A"), QStringLiteral("t1a-pass"), &err);
      server->setChangeSink(s, [&](const tradesim::RowChange&) { ++changes; });
      state.ResumeTiming();
      for (int i = 0; i < kBatch; ++i)
        benchmark::DoNotOptimize(server->execute(s, QStringLiteral("ORDER"), wires[size_t(i)]));
      txns += kBatch;
      state.PauseTiming();
      server.reset();
      state.ResumeTiming();
    }
  }
  state.counters["txn_per_s"] = benchmark::Counter(double(txns), benchmark::Counter::kIsRate);
  state.counters["changes_per_s"] = benchmark::Counter(double(changes), benchmark::Counter::kIsRate);
}

// Baseline: the same row changes, captured from the trading system, applied
// straight to a store with the same observers.
void BM_DirectStore(benchmark::State& state)
{
  auto server = NewServer();
  QString err;
  const tradesim::SessionId s = server->login(QStringLiteral("T1A"), QStringLiteral("t1a-pass"), &err);
  std::vector<tradesim::RowChange> captured;
  server->setChangeSink(s, [&](const tradesim::RowChange& c) { captured.push_back(c); });
  for (int i = 0; i < kBatch; ++i)
    server->execute(s, QStringLiteral("ORDER"), OrderWire(i));
  struct TPrepared
  {
    int table;
    QVariantList values;
  };
  std::vector<TPrepared> changes;
  for (const tradesim::RowChange& c : captured) {
    if (c.table != QLatin1String("ORDERS") && c.table != QLatin1String("SECURITIES"))
      continue;
    QVariantList v;
    for (const QVariant& x : c.values)
      v.append(TTransportEmbedded::FromServer(x));
    changes.push_back({c.table == QLatin1String("ORDERS") ? 0 : 1, v});
  }

  qint64 rows = 0;
  for (auto _ : state) {
    for (int b = 0; b < kBatches; ++b) {
      state.PauseTiming();
      auto store = std::make_unique<TKelStore>(QStringLiteral("DIRECT"));
      TKelTable* tables[2];
      int ti = 0;
      for (const QString& name : {QStringLiteral("ORDERS"), QStringLiteral("SECURITIES")}) {
        const tradesim::TableDesc& d = server->table(name)->desc();
        QList<TKelColumnDef> cols;
        QStringList keys;
        for (const tradesim::FieldDesc& f : d.fields) {
          TKelColumnDef c;
          c.Name = f.name;
          c.DataType = TTransportEmbedded::DataTypeOf(f.type, f.length);
          c.Length = f.length;
          cols << c;
          if (f.key)
            keys << f.name;
        }
        tables[ti++] = store->CreateTable(name, cols, keys);
      }
      const auto fresh = NewServer();
      for (const tradesim::Row& r : fresh->table(QStringLiteral("SECURITIES"))->rows()) {
        QVariantList v;
        for (const QVariant& x : r)
          v.append(TTransportEmbedded::FromServer(x));
        tables[1]->ApplyRow(v);
      }
      TObserverWork work;
      for (TKelTable* t : tables)
        t->AddRowObserver([&](TKelTable&, TKelRecord& r, int, int moment, unsigned) { work.Row(r, moment); });
      state.ResumeTiming();

      // Applied in runs under one freeze, as the client batches them.
      size_t i = 0;
      while (i < changes.size()) {
        TKelFreezeGuard freeze(store.get());
        const size_t end = std::min(changes.size(), i + 8);
        for (; i < end; ++i)
          tables[changes[i].table]->ApplyRow(changes[i].values);
      }

      state.PauseTiming();
      rows += work.rows;
      benchmark::DoNotOptimize(work.sum);
      store.reset();
      state.ResumeTiming();
    }
  }
  state.counters["txn_per_s"] = benchmark::Counter(double(kOrders) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["rows_per_s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_GatewayOrders)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ServerOnlyOrders)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DirectStore)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
