/*
 * Checks how trades become unsettled rows in USTRADES and how reports on those rows are made,
 * matched, refused and withdrawn, on a demo market built anew for each test. The tests send
 * transactions through server.execute and then read USTRADES and REPORTS directly through the us
 * and report helpers. A row carries its own report number and the counterparty's, so a report by
 * one side is checked on both rows of the trade. Several tests rely on rows and reports the demo
 * market starts with, such as trades 5001 to 5013 and reports 1 to 6, and on its trading day of 15
 * March 2024.
 */
#include "tsTestMarket.h"

using namespace tradesim;
using tstest::Recorder;

namespace {

class Reports : public ::testing::Test
{
protected:
  Reports() : server(tstest::demoMarket(), ServerOptions{false}) {}

  // The password is the user name in lower case plus "-demo". A failed login gives 0 and is
  // recorded without ending the test, since the fatal assertions of GoogleTest cannot be used in a
  // function that returns a value.
  SessionId login(const QString& user)
  {
    QString error;
    const SessionId s = server.login(user, user.toLower() + QStringLiteral("-demo"), &error);
    EXPECT_NE(s, 0) << error.toStdString();
    return s;
  }
  // Finds the row by trade number and side, as each side of a trade has its own. A missing row
  // gives an invalid QVariant, which reads as an empty string or 0, so a check for a real value
  // fails instead of reading at index -1.
  QVariant us(qlonglong no, const char* bs, const char* field) const
  {
    const Table* t = server.table("USTRADES");
    const int at = t->find({no, QLatin1String(bs)});
    return at < 0 ? QVariant() : t->value(at, QLatin1String(field));
  }
  // Reports are keyed by number alone, unlike the rows of us; a missing report gives an invalid
  // QVariant in the same way.
  QVariant report(qlonglong no, const char* field) const
  {
    const Table* t = server.table("REPORTS");
    const int at = t->find({no});
    return at < 0 ? QVariant() : t->value(at, QLatin1String(field));
  }
  // Builds the parameters of a report from two parallel lists: sides[i] belongs to nos[i].
  // NUMTRADES is the length of nos unless numTrades overrides it, which lets a test send a wrong
  // count, such as "3" with two trades.
  static QVariantMap trades(const QVariantList& nos, const QVariantList& sides, const char* numTrades = nullptr)
  {
    return {{"NUMTRADES", numTrades ? QVariant(QLatin1String(numTrades)) : QVariant(nos.size())},
            {"TRADENO", nos},
            {"BUYSELL", sides}};
  }
  // Counts rows of type "D" for firm MB0003; each comparison adds 1 or 0.
  int gammaMarginCalls() const
  {
    int n = 0;
    const Table* t = server.table("USTRADES");
    for (int i = 0; i < t->size(); ++i)
      n += t->value(i, "TYPE") == "D" && t->value(i, "FIRMID") == "MB0003";
    return n;
  }

  Server server;
};

// A negotiated trade on the report-settled board must give each side its
// unsettled row, seen by that side only, with the trade's figures.
TEST_F(Reports, TradeOnReportBoardGivesEachSideItsRow)
{
  Recorder alpha;
  const SessionId a = login("ALPHA_TR1");
  // The sink is set before the deal, so the row changes the deal causes are recorded in alpha.
  server.setChangeSink(a, [&](const RowChange& c) { alpha.changes.push_back(c); });
  // Accept Beta's CNGD deal addressed to Alpha.
  const Reply r = server.execute(a, "NEGDEAL",
                                 {{"SECBOARD", "CNGD"},
                                  {"SECCODE", "USD000UTSTOM"},
                                  {"BUYSELL", "B"},
                                  {"PRICE", 91.52},
                                  {"QUANTITY", 1000},
                                  {"ACCOUNT", "MB0001TA1"},
                                  {"CPFIRMID", "MB0002"},
                                  {"MATCHREF", "A1"},
                                  {"SETTLECODE", "TOM"},
                                  {"ACCEPTEDORDERNO", 1}});
  ASSERT_TRUE(r.ok) << r.text.toStdString();
  const Table* trades = server.table("TRADES");
  // The number is read from the last row of TRADES, so nothing else may trade between the deal and
  // this line.
  const qlonglong no = trades->value(trades->size() - 1, "TRADENO").toLongLong();
  struct
  {
    const char* bs;
    const char* firm;
    const char* account;
    const char* cpAccount;
  } sides[] = {{"B", "MB0001", "MB0001TA1", "MB0002TA1"}, {"S", "MB0002", "MB0002TA1", "MB0001TA1"}};
  // Firm and accounts mirror each other between the two sides, while the figures are the same for
  // both. The amount is 1000 x 91.52 = 91520, and settlement falls on Monday 18 March because the
  // trading day is a Friday.
  for (const auto& s : sides) {
    SCOPED_TRACE(s.bs);
    EXPECT_EQ(us(no, s.bs, "FIRMID").toString(), QLatin1String(s.firm));
    EXPECT_EQ(us(no, s.bs, "TRDACCID").toString(), QLatin1String(s.account));
    EXPECT_EQ(us(no, s.bs, "CPTRDACCID").toString(), QLatin1String(s.cpAccount));
    EXPECT_EQ(us(no, s.bs, "BALANCE").toLongLong(), 1000);
    EXPECT_EQ(us(no, s.bs, "PRECISEBALANCE").toDouble(), 1000.0);
    EXPECT_NEAR(us(no, s.bs, "AMOUNT").toDouble(), 91520.0, 1e-6);
    EXPECT_EQ(us(no, s.bs, "SETTLEDATE").toDate(), QDate(2024, 3, 18));
    EXPECT_EQ(us(no, s.bs, "URGENCYFLAG").toString(), "N");
    EXPECT_EQ(us(no, s.bs, "NEXTDAYSETTLE").toString(), "Y");
    EXPECT_EQ(us(no, s.bs, "TYPE").toString(), "N");
    EXPECT_EQ(us(no, s.bs, "STATUS").toString(), "U");
    EXPECT_EQ(us(no, s.bs, "CONFIRMED").toString(), "Y");
  }
  // Counting the rows keeps the check from passing when no change arrived at all and the loop body
  // never ran.
  int seen = 0;
  for (const RowChange& c : alpha.of("USTRADES")) {
    EXPECT_EQ(c.values.value(server.table("USTRADES")->desc().indexOf("FIRMID")).toString(), "MB0001");
    ++seen;
  }
  EXPECT_GE(seen, 1);
  // An order-book trade is settled by the clearing house, not by reports.
  const int before = server.table("USTRADES")->size();
  const SessionId b = login("BETA_TR");
  ASSERT_TRUE(server
                  .execute(b, "ORDER",
                           {{"SECBOARD", "CETS"},
                            {"SECCODE", "USD000UTSTOM"},
                            {"BUYSELL", "B"},
                            {"PRICE", 91.505},
                            {"QUANTITY", 1},
                            {"ACCOUNT", "MB0002TA1"}})
                  .ok);
  EXPECT_EQ(server.table("USTRADES")->size(), before);
}

// A margin call must follow the unified limit: there while the limit is
// short, its amount the shortfall, gone once covered.
TEST_F(Reports, MarginCallFollowsTheUnifiedLimit)
{
  ASSERT_EQ(gammaMarginCalls(), 1);
  const Table* t = server.table("USTRADES");
  // The assertion above has already found a "D" row, so at cannot stay -1 after the loop.
  int at = -1;
  for (int i = 0; i < t->size(); ++i)
    if (t->value(i, "TYPE") == "D")
      at = i;
  EXPECT_NEAR(t->value(at, "AMOUNT").toDouble(), 50625444.0, 1e-6);
  EXPECT_EQ(t->value(at, "CPFIRMID").toString(), "WPL000100000");
  const QVariantList key{"MB0003", "RUB", "UTSL", "MB0003BA1"};
  // The steps run on one server, each from the state the last one left. A planned position of
  // -1000.5 gives a call of 1000.5, +10 removes it, and -20 must bring a call back with 20 as its
  // amount.
  struct
  {
    const char* planned;
    int calls;
    double amount;
  } steps[] = {{"-1000.5", 1, 1000.5}, {"10", 0, 0}, {"-20", 1, 20}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.planned);
    // The position is set on the server directly, without a session or transaction, so the call
    // has to follow from the change of the row itself.
    ASSERT_TRUE(server.setRowValues("POSITIONS", key, {{"PLANNEDPOS", s.planned}}));
    ASSERT_EQ(gammaMarginCalls(), s.calls);
    for (int i = 0; i < t->size(); ++i) {
      if (t->value(i, "TYPE") == "D") {
        EXPECT_NEAR(t->value(i, "AMOUNT").toDouble(), s.amount, 1e-6);
      }
    }
  }
}

// Both sides reporting the same trades must match: reports and rows 'M'; the
// first report leaves the counterparty's number on the other side's row.
TEST_F(Reports, CounterpartyReportMatches)
{
  const SessionId a = login("ALPHA_MGR"), b = login("BETA_MGR");
  const Reply mine = server.execute(a, "REPORT", trades({5001}, {"B"}));
  ASSERT_TRUE(mine.ok) << mine.text.toStdString();
  const qlonglong no = mine.params.value("REPORTNO").toLongLong();
  // The demo market already holds reports 1 to 6, so a new one must be numbered above them.
  EXPECT_GT(no, 6);
  EXPECT_EQ(report(no, "STATUS").toString(), "O");
  EXPECT_EQ(report(no, "REPORTTYPE").toString(), "S");
  EXPECT_EQ(report(no, "REPORTKIND").toString(), "1");
  EXPECT_EQ(report(no, "FIRMID").toString(), "MB0001");
  EXPECT_EQ(report(no, "CPFIRMID").toString(), "MB0002");
  EXPECT_EQ(report(no, "USERID").toString(), "ALPHA_MGR");
  EXPECT_EQ(report(no, "SYS_MARKETID").toString(), "GKO");
  // A currency buy shows a positive amount.
  EXPECT_NEAR(report(no, "VALUE").toDouble(), 9150000.0, 1e-6);
  // The reporting side's row takes the number in REPORTNO and goes to 'P'. The other row only
  // learns it in CPREPORTNO and stays 'U', because its own side has not reported yet.
  EXPECT_EQ(us(5001, "B", "REPORTNO").toLongLong(), no);
  EXPECT_EQ(us(5001, "B", "STATUS").toString(), "P");
  EXPECT_EQ(us(5001, "S", "CPREPORTNO").toLongLong(), no);
  EXPECT_EQ(us(5001, "S", "STATUS").toString(), "U");

  const Reply theirs = server.execute(b, "REPORT", trades({5001}, {"S"}));
  ASSERT_TRUE(theirs.ok) << theirs.text.toStdString();
  const qlonglong cp = theirs.params.value("REPORTNO").toLongLong();
  // The seller's report covers the same trade, so its value has the same size with the opposite
  // sign.
  EXPECT_NEAR(report(cp, "VALUE").toDouble(), -9150000.0, 1e-6);
  for (qlonglong n : {no, cp})
    EXPECT_EQ(report(n, "STATUS").toString(), "M");
  for (const char* bs : {"B", "S"})
    EXPECT_EQ(us(5001, bs, "STATUS").toString(), "M");
}

// Every report the rules forbid must be refused with nothing changed.
TEST_F(Reports, RefusedReports)
{
  const SessionId a = login("ALPHA_MGR"), admin = login("CLEARADMIN");
  // Gives the "already reported" case its report. It runs before the reports are counted, so it
  // does not disturb the comparison at the end.
  ASSERT_TRUE(server.execute(a, "REPORT", trades({5013}, {"B"})).ok);
  // The expected codes tell the kinds of refusal apart. Another firm's side is answered as not
  // found, a firm that does not own the trade as lacking rights, a second report as a wrong state,
  // and a count of 3 for two trades as a bad parameter; the remaining cases are plain refusals.
  struct
  {
    const char* what;
    SessionId who;
    const char* name;
    QVariantMap params;
    int code;
  } cases[] = {
      {"another firm's trade", a, "REPORT", trades({5001}, {"S"}), kReplyNotFound},
      {"not the named firm's", admin, "OPR_REPORT",
       [] {
         // The buy side of 5001 is MB0001's, so naming MB0002 must fail even for an administrator.
         QVariantMap p = trades({5001}, {"B"});
         p.insert("FIRMID", "MB0002");
         return p;
       }(),
       kReplyNoRights},
      {"never reportable", a, "REPORT", trades({5012}, {"S"}), kReplyRefused},
      {"transfer buy leg", a, "REPORT", trades({5009}, {"B"}), kReplyRefused},
      {"two counterparties", a, "REPORT", trades({5001, 5009}, {"B", "S"}), kReplyRefused},
      {"the same trade twice", a, "REPORT", trades({5001, 5001}, {"B", "B"}), kReplyRefused},
      {"both sides", admin, "REPORT", trades({5001, 5001}, {"B", "S"}), kReplyRefused},
      {"already reported", a, "REPORT", trades({5013}, {"B"}), kReplyWrongState},
      {"count not the trades'", a, "REPORT", trades({5001, 5005}, {"B", "B"}, "3"), kReplyBadParam},
      {"rejection of an early-settle trade", a, "CANCEL_TRADE", trades({5007}, {"S"}), kReplyRefused},
      {"early settlement of an ordinary trade", a, "EARLY_SETTLE", trades({5001}, {"B"}), kReplyRefused},
      {"open REPO finalization not open", a, "OPENREPO_SETTLE", trades({5007}, {"S"}), kReplyRefused},
  };
  const int reports = server.table("REPORTS")->size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply r = server.execute(c.who, QLatin1String(c.name), c.params);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, c.code) << r.text.toStdString();
  }
  EXPECT_EQ(server.table("REPORTS")->size(), reports);
  // Passes when REPORTNO is invalid or null. The buy side of 5001 appears in several refused
  // cases, so a number left here would show that a refusal had changed the row.
  EXPECT_FALSE(us(5001, "B", "REPORTNO").isValid() && !us(5001, "B", "REPORTNO").isNull());
}

// A rejection matches only on opposite compensation of the same value; its
// rows end 'C'. An early settlement moves the settle date to today.
TEST_F(Reports, RejectionAndEarlySettlementMatch)
{
  const SessionId a = login("ALPHA_MGR");
  // Report 4 of the demo market waits on trade 5003. A rejection with COMPBS "B" is accepted but
  // does not match it: report 4 stays 'O' and the row only reaches 'P'. The same value of 1000
  // with "S" matches below.
  QVariantMap same = trades({5003}, {"B"});
  same.insert({{"COMPBS", "B"}, {"COMPVAL", 1000}});
  const Reply wrong = server.execute(a, "CANCEL_TRADE", same);
  ASSERT_TRUE(wrong.ok) << wrong.text.toStdString();
  EXPECT_EQ(report(4, "STATUS").toString(), "O");
  EXPECT_EQ(us(5003, "B", "STATUS").toString(), "P");
  // The unmatched report is withdrawn first, so the row is back at 'U' before the second attempt.
  ASSERT_TRUE(server.execute(a, "WD_REPORT", {{"REPORTNO", wrong.params.value("REPORTNO")}}).ok);
  EXPECT_EQ(us(5003, "B", "STATUS").toString(), "U");

  QVariantMap opposite = trades({5003}, {"B"});
  opposite.insert({{"COMPBS", "S"}, {"COMPVAL", 1000}});
  const Reply right = server.execute(a, "CANCEL_TRADE", opposite);
  ASSERT_TRUE(right.ok) << right.text.toStdString();
  EXPECT_EQ(report(4, "STATUS").toString(), "M");
  EXPECT_EQ(report(right.params.value("REPORTNO").toLongLong(), "REPORTTYPE").toString(), "C");
  for (const char* bs : {"B", "S"})
    EXPECT_EQ(us(5003, bs, "STATUS").toString(), "C");

  // Report 5 is the other side's open request on trade 5006, so this one completes the pair.
  const Reply early = server.execute(a, "EARLY_SETTLE", trades({5006}, {"B"}));
  ASSERT_TRUE(early.ok) << early.text.toStdString();
  EXPECT_EQ(report(5, "STATUS").toString(), "M");
  for (const char* bs : {"B", "S"}) {
    EXPECT_EQ(us(5006, bs, "SETTLEDATE").toDate(), QDate(2024, 3, 15));
    EXPECT_EQ(us(5006, bs, "EARLYSETTLESTATUS").toString(), "M");
    // Only the date and the early settlement status change; the trade itself is still unsettled,
    // so STATUS stays 'U'.
    EXPECT_EQ(us(5006, bs, "STATUS").toString(), "U");
  }
}

// A withdrawal must free the rows of its reports and say how many it took;
// a member may not withdraw the counterparty's report.
TEST_F(Reports, WithdrawalFreesTheRows)
{
  const SessionId a = login("ALPHA_MGR"), admin = login("CLEARADMIN");
  const Reply denied = server.execute(a, "WD_REPORT", {{"REPORTNO", 1}});
  EXPECT_EQ(denied.code, kReplyNoRights);
  EXPECT_EQ(report(1, "STATUS").toString(), "O");

  // Naming only the firm takes all six of its open reports at once, which COUNT confirms.
  const Reply all = server.execute(admin, "WD_REPORT", {{"FIRMID", "MB0002"}});
  ASSERT_TRUE(all.ok) << all.text.toStdString();
  EXPECT_EQ(all.params.value("COUNT").toInt(), 6);
  for (qlonglong n = 1; n <= 6; ++n) {
    EXPECT_EQ(report(n, "STATUS").toString(), "W");
    EXPECT_TRUE(report(n, "WITHDRAWTIME").toTime().isValid());
  }
  // Each pair holds the reporting side's number and its copy on the counterparty's row, for
  // ordinary, early settlement and open REPO reports. Both must be cleared, or a row would still
  // point to a withdrawn report.
  struct
  {
    qlonglong no;
    const char* bs;
    const char* field;
  } freed[] = {{5002, "B", "REPORTNO"},
               {5002, "S", "CPREPORTNO"},
               {5006, "S", "EARLYSETTLEREPORTNO"},
               {5006, "B", "EARLYSETTLECPREPORTNO"},
               {5008, "S", "OPENREPOREPORTNO"},
               {5008, "B", "OPENREPOCPREPORTNO"}};
  for (const auto& f : freed) {
    SCOPED_TRACE(f.field);
    EXPECT_TRUE(us(f.no, f.bs, f.field).isNull());
  }
  EXPECT_EQ(us(5002, "B", "STATUS").toString(), "U");
  // The administrator has the right to withdraw report 1, so the refusal now comes from its state
  // 'W' and not from rights.
  EXPECT_EQ(server.execute(admin, "WD_REPORT", {{"REPORTNO", 1}}).code, kReplyWrongState);
}

// An administrator reports for the firm it names, under the user it names;
// a margin call is reported by its firm's manager in a complex report.
TEST_F(Reports, AdministratorAndMarginCallReports)
{
  const SessionId admin = login("CLEARADMIN");
  QVariantMap p = trades({5001}, {"B"});
  // The user goes in USERFIRMID, and the report must then show ALPHA_MGR as its USERID, not the
  // administrator who sent it.
  p.insert({{"FIRMID", "MB0001"}, {"USERFIRMID", "ALPHA_MGR"}});
  const Reply r = server.execute(admin, "OPR_REPORT", p);
  ASSERT_TRUE(r.ok) << r.text.toStdString();
  const qlonglong no = r.params.value("REPORTNO").toLongLong();
  EXPECT_EQ(report(no, "FIRMID").toString(), "MB0001");
  EXPECT_EQ(report(no, "USERID").toString(), "ALPHA_MGR");

  const Table* t = server.table("USTRADES");
  // The call's number is looked up from its type, so the test does not depend on how margin calls
  // are numbered.
  qlonglong call = 0;
  for (int i = 0; i < t->size(); ++i)
    if (t->value(i, "TYPE") == "D")
      call = t->value(i, "TRADENO").toLongLong();
  const SessionId g = login("GAMMA_MGR");
  const Reply c = server.execute(g, "COMPLEX_REPORT", trades({call}, {"B"}));
  ASSERT_TRUE(c.ok) << c.text.toStdString();
  EXPECT_EQ(us(call, "B", "STATUS").toString(), "P");
  // The margin call is Gamma's to pay: a negative value.
  EXPECT_NEAR(report(c.params.value("REPORTNO").toLongLong(), "VALUE").toDouble(), -50625444.0, 1e-6);
}

// A custodian answers once; the row then awaits nothing.
TEST_F(Reports, CustodianConfirmsOnce)
{
  const SessionId a = login("ALPHA_MGR");
  const QVariantMap p{{"TRADENO", 5010}, {"BUYSELL", "B"}, {"ACCEPTDECLINE", "A"}};
  const Reply r = server.execute(a, "CONFIRM_TRADE", p);
  ASSERT_TRUE(r.ok) << r.text.toStdString();
  EXPECT_EQ(us(5010, "B", "CONFIRMED").toString(), "Y");
  // Trimming lets a blank character count as no value.
  EXPECT_TRUE(us(5010, "B", "CUSTODIANCONFIRM").toString().trimmed().isEmpty());
  // The same answer again meets a row that awaits nothing, hence the wrong state. The sell side is
  // reported as not found, since it is not this user's to confirm.
  EXPECT_EQ(server.execute(a, "CONFIRM_TRADE", p).code, kReplyWrongState);
  EXPECT_EQ(server.execute(a, "CONFIRM_TRADE", {{"TRADENO", 5010}, {"BUYSELL", "S"}, {"ACCEPTDECLINE", "A"}}).code,
            kReplyNotFound);
}

}  // namespace
