/*
 * Turns the client's tables into the objects of the risk calculation. The domain builder supplies
 * assets, pools and risk ranges, the wealth builder an account's positions, and the calculator
 * builder its individual settings; each reads table rows into plain records or values and passes
 * them to the model. TRMProvider caches the domain and the wealths, creates calculators on top of
 * them, and feeds orders to its handler through the column bindings of TRMOrdersColumns. Tables
 * and columns may be absent, so the readers work with null columns and substitute defaults.
 */
#include "krUTLBuilder.h"

#include "krDovrManager.h"
#include "krMarketTables.h"
#include "krTranslateConst.h"
#include "qwFixed.h"
#include "qwVariant.h"

#include <algorithm>
#include <vector>

namespace {

// A missing column or a length of 0 means no limit.
QString Cut(const QString& text, const TKelColumn* column)
{
  return column && column->Length() > 0 ? text.left(column->Length()) : text;
}

// An absent column reads as empty text, so optional columns need no test at the call.
QString Str(const TKelRecord& row, const TKelColumn* column)
{
  return column ? row.AsString(column->Index()) : QString();
}

bool IsNull(const TKelRecord& row, const TKelColumn* column) { return !column || row.IsNull(column->Index()); }

// The first and last index of the firm's rows in a view ordered by firm
// first; false when the firm has none.
bool FirmRange(TKelView* view, const TKelColumn* firmColumn, const QString& firm, int& first, int& last)
{
  if (!view || !firmColumn)
    return false;
  // Relies on the view's order: with firms A, B, B, C, asking for B gives 1 and 2, and everything
  // between them belongs to B.
  const QVector<int> cols{firmColumn->Index()};
  first = view->Locate(cols, {firm}, loFirst);
  if (first < 0)
    return false;
  last = view->Locate(cols, {firm}, loLast);
  return last >= first;
}

}  // namespace

// The default covers both an absent column and an empty cell; a stored 0 remains 0.
double AsMoney(const TKelRecord& aRow, const TKelColumn* aColumn, double aDefault)
{
  if (!aColumn)
    return aDefault;
  const QVariant v = aRow.Value(aColumn->Index());
  return VarIsClear(v) ? aDefault : VarToDouble(v, aDefault);
}

double AsPrice(const TKelRecord& aRow, const TKelColumn* aColumn, double aDefault)
{
  return AsMoney(aRow, aColumn, aDefault);
}

// Yields 0 for an absent column or an empty cell, so a caller can tell "no code" from a real
// character.
char AsChar(const TKelRecord& aRow, const TKelColumn* aColumn)
{
  if (!aColumn)
    return 0;
  const QString s = aRow.AsString(aColumn->Index());
  return s.isEmpty() ? char(0) : s.at(0).toLatin1();
}

// ---------------------------------------------------------------------------
// Builders

TRMCustomBuilder::TRMCustomBuilder(TRMSystemType aSystemType, TDovrManager* aManager)
    : fDataSource(aManager), fSystemType(aSystemType)
{
}

// Kept once valid; while the manager has no valid session date, each call asks again.
QDate TRMCustomBuilder::SystemDate()
{
  if (!fSystemDate.isValid() && fDataSource)
    fSystemDate = fDataSource->TradeSessionDate();
  return fSystemDate;
}

TRMDomainBuilder::TRMDomainBuilder(TRMSystemType aSystemType, TDovrManager* aManager)
    : TRMCustomBuilder(aSystemType, aManager)
{
  fAssets = MakeTableHelper<TAssetsTable>(aManager);
  fBenchmarks = MakeOptional<TBenchmarksTable>(aManager);
  fPools = MakeOptional<TPoolsTable>(aManager);
  fPoolAssets = MakeOptional<TPoolAssetsTable>(aManager);
  // Takes the assets helper, which therefore has to be made earlier and released later than this
  // one.
  fPercentRisk = MakeOptional<TPercentRiskTable>(aManager, nullptr, fAssets.get());
  fMarketRisk = MakeOptional<TMarketRiskTable>(aManager);
  fSpreads = MakeOptional<TProductSpreadTable>(aManager);
  fSpreadsHandler.SetOnEvent([this](TKelView* v, const TKelViewEvent& e) { HandleSpreads(v, e); });
  fSpreadsHandler.SetCall(vcOn);
  fSecAccInt = MakeOptional<TSecAccIntTable>(aManager);
  if (aSystemType == stStock)
    fAssets->Need({&fAssets->cDiscount});
}

TRMDomainBuilder::~TRMDomainBuilder()
{
  // Unlinked first, because its callback uses both fSpreads and fAssets, which are released below.
  fSpreadsHandler.Unlink();
  fSecAccInt.reset();
  fSpreads.reset();
  fMarketRisk.reset();
  fPercentRisk.reset();
  fPoolAssets.reset();
  fPools.reset();
  fBenchmarks.reset();
  fAssets.reset();
}

void TRMDomainBuilder::Setup()
{
  TDovrManager* m = fDataSource;
  if (!m)
    return;
  if (fAssets->HasTable())
    m->LoadTable(fAssets->Table()->Name(), {}, true, [this](QObject*, TVexalJob*) { AssetsLoaded(); });
  for (TDovrTableHelper* h :
       std::initializer_list<TDovrTableHelper*>{fBenchmarks.get(), fPools.get(), fPoolAssets.get()})
    if (h->HasTable())
      m->LoadTable(h->Table()->Name(), {}, true);
  for (TDovrTableHelper* h : std::initializer_list<TDovrTableHelper*>{fMarketRisk.get(), fPercentRisk.get()})
    if (h->HasTable())
      m->LoadTable(h->Table()->Name(), {}, false);
  if (fSpreads->HasTable()) {
    // The view is watched before the load starts, so no change to it is missed in between.
    fSpreadsHandler.SetView(fSpreads->Table()->DefaultView());
    // A load does not reset the view, so its completion makes the pseudo-assets of the rows it brought.
    m->LoadTableAndRefresh(fSpreads->Table()->Name(), {}, [this](QObject*, TVexalJob*) {
      if (fSpreads->HasTable())
        SpreadsToAssets(fSpreads->Table()->DefaultView());
    });
  }
}

// Opens and posts each live row without setting a value, so the effect is whatever a post itself
// triggers.
void TRMDomainBuilder::AssetsLoaded()
{
  TKelTable* t = fAssets->Table();
  if (!t)
    return;
  for (quint32 id : t->RowIds()) {
    if (!t->IsAlive(id))
      continue;
    TKelRecord r = t->Edit(id);
    r.Post();
  }
}

void TRMDomainBuilder::HandleSpreads(TKelView* aView, const TKelViewEvent& aEvent)
{
  // A spread that arrives or changes after the load counts as much as a whole reset.
  if (aEvent.Kind == vekReset || aEvent.Kind == vekRowChanged || aEvent.Kind == vekRowInserted)
    SpreadsToAssets(aView);
}

// Gives each spread a row of its own in the assets table. It can be run repeatedly: a row already
// present under the spread's code is edited, and only an unknown code is appended.
void TRMDomainBuilder::SpreadsToAssets(TKelView* aView)
{
  if (!aView || !aView->IsReady() || !fAssets->cType || !fSpreads->HasTable())
    return;
  TKelTable* assets = fAssets->Table();
  if (!TConsts::Instance().Exists(QStringLiteral("PseudoSpread")))
    RegisterConst(QStringLiteral("PseudoSpread"), QStringLiteral("Interprod. spread %s/%s"));
  for (int i = 0; i < aView->Count(); ++i) {
    const TKelRecord s = aView->Record(i);
    const QString a1 = Str(s, fSpreads->cAsset1), a2 = Str(s, fSpreads->cAsset2);
    // The code is limited to the width of the asset column. LoadAssets builds it by the same call,
    // which is how a spread finds its row again.
    const QString code = RMSpreadAssetCode(a1, a2, fAssets->cAsset ? fAssets->cAsset->Length() : 0);
    const QString name = Cut(Format(TranslateConst(QStringLiteral("PseudoSpread")), {a1, a2}), fAssets->cName);
    const TFixed coef =
        IsNull(s, fSpreads->cDiscount) ? TFixed() : TFixed::FromVariant(s.Value(fSpreads->cDiscount->Index()));
    // A discount of 0.25 becomes an RC of 25. The decimals stored below come from the discount
    // itself, not from this product.
    const TFixed rc = coef * TFixed(100);
    const TKelRecord existing = fAssets->Find(code);
    TKelRecord r = existing.IsValid() ? assets->Edit(existing.RowId()) : assets->Append();
    try {
      r.SetValue(fAssets->cAsset->Index(), code);
      if (fAssets->cShortName)
        r.SetValue(fAssets->cShortName->Index(), Cut(code, fAssets->cShortName));
      if (fAssets->cName)
        r.SetValue(fAssets->cName->Index(), name);
      r.SetValue(fAssets->cType->Index(), QStringLiteral("L"));
      r.SetValue(fAssets->cRC->Index(), rc.ToDouble());
      r.SetValue(fAssets->cDecimals->Index(), coef.Normalized().Decimals());
      r.Post();
    } catch (...) {
      // The open edit is cancelled before the exception goes on; spreads after this one are not
      // processed.
      r.Cancel();
      throw;
    }
  }
}

namespace {

TRMAsset* FindAsset(TRMDomain* d, const QString& code) { return d->Assets().Find(code); }

}  // namespace

// Fills benchmarks, then pools, then the pools' assets, since a pool asset is attached by looking
// up its pool and is skipped if that is unknown. Repeated benchmarks, pools and pool assets are
// ignored, so the first row counts. The assets are collected as plain rows and handed over
// together with the spreads.
void TRMDomainBuilder::LoadAssets(TRMDomain* aTarget)
{
  // Benchmarks.
  if (fBenchmarks->HasTable()) {
    TKelView* v = fBenchmarks->Table()->DefaultView();
    for (int i = 0; i < v->Count(); ++i) {
      const TKelRecord r = v->Record(i);
      const QString id = Str(r, fBenchmarks->cBenchmark);
      // Without an asset column the benchmark's own code serves as its asset.
      const QString asset = fBenchmarks->cAsset ? Str(r, fBenchmarks->cAsset) : id;
      if (!aTarget->Benchmarks().Find(id))
        aTarget->Benchmarks().Add(id, asset, AsMoney(r, fBenchmarks->cValue));
    }
  }
  // Pools and their assets.
  if (fPools->HasTable()) {
    TKelView* v = fPools->Table()->DefaultView();
    for (int i = 0; i < v->Count(); ++i) {
      const TKelRecord r = v->Record(i);
      const QString id = Str(r, fPools->cPoolID);
      if (aTarget->Pools().Find(id))
        continue;
      const bool force = fPools->cCollateralForce && Str(r, fPools->cCollateralForce) == QLatin1String("Y");
      const bool issuer = fPools->cSecCode && !Str(r, fPools->cSecCode).isEmpty();
      aTarget->Pools().Add(id, force, issuer);
    }
  }
  if (fPoolAssets->HasTable()) {
    TKelView* v = fPoolAssets->Table()->DefaultView();
    for (int i = 0; i < v->Count(); ++i) {
      const TKelRecord r = v->Record(i);
      if (TRMPool* pool = aTarget->Pools().Find(Str(r, fPoolAssets->cPoolID))) {
        const QString asset = Str(r, fPoolAssets->cAsset);
        if (!pool->Assets.Contains(asset))
          pool->Assets.Add(asset);
      }
    }
  }

  TAssetsTable& A = *fAssets;
  std::vector<TRMSpreadMembers> spreads;
  if (fSpreads->HasTable()) {
    TKelView* sv = fSpreads->Table()->DefaultView();
    for (int j = 0; j < sv->Count(); ++j) {
      const TKelRecord s = sv->Record(j);
      const QString a1 = Str(s, fSpreads->cAsset1), a2 = Str(s, fSpreads->cAsset2);
      // Keeps the two member assets next to the combined code, which by itself only names the
      // pseudo-asset.
      spreads.push_back({RMSpreadAssetCode(a1, a2, A.cAsset ? A.cAsset->Length() : 0), a1, a2});
    }
  }
  TKelView* view = A.Table()->DefaultView();
  std::vector<TRMAssetRow> rows;
  rows.reserve(size_t(view->Count()));
  for (int i = 0; i < view->Count(); ++i) {
    const TKelRecord r = view->Record(i);
    TRMAssetRow a;
    a.Code = Str(r, A.cAsset);
    // Without a type column a currency system takes every asset as 'C', any other as '?'.
    a.Type = A.cType ? AsChar(r, A.cType) : (fSystemType == stCurrency ? 'C' : '?');
    a.Decimals = int(VarToInt64(r.Value(A.cDecimals->Index()), 0));
    a.FaceValue = A.FaceValue(r, 1.0);
    a.CentralRate = AsMoney(r, A.cCentralRate);
    a.RC = AsMoney(r, A.cRC);
    // Without the column every asset is accepted as collateral; with it, only those marked "Y".
    a.Collateral = !A.cCollateral || Str(r, A.cCollateral) == QLatin1String("Y");
    a.CollateralPercent = A.cCollateralPercent ? AsMoney(r, A.cCollateralPercent, 100) : 100;
    // Falls back on the asset's own percentage, which must be read first: with 80 there and an
    // empty pool cell, the pool uses 80 as well.
    a.PoolCollateralPercent =
        A.cPoolCollateralPercent ? AsMoney(r, A.cPoolCollateralPercent, a.CollateralPercent) : a.CollateralPercent;
    a.FloatingPercent = A.cFloatingRstePercent ? AsMoney(r, A.cFloatingRstePercent, 100) : 100;
    a.Group = Str(r, A.cGroupAsset);
    a.SpecialSettleMode = AsChar(r, A.cSpecialSettleMode);
    a.CoveredSales = AsChar(r, A.cCoveredSales);
    a.ExternalSettlement = Str(r, A.cExternalSettlement) == QLatin1String("Y");
    rows.push_back(std::move(a));
  }
  RMLoadAssets(aTarget, rows, spreads);
}

void TRMDomainBuilder::LoadMarketRisk(TRMDomain* aTarget)
{
  if (!fMarketRisk->HasTable())
    return;
  TMarketRiskTable& M = *fMarketRisk;
  TKelView* v = M.Table()->DefaultView();
  for (int i = 0; i < v->Count(); ++i) {
    const TKelRecord r = v->Record(i);
    // An empty upper limit becomes MAX_MONEY_VALUE, so that range has no practical end.
    RMAddPriceRange(aTarget, {Str(r, M.cAsset), int(VarToInt64(r.Value(M.cLevel->Index()))),
                              AsMoney(r, M.cLimitEnd, MAX_MONEY_VALUE), AsPrice(r, M.cRTL), AsPrice(r, M.cRcRub),
                              AsPrice(r, M.cRTH)});
  }
}

void TRMDomainBuilder::LoadPercentRisk(TRMDomain* aTarget)
{
  if (!fPercentRisk->HasTable())
    return;
  TPercentRiskTable& P = *fPercentRisk;
  // The trading session's date, not the computer's clock, is what the rows are judged against.
  const QDate today = SystemDate();
  TKelView* v = P.Table()->DefaultView();
  for (int i = 0; i < v->Count(); ++i) {
    const TKelRecord r = v->Record(i);
    TRMPercentRiskRow p;
    // IsNull is also true for an absent column, so a table lacking one of these four contributes
    // no rows at all.
    p.Complete = !IsNull(r, P.cDate) && !IsNull(r, P.cLRateRub) && !IsNull(r, P.cCRateRub) && !IsNull(r, P.cHRateRub);
    if (!p.Complete)
      continue;
    p.Asset = Str(r, P.cAsset);
    p.Date = r.Value(P.cDate->Index()).toDate();
    p.Level = int(VarToInt64(r.Value(P.cLevel->Index())));
    p.LimitEnd = AsMoney(r, P.cLimitEnd, MAX_MONEY_VALUE);
    p.LRateRub = AsPrice(r, P.cLRateRub);
    p.CRateRub = AsPrice(r, P.cCRateRub);
    p.HRateRub = AsPrice(r, P.cHRateRub);
    // Only an absent column gives nullopt; an empty cell in a present column gives the default of
    // AsPrice.
    auto opt = [&](const TKelColumn* c) { return c ? std::optional<double>(AsPrice(r, c)) : std::nullopt; };
    p.LRate = opt(P.cLRate);
    p.CRate = opt(P.cCRate);
    p.HRate = opt(P.cHRate);
    p.DiscountL = opt(P.cDiscountL);
    p.DiscountH = opt(P.cDiscountH);
    RMAddPercentRisk(aTarget, today, p);
  }
}

void TRMDomainBuilder::LoadSecAccInt(TRMDomain* aTarget)
{
  if (!fSecAccInt->HasTable())
    return;
  TSecAccIntTable& S = *fSecAccInt;
  TKelView* v = S.Table()->DefaultView();
  for (int i = 0; i < v->Count(); ++i) {
    const TKelRecord r = v->Record(i);
    // Accrued interest hangs on an asset already in the domain; rows for other securities are
    // passed over.
    if (TRMAsset* a = FindAsset(aTarget, Str(r, S.cSecCode)))
      a->SecAccInts().Add(int(VarToInt64(r.Value(S.cDayNo->Index()))), AsMoney(r, S.cAccrued),
                          AsMoney(r, S.cFaceValue));
  }
}

// The assets come first because LoadSecAccInt attaches its rows to assets it finds in the domain.
void TRMDomainBuilder::Build(TRMDomain* aTarget)
{
  LoadAssets(aTarget);
  LoadMarketRisk(aTarget);
  LoadPercentRisk(aTarget);
  LoadSecAccInt(aTarget);
}

TRMWealthBuilder::TRMWealthBuilder(TRMSystemType aSystemType, TDovrManager* aManager)
    : TRMCustomBuilder(aSystemType, aManager)
{
  fRmHold = MakeOptional<TRmHoldTable>(aManager);
  fRmPosn = MakeOptional<TRmPosnTable>(aManager);
}

TRMWealthBuilder::~TRMWealthBuilder()
{
  fRmPosn.reset();
  fRmHold.reset();
}

// On a currency system the positions table replaces the holdings table, which is only read when
// the former is absent. Other systems take both, holdings first.
void TRMWealthBuilder::Build(TRMWealth* aTarget)
{
  if (fSystemType == stCurrency) {
    if (fRmPosn->HasTable())
      LoadLiabilities(fRmPosn.get(), aTarget);
    else
      LoadLiabilities(fRmHold.get(), aTarget);
  } else {
    LoadLiabilities(fRmHold.get(), aTarget);
    LoadLiabilities(fRmPosn.get(), aTarget);
  }
}

bool TRMWealthBuilder::ReadLiability(TRmBaseTable* aTable, const TKelRecord& aRow, const QString& aBankAcc,
                                     TLiability& aOut)
{
  const bool hold = aTable == fRmHold.get();
  // Only holdings on a stock system are kept per trading account; everything else is recorded
  // under an empty one.
  const QString account = fSystemType == stStock && hold ? Str(aRow, fRmHold->cAccount) : QString();
  // 'D' stands in for an absent column only; an empty cell gives 0.
  const char posType = aTable->cPosType ? AsChar(aRow, aTable->cPosType) : 'D';
  return RMReadLiability(Str(aRow, aTable->cBankAccID), aBankAcc, account, Str(aRow, aTable->cAsset),
                         aRow.Value(aTable->cDate->Index()).toDate(), AsMoney(aRow, aTable->cNetto), posType,
                         SystemDate(), aOut);
}

void TRMWealthBuilder::LoadLiabilities(TRmBaseTable* aTable, TRMWealth* aTarget)
{
  if (!aTable || !aTable->HasTable())
    return;
  TKelView* v = aTable->Table()->DefaultView();
  int first, last;
  // Narrows the scan to the firm's rows; the account number goes to ReadLiability with each row,
  // and a row it refuses changes nothing.
  if (!FirmRange(v, aTable->cFirmID, aTarget->FirmID(), first, last))
    return;
  TLiability l;
  for (int i = first; i <= last; ++i)
    if (ReadLiability(aTable, v->Record(i), aTarget->Number(), l))
      aTarget->AlterCurrent(l.Account, l.Asset, l.Shift, l.Units, l.PosType);
}

TRMCalculatorBuilder::TRMCalculatorBuilder(TRMSystemType aSystemType, TDovrManager* aManager)
    : TRMCustomBuilder(aSystemType, aManager)
{
  fIndividual = MakeOptional<TIndividualTable>(aManager);
  fIndividual2 = MakeOptional<TIndividualTable2>(aManager);
  fCustomRanges = MakeOptional<TCustomMarketRiskTable>(aManager);
}

TRMCalculatorBuilder::~TRMCalculatorBuilder()
{
  fCustomRanges.reset();
  fIndividual2.reset();
  fIndividual.reset();
}

void TRMCalculatorBuilder::Setup()
{
  if (!fDataSource)
    return;
  for (TDovrTableHelper* h :
       std::initializer_list<TDovrTableHelper*>{fIndividual.get(), fIndividual2.get(), fCustomRanges.get()})
    if (h->HasTable())
      fDataSource->LoadTable(h->Table()->Name(), {}, true);
}

// Both individual tables go through the same reader; the Second flag on each row keeps them apart.
void TRMCalculatorBuilder::Populate(TRMCalculator* aTarget)
{
  LoadIndividual(aTarget, fIndividual.get());
  LoadIndividual(aTarget, fIndividual2.get());
  LoadCustomRanges(aTarget);
}

// The view is ordered by firm, so the firm is found by range, while the account has to be compared
// row by row.
void TRMCalculatorBuilder::LoadIndividual(TRMCalculator* aTarget, TIndividualTable* aTable)
{
  if (!aTable || !aTable->HasTable())
    return;
  TIndividualTable& I = *aTable;
  TKelView* v = I.Table()->DefaultView();
  int first, last;
  if (!FirmRange(v, I.cFirm, aTarget->FirmID(), first, last))
    return;
  const bool second = aTable == fIndividual2.get();
  for (int i = first; i <= last; ++i) {
    const TKelRecord r = v->Record(i);
    if (Str(r, I.cBankAcc) != aTarget->Number())
      continue;
    TRMIndividualRow row;
    if (fSystemType == stStock)
      row.Account = Str(r, I.cAccount);
    row.Asset = Str(r, I.cAsset);
    row.KExch = AsMoney(r, I.cKExch, 1);
    row.KUser = AsMoney(r, I.cKUser, 1);
    row.Second = second;
    if (I.cCollateral)
      row.Collateral = Str(r, I.cCollateral);
    row.ZeroRtL = I.cZeroRtL && Str(r, I.cZeroRtL) == QLatin1String("Y");
    // An empty cell leaves the row's initial value untouched instead of writing a number over it.
    if (I.cSpread && !IsNull(r, I.cSpread))
      row.Spread = AsMoney(r, I.cSpread);
    if (I.cSpreadStatus)
      row.SpreadStatus = Str(r, I.cSpreadStatus);
    // -1 cannot be a percentage, so a missing value stays distinct from a stored 0.
    row.CollateralPercent = AsMoney(r, I.cCollateralPercent, -1);
    RMAddIndividual(aTarget, row);
  }
}

// Unlike LoadIndividual, this collects the rows of all the firm's accounts; account and status
// travel with each row to RMLoadCustomRanges, which receives them in one call.
void TRMCalculatorBuilder::LoadCustomRanges(TRMCalculator* aTarget)
{
  if (!fCustomRanges->HasTable())
    return;
  TCustomMarketRiskTable& C = *fCustomRanges;
  TKelView* v = C.Table()->DefaultView();
  int first, last;
  if (!FirmRange(v, C.cFirm, aTarget->FirmID(), first, last))
    return;
  std::vector<TRMCustomRangeRow> rows;
  for (int i = first; i <= last; ++i) {
    const TKelRecord r = v->Record(i);
    rows.push_back({Str(r, C.cBankAcc), Str(r, C.cStatus), Str(r, C.cAsset),
                    int(VarToInt64(r.Value(C.cLevel->Index()))), AsMoney(r, C.cLimitBegin, MAX_MONEY_VALUE),
                    AsPrice(r, C.cRTL), AsPrice(r, C.cRTH)});
  }
  RMLoadCustomRanges(aTarget, rows);
}

// ---------------------------------------------------------------------------
// Order bindings

void TRMOrdersColumns::Init(TKelTable* Table, bool aOrderPacket, bool aIsNegdeal)
{
  *this = TRMOrdersColumns();
  // Set after the reset above, which would otherwise wipe it along with the bindings of an earlier
  // table.
  IsNegdeal = aIsNegdeal;
  auto req = [Table](const char* name) { return Table->ColumnByName(QLatin1String(name)); };
  // These bindings may be null, so whoever reads one has to test it or use a helper that does.
  auto opt = [Table](const char* name) { return Table->FindColumn(QLatin1String(name)); };
  auto opt2 = [&](const char* a, const char* b) { return opt(a) ? opt(a) : opt(b); };
  // A packet may lack its firm column; DoFeedOrder then takes the manager's firm.
  cFirmId = aOrderPacket ? opt("USERFIRMID") : req("FIRMID");
  cTrdAcc = req("ACCOUNT");
  // A packet has no status binding, so IsActiveRow rejects its rows.
  if (!aOrderPacket)
    cStatus = req("STATUS");
  cMktLimit = opt("MKTLIMIT");
  cSplitFlag = opt("SPLITFLAG");
  cImmCancel = opt("IMMCANCEL");
  cRepoFlag = opt("REPOFLAG");
  cPriceEnterType = opt("ENTRYTYPE");
  cMMOrder = opt("MARKETMAKER");
  cActivationType = opt("ACTIVATIONTYPE");
  cSecBoard = req("SECBOARD");
  cSecCode = req("SECCODE");
  cBuySell = req("BUYSELL");
  cQuantity = req("QUANTITY");
  // What is left to execute: the whole quantity for a packet, otherwise the balance, or the
  // quantity if the table has no balance.
  cBalance = aOrderPacket ? cQuantity : (opt("BALANCE") ? opt("BALANCE") : cQuantity);
  if (aOrderPacket)
    cHidden = opt("HIDDEN");
  cPrice = opt("PRICE");
  cBasePrice = opt("BASEPRICE");
  cRepoRate = opt("REPORATE");
  cValue = opt2("ORDERVALUE", "REPOORDERVALUE");
  if (!aOrderPacket)
    cJustValue = opt("VALUE");
  cDiscount = opt2("DISCOUNT", "STARTDISCOUNT");
  cSettleDate = opt("SETTLEDATE");
  cSettleCode = opt("SETTLECODE");
  cRepoTerm = opt("REPOTERM");
  cBankAccID = opt("BANKACCID");
  cCpFirmID = opt("CPFIRMID");
  cCommission = opt("COMMISSION");
  cLSecCode = opt("LSECCODE");
  cBenchmark = opt("BENCHMARK");
  cPercentPeriod = opt("PERCENTPERIOD");
  cIsOpenRepo = opt("ISOPENREPO");
  cOpenRepoEverGreenTerm = opt("OPENREPOEVERGREENTERM");
  cOpenRepo2Value = opt("OPENREPO2VALUE");
  cOpenRepo2Date = opt("OPENREPO2DATE");
  cOpenRepo3Date = opt("OPENREPO3DATE");
  cOpenRepo3Income = opt("OPENREPO3INCOME");
  cSettleCode2 = opt("SETTLECODE2");
}

// ---------------------------------------------------------------------------
// Provider

TRMProvider::TRMProvider(QObject* aOwner) : QObject(aOwner) {}

TRMProvider::~TRMProvider()
{
  fWealthList.clear();
  fDomain.reset();
}

// Forgets the cached data, so the next request builds it from the tables again. Pointers obtained
// from GetDomain and GetWealth are invalid afterwards.
void TRMProvider::Reset()
{
  fWealthList.clear();
  fDomain.reset();
}

TRMDomain* TRMProvider::GetDomain()
{
  if (!fDomain) {
    auto d = std::make_unique<TRMDomain>();
    Populate(d.get());  // a failure leaves no domain: the next request builds again
    fDomain = std::move(d);
  }
  return fDomain.get();
}

// Builds an account's wealth on first request and keeps ownership of it. The cache key is the
// account number alone, so between resets a number has to stand for one firm.
TRMWealth* TRMProvider::GetWealth(const QString& aFirmID, const QString& aNumber)
{
  auto it = fWealthList.find(aNumber);
  if (it != fWealthList.end())
    return it->second.get();
  auto w = std::make_unique<TRMWealth>(nullptr, aFirmID, aNumber);
  Populate(w.get());
  TRMWealth* raw = w.get();
  // Stored only after Populate has succeeded, so an exception leaves no half-filled wealth behind.
  fWealthList.emplace(aNumber, std::move(w));
  return raw;
}

// The caller owns the calculator, but it is built on the cached domain, so it should be used
// before the next Reset. The account's settings are loaded first, then its positions from the
// cached wealth.
std::unique_ptr<TRMCalculator> TRMProvider::NewCalculator(const QString& aFirmID, const QString& aNumber,
                                                          const TRMHandlingParams* aParams)
{
  auto calc = std::make_unique<TRMCalculator>(GetDomain(), aFirmID, aNumber);
  Populate(calc.get(), aParams);
  calc->Populate(GetWealth(aFirmID, aNumber), aParams);
  return calc;
}

void TRMProvider::DoFeedOrder(TRMCalculator*, TRMOrder& Order, const TKelRecord& Row, const TRMOrdersColumns& C,
                              bool FromTradingSystem, const TRMOrderSettleDateProc&)
{
  if (C.cFirmId)
    Order.FirmID = Row.Value(C.cFirmId->Index());
  else if (TDovrManager* m = TDovrManager::Instance())
    Order.FirmID = m->GetFirmID();
  Order.Account = Row.Value(C.cTrdAcc->Index());
  if (C.cBankAccID)
    Order.BankAccID = Row.Value(C.cBankAccID->Index());
  Order.BuySell = AsChar(Row, C.cBuySell);
  if (C.cMktLimit)
    Order.MktLimit = AsChar(Row, C.cMktLimit);
  if (C.cSplitFlag)
    Order.SplitFlag = AsChar(Row, C.cSplitFlag);
  if (C.cImmCancel)
    Order.ImmCancel = AsChar(Row, C.cImmCancel);
  if (C.cPriceEnterType)
    Order.PriceEnterType = AsChar(Row, C.cPriceEnterType);
  if (C.cMMOrder)
    Order.MMOrder = AsChar(Row, C.cMMOrder);
  if (C.cActivationType)
    Order.ActivationType = AsChar(Row, C.cActivationType);
  if (C.cCpFirmID)
    Order.CpFirmID = Str(Row, C.cCpFirmID);
  // The row's own benchmark has priority. Without one, an order that does not come from the
  // trading system takes the benchmark of its floating-rate security.
  if (C.cBenchmark && !IsNull(Row, C.cBenchmark)) {
    Order.Benchmark = Str(Row, C.cBenchmark);
  } else if (!FromTradingSystem) {
    QString benchmark;
    if (TSecuritiesTable::IsFloatingRateSecurity(Order.SecRow(), &benchmark))
      Order.Benchmark = benchmark;
  }
  // The row's commission counts only for orders not yet in the trading system.
  Order.Commission = FromTradingSystem ? 0 : AsMoney(Row, C.cCommission);
  if (C.cSettleCode2)
    Order.SettleCode2 = Str(Row, C.cSettleCode2);
}

// Returns null without a securities table or when the board and code are not found in it. The
// order is created with its security row because DoFeedOrder consults that row for the benchmark.
std::unique_ptr<TRMOrder> TRMProvider::MakeOrder(TRMCalculator* Target, const TKelRecord& Row,
                                                 const TRMOrdersColumns& C, bool FromTradingSystem,
                                                 const TRMOrderSettleDateProc& GetSettleDate)
{
  TSecuritiesTable* secs = TSecuritiesTable::Of(TDovrManager::Instance());
  if (!secs)
    return nullptr;
  const QString board = Str(Row, C.cSecBoard);
  const TKelRecord sec = secs->Find(board, Str(Row, C.cSecCode));
  if (!sec.IsValid())
    return nullptr;
  auto order = std::make_unique<TRMOrder>(C.IsNegdeal, sec);
  // The second security is looked up on the same board as the first.
  if (C.cLSecCode && !IsNull(Row, C.cLSecCode))
    order->PoolSecRow = secs->Find(board, Str(Row, C.cLSecCode));
  DoFeedOrder(Target, *order, Row, C, FromTradingSystem, GetSettleDate);
  return order;
}

// False means that no order could be made and the calculator was left untouched. Otherwise the
// handler appends it, as a trade or as an order.
bool TRMProvider::FeedOrder(TRMCalculator* Target, const TKelRecord& Row, const TRMOrdersColumns& C, bool TreatAsTrade,
                            bool FromTradingSystem, const TRMOrderSettleDateProc& GetSettleDate)
{
  std::unique_ptr<TRMOrder> order = MakeOrder(Target, Row, C, FromTradingSystem, GetSettleDate);
  if (!order)
    return false;
  if (TreatAsTrade)
    Handler()->AlterTrade(Target, uamAppend, *order);
  else
    Handler()->AlterOrder(Target, uamAppend, *order);
  return true;
}

// Accepts rows with status "O", the calculator's own account and a balance that is not empty. An
// absent column among these three rejects the row.
bool TRMProvider::IsActiveRow(TRMCalculator* Target, const TKelRecord& Row, const TRMOrdersColumns& C)
{
  return C.cStatus && Str(Row, C.cStatus) == QLatin1String("O") && C.cBankAccID &&
         Str(Row, C.cBankAccID) == Target->Number() && C.cBalance && !Row.IsNull(C.cBalance->Index());
}

int TRMProvider::GatherOrdersParams(TRMCalculator* Target, TKelTable* Table, const TRMOrdersColumns& C,
                                    const TRMOrderSettleDateProc& GetSettleDate)
{
  int count = 0;
  Table->ForEachRow([&](const TKelRecord& r) {
    // The row is tested first, so no order is made for inactive ones. Only orders really fed are
    // counted: a row whose security is unknown is skipped without stopping the scan.
    if (IsActiveRow(Target, r, C) && FeedOrder(Target, r, C, false, true, GetSettleDate))
      ++count;
  });
  return count;
}
