#pragma once

#include "krSuspUnsuspDialog.h"

class TfrmTransElemId;

// Disabling (YESNO 'N', first tab) or enabling ('Y') a user's money-limit operations.
class TdlgTransEnableSetLimit : public TdlgBaseTESuspUnsusp
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransEnableSetLimit(QObject* owner = nullptr);
  void GatherParams(TKelParams& params) override;
  TfrmTransElemId* frmId = nullptr;

protected:
  void FormCreate() override;
};
