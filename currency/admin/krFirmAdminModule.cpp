#include "krFirmAdminModule.h"

#include "cuAdminActionNames.h"
#include "cuAdminBatch.h"
#include "krAccessManager.h"
#include "krActions.h"
#include "krBaseMainForm.h"
#include "krClassRegistry.h"
#include "krQorConsts.h"
#include "krTranslateConst.h"
#include "krUserPwdDialog.h"
#include "krUserTradeSuspDialog.h"

#include <algorithm>
#include <iterator>

TmdlFirmAdmin* mdlFirmAdmin = nullptr;

namespace {

// The dialogs the module's actions open by class name; the manager's password change is a row of the
// administrator's.
const TClassTable& FirmAdminDialogs()
{
  static const TClassTable table = TClassTable()
                                       .Row<TdlgUserPwd>(QStringLiteral("TdlgSetUserPassword"),
                                                         TUserPwdRow{"dlgSetUserPassword", "SET_USER_PASSWORD", true})
                                       .Class<TdlgUserTradeSusp>();
  return table;
}

const QStringList kUserViews = {QStringLiteral("Users"), QStringLiteral("FirmUsers"), QStringLiteral("RiskUsers"),
                                QStringLiteral("RiskFirmUsers")};

}  // namespace

TmdlFirmAdmin::TmdlFirmAdmin(QObject* owner)
    : TmdlFormModule(owner, mdlFirmAdmin, QStringLiteral("mdlFirmAdmin"), QStringLiteral(":/forms/mdlFirmAdmin.xml"))
{
  sUserTradeSuspWd = TranslateConst(QStringLiteral("UserTradeSuspWd"));
}

void TmdlFirmAdmin::Localize()
{
  sUserTradeSuspWd = TranslateConst(QStringLiteral("UserTradeSuspWd"));
  TmdlFormModule::Localize();
}

namespace {

// The actions whose transactions go to the session's market unless the row names one.
const QLatin1String kFirmAdminMarketActions[] = {AdminAction::UserTradeSuspend, AdminAction::UserTradeUnsuspend,
                                                 AdminAction::UserTradeSusp};

}  // namespace

void TmdlFirmAdmin::HandleBroadcast(TBroadcast& broadcast)
{
  TmdlTEBaseActions::HandleBroadcast(broadcast);
  switch (broadcast.Kind()) {
  case bkStart:
    FirmAdminDialogs().Register();
    for (QLatin1String n : kFirmAdminMarketActions)
      SetActionDefaultMarket(FindAction(n));
    break;
  case bkConnected:
    // Their default market is the session's: the first MARKETS row.
    if (std::any_of(std::begin(kFirmAdminMarketActions), std::end(kFirmAdminMarketActions), [this](QLatin1String n) {
          TKelContextAction* a = FindAction(n);
          return a && a->IsAvailable();
        }))
      LoadSessionMarkets(DovrManager());
    break;
  case bkEnd:
    FirmAdminDialogs().Unregister();
    break;
  case bkDataHandlers: {
    TAccessManager& am = AccessManager();
    for (QLatin1String n :
         {AdminAction::UserLogoff, AdminAction::RiskUserLogoff, AdminAction::SetUserPassword,
          AdminAction::UserTradeSuspend, AdminAction::UserTradeUnsuspend, AdminAction::ForcePwdChange})
      if (TKelContextAction* a = FindAction(n))
        am.CheckActionPresence(a, true);
    // The combined dialog is offered where the separate suspension is not.
    TKelContextAction* suspend = FindAction(AdminAction::UserTradeSuspend);
    if (TKelContextAction* a = FindAction(AdminAction::UserTradeSusp))
      am.CheckActionPresence(a, !suspend || suspend->PresenceMark() != pmPresent);
    break;
  }
  default:
    break;
  }
}

void TmdlFirmAdmin::UserTradeSuspendUpdate(TKelContextAction* sender)
{
  IKelContext* b = TfmBaseMain::MainActiveBrowser();
  sender->setEnabled(b && MatchSource(b, kUserViews) && MultiRecOpEnabled(b, true));
}

void TmdlFirmAdmin::UserTradeSuspendExecute(TKelContextAction* sender, IKelContext*)
{
  auto* action = qobject_cast<TKelExecuteAction*>(sender);
  IKelContext* b = TfmBaseMain::MainActiveBrowser();
  if (!action || !b)
    return;
  // The user's picks are the checked users and the focused one.
  const QList<TKelRowHandle> rows = MarkFocusedRow(b);
  if (rows.isEmpty())
    return;
  const bool suspend = action->Transaction() == QLatin1String("USER_TRADE_SUSP");
  bool withdraw = false;
  if (!ConfirmRows(action, int(rows.size()), nullptr, suspend ? sUserTradeSuspWd : QString(),
                   suspend ? &withdraw : nullptr))
    return;
  TKelParams tmpl = action->Params();
  // Each row's transaction goes to the action's market unless the row names one.
  if (!action->DefaultMarket().isEmpty() && !tmpl.Exists(QStringLiteral("MARKETID")))
    tmpl.Put(QStringLiteral("MARKETID"), action->DefaultMarket(), false);
  if (suspend)
    tmpl.Put(QStringLiteral("WITHDRAW"), YesNo(withdraw));
  SendForRows(this, DovrManager(), action->Transaction(), tmpl, rows);
}
