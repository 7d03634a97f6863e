/*
 * Generates a market, its domain and a book from two sizes and a seed, then replays the book into
 * a new calculator on each call of Build(). The constructor fills the market first, builds the
 * domain from it and then draws holdings and orders from the same random stream. The calculators
 * share the one domain the firm owns, so the firm has to outlive them.
 */
#pragma once

// A realistic firm for the engine: 40 assets (the base currency, 9 currencies,
// 30 securities) with 4-level price ladders and 12 indicative dates of 3
// levels, 8 spread groups in a 3-level tree, 10 product spreads (EUR/USD
// among them), 3 trading accounts, and a book of holdings and open orders of
// any size. Shared by the rewind test and the benchmark.

#include "riskReference.h"

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace RiskReference {

// Orders use the first three entries; dated holdings index with % 12, so a change of length has to
// reach that expression too.
inline constexpr int kFirmDays[] = {1, 2, 3, 5, 7, 10, 14, 21, 30, 60, 90, 180};

struct RealisticFirm
{
  Market market;
  Book book;
  std::vector<QString> codes;  // every asset but the base currency
  QString accounts[3] = {"ACC1", "ACC2", "ACC3"};
  std::unique_ptr<TRMDomain> domain;

  RealisticFirm(int aHoldings, int aOrders, unsigned aSeed = 7)
  {
    const double open = MAX_MONEY_VALUE;
    std::mt19937 rng(aSeed);
    // One generator feeds every draw, so an added or reordered call shifts the later figures for
    // the same seed.
    auto u = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    market.groups = {{"ROOT", 5, ""},      {"FX", 8, "ROOT"},   {"EQ", 10, "ROOT"}, {"BD", 6, "ROOT"},
                     {"FX_MAJ", 12, "FX"}, {"FX_MIN", 9, "FX"}, {"EQ_A", 15, "EQ"}, {"EQ_B", 11, "EQ"}};
    market.assets.push_back({BASE_CURR, 'C', 1, true, 100, "", {}, {}, 1});
    const char* currencies[] = {"USD", "EUR", "CNY", "GBP", "HKD", "CHF", "JPY", "TRY", "KZT"};
    for (int i = 0; i < 39; ++i) {
      const bool fx = i < 9;
      AssetSpec a;
      a.code = fx ? QString::fromLatin1(currencies[i]) : QStringLiteral("SEC%1").arg(i, 2, 10, QLatin1Char('0'));
      a.type = fx ? 'C' : 'S';
      a.central = fx ? u(1, 120) : u(5, 500);
      a.collateral = i % 7 != 3;
      a.percent = i % 5 == 2 ? 80 : 100;
      a.group = fx ? (i < 3 ? "FX_MAJ" : "FX_MIN") : (i % 3 == 0 ? "EQ_A" : i % 3 == 1 ? "EQ_B" : "BD");
      const double c = a.central;
      a.price = {{1000, c * 0.97, c, c * 1.03},
                 {5000, c * 0.94, c, c * 1.06},
                 {20000, c * 0.9, c, c * 1.1},
                 {open, c * 0.85, c, c * 1.15}};
      for (int d : kFirmDays) {
        // Five percent a year on the central price: a central of 100 and 30 days give about 0.411,
        // and the first level spans 0.329 to 0.493.
        const double base = c * 0.05 * d / 365;
        a.percent_[d] = {{2000, base * 0.8, base, base * 1.2},
                         {10000, base * 0.6, base, base * 1.4},
                         {open, base * 0.4, base, base * 1.6}};
      }
      market.assets.push_back(a);
      codes.push_back(a.code);
    }
    domain = market.BuildDomain();
    // Pairs neighbours in codes, from USD/EUR at 0.05 to KZT/SEC09 at 0.13.
    for (int i = 0; i < 9; ++i)
      domain->ProductSpreads().Add(codes[size_t(i)], codes[size_t(i + 1)], 0.05 + 0.01 * i);
    domain->ProductSpreads().Add("EUR", "USD", market.eurUsdSpread);

    for (int h = 0; h < aHoldings; ++h) {
      const QString& acc = accounts[h % 3];
      const QString& code = codes[size_t(h % 39)];
      // As 39 is odd, an asset changes form each round: USD is collateral at h = 0 and a trade
      // with shift 5 at h = 39. As 39 is a multiple of 3, an asset keeps the same acc throughout.
      if (h % 2 == 0) {
        const bool currency = market.Asset(code).type == 'C';
        book.collateral[{currency ? QStringLiteral("DEFAULT") : acc, code}] += std::round(u(100, 5000));
      } else {
        book.trades.push_back({acc, code, kFirmDays[h % 12], std::round(u(-3000, 3000))});
      }
    }
    for (int o = 0; o < aOrders; ++o) {
      Book::OrderItem x;
      x.account = accounts[o % 3];
      x.subject = codes[size_t(o % 39)];
      x.payment = BASE_CURR;
      x.shift = kFirmDays[o % 3];
      x.units = std::round(u(-500, 500));
      if (x.units == 0)
        x.units = 1;
      // Opposite in sign to the units: 100 units at a central of 50 and a factor of 1.01 give
      // -5050.
      x.money = -x.units * market.Asset(x.subject).central * u(0.98, 1.02);
      x.cc = o % 4 != 0;
      book.orders.push_back(x);
    }
  }

  static TRMOperation OrderOp(const Book::OrderItem& o)
  {
    return TRMOperation::RegisterOrder(o.account, o.cc ? OptionSet(opCentralClearing) : TRMOptions(0), o.subject,
                                       o.payment, o.shift, 'D', o.units, o.money);
  }

  std::unique_ptr<TRMCalculator> Build() const
  {
    auto calc = std::make_unique<TRMCalculator>(domain.get(), "F", "B");
    for (const auto& [key, units] : book.collateral)
      calc->AddCollateral(key.first, key.second, units);
    for (const auto& t : book.trades)
      calc->AlterPosition(t.account, t.asset, t.shift, t.units, 'D');
    TRMTransaction tr;
    for (const auto& o : book.orders) {
      // Without this, the operations of earlier orders would be handled again with each new one.
      tr.Clear();
      tr.Add(OrderOp(o));
      calc->HandleTransaction(tr);
    }
    return calc;
  }
};

}  // namespace RiskReference
