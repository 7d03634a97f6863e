// The derived tables under 10^4 deal and deal-book changes per second on 20
// central-bank auctions and 200 deal books: kept from the row notifications
// and written at each tick, beside rebuilding both tables from all rows at
// each tick. The two stores get the same changes; their derived tables are
// compared at the end.

#include "cuKelHelpers.h"
#include "krBenchMain.h"

#include "qwData.h"
#include "qwVariant.h"

#include <benchmark/benchmark.h>

#include <QHash>

#include <map>
#include <random>
#include <unordered_map>

namespace {

constexpr int kAuctions = 20;  // 10 securities x 2 sides
constexpr int kBooks = 200;    // securities of the deal book
constexpr int kDealsPerAuction = 1000;
constexpr int kBookRows = 50;      // per book at the start
constexpr int kPerSecond = 10000;  // changes per second, half deals, half book
// The tick count is fixed, not the simulated time: ten ticks at 1 per second cover 100000 changes,
// ten ticks at 10 per second only 10000.
constexpr int kTicks = 10;         // ticks measured per run

QString S(const char* s) { return QString::fromLatin1(s); }
// Padded to three digits, so index 7 gives SEC007 and the codes sort as their indexes do.
QString Code(int i) { return QStringLiteral("SEC%1").arg(i, 3, 10, QLatin1Char('0')); }

// MakeScript fills this by position in braced lists, so reordering the fields silently changes the
// meaning of its rows.
struct TChange
{
  bool Deal;
  qint64 No;  // deal number; for the book the row's firm index
  // For a new deal this holds the auction index, 0 to 19: Apply takes the security as Sec / 2 and
  // the side as Sec % 2. A book change holds the book's index, 0 to 199. Matches and withdrawals
  // leave it 0, and Apply does not read it for them.
  int Sec;    // security index
  bool Buy;
  double Price;
  // A new deal uses it both as its quantity and as its opening balance.
  qint64 Qty;  // deal: new balance (0 = matched), book: quantity (0 = delete)
  bool Withdraw;
  bool Insert;
};

// Forty prices from 90.00 to 99.75. Quarter steps are exact in binary, so equal prices compare
// equal when Rebuild uses doubles as map keys.
double PriceOf(std::mt19937& rng) { return 90.0 + double(rng() % 40) * 0.25; }

// One store with the source tables, the two derived tables (Orders and Agg) and the means to
// change the former and rebuild the latter.
struct TMarket
{
  TKelStore Store{S("TE")};
  TKelTable *Auct, *Deals, *Book, *Orders, *Agg;

  TMarket()
  {
    Store.CreateTable(S("SECURITIES"), {{S("SECBOARD"), dtString}, {S("SECCODE"), dtString}, {S("LOTSIZE"), dtFloat}},
                      {S("SECBOARD"), S("SECCODE")});
    Auct = Store.CreateTable(S("AUCTSTATS"),
                             {{S("AUCTNO"), dtInteger},
                              {S("SECBOARD"), dtString},
                              {S("SECCODE"), dtString},
                              {S("PERIOD"), dtChar},
                              {S("STARTTIME"), dtTime},
                              {S("ENDTIME"), dtTime},
                              {S("BUYSELL"), dtChar}},
                             {S("AUCTNO")});
    // The column order is a contract: Apply passes values by position, and Rebuild reads STATUS as
    // 2, SECCODE as 4, BUYSELL as 5, PRICE as 6 and BALANCE as 8.
    Deals = Store.CreateTable(S("NEGDEALS"),
                              {{S("DEALNO"), dtLargeint},
                               {S("DEALTIME"), dtTime},
                               {S("STATUS"), dtChar},
                               {S("SECBOARD"), dtString},
                               {S("SECCODE"), dtString},
                               {S("BUYSELL"), dtChar},
                               {S("PRICE"), dtFloat},
                               {S("QUANTITY"), dtLargeint},
                               {S("BALANCE"), dtLargeint}},
                              {S("DEALNO")});
    // Lands at index 9, behind the nine columns a new deal's row fills, so the positions used in
    // Apply stay valid.
    Deals->AddColumn({S("AUCTNO"), dtInteger, 9, QString(), cfVisible | cfClient});
    // The firm is part of the key, so several firms can stand at one price; the derived table sums
    // them into one row.
    Book = Store.CreateTable(S("NEGDEALBOOK"),
                             {{S("SECBOARD"), dtString},
                              {S("SECCODE"), dtString},
                              {S("BUYSELL"), dtChar},
                              {S("PRICE"), dtFloat},
                              {S("FIRMID"), dtString},
                              {S("QUANTITY"), dtLargeint}},
                             {S("SECBOARD"), S("SECCODE"), S("BUYSELL"), S("PRICE"), S("FIRMID")});
    Orders = Store.CreateTable(S("CBAUCTORDERS"),
                               {{S("AUCTNO"), dtInteger},
                                {S("LEVEL"), dtInteger},
                                {S("SECBOARD"), dtString},
                                {S("SECCODE"), dtString},
                                {S("BUYSELL"), dtChar},
                                {S("COUNT"), dtInteger},
                                {S("RUNNINGCOUNT"), dtInteger},
                                {S("PRICE"), dtFloat},
                                {S("QUANTITY"), dtLargeint},
                                {S("AMOUNT"), dtFloat},
                                {S("VALUE"), dtFixed},
                                {S("RUNNINGQUANTITY"), dtLargeint},
                                {S("WAPRICE"), dtFloat}},
                               {S("AUCTNO"), S("LEVEL")});
    Agg = Store.CreateTable(S("NEGDEAL_ORDERBOOK"), {{S("SECBOARD"), dtString},
                                                     {S("SECCODE"), dtString},
                                                     {S("BUYSELL"), dtChar},
                                                     {S("PRICE"), dtFloat},
                                                     {S("QUANTITY"), dtLargeint}});
    // Grids keep sorted views over both derived tables.
    new TKelView(Orders, S("AUCTNO,LEVEL"), {}, &Store);
    new TKelView(Agg, S("SECCODE,BUYSELL,PRICE"), {}, &Store);
    new TKelView(Deals, S("DEALNO"), {}, &Store);
    // The lot size of 1000 is repeated as a constant in Rebuild's amount; change both together.
    for (int i = 0; i < kBooks; ++i)
      Store.FindTable(S("SECURITIES"))->ApplyRow({S("ACBT"), Code(i), 1000.0});
    // Auction numbers start at 1 and alternate sides: a = 5 gives auction 6, SEC002, selling. Odd
    // numbers buy and even ones sell, which Rebuild relies on to get the side and code back from
    // the number.
    for (int a = 0; a < kAuctions; ++a)
      Auct->ApplyRow({a + 1, S("ACBT"), Code(a / 2), S("B"), QTime(10, 0), QTime(18, 0), S(a % 2 ? "S" : "B")});
  }

  void Apply(const TChange& c)
  {
    if (c.Deal) {
      const int sec = c.Sec;
      if (c.Insert)
        Deals->ApplyRow(
            {c.No, QTime(11, 0), S("O"), S("ACBT"), Code(sec / 2), S(sec % 2 ? "S" : "B"), c.Price, c.Qty, c.Qty});
      else if (c.Withdraw)
        Deals->ApplyRow({c.No, Unassigned(), S("W")});
      else
        Deals->ApplyRow({c.No, Unassigned(), c.Qty == 0 ? S("M") : S("O"), Unassigned(), Unassigned(), Unassigned(),
                         Unassigned(), Unassigned(), c.Qty});
    } else {
      // The price is in the key, so a change at another price is another row, not a move of this
      // one.
      const QVariantList key = {S("ACBT"), Code(c.Sec), S(c.Buy ? "B" : "S"), c.Price, QStringLiteral("F%1").arg(c.No)};
      // The script draws keys at random, so a delete may name a row that is not in the book.
      if (c.Qty == 0)
        Book->ApplyDelete(key);
      else
        Book->ApplyRow(QVariantList(key) << c.Qty);
    }
  }

  // Holds the place of a column for which a change carries no new value.
  static QVariant Unassigned() { return QVariant(); }

  // Both tables from all rows, as a straightforward tick would.
  void Rebuild()
  {
    TKelFreezeGuard freeze(&Store);
    // Both tables are cleared first: an auction that went from five levels to four would otherwise
    // keep its old fifth row.
    Orders->Empty();
    Agg->Empty();
    // Hashed lookups: ordered maps over strings spent a fifth of the build comparing them.
    QHash<std::pair<QString, QString>, int> auctions;
    Auct->ForEachRow([&](const TKelRecord& r) { auctions[{r.AsString(2), r.AsString(6)}] = r.Value(0).toInt(); });
    // Auction number to price to (deal count, summed balance); the inner map keeps the prices
    // ascending.
    std::map<int, std::map<double, std::pair<int, qint64>>> levels;
    Deals->ForEachRow([&](const TKelRecord& r) {
      const QString st = r.AsString(2);
      const qint64 bal = r.Value(8).toLongLong();
      // The status has to be tested as well as the balance, because a withdrawal sends no new
      // balance.
      if (st != QLatin1String("O") || bal <= 0)
        return;
      auto& l = levels[auctions.value({r.AsString(4), r.AsString(5)})][r.Value(6).toDouble()];
      ++l.first;
      l.second += bal;
    });
    for (auto& [no, byPrice] : levels) {
      const bool buy = no % 2 == 1;
      // Level 1 is the best price: the highest for a buying auction, hence the reversal, and the
      // lowest for a selling one.
      std::vector<std::pair<double, std::pair<int, qint64>>> v(byPrice.begin(), byPrice.end());
      if (buy)
        std::reverse(v.begin(), v.end());
      // Running count, quantity and price-weighted sum over the levels so far. With 30 at 99.75
      // and then 10 at 99.50, level 2 has a running quantity of 40, a sum of 3987.5 and an average
      // price of 99.6875. The divisor is above zero, since only positive balances were collected.
      int rc = 0;
      qint64 rq = 0;
      TFixed sum;
      for (size_t i = 0; i < v.size(); ++i) {
        const TFixed price = TFixed::FromDouble(v[i].first);
        rc += v[i].second.first;
        rq += v[i].second.second;
        sum += price * TFixed(v[i].second.second);
        const TFixed amount = TFixed(v[i].second.second) * TFixed(1000);
        Orders->ApplyRow({no, int(i) + 1, S("ACBT"), Code((no - 1) / 2), S(buy ? "B" : "S"), v[i].second.first, rc,
                          v[i].first, v[i].second.second, amount.ToDouble(),
                          FixedRoundTo(amount * price, 2, frHalfUp).ToDouble(), rq,
                          FixedDivide(sum, TFixed(rq), 5, frHalfUp).ToDouble()});
      }
    }
    QHash<std::pair<QString, QString>, std::unordered_map<double, qint64>> agg;  // (code, side) -> price -> quantity
    Book->ForEachRow([&](const TKelRecord& r) {
      agg[{r.AsString(1), r.AsString(2)}][r.Value(3).toDouble()] += r.Value(5).toLongLong();
    });
    // Built once, because S() makes a new string at each call and this loop writes one row per
    // price.
    const QString board = S("ACBT");
    for (auto it = agg.cbegin(); it != agg.cend(); ++it)
      for (const auto& [price, q] : it.value()) {
        // The table has no key, and agg holds a code, side and price just once, so rows are
        // appended with no search for an existing one.
        TKelRecord r = Agg->Append();
        r.SetValue(0, board);
        r.SetValue(1, it.key().first);
        r.SetValue(2, it.key().second);
        r.SetValue(3, price);
        r.SetValue(4, q);
        r.Post();
      }
  }
};

// Generated before any timing starts and only read afterwards, so the same changes can be replayed
// into several stores.
struct TScript
{
  std::vector<TChange> Start;
  std::vector<std::vector<TChange>> Ticks;
};

// The starting rows and the changes of every tick; deals keep about 1000
// active per auction (each new deal replaces one that matches or leaves).
TScript MakeScript(int perTick, int ticks)
{
  // The fixed seed, with braced lists evaluated left to right, gives the same script for the same
  // arguments, so the modes are measured on equal input.
  std::mt19937 rng(16);
  TScript s;
  qint64 no = 0;
  // Mirrors the deals still open, so that a match or withdrawal names a live deal and a match
  // knows the balance it reduces.
  std::vector<std::pair<qint64, qint64>> active;  // deal, balance
  std::vector<int> secOf;
  for (int a = 0; a < kAuctions; ++a)
    for (int i = 0; i < kDealsPerAuction; ++i) {
      const qint64 q = 1 + rng() % 100;
      s.Start.push_back({true, ++no, a, a % 2 == 0, PriceOf(rng), q, false, true});
      active.push_back({no, q});
    }
  // Two draws may hit the same key, so a book can start with fewer than 50 rows.
  for (int b = 0; b < kBooks; ++b)
    for (int i = 0; i < kBookRows; ++i)
      s.Start.push_back(
          {false, int(rng() % 20), b, bool(rng() % 2), PriceOf(rng), qint64(1 + rng() % 100), false, false});
  for (int t = 0; t < ticks; ++t) {
    std::vector<TChange> v;
    for (int k = 0; k < perTick; ++k) {
      if (k % 2 == 0) {
        const size_t at = rng() % active.size();
        // These are references into the vector. The push_back of a new deal may move its storage,
        // so they must not be used after it.
        auto& [deal, bal] = active[at];
        // A quarter of the deal changes are new deals, a quarter withdrawals and half matches.
        const int kind = int(rng() % 4);
        if (kind == 0) {  // a new deal
          const int a = int(rng() % kAuctions);
          const qint64 q = 1 + rng() % 100;
          v.push_back({true, ++no, a, a % 2 == 0, PriceOf(rng), q, false, true});
          active.push_back({no, q});
        } else if (kind == 1) {  // withdrawn
          v.push_back({true, deal, 0, false, 0, 0, true, false});
          // Filling the gap with the last entry makes removal constant time; the order does not
          // matter, as picks are random.
          active[at] = active.back();
          active.pop_back();
        } else {  // partly or fully matched
          // The result lies between 0 and bal - 1, so a match takes at least one: a balance of 5
          // leaves 0 to 4, a balance of 1 leaves 0.
          const qint64 left = bal - 1 - qint64(rng() % quint64(bal));
          v.push_back({true, deal, 0, false, 0, left, false, false});
          if (left == 0) {
            active[at] = active.back();
            active.pop_back();
          } else
            bal = left;
        }
      } else {
        // About one book change in four carries quantity 0, a delete.
        v.push_back({false, int(rng() % 20), int(rng() % kBooks), bool(rng() % 2), PriceOf(rng),
                     rng() % 4 == 0 ? 0 : qint64(1 + rng() % 100), false, false});
      }
    }
    s.Ticks.push_back(std::move(v));
  }
  return s;
}

// Counts rows by their key text, so two tables compare equal whatever their row order, while a
// duplicated row still shows as a difference. Rebuild writes the book in hash order, which makes
// this necessary.
template <class F> std::map<QString, int> Snapshot(TKelTable* t, F key)
{
  std::map<QString, int> m;
  t->ForEachRow([&](const TKelRecord& r) { ++m[key(r)]; });
  return m;
}

QString RowText(const TKelRecord& r)
{
  QStringList l;
  for (int i = 0; i < r.Table()->ColumnCount(); ++i)
    l << r.AsString(i);
  return l.join(QLatin1Char('|'));
}

// The measured ticks' derived work, in functions of their own so a profiler
// can take them alone (callgrind --toggle-collect), without the starting rows.
[[gnu::noinline]] void TickKept(TCXDerivedTables& derived) { derived.VexalSessionTimer(); }
[[gnu::noinline]] void TickRebuilt(TMarket& m) { m.Rebuild(); }
// The tick's changes (with the kept tables' row observers, when there are any).
[[gnu::noinline]] void TickChanges(TMarket& m, const std::vector<TChange>& tick)
{
  for (const TChange& c : tick)
    m.Apply(c);
}

// Ticks per second: 1 (10^4 changes per tick) and 10 (10^3).
void BM_Derived(benchmark::State& state, int mode)
{
  // The argument is ticks per second and must be at least 1: 1 gives 10000 changes per tick, 10
  // gives 1000.
  const int perTick = kPerSecond / int(state.range(0));
  const TScript script = MakeScript(perTick, kTicks);
  for (auto _ : state) {
    state.PauseTiming();
    auto m = std::make_unique<TMarket>();
    TCXDerivedTables derived;
    const bool incremental = mode == 1;
    // Attached before the starting rows go in, so that their notifications reach the derived
    // tables too.
    if (incremental)
      derived.CreateStorage(&m->Store);
    for (const TChange& c : script.Start)
      m->Apply(c);
    // The first full build happens here, untimed, so the measured ticks start from filled tables.
    incremental ? derived.VexalSessionTimer() : m->Rebuild();
    state.ResumeTiming();
    for (const auto& tick : script.Ticks) {
      // Timed in all three modes; subtract the BM_ChangesOnly time to get the derived work alone.
      TickChanges(*m, tick);
      if (mode == 1)
        TickKept(derived);
      else if (mode == 2)
        TickRebuilt(*m);
    }
    state.PauseTiming();
    // Released while the store it was created on still exists; the market goes next.
    derived.ReleaseStorage();
    m.reset();
    state.ResumeTiming();
  }
  state.counters["ticks"] = kTicks;
}

void BM_Incremental(benchmark::State& s) { BM_Derived(s, 1); }
void BM_Rebuild(benchmark::State& s) { BM_Derived(s, 2); }
// The changes alone, without derived tables: what both ways pay.
void BM_ChangesOnly(benchmark::State& s) { BM_Derived(s, 0); }

// The two ways end with the same tables (checked once, outside the timings).
void BM_SameTables(benchmark::State& state)
{
  const TScript script = MakeScript(kPerSecond, kTicks);
  TMarket a, b;
  TCXDerivedTables derived;
  derived.CreateStorage(&a.Store);
  for (const TChange& c : script.Start) {
    a.Apply(c);
    b.Apply(c);
  }
  // The kept tables are written at each tick, while the other market is rebuilt once at the end: a
  // rebuild depends only on the current rows, so earlier ones would not alter the result.
  for (const auto& tick : script.Ticks) {
    for (const TChange& c : tick) {
      a.Apply(c);
      b.Apply(c);
    }
    derived.VexalSessionTimer();
  }
  b.Rebuild();
  bool same = Snapshot(a.Orders, RowText) == Snapshot(b.Orders, RowText) &&
              Snapshot(a.Agg, RowText) == Snapshot(b.Agg, RowText);
  // The comparison is already done; the loop only satisfies the library, and its time means
  // nothing.
  for (auto _ : state)
    benchmark::DoNotOptimize(same);
  state.counters["equal"] = same ? 1 : 0;
  state.counters["levels"] = a.Orders->RecordCount();
  state.counters["book_rows"] = a.Agg->RecordCount();
  if (!same)
    state.SkipWithError("the derived tables differ from the full build");
}

}  // namespace

// A reported time covers ten ticks, so it stands for ten seconds of changes at Arg(1) but one
// second at Arg(10); scale before comparing the two.
BENCHMARK(BM_Incremental)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Rebuild)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChangesOnly)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SameTables)->Iterations(1);

KR_BENCHMARK_MAIN(.App = nullptr)
