#pragma once

#include "qwParams.h"

#include <QString>

// The client code of a copied or edited order: trimmed; an empty one is
// dropped so that the frames offer their own.
void PrepareClientCode(TKelParams& params);
// The trader of a withdrawal by condition: users who may withdraw every
// order (access group "WdAllTeOrders") keep what the context gave, dropping
// it when empty; everybody else withdraws only their own (the session's user).
void PrepareTraderWithdrawParams(TKelParams& params, const QString& paramName);
