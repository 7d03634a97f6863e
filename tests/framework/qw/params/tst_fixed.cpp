#include "krTestPrint.h"
#include "qwFixed.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

TFixed F(const char* text) { return StrToFixed(QString::fromLatin1(text)); }

struct TRoundCase
{
  const char* Value;
  int Mode;
  const char* Expected;  // rounded to 0 decimals, by hand
};

// Guards each rounding mode at halves and just off them, on both signs.
TEST(Fixed, RoundModesAtHalvesAndSigns)
{
  const TRoundCase cases[] = {
      {"2.5", frHalfEven, "2"},   {"3.5", frHalfEven, "4"},    {"-2.5", frHalfEven, "-2"},
      {"-3.5", frHalfEven, "-4"}, {"2.51", frHalfEven, "3"},   {"2.5", frUp, "3"},
      {"-2.1", frUp, "-3"},       {"2.9", frDown, "2"},        {"-2.9", frDown, "-2"},
      {"2.1", frCeiling, "3"},    {"-2.9", frCeiling, "-2"},   {"2.9", frFloor, "2"},
      {"-2.1", frFloor, "-3"},    {"2.5", frHalfDown, "2"},    {"-2.5", frHalfDown, "-2"},
      {"2.51", frHalfDown, "3"},  {"2.5", frHalfCeiling, "3"}, {"-2.5", frHalfCeiling, "-2"},
      {"2.5", frHalfUp, "3"},     {"-2.5", frHalfUp, "-3"},    {"2.49", frHalfUp, "2"},
      {"-2.49", frHalfUp, "-2"},  {"0.5", frHalfUp, "1"},      {"-0.5", frHalfEven, "0"},
  };
  for (const TRoundCase& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 mode %2").arg(QLatin1String(c.Value)).arg(c.Mode).toStdString());
    EXPECT_EQ(FixedToStr(FixedRoundTo(F(c.Value), 0, c.Mode)), c.Expected);
  }
}

struct TDivCase
{
  const char* A;
  const char* B;
  int Decimals;
  int Mode;
  const char* Expected;  // long division by hand
};

// Guards the quotient's digits and the rounding of its remainder, signs included.
TEST(Fixed, DivideRoundsTheRemainder)
{
  const TDivCase cases[] = {
      {"1", "3", 5, frHalfUp, "0.33333"},
      {"2", "3", 5, frHalfUp, "0.66667"},
      {"2", "3", 5, frDown, "0.66666"},
      {"-2", "3", 5, frHalfUp, "-0.66667"},
      {"-2", "3", 5, frFloor, "-0.66667"},
      {"-2", "3", 5, frCeiling, "-0.66666"},
      {"1", "8", 2, frHalfEven, "0.12"},  // 0.125 exactly half: to even
      {"3", "8", 2, frHalfEven, "0.38"},  // 0.375: to even
      {"1", "8", 2, frHalfUp, "0.13"},
      {"-1", "-8", 2, frHalfUp, "0.13"},
      {"1", "-8", 2, frHalfUp, "-0.13"},
      {"10000", "1000", 0, frDown, "10"},  // volume over lot size
      {"10999.5", "1000", 0, frDown, "10"},
      {"64.9815", "0.0005", 0, frDown, "129963"},
      {"1234567.891", "0.001", 2, frHalfUp, "1234567891.00"},
      {"7", "2", 0, frHalfEven, "4"},
  };
  for (const TDivCase& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 / %2").arg(QLatin1String(c.A), QLatin1String(c.B)).toStdString());
    const TFixed q = FixedDivide(F(c.A), F(c.B), c.Decimals, c.Mode);
    EXPECT_EQ(FixedToStr(q), c.Expected);
    EXPECT_EQ(q.Decimals(), c.Decimals);
  }
}

// Guards a division by zero reported as a result instead of an error.
TEST(Fixed, DivisionByZeroRaises)
{
  EXPECT_THROW(FixedDivide(F("1"), F("0.000"), 2, frHalfUp), EFixedError);
  EXPECT_THROW(F("1") / TFixed(0), EFixedError);
  EXPECT_THROW(FixedIntDiv(F("5"), TFixed()), EFixedError);
}

struct TDoubleCase
{
  double Value;
  const char* Text;  // shortest round-trip form
  int Decimals;
  const char* Rounded2;  // half-up to 2 decimals of that text
};

// Guards the decimals a double turns into: binary noise must not leak into
// rounding (1.005 and 2.675 sit just below their halves as doubles).
TEST(Fixed, DoubleConversionUsesShortestText)
{
  const TDoubleCase cases[] = {
      {0.1, "0.1", 1, "0.10"},
      {1.005, "1.005", 3, "1.01"},
      {2.675, "2.675", 3, "2.68"},
      {1e-7, "0.0000001", 7, "0.00"},
      {-0.125, "-0.125", 3, "-0.13"},
      {123456789012.5, "123456789012.5", 1, "123456789012.50"},
      {1e20, "100000000000000000000", 0, "100000000000000000000.00"},
      {0.1 + 0.2, "0.30000000000000004", 17, "0.30"},
  };
  for (const TDoubleCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const TFixed f = DoubleToFixed(c.Value);
    EXPECT_EQ(FixedToStr(f), c.Text);
    EXPECT_EQ(f.Decimals(), c.Decimals);
    EXPECT_EQ(FixedToStr(FixedRoundTo(f, 2, frHalfUp)), c.Rounded2);
    EXPECT_EQ(FixedToDouble(f), c.Value);
  }
  EXPECT_THROW(DoubleToFixed(std::numeric_limits<double>::quiet_NaN()), EFixedError);
  EXPECT_THROW(DoubleToFixed(std::numeric_limits<double>::infinity()), EFixedError);
  EXPECT_THROW(DoubleToFixed(1e300), EFixedError);
  // Beyond 18 decimals a double is rounded half-even to 18.
  EXPECT_EQ(FixedToStr(DoubleToFixed(1.25e-19)), "0.000000000000000000");
  EXPECT_EQ(FixedToStr(DoubleToFixed(1.5e-18)), "0.000000000000000002");
}

// Guards garbage accepted as a number (or a valid number refused).
TEST(Fixed, ParseRejectsGarbage)
{
  for (const char* bad : {"", " ", "-", "abc", "1.2.3", "1,5", "1e", "12a", "+.e1", "--1", "0x10", "1 2"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(F(bad), EFixedError);
    TFixed out;
    EXPECT_FALSE(TFixed::TryParse(QString::fromLatin1(bad), out));
  }
  const std::pair<const char*, const char*> good[] = {
      {"  42 ", "42"}, {"-0.50", "-0.50"}, {"+1.25", "1.25"},   {".5", "0.5"},
      {"5.", "5"},     {"1.5e3", "1500"},  {"25e-4", "0.0025"}, {"007", "7"},
  };
  for (const auto& [text, expected] : good) {
    SCOPED_TRACE(text);
    EXPECT_EQ(FixedToStr(F(text)), QString::fromUtf8(expected));
  }
  EXPECT_THROW(F("1234567890123456789012345678901234567890"), EFixedError);
}

// Guards exact decimal arithmetic and the kept scale of products and sums.
TEST(Fixed, ArithmeticIsExact)
{
  EXPECT_EQ(FixedToStr(F("0.1") + F("0.2")), "0.3");
  EXPECT_EQ(FixedToStr(F("1.10") - F("0.1")), "1.00");
  EXPECT_EQ(FixedToStr(F("2.50") * TFixed(2)), "5.00");
  EXPECT_EQ(FixedToStr(F("64.9815") - F("64.9750")), "0.0065");
  EXPECT_EQ(FixedToStr(F("1000") * F("0.001")), "1.000");
  EXPECT_EQ(FixedToStr(F("1") / F("4")), "0.25");
  EXPECT_EQ(FixedToStr(-F("3.5")), "-3.5");
  EXPECT_EQ(FixedToStr(F("-3.5").Abs()), "3.5");
  EXPECT_EQ(FixedToStr(FixedIntDiv(F("-7.5"), F("2"))), "-3");
  // Products beyond 18 decimals round half-even at the 18th.
  EXPECT_EQ(FixedToStr(F("0.000000001") * F("0.0000000015")), "0.000000000000000002");
  const TFixed big = F("100000000000000000000");  // 1e20
  EXPECT_THROW(big * big * big, EFixedError);
}

// Guards comparison by representation instead of value.
TEST(Fixed, CompareByValue)
{
  EXPECT_EQ(F("1.50"), F("1.5"));
  EXPECT_LT(F("-1.5"), F("-1.2"));
  EXPECT_LT(F("-0.5"), F("0.2"));
  EXPECT_GT(F("100000000000000000000"), F("99999999999999999999.999999999999999999"));
  EXPECT_EQ(FixedCompareValue(F("2"), F("2.000")), 0);
  EXPECT_EQ(FixedCompareValue(F("2.001"), F("2")), 1);
  // Values of one scale order as those of two scales do (b padded with a zero).
  struct TCase
  {
    const char* a;
    const char* b;
    int expected;
  };
  const TCase oneScale[] = {{"6.1230", "6.1229", 1},
                            {"-6.1230", "-6.1229", -1},
                            {"-0.0001", "0.0001", -1},
                            {"5.1000", "5.1000", 0},
                            {"-99999999999999999999.99", "99999999999999999999.99", -1}};
  for (const TCase& c : oneScale) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(FixedCompareValue(F(c.a), F(c.b)), c.expected);
    EXPECT_EQ(FixedCompareValue(F(c.a), F((std::string(c.b) + "0").c_str())), c.expected);
  }
}

// Guards the trimmed text form and variant round trips.
TEST(Fixed, TextAndVariant)
{
  EXPECT_EQ(FixedToStr(F("2.50"), true), "2.5");
  EXPECT_EQ(FixedToStr(F("3.00"), true), "3");
  EXPECT_EQ(FixedToStr(F("-0.000"), true), "0");
  EXPECT_EQ(FixedToStr(F("2.50"), false), "2.50");
  EXPECT_EQ(FixedToStr(F("-0.05")), "-0.05");

  const QVariant v = FixedToVar(F("12.345"));
  EXPECT_TRUE(VarIsFixed(v));
  EXPECT_EQ(v.toDouble(), 12.345);
  EXPECT_EQ(v.toString(), "12.345");
  EXPECT_EQ(VarToFixed(v), F("12.345"));
  EXPECT_EQ(VarToFixed(QVariant(qint64(5))), TFixed(5));
  EXPECT_EQ(VarToFixed(QVariant(QStringLiteral("0.25"))), F("0.25"));
  EXPECT_EQ(VarToFixed(QVariant(0.1)), F("0.1"));
  EXPECT_THROW(VarToFixed(QVariant()), EFixedError);
  EXPECT_THROW(VarToFixed(QVariant::fromValue(nullptr)), EFixedError);
  EXPECT_EQ(VarToFixedDef(QVariant::fromValue(nullptr), TFixed(7)), TFixed(7));
  EXPECT_EQ(F("1234.5").ToInt64(), 1234);
  EXPECT_EQ(F("-1234.9").ToInt64(), -1234);
}

}  // namespace

// Guards the text a user reads: a comma locale given '.' (beside its own number edits' ','), digits grouped, or the
// decimals changed; the default locale followed when none is named.
TEST(Fixed, DisplayTextFollowsTheLocale)
{
  const struct
  {
    QLocale::Language Language;
    const char* Value;
    bool Trimmed;
    const char* Expected;
  } cases[] = {{QLocale::C, "64.9815", false, "64.9815"},
               {QLocale::Russian, "64.9815", false, "64,9815"},
               {QLocale::Russian, "-1234567.50", false, "-1234567,50"},
               {QLocale::Russian, "2.50", true, "2,5"},
               {QLocale::German, "0.012345", false, "0,012345"},
               {QLocale::Russian, "6415", false, "6415"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(FixedToDisplayStr(F(c.Value), QLocale(c.Language), c.Trimmed), QLatin1String(c.Expected));
  }
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::Russian));
  EXPECT_EQ(FixedToDisplayStr(F("91.5")), QStringLiteral("91,5"));
  QLocale::setDefault(before);
  EXPECT_EQ(FixedToStr(F("91.5")), QStringLiteral("91.5")) << "what is sent stays as it was";
}
