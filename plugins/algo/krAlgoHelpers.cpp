/*
 * Binds two tables of one store to typed column pointers and publishes the storage that owns them.
 * A single unlocked file-level pointer holds the storage built last.
 */
#include "krAlgoHelpers.h"

namespace {
TAlgoStorage* gInstance = nullptr;
}  // namespace

TAlgoTableHelper::TAlgoTableHelper(TAlgoStorage* storage) : TNamedTableHelper(storage->Store()), fStorage(storage) {}

TAlgoOrdersTable::TAlgoOrdersTable(TAlgoStorage* storage) : TAlgoTableHelper(storage)
{
  DeclareTable(QStringLiteral("ALGOORDERS"));
  DeclareColumn(cOrderNo, QStringLiteral("ALGOORDERNO"));
  DeclareColumn(cBoard, QStringLiteral("SECBOARD"));
  DeclareColumn(cSec, QStringLiteral("SECCODE"));
  DeclareColumn(cBuySell, QStringLiteral("BUYSELL"));
  DeclareColumn(cMktLimit, QStringLiteral("MKTLIMIT"));
  DeclareColumn(cUserID, QStringLiteral("USERID"));
}

TKelRecord TAlgoOrdersTable::FindOrder(qint64 orderNo) const
{
  // The column pointer starts out null, and a null column must not reach FindBy as the key.
  if (!cOrderNo)
    return TKelRecord();
  return FindBy({cOrderNo}, {orderNo});
}

TAlgoOrderItersTable::TAlgoOrderItersTable(TAlgoStorage* storage) : TAlgoTableHelper(storage)
{
  DeclareTable(QStringLiteral("ALGOITERATIONS"));
  DeclareColumn(cOrderNo, QStringLiteral("ALGOORDERNO"));
  DeclareColumn(cIterNo, QStringLiteral("ALGOITERATIONNO"));
}

TAlgoStorage::TAlgoStorage(TKelStore* store, TDovrManager* manager, bool isAdmin)
    : fStore(store), fManager(manager), fIsAdmin(isAdmin)
{
  // The helper constructors call Store() on this unfinished object, which works because fStore is
  // already set in the initializer list.
  fAlgoOrders = MakeTableHelper<TAlgoOrdersTable>(this);
  fAlgoOrderIters = MakeTableHelper<TAlgoOrderItersTable>(this);
  gInstance = this;
}

TAlgoStorage::~TAlgoStorage()
{
  // If B is built before A is destroyed, the pointer already names B and must survive A's
  // destructor.
  if (gInstance == this)
    gInstance = nullptr;
  fAlgoOrderIters.reset();
  fAlgoOrders.reset();
}

TAlgoStorage* TAlgoStorage::Instance() { return gInstance; }

TAlgoStorage* AlgoStorage() { return gInstance; }
