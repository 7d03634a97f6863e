#pragma once

#include "krSuspUnsuspDialog.h"

// A firm's trading account: suspended or unsuspended, the first tab the one that changes its status.
class TdlgTrdAccSusp : public TdlgBaseTESuspUnsusp
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTrdAccSusp(QObject* owner = nullptr);
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;

protected:
  void FormCreate() override;
};
