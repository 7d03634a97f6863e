/*
 * Connects the administrator's actions with their dialogs, access rights, default markets and the
 * rows they apply to. Broadcasts drive the set-up: dialogs are registered at start, the table of
 * limits in force is built once a store exists, and the presence of actions is settled from the
 * user's access flags. After that the Update handlers enable or disable an action by looking at
 * the main window's active browser. The execute handler takes the rows from that same browser,
 * asks for confirmation and sends one batch. The limits table lives no longer than the connection,
 * while the dialog registrations last from start to end.
 */
#include "krAdministrationModule.h"

#include "cuAdminActionNames.h"
#include "cuAdminBatch.h"
#include "krAccessManager.h"
#include "krActions.h"
#include "krBankAccSuspDialog.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krBoardSuspDialog.h"
#include "krClassRegistry.h"
#include "krDovrManager.h"
#include "krEnableSetLimitDialog.h"
#include "krFirmUserPermsDialog.h"
#include "krFirmUserSuspDialog.h"
#include "krFrameworkServices.h"
#include "krIpAddrDialog.h"
#include "krOprLoadPosnDialog.h"
#include "krRelations.h"
#include "krSecBlockDialog.h"
#include "krSecSuspDialog.h"
#include "krSetBankaccFCLimitDialog.h"
#include "krSetFirmLimitExternalDialog.h"
#include "krSetHoldFCLimitDialog.h"
#include "krSetHoldLimitsDialog.h"
#include "krSettings.h"
#include "krTrdAccCheckHoldingsDialog.h"
#include "krTrdAccOrderTypeDialog.h"
#include "krTrdAccSuspDialog.h"
#include "krUserPwdDialog.h"

#include <algorithm>
#include <iterator>

TmdlAdministration* mdlAdministration = nullptr;

namespace {

// Both the risk-check and the defaulter handlers match the active view against this list, so a
// name added here enables both groups of actions on that view.
const QStringList kBankAccViews = {QStringLiteral("BankAcc"), QStringLiteral("FirmBankAcc")};

// The dialogs the module's actions open by class name. The external and internal limits of a kind are one
// class each, told apart by the row.
const TClassTable& AdminDialogs()
{
  // These name the bool passed with each limit row, so that two registered names can share one
  // class: the name ending in 1 gets true (external), the one ending in 2 gets false (internal).
  constexpr bool kExternal = true;
  constexpr bool kInternal = false;
  // Built once, at the first call, and kept for the program's life, so Register and Unregister
  // work on the same set of rows.
  static const TClassTable table =
      TClassTable()
          .Class<TdlgBankAccSusp>()
          .Class<TdlgSecSusp>()
          .Class<TdlgSecBlock>()
          .Class<TdlgBoardSusp>()
          .Class<TdlgTrdAccSusp>()
          .Class<TdlgFirmUserSusp>()
          .Class<TdlgUserPwd>()
          .Class<TdlgTransEnableSetLimit>()
          .Class<TdlgTransTrdAccCheckHoldings>()
          .Class<TdlgFirmUserPerms>()
          .Row<TdlgTransSetBankaccFCLimit>(QStringLiteral("TdlgTransSetBankaccFCLimit1"), kExternal)
          .Row<TdlgTransSetBankaccFCLimit>(QStringLiteral("TdlgTransSetBankaccFCLimit2"), kInternal)
          .Row<TdlgTransSetHoldFCLimit>(QStringLiteral("TdlgTransSetHoldFCLimit1"), kExternal)
          .Row<TdlgTransSetHoldFCLimit>(QStringLiteral("TdlgTransSetHoldFCLimit2"), kInternal)
          .Class<TdlgTransSetHoldLimits>()
          .Class<TdlgTransOprLoadPosn>()
          .Class<TdlgTransSetFirmLimitExternal>()
          .Class<TdlgTrdAccOrderType>()
          .Class<TdlgIpAddr>();
  return table;
}

// The money-limit switch stays open beside the window.
const QStringList kAdminNonModal = {QStringLiteral("TdlgTransEnableSetLimit")};

// Both branches must cover the same table and the same non-modal list; a dialog set added to one
// branch only would stay registered after the end or be removed without having been registered.
void RegisterDialogs(bool on)
{
  if (on) {
    AdminDialogs().Register();
    TdlgBaseTransaction::RegisterNonModalDialogs(kAdminNonModal);
  } else {
    AdminDialogs().Unregister();
    TdlgBaseTransaction::UnregisterNonModalDialogs(kAdminNonModal);
  }
}

}  // namespace

// ---- The module -----------------------------------------------------------------------------------------------

TmdlAdministration::TmdlAdministration(QObject* owner)
    : TmdlFormModule(owner, mdlAdministration, QStringLiteral("mdlAdministration"),
                     QStringLiteral(":/forms/mdlAdministration.xml"))
{
}

TmdlAdministration::~TmdlAdministration() = default;

namespace {

// The row actions whose transactions go to the session's market unless the row names one.
const QLatin1String kAdminMarketActions[] = {
    AdminAction::AdminBankAccSusp,    AdminAction::AdminSecSusp,         AdminAction::AdminSecBlock,
    AdminAction::AdminSecNormal,      AdminAction::AdminSecClose,        AdminAction::AdminCancelTrade,
    AdminAction::AdminCancelTransfer, AdminAction::AdminBoardSusp,       AdminAction::AdminFirmSusp,
    AdminAction::AdminUserSusp,       AdminAction::AdminFirmPerms,       AdminAction::AdminUserPerms,
    AdminAction::AdminTrdAccSusp,     AdminAction::AdminTrdAccOrderType, AdminAction::AdminFirmLimitExt,
    AdminAction::AdminOprLoadPosn,    AdminAction::AdminUserPwd,         AdminAction::AdminFirmIpAddr,
    AdminAction::AdminUserIpAddr};

}  // namespace

// Turns the application's life cycle into the module's own steps. Kinds not listed here get only
// the base class's handling, which runs first for every kind.
void TmdlAdministration::HandleBroadcast(TBroadcast& broadcast)
{
  TmdlTEBaseActions::HandleBroadcast(broadcast);
  switch (broadcast.Kind()) {
  case bkStart:
    RegisterDialogs(true);
    // The cast skips a name whose action is absent or is not a browse action, so only real views
    // are handed to the RTDE module.
    for (QLatin1String n : {AdminAction::BankaccFCLimits, AdminAction::StopList})
      if (auto* view = qobject_cast<TKelBrowseAction*>(FindAction(n)))
        mdlRTDE()->AddRTDEActions({view});
    for (QLatin1String n : kAdminMarketActions)
      SetActionDefaultMarket(FindAction(n));
    break;
  // The markets are loaded only if at least one of the listed actions exists and is available;
  // any_of stops at the first such action. A user with none of them causes no load here.
  case bkConnected:
    // Their default market is the session's: the first MARKETS row.
    if (std::any_of(std::begin(kAdminMarketActions), std::end(kAdminMarketActions), [this](QLatin1String n) {
          TKelContextAction* a = FindAction(n);
          return a && a->IsAvailable();
        }))
      LoadSessionMarkets(DovrManager());
    break;
  // The table is dropped here as well as on disconnect, since it was built on the data manager;
  // resetting an already empty pointer does nothing.
  case bkEnd:
    fBankaccFCLimitsTable.reset();
    RegisterDialogs(false);
    break;
  case bkDisconnected:
    fBankaccFCLimitsTable.reset();
    break;
  // The old table goes first, so none built for an earlier store survives even when there is no
  // manager now. Initialize has to come before ComputeLimitsInForce, which works on the table it
  // prepares.
  case bkStoreCreated:
    fBankaccFCLimitsTable.reset();
    if (DovrManager()) {
      fBankaccFCLimitsTable = std::make_unique<TBankaccFCLimitsTable>(DovrManager());
      fBankaccFCLimitsTable->Initialize();
      fBankaccFCLimitsTable->ComputeLimitsInForce();
    }
    break;
  case bkDataHandlers:
    CheckActionsPresence();
    break;
  // Links the views to their masters: the limits and the stop list follow the broadcast's master
  // by FIRMID, and the limits also follow a bank account by BANKACCID. A broadcast of another
  // class, or one without a master peer, skips the first link but still gets the second.
  case bkRelations:
    if (auto* b = dynamic_cast<TRelationsBroadcast*>(&broadcast); b && b->MasterPeer())
      for (QLatin1String n : {AdminAction::BankaccFCLimits, AdminAction::StopList})
        b->MasterPeer()->Add(n, QStringLiteral("FIRMID"), 0, 0x0005, 0);
    if (TMasterPeer* bankAcc =
            TRelationsManager::Instance().RegisterMaster(QStringLiteral("BankAcc"), QStringLiteral("BANKACCID")))
      bankAcc->Add(AdminAction::BankaccFCLimits, QStringLiteral("BANKACCID"), 0, 0x0001, 0);
    break;
  default:
    break;
  }
}

// Decides which actions the user is offered, from the access flags as they stand at the time of
// the call. It runs on the data handlers' broadcast, and a later change of flags has no effect
// until it runs again.
void TmdlAdministration::CheckActionsPresence()
{
  TAccessManager& am = AccessManager();
  const quint32 flags = am.Flags();
  // Applies one verdict to a group of actions. Names without an action are passed over.
  auto presence = [&](std::initializer_list<QLatin1String> names, bool allowed) {
    for (QLatin1String n : names)
      if (TKelContextAction* a = FindAction(n))
        am.CheckActionPresence(a, allowed);
  };
  presence({AdminAction::BankaccFCLimits, AdminAction::StopList, AdminAction::SetBankaccFCLimit1,
            AdminAction::SetBankaccFCLimit2, AdminAction::SetHoldFCLimit1, AdminAction::SetHoldFCLimit2,
            AdminAction::SetHoldLimits, AdminAction::EnableSetLimit},
           true);
  presence({AdminAction::SetBankAccRmCheck, AdminAction::ResetBankAccRmCheck}, (flags & 0x100) != 0);
  presence({AdminAction::CheckSingleLimit}, true);
  // Either bit of the mask is enough: flags of 0x8 alone give a nonzero result, and so do flags of
  // 0x800000 alone. The defaulter group below tests its two bits the same way.
  presence({AdminAction::SetTrdAccCheckHoldings}, (flags & 0x800008) != 0);
  presence({AdminAction::AdminSetDefaulter, AdminAction::AdminResetDefaulter, AdminAction::AdminAllowDefaultProc,
            AdminAction::AdminDisableDefaultProc},
           (flags & 0x800100) != 0);
  // Early settlement and the accounts' trading close are never offered.
  presence({AdminAction::AdminSetEarlySettle, AdminAction::AdminResetEarlySettle, AdminAction::AdminSetTradingClose,
            AdminAction::AdminResetTradingClose},
           false);
  presence({AdminAction::AdminBankAccSusp, AdminAction::AdminSecSusp, AdminAction::AdminSecBlock,
            AdminAction::AdminSecNormal, AdminAction::AdminSecClose, AdminAction::AdminCancelTrade,
            AdminAction::AdminCancelTransfer, AdminAction::AdminRiskUserLogoff, AdminAction::AdminBoardSusp,
            AdminAction::AdminFirmSusp, AdminAction::AdminUserSusp, AdminAction::AdminFirmPerms,
            AdminAction::AdminUserPerms, AdminAction::AdminTrdAccSusp, AdminAction::AdminTrdAccOrderType,
            AdminAction::AdminForcePwdChange},
           true);
  // The firm-limit right: market type 8 known, the clearing administrator needs none of its flags.
  bool firmLimit = false;
  // The first matching case decides alone. With the layer option on, bit 0x800000 is required.
  // With market type 8 known (bit 0x100), only a ClearAdmin holding one of the masked bits is
  // refused. Otherwise either of two bits refuses anyone. For example, flags of 0x100 refuse a
  // ClearAdmin in the second case but allow other users, while in the third case they refuse
  // everybody.
  if (TDovrManager::LayerOptions().SetLimitsForCLEARINGSUPV)
    firmLimit = (flags & 0x800000) != 0;
  else if (KnownMarketTypes & 0x100)
    firmLimit = !(am.AmI(QStringLiteral("ClearAdmin")) && (flags & 0x10000101) != 0);
  else
    firmLimit = (flags & 0x10000100) == 0;
  presence({AdminAction::AdminFirmLimitExt, AdminAction::AdminOprLoadPosn}, firmLimit);
  presence({AdminAction::AdminUserPwd, AdminAction::AdminUserLogoff, AdminAction::AdminFirmIpAddr,
            AdminAction::AdminUserIpAddr},
           true);
}

// Works on the current row alone or on a marked set; the multi-row way counts only when something
// is marked.
void TmdlAdministration::SetBankAccRmCheckUpdate(TKelContextAction* sender)
{
  IKelContext* b = TfmBaseMain::MainActiveBrowser();
  sender->setEnabled(b && MatchSource(b, kBankAccViews) &&
                     (SingleRecOpEnabled(b, true) || (MultiRecOpEnabled(b, true) && b->MarkedCount() > 0)));
}

// Unlike the risk check, a current row is not enough: at least one row must be marked.
void TmdlAdministration::AdminSetDefaulterUpdate(TKelContextAction* sender)
{
  IKelContext* b = TfmBaseMain::MainActiveBrowser();
  sender->setEnabled(b && MatchSource(b, kBankAccViews) && MultiRecOpEnabled(b, true) && b->MarkedCount() > 0);
}

void TmdlAdministration::AdminSecOperationUpdate(TKelContextAction* sender)
{
  TfmBaseMain* main = TfmBaseMain::MainForm();
  IKelContext* b = TfmBaseMain::MainActiveBrowser();
  // A securities row: the view shows securities and its row names a known one.
  sender->setEnabled(main && b && main->ShowsSecurityRow(b));
}

// Enabled on a trading account row whose FIRSTLEVEL is exactly N. The field is read before the
// view is checked, which is harmless because a null browser gives a null value and the final
// condition tests the browser first.
void TmdlAdministration::SetTrdAccCheckHoldingsUpdate(TKelContextAction* sender)
{
  IKelContext* b = TfmBaseMain::MainActiveBrowser();
  bool found = false;
  const QVariant first = b ? b->FieldValue(QStringLiteral("FIRSTLEVEL"), &found) : QVariant();
  // A first-level account's check is the clearing's own; an absent flag reads 'N'.
  const QString level = found && !first.isNull() ? first.toString() : QStringLiteral("N");
  sender->setEnabled(b && b->HasRecord() && MatchSource(b, {QStringLiteral("TrdAcc"), QStringLiteral("FirmTrdAcc")}) &&
                     level == QLatin1String("N"));
}

// Tells whether the row's firm has neither of the two special type bits. TYPE is taken from the
// view's own row if it has that column, otherwise looked up in FIRMS by FIRMID. Without a record,
// a FIRMID or the FIRMS table the answer is false.
bool TmdlAdministration::OrdinaryFirm(const IKelContext* view)
{
  if (!view || !view->HasRecord())
    return false;
  // FIRMS.TYPE: 128 the exchange and the clearing houses, 64 the central bank.
  constexpr qlonglong kNotOrdinary = 128 | 64;
  bool found = false;
  QVariant type = view->FieldValue(QStringLiteral("TYPE"), &found);
  // The test is whether the column exists, not whether it holds a value: a TYPE that is present
  // but null is not looked up and reads as 0.
  if (!found) {
    const QVariant firm = view->FieldValue(QStringLiteral("FIRMID"), &found);
    TfmBaseMain* main = TfmBaseMain::MainForm();
    TKelTable* firms =
        main && main->GetMainStore() ? main->GetMainStore()->FindTable(QStringLiteral("FIRMS")) : nullptr;
    if (!found || !firms)
      return false;
    // Identifiers are compared as text. The scan has no early exit, so it costs a pass over the
    // whole table at each update of the action.
    firms->ForEachRow([&](const TKelRecord& r) {
      if (r.AsString(QStringLiteral("FIRMID")) == firm.toString())
        type = r.Value(QStringLiteral("TYPE"));
    });
  }
  // TYPE is a bit mask and the combined test value is 192. A TYPE of 130 keeps bit 128 and is
  // refused; a TYPE of 3 leaves 0 and passes.
  return (type.toLongLong() & kNotOrdinary) == 0;
}

void TmdlAdministration::AdminFirmIpAddrUpdate(TKelContextAction* sender)
{
  IKelContext* b = TfmBaseMain::MainActiveBrowser();
  sender->setEnabled(b && MatchSource(b, {QStringLiteral("Firms"), QStringLiteral("RiskFirms")}) && OrdinaryFirm(b));
}

namespace {

// 0: no money position row; 1: the position load applies; 2: the external limit does.
int FirmLimitAction(IKelContext* context)
{
  // Needs a real browse frame, not just a context, because the table and the configured fields are
  // read below. The name comparison returns nonzero when the names differ, so any table but
  // POSITIONS ends here.
  auto* b = dynamic_cast<TfrBaseBrowse*>(context);
  if (!b || !b->HasRecord() || !b->Table() ||
      b->Table()->Name().compare(QLatin1String("POSITIONS"), Qt::CaseInsensitive))
    return 0;
  const QString upper = QStringLiteral("EFFUPPERLIMIT");
  bool shown = false;
  for (const QString& f : b->Config().Fields)
    shown = shown || f.compare(upper, Qt::CaseInsensitive) == 0;
  // True when the table has the column but the view does not list it among its fields.
  const bool load = b->Table()->ColumnIndex(upper) >= 0 && !shown;
  // The load is chosen only for a hidden column with the layer option on. A view that shows the
  // column gives 2 even with the option on, and so does a table without the column. The two
  // handlers below test for different results, so they never enable both actions on one row.
  return load && TDovrManager::LayerOptions().SetLimitsViaOprLoadPosn ? 1 : 2;
}

}  // namespace

void TmdlAdministration::AdminFirmLimitExtUpdate(TKelContextAction* sender)
{
  sender->setEnabled(FirmLimitAction(TfmBaseMain::MainActiveBrowser()) == 2);
}

void TmdlAdministration::AdminOprLoadPosnUpdate(TKelContextAction* sender)
{
  sender->setEnabled(FirmLimitAction(TfmBaseMain::MainActiveBrowser()) == 1);
}

// Sends the action's own transaction and parameters for the chosen rows; nothing here depends on
// which transaction it is. It stops silently if the sender is not an execute action, no browser is
// active, no rows are chosen or the user declines.
void TmdlAdministration::AdminSetDefaulterExecute(TKelContextAction* sender, IKelContext* context)
{
  auto* action = qobject_cast<TKelExecuteAction*>(sender);
  IKelContext* b = TfmBaseMain::MainActiveBrowser();
  if (!action || !b)
    return;
  // The rows are collected before the question is asked, so the number the user confirms is the
  // number sent, even if the marks change meanwhile.
  const QList<TKelRowHandle> rows = OperationRows(b);
  if (rows.isEmpty())
    return;
  // The passed context only supplies parameters for the confirmation and may be null; the rows
  // come from the active browser.
  if (!ConfirmRows(action, int(rows.size()), context ? context->Params() : nullptr))
    return;
  SendForRows(this, DovrManager(), action->Transaction(), action->Params(), rows);
}
