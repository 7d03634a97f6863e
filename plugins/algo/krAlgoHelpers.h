#pragma once

// Typed access to the two tables of the ALGO store the package reads by code: the packets and their
// iterations. One storage per connection of the ALGO store.

#include "qwTableHelper.h"

#include <memory>

class TDovrManager;
class TAlgoStorage;

class TAlgoTableHelper : public TNamedTableHelper
{
public:
  explicit TAlgoTableHelper(TAlgoStorage* storage);
  TAlgoStorage* Storage() const { return fStorage; }

private:
  TAlgoStorage* fStorage;
};

class TAlgoOrdersTable : public TAlgoTableHelper
{
public:
  explicit TAlgoOrdersTable(TAlgoStorage* storage);
  // The packet of that number (invalid when none).
  TKelRecord FindOrder(qint64 orderNo) const;

  TKelColumn *cOrderNo = nullptr, *cBoard = nullptr, *cSec = nullptr, *cBuySell = nullptr, *cMktLimit = nullptr,
             *cUserID = nullptr;
};

class TAlgoOrderItersTable : public TAlgoTableHelper
{
public:
  explicit TAlgoOrderItersTable(TAlgoStorage* storage);
  TKelColumn *cOrderNo = nullptr, *cIterNo = nullptr;
};

class TAlgoStorage
{
public:
  TAlgoStorage(TKelStore* store, TDovrManager* manager, bool isAdmin);
  ~TAlgoStorage();
  TAlgoStorage(const TAlgoStorage&) = delete;
  TAlgoStorage& operator=(const TAlgoStorage&) = delete;

  static TAlgoStorage* Instance();
  TKelStore* Store() const { return fStore; }
  TDovrManager* Manager() const { return fManager; }
  bool IsAdmin() const { return fIsAdmin; }
  TAlgoOrdersTable* AlgoOrders() const { return fAlgoOrders.get(); }
  TAlgoOrderItersTable* AlgoOrderIters() const { return fAlgoOrderIters.get(); }

private:
  TKelStore* fStore;
  TDovrManager* fManager;
  bool fIsAdmin;
  std::unique_ptr<TAlgoOrdersTable> fAlgoOrders;
  std::unique_ptr<TAlgoOrderItersTable> fAlgoOrderIters;
};

// The storage of the live ALGO connection (null while there is none).
TAlgoStorage* AlgoStorage();
