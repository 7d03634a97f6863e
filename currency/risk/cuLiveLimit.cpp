/*
 * Keeps a ready risk calculator per firm and settlement account and adjusts it as table rows
 * change, instead of rebuilding it for every question. Row observers report changes to RowChanged,
 * which marks entries stale for reference data and otherwise lets Apply correct each entry. Build
 * records what every row contributed, and Apply withdraws that record before adding the row's new
 * contribution, so records and calculator must stay in step. Calculator rebuilds a stale entry
 * when it is next asked for. While a search is open, reported changes wait in a queue that
 * EndSearch replays.
 */
#include "cuLiveLimit.h"

#include "krDovrManager.h"
#include "krUTLRows.h"
#include "qwVariant.h"

#include <utility>

namespace {

QString ColumnText(const TKelRecord& row, const TKelColumn* column)
{
  // A column the table does not have reads as empty text, so callers can compare without testing
  // for null.
  return column ? row.AsString(column->Index()) : QString();
}

// The securities columns that reach a calculator through the orders fed.
const char* const kSecurityColumns[] = {"ASSET",       "FACEUNIT",    "CURRENCYID", "INSTRTYPE",
                                        "INSTRFWD",    "BASEPRICE",   "SETTLECODE", "SETTLEDATE",
                                        "SETTLEDATE1", "SETTLEDATE2", "LOTSIZE",    "QUOTEBASIS"};

}  // namespace

TLiveLimits::TLiveLimits(TmdlPositions* aOwner) : fOwner(aOwner)
{
  TRMDomainBuilder* d = fOwner->DomainBuilder();
  TRMCalculatorBuilder* c = fOwner->CalculatorBuilder();
  if (fOwner->RmTable())
    Watch(fOwner->RmTable()->Table(), tkRm);
  if (fOwner->Positions())
    Watch(fOwner->Positions()->Table(), tkPositions);
  if (fOwner->BankAccs())
    Watch(fOwner->BankAccs()->Table(), tkBankAcc);
  Watch(fOwner->OrdersTable, tkOrders);
  Watch(fOwner->NegdealsTable, tkNegdeals);
  Watch(fOwner->SecTransfersTable, tkSecTransfers);
  if (c) {
    Watch(c->Individual()->Table(), tkIndividual);
    Watch(c->Individual2()->Table(), tkIndividual);
    Watch(c->CustomRanges()->Table(), tkIndividual);
  }
  // A change in any of these tables can affect every calculator, so they share the kind that makes
  // all entries stale.
  if (d) {
    for (TDovrTableHelper* h :
         std::initializer_list<TDovrTableHelper*>{d->Assets(), d->Benchmarks(), d->Pools(), d->PoolAssets(),
                                                  d->PercentRisk(), d->MarketRisk(), d->Spreads(), d->SecAccInt()})
      Watch(h->Table(), tkReference);
  }
  if (fOwner->Currencies())
    Watch(fOwner->Currencies()->Table(), tkReference);
  Watch(fOwner->PosnTypeTable, tkReference);
  if (TSettleCodesTable* s = TSettleCodesTable::Of(fOwner->DovrManager()))
    Watch(s->Table(), tkReference);
  // Securities are not registered through Watch because their observer filters by column. The
  // indexes are looked up once here, and names the table lacks are skipped.
  if (TSecuritiesTable* s = fOwner->Securities(); s && s->HasTable()) {
    TKelTable* t = s->Table();
    std::vector<int> cols;
    for (const char* name : kSecurityColumns)
      if (TKelColumn* col = t->FindColumn(QLatin1String(name)))
        cols.push_back(col->Index());
    TWatch w;
    w.Table = t;
    w.Kind = tkReference;
    // Prices and quotes of the securities stream all day; only what a
    // calculator reads of them makes it stale.
    w.Token = t->AddRowObserver([this, cols](TKelTable&, TKelRecord& r, int reason, int moment, unsigned) {
      if (moment != umAfter)
        return;
      // Inserted and deleted rows always count. An update counts only if a listed column differs:
      // a new BASEPRICE makes the entries stale, while a change confined to unlisted columns does
      // nothing.
      bool relevant = reason != urUpdate;
      for (size_t i = 0; !relevant && i < cols.size(); ++i)
        relevant = !VarEqual(r.OldValue(cols[i]), r.Value(cols[i]));
      if (relevant)
        Invalidate();
    });
    fWatches.push_back(w);
  }
}

TLiveLimits::~TLiveLimits()
{
  // The observers hold a pointer to this object, so they must be removed before it is gone.
  for (TWatch& w : fWatches)
    if (w.Table)
      w.Table->RemoveRowObserver(w.Token);
}

void TLiveLimits::Watch(TKelTable* aTable, TKind aKind)
{
  if (!aTable)
    return;
  // A table is watched once, and the kind given first stays. A second observer would process every
  // change twice.
  for (const TWatch& w : fWatches)
    if (w.Table == aTable)
      return;
  TWatch w;
  w.Table = aTable;
  w.Kind = aKind;
  // The reason for the change is ignored, as Apply learns from the row itself whether it still
  // exists.
  w.Token = aTable->AddRowObserver([this](TKelTable& t, TKelRecord& r, int, int moment, unsigned) {
    if (moment == umAfter)
      RowChanged(&t, r.RowId());
  });
  fWatches.push_back(w);
}

TLiveLimits::TKind TLiveLimits::KindOf(TKelTable* aTable) const
{
  for (const TWatch& w : fWatches)
    if (w.Table == aTable)
      return w.Kind;
  return tkNone;
}

const TRMOrdersColumns& TLiveLimits::ColumnsOf(TKind aKind) const
{
  switch (aKind) {
  case tkNegdeals:
    return fOwner->NegdealsColumns;
  case tkSecTransfers:
    return fOwner->SecTransfersColumns;
  default:
    return fOwner->OrdersColumns;
  }
}

void TLiveLimits::Invalidate()
{
  // Nothing is rebuilt here, so a burst of reference changes costs at most one rebuild per entry,
  // at its next use.
  for (auto& e : fEntries)
    e->Stale = true;
}

void TLiveLimits::EndSearch()
{
  // Searches may nest: with a depth of 2 the first call leaves 1 and returns, and the second
  // releases the queue. The test keeps a surplus call from taking the depth below zero.
  if (fSearchDepth > 0)
    --fSearchDepth;
  if (fSearchDepth > 0)
    return;
  while (!fPending.empty()) {
    std::vector<TPendingRow> rows;
    // The rows are moved out first so that fPending can grow while they are processed; the outer
    // loop then picks up what was added.
    rows.swap(fPending);
    for (const TPendingRow& p : rows)
      if (p.Table)
        RowChanged(p.Table, p.RowId);
  }
}

void TLiveLimits::RowChanged(TKelTable* aTable, quint32 aRowId)
{
  const TKind kind = KindOf(aTable);
  if (kind == tkNone)
    return;
  if (fSearchDepth > 0) {
    // Only the row's id is kept, so the replay reads the row as it stands after the search. A row
    // queued twice does no harm: the second pass withdraws and adds the same figures.
    fPending.push_back({aTable, aRowId});
    ++fQueued;
    return;
  }
  if (kind == tkReference) {
    Invalidate();
    return;
  }
  for (auto& e : fEntries) {
    // A stale entry will be built from the tables anyway, so correcting it now would be wasted
    // work.
    if (e->Stale)
      continue;
    try {
      Apply(*e, kind, aTable, aRowId);
    } catch (const std::exception&) {
      e->Stale = true;  // the next ask builds and reports what is missing
    }
  }
  ++fApplied;
}

TRMCalculator* TLiveLimits::Calculator(const QString& aFirm, const QString& aBankAcc, TUTLProvider*& aProvider)
{
  TEntry* entry = nullptr;
  for (auto& e : fEntries)
    if (e->Firm == aFirm && e->BankAcc == aBankAcc)
      entry = e.get();
  if (!entry) {
    // Entries are held by pointer, so their addresses survive the growth of the vector.
    fEntries.push_back(std::make_unique<TEntry>());
    entry = fEntries.back().get();
    entry->Firm = aFirm;
    entry->BankAcc = aBankAcc;
  }
  TDovrManager* m = fOwner->DovrManager();
  const QDate tradeDate = m ? m->TradeSessionDate() : QDate();
  const QDate today = m ? m->SystemDateTime().date() : QDate();
  // A new trading session or calendar day makes the entry stale even if no row has changed.
  if (entry->TradeDate != tradeDate || entry->Today != today)
    entry->Stale = true;
  if (entry->Stale)
    Build(*entry);
  // The entry owns both the provider and the calculator. The pointers handed out end with its next
  // rebuild, so a caller must not keep them across calls.
  aProvider = entry->Provider.get();
  return entry->Calc.get();
}

bool TLiveLimits::ReadDeposit(const TKelRecord& r, const TEntry& e, TDeposit& d) const
{
  TPositionsTable* P = fOwner->Positions();
  if (ColumnText(r, P->cFirmID) != e.Firm || ColumnText(r, P->cBankAccID) != e.BankAcc)
    return false;
  const QString group = ColumnText(r, P->cPosnGroup);
  if (group == QLatin1String("D")) {
    d.Type = TRMWealth::wctRegular;
  } else if (group == QLatin1String("I")) {
    static const QStringList transfer{QStringLiteral("EURE"), QStringLiteral("EURR"), QStringLiteral("USRD"),
                                      QStringLiteral("USRR")};
    if (!transfer.contains(ColumnText(r, P->cTag)))
      return false;
    d.Type = TRMWealth::wctTransfer;
  } else {
    return false;
  }
  d.Asset = ColumnText(r, P->cCurrency);
  // The currency's own code serves as the asset unless the currency table names another.
  if (TCurrencyTable* cur = fOwner->Currencies(); cur && cur->cAsset) {
    const TKelRecord cr = cur->Find(d.Asset);
    if (cr.IsValid() && !cr.IsNull(cur->cAsset->Index()))
      d.Asset = cr.AsString(cur->cAsset->Index());
  }
  d.Current = AsMoney(r, P->cCurrent);
  d.Planned = AsMoney(r, P->cPlanned);
  return true;
}

void TLiveLimits::ApplyDeposit(TEntry& e, const TDeposit& d, double aSign)
{
  TRMWealth* w = e.Provider->GetWealth(e.Firm, e.BankAcc);
  w->AddDeposit(RMDefaultAccount(), d.Asset, aSign * d.Current, aSign * d.Planned, TRMWealth::TCollateralType(d.Type));
  // The wealth takes both the current and the planned amount, but the calculator takes the current
  // one alone, and only when it is not zero.
  if (d.Current != 0)
    e.Calc->AddCollateral(RMDefaultAccount(), d.Asset, aSign * d.Current);
}

void TLiveLimits::ApplyLimitsRow(TEntry& e)
{
  // The new figures are read before anything is altered, so a failing read leaves the calculator
  // as it was. The old ones are then withdrawn and the new ones added and remembered for the next
  // exchange.
  const TUTLProvider::TLimitFigures now = e.Provider->ReadLimits(e.Firm, e.BankAcc);
  TUTLProvider::ApplyLimits(e.Calc.get(), e.Limits, -1);
  TUTLProvider::ApplyLimits(e.Calc.get(), now, 1);
  e.Limits = now;
}

void TLiveLimits::Build(TEntry& e)
{
  e.Calc.reset();
  e.Provider.reset();
  e.Rm.clear();
  e.Deposits.clear();
  for (auto& o : e.Orders)
    o.clear();
  TDovrManager* m = fOwner->DovrManager();
  e.TradeDate = m ? m->TradeSessionDate() : QDate();
  e.Today = m ? m->SystemDateTime().date() : QDate();
  // A builder still dated to another session is reset before the provider makes use of it.
  for (TRMCustomBuilder* b : std::initializer_list<TRMCustomBuilder*>{fOwner->DomainBuilder(), fOwner->WealthBuilder(),
                                                                      fOwner->CalculatorBuilder()})
    if (b && b->SystemDate() != e.TradeDate)
      b->ResetSystemDate();
  ++fBuildCount;
  auto provider = std::make_unique<TUTLProvider>(fOwner);
  // Must be set before the calculator is made. The orders are fed one by one below, and would
  // otherwise be counted twice.
  provider->SkipOrders = true;
  auto calc = provider->NewCalculator(e.Firm, e.BankAcc, nullptr);
  e.Limits = provider->ReadLimits(e.Firm, e.BankAcc);
  // The entry receives both objects only once they exist and the limits have been read, so a
  // failure before this leaves it with neither.
  e.Provider = std::move(provider);
  e.Calc = std::move(calc);

  // What the wealth took from the rows, remembered per row.
  if (TRmBaseTable* rm = fOwner->RmTable(); rm && rm->HasTable()) {
    TRMWealthBuilder* wb = fOwner->WealthBuilder();
    rm->Table()->ForEachRow([&](const TKelRecord& r) {
      TRMWealthBuilder::TLiability l;
      if (ColumnText(r, rm->cFirmID) == e.Firm && wb->ReadLiability(rm, r, e.BankAcc, l))
        e.Rm.emplace(r.RowId(), l);
    });
  }
  if (TPositionsTable* P = fOwner->Positions(); P && P->HasTable())
    P->Table()->ForEachRow([&](const TKelRecord& r) {
      TDeposit d;
      if (ReadDeposit(r, e, d))
        e.Deposits.emplace(r.RowId(), d);
    });
  // The open orders, each kept so that it can be taken out again.
  const TRMOrdersColumns* cols[3] = {&fOwner->OrdersColumns, &fOwner->NegdealsColumns, &fOwner->SecTransfersColumns};
  // The index ties table, columns, counter and order map together: 0 orders, 1 negdeals, 2
  // transfers. Apply uses the same numbering.
  TKelTable* tables[3] = {fOwner->OrdersTable, fOwner->NegdealsTable, fOwner->SecTransfersTable};
  int* counts[3] = {&e.Calc->ActiveOrders, &e.Calc->ActiveNegdeals, &e.Calc->ActiveSecTransfers};
  for (int i = 0; i < 3; ++i) {
    if (!tables[i])
      continue;
    *counts[i] = 0;
    tables[i]->ForEachRow([&](const TKelRecord& r) {
      if (!TRMProvider::IsActiveRow(e.Calc.get(), r, *cols[i]))
        return;
      std::unique_ptr<TRMOrder> order =
          e.Provider->MakeOrder(e.Calc.get(), r, *cols[i], true, &TUTLProvider::SettleDateOf);
      // A row that yields no order is neither counted nor remembered, so Apply will find nothing
      // to withdraw for it.
      if (!order)
        return;
      e.Provider->Handler()->AlterOrder(e.Calc.get(), uamAppend, *order);
      ++*counts[i];
      e.Orders[i].emplace(r.RowId(), std::move(order));
    });
  }
  // Cleared last, so an exception anywhere above leaves the entry stale and the next request
  // builds it again.
  e.Stale = false;
}

void TLiveLimits::Apply(TEntry& e, TKind aKind, TKelTable* aTable, quint32 aRowId)
{
  const bool alive = aTable->IsAlive(aRowId);
  // A deleted row gives an empty record, which is why the cases below test alive before reading
  // from it.
  const TKelRecord r = alive ? aTable->Record(aRowId) : TKelRecord();
  switch (aKind) {
  case tkRm: {
    TRmBaseTable* rm = fOwner->RmTable();
    TRMWealth* w = e.Provider->GetWealth(e.Firm, e.BankAcc);
    // Withdraws what this row contributed earlier, from the wealth and the calculator alike. A
    // liability going from 100 units to 130 is entered as -100 and then +130. A row that now
    // belongs elsewhere gets the first half only.
    if (auto it = e.Rm.find(aRowId); it != e.Rm.end()) {
      const TRMWealthBuilder::TLiability& l = it->second;
      w->AlterCurrent(l.Account, l.Asset, l.Shift, -l.Units, l.PosType);
      e.Calc->AlterPosition(l.Account, l.Asset, l.Shift, -l.Units, l.PosType);
      e.Rm.erase(it);
    }
    TRMWealthBuilder::TLiability l;
    if (alive && ColumnText(r, rm->cFirmID) == e.Firm && fOwner->WealthBuilder()->ReadLiability(rm, r, e.BankAcc, l)) {
      w->AlterCurrent(l.Account, l.Asset, l.Shift, l.Units, l.PosType);
      e.Calc->AlterPosition(l.Account, l.Asset, l.Shift, l.Units, l.PosType);
      e.Rm.emplace(aRowId, l);
    }
    break;
  }
  case tkPositions: {
    TPositionsTable* P = fOwner->Positions();
    if (auto it = e.Deposits.find(aRowId); it != e.Deposits.end()) {
      ApplyDeposit(e, it->second, -1);
      e.Deposits.erase(it);
    }
    TDeposit d;
    if (alive && ReadDeposit(r, e, d)) {
      ApplyDeposit(e, d, 1);
      e.Deposits.emplace(aRowId, d);
    }
    // A deleted row can no longer tell its account, so the limits are read again for every entry
    // in that case.
    if (!alive || (ColumnText(r, P->cFirmID) == e.Firm && ColumnText(r, P->cBankAccID) == e.BankAcc))
      ApplyLimitsRow(e);
    break;
  }
  case tkBankAcc:
    if (!alive || ColumnText(r, fOwner->BankAccs()->cBankAcc) == e.BankAcc)
      ApplyLimitsRow(e);
    break;
  case tkOrders:
  case tkNegdeals:
  case tkSecTransfers: {
    const int i = aKind == tkOrders ? 0 : aKind == tkNegdeals ? 1 : 2;
    int* counts[3] = {&e.Calc->ActiveOrders, &e.Calc->ActiveNegdeals, &e.Calc->ActiveSecTransfers};
    TRMOrderHandler* h = e.Provider->Handler();
    if (auto it = e.Orders[i].find(aRowId); it != e.Orders[i].end()) {
      // The stored order is rewound, not one made from the row, because the row already holds its
      // new values. An order reduced from 10 to 4 must give back 10 before 4 is appended.
      h->AlterOrder(e.Calc.get(), uamRewind, *it->second);
      --*counts[i];
      e.Orders[i].erase(it);
    }
    const TRMOrdersColumns& cols = ColumnsOf(aKind);
    // A row that is no longer active, such as a completed order, ends here with its old
    // contribution withdrawn and the counter one lower.
    if (alive && TRMProvider::IsActiveRow(e.Calc.get(), r, cols)) {
      std::unique_ptr<TRMOrder> order = e.Provider->MakeOrder(e.Calc.get(), r, cols, true, &TUTLProvider::SettleDateOf);
      if (order) {
        h->AlterOrder(e.Calc.get(), uamAppend, *order);
        ++*counts[i];
        e.Orders[i].emplace(aRowId, std::move(order));
      }
    }
    break;
  }
  case tkIndividual: {
    TKelColumn* firm = aTable->FindColumn(QStringLiteral("FIRMID"));
    // These settings are not corrected in place. The entry is rebuilt if the row names its firm,
    // or if the firm cannot be told because the row or the column is missing.
    if (!alive || !firm || r.AsString(firm->Index()) == e.Firm)
      e.Stale = true;
    break;
  }
  default:
    break;
  }
}
