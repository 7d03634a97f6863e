#include "qwData.h"
#include "qwKelGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>

#include <gtest/gtest.h>

namespace {

// A grid whose cells hold short and long texts, numbers aligned right, coloured texts and backgrounds,
// alternating lines, a selected line and the current cell, in narrow and wide columns (texts elided and not).
class GridPaintTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    for (int no = 1; no <= 8; ++no)
      orders->ApplyRow({no, QStringLiteral("USD000UTSTOM%1 a rather long note to elide").arg(no), 91.25 * no,
                        no % 3 ? QStringLiteral("B") : QString()});
    grid.SetView(&view);
    grid.SetOnRenderCell([](const TKelGridCell& cell, TKelCellStyle& style) {
      const int no = cell.Record.Value(QStringLiteral("ORDERNO")).toInt();
      if (no == 4)
        style.Foreground = clRed;
      if (no == 7 || (no == 8 && cell.Column == 2))
        style.Background = clYellow;
    });
    grid.setAlternatingRowColors(true);
    grid.resize(420, 260);
    grid.show();
    grid.setColumnWidth(1, 70);
    grid.setColumnWidth(2, 120);
    grid.selectRow(2);
    grid.setCurrentIndex(grid.GridModel()->index(5, 2));
    QApplication::processEvents();
  }
  void TearDown() override { TKelGridDelegate::SetKeepTextLayouts(true); }

  // The grid painted with its kept layouts, and again as the style lays out every cell.
  std::pair<QImage, QImage> Both()
  {
    TKelGridDelegate::SetKeepTextLayouts(true);
    grid.grab();  // the layouts made
    const QImage kept = grid.grab().toImage();
    TKelGridDelegate::SetKeepTextLayouts(false);
    const QImage styled = grid.grab().toImage();
    TKelGridDelegate::SetKeepTextLayouts(true);
    return {kept, styled};
  }

  TKelStore store{"PAINTGRID"};
  TKelTable* orders = store.CreateTable(
      "ORDERS", {{"ORDERNO", dtInteger}, {"NOTE", dtString}, {"PRICE", dtFloat}, {"SIDE", dtChar}}, {"ORDERNO"});
  TKelView view{orders, "ORDERNO"};
  TKelGrid grid;
};

}  // namespace

// Guards the kept text layouts: the grid looks the same to the pixel as the style's own painting, in every
// kind of cell, before and after texts, column widths and the selection change (a stale layout would show
// the old text or the old elision).
TEST_F(GridPaintTest, KeptLayoutsPaintTheStylesPixels)
{
  const auto same = [&](const char* when) {
    const auto [kept, styled] = Both();
    ASSERT_FALSE(kept.isNull());
    EXPECT_TRUE(kept == styled) << when;
  };
  same("at first");
  orders->ApplyRow({3, QStringLiteral("short"), 7.5, QStringLiteral("S")});
  orders->ApplyRow({6, QStringLiteral("another text, long enough to be cut"), 123456.75, QString()});
  grid.GridModel()->FlushChanges();
  same("after updates");
  grid.setColumnWidth(1, 200);
  grid.setColumnWidth(2, 40);
  same("after resizing");
  grid.selectRow(6);
  grid.setLayoutDirection(Qt::RightToLeft);
  same("right to left");
  grid.setWordWrap(false);  // long texts elided on one line
  same("no wrapping");
  grid.setLayoutDirection(Qt::LeftToRight);
  same("no wrapping, left to right");
}

// Guards what a kept layout stands for: a cell whose text changes paints the new text, not the one first laid
// out for it.
TEST_F(GridPaintTest, ChangedTextPaintsAnew)
{
  const QImage before = grid.grab().toImage();
  orders->ApplyRow({2, QStringLiteral("USD000UTSTOM2 a rather long note to elide"), 999.5, QStringLiteral("B")});
  grid.GridModel()->FlushChanges();
  const QImage after = grid.grab().toImage();
  EXPECT_FALSE(before == after);
  TKelGridDelegate::SetKeepTextLayouts(false);
  EXPECT_TRUE(after == grid.grab().toImage());
}

namespace {

// Counts the paint events of a widget.
class TPaints : public QObject
{
public:
  explicit TPaints(QWidget* w) { w->installEventFilter(this); }
  int Count = 0;

protected:
  bool eventFilter(QObject*, QEvent* e) override
  {
    if (e->type() == QEvent::Paint)
      ++Count;
    return false;
  }
};

}  // namespace

// Guards the pace of repaints: a row changing every millisecond repaints its window at most once a frame, and
// the last change is painted once its frame has passed.
TEST_F(GridPaintTest, RepaintsComeOnceAFrame)
{
  TPaints paints(grid.viewport());
  QElapsedTimer clock;
  clock.start();
  int changes = 0;
  // A loaded machine may turn the loop slowly: enough changes count, not the time alone.
  while (clock.elapsed() < 160 || changes < 40) {
    orders->ApplyRow({1, QStringLiteral("changing"), 1.0 + ++changes, QStringLiteral("B")});
    QElapsedTimer turn;
    turn.start();
    while (turn.elapsed() < 1)
      QApplication::processEvents();
  }
  const qint64 elapsed = clock.elapsed();
  const int during = paints.Count;
  EXPECT_LE(during, elapsed / kGridFrameMs + 2) << changes << " changes in " << elapsed << " ms";
  orders->ApplyRow({1, QStringLiteral("changing"), 1.0 + ++changes, QStringLiteral("B")});
  const int last = paints.Count;
  clock.restart();
  while (paints.Count == last && clock.elapsed() < 1000)
    QApplication::processEvents();
  EXPECT_GT(paints.Count, last) << "the last change was never painted";
  EXPECT_EQ(grid.GridModel()->index(0, 2).data().toString(), QString::number(1.0 + changes));
}
