// The Zeb line importers' rearrangement and the split of a combined broker
// reference, as the packet frames load files.

#include "cuImporters.h"
#include "krClientCodeOrderPacketFrame.h"
#include "krErrors.h"

#include <gtest/gtest.h>

namespace {
const QChar kSep = QLatin1Char(';');
}

// Guards the order line's column order: the flags split, field 8 dropped,
// the comment joined to the reference, and the lines that end early.
TEST(ZebLines, OrderLineInColumnOrder)
{
  const struct
  {
    const char* Line;
    const char* Expected;
  } cases[] = {
      {"SEC1;XOMB;ACC1;B;LNSP;70.5;10;0;x;CLI1;note", "SEC1;XOMB;ACC1;B;L;N;S;P;70.5;10;0;CLI1/note"},
      // An empty field 10 keeps its separator: an empty column after BROKERREF.
      {"SEC1;XOMB;ACC1;B;LNSP;70.5;10;0;x;CLI1;", "SEC1;XOMB;ACC1;B;L;N;S;P;70.5;10;0;CLI1;"},
      {"SEC1;XOMB;ACC1;B;LNSP;70.5;10;0;x;CLI1", "SEC1;XOMB;ACC1;B;L;N;S;P;70.5;10;0;CLI1"},
      // Three flags leave PRICEYIELDENTERTYPE empty, in its place.
      {"SEC1;XOMB;ACC1;S;LNS;70.5;10;0;x;CLI1;a;b", "SEC1;XOMB;ACC1;S;L;N;S;;70.5;10;0;CLI1/a;b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    EXPECT_EQ(ZebOrderLine(QLatin1String(c.Line), kSep), QLatin1String(c.Expected));
  }
}

// Guards the mended shift: a field 4 under three characters would move every
// later column by one; such a line, and one over the limit, is refused.
TEST(ZebLines, RefusesShortFlagsAndLongLines)
{
  EXPECT_THROW(ZebOrderLine(QStringLiteral("SEC1;XOMB;ACC1;B;LN;70.5;10;0;x;CLI1"), kSep), EKrError);
  const QString head = QStringLiteral("SEC1;XOMB;ACC1;B;LNSP;70.5;10;0;x;");
  const QString at = head + QString(kZebMaxLine - head.size(), QLatin1Char('C'));
  ASSERT_EQ(at.size(), 2042);
  EXPECT_NO_THROW(ZebOrderLine(at, kSep));
  EXPECT_THROW(ZebOrderLine(at + QLatin1Char('C'), kSep), EKrError);
  EXPECT_NO_THROW(ZebNegdealLine(QString(2042, QLatin1Char('x')), kSep));
  EXPECT_THROW(ZebNegdealLine(QString(2043, QLatin1Char('x')), kSep), EKrError);
}

// Guards the deal line: fields 3, 6, 9 and 11 dropped, later ones passed on.
TEST(ZebLines, DealLineKeepsItsNineFields)
{
  EXPECT_EQ(ZebNegdealLine(QStringLiteral("f0;f1;f2;f3;f4;f5;f6;f7;f8;f9;f10;f11;f12"), kSep),
            QStringLiteral("f0;f1;f2;f4;f5;f7;f8;f10;f12"));
  EXPECT_EQ(ZebNegdealLine(QStringLiteral("f0;f1;f2;f3;f4;f5;f6;f7;f8;f9;f10;f11;f12;f13"), kSep),
            QStringLiteral("f0;f1;f2;f4;f5;f7;f8;f10;f12;f13"));
}

// Guards the split of a combined reference at the field widths.
TEST(ZebLines, SplitsCombinedReference)
{
  const struct
  {
    const char* Combined;
    const char* Code;
    const char* Ref;
  } cases[] = {
      {"CLIENT01/comment text here", "CLIENT01", "comment tex"},
      {"ABCDEFGHIJKLMN/xyz", "ABCDEFGHIJKL", "xyz"},
      {"ABC", "ABC", ""},
      {"ABCDEFGHIJKL/1234567890", "ABCDEFGHIJKL", "1234567"},
      {"A/12345678901234567890", "A", "12345678901234"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Combined);
    QString code, ref;
    SplitBrokerRef(QLatin1String(c.Combined), code, ref);
    EXPECT_EQ(code, QLatin1String(c.Code));
    EXPECT_EQ(ref, QLatin1String(c.Ref));
  }
}
