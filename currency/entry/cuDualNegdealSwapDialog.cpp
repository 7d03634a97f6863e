/*
 * The swap variant of the negotiated-deal pair: it keeps the deal frames of each side and adds
 * yield and position frames to them. Prompt and final parameters are those of a swap deal.
 */
#include "cuDualNegdealSwapDialog.h"

#include "cuDualBaseDialog.h"
#include "cuDualNegdealDialog.h"
#include "cuDualSwapSides.h"
#include "cuNegdealSwapDialog.h"
#include "krTransElemHiddenFrame.h"
#include "krTransElemImmCancelFrame.h"
#include "krTransElemLifeTimeFrame.h"
#include "krTransElemPositionSWAPFrame.h"
#include "krTransElemPricePMLFrame.h"
#include "krTransElemQtyAFrame.h"
#include "krTransElemSettleInfoFrame.h"
#include "krTransElemSplitFlagFrame.h"
#include "krTransElemSwapYieldFrame.h"
#include "krTransElemValueFrame.h"
#include "krTransElemWaPriceFrame.h"
#include "krTranslateConst.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

TdlgDualNegdealSwap::TdlgDualNegdealSwap(QObject* owner) : TDualSwapSides(owner, true) {}

QString TdlgDualNegdealSwap::ClassConfirmPrompt(const TKelParams&)
{
  return TranslateConst(QStringLiteral("ConfirmNegdealSWAP"));
}

// A static function hides the base's one and does not override it, so the class named in the call
// decides which completion runs.
void TdlgDualNegdealSwap::BeforeExecute(TKelParams& params) { TdlgTransNegdealSwap::BeforeExecute(params); }

// The deal's own frames are created first, then yield, then position, each in the side's box.
void TdlgDualNegdealSwap::CreateSideFrames(TBuySellMode side, QGroupBox* box)
{
  TdlgDualNegdeal::CreateSideFrames(side, box);
  AddYield(side, box);
  // The parties of a deal may agree a base price of their own.
  AddPosition(side, box)->SetBasePriceEditable(true);
}
