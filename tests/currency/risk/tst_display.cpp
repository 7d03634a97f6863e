#include "krUTLCalculator.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

struct DisplayCase
{
  const char* name;
  double value;
  bool thousands;
  int digits;
  const char* expected;
};

// Figures worked out by hand from the value's fifteen significant digits.
const DisplayCase kDisplayCases[] = {
    {"more decimals than the double holds pad with zeros", 0.1, false, 20, "0.10000000000000000000"},
    {"a third to eighteen decimals stops at fifteen digits", 1.0 / 3.0, false, 18, "0.333333333333333000"},
    {"a decimal half of the fifteen digits rounds away from zero", 2.675, false, 2, "2.68"},
    {"the same for a negative value", -2.675, false, 2, "-2.68"},
    {"a carry runs into the whole part", 9.995, false, 2, "10.00"},
    {"a carry adds a whole digit", 999.9996, true, 3, "1,000.000"},
    {"a negative value that shows as zero has no sign", -0.001, false, 2, "0.00"},
    {"small values keep their leading zeros", 0.000123456789, false, 12, "0.000123456789"},
    {"grouping with the sixteenth digit cut", 123456789012.345678, true, 4, "123,456,789,012.3460"},
    {"grouping of a negative amount", -1234567.891, true, 2, "-1,234,567.89"},
    {"no decimals", 1234.5, true, 0, "1,235"},
    {"negative digits count as none", 42.25, false, -3, "42"},
    {"zero", 0.0, true, 2, "0.00"},
    {"the largest order value rounds at its fifteenth digit", MAX_VALUE, true, 2, "100,000,000,000,000.00"},
};

// Guards the display of money: asked for more decimals than fifteen
// significant digits, the text once showed the double's binary noise
// (0.1 as 0.10000000000000000555); halves of the shown digits, carries and
// the sign of a zero are the places such formatting goes wrong.
TEST(MoneyDisplay, FifteenSignificantDigits)
{
  QLocale::setDefault(QLocale::c());
  for (const DisplayCase& c : kDisplayCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QString::fromLatin1(c.expected), MoneyToDisplayStr(c.value, c.thousands, c.digits));
  }
}

// Guards the locale's separators: the text follows the user's number format.
TEST(MoneyDisplay, LocaleSeparators)
{
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(QStringLiteral("-1.234.567,89"), MoneyToDisplayStr(-1234567.891, true, 2));
  EXPECT_EQ(QStringLiteral("0,10000000000000000000"), MoneyToDisplayStr(0.1, false, 20));
  QLocale::setDefault(QLocale::c());
}

}  // namespace
