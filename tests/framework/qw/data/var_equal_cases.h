#pragma once

// Equality cases of two values, checked both ways round with their hashes.

#include "qwVariant.h"

#include <QVariant>
#include <gtest/gtest.h>

struct TVarEqualCase
{
  const char* name;
  QVariant a, b;
  bool equal;
};

// Equal values must hash alike, whichever side a lookup starts from.
template <size_t N> void ExpectVarEqualCases(const TVarEqualCase (&cases)[N])
{
  for (const TVarEqualCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VarEqual(c.a, c.b), c.equal);
    EXPECT_EQ(VarEqual(c.b, c.a), c.equal);
    if (c.equal) {
      EXPECT_EQ(VarHash(c.a), VarHash(c.b));
    }
  }
}
