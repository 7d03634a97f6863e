#include "krRound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct RoundCase
{
  const char* name;
  double value;
  int decimals;
  int control;
  double expected;
};

// Each control on its boundaries: halves, near-halves not exact in binary,
// negatives, and values already on the grid.
const RoundCase kCases[] = {
    // 2: half toward plus infinity
    {"c2_half_pos", 2.345, 2, 2, 2.35},
    {"c2_half_neg", -2.345, 2, 2, -2.34},
    {"c2_binary_1_005", 1.005, 2, 2, 1.01},
    {"c2_below_half", 2.3449, 2, 2, 2.34},
    {"c2_above_half_neg", -2.3451, 2, 2, -2.35},
    {"c2_zero_decimals", 0.5, 0, 2, 1},
    {"c2_zero_decimals_neg", -0.5, 0, 2, 0.0},  // a zero result is +0.0
    // 4: half toward zero
    {"c4_half_pos", 0.125, 2, 4, 0.12},
    {"c4_half_neg", -0.125, 2, 4, -0.12},
    {"c4_above_half", 0.1251, 2, 4, 0.13},
    {"c4_binary_1_005", 1.005, 2, 4, 1.0},
    // 5: half away from zero
    {"c5_half_pos", 0.125, 2, 5, 0.13},
    {"c5_half_neg", -0.125, 2, 5, -0.13},
    {"c5_binary_1_005", 1.005, 2, 5, 1.01},
    {"c5_binary_neg_1_005", -1.005, 2, 5, -1.01},
    {"c5_binary_1_015", 1.015, 2, 5, 1.02},
    {"c5_carry", 9.995, 2, 5, 10.0},
    {"c5_below_half", 0.1249, 2, 5, 0.12},
    // 6: toward minus infinity
    {"c6_pos", 2.999, 0, 6, 2},
    {"c6_neg", -2.001, 0, 6, -3},
    {"c6_exact", 3.0, 0, 6, 3},
    {"c6_exact_decimal", 0.3, 1, 6, 0.3},
    // 7: toward plus infinity
    {"c7_pos", 2.001, 0, 7, 3},
    {"c7_neg", -2.999, 0, 7, -2},
    {"c7_exact_decimal", 1.1, 1, 7, 1.1},
    {"c7_tiny", 1e-30, 2, 7, 0.01},
    // 8: toward zero
    {"c8_pos", 3.5, 0, 8, 3},
    {"c8_neg", -3.5, 0, 8, -3},
    {"c8_decimal", 0.29, 1, 8, 0.2},
    {"c8_exact_binary_noise", 4.35, 2, 8, 4.35},
    // 9: away from zero
    {"c9_pos", 2.001, 0, 9, 3},
    {"c9_neg", -2.001, 0, 9, -3},
    {"c9_exact", 2.0, 0, 9, 2},
    {"c9_decimal", 0.101, 2, 9, 0.11},
    // large magnitudes: already whole, nothing to round
    {"large_whole", 1e17, 2, 5, 1e17},
    {"large_frac", 123456789012.345, 2, 5, 123456789012.35},
    {"large_neg_frac", -123456789012.345, 2, 4, -123456789012.34},
    // decimals out of range come back unchanged
    {"decimals_negative", 2.345, -1, 5, 2.345},
    {"decimals_too_many", 2.345, 19, 5, 2.345},
    // unknown control comes back unchanged
    {"control_unknown", 2.345, 2, 3, 2.345},
    {"control_zero", 2.345, 2, 0, 2.345},
};

class DecimalRound : public ::testing::TestWithParam<RoundCase>
{
};

// Guards the effect of every numbered control at its boundary cases.
TEST_P(DecimalRound, ControlEffect)
{
  const RoundCase& c = GetParam();
  const double result = DecimalRoundDbl(c.value, c.decimals, c.control);
  EXPECT_EQ(c.expected, result);
  // == does not tell -0.0 from +0.0.
  EXPECT_EQ(std::signbit(c.expected), std::signbit(result));
}

INSTANTIATE_TEST_SUITE_P(Controls, DecimalRound, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Guards that non-finite input passes through instead of turning into a number.
TEST(DecimalRoundSpecial, NonFinitePassesThrough)
{
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(inf, DecimalRoundDbl(inf, 2, 5));
  EXPECT_EQ(-inf, DecimalRoundDbl(-inf, 2, 7));
  EXPECT_TRUE(std::isnan(DecimalRoundDbl(std::nan(""), 2, 5)));
}

// Guards that a value rounded to zero does not come back as negative zero
// (it would print as "-0.00").
TEST(DecimalRoundSpecial, ZeroIsPositive)
{
  EXPECT_FALSE(std::signbit(DecimalRoundDbl(-0.001, 2, 5)));
  EXPECT_FALSE(std::signbit(DecimalRoundDbl(-0.4, 0, 2)));
}

// Guards that rounding is idempotent on a grid of two-decimal values
// (a value already on the grid never moves under any control).
TEST(DecimalRoundSpecial, GridValuesStay)
{
  const int controls[] = {2, 4, 5, 6, 7, 8, 9};
  for (int cents = -20000; cents <= 20000; cents += 7) {
    const double v = cents / 100.0;
    for (int c : controls) {
      SCOPED_TRACE(testing::Message() << v << " control " << c);
      ASSERT_EQ(v, DecimalRoundDbl(v, 2, c));
    }
  }
}

}  // namespace
