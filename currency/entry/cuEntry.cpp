#include "cuEntry.h"

#include "cuAccount.h"
#include "cuFormat.h"
#include "cuOrderDialog.h"
#include "cuOrderSwapDialog.h"
#include "cuTransConfirmDialog.h"
#include "cuTransElemClientFrames.h"
#include "cuTransElemCommission.h"
#include "cuTransElemFrames.h"
#include "cuTransElemParties.h"
#include "cuTransValidator.h"
#include "krClassRegistry.h"
#include "krTranslateConst.h"

namespace cuEntry {

void Initialization()
{
  cuAccount::Initialization();
  cuTransElemFrames::Initialization();
  cuTransElemParties::Initialization();
  cuTransConfirmDialog::Initialization();
  cuTransValidator::Initialization();
  cuFormat::Initialization();
  RegisterConst(QStringLiteral("CommissionCaption"), QStringLiteral("Commission, ${curr_sname}:"));

  RegisterClassOnce<TdlgMarkedBuySell>();
  RegisterClassOnce<TdlgTransOrder>(
      {.ConfirmPrompt = &TdlgTransOrder::ClassConfirmPrompt, .BeforeExecute = &TdlgTransOrder::BeforeExecute});
  RegisterClassOnce<TdlgTransOrderSwap>(
      {.ConfirmPrompt = &TdlgTransOrderSwap::ClassConfirmPrompt, .BeforeExecute = &TdlgTransOrderSwap::BeforeExecute});
  RegisterClassOnce<TfrmTransElemPriceC>();
  RegisterClassOnce<TfrmTransElemMember>();
  RegisterClassOnce<TfrmTransElemCuFirm>();
  RegisterClassOnce<TfrmTransElemIDSwitcher>();
  RegisterClassOnce<TfrmTransElemCpUserAlias>();
  RegisterClassOnce<TfrmTransElemClientRef>();
  RegisterClassOnce<TfrmTransElemRmCheck>();
  RegisterClassOnce<TfrmTransElemCcpTradeType>();
  RegisterClassOnce<TfrmTransElemNegdealValue>();
  RegisterClassOnce<TfrmTransElemCommission>();
  RegisterClassOnce<TfrmTransElemCalcProvision>();
  TdlgBaseTransaction::RegisterTransactionKind({QStringLiteral("ORDER"), QStringLiteral("OPR_ORDER")},
                                               QStringLiteral("TdlgTransOrder"));
  TdlgBaseTransaction::RegisterTransactionKind({QStringLiteral("ORDER_SWAP"), QStringLiteral("OPR_ORDER_SWAP")},
                                               QStringLiteral("TdlgTransOrderSwap"));
}

void Finalization()
{
  UnregisterClass<TfrmTransElemCalcProvision>();
  UnregisterClass<TfrmTransElemCommission>();
  UnregisterClass<TfrmTransElemNegdealValue>();
  UnregisterClass<TfrmTransElemCcpTradeType>();
  UnregisterClass<TfrmTransElemRmCheck>();
  UnregisterClass<TfrmTransElemClientRef>();
  UnregisterClass<TfrmTransElemCpUserAlias>();
  UnregisterClass<TfrmTransElemIDSwitcher>();
  UnregisterClass<TfrmTransElemCuFirm>();
  UnregisterClass<TfrmTransElemMember>();
  UnregisterClass<TfrmTransElemPriceC>();
  UnregisterClass<TdlgTransOrderSwap>();
  UnregisterClass<TdlgTransOrder>();
  UnregisterClass<TdlgMarkedBuySell>();
  cuFormat::Finalization();
  cuTransValidator::Finalization();
  cuTransConfirmDialog::Finalization();
  cuTransElemParties::Finalization();
  cuTransElemFrames::Finalization();
  cuAccount::Finalization();
}

}  // namespace cuEntry
