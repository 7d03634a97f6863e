#pragma once

// The risk-transfer dialog: a position moves from an own trading account to
// a trading account of another firm, typed by hand.

#include "cuMarkedBuySellDialog.h"

class QGroupBox;
class QLineEdit;
class TfrmTransElemCpFirm;
class TfrmTransElemEdit;
class TfrmTransElemQtyA;
class TfrmTransElemSec;
class TfrmTransElemTrdAccGroup;

class TdlgTransRiskTransfer : public TdlgMarkedBuySell
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransRiskTransfer(QObject* owner = nullptr);

  TfrmTransElemSec* frmSec = nullptr;
  TfrmTransElemQtyA* frmQty = nullptr;
  TfrmTransElemTrdAccGroup* frmSource = nullptr;
  QGroupBox* frmTarget = nullptr;
  TfrmTransElemEdit* frmCpTrdAcc = nullptr;
  QLineEdit* edCpTrdAcc = nullptr;
  TfrmTransElemCpFirm* frmCpFirm = nullptr;

  void Localize();
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;
  QString ConfirmPrompt() const override;
  void IndicateBuySell() override;

protected:
  void FormCreate() override;

private:
  QString fSellPrompt;
  QString fBuyPrompt;
};
