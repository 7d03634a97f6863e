#pragma once

#include "krBaseTransaction.h"

class QCheckBox;
class TfrmTransElemFirmTrdAcc;

// Whether the trading system checks the holdings of a trading account's sales.
class TdlgTransTrdAccCheckHoldings : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransTrdAccCheckHoldings(QObject* owner = nullptr);
  QString DefaultTransName() const override { return QStringLiteral("SET_TRDACC_CHECK_HOLDINGS"); }
  void GatherParams(TKelParams& params) override;
  TfrmTransElemFirmTrdAcc* frmTrdAcc = nullptr;
  QCheckBox* CheckHoldings = nullptr;

protected:
  void FormCreate() override;
};
