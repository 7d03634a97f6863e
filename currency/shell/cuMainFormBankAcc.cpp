// The main window's settlement-account filter: the tool window's lookup,
// apply and lower-level toggles over the framework's filter, the firm
// relations' part in the firm filter and the "%BANKACCID" macro.
#include "cuMainForm.h"
#include "krAccessManager.h"
#include "krBankAccFilter.h"
#include "krBaseBrowse.h"
#include "krRelations.h"
#include "qwLookup.h"
#include "qwParamsFilter.h"

#include <QScopedValueRollback>
#include <QToolButton>

namespace {

// Each name here is registered as a peer of the BankAcc master in SetupBankAccFiltering, linked
// through BANKACCID. A table left out of the list gets no relation from that loop.
const char* const kBankAccPeers[] = {
    "FirmBankAcc",     "FirmBankUse",   "FirmTrdAcc",     "FirmPositions", "FirmProvision", "FirmPosByLimits",
    "FirmPosByAssets", "FirmPosBySecs", "FirmPosBySwap",  "FirmRmHold",    "FirmRmPosn",    "FirmRmHoldDetl",
    "Orders",          "SecOrders",     "Trades",         "SecTrades",     "TradesReport",  "Negdeals",
    "SentNegdeals",    "Transfers",     "TransferOrders", "Positions",     "Provision",     "BankAcc",
    "BankUse",         "TrdAcc",        "UserCash",       "PosByLimits",   "PosByAssets",   "PosBySecs",
    "PosBySwap",       "RmHold",        "RmPosn",         "RmHoldDetl",    "UsTrades",      "RiskTrades"};

}  // namespace

TKelLookupCombo* TfmMain::BankAccLookup() const
{
  return findChild<TKelLookupCombo*>(QStringLiteral("lcBankAccFilter"));
}

QToolButton* TfmMain::BankAccApply() const { return findChild<QToolButton*>(QStringLiteral("BankAccApply")); }

QToolButton* TfmMain::BankAccLowerLevel() const { return findChild<QToolButton*>(QStringLiteral("BankAccLowerLevel")); }

void TfmMain::SetupBankAccFiltering()
{
  const QString field = QStringLiteral("BANKACCID");
  fBankAccMaster = TRelationsManager::Instance().RegisterMaster(QStringLiteral("BankAcc"), field);
  for (const char* peer : kBankAccPeers)
    fBankAccMaster->Add(QLatin1String(peer), field, rkFilter, poStorable | poCriteria, prEqual);
  auto* accounts = qobject_cast<TKelBrowseAction*>(FindAction(QStringLiteral("BankAcc")));
  // The accounts table is requested only if the market has it, before UpdateBankAccFilter looks
  // for it in the main store.
  if (accounts && DovrManager() && DovrManager()->GetMarket().Find(accounts->Table()))
    DovrManager()->LoadTable(accounts->Table(), {}, true);
  // The old filter goes first and the pointer is cleared, so handlers that run during
  // UpdateBankAccFilter find no filter instead of a deleted one. The lookup gets its list before
  // the new filter is built over it.
  delete fBankAccFilter;
  fBankAccFilter = nullptr;
  UpdateBankAccFilter();
  fBankAccFilter = new TBankAccGlobalFilter(this, fBankAccMaster, BankAccLookup(), BankAccApply());
  connect(fBankAccFilter, &TBankAccGlobalFilter::Changed, this, &TfmMain::BankAccFilterChanged);
  if (QToolButton* lower = BankAccLowerLevel()) {
    // Earlier click connections to this window are dropped before the new one is made. Without
    // that, a second setup would leave two handlers running on one click.
    disconnect(lower, &QToolButton::clicked, this, nullptr);
    connect(lower, &QToolButton::clicked, this, [this] { BankAccLowerLevelClick(); });
  }
  BankAccFilterChanged();
}

void TfmMain::UpdateBankAccFilter()
{
  TKelLookupCombo* lookup = BankAccLookup();
  auto* accounts = qobject_cast<TKelBrowseAction*>(FindAction(QStringLiteral("BankAcc")));
  TKelTable* table = accounts && GetMainStore() ? GetMainStore()->FindTable(accounts->Table()) : nullptr;
  if (!lookup || !table)
    return;
  // The key and list fields are set once, while the lookup has none yet; the type column joins
  // them only if the table has it.
  if (lookup->ListFields().isEmpty()) {
    lookup->SetKeyField(QStringLiteral("BANKACCID"));
    QString fields = QStringLiteral("BankAccID;FirmID.Text");
    if (table->FindColumn(QStringLiteral("BankAccType")))
      fields += QStringLiteral(";BankAccType.Text");
    lookup->SetListFields(fields);
  }
  // Remembers whether the list was restricted by a firm until now. When the firm filter is
  // switched off no new restriction is made, and only this flag causes the view to be rebuilt with
  // all accounts.
  const bool existed = fBankAccFilterParams != nullptr;
  fBankAccFilterParams.reset();
  const TGlobalFilter& firm = FirmFilter();
  if (firm.Active && firm.Param.Enabled()) {
    TKelParams p;
    // The firm filter's parameter is renamed to the column name of the accounts table, since the
    // filter matches rows of that table.
    p.Add(firm.Param).SetName(QStringLiteral("FIRMID"));
    fBankAccFilterParams = std::make_unique<TParamsFilter>(table, p);
  }
  if (!lookup->ListSource() || existed || fBankAccFilterParams) {
    // The predicate reads fBankAccFilterParams through this window whenever it is called, so the
    // restriction must already be set when the view is built.
    auto* view = new TKelView(table, QStringLiteral("BANKACCID"),
                              [this](const TKelRecord& row) { return FilterBankAccList(row); });
    lookup->SetListSource(view, true);
    // The drop-down shows at least 8 rows: 3 accounts give 8, 20 accounts give 20.
    lookup->SetDropDownCount(std::max(8, view->Count()));
  }
  // The firm filter switched off under a widened account filter: the account filter narrows again.
  QToolButton* firmToggle = FirmFilterToggle();
  QToolButton* lower = BankAccLowerLevel();
  if (firmToggle && lower && firmToggle->isEnabled() && !firmToggle->isChecked() && lower->isChecked())
    lower->click();
}

bool TfmMain::FilterBankAccList(const TKelRecord& row) const
{
  return !fBankAccFilterParams || fBankAccFilterParams->Match(row);
}

TGlobalFilter* TfmMain::GetBankAccFilter() { return fBankAccFilter; }

void TfmMain::FirmFilterChanged(QObject* sender)
{
  // The base class handles the change first. A click made by BankAccLowerLevelClick also ends up
  // here, and the flag stops it from undoing the widening that the user has just asked for.
  TfmBaseMain::FirmFilterChanged(sender);
  // The firm's accounts are offered anew; a widened filter narrows again, unless widening switched it on.
  if (fInLowerLevelClick)
    return;
  if (QToolButton* lower = BankAccLowerLevel(); lower && lower->isChecked()) {
    // setChecked does not emit clicked, so the handler has to be called directly for the filter to
    // learn of the narrowing.
    lower->setChecked(false);
    BankAccLowerLevelClick();
  }
}

void TfmMain::BankAccLowerLevelClick()
{
  QToolButton* lower = BankAccLowerLevel();
  QToolButton* firmToggle = FirmFilterToggle();
  if (lower && lower->isChecked() && firmToggle && firmToggle->isEnabled() && !firmToggle->isChecked()) {
    // The lower level is taken within the chosen firm.
    const QScopedValueRollback<bool> inClick(fInLowerLevelClick, true);
    // The click is handled before this call returns, while the flag is still raised; the rollback
    // restores the flag at the end of the block, before the filter itself is widened below.
    firmToggle->click();
  }
  if (fBankAccFilter)
    fBankAccFilter->ShowLowerLevelBankAccs(lower && lower->isChecked());
}

void TfmMain::BankAccFilterChanged()
{
  QToolButton* apply = BankAccApply();
  // After a change of the filter the toggle starts unchecked, and it can be used only while the
  // apply button is both enabled and checked. Unchecking it here does not run its click handler.
  if (QToolButton* lower = BankAccLowerLevel()) {
    lower->setChecked(false);
    lower->setEnabled(apply && apply->isEnabled() && apply->isChecked());
  }
}

void TfmMain::FilterByBankAccExecute(TKelContextAction*, IKelContext*)
{
  if (!fBankAccFilter)
    return;
  // The value stays an invalid QVariant when there is no browser, no current record or no
  // BANKACCID field, and FilterBy is called with it all the same.
  QVariant value;
  if (IKelContext* b = GetActiveBrowser()) {
    bool found = false;
    const QVariant v = b->Record().IsValid() ? b->FieldValue(QStringLiteral("BANKACCID"), &found) : QVariant();
    if (found)
      value = v;
  }
  fBankAccFilter->FilterBy(value);
}

void TfmMain::FilterByBankAccUpdate(TKelContextAction* sender)
{
  const bool applied = fBankAccFilter && fBankAccFilter->Active;
  bool column = false;
  if (auto* b = dynamic_cast<TfrBaseBrowse*>(GetActiveBrowser()))
    column = b->Table() && b->Table()->FindColumn(QStringLiteral("BANKACCID"));
  // An applied filter keeps the action enabled even in a browser without the account column, so it
  // can still be reached there.
  sender->setEnabled(fBankAccFilter && (applied || column));
  sender->setCheckable(true);
  QToolButton* apply = BankAccApply();
  sender->setChecked(apply && apply->isChecked());
  TKelLookupCombo* lookup = BankAccLookup();
  // The caption is built from the saved original each time, so account names do not pile up over
  // repeated updates.
  sender->SetCaption(applied && lookup ? fSavedFilterByBankAccCaption + QLatin1Char(' ') + lookup->currentText()
                                       : fSavedFilterByBankAccCaption);
}

void TfmMain::DoMergeParams(TKelParam& param, bool& merged)
{
  TfmBaseMain::DoMergeParams(param, merged);
  if (!fBankAccFilter || !fBankAccFilter->Active)
    return;
  // The whole value must equal the macro, in either case: with a parameter named BANKACCID,
  // "%bankaccid" is replaced while "%BANKACCID2" is left alone. merged is raised only on a
  // replacement, so a result from the base class is kept.
  const QString macro = QLatin1Char('%') + fBankAccFilter->Param.Name();
  if (param.AsString().compare(macro, Qt::CaseInsensitive) == 0) {
    param.SetValue(fBankAccFilter->Param.Value());
    merged = true;
  }
}

bool TfmMain::FirmAcceptedForFilter(const TKelRecord& firm)
{
  bool ok = TfmBaseMain::FirmAcceptedForFilter(firm);
  // A refusal by the base class is final. For this group the answer starts again from false and
  // needs a matching FIRMID row, so with no relations table no firm is accepted; the loop ends at
  // the first match.
  if (ok && AccessManager().AmI(QStringLiteral("TechCenter"))) {
    // The technical centre works on the firms it is related to.
    const int id = fFirmRelationsTable ? fFirmRelationsTable->ColumnIndex(QStringLiteral("FIRMID")) : -1;
    ok = false;
    if (id >= 0) {
      const QString wanted = firm.AsString(QStringLiteral("FIRMID"));
      TKelView* v = fFirmRelationsTable->DefaultView();
      for (int i = 0; i < v->Count() && !ok; ++i)
        ok = v->Record(i).AsString(id) == wanted;
    }
  }
  return ok;
}

void TfmMain::PrepareLookupFilter(QObject* filterFrame, TKelParams& filterParams)
{
  TfmBaseMain::PrepareLookupFilter(filterFrame, filterParams);
  if (!filterFrame || !IsAdministrator() || !DovrManager())
    return;
  const QString column = filterFrame->property("FieldName").toString();
  TKelParam* firm = filterParams.Find(QStringLiteral("FIRMID"));
  if (!firm || column.compare(QLatin1String("UPDUSERID"), Qt::CaseInsensitive) != 0)
    return;
  const QVariant current = firm->Value();
  // For an administrator's filter on UPDUSERID the firm condition gets two items: the firm it
  // already had and the terminal's own firm. Other columns keep the single value.
  firm->AddItem(current);
  firm->AddItem(DovrManager()->GetFirmID());
}

void TfmMain::OnFirmRelationsLoaded(QObject*, TVexalJob* job)
{
  TKelLookupCombo* firms = FirmFilterLookup();
  if (!job || !job->Success() || !firms || !firms->ListSource())
    return;
  // The firm list is rebuilt only if it is still empty once the relations have loaded; a list that
  // already has rows is left as it is.
  if (firms->ListSource()->Count() == 0)
    UpdateFirmSource();
}
