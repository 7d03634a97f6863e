// The chart of aggregated trades over a store's trades table: candles per interval with their volume, as the
// layout's template sets them, live as trades arrive, and following the security it is given.

#include "krChart.h"
#include "krTestTrades.h"

#include <QApplication>
#include <QDomDocument>
#include <QTime>
#include <gtest/gtest.h>

#include <map>

namespace {

class ChartTest : public ::testing::Test
{
protected:
  TKelStore store{"CHARTTEST"};
  TKelTable* trades = CreateTradesTable(store);
  qint64 next = 1;

  void Trade(const char* code, const char* time, double price, qint64 qty)
  {
    PutTrade(trades, next++, QString::fromLatin1(code),
             QTime::fromString(QLatin1String(time), QStringLiteral("HH:mm:ss")), price, qty);
  }
  static TBrowseConfig Config(const char* code)
  {
    TBrowseConfig c;
    c.Code = "AggTradesChart";
    c.Caption = "Trades Chart";
    c.Table = "ALL_TRADES";
    c.Params.Put("SECBOARD", QStringLiteral("CETS"));
    c.Params.Put("SECCODE", QString::fromLatin1(code));
    return c;
  }
  // The default layout's template of the chart.
  static QDomElement Template()
  {
    static QDomDocument doc;
    doc.setContent(QStringLiteral(
        "<Template><Options Scale=\"4\" ItemSize=\"16\" ShowLast=\"1\"/><Indicators><Volume RiseColor=\"65280\" "
        "FallColor=\"255\" Transparency=\"240\" ShowCaption=\"True\" Overlay=\"False\" VolumeMode=\"0\" "
        "BandWeightK=\"10000\"/></Indicators></Template>"));
    return doc.documentElement();
  }
  // The trades of a security aggregated by hand into intervals: open, high, low, close, volume.
  std::vector<TChartBar> ByHand(const char* code, int intervalMs) const
  {
    std::map<int, TChartBar> bars;
    for (qint64 no = 1; no < next; ++no) {
      const TKelRecord r = trades->FindKey({no});
      if (r.Value("SECCODE").toString() != QLatin1String(code))
        continue;
      const int ms = r.Value("TRADETIME").toTime().msecsSinceStartOfDay();
      const double price = r.Value("PRICE").toDouble();
      const int start = ms / intervalMs * intervalMs;
      auto [it, fresh] = bars.try_emplace(start);
      TChartBar& b = it->second;
      if (fresh) {
        b.Start = start;
        b.Open = b.High = b.Low = price;
      }
      b.High = std::max(b.High, price);
      b.Low = std::min(b.Low, price);
      b.Close = price;
      b.Volume += r.Value("QUANTITY").toLongLong();
    }
    std::vector<TChartBar> out;
    for (const auto& [start, b] : bars)
      out.push_back(b);
    return out;
  }
  static void ExpectShown(const TfrAggAllTradesChart& chart, const std::vector<TChartBar>& expected)
  {
    ASSERT_EQ(chart.CandleCount(), int(expected.size()));
    for (int i = 0; i < chart.CandleCount(); ++i) {
      SCOPED_TRACE(i);
      const TChartBar c = chart.Candle(i);
      EXPECT_EQ(c.Start, expected[size_t(i)].Start);
      EXPECT_DOUBLE_EQ(c.Open, expected[size_t(i)].Open);
      EXPECT_DOUBLE_EQ(c.High, expected[size_t(i)].High);
      EXPECT_DOUBLE_EQ(c.Low, expected[size_t(i)].Low);
      EXPECT_DOUBLE_EQ(c.Close, expected[size_t(i)].Close);
      EXPECT_EQ(c.Volume, expected[size_t(i)].Volume);
    }
  }
};

}  // namespace

// Guards the candles against a wrong aggregation: each interval of the template's scale shows the open, high, low
// and close of its trades in trade order and their summed quantity, other securities' trades left out, an interval
// without trades absent; the volume indicator is shown in the template's colours.
TEST_F(ChartTest, CandlesAreTheTradesAggregatedByInterval)
{
  const char* rows[][3] = {{"10:00:07", "91.49", "5"},  {"10:03:00", "91.60", "2"}, {"10:09:59", "91.40", "7"},
                           {"10:10:00", "91.45", "1"},  {"10:19:30", "91.55", "4"}, {"10:41:00", "91.30", "3"},
                           {"10:44:00", "91.35", "10"}, {"10:49:00", "91.20", "6"}};
  for (const auto& r : rows) {
    Trade("USD000UTSTOM", r[0], QString::fromLatin1(r[1]).toDouble(), QString::fromLatin1(r[2]).toLongLong());
    Trade("EUR_RUB__TOM", r[0], 99.0, 100);
  }
  TfrAggAllTradesChart chart;
  chart.resize(768, 380);
  ASSERT_TRUE(chart.Open(Config("USD000UTSTOM"), &store));
  chart.DoLoadExtra(Template());
  const TChartOptions& o = chart.Options();
  EXPECT_EQ(TChartOptions::IntervalOfScale(o.Scale), 10 * 60000);
  EXPECT_EQ(o.ItemSize, 16);
  EXPECT_TRUE(o.ShowLast);
  ASSERT_TRUE(o.Volume);
  EXPECT_EQ(o.RiseColor, QColor(0, 255, 0, 240));
  EXPECT_EQ(o.FallColor, QColor(255, 0, 0, 240));
  EXPECT_TRUE(chart.VolumeShown());

  const std::vector<TChartBar> expected = ByHand("USD000UTSTOM", 10 * 60000);
  ASSERT_EQ(expected.size(), 3u);  // 10:00, 10:10 and 10:40; 10:20 and 10:30 had no trades
  ExpectShown(chart, expected);
  EXPECT_EQ(chart.LastShown(), 2);
}

// Guards the chart against standing still or redrawing wrong as trades stream: a trade in the last interval moves
// the last candle's close, high and volume; one in a new interval adds a candle and keeps it in view; a new security
// from the master shows that security's trades alone.
TEST_F(ChartTest, StreamedTradesMoveTheLastBarAndTheMasterChangesTheSecurity)
{
  Trade("USD000UTSTOM", "10:00:07", 91.49, 5);
  Trade("USD000UTSTOM", "10:01:00", 91.52, 1);
  Trade("EUR_RUB__TOM", "10:02:00", 99.80, 9);
  TfrAggAllTradesChart chart;
  chart.resize(768, 380);
  ASSERT_TRUE(chart.Open(Config("USD000UTSTOM"), &store));
  chart.DoLoadExtra(Template());
  ASSERT_EQ(chart.CandleCount(), 1);

  const struct
  {
    const char* time;
    double price;
    qint64 qty;
    int candles;
  } stream[] = {{"10:05:00", 91.70, 3, 1}, {"10:09:00", 91.10, 2, 1}, {"10:12:00", 91.30, 4, 2}};
  for (const auto& s : stream) {
    SCOPED_TRACE(s.time);
    Trade("USD000UTSTOM", s.time, s.price, s.qty);
    EXPECT_EQ(chart.CandleCount(), s.candles);
    const TChartBar last = chart.Candle(chart.CandleCount() - 1);
    EXPECT_DOUBLE_EQ(last.Close, s.price);
    EXPECT_EQ(chart.LastShown(), chart.CandleCount() - 1);
    ExpectShown(chart, ByHand("USD000UTSTOM", 10 * 60000));
  }
  EXPECT_DOUBLE_EQ(chart.Candle(0).High, 91.70);
  EXPECT_DOUBLE_EQ(chart.Candle(0).Low, 91.10);
  EXPECT_EQ(chart.Candle(0).Volume, 11);

  TKelParams euro = chart.Config().Params;
  euro.Put("SECCODE", QStringLiteral("EUR_RUB__TOM"));
  chart.ChangeInputParams(euro);
  ExpectShown(chart, ByHand("EUR_RUB__TOM", 10 * 60000));
  Trade("EUR_RUB__TOM", "10:03:00", 99.90, 1);
  Trade("USD000UTSTOM", "10:13:00", 92.00, 1);
  ExpectShown(chart, ByHand("EUR_RUB__TOM", 10 * 60000));
}

// Guards the chart against losing bars it scrolls out of view: streamed far past what fits, the newest candle is in
// view and right, the oldest ones (no longer drawn) still answer as the trades made them.
TEST_F(ChartTest, BarsScrolledOutOfViewKeepTheirFigures)
{
  TfrAggAllTradesChart chart;
  chart.resize(768, 380);
  ASSERT_TRUE(chart.Open(Config("USD000UTSTOM"), &store));
  QDomDocument doc;
  doc.setContent(QStringLiteral("<Template><Options Scale=\"0\" ItemSize=\"16\" ShowLast=\"1\"/></Template>"));
  chart.DoLoadExtra(doc.documentElement());
  chart.show();
  for (int i = 0; i < 300; ++i) {
    PutTrade(trades, next++, QStringLiteral("USD000UTSTOM"), QTime(10, 0).addSecs(i * 30), 91.0 + (i % 7) * 0.01,
             1 + i % 3);
    if (i % 50 == 0)
      QApplication::processEvents();
  }
  const std::vector<TChartBar> expected = ByHand("USD000UTSTOM", 60000);
  ASSERT_EQ(expected.size(), 150u);
  ExpectShown(chart, expected);
  EXPECT_EQ(chart.LastShown(), 149);
  EXPECT_GT(chart.FirstShown(), 0);

  // The times under the scrolled view stand on their own candles, evenly, from one edge of the view to the other.
  const QList<QPair<int, QString>> times = chart.TimeLabels();
  ASSERT_GE(times.size(), 2);
  const int gap = times[1].first - times[0].first;
  ASSERT_GT(gap, 0);
  EXPECT_LT(times.front().first - chart.FirstShown(), gap);
  EXPECT_LT(chart.LastShown() - times.back().first, gap);
  for (qsizetype i = 0; i < times.size(); ++i) {
    SCOPED_TRACE(times[i].second.toStdString());
    const int bar = times[i].first;
    ASSERT_TRUE(bar >= chart.FirstShown() && bar <= chart.LastShown());
    EXPECT_EQ(times[i].second, QTime::fromMSecsSinceStartOfDay(expected[size_t(bar)].Start).toString("HH:mm"));
    if (i > 0) {
      EXPECT_EQ(bar - times[i - 1].first, gap);
    }
  }
}

// Guards the volume band against ignoring its template: the mode chooses between the quantity and the value
// (price times quantity) traded in each interval, and the band weight sets the band's height beside the candles.
TEST_F(ChartTest, VolumeBandFollowsItsModeAndWeight)
{
  Trade("USD000UTSTOM", "10:00:07", 91.50, 5);
  Trade("USD000UTSTOM", "10:03:00", 91.60, 2);
  Trade("USD000UTSTOM", "10:12:00", 91.20, 4);
  const struct
  {
    const char* mode;
    const char* weight;
    bool value;
    int band;  // the volume band's stretch beside the candles' 30000
  } cases[] = {{"0", "10000", false, 10000},
               {"1", "10000", true, 10000},
               {"0", "30000", false, 30000},
               {"7", "-5", false, 5000},
               {"1", "abc", true, 10000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + "/" + c.weight);
    QDomDocument doc;
    doc.setContent(QStringLiteral("<Template><Options Scale=\"4\"/><Indicators><Volume VolumeMode=\"%1\" "
                                  "BandWeightK=\"%2\"/></Indicators></Template>")
                       .arg(QLatin1String(c.mode), QLatin1String(c.weight)));
    TfrAggAllTradesChart chart;
    chart.resize(768, 380);
    ASSERT_TRUE(chart.Open(Config("USD000UTSTOM"), &store));
    chart.DoLoadExtra(doc.documentElement());
    EXPECT_EQ(chart.Options().BandWeightK, c.band);
    ASSERT_EQ(chart.CandleCount(), 2);
    const TChartBar first = chart.Candle(0), second = chart.Candle(1);
    EXPECT_EQ(first.Volume, 7);
    EXPECT_EQ(second.Volume, 4);
    EXPECT_DOUBLE_EQ(first.Value, c.value ? 91.50 * 5 + 91.60 * 2 : 0);
    EXPECT_DOUBLE_EQ(second.Value, c.value ? 91.20 * 4 : 0);
    chart.show();
    QApplication::processEvents();
    const auto* volume = chart.findChild<QWidget*>(QStringLiteral("VolumeView"));
    const auto* candles = chart.findChild<QWidget*>(QStringLiteral("CandleView"));
    ASSERT_TRUE(volume && candles);
    const double ratio = double(volume->height()) / candles->height();
    EXPECT_NEAR(ratio, double(c.band) / 30000, 0.05);
  }
}
