/*
 * Turns the common pair dialog into one for negotiated deals. The constructor sets the switches
 * and transaction names that FormCreate reads later, and the two hooks add the counterparty frames
 * above the boxes and a match reference and value frame inside each. When a side is sent,
 * GatherParams completes its parameters.
 */
#include "cuDualNegdealDialog.h"

#include "cuDualBaseDialog.h"
#include "cuNegdealDialog.h"
#include "cuTransElemCpUserAliasFrame.h"
#include "cuTransElemCuFirmFrame.h"
#include "cuTransElemIDSwitcherFrame.h"
#include "cuTransElemNegdealValueFrame.h"
#include "krTransElemHiddenFrame.h"
#include "krTransElemImmCancelFrame.h"
#include "krTransElemLifeTimeFrame.h"
#include "krTransElemMatchRefFrame.h"
#include "krTransElemPositionSWAPFrame.h"
#include "krTransElemPricePMLFrame.h"
#include "krTransElemQtyAFrame.h"
#include "krTransElemSettleCodeAFrame.h"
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

TdlgDualNegdeal::TdlgDualNegdeal(QObject* owner) : TdlgDualNegdeal(owner, false) {}

// Serves plain and swap deals alike. With swap set the names become NEGDEAL_SWAP and
// OPR_NEGDEAL_SWAP; the second is built from the first, so fUserName has to be set before it. Both
// kinds withdraw through WD_NEGDEAL. Swaps also lose the price and quantity exchange and the
// fixing rule.
TdlgDualNegdeal::TdlgDualNegdeal(QObject* owner, bool swap) : TdlgDualBase(owner)
{
  setWindowTitle(swap ? QStringLiteral("Enter SWAP Negdeal") : QStringLiteral("Enter Negdeal / OTC Negdeal"));
  fUserName = swap ? QStringLiteral("NEGDEAL_SWAP") : QStringLiteral("NEGDEAL");
  fAdminName = QStringLiteral("OPR_") + fUserName;
  fWithdrawTransaction = QStringLiteral("WD_NEGDEAL");
  SetTransactionName(fUserName);
  fNegdeal = true;
  fSwap = swap;
  fCanSwapPQ = !swap;
  fFixingRule = !swap;
}

QString TdlgDualNegdeal::ClassConfirmPrompt(const TKelParams&)
{
  return TranslateConst(QStringLiteral("ConfirmNegdeal"));
}

// Each side is the single dialog's deal and leaves as that one does.
void TdlgDualNegdeal::BeforeExecute(TKelParams& params) { TdlgTransNegdeal::BeforeExecute(params); }

void TdlgDualNegdeal::CreateCommonFrames()
{
  frmCpFirm = AddFrame<TfrmTransElemCuFirm>();
  // Deals are addressed to trading firms only.
  frmCpFirm->SetFirmTypeMask(1);
  frmIDSwitcher = AddFrame<TfrmTransElemIDSwitcher>();
  frmSettleInfo = AddFrame<TfrmTransElemSettleInfo>();
  frmCpUserAlias = AddFrame<TfrmTransElemCpUserAlias>().WhenSupported();
}

void TdlgDualNegdeal::CreateSideFrames(TBuySellMode side, QGroupBox* box)
{
  TfrmTransElemMatchRef* ref = AddFrame<TfrmTransElemMatchRef>().In(box).Name(
      side == bsSell ? QStringLiteral("frmMatchRefSell") : QStringLiteral("frmMatchRefBuy"));
  TfrmTransElemNegdealValue* value = AddFrame<TfrmTransElemNegdealValue>().In(box);
  (side == bsSell ? frmMatchRefSell : frmMatchRefBuy) = ref;
  (side == bsSell ? frmNegdealValueValidatorSell : frmNegdealValueValidatorBuy) = value;
}

// The base goes first and throws when no side is chosen, so nothing is added to such a request.
void TdlgDualNegdeal::GatherParams(TKelParams& params)
{
  TdlgDualBase::GatherParams(params);
  // FormCreate lists SENTRECV among the withdrawal names of deals, so this value also limits which
  // deals are withdrawn before the new one.
  params.Put(QStringLiteral("SENTRECV"), QStringLiteral("S"), false);
}
