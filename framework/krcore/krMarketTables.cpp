/*
 * Binds helpers to the securities, trading-schedule, currency and settle-code tables and derives
 * lot sizes, price rounding and day counts from their rows or from dates. Each Of goes through
 * HelperOf, which creates a helper on first request, keeps it under a key in a holder owned by the
 * store, and returns it from there afterwards. The static row functions need no bound helper: they
 * look columns up by name in the record's own table, so a record is enough.
 */
#include "krMarketTables.h"

#include "krDovrManager.h"

#include <QHash>
#include <QObject>

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace {

// Null for an invalid row as well as for a missing column; ValueOf turns both into an invalid
// QVariant, which its callers treat as no value.
TKelColumn* ColumnOf(const TKelRecord& row, const char* name)
{
  return row.IsValid() ? row.Table()->FindColumn(QLatin1String(name)) : nullptr;
}

QVariant ValueOf(const TKelRecord& row, const char* name)
{
  TKelColumn* c = ColumnOf(row, name);
  return c ? row.Value(c) : QVariant();
}

// The helpers of one store live as long as the store: a child object of the store holds them, so a new store after
// a reconnect binds anew. The holder is found by the store's address and a helper by its key, not by passing over
// the store's children and comparing names: order rows ask for their helpers once each.
class THelperHolders : public QObject
{
public:
  static THelperHolders* Of(TKelStore* store)
  {
    // A reference into the hash, filled in below. The holder's constructor must not touch the
    // registry, since an insertion there could move the entry.
    THelperHolders*& h = Registry()[store];
    if (!h)
      h = new THelperHolders(store);
    return h;
  }
  // Runs when the store deletes its children. Without the removal, a later store at the same
  // address would be given this dead holder. The store is already being destroyed here, so its
  // pointer serves only as a key.
  ~THelperHolders() override { Registry().remove(fStore); }
  // The transparent comparison lets HelperOf search by string_view without building a string for
  // each lookup.
  std::map<std::string, std::unique_ptr<QObject>, std::less<>> Holders;

private:
  explicit THelperHolders(TKelStore* store) : QObject(store), fStore(store) {}
  static QHash<const TKelStore*, THelperHolders*>& Registry()
  {
    static QHash<const TKelStore*, THelperHolders*> registry;
    return registry;
  }
  const TKelStore* fStore;
};

template <class T> class THelperHolder : public QObject
{
public:
  std::unique_ptr<T> Helper;
};

// Returns null without a manager or main store. Each key must belong to one T only, because the
// stored holder is cast back without a check.
template <class T> T* HelperOf(TDovrManager* manager, const char* key)
{
  if (!manager || !manager->GetMainStore())
    return nullptr;
  THelperHolders* holders = THelperHolders::Of(manager->GetMainStore());
  if (const auto it = holders->Holders.find(std::string_view(key)); it != holders->Holders.end())
    return static_cast<THelperHolder<T>*>(it->second.get())->Helper.get();
  auto helper = std::make_unique<T>(manager);
  try {
    helper->Initialize();
  } catch (const EKelError&) {
    return nullptr;  // the store lacks the table; asked again later
  }
  // Reached only after Initialize succeeded, so a helper that could not bind is never kept, and
  // the next request tries again.
  auto holder = std::make_unique<THelperHolder<T>>();
  holder->Helper = std::move(helper);
  // Taken before the holder is moved into the map; the move passes on ownership and leaves the
  // helper where it is, so the pointer stays good for as long as the store's holder does.
  T* found = holder->Helper.get();
  holders->Holders.emplace(key, std::move(holder));
  return found;
}

}  // namespace

// ---- TSecuritiesTable ------------------------------------------------------

TSecuritiesTable::TSecuritiesTable(TDovrManager* manager, TKelTable* table) : TDovrTableHelper(manager, table)
{
  DeclareTable(QStringLiteral("SECURITIES"));
  DeclareColumn(cSecBoard, QStringLiteral("SECBOARD"));
  DeclareColumn(cSecCode, QStringLiteral("SECCODE"));
  DeclareColumn(cInstrType, QStringLiteral("INSTRTYPE"), true);
  DeclareColumn(cFaceUnit, QStringLiteral("FACEUNIT"), true);
  DeclareColumn(cCurrencyId, QStringLiteral("CURRENCYID"), true);
  DeclareColumn(cMinStep, QStringLiteral("MINSTEP"), true);
  DeclareColumn(cDecimals, QStringLiteral("DECIMALS"), true);
  DeclareColumn(cSettleCode, QStringLiteral("SETTLECODE"), true);
  DeclareColumn(cSettleDate1, QStringLiteral("SETTLEDATE1,SETTLEDATE"), true);
  DeclareColumn(cSettleDate2, QStringLiteral("SETTLEDATE2"), true);
  DeclareColumn(cBasePrice, QStringLiteral("BASEPRICE"), true);
  DeclareColumn(cHiddenBuy, QStringLiteral("HIDDENBUY"), true);
  DeclareColumn(cHiddenSell, QStringLiteral("HIDDENSELL"), true);
}

TSecuritiesTable* TSecuritiesTable::Of(TDovrManager* manager)
{
  return HelperOf<TSecuritiesTable>(manager, "krSecuritiesTable");
}

TTradeTimeTable::TTradeTimeTable(TDovrManager* manager, TKelTable* table) : TDovrTableHelper(manager, table)
{
  DeclareTable(QStringLiteral("TRADETIME"));
  DeclareColumn(cType, QStringLiteral("TYPE"));
  DeclareColumn(cStatus, QStringLiteral("STATUS"));
  DeclareColumn(cConfirmation, QStringLiteral("CONFIRMATION"), true);
}

TTradeTimeTable* TTradeTimeTable::Of(TDovrManager* manager)
{
  return HelperOf<TTradeTimeTable>(manager, "krTradeTimeTable");
}

TKelRecord TTradeTimeTable::FindEvent(QChar type, QChar status) const
{
  if (!HasTable() || type.isNull())
    return {};
  // The walk is not stopped at a match; the IsValid test keeps the first event and ignores later
  // ones. Only the first characters of type and status are compared.
  TKelRecord found;
  Table()->ForEachRow([&](const TKelRecord& r) {
    if (!found.IsValid() && r.FirstChar(cType->Index()) == type.unicode() &&
        r.FirstChar(cStatus->Index()) == status.unicode())
      found = r;
  });
  return found;
}

TKelRecord TSecuritiesTable::Find(const QString& board, const QString& code) const
{
  return FindBy({cSecBoard, cSecCode}, {board, code});
}

// An existing LOTSIZE wins, even when it is zero. Otherwise LOTSIZE_INT 5 with LOTDIVIDER 10 gives
// 0.5; a missing divider reads as 0 and, like 1 or a negative one, leaves the 5 undivided.
TFixed TSecuritiesTable::LotSize(const TKelRecord& security)
{
  const QVariant lot = ValueOf(security, "LOTSIZE");
  if (!lot.isNull() && lot.isValid())
    return VarToFixedDef(lot, TFixed(1));
  const QVariant whole = ValueOf(security, "LOTSIZE_INT");
  if (!whole.isNull() && whole.isValid()) {
    TFixed result = VarToFixedDef(whole, TFixed(1));
    const qint64 divider = ValueOf(security, "LOTDIVIDER").toLongLong();
    if (divider > 1)
      result = result / TFixed(divider);
    return result;
  }
  return TFixed(1);
}

TFixed TSecuritiesTable::MinStep(const TKelRecord& security)
{
  return VarToFixedDef(ValueOf(security, "MINSTEP"), TFixed());
}

TFixed TSecuritiesTable::RoundToMinStep(const TKelRecord& security, const TFixed& value, bool byDecimals, int direction)
{
  if (byDecimals) {
    const QVariant d = ValueOf(security, "DECIMALS");
    if (!d.isValid() || d.isNull())
      return value;
    // Kept within what TFixed can hold: DECIMALS of -1 rounds to whole numbers, and too large a
    // value is cut to kFixedMaxDecimals.
    const int decimals = qBound(0, d.toInt(), kFixedMaxDecimals);
    const TFixedRoundMode mode = direction == msrDown ? frFloor : direction == msrUp ? frCeiling : frHalfUp;
    return FixedRoundTo(value, decimals, mode);
  }
  const TFixed step = MinStep(security);
  // A missing step reads as zero, so this test also prevents a division by zero.
  if (step.Sign() <= 0)
    return value;
  const TFixedRoundMode mode = direction == msrDown ? frFloor : direction == msrUp ? frCeiling : frHalfUp;
  // Rounds the count of steps to a whole number and multiplies back. For 10.07 and step 0.05 the
  // count is 201.4: down gives 201 and 10.05, up gives 202 and 10.10, nearest gives 10.05. Down
  // means towards minus infinity, so -10.07 becomes -10.10.
  return FixedDivide(value, step, 0, mode) * step;
}

bool TSecuritiesTable::IsFloatingRateSecurity(const TKelRecord& security, QString* benchmark)
{
  // The caller's string is overwritten in either case, and is left empty when the security has no
  // benchmark.
  const QString b = ValueOf(security, "BENCHMARK").toString().trimmed();
  if (benchmark)
    *benchmark = b;
  return !b.isEmpty();
}

// ---- TCurrencyTable --------------------------------------------------------

TCurrencyTable::TCurrencyTable(TDovrManager* manager, TKelTable* table) : TDovrTableHelper(manager, table)
{
  DeclareTable(QStringLiteral("CURRENCY"));
  DeclareColumn(cCurrCode, QStringLiteral("CURRCODE"));
  DeclareColumn(cName, QStringLiteral("CURRENCYNAME"), true);
  DeclareColumn(cCrossRate, QStringLiteral("CROSSRATE"), true);
  DeclareColumn(cAsset, QStringLiteral("ASSET"), true);
}

TCurrencyTable* TCurrencyTable::Of(TDovrManager* manager)
{
  return HelperOf<TCurrencyTable>(manager, "krCurrencyTable");
}

TKelRecord TCurrencyTable::Find(const QString& currency) const { return FindBy({cCurrCode}, {currency}); }

// ---- TSettleCodesTable -----------------------------------------------------

TSettleCodesTable::TSettleCodesTable(TDovrManager* manager, TKelTable* table) : TDovrTableHelper(manager, table)
{
  DeclareTable(QStringLiteral("SETTLECODES"));
  DeclareColumn(cSettleCode, QStringLiteral("SETTLECODE"));
  DeclareColumn(cDescription, QStringLiteral("DESCRIPTION"), true);
  DeclareColumn(cSettleDate1, QStringLiteral("SETTLEDATE1,SETTLEDATE"), true);
  DeclareColumn(cSettleDate2, QStringLiteral("SETTLEDATE2"), true);
  DeclareColumn(cNoSettle, QStringLiteral("NOSETTLE,NOSETTLEFLAG"), true);
}

TSettleCodesTable* TSettleCodesTable::Of(TDovrManager* manager)
{
  return HelperOf<TSettleCodesTable>(manager, "krSettleCodesTable");
}

TKelRecord TSettleCodesTable::Find(const QString& settleCode) const { return FindBy({cSettleCode}, {settleCode}); }

bool TSettleCodesTable::IsNoSettle(const QString& settleCode) const
{
  // The column is optional, so its pointer may be null even on a bound helper.
  if (!cNoSettle)
    return false;
  const TKelRecord row = Find(settleCode);
  if (!row.IsValid())
    return false;
  const QVariant v = row.Value(cNoSettle);
  if (v.isNull() || !v.isValid())
    return false;
  const QString text = v.toString().trimmed();
  bool number = false;
  const double d = text.toDouble(&number);
  // A number is tried first: "0" answers false and "1" true. Other text counts only as "Y" in
  // either case, so "N" or blanks answer false.
  return number ? d != 0 : text.compare(QLatin1String("Y"), Qt::CaseInsensitive) == 0;
}

// ---- Day counts --------------------------------------------------------------

void CBR_DaysBetween(const QDate& from, const QDate& to, int& d365, int& d366)
{
  // Zeroed before the checks, so invalid or reversed dates give 0 and 0 and not the caller's old
  // values.
  d365 = 0;
  d366 = 0;
  if (!from.isValid() || !to.isValid() || to <= from)
    return;
  QDate cursor = from;
  // Cuts the period at each 1 January, so that each piece lies within one year and counts wholly
  // as ordinary or leap. From 30 December of an ordinary year to 3 January of the leap year after
  // it, the first piece adds 2 to d365 and the second adds 2 to d366.
  while (cursor < to) {
    const QDate nextYear(cursor.year() + 1, 1, 1);
    const QDate end = nextYear < to ? nextYear : to;
    const int days = int(cursor.daysTo(end));
    (QDate::isLeapYear(cursor.year()) ? d366 : d365) += days;
    cursor = end;
  }
}
