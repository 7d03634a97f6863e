// The simulator's matching as its book grows: the cost of one crossing order
// against a book of N resting orders should not grow with N.

#include "tradesim/tsServer.h"

#include <benchmark/benchmark.h>

namespace {

using namespace tradesim;

const Market& SmallMarket()
{
  static const Market m = Market::load(QStringLiteral(TRADESIM_MARKETS_DIR "/test-small.xml"));
  return m;
}

QVariantMap Order(const QString& account, const char* bs, double price, qlonglong qty)
{
  return {{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", bs},
          {"PRICE", price},     {"QUANTITY", qty},           {"ACCOUNT", account}};
}

// A book of N resting offers over N/10 price levels (and as many bids below
// them, which a buy must not read); each iteration is one buy of one lot that
// takes part of the best offer, so the book keeps its size.
void BM_CrossingOrder(benchmark::State& state)
{
  const int n = int(state.range(0));
  Server server(SmallMarket(), ServerOptions{false});
  QString error;
  const SessionId seller = server.login(QStringLiteral("T2"), QStringLiteral("t2-pass"), &error);
  const SessionId buyer = server.login(QStringLiteral("T1A"), QStringLiteral("t1a-pass"), &error);
  const QString sellAcc = QStringLiteral("MB0002TA1"), buyAcc = QStringLiteral("MB0001TA1");
  const int levels = std::max(1, n / 10);
  for (int i = 0; i < n; ++i) {
    const int level = i % levels;
    if (!server.execute(seller, QStringLiteral("ORDER"), Order(sellAcc, "S", 91.5 + level * 0.0025, 1000000000)).ok ||
        !server.execute(buyer, QStringLiteral("ORDER"), Order(buyAcc, "B", 91.0 - level * 0.0025, 1000000000)).ok) {
      state.SkipWithError("the book could not be built");
      return;
    }
  }
  const QVariantMap buy = Order(buyAcc, "B", 91.5, 1);
  for (auto _ : state) {
    const Reply r = server.execute(buyer, QStringLiteral("ORDER"), buy);
    if (!r.ok || r.params.value(QStringLiteral("MATCHED")).toLongLong() != 1) {
      state.SkipWithError("the buy did not match");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["book"] = 2.0 * n;
}
BENCHMARK(BM_CrossingOrder)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
