#include "qwVariant.h"
#include "var_equal_cases.h"

#include <gtest/gtest.h>

namespace {

struct TVal
{
  const char* name;
  QVariant v;
};

const TVal kFour[] = {
    {"unassigned", QVariant()},
    {"null", VarNull()},
    {"empty text", QVariant(QString(""))},
    {"space", QVariant(QString(" "))},
};

}  // namespace

// Guards against null, unassigned, empty text and a space collapsing into one another.
TEST(Variant, FourValuesStayDistinct)
{
  EXPECT_TRUE(VarIsEmpty(kFour[0].v));
  EXPECT_FALSE(VarIsNull(kFour[0].v));
  EXPECT_TRUE(VarIsNull(kFour[1].v));
  EXPECT_FALSE(VarIsEmpty(kFour[1].v));
  for (int i = 2; i < 4; ++i) {
    SCOPED_TRACE(kFour[i].name);
    EXPECT_FALSE(VarIsNull(kFour[i].v));
    EXPECT_FALSE(VarIsEmpty(kFour[i].v));
    EXPECT_FALSE(VarIsClear(kFour[i].v));
  }
  EXPECT_EQ(VarToStr(kFour[3].v), QString(" "));
  EXPECT_EQ(VarToStr(kFour[1].v), QString());
  // Only unassigned and null count as the same "no value".
  const bool equal[4][4] = {{1, 1, 0, 0}, {1, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      SCOPED_TRACE(std::string(kFour[i].name) + " vs " + kFour[j].name);
      EXPECT_EQ(VarEqual(kFour[i].v, kFour[j].v), equal[i][j]);
      EXPECT_EQ(VarCompare(kFour[i].v, kFour[j].v) == 0, i == j);
    }
}

// Guards against type-sensitive equality of numbers and case-blind or trimmed text.
TEST(Variant, EqualAcrossNumericTypesTextExact)
{
  const TVarEqualCase cases[] = {
      {"int vs double", QVariant(5), QVariant(5.0), true},
      {"longlong vs int", QVariant(qint64(7)), QVariant(7), true},
      {"double differs", QVariant(0.1), QVariant(0.2), false},
      {"text case", QVariant(QString("B")), QVariant(QString("b")), false},
      {"letter vs letter+space", QVariant(QString("Y")), QVariant(QString("Y ")), false},
      {"number vs text", QVariant(1), QVariant(QString("1")), false},
      {"qchar vs text", QVariant(QChar('S')), QVariant(QString("S")), true},
      {"bool vs int", QVariant(true), QVariant(1), false},
  };
  ExpectVarEqualCases(cases);
}

// Guards against a sort order that is not total or puts numbers by text.
TEST(Variant, CompareOrdersNumbersByValue)
{
  EXPECT_LT(VarCompare(QVariant(9), QVariant(10.5)), 0);
  EXPECT_GT(VarCompare(QVariant(QString("b")), QVariant(QString("B"))), 0);
  EXPECT_EQ(VarCompareText(QVariant(QString("b")), QVariant(QString("B")), true), 0);
  EXPECT_LT(VarCompare(VarNull(), QVariant(-1e300)), 0);
  EXPECT_LT(VarCompare(QVariant(), VarNull()), 0);
}

// Guards that prices and steps are shown as plain decimals, never in exponent form.
TEST(Variant, DoublesReadAsPlainDecimals)
{
  const struct
  {
    double v;
    const char* text;
  } cases[] = {{0.0001, "0.0001"},
               {0.0025, "0.0025"},
               {1e-05, "0.00001"},
               {91.5, "91.5"},
               {-2.345, "-2.345"},
               {0.0, "0"},
               {99999999999999.98, "99999999999999.98"},
               {1e300, "1e+300"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(VarToStr(QVariant(c.v)), QString::fromLatin1(c.text));
  }
}
