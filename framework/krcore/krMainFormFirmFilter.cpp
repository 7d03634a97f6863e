/*
 * Keeps one firm filter for the main window and ties it to a lookup, an apply toggle and an
 * action. The filter starts without a master or controls, and BuildWindow replaces it with one
 * bound to both. UpdateFirmSource then fills the lookup from the firms table, while the
 * FilterByFirm pair sets or clears the same filter from the active browser's row.
 */
#include "krMainFormFirmFilter.h"

#include "krActions.h"
#include "krBaseMainForm.h"
#include "krGlobalFilter.h"
#include "krRelations.h"
#include "qwLookup.h"
#include "qwVariant.h"

#include <QDockWidget>
#include <QSignalBlocker>
#include <QToolButton>

TMainFormFirmFilter::TMainFormFirmFilter(TfmBaseMain* window)
    : QObject(window), fMain(window),
      fFilter(new TFirmGlobalFilter(window, nullptr, nullptr, nullptr, QStringLiteral("FIRMID")))
{
  setObjectName(QStringLiteral("FirmFilter"));
}

// The reference holds only until BuildWindow replaces the filter object, so fetch it again after
// that call.
TGlobalFilter& TMainFormFirmFilter::Filter() { return *fFilter; }

QDockWidget* TMainFormFirmFilter::Window() const { return fWindow; }

TKelLookupCombo* TMainFormFirmFilter::Lookup() const { return fFilter->Lookup(); }

QToolButton* TMainFormFirmFilter::Toggle() const { return qobject_cast<QToolButton*>(fFilter->ApplyButton()); }

// The firm filter's tool window: label, the lookup of firms and the apply toggle, hidden until asked for; the
// filter over the firms master is made with it.
QDockWidget* TMainFormFirmFilter::BuildWindow()
{
  // fWindow is a QPointer and becomes null if the dock widget is destroyed, in which case a new
  // window and filter are made.
  if (fWindow)
    return fWindow;
  TFilterWindow window(fMain, QStringLiteral("BaseMain"), "FirmFilterToolbar", QStringLiteral("Firm Filter"),
                       "FirmFilterCaption", QStringLiteral("Firm:"), "lcFirmFilter");
  TKelLookupCombo* lookup = window.Lookup();
  lookup->SetKeyField(QStringLiteral("FIRMID"));
  lookup->SetListFields(QStringLiteral("FirmID;FirmName"));
  QToolButton* apply =
      window.AddToggle("FirmFilterApply", QStringLiteral("Apply/clear firm filter"), QStringLiteral("\u2713"));
  fWindow = window.Window();
  // Peers take the firm as a criterion of the terminal: the windows keep their loads and narrow their rows.
  delete fFilter;
  fFilter = new TFirmGlobalFilter(fMain, fMain->FirmMasterPeer(), lookup, apply, QStringLiteral("FIRMID"), poCriteria);
  // Connected after the replacement, because connections belong to the filter object and would
  // have gone with the old one.
  connect(fFilter, &TPeerGlobalFilter::Changed, this,
          [this] { Guarded([this] { fMain->FirmFilterChanged(fFilter); }); });
  return fWindow;
}

void TMainFormFirmFilter::UpdateFirmSource()
{
  TKelLookupCombo* lookup = Lookup();
  auto* firms = qobject_cast<TKelBrowseAction*>(fMain->FindAction(QStringLiteral("Firms")));
  TKelTable* table = firms && fMain->GetMainStore() ? fMain->GetMainStore()->FindTable(firms->Table()) : nullptr;
  if (!lookup)
    return;
  if (!table) {
    lookup->SetListSource(nullptr);
    return;
  }
  // An active filter's firm wins over the lookup's own selection, so a refresh cannot make the two
  // disagree.
  const QVariant kept = fFilter->Active ? fFilter->Param.Value() : lookup->KeyValue();
  auto* view = new TKelView(table, QStringLiteral("FIRMID"), [this](const TKelRecord& r) {
    // Starts as false, so a firm whose check does not complete is left out of the list.
    bool ok = false;
    Guarded([&] { ok = fMain->FirmAcceptedForFilter(r); });
    return ok;
  });
  {
    // The filter already shows the kept firm: nothing to tell.
    const QSignalBlocker block(lookup);
    lookup->SetListSource(view, true);
    // The list shows at least 8 lines: 3 firms still give 8, while 20 firms give 20.
    lookup->SetDropDownCount(std::max(8, view->Count()));
    if (!VarIsClear(kept))
      lookup->SetKeyValue(kept);
  }
  if (QToolButton* apply = Toggle()) {
    // Setting the check mark would otherwise emit the toggle's signals as if the user had clicked
    // it.
    const QSignalBlocker block(apply);
    apply->setEnabled(fFilter->Active || lookup->HasCurrent());
    apply->setChecked(fFilter->Active);
  }
}

void TMainFormFirmFilter::FilterByFirmExecute(QObject*, IKelContext*)
{
  // Stays empty when there is no browser, no valid row or no FIRMID field, and an empty value
  // clears the filter. With firm A active, a row of A also leaves it empty, while a row of B
  // switches the filter to B.
  QVariant value;
  if (IKelContext* b = fMain->GetActiveBrowser()) {
    bool found = false;
    const QVariant v = b->Record().IsValid() ? b->FieldValue(QStringLiteral("FIRMID"), &found) : QVariant();
    // The same firm again clears the filter.
    if (found && !(fFilter->Active && VarToStr(v) == VarToStr(fFilter->Param.Value())))
      value = v;
  }
  fFilter->FilterBy(value);
}

void TMainFormFirmFilter::FilterByFirmUpdate(QObject* sender)
{
  auto* action = qobject_cast<TKelContextAction*>(sender);
  if (!action)
    return;
  bool row = false;
  if (IKelContext* b = fMain->GetActiveBrowser())
    if (b->Record().IsValid()) {
      bool found = false;
      const QVariant v = b->FieldValue(QStringLiteral("FIRMID"), &found);
      row = found && !VarIsClear(v) && fMain->FirmAcceptedForFilter(b->Record());
    }
  // An active filter keeps the action enabled even without a usable row, so that it can still be
  // switched off.
  action->setEnabled(fFilter->Active || row);
  // Made checkable first, since an action shows a check mark only when it is checkable.
  action->setCheckable(true);
  action->setChecked(fFilter->Active);
}
