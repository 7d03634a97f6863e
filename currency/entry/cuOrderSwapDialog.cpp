/*
 * Sets up swap order entry on the shared order dialog: the constructor gives the titles,
 * FormCreate picks the transaction and narrows the common frames to swaps, and BeforeExecute puts
 * in the fixed fields before the parameters are completed.
 */
#include "cuOrderSwapDialog.h"

#include "cuConsts.h"
#include "krDefaultAccount.h"
#include "krTransElemCpFirmFrame.h"
#include "krTransElemFirmFrame.h"
#include "krTransElemHiddenFrame.h"
#include "krTransElemImmCancelFrame.h"
#include "krTransElemLifeTimeFrame.h"
#include "krTransElemPricePMLFrame.h"
#include "krTransElemQtyAFrame.h"
#include "krTransElemSplitFlagFrame.h"
#include "krTransElemTrdAccGroupFrame.h"
#include "krTransElemValueFrame.h"
#include "krTransElemWaPriceFrame.h"
#include "krTranslateConst.h"

TdlgTransOrderSwap::TdlgTransOrderSwap(QObject* owner) : TdlgOrderEntry(owner, true)
{
  setWindowTitle(QStringLiteral("Enter SWAP Order"));
  SetTransactionName(QStringLiteral("ORDER_SWAP"));
  SetSideCaptions(QStringLiteral("Sell/Buy"), QStringLiteral("Buy/Sell"));
}

QString TdlgTransOrderSwap::ClassConfirmPrompt(const TKelParams&)
{
  return TranslateConst(QStringLiteral("ConfirmOrderSWAP"));
}

void TdlgTransOrderSwap::FormCreate()
{
  // Replaces the constructor's name for administrators. It comes before the frames are added and
  // the HIDDEN field is looked up, so both steps see the final transaction name.
  SetTransactionName(IsAdministrator() ? QStringLiteral("OPR_ORDER_SWAP") : QStringLiteral("ORDER_SWAP"));
  SetDialogOption(dgoTwoPositions);
  // The frames reached through f are configured from here on, so none of those settings may move
  // above this call.
  AddOrderFrames(true);
  f.frmSec->AddOrderMethodMask(3);
  FilterOutImproperBoards(f.frmSec->BoardFilter(), abNo, abYes);
  f.frmSec->SecurityFilter().Put(QStringLiteral("INSTRTYPE"), QStringLiteral("W"));
  f.frmSec->SetDefaultBoard(QStringLiteral("XOMB"));
  f.frmQty->SetOptions(1);
  // Swap prices may be negative and are whole steps.
  f.frmPrice->SetValueMode(vmSigned);
  f.frmPrice->SetMultipleOfIncrement(true);
  // The frame is hidden, not removed, so f.frmHidden stays a valid pointer for transactions
  // without the field.
  if (!HasTransactionField(QStringLiteral("HIDDEN")))
    f.frmHidden->hide();
  ConfigureAccounts();
  MarkedFormCreate();
  fConfirmationOverridable = true;
}

void TdlgTransOrderSwap::BeforeExecute(TKelParams& params)
{
  params.Put(QStringLiteral("PRICEYIELDENTERTYPE"), QStringLiteral("P"), false);
  params.Put(QStringLiteral("MKTLIMIT"), QStringLiteral("L"), false);
  params.Put(QStringLiteral("SPLITFLAG"), QStringLiteral("S"), false);
  CompleteParams(params);
}
