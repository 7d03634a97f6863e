#pragma once

// The market's trades table (ALL_TRADES) as the chart reads it, in a store of a test or benchmark's own.

#include "qwData.h"

#include <QTime>

inline TKelTable* CreateTradesTable(TKelStore& store)
{
  return store.CreateTable(QStringLiteral("ALL_TRADES"),
                           {{"TRADENO", dtLargeint},
                            {"SECBOARD", dtString},
                            {"SECCODE", dtString},
                            {"TRADETIME", dtTime},
                            {"PRICE", dtFloat},
                            {"QUANTITY", dtLargeint}},
                           {"TRADENO"});
}

// One trade of board CETS streamed into the table.
inline void PutTrade(TKelTable* trades, qint64 no, const QString& code, const QTime& time, double price, qint64 qty)
{
  trades->ApplyRow({no, QStringLiteral("CETS"), code, time, price, qty});
}
