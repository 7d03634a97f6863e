#pragma once

#include "cuDualBaseDialog.h"

// The sides of a swap, an order's or a deal's: each box has a yield and a
// position frame of its own leg and is titled by the legs.
template <class Base> class TDualSwapSides : public Base
{
public:
  using Base::Base;

  TfrmTransElemPositionSWAP* frmPositionSWAPBuy = nullptr;
  TfrmTransElemPositionSWAP* frmPositionSWAPSell = nullptr;
  TfrmTransElemSwapYield* frmYieldBuy = nullptr;
  TfrmTransElemSwapYield* frmYieldSell = nullptr;

protected:
  TfrmTransElemSwapYield* AddYield(TBuySellMode side, QGroupBox* box);
  TfrmTransElemPositionSWAP* AddPosition(TBuySellMode side, QGroupBox* box);
  void FormCreated() override;
};
