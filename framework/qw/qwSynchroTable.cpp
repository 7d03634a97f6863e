/*
 * Builds a local table from columns of a source view's table and keeps its rows in step with the
 * view. The constructor fixes the columns, Run links the view and makes a first full pass, and
 * OnViewEvent then sends single row events to CopyRow or RemoveRow and resets and batch ends to
 * Resync. fBySource and fByTarget are the two directions of one pairing and must change together.
 * A row absent from them belongs to the owner and is not removed by a pass.
 */
#include "qwSynchroTable.h"

#include <QSet>

TSynchroKelTable::TSynchroKelTable(TKelStore* store, const QString& name, TKelView* source, const QString& fields,
                                   QObject* parent)
    : QObject(parent), fStore(store), fSource(source)
{
  if (!source || !source->Table())
    throw EKelError(QStringLiteral("Local table '%1' has no source").arg(name));
  TKelTable* from = source->Table();
  fSourceCols = fields.trimmed().isEmpty() ? QVector<int>() : from->ColumnIndexes(fields);
  if (fSourceCols.isEmpty())
    for (int i = 0; i < from->ColumnCount(); ++i)
      fSourceCols << i;
  QList<TKelColumnDef> defs;
  QStringList copied;
  for (int c : fSourceCols) {
    const TKelColumn* col = from->Column(c);
    // The key flag is taken off because the local key is passed separately, by column names, and
    // may end up empty.
    defs << TKelColumnDef(col->Name(), col->DataType(), col->Length(), col->Caption(), col->Flags() & ~cfKey);
    copied << col->Name().toUpper();
  }
  QStringList key;
  for (int k : from->KeyColumns())
    key << from->Column(k)->Name();
  // Part of a key could not tell rows apart: with key A, B and only A copied, the rows 1, 1 and 1,
  // 2 would clash. The local table then gets no key at all.
  for (const QString& k : key)
    if (!copied.contains(k.toUpper())) {
      key.clear();
      break;
    }
  if (store) {
    fTable = store->CreateTable(name, defs, key);
  } else {
    fOwnTable = std::make_unique<TKelTable>(nullptr, name, defs, key);
    fTable = fOwnTable.get();
  }
  // The copy shows its values as the source does.
  for (int i = 0; i < fSourceCols.size(); ++i) {
    const TKelColumn* col = from->Column(fSourceCols[i]);
    TKelColumn* local = fTable->Column(i);
    local->SetFormatter(col->Formatter());
    local->SetDisplayDecimals(col->DisplayDecimals());
  }
  // No view is linked yet, so the handler has nothing to follow until Run.
  fLink.SetOnEvent([this](TKelView*, const TKelViewEvent& e) { OnViewEvent(e); });
}

TSynchroKelTable::~TSynchroKelTable()
{
  // Unlinking comes first so that no view event reaches a table about to go.
  fLink.Unlink();
  // The store may have been destroyed earlier and its tables with it; the guarded pointers are
  // then null. A table held by fOwnTable goes with that member instead.
  if (fStore && fTable && !fOwnTable)
    fStore->DropTable(fTable->Name());
}

TKelColumn* TSynchroKelTable::AddColumn(const TKelColumnDef& def)
{
  TKelColumnDef d = def;
  // fSourceCols is not extended, so CopyRow does not fill this column itself and leaves it to the
  // calculate handler.
  d.Flags |= cfClient;
  return fTable->AddColumn(d);
}

void TSynchroKelTable::KeepLookups()
{
  TKelTable* from = fSource ? fSource->Table() : nullptr;
  if (!from || !fTable)
    return;
  for (int i = 0; i < fSourceCols.size(); ++i) {
    if (fSourceCols[i] < 0)
      continue;
    const TKelColumn* src = from->Column(fSourceCols[i]);
    TKelColumn* local = fTable->Column(i);
    if (src->HasForeignKey())
      local->SetForeignKey(src->ForeignTable(), src->ForeignColumn());
    if (!src->HasLookup())
      continue;
    // Here the column itself holds the lookup key, so it goes on being copied.
    if (!src->IsLookupField()) {
      local->SetLookup(src->LookupTableName(), src->LookupKeyField(), src->LookupResultField());
      continue;
    }
    const TKelColumn* key = src->LookupSource();
    // The local lookup needs the key column in this table; without it the column keeps receiving
    // the copied text.
    if (!key || !fTable->FindColumn(key->Name()))
      continue;
    local->SetLookup(src->LookupTableName(), src->LookupKeyField(), src->LookupResultField(), key->Name());
    // From now on CopyRow skips this column, and a second KeepLookups does too.
    fSourceCols[i] = -1;
  }
}

void TSynchroKelTable::Run()
{
  if (fRunning)
    return;
  // Set before the link is made, because OnViewEvent discards whatever arrives while this is
  // false.
  fRunning = true;
  fLink.SetView(fSource);
  Resync();
}

void TSynchroKelTable::Stop()
{
  fRunning = false;
  fLink.Unlink();
}

TKelRecord TSynchroKelTable::SourceOf(quint32 targetRowId) const
{
  const auto it = fByTarget.constFind(targetRowId);
  // The pairing can outlive the source row, so the row is checked as well as the map.
  if (it == fByTarget.constEnd() || !fSource || !fSource->Table() || !fSource->Table()->IsAlive(it.value()))
    return TKelRecord();
  return fSource->Table()->Record(it.value());
}

void TSynchroKelTable::OnViewEvent(const TKelViewEvent& e)
{
  if (!fRunning || !fTable)
    return;
  switch (e.Kind) {
  case vekBatchBegin:
    // Row events are ignored until the batch ends, since the full pass made then covers them all.
    fInBatch = true;
    return;
  case vekBatchEnd:
    fInBatch = false;
    Resync();
    return;
  case vekReset:
  case vekState:
    if (!fInBatch)
      Resync();
    return;
  case vekRowInserted:
  case vekRowChanged:
    if (fInBatch)
      return;
    CopyRow(e.RowId, true);
    Changed();
    return;
  case vekRowRemoved:
    if (fInBatch)
      return;
    RemoveRow(e.RowId);
    Changed();
    return;
  default:
    return;
  }
}

void TSynchroKelTable::CopyRow(quint32 sourceRowId, bool ownRows)
{
  TKelTable* from = fSource ? fSource->Table() : nullptr;
  if (!from || !from->IsAlive(sourceRowId))
    return;
  const TKelRecord source = from->Record(sourceRowId);
  quint32 target = TargetOf(sourceRowId);
  if (target != kInvalidRowId && !fTable->IsAlive(target)) {
    // The owner deleted the copy: the row comes back as new.
    fByTarget.remove(target);
    fBySource.remove(sourceRowId);
    target = kInvalidRowId;
  }
  if (target == kInvalidRowId && ownRows && !fTable->KeyColumns().isEmpty()) {
    // A row of the owner's with the same key becomes the copy.
    QVariantList key;
    for (int k : fTable->KeyColumns())
      key << source.Value(fSourceCols[k]);
    const quint32 same = fTable->FindKeyId(key);
    // A row already paired with another source row is not taken over, which would leave two source
    // rows sharing one copy.
    if (same != kInvalidRowId && !fByTarget.contains(same))
      target = same;
  }
  TKelRecord row = target == kInvalidRowId ? fTable->Append() : fTable->Edit(target);
  try {
    // The copied fields are set before the calculate handler runs, so it can read them from the
    // target row.
    for (int i = 0; i < fSourceCols.size(); ++i)
      if (fSourceCols[i] >= 0)
        row.SetValue(i, source.Value(fSourceCols[i]));
    if (fOnCalculate)
      fOnCalculate(*this, &source, row);
    row.Post();
  } catch (...) {
    // The pair is recorded only after a successful Post, so a failed new row leaves no entry
    // behind.
    row.Cancel();
    throw;
  }
  target = row.RowId();
  fBySource.insert(sourceRowId, target);
  fByTarget.insert(target, sourceRowId);
}

void TSynchroKelTable::RemoveRow(quint32 sourceRowId)
{
  const auto it = fBySource.find(sourceRowId);
  if (it == fBySource.end())
    return;
  const quint32 target = it.value();
  // The id was read beforehand because erasing invalidates the iterator. The pair goes before the
  // row, so deletion handlers no longer see it as a copy.
  fBySource.erase(it);
  fByTarget.remove(target);
  if (fTable->IsAlive(target))
    fTable->Delete(target);
}

void TSynchroKelTable::Resync()
{
  TKelView* v = fSource;
  {
    TKelFreezeGuard freeze(fTable.data());
    QSet<quint32> listed;
    // A missing or unready view lists nothing, so the pass removes all copies.
    if (v && v->IsReady())
      for (int i = 0, n = v->Count(); i < n; ++i)
        listed.insert(v->Row(i));
    // RemoveRow changes fBySource, so the loop runs over a separate list of its keys. Removing
    // before copying frees keys: when source row 7 gives way to row 9 with the same key, the old
    // copy is gone before the new one is added.
    const QList<quint32> mapped = fBySource.keys();
    for (quint32 s : mapped)
      if (!listed.contains(s))
        RemoveRow(s);
    if (v && v->IsReady()) {
      // Into an empty table every row is a copy: no row of the owner's can have its key.
      const bool ownRows = fTable->RecordCount() > 0;
      fBySource.reserve(v->Count());
      fByTarget.reserve(v->Count());
      for (int i = 0, n = v->Count(); i < n; ++i)
        CopyRow(v->Row(i), ownRows);
    }
  }
  // The inner block has ended the freeze by now, so the handler runs after it, once for the whole
  // pass.
  Changed();
}

void TSynchroKelTable::Recalculate()
{
  if (fOnCalculate) {
    TKelFreezeGuard freeze(fTable.data());
    for (quint32 id : fTable->RowIds()) {
      const TKelRecord source = SourceOf(id);
      TKelRecord row = fTable->Edit(id);
      try {
        // A row of the owner's, or one whose source row is gone, is calculated with a null source.
        fOnCalculate(*this, source.IsValid() ? &source : nullptr, row);
        row.Post();
      } catch (...) {
        row.Cancel();
        // Rows posted earlier in the loop stay changed, and the changed handler is not called.
        throw;
      }
    }
  }
  Changed();
}

void TSynchroKelTable::Changed()
{
  if (fOnChanged)
    fOnChanged(*this);
}
