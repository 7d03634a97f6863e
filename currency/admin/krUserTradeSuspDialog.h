#pragma once

#include "krSuspUnsuspDialog.h"

class QCheckBox;
class TfrmTransElemId;

// A user's trading suspension, the active orders and deals withdrawn on request.
class TdlgUserTradeSusp : public TdlgBaseTESuspUnsusp
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgUserTradeSusp(QObject* owner = nullptr);
  void GatherParams(TKelParams& params) override;
  void SuspUnsuspChange() override;
  TfrmTransElemId* frmId = nullptr;
  QCheckBox* WdOrders = nullptr;

protected:
  void FormCreate() override;
};
