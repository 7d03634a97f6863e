#pragma once

// The board and security frames, one unit each: this header gathers the family for a dialog that takes
// most of it.

#include "krTransElemBoardFrame.h"
#include "krTransElemBuySellFrame.h"
#include "krTransElemCheckFrame.h"
#include "krTransElemEditFrame.h"
#include "krTransElemLookupFrame.h"
#include "krTransElemPriceBaseFrame.h"
#include "krTransElemQtyBaseFrame.h"
#include "krTransElemSecFrame.h"
#include "krTransElemTrdAccFrame.h"
