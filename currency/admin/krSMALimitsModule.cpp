/*
 * Connects the sponsored-access limits editor to the application. Unit start-up lists its class
 * name as non-modal, the start broadcast registers the class itself, and the data-handlers
 * broadcast sets the action's access from what the session offers. When the action runs, its own
 * parameters are merged with the context's and handed to the main form, which opens the dialog by
 * class name.
 */
#include "krSMALimitsModule.h"

#include "cuAdminActionNames.h"
#include "krAccessManager.h"
#include "krActions.h"
#include "krBaseMainForm.h"
#include "krBaseTransaction.h"
#include "krClassRegistry.h"
#include "krSMALimitsDialog.h"
#include "krTranslateConst.h"

TmdlSMALimits* mdlSMALimits = nullptr;

namespace {

const TClassTable& SMALimitsDialogs()
{
  // Built on the first call and kept, so bkStart and bkEnd register and unregister the same table.
  static const TClassTable table = TClassTable().Class<TdlgTransSMALimits>();
  return table;
}

// The editor stays open beside the main window, one copy at a time.
const QStringList kSMANonModal = {QStringLiteral("TdlgTransSMALimits")};

}  // namespace

namespace krSMALimitsModule {
void Initialization() { TdlgBaseTransaction::RegisterNonModalDialogs(kSMANonModal); }
void Finalization() { TdlgBaseTransaction::UnregisterNonModalDialogs(kSMANonModal); }
}  // namespace krSMALimitsModule

TmdlSMALimits::TmdlSMALimits(QObject* owner)
    : TmdlFormModule(owner, mdlSMALimits, QStringLiteral("mdlSMALimits"), QStringLiteral(":/forms/mdlSMALimits.xml"))
{
}

void TmdlSMALimits::HandleBroadcast(TBroadcast& broadcast)
{
  TmdlTEBaseActions::HandleBroadcast(broadcast);
  switch (broadcast.Kind()) {
  case bkStart:
    SMALimitsDialogs().Register();
    break;
  case bkEnd:
    SMALimitsDialogs().Unregister();
    TdlgTransSMALimits::ClearLastChoice();
    break;
  case bkDataHandlers:
    if (TKelContextAction* a = FindAction(AdminAction::SMALimits))
      AccessManager().UpdateAccessible(a, TdlgTransSMALimits::Available());
    break;
  default:
    break;
  }
}

void TmdlSMALimits::SMALimitsExecute(TKelContextAction* sender, IKelContext* context)
{
  TfmBaseMain* main = TfmBaseMain::MainForm();
  if (!main)
    return;
  TKelParams params;
  if (sender)
    params = sender->Params();
  // Must come before the USERID check: the context may resolve a placeholder such as "%USERID",
  // which an earlier check would delete.
  main->MergeParams(params, context);
  // A USERID the context does not resolve ("%USERID" left as typed, or none) is no user.
  if (params.AsString(QStringLiteral("USERID")).startsWith(QLatin1Char('%')) ||
      params.AsString(QStringLiteral("USERID")).isEmpty())
    params.Delete(QStringLiteral("USERID"));
  main->ShowDialog(QStringLiteral("TdlgTransSMALimits"), params, 0);
}
