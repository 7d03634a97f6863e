#include "qwData.h"
#include "qwKelGrid.h"
#include "qwVariant.h"

#include <QHeaderView>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

class KelGridChecksTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    for (int no = 1; no <= 6; ++no)
      trades->ApplyRow({no, QString(no % 2 ? "U" : "N"), no * 10});
    grid.SetView(&view);
    grid.SetRowCheckBoxes(true);
    grid.resize(400, 300);
    grid.show();
  }
  quint32 Id(int tradeNo) const { return trades->FindKeyId({tradeNo}); }
  QList<int> CheckedTradeNos() const
  {
    QList<int> r;
    for (quint32 id : grid.CheckedRows())
      r << trades->Record(id).Value("TRADENO").toInt();
    return r;
  }
  // The centre of the check box of a line, in viewport coordinates.
  QPoint BoxOf(int line)
  {
    const QModelIndex index = grid.GridModel()->index(line, grid.CheckColumn());
    QStyleOptionViewItem opt;
    opt.initFrom(grid.viewport());
    opt.rect = grid.visualRect(index);
    opt.features |= QStyleOptionViewItem::HasCheckIndicator;
    opt.widget = &grid;
    return grid.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, &grid).center();
  }

  TKelStore store{"CHECKGRID"};
  TKelTable* trades =
      store.CreateTable("USTRADES", {{"TRADENO", dtInteger}, {"STATUS", dtChar}, {"AMOUNT", dtInteger}}, {"TRADENO"});
  // Listed in descending trade order, so grid order differs from row ids.
  TKelView view{trades, "TRADENO DESC", [](const TKelRecord& r) { return r.AsString("STATUS") != "C"; }};
  TKelGrid grid;
};

}  // namespace

// Guards the order and scope of checks: the checked rows come in the grid's
// order whatever order they were checked in, only listed rows can be
// checked, and one signal is told per change of the set (none for no change).
TEST_F(KelGridChecksTest, CheckedRowsFollowGridOrder)
{
  QSignalSpy changed(&grid, &TKelGrid::ChecksChanged);
  grid.SetChecked(QVector<quint32>{Id(2), Id(5), Id(3)}, true);
  EXPECT_EQ(CheckedTradeNos(), (QList<int>{5, 3, 2}));
  EXPECT_EQ(grid.CheckedCount(), 3);
  EXPECT_EQ(changed.count(), 1);
  grid.SetChecked(Id(5), true);
  EXPECT_EQ(changed.count(), 1);

  trades->ApplyRow({7, QString("C"), 70});  // not listed
  grid.SetChecked(Id(7), true);
  EXPECT_FALSE(grid.IsChecked(Id(7)));
  EXPECT_EQ(changed.count(), 1);

  grid.CheckAll();
  EXPECT_EQ(CheckedTradeNos(), (QList<int>{6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(changed.count(), 2);
  grid.ClearChecks();
  EXPECT_EQ(grid.CheckedCount(), 0);
  EXPECT_TRUE(grid.CheckedRows().isEmpty());
  EXPECT_EQ(changed.count(), 3);
}

// Guards against a hidden row staying in the selection: a checked row that
// leaves the view (filtered out, deleted, the table emptied, a new view)
// is no longer checked, and the change is told.
TEST_F(KelGridChecksTest, RowsLeavingTheViewLoseTheirChecks)
{
  grid.CheckAll();
  QSignalSpy changed(&grid, &TKelGrid::ChecksChanged);
  trades->ApplyRow({4, QString("C"), 40});
  EXPECT_EQ(CheckedTradeNos(), (QList<int>{6, 5, 3, 2, 1}));
  trades->Delete(Id(6));
  EXPECT_EQ(CheckedTradeNos(), (QList<int>{5, 3, 2, 1}));
  EXPECT_EQ(changed.count(), 2);

  // A refilter that drops rows is one reset.
  view.SetAccept([](const TKelRecord& r) { return r.AsString("STATUS") == "U"; });
  EXPECT_EQ(CheckedTradeNos(), (QList<int>{5, 3, 1}));
  EXPECT_EQ(grid.CheckedCount(), 3);
  // A row back in the view comes unchecked.
  trades->ApplyRow({4, QString("U"), 40});
  EXPECT_FALSE(grid.IsChecked(Id(4)));

  {
    TKelFreezeGuard freeze(trades);
    trades->Delete(Id(5));
    trades->ApplyRow({3, QString("N"), 30});
  }
  EXPECT_EQ(CheckedTradeNos(), (QList<int>{1}));

  TKelView other(trades);
  grid.SetView(&other);
  EXPECT_EQ(grid.CheckedCount(), 0);
}

// Guards the owner's word on the listed rows: a row entering or leaving the
// view, a rebuild and a new view are each told; a value change in place is
// not; a frozen batch is told once, at its end.
TEST_F(KelGridChecksTest, ListedRowChangesAreTold)
{
  QSignalSpy rows(&grid, &TKelGrid::RowsChanged);
  struct TStep
  {
    const char* What;
    std::function<void()> Do;
    int Told;
  };
  const TStep steps[] = {
      {"row enters",
       [&] {
         trades->ApplyRow({8, QString("U"), 80});
       },
       1},
      {"row leaves by its values",
       [&] {
         trades->ApplyRow({8, QString("C"), 80});
       },
       1},
      {"value changes in place",
       [&] {
         trades->ApplyRow({1, QString("U"), 11});
       },
       0},
      {"row deleted", [&] { trades->Delete(Id(2)); }, 1},
      {"refilter", [&] { view.SetAccept([](const TKelRecord& r) { return r.AsString("STATUS") == "U"; }); }, 1},
      {"frozen batch",
       [&] {
         TKelFreezeGuard freeze(trades);
         trades->ApplyRow({9, QString("U"), 90});
         trades->ApplyRow({10, QString("U"), 100});
         trades->Delete(Id(1));
       },
       1},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    rows.clear();
    step.Do();
    EXPECT_EQ(rows.count(), step.Told);
  }
  TKelView other(trades);
  rows.clear();
  grid.SetView(&other);
  EXPECT_EQ(rows.count(), 1);
  grid.SetView(&view);
}

// Guards the user's side: a click on a line's box and Space on the current
// line toggle it; the checking event may refuse; locked checks refuse every
// user change, while the program may still check rows.
TEST_F(KelGridChecksTest, UserTogglesAskAndRespectTheLock)
{
  QList<bool> asked;
  bool allow = true;
  grid.SetOnRowChecking([&](const TKelRecord& row, bool checked) {
    EXPECT_TRUE(row.IsValid());
    asked << checked;
    return allow;
  });
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, BoxOf(1));
  EXPECT_EQ(CheckedTradeNos(), (QList<int>{5}));
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, BoxOf(1));
  EXPECT_EQ(grid.CheckedCount(), 0);

  grid.setCurrentIndex(grid.GridModel()->index(0, 1));
  QTest::keyClick(&grid, Qt::Key_Space);
  EXPECT_EQ(CheckedTradeNos(), (QList<int>{6}));

  allow = false;
  QTest::keyClick(&grid, Qt::Key_Space);
  EXPECT_EQ(CheckedTradeNos(), (QList<int>{6}));
  EXPECT_EQ(asked, (QList<bool>{true, false, true, false}));

  allow = true;
  grid.SetChecksLocked(true);
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, BoxOf(2));
  QTest::keyClick(&grid, Qt::Key_Space);
  EXPECT_EQ(CheckedTradeNos(), (QList<int>{6}));
  EXPECT_EQ(asked.size(), 4);
  grid.CheckAll();
  EXPECT_EQ(grid.CheckedCount(), 6);

  // Without boxes there is nothing to click.
  grid.SetChecksLocked(false);
  grid.SetRowCheckBoxes(false);
  EXPECT_EQ(grid.CheckColumn(), -1);
  EXPECT_FALSE(grid.ToggleCheckByUser(0));
}

// Guards the check column: it is the first visible column, so hiding the
// first column moves the boxes rather than losing them.
TEST_F(KelGridChecksTest, BoxesSitInTheFirstVisibleColumn)
{
  EXPECT_EQ(grid.CheckColumn(), grid.horizontalHeader()->logicalIndex(0));
  grid.SetColumnOptions(0, kDefaultGridColumnOptions & ~GridColumnOption(gcoVisible));
  EXPECT_EQ(grid.CheckColumn(), grid.horizontalHeader()->logicalIndex(1));
}

// Guards selection-driven checks: in multi-select mode the selected lines
// are checked or cleared together, in grid order; one-line mode selects one.
TEST_F(KelGridChecksTest, SelectedRowsAreCheckedTogether)
{
  grid.SetMultiSelect(true);
  grid.selectionModel()->select(grid.GridModel()->index(4, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  grid.selectionModel()->select(grid.GridModel()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  grid.CheckSelected(true);
  EXPECT_EQ(CheckedTradeNos(), (QList<int>{5, 2}));
  grid.selectionModel()->clearSelection();
  grid.selectionModel()->select(grid.GridModel()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  grid.CheckSelected(false);
  EXPECT_EQ(CheckedTradeNos(), (QList<int>{2}));

  grid.SetMultiSelect(false);
  EXPECT_FALSE(grid.MultiSelect());
  EXPECT_EQ(grid.selectionMode(), QAbstractItemView::SingleSelection);
}

// Guards the fit: a form too narrow for the grid's columns is widened so
// that none is cut off; one wide enough is left as it is.
TEST_F(KelGridChecksTest, FormExpandsToFitTheGrid)
{
  QWidget form;
  grid.setParent(&form);
  grid.move(0, 0);
  grid.resize(100, 200);
  form.resize(120, 220);
  form.show();
  int columns = 0;
  for (int p = 0; p < grid.ColumnCount(); ++p)
    columns += grid.ColumnWidth(p);
  ExpandFormToFitGrid(&form, &grid);
  EXPECT_GE(form.width(), 120 + columns + 2 * grid.frameWidth() - 100);
  const int wide = form.width();
  grid.resize(wide, 200);
  ExpandFormToFitGrid(&form, &grid);
  EXPECT_EQ(form.width(), wide);
  grid.setParent(nullptr);  // the fixture owns the grid
}
