/*
 * Starts and stops the entry units of the currency market. Initialization runs the units that have
 * their own start-up, registers message texts by key, then registers the dialog and frame classes,
 * and last ties transaction names to dialog classes. The order and deal dialogs are registered
 * with three handlers that supply the confirmation prompt, the action text and the parameter
 * rewrite. Finalization walks the units and classes back in exactly the reverse order.
 */
#include "cuEntry.h"

#include "cuAccount.h"
#include "cuDualBaseDialog.h"
#include "cuDualNegdealDialog.h"
#include "cuDualNegdealSwapDialog.h"
#include "cuDualOrderDialog.h"
#include "cuDualOrderSwapDialog.h"
#include "cuFormat.h"
#include "cuMarkedBuySellDialog.h"
#include "cuOrderDialog.h"
#include "cuOrderSwapDialog.h"
#include "cuTransConfirmDialog.h"
#include "cuTransElemCalcProvisionFrame.h"
#include "cuTransElemCcpTradeTypeFrame.h"
#include "cuTransElemClientRefFrame.h"
#include "cuTransElemCommissionFrame.h"
#include "cuTransElemCpUserAliasFrame.h"
#include "cuTransElemCuFirmFrame.h"
#include "cuTransElemIDSwitcherFrame.h"
#include "cuTransElemMemberFrame.h"
#include "cuTransElemNegdealValueFrame.h"
#include "cuTransElemPriceCFrame.h"
#include "cuTransElemQtyCFrame.h"
#include "cuTransElemRmCheckFrame.h"
#include "cuTransValidator.h"
#include "krClassRegistry.h"
#include "krTranslateConst.h"

namespace cuEntry {

void Initialization()
{
  // The first unit started is the last one finalized; a unit added here belongs at the mirrored
  // place in Finalization.
  cuAccount::Initialization();
  cuTransElemQtyCFrame::Initialization();
  cuTransConfirmDialog::Initialization();
  cuTransValidator::Initialization();
  cuFormat::Initialization();
  // The ${curr_sname} marker is stored as part of the text; nothing here fills it in, and a
  // translation has to keep it.
  RegisterConst(QStringLiteral("CommissionCaption"), QStringLiteral("Commission, ${curr_sname}:"));
  // The texts of the entry units without a start-up of their own.
  RegisterConst(QStringLiteral("NoCpFirmMain"), QStringLiteral("Negdeal can not be accepted"));
  RegisterConst(QStringLiteral("NoCpFirmText"),
                QStringLiteral("Perhaps, the corresponding firm has no special user that can accept negdeals."));
  RegisterConst(QStringLiteral("DualCancelActive"), QStringLiteral("Cancel Active Orders"));
  // The %s stands for the user, so a translation of this text has to keep exactly one.
  RegisterConst(
      QStringLiteral("DualWdUnknownUser"),
      QStringLiteral(
          "The firm of user %s is not known: the active entries of this side were not cancelled and it was not sent."));
  RegisterConst(QStringLiteral("DualNoSide"), QStringLiteral("Internal error: the dual dialog gathers no side."));
  RegisterConst(QStringLiteral("ConfirmWdOrders"), QStringLiteral("withdraw orders"));
  // Same wording as NoCpFirmMain but under another key, so either text can be changed without
  // touching the other.
  RegisterConst(QStringLiteral("AcceptPacketNoCpFirm"), QStringLiteral("Negdeal can not be accepted"));
  RegisterConst(QStringLiteral("AcceptPacketNoCpFirmHint"),
                QStringLiteral("Perhaps, the corresponding firm has no special user that can accept negdeals."));

  RegisterClassOnce<TdlgMarkedBuySell>();
  // The prompt and the rewrite are static members stored with the class, so neither needs an open
  // dialog. The fields are named in declaration order, which C++ designated initializers demand.
  RegisterClassOnce<TdlgTransOrder>({.ConfirmPrompt = &TdlgTransOrder::ClassConfirmPrompt,
                                     .ConfirmAction = &ConfirmActionText,
                                     .BeforeExecute = &TdlgTransOrder::BeforeExecute});
  RegisterClassOnce<TdlgTransOrderSwap>({.ConfirmPrompt = &TdlgTransOrderSwap::ClassConfirmPrompt,
                                         .ConfirmAction = &ConfirmActionText,
                                         .BeforeExecute = &TdlgTransOrderSwap::BeforeExecute});
  // The frames are registered without handlers: prompt, action and rewrite are given for dialogs
  // that send a transaction.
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
  // Registered bare as well; TdlgDualOrder, which derives from it, brings its own handlers.
  RegisterClassOnce<TdlgDualBase>();
  RegisterClassOnce<TdlgDualOrder>({.ConfirmPrompt = &TdlgDualOrder::ClassConfirmPrompt,
                                    .ConfirmAction = &ConfirmActionText,
                                    .BeforeExecute = &TdlgDualOrder::BeforeExecute});
  RegisterClassOnce<TdlgDualNegdeal>({.ConfirmPrompt = &TdlgDualNegdeal::ClassConfirmPrompt,
                                      .ConfirmAction = &ConfirmActionText,
                                      .BeforeExecute = &TdlgDualNegdeal::BeforeExecute});
  // Its BeforeExecute forwards to that of TdlgTransOrderSwap, so a swap order gets the same
  // rewrite whichever of the two classes supplies the handler.
  RegisterClassOnce<TdlgDualOrderSwap>({.ConfirmPrompt = &TdlgDualOrderSwap::ClassConfirmPrompt,
                                        .ConfirmAction = &ConfirmActionText,
                                        .BeforeExecute = &TdlgDualOrderSwap::BeforeExecute});
  RegisterClassOnce<TdlgDualNegdealSwap>({.ConfirmPrompt = &TdlgDualNegdealSwap::ClassConfirmPrompt,
                                          .ConfirmAction = &ConfirmActionText,
                                          .BeforeExecute = &TdlgDualNegdealSwap::BeforeExecute});
  // Both names of a transaction, the plain one and the OPR_ one, lead to one class. The class is
  // given as a string, so it must match the registered name letter for letter: after a rename this
  // still compiles but names a class that is not registered.
  TdlgBaseTransaction::RegisterTransactionKind({QStringLiteral("ORDER"), QStringLiteral("OPR_ORDER")},
                                               QStringLiteral("TdlgTransOrder"));
  TdlgBaseTransaction::RegisterTransactionKind({QStringLiteral("ORDER_SWAP"), QStringLiteral("OPR_ORDER_SWAP")},
                                               QStringLiteral("TdlgTransOrderSwap"));
}

// Going backwards takes a derived dialog such as TdlgDualOrder out before its base TdlgDualBase,
// and stops the units after the classes are gone.
void Finalization()
{
  UnregisterClass<TdlgDualNegdealSwap>();
  UnregisterClass<TdlgDualOrderSwap>();
  UnregisterClass<TdlgDualNegdeal>();
  UnregisterClass<TdlgDualOrder>();
  UnregisterClass<TdlgDualBase>();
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
  cuTransElemQtyCFrame::Finalization();
  cuAccount::Finalization();
}

}  // namespace cuEntry
