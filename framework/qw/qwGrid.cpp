#include "qwGrid.h"

#include "qwDataCells_p.h"
#include "qwVariant_p.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBrush>
#include <QElapsedTimer>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QTextLayout>
#include <QTimer>
#include <QWidget>
#include <QtDebug>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace {

// A flush skipped while the store is frozen is tried again after this long.
constexpr int kFlushRetryMs = 50;

quint64 gCacheGeneration = 1;
quint64 gCellTextsGeneration = 1;

using Internal::KelAssigned;  // a kept text is made (not an invalid variant)

// The marks of a kept handler answer (Styled): one with no colour in either
// role is marked apart, so that the colour roles answer it without reading it.
constexpr unsigned char kStyleColoured = 1, kStyleUncoloured = 2;

inline bool Uncoloured(TColor c) { return c == clDefault || c == clNone; }

inline unsigned char StyleMark(const TKelCellStyle& s)
{
  return Uncoloured(s.Background) && Uncoloured(s.Foreground) ? kStyleUncoloured : kStyleColoured;
}

// What KeptStyle (which serves the colour roles only) hands out for an answer
// marked uncoloured.
const TKelCellStyle kUncolouredStyle;

// The variants data() hands out for every painted cell are built inline:
// Qt's copy constructor and QVariant(int) are calls into the library, the
// copy one through the type's interface. The header words are the ones the
// library's own constructors write, so the variants are the same bits.
static_assert(QVariant::Private::CanUseInternalSpace<QString> && QVariant::Private::CanUseInternalSpace<int>,
              "texts and numbers are held in the variant itself");

inline QVariant IntVariant(int i)
{
  QVariant r;
  std::memcpy(&r.data_ptr().data.data, &i, sizeof i);
  Internal::KelSetHead(r, Internal::kKelHeads.Int);
  return r;
}

inline QVariant TextVariant(QString&& s)
{
  QVariant r;
  new (&r.data_ptr().data.data) QString(std::move(s));
  Internal::KelSetHead(r, Internal::kKelHeads.String);
  return r;
}

// A copy of a kept text (a QString in place), sharing the string as Qt's copy does.
inline QVariant TextCopy(const QVariant& text)
{
  QVariant r;
  new (&r.data_ptr().data.data) QString(*reinterpret_cast<const QString*>(&text.data_ptr().data.data));
  Internal::KelSetHead(r, Internal::KelHead(text));
  return r;
}

// A copy of a kept colour (a QColor in place, nothing shared or to release): its bytes. A brush would be
// shared, and each role of each painted cell would take and drop a reference (two atomic operations).
static_assert(QVariant::Private::CanUseInternalSpace<QColor> && std::is_trivially_copyable_v<QColor> &&
                  std::is_trivially_destructible_v<QColor>,
              "colours are held in the variant itself as plain bytes");

inline QVariant ColorCopy(const QVariant& color)
{
  QVariant r;
  std::memcpy(static_cast<void*>(&r), static_cast<const void*>(&color), sizeof(QVariant));
  return r;
}

// The model whose colour roles TKelGridDelegate reads itself while the base class makes the rest of a cell's
// style option (models live on the UI thread).
const TKelGridModel* gColorsAside = nullptr;

class TColorsAside
{
public:
  explicit TColorsAside(const TKelGridModel* model) : fPrevious(gColorsAside) { gColorsAside = model; }
  ~TColorsAside() { gColorsAside = fPrevious; }
  TColorsAside(const TColorsAside&) = delete;
  TColorsAside& operator=(const TColorsAside&) = delete;

private:
  const TKelGridModel* fPrevious;
};

// The brush of a colour role's value (a QColor, or a QBrush as the glow hands out), one kept per colour.
QBrush BrushOfRole(const QVariant& v)
{
  if (v.typeId() == QMetaType::QBrush)
    return *static_cast<const QBrush*>(v.constData());
  if (v.typeId() != QMetaType::QColor)
    return QBrush();
  struct TKept
  {
    QColor Color;
    QBrush Brush;
  };
  static TKept kept[kGridBrushCacheSize];
  static int next = 0;
  const QColor& c = *static_cast<const QColor*>(v.constData());
  for (const TKept& k : kept)
    if (k.Brush.style() != Qt::NoBrush && k.Color == c)
      return k.Brush;
  TKept& k = kept[next];
  next = (next + 1) % kGridBrushCacheSize;
  k.Color = c;
  k.Brush = QBrush(c);
  return k.Brush;
}

// Holds back a window's repaint that comes within a frame of its last one until the frame has passed: what
// changed meanwhile is painted together. A window idle for a frame paints at once.
class TFramePacer : public QObject
{
public:
  static void Install()
  {
    static QPointer<TFramePacer> pacer;
    if (!pacer && qApp) {
      pacer = new TFramePacer(qApp);
      qApp->installEventFilter(pacer);
    }
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (event->type() != QEvent::UpdateRequest || !watched->isWidgetType() ||
        !static_cast<QWidget*>(watched)->isWindow())
      return false;
    auto* window = static_cast<QWidget*>(watched);
    auto it = fWindows.find(window);
    if (it == fWindows.end()) {
      connect(window, &QObject::destroyed, this, [this, window] { fWindows.remove(window); });
      fWindows[window].Last.start();
      return false;
    }
    TWindow& w = *it;
    if (w.Held) {
      if (!w.Replay)
        return true;  // already held: the replay paints it
      w.Held = w.Replay = false;
      w.Last.start();
      return false;
    }
    const qint64 since = w.Last.elapsed();
    if (since >= kGridFrameMs) {
      w.Last.start();
      return false;
    }
    w.Held = true;
    QTimer::singleShot(int(kGridFrameMs - since), this, [this, p = QPointer<QWidget>(window)] {
      if (!p)
        return;
      const auto held = fWindows.find(p.data());
      if (held == fWindows.end())
        return;
      held->Replay = true;
      QCoreApplication::postEvent(p, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    });
    return true;
  }

private:
  using QObject::QObject;
  struct TWindow
  {
    QElapsedTimer Last;  // the last repaint let through
    bool Held = false;   // a repaint held back, its replay due
    bool Replay = false;
  };
  QHash<QWidget*, TWindow> fWindows;
};

// The slot of a kept line's row: the one the line last found while it is still the row's, else the one found
// (then kept by the line).
template <class Line, class Find> auto& KeptSlot(const Line& line, Find find)
{
  if (auto* kept = line.Kept; kept && kept->RowId == line.RowId)
    return *kept;
  auto& slot = find();
  const_cast<Line&>(line).Kept = &slot;
  return slot;
}

bool IsStructural(const TKelViewEvent& e)
{
  return e.Kind == vekRowInserted || e.Kind == vekRowRemoved || (e.Kind == vekRowChanged && e.OldIndex != e.Index);
}

}  // namespace

// ---- TKelCellTexts

TKelCellTexts::TKelCellTexts(TKelTable* table) : QObject(table) { setObjectName(QStringLiteral("CellTexts")); }

TKelCellTexts* TKelCellTexts::Find(const TKelTable* table)
{
  return table ? table->findChild<TKelCellTexts*>(QStringLiteral("CellTexts"), Qt::FindDirectChildrenOnly) : nullptr;
}

bool TKelCellTexts::Put(TKelColumn* column, QHash<int, TTextFunc> TKelCellTexts::*map, TTextFunc func)
{
  TKelTable* table = column ? column->Table() : nullptr;
  if (!table)
    return false;
  TKelCellTexts* texts = Find(table);
  if (!texts) {
    if (!func)
      return false;
    texts = new TKelCellTexts(table);
  }
  if (func)
    (texts->*map).insert(column->Index(), std::move(func));
  else
    (texts->*map).remove(column->Index());
  return true;
}

void TKelCellTexts::Set(TKelColumn* column, TTextFunc func)
{
  if (!Put(column, &TKelCellTexts::fTexts, std::move(func)))
    return;
  ++gCellTextsGeneration;
  TKelGridModel::InvalidateAllCaches();
}

const TKelCellTexts::TTextFunc* TKelCellTexts::Of(int column) const
{
  auto it = fTexts.constFind(column);
  return it == fTexts.constEnd() ? nullptr : &it.value();
}

void TKelCellTexts::SetHint(TKelColumn* column, TTextFunc func)
{
  Put(column, &TKelCellTexts::fHints, std::move(func));
}

const TKelCellTexts::TTextFunc* TKelCellTexts::HintOf(int column) const
{
  auto it = fHints.constFind(column);
  return it == fHints.constEnd() ? nullptr : &it.value();
}

quint64 TKelCellTexts::Generation() { return gCellTextsGeneration; }

// ---------------------------------------------------------------- model

TKelGridModel::TKelGridModel(QObject* parent)
    : QAbstractTableModel(parent), fLink(this), fPalette(QGuiApplication::palette())
{
  TFramePacer::Install();
  fFlushTimer.setSingleShot(true);
  fFlushTimer.setInterval(0);
  connect(&fFlushTimer, &QTimer::timeout, this, [this] {
    fFlushArmed = false;
    FlushChanges();
  });
  fPassTimer.setSingleShot(true);
  fPassTimer.setInterval(0);
  connect(&fPassTimer, &QTimer::timeout, this, &TKelGridModel::BeginPaintPass);
  // Sized once: data() reads a line without asking.
  fLines.resize(kGridPaintCacheLines);
}

TKelGridModel::TKelGridModel(TKelView* view, const QStringList& fields, const QStringList& hiddenFields,
                             QObject* parent)
    : TKelGridModel(parent)
{
  fFields = fields;
  fHiddenFields = hiddenFields;
  SetView(view);
}

TKelGridModel::~TKelGridModel() { Detach(); }

void TKelGridModel::SetView(TKelView* view)
{
  beginResetModel();
  Detach();
  fView = view;
  fTable = view ? view->Table() : nullptr;
  fCellTextsGeneration = 0;
  BuildColumns();
  Attach();
  fCount = fView && fView->Table() ? fView->Count() : 0;
  endResetModel();
}

void TKelGridModel::SetFields(const QStringList& fields, const QStringList& hiddenFields)
{
  beginResetModel();
  fFields = fields;
  fHiddenFields = hiddenFields;
  BuildColumns();
  ClearDirty();
  fFrozenCols.clear();
  endResetModel();
}

void TKelGridModel::BuildColumns()
{
  fColumns.clear();
  fColumnCount = 0;
  fDataColumns.clear();
  fLookupColumn.clear();
  fNumericColumn.clear();
  InvalidateCache();
  if (!fTable)
    return;
  auto add = [&](const QString& name, bool visible) {
    const TKelColumn* c = fTable->FindColumn(name.trimmed());
    if (!c || c->Hidden())
      return;
    for (const TKelGridColumn& g : fColumns)
      if (g.DataColumn == c->Index())
        return;
    TKelGridColumn g;
    g.FieldName = name.trimmed();
    g.DataColumn = c->Index();
    g.Visible = visible;
    fColumns.push_back(g);
  };
  auto hidden = [&](const QString& name) {
    for (const QString& h : fHiddenFields)
      if (h.trimmed().compare(name, Qt::CaseInsensitive) == 0)
        return true;
    return false;
  };
  if (fFields.isEmpty()) {
    for (int i = 0; i < fTable->ColumnCount(); ++i)
      if (fTable->Column(i)->Visible())
        add(fTable->Column(i)->Name(), !hidden(fTable->Column(i)->Name()));
  } else {
    for (const QString& f : fFields)
      add(f, !hidden(f.trimmed()));
  }
  for (const QString& h : fHiddenFields)
    add(h, false);
  for (const TKelGridColumn& g : fColumns)
    if (std::find(fDataColumns.begin(), fDataColumns.end(), g.DataColumn) == fDataColumns.end())
      fDataColumns.push_back(g.DataColumn);
  fLookupColumn.clear();
  fNumericColumn.clear();
  for (const TKelGridColumn& g : fColumns) {
    fLookupColumn.push_back(fTable->Column(g.DataColumn)->IsLookupField() ? 1 : 0);
    fNumericColumn.push_back(fTable->Column(g.DataColumn)->IsNumeric() ? 1 : 0);
  }
  fColumnCount = int(fColumns.size());
  InvalidateCache();
}

void TKelGridModel::Attach()
{
  if (fView) {
    fLink.SetView(fView);
    connect(fView, &QObject::destroyed, this, [this]() {
      beginResetModel();
      Unhook();
      fView = nullptr;
      fCount = 0;
      endResetModel();
    });
  }
  // An update is the model's at moment 1 only (its cells are known once the
  // change is in the view); inserts and deletes end the kept lines at every moment.
  if (fTable)
    fObserver = fTable->AddRowObserver([this](TKelTable&, TKelRecord& r, int reason, int moment,
                                              unsigned flags) { OnRowChanged(r, reason, moment, flags); },
                                       TKelTable::RowCallsOf(urInsert) | TKelTable::RowCallsOf(urDelete) |
                                           TKelTable::RowCall(urUpdate, umAfter));
}

void TKelGridModel::Unhook()
{
  fLink.Unlink();
  if (fTable && fObserver)
    fTable->RemoveRowObserver(fObserver);
  fObserver = 0;
  fPending = TPending();
  fInBatch = false;
  fBatch.clear();
  ClearDirty();
  fFrozenCols.clear();
  fAwaiting.clear();
}

void TKelGridModel::Detach()
{
  if (fView)
    disconnect(fView, &QObject::destroyed, this, nullptr);
  Unhook();
  StopFlushTimer();
}

bool TKelGridModel::StoreFrozen() const { return fTable && fTable->Store() && fTable->Store()->IsFrozen(); }

int TKelGridModel::ColumnOfField(const QString& field) const
{
  for (size_t i = 0; i < fColumns.size(); ++i)
    if (fColumns[i].FieldName.compare(field, Qt::CaseInsensitive) == 0)
      return int(i);
  if (fTable)
    if (const TKelColumn* c = fTable->FindColumn(field))
      for (size_t i = 0; i < fColumns.size(); ++i)
        if (fColumns[i].DataColumn == c->Index())
          return int(i);
  return -1;
}

// ---- lines

quint32 TKelGridModel::RowIdAt(int row) const
{
  if (row < 0 || row >= fCount)
    return kInvalidRowId;
  if (fOrder)
    return size_t(row) < fOrder->size() ? (*fOrder)[size_t(row)] : kInvalidRowId;
  if (!fView || !fView->Table())
    return kInvalidRowId;
  // While one event is being told Qt still sees the lines before it.
  const int p = fPending.Index;
  switch (fPending.Kind) {
  case pkNone:
    return fView->Row(row);
  case pkInsert:
    return fView->Row(row < p ? row : row + 1);
  case pkRemove:
    return row < p ? fView->Row(row) : row == p ? fPending.RowId : fView->Row(row - 1);
  case pkMove: {
    const int o = fPending.OldIndex;
    if (row == o)
      return fPending.RowId;
    const int j = row < o ? row : row - 1;  // among the lines without the moved one
    return fView->Row(j < p ? j : j + 1);
  }
  }
  return kInvalidRowId;
}

TKelRowHandle TKelGridModel::HandleAt(int row) const
{
  const quint32 id = RowIdAt(row);
  if (id == kInvalidRowId || !fTable)
    return TKelRowHandle();
  return fTable->Handle(id);
}

TKelRecord TKelGridModel::RecordAt(int row) const
{
  const quint32 id = RowIdAt(row);
  if (id == kInvalidRowId || !fTable || !fTable->IsAlive(id))
    return TKelRecord();
  return fTable->Record(id);
}

int TKelGridModel::RowOf(quint32 rowId) const
{
  if (rowId == kInvalidRowId || !fView || !fView->Table())
    return -1;
  if (fOrder || fPending.Kind != pkNone || fInBatch || StoreFrozen()) {
    for (int i = 0; i < fCount; ++i)
      if (RowIdAt(i) == rowId)
        return i;
    return -1;
  }
  const int i = fView->IndexOf(rowId);
  return i < fCount ? i : -1;
}

int TKelGridModel::RowOf(const TKelRowHandle& handle) const
{
  if (!handle.IsValid() || handle.Table != fTable)
    return -1;
  return RowOf(handle.RowId);
}

// ---- view events

void TKelGridModel::TLink::HandleEvent(TKelView*, const TKelViewEvent& e)
{
  // An update outside a burst, the event of every streamed change, goes
  // straight to its handler.
  if (e.Kind == vekRowChanged && !fModel->fInBatch)
    fModel->ApplyChange(e);
  else
    fModel->OnViewEvent(e);
}

void TKelGridModel::OnViewEvent(const TKelViewEvent& e)
{
  switch (e.Kind) {
  case vekBatchBegin:
    fInBatch = true;
    BumpLayout();
    fBatch.clear();
    return;
  case vekBatchEnd:
    fInBatch = false;
    ApplyBatch();
    return;
  case vekBeforeReset:
    fInBatch = false;
    fBatch.clear();
    return;
  case vekReset:
    ResetFromView();
    return;
  case vekState:
    if (!fView || !fView->Table()) {
      // The table is going away: its observers go with it.
      fObserver = 0;
      fTable = nullptr;
      fCellTexts = nullptr;
      fCellTextsGeneration = 0;
    }
    ResetFromView();
    return;
  default:
    break;
  }
  if (fInBatch) {
    fBatch.push_back(e);
    return;
  }
  if (e.Kind == vekRowInserted)
    ApplyInsert(e);
  else if (e.Kind == vekRowRemoved)
    ApplyRemove(e);
  else if (e.Kind == vekRowChanged)
    ApplyChange(e);
}

void TKelGridModel::ResetFromView()
{
  // The view has already changed, so nothing of the old lines is readable;
  // a reset is told as a whole.
  beginResetModel();
  InvalidateCache();
  fCount = fView && fView->Table() ? fView->Count() : 0;
  fPending = TPending();
  fOrder = nullptr;
  ClearDirty();
  fFrozenCols.clear();
  fAwaiting.clear();
  endResetModel();
}

void TKelGridModel::ApplyInsert(const TKelViewEvent& e)
{
  if (e.Index < 0 || e.Index > fCount) {
    ResetFromView();
    return;
  }
  InvalidateRow(e.RowId);
  BumpLayout();
  fPending = TPending{pkInsert, e.Index, -1, e.RowId};
  beginInsertRows(QModelIndex(), e.Index, e.Index);
  ++fCount;
  fPending = TPending();
  endInsertRows();
}

void TKelGridModel::ApplyRemove(const TKelViewEvent& e)
{
  if (e.Index < 0 || e.Index >= fCount) {
    ResetFromView();
    return;
  }
  RemoveDirty(e.RowId);
  BumpLayout();
  fPending = TPending{pkRemove, e.Index, e.Index, e.RowId};
  beginRemoveRows(QModelIndex(), e.Index, e.Index);
  --fCount;
  fPending = TPending();
  endRemoveRows();
}

inline void TKelGridModel::ApplyChange(const TKelViewEvent& e)
{
  if (e.Index < 0 || e.Index >= fCount || e.OldIndex < 0 || e.OldIndex >= fCount) {
    ResetFromView();
    return;
  }
  ++fSerial;
  if (e.OldIndex != e.Index) {
    BumpLayout();
    fPending = TPending{pkMove, e.Index, e.OldIndex, e.RowId};
    const int dest = e.Index > e.OldIndex ? e.Index + 1 : e.Index;
    const bool moving = beginMoveRows(QModelIndex(), e.OldIndex, e.OldIndex, QModelIndex(), dest);
    fPending = TPending();
    if (moving)
      endMoveRows();
  }
  // Which cells changed is known once the change is complete (moment 1).
  fAwaiting.push_back(e.RowId);
}

inline void TKelGridModel::OnRowChanged(TKelRecord& record, int reason, int moment, unsigned flags)
{
  // A handler may read any row of the table: no style of one that may read
  // anything outlives a change.
  ++fPaintPass;
  // Lines are not kept while the store is frozen (the view's events come at
  // the unlock) nor past an insert or delete.
  if (reason != urUpdate) {
    ++fLayout;
    return;
  }
  if (moment != umAfter)
    return;
  // The table telling is alive: no need to go through the guarded pointer.
  const TKelTable* table = record.Table();
  const bool frozen = table && table->Store() && table->Store()->IsFrozen();
  if (frozen)
    ++fLayout;
  if (!(flags & ufValuesChanged))
    return;
  const quint32 id = record.RowId();
  InvalidateChangedTexts(record);
  // The view's event of this change is the last one noted, unless an
  // observer changed other rows in between.
  bool awaited = !fAwaiting.empty() && fAwaiting.back() == id;
  if (awaited) {
    fAwaiting.pop_back();
  } else {
    const auto it = std::find(fAwaiting.begin(), fAwaiting.end(), id);
    awaited = it != fAwaiting.end();
    if (awaited)
      fAwaiting.erase(it);
    else if (!frozen || !fView || !fView->Contains(id))
      return;
  }
  const TColRange cols = ChangedColumns(record);
  if (cols.Lo < 0)
    return;
  if (awaited) {
    MarkDirty(id, cols);
    return;
  }
  // Frozen: the view's event comes at the unlock; keep what changed till then.
  auto f = fFrozenCols.find(id);
  if (f == fFrozenCols.end())
    fFrozenCols.insert(id, cols);
  else
    *f = TColRange{std::min(f->Lo, cols.Lo), std::max(f->Hi, cols.Hi)};
}

inline TKelGridModel::TColRange TKelGridModel::ChangedColumns(const TKelRecord& record) const
{
  if (fColumns.empty())
    return {-1, -1};
  // A handler may colour, word or mark any cell from any column of the row.
  if (fOnFormat || fOnGetText || CellTexts() || !fImages.isEmpty())
    return FullRow();
  int lo = -1, hi = -1;
  for (size_t i = 0; i < fColumns.size(); ++i) {
    const int dc = fColumns[i].DataColumn;
    if (!VarEqual(record.OldValue(dc), record.Value(dc))) {
      if (lo < 0)
        lo = int(i);
      hi = int(i);
    }
  }
  return {lo, hi};
}

void TKelGridModel::MarkDirty(quint32 rowId, TColRange cols)
{
  ++fSerial;
  if (!fCoalesce && !fCollect && !fInBatch && !fOrder && !StoreFrozen()) {
    const int row = RowOf(rowId);
    if (row >= 0) {
      QList<int> roles{Qt::DisplayRole, grRawValueRole, grSortKeyRole};
      if (fOnFormat)
        roles << Qt::BackgroundRole << Qt::ForegroundRole;
      if (!fImages.isEmpty())
        roles << Qt::DecorationRole;
      emit dataChanged(index(row, cols.Lo), index(row, cols.Hi), roles);
    }
    return;
  }
  if (fDirtyAll) {
    fDirtyAllCols = TColRange{std::min(fDirtyAllCols.Lo, cols.Lo), std::max(fDirtyAllCols.Hi, cols.Hi)};
  } else {
    for (unsigned s = DirtySlotOf(rowId);; s = (s + 1) & (kDirtySlots - 1)) {
      if (!fDirtySlot[s]) {
        fDirty.push_back({rowId, cols});
        fDirtySlot[s] = static_cast<unsigned char>(fDirty.size());
        break;
      }
      TDirtyRow& d = fDirty[fDirtySlot[s] - 1u];
      if (d.RowId == rowId) {
        d.Cols = TColRange{std::min(d.Cols.Lo, cols.Lo), std::max(d.Cols.Hi, cols.Hi)};
        break;
      }
    }
    if (int(fDirty.size()) > kGridFlushMergeLimit) {
      TColRange all = cols;
      for (const TDirtyRow& d : fDirty)
        all = TColRange{std::min(all.Lo, d.Cols.Lo), std::max(all.Hi, d.Cols.Hi)};
      ClearDirty();
      fDirtyAll = true;
      fDirtyAllCols = all;
    }
  }
  if (!fCollect && !fFlushArmed) {
    fFlushArmed = true;
    fFlushTimer.start(0);
  }
}

void TKelGridModel::RemoveDirty(quint32 rowId)
{
  const auto it = std::find_if(fDirty.begin(), fDirty.end(), [&](const TDirtyRow& d) { return d.RowId == rowId; });
  if (it == fDirty.end())
    return;
  fDirty.erase(it);
  // Rare (a changed row leaving the view before the flush): the table is made again.
  std::fill(std::begin(fDirtySlot), std::end(fDirtySlot), 0);
  for (size_t i = 0; i < fDirty.size(); ++i) {
    unsigned s = DirtySlotOf(fDirty[i].RowId);
    while (fDirtySlot[s])
      s = (s + 1) & (kDirtySlots - 1);
    fDirtySlot[s] = static_cast<unsigned char>(i + 1);
  }
}

void TKelGridModel::ClearDirty()
{
  if (!fDirty.empty()) {
    fDirty.clear();
    std::fill(std::begin(fDirtySlot), std::end(fDirtySlot), 0);
  }
  fDirtyAll = false;
  fDirtyAllCols = TColRange{0, -1};
}

void TKelGridModel::FlushChanges()
{
  if (!HasPendingChanges())
    return;
  if (fInBatch || fOrder || fPending.Kind != pkNone)
    return;
  if (StoreFrozen()) {
    fFlushArmed = true;
    fFlushTimer.start(kFlushRetryMs);
    return;
  }
  if (fDirtyAll) {
    // Finding the lines of many rows costs more than repainting all of them.
    const TColRange cols = fDirtyAllCols;
    ClearDirty();
    StopFlushTimer();
    std::vector<std::pair<int, TColRange>> all;
    if (fCount > 0) {
      all.emplace_back(0, cols);
      all.emplace_back(fCount - 1, cols);
    }
    EmitRanges(all, true);
    return;
  }
  std::vector<std::pair<int, TColRange>> rows;
  rows.reserve(fDirty.size());
  for (const TDirtyRow& d : fDirty) {
    const int row = RowOf(d.RowId);
    if (row >= 0)
      rows.emplace_back(row, d.Cols);
  }
  ClearDirty();
  StopFlushTimer();
  EmitRanges(rows);
}

void TKelGridModel::EmitRanges(std::vector<std::pair<int, TColRange>>& rows, bool span)
{
  if (rows.empty() || fColumns.empty())
    return;
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QList<int> roles{Qt::DisplayRole, grRawValueRole, grSortKeyRole};
  if (fOnFormat)
    roles << Qt::BackgroundRole << Qt::ForegroundRole;
  if (!fImages.isEmpty())
    roles << Qt::DecorationRole;
  size_t i = 0;
  while (i < rows.size()) {
    const int first = rows[i].first;
    int last = first;
    TColRange cols = rows[i].second;
    size_t j = i + 1;
    while (j < rows.size() && (span || rows[j].first <= last + 1)) {
      last = rows[j].first;
      cols.Lo = std::min(cols.Lo, rows[j].second.Lo);
      cols.Hi = std::max(cols.Hi, rows[j].second.Hi);
      ++j;
    }
    emit dataChanged(index(first, cols.Lo), index(last, cols.Hi), roles);
    i = j;
  }
}

// ---- bursts

void TKelGridModel::ApplyToOrder(std::vector<quint32>& order, const TKelViewEvent& e) const
{
  if (e.Kind == vekRowInserted)
    order.insert(order.begin() + e.Index, e.RowId);
  else if (e.Kind == vekRowRemoved)
    order.erase(order.begin() + e.Index);
  else if (e.Kind == vekRowChanged && e.OldIndex != e.Index) {
    order.erase(order.begin() + e.OldIndex);
    order.insert(order.begin() + e.Index, e.RowId);
  }
}

bool TKelGridModel::BuildOldOrder(const std::vector<TKelViewEvent>& batch, std::vector<quint32>& order) const
{
  // The view already holds the result; undo the burst to get what Qt has seen.
  const int n = fView->Count();
  order.resize(size_t(n));
  for (int i = 0; i < n; ++i)
    order[size_t(i)] = fView->Row(i);
  for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
    const TKelViewEvent& e = *it;
    const int size = int(order.size());
    if (e.Kind == vekRowInserted) {
      if (e.Index < 0 || e.Index >= size || order[size_t(e.Index)] != e.RowId)
        return false;
      order.erase(order.begin() + e.Index);
    } else if (e.Kind == vekRowRemoved) {
      if (e.Index < 0 || e.Index > size)
        return false;
      order.insert(order.begin() + e.Index, e.RowId);
    } else if (e.Kind == vekRowChanged && e.OldIndex != e.Index) {
      if (e.Index < 0 || e.Index >= size || order[size_t(e.Index)] != e.RowId || e.OldIndex < 0 || e.OldIndex >= size)
        return false;
      order.erase(order.begin() + e.Index);
      order.insert(order.begin() + e.OldIndex, e.RowId);
    }
  }
  return true;
}

void TKelGridModel::ApplyBatch()
{
  std::vector<TKelViewEvent> batch;
  batch.swap(fBatch);
  BumpLayout();
  // Merge structural events into contiguous ranges.
  std::vector<TGroup> groups;
  for (size_t i = 0; i < batch.size(); ++i) {
    const TKelViewEvent& e = batch[i];
    if (!IsStructural(e))
      continue;
    TGroup* g = groups.empty() ? nullptr : &groups.back();
    if (e.Kind == vekRowInserted && g && g->Kind == vekRowInserted && e.Index >= g->First && e.Index <= g->Last + 1) {
      ++g->Last;
      g->End = i + 1;
    } else if (e.Kind == vekRowRemoved && g && g->Kind == vekRowRemoved && e.Index == g->First) {
      ++g->Last;
      g->End = i + 1;
    } else if (e.Kind == vekRowRemoved && g && g->Kind == vekRowRemoved && e.Index == g->First - 1) {
      --g->First;
      g->End = i + 1;
    } else {
      groups.push_back(TGroup{e.Kind, e.Index, e.Index, i, i + 1});
    }
  }
  bool reset = int(groups.size()) > kGridBurstReplayLimit;
  std::vector<quint32> order;
  if (!reset && !groups.empty())
    reset = !BuildOldOrder(batch, order) || int(order.size()) != fCount;
  if (reset) {
    ResetFromView();
    return;
  }
  if (!groups.empty()) {
    fOrder = &order;
    // The lines of a merged insert or remove, between its begin and end.
    auto applyGroup = [&](const TGroup& g) {
      for (size_t i = g.Begin; i < g.End; ++i)
        if (IsStructural(batch[i]))
          ApplyToOrder(order, batch[i]);
      fCount = int(order.size());
    };
    for (const TGroup& g : groups) {
      if (g.Kind == vekRowInserted) {
        beginInsertRows(QModelIndex(), g.First, g.Last);
        applyGroup(g);
        endInsertRows();
      } else if (g.Kind == vekRowRemoved) {
        beginRemoveRows(QModelIndex(), g.First, g.Last);
        applyGroup(g);
        endRemoveRows();
      } else {
        const TKelViewEvent& e = batch[g.Begin];
        const int dest = e.Index > e.OldIndex ? e.Index + 1 : e.Index;
        const bool moving = beginMoveRows(QModelIndex(), e.OldIndex, e.OldIndex, QModelIndex(), dest);
        ApplyToOrder(order, e);
        if (moving)
          endMoveRows();
      }
    }
    fOrder = nullptr;
    BumpLayout();
    if (!fView || !fView->Table() || int(order.size()) != fView->Count()) {
      ResetFromView();
      return;
    }
  }
  fCollect = true;
  for (const TKelViewEvent& e : batch)
    if (e.Kind == vekRowChanged) {
      const auto f = fFrozenCols.constFind(e.RowId);
      if (f != fFrozenCols.cend())
        MarkDirty(e.RowId, *f);
    } else if (e.Kind == vekRowRemoved) {
      RemoveDirty(e.RowId);
    }
  fCollect = false;
  fFrozenCols.clear();
  // The burst is told once, now.
  FlushChanges();
}

// ---- colours and texts

void TKelGridModel::SetStyles(const TColorItems& styles)
{
  fStyles = styles;
  ++fSerial;
  ++fStyleGeneration;
  if (fCount > 0 && !fColumns.empty())
    emit dataChanged(index(0, 0), index(fCount - 1, int(fColumns.size()) - 1),
                     {Qt::BackgroundRole, Qt::ForegroundRole});
}

void TKelGridModel::SetOnFormat(TFormatHandler handler, TFormatScope scope)
{
  fOnFormat = std::move(handler);
  fFormatScope = scope;
  ++fSerial;
  ++fStyleGeneration;
}

void TKelGridModel::SetOnGetText(TTextHandler handler)
{
  fOnGetText = std::move(handler);
  InvalidateCache();
}

void TKelGridModel::SetColumnImages(int dataColumn, TImageFunc images)
{
  if (images)
    fImages.insert(dataColumn, std::move(images));
  else
    fImages.remove(dataColumn);
  for (int c = 0; c < fColumnCount; ++c)
    if (fColumns[size_t(c)].DataColumn == dataColumn && fCount > 0)
      emit dataChanged(index(0, c), index(fCount - 1, c), {Qt::DecorationRole});
}

void TKelGridModel::SetAlternateRows(bool on)
{
  fAlternate = on;
  // The lines' plain draw states are read again.
  BumpLayout();
  ++fStyleGeneration;
}

void TKelGridModel::InvalidateCache()
{
  for (TTextSlot& s : fTextCache)
    s.RowId = kInvalidRowId;
  fCacheGeneration = gCacheGeneration;
  BumpLayout();
}

void TKelGridModel::InvalidateAllCaches() { ++gCacheGeneration; }

void TKelGridModel::BeginPaintPass()
{
  // A pass timer still running ends this pass at the next event-loop turn, as a new one would.
  ++fPaintPass;
}

void TKelGridModel::SetPalette(const QPalette& palette)
{
  fPalette = palette;
  for (TBrushSlot& b : fBrushes)
    b = TBrushSlot();
  ++fSerial;
}

void TKelGridModel::InvalidateRow(quint32 rowId)
{
  if (fTextCache.empty())
    return;
  TTextSlot& s = fTextCache[rowId & (kGridTextCacheRows - 1)];
  if (s.RowId == rowId)
    s.RowId = kInvalidRowId;
}

void TKelGridModel::InvalidateChangedTexts(const TKelRecord& record)
{
  const quint32 rowId = record.RowId();
  if (fTextCache.empty())
    return;
  TTextSlot& s = fTextCache[rowId & (kGridTextCacheRows - 1)];
  if (s.RowId != rowId)
    return;
  if (fOnGetText || CellTexts() || s.Texts.size() != fColumns.size()) {
    s.RowId = kInvalidRowId;
    return;
  }
  // A row-local handler may colour any cell from any value of the row.
  if (fFormatScope == fsRow)
    std::fill(s.Styled.begin(), s.Styled.end(), 0);
  const bool cells = fFormatScope == fsCell && s.Styled.size() == fColumns.size();
  for (size_t c = 0; c < fColumns.size(); ++c) {
    const int dc = fColumns[c].DataColumn;
    if (!VarEqual(record.OldValue(dc), record.Value(dc))) {
      s.Texts[c] = QVariant();
      if (cells)
        s.Styled[c] = 0;
    }
  }
}

void TKelGridModel::SetCoalesceUpdates(bool on)
{
  if (!on)
    FlushChanges();
  fCoalesce = on;
}

TKelGridCell TKelGridModel::MakeCell(int row, int column, unsigned drawStates) const
{
  TKelGridCell cell;
  cell.Model = this;
  cell.Row = row;
  cell.Column = column;
  cell.Record = RecordAt(row);
  if (fTable && column >= 0 && column < int(fColumns.size()))
    cell.DataColumn = fTable->Column(fColumns[size_t(column)].DataColumn);
  cell.DrawStates = drawStates;
  return cell;
}

// The hot helpers are inline: calls between exported functions of a shared
// library are not inlined otherwise, and data() runs for every cell and role.
inline const TKelGridModel::TLineSlot* TKelGridModel::KeptLine(int row) const
{
  if (fCacheGeneration != gCacheGeneration)
    return nullptr;
  const TLineSlot& slot = fLines[size_t(row) & (kGridPaintCacheLines - 1)];
  return slot.Row == row && slot.Layout == fLayout ? &slot : nullptr;
}

inline const TKelGridModel::TLineSlot* TKelGridModel::Line(int row) const
{
  if (const TLineSlot* slot = KeptLine(row))
    return slot;
  return FillLine(row);
}

const TKelGridModel::TLineSlot* TKelGridModel::FillLine(int row) const
{
  if (row < 0 || row >= fCount)
    return nullptr;
  if (fCacheGeneration != gCacheGeneration)
    const_cast<TKelGridModel*>(this)->InvalidateCache();
  TLineSlot& slot = fLines[size_t(row) & (kGridPaintCacheLines - 1)];
  // Mid-notification or mid-burst Qt and the view disagree on the lines: no keeping.
  if (fOrder || fPending.Kind != pkNone || fInBatch || !fTable || StoreFrozen())
    return nullptr;
  slot.Row = row;
  slot.Layout = fLayout;
  slot.Serial = 0;
  slot.Pass = 0;
  slot.RowId = RowIdAt(row);
  slot.Alive = slot.RowId != kInvalidRowId && fTable->IsAlive(slot.RowId);
  slot.States = PlainDrawStates(row);
  slot.Record = slot.Alive ? fTable->Record(slot.RowId) : TKelRecord();
  slot.Kept = nullptr;
  return &slot;
}

inline TKelGridModel::TTextSlot& TKelGridModel::RowSlot(quint32 rowId) const
{
  if (fCacheGeneration != gCacheGeneration)
    const_cast<TKelGridModel*>(this)->InvalidateCache();
  if (fTextCache.empty())
    fTextCache.resize(kGridTextCacheRows);
  TTextSlot& slot = fTextCache[rowId & (kGridTextCacheRows - 1)];
  if (slot.RowId != rowId) {
    // Texts and styles are made when first asked.
    slot.Texts.assign(fColumns.size(), QVariant());
    slot.Styles.resize(fColumns.size());
    slot.Styled.assign(fColumns.size(), 0);
    slot.StyleGeneration = fStyleGeneration;
    slot.RowId = rowId;
  }
  return slot;
}

inline TKelCellStyle TKelGridModel::RunFormat(const TKelGridCell& cell, bool check) const
{
  TKelCellStyle style;
  if (check && !cell.Record.IsValid())
    return style;
  // Painting goes on without the colour rather than failing every repaint.
  if (!Guarded(
          "Grid format handler", [&] { fOnFormat(cell, fStyles, style); }, LogGuardFailure))
    style = TKelCellStyle();
  return style;
}

const QVariant& TKelGridCell::ReadValue() const
{
  if (!fRead)
    fRead.emplace(DataColumn && Record.IsValid() ? Record.Value(DataColumn) : VarNull());
  return *fRead;
}

inline TKelCellStyle TKelGridModel::LineFormat(const TLineSlot& line, int column, const QVariant* value) const
{
  TKelGridCell cell;
  cell.Model = this;
  cell.Row = line.Row;
  cell.Column = column;
  cell.Record = line.Record;
  cell.DataColumn = line.Record.Table()->Column(fColumns[size_t(column)].DataColumn);
  cell.DrawStates = line.States;
  cell.fValue = value;
  return RunFormat(cell, false);
}

// A local handler's answer for a cell of a kept, live line under the line's
// plain draw states, kept in the row's slot s. A handler may reach the model
// again (and refill this very line): what the answer is kept under is read
// before it runs.
inline TKelCellStyle TKelGridModel::LocalStyle(const TLineSlot& line, TTextSlot& s, size_t c,
                                               const QVariant* value) const
{
  const quint32 id = line.RowId;
  const unsigned states = line.States;
  if (s.StyleGeneration != fStyleGeneration || s.StyleStates != states) {
    std::fill(s.Styled.begin(), s.Styled.end(), 0);
    s.StyleGeneration = fStyleGeneration;
    s.StyleStates = states;
  }
  if (s.Styled[c])
    return s.Styles[c];
  const quint64 generation = fStyleGeneration;
  const TKelCellStyle style = LineFormat(line, int(c), value);
  // Kept only if the handler left the row's slot to the row.
  if (s.RowId == id && s.StyleGeneration == generation && generation == fStyleGeneration && s.StyleStates == states) {
    s.Styles[c] = style;
    s.Styled[c] = StyleMark(style);
  }
  return style;
}

// The handler's answer for a cell of a kept line under the line's plain
// draw states: kept for the pass, or with the row when the handler is local.
// A handler may reach the model again (and refill this very line): what the
// answer is kept under is read before it runs.
TKelCellStyle TKelGridModel::LineStyle(const TLineSlot& line, int column) const
{
  if (!line.Alive)
    return TKelCellStyle();
  const size_t c = size_t(column);
  const quint32 id = line.RowId;
  if ((fFormatScope == fsRow || fFormatScope == fsCell) && !fLookupColumn[c])
    return LocalStyle(line, KeptSlot(line, [&]() -> TTextSlot& { return RowSlot(id); }), c, nullptr);
  TLineSlot& l = const_cast<TLineSlot&>(line);
  const bool whole = fFormatScope == fsLine;
  if (l.Serial != fSerial || l.Pass != fPaintPass) {
    l.Serial = fSerial;
    l.Pass = fPaintPass;
    if (!whole) {
      l.Styles.resize(fColumns.size());
      l.Styled.assign(fColumns.size(), 0);
    }
    l.LineStyled = false;
    if (!fPassTimer.isActive())
      fPassTimer.start();
  }
  if (whole ? l.LineStyled : bool(l.Styled[c]))
    return whole ? l.LineAnswer : l.Styles[c];
  const quint64 serial = fSerial, pass = fPaintPass;
  const int layoutRow = l.Row;
  const quint64 layout = l.Layout;
  const TKelCellStyle style = LineFormat(line, column);
  // Kept only within the pass and on the line it was asked for.
  if (l.Serial == serial && l.Pass == pass && serial == fSerial && pass == fPaintPass && l.Row == layoutRow &&
      l.Layout == layout && l.RowId == id) {
    if (whole) {
      l.LineAnswer = style;
      l.LineBrushes[0] = BrushOf(style.Background);
      l.LineBrushes[1] = BrushOf(style.Foreground);
      l.LineStyled = true;
    } else {
      l.Styles[c] = style;
      l.Styled[c] = StyleMark(style);
    }
  }
  return style;
}

TKelCellStyle TKelGridModel::CellStyle(int row, int column, unsigned drawStates) const
{
  if (!fOnFormat || column < 0 || column >= int(fColumns.size()))
    return TKelCellStyle();
  if (drawStates == PlainDrawStates(row))
    if (const TLineSlot* line = Line(row))
      return LineStyle(*line, column);
  if (fLastStyle.Serial == fSerial && fLastStyle.Row == row && fLastStyle.Column == column &&
      fLastStyle.States == drawStates)
    return fLastStyle.Style;
  const TKelCellStyle style = RunFormat(MakeCell(row, column, drawStates), true);
  fLastStyle.Serial = fSerial;
  fLastStyle.Row = row;
  fLastStyle.Column = column;
  fLastStyle.States = drawStates;
  fLastStyle.Style = style;
  return style;
}

QString TKelGridModel::CellText(int row, int column) const { return TextOf(row, column).toString(); }

QVariant TKelGridModel::TextOf(int row, int column) const
{
  if (column < 0 || column >= int(fColumns.size()))
    return QVariant(QString());
  const TLineSlot* line = Line(row);
  const size_t c = size_t(column);
  // The table's row-aware texts are looked up again (out of line) only when any table's have changed.
  if (line && line->Alive && !fLookupColumn[c] && !fOnGetText &&
      !(fCellTextsGeneration == gCellTextsGeneration ? fCellTexts && !fCellTexts->IsEmpty() : bool(CellTexts()))) {
    // No handler words the cell: the value read from the kept line, formatted and kept with the row.
    const quint32 id = line->RowId;
    // A new text is kept with the row, and a handler of the cell's own value
    // answers from the value just read (its colour roles follow this text)
    // instead of reading it again. A column formatter is outside code: the
    // slot is the row's if it still says so.
    auto keep = [this, id](const TLineSlot& l, TTextSlot& slot, size_t col, const QVariant& text,
                           const QVariant* value) {
      if (slot.RowId != id || slot.Texts.size() != fColumns.size())
        return;
      QVariant& kept = slot.Texts[col];
      if (KelAssigned(kept))
        kept = text;
      else
        new (&kept) QVariant(TextCopy(text));  // nothing held to release
      if (fOnFormat && fFormatScope == fsCell && slot.RowId == id)
        LocalStyle(l, slot, col, value);
    };
    // The usual kinds of cell (no formatter) are formatted from the stored
    // cell itself, as FormatValue would, straight into the variant handed
    // out; the handler's value is the text itself for a text cell, else
    // built in place (nothing to release, so never destroyed).
    auto cellText = [&](const TLineSlot& l, TTextSlot& slot, size_t col, const Internal::TKelCells& cells,
                        int dataColumn, unsigned char kind, int decimals) {
      QVariant text;
      QString* str = reinterpret_cast<QString*>(&text.data_ptr().data.data);
      const QVariant* value = &text;
      alignas(QVariant) unsigned char plain[sizeof(QVariant)];
      if (kind == Internal::kcString) {
        new (str) QString(cells.Str(dataColumn));
      } else {
        QVariant* v = new (plain) QVariant;
        Internal::KelPlainInto(*v, cells, dataColumn, kind);
        value = v;
        if (kind == Internal::kcDouble)
          new (str) QString(Internal::KelDisplayDouble(cells.Get<double>(dataColumn), decimals));
        else if (kind == Internal::kcInt)
          new (str) QString(Internal::KelIntegerText(cells.Get<int>(dataColumn)));
        else if (kind == Internal::kcLongLong)
          new (str) QString(Internal::KelIntegerText(cells.Get<qlonglong>(dataColumn)));
        else
          new (str) QString();
      }
      Internal::KelSetHead(text, Internal::kKelHeads.String);
      keep(l, slot, col, text, value);
      return text;
    };
    // Any other cell: its value read through the record and formatted by its column.
    auto readText = [&](const TLineSlot& l, TTextSlot& slot, size_t col, const TKelColumn* dc) {
      const QVariant value = l.Record.Value(dc->Index());
      QVariant text = TextVariant(dc->FormatValue(value));
      keep(l, slot, col, text, &value);
      return text;
    };
    TTextSlot& slot = KeptSlot(*line, [&]() -> TTextSlot& { return RowSlot(id); });
    if (const QVariant& kept = slot.Texts[c]; KelAssigned(kept))
      return TextCopy(kept);
    const int dataColumn = fColumns[c].DataColumn;
    const TKelTable* table = line->Record.Table();
    const TKelColumn* dc = table->Column(dataColumn);
    Internal::TKelCells cells;
    static_assert(Internal::kcNull == 0 && Internal::kcInt == 1 && Internal::kcLongLong == 2 && Internal::kcDouble == 3,
                  "the kinds formatted in place come first");
    if (!dc->Formatter() && table->IsAlive(id) && table->StoredCells(id, dataColumn, cells))
      if (const unsigned char kind = cells.Kind(dataColumn); kind <= Internal::kcDouble || kind == Internal::kcString)
        return cellText(*line, slot, c, cells, dataColumn, kind, dc->DisplayDecimals());
    return readText(*line, slot, c, dc);
  }
  quint32 id;
  TKelRecord record;  // a copy: a handler may refill the line
  if (line) {
    if (!line->Alive)
      return QVariant(QString());
    id = line->RowId;
    record = line->Record;
  } else {
    id = RowIdAt(row);
    if (id == kInvalidRowId || !fTable || !fTable->IsAlive(id))
      return QVariant(QString());
    record = fTable->Record(id);
  }
  if (fLookupColumn[size_t(column)])
    return TextVariant(ComputeText(record, row, column));
  TTextSlot& slot = RowSlot(id);
  if (line)
    const_cast<TLineSlot*>(line)->Kept = &slot;
  if (const QVariant& kept = slot.Texts[size_t(column)]; KelAssigned(kept))
    return TextCopy(kept);
  QVariant text = TextVariant(ComputeText(record, row, column));
  // Kept only if the handlers left the row's slot to the row: one that reads
  // another row's text may have given the slot to that row.
  if (slot.RowId == id && slot.Texts.size() == fColumns.size()) {
    QVariant& kept = slot.Texts[size_t(column)];
    if (KelAssigned(kept))
      kept = text;
    else
      new (&kept) QVariant(TextCopy(text));  // nothing held to release
  }
  return text;
}

const TKelCellTexts* TKelGridModel::CellTexts() const
{
  if (fCellTextsGeneration != gCellTextsGeneration) {
    fCellTextsGeneration = gCellTextsGeneration;
    fCellTexts = TKelCellTexts::Find(fTable);
  }
  return fCellTexts && !fCellTexts->IsEmpty() ? fCellTexts : nullptr;
}

QString TKelGridModel::ComputeText(const TKelRecord& r, int row, int column) const
{
  const TKelGridColumn& gc = fColumns[size_t(column)];
  const TKelColumn* dc = fTable->Column(gc.DataColumn);
  QString text = dc->FormatValue(r.Value(gc.DataColumn));
  if (const TKelCellTexts* texts = CellTexts())
    if (const TKelCellTexts::TTextFunc* f = texts->Of(gc.DataColumn))
      Guarded(
          "Grid cell text", [&] { text = (*f)(r, text); }, LogGuardFailure);
  if (fOnGetText) {
    TKelGridCell cell;
    cell.Model = this;
    cell.Row = row;
    cell.Column = column;
    cell.Record = r;
    cell.DataColumn = dc;
    cell.DrawStates = PlainDrawStates(row);
    // Handlers may adjust the column (its alignment).
    Guarded(
        "Grid text handler", [&] { fOnGetText(cell, const_cast<TKelGridColumn&>(gc), text); }, LogGuardFailure);
  }
  return text;
}

// ---- QAbstractItemModel

QModelIndex TKelGridModel::index(int row, int column, const QModelIndex& parent) const
{
  // Negative is out of range too.
  if (unsigned(row) >= unsigned(fCount) || unsigned(column) >= unsigned(fColumnCount) || parent.isValid())
    return QModelIndex();
  return createIndex(row, column);
}

int TKelGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : fCount; }

int TKelGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(fColumns.size()); }

// The texts kept for a kept line's row, if the line's row still holds them.
inline const TKelGridModel::TTextSlot* TKelGridModel::KeptTexts(int row) const
{
  const TLineSlot* line = KeptLine(row);
  if (!line)
    return nullptr;
  const TTextSlot* t = line->Kept;
  return t && t->RowId == line->RowId ? t : nullptr;
}

// The handler's kept answer for a cell of a kept line under the line's plain
// draw states (&kUncolouredStyle for one marked uncoloured); nullptr when the
// handler is to be asked (LineStyle).
inline const TKelCellStyle* TKelGridModel::KeptStyle(int row, int column) const
{
  const TLineSlot* line = KeptLine(row);
  if (!line)
    return nullptr;
  const size_t c = size_t(column);
  if (fFormatScope == fsRow || fFormatScope == fsCell) {
    const TTextSlot* t = line->Kept;
    if (t && t->RowId == line->RowId && t->StyleGeneration == fStyleGeneration && t->StyleStates == line->States)
      if (const unsigned char mark = t->Styled[c])
        return mark == kStyleUncoloured ? &kUncolouredStyle : &t->Styles[c];
  }
  // For the pass (a handler that may read anything, or a lookup column).
  if (line->Serial != fSerial || line->Pass != fPaintPass)
    return nullptr;
  if (fFormatScope == fsLine)
    return line->LineStyled ? &line->LineAnswer : nullptr;
  if (const unsigned char mark = line->Styled[c])
    return mark == kStyleUncoloured ? &kUncolouredStyle : &line->Styles[c];
  return nullptr;
}

// The roles a view asks of every painted cell come first, their kept
// answers inline; the rest out of line.
QVariant TKelGridModel::data(const QModelIndex& index, int role) const
{
  const int row = index.row(), column = index.column();
  // Negative (an invalid index) is out of range too.
  if (unsigned(row) >= unsigned(fCount) || unsigned(column) >= unsigned(fColumnCount))
    return QVariant();
  if (role == Qt::DisplayRole) {
    if (const TTextSlot* t = KeptTexts(row))
      if (const QVariant& v = t->Texts[size_t(column)]; KelAssigned(v))
        return TextCopy(v);
    return TextOf(row, column);
  }
  if (role == Qt::TextAlignmentRole) {
    // Read each time: a text handler may set the column's alignment.
    int a = fColumns[size_t(column)].Alignment;
    if (a < 0)
      a = fNumericColumn[size_t(column)] ? taRightJustify : taLeftJustify;
    const Qt::Alignment h = a == taRightJustify ? Qt::AlignRight : a == taCenter ? Qt::AlignHCenter : Qt::AlignLeft;
    return IntVariant(int(h | Qt::AlignVCenter));
  }
  if (role == Qt::BackgroundRole || role == Qt::ForegroundRole) {
    if (gColorsAside == this)
      return QVariant();
    // While a row glows the background is asked out of line.
    if (role == Qt::BackgroundRole && !fGlow.empty())
      return ColourOf(row, column, role);
    if (!fOnFormat)
      return QVariant();
    // A line-wide answer of this pass: the line's own colour, for every cell.
    if (fFormatScope == fsLine)
      if (const TLineSlot* line = KeptLine(row);
          line && line->LineStyled && line->Serial == fSerial && line->Pass == fPaintPass) {
        const QVariant& color = line->LineBrushes[role == Qt::ForegroundRole ? 1 : 0];
        return KelAssigned(color) ? ColorCopy(color) : QVariant();
      }
    const TKelCellStyle* s = KeptStyle(row, column);
    if (s == &kUncolouredStyle)
      return QVariant();
    if (!s)
      return ColourOf(row, column, role);
    const TColor color = role == Qt::BackgroundRole ? s->Background : s->Foreground;
    if (color == clDefault || color == clNone)
      return QVariant();
    for (const TBrushSlot& b : fBrushes)
      if (b.Color == color)
        return KelAssigned(b.Brush) ? ColorCopy(b.Brush) : QVariant();
    return BrushOf(color);
  }
  return RareData(row, column, role);
}

void TKelGridModel::Highlight(quint32 rowId, int ms)
{
  auto tell = [this](quint32 id) {
    const int line = RowOf(id);
    if (line >= 0 && fColumnCount > 0)
      emit dataChanged(index(line, 0), index(line, fColumnCount - 1), {Qt::BackgroundRole});
  };
  if (!IsHighlighted(rowId))
    fGlow.push_back(rowId);
  tell(rowId);
  QTimer::singleShot(ms, this, [this, rowId, tell] {
    const auto it = std::find(fGlow.begin(), fGlow.end(), rowId);
    if (it == fGlow.end())
      return;
    fGlow.erase(it);
    tell(rowId);
  });
}

bool TKelGridModel::IsHighlighted(quint32 rowId) const
{
  return std::find(fGlow.begin(), fGlow.end(), rowId) != fGlow.end();
}

QVariant TKelGridModel::ColourOf(int row, int column, int role) const
{
  if (role == Qt::BackgroundRole && IsHighlighted(RowIdAt(row)))
    return QBrush(QColor(255, 236, 140));
  if (!fOnFormat)
    return QVariant();
  const TLineSlot* line = Line(row);
  const TKelCellStyle s = line ? LineStyle(*line, column) : CellStyle(row, column, PlainDrawStates(row));
  return BrushOf(role == Qt::BackgroundRole ? s.Background : s.Foreground);
}

QVariant TKelGridModel::RareData(int row, int column, int role) const
{
  switch (role) {
  case grRawValueRole:
  case grSortKeyRole: {
    const quint32 id = RowIdAt(row);
    if (id == kInvalidRowId || !fTable || !fTable->IsAlive(id))
      return QVariant();
    return fTable->Record(id).Value(fColumns[size_t(column)].DataColumn);
  }
  case grRowHandleRole: {
    const TKelRowHandle h = HandleAt(row);
    return h.Table ? QVariant::fromValue(h) : QVariant();
  }
  case grRowIdRole: {
    const quint32 id = RowIdAt(row);
    return id == kInvalidRowId ? QVariant() : QVariant(uint(id));
  }
  case Qt::DecorationRole: {
    if (fImages.isEmpty())
      return QVariant();
    const auto it = fImages.constFind(fColumns[size_t(column)].DataColumn);
    if (it == fImages.constEnd())
      return QVariant();
    const TLineSlot* line = Line(row);
    const TKelRecord record = line ? line->Record : RecordAt(row);
    if (!record.IsValid())
      return QVariant();
    QIcon icon;
    Guarded(
        "Grid image", [&] { icon = it.value()(record); }, LogGuardFailure);
    return icon.isNull() ? QVariant() : QVariant(icon);
  }
  case Qt::ToolTipRole: {
    const TKelCellTexts* texts = fTable ? TKelCellTexts::Find(fTable) : nullptr;
    const TKelCellTexts::TTextFunc* hint = texts ? texts->HintOf(fColumns[size_t(column)].DataColumn) : nullptr;
    if (!hint)
      return QVariant();
    const TKelRecord record = RecordAt(row);
    if (!record.IsValid())
      return QVariant();
    QString out;
    Guarded(
        "Grid hint", [&] { out = (*hint)(record, data(index(row, column), Qt::DisplayRole).toString()); },
        LogGuardFailure);
    return out.isEmpty() ? QVariant() : QVariant(out);
  }
  case Qt::FontRole: {
    // A format handler may ask for a bold row (a new one, say).
    if (!fOnFormat)
      return QVariant();
    const TLineSlot* line = Line(row);
    const TKelCellStyle st = line ? LineStyle(*line, column) : CellStyle(row, column, PlainDrawStates(row));
    if (!st.Bold)
      return QVariant();
    QFont font;
    font.setBold(true);
    return font;
  }
  default:
    return QVariant();
  }
}

// The colour roles' value of a colour: a QColor variant (the slots, named for the brushes they once held, and the
// lines' LineBrushes keep these values), invalid for clDefault and clNone.
QVariant TKelGridModel::BrushOf(TColor color) const
{
  if (color == clDefault || color == clNone)
    return QVariant();
  // A handful of colours per grid, each made once.
  for (const TBrushSlot& b : fBrushes)
    if (b.Color == color)
      return b.Brush;
  const QColor c = TColorToQColor(color, fPalette);
  TBrushSlot& b = fBrushes[fNextBrush];
  fNextBrush = (fNextBrush + 1) % kGridBrushCacheSize;
  b.Color = color;
  b.Brush = c.isValid() ? QVariant::fromValue(c) : QVariant();
  return b.Brush;
}

namespace {

TKelGridModel::TDefaultCaption& DefaultCaption()
{
  static TKelGridModel::TDefaultCaption caption;
  return caption;
}

quint64 gCaptionGeneration = 1;

}  // namespace

void TKelGridModel::SetDefaultCaption(TDefaultCaption caption)
{
  DefaultCaption() = std::move(caption);
  DefaultCaptionsChanged();
}

void TKelGridModel::DefaultCaptionsChanged() { ++gCaptionGeneration; }

QVariant TKelGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
  if (orientation != Qt::Horizontal || section < 0 || section >= int(fColumns.size()))
    return QAbstractTableModel::headerData(section, orientation, role);
  const TKelGridColumn& gc = fColumns[size_t(section)];
  if (role == Qt::DisplayRole) {
    if (!gc.Caption.isEmpty())
      return gc.Caption;
    if (!fTable)
      return gc.FieldName;
    const TKelColumn* column = fTable->Column(gc.DataColumn);
    const TDefaultCaption& shared = DefaultCaption();
    if (!shared)
      return column->Caption();
    if (gc.SharedGeneration != gCaptionGeneration || gc.SharedFrom != column->Caption()) {
      gc.SharedFrom = column->Caption();
      gc.SharedCaption = shared(*column, gc.FieldName, gc.SharedFrom);
      gc.SharedGeneration = gCaptionGeneration;
    }
    return gc.SharedCaption;
  }
  if (role == Qt::ToolTipRole && !gc.Hint.isEmpty())
    return gc.Hint;
  if (role == grSortKeyRole)
    return gc.DataColumn;
  return QVariant();
}

Qt::ItemFlags TKelGridModel::flags(const QModelIndex& index) const
{
  if (!index.isValid())
    return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void TKelGridModel::sort(int column, Qt::SortOrder order)
{
  if (!fView || !fView->Table() || column < 0 || column >= int(fColumns.size()))
    return;
  fView->SetSort(
      QVector<TKelView::TSortKey>{{fColumns[size_t(column)].DataColumn, order == Qt::DescendingOrder, false}});
}

// ---------------------------------------------------------------- delegate

namespace {

bool gKeepTextLayouts = true;

// A cell's text laid out as the style lays it out: one line in the text rectangle (the cell less the style's
// margins), vertically aligned by its height; wider, elided, or with wrapping on left to the style (it wraps).
struct TLayoutKey
{
  QString Text;
  QFont Font;
  int Width = 0, Height = 0;
  int Alignment = 0, Elide = 0, Direction = 0;
  bool Wrap = false;
  bool operator==(const TLayoutKey& o) const
  {
    return Width == o.Width && Height == o.Height && Alignment == o.Alignment && Elide == o.Elide &&
           Direction == o.Direction && Wrap == o.Wrap && Text == o.Text && Font == o.Font;
  }
};

size_t qHash(const TLayoutKey& k, size_t seed = 0)
{
  return qHashMulti(seed, k.Text, k.Width, k.Height, k.Alignment, k.Elide, k.Direction, k.Font.pointSizeF(),
                    k.Font.pixelSize(), k.Font.weight(), k.Font.italic());
}

struct TKeptLayout
{
  std::shared_ptr<QTextLayout> Layout;  // null: the text wraps, the style draws it
  qreal Top = 0;                        // the layout's top below the text rectangle's
};

// Layouts kept for every grid (the texts of one security repeat across windows); dropped whole when full.
QHash<TLayoutKey, TKeptLayout>& KeptLayouts()
{
  static QHash<TLayoutKey, TKeptLayout> kept;
  return kept;
}

void LayOutLine(QTextLayout& layout, int width)
{
  layout.setCacheEnabled(true);  // the glyphs kept for drawing, not shaped again
  layout.beginLayout();
  for (qreal height = 0;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid())
      break;
    line.setLineWidth(width);
    line.setPosition(QPointF(0, height));
    height += line.height();
  }
  layout.endLayout();
}

const TKeptLayout& LayoutOf(TLayoutKey&& key, const QTextOption& option, Qt::TextElideMode elide)
{
  QHash<TLayoutKey, TKeptLayout>& kept = KeptLayouts();
  const auto it = kept.constFind(key);
  if (it != kept.constEnd())
    return *it;
  if (kept.size() >= kGridTextLayouts)
    kept.clear();
  TKeptLayout k;
  k.Layout = std::make_shared<QTextLayout>(key.Text, key.Font);
  k.Layout->setTextOption(option);
  LayOutLine(*k.Layout, key.Width);
  const QTextLine first = k.Layout->lineAt(0);
  const int height = qRound(k.Layout->boundingRect().height());
  k.Top = QStyle::alignedRect(Qt::LayoutDirectionAuto, Qt::Alignment(key.Alignment) & Qt::AlignVertical_Mask,
                              QSize(key.Width, height), QRect(0, 0, key.Width, key.Height))
              .top();
  const bool fits = k.Layout->lineCount() == 1 && first.naturalTextWidth() <= key.Width;
  if (!fits && key.Wrap) {
    k.Layout.reset();
  } else if (!fits) {
    const QString elided = QFontMetrics(key.Font).elidedText(key.Text, elide, key.Width);
    k.Layout = std::make_shared<QTextLayout>(elided, key.Font);
    k.Layout->setTextOption(option);
    LayOutLine(*k.Layout, key.Width);
  }
  return *kept.insert(std::move(key), std::move(k));
}

}  // namespace

void TKelGridDelegate::SetKeepTextLayouts(bool on)
{
  gKeepTextLayouts = on;
  KeptLayouts().clear();
}

bool TKelGridDelegate::KeepTextLayouts() { return gKeepTextLayouts; }

void TKelGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QWidget* widget = opt.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  // What the kept layout draws: one line of plain text beside nothing else (the current cell's focus frame is
  // drawn over its text).
  constexpr auto kOther = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration;
  if (!gKeepTextLayouts || opt.text.isEmpty() || (opt.features & kOther) ||
      (opt.state & (QStyle::State_Editing | QStyle::State_HasFocus)) || opt.text.contains(QLatin1Char('\n')) ||
      opt.text.contains(QChar::LineSeparator)) {
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    return;
  }
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
  const bool wrap = opt.features & QStyleOptionViewItem::WrapText;
  QTextOption textOption;
  textOption.setWrapMode(wrap ? QTextOption::WordWrap : QTextOption::ManualWrap);
  textOption.setTextDirection(opt.direction);
  textOption.setAlignment(QStyle::visualAlignment(opt.direction, opt.displayAlignment));
  TLayoutKey key;
  key.Text = opt.text;
  key.Font = opt.font;
  key.Width = textRect.width();
  key.Height = textRect.height();
  key.Alignment = int(opt.displayAlignment);
  key.Elide = int(opt.textElideMode);
  key.Direction = int(opt.direction);
  key.Wrap = wrap;
  const TKeptLayout& kept = LayoutOf(std::move(key), textOption, opt.textElideMode);
  if (!kept.Layout) {
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    return;
  }
  painter->save();
  painter->setClipRect(opt.rect);
  if (opt.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
    // The selection's and the hovered line's background are the style's.
    opt.text = QString();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
  } else if (opt.backgroundBrush.style() != Qt::NoBrush) {
    // As the style fills a plain cell's own background.
    const QPointF origin = painter->brushOrigin();
    painter->setBrushOrigin(opt.rect.topLeft());
    painter->fillRect(opt.rect, opt.backgroundBrush);
    painter->setBrushOrigin(origin);
  }
  QPalette::ColorGroup cg = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
  if (cg == QPalette::Normal && !(opt.state & QStyle::State_Active))
    cg = QPalette::Inactive;
  painter->setPen(
      opt.palette.color(cg, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
  kept.Layout->draw(painter, QPointF(textRect.x(), textRect.y() + kept.Top));
  painter->restore();
}

unsigned TKelGridDelegate::DrawStatesOf(const QStyleOptionViewItem& option, int row)
{
  unsigned s = 0;
  if (option.state & QStyle::State_Selected) {
    s |= DrawState(gdsSelected);
  } else {
    s |= DrawState((option.features & QStyleOptionViewItem::Alternate) ? gdsAlternate : gdsPlain);
    if (option.state & QStyle::State_MouseOver)
      s |= DrawState(gdsHotTrack);
  }
  if (option.state & QStyle::State_HasFocus)
    s |= DrawState(gdsFocused);
  Q_UNUSED(row);
  return s;
}

void TKelGridDelegate::Watch(const QWidget* view) const
{
  const auto* v = qobject_cast<const QAbstractItemView*>(view);
  QWidget* port = v ? v->viewport() : nullptr;
  if (!port)
    return;
  for (const QPointer<QWidget>& w : fViewports)
    if (w == port)
      return;
  fViewports.erase(std::remove(fViewports.begin(), fViewports.end(), nullptr), fViewports.end());
  fViewports.emplace_back(port);
  port->installEventFilter(const_cast<TKelGridDelegate*>(this));
}

bool TKelGridDelegate::eventFilter(QObject* watched, QEvent* event)
{
  for (const QPointer<QWidget>& w : fViewports)
    if (w == watched) {
      // Not passed on: the base class takes what it filters for an editor.
      if (event->type() == QEvent::Paint)
        if (const auto* v = qobject_cast<const QAbstractItemView*>(w->parentWidget()))
          if (auto* m = qobject_cast<TKelGridModel*>(v->model()))
            m->BeginPaintPass();
      return false;
    }
  return QStyledItemDelegate::eventFilter(watched, event);
}

void TKelGridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
  const auto* model = qobject_cast<const TKelGridModel*>(index.model());
  if (!model || !model->HasFormatHandler()) {
    QStyledItemDelegate::initStyleOption(option, index);
    return;
  }
  {
    // The colours are applied below from kept brushes; the base class would make a brush of each role.
    const TColorsAside aside(model);
    QStyledItemDelegate::initStyleOption(option, index);
  }
  Watch(option->widget);
  const unsigned states = DrawStatesOf(*option, index.row());
  // The colour roles already hold the answer for an unselected plain line.
  if (states == model->PlainDrawStates(index.row())) {
    const QVariant fg = model->data(index, Qt::ForegroundRole);
    if (fg.isValid())
      option->palette.setBrush(QPalette::Text, BrushOfRole(fg));
    option->backgroundBrush = BrushOfRole(model->data(index, Qt::BackgroundRole));
    return;
  }
  const TKelCellStyle s = model->CellStyle(index.row(), index.column(), states);
  const QColor bg = TColorToQColor(s.Background, model->Palette());
  option->backgroundBrush = bg.isValid() ? QBrush(bg) : QBrush();
  const QColor fg = TColorToQColor(s.Foreground, model->Palette());
  if (fg.isValid())
    option->palette.setBrush(QPalette::Text, fg);
}
