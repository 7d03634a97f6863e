/*
 * Joins a trading account frame to the generic flag dialog; frmTrdAcc is null until FormCreate
 * adds the frame.
 */
#pragma once

#include "krSetFlagDialog.h"

class TfrmTransElemFirmTrdAcc;

class TdlgTrdAccFullCovered : public TdlgTransSetFlag
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTrdAccFullCovered(QObject* owner = nullptr);
  void GatherParams(TKelParams& params) override;
  TfrmTransElemFirmTrdAcc* frmTrdAcc = nullptr;

protected:
  void FormCreate() override;
};
