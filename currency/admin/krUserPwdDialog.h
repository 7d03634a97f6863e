#pragma once

#include "krBaseTransaction.h"

class QLineEdit;

// A user's new password, typed twice, masked; sent only when both agree and are not empty.
class TdlgUserPwd : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgUserPwd(QObject* owner = nullptr);
  QString DefaultTransName() const override { return QStringLiteral("OPR_USER_PASSWORD"); }
  bool InputAccepted() const override;
  void GatherParams(TKelParams& params) override;
  void OnTransactionExecuted(QObject* sender, TVexalJob* job) override;
  QLineEdit* edPassword = nullptr;
  QLineEdit* edConfirm = nullptr;

protected:
  void FormCreate() override;
};
