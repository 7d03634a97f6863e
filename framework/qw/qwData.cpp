#include "qwData.h"
#include "qwData_p.h"

#include <QMetaType>
#include <QScopeGuard>
#include <QVarLengthArray>

#include <cstring>
#include <limits>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

using Internal::KelAssigned;
using Internal::KelCellValue;
using Internal::KelKeyHash;
using Internal::KelSame;
using Internal::TKelCells;
using Internal::TKelChangeCtx;
using Internal::TKelEditState;

namespace {

// At namespace scope: the upsert path reads it without a guard.
const QVariant kNullValue = QVariant::fromValue(nullptr);
inline const QVariant& NullValue() { return kNullValue; }

const QVariant& UnassignedValue()
{
  static const QVariant none;
  return none;
}

QVariant Normalized(const QVariant& v) { return KelAssigned(v) ? v : NullValue(); }

// The trading system's nulls: Unassigned or a null value of any type.
inline bool AnyNull(const QVariant& v) { return v.isNull(); }

// Row memory: anonymous mappings (Internal::KelMapMemory), zero until
// written (every cell Null), grown by the kernel without copying, given back
// by whole pages.
size_t PageBytes()
{
  static const size_t bytes = size_t(sysconf(_SC_PAGESIZE));
  return bytes;
}
void AdviseHuge(void* p, size_t bytes)
{
  if (bytes >= Internal::kKelMapFrom)
    madvise(p, bytes, MADV_HUGEPAGE);
}
unsigned char* MapRows(size_t bytes) { return static_cast<unsigned char*>(Internal::KelMapMemory(bytes)); }
void UnmapRows(unsigned char* p, size_t bytes)
{
  if (p)
    Internal::KelUnmapMemory(p, bytes);
}

QString KeyText(const QVariantList& key)
{
  QStringList parts;
  for (const QVariant& v : key)
    parts << VarToStr(v);
  return parts.join(QLatin1Char(','));
}

}  // namespace

void* Internal::KelMapMemory(size_t bytes)
{
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED)
    throw std::bad_alloc();
  AdviseHuge(p, bytes);
  return p;
}

void Internal::KelUnmapMemory(void* p, size_t bytes) { munmap(p, bytes); }

// ---------------------------------------------------------------- notification

inline void TKelTable::Notify(TKelChangeCtx& ctx, quint32 rowId, int reason, int moment, unsigned flags)
{
  ctx.Moment = moment;
  if (fObservers.Calls() & RowCall(reason, moment))
    NotifyObservers(ctx, rowId, reason, moment, flags);
}

inline void TKelTable::NotifyLast(TKelChangeCtx& ctx, quint32 rowId, int reason, unsigned flags)
{
  if (!fStore || !fStore->IsFrozen())
    Notify(ctx, rowId, reason, umLast, flags);
  else
    NotifyFrozen(rowId, reason, flags);
}

// ---------------------------------------------------------------- EKelError

// ---------------------------------------------------------------- handle

bool TKelRowHandle::IsValid() const { return Table && Table->IsAlive(RowId); }

TKelRecord TKelRowHandle::Record() const
{
  if (!Table)
    throw EKelError(QStringLiteral("Row handle refers to a table that no longer exists"));
  return Table->Record(RowId);
}

QVariant TKelRowHandle::ToVariant() const { return QVariant::fromValue(*this); }

TKelRowHandle TKelRowHandle::FromVariant(const QVariant& v)
{
  if (v.metaType() == QMetaType::fromType<TKelRowHandle>())
    return v.value<TKelRowHandle>();
  return TKelRowHandle();
}

// ---------------------------------------------------------------- column

void TKelColumn::SetVisible(bool v)
{
  if (v)
    fFlags = (fFlags | cfVisible) & ~cfHidden;
  else
    fFlags &= ~cfVisible;
}

void TKelColumn::SetHidden(bool h)
{
  if (h)
    fFlags |= cfHidden;
  else
    fFlags &= ~cfHidden;
}

void TKelColumn::SetOnCalc(TCalcFunc f)
{
  fOnCalc = std::move(f);
  if (fOnCalc)
    fFlags |= cfComputed;
  else
    fFlags &= ~cfComputed;
  if (fTable)
    fTable->NoteComputed();
}

QString TKelColumn::FormatValue(const QVariant& v) const
{
  return fFormatter ? fFormatter(v) : VarToDisplayStr(v, fDisplayDecimals);
}

void TKelColumn::SetLookup(const QString& lookupTable, const QString& keyField, const QString& resultField,
                           const QString& sourceColumn)
{
  int src = -1;
  if (!sourceColumn.isEmpty() && sourceColumn.compare(fName, Qt::CaseInsensitive) != 0) {
    src = fTable->ColumnIndex(sourceColumn);
    if (src < 0)
      throw EKelError(QStringLiteral("Field '%1' not found").arg(sourceColumn));
    fLookupSource = fTable->Column(src)->Name();
  } else {
    fLookupSource.clear();
  }
  fLookupTarget = {};
  fLookupTable = lookupTable;
  fLookupKey = keyField;
  fLookupResult = resultField;
  fLookupSourceIndex = src;
  if (HasLookup())
    fFlags |= cfLookup;
  else
    fFlags &= ~cfLookup;
}

TKelColumn* TKelColumn::LookupSource() const
{
  return fLookupSourceIndex >= 0 ? fTable->Column(fLookupSourceIndex) : const_cast<TKelColumn*>(this);
}

bool TKelColumn::IsLookupKey() const
{
  if (HasLookup() && fLookupSourceIndex < 0)
    return true;
  for (int i = 0; i < fTable->ColumnCount(); ++i)
    if (fTable->Column(i)->fLookupSourceIndex == fIndex)
      return true;
  return false;
}

TKelTable* TKelColumn::LookupTable() const
{
  if (!HasLookup() || !fTable->Store())
    return nullptr;
  return fTable->Store()->FindTable(fLookupTable);
}

// ---------------------------------------------------------------- record

namespace {
// The context a moment-0 write keeps the cell's old value in: none when the
// change keeps no old values, but for a key column (the key index needs it).
inline TKelChangeCtx* OldKeeper(TKelChangeCtx* c, const TKelColumn* column)
{
  return c->KeepOld || column->IsKey() ? c : nullptr;
}
}  // namespace

inline TKelChangeCtx* TKelRecord::Ctx() const { return fCtx && fCtx->Serial == fCtxSerial ? fCtx : nullptr; }

bool TKelRecord::IsValid() const
{
  if (!fTable)
    return false;
  if (fEdit && fEdit->State == rstInsert)
    return true;
  const quint32 id = RowId();
  if (fTable->IsAlive(id))
    return true;
  const TKelChangeCtx* c = Ctx();
  return c && c->Deleting && c->RowId == id;
}

quint32 TKelRecord::RowId() const { return fEdit ? fEdit->RowId : fRowId; }

TKelRowHandle TKelRecord::Handle() const
{
  TKelRowHandle h;
  h.Table = fTable;
  h.RowId = RowId();
  return h;
}

int TKelRecord::State() const
{
  if (fEdit && fEdit->State != rstBrowse)
    return fEdit->State;
  const TKelChangeCtx* c = Ctx();
  if (c && c->Moment == umInside && c->RowId == fRowId && !c->Deleting)
    return rstInside;
  return rstBrowse;
}

unsigned TKelRecord::RowState() const
{
  const quint32 id = RowId();
  if (!fTable || id >= fTable->fMeta.size())
    return 0;
  return fTable->RowValues(id).State();
}

QVariant TKelRecord::Value(int col) const
{
  // The common case first: a live row read outside editing.
  if (!fEdit && fTable && unsigned(col) < unsigned(fTable->ColumnCount()) && fTable->IsAlive(fRowId))
    return fTable->ReadValue(fRowId, col);
  if (!fTable)
    throw EKelError(QStringLiteral("Record has no table"));
  if (col < 0 || col >= fTable->ColumnCount())
    throw EKelError(QStringLiteral("Column index %1 out of range in '%2'").arg(col).arg(fTable->Name()));
  if (fEdit && fEdit->State != rstBrowse) {
    const TKelColumn* c = fTable->Column(col);
    if (c->IsLookupField()) {
      const int src = c->fLookupSourceIndex;
      const QVariant key = (fEdit->Touched[size_t(src)] || fEdit->State == rstInsert)
                               ? fEdit->Values[size_t(src)]
                               : KelCellValue(fTable->RowValues(fEdit->RowId), src);
      return fTable->LookupValue(c, key);
    }
    if (fEdit->State == rstInsert || fEdit->Touched[size_t(col)])
      return fEdit->Values[size_t(col)];
    return fTable->ReadValue(fEdit->RowId, col);
  }
  if (!IsValid())
    throw EKelError(QStringLiteral("Record %1 of '%2' no longer exists").arg(fRowId).arg(fTable->Name()));
  return fTable->ReadValue(fRowId, col);
}

QVariant TKelRecord::Value(const QString& name) const
{
  if (!fTable)
    throw EKelError(QStringLiteral("Record has no table"));
  return Value(fTable->ColumnByName(name)->Index());
}

QString TKelRecord::DisplayText(int col) const { return fTable->Column(col)->FormatValue(Value(col)); }

QVariant TKelRecord::OldValue(int col) const
{
  const TKelChangeCtx* c = Ctx();
  if (c && c->RowId == RowId() && col >= 0 && col < int(c->Changed.size())) {
    if (c->Changed[size_t(col)])
      return c->OldAt(col);
    const TKelColumn* k = fTable->Column(col);
    if (k->IsLookupField() && c->Changed[size_t(k->fLookupSourceIndex)])
      return fTable->LookupValue(k, c->OldAt(k->fLookupSourceIndex));
  }
  if (fEdit && fEdit->State == rstInsert)
    return QVariant();
  if (fEdit && fEdit->State == rstEdit)
    return fTable->ReadValue(fEdit->RowId, col);
  return Value(col);
}

QVariant TKelRecord::OldValue(const QString& name) const { return OldValue(fTable->ColumnByName(name)->Index()); }

QStringView TKelRecord::TextView(int col) const
{
  auto ofVariant = [](const QVariant& v) {
    return v.typeId() == QMetaType::QString ? QStringView(*static_cast<const QString*>(v.constData())) : QStringView();
  };
  auto ofCell = [&](quint32 id) {
    Internal::TKelCells row;
    if (!fTable->StoredCells(id, col, row))
      return QStringView();  // read through its table: no text to point at
    const unsigned char k = row.Kind(col);
    if (k == Internal::kcString)
      return QStringView(row.Str(col));
    return k == Internal::kcBoxed ? ofVariant(*row.Box(col)) : QStringView();
  };
  // The common case first, as in Value.
  if (!fEdit && fTable && unsigned(col) < unsigned(fTable->ColumnCount()) && fTable->IsAlive(fRowId))
    return ofCell(fRowId);
  if (!fTable)
    throw EKelError(QStringLiteral("Record has no table"));
  if (col < 0 || col >= fTable->ColumnCount())
    throw EKelError(QStringLiteral("Column index %1 out of range in '%2'").arg(col).arg(fTable->Name()));
  if (fEdit && fEdit->State != rstBrowse) {
    if (fTable->Column(col)->IsLookupField())
      return QStringView();
    if (fEdit->State == rstInsert || fEdit->Touched[size_t(col)])
      return ofVariant(fEdit->Values[size_t(col)]);
    return ofCell(fEdit->RowId);
  }
  if (!IsValid())
    throw EKelError(QStringLiteral("Record %1 of '%2' no longer exists").arg(fRowId).arg(fTable->Name()));
  return ofCell(fRowId);
}

void TKelRecord::SetValue(int col, const QVariant& v)
{
  if (!fTable)
    throw EKelError(QStringLiteral("Record has no table"));
  if (col < 0 || col >= fTable->ColumnCount())
    throw EKelError(QStringLiteral("Column index %1 out of range in '%2'").arg(col).arg(fTable->Name()));
  if (fTable->Column(col)->IsLookupField())
    throw EKelError(QStringLiteral("Field '%1' cannot be modified").arg(fTable->Column(col)->Name()));
  if (fEdit && fEdit->State != rstBrowse) {
    if (fEdit->Values.size() < size_t(fTable->ColumnCount())) {
      fEdit->Values.resize(size_t(fTable->ColumnCount()), fEdit->State == rstInsert ? VarNull() : QVariant());
      fEdit->Touched.resize(size_t(fTable->ColumnCount()), 0);
    }
    fEdit->Values[size_t(col)] = Normalized(v);
    fEdit->Touched[size_t(col)] = 1;
    return;
  }
  TKelChangeCtx* c = Ctx();
  if (c && c->Moment == umInside && c->RowId == fRowId && !c->Deleting) {
    TKelChangeCtx* keep = OldKeeper(c, fTable->fColumns[size_t(col)].get());
    if (Internal::KelCellWrite(keep, fTable->RowValues(fRowId), col, KelAssigned(v) ? v : NullValue()) && !keep)
      c->Written = true;
    return;
  }
  throw EKelError(QStringLiteral("Table '%1' is not in edit or insert mode").arg(fTable->Name()));
}

char16_t TKelRecord::FirstCharOfValue(int col) const
{
  const QString s = AsString(col);
  return s.isEmpty() ? 0 : s.front().unicode();
}

int TKelRecord::TimeMsOfValue(int col) const
{
  const QVariant v = Value(col);
  if (v.typeId() == QMetaType::QTime)
    return v.toTime().isValid() ? v.toTime().msecsSinceStartOfDay() : -1;
  if (v.typeId() == QMetaType::QDateTime) {
    const QDateTime dt = v.toDateTime();
    return dt.isValid() ? dt.time().msecsSinceStartOfDay() : -1;
  }
  return -1;
}

namespace {
// SetTimeMs through the value: an edit, a lookup, outside moment 0 (which throws as SetValue does).
__attribute__((noinline)) void SetTimeMsByValue(TKelRecord& r, bool dateTime, int col, int ms)
{
  const QTime t = QTime::fromMSecsSinceStartOfDay(ms);
  r.SetValue(col, dateTime ? QVariant(QDateTime(QDate::fromJulianDay(Internal::kKelTimeOfDayEpoch), t)) : QVariant(t));
}
}  // namespace

void TKelRecord::SetTimeMs(int col, int ms)
{
  const TKelColumn* column =
      fTable && unsigned(col) < unsigned(fTable->ColumnCount()) ? fTable->fColumns[size_t(col)].get() : nullptr;
  const bool dateTime = column && column->fDataType == dtDateTime;
  TKelChangeCtx* c = Ctx();
  if (column && !fEdit && c && c->Moment == umInside && c->RowId == fRowId && !c->Deleting &&
      !column->IsLookupField()) {
    TKelChangeCtx* keep = OldKeeper(c, column);
    const Internal::TKelCells row = fTable->RowValues(fRowId);
    const quint64 bits = dateTime ? Internal::KelDateTimeBits(Internal::kKelTimeOfDayEpoch, ms) : quint32(ms);
    const bool written =
        Internal::KelCellWriteBits(keep, row, col, dateTime ? Internal::kcDateTime : Internal::kcTime, bits);
    if (written && !keep)
      c->Written = true;
    return;
  }
  SetTimeMsByValue(*this, dateTime, col, ms);
}

void TKelRecord::SetValue(const QString& name, const QVariant& v)
{
  if (!fTable)
    throw EKelError(QStringLiteral("Record has no table"));
  SetValue(fTable->ColumnByName(name)->Index(), v);
}

void TKelRecord::Edit()
{
  if (fEdit && fEdit->State != rstBrowse)
    return;
  if (!fTable || !fTable->IsAlive(RowId()))
    throw EKelError(QStringLiteral("Cannot edit a record that no longer exists"));
  auto e = std::make_shared<TKelEditState>();
  e->State = rstEdit;
  e->RowId = RowId();
  e->Values.resize(size_t(fTable->ColumnCount()));
  e->Touched.assign(size_t(fTable->ColumnCount()), 0);
  fEdit = std::move(e);
}

void TKelRecord::Post()
{
  if (!fEdit || fEdit->State == rstBrowse)
    return;
  TKelTable* t = fTable;
  const int n = t->ColumnCount();
  fEdit->Values.resize(size_t(n), fEdit->State == rstInsert ? VarNull() : QVariant());
  fEdit->Touched.resize(size_t(n), 0);
  std::vector<int> cols;
  std::vector<QVariant> vals;
  for (int c = 0; c < n; ++c) {
    if (t->Column(c)->IsLookupField())
      continue;
    if (fEdit->State == rstInsert || fEdit->Touched[size_t(c)]) {
      cols.push_back(c);
      vals.push_back(fEdit->Values[size_t(c)]);
    }
  }
  if (fEdit->State == rstInsert) {
    const quint32 id = t->Commit(urInsert, kInvalidRowId, cols.data(), vals.data(), int(cols.size()), true, 0);
    fEdit->State = rstBrowse;
    fEdit->RowId = id;
    fRowId = id;
  } else {
    const quint32 id = fEdit->RowId;
    if (!t->IsAlive(id))
      throw EKelError(QStringLiteral("Record %1 of '%2' was deleted while being edited").arg(id).arg(t->Name()));
    fEdit->State = rstBrowse;
    t->Commit(urUpdate, id, cols.data(), vals.data(), int(cols.size()), true, 0);
    fRowId = id;
  }
  fEdit.reset();
}

void TKelRecord::Cancel()
{
  if (fEdit) {
    fRowId = fEdit->State == rstInsert ? kInvalidRowId : fEdit->RowId;
    fEdit->State = rstBrowse;
    fEdit.reset();
  }
}

void TKelRecord::Delete()
{
  if (fEdit && fEdit->State == rstInsert) {
    Cancel();
    return;
  }
  const quint32 id = RowId();
  fEdit.reset();
  if (!fTable || !fTable->IsAlive(id))
    throw EKelError(QStringLiteral("Cannot delete a record that no longer exists"));
  fTable->Delete(id);
}

TKelRecord TKelRecord::LookupRecord(int col) const
{
  const TKelColumn* c = fTable->Column(col);
  TKelTable* lt = c->LookupTable();
  if (!lt)
    return TKelRecord();
  const QVariant key = Value(c->LookupSource()->Index());
  const int kc = lt->ColumnIndex(c->LookupKeyField());
  if (kc < 0)
    return TKelRecord();
  if (lt->KeyColumns().size() == 1 && lt->KeyColumns()[0] == kc)
    return lt->FindKey({key});
  for (quint32 i = 0; i < lt->fMeta.size(); ++i)
    if (lt->IsAlive(i) && Internal::KelCellEqual(lt->RowValues(i), kc, key))
      return lt->Record(i);
  return TKelRecord();
}

// ---------------------------------------------------------------- table

TKelTable::TKelTable(TKelStore* store, const QString& name, const QList<TKelColumnDef>& columns,
                     const QStringList& keyColumns)
    : QObject(store), fStore(store), fName(name), fKeyIndex(std::make_unique<Internal::TKelKeyIndex>())
{
  setObjectName(name);
  for (const TKelColumnDef& d : columns) {
    if (fColumnByName.contains(d.Name.toUpper()))
      throw EKelError(QStringLiteral("Duplicate field name '%1' in '%2'").arg(d.Name, name));
    auto c = std::unique_ptr<TKelColumn>(new TKelColumn);
    c->fTable = this;
    c->fName = d.Name;
    c->fIndex = int(fColumns.size());
    c->fDataType = d.DataType;
    c->fLength = d.Length;
    c->fCaption = d.Caption;
    c->fFlags = d.Flags;
    fColumnByName.insert(d.Name.toUpper(), c->fIndex);
    fColumns.push_back(std::move(c));
  }
  for (const QString& k : keyColumns) {
    const int i = ColumnIndex(k.trimmed());
    if (i < 0)
      throw EKelError(QStringLiteral("Key field '%1' not found in '%2'").arg(k, name));
    fKey.push_back(i);
    fColumns[size_t(i)]->fFlags |= cfKey;
  }
  if (fKey.size() == 1)
    fKeyCol = fKey[0];
  LayOut();
  NoteComputed();
}

void TKelTable::ReserveRow(quint32 rowId)
{
  const size_t need = (size_t(rowId) + 1) * fRowBytes;
  if (need <= fRowsBytes)
    return;
  const size_t page = PageBytes();
  size_t bytes = std::max(fRowsBytes, (size_t(kBlockRows) * fRowBytes + page - 1) & ~(page - 1));
  while (bytes < need)
    bytes *= 2;
  if (!fRows) {
    fRows = MapRows(bytes);
  } else {
    // The rows move with their pages; the new tail reads zero.
    void* p = mremap(fRows, fRowsBytes, bytes, MREMAP_MAYMOVE);
    if (p == MAP_FAILED)
      throw std::bad_alloc();
    fRows = static_cast<unsigned char*>(p);
    AdviseHuge(fRows, bytes);
  }
  fRowsBytes = bytes;
}

void TKelTable::ReleaseBlock(size_t block)
{
  // Pages wholly of released blocks go back to the system; what this block
  // shares with a page still in use is zeroed.
  const size_t page = PageBytes();
  const size_t bb = size_t(kBlockRows) * fRowBytes;
  const size_t lo = block * bb, hi = lo + bb;
  auto released = [&](size_t from, size_t to) {
    for (size_t b = from / bb; b * bb < to; ++b)
      if (b >= fBlockLive.size() || !BlockReleased(b))
        return false;
    return true;
  };
  const size_t a = lo & ~(page - 1), e = (hi + page - 1) & ~(page - 1);
  const size_t pa = a == lo || released(a, lo) ? a : a + page;
  const size_t pe = e == hi || released(hi, e) ? e : e - page;
  if (pa >= pe) {
    std::memset(fRows + lo, 0, bb);
    return;
  }
  if (pa > lo)
    std::memset(fRows + lo, 0, pa - lo);
  if (pe < hi)
    std::memset(fRows + pe, 0, hi - pe);
  madvise(fRows + pa, pe - pa, MADV_DONTNEED);
}

void TKelTable::LayOut()
{
  // The key's slots, then the other numbers, then the texts: an update
  // that finds its row by key and changes numbers touches one line.
  const int n = ColumnCount();
  fSlots.assign(size_t(n), 0);
  std::vector<unsigned char> placed(size_t(n), 0);
  quint32 off = (Internal::kKelKindAt + quint32(n) + 7) & ~7u;
  auto isText = [&](int c) {
    const int t = fColumns[size_t(c)]->fDataType;
    return t == dtString || t == dtChar || t == dtMemo;
  };
  auto place = [&](int c) {
    if (placed[size_t(c)])
      return;
    placed[size_t(c)] = 1;
    const bool text = isText(c);
    fSlots[size_t(c)] = off | (text ? Internal::kKelTextSlot : 0u);
    off += text ? quint32(sizeof(QString)) : 8u;
  };
  for (int k : std::as_const(fKey))
    place(k);
  for (int c = 0; c < n; ++c)
    if (!isText(c))
      place(c);
  for (int c = 0; c < n; ++c)
    place(c);
  // Whole lines for longer rows, so that a row's first line holds its header.
  quint32 bytes = 8;
  while (bytes < off && bytes < 64)
    bytes *= 2;
  fRowBytes = off <= 64 ? bytes : (off + 63) & ~63u;
}

void TKelTable::NoteComputed()
{
  fHasCalc = false;
  for (const auto& c : fColumns)
    fHasCalc = fHasCalc || (c->fFlags & cfComputed);
  NoteListeners();
}

void TKelTable::NoteListeners()
{
  fQuiet = !(fObservers.Calls() & RowCallsOf(urUpdate)) && fBefore.Empty() && fViews.empty() && !fHasCalc;
  fKeepOld = !fViews.empty() || fHasCalc ||
             fObservers.Count([](const auto& e) { return (e.Calls & kAllRowCalls) && !(e.Calls & kNoOldValues); }) > 0;
}

TKelTable::~TKelTable()
{
  for (TKelView* v : std::vector<TKelView*>(fViews))
    v->TableGone();
  delete fDefaultView;
  const int n = ColumnCount();
  for (quint32 i = 0; i < fMeta.size(); ++i)
    if (!BlockReleased(i >> kBlockShift)) {
      const TKelCells r = RowValues(i);
      for (int c = 0; c < n; ++c)
        Internal::KelCellDrop(r, c);
    }
  UnmapRows(fRows, fRowsBytes);
}

TKelColumn* TKelTable::FindColumn(const QString& name) const
{
  const auto it = fColumnByName.constFind(name.toUpper());
  return it == fColumnByName.cend() ? nullptr : fColumns[size_t(*it)].get();
}

TKelColumn* TKelTable::ColumnByName(const QString& name) const
{
  TKelColumn* c = FindColumn(name);
  if (!c)
    throw EKelError(QStringLiteral("Field '%1' not found in '%2'").arg(name, fName));
  return c;
}

int TKelTable::ColumnIndex(const QString& name) const { return fColumnByName.value(name.toUpper(), -1); }

QVector<int> TKelTable::ColumnIndexes(const QString& list) const
{
  QVector<int> r;
  const QStringList parts =
      QString(list).replace(QLatin1Char(';'), QLatin1Char(',')).split(QLatin1Char(','), Qt::SkipEmptyParts);
  for (const QString& p : parts)
    r.push_back(ColumnByName(p.trimmed())->Index());
  return r;
}

TKelColumn* TKelTable::AddColumn(const TKelColumnDef& def)
{
  if (FindColumn(def.Name))
    throw EKelError(QStringLiteral("Duplicate field name '%1' in '%2'").arg(def.Name, fName));
  auto c = std::unique_ptr<TKelColumn>(new TKelColumn);
  c->fTable = this;
  c->fName = def.Name;
  c->fIndex = int(fColumns.size());
  c->fDataType = def.DataType;
  c->fLength = def.Length;
  c->fCaption = def.Caption;
  c->fFlags = def.Flags | cfClient;
  const int n = c->fIndex + 1;
  // The rows are laid out again, wider, in a new run: mapped first (nothing
  // changed should that fail), then the cells move as bytes (texts and boxes
  // are relocatable); the new column reads Null.
  const std::vector<quint32> oldSlots = fSlots;
  const quint32 oldBytes = fRowBytes;
  unsigned char* const oldRows = fRows;
  const size_t oldMapped = fRowsBytes;
  fColumns.push_back(std::move(c));
  try {
    LayOut();
    fRows = nullptr;
    fRowsBytes = 0;
    if (!fMeta.empty())
      ReserveRow(quint32(fMeta.size() - 1));
  } catch (...) {
    fColumns.pop_back();
    fSlots = oldSlots;
    fRowBytes = oldBytes;
    fRows = oldRows;
    fRowsBytes = oldMapped;
    throw;
  }
  for (quint32 r = 0; r < fMeta.size(); ++r) {
    if (BlockReleased(r >> kBlockShift))
      continue;
    const TKelCells from{oldRows + size_t(r) * oldBytes, oldSlots.data()};
    const TKelCells to = RowValues(r);
    to.State() = from.State();
    for (int i = 0; i < n - 1; ++i) {
      to.SetKind(i, from.Kind(i));
      std::memcpy(static_cast<void*>(to.Slot(i)), from.Slot(i), from.Text(i) ? sizeof(QString) : 8);
    }
  }
  UnmapRows(oldRows, oldMapped);
  fColumnByName.insert(def.Name.toUpper(), n - 1);
  NoteComputed();
  for (TKelView* v : fViews)
    v->fWatch.resize(size_t(n), 0);
  return fColumns.back().get();
}

quint32 TKelTable::FindKeyId(const QVariantList& key) const { return FindKeyId(key.constData(), key.size()); }

quint32 TKelTable::FindKeyId(const QVariant* key, qsizetype n) const
{
  if (fKey.isEmpty() || n != fKey.size())
    return kInvalidRowId;
  size_t h = 0;
  for (qsizetype i = 0; i < n; ++i)
    h = VarHash(key[i], h);
  return fKeyIndex->Find(KelKeyHash(h), [&](quint32 id) {
    const TKelCells row = RowValues(id);
    for (int i = 0; i < fKey.size(); ++i)
      if (!Internal::KelCellEqual(row, fKey[i], key[i]))
        return false;
    return true;
  });
}

TKelRecord TKelTable::FindKey(const QVariantList& key) const
{
  const quint32 id = FindKeyId(key);
  return id == kInvalidRowId ? TKelRecord() : Record(id);
}

TKelRecord TKelTable::Record(quint32 rowId) const
{
  if (!IsAlive(rowId))
    throw EKelError(QStringLiteral("Record %1 of '%2' no longer exists").arg(rowId).arg(fName));
  TKelRecord r;
  r.fTable = const_cast<TKelTable*>(this);
  r.fRowId = rowId;
  return r;
}

TKelRowHandle TKelTable::Handle(quint32 rowId) const
{
  TKelRowHandle h;
  h.Table = const_cast<TKelTable*>(this);
  h.RowId = rowId;
  return h;
}

QVector<quint32> TKelTable::RowIds() const
{
  QVector<quint32> r;
  r.reserve(fLiveCount);
  for (quint32 i = 0; i < fMeta.size(); ++i)
    if (fMeta[i] & kAliveBit)
      r.push_back(i);
  return r;
}

QVariant TKelTable::LookupValue(const TKelColumn* c, const QVariant& key) const
{
  // Resolving the names costs a text hash each; a display reads this per cell.
  TKelColumn::TLookupTarget& target = c->fLookupTarget;
  if (!target.Table || !fStore || target.TablesChanged != fStore->fTablesChanged) {
    target = {};
    TKelTable* t = c->LookupTable();
    if (!t)
      return VarNull();
    const int kc = t->ColumnIndex(c->LookupKeyField());
    const int rc = t->ColumnIndex(c->LookupResultField());
    if (kc < 0 || rc < 0)
      return VarNull();  // not kept: the column may be added later
    target = {t, kc, rc, fStore->fTablesChanged};
  }
  const TKelTable* lt = target.Table;
  const int kc = target.KeyColumn, rc = target.ResultColumn;
  quint32 id = kInvalidRowId;
  if (lt->fKey.size() == 1 && lt->fKey[0] == kc) {
    id = lt->FindKeyId(&key, 1);
  } else {
    for (quint32 i = 0; i < lt->fMeta.size(); ++i)
      if (lt->IsAlive(i) && Internal::KelCellEqual(lt->RowValues(i), kc, key)) {
        id = i;
        break;
      }
  }
  return id == kInvalidRowId ? VarNull() : lt->ReadValue(id, rc);
}

QVariant TKelTable::ReadValue(quint32 rowId, int col) const
{
  const TKelCells row = RowValues(rowId);
  const TKelColumn* c = fColumns[size_t(col)].get();
  if (c->fLookupSourceIndex >= 0)
    return LookupValue(c, KelCellValue(row, c->fLookupSourceIndex));
  return KelCellValue(row, col);
}

TKelRecord TKelTable::Append()
{
  TKelRecord r;
  r.fTable = this;
  auto e = std::make_shared<TKelEditState>();
  e->State = rstInsert;
  e->Values.assign(size_t(ColumnCount()), VarNull());
  e->Touched.assign(size_t(ColumnCount()), 0);
  r.fEdit = std::move(e);
  return r;
}

TKelRecord TKelTable::Edit(quint32 rowId)
{
  TKelRecord r = Record(rowId);
  r.Edit();
  return r;
}

void TKelTable::Delete(quint32 rowId)
{
  if (!IsAlive(rowId))
    throw EKelError(QStringLiteral("Record %1 of '%2' no longer exists").arg(rowId).arg(fName));
  CommitDelete(rowId, 0);
}

void TKelTable::Empty()
{
  if (fLiveCount == 0)
    return;
  // Views are reset once (held until the unlock); the per-row deletes that
  // follow no longer find their rows in them.
  TKelFreezeGuard freeze(this);
  for (size_t i = 0; i < fViews.size(); ++i)
    fViews[i]->TableEmptied();
  for (quint32 i = 0; i < fMeta.size(); ++i)
    if (fMeta[i] & kAliveBit)
      CommitDelete(i, ufValuesChanged);
}

quint32 TKelTable::ApplyRow(const QVariantList& values, unsigned flags) { return ApplyRowValues(values, flags, false); }

quint32 TKelTable::ApplyServerRow(const QVariantList& values, unsigned flags)
{
  return ApplyRowValues(values, flags, true);
}

namespace {

// The cells WriteGiven leaves to KelCellWrite (bit c: column c; past 63 every
// column from 63 on is tried), out of its loop.
__attribute__((noinline)) bool WriteRest(unsigned char* row, const quint32* offsets, const QVariant* values, int n,
                                         int skip, quint64 rest)
{
  bool changed = false;
  for (int c = 0; c < n; ++c)
    if ((rest >> std::min(c, 63)) & 1) {
      if (c >= 63 && (c == skip || !KelAssigned(values[c])))
        continue;
      changed |= Internal::KelCellWrite(nullptr, TKelCells{row, offsets}, c, values[c]);
    }
  return changed;
}

// The given values of a row in column order written into it, no change
// context: a plain value into a cell of its own kind is decided and written as
// the slot's bytes; the others are left to WriteRest (their bits in rest).
// Unassigned values and the column skip (-1: none) are left alone. Answers
// whether a cell changed.
__attribute__((always_inline)) inline bool WriteGiven(unsigned char* row, const quint32* offsets,
                                                      const QVariant* values, int n, int skip, quint64& rest)
{
  using namespace Internal;
  const TKelPlainHeads& plain = kKelPlainHeads;
  bool changed = false;
  quint64 left = 0;  // a local: the row's bytes could alias the caller's
  for (int c = 0; c < n; ++c) {
    const QVariant& v = values[c];
    const quintptr w = KelHead(v);
    if (!KelAssigned(v) || c == skip)
      continue;
    const unsigned char k = row[kKelKindAt + unsigned(c)];
    if (w == plain.Head[k]) {
      unsigned char* const slot = row + (offsets[c] & ~kKelTextSlot);
      quint64 x, y;
      std::memcpy(&x, slot, sizeof x);
      std::memcpy(&y, &v, sizeof y);  // the variant's data holds at least 8 bytes
      if (((x ^ y) & plain.Bits[k]) == 0)
        continue;
      if (k == kcDouble) {
        double a, b;
        std::memcpy(&a, &x, sizeof a);
        std::memcpy(&b, &y, sizeof b);
        if (a == b || (a != a && b != b))
          continue;  // -0 and 0, or two NaNs: the same value
      }
      std::memcpy(slot, &y, sizeof y);
      changed = true;
      continue;
    }
    left |= quint64(1) << std::min(c, 63);
  }
  rest = left;
  return changed;
}

// WriteGiven and the cells it left.
inline bool WriteGivenAll(unsigned char* row, const quint32* offsets, const QVariant* values, int n, int skip)
{
  quint64 rest;
  bool changed = WriteGiven(row, offsets, values, n, skip, rest);
  if (rest)
    changed |= WriteRest(row, offsets, values, n, skip, rest);
  return changed;
}

}  // namespace

// A row given in column order: the value of its column k as the key index
// sees it (columns past the list count as Unassigned, equal to a stored Null).
static inline const QVariant& GivenAt(const QVariant* given, int n, bool anyNull, int k)
{
  if (k >= n)
    return UnassignedValue();
  return anyNull && AnyNull(given[k]) ? NullValue() : given[k];
}

template <class K> inline quint32 TKelTable::KeyHashBy(K&& keyAt) const
{
  const QVariant& k0 = keyAt(fKey[0]);
  if (fKey.size() == 1 && Internal::KelIsIntKey(k0))
    return KelKeyHash(Internal::KelIntHash(Internal::KelIntOf(k0)));
  size_t h = 0;
  for (int k : std::as_const(fKey))
    h = VarHash(keyAt(k), h);
  return KelKeyHash(h);
}

template <class K> inline quint32 TKelTable::FindKeyBy(K&& keyAt) const
{
  if (fKey.isEmpty())
    return kInvalidRowId;
  auto eq = [&](quint32 rid) {
    const TKelCells row = RowValues(rid);
    for (int k : std::as_const(fKey))
      if (!Internal::KelCellEqual(row, k, keyAt(k)))
        return false;
    return true;
  };
  const QVariant& k0 = keyAt(fKey[0]);
  if (fKey.size() == 1 && Internal::KelIsIntKey(k0)) {
    const qint64 x = Internal::KelIntOf(k0);
    return fKeyIndex->FindInt(KelKeyHash(Internal::KelIntHash(x)), x, kInvalidRowId, eq);
  }
  return fKeyIndex->Find(KeyHashBy(keyAt), eq);
}

// The usual key of a row given in column order: one column (kc), given as
// an int (never a null); false for any other.
static inline bool GivenIntKey(const QVariant* given, int n, int kc, int& key)
{
  if (kc < 0 || kc >= n || Internal::KelHead(given[kc]) != Internal::kKelHeads.Int)
    return false;
  std::memcpy(&key, &given[kc], sizeof key);  // an int lies at the variant's start
  return true;
}

inline quint32 TKelTable::FindGiven(const QVariant* given, int n, bool anyNull) const
{
  // The usual key first.
  const int kc = fKeyCol;
  if (int v; GivenIntKey(given, n, kc, v)) {
    const qint64 x = v;
    return fKeyIndex->FindInt(KelKeyHash(Internal::KelIntHash(x)), x, kInvalidRowId,
                              [&](quint32 rid) { return Internal::KelCellEqual(RowValues(rid), kc, given[kc]); });
  }
  return FindKeyBy([&](int k) -> const QVariant& { return GivenAt(given, n, anyNull, k); });
}

inline quint32 TKelTable::GivenHash(const QVariant* given, int n, bool anyNull) const
{
  return KeyHashBy([&](int k) -> const QVariant& { return GivenAt(given, n, anyNull, k); });
}

inline void TKelTable::PrefetchUpdate(quint32 rowId) const
{
  // The row (its first line holds the state word, the key and the
  // numbers) and its place in every view.
  const unsigned char* cells = RowValues(rowId).Row;
  for (size_t b = 0; b < fRowBytes; b += 64)
    __builtin_prefetch(cells + b, 1);
  if (!fQuiet)
    __builtin_prefetch(fMeta.data() + rowId);  // the change path asks whether the row lives
  for (const TKelView* v : fViews)
    v->PrefetchRow(rowId);
}

inline quint32 TKelTable::ApplyGiven(quint32 id, const QVariant* values, int n, unsigned flags, bool anyNull)
{
  if (id == kInvalidRowId)
    return Commit(urInsert, kInvalidRowId, nullptr, values, n, false, flags, anyNull);
  PrefetchUpdate(id);  // loaded while the change starts
  if (fQuiet)
    return UpdateQuiet(id, nullptr, values, n, flags, anyNull);
  Commit(urUpdate, id, nullptr, values, n, false, flags, anyNull);
  return id;
}

inline quint32 TKelTable::UpdateQuietInt(quint32 id, int key, const QVariant* given, int n, unsigned flags)
{
  const int kc = fKeyCol;
  unsigned char* const row = fRows + size_t(id) * fRowBytes;
  for (size_t b = 64; b < fRowBytes; b += 64)
    __builtin_prefetch(row + b, 1);
  const quint32* const offsets = fSlots.data();
  if (row[Internal::kKelKindAt + unsigned(kc)] != Internal::kcInt ||
      std::memcmp(row + (offsets[kc] & ~Internal::kKelTextSlot), &key, sizeof key) != 0)
    return ApplyGivenRow(given, n, flags, false);  // the key changes type
  quint64 rest;
  if (WriteGiven(row, offsets, given, n, kc, rest)) {
    TKelCells{row, offsets}.State() |= rsChanged;
    flags |= ufValuesChanged;
  }
  if (rest || (fStore && fStore->IsFrozen()))
    return FinishQuietRow(id, given, n, flags, rest);
  return id;
}

// The int key of a row the quiet upsert takes (see ApplyRowValues), or false.
inline bool TKelTable::QuietIntKey(const QVariant* given, int n, bool anyNull, int& key) const
{
  return fQuiet && !anyNull && GivenIntKey(given, n, fKeyCol, key);
}

quint32 TKelTable::ApplyRowValues(const QVariantList& values, unsigned flags, bool anyNull)
{
  const int n = std::min<int>(int(values.size()), ColumnCount());
  const QVariant* given = values.constData();
  // The usual upsert in a short run of code whose calls are all on rare
  // paths: nobody watches, the key is one column given as an int, and the
  // row holds it as an int. Short, so that the processor starts the next
  // upsert's loads while this one's key slot and row are on their way.
  int key;
  if (!QuietIntKey(given, n, anyNull, key))
    return ApplyGivenRow(given, n, flags, anyNull);
  const quint32 id = fKeyIndex->FindIntInline(KelKeyHash(Internal::KelIntHash(key)), key);
  if (id == kInvalidRowId)
    return ApplyGivenRow(given, n, flags, anyNull);  // an insert, or a key the index cannot tell inline
  return UpdateQuietInt(id, key, given, n, flags);
}

quint32 TKelTable::ApplyGivenRow(const QVariant* given, int n, unsigned flags, bool anyNull)
{
  return ApplyGiven(FindGiven(given, n, anyNull), given, n, flags, anyNull);
}

quint32 TKelTable::FinishQuietRow(quint32 rowId, const QVariant* values, int n, unsigned flags, quint64 rest)
{
  const TKelCells row = RowValues(rowId);
  if (rest && WriteRest(row.Row, row.Slots, values, n, fKeyCol, rest)) {
    row.State() |= rsChanged;
    flags |= ufValuesChanged;
  }
  if (fStore && fStore->IsFrozen())
    NotifyFrozen(rowId, urUpdate, flags);  // an observer added before the unlock is told
  return rowId;
}

void TKelTable::ApplyRows(const QVariantList* rows, qsizetype count, unsigned flags, bool serverNulls,
                          qsizetype* applied)
{
  // Rows go in runs: the run's key slots, then its rows are read in short loops whose loads the processor overlaps, so
  // the run's misses are paid about once and the changes find their memory
  // loaded (prefetch instructions did not do it: measured, no gain). A row
  // found ahead is applied to that row only while the key index is as it
  // was then; an earlier row or an observer that added or removed keys has
  // the rest of the run looked up again.
  constexpr qsizetype kRun = 32;
  quint32 ids[kRun];
  // Per row of the run: the key's hash, and the int key (FindGiven's usual
  // key) or kNoIntKey: hashed once for both loops.
  quint32 hashes[kRun];
  qint64 intKeys[kRun];
  constexpr qint64 kNoIntKey = std::numeric_limits<qint64>::min();
  auto width = [&](const QVariantList& row) { return std::min<int>(int(row.size()), ColumnCount()); };
  for (qsizetype at = 0; at < count; at += kRun) {
    const qsizetype m = std::min(kRun, count - at);
    const QVariantList* r = rows + at;
    const size_t rowBytes = fRowBytes;
    if (applied)
      *applied = at;
    if (fKey.isEmpty()) {
      for (qsizetype i = 0; i < m; ++i) {
        if (applied)
          *applied = at + i;
        ApplyRowValues(r[i], flags, serverNulls);
      }
      continue;
    }
    quintptr sink = 0;
    const int kc = fKeyCol;
    for (qsizetype i = 0; i < m; ++i) {
      const QVariant* given = r[i].constData();
      const int n = width(r[i]);
      if (int v; GivenIntKey(given, n, kc, v)) {
        intKeys[i] = v;
        hashes[i] = KelKeyHash(Internal::KelIntHash(v));
      } else {
        intKeys[i] = kNoIntKey;
        hashes[i] = GivenHash(given, n, serverNulls);
      }
      sink += intKeys[i] != kNoIntKey ? fKeyIndex->TouchInt(hashes[i], intKeys[i]) : fKeyIndex->Touch(hashes[i]);
    }
    for (qsizetype i = 0; i < m; ++i) {
      if (intKeys[i] != kNoIntKey)
        ids[i] = fKeyIndex->FindInt(hashes[i], intKeys[i], kInvalidRowId, [&](quint32 rid) {
          return Internal::KelCellEqual(RowValues(rid), kc, r[i].constData()[kc]);
        });
      else
        ids[i] = FindGiven(r[i].constData(), width(r[i]), serverNulls);
      if (ids[i] != kInvalidRowId) {
        const unsigned char* cells = RowValues(ids[i]).Row;
        for (size_t b = 0; b < rowBytes; b += 64)
          sink += cells[b];
        if (!fQuiet)
          sink += fMeta[ids[i]];  // the change path asks whether the row lives
        for (const TKelView* v : fViews)
          sink += v->fOrder->WhereWord(ids[i]);
      }
    }
    asm volatile("" : : "r"(sink));  // the loads are what is wanted
    // The views' chunks of the run's rows, from the places loaded above, and
    // (for a view whose accept function may read any cell) the texts the
    // rows hold: the views' misses of a row are paid while the rows before it
    // are changed.
    if (!fViews.empty()) {
      bool texts = false;
      for (const TKelView* v : fViews)
        texts = texts || bool(v->fAccept);
      const int ncol = std::min(ColumnCount(), 64);
      for (qsizetype i = 0; i < m; ++i) {
        if (ids[i] == kInvalidRowId)
          continue;
        for (const TKelView* v : fViews)
          v->fOrder->PrefetchWhereAndChunk(ids[i]);
        if (texts) {
          const TKelCells row = RowValues(ids[i]);
          for (int c = 0; c < ncol; ++c)
            if (row.Text(c) && row.Kind(c) == Internal::kcString)
              Internal::KelPrefetchKept(row.Str(c).constData());
        }
      }
    }
    const quint64 version = fKeyIndex->Version();
    for (qsizetype i = 0; i < m; ++i) {
      const QVariant* given = r[i].constData();
      const int n = width(r[i]);
      if (applied)
        *applied = at + i;
      if (fKeyIndex->Version() != version)
        ApplyGiven(FindGiven(given, n, serverNulls), given, n, flags, serverNulls);
      else if (ids[i] != kInvalidRowId && fQuiet && !serverNulls && intKeys[i] != kNoIntKey)
        UpdateQuietInt(ids[i], int(intKeys[i]), given, n, flags);  // QuietIntKey's case
      else
        ApplyGiven(ids[i], given, n, flags, serverNulls);
    }
  }
  if (applied)
    *applied = count;
}

quint32 TKelTable::UpdateQuiet(quint32 rowId, const int* cols, const QVariant* values, int n, unsigned flags,
                               bool anyNull)
{
  const TKelCells row = RowValues(rowId);
  const int ncol = ColumnCount();
  const QVariant& null = NullValue();
  const int kc = fKeyCol;
  bool changed = false;
  // A key column that would change (an equal key of another type) takes the
  // full path, which checks and re-indexes it.
  if (!cols && !anyNull && kc >= 0) {
    // The upsert's case: values in column order, a one-column key found
    // equal (so it is not written).
    if (kc < n && KelAssigned(values[kc])) {
      const QVariant& v = values[kc];
      const bool same = Internal::KelHead(v) == Internal::kKelHeads.Int && row.Kind(kc) == Internal::kcInt
                            ? std::memcmp(row.Slot(kc), &v, sizeof(int)) == 0
                            : Internal::KelCellSame(row, kc, v, Internal::KelKindOf(v, row.Text(kc)));
      if (!same) {
        Commit(urUpdate, rowId, nullptr, values, n, false, flags, anyNull);
        return rowId;
      }
    }
    changed = WriteGivenAll(row.Row, row.Slots, values, n, kc);
  } else if (!cols) {
    for (int k : std::as_const(fKey))
      if (k < n) {
        const QVariant& v = values[k];
        const bool asNull = anyNull && AnyNull(v);
        const QVariant& nv = asNull ? null : v;
        if ((asNull || KelAssigned(v)) && !Internal::KelCellSame(row, k, nv, Internal::KelKindOf(nv, row.Text(k)))) {
          Commit(urUpdate, rowId, nullptr, values, n, false, flags, anyNull);
          return rowId;
        }
      }
    if (!anyNull) {
      changed = WriteGivenAll(row.Row, row.Slots, values, n, -1);
    } else {
      for (int c = 0; c < n; ++c)
        changed |= Internal::KelCellWrite(nullptr, row, c, AnyNull(values[c]) ? null : values[c]);
    }
  } else {
    for (int i = 0; i < n; ++i) {
      const int c = cols[i];
      if (c >= 0 && c < ncol && (fColumns[size_t(c)]->fFlags & cfKey) && KelAssigned(values[i]) &&
          !Internal::KelCellSame(row, c, values[i], Internal::KelKindOf(values[i], row.Text(c)))) {
        Commit(urUpdate, rowId, cols, values, n, false, flags, anyNull);
        return rowId;
      }
    }
    for (int i = 0; i < n; ++i) {
      const int c = cols[i];
      if (c >= 0 && c < ncol && KelAssigned(values[i]))
        changed |= Internal::KelCellWrite(nullptr, row, c, values[i]);
    }
  }
  if (changed) {
    row.State() |= rsChanged;
    flags |= ufValuesChanged;
  }
  if (fStore && fStore->IsFrozen())
    NotifyFrozen(rowId, urUpdate, flags);  // an observer added before the unlock is told
  return rowId;
}

quint32 TKelTable::ApplyRow(const QVector<int>& cols, const QVariantList& values, unsigned flags)
{
  if (cols.size() != values.size())
    throw EKelError(
        QStringLiteral("ApplyRow on '%1': %2 columns but %3 values").arg(fName).arg(cols.size()).arg(values.size()));
  const int n = int(cols.size());
  // The key as FindKeyId takes it: a key column's first value, Unassigned
  // when the subset leaves it out.
  const quint32 id = FindKeyBy([&](int k) -> const QVariant& {
    const int at = int(cols.indexOf(k));
    return at >= 0 ? values[at] : UnassignedValue();
  });
  if (id == kInvalidRowId)
    return Commit(urInsert, kInvalidRowId, cols.constData(), values.constData(), n, false, flags);
  PrefetchUpdate(id);
  if (fQuiet)
    return UpdateQuiet(id, cols.constData(), values.constData(), n, flags, false);
  Commit(urUpdate, id, cols.constData(), values.constData(), n, false, flags);
  return id;
}

bool TKelTable::ApplyDelete(const QVariantList& key, unsigned flags)
{
  const quint32 id = FindKeyId(key);
  if (id == kInvalidRowId)
    return false;
  CommitDelete(id, flags | ufValuesChanged);
  return true;
}

void TKelTable::RecalculateRows()
{
  TKelFreezeGuard freeze(this);
  for (quint32 i = 0; i < fMeta.size(); ++i)
    if (fMeta[i] & kAliveBit)
      Commit(urUpdate, i, nullptr, nullptr, 0, false, 0);
}

void TKelTable::ClearRowStates()
{
  for (quint32 i = 0; i < fMeta.size(); ++i)
    if (!BlockReleased(i >> kBlockShift))
      RowValues(i).State() = 0;
}

int TKelTable::AddRowObserver(TRowChangedFunc f, unsigned calls)
{
  const int token = fObservers.Add(std::move(f), calls & (kAllRowCalls | kNoOldValues));
  NoteListeners();
  return token;
}

void TKelTable::SetRowObserverCalls(int token, unsigned calls)
{
  fObservers.SetCalls(token, calls & (kAllRowCalls | kNoOldValues));
  NoteListeners();
}

void TKelTable::RemoveRowObserver(int token)
{
  fObservers.Remove(token);
  NoteListeners();
}

int TKelTable::AddBeforeObserver(TRowChangingFunc f)
{
  const int token = fBefore.Add(std::move(f));
  NoteListeners();
  return token;
}

void TKelTable::RemoveBeforeObserver(int token)
{
  fBefore.Remove(token);
  NoteListeners();
}

void TKelTable::FreezeControls()
{
  if (fStore)
    fStore->Freeze();
}

void TKelTable::UnlockControls()
{
  if (fStore)
    fStore->Unlock();
}

TKelView* TKelTable::DefaultView()
{
  if (!fDefaultView) {
    fDefaultView = new TKelView(this);
    QVector<TKelView::TSortKey> keys;
    for (int k : fKey)
      keys.push_back({k, false, false});
    fDefaultView->SetSort(keys);
  }
  return fDefaultView;
}

void TKelTable::RegisterView(TKelView* v)
{
  fViews.push_back(v);
  NoteListeners();
}

void TKelTable::UnregisterView(TKelView* v)
{
  fViews.erase(std::remove(fViews.begin(), fViews.end(), v), fViews.end());
  if (v == fDefaultView)
    fDefaultView = nullptr;
  NoteListeners();
}

__attribute__((always_inline)) inline TKelChangeCtx& TKelTable::PushCtx()
{
  if (size_t(fCtxDepth) == fCtxStack.size())
    fCtxStack.push_back(std::make_unique<TKelChangeCtx>());
  TKelChangeCtx& c = *fCtxStack[size_t(fCtxDepth++)];
  // A context is left clean by PopCtx; only a new column widens it.
  if (c.Changed.size() < size_t(ColumnCount()))
    c.Reset(ColumnCount());
  c.Serial = ++fCtxSerial;
  c.Moment = -1;
  c.Deleting = false;
  c.KeepOld = true;
  c.Written = false;
  return c;
}

__attribute__((always_inline)) inline void TKelTable::PopCtx()
{
  TKelChangeCtx& c = *fCtxStack[size_t(--fCtxDepth)];
  c.Serial = 0;  // records handed out during the change stop seeing it
  c.Reset(ColumnCount());
}

void TKelTable::NotifyBefore(TKelChangeCtx& ctx, quint32 rowId, int reason)
{
  if (fBefore.Empty())
    return;
  TKelRecord r;
  r.fTable = this;
  r.fRowId = rowId;
  r.fCtx = &ctx;
  r.fCtxSerial = ctx.Serial;
  fBefore.ForEach([&](auto& e) { e.Func(*this, r, reason); }, 1u, true);
  // The walk drops the entries removed meanwhile.
  if (fBefore.Empty())
    NoteListeners();
}

void TKelTable::NotifyObservers(TKelChangeCtx& ctx, quint32 rowId, int reason, int moment, unsigned flags)
{
  TKelRecord r;
  r.fTable = this;
  r.fRowId = rowId;
  r.fCtx = &ctx;
  r.fCtxSerial = ctx.Serial;
  // Observers added during the calls are first called at the next moment.
  fObservers.ForEach([&](auto& e) { e.Func(*this, r, reason, moment, flags); }, RowCall(reason, moment));
  if (fObservers.Empty())
    NoteListeners();
}

void TKelTable::RunCalc(quint32 rowId)
{
  TKelChangeCtx& ctx = *fCtxStack[size_t(fCtxDepth - 1)];
  TKelRecord r;
  r.fTable = this;
  r.fRowId = rowId;
  r.fCtx = &ctx;
  r.fCtxSerial = ctx.Serial;
  for (auto& c : fColumns) {
    if (!c->fOnCalc)
      continue;
    const QVariant nv = Normalized(c->fOnCalc(r));
    Internal::KelCellWrite(&ctx, RowValues(rowId), c->fIndex, nv);
  }
}

quint32 TKelTable::Commit(int reason, quint32 rowId, const int* cols, const QVariant* values, int n,
                          bool unassignedWrites, unsigned flags, bool anyNull)
{
  // The columns and computed columns as they stand when the change starts: an observer that adds either during
  // the change does not alter this one.
  const TCellWrites w{cols, values, n, ColumnCount(), unassignedWrites, anyNull, fHasCalc};
  return reason == urInsert ? InsertRow(w, flags) : UpdateRow(rowId, w, flags);
}

quint32 TKelTable::InsertRow(const TCellWrites& w, unsigned flags)
{
  // Build the row in its place (not yet a row id anyone knows) and check
  // its key before anything is told.
  const quint32 id = quint32(fMeta.size());
  if (id >= kInvalidRowId - 1)
    throw EKelError(QStringLiteral("Too many rows in '%1'").arg(fName));
  const size_t block = id >> kBlockShift;
  ReserveRow(id);
  if (block == fBlockLive.size())
    fBlockLive.push_back(0);
  // A new id's row is all Null (fresh memory, or a row dropped below).
  const TKelCells row = RowValues(id);
  auto dropRow = [&] {
    for (int c = 0; c < w.NCol; ++c)
      Internal::KelCellDrop(row, c);
  };
  for (int i = 0; i < w.N; ++i) {
    const int c = w.Cols ? w.Cols[i] : i;
    if (c < 0 || c >= w.NCol || (w.AnyNull && AnyNull(w.Values[i])))
      continue;  // a Null stays
    if (KelAssigned(w.Values[i]))
      Internal::KelCellSet(row, c, w.Values[i]);
    else if (w.UnassignedWrites)
      Internal::KelCellDrop(row, c);
  }
  if (!fKey.isEmpty()) {
    const quint32 dup = FindRowKey(id, kInvalidRowId);
    if (dup != kInvalidRowId) {
      QVariantList key;
      for (int k : fKey)
        key << KelCellValue(row, k);
      dropRow();
      throw EKelError(QStringLiteral("Key violation in '%1': %2").arg(fName, KeyText(key)));
    }
  }
  row.State() = rsInserted;
  fMeta.push_back(0);
  TKelChangeCtx& ctx = PushCtx();
  ctx.RowId = id;
  ctx.Reason = urInsert;
  const auto pop = qScopeGuard([this] { PopCtx(); });
  for (int c = 0; c < w.NCol; ++c)
    ctx.Mark(c, QVariant());
  fMeta[id] |= kAliveBit;
  ++fBlockLive[block];
  ++fLiveCount;
  try {
    NotifyBefore(ctx, id, urInsert);
    if (w.HasCalc)
      RunCalc(id);
    Notify(ctx, id, urInsert, umInside, flags | ufValuesChanged);
  } catch (...) {
    // Nothing outside the observers has seen the row yet: take it back.
    fMeta[id] &= ~kAliveBit;
    --fBlockLive[block];
    --fLiveCount;
    FreeRow(id);
    throw;
  }
  if (!fKey.isEmpty())
    IndexKey(id);
  for (size_t i = 0; i < fViews.size(); ++i)
    fViews[i]->RowInserted(id);
  Notify(ctx, id, urInsert, umAfter, flags | ufValuesChanged);
  NotifyLast(ctx, id, urInsert, flags | ufValuesChanged);
  return id;
}

quint32 TKelTable::UpdateRow(quint32 rowId, const TCellWrites& w, unsigned flags)
{
  TKelChangeCtx& ctx = PushCtx();
  ctx.RowId = rowId;
  ctx.Reason = urUpdate;
  const auto pop = qScopeGuard([this] { PopCtx(); });
  if (!fBefore.Empty()) {
    NotifyBefore(ctx, rowId, urUpdate);
    if (!IsAlive(rowId))
      return rowId;  // deleted by a before-observer
  }
  TKelCells row = RowValues(rowId);
  if (WriteCells(ctx, row, w)) {
    const quint32 dup = FindRowKey(rowId, rowId);
    if (dup != kInvalidRowId) {
      ctx.MaterializeOld();
      for (int c : ctx.ChangedList)
        Internal::KelCellSet(row, c, ctx.Old[size_t(c)]);
      throw EKelError(QStringLiteral("Key violation in '%1'").arg(fName));
    }
  }
  if (w.HasCalc)
    RunCalc(rowId);
  unsigned f = flags | (ctx.AnyChanged() ? ufValuesChanged : 0u);
  Notify(ctx, rowId, urUpdate, umInside, f);
  if (!IsAlive(rowId))
    return rowId;
  if (ctx.AnyChanged()) {
    f |= ufValuesChanged;
    ReKey(ctx, rowId);
  }
  Notify(ctx, rowId, urUpdate, umAfter, f);
  if (!IsAlive(rowId))
    return rowId;
  NotifyLast(ctx, rowId, urUpdate, f);
  return rowId;
}

bool TKelTable::WriteCells(TKelChangeCtx& ctx, const TKelCells& row, const TCellWrites& w)
{
  const int* cols = w.Cols;
  const QVariant* values = w.Values;
  const int n = w.N;
  const int ncol = w.NCol;
  bool keyTouched = false;
  const QVariant& null = NullValue();
  // values[i]'s new value for its column; nullptr: the column is left alone.
  auto newValue = [&](int i) __attribute__((always_inline))->const QVariant*
  {
    const QVariant& v = values[i];
    const bool asNull = w.AnyNull && AnyNull(v);
    const bool assigned = KelAssigned(v);
    if (!asNull && !assigned && !w.UnassignedWrites)
      return nullptr;
    return assigned && !asNull ? &v : &null;
  };
  // A key that changes keeps the old values all the same: the key index
  // drops the old key, and a refused key puts the row back as it was.
  auto keyChanges = [&] {
    for (int i = 0; i < n; ++i) {
      const int c = cols ? cols[i] : i;
      if (c < 0 || c >= ncol || (fKeyCol >= 0 ? c != fKeyCol : !(fColumns[size_t(c)]->fFlags & cfKey)))
        continue;
      const QVariant* nv = newValue(i);
      if (nv && !Internal::KelCellSame(row, c, *nv, Internal::KelKindOf(*nv, row.Text(c))))
        return true;
    }
    return false;
  };
  if (!fKeepOld && !keyChanges()) {
    // Nobody reads old values: the cells are written as the quiet path writes them.
    ctx.KeepOld = false;
    bool written = false;
    for (int i = 0; i < n; ++i) {
      const int c = cols ? cols[i] : i;
      if (c < 0 || c >= ncol)
        continue;
      if (const QVariant* nv = newValue(i))
        written |= Internal::KelCellWrite(nullptr, row, c, *nv);
    }
    ctx.Written = written;
  } else if (!cols && !w.AnyNull) {
    // Values in column order, the upsert's case: an Unassigned value leaves
    // its column alone unless it writes Null.
    for (int c = 0, e = std::min(n, ncol); c < e; ++c) {
      const QVariant& v = values[c];
      if (!KelAssigned(v) && !w.UnassignedWrites)
        continue;
      if (Internal::KelCellWrite(&ctx, row, c, KelAssigned(v) ? v : null) && (fColumns[size_t(c)]->fFlags & cfKey))
        keyTouched = true;
    }
  } else {
    for (int i = 0; i < n; ++i) {
      const int c = cols ? cols[i] : i;
      if (c < 0 || c >= ncol)
        continue;
      const QVariant* nv = newValue(i);
      if (nv && Internal::KelCellWrite(&ctx, row, c, *nv) && (fColumns[size_t(c)]->fFlags & cfKey))
        keyTouched = true;
    }
  }
  return keyTouched;
}

void TKelTable::ReKey(TKelChangeCtx& ctx, quint32 rowId)
{
  TKelCells row = RowValues(rowId);
  row.State() |= rsChanged;
  bool keyChanged = false;
  if (fKeyCol >= 0)
    keyChanged = ctx.Changed[size_t(fKeyCol)];
  else
    for (int k : std::as_const(fKey))
      keyChanged = keyChanged || ctx.Changed[size_t(k)];
  if (keyChanged || !fViews.empty())
    ctx.MaterializeOld();
  if (keyChanged) {
    size_t ho = 0;
    for (int k : std::as_const(fKey))
      ho = VarHash(ctx.Changed[size_t(k)] ? ctx.Old[size_t(k)] : KelCellValue(row, k), ho);
    fKeyIndex->Remove(KelKeyHash(ho), rowId);
    IndexKey(rowId);
  }
  for (size_t i = 0; i < fViews.size(); ++i)
    fViews[i]->RowUpdated(rowId, ctx.Old.data(), ctx.Changed.data());
}

void TKelTable::NotifyFrozen(quint32 rowId, int reason, unsigned flags)
{
  // Frozen: one moment-2 call per row at the outermost unlock, with the flags of all its changes.
  if (fDeferredMark.size() <= rowId)
    fDeferredMark.resize(std::max<size_t>(size_t(rowId) + 1, fDeferredMark.size() * 2), 0);
  if (fDeferredMark[rowId]) {
    fDeferred[fDeferredMark[rowId] - 1].Flags |= flags;
    return;
  }
  if (fDeferred.empty())
    fStore->NoteFrozenTable(this);
  fDeferred.push_back({rowId, reason, flags});
  fDeferredMark[rowId] = quint32(fDeferred.size());
}

void TKelTable::CommitDelete(quint32 rowId, unsigned flags)
{
  TKelChangeCtx& ctx = PushCtx();
  ctx.RowId = rowId;
  ctx.Reason = urDelete;
  const auto pop = qScopeGuard([this] { PopCtx(); });
  NotifyBefore(ctx, rowId, urDelete);
  if (!IsAlive(rowId))
    return;
  flags |= ufValuesChanged;
  Notify(ctx, rowId, urDelete, umInside, flags);
  if (!IsAlive(rowId))
    return;
  // From here the row is gone for everyone but this change's observers.
  ctx.Deleting = true;
  ctx.Moment = umInside;
  if (!fKey.isEmpty())
    fKeyIndex->Remove(RowKeyHash(rowId), rowId);
  fMeta[rowId] &= ~kAliveBit;
  --fBlockLive[rowId >> kBlockShift];
  --fLiveCount;
  if (rowId < fDeferredMark.size() && fDeferredMark[rowId]) {
    fDeferred[fDeferredMark[rowId] - 1].RowId = kInvalidRowId;
    fDeferredMark[rowId] = 0;
  }
  for (size_t i = 0; i < fViews.size(); ++i)
    fViews[i]->RowRemoved(rowId);
  try {
    Notify(ctx, rowId, urDelete, umAfter, flags);
    // A deleted row cannot be read at the unlock, so its last call is now.
    Notify(ctx, rowId, urDelete, umLast, flags);
  } catch (...) {
    FreeRow(rowId);
    throw;
  }
  FreeRow(rowId);
}

void TKelTable::FreeRow(quint32 rowId)
{
  const size_t block = rowId >> kBlockShift;
  const TKelCells row = RowValues(rowId);
  for (int c = 0, n = ColumnCount(); c < n; ++c)
    Internal::KelCellDrop(row, c);
  // A block whose ids are all used and whose rows are all gone is released.
  if (BlockReleased(block))
    ReleaseBlock(block);
}

quint32 TKelTable::RowKeyHash(quint32 rowId) const
{
  const TKelCells row = RowValues(rowId);
  size_t h = 0;
  for (int k : fKey)
    h = VarHash(KelCellValue(row, k), h);
  return KelKeyHash(h);
}

quint32 TKelTable::FindRowKey(quint32 rowId, quint32 except) const
{
  QVarLengthArray<QVariant, 4> key;
  const TKelCells row = RowValues(rowId);
  for (int k : fKey)
    key.push_back(KelCellValue(row, k));
  auto eq = [&](quint32 id) {
    if (id == except)
      return false;
    const TKelCells other = RowValues(id);
    for (int i = 0; i < fKey.size(); ++i)
      if (!Internal::KelCellEqual(other, fKey[i], key[i]))
        return false;
    return true;
  };
  const quint32 h = RowKeyHash(rowId);
  if (fKey.size() == 1 && Internal::KelIntKey(Internal::KelType(key[0])))
    return fKeyIndex->FindInt(h, Internal::KelIntOf(key[0]), except, eq);
  return fKeyIndex->Find(h, eq);
}

void TKelTable::IndexKey(quint32 rowId)
{
  const QVariant k0 = KelCellValue(RowValues(rowId), fKey[0]);
  const bool intKey = fKey.size() == 1 && Internal::KelIntKey(Internal::KelType(k0));
  fKeyIndex->Insert(RowKeyHash(rowId), rowId, intKey, intKey ? Internal::KelIntOf(k0) : 0);
}

void TKelTable::DeliverDeferred()
{
  std::vector<TDeferred> batch;
  batch.swap(fDeferred);
  for (const TDeferred& d : batch)
    if (d.RowId != kInvalidRowId && d.RowId < fDeferredMark.size())
      fDeferredMark[d.RowId] = 0;
  for (const TDeferred& d : batch) {
    if (d.RowId == kInvalidRowId || !IsAlive(d.RowId))
      continue;
    TKelChangeCtx& ctx = PushCtx();
    ctx.RowId = d.RowId;
    ctx.Reason = d.Reason;
    const auto pop = qScopeGuard([this] { PopCtx(); });
    Notify(ctx, d.RowId, d.Reason, umLast, d.Flags | ufDeferred);
  }
}
