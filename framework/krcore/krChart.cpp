/*
 * Groups a window's trades into interval bars and draws them as candles above a volume band. Rows
 * pass from the view through AddRow into fBars, the full aggregation; DrawPending or Redraw then
 * brings the chart series, which hold just a window of those bars, into line, and ShowRange sets
 * that window and the axes. A row appended at the end goes straight into its bar, while a reset, a
 * change, a removal or an insertion elsewhere leads to a full rebuild. Drawing is put off through
 * Pending, so code that reads the series must call Flush first, as CandleCount and Candle do.
 */
#include "krChart.h"
#include "krTranslator.h"

#include "krBrowseMenu.h"
#include "qwVariant.h"

#include <QBarSet>
#include <QCandlestickSeries>
#include <QCandlestickSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDomElement>
#include <QFontMetrics>
#include <QLineSeries>
#include <QMenu>
#include <QMetaObject>
#include <QStackedBarSeries>
#include <QTableView>
#include <QTime>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <iterator>

// ---------------------------------------------------------------- bars

void TTradeBars::SetIntervalMs(int ms)
{
  // Add divides by the interval, so zero or less becomes one minute. The bars are dropped with it
  // because their starts are multiples of the old interval.
  fInterval = ms > 0 ? ms : 60000;
  fBars.clear();
}

int TTradeBars::Add(int timeMs, double price, qint64 qty, bool* opened)
{
  // Rounds down to the interval's start: at 60000 ms a trade at 36061500 (10:01:01.5) leaves a
  // remainder of 1500 and goes to the bar starting at 36060000.
  const int start = timeMs - timeMs % fInterval;
  // Trades come in time order, so the last bar is nearly always the one.
  auto it =
      fBars.empty() || fBars.back().Start < start
          ? fBars.end()
          : std::lower_bound(fBars.begin(), fBars.end(), start, [](const TChartBar& b, int s) { return b.Start < s; });
  // The search stops at the first bar not earlier than start: the trade's own bar or the place to
  // insert one. With bars at 10:00 and 10:02, a 10:01 trade stops at 10:02 and its bar goes in
  // before it. An interval without trades has no bar, so indices are not evenly spaced in time.
  const bool fresh = it == fBars.end() || it->Start != start;
  if (fresh) {
    TChartBar b;
    b.Start = start;
    b.Open = b.High = b.Low = b.Close = price;
    it = fBars.insert(it, b);
  } else {
    it->High = std::max(it->High, price);
    it->Low = std::min(it->Low, price);
    it->Close = price;
  }
  // Reached for new and old bars alike, so the trade that opens a bar is counted here too.
  it->Volume += qty;
  it->Value += price * double(qty);
  ++it->Trades;
  if (opened)
    *opened = fresh;
  return int(it - fBars.begin());
}

// ---------------------------------------------------------------- options

int TChartOptions::IntervalOfScale(int scale)
{
  static const int kMinutes[] = {1, 2, 3, 5, 10, 15, 30, 60, 120, 240, 1440};
  constexpr int n = int(std::size(kMinutes));
  // A scale outside the table takes its nearest end: -1 gives one minute, 99 gives 1440 minutes.
  // The default scale 4 gives 10 minutes, 600000 ms.
  return kMinutes[std::clamp(scale, 0, n - 1)] * 60000;
}

// Red is the low byte: the text 255 is pure red, 65280 pure green and 16711680 pure blue. Text
// that is no number, or a negative one, gives def, and alpha replaces def's own alpha as well.
QColor TChartOptions::LayoutColor(const QString& value, const QColor& def, int alpha)
{
  bool ok = false;
  const qlonglong v = value.trimmed().toLongLong(&ok);
  QColor c = ok && v >= 0 ? QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF)) : def;
  c.setAlpha(std::clamp(alpha, 0, 255));
  return c;
}

TChartOptions TChartOptions::FromTemplate(const QDomElement& node)
{
  TChartOptions o;
  const QDomElement options = node.firstChildElement(QStringLiteral("Options"));
  // Elements need no null check: an attribute of a null element reads as empty text, toInt fails
  // on it and def stands. Text that is not a whole number ends the same way.
  auto number = [](const QDomElement& e, const char* name, int def) {
    bool ok = false;
    const int v = e.attribute(QLatin1String(name)).toInt(&ok);
    return ok ? v : def;
  };
  o.Scale = number(options, "Scale", o.Scale);
  o.ItemSize = std::max(2, number(options, "ItemSize", o.ItemSize));
  if (options.hasAttribute(QStringLiteral("ShowLast")))
    o.ShowLast = TfrBaseBrowse::LayoutValueTrue(options, QStringLiteral("ShowLast"));
  const QDomElement volume =
      node.firstChildElement(QStringLiteral("Indicators")).firstChildElement(QStringLiteral("Volume"));
  // The presence of the Volume element turns the band on; without it the band's other settings
  // keep their defaults.
  o.Volume = !volume.isNull();
  if (o.Volume) {
    // Transparency is the bars' alpha: 0 clear, 255 opaque.
    const int alpha = number(volume, "Transparency", 255);
    o.RiseColor = LayoutColor(volume.attribute(QStringLiteral("RiseColor")), o.RiseColor, alpha);
    o.FallColor = LayoutColor(volume.attribute(QStringLiteral("FallColor")), o.FallColor, alpha);
    o.VolumeCaption = !volume.hasAttribute(QStringLiteral("ShowCaption")) ||
                      TfrBaseBrowse::LayoutValueTrue(volume, QStringLiteral("ShowCaption"));
    o.VolumeMode = number(volume, "VolumeMode", o.VolumeMode) == 1 ? 1 : 0;
    // Out of range the band would vanish or crowd the candles out.
    o.BandWeightK = std::clamp(number(volume, "BandWeightK", o.BandWeightK), 5000, 90000);
  }
  return o;
}

// ---------------------------------------------------------------- trades chart

struct TfrAggAllTradesChart::TParts
{
  // Plain pointers without ownership: the views are children of the window, each view owns its
  // chart, and the chart owns the series and axes added to it.
  QChartView* CandleView = nullptr;
  QChartView* VolumeView = nullptr;
  QCandlestickSeries* Candles = nullptr;
  QStackedBarSeries* Volume = nullptr;
  QBarSet* Rise = nullptr;
  QBarSet* Fall = nullptr;
  // The candles stand at their bar's index on a value axis that shows nothing; the times stand on a category axis
  // of their own (over an empty series), a few labels only. A category axis holding every candle measured every
  // name at each layout, most of a streamed chart's time.
  QValueAxis* CandleSlots = nullptr;
  QCategoryAxis* Times = nullptr;
  QValueAxis* VolumeSlots = nullptr;
  QValueAxis* Prices = nullptr;
  QValueAxis* Quantities = nullptr;
  int LabelEvery = 1;  // a time under every so many candles, as many as fit without cutting
  // The series hold the candles in view, bars Offset.. of the aggregation: a candle out of view is still laid out
  // and painted.
  int Offset = 0;
  // Indices into the aggregation, both inclusive; Last is -1 while there is no bar.
  int First = 0, Last = -1;
  // What the axes were last given: giving the same again still lays the chart out anew.
  double Low = 0, High = 0, Top = 0;
  int ShownFirst = 0, ShownLast = -1, ShownOffset = 0;
  int LabelFrom = 0, LabelTo = -1;
  // Streamed trades not drawn yet: the first bar they moved, and whether one opened a bar before the last.
  bool Pending = false;
  bool Rebuild = false;
  size_t DirtyFrom = 0;
};

namespace {

// The volume indicator's name, in the language's section of the chart's indicators.
QString VolumeCaption()
{
  return Translator().Text(QStringLiteral("Indicators"), QStringLiteral("Volume"), QStringLiteral("Volume"));
}

QString TimeLabel(const TChartBar& bar)
{
  return QTime::fromMSecsSinceStartOfDay(bar.Start).toString(QStringLiteral("HH:mm"));
}

QChartView* NewView(QChart* chart, QWidget* parent)
{
  chart->legend()->hide();
  chart->setAnimationOptions(QChart::NoAnimation);
  chart->setMargins(QMargins(2, 2, 2, 2));
  auto* view = new QChartView(chart, parent);
  view->setRenderHint(QPainter::Antialiasing, false);
  // The chart offers the window's context actions as its grid would.
  if (auto* browse = qobject_cast<TfrBaseBrowse*>(parent)) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is filled anew at each request, and one left without actions is not opened.
    QObject::connect(view, &QWidget::customContextMenuRequested, browse, [browse, view](const QPoint& pos) {
      QMenu menu(browse);
      FillBrowseContextMenu(browse, &menu);
      if (!menu.isEmpty())
        menu.exec(view->mapToGlobal(pos));
    });
  }
  return view;
}

}  // namespace

TfrAggAllTradesChart::TfrAggAllTradesChart(QWidget* parent)
    : TfrBaseChart(parent), fParts(std::make_unique<TParts>()),
      fBars(TChartOptions::IntervalOfScale(TChartOptions().Scale))
{
  TParts& p = *fParts;
  auto* candles = new QChart();
  p.Candles = new QCandlestickSeries();
  p.Candles->setIncreasingColor(QColor(0, 160, 0));
  p.Candles->setDecreasingColor(QColor(200, 0, 0));
  p.Candles->setBodyOutlineVisible(true);
  candles->addSeries(p.Candles);
  p.CandleSlots = new QValueAxis();
  p.CandleSlots->setVisible(false);
  p.Prices = new QValueAxis();
  candles->addAxis(p.CandleSlots, Qt::AlignBottom);
  candles->addAxis(p.Prices, Qt::AlignRight);
  p.Candles->attachAxis(p.CandleSlots);
  p.Candles->attachAxis(p.Prices);
  auto* times = new QLineSeries();
  candles->addSeries(times);
  p.Times = new QCategoryAxis();
  p.Times->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  // A time stands under every few candles only, wider than its candle: never cut.
  p.Times->setTruncateLabels(false);
  candles->addAxis(p.Times, Qt::AlignBottom);
  times->attachAxis(p.Times);
  times->attachAxis(p.Prices);
  p.CandleView = NewView(candles, this);
  p.CandleView->setObjectName(QStringLiteral("CandleView"));

  auto* volume = new QChart();
  p.Volume = new QStackedBarSeries();
  // Rise and Fall share each slot: a bar puts its height in one and zero in the other, so the
  // stack shows a single colour. Both sets must keep the same length as the candles.
  p.Rise = new QBarSet(VolumeCaption());
  p.Fall = new QBarSet(VolumeCaption());
  p.Volume->append(p.Rise);
  p.Volume->append(p.Fall);
  p.Volume->setBarWidth(0.8);
  volume->addSeries(p.Volume);
  p.VolumeSlots = new QValueAxis();
  p.VolumeSlots->setLabelsVisible(false);
  p.VolumeSlots->setGridLineVisible(false);
  p.Quantities = new QValueAxis();
  p.Quantities->setLabelFormat(QStringLiteral("%.0f"));
  volume->addAxis(p.VolumeSlots, Qt::AlignBottom);
  volume->addAxis(p.Quantities, Qt::AlignRight);
  p.Volume->attachAxis(p.VolumeSlots);
  p.Volume->attachAxis(p.Quantities);
  p.VolumeView = NewView(volume, this);
  p.VolumeView->setObjectName(QStringLiteral("VolumeView"));

  // The base class must have given the window a QVBoxLayout, as this cast does not check. The 3 to
  // 1 stretch holds until Redraw sets the template's weights.
  auto* box = static_cast<QVBoxLayout*>(layout());
  box->addWidget(p.CandleView, 3);
  box->addWidget(p.VolumeView, 1);
  Grid()->hide();
  fHandler.SetOnEvent([this](TKelView* v, const TKelViewEvent& e) { OnViewEvent(v, e); });
  fHandler.SetCall(vcOn);
}

// The handler's callback captures this, so it is unlinked while the members it uses still exist.
TfrAggAllTradesChart::~TfrAggAllTradesChart() { fHandler.Unlink(); }

void TfrAggAllTradesChart::SetOptions(const TChartOptions& options)
{
  // The interval may have changed, and finished bars cannot be split again, so Redraw aggregates
  // the rows from the start.
  fOptions = options;
  Redraw();
}

void TfrAggAllTradesChart::DoLoadExtra(const QDomElement& node)
{
  TfrBaseChart::DoLoadExtra(node);
  if (!node.isNull())
    SetOptions(TChartOptions::FromTemplate(node));
}

QChartView* TfrAggAllTradesChart::CandleView() const { return fParts->CandleView; }
QChartView* TfrAggAllTradesChart::VolumeView() const { return fParts->VolumeView; }
int TfrAggAllTradesChart::CandleCount() const
{
  Flush();
  // Counts the candles already dropped on the left too: with Offset 70 and 50 candles held the
  // answer is 120.
  return fParts->Offset + int(fParts->Candles->count());
}
bool TfrAggAllTradesChart::VolumeShown() const { return fParts->VolumeView->isVisibleTo(this); }
int TfrAggAllTradesChart::FirstShown() const
{
  Flush();
  return fParts->First;
}
int TfrAggAllTradesChart::LastShown() const
{
  Flush();
  return fParts->Last;
}

QList<QPair<int, QString>> TfrAggAllTradesChart::TimeLabels() const
{
  Flush();
  QList<QPair<int, QString>> out;
  for (const QString& label : fParts->Times->categoriesLabels())
    out.append({int(std::lround(fParts->Times->endValue(label))), label});
  return out;
}

TChartBar TfrAggAllTradesChart::Candle(int bar) const
{
  Flush();
  TChartBar b;
  const QList<QCandlestickSet*> sets = fParts->Candles->sets();
  // A candle scrolled out of view is the aggregation's.
  if (bar >= 0 && bar < fParts->Offset && size_t(bar) < fBars.Bars().size())
    return fBars.Bars()[size_t(bar)];
  const int index = bar - fParts->Offset;
  if (index < 0 || index >= sets.size())
    return b;
  const QCandlestickSet* s = sets[index];
  // A candle stands at its bar's index; one drawn elsewhere answers as no bar.
  if (s->timestamp() != qreal(bar) || size_t(bar) >= fBars.Bars().size())
    return b;
  b.Start = fBars.Bars()[size_t(bar)].Start;
  b.Open = s->open();
  b.High = s->high();
  b.Low = s->low();
  b.Close = s->close();
  // One of the two is zero, so the sum is the bar's drawn height. In value mode that is Value, and
  // Volume comes from the aggregation; in quantity mode Value stays 0. Trades is not filled for a
  // candle read from the series.
  const qreal shown = fParts->Rise->at(index) + fParts->Fall->at(index);
  if (fOptions.VolumeMode == 1) {
    b.Value = shown;
    if (size_t(bar) < fBars.Bars().size())
      b.Volume = fBars.Bars()[size_t(bar)].Volume;
  } else {
    b.Volume = qint64(std::llround(shown));
  }
  return b;
}

qreal TfrAggAllTradesChart::ShownVolume(const TChartBar& bar) const
{
  return fOptions.VolumeMode == 1 ? qreal(bar.Value) : qreal(bar.Volume);
}

void TfrAggAllTradesChart::SetupGrid()
{
  // Unlinked before the base class sets up, so that changes to the old view are not taken for
  // trades while the column indices are stale.
  fHandler.Unlink();
  TfrBaseChart::SetupGrid();
  TKelView* v = View();
  TKelTable* t = Table();
  // While the time or price index is -1 AddRow refuses every row, which leaves the chart empty. A
  // missing quantity column still gives candles, with zero volume.
  fTime = fPrice = fQty = -1;
  if (!v || !t)
    return Redraw();
  fTime = t->ColumnIndex(QStringLiteral("TRADETIME"));
  fPrice = t->ColumnIndex(QStringLiteral("PRICE"));
  fQty = t->ColumnIndex(QStringLiteral("QUANTITY"));
  // The hidden grid follows nothing: the chart reads the view itself, in trade order.
  Model()->SetView(nullptr);
  if (t->FindColumn(QStringLiteral("TRADENO"))) {
    // Sorted before the handler gets the view, so the Redraw below reads rows by trade number. The
    // order matters: Add takes the first price of a bar as Open and the latest as Close.
    v->BeginUpdate();
    v->SetSort(QStringLiteral("TRADENO"));
    v->EndUpdate();
  }
  fHandler.SetView(v);
  Redraw();
}

// Tells whether fBars changed, so that a refused row causes no drawing. Rows lacking a valid time
// or a finite price above zero are refused.
bool TfrAggAllTradesChart::AddRow(const TKelRecord& row)
{
  if (fTime < 0 || fPrice < 0 || !row.IsValid() || row.IsNull(fTime) || row.IsNull(fPrice))
    return false;
  const QTime time = row.Value(fTime).toTime();
  const double price = VarToDouble(row.Value(fPrice), 0);
  if (!time.isValid() || !std::isfinite(price) || price <= 0)
    return false;
  const qint64 qty = fQty < 0 ? 0 : VarToInt64(row.Value(fQty), 0);
  bool opened = false;
  const size_t index = size_t(fBars.Add(time.msecsSinceStartOfDay(), price, qty, &opened));
  TParts& p = *fParts;
  // A bar opened before the last moves the categories: everything is drawn anew.
  if (opened && index + 1 != fBars.Bars().size())
    p.Rebuild = true;
  // Pending still tells here whether an earlier trade of this batch waits, so AddRow must run
  // before Schedule sets it. The first trade of a batch replaces the old DirtyFrom; later ones can
  // lower it: bars 7, 8, 7 leave 7.
  p.DirtyFrom = p.Pending ? std::min(p.DirtyFrom, index) : index;
  return true;
}

void TfrAggAllTradesChart::OnViewEvent(TKelView* view, const TKelViewEvent& e)
{
  // A row at the end can simply be added to its bar, without reading the others again.
  if (e.Kind == vekRowInserted && e.Index == view->Count() - 1) {
    if (AddRow(view->Record(e.Index)))
      Schedule();
    return;
  }
  // A bar does not remember its single trades, so a changed or removed one cannot be taken back
  // out of High, Low or Close; the rows are aggregated again.
  if (e.Kind == vekReset || e.Kind == vekRowInserted || e.Kind == vekRowChanged || e.Kind == vekRowRemoved) {
    fParts->Rebuild = true;
    Schedule();
  }
}

void TfrAggAllTradesChart::Schedule()
{
  TParts& p = *fParts;
  if (p.Pending)
    return;
  // Marks the batch as queued, so a burst of trades posts one call. If a getter flushes earlier,
  // the queued call finds Pending false and does nothing. Having this as its context, the call is
  // dropped when the chart is destroyed first.
  p.Pending = true;
  QMetaObject::invokeMethod(
      this, [this] { Flush(); }, Qt::QueuedConnection);
}

void TfrAggAllTradesChart::Flush() const
{
  // The getters are const but must answer for the trades already received, hence the cast.
  if (fParts->Pending)
    const_cast<TfrAggAllTradesChart*>(this)->DrawPending();
}

void TfrAggAllTradesChart::Redraw()
{
  TParts& p = *fParts;
  fBars.SetIntervalMs(TChartOptions::IntervalOfScale(fOptions.Scale));
  if (TKelView* v = View(); v && fHandler.View() == v)
    for (int i = 0; i < v->Count(); ++i)
      AddRow(v->Record(i));
  // Cleared after the loop because AddRow may set Rebuild while reading rows; ShowRange(true)
  // below fills the series from the finished bars anyway.
  p.Pending = p.Rebuild = false;
  // As many times under the candles as fit at ItemSize pixels each.
  const int labelWidth = p.Times->labelsFont().pointSize() > 0
                             ? QFontMetrics(p.Times->labelsFont()).horizontalAdvance(QStringLiteral("00:00 "))
                             : 40;
  // With a label 40 pixels wide and candles of 16, (40 + 16) / 16 gives a time under every third
  // candle, 48 pixels apart.
  p.LabelEvery = std::max(1, (labelWidth + fOptions.ItemSize) / std::max(2, fOptions.ItemSize));
  p.Rise->setColor(fOptions.RiseColor);
  p.Rise->setBorderColor(fOptions.RiseColor);
  p.Fall->setColor(fOptions.FallColor);
  p.Fall->setBorderColor(fOptions.FallColor);
  p.VolumeView->setVisible(fOptions.Volume);
  if (auto* box = qobject_cast<QVBoxLayout*>(layout())) {
    box->setStretchFactor(p.CandleView, 30000);
    box->setStretchFactor(p.VolumeView, fOptions.BandWeightK);
  }
  p.VolumeView->chart()->setTitle(fOptions.Volume && fOptions.VolumeCaption ? VolumeCaption() : QString());
  // Zeros match no range ShowRange can compute, as its padding is above zero and its volume top at
  // least 1, so both value axes are set again.
  p.Low = p.High = p.Top = 0;
  ShowRange(true);
}

void TfrAggAllTradesChart::DrawPending()
{
  TParts& p = *fParts;
  if (p.Rebuild)
    return Redraw();
  p.Pending = false;
  // The candles in view that moved; new ones and a window that moves are the next step's.
  const std::vector<TChartBar>& bars = fBars.Bars();
  const QList<QCandlestickSet*> held = p.Candles->sets();
  // Bars left of Offset have no candle, and the loop ends at the first bar the series do not hold
  // yet. Open is not written, since later trades leave it alone.
  for (size_t i = std::max(p.DirtyFrom, size_t(p.Offset)); i < bars.size(); ++i) {
    const qsizetype at = qsizetype(i) - p.Offset;
    if (at >= held.size())
      break;
    const TChartBar& b = bars[i];
    const bool up = b.Close >= b.Open;
    QCandlestickSet* c = held[at];
    c->setHigh(b.High);
    c->setLow(b.Low);
    c->setClose(b.Close);
    // Both sets are written because a new Close can turn a rising bar into a falling one, and the
    // old colour must drop to zero.
    p.Rise->replace(at, up ? ShownVolume(b) : 0);
    p.Fall->replace(at, up ? 0 : ShownVolume(b));
  }
  ShowRange(false);
}

void TfrAggAllTradesChart::FillWindow()
{
  TParts& p = *fParts;
  p.Candles->clear();
  p.Rise->remove(0, p.Rise->count());
  p.Fall->remove(0, p.Fall->count());
  // Set before AppendBars, which starts at Offset plus the candles held, now none.
  p.Offset = p.First;
  AppendBars(p.Last);
}

void TfrAggAllTradesChart::AppendBars(int last)
{
  TParts& p = *fParts;
  const std::vector<TChartBar>& bars = fBars.Bars();
  QList<QCandlestickSet*> sets;
  QList<qreal> rise, fall;
  // Continues right after the last candle held. The index given as timestamp is the candle's place
  // on the value axis, and Candle checks it. The bars are gathered first so that each series is
  // appended to once.
  for (int i = p.Offset + int(p.Candles->count()); i <= last; ++i) {
    const TChartBar& b = bars[size_t(i)];
    sets << new QCandlestickSet(b.Open, b.High, b.Low, b.Close, qreal(i));
    const bool up = b.Close >= b.Open;
    rise << (up ? ShownVolume(b) : 0);
    fall << (up ? 0 : ShownVolume(b));
  }
  if (sets.isEmpty())
    return;
  p.Candles->append(sets);
  p.Rise->append(rise);
  p.Fall->append(fall);
}

void TfrAggAllTradesChart::ShowTimes()
{
  TParts& p = *fParts;
  const int every = std::max(1, p.LabelEvery);
  // Rounds First up to a multiple of every: 10 with every 3 gives 12, then 15, 18. Times thus stay
  // on the same candles as the view scrolls, instead of jumping with each new bar.
  const int from = (p.First + every - 1) / every * every;
  if (from == p.LabelFrom && p.Last == p.LabelTo)
    return;
  p.LabelFrom = from;
  p.LabelTo = p.Last;
  // The old categories go first, since QCategoryAxis takes neither a repeated label nor an end
  // value below the last one. The labels differ because bars start at least a minute apart within
  // one day.
  for (const QString& label : p.Times->categoriesLabels())
    p.Times->remove(label);
  // Each label stands on its candle; the categories between them draw the grid lines under the times.
  p.Times->setStartValue(from - every);
  const std::vector<TChartBar>& bars = fBars.Bars();
  for (int i = from; i <= p.Last; i += every)
    p.Times->append(TimeLabel(bars[size_t(i)]), i);
}

void TfrAggAllTradesChart::ShowRange(bool refill)
{
  TParts& p = *fParts;
  const int n = int(fBars.Bars().size());
  if (n == 0) {
    p.Candles->clear();
    p.Rise->remove(0, p.Rise->count());
    p.Fall->remove(0, p.Fall->count());
    for (const QString& label : p.Times->categoriesLabels())
      p.Times->remove(label);
    p.Offset = p.First = 0;
    p.Last = p.LabelTo = -1;
    p.Prices->setRange(0, 1);
    p.Quantities->setRange(0, 1);
    p.CandleSlots->setRange(-0.5, 0.5);
    p.Times->setRange(-0.5, 0.5);
    p.VolumeSlots->setRange(-0.5, 0.5);
    // Low, High and Top record the ranges just given, so the next bars compare against what the
    // axes really show.
    p.Low = 0;
    p.High = p.Top = 1;
    p.ShownFirst = p.ShownOffset = 0;
    p.ShownLast = -1;
    return;
  }
  // As many candles as fit at ItemSize pixels each; ShowLast keeps the newest in view.
  const int width = std::max(1, p.CandleView->width() - 60);
  // A view 860 pixels wide leaves 800, which at 16 each fits 50 candles; of 120 bars the window is
  // then 70 to 119.
  const int fit = std::max(1, width / std::max(2, fOptions.ItemSize));
  if (fOptions.ShowLast || p.Last < 0 || p.Last >= n) {
    p.Last = n - 1;
    p.First = std::max(0, n - fit);
  }
  // The series follow the view: new candles appended, those left behind dropped; a view that jumps is filled anew.
  const int held = int(p.Candles->count());
  if (refill || p.First < p.Offset || p.First >= p.Offset + held || p.Last < p.Offset + held - 1)
    FillWindow();
  else
    AppendBars(p.Last);
  if (p.First > p.Offset) {
    const int drop = p.First - p.Offset;
    p.Candles->remove(p.Candles->sets().mid(0, drop));
    p.Rise->remove(0, drop);
    p.Fall->remove(0, drop);
    p.Offset = p.First;
  }
  if (refill || p.First != p.ShownFirst || p.Last != p.ShownLast || p.Offset != p.ShownOffset) {
    p.ShownFirst = p.First;
    p.ShownLast = p.Last;
    p.ShownOffset = p.Offset;
    // The same indices may stand for other times after a refill, for instance at a new interval,
    // so ShowTimes must not take its early return.
    if (refill)
      p.LabelTo = -1;
    ShowTimes();
    p.CandleSlots->setRange(p.First - 0.5, p.Last + 0.5);
    p.Times->setRange(p.First - 0.5, p.Last + 0.5);
    // Bar set values are placed by position from 0, not by bar index, so this range is relative to
    // Offset. The half slot on each side keeps the outer bars whole.
    p.VolumeSlots->setRange(p.First - p.Offset - 0.5, p.Last - p.Offset + 0.5);
  }
  const std::vector<TChartBar>& bars = fBars.Bars();
  double low = bars[size_t(p.First)].Low, high = bars[size_t(p.First)].High;
  qreal volume = 0;
  for (int i = p.First; i <= p.Last; ++i) {
    low = std::min(low, bars[size_t(i)].Low);
    high = std::max(high, bars[size_t(i)].High);
    volume = std::max(volume, ShownVolume(bars[size_t(i)]));
  }
  // Prices from 100 to 110 get 0.5 on each side. If all are equal, say 250, a thousandth (0.25) is
  // used, so the axis never has zero height; the volume top of at least 1 does the same for bars
  // without quantity.
  const double pad = high > low ? (high - low) * 0.05 : std::max(std::abs(high) * 0.001, 1e-6);
  const double top = std::max<qreal>(volume, 1);
  if (low - pad != p.Low || high + pad != p.High) {
    p.Low = low - pad;
    p.High = high + pad;
    p.Prices->setRange(p.Low, p.High);
  }
  if (top != p.Top) {
    p.Top = top;
    p.Quantities->setRange(0, top);
  }
}

void TfrAggAllTradesChart::resizeEvent(QResizeEvent* event)
{
  TfrBaseChart::resizeEvent(event);
  // Draws waiting trades first, because ShowRange(false) does not update candles already held and
  // would set ranges from bars the series do not match yet.
  Flush();
  ShowRange(false);
}
