#pragma once

// Decimal rounding of doubles under numbered controls. The value is first
// read as its shortest round-trip decimal (so 1.005 is the decimal 1.005, not
// 1.00499999999999989...), rounded in decimal, and the decimal result is
// converted back to the nearest double.

namespace KrRound {
// Control numbers as the engine and the dialogs pass them.
constexpr int rcHalfUp = 2;            // to nearest, a half toward plus infinity
constexpr int rcHalfDown = 4;          // to nearest, a half toward zero
constexpr int rcHalfAwayFromZero = 5;  // to nearest, a half away from zero
constexpr int rcFloor = 6;             // toward minus infinity
constexpr int rcCeiling = 7;           // toward plus infinity
constexpr int rcTruncate = 8;          // toward zero
constexpr int rcAwayFromZero = 9;      // away from zero

// Decimals accepted; outside this range the value comes back unchanged.
constexpr int MinDecimals = 0;
constexpr int MaxDecimals = 18;
}  // namespace KrRound

// Rounds value to `decimals` places under `control`. Non-finite values,
// decimals outside [MinDecimals, MaxDecimals] and unknown controls return the
// value unchanged. A result of zero is +0.0.
double DecimalRoundDbl(double value, int decimals, int control);
