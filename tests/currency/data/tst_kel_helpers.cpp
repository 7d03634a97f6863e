// The derived tables of the store: the central bank's auction books and the
// aggregated negotiated-deal book, over tables built in code and the
// client-made tables as the terminal's configuration declares them.

#include "cuKelHelpers.h"

#include "krConsts.h"
#include "krTEConfigApply.h"
#include "krTEConfigReader.h"
#include "qwData.h"
#include "qwVariant.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <tuple>

namespace {

// QStringLiteral takes only string literals, so this helper also serves pointers known at run
// time, such as the codes and times handed to Auction and Deal.
QString S(const char* s) { return QString::fromLatin1(s); }

// SetUp builds the source tables and the two client-made ones, but leaves the derived object
// unattached. A test therefore chooses which rows exist before Create and which arrive later as
// changes. The order tables and the aggregate are compared after Tick.
class DerivedTables : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // LOTSIZE, INSTRTYPE and BASEPRICE matter only for the AMOUNT and VALUE check, so the other
    // tests leave this table empty.
    store.CreateTable(S("SECURITIES"),
                      {{S("SECBOARD"), dtString, 4},
                       {S("SECCODE"), dtString, 12},
                       {S("LOTSIZE"), dtFloat},
                       {S("INSTRTYPE"), dtChar, 1},
                       {S("BASEPRICE"), dtFloat}},
                      {S("SECBOARD"), S("SECCODE")});
    // Auction fills a row by position, so its value list must change together with this column
    // order.
    auctstats = store.CreateTable(S("AUCTSTATS"),
                                  {{S("AUCTNO"), dtInteger},
                                   {S("SECBOARD"), dtString, 4},
                                   {S("SECCODE"), dtString, 12},
                                   {S("PERIOD"), dtChar, 1},
                                   {S("STARTTIME"), dtTime},
                                   {S("ENDTIME"), dtTime},
                                   {S("STATUS"), dtChar, 1},
                                   {S("BUYSELL"), dtChar, 1}},
                                  {S("AUCTNO")});
    // Deal fills a row by position with nine values, one for each column here. A repeated DEALNO
    // addresses the same row, which is how the tests express fills and withdrawals.
    negdeals = store.CreateTable(S("NEGDEALS"),
                                 {{S("DEALNO"), dtLargeint},
                                  {S("DEALTIME"), dtTime},
                                  {S("STATUS"), dtChar, 1},
                                  {S("SECBOARD"), dtString, 4},
                                  {S("SECCODE"), dtString, 12},
                                  {S("BUYSELL"), dtChar, 1},
                                  {S("PRICE"), dtFloat},
                                  {S("QUANTITY"), dtLargeint},
                                  {S("BALANCE"), dtLargeint}},
                                 {S("DEALNO")});
    // Added after the nine trading columns and flagged as a client column, so Deal's positional
    // row does not supply it. The tests only read it, through AuctNo, to see which auction a deal
    // joined.
    negdeals->AddColumn({S("AUCTNO"), dtInteger, 9, QString(), cfVisible | cfClient});
    book = store.CreateTable(S("NEGDEALBOOK"),
                             {{S("SECBOARD"), dtString, 4},
                              {S("SECCODE"), dtString, 12},
                              {S("BUYSELL"), dtChar, 1},
                              {S("PRICE"), dtFloat},
                              {S("FIRMID"), dtString, 12},
                              {S("QUANTITY"), dtLargeint}},
                             {S("SECBOARD"), S("SECCODE"), S("BUYSELL"), S("PRICE"), S("FIRMID")});
    // CBAUCTORDERS and NEGDEAL_ORDERBOOK are not created by hand: their columns come from the
    // configuration resource, which must be linked into the test binary.
    const TTEConfig config = TTEConfigReader().ReadFile(S(":/krCurrency/TECONFIGURATION10"));
    TEApplyStoreSections(config, store);
    orders = store.FindTable(S("CBAUCTORDERS"));
    agg = store.FindTable(S("NEGDEAL_ORDERBOOK"));
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to dereference a
    // null table.
    ASSERT_NE(orders, nullptr);
    ASSERT_NE(agg, nullptr);
  }

  // Kept out of SetUp so that a test can put auctions or securities into the store first and have
  // them present at the time of attaching.
  void Create() { derived.CreateStorage(&store); }
  // Calls the session timer's handler directly, so a test decides exactly which changes fall into
  // one tick and needs no event loop.
  void Tick() { derived.VexalSessionTimer(); }

  // Calling this with a new number adds a row, as AUCTNO is the whole key. Times must read as
  // hh:mm:ss.
  void Auction(int no, const char* code, const char* dir, const char* from, const char* to, const char* board = "ACBT")
  {
    auctstats->ApplyRow(
        {no, S(board), S(code), S("B"), QTime::fromString(S(from)), QTime::fromString(S(to)), S("A"), S(dir)});
  }
  // The default balance of -1 means nothing is matched yet and becomes the full quantity. An
  // explicit 0 is kept and means fully matched.
  void Deal(qint64 no, const char* time, const char* code, const char* dir, double price, qint64 qty,
            qint64 balance = -1, const char* status = "O", const char* board = "ACBT")
  {
    negdeals->ApplyRow({no, QTime::fromString(S(time)), S(status), S(board), S(code), S(dir), price, qty,
                        balance < 0 ? qty : balance});
  }
  // Gives a clear variant while the deal belongs to no auction, which the tests tell apart from a
  // number.
  QVariant AuctNo(qint64 deal) const { return negdeals->FindKey({deal}).Value(S("AUCTNO")); }

  // CBAUCTORDERS as (auction, level) -> "count running price qty runqty waprice".
  std::map<std::pair<int, int>, QString> OrdersRows() const
  {
    std::map<std::pair<int, int>, QString> m;
    orders->ForEachRow([&](const TKelRecord& r) {
      // The text starts with the side, before the fields listed above. For example "B 1 2 10.25 3
      // 8 10.40625" is a buy level with one order, two orders so far, price 10.25, quantity 3,
      // running quantity 8 and the weighted price up to that level.
      m[{r.Value(S("AUCTNO")).toInt(), r.Value(S("LEVEL")).toInt()}] =
          QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
              .arg(r.AsString(S("BUYSELL")), r.AsString(S("COUNT")), r.AsString(S("RUNNINGCOUNT")),
                   r.AsString(S("PRICE")), r.AsString(S("QUANTITY")), r.AsString(S("RUNNINGQUANTITY")),
                   r.AsString(S("WAPRICE")));
    });
    return m;
  }
  std::map<std::tuple<QString, QString, QString, double>, qint64> AggRows() const
  {
    std::map<std::tuple<QString, QString, QString, double>, qint64> m;
    agg->ForEachRow([&](const TKelRecord& r) {
      auto k = std::make_tuple(r.AsString(S("SECBOARD")), r.AsString(S("SECCODE")), r.AsString(S("BUYSELL")),
                               r.Value(S("PRICE")).toDouble());
      // The check comes before the assignment because the map would otherwise hide a second row
      // with the same side and price by overwriting the first.
      EXPECT_EQ(m.count(k), 0u) << "a side and price shown twice";
      m[k] = r.Value(S("QUANTITY")).toLongLong();
    });
    return m;
  }

  // Declared before the derived tables, so it is destroyed after the object that was given its
  // address.
  TKelStore store{S("TE")};
  TKelTable *auctstats = nullptr, *negdeals = nullptr, *book = nullptr, *orders = nullptr, *agg = nullptr;
  TCXDerivedTables derived;
};

// Guards: a deal joining an auction whose window does not hold its time, or the
// wrong one of two windows of one security and side.
TEST_F(DerivedTables, DealJoinsTheAuctionWhoseWindowHoldsItsTime)
{
  Auction(1, "USDRUB", "B", "10:00:00", "10:30:00");
  Auction(2, "USDRUB", "B", "11:00:00", "11:30:00");
  Create();
  // The cases cover both windows, the gap between them at 10:45, and the two outer bounds:
  // 10:00:00 and 11:30:00 still belong to their windows. The last two differ from a matching deal
  // only in side or in board.
  struct
  {
    const char* time;
    const char* dir;
    const char* board;
    QVariant auction;
  } cases[] = {{"10:15:00", "B", "ACBT", 1},        {"11:05:00", "B", "ACBT", 2}, {"10:45:00", "B", "ACBT", VarNull()},
               {"10:00:00", "B", "ACBT", 1},        {"11:30:00", "B", "ACBT", 2}, {"10:15:00", "S", "ACBT", VarNull()},
               {"10:15:00", "B", "CETS", VarNull()}};
  qint64 no = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.time) + " " + c.dir + " " + c.board);
    // Each case uses a new deal number, so it inserts a row instead of changing the previous
    // case's deal. No Tick follows: the auction number must be set as soon as the row is applied.
    Deal(++no, c.time, "USDRUB", c.dir, 10.5, 5, -1, "O", c.board);
    EXPECT_TRUE(VarEqual(AuctNo(no), c.auction)) << AuctNo(no).toString().toStdString();
  }
}

// Guards: levels in the wrong order per side, orders at one price not merged,
// and wrong running sums or weighted price.
TEST_F(DerivedTables, LevelsAndRunningSumsOfBuyAndSellAuctions)
{
  Auction(1, "USDRUB", "B", "10:00:00", "10:30:00");
  Auction(2, "USDRUB", "S", "10:00:00", "10:30:00");
  Create();
  // Buy levels run from the highest price and sell levels from the lowest. The second buy level
  // averages (10.5*5 + 10.25*3) / 8 = 10.40625. Deals 4 and 5 share 10.25 and merge into one sell
  // level of two orders and quantity 3, and the next gives (10.25*3 + 10.5*4) / 7 = 72.75 / 7,
  // rounded to 10.39286.
  Deal(1, "10:01:00", "USDRUB", "B", 10.25, 3);
  Deal(2, "10:02:00", "USDRUB", "B", 10.50, 5);
  Deal(3, "10:03:00", "USDRUB", "S", 10.50, 4);
  Deal(4, "10:04:00", "USDRUB", "S", 10.25, 1);
  Deal(5, "10:05:00", "USDRUB", "S", 10.25, 2);
  Tick();
  const std::map<std::pair<int, int>, QString> expected = {{{1, 1}, S("B 1 1 10.5 5 5 10.5")},
                                                           {{1, 2}, S("B 1 2 10.25 3 8 10.40625")},
                                                           {{2, 1}, S("S 2 2 10.25 3 3 10.25")},
                                                           {{2, 2}, S("S 1 3 10.5 4 7 10.39286")}};
  EXPECT_EQ(OrdersRows(), expected);
}

// Guards: the matched part of a deal added back on each update, a withdrawn or
// deleted deal staying in the book, a partial fill not taken away.
TEST_F(DerivedTables, FillsWithdrawalsAndDeletionsTakeTheBalanceAway)
{
  Auction(1, "USDRUB", "B", "10:00:00", "10:30:00");
  Create();
  Deal(1, "10:01:00", "USDRUB", "B", 10.50, 5);
  Deal(2, "10:02:00", "USDRUB", "B", 10.50, 7);
  Tick();
  EXPECT_EQ(OrdersRows(), (std::map<std::pair<int, int>, QString>{{{1, 1}, S("B 2 2 10.5 12 12 10.5")}}));

  // The steps build on each other, so their order matters. A balance of 3 on deal 2 gives 5 + 3 =
  // 8, and repeating that update must leave 8. Withdrawing deal 1 leaves 3 although its balance
  // field still says 5, and deleting deal 2 removes the last level altogether.
  struct
  {
    const char* name;
    std::function<void()> change;
    std::map<std::pair<int, int>, QString> rows;
  } steps[] = {
      {"deal 2 partly matched",
       [&] { Deal(2, "10:02:00", "USDRUB", "B", 10.50, 7, 3); },
       {{{1, 1}, S("B 2 2 10.5 8 8 10.5")}}},
      {"the same update again",
       [&] { Deal(2, "10:02:00", "USDRUB", "B", 10.50, 7, 3); },
       {{{1, 1}, S("B 2 2 10.5 8 8 10.5")}}},
      {"deal 1 withdrawn",
       [&] { Deal(1, "10:01:00", "USDRUB", "B", 10.50, 5, 5, "W"); },
       {{{1, 1}, S("B 1 1 10.5 3 3 10.5")}}},
      {"deal 2 deleted", [&] { negdeals->ApplyDelete({2}); }, {}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.change();
    Tick();
    EXPECT_EQ(OrdersRows(), s.rows);
  }
}

// Guards: a deal that came before its auction never joining it, and AMOUNT and
// VALUE without the lot size and the base price of a 'W' instrument.
TEST_F(DerivedTables, LateAuctionTakesWaitingDealsAndValuesFollowTheSecurity)
{
  // The lot size of 1000 turns quantity 3 into an AMOUNT of 3000. For type 'W' the base price is
  // added to the deal's price, so VALUE is 3000 * (10.25 + 0.5) = 32250.
  store.FindTable(S("SECURITIES"))->ApplyRow({S("ACBT"), S("USDRUB"), 1000.0, S("W"), 0.5});
  Create();
  Deal(1, "10:01:00", "USDRUB", "S", 10.25, 3);
  Tick();
  // Without a matching auction the deal has no number and yields no order row, even after a tick.
  EXPECT_TRUE(VarIsClear(AuctNo(1)));
  EXPECT_EQ(orders->RecordCount(), 0);
  // The window holds 10:01:00, so the arrival of this auction must pick up the deal that is
  // already in the table.
  Auction(7, "USDRUB", "S", "10:00:00", "10:30:00");
  Tick();
  EXPECT_EQ(AuctNo(1).toInt(), 7);
  ASSERT_EQ(orders->RecordCount(), 1);
  // The key is the auction number followed by the level, and levels count from 1.
  const TKelRecord r = orders->FindKey({7, 1});
  EXPECT_NEAR(r.Value(S("AMOUNT")).toDouble(), 3000.0, 1e-9);
  EXPECT_NEAR(r.Value(S("VALUE")).toDouble(), 3000.0 * 10.75, 1e-9);
  EXPECT_EQ(r.AsString(S("SECCODE")), S("USDRUB"));
}

// Guards: deal-book rows of other boards reaching the aggregate, rows of one
// side and price split when another side sits between them in price order,
// and levels left behind when their rows go.
TEST_F(DerivedTables, DealBookAggregatesBySideAndPrice)
{
  Create();
  // The two buy rows at 10.5 come from different firms and add up to 2 + 3 = 5, while the sell row
  // at the same price stays a level of its own. The CETS row must not appear at all.
  book->ApplyRow({S("ACBT"), S("USDRUB"), S("B"), 10.5, S("F1"), 2});
  book->ApplyRow({S("ACBT"), S("USDRUB"), S("S"), 10.5, S("F2"), 1});
  book->ApplyRow({S("ACBT"), S("USDRUB"), S("B"), 10.5, S("F3"), 3});
  book->ApplyRow({S("ACBT"), S("USDRUB"), S("S"), 10.6, S("F1"), 1});
  book->ApplyRow({S("CETS"), S("USDRUB"), S("B"), 10.5, S("F1"), 9});
  Tick();
  using K = std::tuple<QString, QString, QString, double>;
  EXPECT_EQ(AggRows(), (std::map<K, qint64>{{{S("ACBT"), S("USDRUB"), S("B"), 10.5}, 5},
                                            {{S("ACBT"), S("USDRUB"), S("S"), 10.5}, 1},
                                            {{S("ACBT"), S("USDRUB"), S("S"), 10.6}, 1}}));
  // This was the only row of its level, so the level has to vanish rather than stay with zero. The
  // next line replaces F1's quantity 2 by 4, giving 4 + 3 = 7.
  book->ApplyDelete({S("ACBT"), S("USDRUB"), S("S"), 10.6, S("F1")});
  book->ApplyRow({S("ACBT"), S("USDRUB"), S("B"), 10.5, S("F1"), 4});
  Tick();
  EXPECT_EQ(AggRows(), (std::map<K, qint64>{{{S("ACBT"), S("USDRUB"), S("B"), 10.5}, 7},
                                            {{S("ACBT"), S("USDRUB"), S("S"), 10.5}, 1}}));
}

// Guards: a derived row written on a tick whose changes net out (grids told
// of a change that is none), or written once per change instead of once per tick.
TEST_F(DerivedTables, TickWritesEachChangedRowOnceAndNoneThatNetsOut)
{
  Auction(1, "USDRUB", "B", "10:00:00", "18:00:00");
  Create();
  Deal(1, "11:00:00", "USDRUB", "B", 10.5, 5);
  Deal(2, "11:00:00", "USDRUB", "B", 10.4, 3);
  book->ApplyRow({S("ACBT"), S("USDRUB"), S("B"), 10.5, S("F1"), 2});
  book->ApplyRow({S("ACBT"), S("USDRUB"), S("S"), 10.6, S("F1"), 1});
  // Writes out the starting rows before the observers are attached, so the counts below include
  // only what the cases cause.
  Tick();
  std::map<QString, int> posts;  // table -> row changes told after the fact
  // The comparison adds 1 for a call made after a change and 0 for other calls, so a change is not
  // counted more than once.
  const int o =
      orders->AddRowObserver([&](TKelTable&, TKelRecord&, int, int m, unsigned) { posts[S("O")] += m == umAfter; });
  const int a =
      agg->AddRowObserver([&](TKelTable&, TKelRecord&, int, int m, unsigned) { posts[S("A")] += m == umAfter; });
  struct Case
  {
    const char* Name;
    std::function<void()> Change;
    int Orders, Agg;
  } cases[] = {
      {"a deal placed and withdrawn, a book row changed and changed back",
       [&] {
         // The deal comes and goes within one tick and the book row returns from 7 to its former
         // 2, so neither derived table may post anything.
         Deal(3, "11:00:00", "USDRUB", "B", 10.5, 3);
         Deal(3, "11:00:00", "USDRUB", "B", 10.5, 3, 3, "W");
         book->ApplyRow({S("ACBT"), S("USDRUB"), S("B"), 10.5, S("F1"), 7});
         book->ApplyRow({S("ACBT"), S("USDRUB"), S("B"), 10.5, S("F1"), 2});
       },
       0, 0},
      {"many changes of one level",
       [&] {
         // Six quantities, 3 to 8, reach one sell level before the tick, and only the last may be
         // written, in a single post.
         for (int q = 3; q < 9; ++q)
           book->ApplyRow({S("ACBT"), S("USDRUB"), S("S"), 10.6, S("F1"), q});
         // The balance of deal 2 falls to 2 and then to 1. Only the second level of the auction
         // changes, since running sums of the better price do not depend on it, so one post is
         // expected.
         for (qint64 b = 2; b > 0; --b)
           Deal(2, "11:00:00", "USDRUB", "B", 10.4, 3, b);
       },
       1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Starts each case from zero. Reading a missing entry of the map yields 0, which is what the
    // case without posts relies on.
    posts.clear();
    c.Change();
    Tick();
    EXPECT_EQ(posts[S("O")], c.Orders);
    EXPECT_EQ(posts[S("A")], c.Agg);
  }
  // Checks that fewer posts did not cost correctness: (10.5*5 + 10.4*1) / 6 = 62.9 / 6, rounded to
  // 10.48333.
  EXPECT_EQ(OrdersRows(), (std::map<std::pair<int, int>, QString>{{{1, 1}, S("B 1 1 10.5 5 5 10.5")},
                                                                  {{1, 2}, S("B 1 2 10.4 1 6 10.48333")}}));
  // The observers hold a reference to posts, which ends with the test body while the tables live
  // on in the fixture, so they must be removed here.
  orders->RemoveRowObserver(o);
  agg->RemoveRowObserver(a);
}

// Guards: a security keyed once per row of AUCTSTATS losing its next auction
// when the trading system puts a new number into the same row.
TEST_F(DerivedTables, NewNumberInAnAuctionRowAnnouncesAnotherAuction)
{
  // A separate store is needed because the fixture keys AUCTSTATS by auction number, whereas here
  // the board and security form the key.
  TKelStore other(S("TE2"));
  TKelTable* stats = other.CreateTable(S("AUCTSTATS"),
                                       {{S("SECBOARD"), dtString},
                                        {S("SECCODE"), dtString},
                                        {S("AUCTNO"), dtInteger},
                                        {S("PERIOD"), dtChar},
                                        {S("STARTTIME"), dtTime},
                                        {S("ENDTIME"), dtTime},
                                        {S("BUYSELL"), dtChar}},
                                       {S("SECBOARD"), S("SECCODE")});
  TCbAuctions auctions(&other);
  stats->ApplyRow({S("ACBT"), S("USDRUB"), 1, S("B"), QTime(10, 0), QTime(10, 30), S("B")});
  // Same board and security, so this overwrites the row of auction 1. The table keeps one row, yet
  // both auctions must be known afterwards.
  stats->ApplyRow({S("ACBT"), S("USDRUB"), 2, S("B"), QTime(11, 0), QTime(11, 30), S("B")});
  ASSERT_EQ(auctions.Count(), 2);
  // 11:10 lies only in the second window. The fatal check protects the dereference on the next
  // line.
  ASSERT_NE(auctions.GetAuction(S("ACBT"), S("USDRUB"), QLatin1Char('B'), QTime(11, 10)), nullptr);
  EXPECT_EQ(auctions.GetAuction(S("ACBT"), S("USDRUB"), QLatin1Char('B'), QTime(11, 10))->AuctionNo(), 2);
}

// ---- Property: after each tick both tables equal a build from all rows.

struct TRefDeal
{
  QTime Time;
  QString Code, Dir, Status;
  double Price;
  qint64 Balance;
};

// Straightforward build: every active deal of ACBT with a balance goes to the
// auction of its code and side whose window holds its time; levels by price
// (buy from the highest); running sums in level order.
std::map<std::pair<int, int>, QString> ReferenceOrders(const TKelTable* auctstats, const TKelTable* negdeals)
{
  // The auctions are read afresh from the table and deals are matched by time, without looking at
  // AUCTNO, so a wrongly joined deal shows up as a difference instead of being copied into the
  // expected result.
  struct TA
  {
    int No;
    QString Code, Dir;
    QTime From, To;
  };
  std::vector<TA> auctions;
  auctstats->ForEachRow([&](const TKelRecord& r) {
    auctions.push_back({r.Value(S("AUCTNO")).toInt(), r.AsString(S("SECCODE")), r.AsString(S("BUYSELL")),
                        r.Value(S("STARTTIME")).toTime(), r.Value(S("ENDTIME")).toTime()});
  });
  // Auction number, then price, then the pair of order count and summed balance.
  std::map<int, std::map<double, std::pair<int, qint64>>> levels;
  std::map<int, QString> dirs;
  negdeals->ForEachRow([&](const TKelRecord& r) {
    const QString st = r.AsString(S("STATUS"));
    const qint64 bal = r.Value(S("BALANCE")).toLongLong();
    // The statuses 'M' and 'W' that the random test sets are outside this list. Skipping balances
    // of zero or less also keeps the running quantity above zero, so the division below is
    // defined.
    if (r.AsString(S("SECBOARD")) != S("ACBT") || !S("EOQT").contains(st) || bal <= 0)
      return;
    const QTime t = r.Value(S("DEALTIME")).toTime();
    // Both ends of the window count. There is no break, which is fine as long as windows of one
    // code and side do not overlap; the random test starts them an hour apart and makes them 30
    // minutes long.
    for (const TA& a : auctions)
      if (a.Code == r.AsString(S("SECCODE")) && a.Dir == r.AsString(S("BUYSELL")) && a.From <= t && t <= a.To) {
        auto& l = levels[a.No][r.Value(S("PRICE")).toDouble()];
        ++l.first;
        l.second += bal;
        dirs[a.No] = a.Dir;
      }
  });
  std::map<std::pair<int, int>, QString> m;
  for (auto& [no, byPrice] : levels) {
    // The map delivers prices in ascending order, which is already right for sells; buys are
    // reversed.
    std::vector<std::pair<double, std::pair<int, qint64>>> v(byPrice.begin(), byPrice.end());
    if (dirs[no] == S("B"))
      std::reverse(v.begin(), v.end());
    int rc = 0;
    qint64 rq = 0;
    long double sum = 0;
    for (size_t i = 0; i < v.size(); ++i) {
      rc += v[i].second.first;
      rq += v[i].second.second;
      sum += (long double)v[i].first * v[i].second.second;
      // The sum itself is never rounded, only the shown average, to five decimals. Rounding inside
      // the sum would carry an error from level to level.
      const double wa = std::round(double(sum / rq) * 1e5) / 1e5;
      m[{no, int(i) + 1}] =
          QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
              .arg(dirs[no], QString::number(v[i].second.first), QString::number(rc), VarToStr(v[i].first),
                   QString::number(v[i].second.second), QString::number(rq), VarToStr(wa));
    }
  }
  return m;
}

// FIRMID is left out of the key, so the rows of all firms at one side and price add up. A level
// whose last row is gone simply does not arise.
std::map<std::tuple<QString, QString, QString, double>, qint64> ReferenceBook(const TKelTable* book)
{
  std::map<std::tuple<QString, QString, QString, double>, qint64> m;
  book->ForEachRow([&](const TKelRecord& r) {
    if (r.AsString(S("SECBOARD")) == S("ACBT"))
      m[{r.AsString(S("SECBOARD")), r.AsString(S("SECCODE")), r.AsString(S("BUYSELL")),
         r.Value(S("PRICE")).toDouble()}] += r.Value(S("QUANTITY")).toLongLong();
  });
  return m;
}

// Guards: any drift of the incrementally kept tables from a build from all
// rows under random inserts, fills, withdrawals, deletions, amended prices,
// deal-book rows moved to another side or price, and late auctions.
TEST_F(DerivedTables, RandomChangesKeepBothTablesEqualToAFullBuild)
{
  // The fixed seed makes a failure repeatable with the same build. The sequence may differ between
  // compilers, because std::shuffle and the order in which function arguments draw numbers are not
  // fixed by the language.
  std::mt19937 rng(20261215);
  const char* codes[] = {"USDRUB", "CNYRUB", "EURRUB"};
  const char* firms[] = {"F1", "F2", "F3", "F4"};
  // These prices are exact in binary, so equal prices are equal map keys and no level splits
  // through rounding.
  const double prices[] = {10.25, 10.5, 10.75, 11.0, 11.125};
  // Windows of 30 minutes from 10:00 to 13:00 per code and side; some announced late.
  int nextAuction = 1;
  // Three codes, two sides and three hours give 18 windows, shuffled so that they are announced in
  // no particular order of time.
  std::vector<std::tuple<QString, QString, int>> unannounced;
  for (const char* c : codes)
    for (const char* d : {"B", "S"})
      for (int h = 10; h < 13; ++h)
        unannounced.emplace_back(S(c), S(d), h);
  std::shuffle(unannounced.begin(), unannounced.end(), rng);
  auto announce = [&] {
    if (unannounced.empty())
      return;
    auto [c, d, h] = unannounced.back();
    unannounced.pop_back();
    auctstats->ApplyRow({nextAuction++, S("ACBT"), c, S("B"), QTime(h, 0), QTime(h, 30), S("A"), d});
  };
  // Six auctions exist before the derived tables attach; the others arrive during the run and must
  // collect deals already waiting.
  for (int i = 0; i < 6; ++i)
    announce();
  Create();
  qint64 nextDeal = 1;
  std::vector<qint64> live;
  for (int tick = 0; tick < 150; ++tick) {
    const int changes = 1 + int(rng() % 30);
    for (int k = 0; k < changes; ++k) {
      const int what = int(rng() % 100);
      // An insert is also forced when no deal is left, since the other branch takes a remainder by
      // the size of the list.
      if (what < 35 || live.empty()) {
        const qint64 qty = 1 + rng() % 20;
        // Deals fall on whole minutes from 10:00 to 12:59, so minutes 0 to 30 can hit a window and
        // 31 to 59 cannot.
        Deal(nextDeal, qPrintable(QTime(10 + int(rng() % 3), int(rng() % 60)).toString(S("hh:mm:ss"))),
             codes[rng() % 3], rng() % 2 ? "B" : "S", prices[rng() % 5], qty, qty, "O",
             rng() % 5 == 0 ? "CETS" : "ACBT");
        live.push_back(nextDeal++);
      } else {
        const size_t at = rng() % live.size();
        TKelRecord r = negdeals->FindKey({live[at]});
        // The same draw picks the action: 35-59 fill, 60-74 withdraw, 75-79 reopen, 80-91 delete,
        // 92-95 new price. From 96 on the row is posted without a change, which must not disturb
        // the tables.
        TKelRecord e = negdeals->Edit(r.RowId());
        if (what < 60) {  // a fill
          const qint64 bal = r.Value(S("BALANCE")).toLongLong();
          // Takes between 1 and the whole balance, or nothing when the deal is already empty,
          // which also avoids a remainder by zero.
          const qint64 take = bal > 0 ? 1 + qint64(rng() % quint64(bal)) : 0;
          e.SetValue(S("BALANCE"), bal - take);
          if (bal - take == 0)
            e.SetValue(S("STATUS"), S("M"));
        } else if (what < 75) {
          // The balance stays as it was, so reopening the deal later brings back exactly what was
          // unmatched.
          e.SetValue(S("STATUS"), S("W"));
        } else if (what < 80) {
          e.SetValue(S("STATUS"), S("O"));  // reopened (and stays active)
        } else if (what >= 92 && what < 96) {
          e.SetValue(S("PRICE"), prices[rng() % 5]);  // amended: may leave its level
        }
        // The edit is closed in the delete case too, before its row is removed.
        e.Post();
        if (what >= 80 && what < 92) {
          negdeals->Delete(r.RowId());
          // The list must name only rows still in the table, because the lookup by key above is
          // not checked.
          live.erase(live.begin() + long(at));
        }
      }
      if (rng() % 60 == 0)
        announce();
      const int b = int(rng() % 100);
      // There are only 2*3*2*5*4 = 240 possible keys, so later draws often hit existing rows and
      // cause updates, real deletions and key clashes, not just inserts.
      const QVariantList key = {S(rng() % 4 ? "ACBT" : "CETS"), S(codes[rng() % 3]), S(rng() % 2 ? "B" : "S"),
                                prices[rng() % 5], S(firms[rng() % 4])};
      if (b < 60) {
        QVariantList row = key;
        row << qlonglong(1 + rng() % 50);
        book->ApplyRow(row);
      } else if (b < 80) {
        // The key may have no row, in which case the aggregate must stay as it is.
        book->ApplyDelete(key);
      } else if (b < 90) {
        // A row that moves to another side or price leaves its level for another.
        const TKelRecord r = book->FindKey(key);
        if (r.IsValid()) {
          // Side and price are both key columns, so this edit changes the row's key: the old level
          // must lose the quantity and the new one gain it.
          TKelRecord e = book->Edit(r.RowId());
          if (rng() % 2)
            e.SetValue(S("BUYSELL"), S(VarToStr(r.Value(S("BUYSELL"))) == QLatin1String("B") ? "S" : "B"));
          else
            e.SetValue(S("PRICE"), prices[rng() % 5]);
          try {
            e.Post();
          } catch (const EKrError&) {
            e.Cancel();  // the key is another row's
          }
        }
      }
    }
    Tick();
    SCOPED_TRACE(tick);
    // Fatal checks stop at the first tick that differs, whose number the trace reports, since
    // later ticks would mostly repeat the same difference.
    ASSERT_EQ(OrdersRows(), ReferenceOrders(auctstats, negdeals));
    ASSERT_EQ(AggRows(), ReferenceBook(book));
  }
}

}  // namespace
