/*
 * Exercises what a session can read from the simulated market: whole-table loads, streamed row
 * changes, and request tables computed from the caller's parameters. Each test logs users of two
 * firms into the fixture's server, enters orders to create firm-owned rows, then compares what the
 * sessions get back. Orders must come first, since the visibility checks look for exactly the rows
 * those orders created. Column positions are looked up by field name through the table
 * description, so the checks do not depend on field order.
 */
#include "tsTestMarket.h"

using namespace tradesim;
using tstest::Recorder;
using tstest::SmallMarket;

namespace {
// Sorting makes the comparison independent of row order. Duplicates are kept, so a firm with two
// visible orders would appear twice and fail a one-entry expectation.
QStringList column(const LoadResult& r, int index)
{
  QStringList out;
  for (const Row& row : r.rows)
    out << row.value(index).toString();
  out.sort();
  return out;
}
}  // namespace

// Guards against firm-private rows leaking to other firms, and against a FIRMID load parameter widening what a user
// sees.
TEST_F(SmallMarket, LoadsShowOnlyRowsTheUserMaySee)
{
  const SessionId t1 = login("T1A"), t2 = login("T2"), adm = login("ADM"), obs = login("OBS");
  // Both orders are buys at one price, so they cannot trade with each other. Their replies go
  // unchecked here; a refused order shows up below as a firm missing from the administrator's
  // list.
  server.execute(t1, "ORDER",
                 {{"SECBOARD", "CETS"},
                  {"SECCODE", "USD000UTSTOM"},
                  {"BUYSELL", "B"},
                  {"PRICE", 91.0},
                  {"QUANTITY", 1},
                  {"ACCOUNT", "MB0001TA1"}});
  server.execute(t2, "ORDER",
                 {{"SECBOARD", "CETS"},
                  {"SECCODE", "USD000UTSTOM"},
                  {"BUYSELL", "B"},
                  {"PRICE", 91.0},
                  {"QUANTITY", 1},
                  {"ACCOUNT", "MB0002TA1"}});
  const int firm = server.table("ORDERS")->desc().indexOf("FIRMID");
  struct Case
  {
    const char* name;
    SessionId session;
    QVariantMap params;
    QStringList firms;
  };
  // FIRMID only intersects with what the user may see. For T1A, visible MB0001 with requested
  // MB0002 leaves nothing, while requesting both firms leaves MB0001.
  const Case cases[] = {
      {"trader sees own firm", t1, {}, {"MB0001"}},
      {"FIRMID of another firm cannot widen", t1, {{"FIRMID", "MB0002"}}, {}},
      {"FIRMID list cannot widen", t1, {{"FIRMID", QVariantList{"MB0001", "MB0002"}}}, {"MB0001"}},
      {"administrator sees all", adm, {}, {"MB0001", "MB0002"}},
      {"FIRMID narrows for the administrator", adm, {{"FIRMID", "MB0002"}}, {"MB0002"}},
      {"observer sees all", obs, {}, {"MB0001", "MB0002"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LoadResult r = server.loadTable(c.session, "ORDERS", c.params);
    // A filter that leaves no rows must still answer ok, as the second case expects.
    ASSERT_TRUE(r.ok) << r.text.toStdString();
    EXPECT_EQ(column(r, firm), c.firms);
  }
  // Public tables are whole for everybody.
  EXPECT_EQ(server.loadTable(t1, "FIRMS", {}).rows.size(), 4);
  // Unlike FIRMS, this table is cut to the user: the orders above use accounts of two firms, yet
  // T1A loads one.
  EXPECT_EQ(server.loadTable(t1, "TRDACC", {}).rows.size(), 1);
  EXPECT_EQ(server.loadTable(t1, "NO_SUCH_TABLE", {}).code, kReplyUnknownTable);
}

// Guards against streamed changes reaching a session that may not see the row.
TEST_F(SmallMarket, StreamedChangesFollowRowVisibility)
{
  Recorder a, b, adm;
  const SessionId t1 = loginRecording("T1A", &a);
  loginRecording("T2", &b);
  loginRecording("ADM", &adm);
  server.execute(t1, "ORDER",
                 {{"SECBOARD", "CETS"},
                  {"SECCODE", "USD000UTSTOM"},
                  {"BUYSELL", "B"},
                  {"PRICE", 91.0},
                  {"QUANTITY", 1},
                  {"ACCOUNT", "MB0001TA1"}});
  EXPECT_EQ(a.of("ORDERS").size(), 1u);
  // The SECURITIES check below uses this same recorder, which shows the zero comes from filtering
  // and not from a stream that delivers nothing.
  EXPECT_EQ(b.of("ORDERS").size(), 0u);
  EXPECT_EQ(adm.of("ORDERS").size(), 1u);
  EXPECT_EQ(b.of("SECURITIES").size(), 1u);  // the public quote moved
}

// Guards against request tables answering without the caller's EXTREF or with a wrong value, and ONEORDER leaking.
TEST_F(SmallMarket, RequestAndInfoTablesAnswerTheQuestion)
{
  const SessionId t1 = login("T1A"), t2 = login("T2");
  const QVariantMap q{{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"},
                      {"PRICE", 91.5},      {"QUANTITY", 10},
                      {"BUYSELL", "B"},     {"EXTREF", "7"}};
  // The value is 91.5 x 10 lots x 1000 units = 915 000.
  const LoadResult c = server.loadTable(t1, "COMMISSION_ORDER", q);
  ASSERT_TRUE(c.ok) << c.text.toStdString();
  ASSERT_EQ(c.rows.size(), 1);
  const TableDesc& cd = server.market().table("COMMISSION_ORDER")->desc();
  EXPECT_EQ(c.rows[0].value(cd.indexOf("EXTREF")).toString(), "7");
  EXPECT_DOUBLE_EQ(c.rows[0].value(cd.indexOf("COMMISSION")).toDouble(), 45.75);  // 915 000 x 0.00005
  // Without EXTREF the request must be refused, not answered with a row lacking the reference.
  QVariantMap noRef = q;
  noRef.remove("EXTREF");
  EXPECT_EQ(server.loadTable(t1, "COMMISSION_NEGDEAL", noRef).code, kReplyMissingParam);

  const LoadResult repo = server.loadTable(
      t1, "REPOORDER_PARAMS",
      {{"SECBOARD", "CETS"}, {"SECCODE", "USD000TODTOM"}, {"QUANTITY", 1}, {"REPORATE", 16.0}, {"EXTREF", "8"}});
  ASSERT_TRUE(repo.ok) << repo.text.toStdString();
  const TableDesc& rd = server.market().table("REPOORDER_PARAMS")->desc();
  // The second row is indexed below, so a wrong count has to stop the test here. Its REPO2VALUE
  // uses a 365-day year even though 2024 is a leap year: 91 500 x 0.16 x 3 / 365 = 120.33, where
  // 366 days would give 120.00.
  ASSERT_EQ(repo.rows.size(), 2);
  for (const Row& r : repo.rows) {
    EXPECT_EQ(r.value(rd.indexOf("EXTREF")).toString(), "8");
  }
  // 91 500 grown by 16% a year over the 3 days from 15 to 18 March.
  EXPECT_DOUBLE_EQ(repo.rows[1].value(rd.indexOf("REPO2VALUE")).toDouble(), 91620.33);

  const QVariant no = server
                          .execute(t1, "ORDER",
                                   {{"SECBOARD", "CETS"},
                                    {"SECCODE", "USD000UTSTOM"},
                                    {"BUYSELL", "B"},
                                    {"PRICE", 91.0},
                                    {"QUANTITY", 1},
                                    {"ACCOUNT", "MB0001TA1"}})
                          .params.value("ORDERNO");
  EXPECT_EQ(server.loadTable(t1, "ONEORDER", {{"ORDERNO", no}}).rows.size(), 1);
  // Another firm's order number yields no row, whereas leaving the number out is an error.
  EXPECT_EQ(server.loadTable(t2, "ONEORDER", {{"ORDERNO", no}}).rows.size(), 0);
  EXPECT_EQ(server.loadTable(t1, "ONEORDER", {}).code, kReplyMissingParam);
}
