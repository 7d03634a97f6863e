#pragma once

// The frames of the limit dialogs, one unit each: this header gathers the family for a dialog that takes
// most of it.

#include "krTransElemAccount.h"
#include "krTransElemBankAccIdFrame.h"
#include "krTransElemFirmTrdAccFrame.h"
#include "krTransElemSetLimitFrame.h"
