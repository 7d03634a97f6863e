// The simulator as its book grows: the cost of one crossing order against a book
// of N resting orders, and of a price level's entry and withdrawal against a book
// of N levels, should not grow with N.

#include "krBenchMain.h"
#include "krBenchMarket.h"
#include "krTestPaths.h"
#include "tradesim/tsServer.h"

#include <QFile>

#include <benchmark/benchmark.h>

namespace {

using namespace tradesim;

const Market& SmallMarket()
{
  static const Market m = Market::load((krtest::PathText("markets") + QStringLiteral("/test-small.xml")));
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

const Market& DemoMarket()
{
  static const Market m = Market::load((krtest::PathText("markets") + QStringLiteral("/demo.xml")));
  return m;
}

// A book of N offers, each its own price level (one EXT_ORDERBOOK row each);
// each iteration withdraws the order of one level, taken in turn through the
// book so the deleted row sits anywhere in the table, and enters it again: one
// level's withdrawal (a delete) and entry (an insert), the book keeping its size.
// Every setting the market enforces made for the seller (its firm, user, accounts, sponsored access), none of them
// binding on its offers: what the rules cost an order that passes them all.
bool SetEveryRule(Server& server)
{
  QString error;
  const SessionId admin = server.login(QStringLiteral("ADMIN"), QStringLiteral("admin-demo"), &error);
  const QVariantMap beta{{"FIRMID", "MB0002"}, {"SMALIMITSOWNERTYPE", "U"}, {"USERID", "BETA_TR"}};
  auto with = [](QVariantMap p, const QVariantMap& more) {
    p.insert(more);
    return p;
  };
  const QVariantMap hold{{"FIRMID", "MB0002"}, {"TRDACCID", "MB0002TA1"}, {"SECCODE", "USD"}};
  const std::pair<const char*, QVariantMap> steps[] = {
      {"OPR_FIRM_PERMS", {{"FIRMID", "MB0002"}, {"MARKETID", "CURR"}, {"PERMISSION", 15}}},
      {"OPR_USER_PERMS", {{"USERID", "BETA_TR"}, {"MARKETID", "CURR"}, {"BOARDID", "CETS"}, {"PERMISSION", 7}}},
      {"OPR_FIRM_SUSP", {{"FIRMID", "MB0003"}, {"MARKETID", "CURR"}}},
      {"OPR_TRDACC_ORDERTYPE", {{"FIRMID", "MB0002"}, {"TRDACCID", "MB0002TA1"}, {"ORDERTYPE", "7"}}},
      {"SET_HOLD_FCLIMIT1", with(hold, {{"LIMIT1", 1e12}, {"LIMIT1SET", "Y"}})},
      {"SET_HOLD_LIMITS", with(hold, {{"QTYLIMITSELL", qlonglong(1e12)},
                                      {"LIMITSELLSET", "Y"},
                                      {"SOFTLIMITSELL", "N"},
                                      {"ALLOWBREACHSELL", "N"}})},
      {"SET_BANKACC_FCLIMIT1",
       {{"BANKACCID", "MB0002BA1"}, {"ASSET", "USD"}, {"LIMIT1", 1e12}, {"LIMIT1SET", "Y"}, {"ALLOWBREACH", "N"}}},
      {"OPR_LOAD_POSN",
       {{"FIRMID", "MB0002"},
        {"CURRCODE", "RUB"},
        {"TAG", "EQTV"},
        {"BANKACCID", "MB0002BA1"},
        {"UPPERLIMIT", 1e15},
        {"UPPERLIMITSET", "Y"}}},
      {"SET_U_LIMIT_PARAMS", with(beta, {{"RESTRICTIONON", "Y"}, {"TRATELIMIT", 999999}})},
      {"SET_U_ORDER_LIMIT", with(beta, {{"SECCODE", "USD000UTSTOM"}, {"USERLIMITSTATUS", "A"}, {"MAXQUANTITY", 10}})},
      {"SET_U_HOLD_LIMIT", with(beta, {{"TRDACCID", "MB0002TA1"},
                                       {"SECCODE", "USD000UTSTOM"},
                                       {"USERLIMITSTATUS", "A"},
                                       {"MAXBUY", qlonglong(1e12)},
                                       {"MAXSELL", qlonglong(1e12)},
                                       {"VALPOSITION", 1e15}})},
      {"SET_U_POSN_LIMIT", with(beta, {{"TRDACCID", "MB0002TA1"},
                                       {"CURRCODE", "USD"},
                                       {"USERLIMITSTATUS", "A"},
                                       {"MAXBUY", 1e15},
                                       {"MAXSELL", 1e15}})},
      {"OPR_USER_CLIENT_SET", with(beta, {{"CLIENTCODE", "B00001"}, {"USERLIMITSTATUS", "A"}})},
      {"SET_U_TRDACC_BOARD_RESTR",
       with(beta, {{"TRDACCID", "MB0002TA1"}, {"SECBOARD", "CETS"}, {"USERLIMITSTATUS", "A"}})},
      {"SET_U_BOARD_ACCESS", with(beta, {{"SETMODE", "W"}, {"SECBOARD", QVariantList{"CETS"}}})},
      {"SET_U_SECUNIQ_ACCESS", with(beta, {{"SETMODE", "B"}, {"SECCODE", QVariantList{"EUR_RUB__TOM"}}})},
      {"SET_U_SEC_ACCESS",
       with(beta, {{"SETMODE", "W"}, {"SECBOARD", QVariantList{"CETS"}}, {"SECCODE", QVariantList{"USD000UTSTOM"}}})},
  };
  for (const auto& [tx, params] : steps)
    if (!server.execute(admin, QLatin1String(tx), params).ok)
      return false;
  return true;
}

void LevelEntryAndWithdrawal(benchmark::State& state, bool rules)
{
  const int n = int(state.range(0));
  Server server(DemoMarket(), ServerOptions{false});
  if (rules && !SetEveryRule(server)) {
    state.SkipWithError("the rules could not be set");
    return;
  }
  QString error;
  const SessionId seller = server.login(QStringLiteral("BETA_TR"), QStringLiteral("beta_tr-demo"), &error);
  const QString acc = QStringLiteral("MB0002TA1");
  const QString board = QStringLiteral("CETS"), code = QStringLiteral("USD000UTSTOM");
  auto offer = [&](int level) {
    QVariantMap p{{"SECBOARD", board}, {"SECCODE", code}, {"BUYSELL", "S"}, {"PRICE", 100.0 + level * 0.0025},
                  {"QUANTITY", 1},     {"ACCOUNT", acc}};
    if (rules)
      p.insert(QStringLiteral("CLIENTCODE"), QStringLiteral("B00001"));
    const Reply r = server.execute(seller, QStringLiteral("ORDER"), p);
    return r.ok ? r.params.value(QStringLiteral("ORDERNO")).toLongLong() : 0;
  };
  std::vector<qlonglong> numbers(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    if (!(numbers[size_t(i)] = offer(i))) {
      state.SkipWithError("the book could not be built");
      return;
    }
  const int rows = server.table(QStringLiteral("EXT_ORDERBOOK"))->size();
  int level = 0;
  for (auto _ : state) {
    const Reply w = server.execute(seller, QStringLiteral("WD_ORDER_BY_NUMBER"), {{"ORDERNO", numbers[size_t(level)]}});
    if (!w.ok || !(numbers[size_t(level)] = offer(level))) {
      state.SkipWithError("the level could not be withdrawn and entered again");
      return;
    }
    level = (level + 7919) % n;  // every level in turn, not in table order
  }
  if (server.table(QStringLiteral("EXT_ORDERBOOK"))->size() != rows)
    state.SkipWithError("the book changed its size");
  state.SetItemsProcessed(state.iterations());
  state.counters["levels"] = n;
}
void BM_LevelEntryAndWithdrawal(benchmark::State& state) { LevelEntryAndWithdrawal(state, false); }
void BM_LevelEntryWithEveryRule(benchmark::State& state) { LevelEntryAndWithdrawal(state, true); }
long ResidentKb()
{
  QFile f(QStringLiteral("/proc/self/statm"));
  if (!f.open(QIODevice::ReadOnly))
    return 0;
  const QList<QByteArray> fields = f.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLong() * 4 : 0;  // pages of 4 KB
}

// A market file's load, on each market; and the resident memory the process
// grew by with the first market it loaded held (the market and what the load
// freed but kept), measured once, before any other load (the demo's).
void MarketLoad(benchmark::State& state, const QString& file)
{
  const QString path = file.isEmpty() ? krtest::PathText("markets") + QStringLiteral("/demo.xml") : file;
  static const long grown = [&] {
    const long before = ResidentKb();
    const Market m = Market::load(path);
    return ResidentKb() - before;
  }();
  qint64 rows = 0;
  for (auto _ : state) {
    const Market m = Market::load(path);
    rows = 0;
    for (const Table& t : m.tables)
      rows += t.size();
    benchmark::DoNotOptimize(rows);
  }
  if (file.isEmpty())
    state.counters["grown_kb"] = double(grown);
  state.counters["rows"] = double(rows);
}
const bool kLoadRegistered = [] {
  RegisterOnEachMarket({{"BM_MarketLoad", MarketLoad, benchmark::kMillisecond}});
  return true;
}();

BENCHMARK(BM_LevelEntryAndWithdrawal)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LevelEntryWithEveryRule)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// An order that trades, on the demo market and on the ones ten and a hundred times its size: a buy of one lot by a
// trader whose settlement account has a single limit, so the check books the account's resting orders, and every
// trade changes the positions and holdings that limit reads. The offers it takes are refilled outside the timing.
// The cost must not grow with the market.
// The timed order alone, apart so that callgrind counts it alone:
//   valgrind --tool=callgrind --toggle-collect='*tradingOrderOnce*' bench_tradesim --benchmark_filter=BM_TradingOrder
[[gnu::noinline]] Reply tradingOrderOnce(Server& server, SessionId buyer, const QVariantMap& buy)
{
  return server.execute(buyer, QStringLiteral("ORDER"), buy);
}

void TradingOrder(benchmark::State& state, const QString& file)
{
  Server server(file.isEmpty() ? DemoMarket() : Market::load(file), ServerOptions{false});
  QString error;
  const SessionId seller = server.login(QStringLiteral("BETA_TR"), QStringLiteral("beta_tr-demo"), &error);
  const SessionId buyer = server.login(QStringLiteral("ALPHA_TR1"), QStringLiteral("alpha_tr1-demo"), &error);
  if (!seller || !buyer) {
    state.SkipWithError("no login");
    return;
  }
  const Table* positions = server.table(QStringLiteral("POSITIONS"));
  if (!positions || positions->find({"MB0001", "RUB", "UTSL", "MB0001BA1"}) < 0) {
    state.SkipWithError("the buyer's account has no single limit");
    return;
  }
  // The seller's dollar payment limit off: it sells dollars for as long as the benchmark runs.
  if (!server.setRowValues(QStringLiteral("POSITIONS"), {"MB0002", "USD", "EQTV", "MB0002BA1"}, {{"LIMIT1SET", "N"}},
                           &error)) {
    state.SkipWithError("the seller's payment limit stays");
    return;
  }
  // Above every bid and offer the demo rests on the book, so the buys take the market's offers, then these.
  const double price = 91.6;
  constexpr qlonglong kOfferLots = 1000;
  auto refill = [&] {
    return server
        .execute(seller, QStringLiteral("ORDER"),
                 {{"SECBOARD", "CETS"},
                  {"SECCODE", "USD000UTSTOM"},
                  {"BUYSELL", "S"},
                  {"PRICE", price},
                  {"QUANTITY", kOfferLots},
                  {"ACCOUNT", "MB0002TA1"}})
        .ok;
  };
  const QVariantMap buy{{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", "B"}, {"PRICE", price},
                        {"QUANTITY", 1},      {"ACCOUNT", "MB0001TA1"}};
  if (!refill()) {
    state.SkipWithError("the offer was refused");
    return;
  }
  // One trade before the timing: the first check of the account builds its book.
  if (!server.execute(buyer, QStringLiteral("ORDER"), buy).ok) {
    state.SkipWithError("the buy was refused");
    return;
  }
  qlonglong left = kOfferLots - 1;
  for (auto _ : state) {
    if (left == 0) {
      state.PauseTiming();
      const bool ok = refill();
      state.ResumeTiming();
      if (!ok) {
        state.SkipWithError("the offer was refused");
        return;
      }
      left = kOfferLots;
    }
    const Reply r = tradingOrderOnce(server, buyer, buy);
    if (!r.ok || r.params.value(QStringLiteral("MATCHED")).toLongLong() != 1) {
      state.SkipWithError("the buy did not trade");
      return;
    }
    --left;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["orders"] = server.table(QStringLiteral("ORDERS"))->size();
}

// KR_BENCH_ITERATIONS=N runs N orders (instruction counts of two builds compare like with like then).
const bool kRegistered = [] {
  RegisterOnEachMarket({{"BM_TradingOrder", TradingOrder, benchmark::kMicrosecond,
                         qEnvironmentVariableIntValue("KR_BENCH_ITERATIONS")}});
  return true;
}();

}  // namespace

KR_BENCHMARK_MAIN(.App = nullptr)
