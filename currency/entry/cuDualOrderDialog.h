/*
 * Declares a dialog that enters a buy and a sell order together: hidden and value frames are held
 * once per side, the other three frames once for both.
 */
#pragma once

#include "cuDualBaseDialog.h"

// The pair of orders.
class TdlgDualOrder : public TdlgDualBase
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgDualOrder(QObject* owner = nullptr);
  // Static, so cuEntry can register both functions with the class and they need no dialog
  // instance.
  static QString ClassConfirmPrompt(const TKelParams& params);
  static void BeforeExecute(TKelParams& params);

  TfrmTransElemHidden* frmHiddenBuy = nullptr;
  TfrmTransElemHidden* frmHiddenSell = nullptr;
  TfrmTransElemValue* frmValueBuy = nullptr;
  TfrmTransElemValue* frmValueSell = nullptr;
  TfrmTransElemMktLimitVWAP* frmMktLimit = nullptr;
  TfrmTransElemImmCancel* frmImmCancel = nullptr;
  TfrmTransElemSettleInfo* frmSettleInfo = nullptr;

  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;

protected:
  void CreateCommonFrames() override;
  void CreateSideFrames(TBuySellMode side, QGroupBox* box) override;
};
