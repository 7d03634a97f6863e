#pragma once

// The gateway client's market description (tables and transactions as the
// trading system describes them at login) and the store's tables built from
// it, with what the client keeps per table.

#include "krVexalMessage.h"

#include <QVector>

#include <vector>

class TKelStore;
class TKelTable;
class TQorClient;
struct TTransportSession;

// What the client keeps of one table message.
struct TQorTableState
{
  TKelTable* Table = nullptr;
  int ObserverToken = 0;
  // Row application: message field -> table column (-1: none), made again
  // when the table's column count changes.
  QVector<int> Columns;
  bool Identity = true;
  int ColumnCount = -1;
  // Live loads of the table: all, those without conditions, on-demand ones.
  int LiveLoads = 0;
  int Unfiltered = 0;
  int OnDemand = 0;
};

class TQorMarket
{
public:
  explicit TQorMarket(TQorClient& client) : fClient(client) {}

  TVexalList& Tables() { return fTables; }
  TVexalList& Transactions() { return fTransactions; }
  TVexalMessage* FindTable(const QString& name) const { return fTables.Find(name); }
  TVexalMessageEx* FindTransaction(const QString& name) const
  {
    return static_cast<TVexalMessageEx*>(fTransactions.Find(name));
  }

  // The descriptions of a login (the previous ones must be cleared).
  void Build(const TTransportSession& s);
  // The store's tables for the descriptions (made where missing), observed
  // for the table messages. sessionKey: whose market the store now holds.
  void BuildStore(TKelStore* store, const QString& sessionKey);
  bool StoreBuilt() const { return fStoreBuilt; }
  const QString& StoreSessionKey() const { return fStoreSessionKey; }
  // Stops observing the store's tables (storeAlive: the store still exists)
  // and forgets that it was built.
  void ReleaseStore(bool storeAlive);
  void Clear();

  TQorTableState* State(TVexalMessage* m);
  TKelTable* TableOf(TVexalMessage* m);

  // Flags added to every row notification of the store's tables while set
  // (the reconciliation after a reconnect).
  unsigned ExtraFlags() const { return fExtraFlags; }
  void SetExtraFlags(unsigned f) { fExtraFlags = f; }

private:
  TQorClient& fClient;
  TVexalList fTables;
  TVexalList fTransactions;
  std::vector<TQorTableState> fTableStates;  // by message id
  bool fStoreBuilt = false;
  QString fStoreSessionKey;
  unsigned fExtraFlags = 0;
};
