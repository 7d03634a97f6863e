#include "cuOrderSwapDialog.h"

#include "cuConsts.h"
#include "cuTransElemCommission.h"
#include "cuTransElemFrames.h"
#include "cuTransElemParties.h"
#include "krTransElemAccount.h"
#include "krTransElemOrder.h"
#include "krTranslateConst.h"

TdlgTransOrderSwap::TdlgTransOrderSwap(QObject* owner) : TdlgMarkedBuySell(owner)
{
  setWindowTitle(QStringLiteral("Enter SWAP Order"));
  SetTransactionName(QStringLiteral("ORDER_SWAP"));
  SetSideCaptions(QStringLiteral("Sell/Buy"), QStringLiteral("Buy/Sell"));
}

QString TdlgTransOrderSwap::ConfirmPrompt(const TKelParams&)
{
  return TranslateConst(QStringLiteral("ConfirmOrderSWAP"));
}

void TdlgTransOrderSwap::FormCreate()
{
  SetTransactionName(IsAdministrator() ? QStringLiteral("OPR_ORDER_SWAP") : QStringLiteral("ORDER_SWAP"));
  OrderDialogs::CreateFrames(this, f, true);
  f.frmSec->AddOrderMethodMask(3);
  FilterOutImproperBoards(f.frmSec->BoardFilter(), abNo, abYes);
  f.frmSec->SecurityFilter().Put(QStringLiteral("INSTRTYPE"), QStringLiteral("W"));
  f.frmSec->SetDefaultBoard(QStringLiteral("XOMB"));
  f.frmQty->SetOptions(1);
  // Swap prices may be negative and are whole steps.
  f.frmPrice->SetValueMode(vmSigned);
  f.frmPrice->SetMultipleOfIncrement(true);
  if (!HasTransactionField(QStringLiteral("HIDDEN")))
    f.frmHidden->hide();
  fAccount = OrderDialogs::ConfigureAccounts(this, f);
  MarkedFormCreate();
  fConfirmationOverridable = true;
}

void TdlgTransOrderSwap::BeforeExecute(TKelParams& params)
{
  params.Put(QStringLiteral("PRICEYIELDENTERTYPE"), QStringLiteral("P"), false);
  params.Put(QStringLiteral("MKTLIMIT"), QStringLiteral("L"), false);
  params.Put(QStringLiteral("SPLITFLAG"), QStringLiteral("S"), false);
  OrderDialogs::CompleteParams(params);
}

void TdlgTransOrderSwap::DisplayParams(const TKelParams& params)
{
  TdlgMarkedBuySell::DisplayParams(params);
  OrderDialogs::FollowMember(this, f, fAccount);
  fAccountChosen = OrderDialogs::ChooseUserAccount(this, f);
}

void TdlgTransOrderSwap::InitiateAction()
{
  if (!fAccountChosen)
    fAccountChosen = OrderDialogs::ChooseUserAccount(this, f);
  TdlgMarkedBuySell::InitiateAction();
}

void TdlgTransOrderSwap::GatherParams(TKelParams& params)
{
  TdlgMarkedBuySell::GatherParams(params);
  OrderDialogs::GatherAccount(this, fAccount, params);
}

bool TdlgTransOrderSwap::InputAccepted() const
{
  return OrderDialogs::AccountAccepted(this, fAccount) && TdlgMarkedBuySell::InputAccepted();
}

void TdlgTransOrderSwap::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  TdlgMarkedBuySell::FrameChanged(frame, control);
  OrderDialogs::FollowFirm(this, f, fAccount, frame, control);
}

bool TdlgTransOrderSwap::CanCalculate(TRMCalculationType type) { return f.frmQty->CanCalculate(type); }

std::unique_ptr<TRMOrder> TdlgTransOrderSwap::CreateOrder(bool raiseErrors) { return f.frmQty->CreateOrder(raiseErrors); }

bool TdlgTransOrderSwap::CalculateMaxQtyAndValue(TRMOrder& order, int64_t& quantity, double& value)
{
  return f.frmQty->CalculateMaxQtyAndValue(order, quantity, value);
}

bool TdlgTransOrderSwap::CalculateSingleLimit(TRMOrder& order, double& current, double& planned,
                                              bool& commissionAffects)
{
  return f.frmQty->CalculateSingleLimit(order, current, planned, commissionAffects);
}
