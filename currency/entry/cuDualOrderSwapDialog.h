/*
 * Declares the two-sided swap order dialog, which takes its yield and position frames from the
 * shared swap sides and adds a hidden frame per side.
 */
#pragma once

#include "cuDualSwapSides.h"

// The pair of swap orders.
class TdlgDualOrderSwap : public TDualSwapSides<TdlgDualBase>
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgDualOrderSwap(QObject* owner = nullptr);
  static QString ClassConfirmPrompt(const TKelParams& params);
  static void BeforeExecute(TKelParams& params);

  TfrmTransElemHidden* frmHiddenBuy = nullptr;
  TfrmTransElemHidden* frmHiddenSell = nullptr;

protected:
  void CreateSideFrames(TBuySellMode side, QGroupBox* box) override;
  void FormCreated() override;
};
