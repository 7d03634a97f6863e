/*
 * Builds the yield and position frames of a swap's side and stores each under that side. Once the
 * form exists, FormCreated sets the captions and tells the position frames their directions.
 */
#include "cuDualSwapSides.h"

#include "cuDualBaseDialog.h"
#include "cuDualNegdealDialog.h"
#include "krTransElemHiddenFrame.h"
#include "krTransElemImmCancelFrame.h"
#include "krTransElemPositionSWAPFrame.h"
#include "krTransElemSettleInfoFrame.h"
#include "krTransElemSwapYieldFrame.h"
#include "krTransElemValueFrame.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

template <class Base> TfrmTransElemSwapYield* TDualSwapSides<Base>::AddYield(TBuySellMode side, QGroupBox* box)
{
  // The template keyword is required because AddFrame belongs to a base that depends on Base.
  TfrmTransElemSwapYield* yield = this->template AddFrame<TfrmTransElemSwapYield>().In(box);
  (side == bsSell ? frmYieldSell : frmYieldBuy) = yield;
  return yield;
}

template <class Base> TfrmTransElemPositionSWAP* TDualSwapSides<Base>::AddPosition(TBuySellMode side, QGroupBox* box)
{
  TfrmTransElemPositionSWAP* position = this->template AddFrame<TfrmTransElemPositionSWAP>().In(box);
  (side == bsSell ? frmPositionSWAPSell : frmPositionSWAPBuy) = position;
  return position;
}

template <class Base> void TDualSwapSides<Base>::FormCreated()
{
  Base::FormCreated();
  // A swap's side is named by its two legs.
  this->SetSideCaptions(QStringLiteral("Sell/Buy"), QStringLiteral("Buy/Sell"));
  // Both pointers are used unchecked: a derived dialog has to call AddPosition for each side
  // before this runs.
  frmPositionSWAPBuy->BuySellChanged(QStringLiteral("B"));
  frmPositionSWAPSell->BuySellChanged(QStringLiteral("S"));
}

// The bodies live in this .cpp, so each Base in use needs an instantiation here; another one would
// compile but fail to link.
template class TDualSwapSides<TdlgDualBase>;
template class TDualSwapSides<TdlgDualNegdeal>;
