#pragma once

#include <QString>
#include <vector>

// Switches and code tables of the unified-limit engine.

// FIRMUSE codes that mean a clearing usage.
extern const std::vector<char> FIRMUSE_CLEARING;
// The two assets whose positions share one eight-scenario compound.
extern const std::vector<QString> ComplexAssets;
// Rule of the account's order handling; off.
constexpr bool EnableREQ16590 = false;

bool Contains(const std::vector<char>& values, char value);
bool IsClearingUsage(char usage);
