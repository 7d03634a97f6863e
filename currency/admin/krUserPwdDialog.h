#pragma once

#include "krBaseTransaction.h"

class QLineEdit;

// What one password dialog is: its object name, its transaction, and whether it closes once the password is
// changed.
struct TUserPwdRow
{
  const char* objectName;
  const char* transaction;
  bool closeOnSuccess;
};

// A user's new password, typed twice, masked; sent only when both agree and are not empty. The administrator's
// (OPR_USER_PASSWORD, stays open) is this class; the firm manager's (SET_USER_PASSWORD, closes on success) is
// its row "TdlgSetUserPassword" in the firm administration module's table.
class TdlgUserPwd : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgUserPwd(QObject* owner = nullptr);
  TdlgUserPwd(QObject* owner, const TUserPwdRow& row);
  QString DefaultTransName() const override { return QLatin1String(fRow.transaction); }
  bool InputAccepted() const override;
  void GatherParams(TKelParams& params) override;
  void OnTransactionExecuted(QObject* sender, TVexalJob* job) override;
  QLineEdit* edPassword = nullptr;
  QLineEdit* edConfirm = nullptr;

protected:
  void FormCreate() override;

private:
  TUserPwdRow fRow;
};
