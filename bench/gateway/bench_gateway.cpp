// A stream of order transactions through the gateway client and the embedded
// transport into the store, beside the trading system alone and beside the
// same row changes applied straight to a store, in one run. The same stream
// through the network transport (BM_GatewayOrdersNetwork, the trading system
// served on loopback in this process) sets its rate beside the embedded one;
// its sim_share is not measured (0).
//
// One long stream against one trading system: orders rest in the book, buys
// below sells, and each is withdrawn again a fixed number of orders later, so
// the book stays the same size all along and the figure does not grow with
// the simulator's book. One transaction in ten is an order that crosses,
// selling into the best buy or buying from the best sell in turn: a fill on
// both sides, with its trade rows and the resting order's new balance.
// KR_GATEWAY_TXNS sets the number of transactions (default 10^5), e.g. for a
// callgrind run.
//
// Arg 0: the path measured as the first thing its process does (run each
// path in a process of its own, see bench/gateway/run-fresh.sh); arg 1: in
// steady state, after one whole unmeasured pass of the stream in the same
// process, so the heap has grown to its size.

#include "krBenchMain.h"
#include "krDovrManager.h"
#include "krTestPaths.h"
#include "krTransportEmbedded.h"
#include "krTransportNetwork.h"
#include "qwData.h"
#include "tradesim/server/tsNetServer.h"
#include "tradesim/tsServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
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

QString MarketFile() { return krtest::SourcePath("/tradesim/markets/test-small.xml"); }

// The stream: resting orders are placed (buys and sells in turn) and each is
// withdrawn kBook orders later; after every nine such transactions one
// crossing order (Order < 0: -1 sells, -2 buys) fills against the book. The
// last orders are withdrawn at the end.
struct TStep
{
  bool Withdraw = false;
  int Order = 0;  // the order placed, or the one withdrawn; negative: a crossing order
};

std::vector<TStep> Stream(int txns)
{
  std::vector<TStep> s;
  s.reserve(size_t(txns));
  int placed = 0, hits = 0, since = 0;
  auto add = [&](TStep t) {
    if (int(s.size()) >= txns)
      return;
    s.push_back(t);
    if (++since == 9 && int(s.size()) < txns) {
      s.push_back({false, -1 - (hits++ & 1)});
      since = 0;
    }
  };
  while (int(s.size()) < txns) {
    add({false, placed++});
    if (placed > kBook)
      add({true, placed - 1 - kBook});
  }
  // The book is emptied at the end, so that a second pass starts as the first.
  std::vector<bool> gone(size_t(placed), false);
  for (const TStep& t : s)
    if (t.Withdraw)
      gone[size_t(t.Order)] = true;
  for (int i = 0; i < placed; ++i)
    if (!gone[size_t(i)])
      s.push_back({true, i});
  return s;
}

// Resting order i: even ones buy below 81, odd ones sell above 82, each big
// enough to take the few fills it meets in its life. A crossing order takes
// one to three lots from the best price of the other side.
QVariantMap OrderWire(int i)
{
  QVariantMap p;
  p.insert(QStringLiteral("SECBOARD"), QStringLiteral("CETS"));
  p.insert(QStringLiteral("SECCODE"), QStringLiteral("USD000UTSTOM"));
  p.insert(QStringLiteral("ACCOUNT"), QStringLiteral("MB0001TA1"));
  if (i < 0) {
    const bool sell = i == -1;
    p.insert(QStringLiteral("BUYSELL"), sell ? QStringLiteral("S") : QStringLiteral("B"));
    p.insert(QStringLiteral("PRICE"), sell ? 79.0 : 84.0);
    p.insert(QStringLiteral("QUANTITY"), qlonglong(sell ? 1 : 3));
    return p;
  }
  const bool buy = i % 2 == 0;
  p.insert(QStringLiteral("BUYSELL"), buy ? QStringLiteral("B") : QStringLiteral("S"));
  p.insert(QStringLiteral("PRICE"), (buy ? 80.0 : 82.0) + (i % 400) * 0.0025);
  p.insert(QStringLiteral("QUANTITY"), qlonglong(100 + i % 50));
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

// The gateway stream through the embedded transport, or (network) through
// the network transport to the same trading system served on loopback in
// this process (TLS included; server and client share the thread).
void GatewayOrders(benchmark::State& state, bool network)
{
  const std::vector<TStep> stream = Stream(Transactions());
  std::vector<TKelParams> orders;
  for (int i = 0; i < 400 * 50; ++i)
    orders.push_back(ToParams(OrderWire(i)));
  const TKelParams hits[2] = {ToParams(OrderWire(-1)), ToParams(OrderWire(-2))};
  auto server = NewServer();
  TTransportEmbedded::RegisterServer(QStringLiteral("bench"), server.get());
  QTemporaryDir tlsDir;
  std::unique_ptr<tradesim::NetServer> net;
  int pump = 0;
  auto session = std::make_unique<TDovrManager>();
  session->SetConnectParam(kConnServer, QStringLiteral("bench"));
  // The sockets need the event loop; the embedded answers are queued at once.
  auto pumpFor = [&](int ms) {
    if (network)
      QCoreApplication::processEvents(QEventLoop::AllEvents);
    session->ProcessMessages(ms);
  };
  if (network) {
    tradesim::NetServerOptions o;
    o.tlsDir = tlsDir.path();
    o.log = [](const QString&) {};
    net = std::make_unique<tradesim::NetServer>(*server, o);
    QString error;
    if (!net->listen(QStringLiteral("127.0.0.1"), 0, &error)) {
      state.SkipWithError(qPrintable(error));
      return;
    }
    pump = TTransportNetwork::AddLocalPump([n = net.get()] { n->pump(); });
    session->SetConnectParam(kConnKind, kConnKindNetwork);
    session->SetConnectParam(kConnHosts, QStringLiteral("127.0.0.1:%1").arg(net->port()));
    session->SetConnectParam(kConnCertificate, net->fingerprint());
  }
  session->SetConnectParam(kConnUser, QStringLiteral("T1A"));
  session->SetConnectParam(kConnPassword, QStringLiteral("t1a-pass"));
  session->Connect();
  while (session->Client()->HasPendingWork())
    pumpFor(100);
  session->LoadTable(QStringLiteral("ORDERS"));
  session->LoadTable(QStringLiteral("SECURITIES"));
  session->LoadTable(QStringLiteral("TRADES"));
  while (session->Client()->HasPendingWork())
    pumpFor(100);
  TObserverWork work;
  TMessageObserver ordersObs([&](TVexalMessage*, TKelRecord& r, int, int moment, unsigned) { work.Row(r, moment); });
  TMessageObserver secsObs([&](TVexalMessage*, TKelRecord& r, int, int moment, unsigned) { work.Row(r, moment); });
  TMessageObserver tradesObs([&](TVexalMessage*, TKelRecord& r, int, int moment, unsigned) { work.Row(r, moment); });
  ordersObs.Attach(session->GetMarket().Find(QStringLiteral("ORDERS")));
  secsObs.Attach(session->GetMarket().Find(QStringLiteral("SECURITIES")));
  tradesObs.Attach(session->GetMarket().Find(QStringLiteral("TRADES")));

  std::vector<qlonglong> orderNo(stream.size(), 0);
  qint64 ok = 0;
  auto done = [&](QObject*, TVexalJob* j) {
    ok += j->Success();
    auto* e = static_cast<TVexalExecuteJob*>(j);
    if (e->Transaction() == OrderTxn() && j->UserRef() >= 0)
      orderNo[size_t(j->UserRef())] = e->Reply().GetParam(QStringLiteral("ORDERNO")).toLongLong();
  };
  auto pass = [&] {
    for (size_t k = 0; k < stream.size(); ++k) {
      const TStep& s = stream[k];
      if (s.Withdraw) {
        TKelParams p;
        p.Put(QStringLiteral("ORDERNO"), orderNo[size_t(s.Order)]);
        session->Client()->Execute(WithdrawTxn(), p, done, s.Order);
      } else if (s.Order < 0) {
        session->Client()->Execute(OrderTxn(), hits[-1 - s.Order], done, s.Order);
      } else {
        session->Client()->Execute(OrderTxn(), orders[size_t(s.Order) % orders.size()], done, s.Order);
      }
      if (k % kWindow == kWindow - 1)
        while (session->Client()->JobsInFlight() > 0)
          pumpFor(50);
    }
    while (session->Client()->HasPendingWork())
      pumpFor(50);
  };
  if (state.range(0) == 1) {
    pass();
    ok = 0;
    work = TObserverWork();
  }
  // The simulator's own calls are timed inside the run as well, so the run
  // splits into the simulator and the client in the same process (the direct
  // path leaves its simulator calls out of its timing the same way).
  TTransportEmbedded::TServerTime inServer;
  TTransportEmbedded::SetServerTimer(&inServer);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    pass();
  const double wallNs =
      double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
  TTransportEmbedded::SetServerTimer(nullptr);
  if (ok != qint64(stream.size()))
    state.SkipWithError("not every transaction was accepted");
  benchmark::DoNotOptimize(work.sum);
  ordersObs.Attach(nullptr);
  secsObs.Attach(nullptr);
  tradesObs.Attach(nullptr);
  session.reset();
  if (pump)
    TTransportNetwork::RemoveLocalPump(pump);
  net.reset();
  TTransportEmbedded::UnregisterServer(QStringLiteral("bench"));
  state.counters["txn_per_s"] = benchmark::Counter(double(stream.size()), benchmark::Counter::kIsRate);
  state.counters["rows_per_s"] = benchmark::Counter(double(work.rows), benchmark::Counter::kIsRate);
  // Share of the run's wall time spent inside the simulator's calls.
  state.counters["sim_share"] = wallNs > 0 ? double(inServer.Ns) / wallNs : 0.0;
}

void BM_GatewayOrders(benchmark::State& state) { GatewayOrders(state, false); }
void BM_GatewayOrdersNetwork(benchmark::State& state) { GatewayOrders(state, true); }

// Runs the stream's transactions [from, to) on a server; answers false on a
// refusal. after: called after each transaction (may be empty).
bool RunSteps(tradesim::Server& server, tradesim::SessionId s, const std::vector<TStep>& stream, size_t from, size_t to,
              std::vector<qlonglong>& orderNo, const std::function<void()>& after = {})
{
  bool ok = true;
  for (size_t k = from; k < to; ++k) {
    if (after && k > from)
      after();
    const TStep& st = stream[k];
    if (st.Withdraw) {
      ok = server.execute(s, WithdrawTxn(), WithdrawWire(orderNo[size_t(st.Order)])).ok && ok;
    } else {
      const tradesim::Reply r = server.execute(s, OrderTxn(), OrderWire(st.Order));
      if (st.Order >= 0)
        orderNo[size_t(st.Order)] = r.params.value(QStringLiteral("ORDERNO")).toLongLong();
      ok = r.ok && ok;
    }
  }
  if (after && to > from)
    after();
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
  if (state.range(0) == 1 && !RunSteps(*server, s, stream, 0, stream.size(), orderNo))
    state.SkipWithError("not every transaction was accepted");
  changes = 0;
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
    const int t = c.table == QLatin1String("ORDERS")       ? 0
                  : c.table == QLatin1String("SECURITIES") ? 1
                  : c.table == QLatin1String("TRADES")     ? 2
                                                           : -1;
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
  TKelTable* tables[3];
  int ti = 0;
  for (const QString& name : {QStringLiteral("ORDERS"), QStringLiteral("SECURITIES"), QStringLiteral("TRADES")}) {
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

  std::vector<size_t> txnEnd;  // changes.size() after each transaction of the chunk
  auto pass = [&](bool timed) {
    for (size_t from = 0; from < stream.size(); from += kCapture) {
      if (timed)
        state.PauseTiming();
      changes.clear();
      txnEnd.clear();
      if (!RunSteps(*server, s, stream, from, std::min(stream.size(), from + kCapture), orderNo,
                    [&] { txnEnd.push_back(changes.size()); }))
        state.SkipWithError("not every transaction was accepted");
      if (timed)
        state.ResumeTiming();
      // The changes of each window of transactions under one freeze, as the
      // client applies what one pump brought.
      size_t i = 0;
      for (size_t w = 0; w < txnEnd.size(); w += kWindow) {
        TKelFreezeGuard freeze(store.get());
        const size_t end = txnEnd[std::min(txnEnd.size(), w + kWindow) - 1];
        for (; i < end; ++i) {
          if (changes[i].del)
            tables[changes[i].table]->ApplyDelete(changes[i].key);
          else
            tables[changes[i].table]->ApplyRow(changes[i].values);
        }
      }
    }
  };
  if (state.range(0) == 1) {
    pass(false);
    work = TObserverWork();
  }
  for (auto _ : state)
    pass(true);
  benchmark::DoNotOptimize(work.sum);
  state.counters["txn_per_s"] = benchmark::Counter(double(stream.size()), benchmark::Counter::kIsRate);
  state.counters["rows_per_s"] = benchmark::Counter(double(work.rows), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_GatewayOrders)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GatewayOrdersNetwork)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ServerOnlyOrders)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DirectStore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

KR_BENCHMARK_MAIN()
