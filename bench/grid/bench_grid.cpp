// The grid model under streaming updates, beside two baselines fed the same
// updates: a table model written for this table that keeps its own display
// texts (the fair baseline: it formats a value once, when it changes) and a
// plain QStandardItemModel. 10^5 rows; each update writes two cells of a row;
// a repaint is simulated as the data a table view asks for a 40-line window.
// The argument is the share (in %) of updates that land in the visible lines.
//
//   Kel_Update / Store_Update: one update through store, view and grid model
//     (the whole path) / through store and view only; their difference is
//     the model's share of an update.
//   Base_Update / Std_Update: the same update as setData on the two cells.
//   *_Repaint: after 400 updates (a 25 Hz repaint at 10^4 updates per
//     second, untimed, the grid's flush of its collected changes with them),
//     the display, alignment and colour data of 40 lines. Each side tells
//     its changes in its updates: the caching model in setData, the grid in
//     the flush timed in Kel_Update (Kel_FlushOnly alone).
//     Between two repaints other work passes through the core's caches, as
//     in the terminal (PassOtherWork), so no side paints from a warmer cache.
//   Const_Repaint: the same 40 lines of a model that answers constants: what
//     the harness itself costs on every side.
//
// The caching model makes its texts with the grid's own number texts, and the
// repaints first check that both sides paint the same texts after the same
// updates (a side that formats less would look faster).

#include "krBenchMain.h"
#include "qwGrid.h"
#include "qwVariant.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QBrush>
#include <QLocale>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kRows = 100000;
constexpr int kCols = 10;
constexpr int kUpdatesPerRepaint = 400;
constexpr int kWindowTop = 50000;
constexpr int kWindowLines = 40;

QApplication* App()
{
  static int argc = 1;
  static char name[] = "bench_grid";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return app;
}

QList<TKelColumnDef> Columns()
{
  return {{"ORDERNO", dtInteger}, {"PRICE", dtFloat},   {"QTY", dtInteger},   {"VALUE", dtFloat}, {"STATUS", dtChar},
          {"SECCODE", dtString},  {"FIRMID", dtString}, {"USERID", dtString}, {"YIELD", dtFloat}, {"NOTE", dtString}};
}

QVariantList RowValues(int i)
{
  return {i,
          100.0 + (i % 1000) * 0.25,
          i % 500,
          (100.0 + (i % 1000) * 0.25) * (i % 500),
          QString("O"),
          QString("USDRUB_TOM"),
          QString("MC%1").arg(i % 40, 4, 10, QChar('0')),
          QString("U%1").arg(i % 300),
          (i % 77) * 0.01,
          QString()};
}

// The row of an update: with the given chance (in %) one of the visible lines.
int PickRow(std::mt19937& rnd, int inView)
{
  if (inView > 0 && int(rnd() % 100) < inView)
    return kWindowTop + int(rnd() % kWindowLines);
  return int(rnd() % kRows);
}

// What a delegate makes of a display value.
QString DisplayText(const QVariant& v, const QLocale& locale)
{
  switch (v.typeId()) {
  case QMetaType::QString:
    return v.toString();
  case QMetaType::Double:
    return locale.toString(v.toDouble(), 'g', 6);
  case QMetaType::Int:
    return locale.toString(v.toInt());
  default:
    return v.toString();
  }
}

struct TKelFixture
{
  TKelStore store{"BENCHGRID"};
  TKelTable* table = nullptr;
  std::unique_ptr<TKelView> view;
  std::unique_ptr<TKelGridModel> model;
  std::mt19937 rnd{12345};
  QVector<int> cols{1, 2};
  int inView = 0;

  explicit TKelFixture(bool withModel, bool withFormat = true, int aInView = 0) : inView(aInView)
  {
    App();
    table = store.CreateTable("ORDERS", Columns(), {"ORDERNO"});
    {
      TKelFreezeGuard freeze(&store);
      for (int i = 0; i < kRows; ++i)
        table->ApplyRow(RowValues(i));
    }
    view = std::make_unique<TKelView>(table, "ORDERNO");
    if (withModel) {
      model = std::make_unique<TKelGridModel>(view.get());
      if (withFormat) {
        // The position views' rule: negative numbers in red.
        TColorItems styles;
        styles.Add({"Negative", "", clDefault, 0x00052BFF, false, true});
        model->SetStyles(styles);
        // It reads the cell's own value only (the one the grid read for the text), and says so.
        model->SetOnFormat(
            [](const TKelGridCell& cell, const TColorItems& s, TKelCellStyle& style) {
              if (cell.DataColumn->IsNumeric() && cell.Value().toDouble() < 0)
                ApplyColorItem(style, s.Item(0), cell.DrawStates);
            },
            TKelGridModel::fsCell);
      }
    }
  }
  void Update()
  {
    const int i = PickRow(rnd, inView);
    table->ApplyRow(QVector<int>{0, 1, 2}, {i, 100.0 + double(rnd() % 4000) * 0.25, int(rnd() % 1000) - 10});
  }
};

// A hand-written model of the same table: values per cell, the display text
// (the grid's text of the value) made when first asked after a change and
// kept, alignment by column type, and the same negative-in-red rule.
class TCacheModel : public QAbstractTableModel
{
public:
  TCacheModel() : fCells(size_t(kRows) * kCols), fRed(QVariant::fromValue(QBrush(QColor(0xFF, 0x2B, 0x05))))
  {
    for (int i = 0; i < kRows; ++i) {
      const QVariantList v = RowValues(i);
      for (int c = 0; c < kCols; ++c)
        fCells[size_t(i) * kCols + size_t(c)].value = v[c];
    }
    for (int c = 0; c < kCols; ++c)
      fNumeric[c] = fCells[size_t(c)].value.typeId() != QMetaType::QString;
  }
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kRows; }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kCols; }
  QVariant data(const QModelIndex& index, int role) const override
  {
    Cell& cell = fCells[size_t(index.row()) * kCols + size_t(index.column())];
    switch (role) {
    case Qt::DisplayRole:
      if (!cell.text.isValid())
        cell.text = VarToDisplayStr(cell.value);
      return cell.text;
    case Qt::TextAlignmentRole:
      // QVariant(int), as the grid model builds it (fromValue goes the generic way).
      return QVariant(int((fNumeric[index.column()] ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    case Qt::ForegroundRole:
      if (fNumeric[index.column()] && cell.value.toDouble() < 0)
        return fRed;
      return QVariant();
    default:
      return QVariant();
    }
  }
  bool setData(const QModelIndex& index, const QVariant& value, int role) override
  {
    if (role != Qt::EditRole && role != Qt::DisplayRole)
      return false;
    Cell& cell = fCells[size_t(index.row()) * kCols + size_t(index.column())];
    cell.value = value;
    cell.text = QVariant();
    emit dataChanged(index, index, {Qt::DisplayRole});
    return true;
  }

private:
  struct Cell
  {
    QVariant value;
    QVariant text;  // invalid: not made since the last change
  };
  mutable std::vector<Cell> fCells;
  bool fNumeric[kCols] = {};
  QVariant fRed;
};

struct TBaseFixture
{
  std::unique_ptr<TCacheModel> model;
  std::mt19937 rnd{12345};
  int inView = 0;

  explicit TBaseFixture(int aInView = 0) : inView(aInView)
  {
    App();
    model = std::make_unique<TCacheModel>();
  }
  void Update()
  {
    const int i = PickRow(rnd, inView);
    model->setData(model->index(i, 1), 100.0 + double(rnd() % 4000) * 0.25, Qt::EditRole);
    model->setData(model->index(i, 2), int(rnd() % 1000) - 10, Qt::EditRole);
  }
};

struct TStdFixture
{
  std::unique_ptr<QStandardItemModel> model;
  std::mt19937 rnd{12345};
  int inView = 0;

  explicit TStdFixture(int aInView = 0) : inView(aInView)
  {
    App();
    model = std::make_unique<QStandardItemModel>(kRows, kCols);
    for (int i = 0; i < kRows; ++i) {
      const QVariantList v = RowValues(i);
      for (int c = 0; c < kCols; ++c) {
        auto* item = new QStandardItem;
        item->setData(v[c], Qt::DisplayRole);
        model->setItem(i, c, item);
      }
    }
  }
  void Update()
  {
    // Rows are in key order, so the key is the line.
    const int i = PickRow(rnd, inView);
    model->item(i, 1)->setData(100.0 + double(rnd() % 4000) * 0.25, Qt::DisplayRole);
    model->item(i, 2)->setData(int(rnd() % 1000) - 10, Qt::DisplayRole);
  }
};

// The harness' own floor: a model that answers every cell with the same kept
// text, a fixed alignment and no colour, as cheaply as a model can.
class TConstModel : public QAbstractTableModel
{
public:
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kRows; }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kCols; }
  QVariant data(const QModelIndex&, int role) const override
  {
    if (role == Qt::DisplayRole)
      return fText;
    if (role == Qt::TextAlignmentRole)
      return QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
    return QVariant();
  }

private:
  QVariant fText{QString("100.25")};
};

struct TConstFixture
{
  std::unique_ptr<TConstModel> model = std::make_unique<TConstModel>();
  TConstFixture() { App(); }
};

template <class M> size_t PaintWindow(const M& model)
{
  const QLocale locale;
  size_t chars = 0;
  for (int r = kWindowTop; r < kWindowTop + kWindowLines; ++r)
    for (int c = 0; c < kCols; ++c) {
      const QModelIndex i = model.index(r, c);
      chars += size_t(DisplayText(i.data(Qt::DisplayRole), locale).size());
      benchmark::DoNotOptimize(i.data(Qt::TextAlignmentRole));
      benchmark::DoNotOptimize(i.data(Qt::BackgroundRole));
      benchmark::DoNotOptimize(i.data(Qt::ForegroundRole));
    }
  return chars;
}

template <class M> QStringList WindowTexts(const M& model)
{
  const QLocale locale;
  QStringList out;
  for (int r = kWindowTop; r < kWindowTop + kWindowLines; ++r)
    for (int c = 0; c < kCols; ++c)
      out << DisplayText(model.index(r, c).data(Qt::DisplayRole), locale);
  return out;
}

// Both sides paint the same texts after the same updates (checked once).
bool SameTexts()
{
  static const bool same = [] {
    TKelFixture kel(true, true, 50);
    TBaseFixture base(50);
    for (int i = 0; i < 4 * kUpdatesPerRepaint; ++i) {
      kel.Update();
      base.Update();
    }
    kel.model->FlushChanges();
    const QStringList a = WindowTexts(*kel.model), b = WindowTexts(*base.model);
    for (int i = 0; i < a.size(); ++i)
      if (a[i] != b.value(i)) {
        std::fprintf(stderr, "cell %d: grid '%s', caching model '%s'\n", i, qPrintable(a[i]), qPrintable(b.value(i)));
        return false;
      }
    return a.size() == b.size();
  }();
  return same;
}

// Updates alone: nothing flushed, nothing painted.
template <class F> void UpdateLoop(benchmark::State& state, F& f)
{
  for (auto _ : state)
    f.Update();
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// What else passes through the core between two repaints (40 ms of the
// terminal's other work): twice the second-level cache read, so that every
// side paints from memory as cold as the others'. Without it the caching
// model's updates (400 cells written) leave its window in the cache while the
// grid's (store, view and model) do not, and the repaints compare the
// harness's updates instead of the painting.
void PassOtherWork()
{
  static std::vector<unsigned char> other(size_t(2) << 20, 1);
  unsigned sum = 0;
  for (size_t i = 0; i < other.size(); i += 64)
    sum += other[i]++;
  benchmark::DoNotOptimize(sum);
}

// The updates between two repaints, outside the timing.
template <class F> void UntimedUpdates(benchmark::State& state, F& f, bool flush = false)
{
  state.PauseTiming();
  for (int i = 0; i < kUpdatesPerRepaint; ++i)
    f.Update();
  if constexpr (requires { f.model->FlushChanges(); })
    if (flush)
      f.model->FlushChanges();
  PassOtherWork();
  state.ResumeTiming();
}

template <class F> void PaintLoop(benchmark::State& state, F& f)
{
  for (auto _ : state)
    benchmark::DoNotOptimize(PaintWindow(*f.model));
}

void Store_Update(benchmark::State& state)
{
  TKelFixture f(false, true, int(state.range(0)));
  UpdateLoop(state, f);
}
BENCHMARK(Store_Update)->Arg(0)->Arg(10)->Arg(50);

void Kel_Update(benchmark::State& state)
{
  TKelFixture f(true, true, int(state.range(0)));
  int n = 0;
  for (auto _ : state) {
    f.Update();
    if (++n == kUpdatesPerRepaint) {
      // The flush tells the changes, as the caching model's setData does in
      // Base_Update: it is a share of the updates, timed here.
      f.model->FlushChanges();
      n = 0;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(Kel_Update)->Arg(0)->Arg(10)->Arg(50);

void Base_Update(benchmark::State& state)
{
  TBaseFixture f(int(state.range(0)));
  int n = 0;
  for (auto _ : state) {
    f.Update();
    if (++n == kUpdatesPerRepaint) {
      // The texts a repaint makes again, as between two repaints.
      state.PauseTiming();
      benchmark::DoNotOptimize(PaintWindow(*f.model));
      n = 0;
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(Base_Update)->Arg(0)->Arg(10)->Arg(50);

void Std_Update(benchmark::State& state)
{
  TStdFixture f(int(state.range(0)));
  UpdateLoop(state, f);
}
BENCHMARK(Std_Update)->Arg(0)->Arg(10)->Arg(50);

void Kel_Repaint(benchmark::State& state)
{
  if (!SameTexts()) {
    state.SkipWithError("the grid and the caching model paint different texts");
    return;
  }
  TKelFixture f(true, true, int(state.range(0)));
  for (auto _ : state) {
    // The flush runs from the event loop before the paint; it is timed in
    // Kel_Update as the caching model's signals are in Base_Update.
    UntimedUpdates(state, f, true);
    benchmark::DoNotOptimize(PaintWindow(*f.model));
  }
}
BENCHMARK(Kel_Repaint)->Arg(0)->Arg(10)->Arg(50);

void Base_Repaint(benchmark::State& state)
{
  if (!SameTexts()) {
    state.SkipWithError("the grid and the caching model paint different texts");
    return;
  }
  TBaseFixture f(int(state.range(0)));
  for (auto _ : state) {
    UntimedUpdates(state, f);
    benchmark::DoNotOptimize(PaintWindow(*f.model));
  }
}
BENCHMARK(Base_Repaint)->Arg(0)->Arg(10)->Arg(50);

void Const_Repaint(benchmark::State& state)
{
  TConstFixture f;
  PaintLoop(state, f);
}
BENCHMARK(Const_Repaint);

void Std_Repaint(benchmark::State& state)
{
  TStdFixture f(int(state.range(0)));
  for (auto _ : state) {
    UntimedUpdates(state, f);
    benchmark::DoNotOptimize(PaintWindow(*f.model));
  }
}
BENCHMARK(Std_Repaint)->Arg(0)->Arg(10)->Arg(50);

}  // namespace

namespace {
void Kel_FlushOnly(benchmark::State& state)
{
  TKelFixture f(true);
  for (auto _ : state) {
    UntimedUpdates(state, f);
    f.model->FlushChanges();
  }
}
BENCHMARK(Kel_FlushOnly);
void Kel_PaintOnly(benchmark::State& state)
{
  TKelFixture f(true);
  PaintLoop(state, f);
}
BENCHMARK(Kel_PaintOnly);
void Kel_PaintNoFormat(benchmark::State& state)
{
  TKelFixture f(true, false);
  PaintLoop(state, f);
}
BENCHMARK(Kel_PaintNoFormat);
void Std_PaintOnly(benchmark::State& state)
{
  TStdFixture f;
  PaintLoop(state, f);
}
BENCHMARK(Std_PaintOnly);
void Base_PaintOnly(benchmark::State& state)
{
  TBaseFixture f;
  PaintLoop(state, f);
}
BENCHMARK(Base_PaintOnly);
}  // namespace
KR_BENCHMARK_MAIN(.App = nullptr)
