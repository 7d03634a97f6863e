// A stream of order transactions through the gateway client and the embedded
// transport into the store, beside the trading system alone and beside the
// same row changes applied straight to a store, in one run.
//
// One long stream against one trading system: orders rest in the book (buys
// below the sells, nothing crosses) and each order is withdrawn again a fixed
// number of orders later, so the book stays the same size all along and the
// figure does not grow with the simulator's book. KR_GATEWAY_TXNS sets the
// number of transactions (default 10^5), e.g. for a callgrind run.

#include "krBenchMain.h"
#include "krDovrManager.h"
#include "krTransportEmbedded.h"
#include "qwData.h"
#include "tradesim/tsServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>

namespace {

constexpr int kBook = 100;      // orders resting at any time
constexpr int kWindow = 50;     // transactions in flight before the client pumps
constexpr int kCapture = 2000;  // direct path: transactions captured per chunk

int Transactions()
{
  const int n = qEnvironmentVariableIntValue("KR_GATEWAY_TXNS");
  return n > 0 ? n : 100000;
}

QString MarketFile() { return QStringLiteral(KR_SOURCE_DIR "/tradesim/markets/test-small.xml"); }

// The k-th transaction of the stream: even ones place order k/2, odd ones
// (once the book is full) withdraw the order placed kBook orders earlier.
struct TStep
{
  bool Withdraw = false;
  int Order = 0;  // the order placed, or the one withdrawn
};

std::vector<TStep> Stream(int txns)
{
  std::vector<TStep> s;
  s.reserve(size_t(txns));
  int placed = 0;
  while (int(s.size()) < txns) {
    s.push_back({false, placed++});
    if (placed > kBook && int(s.size()) < txns)
      s.push_back({true, placed - 1 - kBook});
  }
  return s;
}

QVariantMap OrderWire(int i)
{
  QVariantMap p;
  p.insert(QStringLiteral("SECBOARD"), QStringLiteral("CETS"));
  p.insert(QStringLiteral("SECCODE"), QStringLiteral("USD000UTSTOM"));
  p.insert(QStringLiteral("BUYSELL"), QStringLiteral("B"));
  p.insert(QStringLiteral("PRICE"), 80.0 + (i % 400) * 0.0025);
  p.insert(QStringLiteral("QUANTITY"), qlonglong(1 + i % 50));
  p.insert(QStringLiteral("ACCOUNT"), QStringLiteral("MB0001TA1"));
  return p;
}

QVariantMap WithdrawWire(qlonglong orderNo) { return {{QStringLiteral("ORDERNO"), orderNo}}; }

TKelParams ToParams(const QVariantMap& wire)
{
  TKelParams p;
  for (auto it = wire.begin(); it != wire.end(); ++it)
    p.Put(it.key(), it.value());
  return p;
}

const QString& OrderTxn()
{
  static const QString s = QStringLiteral("ORDER");
  return s;
}

const QString& WithdrawTxn()
{
  static const QString s = QStringLiteral("WD_ORDER_BY_NUMBER");
  return s;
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
  const std::vector<TStep> stream = Stream(Transactions());
  std::vector<TKelParams> orders;
  for (int i = 0; i < 400 * 50; ++i)
    orders.push_back(ToParams(OrderWire(i)));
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

  std::vector<qlonglong> orderNo(stream.size(), 0);
  qint64 ok = 0;
  auto done = [&](QObject*, TVexalJob* j) {
    ok += j->Success();
    auto* e = static_cast<TVexalExecuteJob*>(j);
    if (e->Transaction() == OrderTxn())
      orderNo[size_t(j->UserRef())] = e->Reply().GetParam(QStringLiteral("ORDERNO")).toLongLong();
  };
  for (auto _ : state) {
    for (size_t k = 0; k < stream.size(); ++k) {
      const TStep& s = stream[k];
      if (s.Withdraw) {
        TKelParams p;
        p.Put(QStringLiteral("ORDERNO"), orderNo[size_t(s.Order)]);
        session->Client()->Execute(WithdrawTxn(), p, done, s.Order);
      } else {
        session->Client()->Execute(OrderTxn(), orders[size_t(s.Order) % orders.size()], done, s.Order);
      }
      if (k % kWindow == kWindow - 1)
        while (session->Client()->JobsInFlight() > 0)
          session->ProcessMessages(50);
    }
    while (session->Client()->HasPendingWork())
      session->ProcessMessages(50);
  }
  if (ok != qint64(stream.size()))
    state.SkipWithError("not every transaction was accepted");
  benchmark::DoNotOptimize(work.sum);
  ordersObs.Attach(nullptr);
  secsObs.Attach(nullptr);
  session.reset();
  TTransportEmbedded::UnregisterServer(QStringLiteral("bench"));
  state.counters["txn_per_s"] = benchmark::Counter(double(stream.size()), benchmark::Counter::kIsRate);
  state.counters["rows_per_s"] = benchmark::Counter(double(work.rows), benchmark::Counter::kIsRate);
}

// Runs the stream's transactions [from, to) on a server; answers false on a refusal.
bool RunSteps(tradesim::Server& server, tradesim::SessionId s, const std::vector<TStep>& stream, size_t from, size_t to,
              std::vector<qlonglong>& orderNo)
{
  bool ok = true;
  for (size_t k = from; k < to; ++k) {
    const TStep& st = stream[k];
    if (st.Withdraw) {
      ok = server.execute(s, WithdrawTxn(), WithdrawWire(orderNo[size_t(st.Order)])).ok && ok;
    } else {
      const tradesim::Reply r = server.execute(s, OrderTxn(), OrderWire(st.Order));
      orderNo[size_t(st.Order)] = r.params.value(QStringLiteral("ORDERNO")).toLongLong();
      ok = r.ok && ok;
    }
  }
  return ok;
}

// The trading system alone: the part of the gateway figure that is not the
// client's.
void BM_ServerOnlyOrders(benchmark::State& state)
{
  const std::vector<TStep> stream = Stream(Transactions());
  std::vector<qlonglong> orderNo(stream.size(), 0);
  qint64 changes = 0;
  auto server = NewServer();
  QString err;
  const tradesim::SessionId s = server->login(QStringLiteral("T1A"), QStringLiteral("t1a-pass"), &err);
  server->setChangeSink(s, [&](const tradesim::RowChange&) { ++changes; });
  for (auto _ : state)
    if (!RunSteps(*server, s, stream, 0, stream.size(), orderNo))
      state.SkipWithError("not every transaction was accepted");
  state.counters["txn_per_s"] = benchmark::Counter(double(stream.size()), benchmark::Counter::kIsRate);
  state.counters["changes_per_s"] = benchmark::Counter(double(changes), benchmark::Counter::kIsRate);
}

// Baseline: the same row changes, captured from the trading system in chunks
// (untimed), applied straight to one store with the same observers.
void BM_DirectStore(benchmark::State& state)
{
  const std::vector<TStep> stream = Stream(Transactions());
  std::vector<qlonglong> orderNo(stream.size(), 0);
  auto server = NewServer();
  QString err;
  const tradesim::SessionId s = server->login(QStringLiteral("T1A"), QStringLiteral("t1a-pass"), &err);
  struct TPrepared
  {
    int table;
    bool del;
    QVariantList key;
    QVariantList values;
  };
  std::vector<TPrepared> changes;
  server->setChangeSink(s, [&](const tradesim::RowChange& c) {
    const int t = c.table == QLatin1String("ORDERS") ? 0 : c.table == QLatin1String("SECURITIES") ? 1 : -1;
    if (t < 0)
      return;
    TPrepared p{t, c.kind == tradesim::ChangeKind::Delete, {}, {}};
    for (const QVariant& x : c.key)
      p.key.append(TTransportEmbedded::FromServer(x));
    for (const QVariant& x : c.values)
      p.values.append(TTransportEmbedded::FromServer(x));
    changes.push_back(std::move(p));
  });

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
  for (const tradesim::Row& r : server->table(QStringLiteral("SECURITIES"))->rows()) {
    QVariantList v;
    for (const QVariant& x : r)
      v.append(TTransportEmbedded::FromServer(x));
    tables[1]->ApplyRow(v);
  }
  TObserverWork work;
  for (TKelTable* t : tables)
    t->AddRowObserver([&](TKelTable&, TKelRecord& r, int, int moment, unsigned) { work.Row(r, moment); });

  for (auto _ : state) {
    for (size_t from = 0; from < stream.size(); from += kCapture) {
      state.PauseTiming();
      changes.clear();
      if (!RunSteps(*server, s, stream, from, std::min(stream.size(), from + kCapture), orderNo))
        state.SkipWithError("not every transaction was accepted");
      state.ResumeTiming();
      // Applied in runs under one freeze, as the client batches a call's changes.
      size_t i = 0;
      while (i < changes.size()) {
        TKelFreezeGuard freeze(store.get());
        const size_t end = std::min(changes.size(), i + 8);
        for (; i < end; ++i) {
          if (changes[i].del)
            tables[changes[i].table]->ApplyDelete(changes[i].key);
          else
            tables[changes[i].table]->ApplyRow(changes[i].values);
        }
      }
    }
  }
  benchmark::DoNotOptimize(work.sum);
  state.counters["txn_per_s"] = benchmark::Counter(double(stream.size()), benchmark::Counter::kIsRate);
  state.counters["rows_per_s"] = benchmark::Counter(double(work.rows), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_GatewayOrders)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ServerOnlyOrders)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DirectStore)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

KR_BENCHMARK_MAIN_WITH_QT()
