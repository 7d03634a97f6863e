#include "qwKelGrid.h"

#include "qwVariant.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QStyleOptionViewItem>

TColor SelectColor(TColor current, TColor alternative, bool inPlainState)
{
  return inPlainState ? alternative : current;
}

// ---- TKelRowFlags --------------------------------------------------------------

TKelRowFlags::TKelRowFlags(TKelTable* table) : QObject(table)
{
  setObjectName(QStringLiteral("RowFlags"));
  // Only deletes concern the flags: the table's updates pass them by.
  table->AddRowObserver(
      [this](TKelTable&, TKelRecord& r, int reason, int, unsigned) {
        if (reason == urDelete)
          fFlags.remove(r.RowId());
      },
      TKelTable::RowCallsOf(urDelete));
}

TKelRowFlags* TKelRowFlags::Of(TKelTable* table)
{
  if (!table)
    return nullptr;
  if (auto* f = table->findChild<TKelRowFlags*>(QStringLiteral("RowFlags"), Qt::FindDirectChildrenOnly))
    return f;
  return new TKelRowFlags(table);
}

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
  if (flag)
    f->fFlags.insert(row.RowId(), flag);
  else
    f->fFlags.remove(row.RowId());
}

// ---- TKelGrid ------------------------------------------------------------------

TKelGrid::TKelGrid(QWidget* parent) : QTableView(parent), fModel(new TKelGridModel(this))
{
  setModel(fModel);
  setItemDelegate(new TKelGridDelegate(this));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSortingEnabled(false);
  horizontalHeader()->setSectionsMovable(true);
  horizontalHeader()->setDefaultAlignment(Qt::Alignment(Qt::AlignCenter) | Qt::Alignment(int(Qt::TextWordWrap)));
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int logical, int, int) {
    if (!fSizing)
      fOwnWidth.insert(logical);
  });
}

TKelGrid::~TKelGrid() = default;

void TKelGrid::SetView(TKelView* view)
{
  fOptions.clear();
  fOwnWidth.clear();
  fModel->SetView(view);
  QHeaderView* h = horizontalHeader();
  fSizing = true;
  for (int i = 0; i < h->count(); ++i) {
    h->moveSection(h->visualIndex(i), i);
    ApplyOptions(i);
    h->resizeSection(i, DefaultColumnWidth(h->visualIndex(i)));
  }
  fSizing = false;
}

void TKelGrid::SetOnRenderCell(TRenderCellEvent handler)
{
  fOnRenderCell = std::move(handler);
  if (!fOnRenderCell) {
    fModel->SetOnFormat({});
    return;
  }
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
  return t && c.DataColumn >= 0 ? t->Column(c.DataColumn)->Name() : c.FieldName;
}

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
  fOwnWidth.insert(l);
}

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
  fOwnWidth.remove(l);
}

QString TKelGrid::CopyText(bool withHeader, bool allRows) const
{
  QList<int> cols;
  for (int p = 0; p < ColumnCount(); ++p)
    if (!horizontalHeader()->isSectionHidden(Logical(p)))
      cols << Logical(p);
  QStringList lines;
  if (withHeader) {
    QStringList h;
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
