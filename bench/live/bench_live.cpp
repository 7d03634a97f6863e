// The live unified limit on the realistic firm of bench/risk, put into the
// store as the trading system's rows (assets, ladders, holdings, deposits,
// limits and 2,000 open orders): the largest-quantity search of the order
// dialogs on the live calculator against building everything from the store
// and searching; one streamed RM_POSN row and one ORDERS row applied to the
// live calculator against a full build; heap allocations per search step.

#include "cuLiveLimit.h"
#include "cuPositionsModule.h"
#include "krAllocationCounter.h"
#include "krBenchMain.h"
#include "krLivePositions.h"
#include "riskFirm.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <new>

namespace {

using namespace RiskReference;

const QString kFirm = QStringLiteral("MB0001"), kBank = QStringLiteral("MB0001BA1");
const QDate kToday(2024, 3, 15);

class TLiveBench : public TLivePositions
{
public:
  TLiveBench()
  {
    if (!Connect(QStringLiteral("ADM")))
      qFatal("no session");
    LoadTables();
    UseForModules();
    Fill(Firm(300, 2000));
    StartModule({bkStoreCreated, bkRelations});
  }

  quint32 fRmRow = kInvalidRowId;
  qint64 fOrderNo = 0;

private:
  void Fill(const Firm& firm)
  {
    for (const char* t :
         {"ASSETS", "RM_PRICERANGE", "RM_INDICATIVE", "RM_PRODUCT_SPREAD", "POSITIONS", "RM_POSN", "ORDERS", "POSTYPE"})
      Table(t)->Empty();
    for (const auto& g : firm.market.groups)
      Put("ASSETS", {g.code}, {{"ASSETTYPE", "K"}, {"RC", g.percent}, {"DECIMALS", 2}, {"GROUPASSET", g.parent}});
    for (const auto& a : firm.market.assets) {
      Put("ASSETS", {a.code},
          {{"ASSETTYPE", QString(QChar::fromLatin1(a.type))},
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
      Put("ASSETS", {s->Asset1 + QLatin1Char('_') + s->Asset2},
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

TLiveBench& Bench()
{
  static TLiveBench bench;
  return bench;
}

void MaxQty(benchmark::State& state, const char* sec, char side, double price, bool live)
{
  TLiveBench& b = Bench();
  b.module->SetLiveLimit(live);
  auto order = b.Order(sec, side, price);
  int64_t q = 0;
  b.module->CalculateMaxOrderQty(nullptr, *order, q);  // the live calculator is built here, once
  for (auto _ : state) {
    if (!b.module->CalculateMaxOrderQty(nullptr, *order, q))
      state.SkipWithError("no answer");
    benchmark::DoNotOptimize(q);
  }
  state.counters["lots"] = double(q);
  b.module->SetLiveLimit(true);
}

void BM_LiveMaxQtySpot(benchmark::State& s) { MaxQty(s, "USD000UTSTOM", 'B', 91.5, true); }
void BM_BuildAndMaxQtySpot(benchmark::State& s) { MaxQty(s, "USD000UTSTOM", 'B', 91.5, false); }
void BM_LiveMaxQtySwap(benchmark::State& s) { MaxQty(s, "USD000TODTOM", 'B', 0.015, true); }
void BM_BuildAndMaxQtySwap(benchmark::State& s) { MaxQty(s, "USD000TODTOM", 'B', 0.015, false); }
void BM_LiveMaxQtySwapSell(benchmark::State& s) { MaxQty(s, "USD000TODTOM", 'S', 0.015, true); }
void BM_BuildAndMaxQtySwapSell(benchmark::State& s) { MaxQty(s, "USD000TODTOM", 'S', 0.015, false); }

// One streamed row, then the limit read; with rebuild, the calculator is
// built from the store again as a provider made per answer would.
void StreamRow(benchmark::State& state, bool order, bool rebuild)
{
  TLiveBench& b = Bench();
  TUTLProvider* p = nullptr;
  b.module->Live()->Calculator(kFirm, kBank, p);
  TKelTable* t = b.Table(order ? "ORDERS" : "RM_POSN");
  const quint32 row = order ? t->FindKeyId({qint64(1)}) : b.fRmRow;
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

void BM_LiveRmPosnRow(benchmark::State& s) { StreamRow(s, false, false); }
void BM_RebuildAfterRmPosnRow(benchmark::State& s) { StreamRow(s, false, true); }
void BM_LiveOrdersRow(benchmark::State& s) { StreamRow(s, true, false); }
void BM_RebuildAfterOrdersRow(benchmark::State& s) { StreamRow(s, true, true); }

// Heap allocations of one search step (a probe in, the limit, the probe
// out) and of a whole search, on the live calculator.
void BM_LiveSearchAllocations(benchmark::State& state)
{
  TLiveBench& b = Bench();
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

}  // namespace

BENCHMARK(BM_LiveMaxQtySpot)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildAndMaxQtySpot)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveMaxQtySwap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildAndMaxQtySwap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveMaxQtySwapSell)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildAndMaxQtySwapSell)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveRmPosnRow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RebuildAfterRmPosnRow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveOrdersRow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RebuildAfterOrdersRow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveSearchAllocations)->Unit(benchmark::kMicrosecond);

KR_BENCHMARK_MAIN_WITH_QT()
