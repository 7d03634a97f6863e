#pragma once

#include "krSuspUnsuspDialog.h"

class TfrmTransElemEdit;

// A settlement account's suspension; the first tab offered is the one that changes its status.
class TdlgBankAccSusp : public TdlgBaseTESuspUnsusp
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgBankAccSusp(QObject* owner = nullptr);
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  TfrmTransElemEdit* edBankAccID = nullptr;

protected:
  void FormCreate() override;
};
