#pragma once

// The transfer order to a trading member: the target account may belong to
// another member clearing through the own firm.

#include "cuTransferDialog.h"

class TdlgTransTransferComplex : public TdlgTransTransfer
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransTransferComplex(QObject* owner = nullptr);

protected:
  TfrmTransElemTrdAccFirm* CreateTrdAccFirmFrame() override;
  int TargetTrdAccLevel() const override;
};
