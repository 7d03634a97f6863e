#pragma once

// The settlement frames of the framework, one unit each: this header gathers the family for a dialog that takes
// most of it.

#include "krSettleCodeService.h"
#include "krTransElemOrder.h"
#include "krTransElemPositionSWAPFrame.h"
#include "krTransElemSettleCodeFrame.h"
#include "krTransElemSettleInfoFrame.h"
#include "krTransElemSwapYieldFrame.h"
