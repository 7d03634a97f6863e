#pragma once

// The frames of firms and accounts, one unit each: this header gathers the family for a dialog that takes
// most of it.

#include "krDefaultAccount.h"
#include "krPrepareParams.h"
#include "krTransElemBuySellFrame.h"
#include "krTransElemCheckFrame.h"
#include "krTransElemCpFirmFrame.h"
#include "krTransElemEditFrame.h"
#include "krTransElemFirmFrame.h"
#include "krTransElemLookupFrame.h"
#include "krTransElemPriceBaseFrame.h"
#include "krTransElemQtyBaseFrame.h"
#include "krTransElemTrdAccFrame.h"
#include "krTransElemTrdAccGroupFrame.h"
