/*
 * Derives two tables from negotiated deals: CBAUCTORDERS, the price levels of each central-bank
 * auction, and NEGDEAL_ORDERBOOK, quantities summed by side and price. Row observers only adjust
 * sums in memory; the session tick writes out what has changed. Each tick first gives waiting
 * deals their auctions, then stores the auctions and then the books, so a deal assigned in a tick
 * is counted in that tick. The helpers hold plain pointers to one another, which fixes the order
 * in which TCXDerivedTables makes and releases them.
 */
#include "cuKelHelpers.h"

#include "krBisect.h"
#include "krConsts.h"
#include "krDovrManager.h"
#include "krVexalMessage.h"
#include "qwVariant.h"

#include <QDateTime>

#include <algorithm>

namespace {

const QString kCbBoard = QStringLiteral("ACBT");

// Text is tried as "hh:mm:ss" first, then as ISO with milliseconds. What cannot be read gives an
// invalid QTime, which Qt orders before every valid time, so it falls into no window with a valid
// start.
QTime TimeOfDay(const QVariant& v)
{
  switch (v.typeId()) {
  case QMetaType::QTime:
    return v.toTime();
  case QMetaType::QDateTime:
    return v.toDateTime().time();
  case QMetaType::QString: {
    const QString s = v.toString().trimmed();
    QTime t = QTime::fromString(s, QStringLiteral("hh:mm:ss"));
    return t.isValid() ? t : QTime::fromString(s, Qt::ISODateWithMs);
  }
  default:
    return QTime();
  }
}

QChar FirstChar(const QVariant& v)
{
  const QString s = VarToStr(v);
  return s.isEmpty() ? QChar() : s.at(0);
}

// A deal's status that still offers its balance.
bool IsActiveStatus(const QVariant& v)
{
  const QString s = VarToStr(v);
  // The status must be one letter: a longer text is not active even if it starts with one of
  // these.
  return s.size() == 1 && QStringLiteral("EOQT").contains(s.at(0));
}

// On a null or unreadable value the result is false and price keeps what it held, because the
// conversion throws before the assignment. StoreToKEL relies on this for its base price.
bool PriceOf(const QVariant& v, TFixed& price)
{
  if (VarIsClear(v))
    return false;
  try {
    price = TFixed::FromVariant(v);
    return true;
  } catch (const EKrError&) {
    return false;
  }
}

// A column that was not found reads as an empty value, so callers need not test the optional ones.
QVariant Cell(const TKelRecord& r, const TKelColumn* c) { return c ? r.Value(c->Index()) : QVariant(); }
QVariant OldCell(const TKelRecord& r, const TKelColumn* c) { return c ? r.OldValue(c->Index()) : QVariant(); }

void Put(TKelRecord& r, const TKelColumn* c, const QVariant& v)
{
  if (c)
    r.SetValue(c->Index(), v);
}

}  // namespace

// ---- TCXKelTableHelper ------------------------------------------------------

// ---- TObservableTableHelper -------------------------------------------------

TObservableTableHelper::~TObservableTableHelper()
{
  // The observer's callback holds this, so it must not outlive the helper.
  if (Table() && fToken)
    Table()->RemoveRowObserver(fToken);
}

void TObservableTableHelper::Initialize()
{
  TCXKelTableHelper::Initialize();
  // The token guards against a second observer, which would count every change twice.
  if (Table() && !fToken)
    fToken = Table()->AddRowObserver(
        [this](TKelTable&, TKelRecord& row, int reason, int moment, unsigned) { Notify(row, reason, moment); });
}

// The change is passed on at two moments. HandleRow runs inside it and may still set values in the
// row, as TCXNegdeals does with AUCTNO; PostRow runs after it. Other reasons and moments are
// dropped.
void TObservableTableHelper::Notify(TKelRecord& row, int reason, int moment)
{
  TRowAction action;
  switch (reason) {
  case urInsert:
    action = TRowAction::rowInsert;
    break;
  case urUpdate:
    action = TRowAction::rowUpdate;
    break;
  case urDelete:
    action = TRowAction::rowDelete;
    break;
  default:
    return;
  }
  if (moment == umInside)
    HandleRow(row, action);
  else if (moment == umAfter)
    PostRow(row, action);
}

// ---- TCXCbAuctOrders --------------------------------------------------------

TCXCbAuctOrders::TCXCbAuctOrders(TKelStore* store) : TCXKelTableHelper(store)
{
  DeclareTable(QStringLiteral("CBAUCTORDERS"));
  DeclareColumn(cAuctNo, QStringLiteral("AUCTNO"));
  DeclareColumn(cLevel, QStringLiteral("LEVEL"));
  DeclareColumn(cSecBoard, QStringLiteral("SECBOARD"));
  DeclareColumn(cSecCode, QStringLiteral("SECCODE"));
  DeclareColumn(cBuySell, QStringLiteral("BUYSELL"));
  DeclareColumn(cCount, QStringLiteral("COUNT"));
  DeclareColumn(cRunningCount, QStringLiteral("RUNNINGCOUNT"));
  DeclareColumn(cPrice, QStringLiteral("PRICE"));
  DeclareColumn(cQuantity, QStringLiteral("QUANTITY"));
  DeclareColumn(cAmount, QStringLiteral("AMOUNT"));
  DeclareColumn(cValue, QStringLiteral("VALUE"));
  DeclareColumn(cRunningQuantity, QStringLiteral("RUNNINGQUANTITY"));
  DeclareColumn(cWaPrice, QStringLiteral("WAPRICE"));
}

// ---- TCbAuction -------------------------------------------------------------

TCbAuctions::TCbAuction::TCbAuction(int no, const QString& board, const QString& code, QChar direction, QTime start,
                                    QTime end)
    : fAuctionNo(no), fSecBoard(board), fSecCode(code), fStartTime(start), fEndTime(end), fDirection(direction)
{
}

void TCbAuctions::TCbAuction::Clear()
{
  // Marking from level 0 makes the next store delete all the rows; with no levels there is nothing
  // new to write.
  if (!fLevels.empty())
    Touch(0);
  fLevels.clear();
}

void TCbAuctions::TCbAuction::Touch(int index)
{
  fModified = true;
  // fDirtyFrom is the lowest level changed since the last store, INT_MAX when there is none.
  // Levels below it keep their rows, running totals included, since those depend only on the
  // levels up to their own.
  fDirtyFrom = std::min(fDirtyFrom, index);
}

bool TCbAuctions::TCbAuction::FindLevel(const TFixed& price, int& index) const
{
  // Buy levels from the highest price, others from the lowest.
  const bool buy = fDirection == QLatin1Char('B');
  // When the price is missing, index is where it belongs. With buy levels 101, 100 and 98, looking
  // for 99 gives false and index 2; the sign is turned for buys because BisectSorted expects
  // ascending order.
  return BisectSorted(
      Count(),
      [&](int i) {
        const int c = TFixed::Compare(fLevels[size_t(i)].Price, price);
        return buy ? -c : c;
      },
      index);
}

void TCbAuctions::TCbAuction::AppendOrder(qint64 quantity, const TFixed& price)
{
  int i;
  if (!FindLevel(price, i))
    fLevels.insert(fLevels.begin() + i, TLevel{price, 0, 0});
  // The reference is taken after the insertion, which may move the whole vector.
  TLevel& l = fLevels[size_t(i)];
  ++l.Count;
  l.Quantity += quantity;
  Touch(i);
}

void TCbAuctions::TCbAuction::RemoveOrder(qint64 quantity, const TFixed& price)
{
  int i;
  if (!FindLevel(price, i))
    return;
  TLevel& l = fLevels[size_t(i)];
  --l.Count;
  l.Quantity -= quantity;
  // A level lives as long as it has orders, whatever its quantity. After the erase l no longer
  // refers to this level, and i is the next level or the end; touching i still makes the store
  // renumber what follows or delete the surplus row.
  if (l.Count <= 0)
    fLevels.erase(fLevels.begin() + i);
  Touch(i);
}

void TCbAuctions::TCbAuction::ChangeOrder(qint64 was, qint64 now, const TFixed& price)
{
  int i;
  if (!FindLevel(price, i)) {
    AppendOrder(now, price);
    return;
  }
  // For example, three orders totalling 500, one of them going from 200 to 150, leave 450. The
  // count does not change.
  TLevel& l = fLevels[size_t(i)];
  // A level of this order alone would be made anew with its quantity.
  l.Quantity = l.Count <= 1 ? now : l.Quantity - was + now;
  Touch(i);
}

bool TCbAuctions::TCbAuction::StoreToKEL(TCXCbAuctOrders& orders)
{
  if (!fModified)
    return false;
  // Without a table the marks stay set, so the changes are not lost to a later store.
  TKelTable* t = orders.Table();
  if (!t)
    return false;

  // The security gives AMOUNT and VALUE; without it they stay empty.
  std::optional<TFixed> lot;
  TFixed basePrice;
  if (TKelTable* secs = orders.Store()->FindTable(QStringLiteral("SECURITIES"));
      secs && secs->KeyColumns().size() == 2) {
    const TKelRecord sec = secs->FindKey({fSecBoard, fSecCode});
    TFixed v;
    if (sec.IsValid() && secs->FindColumn(QStringLiteral("LOTSIZE")) &&
        PriceOf(sec.Value(QStringLiteral("LOTSIZE")), v))
      lot = v;
    // Only instruments of type "W" add a base price; for the rest basePrice keeps its default and
    // VALUE rests on the level price alone.
    if (sec.IsValid() && secs->FindColumn(QStringLiteral("INSTRTYPE")) &&
        secs->FindColumn(QStringLiteral("BASEPRICE")) &&
        sec.AsString(QStringLiteral("INSTRTYPE")) == QLatin1String("W"))
      PriceOf(sec.Value(QStringLiteral("BASEPRICE")), basePrice);
  }

  // A lot size or base price that differs from the last store makes the rows visited below rewrite
  // AMOUNT and VALUE, even where quantity and price stayed.
  const bool sameSecurity = !fRows.empty() && lot == fWrittenLot && basePrice == fWrittenBase;
  const int n = Count();
  int runCount = 0;
  qint64 runQty = 0;
  TFixed runSum;
  for (int i = 0; i < n; ++i) {
    const TLevel& l = fLevels[size_t(i)];
    // The running sums must start at level 0, so unchanged levels are added up too before they are
    // skipped.
    runCount += l.Count;
    runQty += l.Quantity;
    runSum += l.Price * TFixed(l.Quantity);
    if (i < fDirtyFrom)
      continue;
    TWritten* w = size_t(i) < fRows.size() ? &fRows[size_t(i)] : nullptr;
    // The remembered row may have been deleted from the table since, in which case a new one is
    // appended.
    const bool known = w && w->RowId != kInvalidRowId && t->IsAlive(w->RowId);
    // A row made from the same values is left alone (levels past a change
    // often keep theirs when the change nets out within the tick).
    if (known && sameSecurity && w->Count == l.Count && w->Quantity == l.Quantity && w->RunCount == runCount &&
        w->RunQuantity == runQty && w->Price == l.Price && w->RunSum == runSum)
      continue;
    TKelRecord r = known ? t->Edit(w->RowId) : t->Append();
    // A value that cannot be made stays empty; the row is written all the same.
    try {
      // A row already written keeps its auction, level and security.
      if (!known) {
        Put(r, orders.cAuctNo, fAuctionNo);
        Put(r, orders.cLevel, i + 1);
        Put(r, orders.cSecBoard, fSecBoard);
        Put(r, orders.cSecCode, fSecCode);
        Put(r, orders.cBuySell, QString(fDirection));
      }
      // From here on only the columns whose source differs from what was last written are set, so
      // an edit touches no more than it must.
      if (!known || w->Count != l.Count)
        Put(r, orders.cCount, l.Count);
      if (!known || w->RunCount != runCount)
        Put(r, orders.cRunningCount, runCount);
      if (!known || w->Price != l.Price)
        Put(r, orders.cPrice, l.Price.ToDouble());
      if (!known || w->Quantity != l.Quantity)
        Put(r, orders.cQuantity, l.Quantity);
      if (!known || w->RunQuantity != runQty)
        Put(r, orders.cRunningQuantity, runQty);
      // The average price down to this level, to 5 decimals. With 100 at 10.0 and 300 at 9.8 the
      // sum is 3940 over 400, giving 9.85. A zero running quantity gives null instead of a
      // division by zero.
      if (!known || w->RunSum != runSum || w->RunQuantity != runQty)
        Put(r, orders.cWaPrice,
            runQty != 0 ? QVariant(FixedDivide(runSum, TFixed(runQty), 5, frHalfUp).ToDouble()) : VarNull());
      if (!known || !sameSecurity || w->Quantity != l.Quantity || w->Price != l.Price) {
        QVariant amount = VarNull(), value = VarNull();
        if (lot) {
          // For example, quantity 5 with a lot of 1000 at 98.5 gives AMOUNT 5000 and VALUE 492500;
          // a base price of 1 raises VALUE to 497500.
          const TFixed a = TFixed(l.Quantity) * *lot;
          amount = a.ToDouble();
          value = FixedRoundTo(a * (l.Price + basePrice), 2, frHalfUp).ToDouble();
        }
        Put(r, orders.cAmount, amount);
        Put(r, orders.cValue, value);
      }
    } catch (const EKrError& e) {
      LogOnce(QStringLiteral("CBAUCTORDERS: %1").arg(e.Message()));
    }
    r.Post();
    // Growing fRows may move it and leave w dangling, so this comes after the last use of w.
    if (fRows.size() <= size_t(i))
      fRows.resize(size_t(i) + 1);
    fRows[size_t(i)] = TWritten{r.RowId(), l.Price, runSum, l.Count, runCount, l.Quantity, runQty};
  }
  // Rows belong to positions, not prices: when levels go, the rows of the first n positions are
  // rewritten and only those past the end are deleted.
  for (size_t i = fRows.size(); i-- > size_t(n);)
    if (fRows[i].RowId != kInvalidRowId && t->IsAlive(fRows[i].RowId))
      t->Delete(fRows[i].RowId);
  fRows.resize(size_t(n));
  fWrittenLot = lot;
  fWrittenBase = basePrice;
  fModified = false;
  fDirtyFrom = INT_MAX;
  return true;
}

// ---- TCbAuctions ------------------------------------------------------------

TCXAuctStatsTable::TCXAuctStatsTable(TKelStore* store) : TObservableTableHelper(store)
{
  DeclareTable(QStringLiteral("AUCTSTATS"), true);
  DeclareColumn(cSecBoard, QStringLiteral("SECBOARD"));
  DeclareColumn(cSecCode, QStringLiteral("SECCODE"));
  DeclareColumn(cPeriod, QStringLiteral("PERIOD"));
  DeclareColumn(cStartTime, QStringLiteral("STARTTIME"));
  DeclareColumn(cEndTime, QStringLiteral("ENDTIME"));
  // Columns declared with true may be missing and then stay null, which is why Usable tests
  // cAuctNo and cBuySell.
  DeclareColumn(cStatus, QStringLiteral("STATUS"), true);
  DeclareColumn(cBuySell, QStringLiteral("BUYSELL"), true);
  DeclareColumn(cAuctNo, QStringLiteral("AUCTNO"), true);
  DeclareColumn(cMaxVolume, QStringLiteral("MAXVOLUME"), true);
}

// The auctions of "ACBT" from AUCTSTATS.
class TCbAuctions::TFeed : public TCXAuctStatsTable
{
public:
  TFeed(TKelStore* store, TCbAuctions* owner) : TCXAuctStatsTable(store), fOwner(owner) {}
  bool Usable() const { return Table() && cAuctNo && cBuySell; }
  bool Counts(const TKelRecord& row) const
  {
    // Usable comes first because it guards the column pointers read after it.
    return Usable() && !row.IsNull(cAuctNo->Index()) && row.AsString(cPeriod->Index()) == QLatin1String("B") &&
           row.AsString(cSecBoard->Index()) == kCbBoard;
  }
  // The row is only read here, so the finished change is soon enough. Deletes are ignored: an
  // auction once announced stays until Clear.
  void PostRow(TKelRecord& row, TRowAction action) override
  {
    if (!Counts(row))
      return;
    if (action == TRowAction::rowInsert)
      fOwner->AppendAuction(row);
    else if (action == TRowAction::rowUpdate)
      fOwner->UpdateAuction(row);
  }

private:
  TCbAuctions* fOwner;
};

TCbAuctions::TCbAuctions(TKelStore* store)
{
  auto feed = std::make_unique<TFeed>(store, this);
  try {
    feed->Initialize();
  } catch (const EKelError& e) {
    LogOnce(QStringLiteral("Central-bank auctions: %1").arg(e.Message()));
    return;
  }
  // The feed is kept only once it is initialized, and before the scan, because AppendAuction reads
  // its columns through fFeed. Without a feed no auction is ever added.
  fFeed = std::move(feed);
  // The observer reports only changes, so the rows already in the table are taken here.
  if (fFeed->Usable())
    fFeed->Table()->ForEachRow([this](const TKelRecord& r) {
      if (fFeed->Counts(r))
        AppendAuction(r);
    });
}

TCbAuctions::~TCbAuctions() = default;

void TCbAuctions::Clear()
{
  // fAuctionsByNo points into the objects that fAuctions owns, so the two are emptied together.
  fAuctions.clear();
  fAuctionsByNo.clear();
}

bool TCbAuctions::IsNoCcpCbAuctionsBoard(const QString& board) { return board == kCbBoard; }

bool TCbAuctions::IsNoCcpCbAuctionsBoard(const TKelRecord& row)
{
  if (!row.IsValid())
    return false;
  const int b = row.Table()->ColumnIndex(QStringLiteral("SECBOARD"));
  return b >= 0 && IsNoCcpCbAuctionsBoard(row.AsString(b));
}

bool TCbAuctions::FindAuction(const QString& board, const QString& code, QChar direction, QTime time, int& index) const
{
  auto compare = [&](const TCbAuction& a) {
    if (int c = a.fSecBoard.compare(board))
      return c;
    if (int c = a.fSecCode.compare(code))
      return c;
    if (a.fDirection != direction)
      return a.fDirection < direction ? -1 : 1;
    // A time inside the window compares as equal, both ends included. With a window from 10:00:00
    // to 10:30:00, 10:30:00 matches and 10:30:01 comes after it. The search needs the windows of
    // one board, code and direction not to overlap.
    if (a.fStartTime > time)
      return 1;
    if (a.fEndTime < time)
      return -1;
    return 0;
  };
  return BisectSorted(
      Count(), [&](int i) { return compare(*fAuctions[size_t(i)]); }, index);
}

TCbAuctions::TCbAuction* TCbAuctions::GetAuction(const QString& board, const QString& code, QChar direction,
                                                 QTime time) const
{
  int i;
  return FindAuction(board, code, direction, time, i) ? fAuctions[size_t(i)].get() : nullptr;
}

TCbAuctions::TCbAuction* TCbAuctions::AppendAuction(const TKelRecord& row)
{
  if (!fFeed)
    return nullptr;
  const QString board = row.AsString(fFeed->cSecBoard->Index()), code = row.AsString(fFeed->cSecCode->Index());
  const QChar dir = FirstChar(row.Value(fFeed->cBuySell->Index()));
  const QTime start = TimeOfDay(row.Value(fFeed->cStartTime->Index()));
  int i;
  // The start time is looked up like a deal's: a known auction whose window covers it is returned
  // and no second one is made.
  if (FindAuction(board, code, dir, start, i))
    return fAuctions[size_t(i)].get();
  const int no = row.Value(fFeed->cAuctNo->Index()).toInt();
  // One auction per number: a second window under a known number is not taken.
  if (fAuctionsByNo.contains(no)) {
    LogOnce(QStringLiteral("Central-bank auction %1 announced twice; the first window is kept").arg(no));
    return nullptr;
  }
  auto a = std::make_unique<TCbAuction>(no, board, code, dir, start, TimeOfDay(row.Value(fFeed->cEndTime->Index())));
  TCbAuction* p = a.get();
  // Inserting at i keeps the order the search depends on. The vector may shift, but each auction
  // stays at its own address, so the pointers in fAuctionsByNo and in the deals' shares hold.
  fAuctions.insert(fAuctions.begin() + i, std::move(a));
  fAuctionsByNo.insert(no, p);
  // This lets the next tick try the waiting deals again.
  fModified = true;
  return p;
}

void TCbAuctions::UpdateAuction(const TKelRecord& row)
{
  if (!fFeed)
    return;
  TCbAuction* a = GetAuctionNo(row.Value(fFeed->cAuctNo->Index()).toInt());
  // A row that now carries a new number (one row per security) announces a new auction.
  if (!a) {
    AppendAuction(row);
    return;
  }
  a->fStartTime = TimeOfDay(row.Value(fFeed->cStartTime->Index()));
  a->fEndTime = TimeOfDay(row.Value(fFeed->cEndTime->Index()));
  // A moved window can upset the order that FindAuction bisects, so the list is sorted before
  // anything is looked up.
  Resort();
  fModified = true;
}

void TCbAuctions::Resort()
{
  // The order must match the comparison in FindAuction: board, code, direction, then time.
  std::stable_sort(fAuctions.begin(), fAuctions.end(), [](const auto& a, const auto& b) {
    if (int c = a->fSecBoard.compare(b->fSecBoard))
      return c < 0;
    if (int c = a->fSecCode.compare(b->fSecCode))
      return c < 0;
    if (a->fDirection != b->fDirection)
      return a->fDirection < b->fDirection;
    return a->fStartTime < b->fStartTime;
  });
}

void TCbAuctions::AssignNegdeals(TCXNegdeals& negdeals)
{
  // A waiting deal can find an auction on a tick only if one was added or moved, so otherwise the
  // pass over them is spared.
  if (!fModified)
    return;
  negdeals.AssignAuctions();
  fModified = false;
}

void TCbAuctions::StoreToKEL(TCXCbAuctOrders& orders)
{
  if (!orders.Table())
    return;
  std::optional<TKelFreezeGuard> freeze;
  for (const auto& a : fAuctions)
    if (a->Modified()) {
      // The table is frozen only when an auction has something to write, and one guard covers them
      // all.
      if (!freeze)
        freeze.emplace(orders.Table());
      a->StoreToKEL(orders);
    }
}

// ---- TCXNegdeals ------------------------------------------------------------

TCXNegdeals::TCXNegdeals(TKelStore* store, TCbAuctions* auctions) : TObservableTableHelper(store), fAuctions(auctions)
{
  DeclareTable(QStringLiteral("NEGDEALS"));
  DeclareColumn(cDealTime, QStringLiteral("DEALTIME"));
  DeclareColumn(cSecBoard, QStringLiteral("SECBOARD"));
  DeclareColumn(cSecCode, QStringLiteral("SECCODE"));
  DeclareColumn(cBuySell, QStringLiteral("BUYSELL"));
  DeclareColumn(cPrice, QStringLiteral("PRICE"));
  DeclareColumn(cQuantity, QStringLiteral("QUANTITY"));
  DeclareColumn(cBalance, QStringLiteral("BALANCE"));
  DeclareColumn(cStatus, QStringLiteral("STATUS"));
  DeclareColumn(cAuctNo, QStringLiteral("AUCTNO"), true);
}

void TCXNegdeals::Initialize()
{
  TObservableTableHelper::Initialize();
  // Without an AUCTNO column deals cannot be tied to auctions, and the helper stays idle.
  if (!cAuctNo || !fAuctions)
    return;
  // Rows already there: those with a known auction count now, the rest wait for the tick.
  Table()->ForEachRow([this](const TKelRecord& r) {
    if (r.AsString(cSecBoard->Index()) != kCbBoard)
      return;
    if (!r.IsNull(cAuctNo->Index()) && fAuctions->GetAuctionNo(r.Value(cAuctNo).toInt()))
      Contribute({Cell(r, cSecBoard), Cell(r, cAuctNo), Cell(r, cStatus), Cell(r, cBalance), Cell(r, cPrice)}, 1);
    else
      fPending.insert(r.RowId());
  });
}

// Works out what one state of a deal gives its auction. A null Auction in the result means nothing
// at all: another board, no number, an inactive status, an unreadable price, a balance of 0 or
// less, or an unknown auction. A caller that has already converted the price passes it as known.
TCXNegdeals::TShare TCXNegdeals::ShareOf(const TState& s, const TFixed* known) const
{
  TShare r;
  if (VarToStr(s.Board) != kCbBoard || VarIsClear(s.AuctNo) || !IsActiveStatus(s.Status))
    return r;
  if (known)
    r.Price = *known;
  else if (!PriceOf(s.Price, r.Price))
    return r;
  r.Balance = VarIsClear(s.Balance) ? 0 : s.Balance.toLongLong();
  if (r.Balance > 0)
    r.Auction = fAuctions->GetAuctionNo(s.AuctNo.toInt());
  return r;
}

// Adding and removing go through the same rules, so a state that gave nothing also takes nothing
// back. The state removed must hold the values it was added with, or the level's sums drift.
void TCXNegdeals::Contribute(const TState& s, int sign)
{
  const TShare share = ShareOf(s);
  if (!share.Auction)
    return;
  if (sign > 0)
    share.Auction->AppendOrder(share.Balance, share.Price);
  else
    share.Auction->RemoveOrder(share.Balance, share.Price);
}

void TCXNegdeals::HandleRow(TKelRecord& row, TRowAction action)
{
  if (!cAuctNo || !fAuctions)
    return;
  // A fill of a deal that stays in its auction at its price (the common
  // update): the level takes the new balance in place of the old.
  if (action == TRowAction::rowUpdate && !row.IsNull(cAuctNo->Index()) &&
      VarEqual(row.Value(cAuctNo->Index()), OldCell(row, cAuctNo)) && row.AsString(cSecBoard->Index()) == kCbBoard) {
    const TShare was = ShareOf({OldCell(row, cSecBoard), OldCell(row, cAuctNo), OldCell(row, cStatus),
                                OldCell(row, cBalance), OldCell(row, cPrice)});
    if (was.Auction) {
      // Reading a price costs more than comparing it: an unchanged one is read once.
      const QVariant price = Cell(row, cPrice);
      const TShare now =
          ShareOf({Cell(row, cSecBoard), Cell(row, cAuctNo), Cell(row, cStatus), Cell(row, cBalance), price},
                  VarEqual(price, OldCell(row, cPrice)) && !VarIsClear(price) ? &was.Price : nullptr);
      // A balance going from 500 to 300 at one price ends here. If it falls to 0 or the status
      // turns inactive, now.Auction is null and the general path below takes the old share out.
      if (now.Auction == was.Auction && TFixed::Compare(now.Price, was.Price) == 0) {
        if (!fPending.isEmpty())
          fPending.remove(row.RowId());
        was.Auction->ChangeOrder(was.Balance, now.Balance, now.Price);
        return;
      }
    }
  }
  // What the row gave before this change leaves first: its previous balance
  // at the price it was added with.
  if (action != TRowAction::rowInsert)
    Contribute({OldCell(row, cSecBoard), OldCell(row, cAuctNo), OldCell(row, cStatus), OldCell(row, cBalance),
                OldCell(row, cPrice)},
               -1);
  if (action == TRowAction::rowDelete) {
    fPending.remove(row.RowId());
    return;
  }
  // A deal that is not on the auction board must not keep an auction number, whether it was moved
  // or arrived with one.
  if (row.AsString(cSecBoard->Index()) != kCbBoard) {
    fPending.remove(row.RowId());
    if (!row.IsNull(cAuctNo->Index()))
      row.SetValue(cAuctNo->Index(), VarNull());
    return;
  }
  // A new deal is placed by its time, whatever number it carries. An updated one that has a number
  // keeps to it, which is how the number set by AssignAuctions takes effect.
  TCbAuctions::TCbAuction* a =
      action == TRowAction::rowInsert || row.IsNull(cAuctNo->Index())
          ? fAuctions->GetAuction(row.AsString(cSecBoard->Index()), row.AsString(cSecCode->Index()),
                                  FirstChar(row.Value(cBuySell->Index())), TimeOfDay(row.Value(cDealTime->Index())))
          : fAuctions->GetAuctionNo(row.Value(cAuctNo->Index()).toInt());
  // With no auction to join, the number is cleared and the row waits in fPending until an auction
  // appears.
  if (!a) {
    if (!row.IsNull(cAuctNo->Index()))
      row.SetValue(cAuctNo->Index(), VarNull());
    fPending.insert(row.RowId());
    return;
  }
  HandleAuction(row, a);
}

void TCXNegdeals::HandleAuction(TKelRecord& row, TCbAuctions::TCbAuction* auction)
{
  // The number is written before Contribute, which reads it back from the row to find the auction.
  if (!VarEqual(row.Value(cAuctNo->Index()), auction->AuctionNo()))
    row.SetValue(cAuctNo->Index(), auction->AuctionNo());
  fPending.remove(row.RowId());
  Contribute({Cell(row, cSecBoard), Cell(row, cAuctNo), Cell(row, cStatus), Cell(row, cBalance), Cell(row, cPrice)}, 1);
}

void TCXNegdeals::AssignAuctions()
{
  if (!cAuctNo || !fAuctions || fPending.isEmpty())
    return;
  TKelTable* t = Table();
  std::optional<TKelFreezeGuard> freeze;
  // A copy of the ids is walked, because the posts below reach HandleAuction, which removes
  // entries from fPending.
  const QList<quint32> ids = fPending.values();
  for (quint32 id : ids) {
    if (!t->IsAlive(id)) {
      fPending.remove(id);
      continue;
    }
    const TKelRecord r = t->Record(id);
    TCbAuctions::TCbAuction* a =
        fAuctions->GetAuction(r.AsString(cSecBoard->Index()), r.AsString(cSecCode->Index()),
                              FirstChar(r.Value(cBuySell->Index())), TimeOfDay(r.Value(cDealTime->Index())));
    // The deal stays in fPending for a later tick.
    if (!a)
      continue;
    if (!freeze)
      freeze.emplace(t);
    // The post runs HandleRow, which adds the balance to the auction.
    TKelRecord e = t->Edit(id);
    try {
      e.SetValue(cAuctNo->Index(), a->AuctionNo());
      e.Post();
    } catch (const EKrError& err) {
      LogOnce(QStringLiteral("NEGDEALS: %1").arg(err.Message()));
      e.Cancel();
    }
  }
}

// ---- TCXNegdealbookAgg ------------------------------------------------------

TCXNegdealbookAgg::TCXNegdealbookAgg(TKelStore* store) : TCXKelTableHelper(store)
{
  DeclareTable(QStringLiteral("NEGDEAL_ORDERBOOK"));
  DeclareColumn(cSecBoard, QStringLiteral("SECBOARD"));
  DeclareColumn(cSecCode, QStringLiteral("SECCODE"));
  DeclareColumn(cBuySell, QStringLiteral("BUYSELL"));
  DeclareColumn(cPrice, QStringLiteral("PRICE"));
  DeclareColumn(cQuantity, QStringLiteral("QUANTITY"));
}

// Adds a change to one price level, count being the change in the number of deals. The result is
// true only for the first change since the book was last built, so the caller notes each book
// once.
bool TCXNegdealbookAgg::Add(const QString& board, const QString& code, const QString& side, const QVariant& price,
                            qint64 quantity, int count)
{
  TBook& b = fBooks[{board, code}];
  const bool first = b.Dirty.empty();
  const QChar letter = side.isEmpty() ? QChar() : side.at(0);
  // Deals without a price share a level of their own, apart from a price of 0.
  TKey key{letter, VarIsClear(price) ? std::nullopt : std::optional<double>(price.toDouble())};
  auto& level = *b.Levels.try_emplace(std::move(key)).first;
  TAgg& a = level.second;
  a.Count += count;
  a.Quantity += quantity;
  if (!a.Dirty) {
    a.Dirty = true;
    // The address of the map entry is kept until BuildBook, so TLevels must be a container whose
    // entries do not move when others are added.
    b.Dirty.push_back(&level);
  }
  return first;
}

void TCXNegdealbookAgg::BuildBook(const QString& board, const QString& code)
{
  auto it = fBooks.find({board, code});
  if (it == fBooks.end() || !Table())
    return;
  TKelTable* t = Table();
  TBook& b = *it;
  for (TLevels::value_type* l : b.Dirty) {
    const TKey& key = l->first;
    TAgg& a = l->second;
    a.Dirty = false;
    // The number of deals decides, not the quantity. A level that came and went within one tick
    // has no row yet, so only its entry is dropped.
    if (a.Count <= 0) {
      if (a.RowId != kInvalidRowId && t->IsAlive(a.RowId))
        t->Delete(a.RowId);
      // The erase destroys the entry that key and a refer to, so nothing may use them after it.
      b.Levels.erase(b.Levels.find(key));
      continue;
    }
    const bool known = a.RowId != kInvalidRowId && t->IsAlive(a.RowId);
    // Changes that net out within the tick leave the row as it is.
    if (known && a.Quantity == a.Written)
      continue;
    TKelRecord r = known ? t->Edit(a.RowId) : t->Append();
    try {
      // Side and price identify the level for its whole life, so they are written once and later
      // edits set only the quantity.
      if (!known) {
        r.SetValue(cSecBoard->Index(), board);
        r.SetValue(cSecCode->Index(), code);
        r.SetValue(cBuySell->Index(), key.Side.isNull() ? QString() : QString(key.Side));
        r.SetValue(cPrice->Index(), key.Price ? QVariant(*key.Price) : VarNull());
      }
      r.SetValue(cQuantity->Index(), a.Quantity);
    } catch (const EKrError& e) {
      LogOnce(QStringLiteral("NEGDEAL_ORDERBOOK: %1").arg(e.Message()));
    }
    r.Post();
    a.RowId = r.RowId();
    a.Written = a.Quantity;
  }
  // Emptying the list makes the next Add report this book as newly changed.
  b.Dirty.clear();
  if (b.Levels.empty())
    fBooks.erase(it);
}

// ---- TCXNegdealbook ---------------------------------------------------------

TCXNegdealbook::TCXNegdealbook(TKelStore* store, TCXNegdealbookAgg* agg, TVexalMessage* message)
    : TObservableTableHelper(store), fAgg(agg)
{
  DeclareTable(QStringLiteral("NEGDEALBOOK"));
  DeclareColumn(cSecBoard, QStringLiteral("SECBOARD"));
  DeclareColumn(cSecCode, QStringLiteral("SECCODE"));
  DeclareColumn(cBuySell, QStringLiteral("BUYSELL"));
  DeclareColumn(cPrice, QStringLiteral("PRICE"));
  DeclareColumn(cQuantity, QStringLiteral("QUANTITY"));
  // The aggregated book needs the deal book kept current: every load of it is refreshed.
  if (message) {
    fObserver = std::make_unique<TMessageObserver>(
        TMessageObserver::TRowChangedEvent{}, [](TVexalMessage*, quint64, bool& required) { required = true; }, true);
    fObserver->Attach(message);
  }
}

TCXNegdealbook::~TCXNegdealbook() = default;

void TCXNegdealbook::Initialize()
{
  TObservableTableHelper::Initialize();
  // Rows loaded before the observer was attached are counted as if just inserted.
  Table()->ForEachRow([this](const TKelRecord& r) {
    const QVariant q = Cell(r, cQuantity);
    Feed(Cell(r, cSecBoard), Cell(r, cSecCode), Cell(r, cBuySell), Cell(r, cPrice), VarIsClear(q) ? 0 : q.toLongLong(),
         1);
  });
}

void TCXNegdealbook::Feed(const QVariant& board, const QVariant& code, const QVariant& side, const QVariant& price,
                          qint64 qty, int count)
{
  const QString b = VarToStr(board);
  // Deals on other boards never reach the book.
  if (b != kCbBoard || !fAgg)
    return;
  const QString c = VarToStr(code);
  // A security whose book already waits for the tick is noted already.
  if (fAgg->Add(b, c, VarToStr(side), price, qty, count))
    fUpdatedBooks.insert({b, c});
}

void TCXNegdealbook::HandleRow(TKelRecord& row, TRowAction action)
{
  auto qty = [](const QVariant& v) { return VarIsClear(v) ? qint64(0) : v.toLongLong(); };
  if (action == TRowAction::rowUpdate) {
    const QVariant board = Cell(row, cSecBoard), code = Cell(row, cSecCode), side = Cell(row, cBuySell),
                   price = Cell(row, cPrice);
    // Only the quantity changed (the common update): one level takes the difference.
    if (VarEqual(board, OldCell(row, cSecBoard)) && VarEqual(code, OldCell(row, cSecCode)) &&
        VarEqual(side, OldCell(row, cBuySell)) && VarEqual(price, OldCell(row, cPrice))) {
      // The deal stays in its level, so the count changes by 0; a quantity going from 100 to 70
      // feeds -30.
      Feed(board, code, side, price, qty(Cell(row, cQuantity)) - qty(OldCell(row, cQuantity)), 0);
      return;
    }
  }
  // Any other update is a removal of the old state and an addition of the new. A deal of 10 moving
  // from 99 to 99.5 gives the first level -10 and one deal less, the second +10 and one deal more.
  if (action != TRowAction::rowInsert)
    Feed(OldCell(row, cSecBoard), OldCell(row, cSecCode), OldCell(row, cBuySell), OldCell(row, cPrice),
         -qty(OldCell(row, cQuantity)), -1);
  if (action != TRowAction::rowDelete)
    Feed(Cell(row, cSecBoard), Cell(row, cSecCode), Cell(row, cBuySell), Cell(row, cPrice), qty(Cell(row, cQuantity)),
         1);
}

void TCXNegdealbook::BuildBooks()
{
  if (fUpdatedBooks.isEmpty() || !fAgg || !fAgg->Table())
    return;
  TKelFreezeGuard freeze(fAgg->Table());
  // The set is copied and emptied first, so a book noted while the rows are being written waits
  // for the next tick instead of being lost.
  const auto books = fUpdatedBooks;
  fUpdatedBooks.clear();
  for (const auto& b : books)
    fAgg->BuildBook(b.first, b.second);
}

// ---- TCXDerivedTables -------------------------------------------------------

namespace {
// A helper whose table or required column is missing raises EKelError and is left out, while the
// others still work. Any other exception passes through.
template <class T, class... A> std::unique_ptr<T> MakeOrSkip(A&&... args)
{
  try {
    auto h = std::make_unique<T>(std::forward<A>(args)...);
    h->Initialize();
    return h;
  } catch (const EKelError& e) {
    LogOnce(QStringLiteral("Derived tables: %1").arg(e.Message()));
    return nullptr;
  }
}
}  // namespace

TCXDerivedTables::TCXDerivedTables() = default;

TCXDerivedTables::~TCXDerivedTables() { ReleaseStorage(); }

void TCXDerivedTables::HandleBroadcast(int kind, TDovrManager* manager)
{
  switch (kind) {
  case bkSessionTick:
    VexalSessionTimer();
    break;
  case bkStoreCreated:
    // Without a client no message is given, and the deal book then goes without its forced
    // refresh.
    if (manager && manager->GetMainStore())
      CreateStorage(manager->GetMainStore(),
                    manager->Client() ? manager->GetMarket().Find(QStringLiteral("NEGDEALBOOK")) : nullptr);
    break;
  case bkStoreReleased:
    ReleaseStorage();
    break;
  default:
    break;
  }
}

void TCXDerivedTables::CreateStorage(TKelStore* store, TVexalMessage* negdealbook)
{
  // The old helpers go first, so a repeated notice does not leave two sets of observers counting
  // the same rows.
  ReleaseStorage();
  if (!store)
    return;
  // The derived tables are ours alone: they start from the rows there are now.
  for (const char* name : {"CBAUCTORDERS", "NEGDEAL_ORDERBOOK"})
    if (TKelTable* t = store->FindTable(QLatin1String(name)))
      t->Empty();
  // The order matters: initializing the deals looks auctions up by number, and initializing the
  // deal book feeds the aggregated one, so each must already exist.
  fCbAuctions = std::make_unique<TCbAuctions>(store);
  fNegdeals = MakeOrSkip<TCXNegdeals>(store, fCbAuctions.get());
  fNegdealbookAgg = MakeOrSkip<TCXNegdealbookAgg>(store);
  if (fNegdealbookAgg)
    fNegdealbook = MakeOrSkip<TCXNegdealbook>(store, fNegdealbookAgg.get(), negdealbook);
  fCbAuctOrders = MakeOrSkip<TCXCbAuctOrders>(store);
}

void TCXDerivedTables::ReleaseStorage()
{
  // Users go before what they point to: the deal book before its aggregate, the deals before the
  // auctions.
  fCbAuctOrders.reset();
  fNegdealbook.reset();
  fNegdealbookAgg.reset();
  fNegdeals.reset();
  fCbAuctions.reset();
}

void TCXDerivedTables::VexalSessionTimer()
{
  if (fCbAuctions) {
    // Assigning comes before storing, so the balances it adds are written in the same tick.
    if (fNegdeals)
      fCbAuctions->AssignNegdeals(*fNegdeals);
    if (fCbAuctOrders)
      fCbAuctions->StoreToKEL(*fCbAuctOrders);
  }
  if (fNegdealbook)
    fNegdealbook->BuildBooks();
}
