/*
 * Holds one list of (module, action) pairs as an X-macro and expands it twice inside namespace
 * AdminAction, first with KR_ACTION_NAME and then with KR_ACTION_ROW, whose results fill the array
 * All. Both expansions read the same list, so an action added to it or removed from it changes the
 * names and the table together and the two cannot drift apart. The pairs are grouped by their
 * first argument: mdlAdministration, mdlFirmAdmin, mdlRiskParams and mdlSMALimits. Inside the list
 * each line but the last must end in a backslash, or the macro stops there and the rest is read as
 * ordinary code.
 */
#pragma once

// The administration modules' actions their code looks up by name (krActionNames.h).

#include "krActionNames.h"

// clang-format off
#define CU_ADMIN_ACTIONS(X)                                                                                           \
  X(mdlAdministration, BankaccFCLimits) X(mdlAdministration, StopList)                                                \
  X(mdlAdministration, AdminBankAccSusp) X(mdlAdministration, AdminSecSusp) X(mdlAdministration, AdminSecBlock)       \
  X(mdlAdministration, AdminSecNormal) X(mdlAdministration, AdminSecClose) X(mdlAdministration, AdminCancelTrade)     \
  X(mdlAdministration, AdminCancelTransfer) X(mdlAdministration, AdminBoardSusp) X(mdlAdministration, AdminFirmSusp)  \
  X(mdlAdministration, AdminUserSusp) X(mdlAdministration, AdminFirmPerms) X(mdlAdministration, AdminUserPerms)       \
  X(mdlAdministration, AdminTrdAccSusp) X(mdlAdministration, AdminTrdAccOrderType)                                    \
  X(mdlAdministration, AdminFirmLimitExt) X(mdlAdministration, AdminOprLoadPosn) X(mdlAdministration, AdminUserPwd)   \
  X(mdlAdministration, AdminFirmIpAddr) X(mdlAdministration, AdminUserIpAddr) X(mdlAdministration, AdminUserLogoff)   \
  X(mdlAdministration, AdminRiskUserLogoff) X(mdlAdministration, AdminForcePwdChange)                                 \
  X(mdlAdministration, SetBankaccFCLimit1) X(mdlAdministration, SetBankaccFCLimit2)                                   \
  X(mdlAdministration, SetHoldFCLimit1) X(mdlAdministration, SetHoldFCLimit2) X(mdlAdministration, SetHoldLimits)     \
  X(mdlAdministration, EnableSetLimit) X(mdlAdministration, SetBankAccRmCheck)                                        \
  X(mdlAdministration, ResetBankAccRmCheck) X(mdlAdministration, CheckSingleLimit)                                    \
  X(mdlAdministration, SetTrdAccCheckHoldings) X(mdlAdministration, AdminSetDefaulter)                                \
  X(mdlAdministration, AdminResetDefaulter) X(mdlAdministration, AdminAllowDefaultProc)                               \
  X(mdlAdministration, AdminDisableDefaultProc) X(mdlAdministration, AdminSetEarlySettle)                             \
  X(mdlAdministration, AdminResetEarlySettle) X(mdlAdministration, AdminSetTradingClose)                              \
  X(mdlAdministration, AdminResetTradingClose)                                                                        \
  X(mdlFirmAdmin, UserTradeSuspend) X(mdlFirmAdmin, UserTradeUnsuspend) X(mdlFirmAdmin, UserTradeSusp)                \
  X(mdlFirmAdmin, UserLogoff) X(mdlFirmAdmin, RiskUserLogoff) X(mdlFirmAdmin, SetUserPassword)                        \
  X(mdlFirmAdmin, ForcePwdChange)                                                                                     \
  X(mdlRiskParams, RmPriceRangeFirm) X(mdlRiskParams, FirmRmPriceRangeFirm) X(mdlRiskParams, RmTrdAcc)                \
  X(mdlRiskParams, RmTrdAccPriceRange) X(mdlRiskParams, SetRmPriceRange) X(mdlRiskParams, SetRmCalcPercent)           \
  X(mdlRiskParams, SetRmCollateral) X(mdlRiskParams, SetRmCollateralPercent) X(mdlRiskParams, SetRmProductSpread)     \
  X(mdlRiskParams, SetRmTrdAccPriceRange) X(mdlRiskParams, TrdAccFullCovered) X(mdlRiskParams, BankAccFullCovered)    \
  X(mdlRiskParams, AdminFirmFullCovered)                                                                              \
  X(mdlSMALimits, SMALimits)
// clang-format on

namespace AdminAction {
// The list puts nothing between its entries, so KR_ACTION_NAME has to end each declaration itself
// and KR_ACTION_ROW has to bring the comma after each row. The last entry, for example, becomes
// KR_ACTION_NAME(mdlSMALimits, SMALimits) here and KR_ACTION_ROW(mdlSMALimits, SMALimits) in All,
// whose size follows from the number of entries.
CU_ADMIN_ACTIONS(KR_ACTION_NAME)
inline constexpr TActionNameRow All[] = {CU_ADMIN_ACTIONS(KR_ACTION_ROW)};
}  // namespace AdminAction
