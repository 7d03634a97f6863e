#include "krTestPrint.h"
#include "qwVariant.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// The text numbers had when it went through QString::number and
// QVariant::toString: what every screen, export and filter was built on.
QString ReferenceText(const QVariant& v)
{
  const int t = v.typeId();
  if (t == QMetaType::Double || t == QMetaType::Float) {
    const double d = v.toDouble();
    const double a = std::fabs(d);
    const char form = (a != 0 && (a < 1e-9 || a >= 1e21)) ? 'g' : 'f';
    return QString::number(d, form, QLocale::FloatingPointShortest);
  }
  return v.toString();
}

double FromBits(quint64 bits)
{
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

}  // namespace

// Guards the plain-decimal rule and the exponent fallback at their edges,
// negative zero, NaN, infinities and the widest integers.
TEST(NumberText, HardCases)
{
  const struct
  {
    const char* name;
    QVariant v;
    const char* text;
  } cases[] = {
      {"zero", QVariant(0.0), "0"},
      {"negative zero", QVariant(-0.0), "0"},
      {"sum with a long tail", QVariant(0.1 + 0.2), "0.30000000000000004"},
      {"whole double", QVariant(123.0), "123"},
      {"negative half", QVariant(-0.5), "-0.5"},
      {"smallest plain", QVariant(1e-9), "0.000000001"},
      {"just below the smallest plain", QVariant(std::nextafter(1e-9, 0.0)), "9.999999999999999e-10"},
      {"small with two digits", QVariant(1.5e-9), "0.0000000015"},
      {"largest plain", QVariant(std::nextafter(1e21, 0.0)), "999999999999999900000"},
      {"first exponent form", QVariant(1e21), "1e+21"},
      {"digits then zeros", QVariant(1.2345678901234567e20), "123456789012345670000"},
      {"two to the 53", QVariant(9007199254740992.0), "9007199254740992"},
      {"price", QVariant(99999999999999.98), "99999999999999.98"},
      {"tie between two shortest texts, down", QVariant(562949953421312.25), "562949953421312.2"},
      {"tie between two shortest texts, up", QVariant(562949953421312.75), "562949953421312.8"},
      {"power of two with a narrow lower side", QVariant(4503599627370496.0), "4503599627370496"},
      {"tenth", QVariant(0.1), "0.1"},
      {"many places", QVariant(0.0000012345), "0.0000012345"},
      {"negative price", QVariant(-91.37), "-91.37"},
      {"denormal", QVariant(5e-324), "5e-324"},
      {"largest double", QVariant(DBL_MAX), "1.7976931348623157e+308"},
      {"negative large", QVariant(-1e300), "-1e+300"},
      {"nan", QVariant(std::numeric_limits<double>::quiet_NaN()), "nan"},
      {"infinity", QVariant(std::numeric_limits<double>::infinity()), "inf"},
      {"negative infinity", QVariant(-std::numeric_limits<double>::infinity()), "-inf"},
      {"float widened", QVariant(0.1f), "0.10000000149011612"},
      {"int zero", QVariant(0), "0"},
      {"int min", QVariant(INT_MIN), "-2147483648"},
      {"uint max", QVariant(UINT_MAX), "4294967295"},
      {"longlong min", QVariant(qlonglong(LLONG_MIN)), "-9223372036854775808"},
      {"ulonglong max", QVariant(qulonglong(ULLONG_MAX)), "18446744073709551615"},
      {"short min", QVariant::fromValue(short(SHRT_MIN)), "-32768"},
      {"ushort max", QVariant::fromValue(ushort(USHRT_MAX)), "65535"},
      {"long min", QVariant::fromValue(long(LONG_MIN)), "-9223372036854775808"},
      {"ulong max", QVariant::fromValue(ulong(ULONG_MAX)), "18446744073709551615"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VarToStr(c.v), c.text);
  }
}

// Guards every number's text against drifting from the one it had: random
// bit patterns over the whole range and over the plain-decimal range, both
// edges of the exponent fallback, price-like decimals, and integers of every
// width.
TEST(NumberText, SameTextAsBeforeForRandomNumbers)
{
  std::mt19937_64 rnd(20261216);
  std::vector<QVariant> values;
  for (int i = 0; i < 50000; ++i)
    values.push_back(QVariant(FromBits(rnd())));
  // Exponents of two from 2^-31 to 2^70: the plain-decimal range and past both ends.
  for (int i = 0; i < 100000; ++i) {
    const quint64 exponent = quint64(1023 - 31 + int(rnd() % 102));
    values.push_back(QVariant(FromBits((rnd() & (1ULL << 63)) | (exponent << 52) | (rnd() & ((1ULL << 52) - 1)))));
  }
  for (double edge : {1e-9, 1e21, 1e-5, 1e15, 1e17}) {
    double up = edge, down = edge;
    for (int i = 0; i < 200; ++i) {
      values.push_back(QVariant(up));
      values.push_back(QVariant(-down));
      up = std::nextafter(up, 1e300);
      down = std::nextafter(down, 0.0);
    }
  }
  for (int i = 0; i < 50000; ++i) {
    const qint64 units = qint64(rnd() % 2000000000ULL) - 1000000000;
    values.push_back(QVariant(double(units) * 0.25));
    values.push_back(QVariant(double(units) / 10000.0));
    values.push_back(QVariant(double(units) * 0.01));
  }
  // A few digits at any scale: k / 10^p and its neighbours.
  for (int i = 0; i < 100000; ++i) {
    const int digits = 1 + int(rnd() % 17);
    quint64 k = rnd() % 100000000000000000ULL;
    for (int j = digits; j < 17; ++j)
      k /= 10;
    const double d = double(k) / std::pow(10.0, double(rnd() % 26));
    values.push_back(QVariant(d));
    values.push_back(QVariant(std::nextafter(d, 1e300)));
    values.push_back(QVariant(-std::nextafter(d, 0.0)));
  }
  for (int i = 0; i < 20000; ++i) {
    quint32 bits = quint32(rnd());
    float f;
    std::memcpy(&f, &bits, sizeof f);
    values.push_back(QVariant(f));
  }
  for (int i = 0; i < 20000; ++i) {
    const quint64 r = rnd();
    const int shift = int(rnd() % 64);
    values.push_back(QVariant(int(r)));
    values.push_back(QVariant(uint(r >> 32)));
    values.push_back(QVariant(qlonglong(r) >> shift));
    values.push_back(QVariant(qulonglong(r >> shift)));
    values.push_back(QVariant::fromValue(short(r)));
    values.push_back(QVariant::fromValue(ushort(r)));
    values.push_back(QVariant::fromValue(long(r) >> shift));
    values.push_back(QVariant::fromValue(ulong(r >> shift)));
  }
  int mismatches = 0;
  for (const QVariant& v : values) {
    const QString expected = ReferenceText(v);
    const QString got = VarToStr(v);
    if (got != expected && ++mismatches <= 20)
      ADD_FAILURE() << v.typeName() << " " << expected.toStdString() << " became " << got.toStdString();
  }
  EXPECT_EQ(mismatches, 0);
}

// Guards the display text at its edges: the exponent fallback kept, 15
// significant digits on long integers parts, rounding to a sign-less zero,
// values other than floating point as VarToStr has them.
TEST(NumberText, DisplayTextRoundsToItsDigits)
{
  const struct
  {
    QVariant v;
    int decimals;
    const char* text;
  } cases[] = {
      {QVariant(0.1 + 0.2), -1, "0.3"},
      {QVariant(1.2345678901234567e20), -1, "123456789012346000000"},
      {QVariant(1e21), -1, "1e+21"},
      {QVariant(1e-10), -1, "1e-10"},
      {QVariant(-0.004), 2, "0"},
      {QVariant(99.995), 1, "100"},
      {QVariant(12345678.123456), 12, "12345678.123456"},
      {QVariant(qlonglong(1234567890123456789)), 2, "1234567890123456789"},
      {QVariant(QStringLiteral("0.35000000000000003")), 2, "0.35000000000000003"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(VarToDisplayStr(c.v, c.decimals), QString::fromLatin1(c.text));
  }
}
