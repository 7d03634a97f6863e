#pragma once

// The order frames of the framework, one unit each: this header gathers the family for a dialog that takes
// most of it.

#include "krTransElemBuySellFrame.h"
#include "krTransElemCheckFrame.h"
#include "krTransElemChoiceFrame.h"
#include "krTransElemEditFrame.h"
#include "krTransElemHiddenFrame.h"
#include "krTransElemImmCancelFrame.h"
#include "krTransElemLifeTimeFrame.h"
#include "krTransElemLookupFrame.h"
#include "krTransElemMktLimitVWAPFrame.h"
#include "krTransElemPriceBaseFrame.h"
#include "krTransElemPricePMLFrame.h"
#include "krTransElemQtyAFrame.h"
#include "krTransElemQtyBaseFrame.h"
#include "krTransElemSplitFlagFrame.h"
#include "krTransElemTrdAccFrame.h"
#include "krTransElemValueFrame.h"
#include "krTransElemWaPriceFrame.h"
