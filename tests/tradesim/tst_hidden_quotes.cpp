/*
 * Enters a sell and then a buy on one WAPS security, withdraws both with one request, and after
 * each step reads the flags and the book from the server's tables.
 */
#include "tsTestMarket.h"

using namespace tradesim;

namespace {

class HiddenQuotes : public tstest::DemoMarket
{
protected:
  QString flag(const char* field) const
  {
    const Table* t = server.table("SECURITIES");
    return t->value(t->find({QStringLiteral("WAPS"), QStringLiteral("USDRUB_WAP0")}), QLatin1String(field)).toString();
  }
  // Counts the whole board's rows, whatever the security, since each matching comparison adds 1.
  int bookRows() const
  {
    const Table* t = server.table("EXT_ORDERBOOK");
    int n = 0;
    for (int i = 0; i < t->size(); ++i)
      n += t->value(i, "SECBOARD").toString() == QLatin1String("WAPS");
    return n;
  }
  Reply order(SessionId s, const char* bs, double price)
  {
    return server.execute(s, QStringLiteral("ORDER"),
                          {{"SECBOARD", "WAPS"},
                           {"SECCODE", "USDRUB_WAP0"},
                           {"BUYSELL", bs},
                           {"PRICE", price},
                           {"QUANTITY", 2},
                           {"ACCOUNT", "MB0001TA1"}});
  }
};

// Guards the fixing security's hidden book: its orders never reach the public levels, and each side's flag follows
// whether that side holds an active order, through entry and withdrawal.
TEST_F(HiddenQuotes, FlagsFollowEachSideAndTheBookStaysEmpty)
{
  const SessionId s = login("ALPHA_TR1");
  // The three calls fail on the same lines, so the step's name in the trace tells them apart.
  auto expectFlags = [&](const char* step, const char* buy, const char* sell) {
    SCOPED_TRACE(step);
    EXPECT_EQ(flag("HIDDENBUY"), QLatin1String(buy));
    EXPECT_EQ(flag("HIDDENSELL"), QLatin1String(sell));
    EXPECT_EQ(bookRows(), 0);
  };
  ASSERT_TRUE(order(s, "S", 92.0).ok);
  expectFlags("sell", "N", "Y");
  // The bid of 90.0 lies below the resting offer of 92.0, so the prices do not cross and both
  // sides stay active.
  ASSERT_TRUE(order(s, "B", 90.0).ok);
  expectFlags("both", "Y", "Y");
  // Names no side or order number, so this one request has to clear both flags.
  ASSERT_TRUE(server.execute(s, QStringLiteral("WD_ORDERS"), {{"SECBOARD", "WAPS"}, {"SECCODE", "USDRUB_WAP0"}}).ok);
  expectFlags("withdrawn", "N", "N");
}

}  // namespace
