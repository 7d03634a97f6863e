/*
 * Tidies order parameters: deletes blank values and sets the trader according to the user's access
 * rights.
 */
#include "krPrepareParams.h"

#include "krAccessManager.h"
#include "krDovrManager.h"

void PrepareClientCode(TKelParams& params)
{
  // An absent parameter is not added. " A1 " is stored back as "A1"; a code of blanks only is
  // deleted.
  TKelParam* p = params.Find(QStringLiteral("CLIENTCODE"));
  if (!p)
    return;
  const QString code = p->AsString().trimmed();
  if (code.isEmpty())
    params.Delete(QStringLiteral("CLIENTCODE"));
  else
    p->SetValue(code);
}

void PrepareTraderWithdrawParams(TKelParams& params, const QString& paramName)
{
  if (AccessManager().MemberOf(QStringLiteral("WdAllTeOrders"))) {
    if (params.Exists(paramName) && params.AsString(paramName).trimmed().isEmpty())
      params.Delete(paramName);
    return;
  }
  TDovrManager* m = TDovrManager::Instance();
  params.Put(paramName, m ? m->GetUserID() : QString(), false);
}
