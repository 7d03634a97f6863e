/*
 * Implements a table widget over TKelGridModel with check boxes on its rows, a store of integer
 * flags kept beside a table, and a default look applied once per grid. SetView points both the
 * model and the grid's own event link at one view: the model tells Qt about the lines, while the
 * link lets the grid drop checks of rows that left and emit RowsChanged. Checks are kept by row
 * id, so they follow a row to another line. Column methods that take a position turn it into the
 * header's logical index, under which options and own widths are kept, so both follow a column
 * that is moved.
 */
#include "qwKelGrid.h"

#include "qwVariant.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionViewItem>

#include <utility>

TColor SelectColor(TColor current, TColor alternative, bool inPlainState)
{
  return inPlainState ? alternative : current;
}

// ---- TKelRowFlags --------------------------------------------------------------

TKelRowFlags::TKelRowFlags(TKelTable* table) : QObject(table)
{
  // Of and Flag find the object among the table's direct children by this name, so the three
  // places must use the same string.
  setObjectName(QStringLiteral("RowFlags"));
  // Only deletes concern the flags: the table's updates pass them by.
  table->AddRowObserver(
      [this](TKelTable&, TKelRecord& r, int reason, int, unsigned) {
        // Without this a flag would outlive its row, and a later row given the same id would
        // inherit it.
        if (reason == urDelete)
          fFlags.remove(r.RowId());
      },
      TKelTable::RowCallsOf(urDelete));
}

// One flags object per table, made on first need and owned by the table as its child. Null in
// gives null out.
TKelRowFlags* TKelRowFlags::Of(TKelTable* table)
{
  if (!table)
    return nullptr;
  if (auto* f = table->findChild<TKelRowFlags*>(QStringLiteral("RowFlags"), Qt::FindDirectChildrenOnly))
    return f;
  return new TKelRowFlags(table);
}

// Only looks: unlike SetFlag it does not create the flags object, so asking about a table nobody
// has flagged leaves nothing behind. An invalid row, or one without a flag, reads as 0.
int TKelRowFlags::Flag(const TKelRecord& row)
{
  if (!row.IsValid())
    return 0;
  auto* f = row.Table()->findChild<TKelRowFlags*>(QStringLiteral("RowFlags"), Qt::FindDirectChildrenOnly);
  return f ? f->fFlags.value(row.RowId(), 0) : 0;
}

void TKelRowFlags::SetFlag(const TKelRecord& row, int flag)
{
  if (!row.IsValid())
    return;
  TKelRowFlags* f = Of(row.Table());
  // A zero flag is stored as no entry at all, which Flag reads back as 0, so the hash holds
  // flagged rows only.
  if (flag)
    f->fFlags.insert(row.RowId(), flag);
  else
    f->fFlags.remove(row.RowId());
}

// ---- Check boxes -----------------------------------------------------------------

namespace {

// Draws a row's check box in the grid's check column and toggles it on a
// click inside the box; the rest of the cell stays the grid's.
class TCheckDelegate : public TKelGridDelegate
{
public:
  explicit TCheckDelegate(TKelGrid* grid) : TKelGridDelegate(grid), fGrid(grid) {}

protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
  {
    TKelGridDelegate::initStyleOption(option, index);
    // The check column is asked for each cell rather than remembered, since moving or hiding
    // columns changes which one it is.
    if (index.column() != fGrid->CheckColumn())
      return;
    option->features |= QStyleOptionViewItem::HasCheckIndicator;
    option->checkState = fGrid->IsChecked(fGrid->GridModel()->RowIdAt(index.row())) ? Qt::Checked : Qt::Unchecked;
  }

  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
  {
    if (index.column() != fGrid->CheckColumn())
      return TKelGridDelegate::editorEvent(event, model, option, index);
    // Key and other events arrive here too, so the type is tested before the cast to QMouseEvent.
    // Returning false for a press leaves selecting the line to the view.
    if (event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::MouseButtonDblClick)
      return false;
    const auto* me = static_cast<QMouseEvent*>(event);
    if (me->button() != Qt::LeftButton)
      return false;
    QStyleOptionViewItem opt(option);
    // The box's rectangle depends on the check indicator feature, which only initStyleOption sets;
    // the option as handed in would not give the place where the box was painted.
    initStyleOption(&opt, index);
    const QWidget* w = option.widget;
    const QStyle* style = w ? w->style() : QApplication::style();
    if (!style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, w).contains(me->position().toPoint()))
      return false;
    // A double click is two toggles' worth of clicks: its second half is eaten.
    if (event->type() == QEvent::MouseButtonRelease)
      fGrid->ToggleCheckByUser(index.row());
    return true;
  }

private:
  TKelGrid* fGrid;
};

}  // namespace

// ---- TKelGrid ------------------------------------------------------------------

TKelGrid::TKelGrid(QWidget* parent) : QTableView(parent), fModel(new TKelGridModel(this))
{
  setModel(fModel);
  // The view does not take ownership of its delegate; the grid as parent is what deletes it.
  setItemDelegate(new TCheckDelegate(this));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  // This stops editors from opening only: the view still hands mouse events to the delegate's
  // editorEvent, which the check boxes rely on.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSortingEnabled(false);
  horizontalHeader()->setSectionsMovable(true);
  horizontalHeader()->setDefaultAlignment(Qt::Alignment(Qt::AlignCenter) | Qt::Alignment(int(Qt::TextWordWrap)));
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  // Notes a column as having its own width, which FitColumnsToContents then respects. Code that
  // sizes columns itself sets fSizing around the call, or its widths would be taken for chosen
  // ones.
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int logical, int, int) {
    if (!fSizing)
      fOwnWidth.insert(logical);
  });
}

TKelGrid::~TKelGrid() = default;

// Starts over for the new view: column options, own widths, column order and checks all go,
// because they are kept by grid column or row id of the old view. Signals come last, when the grid
// is consistent again, and ChecksChanged only if there were checks to lose.
void TKelGrid::SetView(TKelView* view)
{
  fOptions.clear();
  fOwnWidth.clear();
  const bool hadChecks = fCheckedCount > 0;
  fChecks.clear();
  fCheckedCount = 0;
  if (!fViewLink)
    fViewLink = std::make_unique<TKelViewLink>([this](TKelView*, const TKelViewEvent& e) { OnViewEvent(e); });
  fViewLink->SetView(view);
  fModel->SetView(view);
  QHeaderView* h = horizontalHeader();
  fSizing = true;
  for (int i = 0; i < h->count(); ++i) {
    // Restores the model's column order from the left. Shown as 2, 0, 1: moving 0 to the front
    // gives 0, 2, 1, then moving 1 to position 1 gives 0, 1, 2. Columns already placed are not
    // disturbed, as each later one moves in from their right.
    h->moveSection(h->visualIndex(i), i);
    ApplyOptions(i);
    h->resizeSection(i, DefaultColumnWidth(h->visualIndex(i)));
  }
  fSizing = false;
  // The end of a burst begun by the old view would not arrive through the moved link, and a flag
  // left set would hold RowsChanged back.
  fInBatch = fBatchRowsChanged = false;
  if (hadChecks)
    emit ChecksChanged();
  emit RowsChanged();
}

void TKelGrid::SetOnRenderCell(TRenderCellEvent handler)
{
  fOnRenderCell = std::move(handler);
  if (!fOnRenderCell) {
    fModel->SetOnFormat({});
    return;
  }
  // Installed with the model's default scope, fsAnything, so answers are kept for one paint pass
  // only and the handler may read more than the cell's own row.
  fModel->SetOnFormat([this](const TKelGridCell& cell, const TColorItems&, TKelCellStyle& style) {
    if (fOnRenderCell)
      fOnRenderCell(cell, style);
  });
}

int TKelGrid::ColumnCount() const { return horizontalHeader()->count(); }
int TKelGrid::Logical(int position) const { return horizontalHeader()->logicalIndex(position); }

QString TKelGrid::ColumnName(int position) const
{
  const int l = Logical(position);
  if (l < 0 || l >= fModel->GridColumnCount())
    return QString();
  const TKelGridColumn& c = fModel->GridColumn(l);
  TKelTable* t = fModel->Table();
  // A column bound to the table goes by the table column's name, which may differ from the
  // configured field name; PositionOf therefore searches by that name too.
  return t && c.DataColumn >= 0 ? t->Column(c.DataColumn)->Name() : c.FieldName;
}

// Case-insensitive. If two shown columns read the same table column, the leftmost wins.
int TKelGrid::PositionOf(const QString& name) const
{
  for (int p = 0; p < ColumnCount(); ++p)
    if (ColumnName(p).compare(name, Qt::CaseInsensitive) == 0)
      return p;
  return -1;
}

void TKelGrid::MoveColumn(int from, int to)
{
  if (from != to)
    horizontalHeader()->moveSection(from, to);
}

unsigned TKelGrid::ColumnOptions(int position) const
{
  return fOptions.value(Logical(position), kDefaultGridColumnOptions);
}

void TKelGrid::SetColumnOptions(int position, unsigned options)
{
  const int l = Logical(position);
  if (l < 0)
    return;
  fOptions.insert(l, options);
  ApplyOptions(l);
}

void TKelGrid::ApplyOptions(int logical)
{
  const unsigned o = fOptions.value(logical, kDefaultGridColumnOptions);
  QHeaderView* h = horizontalHeader();
  h->setSectionHidden(logical, !(o & GridColumnOption(gcoVisible)));
  // Fixed only stops the user from dragging the edge; resizeSection still works, so SetColumnWidth
  // and fitting apply to such a column as well.
  h->setSectionResizeMode(logical, (o & GridColumnOption(gcoSizable)) ? QHeaderView::Interactive : QHeaderView::Fixed);
}

bool TKelGrid::HasOwnWidth(int position) const { return fOwnWidth.contains(Logical(position)); }
int TKelGrid::ColumnWidth(int position) const { return horizontalHeader()->sectionSize(Logical(position)); }

void TKelGrid::SetColumnWidth(int position, int width)
{
  const int l = Logical(position);
  if (l < 0)
    return;
  fSizing = true;
  horizontalHeader()->resizeSection(l, width);
  fSizing = false;
  // Marked by hand, because fSizing has just kept the resize handler from doing it.
  fOwnWidth.insert(l);
}

// The width comes from the column's type and declared length, not from its data. With an average
// character of 7 pixels a numeric column gets 14 * 7 + 8 = 106; a text column of length 50 is held
// to 30 characters, 218 pixels, and one without a length counts as 12, 92 pixels.
int TKelGrid::DefaultColumnWidth(int position) const
{
  const int l = Logical(position);
  TKelTable* t = fModel->Table();
  int chars = 10;
  if (t && l >= 0 && l < fModel->GridColumnCount() && fModel->GridColumn(l).DataColumn >= 0) {
    const TKelColumn* c = t->Column(fModel->GridColumn(l).DataColumn);
    chars = c->IsNumeric() ? 14 : qBound(4, c->Length() > 0 ? c->Length() : 12, 30);
  }
  return fontMetrics().averageCharWidth() * chars + 8;
}

// Measures every line of each visible column without an own width, so the cost grows with lines
// times columns. The default width and the header's own need are the lower limits.
void TKelGrid::FitColumnsToContents()
{
  QHeaderView* h = horizontalHeader();
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  fSizing = true;
  for (int l = 0; l < h->count(); ++l) {
    if (h->isSectionHidden(l) || fOwnWidth.contains(l))
      continue;
    int width = qMax(DefaultColumnWidth(h->visualIndex(l)), h->sectionSizeHint(l));
    for (int r = 0; r < fModel->rowCount(); ++r) {
      const QModelIndex index = fModel->index(r, l);
      // The delegate's size hint goes through initStyleOption, so the check box is counted in the
      // check column. showGrid() counts as 0 or 1, adding 2 pixels when grid lines are drawn.
      width = qMax(width, itemDelegateForIndex(index)->sizeHint(option, index).width() + 2 * showGrid());
    }
    h->resizeSection(l, width);
  }
  fSizing = false;
}

void TKelGrid::ResetColumnWidth(int position)
{
  const int l = Logical(position);
  if (l < 0)
    return;
  fSizing = true;
  horizontalHeader()->resizeSection(l, DefaultColumnWidth(position));
  fSizing = false;
  // Forgetting the own width lets FitColumnsToContents size the column again.
  fOwnWidth.remove(l);
}

// Visible columns in screen order, separated by tabs, each line ending in CR LF, the last one too;
// with no header and no rows the text is empty. Without allRows it takes the selected lines, or
// the current line if none is selected.
QString TKelGrid::CopyText(bool withHeader, bool allRows) const
{
  QList<int> cols;
  for (int p = 0; p < ColumnCount(); ++p)
    if (!horizontalHeader()->isSectionHidden(Logical(p)))
      cols << Logical(p);
  QStringList lines;
  if (withHeader) {
    QStringList h;
    // Captions may contain line breaks; simplified() folds them into spaces so that the header
    // stays one line of text.
    for (int c : cols)
      h << fModel->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().simplified();
    lines << h.join(QLatin1Char('\t'));
  }
  QList<int> rows;
  if (allRows) {
    for (int r = 0; r < fModel->rowCount(); ++r)
      rows << r;
  } else if (selectionModel()) {
    for (const QModelIndex& i : selectionModel()->selectedRows())
      rows << i.row();
    if (rows.isEmpty() && currentIndex().isValid())
      rows << currentIndex().row();
    // The selection reports rows in the order of its ranges, not from top to bottom.
    std::sort(rows.begin(), rows.end());
  }
  for (int r : rows) {
    QStringList l;
    for (int c : cols)
      l << fModel->CellText(r, c);
    lines << l.join(QLatin1Char('\t'));
  }
  QString text = lines.join(QLatin1String("\r\n"));
  if (!lines.isEmpty())
    text += QLatin1String("\r\n");
  return text;
}

void TKelGrid::CopyToClipboard(bool withHeader, bool allRows) const
{
  QApplication::clipboard()->setText(CopyText(withHeader, allRows));
}

// ---- Row checks ----------------------------------------------------------------------

void TKelGrid::SetRowCheckBoxes(bool on)
{
  if (fCheckBoxes == on)
    return;
  // Switching the boxes off hides them but keeps the checks, so CheckedRows still returns them.
  fCheckBoxes = on;
  viewport()->update();
}

// The leftmost visible column by screen position, returned as a logical index so it can be
// compared with a model index. It is -1 when boxes are off or every column is hidden.
int TKelGrid::CheckColumn() const
{
  if (!fCheckBoxes)
    return -1;
  const QHeaderView* h = horizontalHeader();
  for (int p = 0; p < h->count(); ++p)
    if (!h->isSectionHidden(h->logicalIndex(p)))
      return h->logicalIndex(p);
  return -1;
}

// Sets changed to true but never back to false, so a caller can pass one flag through many rows
// and signal once. fCheckedCount moves with each real change and must stay equal to the number of
// set entries.
void TKelGrid::SetCheckedNoSignal(quint32 rowId, bool checked, bool& changed)
{
  if (IsChecked(rowId) == checked)
    return;
  if (checked) {
    TKelView* v = View();
    // Only rows the view lists can be checked; unchecking has no such test, because it must also
    // work for rows that have just left.
    if (!v || !v->Contains(rowId))
      return;
    // One byte per row id, grown on demand: checking id 7 in an empty array makes 8 entries.
    if (rowId >= fChecks.size())
      fChecks.resize(size_t(rowId) + 1, 0);
  }
  fChecks[rowId] = checked ? 1 : 0;
  fCheckedCount += checked ? 1 : -1;
  changed = true;
}

void TKelGrid::SetChecked(quint32 rowId, bool checked) { SetChecked(QVector<quint32>{rowId}, checked); }

void TKelGrid::SetChecked(const QVector<quint32>& rowIds, bool checked)
{
  bool changed = false;
  for (quint32 id : rowIds)
    SetCheckedNoSignal(id, checked, changed);
  if (!changed)
    return;
  viewport()->update();
  emit ChecksChanged();
}

// Covers the lines the view lists now; rows inserted later start unchecked.
void TKelGrid::CheckAll()
{
  TKelView* v = View();
  if (!v)
    return;
  bool changed = false;
  for (int i = 0, n = v->Count(); i < n; ++i)
    SetCheckedNoSignal(v->Row(i), true, changed);
  if (!changed)
    return;
  viewport()->update();
  emit ChecksChanged();
}

void TKelGrid::ClearChecks()
{
  if (fCheckedCount == 0)
    return;
  fChecks.clear();
  fCheckedCount = 0;
  viewport()->update();
  emit ChecksChanged();
}

QVector<quint32> TKelGrid::CheckedRows() const
{
  QVector<quint32> rows;
  TKelView* v = View();
  if (!v || fCheckedCount == 0)
    return rows;
  rows.reserve(fCheckedCount);
  // Returns the rows in the view's order and stops once as many as fCheckedCount are found,
  // without walking the remaining lines.
  for (int i = 0, n = v->Count(); i < n && rows.size() < fCheckedCount; ++i)
    if (IsChecked(v->Row(i)))
      rows << v->Row(i);
  return rows;
}

void TKelGrid::SetMultiSelect(bool on)
{
  setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

bool TKelGrid::MultiSelect() const { return selectionMode() == QAbstractItemView::ExtendedSelection; }

QVector<quint32> TKelGrid::SelectedRows() const
{
  QList<int> lines;
  if (selectionModel())
    for (const QModelIndex& i : selectionModel()->selectedRows())
      lines << i.row();
  // With nothing selected the current line stands in, as in CopyText.
  if (lines.isEmpty() && currentIndex().isValid())
    lines << currentIndex().row();
  std::sort(lines.begin(), lines.end());
  QVector<quint32> rows;
  for (int l : lines) {
    const quint32 id = fModel->RowIdAt(l);
    if (id != kInvalidRowId)
      rows << id;
  }
  return rows;
}

// The path for clicks and the space key. The lock and the fOnRowChecking veto apply here only;
// SetChecked called from code passes both by. True means the row ended in the wanted state.
bool TKelGrid::ToggleCheckByUser(int line)
{
  if (!fCheckBoxes || fChecksLocked)
    return false;
  const TKelRecord row = fModel->RecordAt(line);
  if (!row.IsValid())
    return false;
  const bool want = !IsChecked(row.RowId());
  if (fOnRowChecking && !fOnRowChecking(row, want))
    return false;
  SetChecked(row.RowId(), want);
  return IsChecked(row.RowId()) == want;
}

void TKelGrid::keyPressEvent(QKeyEvent* event)
{
  if (fCheckBoxes && event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier &&
      currentIndex().isValid()) {
    // The key is consumed even if the toggle is refused, so a locked grid does not fall back to
    // the table's own use of the space key.
    ToggleCheckByUser(currentIndex().row());
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void TKelGrid::OnViewEvent(const TKelViewEvent& e)
{
  // Checks are brought up to date before RowsChanged goes out, so its listeners do not see checks
  // of rows that have left.
  if (fCheckedCount > 0) {
    if (e.Kind == vekRowRemoved)
      SetChecked(e.RowId, false);
    else if (e.Kind == vekReset || e.Kind == vekState || e.Kind == vekBatchEnd)
      DropUnlistedChecks();
  }
  switch (e.Kind) {
  case vekBatchBegin:
    fInBatch = true;
    break;
  case vekBatchEnd:
    fInBatch = false;
    // However many lines came and went in the burst, RowsChanged is emitted once, or not at all if
    // only values changed. The flag is cleared before the signal, so events caused by a listener
    // are not lost.
    if (std::exchange(fBatchRowsChanged, false))
      emit RowsChanged();
    break;
  case vekReset:
  case vekState:
  case vekRowInserted:
  case vekRowRemoved:
    if (fInBatch)
      fBatchRowsChanged = true;
    else
      emit RowsChanged();
    break;
  default:
    break;
  }
}

void TKelGrid::DropUnlistedChecks()
{
  TKelView* v = View();
  QVector<quint32> gone;
  // Ids are collected first and cleared in one call, which gives one ChecksChanged for all. A
  // missing or unready view clears every check.
  for (quint32 id = 0; id < fChecks.size(); ++id)
    if (fChecks[id] && (!v || !v->IsReady() || !v->Contains(id)))
      gone << id;
  SetChecked(gone, false);
}

void ExpandFormToFitGrid(QWidget* form, TKelGrid* grid)
{
  if (!form || !grid)
    return;
  const QHeaderView* h = grid->horizontalHeader();
  int need = 2 * grid->frameWidth();
  for (int l = 0; l < h->count(); ++l)
    if (!h->isSectionHidden(l))
      need += h->sectionSize(l);
  if (!grid->verticalHeader()->isHidden())
    need += grid->verticalHeader()->width();
  // isVisibleTo also answers for a form not shown yet, where isVisible would be false.
  if (grid->verticalScrollBar()->isVisibleTo(grid))
    need += grid->verticalScrollBar()->width();
  const int extra = need - grid->width();
  if (extra <= 0)
    return;
  // A 500 wide form whose 400 wide grid needs 520 grows by 120 to 620, or to 600 on a screen with
  // 600 available. A form already wider than the screen would get a smaller width here; the test
  // below keeps it from shrinking.
  int width = form->width() + extra;
  if (const QScreen* screen = form->screen())
    width = qMin(width, screen->availableGeometry().width());
  if (width > form->width())
    form->resize(width, form->height());
}

// ---- TDefaultGridStyler ---------------------------------------------------------

TDefaultGridStyler::TDefaultGridStyler(TKelGrid* grid) : QObject(grid), fGrid(grid)
{
  setObjectName(QStringLiteral("DefaultGridStyler"));
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->SetMultiSelect(false);
  grid->setAlternatingRowColors(true);
  grid->verticalHeader()->hide();
  grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
  grid->setWordWrap(false);
}

// Settings are made in the constructor only, so a second call returns the existing styler and
// leaves alone whatever was changed on the grid since.
TDefaultGridStyler* TDefaultGridStyler::Apply(TKelGrid* grid)
{
  if (!grid)
    return nullptr;
  if (auto* s = grid->findChild<TDefaultGridStyler*>(QStringLiteral("DefaultGridStyler"), Qt::FindDirectChildrenOnly))
    return s;
  return new TDefaultGridStyler(grid);
}
