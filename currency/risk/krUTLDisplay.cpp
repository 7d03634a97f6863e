/*
 * Turns the result of a unified-limit calculation into three in-memory tables (assets, spread
 * groups, extra effects) and shows them in a dialog that can also write them to a text file. A
 * changed account or the Calculate action only sets fIsDirty; ActionsUpdate sees it and calls
 * Populate, which calculates, builds a TRMDisplaySet from the calculator and hands it to
 * ShowDisplaySet. The grids look into tables that the display set owns, so their views must be
 * detached before a set is replaced or destroyed. Column layouts are saved just before the views
 * go and loaded again once new ones are in place.
 */
#include "krUTLDisplay.h"

#include "cuBaseVTDialog.h"
#include "krDialogService.h"
#include "krPositionHelpers.h"
#include "krScreenCursor.h"
#include "krTranslator.h"
#include "krUTLBuilder.h"
#include "krUTLCalculator.h"
#include "krUTLConsts.h"
#include "qwFixed.h"
#include "qwTextExport.h"
#include "qwVariant.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QStringConverter>
#include <QTextStream>
#include <QVBoxLayout>

#include <cmath>

namespace {
const QString kDisplaySection = QStringLiteral("RMDisplaySet");

// Rounds for display only. Totals are summed from the unrounded doubles, so a total line may
// differ in the last digit from the sum of its rows: two effects of 0.004 show as 0.00 each, while
// their total of 0.008 shows as 0.01.
QVariant Money(double v) { return FixedToVar(DoubleToFixed(v).RoundTo(2)); }

// The column name doubles as the key of its caption in the RMDisplaySet section, so renaming a
// column also changes which translation it gets.
TKelColumnDef Text(const char* name, int length, const char* english)
{
  const QString n = QLatin1String(name);
  return TKelColumnDef(n, dtString, length, Translator().Text(kDisplaySection, n, QString::fromUtf8(english)));
}
TKelColumnDef Number(const char* name, const char* english)
{
  const QString n = QLatin1String(name);
  return TKelColumnDef(n, dtFixed, 0, Translator().Text(kDisplaySection, n, QString::fromUtf8(english)));
}

// Formats each dtFixed column, the rate columns included, with two decimals. A cell that was never
// set shows empty instead of zero, which the total lines rely on for the columns they leave out.
void ShowMoney(TKelTable* t)
{
  for (int i = 0; i < t->ColumnCount(); ++i)
    if (t->Column(i)->DataType() == dtFixed)
      t->Column(i)->SetFormatter([](const QVariant& v) {
        return VarIsClear(v) ? QString() : MoneyToDisplayStr(FixedToDouble(VarToFixed(v)), true, 2);
      });
}
}  // namespace

QString TRMDisplaySet::TotalText()
{
  return Translator().Text(kDisplaySection, QStringLiteral("Total"), QStringLiteral("<Total>"));
}
QString TRMDisplaySet::OverallText()
{
  return Translator().Text(kDisplaySection, QStringLiteral("Overall"), QStringLiteral("<Overall>"));
}

// Reads everything it needs from the calculator here and does not keep it: Populate destroys the
// calculator while the set lives on. The pointer to the asset names table is kept.
TRMDisplaySet::TRMDisplaySet(TRMCalculator* aCalculator, const TAssetsTable* aDovrAssets)
    : fStore(std::make_unique<TKelStore>()), fDovrAssets(aDovrAssets)
{
  fAssets =
      fStore->CreateTable(QStringLiteral("ASSETS"),
                          {Text("ASSET.TEXT", 30, "Asset"), Text("ASSET", 12, "Asset ID"),
                           Text("ACCOUNT", 12, "Account"), Number("BALANCE", "Balance"), Number("PROFILES", "Profiles"),
                           Number("POSITION", "Trades total"), Number("TRANSFER", "Transfers"),
                           Number("ASSETVALUE", "Collateral value"), Number("ESTIMATION", "Portfolio value"),
                           Number("MARKETRISK", "Market risk"), Number("PERCENTRISK", "Percent risk"),
                           Number("EFF_MKT_RATE", "Eff. market risk rate, %"), Number("EFFECT", "UL effect")});
  fGroups =
      fStore->CreateTable(QStringLiteral("GROUPS"),
                          {Text("GROUP.TEXT", 30, "Group"), Text("GROUP", 12, "Group ID"),
                           Text("ACCOUNT", 12, "Account"), Number("RATE", "Rate, %"), Number("DISCOUNT", "Discount")});
  fExtras = fStore->CreateTable(QStringLiteral("EXTRAS"), {Text("CODE", 8, "Code"), Number("VALUE", "Value")});
  for (TKelTable* t : {fAssets, fGroups, fExtras})
    ShowMoney(t);
  // These pointers pair with the columns by position, so their order must match the CreateTable
  // list above: index 0 is ASSET.TEXT and index 12 is EFFECT. A column added or moved there needs
  // the same change here and in the loop bound; the group list below works alike.
  TKelColumn** a[] = {&cAssetName,  &cAssetCode,  &cAccount,    &cBalance,     &cProfiles,   &cPosition, &cTransfer,
                      &cAssetValue, &cEstimation, &cMarketRisk, &cPercentRisk, &cEffMktRate, &cEffect};
  for (int i = 0; i < 13; ++i)
    *a[i] = fAssets->Column(i);
  TKelColumn** g[] = {&gGroupName, &gGroupCode, &gAccount, &gRate, &gDiscount};
  for (int i = 0; i < 5; ++i)
    *g[i] = fGroups->Column(i);
  eExtraCode = fExtras->Column(0);
  eExtraValue = fExtras->Column(1);

  // Two passes put the DEFAULT account's rows first, wherever the list holds it.
  const auto accounts = aCalculator->ListAccounts();
  for (const auto& [name, acc] : accounts)
    if (name == QLatin1String("DEFAULT"))
      AddAccount(aCalculator, name, true);
  for (const auto& [name, acc] : accounts)
    if (name != QLatin1String("DEFAULT"))
      AddAccount(aCalculator, name, false);
  // With a single account the overall line would only repeat that account's total, so it is
  // written for two or more, and only in a table that has rows.
  if (accounts.size() > 1) {
    if (fAssets->RecordCount() > 0) {
      TKelRecord r = fAssets->Append();
      r.SetValue(cAssetName->Index(), OverallText());
      r.SetValue(cEffect->Index(), Money(fTotalAssets));
      r.Post();
    }
    if (fGroups->RecordCount() > 0) {
      TKelRecord r = fGroups->Append();
      r.SetValue(gGroupName->Index(), OverallText());
      r.SetValue(gDiscount->Index(), Money(fTotalGroups));
      r.Post();
    }
  }
  // Extra effects belong to the whole calculator, not to an account, so they get one total line
  // and no overall line.
  for (const TRMExtraEffect& e : aCalculator->ExtraEffects()) {
    TKelRecord r = fExtras->Append();
    r.SetValue(eExtraCode->Index(), e.Name);
    r.SetValue(eExtraValue->Index(), Money(e.Value));
    r.Post();
    fTotalExtras += e.Value;
  }
  if (!aCalculator->ExtraEffects().empty()) {
    TKelRecord r = fExtras->Append();
    r.SetValue(eExtraCode->Index(), TotalText());
    r.SetValue(eExtraValue->Index(), Money(fTotalExtras));
    r.Post();
    // EXTRAS has no spare code column that a total could leave empty, so a row flag marks the line
    // for the grid's colouring.
    TKelRowFlags::SetFlag(fExtras->Record(fExtras->RowIds().last()), 1);
  }
  // Adds the unrounded sums: assets 1000.25, groups 50.50 and extras -20.00 give 1030.75.
  fTotal = fTotalAssets + fTotalGroups + fTotalExtras;
}

// Views on these tables must be detached by now; ShowDisplaySet and the dialog's destructor both
// see to that.
TRMDisplaySet::~TRMDisplaySet()
{
  fStore->DropTable(QStringLiteral("EXTRAS"));
  fStore->DropTable(QStringLiteral("GROUPS"));
  fStore->DropTable(QStringLiteral("ASSETS"));
}

// Falls back to the code itself when there is no names table, no name column, no matching row or
// an empty name. Group codes are looked up in the same table as assets.
QString TRMDisplaySet::NameOf(const QString& code) const
{
  if (fDovrAssets && fDovrAssets->cName) {
    const TKelRecord r = fDovrAssets->Find(code);
    if (r.IsValid() && !r.AsString(fDovrAssets->cName->Index()).isEmpty())
      return r.AsString(fDovrAssets->cName->Index());
  }
  return code;
}

// Writes one account's asset rows, its group rows and a total line for each, then adds the
// account's sums to the members behind the overall figures. An account absent from the wealth gets
// no asset rows, but its discounts are still listed.
void TRMDisplaySet::AddAccount(TRMCalculator* calc, const QString& account, bool isDefault)
{
  const auto& wa = calc->Wealth()->Accounts();
  const auto wit = wa.find(account);
  TRMAccount* C = calc->GetAccount(account);
  // The default account is shown with an empty account cell.
  const QString shown = isDefault ? QString() : account;
  double accountTotal = 0, groupsTotal = 0;
  // The total line sums what is money in the limit's currency; balances are in each asset's own units.
  double valueTotal = 0, estimationTotal = 0, marketTotal = 0, percentTotal = 0;
  int groupRows = 0;
  // Allows at most one EURUSD line per account. The first asset of ComplexAssets whose compound
  // has a non-zero ring spread writes it and clears the flag; a zero spread leaves the flag set,
  // so a later asset may still write it.
  bool pairPending = true;
  int assetRows = 0;
  if (wit != wa.end()) {
    for (const auto& [X, asset] : wit->second->ListAssets()) {
      TRMPosition* P = C->GetCompound(X)->GetPosition(X);
      const TRMPosition::TState& S = P->GetState(0);
      // Risks are taken as magnitudes, so the effect falls by them whatever sign the state holds.
      // With an asset value of 1000, a units value of 200, market risk 150 and percent risk 10,
      // the effect is 1040.
      const double market = std::abs(double(S.MarketRisk));
      const double percent = std::abs(double(S.PercentRisk));
      const double effect = S.AssetValue + P->GetUnitsValue() - market - percent;
      TKelRecord r = fAssets->Append();
      r.SetValue(cAssetName->Index(), NameOf(X));
      r.SetValue(cAssetCode->Index(), X);
      r.SetValue(cAccount->Index(), shown);
      r.SetValue(cBalance->Index(), Money(asset->TotalDeposit(TRMWealth::TypeBit(TRMWealth::wctRegular))));
      r.SetValue(cProfiles->Index(), Money(asset->TotalDeposit(TRMWealth::TypeBit(TRMWealth::wctProfile))));
      r.SetValue(cTransfer->Index(), Money(asset->TotalDeposit(TRMWealth::TypeBit(TRMWealth::wctIncome))));
      r.SetValue(cPosition->Index(), Money(asset->TotalCurrent(0, true)));
      r.SetValue(cAssetValue->Index(), Money(S.AssetValue));
      r.SetValue(cEstimation->Index(), Money(P->GetUnitsValue()));
      // Shown negated, so that collateral value, portfolio value and the two risk columns of a row
      // add up to its effect.
      r.SetValue(cMarketRisk->Index(), Money(-market));
      r.SetValue(cPercentRisk->Index(), Money(-percent));
      r.SetValue(cEffect->Index(), Money(effect));
      // The effective rate is the market risk relative to the value of the whole holding: a risk
      // of 150 on a value of 1000 gives 15, and so does a value of -1000, because the ratio is
      // taken as a magnitude. A zero value would divide by zero, so the cell stays empty instead.
      const double v = calc->ComputeAssetValue(X, 0, S.FixedAsset + S.TotalUnits.Total(), 1);
      if (v != 0)
        r.SetValue(cEffMktRate->Index(), Money(std::abs(double(S.MarketRisk) / v) * 100));
      r.Post();
      ++assetRows;
      accountTotal += effect;
      valueTotal += S.AssetValue;
      estimationTotal += P->GetUnitsValue();
      // Subtracted, so the total carries the same negative sign as the cells above it.
      marketTotal -= market;
      percentTotal -= percent;
      if (pairPending && std::find(ComplexAssets.begin(), ComplexAssets.end(), X) != ComplexAssets.end()) {
        TRMCompound* comp = C->GetCompound(X);
        const double ring = comp->GetState(0).RingSpread;
        if (ring != 0) {
          TKelRecord g = fGroups->Append();
          g.SetValue(gGroupName->Index(), NameOf(QStringLiteral("EURUSD")));
          g.SetValue(gGroupCode->Index(), QStringLiteral("EURUSD"));
          g.SetValue(gAccount->Index(), shown);
          // Uses the same scale as the discount rows further down: a ratio of 1 shows as 50 and a
          // ratio of 0.5 as 25.
          g.SetValue(gRate->Index(), Money(comp->GetRatio() * 50));
          g.SetValue(gDiscount->Index(), Money(ring));
          g.Post();
          // The pair's spread counts towards the same group total as the listed discounts, and
          // through it towards the overall figure.
          groupsTotal += ring;
          ++groupRows;
          pairPending = false;
        }
      }
    }
  }
  // The asset code is left unset on purpose: the grid recognises a total line by its empty code,
  // so filling it would lose the colouring.
  if (assetRows > 0) {
    TKelRecord r = fAssets->Append();
    r.SetValue(cAssetName->Index(), TotalText());
    r.SetValue(cAccount->Index(), shown);
    r.SetValue(cAssetValue->Index(), Money(valueTotal));
    r.SetValue(cEstimation->Index(), Money(estimationTotal));
    r.SetValue(cMarketRisk->Index(), Money(marketTotal));
    r.SetValue(cPercentRisk->Index(), Money(percentTotal));
    r.SetValue(cEffect->Index(), Money(accountTotal));
    r.Post();
  }
  for (const auto& [N, D] : C->ListDiscounts()) {
    TKelRecord g = fGroups->Append();
    g.SetValue(gGroupName->Index(), NameOf(N));
    g.SetValue(gGroupCode->Index(), N);
    g.SetValue(gAccount->Index(), shown);
    g.SetValue(gRate->Index(), Money(D->GetRatio() * 50));
    g.SetValue(gDiscount->Index(), Money(D->GetDiscount()));
    g.Post();
    groupsTotal += D->GetDiscount();
    ++groupRows;
  }
  // Counts the EURUSD line too, so an account with only that line still gets a total.
  if (groupRows > 0) {
    TKelRecord g = fGroups->Append();
    g.SetValue(gGroupName->Index(), TotalText());
    g.SetValue(gAccount->Index(), shown);
    g.SetValue(gDiscount->Index(), Money(groupsTotal));
    g.Post();
  }
  fTotalAssets += accountTotal;
  fTotalGroups += groupsTotal;
}

// Makes a code usable as part of a file name: characters below code 32 and those that Windows
// forbids in names become underscores, and the directory names "." and ".." are replaced whole.
// "A/B:1" becomes "A_B_1" and ".." becomes "__".
QString SafeFileNamePart(const QString& text)
{
  QString out = text;
  for (QChar& c : out)
    if (c < QChar(32) || QStringLiteral("\\/:*?\"<>|").contains(c))
      c = QLatin1Char('_');
  if (out == QLatin1String(".") || out == QLatin1String(".."))
    out.fill(QLatin1Char('_'));
  return out;
}

// ---- TdlgDisplayUTL -------------------------------------------------------------

TdlgDisplayUTL::TdlgDisplayUTL(QObject* owner) : TdlgBaseTE(owner)
{
  setWindowTitle(QStringLiteral("Single Limit Components"));
  setProperty("HelpContext", 21350);
  setMinimumSize(984, 506);
  resize(984, 567);
  fCalculate = NewCalculateAction(this);
  fCalculate->setEnabled(false);
  // Only marks a calculation as due; ActionsUpdate runs it.
  connect(fCalculate, &QAction::triggered, this, [this] { fIsDirty = true; });
  fSaveToFile = new QAction(QStringLiteral("Save All to File..."), this);
  fSaveToFile->setObjectName(QStringLiteral("SaveToFile"));
  fSaveToFile->setEnabled(false);
  addAction(fSaveToFile);
  connect(fSaveToFile, &QAction::triggered, this, &TdlgDisplayUTL::SaveToFileExecute);
  if (QPushButton* ok = OkButton())
    ok->hide();
}

// The order matters. Layouts can be saved only while the grids still have views, and the views
// must go before the display set that owns their tables, because the grids are child widgets and
// outlive this body. The grid pointers are checked because FormCreate may not have run.
TdlgDisplayUTL::~TdlgDisplayUTL()
{
  if (fGrAssets && fGrAssets->View())
    SaveGrids();
  for (TKelGrid* g : {fGrAssets, fGrGroups, fGrExtras})
    if (g)
      g->SetView(nullptr);
  fDisplaySet.reset();
  fProvider.reset();
}

TKelGrid* TdlgDisplayUTL::MakeGrid(const char* name, const char* copyName, void (TdlgDisplayUTL::*copy)())
{
  auto* g = new TKelGrid(this);
  g->setObjectName(QLatin1String(name));
  g->setShowGrid(true);
  g->horizontalHeader()->setVisible(true);
  auto* a = new QAction(QStringLiteral("&Copy"), g);
  a->setObjectName(QLatin1String(copyName));
  a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  // Each of the three grids has its own Ctrl+C, so the shortcut is limited to the grid with the
  // focus; a wider context would make the key ambiguous.
  a->setShortcutContext(Qt::WidgetShortcut);
  g->addAction(a);
  g->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(a, &QAction::triggered, this, copy);
  return g;
}

void TdlgDisplayUTL::FormCreate()
{
  fFirmBankAcc = AddFrame<TfrmTransElemFirmBankAcc>();
  connect(fFirmBankAcc, &TfrmTransElemFirmBankAcc::BankAccChanged, this, [this] { fIsDirty = true; });
  fProvider = NewDialogProvider();
  try {
    // The table supplies names only, so failing to load it does not stop the dialog.
    fDovrAssets = std::make_unique<TAssetsTable>(DovrManager());
    fDovrAssets->Initialize();
  } catch (const EKrError&) {
    fDovrAssets.reset();  // no asset names: the codes stand for them
  }

  fAssetsLabel = new QLabel(QStringLiteral("Components by asset:"), this);
  fAssetsLabel->setObjectName(QStringLiteral("Assets"));
  fGrAssets = MakeGrid("grAssets", "CopyAssets", &TdlgDisplayUTL::CopyAssetsClick);
  fGroupsLabel = new QLabel(QStringLiteral("Interproduct spread discounts:"), this);
  fGroupsLabel->setObjectName(QStringLiteral("Groups"));
  fGrGroups = MakeGrid("grGroups", "CopyGroups", &TdlgDisplayUTL::CopyGroupsClick);
  fExtrasLabel = new QLabel(QStringLiteral("Extra effects:"), this);
  fExtrasLabel->setObjectName(QStringLiteral("Extras"));
  fGrExtras = MakeGrid("grExtras", "CopyExtras", &TdlgDisplayUTL::CopyExtrasClick);

  // Total lines in the button-face colour where the cell is drawn plain.
  auto totals = [](TKelGrid* grid, std::function<bool(const TKelRecord&)> isTotal) {
    // The predicate is captured by value because the handler outlives this function.
    grid->SetOnRenderCell([isTotal](const TKelGridCell& cell, TKelCellStyle& style) {
      if (cell.Record.IsValid() && isTotal(cell.Record))
        style.Background = SelectColor(style.Background, clBtnFace, cell.DrawStates & kColorItemDrawStates);
    });
  };
  // Tested on the code and not on the caption, since the total's text is translated. It covers the
  // overall line as well, which has no code either.
  totals(fGrAssets, [](const TKelRecord& r) { return r.AsString(QStringLiteral("ASSET")).isEmpty(); });
  totals(fGrGroups, [](const TKelRecord& r) { return r.AsString(QStringLiteral("GROUP")).isEmpty(); });
  totals(fGrExtras, [](const TKelRecord& r) { return TKelRowFlags::Flag(r) == 1; });

  fTotalLabel = new QLabel(QStringLiteral("Overall:"), this);
  fTotalLabel->setObjectName(QStringLiteral("Total"));
  fTotal = new QLineEdit(QStringLiteral("0"), this);
  fTotal->setObjectName(QStringLiteral("edTotal"));
  fTotal->setReadOnly(true);
  fTotal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  fFrameLayout->addWidget(fAssetsLabel);
  fFrameLayout->addWidget(fGrAssets, 3);
  auto* bottom = new QGridLayout;
  bottom->addWidget(fGroupsLabel, 0, 0);
  bottom->addWidget(fExtrasLabel, 0, 1);
  bottom->addWidget(fGrGroups, 1, 0);
  bottom->addWidget(fGrExtras, 1, 1);
  bottom->setColumnStretch(0, 3);
  bottom->setColumnStretch(1, 2);
  fFrameLayout->addLayout(bottom, 2);
  auto* row = new QHBoxLayout;
  row->addWidget(fTotalLabel);
  row->addWidget(fTotal);
  row->addStretch(1);
  row->addWidget(ActionButton(fSaveToFile, this));
  row->addWidget(ActionButton(fCalculate, this));
  fFrameLayout->addLayout(row);
  // Stays disabled until a display set brings extra effects.
  fExtrasLabel->setEnabled(false);
  fGrExtras->setEnabled(false);
}

void TdlgDisplayUTL::InitiateAction()
{
  TdlgBaseTE::InitiateAction();
  ActionsUpdate();
}

void TdlgDisplayUTL::ActionsUpdate()
{
  // Calculations run here, never inside a data notification: a change only
  // marks one due.
  fCalculate->setEnabled(fProvider && fFirmBankAcc && fFirmBankAcc->IsReady(true));
  // Saving is offered only while the shown figures match the chosen account. It is decided before
  // Populate runs, so a fresh result enables it on the next update.
  fSaveToFile->setEnabled(fDisplaySet && fCalculate->isEnabled() && !fIsDirty);
  // While the account is not ready the mark stays set, so the calculation starts by itself on the
  // first update after the choice is complete.
  if (fIsDirty && fCalculate->isEnabled())
    Populate();
}

void TdlgDisplayUTL::Populate()
{
  // Cleared before the work starts, so a change arriving during the calculation marks a new one as
  // due instead of being wiped out afterwards.
  fIsDirty = false;
  if (!fProvider)
    return;
  ++fCalculations;
  // Both codes are copied up front, so the wealth and the calculator are asked for the same
  // account.
  const QString firm = fFirmBankAcc->FirmID();
  const QString account = fFirmBankAcc->BankAccID();
  ShowDisplaySet(nullptr);  // the previous tables go before the new calculation
  std::unique_ptr<TRMDisplaySet> set;
  // If the body does not reach its last statement, the set stays null and the dialog keeps its
  // empty grids and a zero total.
  RunCalculation(this, fProvider.get(), [&] {
    // The result is not used here; the provider keeps one wealth per settlement account, so the
    // call puts it in place before the calculator is requested.
    fProvider->GetWealth(firm, account);
    // A copy, so that ignoring orders affects this dialog's calculation and not the shared
    // defaults.
    TRMHandlingParams params = DefaultHandlingParams;
    params.IgnoreOrders = true;
    std::unique_ptr<TRMCalculator> calc = fProvider->NewCalculator(firm, account, &params);
    // Must come before the display set, which reads the calculated states in its constructor. The
    // calculator is destroyed at the end of this body.
    calc->Calculate(false);
    set = std::make_unique<TRMDisplaySet>(calc.get(), fDovrAssets.get());
  });
  if (set)
    ShowDisplaySet(std::move(set));
}

// Takes ownership of the new set; null empties the dialog. The sequence is save layouts, detach
// views, then replace the set, because the assignment destroys the old tables.
void TdlgDisplayUTL::ShowDisplaySet(std::unique_ptr<TRMDisplaySet> set)
{
  if (fGrAssets->View())
    SaveGrids();
  for (TKelGrid* g : {fGrAssets, fGrGroups, fGrExtras})
    g->SetView(nullptr);
  fDisplaySet = std::move(set);
  fTotal->setText(QStringLiteral("0"));
  if (!fDisplaySet) {
    fExtrasLabel->setEnabled(false);
    fGrExtras->setEnabled(false);
    return;
  }
  fGrAssets->SetView(fDisplaySet->Assets()->DefaultView());
  fGrGroups->SetView(fDisplaySet->Groups()->DefaultView());
  const bool extras = fDisplaySet->Extras()->RecordCount() > 0;
  // Without extra effects the grid gets no view, which also makes SaveGrids skip it and leave its
  // stored columns alone.
  fGrExtras->SetView(extras ? fDisplaySet->Extras()->DefaultView() : nullptr);
  fExtrasLabel->setEnabled(extras);
  fGrExtras->setEnabled(extras);
  fTotal->setText(MoneyToDisplayStr(fDisplaySet->Total(), true, 2));
  // Needs the views in place, since the stored layout is applied to their columns. Fitting comes
  // afterwards and so works on the final column order.
  LoadGrids();
  // Figures of hundreds of millions must show whole.
  for (TKelGrid* g : {fGrAssets, fGrGroups, fGrExtras})
    if (g->View())
      g->FitColumnsToContents();
}

// Replaces the node's content with the visible columns in their present order. Hidden columns are
// recorded only by their absence, which LoadColumns relies on.
void TdlgDisplayUTL::SaveColumns(TKelGrid* grid, QDomElement node)
{
  while (!node.firstChild().isNull())
    node.removeChild(node.firstChild());
  QDomDocument doc = node.ownerDocument();
  for (int p = 0; p < grid->ColumnCount(); ++p) {
    const unsigned o = grid->ColumnOptions(p);
    if (!(o & GridColumnOption(gcoVisible)))
      continue;
    QDomElement c = doc.createElement(QStringLiteral("Column"));
    c.setAttribute(QStringLiteral("Name"), grid->ColumnName(p));
    if (o & GridColumnOption(gcoFixed))
      c.setAttribute(QStringLiteral("Fixed"), QStringLiteral("true"));
    // A width is written only if the column has its own; without the attribute LoadColumns resets
    // the width.
    if (grid->HasOwnWidth(p))
      c.setAttribute(QStringLiteral("Width"), grid->ColumnWidth(p));
    node.appendChild(c);
  }
}

// Rebuilds order, visibility, fixing and widths from what SaveColumns wrote. Columns the node does
// not name end up hidden behind the named ones, including a column added to the table after the
// layout was saved.
void TdlgDisplayUTL::LoadColumns(TKelGrid* grid, const QDomElement& node)
{
  // With no stored columns the grid keeps its defaults; going on would hide everything.
  if (node.firstChildElement(QStringLiteral("Column")).isNull())
    return;
  // Takes the visible and fixed options off all columns first; the loop below gives them back to
  // those named.
  for (int p = 0; p < grid->ColumnCount(); ++p)
    grid->SetColumnOptions(p,
                           GridColumnOption(gcoSizable) | GridColumnOption(gcoMovable) | GridColumnOption(gcoSortable));
  // Positions below j are already settled. With grid columns A, B, C and stored names C, A, the
  // first step moves C from 2 to 0, giving C, A, B; A is then at 1 and stays, and B remains
  // hidden. A second C would be found at 0, below j, and be skipped.
  int j = 0;
  for (QDomElement c = node.firstChildElement(QStringLiteral("Column")); !c.isNull();
       c = c.nextSiblingElement(QStringLiteral("Column"))) {
    const int at = grid->PositionOf(c.attribute(QStringLiteral("Name")));
    if (at < j)
      continue;  // gone, or named twice
    grid->MoveColumn(at, j);
    unsigned o = grid->ColumnOptions(j) | GridColumnOption(gcoVisible);
    if (c.attribute(QStringLiteral("Fixed")) == QLatin1String("true"))
      o |= GridColumnOption(gcoFixed);
    grid->SetColumnOptions(j, o);
    bool ok = false;
    // A width that is present but not a positive number keeps the column's current width.
    const int w = c.attribute(QStringLiteral("Width")).toInt(&ok);
    if (c.hasAttribute(QStringLiteral("Width")))
      grid->SetColumnWidth(j, ok && w > 0 ? w : grid->ColumnWidth(j));
    else
      grid->ResetColumnWidth(j);
    ++j;
  }
}

void TdlgDisplayUTL::SaveGrids()
{
  // Passing true asks for the node to be created if needed, while LoadGrids passes false so that
  // reading leaves no empty node behind.
  QDomElement node = FindLayoutNode(true);
  if (node.isNull())
    return;
  const std::pair<const char*, TKelGrid*> grids[] = {
      {"AssetsColumns", fGrAssets}, {"GroupsColumns", fGrGroups}, {"ExtrasColumns", fGrExtras}};
  for (const auto& [name, grid] : grids) {
    // A grid without a view has no columns to record; saving it would erase the layout stored
    // earlier.
    if (!grid->View())
      continue;
    QDomElement e = node.firstChildElement(QLatin1String(name));
    if (e.isNull()) {
      e = node.ownerDocument().createElement(QLatin1String(name));
      node.appendChild(e);
    }
    SaveColumns(grid, e);
  }
  MarkLayoutChanged();
}

void TdlgDisplayUTL::LoadGrids()
{
  const QDomElement node = FindLayoutNode(false);
  if (node.isNull())
    return;
  // These element names must match the ones in SaveGrids, or stored layouts are no longer found.
  const std::pair<const char*, TKelGrid*> grids[] = {
      {"AssetsColumns", fGrAssets}, {"GroupsColumns", fGrGroups}, {"ExtrasColumns", fGrExtras}};
  for (const auto& [name, grid] : grids) {
    const QDomElement e = node.firstChildElement(QLatin1String(name));
    if (!e.isNull() && grid->View())
      LoadColumns(grid, e);
  }
}

// Builds the whole file as text: firm and account, then each non-empty grid under its label, then
// the total. It reads fDisplaySet without a check, so callers must make sure a set exists, as
// WriteFile does.
QString TdlgDisplayUTL::FileLines(QChar sep) const
{
  const QString firm = fFirmBankAcc->FirmID();
  const QString acc = fFirmBankAcc->BankAccID();
  QString out;
  // Called with an empty list it gives a blank line, which separates the sections.
  auto line = [&](const QStringList& fields) { out += JoinFields(fields, sep) + QLatin1String("\r\n"); };
  line({fFirmBankAcc->Caption()->text(), SpreadsheetText(firm)});
  line({fFirmBankAcc->BankAcc()->text(), SpreadsheetText(acc)});
  line({});
  const std::pair<QLabel*, TKelGrid*> sections[] = {
      {fAssetsLabel, fGrAssets}, {fGroupsLabel, fGrGroups}, {fExtrasLabel, fGrExtras}};
  for (const auto& [label, grid] : sections) {
    if (!grid->View() || grid->View()->Count() == 0)
      continue;
    line({label->text()});
    TKelTextExporter ex(grid->View());
    ex.SetSeparator(sep);
    ex.SetPrettyNames(true);
    // Only the columns visible in the grid are exported, so the file follows the layout on screen.
    ex.SetColumns(GridVisibleColumns(grid));
    out += ex.ExportToString();
    line({});
  }
  // Written as a plain number with FixedToStr, not with the display formatting used in the
  // dialog's total box.
  line({fTotalLabel->text(), FixedToStr(DoubleToFixed(fDisplaySet->Total()).RoundTo(2))});
  return out;
}

// Returns false without setting the error text when there is nothing to write, so the caller needs
// a message of its own for that case.
bool TdlgDisplayUTL::WriteFile(const QString& fileName, int filterIndex, QString* error)
{
  if (!fDisplaySet)
    return false;
  TScreenCursorGuard cursor(crAppStart);
  return WriteTableFile(fileName, FileLines(TableFileSeparator(filterIndex)), error);
}

void TdlgDisplayUTL::SaveToFileExecute()
{
  if (!fDisplaySet)
    return;
  TFileDialogRequest r;
  r.Parent = this;
  r.Save = true;
  r.Title = QStringLiteral("Save Calculation");
  r.DefaultExt = QStringLiteral("txt");
  r.Filter = QLatin1String(kTableFileFilter);
  // The firm "MC/01" with the account "L01" suggests "UTSL_MC_01_L01". Both parts go into a single
  // arg call, so a percent sign in the first code cannot be taken for the placeholder of the
  // second.
  r.FileName = QStringLiteral("UTSL_%1_%2")
                   .arg(SafeFileNamePart(fFirmBankAcc->FirmID()), SafeFileNamePart(fFirmBankAcc->BankAccID()));
  if (!FileDialog(r))
    return;
  QString error;
  if (!WriteFile(r.FileName, r.FilterIndex, &error))
    MessageDlg(this, error.isEmpty() ? QStringLiteral("The file could not be written.") : error, mtError, {mrOk});
}
