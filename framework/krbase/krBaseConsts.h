#pragma once

// Numbers of the base library (rounding). Code uses the names; the values are
// what the engine and the dialogs pass by number.

namespace KrRound {
// Rounding controls.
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
