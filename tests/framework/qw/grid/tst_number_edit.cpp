#include "qwNumberEdit.h"
#include "qwVariant.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

// Failures print the number, not its bytes.
void PrintTo(const TFixed& f, std::ostream* os) { *os << f.ToString().toStdString(); }

namespace {

struct TEditKind
{
  int format;
  int precision;
  TNumberEditOptions options;
  bool thousands;
};

void MakeEdit(TVexalNumberEdit& e, const TEditKind& k, const QLocale& loc = QLocale::c())
{
  e.setLocale(loc);
  e.SetFormat(k.format);
  e.SetPrecision(k.precision);
  e.SetOptions(k.options);
  e.SetThousands(k.thousands);
}

constexpr TEditKind kInt{nefInteger, 0, 0, false};
constexpr TEditKind kIntSigned{nefInteger, 0, neoNegativeAllowed | neoSignRequired, false};
constexpr TEditKind kMoney{nefFixed, 2, neoNegativeAllowed | neoSignRequired, true};
constexpr TEditKind kFixed2{nefFixed, 2, 0, false};
constexpr TEditKind kGeneral{nefGeneral, 0, neoNegativeAllowed, false};

}  // namespace

// Guards which texts count as a number of the edit's kind (OK buttons follow Valid) and the value read.
TEST(NumberEditTest, ValidityAndValueByKind)
{
  struct TCase
  {
    const char* name;
    TEditKind kind;
    const char* text;
    bool valid;
    const char* value;  // TFixed text when valid
  } cases[] = {
      {"empty is no number", kMoney, "", false, ""},
      {"a lone sign is no number", kMoney, "-", false, ""},
      {"whole number", kInt, "1500", true, "1500"},
      {"a decimal in an integer edit", kInt, "15.0", false, ""},
      {"negative refused without the option", kInt, "-5", false, ""},
      {"negative allowed with the option", kIntSigned, "-5", true, "-5"},
      {"explicit plus", kIntSigned, "+5", true, "5"},
      {"fixed within its decimals", kFixed2, "12.5", true, "12.5"},
      {"fixed beyond its decimals", kFixed2, "12.505", false, ""},
      {"group separators read with thousands on", kMoney, "-1,234,567.89", true, "-1234567.89"},
      {"group separators refused with thousands off", kFixed2, "1,234.00", false, ""},
      {"general keeps every decimal", kGeneral, "-0.000123456", true, "-0.000123456"},
      {"letters", kGeneral, "12a", false, ""},
      {"blanks around", kFixed2, "  7.25 ", true, "7.25"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TVexalNumberEdit e;
    MakeEdit(e, c.kind);
    e.setText(QString::fromLatin1(c.text));
    EXPECT_EQ(e.Valid(), c.valid);
    EXPECT_EQ(e.Value().isNull(), !c.valid);
    if (c.valid)
      EXPECT_EQ(e.AsFixed(), TFixed::FromString(QString::fromLatin1(c.value)));
    else
      EXPECT_EQ(e.AsFixed(), TFixed());
  }
}

// Guards the shown text: exact decimals of the fixed format, half away from zero, grouping, sign shown.
TEST(NumberEditTest, ShownTextByKind)
{
  struct TCase
  {
    const char* name;
    TEditKind kind;
    const char* value;
    const char* text;
  } cases[] = {
      {"fixed pads its decimals", kFixed2, "1000", "1000.00"},
      {"fixed rounds half away from zero", kFixed2, "2.675", "2.68"},
      {"negative half away from zero", kMoney, "-2.675", "-2.68"},
      {"money groups and shows a plus", kMoney, "1234567.5", "+1,234,567.50"},
      {"zero carries no sign", kMoney, "0", "0.00"},
      {"integer rounds to whole", kIntSigned, "-7.5", "-8"},
      {"general drops trailing zeros", kGeneral, "3.1400", "3.14"},
      {"short number not grouped", kMoney, "999", "+999.00"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TVexalNumberEdit e;
    MakeEdit(e, c.kind);
    e.SetAsFixed(TFixed::FromString(QString::fromLatin1(c.value)));
    EXPECT_EQ(e.text(), QString::fromLatin1(c.text));
    EXPECT_TRUE(e.Valid()) << "a shown value must read back";
    const TFixed v = TFixed::FromString(QString::fromLatin1(c.value));
    EXPECT_EQ(e.AsFixed(), c.kind.format == nefGeneral ? v : v.RoundTo(c.kind.precision, frHalfUp));
  }
}

// Guards the Russian locale: comma decimal, blank grouping, and a typed '.' still read as the point.
TEST(NumberEditTest, LocaleSeparators)
{
  TVexalNumberEdit e;
  MakeEdit(e, kMoney, QLocale(QLocale::Russian, QLocale::Russia));
  e.SetAsFixed(TFixed::FromString("-1234.5"));
  const QString group = QLocale(QLocale::Russian, QLocale::Russia).groupSeparator();
  EXPECT_EQ(e.text(), QStringLiteral("-1") + group + QStringLiteral("234,50"));
  EXPECT_EQ(e.AsFixed(), TFixed::FromString("-1234.5"));
  e.setText(QStringLiteral("12.25"));
  EXPECT_EQ(e.AsFixed(), TFixed::FromString("12.25"));
}

// Guards parameter values reaching the edit: absent, null, empty and other text leave it empty.
TEST(NumberEditTest, InitFromParameterValues)
{
  struct TCase
  {
    const char* name;
    QVariant value;
    const char* text;
  } cases[] = {
      {"absent", QVariant(), ""},
      {"null", VarNull(), ""},
      {"empty text", QVariant(QString()), ""},
      {"text that is no number", QVariant(QStringLiteral("abc")), ""},
      {"integer", QVariant(qlonglong(-250)), "-250.00"},
      {"numeric text", QVariant(QStringLiteral("1000.5")), "1000.50"},
      {"fixed", FixedToVar(TFixed::FromString("0.01")), "0.01"},
      {"double", QVariant(12.345), "12.35"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TVexalNumberEdit e;
    MakeEdit(e, {nefFixed, 2, neoNegativeAllowed, false});
    e.setText(QStringLiteral("99"));  // a previous value must never survive
    InitNumberEdit(&e, c.value);
    EXPECT_EQ(e.text(), QString::fromLatin1(c.text));
  }
}

// Guards the key filter: a refused key leaves the text as typed so far.
TEST(NumberEditTest, TypingRefusesImpossibleKeys)
{
  struct TCase
  {
    const char* name;
    TEditKind kind;
    const char* typed;
    const char* text;
  } cases[] = {
      {"minus without negatives", kFixed2, "-12", "12"}, {"third decimal", kFixed2, "1.234", "1.23"},
      {"point in an integer edit", kInt, "1.5", "15"},   {"letters", kMoney, "1x2", "12"},
      {"second point", kGeneral, "1.2.3", "1.23"},       {"minus later in the text", kMoney, "12-", "12"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TVexalNumberEdit e;
    MakeEdit(e, c.kind);
    QTest::keyClicks(&e, QString::fromLatin1(c.typed));
    EXPECT_EQ(e.text(), QString::fromLatin1(c.typed).isEmpty() ? QString() : QString::fromLatin1(c.text));
  }
}

// Guards spinning: step from the value, from the supplied origin when empty, no negative without
// the option, nothing on a read-only edit or with spinning off.
TEST(NumberEditTest, Spin)
{
  TVexalNumberEdit e;
  MakeEdit(e, kFixed2);
  e.SetIncrement(TFixed::FromString("0.25"));
  e.setText(QStringLiteral("1.00"));
  QTest::keyClick(&e, Qt::Key_Up);
  EXPECT_EQ(e.text(), QStringLiteral("1.25"));
  e.Spin(-10);
  EXPECT_EQ(e.text(), QStringLiteral("0.00"));

  e.clear();
  QObject::connect(&e, &TVexalNumberEdit::GetSpinOrigin, [](TNumberEditValue& o) {
    o.Value = TFixed::FromString("5");
    o.Valid = true;
  });
  QSignalSpy spun(&e, &TVexalNumberEdit::Spun);
  QTest::keyClick(&e, Qt::Key_Down);
  EXPECT_EQ(e.text(), QStringLiteral("4.75"));
  EXPECT_EQ(spun.count(), 1);

  e.setReadOnly(true);
  e.Spin(1);
  EXPECT_EQ(e.text(), QStringLiteral("4.75"));
  e.setReadOnly(false);
  e.SetOptions(neoNoSpin);
  QTest::keyClick(&e, Qt::Key_Up);
  EXPECT_EQ(e.text(), QStringLiteral("4.75"));
}

// Guards the multiple-of-increment rule against the increment, not the decimals.
TEST(NumberEditTest, MultipleOfIncrement)
{
  TVexalNumberEdit e;
  MakeEdit(e, {nefFixed, 4, neoMultipleOfIncrement | neoNegativeAllowed, false});
  e.SetIncrement(TFixed::FromString("0.0025"));
  for (const auto& [text, valid] : {std::pair{"1.0050", true}, {"-0.0025", true}, {"1.0051", false}}) {
    SCOPED_TRACE(text);
    e.setText(QString::fromLatin1(text));
    EXPECT_EQ(e.Valid(), valid);
  }
}
