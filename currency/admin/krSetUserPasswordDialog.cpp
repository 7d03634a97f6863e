/*
 * Reuses the base password dialog for the SET_USER_PASSWORD transaction and has it close after a
 * success.
 */
#include "krSetUserPasswordDialog.h"

#include "krUserPwdDialog.h"

#include <QLineEdit>

TdlgSetUserPassword::TdlgSetUserPassword(QObject* owner) : TdlgUserPwd(owner)
{
  setObjectName(QStringLiteral("dlgSetUserPassword"));
}

void TdlgSetUserPassword::FormCreate()
{
  TdlgUserPwd::FormCreate();
  SetCloseOnSuccess(true);
}
