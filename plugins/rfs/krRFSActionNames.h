#pragma once

// The request-for-stream module's actions that code looks up by name (krActionNames.h).

#include "krActionNames.h"

// clang-format off
#define KR_RFS_ACTIONS(X) \
  X(mdlRFS, RfsIncomingAuctions) \
  X(mdlRFS, RfsMyAuctions) \
  X(mdlRFS, RfsAllAuctions) \
  X(mdlRFS, RfsQuotes) \
  X(mdlRFS, RfsTrades) \
  X(mdlRFS, RfsFirms) \
  X(mdlRFS, RfsUsers) \
  X(mdlRFS, RfsDefaultLayout) \
  X(mdlRFS, RfsFirmPerms) \
  X(mdlRFS, RfsTakerFrame) \
  X(mdlRFS, RfsMakerFrame)

// clang-format on

namespace RfsAction {
KR_RFS_ACTIONS(KR_ACTION_NAME)
inline constexpr TActionNameRow All[] = {KR_RFS_ACTIONS(KR_ACTION_ROW)};
}  // namespace RfsAction
