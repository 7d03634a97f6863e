#include "krTestPrint.h"
#include "qwNumberEdit.h"
#include "qwVariant.h"

#include <QCoreApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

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

// Guards against a typed or pasted text being changed behind the user's back ("1e30" read as 130, "-1" as 1, 20
// nines cut to 16): the text stays whole, is no valid value, and the reason shows under the edit, the range in
// its hint.
TEST(NumberEditTest, TextItCannotTakeStaysWholeAndIsRefusedWithItsReason)
{
  struct TCase
  {
    const char* name;
    TEditKind kind;
    int digits;
    bool paste;
    const char* text;
    const char* problem;  // a part of the reason; empty: valid
  } cases[] = {
      {"an exponent typed", kFixed2, 16, false, "1e30", "\"1e30\" is not a number"},
      {"an exponent pasted", kInt, 0, true, "1e30", "is not a number"},
      {"minus without negatives", kFixed2, 16, false, "-1", "No negative number"},
      {"twenty nines pasted", kFixed2, 16, true, "99999999999999999999",
       "Out of range (From 0.00 to 99,999,999,999,999.99)"},
      {"sixteen whole digits where two are decimals", kFixed2, 16, false, "9999999999999999", "Out of range"},
      {"the largest that fits", kFixed2, 16, false, "99999999999999.99", ""},
      {"third decimal", kFixed2, 0, false, "1.234", "At most 2 decimals"},
      {"point in an integer edit", kInt, 6, false, "1.5", "Whole numbers only"},
      {"letters", kMoney, 0, false, "1x2", "is not a number"},
      {"second point", kGeneral, 0, false, "1.2.3", "is not a number"},
      {"minus later in the text", kMoney, 0, false, "12-", "is not a number"},
      {"signed within its digits", kIntSigned, 3, false, "-999", ""},
      {"signed past its digits", kIntSigned, 3, false, "-1000", "From -999 to 999"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    auto* e = new TVexalNumberEdit(&window);
    MakeEdit(*e, c.kind);
    e->SetMaxDigits(c.digits);
    window.show();
    if (c.paste) {
      e->setFocus();
      e->insert(QString::fromLatin1(c.text));
    } else {
      QTest::keyClicks(e, QString::fromLatin1(c.text));
    }
    EXPECT_EQ(e->text(), QString::fromLatin1(c.text));
    const QString problem = e->Problem();
    EXPECT_EQ(e->Valid(), !*c.problem) << problem.toStdString();
    EXPECT_TRUE(*c.problem ? problem.contains(QString::fromUtf8(c.problem)) : problem.isEmpty())
        << problem.toStdString();
    const QLabel* shown = e->ProblemLabel();
    EXPECT_EQ(shown && shown->isVisible(), *c.problem != 0);
    if (shown && *c.problem) {
      EXPECT_EQ(shown->text(), problem);
    }
    if (c.digits > 0) {
      EXPECT_TRUE(e->toolTip().startsWith(QStringLiteral("From "))) << e->toolTip().toStdString();
    }
  }
}

// Guards against a message under a field pushing the fields below it: the reason shows over the layout, and
// neither the edit nor its neighbour moves while it comes and goes.
TEST(NumberEditTest, ReasonShowsWithoutMovingAnyField)
{
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* price = new TVexalNumberEdit(&window);
  MakeEdit(*price, kFixed2);
  price->SetMaxDigits(8);
  auto* lots = new TVexalNumberEdit(&window);
  MakeEdit(*lots, kInt);
  layout->addWidget(price);
  layout->addWidget(lots);
  window.show();
  QCoreApplication::processEvents();
  const QRect priceAt = price->geometry(), lotsAt = lots->geometry();
  price->setText(QStringLiteral("1e30"));
  QCoreApplication::processEvents();
  ASSERT_NE(price->ProblemLabel(), nullptr);
  EXPECT_TRUE(price->ProblemLabel()->isVisible());
  EXPECT_EQ(price->geometry(), priceAt);
  EXPECT_EQ(lots->geometry(), lotsAt);
  price->setText(QStringLiteral("91.65"));
  QCoreApplication::processEvents();
  EXPECT_FALSE(price->ProblemLabel()->isVisible());
  EXPECT_EQ(lots->geometry(), lotsAt);
}

// Guards the bounds of a range given besides the digits: the narrower side holds, and the hint says so.
TEST(NumberEditTest, RangeNarrowsTheDigits)
{
  TVexalNumberEdit e;
  MakeEdit(e, kFixed2);
  e.SetMaxDigits(6);
  e.SetRange(TFixed(1), TFixed(100));
  EXPECT_EQ(e.toolTip(), QStringLiteral("From 1.00 to 100.00"));
  for (const auto& [text, valid] : {std::pair{"0.99", false}, {"1", true}, {"100.00", true}, {"100.01", false}}) {
    e.setText(QString::fromLatin1(text));
    EXPECT_EQ(e.Valid(), valid) << text;
  }
  e.ClearRange();
  EXPECT_EQ(e.toolTip(), QStringLiteral("From 0.00 to 9,999.99"));
  e.setText(QStringLiteral("100.01"));
  EXPECT_TRUE(e.Valid());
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

// Guards against a read-only value drawn as a field to type in: read-only, the edit takes the window's ground;
// editable again, the field's.
TEST(NumberEditTest, ReadOnlyIsDrawnAsAValueNotAField)
{
  TVexalNumberEdit e;
  const QColor field = e.palette().color(QPalette::Base);
  e.setReadOnly(true);
  EXPECT_EQ(e.palette().color(QPalette::Base), e.palette().color(QPalette::Window));
  e.setReadOnly(false);
  EXPECT_EQ(e.palette().color(QPalette::Base), field);
}
