// The network transport beside the embedded one, in one run. The served
// trading system runs in this process on loopback (as the test harness serves
// it: the server and its clients share one thread and its event loop), so a
// figure holds both ends' work, TLS included.
//
// BM_RoundTrip/kind: one order at a time, timed from Execute until its answer
// is handled (the event loop running, as in the terminal); the order is then
// withdrawn untimed, so the book stays empty. p50_us and p99_us.
//
// BM_Stream/kind/clients: a driver on the trading system itself trades pairs
// of orders that fill (two firms, so ORDERS, TRADES and the security's quotes
// change); every client (the first firm's manager) has ORDERS, TRADES and
// SECURITIES loaded. After each batch the driver marks the security, and each
// client's lag is the time until it shows the mark. rows_per_s: rows applied
// by all clients; max_lag_ms: the longest lag; lagged: clients over 1 s
// behind at some mark; missed: clients whose ORDERS lack a row of their firm's
// or hold one too many at the end; stalled: clients either lagged or missed.
//
// kind 0: embedded, 1: network.

#include "krBenchMain.h"
#include "krDovrManager.h"
#include "krTestSession.h"
#include "krTransport.h"
#include "qwData.h"
#include "tradesim/tsServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

QString KindOf(const benchmark::State& state) { return state.range(0) ? kConnKindNetwork : kConnKindEmbedded; }

// Runs the event loop until done() or the cap; false at the cap.
template <class F> bool Spin(F done, int capMs = 30000)
{
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > capMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  return true;
}

double Percentile(std::vector<double> v, double p)
{
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void BM_RoundTrip(benchmark::State& state)
{
  TTestMarket market;
  TTestSession s(market, KindOf(state));
  if (!s.Connect(QStringLiteral("T1A"))) {
    state.SkipWithError("no session");
    return;
  }
  s.Manager().LoadTable(QStringLiteral("ORDERS"));
  s.Settle();
  const TKelParams order = TestBuyOrder(QStringLiteral("MB0001TA1"), QStringLiteral("USD000UTSTOM"), 70.0, 1);
  std::vector<double> us;
  bool ok = true;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    TVexalJobPtr job = s.Manager().Execute(QStringLiteral("ORDER"), order);
    ok = Spin([&] { return job->Done(); }) && job->Success() && ok;
    us.push_back(
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()) /
        1000.0);
    state.PauseTiming();
    const auto* e = dynamic_cast<const TVexalExecuteJob*>(job.get());
    TKelParams wd;
    wd.Put(QStringLiteral("ORDERNO"), e ? e->Reply().GetParam(QStringLiteral("ON")) : QVariant());
    TVexalJobPtr back = s.Manager().Execute(QStringLiteral("WD_ORDER_BY_NUMBER"), wd);
    ok = Spin([&] { return back->Done(); }) && back->Success() && ok;
    state.ResumeTiming();
  }
  if (!ok)
    state.SkipWithError("an order or its withdrawal failed");
  state.counters["p50_us"] = Percentile(us, 0.50);
  state.counters["p99_us"] = Percentile(us, 0.99);
}

struct TClient
{
  std::unique_ptr<TTestSession> Session;
  qint64 Rows = 0;
  std::vector<std::unique_ptr<TMessageObserver>> Observers;
  QString Mark() const
  {
    TKelTable* t = Session->Manager().GetTable(QStringLiteral("SECURITIES"));
    const TKelRecord r = t ? t->FindKey({QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM")}) : TKelRecord();
    return r.IsValid() ? r.AsString(QStringLiteral("SECNAME")) : QString();
  }
};

void BM_Stream(benchmark::State& state)
{
  constexpr int kBatches = 20;
  constexpr int kFillsPerBatch = 50;
  TTestMarket market;
  if (state.range(0))
    market.Serve();
  std::vector<TClient> clients(size_t(state.range(1)));
  std::vector<bool> late(clients.size(), false);
  for (TClient& c : clients) {
    c.Session = std::make_unique<TTestSession>(market, KindOf(state));
    if (!c.Session->Connect(QStringLiteral("T1B"))) {
      state.SkipWithError("a client did not connect");
      return;
    }
    for (const char* t : {"ORDERS", "TRADES", "SECURITIES"})
      c.Session->Manager().LoadTable(QLatin1String(t));
    c.Session->Settle();
    for (const char* t : {"ORDERS", "TRADES", "SECURITIES"}) {
      c.Observers.push_back(std::make_unique<TMessageObserver>(
          [&c](TVexalMessage*, TKelRecord&, int, int moment, unsigned) { c.Rows += moment == umAfter; }));
      c.Observers.back()->Attach(c.Session->Manager().GetMarket().Find(QLatin1String(t)));
    }
  }
  tradesim::Server& server = market.Server();
  QString error;
  const tradesim::SessionId seller =
      server.login(QStringLiteral("T1A"), TTestMarket::PasswordOf(QStringLiteral("T1A")), &error);
  const tradesim::SessionId buyer =
      server.login(QStringLiteral("T2"), TTestMarket::PasswordOf(QStringLiteral("T2")), &error);
  auto order = [](const char* account, const char* side) {
    return QVariantMap{{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", side}, {"PRICE", 80.0},
                       {"QUANTITY", 1},      {"ACCOUNT", account}};
  };
  const QVariantMap buy = order("MB0002TA1", "B"), sell = order("MB0001TA1", "S");
  const QVariantList key{QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM")};
  double maxLagMs = 0;
  int mark = 0;
  bool ok = true;
  for (auto _ : state) {
    for (int b = 0; b < kBatches; ++b) {
      for (int i = 0; i < kFillsPerBatch; ++i) {
        ok = server.execute(buyer, QStringLiteral("ORDER"), buy).ok && ok;
        ok = server.execute(seller, QStringLiteral("ORDER"), sell).ok && ok;
      }
      const QString expected = QStringLiteral("mark %1").arg(++mark);
      server.setRowValues(QStringLiteral("SECURITIES"), key, {{QStringLiteral("SECNAME"), expected}});
      QElapsedTimer since;
      since.start();
      std::vector<bool> there(clients.size(), false);
      size_t caughtUp = 0;
      Spin([&] {
        for (size_t i = 0; i < clients.size(); ++i)
          if (!there[i] && clients[i].Mark() == expected) {
            there[i] = true;
            ++caughtUp;
            const double lag = double(since.nsecsElapsed()) / 1e6;
            maxLagMs = std::max(maxLagMs, lag);
            late[i] = late[i] || lag > 1000.0;
          }
        return caughtUp == clients.size();
      });
      for (size_t i = 0; i < clients.size(); ++i)
        late[i] = late[i] || !there[i];  // never showed the mark within the cap
    }
  }
  // Every client has every row of its firm's orders and trades.
  const tradesim::Table* orders = server.table(QStringLiteral("ORDERS"));
  int mine = 0;
  for (int i = 0; i < orders->size(); ++i)
    mine += orders->value(i, QStringLiteral("FIRMID")).toString() == QLatin1String("MB0001");
  qint64 rows = 0;
  int lagged = 0, missed = 0, stalled = 0;
  for (size_t i = 0; i < clients.size(); ++i) {
    TClient& c = clients[i];
    rows += c.Rows;
    TKelTable* t = c.Session->Manager().GetTable(QStringLiteral("ORDERS"));
    int held = 0;
    if (t)
      t->ForEachRow(
          [&](const TKelRecord& r) { held += r.AsString(QStringLiteral("FIRMID")) == QLatin1String("MB0001"); });
    const bool miss = !t || held != mine;
    lagged += late[i];
    missed += miss;
    stalled += miss || late[i];
    for (auto& o : c.Observers)
      o->Attach(nullptr);
  }
  if (!ok)
    state.SkipWithError("an order was refused");
  state.counters["rows_per_s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
  state.counters["max_lag_ms"] = maxLagMs;
  state.counters["lagged"] = lagged;
  state.counters["missed"] = missed;
  state.counters["stalled"] = stalled;
}

}  // namespace

BENCHMARK(BM_RoundTrip)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(2000)->UseRealTime();
BENCHMARK(BM_Stream)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 50})
    ->Args({1, 50})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

KR_BENCHMARK_MAIN_WITH_QT()
