#pragma once

// The frames of conditions and references, one unit each: this header gathers the family for a dialog that takes
// most of it.

#include "krTransElemCondPriceFrame.h"
#include "krTransElemMatchRefFrame.h"
#include "krTransElemOrderValueFrame.h"
#include "krTransElemSettle.h"
#include "krTransElemSettleCodeAFrame.h"
#include "krTransElemTraderFrame.h"
