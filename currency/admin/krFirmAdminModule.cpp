#include "krFirmAdminModule.h"
#include "krQorConsts.h"

#include "cuAdminBatch.h"
#include "cuAdminDialogs.h"
#include "krAccessManager.h"
#include "krActions.h"
#include "krBaseMainForm.h"
#include "krTranslateConst.h"

TmdlFirmAdmin* mdlFirmAdmin = nullptr;

namespace {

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

void TmdlFirmAdmin::HandleBroadcast(TBroadcast& broadcast)
{
  TmdlTEBaseActions::HandleBroadcast(broadcast);
  switch (broadcast.Kind()) {
  case bkStart:
    RegisterFirmAdminDialogs();
    break;
  case bkEnd:
    UnregisterFirmAdminDialogs();
    break;
  case bkDataHandlers: {
    TAccessManager& am = AccessManager();
    for (const char* n : {"UserLogoff", "RiskUserLogoff", "SetUserPassword", "UserTradeSuspend", "UserTradeUnsuspend",
                          "ForcePwdChange"})
      if (TKelContextAction* a = FindAction(QLatin1String(n)))
        am.CheckActionPresence(a, true);
    // The combined dialog is offered where the separate suspension is not.
    TKelContextAction* suspend = FindAction(QStringLiteral("UserTradeSuspend"));
    if (TKelContextAction* a = FindAction(QStringLiteral("UserTradeSusp")))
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
  const QList<TKelRowHandle> rows = OperationRows(b);
  if (rows.isEmpty())
    return;
  const bool suspend = action->Transaction() == QLatin1String("USER_TRADE_SUSP");
  bool withdraw = false;
  if (!ConfirmRows(action, int(rows.size()), nullptr, suspend ? sUserTradeSuspWd : QString(),
                   suspend ? &withdraw : nullptr))
    return;
  TKelParams tmpl = action->Params();
  if (suspend)
    tmpl.Put(QStringLiteral("WITHDRAW"), YesNo(withdraw));
  SendForRows(this, DovrManager(), action->Transaction(), tmpl, rows);
}
