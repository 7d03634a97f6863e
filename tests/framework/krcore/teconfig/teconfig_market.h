/*
 * Turns the tables and transactions of a market file into message descriptions and matching store
 * tables, optionally applies configuration resources to them, and then fills in the rows. All the
 * work is done in the constructor, so a test gets a finished session and reads its members. The
 * order is fixed: descriptions, configuration, rows.
 */
#pragma once

// A session's descriptions and store built straight from a market file, as
// the gateway client builds them at logon, with the configuration applied
// before the market's starting rows arrive.

#include "krTEConfigSession.h"
#include "krTestSession.h"
#include "krTransportEmbedded.h"
#include "krVexalMessage.h"
#include "qwData.h"
#include "teconfig_print.h"
#include "tradesim/tsMarket.h"

#include <memory>

struct TTEMarketSession
{
  TVexalList Tables;
  TVexalList Transactions;
  std::unique_ptr<TKelStore> Store = std::make_unique<TKelStore>(QStringLiteral("TE"));
  // Stays default-constructed when no resources are given.
  TTESessionApplyResult Result;

  // resources empty: no configuration.
  explicit TTEMarketSession(const QString& market, const QStringList& resources = TEDefaultPaths(),
                            const TTEApplyOptions& options = {})
  {
    const tradesim::Market m = tradesim::Market::load(TTestMarket::MarketPath(market));
    // One counter runs through tables and then transactions, so no id occurs in both lists.
    int id = 1;
    for (const tradesim::Table& t : m.tables) {
      auto msg = std::make_unique<TVexalMessage>(id++, t.desc().name);
      QList<TKelColumnDef> cols;
      for (const tradesim::FieldDesc& f : t.desc().fields) {
        const int type = TTransportEmbedded::DataTypeOf(f.type, f.length);
        msg->AddField(TVexalField(f.name, type, f.length, f.key ? vfKey : 0u));
        cols << TKelColumnDef(f.name, type, f.length, QString(), cfVisible | (f.key ? cfKey : 0u));
      }
      // Must come before the move below, as the key fields are read from the message.
      Store->CreateTable(t.desc().name, cols, msg->KeyFields());
      Tables.Add(std::move(msg));
    }
    for (const tradesim::TransactionDesc& t : m.transactions) {
      auto msg = std::make_unique<TVexalMessageEx>(id++, t.name);
      for (const tradesim::ParamDesc& p : t.params)
        msg->AddField(TVexalField(p.name, TTransportEmbedded::DataTypeOf(p.type, 0), 0, p.required ? vfRequired : 0u));
      Transactions.Add(std::move(msg));
    }
    if (!resources.isEmpty())
      Result = TEApplyConfiguration(resources, Tables, Transactions, *Store, options);
    for (const tradesim::Table& t : m.tables) {
      TKelTable* table = Store->FindTable(t.desc().name);
      for (const tradesim::Row& r : t.rows()) {
        QVariantList values;
        for (const QVariant& v : r)
          values << TTransportEmbedded::FromServer(v);
        // Values are matched by position, so they have to keep the field order the columns were
        // created in.
        table->ApplyRow(values);
      }
    }
  }

  static QStringList TEDefaultPaths()
  {
    return {QStringLiteral(":/krCurrency/TECONFIGURATION05"), QStringLiteral(":/krCurrency/TECONFIGURATION10")};
  }

  TKelTable* Table(const char* name) const { return Store->FindTable(QLatin1String(name)); }
};
