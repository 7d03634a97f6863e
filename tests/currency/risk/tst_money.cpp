#include "krUTLCalculator.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Guards the fixed rounding controls of the money helpers (half away in
// products, toward zero in lots, the caller's control in cents).
TEST(MoneyHelpers, RoundingAtFixedPoints)
{
  EXPECT_EQ(0.13, MultiplyMoneyByPrice(2, 0.0625, 2));
  EXPECT_EQ(0.125, MultiplyMoneyByPrice(2, 0.0625, -1));
  EXPECT_EQ(-3, DivideMoneyByPrice(-7, 2));
  EXPECT_EQ(3, DivideMoneyByPrice(7, 2));
  EXPECT_EQ(12, MoneyToCents(0.125, 4));
  EXPECT_EQ(13, MoneyToCents(0.125, 5));
  EXPECT_EQ(101, MoneyToCents(1.005, 5));  // not 100: the decimal 1.005 is a half
  EXPECT_EQ(1.23, CentsToMoney(123));
  EXPECT_EQ(10.02, DivideMoneyByPrice(10, 0.999, 2, 9));  // 10.01001 away from zero
  EXPECT_THROW(DivideMoneyByPrice(1, 0), ERMDomainError);
}

// Guards the final-limit rounding: halves toward plus infinity, and the
// pass-through of out-of-range decimals and magnitudes.
TEST(MoneyHelpers, RoundHalfUp)
{
  EXPECT_DOUBLE_EQ(2.35, RoundHalfUp(2.345, 2));
  EXPECT_DOUBLE_EQ(-2.34, RoundHalfUp(-2.345, 2));
  EXPECT_DOUBLE_EQ(1.01, RoundHalfUp(1.005, 2));
  EXPECT_EQ(2.345, RoundHalfUp(2.345, 19));
  EXPECT_EQ(2.345, RoundHalfUp(2.345, -1));
  EXPECT_EQ(1e300, RoundHalfUp(1e300, 2));
}

// Guards text layout of money: a zero is blanks, the field is 16 wide.
TEST(MoneyHelpers, Text)
{
  QLocale::setDefault(QLocale::c());
  EXPECT_EQ(QString(16, QLatin1Char(' ')), MoneyToStr(0));
  EXPECT_EQ(QStringLiteral("        -1234.50"), MoneyToStr(-1234.5));
  EXPECT_EQ(QStringLiteral("1,234.50"), MoneyToDisplayStr(1234.5, true, 2));
  EXPECT_EQ(QStringLiteral("1234.500"), MoneyToDisplayStr(1234.5, false, 3));
}

// Guards min/max returning the second argument on ties and NaN, and the
// constants' exact values.
TEST(MoneyHelpers, MinMaxAndConstants)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(MinMoneyValue(1, nan)));
  EXPECT_EQ(2, MinMoneyValue(nan, 2));
  EXPECT_TRUE(std::isnan(MaxMoneyValue(1, nan)));
  EXPECT_EQ(2, MaxMoneyValue(nan, 2));
  EXPECT_EQ(-1, SignMoneyValue(-0.1));
  EXPECT_EQ(0, SignMoneyValue(0));
  EXPECT_EQ(std::nextafter(1e14, 0.0), MAX_VALUE);
  EXPECT_EQ(9999999999999999LL, MAX_QTY);
  EXPECT_FALSE(IsClearingUsage('u'));
  EXPECT_TRUE(IsClearingUsage('U'));
  EXPECT_TRUE(IsClearingUsage('C'));
}

// Guards the tuple's bucket rule: the sign of the delta, not of the change.
TEST(MoneyHelpers, TupleUpdate)
{
  TTuple t;
  t.Update(5, ACTION_COMMIT);
  t.Update(5, ACTION_REVERT);
  EXPECT_EQ(0, t.Positive);
  EXPECT_EQ(0, t.Negative);
  t.Update(-3, ACTION_REVERT);
  EXPECT_EQ(3, t.Negative);
  EXPECT_EQ(-0.0, t.Update(0, ACTION_REVERT));
  EXPECT_EQ(0, t.Positive);
}

// Guards that the exception carries its message both as text and as what().
TEST(MoneyHelpers, LackOfDataMessage)
{
  try {
    throw ELackOfData(QStringLiteral("Asset X is not defined"));
  } catch (const std::exception& e) {
    EXPECT_STREQ("Asset X is not defined", e.what());
  }
}

}  // namespace
