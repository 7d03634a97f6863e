#pragma once

// Decimal rounding of doubles under numbered controls. The value is first
// read as its shortest round-trip decimal (so 1.005 is the decimal 1.005, not
// 1.00499999999999989...), rounded in decimal, and the decimal result is
// converted back to the nearest double.

#include "krBaseConsts.h"

// Rounds value to `decimals` places under `control`. Non-finite values,
// decimals outside [MinDecimals, MaxDecimals] and unknown controls return the
// value unchanged. A result of zero is +0.0.
double DecimalRoundDbl(double value, int decimals, int control);
