/*
 * Nets the checked trades into signed sums per money position and per holding, and shows what each
 * listed position would be left with against its limit. Update drives it: it rebuilds both sums
 * and both row filters, refreshes the filtered views of the source tables, then adds rows for
 * traded securities that have no holding row. Local tables built over those views copy the source
 * fields, and their calculate handlers turn the sums into expected figures. Their changed handlers
 * then count the rows below their limits and show or hide a warning beside each caption. Sums and
 * rows meet only through text keys, so the trade side and the table side must build a key in the
 * same way.
 */
#include "krReportPreview.h"

#include "krDovrManager.h"
#include "krPositionHelpers.h"
#include "krTableHelper.h"
#include "krTableLoads.h"
#include "krTranslateConst.h"
#include "krTranslator.h"
#include "qwKelGrid.h"
#include "qwStyle.h"
#include "qwSynchroTable.h"
#include "qwVariant.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

namespace {

const TColor kBreachColor = TColor(14041);

// For columns the preview can't work without; May is the counterpart for optional ones.
int Need(TKelTable* t, const char* name) { return t->ColumnByName(QLatin1String(name))->Index(); }

int May(TKelTable* t, const char* name, int fallback = -1)
{
  // Accepts a null table, so the columns of a store table that may be missing can be looked up
  // without a separate check; the result is then the fallback.
  const int i = t ? t->ColumnIndex(QLatin1String(name)) : -1;
  return i >= 0 ? i : fallback;
}

// The fields of the list the table has.
QString PresentFields(TKelTable* t, const QStringList& fields)
{
  // The order of the given list is kept, which makes it the column order wherever the result is
  // used for a grid.
  QStringList present;
  for (const QString& f : fields)
    if (t->FindColumn(f))
      present << f;
  return present.join(QLatin1Char(','));
}

// A null figure counts as zero, so sums and expectations can be worked out without checking each
// source value.
TFixed FixedOf(const QVariant& v) { return VarIsClear(v) ? TFixed(0) : TFixed::FromVariant(v); }

// Incoming money or securities are left out of the forecast: a base of 100 with a sum of -30 gives
// 70, but with a sum of +30 it stays 100. The net balance column still shows the +30.
QVariant Expected(const TFixed& base, const TFixed& sum)
{
  // Only outflows lower an expectation.
  return (sum < TFixed(0) ? base + sum : base).ToDouble();
}

// A null on either side means there is nothing to compare, so it is no breach. A value equal to
// its limit is no breach either: 80 against 80 is false, 70 against 80 is true.
bool Below(const QVariant& value, const QVariant& limit)
{
  return !VarIsClear(value) && !VarIsClear(limit) && VarToDouble(value) < VarToDouble(limit);
}

// A view of the source table that lists what the filter (rebuilt at will) accepts; a load of the table is asked.
template <class F>
std::unique_ptr<TKelView> FilteredSource(TKelTable* table, TDovrManager* manager, const std::unique_ptr<F>& filter)
{
  // The lambda holds a reference to the owner's pointer, not to the filter it points to now.
  // Update can therefore replace or reset the filter and only has to refresh the view. While the
  // pointer is null no row is accepted, so the list is empty rather than unfiltered.
  auto view = std::make_unique<TKelView>(table, QString(),
                                         [&filter](const TKelRecord& r) { return filter && filter->Accept(r); });
  if (manager)
    EnsureLoaded(manager, {table->Name()});
  return view;
}

// The column name also forms the translation key, for example EXPECTEDPOS.Caption. The positions
// and holdings tables both have EXPECTEDPOS and BANKACCNETTO, so each of these names has one key
// for the two tables.
TKelColumnDef AddedColumn(const char* name, const char* caption, int type)
{
  const QString n = QLatin1String(name);
  return TKelColumnDef(n, type, 0,
                       Translator().Text(kTransReportSection, n + QStringLiteral(".Caption"), QLatin1String(caption)));
}

// Columns the local table lacks are hidden; negative figures other than the net balance are drawn red.
void SetupPreviewGrid(TKelGrid* grid, TKelView* view, const QStringList& fields)
{
  grid->GridModel()->SetFields(fields);
  grid->SetView(view);
  grid->SetOnRenderCell([](const TKelGridCell& cell, TKelCellStyle& style) {
    // A negative net balance just means that the trades take out more than they bring in, so it
    // keeps its normal colour. Text columns and cells without a record or data column are left
    // alone too.
    if (!cell.Record.IsValid() || !cell.DataColumn || !cell.DataColumn->IsNumeric() ||
        cell.DataColumn->Name().compare(QLatin1String("BANKACCNETTO"), Qt::CaseInsensitive) == 0)
      return;
    const QVariant v = cell.Record.Value(cell.DataColumn->Index());
    if (!VarIsClear(v) && VarToDouble(v) < 0)
      style.Foreground = kBreachColor;
  });
}

}  // namespace

// ---- Filters ---------------------------------------------------------------------------------------

TUniqueComplexList::TUniqueComplexList(TKelTable* table, int threshold) : TComplexFilter(table), fThreshold(threshold)
{
}

// Keys are recorded in both modes, even while the OR list still decides. That way the set is
// already complete when TryAppendFilter drops the list. Growth of the set tells a new key from a
// repeated one in a single hash operation.
bool TUniqueComplexList::ShouldAppend(const QString& key)
{
  const qsizetype before = fFilterKeys.size();
  fFilterKeys.insert(key);
  return fFilterKeys.size() != before;
}

// With a threshold of 12 the first 12 new keys each get true and their caller adds a condition
// set. The 13th finds 12 sets in place, clears them and gets false, as does each later key. Call
// it only after ShouldAppend has stored the key, or the key that causes the switch would be
// missing from the set.
bool TUniqueComplexList::TryAppendFilter()
{
  if (!fUseAnyFilters)
    return false;
  if (AnyFilterCount() < fThreshold)
    return true;
  ClearAnyFilters();
  fUseAnyFilters = false;
  return false;
}

bool TUniqueComplexList::Accept(const TKelRecord& row) const
{
  // Match still applies the conditions common to all rows, such as the firm, after the OR list is
  // gone. The key holds no firm, so the key lookup can't replace this test.
  if (!Match(row))
    return false;
  return fUseAnyFilters || fFilterKeys.contains(GetAcceptKey(row));
}

TPositionComplexFilter::TPositionComplexFilter(TKelTable* table)
    : TUniqueComplexList(table, TReportPreview::kThreshold), cBankAccID(Need(table, "BANKACCID")),
      cCurrID(Need(table, "CURRCODE")), cPosnGroup(Need(table, "POSNGROUP"))
{
}

// Used both for trades and for table rows, so the two sides can't drift apart in field order or
// separator. Account A1, currency USD and group T give A1;USD;T.
QString TPositionComplexFilter::Key(const QString& bankAcc, const QString& currency, const QString& group)
{
  return bankAcc + QLatin1Char(';') + currency + QLatin1Char(';') + group;
}

QString TPositionComplexFilter::GetAcceptKey(const TKelRecord& row) const
{
  return Key(row.AsString(cBankAccID), row.AsString(cCurrID), row.AsString(cPosnGroup));
}

THoldingsComplexFilter::THoldingsComplexFilter(TKelTable* table)
    : TUniqueComplexList(table, TReportPreview::kThreshold), cSecCode(Need(table, "SECCODE")),
      cAccount(May(table, "ACCOUNT"))
{
  // Without ACCOUNT the key needs both of these columns, so they become mandatory only in this
  // case.
  if (cAccount < 0) {
    cDepAccID = Need(table, "DEPACCID");
    cFirmUse = Need(table, "FIRMUSE");
  }
}

// Must give the same text as HoldingKeyOfTrade, including the order of use before depository
// account. A difference would leave the row unmatched: its sum would read as zero and an extra
// empty holding would be added for it.
QString THoldingsComplexFilter::GetAcceptKey(const TKelRecord& row) const
{
  if (cAccount >= 0)
    return row.AsString(cAccount) + QLatin1Char(';') + row.AsString(cSecCode);
  return row.AsString(cFirmUse) + QLatin1Char(';') + row.AsString(cDepAccID) + QLatin1Char(';') +
         row.AsString(cSecCode);
}

// ---- Building --------------------------------------------------------------------------------------

TReportPreview::TReportPreview(TReportPreviewSource source, TKelStore* store, TDovrManager* manager,
                               const QString& positionsTable, const QString& positionsCaption,
                               const QString& holdingsCaption, QWidget* parent)
    : fSource(std::move(source)), fStore(store), fManager(manager)
{
  TKelTable* trades = fSource.UsTrades;
  if (!trades || !store)
    throw EKelError(QStringLiteral("No USTRADES table"));
  cCurrency = Need(trades, "CURRENCYID");
  // The settlement bank takes precedence over BANKID. With neither column present the index stays
  // -1 and the constructor gives up, because the bank decides which position group a trade belongs
  // to.
  cBankId = May(trades, "SETTLEBANKID", May(trades, "BANKID"));
  if (cBankId < 0)
    throw EKelError(QStringLiteral("Column BANKID not found in USTRADES"));
  // The fallback argument is evaluated first, so BANKACCID has to exist even when
  // CLEARINGBANKACCID is the column used. The same holds for TRDACCID on the next line.
  cClearingBankAcc = May(trades, "CLEARINGBANKACCID", Need(trades, "BANKACCID"));
  cClearingTrdAcc = May(trades, "CLEARINGTRDACCID", May(trades, "SETTLETRDACCID", Need(trades, "TRDACCID")));
  cSecCode = Need(trades, "SECCODE");
  cAmount = Need(trades, "AMOUNT");
  cSecCodeText = May(trades, "SECCODE.TEXT");
  cSettleCode = May(trades, "SETTLECODE");
  fSettleCodes = store->FindTable(QStringLiteral("SETTLECODES"));
  cSettleClearingType = May(fSettleCodes, "CLEARINGTYPE");

  fPanel = new QWidget(parent);
  auto* box = new QVBoxLayout(fPanel);
  box->setContentsMargins(0, 0, 0, 0);
  fTooMany = new QLabel(Format(tr("Too many unsettled trades selected. Can't show position changes for more then %d "
                                  "trades."),
                               {kMaxPreviewTrades}),
                        fPanel);
  fTooMany->hide();
  box->addWidget(fTooMany);
  auto* panes = new QHBoxLayout;
  box->addLayout(panes, 1);
  // One pattern serves both warnings: the bracketed part holds the singular and plural forms, and
  // %d takes the count.
  fStrPositionsBreach = fStrHoldingsBreach = tr("(not enough assets for %d %[position;positions])");
  // Builds one half of the panel and hands the new label and grid back through the reference
  // parameters, which are the members themselves. The warning label starts hidden and appears when
  // a changed handler counts a breach.
  auto pane = [&](const QString& caption, QLabel*& breach, TKelGrid*& grid) {
    auto* w = new QWidget(fPanel);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    auto* head = new QHBoxLayout;
    head->addWidget(new QLabel(caption + QLatin1Char(':'), w));
    breach = new QLabel(w);
    QPalette p = breach->palette();
    p.setColor(QPalette::WindowText, TColorToQColor(kBreachColor));
    breach->setPalette(p);
    breach->hide();
    head->addWidget(breach);
    head->addStretch(1);
    v->addLayout(head);
    grid = new TKelGrid(w);
    v->addWidget(grid, 1);
    panes->addWidget(w, 1);
    return w;
  };
  fPositionsPanel = pane(positionsCaption, fPositionsBreach, fPositionsGrid);
  fPositionsGrid->setObjectName(QStringLiteral("gridPositions"));
  fHoldingsPanel = pane(holdingsCaption, fHoldingsBreach, fHoldingsGrid);
  fHoldingsGrid->setObjectName(QStringLiteral("gridHoldings"));

  // Money positions.
  TKelTable* positions = store->TableByName(positionsTable);
  if (!positions)
    throw EKelError(QStringLiteral("No %1 table").arg(positionsTable));
  fPositionsView = FilteredSource(positions, fManager, fPositionsFilter);
  // The local table works on the filtered view, so it holds only positions touched by checked
  // trades. PLANNEDPOS and SETTLEBAL are not copied; the calculate handler reads them from the
  // source record.
  fPositions = std::make_unique<TSynchroKelTable>(
      nullptr, QStringLiteral("$POSITIONS$"), fPositionsView.get(),
      PresentFields(positions, {QStringLiteral("FIRMID"), QStringLiteral("BANKACCID"), QStringLiteral("TAG"),
                                QStringLiteral("CURRCODE"), QStringLiteral("POSNGROUP"), QStringLiteral("MAXLIMIT")}));
  fPositions->AddColumn(AddedColumn("BANKACCNETTO", "Net balance", dtCurrency));
  fPositions->AddColumn(AddedColumn("EXPECTEDPOS", "Expected planned position", dtCurrency));
  // Without SETTLEBAL there is no settled figure to start from, so the column is not created.
  // PositionsCalculate and PositionsChanged both look for the column before using it.
  const bool settled = positions->ColumnIndex(QStringLiteral("SETTLEBAL")) >= 0;
  if (settled)
    fPositions->AddColumn(AddedColumn("EXPECTEDSETTLE", "Expected settled position", dtCurrency));
  for (const char* c : {"BANKACCNETTO", "EXPECTEDPOS", "EXPECTEDSETTLE"})
    if (TKelColumn* col = fPositions->Table()->FindColumn(QLatin1String(c)))
      col->SetDisplayDecimals(2);
  fPositions->SetOnCalculate(
      [this](TSynchroKelTable&, const TKelRecord* s, TKelRecord& t) { PositionsCalculate(s, t); });
  fPositions->SetOnChanged([this](TSynchroKelTable&) { PositionsChanged(); });
  // Run comes after the added columns and both handlers, because the handlers write to those
  // columns and reach the table through fPositions.
  fPositions->Run();
  fPositionsGridView = std::make_unique<TKelView>(fPositions->Table(), QStringLiteral("BANKACCID,CURRCODE"));
  SetupPreviewGrid(fPositionsGrid, fPositionsGridView.get(),
                   PresentFields(fPositions->Table(),
                                 {QStringLiteral("BANKACCID"), QStringLiteral("TAG"), QStringLiteral("CURRCODE"),
                                  QStringLiteral("BANKACCNETTO"), QStringLiteral("EXPECTEDPOS"),
                                  QStringLiteral("EXPECTEDSETTLE"), QStringLiteral("MAXLIMIT")})
                       .split(QLatin1Char(',')));

  // Security holdings.
  hHoldings = std::make_unique<THoldingsTable>(manager);
  hHoldings->Initialize();
  TKelTable* holdings = hHoldings->Table();
  if (!holdings)
    throw EKelError(QStringLiteral("No ACCOUNT_BALANCE table"));
  fHoldingsView = FilteredSource(holdings, fManager, fHoldingsFilter);
  // The key fields must be among the copied ones, ACCOUNT or else DEPACCID and FIRMUSE, and
  // SECCODE in both cases. HoldingsCalculate and GenerateEmptyHoldings build their keys from this
  // local table, not from the source.
  fHoldings = std::make_unique<TSynchroKelTable>(
      nullptr, QStringLiteral("$HOLDINGS$"), fHoldingsView.get(),
      PresentFields(holdings,
                    {QStringLiteral("FIRMID"), QStringLiteral("BANKACCID"), QStringLiteral("ACCOUNT"),
                     QStringLiteral("DEPACCID"), QStringLiteral("FIRMUSE"), QStringLiteral("FIRMUSEFLAG.TEXT"),
                     QStringLiteral("SECCODE"), QStringLiteral("SECCODE.TEXT"), QStringLiteral("LIMITSELL")}));
  fHoldings->AddColumn(AddedColumn("BANKACCNETTO", "Net balance", dtFloat));
  fHoldings->AddColumn(AddedColumn("EXPECTEDPOS", "Expected planned position", dtFloat));
  fHoldings->AddColumn(AddedColumn("EXPECTEDBAL", "Expected control position", dtFloat));
  fHoldings->SetOnCalculate([this](TSynchroKelTable&, const TKelRecord* s, TKelRecord& t) { HoldingsCalculate(s, t); });
  fHoldings->SetOnChanged([this](TSynchroKelTable&) { HoldingsChanged(); });
  fHoldings->Run();
  // The same test picks the key form in HoldingKeyOfTrade, so sorting, visible columns and keys
  // all follow one layout.
  const bool byAccount = hHoldings->cAccount != nullptr;
  fHoldingsGridView =
      std::make_unique<TKelView>(fHoldings->Table(), byAccount ? QStringLiteral("BANKACCID,ACCOUNT,SECCODE")
                                                               : QStringLiteral("DEPACCID,FIRMUSE,SECCODE"));
  // Without accounts the depository account and its use stand in their columns.
  const QStringList holdingFields =
      byAccount
          ? QStringList{QStringLiteral("BANKACCID"), QStringLiteral("ACCOUNT")}
          : QStringList{QStringLiteral("DEPACCID"), fHoldings->Table()->FindColumn(QStringLiteral("FIRMUSEFLAG.TEXT"))
                                                        ? QStringLiteral("FIRMUSEFLAG.TEXT")
                                                        : QStringLiteral("FIRMUSE")};
  SetupPreviewGrid(
      fHoldingsGrid, fHoldingsGridView.get(),
      PresentFields(fHoldings->Table(),
                    holdingFields + QStringList{QStringLiteral("SECCODE.TEXT"), QStringLiteral("SECCODE"),
                                                QStringLiteral("BANKACCNETTO"), QStringLiteral("EXPECTEDPOS"),
                                                QStringLiteral("EXPECTEDBAL"), QStringLiteral("LIMITSELL")})
          .split(QLatin1Char(',')));
}

// The grids belong to the panel's widget tree and not to this object, so they are detached before
// the views they show are destroyed with the members.
TReportPreview::~TReportPreview()
{
  if (fPositionsGrid)
    fPositionsGrid->SetView(nullptr);
  if (fHoldingsGrid)
    fHoldingsGrid->SetView(nullptr);
  // Members are destroyed in reverse order of declaration, which would remove the filters and sums
  // before these tables. Resetting the tables here lets them go while the data used by their
  // handlers and views still exists.
  fPositions.reset();
  fHoldings.reset();
}

TKelTable* TReportPreview::Positions() const { return fPositions ? fPositions->Table() : nullptr; }
TKelTable* TReportPreview::Holdings() const { return fHoldings ? fHoldings->Table() : nullptr; }

// ---- Recalculating ---------------------------------------------------------------------------------

QString TReportPreview::BankIdOf(const TKelRecord& trade) const { return trade.AsString(cBankId); }

// The settlement code table has the first word: a CLEARINGTYPE starting with C means central. If
// the table, the column, the code or its value is missing, the code itself decides, and only a
// leading Y counts as central. An empty code without an entry is therefore not central.
bool TReportPreview::NotCentral(const QString& settleCode) const
{
  if (fSettleCodes && cSettleClearingType >= 0) {
    const TKelRecord code = fSettleCodes->FindKey({settleCode});
    if (code.IsValid() && !code.IsNull(cSettleClearingType))
      return !code.AsString(cSettleClearingType).startsWith(QLatin1Char('C'));
  }
  return !settleCode.startsWith(QLatin1Char('Y'));
}

void TReportPreview::Update(bool packetRunning)
{
  // The previous sums, filters and warnings stay on display until a call comes with no packet
  // running.
  if (packetRunning)
    return;
  const QVector<quint32> checked = fSource.CheckedRows();
  // The limit itself is already too many: 99999 checked trades are previewed, 100000 are not.
  fActive = checked.size() < kMaxPreviewTrades;
  fPositionsPanel->setVisible(fActive);
  fHoldingsPanel->setVisible(fActive);
  fTooMany->setVisible(!fActive);
  // Both generators add to whatever is in the hashes, so leftovers from the previous call would be
  // counted twice.
  fMoney.clear();
  fQuantities.clear();
  if (fActive) {
    GeneratePositionsFilter(checked);
    GenerateHoldingsFilter(checked);
  } else {
    fPositionsFilter.reset();
    fHoldingsFilter.reset();
  }
  // The rows added for holdings the firm lacks are made anew each time.
  for (quint32 id : fHoldings->Table()->RowIds())
    if (!fHoldings->SourceOf(id).IsValid())
      fHoldings->Table()->Delete(id);
  // The refresh has to follow the generators, since the views ask the new filters and the
  // calculate handlers read the new sums. GenerateEmptyHoldings comes last because it compares the
  // trades with the rows now present.
  fPositionsView->Refresh();
  fHoldingsView->Refresh();
  if (fActive)
    GenerateEmptyHoldings(checked);
}

// Makes one pass for both the filter and the sums. The filter is created at the first trade that
// qualifies, so if none does it stays null and the positions list is empty.
void TReportPreview::GeneratePositionsFilter(const QVector<quint32>& checked)
{
  fPositionsFilter.reset();
  TKelTable* trades = fSource.UsTrades;
  TKelTable* positions = fPositionsView->Table();
  for (quint32 id : checked) {
    // A checked id may belong to a row that has since been deleted from the trades table.
    if (!trades->IsAlive(id))
      continue;
    const TKelRecord trade = trades->Record(id);
    const QString bank = BankIdOf(trade);
    QString group;
    if (bank == QLatin1String(BANKID_T0))
      group = QStringLiteral("T");
    else if (bank == QLatin1String(BANKID_Tp))
      group = QStringLiteral("Y");
    else
      continue;
    // Trades of any other bank never get here: they add to no sum and bring no position into the
    // list.
    const QString account = trade.AsString(cClearingBankAcc), currency = trade.AsString(cCurrency);
    if (!fPositionsFilter) {
      fPositionsFilter = std::make_unique<TPositionComplexFilter>(positions);
      TKelParams all;
      all.Put(QStringLiteral("FIRMID"), fSource.FirmID);
      all.Need(QStringLiteral("POSNGROUP")).SetItems({QStringLiteral("T"), QStringLiteral("Y")});
      fPositionsFilter->AddAllFilter(all);
    }
    const QString key = TPositionComplexFilter::Key(account, currency, group);
    TFixed qty(0);
    // Only the sign that Signed puts on this 1 is used; the amount itself comes from the trade's
    // own column. An amount of 250 with a negative sign is added as -250.
    double sign = 1;
    fSource.Signed(trade, qty, sign);
    const TFixed amount = sign < 0 ? -FixedOf(trade.Value(cAmount)) : FixedOf(trade.Value(cAmount));
    TMoney& money = fMoney[key];
    money.Sum += amount;
    // Settled is the part of Sum whose settlement code is not central. If trades of -100 and +40
    // share a key and only the first is not central, Sum is -60 and Settled is -100. Without a
    // settlement code column Settled stays zero.
    if (cSettleCode >= 0 && NotCentral(trade.AsString(cSettleCode)))
      money.Settled += amount;
    // The order of the two calls matters: the left one stores the key, the right one decides
    // whether a condition set is still wanted. Repeated keys stop at the left one, so they don't
    // use up the threshold.
    if (fPositionsFilter->ShouldAppend(key) && fPositionsFilter->TryAppendFilter()) {
      TKelParams any;
      any.Put(QStringLiteral("BANKACCID"), account);
      any.Put(QStringLiteral("CURRCODE"), currency);
      any.Put(QStringLiteral("POSNGROUP"), group);
      fPositionsFilter->AddAnyFilter(any);
    }
  }
}

// With accounts the key comes straight from the trade, depo is left untouched and the result is
// never empty. Otherwise the firm's trading account is looked up to find its use and depository
// account, and an empty key tells the callers to skip the trade.
QString TReportPreview::HoldingKeyOfTrade(const TKelRecord& trade, TKelRecord* depo) const
{
  const QString account = trade.AsString(cClearingTrdAcc), sec = trade.AsString(cSecCode);
  if (hHoldings->cAccount)
    return account + QLatin1Char(';') + sec;
  const TKelRecord row = hHoldings->FindDepoAccount(VarToStr(fSource.FirmID), account);
  if (depo)
    *depo = row;
  if (!row.IsValid())
    return QString();
  return row.AsString(hHoldings->cTrdAccFirmUse->Index()) + QLatin1Char(';') +
         row.AsString(hHoldings->cTrdAccDepAccID->Index()) + QLatin1Char(';') + sec;
}

void TReportPreview::GenerateHoldingsFilter(const QVector<quint32>& checked)
{
  fHoldingsFilter.reset();
  TKelTable* trades = fSource.UsTrades;
  for (quint32 id : checked) {
    if (!trades->IsAlive(id))
      continue;
    const TKelRecord trade = trades->Record(id);
    TKelRecord depo;
    const QString key = HoldingKeyOfTrade(trade, &depo);
    if (key.isEmpty())
      continue;  // a trading account the firm's accounts do not name
    if (!fHoldingsFilter) {
      fHoldingsFilter = std::make_unique<THoldingsComplexFilter>(fHoldingsView->Table());
      TKelParams all;
      all.Put(QStringLiteral("FIRMID"), fSource.FirmID);
      fHoldingsFilter->AddAllFilter(all);
    }
    // Signed receives the quantity in units and is expected to leave it signed, so sales and
    // purchases of one key offset each other in the sum.
    TFixed qty = fSource.Quantity(trade);
    double amount = 1;
    fSource.Signed(trade, qty, amount);
    fQuantities[key] += qty;
    if (fHoldingsFilter->ShouldAppend(key) && fHoldingsFilter->TryAppendFilter()) {
      TKelParams any;
      if (hHoldings->cAccount) {
        any.Put(QStringLiteral("ACCOUNT"), trade.AsString(cClearingTrdAcc));
      } else {
        // The condition takes the values from the looked-up account row, the same row that
        // supplied the key, so both filter modes accept the same holdings.
        any.Put(QStringLiteral("FIRMUSE"), depo.Value(hHoldings->cTrdAccFirmUse->Index()));
        any.Put(QStringLiteral("DEPACCID"), depo.Value(hHoldings->cTrdAccDepAccID->Index()));
      }
      any.Put(QStringLiteral("SECCODE"), trade.AsString(cSecCode));
      fHoldingsFilter->AddAnyFilter(any);
    }
  }
}

void TReportPreview::GenerateEmptyHoldings(const QVector<quint32>& checked)
{
  TKelTable* local = fHoldings->Table();
  // Built only for GetAcceptKey; it gets no conditions and filters nothing.
  THoldingsComplexFilter keys(local);
  QSet<QString> present;
  local->ForEachRow([&](const TKelRecord& r) { present.insert(keys.GetAcceptKey(r)); });
  TKelTable* trades = fSource.UsTrades;
  int added = 0;
  auto put = [&](TKelRecord& row, const char* column, const QVariant& value) {
    if (local->ColumnIndex(QLatin1String(column)) >= 0)
      row.SetValue(QLatin1String(column), value);
  };
  {
    // The inner block ends the freeze before HoldingsChanged counts the rows.
    TKelFreezeGuard freeze(local);
    for (quint32 id : checked) {
      if (!trades->IsAlive(id))
        continue;
      const TKelRecord trade = trades->Record(id);
      TKelRecord depo;
      const QString key = HoldingKeyOfTrade(trade, &depo);
      if (key.isEmpty() || present.contains(key))
        continue;
      // Marks the key as covered, so further trades in the same security and account don't add a
      // second row. Their quantities are already in the shared sum.
      present.insert(key);
      TKelRecord row = local->Append();
      put(row, "FIRMID", fSource.FirmID);
      put(row, "SECCODE", trade.Value(cSecCode));
      if (cSecCodeText >= 0)
        put(row, "SECCODE.TEXT", trade.Value(cSecCodeText));
      if (hHoldings->cAccount) {
        put(row, "ACCOUNT", trade.Value(cClearingTrdAcc));
      } else {
        put(row, "DEPACCID", depo.Value(hHoldings->cTrdAccDepAccID->Index()));
        put(row, "FIRMUSE", depo.Value(hHoldings->cTrdAccFirmUse->Index()));
        if (hHoldings->cTrdAccFirmUseRef)
          put(row, "FIRMUSEFLAG.TEXT", depo.Value(hHoldings->cTrdAccFirmUseRef->Index()));
      }
      if (hHoldings->cBankAccID)
        put(row, "BANKACCID", trade.Value(cClearingBankAcc));
      put(row, "LIMITSELL", 0);
      // These rows have no source record, so the calculation is called by hand with null, and
      // after the key fields are set because it looks up the sum by them. A net sale of 50 gives
      // an expected position of -50, which is below the LIMITSELL of 0 and counts as a breach; a
      // net purchase of 50 gives 0 and does not.
      HoldingsCalculate(nullptr, row);
      row.Post();
      ++added;
    }
  }
  if (added > 0)
    HoldingsChanged();
}

// Once the report is entered the net balance is blank and the sum stays zero, so the expected
// figures equal the source balances. Otherwise a PLANNEDPOS of 500 with a sum of -60 gives 440.
// The settled expectation is filled for group Y only and is null for the others.
void TReportPreview::PositionsCalculate(const TKelRecord* source, TKelRecord& target)
{
  if (!source)
    return;
  const QString group = source->AsString(QStringLiteral("POSNGROUP"));
  TMoney money;
  if (fSource.ReportEntered()) {
    target.SetValue(QStringLiteral("BANKACCNETTO"), VarNull());
  } else {
    if (group == QLatin1String("T") || group == QLatin1String("Y"))
      money = fMoney.value(TPositionComplexFilter::Key(target.AsString(QStringLiteral("BANKACCID")),
                                                       target.AsString(QStringLiteral("CURRCODE")), group));
    target.SetValue(QStringLiteral("BANKACCNETTO"), money.Sum.ToDouble());
  }
  target.SetValue(QStringLiteral("EXPECTEDPOS"),
                  Expected(FixedOf(source->Value(QStringLiteral("PLANNEDPOS"))), money.Sum));
  if (target.Table()->ColumnIndex(QStringLiteral("EXPECTEDSETTLE")) >= 0)
    target.SetValue(QStringLiteral("EXPECTEDSETTLE"),
                    group == QLatin1String("Y")
                        ? Expected(FixedOf(source->Value(QStringLiteral("SETTLEBAL"))), money.Settled)
                        : QVariant(VarNull()));
}

void TReportPreview::HoldingsCalculate(const TKelRecord* source, TKelRecord& target)
{
  TFixed sum(0);
  if (fSource.ReportEntered()) {
    target.SetValue(QStringLiteral("BANKACCNETTO"), VarNull());
  } else {
    // A temporary filter serves as the key builder for this row. A key without trades yields a
    // zero sum.
    THoldingsComplexFilter keys(target.Table());
    sum = fQuantities.value(keys.GetAcceptKey(target));
    target.SetValue(QStringLiteral("BANKACCNETTO"), sum.ToDouble());
  }
  // A row added for a missing holding starts from zero.
  const TFixed planned = source ? FixedOf(source->Value(QStringLiteral("PLANNED"))) : TFixed(0);
  target.SetValue(QStringLiteral("EXPECTEDPOS"), Expected(planned, sum));
  // The control position matters only for urgent reports; null keeps the cell empty and out of the
  // breach test.
  if (!fSource.Urgent()) {
    target.SetValue(QStringLiteral("EXPECTEDBAL"), VarNull());
    return;
  }
  const int planBal = source ? source->Table()->ColumnIndex(QStringLiteral("PLANBAL")) : -1;
  // A source without PLANBAL is treated as a zero balance, so any net sale then makes the control
  // position negative.
  const TFixed balance = planBal >= 0 ? FixedOf(source->Value(planBal)) : TFixed(0);
  target.SetValue(QStringLiteral("EXPECTEDBAL"), Expected(balance, sum));
}

void TReportPreview::PositionsChanged()
{
  TKelTable* t = fPositions->Table();
  const int limit = t->ColumnIndex(QStringLiteral("MAXLIMIT"));
  const int expected = t->ColumnIndex(QStringLiteral("EXPECTEDPOS"));
  const int settled = t->ColumnIndex(QStringLiteral("EXPECTEDSETTLE"));
  int count = 0;
  // A money position falls short only when its planned and its settled expectation both do.
  t->ForEachRow([&](const TKelRecord& r) {
    // A missing limit column means a limit of 0, while a null limit in an existing column exempts
    // the row. With a limit of 80, expectations of 70 planned and 90 settled are no breach, but 70
    // and 75 are. Where the settled figure is null or has no column, the planned one decides
    // alone.
    const QVariant lim = limit >= 0 ? r.Value(limit) : QVariant(0);
    if (Below(r.Value(expected), lim) && (settled < 0 || r.IsNull(settled) || Below(r.Value(settled), lim)))
      ++count;
  });
  fPositionsBreaches = count;
  fPositionsBreach->setText(PositionsBreachText());
  fPositionsBreach->setVisible(count > 0);
}

void TReportPreview::HoldingsChanged()
{
  TKelTable* t = fHoldings->Table();
  const int limit = t->ColumnIndex(QStringLiteral("LIMITSELL"));
  const int expected = t->ColumnIndex(QStringLiteral("EXPECTEDPOS"));
  const int balance = t->ColumnIndex(QStringLiteral("EXPECTEDBAL"));
  const bool urgent = fSource.Urgent();
  int count = 0;
  // A holding falls short when either expectation does.
  t->ForEachRow([&](const TKelRecord& r) {
    // Here one shortfall is enough: with a limit of 0, an expected position of 10 and a control
    // position of -5 count as a breach in an urgent report. The row counts once even if both fall
    // short.
    const QVariant lim = limit >= 0 ? r.Value(limit) : QVariant(0);
    if (Below(r.Value(expected), lim) || (urgent && Below(r.Value(balance), lim)))
      ++count;
  });
  fHoldingsBreaches = count;
  fHoldingsBreach->setText(HoldingsBreachText());
  fHoldingsBreach->setVisible(count > 0);
}

QString TReportPreview::PositionsBreachText() const
{
  // The word form is chosen before the number is filled in, as both steps need the count. Three
  // breaches give "(not enough assets for 3 positions)" with the untranslated pattern.
  return Format(Pluralize(fStrPositionsBreach, fPositionsBreaches), {fPositionsBreaches});
}

QString TReportPreview::HoldingsBreachText() const
{
  return Format(Pluralize(fStrHoldingsBreach, fHoldingsBreaches), {fHoldingsBreaches});
}
