// The commission and benchmark queries, through the real gateway client and
// the simulated trading system of the small test market.

#include "krBenchmark.h"
#include "krCommission.h"
#include "krTestSession.h"

#include "qwData.h"
#include "qwVariant.h"
#include "tradesim/tsServer.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <optional>

namespace {

TKelParams OrderQuestion(const QString& seccode, double price, qlonglong qty)
{
  TKelParams p;
  p.Put(QStringLiteral("FIRMID"), QStringLiteral("MB0001"));
  p.Put(QStringLiteral("ACCOUNT"), QStringLiteral("MB0001TA1"));
  p.Put(QStringLiteral("BUYSELL"), QStringLiteral("B"));
  p.Put(QStringLiteral("SECBOARD"), QStringLiteral("CETS"));
  p.Put(QStringLiteral("SECCODE"), seccode);
  p.Put(QStringLiteral("PRICE"), price);
  if (qty != 0)
    p.Put(QStringLiteral("QUANTITY"), qty);
  return p;
}

class CommissionQuery : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(session.Connect(QStringLiteral("T1A")));
    TDovrManager::SetInstance(&session.Manager());
    TCommissionManager::SetQueryTimeout(TCommissionManager::kDefaultQueryTimeoutMs);
  }
  void TearDown() override
  {
    TCommissionManager::SetQueryTimeout(TCommissionManager::kDefaultQueryTimeoutMs);
    TDovrManager::SetInstance(nullptr);
  }

  // The reference a request carried, seen by its own callback.
  QString SendAndSettle(TCommissionManager::TCcpRepoFlag flag, bool negdeal, const TKelParams& params,
                        double* commission = nullptr, bool* handled = nullptr)
  {
    QString ref;
    EXPECT_TRUE(TCommissionManager::SendCommissionRequest(
        flag, negdeal, params,
        [&](QObject*, TVexalJob* job) {
          ref = job->Params().AsString(QStringLiteral("EXTREF"));
          double c = -1;
          const bool ok = TCommissionManager::HandleCommissionReply(job, c);
          if (commission)
            *commission = c;
          if (handled)
            *handled = ok;
        },
        0));
    EXPECT_TRUE(session.Settle());
    return ref;
  }

  TTestMarket market{QStringLiteral("test-small.xml")};
  TTestSession session{market};
};

struct ReplyCase
{
  const char* name;
  bool negdeal;
  TCommissionManager::TCcpRepoFlag flag;
  TKelParams params;
  std::optional<int> failCode;  // the trading system refuses the load
  bool ok;
  double commission;
};

// Guards the answer of the synchronous query for each kind of reply: the
// commission of the reply row, and false with 0 whenever the trading system
// refused or could not answer (a failure must never read as a commission).
TEST_F(CommissionQuery, RepliesAnswerTheCommissionOrFalse)
{
  const ReplyCase cases[] = {
      // 10 lots x 1000 x 91.5 = 915 000, at the market's order rate 0.00005.
      {"order", false, TCommissionManager::rfNormal, OrderQuestion("USD000UTSTOM", 91.5, 10), {}, true, 45.75},
      // The same at the negotiated-deal rate 0.0001.
      {"negotiated deal", true, TCommissionManager::rfNormal, OrderQuestion("USD000UTSTOM", 91.5, 10), {}, true, 91.5},
      // A swap is valued at its base price: 2 x 1000 x 91.5 x 0.00005 = 9.15.
      {"swap", false, TCommissionManager::rfExtRepo, OrderQuestion("USD000TODTOM", 0.01, 2), {}, true, 9.15},
      {"refused: no quantity",
       false,
       TCommissionManager::rfNormal,
       OrderQuestion("USD000UTSTOM", 91.5, 0),
       {},
       false,
       0},
      {"refused: unknown security",
       false,
       TCommissionManager::rfNormal,
       OrderQuestion("NOSUCHSEC", 91.5, 1),
       {},
       false,
       0},
      {"failed load", false, TCommissionManager::rfNormal, OrderQuestion("USD000UTSTOM", 91.5, 10), 1, false, 0},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.failCode)
      market.Server().failNextReply(*c.failCode, QStringLiteral("refused"));
    double commission = -1;
    bool timedOut = true;
    EXPECT_EQ(c.ok, TCommissionManager::QueryCommission(c.flag, c.negdeal, c.params, commission, &timedOut));
    EXPECT_NEAR(c.commission, commission, 1e-9);
    EXPECT_FALSE(timedOut);
  }
}

// Guards the one deadline: a lost reply once kept the interface waiting for
// as long as the gateway kept anything in flight; now the query gives up at
// its deadline with false and 0, and the next query is answered as usual.
TEST_F(CommissionQuery, LostReplyTimesOut)
{
  TCommissionManager::SetQueryTimeout(200);
  session.Client().SetJobTimeout(1000);
  market.Server().dropNextReply();
  double commission = -1;
  bool timedOut = false;
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(TCommissionManager::QueryCommission(TCommissionManager::rfNormal, false,
                                                   OrderQuestion("USD000UTSTOM", 91.5, 10), commission, &timedOut));
  EXPECT_TRUE(timedOut);
  EXPECT_EQ(0, commission);
  EXPECT_LT(clock.elapsed(), 60000);  // only "does not hang"; the machine may be loaded

  TCommissionManager::SetQueryTimeout(30000);
  EXPECT_TRUE(TCommissionManager::QueryCommission(TCommissionManager::rfNormal, false,
                                                  OrderQuestion("USD000UTSTOM", 91.5, 10), commission, &timedOut));
  EXPECT_NEAR(45.75, commission, 1e-9);
  // The late job of the lost request ends at the gateway's own deadline
  // without touching anything of the finished query.
  // The gateway's deadline runs on the session's clock, which this market moves by hand.
  market.AdvanceClock(1001);
  EXPECT_TRUE(session.Settle(60000));
}

// Guards the request fields: the repo flag's letter (two kinds share 'C')
// and a reference that is new for every request of any kind.
TEST_F(CommissionQuery, RepoFlagLettersAndFreshReferences)
{
  EXPECT_EQ(QStringLiteral(" "), TCommissionManager::RepoFlagLetter(TCommissionManager::rfNormal));
  EXPECT_EQ(QStringLiteral("R"), TCommissionManager::RepoFlagLetter(TCommissionManager::rfExtRepo));
  EXPECT_EQ(QStringLiteral("C"), TCommissionManager::RepoFlagLetter(TCommissionManager::rfCcpRepo));
  EXPECT_EQ(QStringLiteral("B"), TCommissionManager::RepoFlagLetter(TCommissionManager::rfBktRepo));
  EXPECT_EQ(QStringLiteral("C"), TCommissionManager::RepoFlagLetter(TCommissionManager::rfCcpLoan));

  const QString a = SendAndSettle(TCommissionManager::rfNormal, false, OrderQuestion("USD000UTSTOM", 91.5, 1));
  const QString b = SendAndSettle(TCommissionManager::rfNormal, true, OrderQuestion("USD000UTSTOM", 91.5, 1));
  QString benchRef;
  TBenchmarkManager::SendBenchmarkRequest(
      OrderQuestion("USD000TODTOM", 0, 1),
      [&](QObject*, TVexalJob* job) { benchRef = job->Params().AsString(QStringLiteral("EXTREF")); }, 0);
  ASSERT_TRUE(session.Settle());
  const QString c = SendAndSettle(TCommissionManager::rfNormal, false, OrderQuestion("USD000UTSTOM", 91.5, 1));
  EXPECT_EQ(a.toLongLong() + 1, b.toLongLong());
  EXPECT_EQ(b.toLongLong() + 1, benchRef.toLongLong());
  EXPECT_EQ(benchRef.toLongLong() + 1, c.toLongLong());
  EXPECT_EQ(QStringLiteral("123456789012"), TRequestQuery::RefText(1234567890123456LL));
}

// Guards the row limit of the request table: 1000 rows are cleared before
// the next request, 999 are kept.
TEST_F(CommissionQuery, RequestTableIsClearedAtTheLimit)
{
  TKelTable* table = TCommissionManager::RequestTable(QStringLiteral("COMMISSION_ORDER"));
  ASSERT_NE(nullptr, table);
  const int ref = table->ColumnIndex(QStringLiteral("EXTREF"));
  for (int i = 0; i < 998; ++i)
    table->ApplyRow(QVector<int>{ref}, {QStringLiteral("x%1").arg(i)});
  SendAndSettle(TCommissionManager::rfNormal, false, OrderQuestion("USD000UTSTOM", 91.5, 1));
  EXPECT_EQ(999, table->RecordCount());
  SendAndSettle(TCommissionManager::rfNormal, false, OrderQuestion("USD000UTSTOM", 91.5, 1));
  EXPECT_EQ(1000, table->RecordCount());
  double commission = 0;
  SendAndSettle(TCommissionManager::rfNormal, false, OrderQuestion("USD000UTSTOM", 91.5, 2), &commission);
  EXPECT_EQ(1, table->RecordCount());
  EXPECT_NEAR(9.15, commission, 1e-9);
}

// Guards the reply reading: a Null COMMISSION is a commission of 0 and an
// answer; a reply whose row is gone is no answer.
TEST_F(CommissionQuery, NullCommissionAndMissingRow)
{
  TKelTable* table = TCommissionManager::RequestTable(QStringLiteral("COMMISSION_ORDER"));
  ASSERT_NE(nullptr, table);
  struct Outcome
  {
    bool ok = false;
    double commission = -1;
  };
  Outcome nullRow, goneRow;
  auto send = [&](Outcome& out, bool deleteRow) {
    TCommissionManager::SendCommissionRequest(
        TCommissionManager::rfNormal, false, OrderQuestion("USD000UTSTOM", 91.5, 1),
        [&, deleteRow](QObject*, TVexalJob* job) {
          const QVariant ref = job->Params().Get(QStringLiteral("EXTREF"));
          if (deleteRow) {
            table->ApplyDelete({ref});
          } else {
            TKelRecord row = table->FindKey({ref});
            table->ApplyRow(QVector<int>{table->ColumnIndex(QStringLiteral("EXTREF")),
                                         table->ColumnIndex(QStringLiteral("COMMISSION"))},
                            {ref, VarNull()});
            EXPECT_TRUE(row.IsValid());
          }
          out.ok = TCommissionManager::HandleCommissionReply(job, out.commission);
        },
        0);
    ASSERT_TRUE(session.Settle());
  };
  send(nullRow, false);
  send(goneRow, true);
  EXPECT_TRUE(nullRow.ok);
  EXPECT_EQ(0, nullRow.commission);
  EXPECT_FALSE(goneRow.ok);
  EXPECT_EQ(0, goneRow.commission);
}

// Guards the benchmark answer of the trading system: one point per leg of
// the REPO, days counted from the trade date, the far value grown by the
// rate (91 500 at 16 % a year over the 3 days from 15 to 18 March).
TEST_F(CommissionQuery, BenchmarkPointsOfARepo)
{
  TKelParams p = OrderQuestion("USD000TODTOM", 0, 1);
  p.Put(QStringLiteral("PRICE"), 91.5);
  p.Put(QStringLiteral("REPORATE"), 16.0);
  TBenchmarkPoints points;
  TPaymentPoints payments;
  TOpenRepoInfo info;
  ASSERT_TRUE(TBenchmarkManager::QueryBenchmark(p, points, payments, info));
  ASSERT_EQ(2u, points.size());
  EXPECT_EQ(QDate(2024, 3, 15), points[0].Date);
  EXPECT_EQ(0, points[0].Days);
  EXPECT_EQ(QDate(2024, 3, 18), points[1].Date);
  EXPECT_EQ(3, points[1].Days);
  EXPECT_NEAR(91500, points[1].Value1, 1e-9);  // valued at the swap's base price
  EXPECT_NEAR(91620.33, points[1].Value2, 1e-9);
  EXPECT_TRUE(payments.empty());
  EXPECT_TRUE(info.HasOpenRepoInfo);  // the columns exist; the row leaves them Null
  EXPECT_EQ(0, info.OpenRepo2Value);

  market.Server().failNextReply(1, QStringLiteral("refused"));
  EXPECT_FALSE(TBenchmarkManager::QueryBenchmark(p, points, payments, info));
  EXPECT_TRUE(points.empty());
}

// Guards the split of rows by INTERIMPOSITIONTYPE: 'B' rows are benchmark
// points, 'I' rows payment points, other rows go nowhere, and rows of other
// references are not read.
TEST_F(CommissionQuery, BenchmarkRowsByInterimType)
{
  TKelTable* table = TBenchmarkManager::BenchmarkTable();
  ASSERT_NE(nullptr, table);
  const QVector<int> cols =
      table->ColumnIndexes(QStringLiteral("EXTREF,RM_DATE,INTERIMPOSITIONTYPE,RM_VALUE,REPO2VALUE"));
  table->ApplyRow(cols, {QStringLiteral("R1"), QDate(2024, 3, 18), QStringLiteral("B"), 10.0, 11.0});
  table->ApplyRow(cols, {QStringLiteral("R1"), QDate(2024, 3, 20), QStringLiteral("I"), 1.0, 2.0});
  table->ApplyRow(cols, {QStringLiteral("R1"), QDate(2024, 3, 22), QStringLiteral("X"), 3.0, 4.0});
  table->ApplyRow(cols, {QStringLiteral("R2"), QDate(2024, 3, 25), QStringLiteral("B"), 5.0, 6.0});
  table->ApplyRow(cols, {QStringLiteral("R0"), QDate(2024, 3, 25), QStringLiteral("B"), 7.0, 8.0});
  TBenchmarkPoints points;
  TPaymentPoints payments;
  TOpenRepoInfo info;
  ASSERT_TRUE(TBenchmarkManager::HandleBenchmarkReply(QStringLiteral("R1"), points, payments, info));
  ASSERT_EQ(1u, points.size());
  EXPECT_EQ(3, points[0].Days);
  EXPECT_EQ(10, points[0].Value1);
  EXPECT_EQ(11, points[0].Value2);
  ASSERT_EQ(1u, payments.size());
  EXPECT_EQ(5, payments[0].Days);
  EXPECT_EQ(2, payments[0].Value2);
  EXPECT_FALSE(TBenchmarkManager::HandleBenchmarkReply(QStringLiteral("R9"), points, payments, info));
  EXPECT_TRUE(points.empty());
}

}  // namespace
