#include "qwGrid.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDateTime>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <random>

namespace {

// What a view that caches cells would hold if it followed only the model's
// signals: ids per line and the text of every cell.
class TSignalMirror
{
public:
  explicit TSignalMirror(TKelGridModel& m) : fModel(m)
  {
    Rebuild();
    QObject::connect(&m, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int first, int last) {
      for (int i = first; i <= last; ++i) {
        fIds.insert(fIds.begin() + i, fModel.RowIdAt(i));
        fTexts.insert(fTexts.begin() + i, RowTexts(i));
      }
    });
    QObject::connect(&m, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int first, int last) {
      fIds.erase(fIds.begin() + first, fIds.begin() + last + 1);
      fTexts.erase(fTexts.begin() + first, fTexts.begin() + last + 1);
    });
    QObject::connect(&m, &QAbstractItemModel::rowsMoved,
                     [this](const QModelIndex&, int start, int end, const QModelIndex&, int dest) {
                       const int n = end - start + 1;
                       std::vector<quint32> ids(fIds.begin() + start, fIds.begin() + end + 1);
                       std::vector<QStringList> texts(fTexts.begin() + start, fTexts.begin() + end + 1);
                       fIds.erase(fIds.begin() + start, fIds.begin() + end + 1);
                       fTexts.erase(fTexts.begin() + start, fTexts.begin() + end + 1);
                       const int at = dest > start ? dest - n : dest;
                       fIds.insert(fIds.begin() + at, ids.begin(), ids.end());
                       fTexts.insert(fTexts.begin() + at, texts.begin(), texts.end());
                     });
    QObject::connect(&m, &QAbstractItemModel::dataChanged, [this](const QModelIndex& tl, const QModelIndex& br) {
      for (int r = tl.row(); r <= br.row(); ++r)
        for (int c = tl.column(); c <= br.column(); ++c)
          fTexts[size_t(r)][c] = fModel.index(r, c).data().toString();
    });
    QObject::connect(&m, &QAbstractItemModel::modelReset, [this]() { Rebuild(); });
    QObject::connect(&m, &QAbstractItemModel::layoutChanged, [this]() { Rebuild(); });
  }

  // Empty when the mirror matches the view and the model's texts.
  std::string Mismatch(const TKelView& view) const
  {
    if (int(fIds.size()) != view.Count())
      return "count " + std::to_string(fIds.size()) + " vs view " + std::to_string(view.Count());
    for (int i = 0; i < view.Count(); ++i) {
      if (fIds[size_t(i)] != view.Row(i))
        return "line " + std::to_string(i) + " holds another row";
      const QStringList now = RowTexts(i);
      if (now != fTexts[size_t(i)])
        return "line " + std::to_string(i) + " texts stale: " + fTexts[size_t(i)].join('|').toStdString() + " vs " +
               now.join('|').toStdString();
    }
    return {};
  }

private:
  QStringList RowTexts(int row) const
  {
    QStringList r;
    for (int c = 0; c < fModel.columnCount(); ++c)
      r << fModel.index(row, c).data().toString();
    return r;
  }
  void Rebuild()
  {
    fIds.clear();
    fTexts.clear();
    for (int i = 0; i < fModel.rowCount(); ++i) {
      fIds.push_back(fModel.RowIdAt(i));
      fTexts.push_back(RowTexts(i));
    }
  }

  TKelGridModel& fModel;
  std::vector<quint32> fIds;
  std::vector<QStringList> fTexts;
};

struct TRecordedSignal
{
  QString Kind;
  int First, Last;
  int Col0 = -1, Col1 = -1;
  bool operator==(const TRecordedSignal& o) const = default;
};
std::ostream& operator<<(std::ostream& os, const TRecordedSignal& s)
{
  return os << s.Kind.toStdString() << "(" << s.First << "," << s.Last << "; cols " << s.Col0 << "," << s.Col1 << ")";
}

class TSignalLog
{
public:
  explicit TSignalLog(QAbstractItemModel& m)
  {
    QObject::connect(&m, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int a, int b) {
      fLog.push_back({"ins", a, b});
    });
    QObject::connect(&m, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int a, int b) {
      fLog.push_back({"rem", a, b});
    });
    QObject::connect(&m, &QAbstractItemModel::rowsMoved,
                     [this](const QModelIndex&, int a, int b, const QModelIndex&, int d) {
                       fLog.push_back({"mov", a, b, d, -1});
                     });
    QObject::connect(&m, &QAbstractItemModel::dataChanged, [this](const QModelIndex& tl, const QModelIndex& br) {
      fLog.push_back({"chg", tl.row(), br.row(), tl.column(), br.column()});
    });
    QObject::connect(&m, &QAbstractItemModel::modelReset, [this]() { fLog.push_back({"reset", -1, -1}); });
    QObject::connect(&m, &QAbstractItemModel::layoutChanged, [this]() { fLog.push_back({"layout", -1, -1}); });
  }
  std::vector<TRecordedSignal> Take()
  {
    std::vector<TRecordedSignal> r;
    r.swap(fLog);
    return r;
  }

private:
  std::vector<TRecordedSignal> fLog;
};

class GridModelTest : public ::testing::Test
{
protected:
  TKelStore store{"GRIDTEST"};
  // ORDERNO key, PRICE sorts, STATUS filters, QTY and NOTE are shown only.
  TKelTable* orders = store.CreateTable(
      "ORDERS",
      {{"ORDERNO", dtInteger}, {"PRICE", dtFloat}, {"STATUS", dtChar}, {"QTY", dtInteger}, {"NOTE", dtString}},
      {"ORDERNO"});

  void Put(int no, double price, const char* status, int qty, const QString& note = QString())
  {
    orders->ApplyRow({no, price, QString(status), qty, note.isNull() ? VarNull() : QVariant(note)});
  }
};

}  // namespace

// Guards the model against signals that disagree with its own answers, and
// against lines, counts or cell texts that drift from the view while rows
// stream in, move, leave the filter and die, singly and in frozen bursts.
TEST_F(GridModelTest, RandomStreamKeepsModelAndSignalsExact)
{
  TKelView view(orders, "PRICE DESC", [](const TKelRecord& r) { return r.AsString("STATUS") != "C"; });
  TKelGridModel model(&view, {"ORDERNO", "PRICE", "STATUS", "QTY", "NOTE"});
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  TSignalMirror mirror(model);

  std::mt19937 rnd(20240611);
  auto pick = [&](int n) { return int(rnd() % unsigned(n)); };
  const char* statuses[] = {"O", "M", "C"};
  int nextNo = 1;
  std::vector<int> live;
  auto step = [&]() {
    const int what = live.empty() ? 0 : pick(10);
    if (what < 4) {
      Put(nextNo, double(pick(50)), statuses[pick(3)], pick(100));
      live.push_back(nextNo++);
    } else if (what < 9) {
      const int no = live[size_t(pick(int(live.size())))];
      const TKelRecord r = orders->FindKey({no});
      switch (pick(4)) {
      case 0:
        orders->ApplyRow({no, double(pick(50))});
        break;  // may move
      case 1:
        orders->ApplyRow({no, r.Value("PRICE"), QString(statuses[pick(3)])});
        break;  // may leave/enter
      case 2:
        orders->ApplyRow({no, r.Value("PRICE"), r.Value("STATUS"), pick(100), QString::number(pick(3))});
        break;
      default:
        orders->ApplyRow({no, r.Value("PRICE"), r.Value("STATUS"), r.Value("QTY"), VarNull()});
        break;
      }
    } else {
      const size_t i = size_t(pick(int(live.size())));
      orders->ApplyDelete({live[i]});
      live.erase(live.begin() + long(i));
    }
  };

  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const int kind = pick(6);
    if (kind == 0) {
      // A burst; sometimes large enough to become one reset.
      TKelFreezeGuard freeze(&store);
      const int n = pick(5) == 0 ? 400 : 1 + pick(30);
      for (int i = 0; i < n; ++i)
        step();
    } else {
      step();
    }
    model.FlushChanges();
    ASSERT_EQ(model.rowCount(), view.Count());
    ASSERT_EQ(mirror.Mismatch(view), "");
  }
}

// Guards the notifications' ranges: an insert is one line, an update one
// dataChanged over exactly the changed cells, a move a single-line move, a
// delete one line; identical updates and changes of columns the grid does not
// show tell nothing.
TEST_F(GridModelTest, ExactRangesPerChange)
{
  Put(1, 10.0, "O", 5);
  Put(2, 20.0, "O", 6);
  Put(3, 30.0, "O", 7);
  TKelView view(orders, "PRICE");
  TKelGridModel model(&view, {"ORDERNO", "PRICE", "STATUS", "QTY"});  // NOTE not shown
  model.SetCoalesceUpdates(false);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  TSignalLog log(model);

  struct TCase
  {
    const char* name;
    std::function<void()> change;
    std::vector<TRecordedSignal> expect;
  } cases[] = {
      {"insert in the middle", [&] { Put(4, 15.0, "O", 1); }, {{"ins", 1, 1}}},
      {"update of one cell",
       [&] {
         orders->ApplyRow({4, 15.0, QString("O"), 2});
       },
       {{"chg", 1, 1, 3, 3}}},
      {"update of two cells spans them",
       [&] {
         orders->ApplyRow({4, 15.0, QString("M"), 3});
       },
       {{"chg", 1, 1, 2, 3}}},
      {"identical update",
       [&] {
         orders->ApplyRow({4, 15.0, QString("M"), 3});
       },
       {}},
      {"column not shown",
       [&] {
         orders->ApplyRow({4, 15.0, QString("M"), 3, QString("x")});
       },
       {}},
      {"price moves the line down",
       [&] {
         orders->ApplyRow({4, 25.0});
       },
       {{"mov", 1, 1, 3, -1}, {"chg", 2, 2, 1, 1}}},
      {"delete", [&] { orders->ApplyDelete({1}); }, {{"rem", 0, 0}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    EXPECT_EQ(log.Take(), c.expect);
  }
}

// Guards coalescing: updates wait for the repaint and then go out once per
// contiguous run of lines, never per update, and an update of a row that
// left the grid before the repaint is not told.
TEST_F(GridModelTest, CoalescedUpdatesGoOutMergedAtRepaint)
{
  for (int i = 1; i <= 10; ++i)
    Put(i, double(i), "O", i);
  TKelView view(orders, "PRICE");
  TKelGridModel model(&view, {"ORDERNO", "PRICE", "QTY"});
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  TSignalLog log(model);

  orders->ApplyRow({2, 2.0, QString("O"), 100});
  orders->ApplyRow({3, 3.0, QString("O"), 100});
  orders->ApplyRow({3, 3.0, QString("O"), 101});
  orders->ApplyRow({7, 7.0, QString("O"), 100});
  orders->ApplyRow({9, 9.0, QString("O"), 100});
  orders->ApplyDelete({9});
  EXPECT_EQ(log.Take(), (std::vector<TRecordedSignal>{{"rem", 8, 8}}));
  QCoreApplication::processEvents();  // the repaint tick
  EXPECT_EQ(log.Take(), (std::vector<TRecordedSignal>{{"chg", 1, 2, 2, 2}, {"chg", 6, 6, 2, 2}}));
}

// Guards the rows kept for the repaint when many are changed and some leave
// the grid in between: each changed line is told once with the union of its
// changed columns, rows that left are not told, and a row changed again after
// others left is found (not counted twice, which would pass the merge limit
// and turn the flush into one range over every line).
TEST_F(GridModelTest, ManyCoalescedRowsSurviveRowsLeaving)
{
  const int rows = 2 * kGridFlushMergeLimit + 10;
  for (int i = 1; i <= rows; ++i)
    Put(i, double(i), "O", i);
  TKelView view(orders, "ORDERNO");
  TKelGridModel model(&view, {"ORDERNO", "QTY", "NOTE"});
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  TSignalLog log(model);

  // Every second row up to the merge limit, then three of them deleted.
  std::vector<int> changed;
  for (int i = 2; int(changed.size()) < kGridFlushMergeLimit; i += 2)
    changed.push_back(i);
  for (int no : changed)
    orders->ApplyRow({no, double(no), QString("O"), 1000 + no});
  const std::vector<int> gone{changed[3], changed[30], changed[60]};
  for (int no : gone)
    orders->ApplyDelete({no});
  EXPECT_EQ(log.Take().size(), gone.size());  // the removals only, so far
  // Rows already kept, changed again (NOTE as well for some).
  const std::vector<int> again{changed[0], changed[10], changed[31], changed[59], changed[61], changed[63]};
  for (int no : again)
    orders->ApplyRow({no, double(no), QString("O"), 2000 + no, no % 4 ? QVariant() : QVariant(QString("n"))});
  QCoreApplication::processEvents();  // the repaint tick

  std::vector<TRecordedSignal> expect;
  for (int no : changed) {
    if (std::find(gone.begin(), gone.end(), no) != gone.end())
      continue;
    const int line = no - 1 - int(std::count_if(gone.begin(), gone.end(), [&](int g) { return g < no; }));
    const bool note = std::find(again.begin(), again.end(), no) != again.end() && no % 4 == 0;
    expect.push_back({"chg", line, line, 1, note ? 2 : 1});
  }
  EXPECT_EQ(log.Take(), expect);
}

// Guards bursts: changes made under a freeze are told once at the unlock as
// merged ranges (an appended block is one insert), and a large burst is one
// reset rather than thousands of signals.
TEST_F(GridModelTest, FrozenBurstToldOnceMerged)
{
  for (int i = 1; i <= 10; ++i)
    Put(i, double(i), "O", i);
  TKelView view(orders, "PRICE");
  TKelGridModel model(&view, {"ORDERNO", "PRICE", "QTY"});
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  TSignalMirror mirror(model);
  TSignalLog log(model);

  {
    TKelFreezeGuard freeze(&store);
    for (int i = 11; i <= 15; ++i)
      Put(i, double(i), "O", i);  // appended block
    orders->ApplyRow({4, 4.0, QString("O"), 40});
    orders->ApplyRow({5, 5.0, QString("O"), 50});
    orders->ApplyDelete({1});
    orders->ApplyDelete({2});
    EXPECT_EQ(log.Take(), std::vector<TRecordedSignal>{});
  }
  EXPECT_EQ(log.Take(), (std::vector<TRecordedSignal>{{"ins", 10, 14}, {"rem", 0, 1}, {"chg", 1, 2, 2, 2}}));
  EXPECT_EQ(mirror.Mismatch(view), "");

  {
    TKelFreezeGuard freeze(&store);
    // Alternately before the first and after the last line: a range each.
    for (int k = 0; k <= kGridBurstReplayLimit; ++k) {
      Put(100 + 2 * k, -1.0 - k, "O", k);
      Put(101 + 2 * k, 1000.0 + k, "O", k);
    }
  }
  EXPECT_EQ(log.Take(), (std::vector<TRecordedSignal>{{"reset", -1, -1}}));
  EXPECT_EQ(mirror.Mismatch(view), "");
}

// Guards the custom roles: the raw value keeps Null apart from empty text
// and a space, the sort key is the value (not its text), and the row handle
// finds the row again.
TEST_F(GridModelTest, RolesCarryValuesAndHandles)
{
  Put(1, 2.5, "O", 1, QString());
  Put(2, 10.0, "O", 2, QString(""));
  Put(3, 9.0, "O", 3, QString(" "));
  TKelView view(orders, "ORDERNO");
  TKelGridModel model(&view, {"NOTE", "PRICE"});
  EXPECT_TRUE(VarIsNull(model.index(0, 0).data(grRawValueRole)));
  EXPECT_EQ(model.index(1, 0).data(grRawValueRole), QVariant(QString("")));
  EXPECT_EQ(model.index(2, 0).data(grRawValueRole), QVariant(QString(" ")));
  EXPECT_EQ(model.index(0, 0).data().toString(), "");
  EXPECT_EQ(model.index(1, 1).data(grSortKeyRole).toDouble(), 10.0);
  const auto h = model.index(2, 1).data(grRowHandleRole).value<TKelRowHandle>();
  ASSERT_TRUE(h.IsValid());
  EXPECT_EQ(h.Record().Value("ORDERNO").toInt(), 3);
  EXPECT_EQ(model.RowOf(h), 2);
}

// Guards the headers: a column's own caption first, else the layer above's shared caption of the field, else the
// table column's caption; the tool tip is the column's hint, none without one.
TEST_F(GridModelTest, HeadersReadCaptionsAndHints)
{
  TKelView view(orders, "ORDERNO");
  TKelGridModel model(&view, {"ORDERNO", "PRICE", "NOTE"});
  struct TRestore
  {
    ~TRestore() { TKelGridModel::SetDefaultCaption({}); }
  } restore;
  TKelGridModel::SetDefaultCaption([](const TKelColumn& column, const QString& field, const QString& caption) {
    return field == QLatin1String("PRICE") ? QStringLiteral("Price") : caption + QStringLiteral(" of ") + column.Name();
  });
  model.GridColumn(0).Caption = QStringLiteral("Order No.");
  model.GridColumn(1).Hint = QStringLiteral("The price of one lot");
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Order No.");
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Price");
  EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "NOTE of NOTE");
  EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::ToolTipRole).toString(), "The price of one lot");
  EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
  TKelGridModel::SetDefaultCaption({});
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "PRICE");
}

// Guards the kept shared captions: a header follows the texts behind them once they are told changed (another
// language), and the table column's own caption whenever it changes.
TEST_F(GridModelTest, SharedCaptionsFollowTheirTexts)
{
  TKelView view(orders, "ORDERNO");
  TKelGridModel model(&view, {"ORDERNO", "NOTE"});
  struct TRestore
  {
    ~TRestore() { TKelGridModel::SetDefaultCaption({}); }
  } restore;
  QString language = QStringLiteral("en");
  TKelGridModel::SetDefaultCaption([&language](const TKelColumn&, const QString& field, const QString& caption) {
    return language + QLatin1Char(':') + field + QLatin1Char('/') + caption;
  });
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "en:NOTE/NOTE");
  language = QStringLiteral("ru");
  TKelGridModel::DefaultCaptionsChanged();
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "ru:NOTE/NOTE");
  orders->ColumnByName(QStringLiteral("NOTE"))->SetCaption(QStringLiteral("Remark"));
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "ru:NOTE/Remark");
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "ru:ORDERNO/ORDERNO");
}

namespace {

// Guards the kept display texts: after each update of some columns of a row
// whose texts are kept, every cell reads its current value; with a text
// handler that words one column from another, that cell follows the other
// column too.
TEST_F(GridModelTest, KeptTextsFollowEveryChange)
{
  for (int i = 1; i <= 6; ++i)
    Put(i, 1.5 * i, "O", i);
  TKelView view(orders, "ORDERNO");
  const QStringList fields{"ORDERNO", "PRICE", "STATUS", "QTY"};
  for (const bool handler : {false, true}) {
    SCOPED_TRACE(handler ? "with a text handler" : "plain texts");
    TKelGridModel model(&view, fields);
    if (handler)
      model.SetOnGetText([](const TKelGridCell& cell, TKelGridColumn&, QString& text) {
        if (cell.DataColumn->Name() == "STATUS")
          text += "/" + cell.Record.DisplayText(3);
      });
    std::mt19937 rnd(handler ? 9 : 5);
    for (int step = 0; step < 300; ++step) {
      for (int r = 0; r < model.rowCount(); ++r)
        for (int c = 0; c < int(fields.size()); ++c)
          model.index(r, c).data();
      const int no = 1 + int(rnd() % 6);
      const int what = int(rnd() % 3);
      const QVector<int> cols = what == 0 ? QVector<int>{0, 1} : what == 1 ? QVector<int>{0, 3} : QVector<int>{0, 1, 3};
      QVariantList values{no};
      if (cols.contains(1))
        values << 0.25 * double(rnd() % 40);
      if (cols.contains(3))
        values << int(rnd() % 9);
      orders->ApplyRow(cols, values);
      QCoreApplication::processEvents();
      for (int r = 0; r < model.rowCount(); ++r) {
        const TKelRecord rec = orders->Record(view.Row(r));
        for (int c = 0; c < int(fields.size()); ++c) {
          const int dc = orders->ColumnIndex(fields[c]);
          QString expected = rec.DisplayText(dc);
          if (handler && fields[c] == "STATUS")
            expected += "/" + rec.DisplayText(3);
          ASSERT_EQ(expected, model.index(r, c).data().toString())
              << "step " << step << " line " << r << " column " << c;
        }
      }
    }
  }
}

}  // namespace

// Guards the kept texts against a text handler that reads the text of
// another row whose texts are kept in the same place: each row's cell must
// still read its own text, never the text worded for the other row.
TEST(GridModelTexts, HandlerReadingAnotherRowKeepsEachRowsText)
{
  TKelStore store{"TEXTSLOT"};
  TKelTable* t = store.CreateTable("ROWS", {{"NO", dtInteger}, {"NAME", dtString}}, {"NO"});
  const int far = kGridTextCacheRows;  // the row added that many rows after the first
  for (int no = 0; no <= far; ++no)
    t->ApplyRow({no, QString("n%1").arg(no)});
  const quint32 first = t->FindKeyId({0}), other = t->FindKeyId({far});
  ASSERT_EQ(first % kGridTextCacheRows, other % kGridTextCacheRows);  // kept in the same place
  TKelView view(t, "NO");
  TKelGridModel model(&view, {"NO", "NAME"});
  const int otherLine = view.IndexOf(other);
  ASSERT_EQ(otherLine, far);
  // The first row's number reads the other row's name beside it.
  model.SetOnGetText([&](const TKelGridCell& cell, TKelGridColumn&, QString& text) {
    if (cell.Column == 0 && cell.Record.RowId() == first)
      text += "/" + cell.Model->CellText(otherLine, 1);
  });
  const QString farNo = QString::number(far), farName = "n" + farNo;
  struct TRead
  {
    int line, column;
    QString expect;
  } reads[] = {
      {0, 0, "0/" + farName}, {otherLine, 0, farNo},  {otherLine, 1, farName},
      {0, 1, "n0"},           {0, 0, "0/" + farName}, {otherLine, 0, farNo},
  };
  for (const TRead& r : reads) {
    SCOPED_TRACE(std::to_string(r.line) + "," + std::to_string(r.column));
    EXPECT_EQ(model.index(r.line, r.column).data().toString(), r.expect);
  }
}

// Guards the texts the grid makes from the stored cells themselves: each
// cell, of every kind a table stores (a column formatter and display
// decimals too), reads exactly its column's text of its value, first shown
// and after an update; and a handler of the cell's own value is handed that
// value, of the same type.
TEST(GridModelTexts, EveryKindOfCellReadsItsColumnsText)
{
  TKelStore store{"CELLKINDS"};
  TKelTable* t = store.CreateTable("CELLS",
                                   {{"NO", dtInteger},
                                    {"I", dtInteger},
                                    {"L", dtLargeint},
                                    {"D", dtFloat},
                                    {"P", dtFloat},
                                    {"S", dtString},
                                    {"V", dtVariant},
                                    {"F", dtFloat}},
                                   {"NO"});
  t->Column(4)->SetDisplayDecimals(2);
  t->Column(7)->SetFormatter([](const QVariant& v) { return "<" + VarToDisplayStr(v, 1) + ">"; });
  const QVariant nan = std::numeric_limits<double>::quiet_NaN();
  const QVariantList rows[] = {
      {1, -7, Q_INT64_C(-9007199254740993), 0.1 + 0.25, 1.005, QString(), true, 2.25},
      {2, 0, qlonglong(0), -0.0, -0.004, QString(""), QTime(9, 30, 5), -0.0},
      {3, VarNull(), VarNull(), nan, 2.675, QString("abc"), QDate(2026, 12, 17), VarNull()},
      {4, 2147483647, Q_INT64_C(9223372036854775807), 1e-12, 123456.785, QString("x y"),
       QDateTime(QDate(2026, 1, 2), QTime(3, 4)), 1e22},
      {5, -2147483647 - 1, VarNull(), 1e22, 0.35000000000000003, VarNull(), uint(5), 0.05},
      {6, 3, qlonglong(-1), 0.30000000000000004, -1e-12, QString("7"), 1.5f, 123.456},
      {7, QString("text in a number column"), 4, VarNull(), 99.999, QString("\u00e9"), qlonglong(8), nan},
  };
  for (const QVariantList& r : rows)
    t->ApplyRow(r);
  TKelView view(t, "NO");
  const QStringList fields{"NO", "I", "L", "D", "P", "S", "V", "F"};
  TKelGridModel model(&view, fields);
  int handed = 0, wrong = 0;
  model.SetOnFormat(
      [&](const TKelGridCell& cell, const TColorItems&, TKelCellStyle&) {
        ++handed;
        const QVariant stored = cell.Record.Value(cell.DataColumn);
        if (cell.Value().typeId() != stored.typeId() || !VarEqual(cell.Value(), stored))
          ++wrong;
      },
      TKelGridModel::fsCell);
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    for (int r = 0; r < model.rowCount(); ++r) {
      const TKelRecord rec = t->Record(view.Row(r));
      for (int c = 0; c < int(fields.size()); ++c) {
        const QVariant text = model.index(r, c).data();
        EXPECT_EQ(text.typeId(), QMetaType::QString) << "line " << r << " column " << c;
        EXPECT_EQ(text.toString(), t->Column(c)->FormatValue(rec.Value(c))) << "line " << r << " column " << c;
        EXPECT_EQ(model.CellText(r, c), text.toString()) << "line " << r << " column " << c;
      }
    }
  };
  check("first shown");
  // Each row takes the next row's values (the last the first's): every cell changes kind or value.
  const int n = int(std::size(rows));
  for (int i = 0; i < n; ++i) {
    QVariantList next = rows[(i + 1) % n];
    next[0] = rows[i][0];
    t->ApplyRow(next);
  }
  model.FlushChanges();
  check("after the updates");
  EXPECT_GT(handed, 0);
  EXPECT_EQ(wrong, 0);
}
