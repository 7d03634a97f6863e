#include "krQuotesBrowse.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <gtest/gtest.h>

namespace {

struct TLevel
{
  char Dir;
  double Price;
  qint64 Volume;
};

TQuoteIndices Index(const std::vector<TLevel>& levels)
{
  std::vector<TQuoteLevel> l;
  int row = 0;
  for (const TLevel& v : levels)
    l.push_back({v.Dir, v.Price, v.Volume, row++});
  return BuildQuoteIndex(l);
}

}  // namespace

// Guards the walk: wrong side read, wrong end started from, averages over
// volume not covered, all-or-none levels priced together, and a NaN average
// from levels without volume.
TEST(QuoteWalk, Table)
{
  const std::vector<TLevel> book{{'S', 70.20, 20}, {'S', 70.10, 10}, {'B', 70.00, 5}, {'B', 69.90, 7}};
  const std::vector<TLevel> aon{{'S', 71.0, 5}, {'S', 71.1, 3}, {'S', 71.2, 8}, {'S', 71.3, 20}, {'S', 71.4, 30}};
  const std::vector<TLevel> zeros{{'S', 70.30, 4}, {'S', 70.20, 0}, {'S', 70.10, 0}};
  const std::vector<TLevel> onlyZero{{'S', 70.10, 0}, {'B', 70.00, 0}};
  struct TCase
  {
    const char* Name;
    std::vector<TLevel> Book;
    char Dir;
    qint64 Request;
    bool Aon;
    bool Valid;
    double Price;
    qint64 Quantity;
    double Average;
  } cases[] = {
      {"buy 15 takes two offer levels", book, 'S', 15, false, true, 70.20, 30, (10 * 70.10 + 5 * 70.20) / 15},
      {"buy 40 runs out", book, 'S', 40, false, true, 70.20, 30, (10 * 70.10 + 20 * 70.20) / 30},
      {"buy 10 stops at the best offer", book, 'S', 10, false, true, 70.10, 10, 70.10},
      {"sell 6 from the best bid down", book, 'B', 6, false, true, 69.90, 12, (5 * 70.00 + 1 * 69.90) / 6},
      {"all-or-none takes the first level large enough", aon, 'S', 10, true, true, 71.3, 20, 71.3},
      {"all-or-none without one large enough", aon, 'S', 50, true, true, 71.4, 30, 71.4},
      {"zero-volume levels are passed over", zeros, 'S', 2, false, true, 70.30, 4, 70.30},
      {"only zero-volume levels: nothing", onlyZero, 'S', 1, false, false, 0, 0, 0},
      {"only zero-volume bids: nothing", onlyZero, 'B', 1, false, false, 0, 0, 0},
      {"no volume requested", book, 'S', 0, false, false, 0, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TQuoteWalk w = WalkQuotes(Index(c.Book), c.Dir, c.Request, c.Aon);
    EXPECT_EQ(w.Valid, c.Valid);
    EXPECT_NEAR(w.Price, c.Price, 1e-9);
    EXPECT_EQ(w.Quantity, c.Quantity);
    EXPECT_NEAR(w.Average, c.Average, 1e-9);
    EXPECT_FALSE(std::isnan(w.Average));
  }
}

// Guards entries that stand for no quote: they must not count nor move the
// cumulative volume the next level's size is taken from.
TEST(QuoteWalk, EntriesWithoutQuoteDoNotCount)
{
  TQuoteIndices q{{'S', 10.0, 0, 5}, {'S', 10.5, -1, 99}, {'B', 10.6, 3, 50}, {'S', 11.0, 1, 12}};
  const TQuoteWalk w = WalkQuotes(q, 'S', 6);
  EXPECT_NEAR(w.Price, 11.0, 1e-9);
  EXPECT_EQ(w.Quantity, 12);
  EXPECT_NEAR(w.Average, (5 * 10.0 + 1 * 11.0) / 6, 1e-9);
}

// Guards the index's order: cumulative volumes must grow from the best price
// of each side outward.
TEST(QuoteIndex, CumulativeFromTheBestPriceOut)
{
  const TQuoteIndices q = Index({{'S', 70.2, 20}, {'S', 70.1, 10}, {'B', 70.0, 5}, {'B', 69.9, 7}});
  ASSERT_EQ(q.size(), 4u);
  std::vector<qint64> cum;
  std::vector<double> prices;
  for (const TQuoteIndex& e : q) {
    cum.push_back(e.CumVolume);
    prices.push_back(e.Price);
  }
  EXPECT_EQ(prices, (std::vector<double>{69.9, 70.0, 70.1, 70.2}));
  EXPECT_EQ(cum, (std::vector<qint64>{12, 5, 10, 30}));
}

namespace {

class QuotesBrowseTest : public ::testing::Test
{
protected:
  TKelStore store{"QUOTESTEST"};
  TKelTable* book = store.CreateTable(
      "EXT_ORDERBOOK",
      {{"SECBOARD", dtString}, {"SECCODE", dtString}, {"BUYSELL", dtChar}, {"PRICE", dtFloat}, {"QUANTITY", dtInteger}},
      {"SECBOARD", "SECCODE", "BUYSELL", "PRICE"});
  TBrowseConfig Config() const
  {
    TBrowseConfig c;
    c.Code = "Orderbook";
    c.Table = "EXT_ORDERBOOK";
    c.Fields = {"BUYSELL", "PRICE", "QUANTITY"};
    c.Params.Put("SECBOARD", "XOMB");
    c.Params.Put("SECCODE", "USD000UTSTOM");
    return c;
  }
  void Put(const char* code, char dir, double price, qint64 qty)
  {
    book->ApplyRow({QString("XOMB"), QString(code), QString(QChar(dir)), price, qty});
  }
};

}  // namespace

// Guards the once-per-turn rebuild and the best quotes: a burst of changes
// must rebuild the index once, from the window's own security only, and mark
// the lines of the best bid and offer.
TEST_F(QuotesBrowseTest, OneRebuildPerTurnAndBestQuotes)
{
  Put("USD000UTSTOM", 'S', 70.2, 20);
  Put("USD000UTSTOM", 'B', 70.0, 5);
  TfrBrowseOrderbook browse;
  ASSERT_TRUE(browse.Open(Config(), &store));
  const int built = browse.QuotesBuilt();
  Put("USD000UTSTOM", 'S', 70.1, 10);
  Put("USD000UTSTOM", 'B', 69.9, 7);
  Put("EUR000UTSTOM", 'S', 80.0, 1);
  Put("USD000UTSTOM", 'S', 70.2, 25);
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(browse.QuotesBuilt(), built + 1);
  ASSERT_EQ(browse.Quotes().size(), 4u);
  const TQuoteWalk w = WalkQuotes(browse.Quotes(), 'S', 15);
  EXPECT_EQ(w.Quantity, 35);
  // Highest price on top: 70.2 S, 70.1 S, 70.0 B, 69.9 B.
  EXPECT_EQ(browse.BestOfferLine(), 1);
  EXPECT_EQ(browse.BestBidLine(), 2);
}

// Guards the side columns: each shows its source only on its own side's rows,
// follows later changes of the row, and heads with the side's format of the
// source column's header.
TEST_F(QuotesBrowseTest, SideColumnsShowEachSideAndFollowChanges)
{
  Put("USD000UTSTOM", 'S', 70.2, 20);
  Put("USD000UTSTOM", 'B', 70.0, 5);
  TBrowseConfig c = Config();
  c.Fields = {"QUANTITYB", "PRICEB", "PRICE", "PRICES", "QUANTITYS"};
  TfrBrowseOrderbook browse;
  ASSERT_TRUE(browse.Open(c, &store));
  EXPECT_EQ(TfrBrowseQuotes::SideColumns(book, 'B'), (QStringList{"PRICEB", "QUANTITYB"}));
  EXPECT_EQ(TfrBrowseQuotes::SourceOfSideColumn(book, "QUANTITYS"), "QUANTITY");
  EXPECT_EQ(TfrBrowseQuotes::SourceOfSideColumn(book, "PRICE"), "");
  Put("USD000UTSTOM", 'S', 70.2, 25);
  const TKelRecord offer = book->FindKey({QString("XOMB"), QString("USD000UTSTOM"), QString("S"), 70.2});
  const TKelRecord bid = book->FindKey({QString("XOMB"), QString("USD000UTSTOM"), QString("B"), 70.0});
  struct Case
  {
    const char* Name;
    TKelRecord Row;
    const char* Column;
    QVariant Want;
  } cases[] = {
      {"offer's own volume, as changed", offer, "QUANTITYS", qint64(25)},
      {"offer has no bid volume", offer, "QUANTITYB", QVariant()},
      {"offer's own price", offer, "PRICES", 70.2},
      {"bid's own volume", bid, "QUANTITYB", qint64(5)},
      {"bid has no offer price", bid, "PRICES", QVariant()},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    const QVariant v = k.Row.Value(QString(k.Column));
    EXPECT_EQ(v.isNull(), k.Want.isNull());
    if (!k.Want.isNull()) {
      EXPECT_NEAR(v.toDouble(), k.Want.toDouble(), 1e-9);
    }
  }
  TKelGridModel* m = browse.Model();
  EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), "(B) QUANTITY");
  browse.SetShortFormats("(S/B) %s", "(B/S) %s");
  EXPECT_EQ(m->headerData(3, Qt::Horizontal).toString(), "(B/S) PRICE");
  EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString(), "PRICE");
}

// Guards the best-quote marks: only the price and volume cells of the best
// bid's and best offer's rows, only while marking is on, and they move with
// the best prices.
TEST_F(QuotesBrowseTest, BestQuotesMarkOnlyTheirPriceAndVolumeCells)
{
  Put("USD000UTSTOM", 'S', 70.2, 20);
  Put("USD000UTSTOM", 'S', 70.1, 10);
  Put("USD000UTSTOM", 'B', 70.0, 5);
  Put("USD000UTSTOM", 'B', 69.9, 7);
  TfrBrowseOrderbook browse;
  ASSERT_TRUE(browse.Open(Config(), &store));  // BUYSELL, PRICE, QUANTITY
  // Lines: 70.2 S, 70.1 S, 70.0 B, 69.9 B.
  EXPECT_FALSE(browse.IsBestQuoteCell(1, 1));
  browse.SetMarkBestQuotes(true);
  struct Case
  {
    int Line, Column;
    bool Marked;
  } cases[] = {{1, 1, true},  {1, 2, true},  {1, 0, false},  {2, 1, true}, {2, 2, true},
               {0, 1, false}, {3, 2, false}, {-1, 1, false}, {1, 7, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.Line << "," << k.Column);
    EXPECT_EQ(browse.IsBestQuoteCell(k.Line, k.Column), k.Marked);
  }
  book->ApplyDelete({QString("XOMB"), QString("USD000UTSTOM"), QString("S"), 70.1});
  QCoreApplication::processEvents();
  // Lines: 70.2 S (now the best offer), 70.0 B, 69.9 B.
  EXPECT_TRUE(browse.IsBestQuoteCell(0, 1));
  EXPECT_TRUE(browse.IsBestQuoteCell(1, 1));
  EXPECT_FALSE(browse.IsBestQuoteCell(2, 1));
}

// Guards how layout values read: the spellings a layout may hold for on, and
// the ones that must read off.
TEST(LayoutValues, ReadTrueOnlyForTheirSpellings)
{
  QDomDocument doc;
  QDomElement node = doc.createElement("SecInfos");
  struct Case
  {
    const char* Value;
    bool On;
  } cases[] = {{"Y", true},    {"y", true},  {"TRUE", true}, {"True", true}, {"1", true},
               {"yes", false}, {"0", false}, {"", false},    {" 1", false},  {"N", false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Value);
    node.setAttribute("MarkBestQuotes", k.Value);
    EXPECT_EQ(TfrBaseBrowse::LayoutValueTrue(node, "MarkBestQuotes"), k.On);
  }
  EXPECT_FALSE(TfrBaseBrowse::LayoutValueTrue(node, "BuySellButtons"));
  TfrBaseBrowse::SetLayoutValue(node, "MarkBestQuotes", false);
  EXPECT_FALSE(node.hasAttribute("MarkBestQuotes"));
  TfrBaseBrowse::SetLayoutValue(node, "MarkBestQuotes", true);
  EXPECT_EQ(node.attribute("MarkBestQuotes"), "True");
}
