// The live unified limit on the realistic firm of bench/risk, put into the
// store as the trading system's rows (assets, ladders, holdings, deposits,
// limits and 2,000 open orders): the largest-quantity search of the order
// dialogs on the live calculator against building everything from the store
// and searching; one streamed RM_POSN row and one ORDERS row applied to the
// live calculator against a full build; heap allocations per search step.
// The same firm also on the demo market and on the generated one ten times
// its size (/demo, /10x; krBenchMarket.h), logged in as the administrator:
// the firm's book is the fixture's, the rest of the store the market's.

#include "cuLiveLimit.h"
#include "cuPositionsModule.h"
#include "krAllocationCounter.h"
#include "krBenchMain.h"
#include "krBenchMarket.h"
#include "krDialogService.h"
#include "krLivePositions.h"
#include "riskFirm.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>

namespace {

using namespace RiskReference;

const QString kFirm = QStringLiteral("MB0001"), kBank = QStringLiteral("MB0001BA1");
const QDate kToday(2024, 3, 15);

class TLiveBench : public TLivePositions
{
public:
  // marketFile: the small market of the positions tests, else the demo's (empty) or another.
  explicit TLiveBench(const QString& marketFile)
      : TLivePositions(marketFile.isEmpty() ? QStringLiteral("demo.xml") : marketFile)
  {
    const bool small = marketFile == LiveMarketFile();
    if (!(small ? Connect(QStringLiteral("ADM")) : Connect(QStringLiteral("ADMIN"), QStringLiteral("admin-demo"))))
      qFatal("no session");
    LoadTables();
    UseForModules();
    Fill(RealisticFirm(300, 2000));
    StartModule({bkStoreCreated, bkRelations});
  }

  quint32 fRmRow = kInvalidRowId;
  qint64 fOrderNo = 0, fFirstOrderNo = 1;

private:
  // The rows naming the firm or its bank account in any firm or account column (its own and its counterparty's).
  static void RemoveFirmRows(TKelTable* table)
  {
    QList<int> columns;
    for (int c = 0; c < table->ColumnCount(); ++c) {
      const QString name = table->Column(c)->Name();
      if (name.endsWith(QLatin1String("FIRMID")) || name.endsWith(QLatin1String("BANKACCID")))
        columns << c;
    }
    QList<quint32> rows;
    table->ForEachRow([&](const TKelRecord& r) {
      for (int c : std::as_const(columns))
        if (const QString v = r.AsString(c); v == kFirm || v == kBank) {
          rows << r.RowId();
          return;
        }
    });
    for (quint32 id : std::as_const(rows))
      table->Delete(id);
  }

  // An asset, also into the risk parameters' table where the market has one (the module reads that one first).
  void PutAsset(const QVariantList& key, const QVariantMap& values)
  {
    Put("ASSETS", key, values);
    if (session.Store().FindTable(QStringLiteral("RISK_ASSETS")))
      Put("RISK_ASSETS", key, values);
  }

  void Fill(const RealisticFirm& firm)
  {
    // The fixture's market of assets and the firm's holdings replace the market's; the firm's own rows of what
    // else its figures read go (other firms' stay: on a larger market the store stays as large).
    for (const char* t : {"ASSETS", "RISK_ASSETS", "RM_PRICERANGE", "RM_INDICATIVE", "RM_PRODUCT_SPREAD", "POSITIONS",
                          "RM_POSN", "POSTYPE", "RM_TRDACC", "RM_TRDACC_PRICERANGE", "RM_FULLCOVERED_RANGE", "GCPOOL",
                          "GCPOOLASSET", "BENCHMARKS"})
      if (TKelTable* table = session.Store().FindTable(QLatin1String(t)))
        table->Empty();
    for (const char* t : {"ORDERS", "TRADES", "NEGDEALS", "SECTRANSFERS", "RM_HOLD", "ACCOUNT_BALANCE",
                          "RM_PRICERANGE_FIRM", "BANKACC_FULLCOVERED_LIMITS"})
      if (TKelTable* table = session.Store().FindTable(QLatin1String(t)))
        RemoveFirmRows(table);
    // The firm's orders are numbered after the market's.
    Table("ORDERS")->ForEachRow(
        [&](const TKelRecord& r) { fOrderNo = std::max(fOrderNo, r.Value(QStringLiteral("ORDERNO")).toLongLong()); });
    fFirstOrderNo = fOrderNo + 1;
    for (const auto& g : firm.market.groups)
      PutAsset({g.code}, {{"ASSETTYPE", "K"}, {"RC", g.percent}, {"DECIMALS", 2}, {"GROUPASSET", g.parent}});
    for (const auto& a : firm.market.assets) {
      PutAsset({a.code}, {{"ASSETTYPE", QString(QChar::fromLatin1(a.type))},
                          {"DECIMALS", 2},
                          {"RCRUB", a.central},
                          {"RC", a.central},
                          {"COLLATERAL", a.collateral ? "Y" : "N"},
                          {"COLLATERALPERCENT", a.percent},
                          {"GROUPASSET", a.group},
                          {"FACEVALUE", 1.0},
                          {"COVEREDSELL", "Y"}});
      Put("POSTYPE", {a.code, "D"}, {{"POSITIONTAG", "EQTV"}});
      int level = 1;
      for (const auto& l : a.price)
        Put("RM_PRICERANGE", {a.code, level++},
            {{"LIMITEND", l.limit}, {"RTL_RUB", l.low}, {"RCRUB", l.central}, {"RTH_RUB", l.high}});
      for (const auto& [days, levels] : a.percent_) {
        int n = 1;
        for (const auto& l : levels)
          Put("RM_INDICATIVE", {a.code, kToday.addDays(days), n++},
              {{"LIMITEND", l.limit}, {"LRATE_RUB", l.low}, {"CRATE_RUB", l.central}, {"HRATE_RUB", l.high}});
      }
    }
    for (int i = 0; i < firm.domain->ProductSpreads().Count(); ++i) {
      const TRMProductSpread* s = firm.domain->ProductSpreads().GetItem(i);
      Put("RM_PRODUCT_SPREAD", {s->Asset1, s->Asset2}, {{"COEF", s->Discount}});
      PutAsset({s->Asset1 + QLatin1Char('_') + s->Asset2},
               {{"ASSETTYPE", "L"}, {"RC", s->Discount * 100}, {"DECIMALS", 2}});
    }
    // Deposits by asset; dated holdings by asset and day.
    std::map<QString, double> deposits;
    for (const auto& [key, units] : firm.book.collateral)
      deposits[key.second] += units;
    deposits[BASE_CURR] += 5e8;
    for (const auto& [asset, units] : deposits)
      Put("POSITIONS", {kFirm, asset, "EQTV", kBank},
          {{"POSNGROUP", "D"}, {"CURRENTPOS", units}, {"PLANNEDPOS", units}, {"OPENBAL", units}});
    Put("POSITIONS", {kFirm, BASE_CURR, "UTSL", kBank},
        {{"POSNGROUP", "L"}, {"CURRENTPOS", 0}, {"PLANNEDPOS", 0}, {"LIMIT1", 0}, {"LIMIT1SET", "Y"}});
    std::map<std::pair<QString, int>, double> dated;
    for (const auto& t : firm.book.trades)
      dated[{t.asset, t.shift}] += t.units;
    for (const auto& [key, units] : dated)
      fRmRow = Put("RM_POSN", {kFirm, kBank, key.first, kToday.addDays(key.second), "D"},
                   {{"VALUE", units}, {"DEBITBALANCE", 0}, {"CREDITBALANCE", 0}});
    // One security per asset and settle day for the open orders.
    for (const auto& o : firm.book.orders) {
      const QString sec = QStringLiteral("%1_T%2").arg(o.subject).arg(o.shift);
      if (!Table("SECURITIES")->FindKey({"CETS", sec}).IsValid())
        Put("SECURITIES", {"CETS", sec},
            {{"ASSET", o.subject},
             {"FACEUNIT", o.subject},
             {"CURRENCYID", BASE_CURR},
             {"INSTRTYPE", "C"},
             {"LOTSIZE_INT", 1},
             {"LOTDIVIDER", 1},
             {"SETTLECODE", QStringLiteral("T%1").arg(o.shift)},
             {"SETTLEDATE1", kToday.addDays(o.shift)},
             {"QUOTEBASIS", "1"}});
      const double qty = std::abs(o.units);
      Put("ORDERS", {++fOrderNo},
          {{"STATUS", "O"},
           {"SECBOARD", "CETS"},
           {"SECCODE", sec},
           {"BUYSELL", o.units > 0 ? "B" : "S"},
           {"PRICE", std::abs(o.money / o.units)},
           {"QUANTITY", qty},
           {"BALANCE", qty},
           {"FIRMID", kFirm},
           {"ACCOUNT", "MB0001TA1"},
           {"BANKACCID", kBank},
           {"MKTLIMIT", "L"}});
    }
  }
};

// One fixture at a time (the modules reach one session): a market's cases run together. Gone before the
// application is.
std::unique_ptr<TLiveBench> gBench;
QString gBenchMarket;

TLiveBench& Bench(const QString& marketFile)
{
  if (!gBench || gBenchMarket != marketFile) {
    gBench.reset();
    gBenchMarket = marketFile;
    gBench = std::make_unique<TLiveBench>(marketFile);
  }
  return *gBench;
}

void MaxQty(benchmark::State& state, const QString& market, const char* sec, char side, double price, bool live)
{
  TLiveBench& b = Bench(market);
  b.module->SetLiveLimit(live);
  auto order = b.Order(sec, side, price);
  int64_t q = 0;
  // The live calculator is built here, once; a refusal (data the firm lacks) is shown as a box.
  TScriptedDialogService prompts;
  SetDialogService(&prompts);
  const bool answered = b.module->CalculateMaxOrderQty(nullptr, *order, q);
  SetDialogService(nullptr);
  if (!answered) {
    QString why;
    for (const TPromptRecord& p : prompts.Prompts())
      why += QLatin1Char(' ') + p.Text + QLatin1Char(' ') + p.Detail;
    const std::string text = ("no answer:" + why).toStdString();
    state.SkipWithError(text.c_str());
    b.module->SetLiveLimit(true);
    return;
  }
  for (auto _ : state) {
    if (!b.module->CalculateMaxOrderQty(nullptr, *order, q))
      state.SkipWithError("no answer");
    benchmark::DoNotOptimize(q);
  }
  state.counters["lots"] = double(q);
  b.module->SetLiveLimit(true);
}

using TMarket = const QString&;
void BM_LiveMaxQtySpot(benchmark::State& s, TMarket m) { MaxQty(s, m, "USD000UTSTOM", 'B', 91.5, true); }
void BM_BuildAndMaxQtySpot(benchmark::State& s, TMarket m) { MaxQty(s, m, "USD000UTSTOM", 'B', 91.5, false); }
void BM_LiveMaxQtySwap(benchmark::State& s, TMarket m) { MaxQty(s, m, "USD000TODTOM", 'B', 0.015, true); }
void BM_BuildAndMaxQtySwap(benchmark::State& s, TMarket m) { MaxQty(s, m, "USD000TODTOM", 'B', 0.015, false); }
void BM_LiveMaxQtySwapSell(benchmark::State& s, TMarket m) { MaxQty(s, m, "USD000TODTOM", 'S', 0.015, true); }
void BM_BuildAndMaxQtySwapSell(benchmark::State& s, TMarket m) { MaxQty(s, m, "USD000TODTOM", 'S', 0.015, false); }

// One streamed row, then the limit read; with rebuild, the calculator is
// built from the store again as a provider made per answer would.
void StreamRow(benchmark::State& state, TMarket market, bool order, bool rebuild)
{
  TLiveBench& b = Bench(market);
  TUTLProvider* p = nullptr;
  b.module->Live()->Calculator(kFirm, kBank, p);
  TKelTable* t = b.Table(order ? "ORDERS" : "RM_POSN");
  const quint32 row = order ? t->FindKeyId({b.fFirstOrderNo}) : b.fRmRow;
  const int column = t->ColumnIndex(QLatin1String(order ? "BALANCE" : "VALUE"));
  const QVariant original = t->Record(row).Value(column);
  const double base = original.toDouble();
  int i = 0;
  for (auto _ : state) {
    TKelRecord r = t->Edit(row);
    r.SetValue(column, base + (++i % 2 ? 1 : 0) * (order ? 3 : 1000));
    r.Post();
    if (rebuild)
      b.module->Live()->Invalidate();
    benchmark::DoNotOptimize(b.module->Live()->Calculator(kFirm, kBank, p)->Calculate(false));
  }
  TKelRecord r = t->Edit(row);
  r.SetValue(column, original);
  r.Post();
}

void BM_LiveRmPosnRow(benchmark::State& s, TMarket m) { StreamRow(s, m, false, false); }
void BM_RebuildAfterRmPosnRow(benchmark::State& s, TMarket m) { StreamRow(s, m, false, true); }
void BM_LiveOrdersRow(benchmark::State& s, TMarket m) { StreamRow(s, m, true, false); }
void BM_RebuildAfterOrdersRow(benchmark::State& s, TMarket m) { StreamRow(s, m, true, true); }

// Heap allocations of one search step (a probe in, the limit, the probe
// out) and of a whole search, on the live calculator.
void BM_LiveSearchAllocations(benchmark::State& state, TMarket market)
{
  TLiveBench& b = Bench(market);
  TUTLProvider* p = nullptr;
  TRMCalculator* c = b.module->Live()->Calculator(kFirm, kBank, p);
  auto order = b.Order("USD000TODTOM", 'S', 0.015);
  TRMOrderHandler* h = p->Handler();
  h->CalculateMaxQty(c, *order, 0.015);  // first use of the probe's places
  long long steps = 0, stepAllocs = 0, searches = 0, searchAllocs = 0;
  for (auto _ : state) {
    order->Qty = 1000 + steps % 7;
    const long long a0 = gAllocations;
    h->AlterOrder(c, uamAppend, *order);
    benchmark::DoNotOptimize(c->Calculate(true));
    h->AlterOrder(c, uamRewind, *order);
    stepAllocs += gAllocations - a0;
    ++steps;
    const long long a1 = gAllocations;
    benchmark::DoNotOptimize(h->CalculateMaxQty(c, *order, 0.015));
    searchAllocs += gAllocations - a1;
    ++searches;
  }
  state.counters["allocs_per_step"] = double(stepAllocs) / double(steps);
  state.counters["allocs_per_search"] = double(searchAllocs) / double(searches);
}

const std::initializer_list<TBenchMarketCase> kCases = {{"BM_LiveMaxQtySpot", BM_LiveMaxQtySpot},
                                                        {"BM_BuildAndMaxQtySpot", BM_BuildAndMaxQtySpot},
                                                        {"BM_LiveMaxQtySwap", BM_LiveMaxQtySwap},
                                                        {"BM_BuildAndMaxQtySwap", BM_BuildAndMaxQtySwap},
                                                        {"BM_LiveMaxQtySwapSell", BM_LiveMaxQtySwapSell},
                                                        {"BM_BuildAndMaxQtySwapSell", BM_BuildAndMaxQtySwapSell},
                                                        {"BM_LiveRmPosnRow", BM_LiveRmPosnRow},
                                                        {"BM_RebuildAfterRmPosnRow", BM_RebuildAfterRmPosnRow},
                                                        {"BM_LiveOrdersRow", BM_LiveOrdersRow},
                                                        {"BM_RebuildAfterOrdersRow", BM_RebuildAfterOrdersRow},
                                                        {"BM_LiveSearchAllocations", BM_LiveSearchAllocations}};

// The small market's cases under their own names, then the demo's and the ten-times market's.
[[maybe_unused]] const bool kRegistered = [] {
  for (const TBenchMarketCase& c : kCases)
    benchmark::RegisterBenchmark(c.Name, [run = c.Run](benchmark::State& state) {
      run(state, TLivePositions::LiveMarketFile());
    })->Unit(c.Unit);
  RegisterOnEachMarket(kCases);
  return true;
}();

}  // namespace

KR_BENCHMARK_MAIN(.After = [] { gBench.reset(); })
