#pragma once

// The main window's and the shell modules' actions that code looks up by name (krActionNames.h); the entry, risk
// and reports dialogs reach the window's actions by these too.

#include "krActionNames.h"

// clang-format off
#define CU_SHELL_ACTIONS(X)                                                                                           \
  X(fmMain, AllTrades) X(fmMain, BankAcc) X(fmMain, CalcPlannedOps) X(fmMain, FilterByBankAcc) X(fmMain, FirmClientCodes) \
  X(fmMain, FirmRelations) X(fmMain, Firms) X(fmMain, Indexes) X(fmMain, MarginCalls) X(fmMain, NegdealAccept)         \
  X(fmMain, NegdealFromMenu) X(fmMain, NegdealReject) X(fmMain, NegdealSwapMenu) X(fmMain, NegdealWd)                  \
  X(fmMain, Negdeals) X(fmMain, OrderFromMenu) X(fmMain, OrderPacket) X(fmMain, OrderSwapMenu) X(fmMain, Orderbook)    \
  X(fmMain, ReceivedNegdeals) X(fmMain, RiskTransfer) X(fmMain, Secs) X(fmMain, TradeTime) X(fmMain, Trades)           \
  X(fmMain, Transfers) X(fmMain, UsTrades) X(fmMain, WdOrdersCondition) X(fmMain, AdminConfirmDA)                      \
  X(mdlMMStats, MMStats) X(mdlMMStats, MMStatsExt)
// clang-format on

namespace ShellAction {
CU_SHELL_ACTIONS(KR_ACTION_NAME)
inline constexpr TActionNameRow All[] = {CU_SHELL_ACTIONS(KR_ACTION_ROW)};
}  // namespace ShellAction
