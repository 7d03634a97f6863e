#pragma once

// The largest order quantity the unified limit allows on the demo market, found by brute force on the reference
// evaluator fed from a store's rows (not through the terminal's builders). Header only; a suite that includes it
// links krCurrency.

#include "krRiskStoreReference.h"
#include "krUTLCalculator.h"

#include <algorithm>
#include <cmath>

namespace RiskStore {

// The largest lots of an order of one settlement account whose limit, with the commission the trading system
// charges (the amount at the price, a swap's at its base price, times the demo's order rate), stays at 0 or
// above; MAX_QTY when the central-rate bound of the quantity is reached first (the demo's USD rate 91.5).
inline int64_t DemoMaxQty(TKelStore& store, const QDate& today, const QString& firm, const QString& bankAcc,
                          const QString& board, const QString& code, char side, double price)
{
  const TAccount a = ReadAccount(store, ReadMarket(store, today), firm, bankAcc, today);
  const TKelRecord sec = store.FindTable(QStringLiteral("SECURITIES"))->FindKey({board, code});
  const bool swap = sec.AsString(QStringLiteral("INSTRTYPE")) == QLatin1String("W");
  const double lot = VarToDouble(sec.Value(QStringLiteral("LOTSIZE")));
  const double base = VarToDouble(sec.Value(QStringLiteral("BASEPRICE")));
  const double rate = std::max(swap ? 0.0 : 91.5, 1.0 * std::abs(price));
  const int64_t cap = int64_t(std::nearbyint(MAX_VALUE / rate)) / int64_t(lot);
  auto order = [&](qint64 q) {
    const double value = std::round(q * lot * (swap ? base : price) * 100) / 100;
    return std::make_pair(OrderLegs(store, board, code, side, double(q), price, 0, today),
                          std::round(value * 0.00005 * 100) / 100);
  };
  const qint64 q = LargestLots(a, order, cap);
  return q == cap ? MAX_QTY : q;
}

}  // namespace RiskStore
