/*
 * Defines the constant tables and the linear search behind the clearing check.
 */
#include "krUTLConsts.h"

#include <algorithm>

const std::vector<char> FIRMUSE_CLEARING = {'U', 'C'};
const std::vector<QString> ComplexAssets = {QStringLiteral("EUR"), QStringLiteral("USD")};

bool Contains(const std::vector<char>& values, char value)
{
  return std::find(values.begin(), values.end(), value) != values.end();
}

// Case matters: 'C' gives true, 'c' gives false.
bool IsClearingUsage(char usage) { return Contains(FIRMUSE_CLEARING, usage); }
