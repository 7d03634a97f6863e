/*
 * Feeds the unified-limit engine from the trading system's tables and answers the order dialogs:
 * the largest quantity an order may have, and the limit before and after it. StoreCreated binds
 * tables and builders, Connected loads them and starts the filtered views, and Disconnected and
 * StoreReleased undo this. TUTLProvider fills domains, wealths and calculators; TUTLOrderHandler
 * applies an order to a calculator or takes it back. Between calculations, table events keep the
 * settlement rows' balances and the stored central rates current. Lacking data travels as
 * ELackOfData up to the two order calculations, which show it to the user.
 */
#include "cuPositionsModule.h"

#include "cuAuctionCB.h"
#include "cuLiveLimit.h"
#include "krBaseConsts.h"
#include "krBaseMainForm.h"
#include "krConsts.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krErrors.h"
#include "krLayoutSheet.h"
#include "krRound.h"
#include "krSettings.h"
#include "krTranslateConst.h"
#include "qwVariant.h"

#include <QApplication>
#include <QCursor>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <set>
#include <stdexcept>

// The first module constructed registers itself here and clears the pointer when destroyed; a
// further instance leaves it alone.
TmdlPositions* mdlPositions = nullptr;

namespace {

const QString& DefaultAccount() { return RMDefaultAccount(); }

// An invalid row and a column the table lacks both give an empty variant, so callers may ask for
// optional columns without checking for them. The typed readers below turn it into an invalid date
// or a price of 0.
QVariant SecValue(const TKelRecord& row, const char* name)
{
  if (!row.IsValid())
    return QVariant();
  TKelColumn* c = row.Table()->FindColumn(QLatin1String(name));
  return c ? row.Value(c->Index()) : QVariant();
}

QString SecStr(const TKelRecord& row, const char* name) { return VarToStr(SecValue(row, name)); }

QDate SecDate(const TKelRecord& row, const char* name)
{
  const QVariant v = SecValue(row, name);
  return VarIsClear(v) ? QDate() : v.toDate();
}

// SETTLEDATE1 wins where it is filled, which gives the first leg of a swap; an instrument without
// it settles on SETTLEDATE.
QDate FirstSettleDate(const TKelRecord& sec)
{
  const QDate d = SecDate(sec, "SETTLEDATE1");
  return d.isValid() ? d : SecDate(sec, "SETTLEDATE");
}

double BasePriceOf(const TKelRecord& sec) { return VarToDouble(SecValue(sec, "BASEPRICE"), 0); }

QString CellText(const TKelRecord& row, const TKelColumn* column)
{
  return column ? row.AsString(column->Index()) : QString();
}

double Round0(double v) { return std::round(DecimalRoundDbl(v, 0, KrRound::rcTruncate)); }

// Throws instead of returning an infinity or NaN, because the callers cast the quotient to an
// integer quantity. CalculateMaxOrderQty catches the error, shows it with the given word and
// answers 0.
double CheckedDivide(double a, double b, const char* what)
{
  if (b == 0 || !std::isfinite(a) || !std::isfinite(b))
    throw ERMArithmeticError(QString::fromLatin1(what));
  const double q = a / b;
  if (!std::isfinite(q))
    throw ERMArithmeticError(QString::fromLatin1(what));
  return q;
}

}  // namespace

// ---------------------------------------------------------------------------
// TUTLOrderHandler

bool TUTLOrderHandler::CommissionAffects(TRMOrder& Order) { return fOwner->AffectsTPlusCommission(Order); }

// An upper bound for the quantity search, so that the money value of a probe stays within
// MAX_VALUE. It takes the dearer side of one unit: the first asset's central rate, or the price
// times the second asset's rate. With rates 90 and 1, price 95 and scale 1 the divisor is 95. A
// swap leaves the first asset out. Without a usable rate the bound is MAX_QTY.
int64_t TUTLOrderHandler::EstimateMaxQty(TRMOrder& Order, double Price)
{
  QString a1, a2;
  TSecInstrFlags flags = 0;
  fOwner->GetSecurityAssets(Order.SecRow(), a1, a2, flags);
  double a = 0, rate = 0;
  if (!(flags & sifSwap) && fOwner->StoredCentralRate(a1, rate))
    a = rate;
  if (fOwner->StoredCentralRate(a2, rate))
    a = std::max(a, rate * std::abs(Price));
  const double scale = fOwner->Scale(Order.SecRow());
  a = scale != 0 ? a / scale : 0;
  if (a > 0 && std::isfinite(a)) {
    // Compared as a double before the cast: a quotient beyond the int64 range must not be
    // converted.
    const double q = std::round(MAX_VALUE / a);
    return q < double(MAX_QTY) ? int64_t(q) : MAX_QTY;
  }
  return MAX_QTY;
}

// A cache of one entry, keyed by the security's table, row and settle code, because a search
// alters the same order many times. The returned reference is overwritten by the next call for
// another security, so it must not be kept across calls.
const TUTLOrderHandler::TSecInfo& TUTLOrderHandler::SecInfo(const TRMOrder& Order)
{
  const TKelRecord& sec = Order.SecRow();
  if (fSec.Table == sec.Table() && fSec.RowId == sec.RowId() && fSec.SettleCode == Order.SettleCode() && sec.IsValid())
    return fSec;
  fSec = TSecInfo();
  fSec.Table = sec.Table();
  fSec.RowId = sec.RowId();
  fSec.SettleCode = Order.SettleCode();
  fSec.Considered = fOwner->ConsiderSettleCode(Order.SettleCode());
  fOwner->GetSecurityAssets(sec, fSec.Asset1, fSec.Asset2, fSec.Flags);
  fSec.Scale = fOwner->Scale(sec);
  fSec.BasePrice = BasePriceOf(sec);
  fSec.FirstDate = FirstSettleDate(sec);
  TDovrManager* m = fOwner->DovrManager();
  fSec.Today = m ? m->SystemDateTime().date() : QDate();
  return fSec;
}

// Common path of orders and trades, appended or rewound. The signs and legs are built the same way
// in both modes and the command alone tells them apart, so a rewind cancels an append only if the
// order was not changed in between.
void TUTLOrderHandler::Alter(TRMCalculator* Target, TUTLAlterMode Mode, TRMOrder& Order, bool aTrade)
{
  const TSecInfo& info = SecInfo(Order);
  if (!info.Considered)
    return;
  const bool swap = info.Flags & sifSwap;
  // An order given by value has no quantity, and its value stands in for the units. Sales are
  // negative from here on.
  double units = Order.Qty > 0 ? Order.Amount() : Order.Value;
  if (Order.BuySell == 'S')
    units = -units;
  const QDate& today = info.Today;
  // Dates become day offsets from the trading system's date: on 10 March a swap with legs on 11
  // and 18 March has NearShift 1 and Shift 8. An unknown settle date or system date counts as 0
  // here.
  const int shift = Order.SettleDate.isValid() && today.isValid() ? int(today.daysTo(Order.SettleDate)) : 0;
  double price = Order.Price;
  // The price of an order in a fixing instrument is an addition to the corrected price of its
  // first asset: with 90 corrected and 0.05 ordered it is 90.05. A trade takes the corrected price
  // alone.
  if (info.Flags & sifFixing) {
    const double corrected = Target->GetCorrectedPrice(info.Asset1, shift, 1.0);
    price = aTrade ? corrected : corrected + Order.Price;
  }
  // A swap's own base price goes before the security's; other instruments carry 0, since they have
  // a single leg.
  const double base = swap ? (Order.BasePrice != 0 ? Order.BasePrice : info.BasePrice) : 0;
  const double k = 1.0 / CheckedDivide(info.Scale, 1.0, "scale");
  TRMOrderLegs legs;
  legs.Command = aTrade ? (Mode == uamAppend ? cmRegisterTrade : cmWithdrawTrade)
                        : (Mode == uamAppend ? cmRegisterOrder : cmWithdrawOrder);
  legs.Asset1 = info.Asset1;
  legs.Asset2 = info.Asset2;
  legs.Swap = swap;
  legs.Units = units;
  legs.Shift = shift;
  if (info.FirstDate.isValid() && today.isValid())
    legs.NearShift = int(today.daysTo(info.FirstDate));
  legs.Price = price;
  legs.BasePrice = base;
  legs.K = k;
  TRMTransaction& t = Transaction();
  RMAddOrderLegs(t, legs);
  if (t.Count() > 0)
    Target->HandleTransaction(t);
  // The commission is taken off the limit on append and given back on rewind, even when the order
  // produced no legs.
  Target->UpdateComputedUL(Order.Commission * (Mode == uamAppend ? -1 : 1));
}

void TUTLOrderHandler::DoAlterOrder(TRMCalculator* Target, TUTLAlterMode Mode, TRMOrder& Order)
{
  Alter(Target, Mode, Order, false);
}

void TUTLOrderHandler::DoAlterTrade(TRMCalculator* Target, TUTLAlterMode Mode, TRMOrder& Order)
{
  Alter(Target, Mode, Order, true);
}

// ---------------------------------------------------------------------------
// TUTLProvider

TUTLProvider::TUTLProvider(TmdlPositions* aModule)
    : TRMProvider(nullptr), fOwner(aModule), fHandler(std::make_unique<TUTLOrderHandler>(aModule))
{
}

TUTLProvider::~TUTLProvider() = default;

// The builders live from StoreCreated to StoreReleased. Outside that time a calculation must end
// with ELackOfData, since a domain left empty would yield a plausible but wrong limit.
void TUTLProvider::Populate(TRMDomain* aDomain)
{
  if (!fOwner->DomainBuilder())
    throw ELackOfData(QStringLiteral("Risk tables not loaded"));
  fOwner->DomainBuilder()->Build(aDomain);
}

void TUTLProvider::Populate(TRMWealth* aWealth)
{
  if (!fOwner->WealthBuilder())
    throw ELackOfData(QStringLiteral("Risk tables not loaded"));
  fOwner->WealthBuilder()->Build(aWealth);
  GatherPositions(aWealth, DefaultAccount());
}

// UTSL is the one tag that must exist; its absence raises ELackOfData. The other tags count as 0
// when the account has no such row.
TUTLProvider::TLimitFigures TUTLProvider::ReadLimits(const QString& firm, const QString& bank) const
{
  TPositionsTable* P = fOwner->Positions();
  TLimitFigures f;
  bool has = false;
  // Each call overwrites the shared flag "has", so the two MaxLimitSet fields must be read
  // directly after their own call and before the next one.
  auto pos = [&](const char* tag, TKelColumn* col, bool raise) {
    return fOwner->GetPosition(firm, bank, QLatin1String(tag), BASE_CURR, col, has, raise);
  };
  const TKelRecord acc = fOwner->FindBankAcc(bank);
  TBankAccTable* B = fOwner->BankAccs();
  f.DisablePercentRisk = B->cCalcPercent && CellText(acc, B->cCalcPercent) == QLatin1String("N");
  f.UTSF = pos("UTSF", P->cCurrent, false);
  f.UTSL = pos("UTSL", P->cCurrent, true);
  f.UTST = pos("UTST", P->cCurrent, false);
  f.UTSLMaxLimit = pos("UTSL", P->cMaxLimit, true);
  f.UTSLMaxLimitSet = has;
  f.UTSTMaxLimit = pos("UTST", P->cMaxLimit, false);
  f.UTSTMaxLimitSet = has;
  f.MFWD = pos("MFWD", P->cCurrent, false);
  f.COMT = pos("COMT", P->cCurrent, false);
  f.COMTPlanned = pos("COMT", P->cPlanned, false);
  return f;
}

void TUTLProvider::ApplyLimits(TRMCalculator* c, const TLimitFigures& f, double aSign) { RMApplyLimits(c, f, aSign); }

// Limits are applied before the active orders are gathered. The order tables are optional: one
// that was not bound contributes nothing, and a request to ignore orders leaves the calculator
// with positions and limits alone.
void TUTLProvider::Populate(TRMCalculator* c, const TRMHandlingParams* aParams)
{
  if (!fOwner->CalculatorBuilder() || !fOwner->Positions())
    throw ELackOfData(QStringLiteral("Risk tables not loaded"));
  fOwner->CalculatorBuilder()->Populate(c);
  ApplyLimits(c, ReadLimits(c->FirmID(), c->Number()), 1);
  if (SkipOrders || (aParams && aParams->IgnoreOrders))
    return;
  const TRMOrderSettleDateProc proc = &TUTLProvider::SettleDateOf;
  if (fOwner->OrdersTable)
    c->ActiveOrders = GatherOrdersParams(c, fOwner->OrdersTable, fOwner->OrdersColumns, proc);
  if (fOwner->NegdealsTable)
    c->ActiveNegdeals = GatherOrdersParams(c, fOwner->NegdealsTable, fOwner->NegdealsColumns, proc);
  if (fOwner->SecTransfersTable)
    c->ActiveSecTransfers = GatherOrdersParams(c, fOwner->SecTransfersTable, fOwner->SecTransfersColumns, proc);
}

// Finds the firm's first and last row in the default view and filters the account within that
// range, which relies on the view keeping a firm's rows together.
void TUTLProvider::GatherPositions(TRMWealth* aWealth, const QString& aAccount)
{
  TPositionsTable* P = fOwner->Positions();
  if (!P || !P->HasTable())
    return;
  TKelView* v = P->Table()->DefaultView();
  const QVector<int> cols{P->cFirmID->Index()};
  const int first = v->Locate(cols, {aWealth->FirmID()}, loFirst);
  if (first < 0)
    return;
  const int last = v->Locate(cols, {aWealth->FirmID()}, loLast);
  for (int i = first; i <= last; ++i) {
    const TKelRecord r = v->Record(i);
    if (CellText(r, P->cBankAccID) != aWealth->Number())
      continue;
    // Positions are kept by currency code but the engine counts by asset, so the code is replaced
    // where the currency table names an asset; otherwise the code itself serves as the asset.
    QString asset = CellText(r, P->cCurrency);
    if (TCurrencyTable* cur = fOwner->Currencies(); cur && cur->cAsset) {
      const TKelRecord cr = cur->Find(asset);
      if (cr.IsValid() && !cr.IsNull(cur->cAsset->Index()))
        asset = cr.AsString(cur->cAsset->Index());
    }
    RMAddDeposit(aWealth, aAccount, CellText(r, P->cPosnGroup), CellText(r, P->cTag), asset, AsMoney(r, P->cCurrent),
                 AsMoney(r, P->cPlanned));
  }
}

void TUTLProvider::SettleDateOf(TRMOrder& Order, const TKelRecord& Row, const TRMOrdersColumns& C)
{
  // The row's settle code is used whenever its table has the column, even if the cell is empty;
  // the security's code replaces a missing column only. The date below falls back on an empty cell
  // too.
  const TKelRecord& sec = Order.SecRow();
  Order.SetSettleCode(C.cSettleCode ? CellText(Row, C.cSettleCode) : SecStr(sec, "SETTLECODE"));
  // A row that leaves its date empty settles when its security does, as one of a table without the column.
  if (C.cSettleDate && !Row.IsNull(C.cSettleDate->Index()))
    Order.SettleDate = Row.Value(C.cSettleDate->Index()).toDate();
  else
    Order.SettleDate = FirstSettleDate(sec);
}

void TUTLProvider::DoFeedOrder(TRMCalculator* Target, TRMOrder& Order, const TKelRecord& Row, const TRMOrdersColumns& C,
                               bool FromTradingSystem, const TRMOrderSettleDateProc& GetSettleDate)
{
  // The base method comes first: the quantity and prices below overwrite what it may have set.
  TRMProvider::DoFeedOrder(Target, Order, Row, C, FromTradingSystem, GetSettleDate);
  if (!C.cRepoFlag)
    Order.RepoFlag = TCommissionManager::rfNormal;
  // An active order counts with its unfilled balance plus its hidden part: 300 visible and 700
  // hidden make 1000. Either column may be missing or null and then adds 0.
  Order.Qty = C.cBalance && !Row.IsNull(C.cBalance->Index()) ? VarToInt64(Row.Value(C.cBalance->Index())) : 0;
  if (C.cHidden && !Row.IsNull(C.cHidden->Index()))
    Order.Qty += VarToInt64(Row.Value(C.cHidden->Index()));
  Order.Price = 0;
  const char mkt = AsChar(Row, C.cMktLimit);
  // Such rows take their whole quantity, not the balance, and a price derived from their value:
  // 750000 for an amount of 10000 gives 75. A zero quantity or amount leaves the price at 0.
  if (C.cMktLimit && C.cJustValue && (mkt == 'C' || mkt == 'M')) {
    Order.Qty = VarToInt64(Row.Value(C.cQuantity->Index()));
    if (Order.Qty != 0) {
      const double amount = Order.Amount();
      const double value = AsMoney(Row, C.cValue);
      Order.Price = amount != 0 ? value / amount : 0;
    }
  } else if (C.cPrice && !Row.IsNull(C.cPrice->Index())) {
    Order.Price = AsPrice(Row, C.cPrice);
  } else if (C.cJustValue && Order.Qty == 0) {
    Order.Value = AsMoney(Row, C.cJustValue);
  }
  Order.BasePrice = C.cBasePrice && !Row.IsNull(C.cBasePrice->Index()) ? AsPrice(Row, C.cBasePrice) : 0;
  if (GetSettleDate)
    GetSettleDate(Order, Row, C);
}

// ---------------------------------------------------------------------------
// TmdlPositions

TmdlPositions::TmdlPositions(QObject* owner) : TmdlTEBaseActions(owner)
{
  setObjectName(QStringLiteral("mdlPositions"));
  RmPosnHandler.SetOnEvent([this](TKelView* v, const TKelViewEvent& e) { HandleRmPosn(v, e); });
  PositionsHandler.SetOnEvent([this](TKelView* v, const TKelViewEvent& e) { HandlePositions(v, e); });
  AssetsHandler.SetOnEvent([this](TKelView* v, const TKelViewEvent& e) { HandleAssets(v, e); });
  if (!mdlPositions)
    mdlPositions = this;
}

TmdlPositions::~TmdlPositions()
{
  StoreReleased();
  ClearCentralRates();
  if (mdlPositions == this)
    mdlPositions = nullptr;
}

void TmdlPositions::LoadDefaultLayoutSheet(const QString& name, const QString& secondName, bool flag)
{
  fLayoutRequest = {name, secondName, flag, fLayoutRequest.Count + 1};
  // The sheet is the terminal package's; flag: the user asked for it (else a first session's, only into an empty
  // main window).
  LoadPackageLayoutSheet(qobject_cast<TfmBaseMain*>(BaseMainForm()), MainBplInstance, name, secondName, flag);
}

void TmdlPositions::UpdateDefaultLayoutSheet(const QString& name, const QString& secondName)
{
  UpdatePackageLayoutSheet(qobject_cast<TfmBaseMain*>(BaseMainForm()), MainBplInstance, name, secondName);
}

// The base class handles the broadcast first. The store messages bind and release tables, while
// the connection messages start and stop the views on them.
void TmdlPositions::HandleBroadcast(TBroadcast& broadcast)
{
  TmdlTEBaseActions::HandleBroadcast(broadcast);
  switch (broadcast.Kind()) {
  case bkStoreCreated:
    StoreCreated();
    break;
  case bkConnected:
    Connected();
    break;
  case bkDisconnected:
    Disconnected();
    break;
  case bkRelations:
    // AcceptRmPosn and the balance copying compare dates with this field, so it decides which risk
    // rows count as today's.
    if (TDovrManager* m = DovrManager())
      fTodayDate = m->SystemDateTime().date();
    break;
  case bkStoreReleased:
    StoreReleased();
    break;
  default:
    break;
  }
}

namespace {

// Columns the figures need but whose absence leaves them wrong rather than
// impossible: the session goes on, and each is named once, not per session.
void NameMissingColumns(TKelTable* table, std::initializer_list<const char*> columns)
{
  if (!table)
    return;
  for (const char* c : columns)
    if (!table->FindColumn(QLatin1String(c)))
      LogOnce(QStringLiteral("Positions: %1 has no %2; the figures that need it are left out")
                  .arg(table->Name(), QLatin1String(c)));
}

}  // namespace

void TmdlPositions::StoreCreated()
{
  // Makes a repeated call start from nothing, since the objects below hold raw pointers into the
  // former store.
  StoreReleased();
  TDovrManager* m = DovrManager();
  if (!m || !m->GetMainStore())
    return;
  TKelStore* store = m->GetMainStore();
  fSecurities = TSecuritiesTable::Of(m);
  fBankUse = std::make_unique<TBankUseTable>(m);
  try {
    // A market without this table is accepted. A table that exists but cannot be initialised is an
    // error and goes on to the caller.
    fBankUse->Initialize();
  } catch (const EKelError&) {
    if (fBankUse->HasTable())
      throw;
  }
  // The risk view of the accounts is preferred. CanCalculateBankAcc therefore has to accept rows
  // of either table and translate them to the one chosen here.
  TKelTable* bankAccTable = store->FindTable(QStringLiteral("RISK_BANKACC"));
  if (!bankAccTable)
    bankAccTable = store->TableByName(QStringLiteral("BANKACC"));
  fBankAccs = std::make_unique<TBankAccTable>(m, bankAccTable, fBankUse.get());
  fBankAccs->Initialize();
  fCurrencies = TCurrencyTable::Of(m);
  PosnTypeTable = store->FindTable(QStringLiteral("POSTYPE"));
  cPosnTypeTag = PosnTypeTable ? PosnTypeTable->FindColumn(QStringLiteral("POSITIONTAG")) : nullptr;
  // A session whose market types nobody set (no main window) counts as the
  // currency market's.
  if (m->HasMarketType(mtCurrency) || m->GetMarketType() == 0) {
    if ((OrdersTable = store->FindTable(QStringLiteral("ORDERS"))))
      OrdersColumns.Init(OrdersTable, false, false);
    if ((NegdealsTable = store->FindTable(QStringLiteral("NEGDEALS"))))
      NegdealsColumns.Init(NegdealsTable, false, true);
    if ((SecTransfersTable = store->FindTable(QStringLiteral("SECTRANSFERS"))))
      SecTransfersColumns.Init(SecTransfersTable, false, true);
  }
  if (TKelTable* trd = store->FindTable(QStringLiteral("TRDACC"))) {
    fTrdAccs = std::make_unique<TTrdAccTable>(m, trd, fBankAccs.get());
    fTrdAccs->Initialize();
  }
  FirmsTable = store->FindTable(QStringLiteral("RISK_FIRMS"));
  if (!FirmsTable)
    FirmsTable = store->FindTable(QStringLiteral("FIRMS"));
  cFirmsFullCovered = FirmsTable ? FirmsTable->FindColumn(QStringLiteral("FULLCOVEREDFLAG")) : nullptr;
  OrderbookTable = store->FindTable(QStringLiteral("EXT_ORDERBOOK"));
  NegdealbookTable = store->FindTable(QStringLiteral("NEGDEALBOOK"));
  NegdealbookAggTable = store->FindTable(QStringLiteral("NEGDEAL_ORDERBOOK"));
  fSwapYield.clear();
  for (TKelTable* t : {OrderbookTable, NegdealbookTable, NegdealbookAggTable, NegdealsTable})
    if (t) {
      TSwapYieldColumns c;
      BindSwapYield(t, c);
    }
  if ((TradesTable = store->FindTable(QStringLiteral("TRADES")))) {
    TSwapYieldColumns c;
    BindSwapYield(TradesTable, c);
  }
  // The table objects receive raw pointers to one another (bank use to accounts and positions,
  // accounts to trading accounts), which fixes the order of creation here and of release in
  // StoreReleased.
  fPositions = std::make_unique<TPositionsTable>(m, nullptr, fBankUse.get());
  fPositions->Initialize();
  fDomainBuilder = std::make_unique<TRMDomainBuilder>(stCurrency, m);
  fWealthBuilder = std::make_unique<TRMWealthBuilder>(stCurrency, m);
  fCalculatorBuilder = std::make_unique<TRMCalculatorBuilder>(stCurrency, m);
  fPositionLoader = std::make_unique<TPositionLoader>();
  // RmPosn is preferred and RmHold replaces it when the store has no such table. The position
  // loader must be told the same one, or its rows and the copied balances would come from
  // different sources.
  if (fWealthBuilder->RmPosn()->HasTable()) {
    fRmTable = fWealthBuilder->RmPosn();
    fPositionLoader->fRmPosn = fWealthBuilder->RmPosn();
  } else {
    fRmTable = fWealthBuilder->RmHold();
    fPositionLoader->fRmHold = fWealthBuilder->RmHold();
  }
  NameMissingColumns(fSecurities ? fSecurities->Table() : nullptr, {"INSTRTYPE", "BASEPRICE"});
  NameMissingColumns(PosnTypeTable, {"POSITIONTAG"});
  NameMissingColumns(fPositions->Table(), {"WPLREALACCOUNT", "BALANCE"});
  // Unlike the columns named above, this one is required: the balances of the settlement rows are
  // copied from it.
  if (fRmTable->HasTable() && !fRmTable->cBalance)
    throw EKelError(QStringLiteral("NameNotFound: BALANCE"));
  fBankaccFCLimits = std::make_unique<TBankaccFCLimitsTable>(m);
  try {
    fBankaccFCLimits->Initialize();
  } catch (const EKelError&) {
    fBankaccFCLimits.reset();  // a table without its limit column caps nothing
  }
  fPositionLoader->fPositions = fPositions.get();
  fPositionLoader->fPercentRisk = fDomainBuilder->PercentRisk()->HasTable() ? fDomainBuilder->PercentRisk() : nullptr;
  // Orders and negotiated deals are looked up for the currency market alone, so in a session of
  // other markets this stays false and CanCalculateBankAcc refuses all rows.
  fCanCalculateUTL = PosnTypeTable && fTrdAccs && OrdersTable && NegdealsTable;
  // Comes last because the live limits work on the tables and builders bound above.
  if (fLiveWanted)
    fLive = std::make_unique<TLiveLimits>(this);
}

void TmdlPositions::StoreReleased()
{
  // The live limits calculate on this module's tables, so they go before anything else, followed
  // by the event handlers and views in Disconnected.
  fLive.reset();
  Disconnected();
  fPositions.reset();
  fBankaccFCLimits.reset();
  fCalculatorBuilder.reset();
  fWealthBuilder.reset();
  fDomainBuilder.reset();
  fPositionLoader.reset();
  // Trading accounts were given a pointer to the settlement accounts, and these one to the bank
  // use, so they are released in this order.
  fTrdAccs.reset();
  fBankAccs.reset();
  fBankUse.reset();
  fRmTable = nullptr;
  fSecurities = nullptr;
  fCurrencies = nullptr;
  OrdersTable = NegdealsTable = SecTransfersTable = TradesTable = PosnTypeTable = FirmsTable = nullptr;
  OrderbookTable = NegdealbookTable = NegdealbookAggTable = nullptr;
  cPosnTypeTag = cFirmsFullCovered = nullptr;
  fSwapYield.clear();
  fCanCalculateUTL = false;
}

void TmdlPositions::SetLiveLimit(bool on)
{
  // The wish is remembered even when no store is bound; StoreCreated then builds the live limits
  // itself, and does so again after each new store.
  fLiveWanted = on;
  if (!on)
    fLive.reset();
  else if (!fLive && fPositions)
    fLive = std::make_unique<TLiveLimits>(this);
}

void TmdlPositions::Connected()
{
  TDovrManager* m = DovrManager();
  // Without the positions StoreCreated has not finished, and the table objects used below may be
  // null.
  if (!m || !fPositions)
    return;
  if (FirmsTable)
    m->LoadTableAndRefresh(FirmsTable->Name());
  if (fBankAccs->HasTable())
    m->LoadTableAndRefresh(fBankAccs->Table()->Name());
  if (fBankUse->HasTable())
    m->LoadTable(fBankUse->Table()->Name(), {}, true);
  AssetsHandler.SetView(fDomainBuilder->Assets()->Table()->DefaultView());
  if (fCurrencies && fCurrencies->HasTable())
    m->LoadTable(fCurrencies->Table()->Name(), {}, false);
  if (PosnTypeTable)
    m->LoadTable(PosnTypeTable->Name(), {}, false);
  // The settlement rows' view must exist before the risk rows' handler is connected, since
  // HandleRmPosn looks up its targets in it.
  fPositionsView = std::make_unique<TKelView>(fPositions->Table(), QString(),
                                              [this](const TKelRecord& r) { return AcceptPosition(r); });
  PositionsHandler.SetView(fPositionsView.get());
  if (fRmTable->HasTable()) {
    fRmView = std::make_unique<TKelView>(fRmTable->Table(), QString(),
                                         [this](const TKelRecord& r) { return AcceptRmPosn(r); });
    RmPosnHandler.SetView(fRmView.get());
  }
  // Today's risk rows are the settlement rows' balances: loaded here, so the window of those rows shows them
  // without another window having loaded the risk table first.
  if (fRmTable->HasTable()) {
    // The answer may arrive after this module is destroyed; the guarded pointer turns it into
    // nothing then.
    QPointer<TmdlPositions> self(this);
    m->LoadTableAndRefresh(fRmTable->Table()->Name(), {}, [self](QObject*, TVexalJob*) {
      if (self)
        self->CopyTodaysBalances();
    });
  }
  fDomainBuilder->Setup();
  fWealthBuilder->Setup();
  fCalculatorBuilder->Setup();
  if (fBankaccFCLimits && fBankaccFCLimits->HasTable())
    m->LoadTableAndRefresh(fBankaccFCLimits->Table()->Name());
  if (OrdersTable)
    m->LoadTableAndRefresh(OrdersTable->Name());
  if (NegdealsTable)
    m->LoadTableAndRefresh(NegdealsTable->Name());
  // Rows the store held before the views were made raise no event of theirs.
  CopyTodaysBalances();
}

void TmdlPositions::Disconnected()
{
  // Handlers are unlinked before their views are destroyed, so that none is left attached to a
  // deleted view. Calling this twice does no harm, which StoreReleased needs because it calls it
  // as well.
  RmPosnHandler.Unlink();
  fRmView.reset();
  AssetsHandler.Unlink();
  PositionsHandler.Unlink();
  fPositionsView.reset();
}

void TmdlPositions::BindSwapYield(TKelTable* table, TSwapYieldColumns& c)
{
  // A table without SWAPYIELD is skipped, and c.Table stays unset. In one that has it, board, code
  // and price are taken as given, while the settle columns are optional.
  c.cSwapYield = table->FindColumn(QStringLiteral("SWAPYIELD"));
  if (!c.cSwapYield)
    return;
  c.Table = table;
  c.cSecBoard = table->ColumnByName(QStringLiteral("SECBOARD"));
  c.cSecCode = table->ColumnByName(QStringLiteral("SECCODE"));
  c.cPrice = table->ColumnByName(QStringLiteral("PRICE"));
  c.cSettleCode = table->FindColumn(QStringLiteral("SETTLECODE"));
  c.cSettleDate = table->FindColumn(QStringLiteral("SETTLEDATE"));
  // The calculation outlives this call and the caller's struct is a local, so it captures a copy
  // of the columns.
  const TSwapYieldColumns cols = c;
  cols.cSwapYield->SetOnCalc([this, cols](const TKelRecord& r) -> QVariant {
    if (!fSecurities)
      return r.Value(cols.cSwapYield->Index());
    const TKelRecord sec = fSecurities->Find(r.AsString(cols.cSecBoard->Index()), r.AsString(cols.cSecCode->Index()));
    if (!sec.IsValid())
      return r.Value(cols.cSwapYield->Index());
    // The table's rows carry no base price here, so SwapPriceToYield takes the security's; an
    // empty settle date likewise falls back to the security's SETTLEDATE2.
    return SwapPriceToYield(r.Value(cols.cPrice->Index()), VarNull(),
                            cols.cSettleDate ? r.Value(cols.cSettleDate->Index()) : VarNull(), sec);
  });
  fSwapYield.push_back(c);
}

// Decides which rows the handlers see. The rows of group S have to pass, because they are the
// targets of the balance copying; of group L two tags pass.
bool TmdlPositions::AcceptPosition(const TKelRecord& r) const
{
  const QString g = CellText(r, fPositions->cPosnGroup);
  if (g == QLatin1String("D") || g == QLatin1String("P") || g == QLatin1String("S"))
    return true;
  if (g == QLatin1String("L")) {
    const QString tag = CellText(r, fPositions->cTag);
    return tag == QLatin1String("UTSF") || tag == QLatin1String("MRCL");
  }
  return false;
}

// Compares with fTodayDate when the view evaluates the row. Without a date column no row passes.
bool TmdlPositions::AcceptRmPosn(const TKelRecord& r) const
{
  return fRmTable->cDate && r.Value(fRmTable->cDate->Index()).toDate() == fTodayDate;
}

namespace {

// An equal value is left alone. This also ends a loop: the edit raises a change in the positions
// view, whose handler copies again, finds the value equal and stops.
void CopyBalance(TKelRecord target, int column, const QVariant& value)
{
  if (VarEqual(target.Value(column), value))
    return;
  TKelTable* t = target.Table();
  TKelRecord e = t->Edit(target.RowId());
  e.SetValue(column, value);
  e.Post();
}

}  // namespace

void TmdlPositions::CopyTodaysBalance(const TKelRecord& r)
{
  if (CellText(r, fPositions->cPosnGroup) != QLatin1String("S"))
    return;
  // The risk table is keyed by firm, account, settlement account, asset, date and type. A
  // settlement row with no counterpart for today keeps the balance it has, as nothing is written.
  const TKelRecord rm =
      fRmTable->Find(CellText(r, fPositions->cFirmID), DefaultAccount(), CellText(r, fPositions->cBankAccID),
                     CellText(r, fPositions->cCurrency), fTodayDate, QStringLiteral("D"));
  if (rm.IsValid())
    CopyBalance(r, fPositions->cBalance->Index(), rm.Value(fRmTable->cBalance->Index()));
}

void TmdlPositions::CopyTodaysBalances()
{
  if (!fPositionsView || !fPositionsView->IsReady() || !fRmTable || !fRmTable->cBalance || !fPositions->cBalance)
    return;
  // The ids first: a copied balance is an edit, which the view sees while it is walked.
  std::vector<quint32> ids;
  ids.reserve(size_t(fPositionsView->Count()));
  for (int i = 0; i < fPositionsView->Count(); ++i)
    ids.push_back(fPositionsView->Record(i).RowId());
  TKelTable* t = fPositionsView->Table();
  // Rows are fetched again by id, since the edits made in this loop may reorder or shrink the view
  // and make positions in it useless.
  for (quint32 id : ids)
    if (t->IsAlive(id))
      CopyTodaysBalance(t->Record(id));
}

void TmdlPositions::HandlePositions(TKelView* view, const TKelViewEvent& e)
{
  // A position that enters, leaves or moves makes the load's index of them stale (a balance copied in from a
  // risk row, the index's own use, does not).
  if (e.Kind != vekRowChanged || e.OldIndex != e.Index)
    fPositionsIndexed = false;
  // Rows that come in a batch (the first fill) are copied all at once.
  if (e.Kind == vekReset || e.Kind == vekState) {
    CopyTodaysBalances();
    return;
  }
  // A row that enters the view is copied as one that changes in it.
  if ((e.Kind != vekRowChanged && e.Kind != vekRowInserted) || !view || !fRmTable || !fRmTable->cBalance ||
      !fPositions->cBalance)
    return;
  // The event names a row by id, and that row may be gone by the time it is handled.
  if (!view->Table()->IsAlive(e.RowId))
    return;
  CopyTodaysBalance(view->Table()->Record(e.RowId));
}

// The counterpart of HandlePositions: there a settlement row looks for its risk row, here a risk
// row looks for its settlement row. Both are needed because the two tables load in either order.
void TmdlPositions::HandleRmPosn(TKelView* view, const TKelViewEvent& e)
{
  // The index belongs to one batch. Dropping it at both ends keeps a later load from finding row
  // ids of an earlier one.
  if (e.Kind == vekBatchBegin || e.Kind == vekBatchEnd) {
    fPositionsIndexed = false;
    fPositionsIndex.clear();
    return;
  }
  if (e.Kind == vekReset || e.Kind == vekState) {
    fPositionsIndexed = false;
    CopyTodaysBalances();
    return;
  }
  if ((e.Kind != vekRowChanged && e.Kind != vekRowInserted) || !view || !fPositionsView || !fRmTable->cBalance ||
      !fPositions->cBalance)
    return;
  if (!view->Table()->IsAlive(e.RowId))
    return;
  const TKelRecord rm = view->Table()->Record(e.RowId);
  if (rm.Value(fRmTable->cDate->Index()).toDate() != fTodayDate)
    return;
  const TPositionsTable& P = *fPositions;
  const QStringList key{CellText(rm, fRmTable->cFirmID), CellText(rm, fRmTable->cAsset),
                        CellText(rm, fRmTable->cBankAccID)};
  if (view && view->InBatch()) {
    // Within a batch (a load) the positions are found by an index made at its first row: a pass over the
    // positions for each row of a load grows with the square of the market.
    if (!fPositionsIndexed) {
      fPositionsIndexed = true;
      fPositionsIndex.clear();
      for (int i = 0; i < fPositionsView->Count(); ++i) {
        const TKelRecord r = fPositionsView->Record(i);
        // The parts are joined by a null character, which keeps keys apart that would run together
        // otherwise: "AB" with "C" and "A" with "BC". The order of parts must equal that of key
        // above.
        const QString k =
            QStringList{CellText(r, P.cFirmID), CellText(r, P.cCurrency), CellText(r, P.cBankAccID)}.join(QChar(0));
        if (CellText(r, P.cPosnGroup) == QLatin1String("S") && !fPositionsIndex.contains(k))
          fPositionsIndex.insert(k, r.RowId());
      }
    }
    const auto it = fPositionsIndex.constFind(key.join(QChar(0)));
    if (it != fPositionsIndex.constEnd() && fPositionsView->Table()->IsAlive(*it))
      CopyBalance(fPositionsView->Table()->Record(*it), P.cBalance->Index(), rm.Value(fRmTable->cBalance->Index()));
    return;
  }
  // Outside a batch a single row has changed, and one lookup costs less than building the index.
  const QVector<int> cols{P.cFirmID->Index(), P.cCurrency->Index(), P.cBankAccID->Index(), P.cPosnGroup->Index()};
  const int i = fPositionsView->Locate(cols, {key[0], key[1], key[2], QStringLiteral("S")});
  if (i >= 0)
    CopyBalance(fPositionsView->Record(i), P.cBalance->Index(), rm.Value(fRmTable->cBalance->Index()));
}

// True when the asset is new or its rate differs from the stored one. HandleAssets recalculates
// securities on that answer alone, so an unchanged rate must report false.
bool TmdlPositions::TakeCentralRate(const TKelRecord& row)
{
  TAssetsTable* A = fDomainBuilder ? fDomainBuilder->Assets() : nullptr;
  if (!A || !row.IsValid())
    return false;
  const QString code = CellText(row, A->cAsset);
  const double rate = AsMoney(row, A->cCentralRate);
  auto it = fCentralRates.find(code);
  if (it == fCentralRates.end()) {
    fCentralRates.emplace(code, rate);
    return true;
  }
  if (it->second == rate)
    return false;
  it->second = rate;
  return true;
}

void TmdlPositions::HandleAssets(TKelView* view, const TKelViewEvent& e)
{
  // The assets whose rate changed: only the securities of those (GetCentralRate's asset) compute anew, not every
  // security for every asset a login brings.
  std::set<QString> changed;
  TAssetsTable* A = fDomainBuilder ? fDomainBuilder->Assets() : nullptr;
  // A is dereferenced only after TakeCentralRate returned true, which it does not do without the
  // assets table.
  auto take = [&](const TKelRecord& r) {
    if (TakeCentralRate(r))
      changed.insert(CellText(r, A->cAsset));
  };
  if (e.Kind == vekState || e.Kind == vekReset) {
    if (view && view->IsReady()) {
      for (int i = 0; i < view->Count(); ++i)
        take(view->Record(i));
    } else {
      ClearCentralRates();
    }
  } else if ((e.Kind == vekRowChanged || e.Kind == vekRowInserted) && view && view->Table()->IsAlive(e.RowId)) {
    take(view->Table()->Record(e.RowId));
  }
  if (!changed.empty() && fSecurities && fSecurities->HasTable()) {
    TKelTable* t = fSecurities->Table();
    for (quint32 id : t->RowIds()) {
      const TKelRecord sec = t->Record(id);
      if (SecStr(sec, "CURRENCYID") == BASE_CURR)
        continue;  // no central rate of its own
      // Must choose the asset exactly as GetCentralRate does; otherwise a security would keep
      // showing the old rate after its asset's changed.
      const QString asset = SecStr(sec, "ASSET").isEmpty() ? SecStr(sec, "FACEUNIT") : SecStr(sec, "ASSET");
      if (!changed.count(asset))
        continue;
      // Nothing is set in this edit. Posting it is what makes the security's calculated columns
      // compute again with the new rate.
      TKelRecord r = t->Edit(id);
      r.Post();
    }
  }
}

// On false the output keeps its former value, so callers must test the result before they use it.
bool TmdlPositions::StoredCentralRate(const QString& aAsset, double& aRate) const
{
  const auto it = fCentralRates.find(aAsset);
  if (it == fCentralRates.end())
    return false;
  aRate = it->second;
  return true;
}

QVariant TmdlPositions::GetCentralRate(const TKelRecord& Row) const
{
  // Rows of another table get null, because the column names read below are those of the
  // securities table.
  if (!Row.IsValid() || !fSecurities || Row.Table() != fSecurities->Table())
    return VarNull();
  // A security quoted in the base currency has no central rate of its own;
  // a cross pair takes its asset's rate.
  if (SecStr(Row, "CURRENCYID") == BASE_CURR)
    return VarNull();
  QString asset = SecStr(Row, "ASSET");
  if (asset.isEmpty())
    asset = SecStr(Row, "FACEUNIT");
  const auto it = fCentralRates.find(asset);
  return it == fCentralRates.end() ? VarNull() : QVariant(it->second);
}

// ---- Positions

double TmdlPositions::GetPosition(const QString& aFirm, const QString& aBankAcc, const QString& aTag,
                                  const QString& aCurr, TKelColumn* Column, bool& HasValue,
                                  bool RaiseNotFoundError) const
{
  // Three outcomes are kept apart: no row throws or gives 0 as the caller asks, a missing column
  // gives 0, and a null cell gives HasValue false. ReadLimits needs this to tell a limit of 0 from
  // a limit not set.
  HasValue = false;
  const TKelRecord r = fPositions ? fPositions->Find(aFirm, aBankAcc, aTag, aCurr) : TKelRecord();
  if (!r.IsValid()) {
    if (RaiseNotFoundError)
      throw ELackOfData(QStringLiteral("Position not found (firm=%1, bankacc=%2, tag=%3, curr=%4)")
                            .arg(aFirm, aBankAcc, aTag, aCurr));
    return 0;
  }
  if (!Column)
    return 0;
  HasValue = !r.IsNull(Column->Index());
  return AsMoney(r, Column);
}

// This overload returns the distance to the largest limit: a value of 500 with a limit of 200
// gives 300. A negative result means the value lies below the limit. A missing row throws.
double TmdlPositions::GetPosition(const QString& aFirm, const QString& aBankAcc, const QString& aTag,
                                  const QString& aCurr, TKelColumn* Value, TKelColumn* MaxLimit) const
{
  const TKelRecord r = fPositions ? fPositions->Find(aFirm, aBankAcc, aTag, aCurr) : TKelRecord();
  if (!r.IsValid())
    throw ELackOfData(
        QStringLiteral("Position not found (firm=%1, bankacc=%2, tag=%3, curr=%4)").arg(aFirm, aBankAcc, aTag, aCurr));
  return AsMoney(r, Value) - AsMoney(r, MaxLimit);
}

// Gives the tag under which a position of this asset and group is stored, or an empty string when
// the type table has none.
QString TmdlPositions::GetPosnTag(const QString& Asset, const QString& PosnGroup) const
{
  if (!PosnTypeTable || !cPosnTypeTag)
    return QString();
  TKelView* v = PosnTypeTable->DefaultView();
  const int i = v->Locate(QStringLiteral("CURRCODE,POSNGROUP"), {Asset, PosnGroup});
  return i < 0 ? QString() : v->Record(i).AsString(cPosnTypeTag->Index());
}

// The tag differs from asset to asset, so the group is translated first. The position itself must
// exist: a missing one raises ELackOfData.
double TmdlPositions::GetPosnGroup(const QString& aFirm, const QString& aBankAcc, const QString& aPosnGroup,
                                   const QString& aCurr, TKelColumn* Column) const
{
  bool has = false;
  return GetPosition(aFirm, aBankAcc, GetPosnTag(aCurr, aPosnGroup), aCurr, Column, has, true);
}

void TmdlPositions::GetAccountList(QStringList& List, const QString& FirmID, const QString& BankAccID) const
{
  if (!fTrdAccs)
    throw ELackOfData(QStringLiteral("TRDACC table not found"));
  fTrdAccs->GetAccountList(List, FirmID, BankAccID);
  // An empty list is an error here, since a calculation over no trading accounts would pass for
  // one without positions.
  if (List.isEmpty())
    throw ELackOfData(QStringLiteral("No trading accounts found (bankacc=%1)").arg(BankAccID));
}

void TmdlPositions::GetCurrencyList(const QString& aFirm, const QString& aBankAcc, QStringList& List) const
{
  List.clear();
  TAssetsTable* A = fDomainBuilder ? fDomainBuilder->Assets() : nullptr;
  // Without asset types the currencies cannot be told from other assets, so three fixed ones are
  // offered.
  if (!A || !A->cType) {
    List << QStringLiteral("EUR") << BASE_CURR << QStringLiteral("USD");
    return;
  }
  A->Table()->ForEachRow([&](const TKelRecord& r) {
    const QString type = CellText(r, A->cType);
    if (type != QLatin1String("C") && type != QLatin1String("P"))
      return;
    const QString asset = CellText(r, A->cAsset);
    // An asset is listed when this account holds a position row of group D in it, whatever the
    // amount.
    if (fPositions && fPositions->Find(aFirm, aBankAcc, GetPosnTag(asset, QStringLiteral("D")), asset).IsValid())
      List << asset;
  });
  // The main currencies come first, the four metals last and the rest between, by code within a
  // rank: GLD, CNY, USD become USD, CNY, GLD.
  auto rank = [](const QString& a) {
    if (a == BASE_CURR || a == QLatin1String("USD") || a == QLatin1String("EUR"))
      return 1;
    if (a == QLatin1String("GLD") || a == QLatin1String("SLV") || a == QLatin1String("PLD") ||
        a == QLatin1String("PLT"))
      return 3;
    return 2;
  };
  std::sort(List.begin(), List.end(), [&](const QString& a, const QString& b) {
    const int ra = rank(a), rb = rank(b);
    return ra != rb ? ra < rb : QString::compare(a, b, Qt::CaseSensitive) < 0;
  });
}

// Accepts a trading account or a settlement account of either table and first resolves it to our
// own account row. A row of any other table leaves the account invalid and is refused.
bool TmdlPositions::CanCalculateBankAcc(const TKelRecord& Row, bool CheckPositions)
{
  if (!Row.IsValid() || !fCanCalculateUTL || !fBankAccs)
    return false;
  TKelRecord acc;
  if (fTrdAccs && Row.Table() == fTrdAccs->Table())
    acc = fTrdAccs->BankAccRow(Row);
  else if (Row.Table() == fBankAccs->Table())
    acc = Row;
  else if (Row.Table() && (Row.Table()->Name().compare(QLatin1String("BANKACC"), Qt::CaseInsensitive) == 0 ||
                           Row.Table()->Name().compare(QLatin1String("RISK_BANKACC"), Qt::CaseInsensitive) == 0))
    // The other settlement-account table (the selectors list BANKACC while
    // the risk view is read here): the same account's row of ours.
    acc = fBankAccs->HasTable() ? fBankAccs->Find(Row.AsString(QStringLiteral("BANKACCID"))) : TKelRecord();
  if (!acc.IsValid())
    return false;
  const QString firm = CellText(acc, fBankAccs->cFirm);
  TDovrManager* m = DovrManager();
  // Users who are not administrators may calculate for their own firm alone.
  if (!IsAdministrator() && (!m || firm != m->GetFirmID()))
    return false;
  // UTSL is the position ReadLimits cannot do without, so its presence tells beforehand whether a
  // calculation can succeed for lack of that row.
  if (CheckPositions)
    return fPositions &&
           fPositions->Find(firm, CellText(acc, fBankAccs->cBankAcc), QStringLiteral("UTSL"), BASE_CURR).IsValid();
  return true;
}

bool TmdlPositions::ConsiderSettleCode(const QString& aSettleCode) const
{
  TSettleCodesTable* s = TSettleCodesTable::Of(DovrManager());
  // A table without the no-settle flag passes "unknown" rather than false, and the engine's rule
  // then decides on the code alone.
  if (s && s->HasTable() && s->HasNoSettleFlag())
    return RMConsidersSettleCode(aSettleCode, s->IsNoSettle(aSettleCode));
  return RMConsidersSettleCode(aSettleCode, std::nullopt);
}

bool TmdlPositions::AffectsTPlusCommission(TRMOrder& Order) const
{
  // The commission counts when the account pays it itself and has a COMT position in the base
  // currency. If the accounts name another one for commission, this account's limit is not
  // touched.
  QString account = VarToStr(Order.BankAccID);
  if (fBankAccs && fBankAccs->cCommissionBankAcc) {
    const TKelRecord acc = FindBankAcc(Order.BankAccID);
    account = CellText(acc, fBankAccs->cCommissionBankAcc);
    if (account != VarToStr(Order.BankAccID))
      return false;
  }
  return fPositions && fPositions->Find(VarToStr(Order.FirmID), account, QStringLiteral("COMT"), BASE_CURR).IsValid();
}

// Does not return an invalid row: a missing table, an empty id and an unknown id each throw with
// their own message, so callers use the result unchecked.
TKelRecord TmdlPositions::FindBankAcc(const QVariant& aBankAcc) const
{
  if (!fBankAccs || !fBankAccs->HasTable())
    throw ELackOfData(QStringLiteral("BANKACC table not found"));
  const QString id = VarToStr(aBankAcc);
  if (VarIsClear(aBankAcc) || id.isEmpty())
    throw ELackOfData(QStringLiteral("Empty BankAccId specified"));
  const TKelRecord r = fBankAccs->Find(id);
  if (!r.IsValid())
    throw ELackOfData(QStringLiteral("BankAccId %1 not found").arg(id));
  return r;
}

// Asset1 is what the security trades, with FACEUNIT standing in for an empty ASSET; Asset2 is what
// it is paid in, translated from currency to asset code where the currency table knows one.
void TmdlPositions::GetSecurityAssets(const TKelRecord& aSecRow, QString& Asset1, QString& Asset2,
                                      TSecInstrFlags& SecFlags) const
{
  Asset1 = SecStr(aSecRow, "ASSET");
  if (Asset1.isEmpty())
    Asset1 = SecStr(aSecRow, "FACEUNIT");
  const QString currency = SecStr(aSecRow, "CURRENCYID");
  Asset2 = currency;
  if (fCurrencies && fCurrencies->HasTable() && fCurrencies->cAsset) {
    const TKelRecord c = fCurrencies->Find(currency);
    if (c.IsValid() && !c.AsString(fCurrencies->cAsset->Index()).isEmpty())
      Asset2 = c.AsString(fCurrencies->cAsset->Index());
  }
  SecFlags = 0;
  // Swap and fixing exclude each other, being values of one column; the forward flag comes from
  // another column and may join either.
  const QString type = SecStr(aSecRow, "INSTRTYPE");
  if (type == QLatin1String("W"))
    SecFlags |= sifSwap;
  else if (type == QLatin1String("F"))
    SecFlags |= sifFixing;
  if (SecStr(aSecRow, "INSTRFWD") == QLatin1String("Y"))
    SecFlags |= sifForward;
}

bool TmdlPositions::GetSwapFirstLegDate(const TKelRecord& Row, QDate& Date) const
{
  Date = FirstSettleDate(Row);
  return Date.isValid();
}

double TmdlPositions::GetCorrectedPrice(const QString& Asset, const QDate& SettleDate) const
{
  TAssetsTable* A = fDomainBuilder ? fDomainBuilder->Assets() : nullptr;
  // The corrected price is the asset's central rate plus the risk table's cCRateRub figure for the
  // settle date. A missing table contributes 0 to the sum.
  const double rc = A ? AsMoney(A->Find(Asset), A->cCentralRate) : 0;
  TPercentRiskTable* P = fDomainBuilder ? fDomainBuilder->PercentRisk() : nullptr;
  return rc + (P && P->HasTable() ? P->GetValue(Asset, SettleDate, P->cCRateRub, false) : 0);
}

// Tells how many units the price is quoted for. A stored 0 is returned as it is, so callers that
// divide by the scale have to test it, as EstimateMaxQty and CalculateMaxOrderQty do.
double TmdlPositions::Scale(const TKelRecord& aSecRow) const
{
  // A basis that is no number (a code of the gateway's) prices one unit.
  const QVariant q = SecValue(aSecRow, "QUOTEBASIS");
  bool ok = false;
  const double v = VarIsClear(q) ? 1.0 : q.toDouble(&ok);
  return ok || VarIsClear(q) ? v : 1.0;
}

void TmdlPositions::ShowLackOfDataError(QWidget* APopupParent, const ELackOfData& E) const
{
  // The translated text holds the headline and the detail in one string, which is split here; the
  // exception's own message goes to the memo.
  const QString text = TranslateConst(QStringLiteral("CalcLackOfData"));
  TTaskDialogRequest r;
  r.Parent = APopupParent;
  r.Text = ExtractStrHalf(text, true);
  r.Detail = ExtractStrHalf(text, false);
  r.Memo = E.Message();
  r.DlgType = mtInformation;
  r.Buttons = {mrClose};
  TaskDialog(r);
}

void TmdlPositions::ShowArithmeticError(QWidget* APopupParent, const ERMArithmeticError& E) const
{
  MessageDlg(APopupParent, E.Message(), mtError, {mrClose});
}

// ---- Swap yields

QVariant TmdlPositions::SwapPriceToYield(const QVariant& Price, const QVariant& BasePrice, const QVariant& SettleDate,
                                         const TKelRecord& SecRow)
{
  // Null is the answer for anything but a swap (INSTRTYPE W) with a price. The base price and the
  // end date may be left empty and are then taken from the security; a zero base would divide by
  // zero.
  if (!SecRow.IsValid() || VarIsClear(Price) || SecStr(SecRow, "INSTRTYPE") != QLatin1String("W"))
    return VarNull();
  const QVariant base = VarIsClear(BasePrice) ? SecValue(SecRow, "BASEPRICE") : BasePrice;
  if (VarIsClear(base) || VarToDouble(base) == 0)
    return VarNull();
  const QDate settle = VarIsClear(SettleDate) ? SecDate(SecRow, "SETTLEDATE2") : SettleDate.toDate();
  QDate first;
  if (!settle.isValid() || !GetSwapFirstLegDate(SecRow, first))
    return VarNull();
  int d365 = 0, d366 = 0;
  // The period is split into days of 365-day and of 366-day years, since the yield weighs each
  // part by its own year length.
  CBR_DaysBetween(first, settle, d365, d366);
  if (d365 + d366 <= 0)
    return VarNull();
  const double cb = GetAssetCBRate(SecRow), p = VarToDouble(Price), b = VarToDouble(base);
  // The price as growth of the base is compounded with the central bank's rate accrued over 360
  // days, then made annual. Price 1 on base 100 over 73 days of an ordinary year without that
  // rate: 0.01 * 100 / 0.2 = 5 percent.
  const double y = ((p / b + 1) * (cb / 100 * (d365 + d366) / 360 + 1) - 1) * 100 / (d365 / 365.0 + d366 / 366.0);
  return std::isfinite(y) ? QVariant(y) : VarNull();
}

QVariant TmdlPositions::SwapYieldToPrice(const QVariant& Yield, const QVariant& BasePrice, const QVariant& SettleDate,
                                         const TKelRecord& SecRow)
{
  if (!SecRow.IsValid() || VarIsClear(Yield) || SecStr(SecRow, "INSTRTYPE") != QLatin1String("W"))
    return VarNull();
  const QVariant base = VarIsClear(BasePrice) ? SecValue(SecRow, "BASEPRICE") : BasePrice;
  const QDate settle = VarIsClear(SettleDate) ? SecDate(SecRow, "SETTLEDATE2") : SettleDate.toDate();
  QDate first;
  if (VarIsClear(base) || !settle.isValid() || !GetSwapFirstLegDate(SecRow, first))
    return VarNull();
  int d365 = 0, d366 = 0;
  CBR_DaysBetween(first, settle, d365, d366);
  // With no days between the legs a yield earns nothing, so the price is 0 whatever the yield.
  if (d365 + d366 == 0)
    return 0.0;
  const double cb = GetAssetCBRate(SecRow), y = VarToDouble(Yield), b = VarToDouble(base);
  // The formula of SwapPriceToYield solved for the price; a change to one needs the same change in
  // the other. Yield 5 on base 100 over 73 days of an ordinary year gives 100 * (0.05 * 0.2) = 1.
  return b * ((y / 100 * (d365 / 365.0 + d366 / 366.0) + 1) / (cb / 100 * (d365 + d366) / 360 + 1) - 1);
}

// Applies to the boards IsAuctionCB accepts. For the others the result is 0, which turns the
// rate's factor in both swap formulas into 1 and so removes it.
double TmdlPositions::GetAssetCBRate(const TKelRecord& SecRow)
{
  TAssetsTable* A = fDomainBuilder ? fDomainBuilder->Assets() : nullptr;
  if (!SecRow.IsValid() || !A || !A->cCBRate || !IsAuctionCB(SecStr(SecRow, "SECBOARD")))
    return 0;
  QString asset = SecStr(SecRow, "ASSET");
  if (asset.isEmpty())
    asset = SecStr(SecRow, "FACEUNIT");
  const TKelRecord r = A->Find(asset);
  if (!r.IsValid() || r.IsNull(A->cCBRate->Index()))
    return 0;
  return AsMoney(r, A->cCBRate);
}

// ---- Providers and the order dialogs' calculations

std::unique_ptr<TRMProvider> TmdlPositions::NewProvider() { return std::make_unique<TUTLProvider>(this); }

// The result is owned either by the live limits or by aCalculator, which stays empty in the live
// case along with aProvider. Callers must be inside SearchBegins and SearchEnds, as the depth
// tested here includes their own search, and must rewind whatever they append to a live
// calculator.
TRMCalculator* TmdlPositions::CalculatorFor(TRMOrder& Order, std::unique_ptr<TRMProvider>& aProvider,
                                            std::unique_ptr<TRMCalculator>& aCalculator, TRMOrderHandler*& aHandler)
{
  const QString firm = VarToStr(Order.FirmID), bank = VarToStr(Order.BankAccID);
  // A question asked while another search waits for the gateway gets its own
  // calculator: the live one holds that search's probe.
  if (fLive && fLive->SearchDepth() <= 1) {
    TUTLProvider* provider = nullptr;
    TRMCalculator* c = fLive->Calculator(firm, bank, provider);
    aHandler = provider->GetHandler();
    return c;
  }
  aProvider = NewProvider();
  aCalculator = aProvider->NewCalculator(firm, bank, nullptr);
  aHandler = aProvider->GetHandler();
  return aCalculator.get();
}

// Calls must be paired with SearchEnds, which is why both callers end the search in a destructor.
// Without live limits neither call does anything.
void TmdlPositions::SearchBegins()
{
  if (fLive)
    fLive->BeginSearch();
}

void TmdlPositions::SearchEnds()
{
  if (fLive)
    fLive->EndSearch();
}

// Answers in lots. The limit engine gives a first quantity, which the full-covered rules then cut
// for the asset that is delivered or paid. False means no answer, and MaxQty is 0 in that case.
bool TmdlPositions::CalculateMaxOrderQty(QWidget* APopupParent, TRMOrder& Order, int64_t& MaxQty)
{
  MaxQty = 0;
  bool result = false;
  // Ends the search on all ways out, including the early returns and the exceptions. The catch
  // blocks run after this scope has closed, so their messages appear with the search already
  // ended.
  struct TSearchScope
  {
    TmdlPositions* m;
    explicit TSearchScope(TmdlPositions* p) : m(p) { m->SearchBegins(); }
    ~TSearchScope() { m->SearchEnds(); }
  };
  try {
    TSearchScope scope(this);
    if (!fPositions)
      throw ELackOfData(QStringLiteral("Risk tables not loaded"));
    if (!Order.SecRow().IsValid() || (Order.BuySell != 'B' && Order.BuySell != 'S'))
      throw ELackOfData(QStringLiteral("SecRow = nil or invalid BuySell"));
    QString asset1, asset2;
    TSecInstrFlags flags = 0;
    GetSecurityAssets(Order.SecRow(), asset1, asset2, flags);
    const double scale = Scale(Order.SecRow());
    // Leaves without a message: such a security cannot be counted in assets and lots at all.
    if (asset1.isEmpty() || Order.LotSize().IsZero() || scale == 0)
      return false;
    const QString firm = VarToStr(Order.FirmID), bank = VarToStr(Order.BankAccID);
    bool has = false;
    const double planned = GetPosition(firm, bank, QStringLiteral("UTSL"), BASE_CURR, fPositions->cPlanned, has, true);
    const double maxLimit =
        GetPosition(firm, bank, QStringLiteral("UTSL"), BASE_CURR, fPositions->cMaxLimit, has, true);
    std::unique_ptr<TRMProvider> provider;
    std::unique_ptr<TRMCalculator> calculator;
    TRMOrderHandler* handler = nullptr;
    // The planned limit is already under its largest-limit figure, say -500 against 0. No new
    // position fits then, and the answer becomes the quantity that closes the existing one.
    if (maxLimit > planned) {
      const double current =
          GetPosition(firm, bank, QStringLiteral("UTSL"), BASE_CURR, fPositions->cCurrent, has, true);
      const QString title = TranslateConst(QStringLiteral("UnifiedLimitNegative"));
      // A difference between current and planned comes from orders still active; the user is told
      // to deal with those first.
      if (current != planned) {
        MessageDlg(APopupParent, title, mtInformation, {mrClose}, mrNone,
                   TranslateConst(QStringLiteral("UnifiedLimitWdActive")));
        return false;
      }
      TRMCalculator* c = CalculatorFor(Order, provider, calculator, handler);
      // One lot is tried to learn the direction of the order. It is rewound at once, because the
      // search below must start from an unchanged calculator.
      Order.Qty = 1;
      handler->AlterOrder(c, uamAppend, Order);
      const double v = c->Calculate(true);
      handler->AlterOrder(c, uamRewind, Order);
      // With -500 planned, a probe giving -510 makes matters worse and the side is refused; one
      // giving -490 passes.
      if (planned > v) {
        MessageDlg(APopupParent, title, mtInformation, {mrClose}, mrNone,
                   TranslateConst(QStringLiteral("UnifiedLimitWrongBS")));
        return false;
      }
      double limitAfter = 0;
      MaxQty = handler->CalculateClosePositionQty(c, Order, Order.Price, limitAfter);
      result = true;
      const QString limitText = MoneyToDisplayStr(limitAfter, true, 2);
      // Tells whether closing is enough: below the largest limit even after the found quantity, or
      // at least up to it.
      if (maxLimit > limitAfter)
        MessageDlg(APopupParent, title, mtInformation, {mrClose}, mrNone,
                   Format(TranslateConst(QStringLiteral("UnifiedLimitCantClose")), {limitText, qint64(MaxQty)}));
      else
        MessageDlg(APopupParent, title, mtInformation, {mrClose}, mrNone,
                   Format(TranslateConst(QStringLiteral("UnifiedLimitMinCloseQty")), {qint64(MaxQty), limitText}));
    } else {
      TRMCalculator* c = CalculatorFor(Order, provider, calculator, handler);
      MaxQty = handler->CalculateMaxQty(c, Order, Order.Price);
      result = true;
    }
    // The calculator goes before the provider that made it. Both are empty when the live
    // calculator was used.
    calculator.reset();
    provider.reset();

    if (result && MaxQty > 0) {
      const bool swap = flags & sifSwap;
      // The first leg of a swap runs against the order's side: buying the swap sells first at the
      // base price and buys back later. The first check is therefore about what that leg gives
      // away, on its own date.
      const char side = swap ? (Order.BuySell == 'S' ? 'B' : 'S') : Order.BuySell;
      const QDate first = FirstSettleDate(Order.SecRow());
      const QDate date1 = swap ? (first.isValid() ? first : Order.SettleDate) : Order.SettleDate;
      const QDate noEnd(9999, 12, 31);
      // Without a second leg the interval is open, so PlannedCovered1 becomes the lowest figure of
      // all dates from settlement on.
      const QDate date2 = swap ? Order.SettleDate : noEnd;
      const double price = swap ? (Order.BasePrice != 0 ? Order.BasePrice : BasePriceOf(Order.SecRow())) : Order.Price;
      const double lot = Order.LotSize().ToDouble();
      TFullCoveredParams p;
      GatherFullCovered(firm, bank, side == 'S' ? asset1 : asset2, date1, date2, p);
      if (p.FullCovered) {
        // A sale is bounded by the asset itself: 25700 planned, limit 5000 and lot 1000 leave 20
        // lots. A purchase converts money to units first: 1000000 at price 75 and scale 1 buys
        // 13333 units, 13 lots of 1000. Fractions are cut, as rounding up would exceed the cover.
        double cap;
        if (side == 'S')
          cap = std::trunc(CheckedDivide(std::trunc(p.PlannedCovered1 - p.FullCoveredLimit), lot, "lot size"));
        else
          cap = std::trunc(
              CheckedDivide(Round0(CheckedDivide(MultiplyMoneyByPrice(p.PlannedCovered1 - p.FullCoveredLimit, scale, 2),
                                                 price, "price")),
                            lot, "lot size"));
        // Cover already below the limit makes the cap negative; the quantity then ends at 0.
        MaxQty = std::max<int64_t>(0, std::min<int64_t>(MaxQty, int64_t(cap)));
      }
      // The two legs of a swap differ by its price, and here that difference is paid in the second
      // asset: a bought swap pays back more than it received, and a sold one with a negative price
      // receives less than it paid.
      if ((swap && Order.BuySell == 'B' && Order.Price > 0) || (Order.BuySell == 'S' && Order.Price < 0)) {
        TFullCoveredParams p2;
        GatherFullCovered(firm, bank, asset2, date2, noEnd, p2);
        if (p2.FullCovered) {
          // Only the price difference has to be covered, so the free money is divided by the size
          // of the swap price and not by the base price.
          const double cap = std::trunc(CheckedDivide(
              Round0(CheckedDivide(MultiplyMoneyByPrice(p2.PlannedCovered2 - p2.FullCoveredLimit, scale, 2),
                                   std::abs(Order.Price), "price")),
              lot, "lot size"));
          MaxQty = std::max<int64_t>(0, std::min<int64_t>(MaxQty, int64_t(cap)));
        }
      }
    }
  } catch (const ELackOfData& e) {
    MaxQty = 0;
    ShowLackOfDataError(APopupParent, e);
    return false;
  } catch (const ERMArithmeticError& e) {
    // A figure made by such arithmetic is no answer.
    MaxQty = 0;
    ShowArithmeticError(APopupParent, e);
    return false;
  } catch (const ERMDomainError& e) {
    MaxQty = 0;
    ShowArithmeticError(APopupParent, ERMArithmeticError(e.Message()));
    return false;
  }
  return result;
}

// Calculates the limit twice on one calculator, before and after the order is appended.
// CommissionAffects tells the dialog whether the commission counts against this account.
bool TmdlPositions::CalculateOrderSingleLimit(QWidget* APopupParent, TRMOrder& Order, double& Current, double& Planned,
                                              bool& CommissionAffects)
{
  // The instance is checked because the override cursor needs a GUI application, which a run
  // without windows does not have. The cursor is restored before the catch block shows its
  // message.
  struct TCursor
  {
    TCursor()
    {
      if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    }
    ~TCursor()
    {
      if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::restoreOverrideCursor();
    }
  };
  try {
    TCursor cursor;
    SearchBegins();
    struct TEnd
    {
      TmdlPositions* m;
      ~TEnd() { m->SearchEnds(); }
    } end{this};
    // Declared provider first, so the calculator is destroyed before the provider that made it.
    std::unique_ptr<TRMProvider> provider;
    std::unique_ptr<TRMCalculator> calculator;
    TRMOrderHandler* handler = nullptr;
    TRMCalculator* c = CalculatorFor(Order, provider, calculator, handler);
    Current = c->Calculate(true);
    handler->AlterOrder(c, uamAppend, Order);
    Planned = c->Calculate(true);
    if (fLive)  // the live calculator must end as it started
      handler->AlterOrder(c, uamRewind, Order);
    CommissionAffects = AffectsTPlusCommission(Order);
    return true;
  } catch (const ELackOfData& e) {
    ShowLackOfDataError(APopupParent, e);
    return false;
  }
}

// Cuts a value to the cover left above the limit: 1000 with 700 planned and a limit of 200 becomes
// 500; with a limit of 900 it becomes 0. Without rows in the risk table the value passes uncut.
double TmdlPositions::CapFullCovered(const QString& aFirmID, const QString& aBankAccID, const QString& aAsset,
                                     const QDate& aToday, double aValue)
{
  TFullCoveredParams fc;
  // The open end: every row from today on counts for the first date.
  GatherFullCovered(aFirmID, aBankAccID, aAsset, aToday, QDate(9999, 12, 31), fc);
  if (fc.FullCovered && fc.HasRmPosn)
    return std::min(aValue, std::max(0.0, fc.PlannedCovered1 - fc.FullCoveredLimit));
  return aValue;
}

// Works in two steps: first whether full cover is demanded by the asset, the firm, the account or
// the account's limit for the asset, and at which limit; then the lowest planned cover from aDate1
// up to aDate2 and from aDate2 on.
void TmdlPositions::GatherFullCovered(const QString& aFirmID, const QString& aBankAccID, const QString& aAsset,
                                      const QDate& aDate1, const QDate& aDate2, TFullCoveredParams& P)
{
  P = TFullCoveredParams();
  double assetLimit = 0;
  TAssetsTable* A = fDomainBuilder ? fDomainBuilder->Assets() : nullptr;
  if (A && A->cFullCovered) {
    const TKelRecord r = A->Find(aAsset);
    if (r.IsValid()) {
      // An asset that permits covered sales is not treated as fully covered. The securities' own
      // flag is consulted only when the assets table has no such column.
      P.SecFullCovered =
          CellText(r, A->cFullCovered) == QLatin1String("Y") && CellText(r, A->cCoveredSales) != QLatin1String("Y");
      assetLimit = AsMoney(r, A->cFullCoveredLimit);
    }
  } else if (fSecurities && fSecurities->HasTable()) {
    if (TKelColumn* flag = fSecurities->Table()->FindColumn(QStringLiteral("FULLCOVEREDFLAG"))) {
      TKelView* v = fSecurities->Table()->DefaultView();
      const int i = v->Locate(QStringLiteral("ASSET"), {aAsset});
      P.SecFullCovered = i >= 0 && v->Record(i).AsString(flag->Index()) == QLatin1String("Y");
    }
  }
  if (FirmsTable && cFirmsFullCovered) {
    const TKelRecord f = FirmsTable->FindKey({aFirmID});
    P.FirmsFullCovered = f.IsValid() && CellText(f, cFirmsFullCovered) == QLatin1String("Y");
  }
  if (fBankAccs && fBankAccs->cFullCovered) {
    const TKelRecord acc = fBankAccs->Find(aBankAccID);
    P.BankaccFullCovered = acc.IsValid() && CellText(acc, fBankAccs->cFullCovered) == QLatin1String("Y");
  }
  if (fBankaccFCLimits && fBankaccFCLimits->HasTable()) {
    const TKelRecord l = fBankaccFCLimits->Find(aFirmID, aBankAccID, aAsset);
    if (l.IsValid() && fBankaccFCLimits->cMaxLimit && !l.IsNull(fBankaccFCLimits->cMaxLimit->Index())) {
      P.BankaccAssetFullCovered = true;
      P.FullCoveredLimit = AsMoney(l, fBankaccFCLimits->cMaxLimit);
    } else if (l.IsValid()) {
      // A market that does not deliver the largest limit: the larger of the
      // limits set, as the positions' largest limit is made.
      const TBankaccFCLimitsTable* t = fBankaccFCLimits.get();
      const bool set1 = t->cLimit1Set && CellText(l, t->cLimit1Set) == QLatin1String("Y") && t->cLimit1;
      const bool set2 = t->cLimit2Set && CellText(l, t->cLimit2Set) == QLatin1String("Y") && t->cLimit2;
      if (set1 || set2) {
        P.BankaccAssetFullCovered = true;
        P.FullCoveredLimit = set1 && set2 ? std::max(AsMoney(l, t->cLimit1), AsMoney(l, t->cLimit2))
                                          : AsMoney(l, set1 ? t->cLimit1 : t->cLimit2);
      }
    }
  }
  P.FullCovered = P.SecFullCovered || P.FirmsFullCovered || P.BankaccFullCovered || P.BankaccAssetFullCovered;
  // An asset limit stands alone unless the account has a rule of its own; then the stricter,
  // larger one holds: 100 for the asset and 250 for the account give 250.
  if (P.SecFullCovered)
    P.FullCoveredLimit =
        !P.BankaccFullCovered && !P.BankaccAssetFullCovered ? assetLimit : std::max(assetLimit, P.FullCoveredLimit);
  // A firm under full cover may not go below zero, so a negative limit is raised to 0.
  if (P.FirmsFullCovered && P.FullCoveredLimit < 0)
    P.FullCoveredLimit = 0;
  if (!P.FullCovered)
    return;
  bool took1 = false, took2 = false;
  if (fRmTable && fRmTable->HasTable() && fRmTable->cPlannedCovered) {
    TKelView* v = fRmTable->Table()->DefaultView();
    const QVector<int> cols{fRmTable->cFirmID->Index()};
    const int first = v->Locate(cols, {aFirmID}, loFirst);
    const int last = first < 0 ? -1 : v->Locate(cols, {aFirmID}, loLast);
    // Walks backwards, from the latest date to the earliest, which relies on the view being sorted
    // by date within a firm's account and asset. Rows at 500 on the 10th, 300 on the 12th and 400
    // on the 15th, asked for the 11th and 14th, give 300 and 400.
    for (int i = last; first >= 0 && i >= first; --i) {
      const TKelRecord r = v->Record(i);
      if (CellText(r, fRmTable->cBankAccID) != aBankAccID || CellText(r, fRmTable->cAsset) != aAsset)
        continue;
      const QDate d = r.Value(fRmTable->cDate->Index()).toDate();
      const double value = AsMoney(r, fRmTable->cPlannedCovered);
      if (d >= aDate2) {
        P.PlannedCovered2 = took2 ? std::min(P.PlannedCovered2, value) : value;
        took2 = true;
      } else if (d >= aDate1) {
        P.PlannedCovered1 = took1 ? std::min(P.PlannedCovered1, value) : value;
        took1 = true;
        // No row lies on or after aDate2, so the latest earlier one still holds on that date.
        if (!took2) {
          P.PlannedCovered2 = value;
          took2 = true;
        }
      } else {
        // The first row before aDate1 is the figure in force when the interval starts; it fills
        // what no later row has given. Without the row of the 12th in the example above, the first
        // figure would be the 500 of the 10th.
        if (!took1) {
          P.PlannedCovered1 = value;
          took1 = true;
        }
        if (!took2) {
          P.PlannedCovered2 = value;
          took2 = true;
        }
        // Older rows are superseded by this one, so the walk ends here.
        break;
      }
    }
  }
  // Noted before the fallback below, so that CapFullCovered can tell figures of the risk table
  // from the plain planned position.
  P.HasRmPosn = took1 || took2;
  if (!took1 || !took2) {
    // A date the risk table says nothing about uses the planned position of group D. If that is
    // missing too, ELackOfData goes to the caller.
    const double planned = GetPosnGroup(aFirmID, aBankAccID, QStringLiteral("D"), aAsset, fPositions->cPlanned);
    if (!took1)
      P.PlannedCovered1 = planned;
    if (!took2)
      P.PlannedCovered2 = planned;
  }
}
