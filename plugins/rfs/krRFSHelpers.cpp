/*
 * Wraps the tables of the RFS store in helpers that find columns by name, and adds what the raw
 * data lacks: amounts in units, time left and maker quote states. The storage owns the five
 * helpers and makes itself the current instance once they exist. When a row is written, its amount
 * is computed from the quantity and the lot size of the security found by board and code. Time
 * left depends on the clock, so UpdateTimes has to be called to refresh it. Helpers install
 * callbacks in columns that belong to the store, and must remove them before the storage they
 * point to is gone.
 */
#include "krRFSHelpers.h"

#include "krMarketNow.h"
#include "qwGrid.h"
#include "qwParams.h"
#include "qwVariant.h"

#include <QSet>
#include <QTime>

#include <algorithm>

namespace {

// The storage constructed last. It is not owned here; the storage's constructor sets it and its
// destructor clears it.
TRfsStorage* gInstance = nullptr;

const QString kRfsBoard = QStringLiteral("RFSP");

bool Alive(const TKelRecord& row) { return row.IsValid(); }

}  // namespace

// ---- TRfsTableHelper

TRfsTableHelper::TRfsTableHelper(TRfsStorage* storage) : TNamedTableHelper(storage->Store()), fStorage(storage) {}

// Detaches the callbacks from columns that may outlive this helper. The amount calculation holds a
// plain pointer to the storage, so leaving it installed would make the next write to a row use a
// destroyed object.
TRfsTableHelper::~TRfsTableHelper()
{
  if (!Table())
    return;  // the table went first, and its columns with it
  // A newer storage on the same store has put its own in place.
  if (RfsStorage() && RfsStorage() != fStorage)
    return;
  for (TKelColumn* c : std::as_const(fCalcs))
    c->SetOnCalc({});
  for (TKelColumn* c : std::as_const(fTexts))
    TKelCellTexts::Set(c, {});
}

// Calculations should be installed through here, because the destructor clears only the columns
// remembered in fCalcs.
void TRfsTableHelper::InstallCalc(TKelColumn* column, TKelColumn::TCalcFunc calc)
{
  column->SetOnCalc(std::move(calc));
  fCalcs << column;
}

// Multiplies lots by lot size and rounds half away from zero. The cast cuts toward zero, so 0.5 is
// added in the direction of the sign: 3 lots of 1000 give 3000, a product of 1.5 gives 2 and one
// of -1.5 gives -2. An empty quantity gives an empty amount, not 0.
QVariant TRfsTableHelper::QuantityToAmount(const TKelRecord& security, const TKelRecord& row,
                                           const TKelColumn* quantity)
{
  if (!Alive(security) || !quantity)
    return QVariant();
  const QVariant q = row.Value(quantity);
  if (VarIsClear(q))
    return QVariant();
  const TKelColumn* lot = security.Table()->FindColumn(QStringLiteral("LOTSIZE"));
  if (!lot)
    return QVariant();
  return QVariant(qint64(VarToDouble(q) * VarToDouble(security.Value(lot)) + (VarToDouble(q) < 0 ? -0.5 : 0.5)));
}

// Sets up the amount column where the table has both AMOUNT and QUANTITY and, if a filter column
// is named, a sorted view of the rows whose column equals the value. Returns false when the table
// is absent, so that callers can stop before touching its columns.
bool TRfsTableHelper::InitializeAmounts(const QString& column, const QString& value, const QString& sort)
{
  TNamedTableHelper::Initialize();
  if (!HasTable())
    return false;
  TKelTable* table = Table();
  TKelColumn* amount = table->FindColumn(QStringLiteral("AMOUNT"));
  TKelColumn* quantity = table->FindColumn(QStringLiteral("QUANTITY"));
  TKelColumn* board = table->FindColumn(QStringLiteral("SECBOARD"));
  TKelColumn* code = table->FindColumn(QStringLiteral("SECCODE"));
  if (amount && quantity) {
    TRfsStorage* storage = fStorage;
    // Evaluated whenever the row is written: the trading system sends lots, the grids show units.
    InstallCalc(amount, [storage, quantity, board, code, amount](const TKelRecord& row) -> QVariant {
      // Board and code columns may be null here; Find checks for that and returns an invalid
      // record.
      const TKelRecord sec = storage->Securities() ? storage->Securities()->Find(row, board, code) : TKelRecord();
      // Without the security the amount stays as it was.
      return Alive(sec) ? QuantityToAmount(sec, row, quantity) : row.Value(amount);
    });
    // Unlike the calculation above, this callback asks for the current storage at each call and
    // does not capture one, so without a storage it just returns the plain text.
    TKelCellTexts::Set(amount, [board, code](const TKelRecord& row, const QString& text) {
      TRfsStorage* s = RfsStorage();
      if (!s || !s->Securities() || text.isEmpty())
        return text;
      return RfsAmountText(text, s->Securities()->Find(row, board, code));
    });
    fTexts << amount;
  }
  if (!column.isEmpty()) {
    TKelParams params;
    params.Put(column, value);
    // The view's predicate keeps a bare pointer to this filter, so the helper holds both and the
    // filter has to live as long as the view uses it.
    fFilter = std::make_unique<TParamsFilter>(table, params);
    TParamsFilter* f = fFilter.get();
    fView = std::make_unique<TKelView>(table, sort, [f](const TKelRecord& r) { return f->Match(r); });
  }
  return true;
}

// ---- TRfsSecsTable

TRfsSecsTable::TRfsSecsTable(TRfsStorage* storage) : TRfsTableHelper(storage)
{
  DeclareTable(QStringLiteral("SECURITIES"), true);
  DeclareColumn(cSecBoard, QStringLiteral("SECBOARD"));
  DeclareColumn(cSecCode, QStringLiteral("SECCODE"));
  DeclareColumn(cFaceValue, QStringLiteral("FACEVALUE"));
  DeclareColumn(cFaceUnit, QStringLiteral("FACEUNIT"));
  DeclareColumn(cCurrID, QStringLiteral("CURRENCYID"));
  DeclareColumn(cLotSize, QStringLiteral("LOTSIZE"));
  DeclareColumn(cMinQty, QStringLiteral("MINQTY"));
  DeclareColumn(cSettleDate, QStringLiteral("SETTLEDATE"));
  // These last three columns are declared with the extra flag and may be absent; GetSettleDate2
  // and Flag test the pointers before reading.
  DeclareColumn(cSettleDate2, QStringLiteral("SETTLEDATE2"), true);
  DeclareColumn(cSwap, QStringLiteral("SWAP"), true);
  DeclareColumn(cExtMaker, QStringLiteral("EXTMAKER"), true);
}

// Searches by code on the fixed RFSP board only; the overload below takes the board from the row
// instead.
TKelRecord TRfsSecsTable::Find(const QString& secCode) const
{
  if (!HasTable())
    return TKelRecord();
  return FindBy({cSecBoard, cSecCode}, {kRfsBoard, secCode});
}

TKelRecord TRfsSecsTable::Find(const TKelRecord& row, const TKelColumn* board, const TKelColumn* code) const
{
  if (!HasTable() || !Alive(row) || !board || !code)
    return TKelRecord();
  return FindBy({cSecBoard, cSecCode}, {row.Value(board), row.Value(code)});
}

// One ceiling for all securities, ten billion, which needs 64 bits.
qint64 TRfsSecsTable::GetMaxValue(const TKelRecord&) { return 10000000000LL; }

// MINQTY counts only when positive; otherwise one lot is the minimum. MINQTY 500 gives 500, while
// MINQTY 0 with LOTSIZE 100 gives 100. Without a security the answer is 1.
qint64 TRfsSecsTable::GetMinValue(const TKelRecord& row) const
{
  if (!Alive(row))
    return 1;
  const double minQty = VarToDouble(row.Value(cMinQty));
  return qint64(minQty > 0 ? minQty : VarToDouble(row.Value(cLotSize)));
}

// On false the caller's date is left untouched, so the result has to be checked before the date is
// used.
bool TRfsSecsTable::GetSettleDate2(const TKelRecord& row, QDate& date) const
{
  if (!Alive(row) || !cSettleDate2 || row.IsNull(cSettleDate2->Index()))
    return false;
  date = row.Value(cSettleDate2).toDate();
  return true;
}

// True for a text that begins with a capital Y. An absent column or an invalid row reads as false.
bool TRfsSecsTable::Flag(const TKelRecord& row, const TKelColumn* column) const
{
  return Alive(row) && column && row.AsString(column->Index()).startsWith(QLatin1Char('Y'));
}

bool TRfsSecsTable::IsSwap(const TKelRecord& row) const { return Flag(row, cSwap); }

bool TRfsSecsTable::IsExtMaker(const TKelRecord& row) const { return Flag(row, cExtMaker); }

// Trimmed because the callers compare the whole text: a padded "GLD " must still match GLD.
QString TRfsSecsTable::FaceUnit(const TKelRecord& row) const
{
  return Alive(row) && cFaceUnit ? row.AsString(cFaceUnit->Index()).trimmed() : QString();
}

// Ounces count as metal too, so code that tells the two apart has to ask IsOunce first.
bool TRfsSecsTable::IsMetal(const TKelRecord& row) const
{
  static const QSet<QString> metals{QStringLiteral("GLD"), QStringLiteral("SLV"), QStringLiteral("PLD"),
                                    QStringLiteral("PLT")};
  return metals.contains(FaceUnit(row)) || IsOunce(row);
}

bool TRfsSecsTable::IsOunce(const TKelRecord& row) const { return FaceUnit(row) == QLatin1String("XAU"); }

// ---- TRfsAuctionsTable

TRfsAuctionsTable::TRfsAuctionsTable(TRfsStorage* storage) : TRfsTableHelper(storage)
{
  DeclareTable(QStringLiteral("AUCTIONS"), true);
  DeclareColumn(cAuctionID, QStringLiteral("AUCTIONID"));
  DeclareColumn(cStatus, QStringLiteral("STATUS"));
  DeclareColumn(cSecBoard, QStringLiteral("SECBOARD"));
  DeclareColumn(cSecCode, QStringLiteral("SECCODE"));
  DeclareColumn(cStartTime, QStringLiteral("STARTTIME"));
  DeclareColumn(cEndTime, QStringLiteral("ENDTIME"));
  DeclareColumn(cTimeLeft, QStringLiteral("TIMELEFT"));
  DeclareColumn(cDirection, QStringLiteral("DIRECTION"));
  DeclareColumn(cQuantity, QStringLiteral("QUANTITY"));
  DeclareColumn(cAmount, QStringLiteral("AMOUNT"));
  DeclareColumn(cAlias, QStringLiteral("ALIAS"));
  DeclareColumn(cFullAmount, QStringLiteral("FULLAMOUNT"));
  DeclareColumn(cBestBid, QStringLiteral("BESTBID"));
  DeclareColumn(cBestOffer, QStringLiteral("BESTOFFER"));
  DeclareColumn(cFirmID, QStringLiteral("FIRMID"));
  DeclareColumn(cUserID, QStringLiteral("USERID"));
  DeclareColumn(cAccount, QStringLiteral("ACCOUNT"));
  DeclareColumn(cClientCode, QStringLiteral("CLIENTCODE"));
  DeclareColumn(cBrokerRef, QStringLiteral("BROKERREF"));
  DeclareColumn(cTradeNo, QStringLiteral("TRADENO"), true);
  DeclareColumn(cTradeBuySell, QStringLiteral("TRADEBUYSELL"), true);
  DeclareColumn(cTradePrice, QStringLiteral("TRADEPRICE"), true);
}

// Drops the milliseconds and shows negative durations as zero. Hours are not padded: 3725999 ms is
// 3725 s and gives 1:02:05.
QString RfsDurationText(qint64 ms)
{
  const qint64 s = std::max<qint64>(0, ms) / 1000;
  return QStringLiteral("%1:%2:%3")
      .arg(s / 3600)
      .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The view holds the active auctions, status A, ordered by number; UpdateTimes walks exactly these
// rows.
void TRfsAuctionsTable::Initialize()
{
  if (!InitializeAmounts(QStringLiteral("STATUS"), QStringLiteral("A"), QStringLiteral("AUCTIONID")))
    return;
  InstallCalc(cTimeLeft, [this](const TKelRecord& row) { return TimeLeft(row); });
  // The value stays a time (sorting, exports); it shows as the duration it is.
  if (cTimeLeft)
    cTimeLeft->SetFormatter([](const QVariant& v) {
      const QTime t = v.toTime();
      return VarIsClear(v) || !t.isValid() ? QString() : RfsDurationText(t.msecsSinceStartOfDay());
    });
  // The statuses' descriptions (the status plates) come from the service's enumeration, keyed by the letter.
  const QString statuses = QStringLiteral("ENUM_RFSAUCTIONSTATUS");
  // An existing lookup is left alone, and none is set while the store lacks the enumeration.
  // LookupRfsEnum reads the DESCRIPTION field through this lookup.
  if (cStatus && !cStatus->HasLookup() && Table()->Store() && Table()->Store()->FindTable(statuses))
    cStatus->SetLookup(statuses, QStringLiteral("ID"), QStringLiteral("DESCRIPTION"));
}

// Only status A has time left; other statuses give an empty value, which the formatter shows as no
// text. Both moments are reduced to times of day: at 10:00:00 an auction ending at 10:02:30 has
// 0:02:30 left. Once the end has passed, or if either time is invalid, the result is zero.
QVariant TRfsAuctionsTable::TimeLeft(const TKelRecord& row) const
{
  if (row.AsString(cStatus->Index()) != QLatin1String("A"))
    return QVariant();
  const QTime end = row.Value(cEndTime).toDateTime().time();
  const QTime now = Storage()->SystemDateTime().time();
  if (!end.isValid() || !now.isValid() || end < now)
    return QVariant(QTime(0, 0));
  return QVariant(QTime::fromMSecsSinceStartOfDay(now.msecsTo(end)));
}

// Time left changes with the clock while the row's data stays the same, so active rows are posted
// unchanged just to run their calculations again.
void TRfsAuctionsTable::UpdateTimes()
{
  TKelView* active = View();
  if (!active)
    return;
  // Posting runs the computed columns again; the rows are collected first because a post may move them.
  QVector<quint32> rows;
  rows.reserve(active->Count());
  for (int i = 0; i < active->Count(); ++i)
    rows << active->Row(i);
  // Holds the table frozen for the whole loop and releases it on leaving the function.
  TKelFreezeGuard freeze(Table());
  // Row ids are used instead of view positions, and each is checked again because a row may be
  // gone by the time its turn comes.
  for (quint32 id : std::as_const(rows))
    if (Table()->IsAlive(id)) {
      TKelRecord r = Table()->Edit(id);
      r.Post();
    }
}

// ---- TRfsQuotebookTable

TRfsQuotebookTable::TRfsQuotebookTable(TRfsStorage* storage) : TRfsTableHelper(storage)
{
  DeclareTable(QStringLiteral("QUOTEBOOK"), true);
  DeclareColumn(cAuctionID, QStringLiteral("AUCTIONID"));
  DeclareColumn(cBuySell, QStringLiteral("BUYSELL"));
  DeclareColumn(cPrice, QStringLiteral("PRICE"));
}

// ---- TRfsQuotesTable

TRfsQuotesTable::TRfsQuotesTable(TRfsStorage* storage) : TRfsTableHelper(storage)
{
  DeclareTable(QStringLiteral("QUOTES"), true);
  DeclareColumn(cQuoteNo, QStringLiteral("QUOTENO"));
  DeclareColumn(cTime, QStringLiteral("TIME"));
  DeclareColumn(cStatus, QStringLiteral("STATUS"));
  DeclareColumn(cAuctionID, QStringLiteral("AUCTIONID"));
  DeclareColumn(cSecBoard, QStringLiteral("SECBOARD"));
  DeclareColumn(cSecCode, QStringLiteral("SECCODE"));
  DeclareColumn(cBuySell, QStringLiteral("BUYSELL"));
  DeclareColumn(cBuyPrice, QStringLiteral("BUYPRICE"));
  DeclareColumn(cSellPrice, QStringLiteral("SELLPRICE"));
  DeclareColumn(cQuantity, QStringLiteral("QUANTITY"));
  DeclareColumn(cAmount, QStringLiteral("AMOUNT"));
  DeclareColumn(cFirmID, QStringLiteral("FIRMID"));
  DeclareColumn(cUserID, QStringLiteral("USERID"));
  DeclareColumn(cAccount, QStringLiteral("ACCOUNT"));
  DeclareColumn(cClientCode, QStringLiteral("CLIENTCODE"));
  DeclareColumn(cBrokerRef, QStringLiteral("BROKERREF"));
  DeclareColumn(cMakerTaker, QStringLiteral("MAKERTAKERFLAG"));
  DeclareColumn(cExtMatchResult, QStringLiteral("EXTMATCHRESULT"));
}

// The view keeps the maker's quotes, flag M, sorted by auction and then status, which are the keys
// FindMakerQuote searches by. The state cache is emptied here and again on any event of that view,
// so a cached answer does not outlast a change in the quotes.
void TRfsQuotesTable::Initialize()
{
  InitializeAmounts(QStringLiteral("MAKERTAKERFLAG"), QStringLiteral("M"), QStringLiteral("AUCTIONID,STATUS"));
  fStates.clear();
  fStatesLink.SetOnEvent([this](TKelView*, const TKelViewEvent&) { fStates.clear(); });
  fStatesLink.SetView(View());
}

// An open quote wins over ended ones: an auction with quotes C and O is msOpen, one with only C is
// msClosed, and one without maker quotes is msNone. The answer is cached even when it is msNone,
// to spare repeated searches. Without a view nothing is cached.
TRfsQuotesTable::TMakerState TRfsQuotesTable::MakerState(qint64 auctionId) const
{
  if (!View())
    return msNone;
  auto it = fStates.constFind(auctionId);
  if (it != fStates.constEnd())
    return *it;
  const TMakerState state = FindMakerQuote(auctionId, QLatin1Char('O')).IsValid() ? msOpen
                            : FindMakerQuote(auctionId).IsValid()                 ? msClosed
                                                                                  : msNone;
  fStates.insert(auctionId, state);
  return state;
}

// A null status matches any quote of the auction; otherwise both auction and status must match.
// Returns an invalid record when nothing is found, so callers test IsValid.
TKelRecord TRfsQuotesTable::FindMakerQuote(qint64 auctionId, QChar status) const
{
  TKelView* maker = View();
  if (!maker)
    return TKelRecord();
  const int i = status.isNull() ? maker->Locate(QVector<int>{cAuctionID->Index()}, {QVariant(auctionId)})
                                : maker->Locate(QVector<int>{cAuctionID->Index(), cStatus->Index()},
                                                {QVariant(auctionId), QVariant(QString(status))});
  return i < 0 ? TKelRecord() : maker->Record(i);
}

// ---- TRfsTradesTable

TRfsTradesTable::TRfsTradesTable(TRfsStorage* storage) : TRfsTableHelper(storage)
{
  DeclareTable(QStringLiteral("TRADES"), true);
  DeclareColumn(cTradeNo, QStringLiteral("TRADENO"));
  DeclareColumn(cBuySell, QStringLiteral("BUYSELL"));
  DeclareColumn(cQuoteNo, QStringLiteral("QUOTENO"));
  DeclareColumn(cTime, QStringLiteral("TRADETIME"));
  DeclareColumn(cAuctionID, QStringLiteral("AUCTIONID"));
  DeclareColumn(cSecBoard, QStringLiteral("SECBOARD"));
  DeclareColumn(cSecCode, QStringLiteral("SECCODE"));
  DeclareColumn(cPrice, QStringLiteral("PRICE"));
  DeclareColumn(cQuantity, QStringLiteral("QUANTITY"));
  DeclareColumn(cAmount, QStringLiteral("AMOUNT"));
  DeclareColumn(cFirmID, QStringLiteral("FIRMID"));
  DeclareColumn(cUserID, QStringLiteral("USERID"));
  DeclareColumn(cAccount, QStringLiteral("ACCOUNT"));
  DeclareColumn(cClientCode, QStringLiteral("CLIENTCODE"));
  DeclareColumn(cBrokerRef, QStringLiteral("BROKERREF"));
}

// Trades need only the amount calculation; no filter is passed.
void TRfsTradesTable::Initialize() { InitializeAmounts(); }

// ---- TRfsStorage

TRfsStorage::TRfsStorage(TKelStore* store, TDovrManager* manager, bool isAdmin, std::function<QDateTime()> clock)
    : fStore(store), fManager(manager), fIsAdmin(isAdmin), fClock(std::move(clock))
{
  // Securities are created first because the amount calculations of the later helpers look up lot
  // sizes through them. The instance is switched last, so code that asks for it during
  // construction does not meet a half-built storage.
  fSecurities = MakeTableHelper<TRfsSecsTable>(this);
  fAuctions = MakeTableHelper<TRfsAuctionsTable>(this);
  fQuotebook = MakeTableHelper<TRfsQuotebookTable>(this);
  fQuotes = MakeTableHelper<TRfsQuotesTable>(this);
  fTrades = MakeTableHelper<TRfsTradesTable>(this);
  gInstance = this;
}

TRfsStorage::~TRfsStorage()
{
  // Only the current storage clears the instance: an older one going leaves the live one reachable.
  if (gInstance == this)
    gInstance = nullptr;
  // The instance is already cleared when this was the current storage, which lets the helpers
  // detach their callbacks; had a newer storage taken over, they would leave the columns to it.
  // Securities go last, since the other helpers' calculations refer to them.
  fTrades.reset();
  fQuotes.reset();
  fQuotebook.reset();
  fAuctions.reset();
  fSecurities.reset();
}

TRfsStorage* TRfsStorage::Instance() { return gInstance; }

// A clock given to the constructor takes precedence over the market time from the manager. Time
// left is measured against this value.
QDateTime TRfsStorage::SystemDateTime() const { return fClock ? fClock() : MarketNow(fManager); }

// ---- Unit routines

QString LookupRfsValue(const TKelRecord& row, const TKelColumn* column)
{
  if (!Alive(row) || !column)
    return QString();
  // A failed lookup gives an empty text here, whereas LookupRfsEnum falls back to the raw value.
  const TKelRecord look = row.LookupRecord(column->Index());
  if (!Alive(look) || column->LookupResultField().isEmpty())
    return QString();
  return look.AsString(column->LookupResultField());
}

// Gives the description of an enumerated value, or the stored value when there is no lookup table,
// no matching row or no DESCRIPTION column. Status A without its enumeration is therefore shown as
// "A".
QString LookupRfsEnum(const TKelRecord& row, const TKelColumn* column)
{
  if (!Alive(row) || !column)
    return QString();
  const QString value = row.AsString(column->Index());
  TKelTable* lookup = column->LookupTable();
  if (!lookup)
    return value;
  const TKelRecord look = row.LookupRecord(column->Index());
  if (!Alive(look) || !lookup->FindColumn(QStringLiteral("DESCRIPTION")))
    return value;
  return look.AsString(QStringLiteral("DESCRIPTION"));
}

QString FormatRfsValue(const TKelRecord& row, const TKelColumn* column)
{
  if (!Alive(row) || !column)
    return QString();
  return row.DisplayText(column->Index());
}

QString RfsAmountText(const QString& text, const TKelRecord& security)
{
  TRfsStorage* s = RfsStorage();
  if (!s || !s->Securities() || !Alive(security))
    return text;
  // Ounces are tested before metals because IsMetal accepts both. A text of 100 becomes "100 oz"
  // for XAU and "100 g" for GLD, and stays 100 for a face unit that is not a metal.
  if (s->Securities()->IsOunce(security))
    return text + QStringLiteral(" oz");
  if (s->Securities()->IsMetal(security))
    return text + QStringLiteral(" g");
  return text;
}
