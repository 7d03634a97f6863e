#include "krValueFormatters.h"

#include <gtest/gtest.h>

namespace {

// Guards the multi-line text on one line and a null shown as empty text.
TEST(Formatters, MultilineOnOneLine)
{
  const TMultilineFormatter f;
  EXPECT_EQ(f(QStringLiteral("a\r\nb\nc\rd")), QStringLiteral("a | b | c | d"));
  EXPECT_EQ(f(QStringLiteral("one")), QStringLiteral("one"));
  EXPECT_EQ(f(VarNull()), QString());
}

// Guards the broker-reference formatter: BROKERREF only, trailing blanks
// dropped, other parameters left to the next formatter.
TEST(Formatters, BrokerReferenceThroughATransactionDescription)
{
  TVexalMessageEx order(1, QStringLiteral("ORDER"));
  order.AddValueFormatter(CreateValueFormatter(&FormatBrokerRef));
  EXPECT_EQ(order.FormatValue(QStringLiteral("BROKERREF"), QStringLiteral("CL1/REF  ")), QStringLiteral("CL1/REF"));
  EXPECT_EQ(order.FormatValue(QStringLiteral("brokerref"), VarNull()), QString());
  EXPECT_EQ(order.FormatValue(QStringLiteral("PRICE"), QStringLiteral("91.5 ")), QStringLiteral("91.5 "));
}

}  // namespace
