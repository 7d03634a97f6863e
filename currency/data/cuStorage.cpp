/*
 * Keeps two table helpers, one over FIRMS and one over the auction table, in step with the main
 * store's life. A broadcast passes first to the base class and the derived tables; then
 * bkStoreCreated builds the helpers and bkStoreReleased frees them. Both queries scan a table's
 * default view row by row and come back empty when the helper has no table. The latest storage
 * constructed is the one Instance() returns, through gStorage.
 */
#include "cuStorage.h"

#include "krConsts.h"
#include "krDovrManager.h"

#include <QSet>

namespace {
TCXStorage* gStorage = nullptr;

TKelStore* StoreOf(TCXStorage* storage)
{
  return storage && storage->DovrManager() ? storage->DovrManager()->GetMainStore() : nullptr;
}

template <class T> std::unique_ptr<T> MakeOrSkip(TCXStorage* storage)
{
  // An EKelError becomes a logged null pointer here, so a helper that cannot be built does not
  // keep CreateStorage from building the other.
  try {
    return MakeTableHelper<T>(storage);
  } catch (const EKelError& e) {
    LogOnce(QStringLiteral("Derived tables: %1").arg(e.Message()));
    return nullptr;
  }
}
}  // namespace

TCXFirms::TCXFirms(TCXStorage* storage) : TCXKelTableHelper(StoreOf(storage))
{
  DeclareTable(QStringLiteral("FIRMS"));
  DeclareColumn(cFirmID, QStringLiteral("FIRMID"));
  DeclareColumn(cFirmName, QStringLiteral("FIRMNAME"));
  DeclareColumn(cFirmType, QStringLiteral("TYPE"));
  DeclareColumn(cExchange, QStringLiteral("EXCHANGE"));
  DeclareColumn(cFirmCode, QStringLiteral("FIRMCODE"));
}

void TCXFirms::GetPseudoFirms(QStringList& list) const
{
  list.clear();
  if (!Table())
    return;
  TKelView* v = Table()->DefaultView();
  for (int i = 0; i < v->Count(); ++i) {
    const TKelRecord r = v->Record(i);
    // One shared bit is enough: TYPE 0x2001 & 0x6000 gives 0x2000 and the firm is listed, while
    // TYPE 0x0001 gives 0 and it is passed over.
    if (quint32(r.Value(cFirmType).toLongLong()) & DefaultCpFirmTypeNotMask)
      list << r.AsString(cFirmID->Index());
  }
}

TCXAuctStats::TCXAuctStats(TCXStorage* storage) : TCXAuctStatsTable(StoreOf(storage)) {}

int TCXAuctStats::GetActiveAuction(const TKelRecord& row, QChar& direction, double& maxVolume) const
{
  // Both outputs are reset before the first early return, so a result of 0 comes with a null side
  // and zero volume.
  direction = QChar(0);
  maxVolume = 0;
  if (!row.IsValid() || !cAuctNo || !cStatus || !Table())
    return 0;
  TKelTable* src = row.Table();
  const int b = src->ColumnIndex(QStringLiteral("SECBOARD")), c = src->ColumnIndex(QStringLiteral("SECCODE"));
  if (b < 0 || c < 0)
    return 0;
  const QString board = row.AsString(b), code = row.AsString(c);
  TKelView* v = Table()->DefaultView();
  for (int i = 0; i < v->Count(); ++i) {
    const TKelRecord r = v->Record(i);
    // The first row in view order with status "A", a number and the same board and code decides;
    // later matches are not looked at.
    if (r.IsNull(cAuctNo->Index()) || r.AsString(cStatus->Index()) != QLatin1String("A") ||
        r.AsString(cSecBoard->Index()) != board || r.AsString(cSecCode->Index()) != code)
      continue;
    if (cBuySell && !r.AsString(cBuySell->Index()).isEmpty())
      direction = r.AsString(cBuySell->Index()).at(0);
    if (cMaxVolume)
      maxVolume = r.Value(cMaxVolume).toDouble();
    return r.Value(cAuctNo).toInt();
  }
  return 0;
}

bool TCXAuctStats::HasActiveAuction(const TKelRecord& row) const
{
  QChar d;
  double v = 0;
  return GetActiveAuction(row, d, v) > 0;
}

bool TCXAuctStats::HasNoCcpCbAuctions() const { return cAuctNo != nullptr; }

TCXStorage::TCXStorage(QObject* owner) : TmdlTEBaseActions(owner)
{
  setObjectName(QStringLiteral("CXStorage"));
  gStorage = this;
}

TCXStorage::~TCXStorage()
{
  ReleaseStorage();
  // A storage constructed later may have taken the pointer over, and it must stay reachable.
  if (gStorage == this)
    gStorage = nullptr;
}

TCXStorage* TCXStorage::Instance() { return gStorage; }

void TCXStorage::HandleBroadcast(TBroadcast& broadcast)
{
  TmdlTEBaseActions::HandleBroadcast(broadcast);
  fDerived.HandleBroadcast(broadcast.Kind(), DovrManager());
  if (broadcast.Kind() == bkStoreCreated)
    CreateStorage();
  else if (broadcast.Kind() == bkStoreReleased)
    ReleaseStorage();
}

void TCXStorage::CreateStorage()
{
  // Dropping the old helpers first means that a call without a store leaves none behind.
  ReleaseStorage();
  if (!DovrManager() || !DovrManager()->GetMainStore())
    return;
  fAuctStats = MakeOrSkip<TCXAuctStats>(this);
  fFirms = MakeOrSkip<TCXFirms>(this);
}

void TCXStorage::ReleaseStorage()
{
  fFirms.reset();
  fAuctStats.reset();
}
