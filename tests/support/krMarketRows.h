#pragma once

// Rows a test adds to the simulator's market before the session starts (inside a TTestMarket adjustment).

#include "tradesim/tsMarket.h"
#include "tradesim/tsTypes.h"

#include <QVariantMap>

// A row of the market's table, the values given as text, the others null.
inline void AddMarketRow(tradesim::Market& m, const char* tableName, const QVariantMap& values)
{
  for (tradesim::Table& t : m.tables) {
    if (t.desc().name != QLatin1String(tableName))
      continue;
    tradesim::Row row;
    for (const tradesim::FieldDesc& f : t.desc().fields) {
      QVariant v;
      tradesim::convertValue(values.value(f.name), f.type, &v);
      row << v;
    }
    t.insert(row);
  }
}
