// The main window's settlement-account filter: the tool window's lookup,
// apply and lower-level toggles over the framework's filter, the firm
// and the "%BANKACCID" macro.
#include "cuBankAccActions.h"
#include "krAccessManager.h"
#include "krBankAccFilter.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krRelations.h"
#include "qwLookup.h"
#include "qwParamsFilter.h"

#include <QScopedValueRollback>
#include <QToolButton>

namespace {

// Each name becomes a peer of the BankAcc master on BANKACCID in SetupBankAccFiltering; a browse
// that is to follow the account filter through these relations has to be listed here.
const char* const kBankAccPeers[] = {
    "FirmBankAcc",     "FirmBankUse",   "FirmTrdAcc",     "FirmPositions", "FirmProvision", "FirmPosByLimits",
    "FirmPosByAssets", "FirmPosBySecs", "FirmPosBySwap",  "FirmRmHold",    "FirmRmPosn",    "FirmRmHoldDetl",
    "Orders",          "SecOrders",     "Trades",         "SecTrades",     "TradesReport",  "Negdeals",
    "SentNegdeals",    "Transfers",     "TransferOrders", "Positions",     "Provision",     "BankAcc",
    "BankUse",         "TrdAcc",        "UserCash",       "PosByLimits",   "PosByAssets",   "PosBySecs",
    "PosBySwap",       "RmHold",        "RmPosn",         "RmHoldDetl",    "UsTrades",      "RiskTrades"};

}  // namespace

TBankAccActions::TBankAccActions(IMainActionsHost& host, QObject* owner)
    : TMainActions(host, QStringLiteral("BankAccActions"), owner)
{
}

TBankAccActions::~TBankAccActions() = default;

TGlobalFilter* TBankAccActions::GetBankAccFilter() const { return fBankAccFilter; }

// Found by object name on each call, so no widget pointer is kept here; the result is null when
// the window has no such child.
TKelLookupCombo* TBankAccActions::BankAccLookup() const
{
  return Frame().findChild<TKelLookupCombo*>(QStringLiteral("lcBankAccFilter"));
}

QToolButton* TBankAccActions::BankAccApply() const
{
  return Frame().findChild<QToolButton*>(QStringLiteral("BankAccApply"));
}

QToolButton* TBankAccActions::BankAccLowerLevel() const
{
  return Frame().findChild<QToolButton*>(QStringLiteral("BankAccLowerLevel"));
}

// The master is only forgotten, since it came from the relations manager. The null filter
// afterwards makes the handlers below do nothing or show the action disabled until the next setup.
void TBankAccActions::SessionClosed()
{
  delete fBankAccFilter;
  fBankAccFilter = nullptr;
  fBankAccFilterParams.reset();
  fBankAccMaster = nullptr;
}

void TBankAccActions::SetupBankAccFiltering()
{
  const QString field = QStringLiteral("BANKACCID");
  fBankAccMaster = TRelationsManager::Instance().RegisterMaster(QStringLiteral("BankAcc"), field);
  for (const char* peer : kBankAccPeers)
    fBankAccMaster->Add(QLatin1String(peer), field, rkFilter, poStorable | poCriteria, prEqual);
  auto* accounts = qobject_cast<TKelBrowseAction*>(Frame().FindAction(QStringLiteral("BankAcc")));
  if (accounts && Frame().DovrManager() && Frame().DovrManager()->GetMarket().Find(accounts->Table()))
    Frame().DovrManager()->LoadTable(accounts->Table(), {}, true);
  // Cleared before the list is refreshed, because UpdateBankAccFilter may click the lower-level
  // button, whose handler uses this pointer when it is not null.
  delete fBankAccFilter;
  fBankAccFilter = nullptr;
  UpdateBankAccFilter();
  // Built after UpdateBankAccFilter, so the lookup has its fields and list source by then if the
  // accounts table is there.
  fBankAccFilter = new TBankAccGlobalFilter(&Frame(), fBankAccMaster, BankAccLookup(), BankAccApply());
  connect(fBankAccFilter, &TBankAccGlobalFilter::Changed, this, &TBankAccActions::BankAccFilterChanged);
  if (QToolButton* lower = BankAccLowerLevel()) {
    // The button outlives a setup, so without this a second setup would run the handler twice for
    // one click.
    disconnect(lower, &QToolButton::clicked, this, nullptr);
    connect(lower, &QToolButton::clicked, this, [this] { BankAccLowerLevelClick(); });
  }
  // Called by hand to give the lower-level button its first state, without waiting for a change.
  BankAccFilterChanged();
}

void TBankAccActions::UpdateBankAccFilter()
{
  TKelLookupCombo* lookup = BankAccLookup();
  auto* accounts = qobject_cast<TKelBrowseAction*>(Frame().FindAction(QStringLiteral("BankAcc")));
  TKelTable* table =
      accounts && Frame().GetMainStore() ? Frame().GetMainStore()->FindTable(accounts->Table()) : nullptr;
  if (!lookup || !table)
    return;
  if (lookup->ListFields().isEmpty()) {
    lookup->SetKeyField(QStringLiteral("BANKACCID"));
    QString fields = QStringLiteral("BankAccID;FirmID.Text");
    if (table->FindColumn(QStringLiteral("BankAccType")))
      fields += QStringLiteral(";BankAccType.Text");
    lookup->SetListFields(fields);
  }
  // Remembered before the reset, since removing the firm restriction needs a new view just as
  // setting one does. From firm to no firm rebuilds the list; from no firm to no firm keeps the
  // one already there.
  const bool existed = fBankAccFilterParams != nullptr;
  fBankAccFilterParams.reset();
  const TGlobalFilter& firm = Frame().FirmFilter();
  if (firm.Active && firm.Param.Enabled()) {
    TKelParams p;
    // Renamed so that the match runs against the accounts table's FIRMID column, whatever name the
    // firm filter's parameter carries.
    p.Add(firm.Param).SetName(QStringLiteral("FIRMID"));
    fBankAccFilterParams = std::make_unique<TParamsFilter>(table, p);
  }
  if (!lookup->ListSource() || existed || fBankAccFilterParams) {
    // The predicate reads the current restriction through this object instead of keeping a copy,
    // so the view must not be evaluated after the object is gone.
    auto* view = new TKelView(table, QStringLiteral("BANKACCID"),
                              [this](const TKelRecord& row) { return FilterBankAccList(row); });
    lookup->SetListSource(view, true);
    // Shows at least 8 rows: 3 accounts give 8, 20 accounts give 20.
    lookup->SetDropDownCount(std::max(8, view->Count()));
  }
  // The firm filter switched off under a widened account filter: the account filter narrows again.
  QToolButton* firmToggle = Frame().FirmFilterToggle();
  QToolButton* lower = BankAccLowerLevel();
  // A click, not setChecked, because only a click emits the signal that runs
  // BankAccLowerLevelClick.
  if (firmToggle && lower && firmToggle->isEnabled() && !firmToggle->isChecked() && lower->isChecked())
    lower->click();
}

bool TBankAccActions::FilterBankAccList(const TKelRecord& row) const
{
  // With no firm restriction each account is offered.
  return !fBankAccFilterParams || fBankAccFilterParams->Match(row);
}

void TBankAccActions::FirmFilterChanged()
{
  // The firm's accounts are offered anew; a widened filter narrows again, unless widening switched it on.
  if (fInLowerLevelClick)
    return;
  if (QToolButton* lower = BankAccLowerLevel(); lower && lower->isChecked()) {
    // Unchecking in code emits no clicked signal, hence the direct call that follows.
    lower->setChecked(false);
    BankAccLowerLevelClick();
  }
}

void TBankAccActions::BankAccLowerLevelClick()
{
  QToolButton* lower = BankAccLowerLevel();
  QToolButton* firmToggle = Frame().FirmFilterToggle();
  if (lower && lower->isChecked() && firmToggle && firmToggle->isEnabled() && !firmToggle->isChecked()) {
    // The lower level is taken within the chosen firm.
    const QScopedValueRollback<bool> inClick(fInLowerLevelClick, true);
    // The flag must be set before this click: if it leads into FirmFilterChanged, that would
    // otherwise uncheck the lower level, and the state read below would be the wrong one.
    firmToggle->click();
  }
  if (fBankAccFilter)
    fBankAccFilter->ShowLowerLevelBankAccs(lower && lower->isChecked());
}

// Any change of the account filter drops the widening, and the button is usable only while the
// filter is applied. Unchecking here does not run the click handler, so the filter is not called
// back from its own signal.
void TBankAccActions::BankAccFilterChanged()
{
  QToolButton* apply = BankAccApply();
  if (QToolButton* lower = BankAccLowerLevel()) {
    lower->setChecked(false);
    lower->setEnabled(apply && apply->isEnabled() && apply->isChecked());
  }
}

void TBankAccActions::FilterByBankAccExecute(TKelContextAction*, IKelContext*)
{
  if (!fBankAccFilter)
    return;
  QVariant value;
  if (IKelContext* b = Frame().GetActiveBrowser()) {
    bool found = false;
    // Without a current row the field is not asked for, and found stays false. The filter is then
    // still called, with an invalid value, as it is when the browser has no such column.
    const QVariant v = b->Record().IsValid() ? b->FieldValue(QStringLiteral("BANKACCID"), &found) : QVariant();
    if (found)
      value = v;
  }
  fBankAccFilter->FilterBy(value);
}

void TBankAccActions::FilterByBankAccUpdate(TKelContextAction* sender)
{
  const bool applied = fBankAccFilter && fBankAccFilter->Active;
  bool column = false;
  if (auto* b = dynamic_cast<TfrBaseBrowse*>(Frame().GetActiveBrowser()))
    column = b->Table() && b->Table()->FindColumn(QStringLiteral("BANKACCID"));
  // An active filter keeps the action enabled even over a browser without BANKACCID, so it can
  // still be reached there.
  sender->setEnabled(fBankAccFilter && (applied || column));
  sender->setCheckable(true);
  QToolButton* apply = BankAccApply();
  sender->setChecked(apply && apply->isChecked());
  TKelLookupCombo* lookup = BankAccLookup();
  // Built from the saved caption each time, so the account text is replaced on repeated updates
  // and does not pile up.
  sender->SetCaption(applied && lookup ? fSavedFilterByBankAccCaption + QLatin1Char(' ') + lookup->currentText()
                                       : fSavedFilterByBankAccCaption);
}

void TBankAccActions::MergeParam(TKelParam& param, bool& merged)
{
  if (!fBankAccFilter || !fBankAccFilter->Active)
    return;
  const QString macro = QLatin1Char('%') + fBankAccFilter->Param.Name();
  // The whole value has to be the macro, in any letter case: with a parameter named BANKACCID,
  // "%bankaccid" is replaced, while "%BANKACCID1" is left alone. The merged flag is only ever
  // raised here, so a value set earlier by the caller survives a mismatch.
  if (param.AsString().compare(macro, Qt::CaseInsensitive) == 0) {
    param.SetValue(fBankAccFilter->Param.Value());
    merged = true;
  }
}
