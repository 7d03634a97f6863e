/*
 * Runs the market table helpers against small tables built in memory and compares their answers
 * with literal expectations. The table tests create a table in a TKelStore with just the columns
 * they need and fill it through ApplyServerRow. The static helpers then take a record directly,
 * while the lookups go through a helper object that is built over the table and initialized before
 * the first query. The day-count test at the end needs no table.
 */
#include "krMarketTables.h"

#include <gtest/gtest.h>

namespace {

// A securities table with the columns the helpers read; values per row.
struct TSecurities
{
  TKelStore Store;
  TKelTable* Table = nullptr;
  TSecurities()
  {
    // The column order is a contract with Add, which passes its values by position. A column
    // inserted here needs a value at the same place there.
    Table = Store.CreateTable(
        QStringLiteral("SECURITIES"),
        {TKelColumnDef(QStringLiteral("SECBOARD")), TKelColumnDef(QStringLiteral("SECCODE")),
         TKelColumnDef(QStringLiteral("LOTSIZE"), dtFloat), TKelColumnDef(QStringLiteral("LOTSIZE_INT"), dtInteger),
         TKelColumnDef(QStringLiteral("LOTDIVIDER"), dtInteger), TKelColumnDef(QStringLiteral("MINSTEP"), dtFloat),
         TKelColumnDef(QStringLiteral("DECIMALS"), dtInteger), TKelColumnDef(QStringLiteral("BENCHMARK"))},
        {QStringLiteral("SECBOARD"), QStringLiteral("SECCODE")});
  }
  // The board is fixed to CETS, so rows of one table differ by code alone and lookups have to ask
  // for that board. An omitted step or decimals reaches the row as a null QVariant, which is not
  // the same as zero.
  TKelRecord Add(const QString& code, const QVariant& lot, const QVariant& lotInt, const QVariant& divider,
                 const QVariant& step = QVariant(), const QVariant& decimals = QVariant(),
                 const QString& benchmark = QString())
  {
    const quint32 id =
        Table->ApplyServerRow({QStringLiteral("CETS"), code, lot, lotInt, divider, step, decimals, benchmark});
    return Table->Record(id);
  }
};

}  // namespace

// Guards the one lot-size rule every caller shares (a zero lot stays zero so
// that amounts over it are refused, not divided by).
TEST(MarketTables, LotSizeTakesLotThenWholeLotOverDivider)
{
  TSecurities s;
  // A filled lot wins, so 1000 stays 1000. A null lot falls back to the whole lot over the
  // divider, 100000 / 100 = 1000, or to the whole lot itself, 7, when the divider is null. With
  // nothing filled the result is 1. In the last case the lot is 0, not null, so the 5 beside it is
  // ignored.
  struct
  {
    QVariant Lot, LotInt, Divider;
    const char* Expected;
  } cases[] = {
      {1000, QVariant(), QVariant(), "1000"},    {QVariant(), 100000, 100, "1000"}, {QVariant(), 7, QVariant(), "7"},
      {QVariant(), QVariant(), QVariant(), "1"}, {0, 5, QVariant(), "0"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    // The increment gives every case its own code, S0, S1 and so on, and so its own row. It comes
    // after the trace has taken n, so the trace number and the code agree.
    const TKelRecord row = s.Add(QStringLiteral("S%1").arg(n++), c.Lot, c.LotInt, c.Divider);
    EXPECT_EQ(TSecuritiesTable::LotSize(row), TFixed::FromString(QLatin1String(c.Expected)));
  }
}

// Guards the price rounding of the book walk: buy side up, sell side down,
// exact multiples kept, negative prices toward the right infinity.
TEST(MarketTables, RoundToMinStepByDirection)
{
  TSecurities s;
  const TKelRecord row = s.Add(QStringLiteral("USD"), 1000, QVariant(), QVariant(), 0.0025, 4);
  // With a step of 0.0025, 91.0026 lies between 91.0025 and 91.005. The midpoint is 91.00375,
  // which nearest rounds up, while 91.0037 falls just short of it. ByDecimals uses the 4 decimals
  // instead of the step: 1.23456 goes up to 1.2346, where the step would give 1.235.
  struct
  {
    const char* Value;
    int Direction;
    bool ByDecimals;
    const char* Expected;
  } cases[] = {
      {"91.0026", msrUp, false, "91.005"},
      {"91.0026", msrDown, false, "91.0025"},
      {"91.0025", msrUp, false, "91.0025"},
      {"91.0037", msrNearest, false, "91.0025"},
      {"91.00375", msrNearest, false, "91.005"},
      {"-0.0001", msrDown, false, "-0.0025"},
      {"-0.0001", msrUp, false, "0"},
      {"1.23456", msrUp, true, "1.2346"},
      {"1.23456", msrDown, true, "1.2345"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(
        TSecuritiesTable::RoundToMinStep(row, TFixed::FromString(QLatin1String(c.Value)), c.ByDecimals, c.Direction),
        TFixed::FromString(QLatin1String(c.Expected)));
  }
  // Without a minimum step there is no grid to round to, so the value comes back unchanged even
  // when rounding up is asked.
  const TKelRecord noStep = s.Add(QStringLiteral("X"), 1, QVariant(), QVariant());
  EXPECT_EQ(TSecuritiesTable::RoundToMinStep(noStep, TFixed::FromString(QStringLiteral("1.7")), false, msrUp),
            TFixed::FromString(QStringLiteral("1.7")));
}

TEST(MarketTables, FindAndFloatingRate)
{
  TSecurities s;
  s.Add(QStringLiteral("A"), 1, QVariant(), QVariant(), QVariant(), QVariant(), QStringLiteral("MOSPRIME3M"));
  s.Add(QStringLiteral("B"), 1, QVariant(), QVariant());
  TSecuritiesTable helper(nullptr, s.Table);
  helper.Initialize();
  QString benchmark;
  // The benchmark output is optional: the check on B below leaves it out.
  EXPECT_TRUE(
      TSecuritiesTable::IsFloatingRateSecurity(helper.Find(QStringLiteral("CETS"), QStringLiteral("A")), &benchmark));
  EXPECT_EQ(benchmark, QStringLiteral("MOSPRIME3M"));
  EXPECT_FALSE(TSecuritiesTable::IsFloatingRateSecurity(helper.Find(QStringLiteral("CETS"), QStringLiteral("B"))));
  // An unknown code yields an invalid record, so callers can test the result with IsValid.
  EXPECT_FALSE(helper.Find(QStringLiteral("CETS"), QStringLiteral("Z")).IsValid());
}

// Guards the settle-code rule: only the flag of that code's row counts.
TEST(MarketTables, NoSettleFlag)
{
  TKelStore store;
  TKelTable* t =
      store.CreateTable(QStringLiteral("SETTLECODES"),
                        {TKelColumnDef(QStringLiteral("SETTLECODE")), TKelColumnDef(QStringLiteral("NOSETTLE"))},
                        {QStringLiteral("SETTLECODE")});
  t->ApplyServerRow({QStringLiteral("TOM"), QStringLiteral("N")});
  t->ApplyServerRow({QStringLiteral("M0"), QStringLiteral("Y")});
  t->ApplyServerRow({QStringLiteral("M1"), QVariant()});
  TSettleCodesTable helper(nullptr, t);
  helper.Initialize();
  EXPECT_TRUE(helper.HasNoSettleFlag());
  EXPECT_FALSE(helper.IsNoSettle(QStringLiteral("TOM")));
  EXPECT_TRUE(helper.IsNoSettle(QStringLiteral("M0")));
  // A null flag and a code with no row both read as false, so false does not prove that the code
  // exists.
  EXPECT_FALSE(helper.IsNoSettle(QStringLiteral("M1")));
  EXPECT_FALSE(helper.IsNoSettle(QStringLiteral("ZZZ")));
}

// The schedule's event of a type by its status: the first that matches, none
// for another status or type, or without a type asked.
TEST(MarketTables, TradeTimeFindsAnEventByTypeAndStatus)
{
  TKelStore store;
  TKelTable* t = store.CreateTable(QStringLiteral("TRADETIME"),
                                   {TKelColumnDef(QStringLiteral("EVENTID"), dtInteger),
                                    TKelColumnDef(QStringLiteral("TYPE")), TKelColumnDef(QStringLiteral("STATUS"))},
                                   {QStringLiteral("EVENTID")});
  t->ApplyServerRow({1, QStringLiteral("O"), QStringLiteral("U")});
  t->ApplyServerRow({2, QStringLiteral("Y"), QStringLiteral("C")});
  t->ApplyServerRow({3, QStringLiteral("Y"), QStringLiteral("U")});
  t->ApplyServerRow({4, QStringLiteral("Y"), QStringLiteral("U")});
  TTradeTimeTable schedule(nullptr, t);
  schedule.Initialize();
  // None of the three columns created above backs this member, so it is still null after
  // Initialize and has to be tested before use.
  EXPECT_EQ(schedule.cConfirmation, nullptr);
  // Events 3 and 4 both match, and the earlier row wins. Event 2 has the right type but the wrong
  // status, so it is passed over. Value(0) is EVENTID, the first column.
  EXPECT_EQ(schedule.FindEvent(QLatin1Char('Y'), QLatin1Char('U')).Value(0).toInt(), 3);
  EXPECT_EQ(schedule.FindEvent(QLatin1Char('Y'), QLatin1Char('C')).Value(0).toInt(), 2);
  EXPECT_FALSE(schedule.FindEvent(QLatin1Char('Y'), QLatin1Char('T')).IsValid());
  EXPECT_FALSE(schedule.FindEvent(QLatin1Char('Z'), QLatin1Char('U')).IsValid());
  EXPECT_FALSE(schedule.FindEvent(QChar(), QLatin1Char('U')).IsValid());
}

// Guards the split of a period over years of both lengths.
TEST(MarketTables, DaysBetweenSplitsLeapYears)
{
  // The first day counts and the last does not: from 30 December 2027 to 2 January 2028, two days
  // fall in the 365-day year and one in the leap year. An empty or reversed period gives zero for
  // both.
  struct
  {
    QDate From, To;
    int D365, D366;
  } cases[] = {
      {{2026, 12, 15}, {2026, 12, 16}, 1, 0}, {{2027, 12, 30}, {2028, 1, 2}, 2, 1},
      {{2028, 2, 28}, {2028, 3, 1}, 0, 2},    {{2026, 1, 1}, {2029, 1, 1}, 730, 366},
      {{2026, 12, 16}, {2026, 12, 15}, 0, 0}, {{2026, 12, 15}, {2026, 12, 15}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.From.toString(Qt::ISODate).toStdString() + " " + c.To.toString(Qt::ISODate).toStdString());
    // Starting from -1 shows that both outputs are written even when the expected count is zero.
    int d365 = -1, d366 = -1;
    CBR_DaysBetween(c.From, c.To, d365, d366);
    EXPECT_EQ(d365, c.D365);
    EXPECT_EQ(d366, c.D366);
  }
}
