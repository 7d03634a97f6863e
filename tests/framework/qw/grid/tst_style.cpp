#include "qwGrid.h"

#include <QBrush>
#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <gtest/gtest.h>

#include <random>

// Guards the byte order of stored colours (blue high) and the markers that
// must never be painted as a colour of their own.
TEST(StyleTest, TColorConversions)
{
  QPalette pal;
  pal.setColor(QPalette::Active, QPalette::Base, QColor(1, 2, 3));
  struct TCase
  {
    const char* name;
    TColor color;
    QColor expect;
  } cases[] = {
      {"negative red $00052BFF", 0x00052BFF, QColor(255, 43, 5)},
      {"index up $009EFB00", 0x009EFB00, QColor(0, 251, 158)},
      {"own orders $99FFFF", 10092543, QColor(255, 255, 153)},
      {"breaches 338943", 338943, QColor(255, 43, 5)},
      {"clWindow through the palette", clWindow, QColor(1, 2, 3)},
      {"clDefault is no colour", clDefault, QColor()},
      {"clNone is no colour", clNone, QColor()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TColorToQColor(c.color, pal), c.expect);
  }
  EXPECT_EQ(QColorToTColor(QColor(255, 43, 5)), 0x00052BFFu);
  EXPECT_EQ(clWindow, 0xFF000005u);
  EXPECT_EQ(ColorToText(0x00052BFF), "$00052BFF");
}

// Guards the rule of format handlers: a colour item colours a cell only in
// draw states 0, 2 or 4, and only with the colours marked as specified.
TEST(StyleTest, ColorItemAppliedOnlyInStates024)
{
  TColorItem up{"Up", "Current up", 0x009EFB00, clBlack, true, true};
  TColorItem negative{"Negative", "Negative Values", clDefault, 0x00052BFF, false, true};
  TColorItem turbo{"TurboMode", "", clWindow, clDefault, false, false};  // set but not specified
  struct TCase
  {
    const char* name;
    const TColorItem* item;
    unsigned states;
    bool applied;
    TColor bg, fg;
  } cases[] = {
      {"plain", &up, DrawState(gdsPlain), true, 0x009EFB00, clBlack},
      {"alternate", &up, DrawState(gdsAlternate), true, 0x009EFB00, clBlack},
      {"hot track", &up, DrawState(gdsHotTrack), true, 0x009EFB00, clBlack},
      {"focused and plain", &up, DrawState(gdsFocused) | DrawState(gdsPlain), true, 0x009EFB00, clBlack},
      {"focused only", &up, DrawState(gdsFocused), false, clDefault, clDefault},
      {"selected", &up, DrawState(gdsSelected), false, clDefault, clDefault},
      {"selected and focused", &up, DrawState(gdsSelected) | DrawState(gdsFocused), false, clDefault, clDefault},
      {"fixed", &up, DrawState(gdsFixed), false, clDefault, clDefault},
      {"no states", &up, 0, false, clDefault, clDefault},
      {"foreground only", &negative, DrawState(gdsPlain), true, clDefault, 0x00052BFF},
      {"nothing specified", &turbo, DrawState(gdsPlain), false, clDefault, clDefault},
      {"no item", nullptr, DrawState(gdsPlain), false, clDefault, clDefault},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TKelCellStyle s;
    EXPECT_EQ(ApplyColorItem(s, c.item, c.states), c.applied);
    EXPECT_EQ(s.Background, c.bg);
    EXPECT_EQ(s.Foreground, c.fg);
  }
}

// Guards cached indexes on a grid's styles: an index past the styles gives
// no item, and names are found without regard to case.
TEST(StyleTest, ColorItemsLookup)
{
  TColorItems items;
  items.Need("Up").Color = 1;
  items.Need("Down");
  EXPECT_EQ(items.IndexOf("down"), 1);
  EXPECT_EQ(items.IndexOf("Sideways"), -1);
  EXPECT_EQ(items.Item(2), nullptr);
  EXPECT_EQ(items.Item(-1), nullptr);
  EXPECT_EQ(&items.Need("UP"), items.Item(0));
  EXPECT_EQ(items.Count(), 2);
}

namespace {

struct TFormatFixture
{
  TKelStore store{"STYLETEST"};
  TKelTable* indexes = store.CreateTable("INDEXES", {{"CODE", dtString}, {"CURRENTCHANGE", dtFloat}}, {"CODE"});
  TKelView view{indexes, "CODE"};
  TKelGridModel model{&view};
  int up = -1, down = -1;

  TFormatFixture()
  {
    indexes->ApplyRow({"A", 1.5});
    indexes->ApplyRow({"B", -2.0});
    indexes->ApplyRow({"C", 0.0});
    TColorItems styles;
    styles.Add({"Up", "", 0x009EFB00, clBlack, true, true});
    styles.Add({"Down", "", 0x00052BFF, clWhite, true, true});
    model.SetStyles(styles);
    up = model.Styles().IndexOf("Up");  // cached as when drawing is prepared
    down = model.Styles().IndexOf("Down");
    const int change = indexes->ColumnIndex("CURRENTCHANGE");
    model.SetOnFormat([this, change](const TKelGridCell& cell, const TColorItems& s, TKelCellStyle& style) {
      const double v = cell.Record.Value(change).toDouble();
      ApplyColorItem(style, s.Item(v > 0 ? up : v < 0 ? down : -1), cell.DrawStates);
    });
  }
};

}  // namespace

// Guards the model's colour roles: the format handler's choice reaches
// Background/Foreground of unselected lines, a row without an item has no
// colour, a selected cell painted by the delegate keeps the selection, and a
// view with Qt's own delegate paints the same colours as the grid's.
TEST(StyleTest, FormatHandlerThroughRolesAndDelegate)
{
  TFormatFixture f;
  EXPECT_EQ(f.model.index(0, 1).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0, 251, 158));
  EXPECT_EQ(f.model.index(1, 0).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 255, 255));
  EXPECT_FALSE(f.model.index(2, 0).data(Qt::BackgroundRole).isValid());

  QTableView table;
  table.setModel(&f.model);
  struct TProbe : TKelGridDelegate
  {
    using TKelGridDelegate::initStyleOption;
  };
  TProbe probe;
  QStyleOptionViewItem opt;
  opt.initFrom(&table);
  opt.state &= ~QStyle::State_Selected;
  probe.initStyleOption(&opt, f.model.index(1, 0));
  EXPECT_EQ(opt.backgroundBrush.color(), QColor(255, 43, 5));
  QStyleOptionViewItem sel;
  sel.initFrom(&table);
  sel.state |= QStyle::State_Selected;
  probe.initStyleOption(&sel, f.model.index(1, 0));
  EXPECT_EQ(sel.backgroundBrush.style(), Qt::NoBrush);

  struct TPlainProbe : QStyledItemDelegate
  {
    using QStyledItemDelegate::initStyleOption;
  };
  TPlainProbe plain;
  for (int line = 0; line < f.model.rowCount(); ++line) {
    QStyleOptionViewItem ours, qts;
    ours.initFrom(&table);
    qts.initFrom(&table);
    ours.state &= ~QStyle::State_Selected;
    qts.state &= ~QStyle::State_Selected;
    probe.initStyleOption(&ours, f.model.index(line, 1));
    plain.initStyleOption(&qts, f.model.index(line, 1));
    EXPECT_EQ(ours.backgroundBrush, qts.backgroundBrush) << "line " << line;
    EXPECT_EQ(ours.palette.brush(QPalette::Text), qts.palette.brush(QPalette::Text)) << "line " << line;
    EXPECT_EQ(ours.text, qts.text) << "line " << line;
  }
}

// Guards the column set: visible fields in their order, hidden fields after
// them and marked hidden, unknown names skipped, captions from the table.
TEST(StyleTest, ColumnsFromFields)
{
  TKelStore store{"COLTEST"};
  TKelTable* t = store.CreateTable(
      "POS", {{"TAG", dtString}, {"CURRCODE", dtString, 0, "Currency"}, {"OPENBAL", dtFloat}, {"BALANCE", dtFloat}},
      {"TAG", "CURRCODE"});
  TKelView v(t);
  TKelGridModel m(&v, {"CurrCode", "Tag", "NoSuchField", "OpenBal"}, {"Balance"});
  ASSERT_EQ(m.columnCount(), 4);
  EXPECT_EQ(m.headerData(0, Qt::Horizontal).toString(), "Currency");
  EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), "TAG");
  EXPECT_EQ(m.GridColumn(2).FieldName, "OpenBal");
  EXPECT_TRUE(m.GridColumn(2).Visible);
  EXPECT_EQ(m.GridColumn(3).FieldName, "Balance");
  EXPECT_FALSE(m.GridColumn(3).Visible);
  EXPECT_EQ(m.ColumnOfField("BALANCE"), 3);
}

// Guards the per-pass style cache: a handler that reads a row the grid does
// not show, or state outside the store, must never paint a colour of before
// the change.
TEST(StyleTest, KeptStylesNeverOutliveTheirPass)
{
  TKelStore store{"PASSTEST"};
  TKelTable* t = store.CreateTable("INDEXES", {{"CODE", dtString}, {"CURRENTCHANGE", dtFloat}}, {"CODE"});
  t->ApplyRow({"REF", 1.5});
  t->ApplyRow({"C", 0.0});
  TKelView view(t, "CODE", [](const TKelRecord& r) { return r.AsString("CODE") != "REF"; });
  TKelGridModel model(&view);
  TColorItems styles;
  styles.Add({"Up", "", 0x009EFB00, clBlack, true, true});
  model.SetStyles(styles);
  bool outside = false;
  const int change = t->ColumnIndex("CURRENTCHANGE");
  // A line is "Up" while its change exceeds the hidden reference row's, or when the flag is set.
  model.SetOnFormat([&](const TKelGridCell& cell, const TColorItems& s, TKelCellStyle& style) {
    const double ref = t->FindKey({"REF"}).Value(change).toDouble();
    if (outside || cell.Record.Value(change).toDouble() > ref)
      ApplyColorItem(style, s.Item(0), cell.DrawStates);
  });
  // No colour of its own is an invalid QVariant.
  auto bg = [&]() {
    const QVariant v = model.index(0, 0).data(Qt::BackgroundRole);
    return v.isValid() ? v.value<QBrush>().color() : QColor();
  };
  const QColor up(0, 251, 158);
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_FALSE(bg().isValid());  // C 0.0 vs REF 1.5
  t->ApplyRow({"REF", -1.0});    // a row the grid does not show
  EXPECT_EQ(bg(), up);
  EXPECT_EQ(model.index(0, 0).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(0, 0, 0));
  t->ApplyRow({"REF", 5.0});
  EXPECT_FALSE(bg().isValid());
  outside = true;  // no store change: the next event-loop turn ends the pass
  QCoreApplication::processEvents();
  EXPECT_EQ(bg(), up);
  outside = false;
  model.BeginPaintPass();
  EXPECT_FALSE(bg().isValid());
}

// Guards the line scope: a handler declared to answer one style for a whole line is asked once per line and
// paint pass, every cell of the line gets that answer, and a new pass or a change asks again.
TEST(StyleTest, LineHandlerIsAskedOncePerLineAndPass)
{
  TKelStore store{"LINESTYLE"};
  TKelTable* t = store.CreateTable("AUCTIONS", {{"ID", dtInteger}, {"CODE", dtString}, {"QTY", dtInteger}}, {"ID"});
  for (int i = 0; i < 4; ++i)
    t->ApplyRow({i, QStringLiteral("C%1").arg(i), i * 10});
  TKelView view(t, "ID");
  TKelGridModel model(&view);
  TColorItems styles;
  styles.Add({"Marked", "", 0x00052BFF, clWhite, true, true});
  model.SetStyles(styles);
  QSet<int> marked{1, 3};  // outside state: which auctions are marked
  QHash<int, int> asked;   // line -> calls
  model.SetOnFormat(
      [&](const TKelGridCell& cell, const TColorItems& s, TKelCellStyle& style) {
        ++asked[cell.Row];
        if (marked.contains(cell.Record.Value(0).toInt()))
          ApplyColorItem(style, s.Item(0), cell.DrawStates);
      },
      TKelGridModel::fsLine);
  const QColor red(255, 43, 5);
  auto check = [&](const char* step) {
    for (int line = 0; line < model.rowCount(); ++line)
      for (int col = 0; col < model.columnCount(); ++col) {
        const QVariant bg = model.index(line, col).data(Qt::BackgroundRole);
        const QVariant fg = model.index(line, col).data(Qt::ForegroundRole);
        const bool expect = marked.contains(line);
        EXPECT_EQ(bg.isValid() ? bg.value<QBrush>().color() : QColor(), expect ? red : QColor())
            << step << " line " << line << " column " << col;
        EXPECT_EQ(fg.isValid(), expect) << step << " line " << line << " column " << col;
      }
    for (int line = 0; line < model.rowCount(); ++line)
      EXPECT_EQ(asked.value(line), 1) << step << " line " << line;
    asked.clear();
  };
  model.BeginPaintPass();
  check("first pass");
  marked = {0};
  model.BeginPaintPass();
  check("outside state changed, new pass");
  t->ApplyRow({2, QStringLiteral("C2"), 99});
  marked = {2};
  check("a row changed");
}

// Guards the styles kept with a row for handlers declared row- or
// cell-local: after updates (some moving the line, some changing only a
// column the rule does not read), inserts, deletes and frozen bursts, every
// cell's colour is the rule applied to the row's current values, never one
// kept from before the change or from another line's draw states. The
// cell-local rule reads the value handed in the cell, which is the stored
// one whether the text was asked first (the grid hands in the value it read
// for the text), the colour alone or a style under other draw states.
TEST(StyleTest, LocalStylesFollowEveryChange)
{
  struct TCase
  {
    const char* name;
    TKelGridModel::TFormatScope scope;
  } cases[] = {{"row-local", TKelGridModel::fsRow}, {"cell-local", TKelGridModel::fsCell}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TKelStore store{"LOCALSTYLE"};
    TKelTable* t = store.CreateTable("ORDERS", {{"NO", dtInteger}, {"PRICE", dtFloat}, {"QTY", dtInteger}}, {"NO"});
    TKelView view(t, "PRICE");
    TKelGridModel model(&view);
    model.SetAlternateRows(true);
    TColorItems styles;
    styles.Add({"Down", "", 0x00052BFF, clWhite, true, true});
    model.SetStyles(styles);
    const int qty = t->ColumnIndex("QTY");
    // Row-local: the whole line red while QTY < 0; cell-local: a negative
    // number in red. Either only on alternate (odd) lines.
    const bool rowRule = c.scope == TKelGridModel::fsRow;
    model.SetOnFormat(
        [&](const TKelGridCell& cell, const TColorItems& s, TKelCellStyle& style) {
          if (!(cell.DrawStates & DrawState(gdsAlternate)))
            return;
          const QVariant v = rowRule ? cell.Record.Value(qty) : cell.Value();
          if (!rowRule) {
            EXPECT_TRUE(VarEqual(v, cell.Record.Value(cell.DataColumn))) << "line " << cell.Row;
          }
          if (cell.DataColumn->IsNumeric() && v.toDouble() < 0)
            ApplyColorItem(style, s.Item(0), cell.DrawStates);
        },
        c.scope);
    const QColor red(255, 43, 5);
    auto check = [&](int step) {
      ASSERT_EQ(model.rowCount(), view.Count()) << "step " << step;
      for (int line = 0; line < view.Count(); ++line) {
        const TKelRecord r = t->Record(view.Row(line));
        for (int col = 0; col < model.columnCount(); ++col) {
          const double v = (rowRule ? r.Value(qty) : r.Value(model.GridColumn(col).DataColumn)).toDouble();
          const bool expect = (line & 1) && v < 0;
          // As a view paints: the text first, then the colours (every other step the colours alone).
          if (step % 2) {
            ASSERT_EQ(model.index(line, col).data().toString(), model.CellText(line, col));
          }
          const QVariant bg = model.index(line, col).data(Qt::BackgroundRole);
          ASSERT_EQ(bg.isValid() ? bg.value<QBrush>().color() : QColor(), expect ? red : QColor())
              << "step " << step << " line " << line << " column " << col;
          // A focused line: asked afresh, not from what the plain states keep.
          const TKelCellStyle focused = model.CellStyle(line, col, model.PlainDrawStates(line) | DrawState(gdsFocused));
          ASSERT_EQ(focused.Background, expect ? TColor(0x00052BFF) : clDefault)
              << "step " << step << " line " << line << " column " << col << " focused";
        }
      }
    };
    std::mt19937 rnd(7);
    auto put = [&]() {
      const int no = int(rnd() % 24);
      if (rnd() % 3 == 0 && t->FindKeyId({no}) != kInvalidRowId)
        t->ApplyRow(QVector<int>{0, 2}, {no, int(rnd() % 7) - 3});  // QTY only: the line stays
      else
        t->ApplyRow({no, double(rnd() % 50) - 10.0, int(rnd() % 7) - 3});
    };
    for (int step = 0; step < 300; ++step) {
      const unsigned what = rnd() % 10;
      if (what == 0) {
        t->ApplyDelete({int(rnd() % 24)});
      } else if (what == 1) {
        TKelFreezeGuard freeze(t);
        for (int i = 0; i < 5; ++i)
          put();
      } else {
        put();
      }
      model.FlushChanges();
      check(step);
      if (HasFatalFailure())
        return;
    }
  }
}
