/*
 * Sets up the two-sided swap order dialog on top of the shared swap sides. The constructor picks
 * the transaction, CreateSideFrames fills one side's box with yield, hidden and position frames,
 * and FormCreated finishes them. Parameters go through the same rewrite as the single swap
 * order's.
 */
#include "cuDualOrderSwapDialog.h"

#include "cuDualBaseDialog.h"
#include "cuDualSwapSides.h"
#include "cuOrderSwapDialog.h"
#include "krTransElemHiddenFrame.h"
#include "krTransElemImmCancelFrame.h"
#include "krTransElemLifeTimeFrame.h"
#include "krTransElemPricePMLFrame.h"
#include "krTransElemQtyAFrame.h"
#include "krTransElemSplitFlagFrame.h"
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

TdlgDualOrderSwap::TdlgDualOrderSwap(QObject* owner) : TDualSwapSides(owner)
{
  setWindowTitle(QStringLiteral("Enter SWAP Order"));
  fUserName = QStringLiteral("ORDER_SWAP");
  fAdminName = QStringLiteral("OPR_ORDER_SWAP");
  SetTransactionName(fUserName);
  fSwap = true;
}

QString TdlgDualOrderSwap::ClassConfirmPrompt(const TKelParams&)
{
  return TranslateConst(QStringLiteral("ConfirmOrderSWAP"));
}

void TdlgDualOrderSwap::BeforeExecute(TKelParams& params) { TdlgTransOrderSwap::BeforeExecute(params); }

void TdlgDualOrderSwap::CreateSideFrames(TBuySellMode side, QGroupBox* box)
{
  AddYield(side, box);
  (side == bsSell ? frmHiddenSell : frmHiddenBuy) = AddFrame<TfrmTransElemHidden>().In(box);
  AddPosition(side, box);
}

void TdlgDualOrderSwap::FormCreated()
{
  // The loop below uses both hidden frames unchecked, so CreateSideFrames must have run for the
  // two sides by then.
  TDualSwapSides::FormCreated();
  if (!HasTransactionField(QStringLiteral("HIDDEN")))
    for (TfrmTransElemHidden* h : {frmHiddenBuy, frmHiddenSell}) {
      // The rule keeps a later update of the enabled state from switching the frame on again;
      // setEnabled applies it now.
      h->SetEnabledRule([] { return false; });
      h->setEnabled(false);
    }
}
