#pragma once

// The algo module's actions that code looks up by name (krActionNames.h).

#include "krActionNames.h"

// clang-format off
#define KR_ALGO_ACTIONS(X) \
  X(mdlAlgo, AlgoOrderEnterTWAP) \
  X(mdlAlgo, AlgoOrderSWAPEnterTWAP) \
  X(mdlAlgo, AlgoOrderFromToolbarTWAP) \
  X(mdlAlgo, AlgoOrderCopy) \
  X(mdlAlgo, AlgoOrderWd) \
  X(mdlAlgo, AlgoOrderEdit) \
  X(mdlAlgo, AlgoOrders) \
  X(mdlAlgo, AlgoOrderIters) \
  X(mdlAlgo, AlgoDefaultLayout)

// clang-format on

namespace AlgoAction {
KR_ALGO_ACTIONS(KR_ACTION_NAME)
inline constexpr TActionNameRow All[] = {KR_ALGO_ACTIONS(KR_ACTION_ROW)};
}  // namespace AlgoAction
