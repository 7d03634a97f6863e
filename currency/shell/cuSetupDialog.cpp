/*
 * Adds this terminal's own options to the base set-up dialog and moves them between the controls
 * and the user's profile. The constructor builds the controls, Init decides what is open to the
 * user and then loads the values, and Save writes them back. Whether a box is enabled is the
 * shared rule: a disabled box is neither loaded nor saved, so Init must enable before it loads.
 * Signal events are the exception, as edits in their list reach the event settings at once and do
 * not wait for Save.
 */
#include "cuSetupDialog.h"

#include "cuMainForm.h"
#include "cuSettings.h"
#include "cuShellActionNames.h"
#include "krAccessManager.h"
#include "krBaseTransaction.h"
#include "krDialogShow.h"
#include "krSignalReminderDialog.h"
#include "krTranslateConst.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Null while there is no settings manager, so callers have to test the result.
TCXProfile* Profile()
{
  TCXSettingsManager* s = Settings();
  return s ? s->GetProfile() : nullptr;
}

QCheckBox* Box(QWidget* parent, const char* name, const QString& caption)
{
  return TFields(parent).CheckBox(QLatin1String(name), caption);
}

// A disabled box keeps the state it already shows. Init relies on this for SlashInBrokerRef, which
// it ticks by hand when it is closed.
void CheckIfEnabled(QCheckBox* box, bool option)
{
  if (box->isEnabled())
    box->setChecked(option);
}

// An option takes its box's state only while the box was open to the user.
template <class Set> void SaveIfChecked(QCheckBox* box, Set&& set)
{
  if (box->isEnabled())
    set(box->isChecked());
}

}  // namespace

TdlgSetupCX::TdlgSetupCX(QObject* owner) : TdlgBaseSetup(qobject_cast<QWidget*>(owner))
{
  ShortFirmID = Box(OrderEntryGroup(), "ShortFirmID", tr("Short Firm ID"));
  CloseOnSuccess = Box(OrderEntryGroup(), "CloseOnSuccess", tr("Close dialog after successful order entry"));

  DualDialogs = new QGroupBox(tr(" Dual order dialogs "), AdvancedPage());
  DualDialogs->setObjectName(QStringLiteral("DualDialogs"));
  new QVBoxLayout(DualDialogs);
  AdvancedPage()->layout()->addWidget(DualDialogs);
  DualOrderDialogs = Box(DualDialogs, "DualOrderDialogs", tr("Dual (both Buy and Sell) order dialogs"));
  ShowQuantityFirst = Box(DualDialogs, "ShowQuantityFirst", tr("Show Lots before Price"));
  DoNotHideRecvNegdeals = Box(AdvancedPage(), "DoNotHideRecvNegdeals",
                              tr("Leave accepted and rejected negdeals in \"Received negdeals\" table"));
  SlashInBrokerRef = Box(AdvancedPage(), "SlashInBrokerRef", tr("Add client code to \"Broker reference\" field"));
  TurboMode = new QGroupBox(tr(" Orderbook turbo mode "), AdvancedPage());
  TurboMode->setObjectName(QStringLiteral("TurboMode"));
  auto* turbo = new QFormLayout(TurboMode);
  cbTurboModeLock = new QComboBox(TurboMode);
  cbTurboModeLock->setObjectName(QStringLiteral("cbTurboModeLock"));
  // The order matters: positions are turned into time-outs by TCXProfile, and the last entry is
  // taken as "Never". The two lists differ, so position 0 is 30 seconds here but 1 minute in the
  // off list.
  cbTurboModeLock->addItems({tr("30 sec"), tr("1 min"), tr("2 min"), tr("5 min"), tr("10 min"), tr("Never")});
  cbTurboModeOff = new QComboBox(TurboMode);
  cbTurboModeOff->setObjectName(QStringLiteral("cbTurboModeOff"));
  cbTurboModeOff->addItems({tr("1 min"), tr("2 min"), tr("5 min"), tr("10 min"), tr("30 min"), tr("Never")});
  turbo->addRow(tr("Lock window when inactive:"), cbTurboModeLock);
  turbo->addRow(tr("Turn off turbo mode:"), cbTurboModeOff);
  AdvancedPage()->layout()->addWidget(TurboMode);

  SeparateNegdeals = Box(TablesPage(), "SeparateNegdeals",
                         tr("Separate Sent and Received Negotiated deals (activates at next logon)"));
  LoadAllPositions = Box(TablesPage(), "LoadAllPositions",
                         tr("Load positions for all firms, heavy traffic (activates at next logon)"));

  Events = new QGroupBox(tr(" Signal events "), SignalsPage());
  Events->setObjectName(QStringLiteral("Events"));
  auto* events = new QVBoxLayout(Events);
  vtEvents = new QTreeWidget(Events);
  vtEvents->setObjectName(QStringLiteral("vtEvents"));
  vtEvents->setRootIsDecorated(false);
  vtEvents->setHeaderLabels(
      {TranslateConst(QStringLiteral("SetupEventColumn")), TranslateConst(QStringLiteral("SetupRepeatColumn"))});
  vtEvents->header()->setStretchLastSection(false);
  vtEvents->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  vtEvents->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  events->addWidget(vtEvents);
  SignalsPage()->layout()->addWidget(Events);

  cbShowVeroNews = Box(WebPage(), "cbShowVeroNews", tr("Display News"));
  // No statistics service here: its news switch stays hidden.
  cbShowVeroNews->hide();
  SetPageShown(WebPage(), false);

  // clicked fires for the user's clicks and not for setChecked, so Init has to set the state of
  // ShowQuantityFirst itself.
  connect(DualOrderDialogs, &QCheckBox::clicked, this, [this] { DualOrderDialogsClick(); });
  // activated fires only on a choice by the user. The two time-out handlers can therefore set each
  // other's box without calling each other in a loop.
  connect(cbTurboModeLock, &QComboBox::activated, this, [this] { cbTurboModeLockChange(); });
  connect(cbTurboModeOff, &QComboBox::activated, this, [this] { cbTurboModeOffChange(); });
  // itemChanged fires for changes made by code as well, which is why fFilling shuts this handler
  // while FillEvents builds the rows. Column 0 holds the tick; changes to the repeat text are
  // ignored.
  connect(vtEvents, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    if (fFilling || column != 0)
      return;
    const int i = vtEvents->indexOfTopLevelItem(item);
    if (i >= 0 && i < EventCount())
      Event(i).SetEnabled(item->checkState(0) == Qt::Checked);
  });
  connect(vtEvents, &QTreeWidget::itemDoubleClicked, this, [this] { vtEventsDblClick(); });
}

// Works in three steps: what is enabled, which pages show, and last the stored values. Offline or
// without a profile it stops before the third, leaving the boxes closed and the event list
// unfilled.
void TdlgSetupCX::Init()
{
  TdlgBaseSetup::Init();
  TfmMain* main = TfmMain::MainForm();
  TAccessManager& am = AccessManager();
  TDovrManager* m = main ? main->DovrManager() : nullptr;
  // True only when both the main form and its manager exist, so the expressions below may use them
  // after testing online.
  const bool online = OnLine() && main && m;
  const bool admin = online && main->IsAdministrator();
  const bool trading = am.MemberOf(QStringLiteral("TransactionsAllowed"));
  auto accessible = [main](QLatin1String a) { return main && main->ActionAccessible(a); };
  auto visible = [main](QLatin1String a) {
    TKelContextAction* x = main ? main->FindAction(a) : nullptr;
    return x && x->IsAvailable();
  };
  TCXProfile* profile = Profile();

  CloseOnSuccess->setEnabled(online && trading);
  DualOrderDialogs->setEnabled(online && trading);
  DualDialogs->setEnabled(online && trading);
  SeparateNegdeals->setEnabled(admin && (visible(ShellAction::Negdeals) || visible(ShellAction::ReceivedNegdeals)));
  SeparateNegdeals->setVisible(admin);
  LoadAllPositions->setEnabled(admin);
  LoadAllPositions->setVisible(admin);
  ShortFirmID->setEnabled(admin);
  // Starts from the stored dual option; later clicks on DualOrderDialogs take over. The box sits
  // inside DualDialogs, so while that group is disabled it counts as disabled whatever is set
  // here.
  ShowQuantityFirst->setEnabled(online && profile && profile->DualOrderDialogs());
  DoNotHideRecvNegdeals->setEnabled(online && accessible(ShellAction::ReceivedNegdeals) &&
                                    (accessible(ShellAction::NegdealAccept) || accessible(ShellAction::NegdealReject)));
  // Open to ordinary users and to administrators in TradingAdmins, on markets with trading
  // accounts and with trading allowed.
  SlashInBrokerRef->setEnabled(online && (!main->IsAdministrator() || am.MemberOf(QStringLiteral("TradingAdmins"))) &&
                               m->HasMarketFlag(mfTradingAccounts) && trading);
  // The tick is for display only: a closed box is skipped by both loading and saving, so the
  // stored option does not change.
  if (!SlashInBrokerRef->isEnabled())
    SlashInBrokerRef->setChecked(true);
  TurboMode->setEnabled(online && accessible(ShellAction::Orderbook));

  // The Advanced page shows only if something on it can be used. isHidden is asked because it
  // reports an explicit hide; isVisible would be false for every control until the dialog itself
  // is on screen.
  bool advanced = false;
  for (QWidget* w : {static_cast<QWidget*>(DualDialogs), static_cast<QWidget*>(DoNotHideRecvNegdeals),
                     static_cast<QWidget*>(SlashInBrokerRef), static_cast<QWidget*>(TurboMode)})
    advanced = advanced || (!w->isHidden() && w->isEnabled());
  SetPageShown(AdvancedPage(), advanced && trading && m && m->HasMarketType(mtCurrency));
  // Can only take the page away: if the base class has hidden it, it stays hidden.
  SetPageShown(ActionsPage(), PageShown(ActionsPage()) && trading);
  // Its options are the administrators' alone: for anybody else the page would be blank.
  SetPageShown(TablesPage(), admin);

  if (!online || !profile)
    return;
  // The signal settings are fetched before the list is filled, as the rows show what the events
  // hold at that moment.
  profile->GetSignalSettings();
  FillEvents();
  CheckIfEnabled(ShortFirmID, profile->ShortFirmID());
  CheckIfEnabled(DualOrderDialogs, profile->DualOrderDialogs());
  CheckIfEnabled(ShowQuantityFirst, profile->ShowQuantityFirst());
  CheckIfEnabled(CloseOnSuccess, profile->CloseOnSuccess());
  CheckIfEnabled(DoNotHideRecvNegdeals, profile->DoNotHideRecvNegdeals());
  CheckIfEnabled(SeparateNegdeals, profile->SeparateNegdeals());
  CheckIfEnabled(LoadAllPositions, profile->LoadAllPositions());
  CheckIfEnabled(SlashInBrokerRef, profile->SlashInBrokerRef());
  // Each time-out is converted with its own list's kind, since the same time stands at different
  // positions in the two boxes.
  cbTurboModeOff->setCurrentIndex(
      TCXProfile::TurboModeTimeoutToIndex(profile->TurboModeOffTimeout(), TCXProfile::tmOffTimeout));
  cbTurboModeLock->setCurrentIndex(
      TCXProfile::TurboModeTimeoutToIndex(profile->TurboModeLockTimeout(), TCXProfile::tmLockTimeout));
}

// The base options are saved first, in any state. The options here follow only when online and
// with a profile.
void TdlgSetupCX::Save()
{
  TdlgBaseSetup::Save();
  TCXProfile* profile = Profile();
  if (!OnLine() || !profile)
    return;
  SaveIfChecked(SeparateNegdeals, [&](bool v) { profile->SetSeparateNegdeals(v); });
  SaveIfChecked(LoadAllPositions, [&](bool v) { profile->SetLoadAllPositions(v); });
  SaveIfChecked(ShortFirmID, [&](bool v) { profile->SetShortFirmID(v); });
  SaveIfChecked(DualOrderDialogs, [&](bool v) { profile->SetDualOrderDialogs(v); });
  SaveIfChecked(ShowQuantityFirst, [&](bool v) { profile->SetShowQuantityFirst(v); });
  SaveIfChecked(CloseOnSuccess, [&](bool v) { profile->SetCloseOnSuccess(v); });
  SaveIfChecked(DoNotHideRecvNegdeals, [&](bool v) { profile->SetDoNotHideRecvNegdeals(v); });
  SaveIfChecked(SlashInBrokerRef, [&](bool v) { profile->SetSlashInBrokerRef(v); });
  // Unlike the boxes, the time-outs are written without an enabled test, even while the turbo
  // group is closed.
  profile->SetTurboModeOffTimeout(
      TCXProfile::TurboModeTimeoutFromIndex(cbTurboModeOff->currentIndex(), TCXProfile::tmOffTimeout));
  profile->SetTurboModeLockTimeout(
      TCXProfile::TurboModeTimeoutFromIndex(cbTurboModeLock->currentIndex(), TCXProfile::tmLockTimeout));
}

// Switching the dual option off disables the box but keeps its tick; Save then leaves the stored
// option as it was.
void TdlgSetupCX::DualOrderDialogsClick() { ShowQuantityFirst->setEnabled(DualOrderDialogs->isChecked()); }

// The off time-out is never shorter than the lock time-out.
void TdlgSetupCX::cbTurboModeLockChange()
{
  // "Never" is the last entry. With the lock on it, the off time-out is left alone.
  const int never = cbTurboModeLock->count() - 1;
  if (cbTurboModeLock->currentIndex() == never)
    return;
  // Positions cannot be compared directly: 5 min is entry 3 of the lock list but entry 2 of the
  // off list. Going through the time-out gives 2, so an off box on 1 min, entry 0, moves up to 5
  // min.
  const int idx = TCXProfile::TurboModeTimeoutToIndex(
      TCXProfile::TurboModeTimeoutFromIndex(cbTurboModeLock->currentIndex(), TCXProfile::tmLockTimeout),
      TCXProfile::tmOffTimeout);
  if (cbTurboModeOff->currentIndex() < idx)
    cbTurboModeOff->setCurrentIndex(idx);
}

// The reverse adjustment: a shorter off time-out pulls the lock down. Choosing 2 min, entry 1,
// converts to lock entry 2, so a lock on 5 min, entry 3, drops to 2 min. A lock on "Never" is not
// touched.
void TdlgSetupCX::cbTurboModeOffChange()
{
  const int never = cbTurboModeLock->count() - 1;
  if (cbTurboModeLock->currentIndex() == never)
    return;
  const int idx = TCXProfile::TurboModeTimeoutToIndex(
      TCXProfile::TurboModeTimeoutFromIndex(cbTurboModeOff->currentIndex(), TCXProfile::tmOffTimeout),
      TCXProfile::tmLockTimeout);
  if (idx < cbTurboModeLock->currentIndex())
    cbTurboModeLock->setCurrentIndex(idx);
}

// Rebuilds the whole list with row i standing for event i. The tick and double-click handlers find
// their event by row position, so rows must not be sorted or skipped.
void TdlgSetupCX::FillEvents()
{
  // Must be set before the first row is made, or each setText and setCheckState would run the
  // change handler, which could write a half-built row's state back to its event.
  fFilling = true;
  vtEvents->clear();
  for (int i = 0; i < EventCount(); ++i) {
    const TSignalItemSettings& e = Event(i);
    auto* node = new QTreeWidgetItem(vtEvents);
    node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
    node->setText(0, e.Description());
    node->setCheckState(0, e.Enabled() ? Qt::Checked : Qt::Unchecked);
    node->setText(1, e.ReminderOn() ? RepeatText(e) : NoRepeatText());
    // A row without a repeat reads in grey.
    node->setForeground(1, e.ReminderOn() ? palette().text() : palette().brush(QPalette::Disabled, QPalette::Text));
  }
  // Every event's name and its repeat text show whole: the list is at least as wide as they are.
  const QAbstractItemView* view = vtEvents;
  // The base class pointer is needed because QTreeView makes sizeHintForColumn protected, while it
  // is public in QAbstractItemView. The header's width counts too, in case a title is wider than
  // its rows.
  const auto wide = [&](int c) { return std::max(view->sizeHintForColumn(c), vtEvents->header()->sectionSizeHint(c)); };
  // For example, columns of 200 and 80, a frame of 1 and a scroll bar of 16 give 200 + 80 + 2 + 16
  // + 4 = 302. Counting the scroll bar keeps the texts whole when it appears.
  vtEvents->setMinimumWidth(wide(0) + wide(1) + 2 * vtEvents->frameWidth() +
                            vtEvents->verticalScrollBar()->sizeHint().width() + 4);
  fFilling = false;
}

void TdlgSetupCX::vtEventsDblClick()
{
  // Without a current item the index is -1 and nothing opens; an event that allows no reminder is
  // passed over as well.
  const int i = vtEvents->indexOfTopLevelItem(vtEvents->currentItem());
  if (i < 0 || i >= EventCount() || !Event(i).ReminderAllowed())
    return;
  TSignalItemSettings& e = Event(i);
  TdlgSignalReminder dlg(this);
  dlg.EventName()->setText(e.Description() + QLatin1Char(':'));
  dlg.Frame()->Init(e);
  // A handler set in OnShowDialogModal stands in for exec and supplies the result.
  const int result = OnShowDialogModal ? OnShowDialogModal(&dlg) : dlg.exec();
  if (result == QDialog::Accepted) {
    // Save changes the event itself, and the refill shows its new repeat text. The refill deletes
    // the old rows, so the current one is chosen again by its index.
    dlg.Frame()->Save(e);
    FillEvents();
    vtEvents->setCurrentItem(vtEvents->topLevelItem(i));
  }
}
