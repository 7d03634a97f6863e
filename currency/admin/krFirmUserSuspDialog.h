#pragma once

#include "krSuspUnsuspDialog.h"

class TfrmTransElemId;
class TfrmTransElemIdMBISec;

// A firm's or a user's suspension on a market, board, instrument or security (empty: all of them).
class TdlgFirmUserSusp : public TdlgBaseTESuspUnsusp
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgFirmUserSusp(QObject* owner = nullptr);
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  TfrmTransElemIdMBISec* frmSec = nullptr;
  TfrmTransElemId* frmId = nullptr;  // the same frame

protected:
  void FormCreate() override;

private:
  void ChooseMode();
};
