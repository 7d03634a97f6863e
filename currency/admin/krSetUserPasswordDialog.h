#pragma once

#include "krUserPwdDialog.h"

// The firm manager's change of a user's password.
class TdlgSetUserPassword : public TdlgUserPwd
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgSetUserPassword(QObject* owner = nullptr);
  QString DefaultTransName() const override { return QStringLiteral("SET_USER_PASSWORD"); }

protected:
  void FormCreate() override;
};
