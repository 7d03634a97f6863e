#pragma once

// The chart of aggregated trades (a chart window, TfrBaseChart, drawn with Qt
// Charts): one candle per interval of a security's trades, with their volume
// below, moving as trades arrive.

#include "krBaseBrowse.h"

#include <QColor>

#include <memory>
#include <vector>

class QChartView;
class QDomElement;

// One interval of trades: prices in trade order and the quantity traded.
struct TChartBar
{
  int Start = 0;  // the interval's first millisecond of the day
  double Open = 0, High = 0, Low = 0, Close = 0;
  qint64 Volume = 0;
  double Value = 0;  // the sum of price times quantity
  int Trades = 0;
};

// Trades aggregated by interval, in time order.
class TTradeBars
{
public:
  explicit TTradeBars(int intervalMs = 60000) : fInterval(intervalMs > 0 ? intervalMs : 60000) {}
  int IntervalMs() const { return fInterval; }
  void SetIntervalMs(int ms);  // drops the bars
  void Clear() { fBars.clear(); }
  // The index of the bar the trade went to; *opened: the trade made a new bar.
  int Add(int timeMs, double price, qint64 qty, bool* opened = nullptr);
  const std::vector<TChartBar>& Bars() const { return fBars; }

private:
  int fInterval;
  std::vector<TChartBar> fBars;
};

// The template of a chart window (<Options>, <Indicators> of its layout).
struct TChartOptions
{
  int Scale = 4;      // index of the candle interval (IntervalOfScale)
  int ItemSize = 16;  // pixels per candle
  bool ShowLast = true;
  bool Volume = false;  // the volume indicator
  QColor RiseColor = QColor(0, 255, 0);
  QColor FallColor = QColor(255, 0, 0);
  bool VolumeCaption = true;
  int VolumeMode = 0;       // 0: quantity traded, 1: value traded (price times quantity)
  int BandWeightK = 10000;  // the volume band's height: 10000 is one part beside the candles' three

  // The candle interval of a scale index, in milliseconds (the last interval beyond the table).
  static int IntervalOfScale(int scale);
  // A colour as the layout stores it (0x00BBGGRR) with alpha 0..255.
  static QColor LayoutColor(const QString& value, const QColor& def, int alpha);
  // Reads <Options> and <Indicators><Volume> of a template; what is missing keeps its default.
  static TChartOptions FromTemplate(const QDomElement& templateNode);
};

// The framework's chart of aggregated trades.
class TfrAggAllTradesChart : public TfrBaseChart
{
  Q_OBJECT
public:
  explicit TfrAggAllTradesChart(QWidget* parent = nullptr);
  ~TfrAggAllTradesChart() override;

  const TChartOptions& Options() const { return fOptions; }
  void SetOptions(const TChartOptions& options);
  // The layout gives a chart its whole <Template>.
  void DoLoadExtra(const QDomElement& node) override;

  const TTradeBars& Bars() const { return fBars; }
  // What is drawn: candles and volume bars as the chart's series hold them (trades streamed since the last turn of
  // the event loop are drawn first).
  int CandleCount() const;
  // Volume (or, in value mode, Value) from the volume series; a bar scrolled out of view, from the aggregation.
  TChartBar Candle(int bar) const;
  bool VolumeShown() const;
  // The times under the candles in view: the bar each stands on and its text.
  QList<QPair<int, QString>> TimeLabels() const;
  // The first and last candle in view.
  int FirstShown() const;
  int LastShown() const;
  QChartView* CandleView() const;
  QChartView* VolumeView() const;

protected:
  void SetupGrid() override;
  // Draws everything anew from the window's rows.
  void Redraw();
  void resizeEvent(QResizeEvent* event) override;

private:
  struct TParts;
  void OnViewEvent(TKelView* view, const TKelViewEvent& e);
  bool AddRow(const TKelRecord& row);
  // Streamed trades are drawn once per turn of the event loop: each moved the series and the axes' ranges, which
  // lays both charts out anew.
  void Schedule();
  void Flush() const;
  void DrawPending();
  // The series anew for the bars in view.
  void FillWindow();
  // The bars after those the series hold, up to last.
  void AppendBars(int last);
  // The times under the candles in view.
  void ShowTimes();
  // The bars in view and the value axes' ranges; refill: the series anew even if the view stays.
  void ShowRange(bool refill);
  // A bar's height in the volume band, as the template's mode says.
  qreal ShownVolume(const TChartBar& bar) const;
  std::unique_ptr<TParts> fParts;
  TChartOptions fOptions;
  TTradeBars fBars;
  TKelViewHandler fHandler;
  int fTime = -1, fPrice = -1, fQty = -1;
};
