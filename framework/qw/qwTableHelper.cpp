/*
 * Binds a table and its columns to a helper by candidate names, and looks up rows in that table.
 * Constructors of derived helpers record the declarations; Initialize later resolves them against
 * the store and fills the declared column fields, which stay null until then. Need checks those
 * fields, and FindBy expects columns of the bound table. Two counters track the nesting of updates
 * and the freezes made on the table's controls.
 */
#include "qwTableHelper.h"

#include <algorithm>

QStringList TKelHelperAttribute::Candidates() const
{
  QStringList out;
  for (const QString& n : Names.split(QLatin1Char(','), Qt::SkipEmptyParts))
    out << n.trimmed();
  return out;
}

TNamedTableHelper::TNamedTableHelper(TKelStore* store, TKelTable* table)
    : fStore(store ? store : (table ? table->Store() : nullptr)), fTable(table), fTableGiven(table != nullptr)
{
}

TNamedTableHelper::~TNamedTableHelper()
{
  // Closes updates still open, so the table's controls do not stay frozen. During destruction this
  // call reaches the EndUpdate of this class, not an override in a derived helper.
  while (fUpdates > 0)
    EndUpdate();
}

QString TNamedTableHelper::TableName() const
{
  if (fTable)
    return fTable->Name();
  const QStringList c = fTableAttr.Candidates();
  return c.value(0);
}

void TNamedTableHelper::DeclareTable(const QString& names, bool optional)
{
  fTableAttr = {names, optional};
  fHasTableAttr = true;
}

void TNamedTableHelper::DeclareColumn(TKelColumn*& field, const QString& names, bool optional)
{
  field = nullptr;
  // Keeps the address of the field, because Initialize writes the bound column through it and Need
  // recognises the field by it.
  fColumns.push_back({&field, {names, optional}});
}

void TNamedTableHelper::Initialize()
{
  fInitialized = true;
  if (!fTableGiven) {
    fTable = nullptr;
    if (fHasTableAttr && fStore)
      for (const QString& n : fTableAttr.Candidates())
        if (TKelTable* t = fStore->FindTable(n)) {
          fTable = t;
          break;
        }
    if (!fTable && fHasTableAttr && !IsTableOptional(fTableAttr))
      throw EKelError(QStringLiteral("Table %1 is missing").arg(fTableAttr.Names));
  }
  for (const TColumnDecl& d : fColumns) {
    *d.Field = nullptr;
    // Without a table every field stays null and no column is reported missing, not even a
    // required one.
    if (!fTable)
      continue;
    for (const QString& n : d.Attribute.Candidates())
      if (TKelColumn* c = fTable->FindColumn(n)) {
        *d.Field = c;
        break;
      }
    if (!*d.Field && !IsColumnOptional(d.Attribute))
      throw EKelError(QStringLiteral("Column %1 of table %2 is missing").arg(d.Attribute.Names, fTable->Name()));
  }
}

void TNamedTableHelper::BeginUpdate(bool flag)
{
  ++fUpdates;
  if (flag && fTable) {
    fTable->FreezeControls();
    ++fFrozen;
  }
}

void TNamedTableHelper::EndUpdate()
{
  if (fUpdates == 0)
    return;
  --fUpdates;
  // Unfreezes as many times as frozen, once the outermost update ends.
  if (fUpdates == 0)
    for (; fFrozen > 0; --fFrozen)
      if (fTable)
        fTable->UnlockControls();
}

void TNamedTableHelper::Need(std::initializer_list<TKelColumn* const*> fields) const
{
  for (TKelColumn* const* f : fields) {
    if (*f)
      continue;
    QString names;
    for (const TColumnDecl& d : fColumns)
      if (d.Field == f)
        names = d.Attribute.Names;
    throw EKelError(QStringLiteral("Column %1 of table %2 is missing").arg(names, TableName()));
  }
}

TKelRecord TNamedTableHelper::FindBy(const QVector<TKelColumn*>& columns, const QVariantList& values) const
{
  if (!fTable || columns.size() != values.size())
    return TKelRecord();
  for (TKelColumn* c : columns)
    if (!c || c->Table() != fTable)
      return TKelRecord();
  const QVector<int>& key = fTable->KeyColumns();
  if (!key.isEmpty() && key.size() == columns.size()) {
    QVariantList ordered;
    // Puts the values in key order: with key columns 2, 0 and arguments for columns 0, 2, the
    // values x, y become y, x. A key column absent from the arguments empties the list, so the
    // size test fails and the row scan decides.
    for (int k : key) {
      const auto it = std::find_if(columns.begin(), columns.end(), [k](TKelColumn* c) { return c->Index() == k; });
      if (it == columns.end()) {
        ordered.clear();
        break;
      }
      ordered << values[int(it - columns.begin())];
    }
    if (ordered.size() == key.size())
      return fTable->FindKey(ordered);
  }
  for (quint32 id = 0; id < fTable->RowIdLimit(); ++id) {
    if (!fTable->IsAlive(id))
      continue;
    const TKelRecord r = fTable->Record(id);
    bool match = true;
    for (int i = 0; i < columns.size() && match; ++i)
      match = VarEqual(r.Value(columns[i]), values[i]);
    if (match)
      return r;
  }
  return TKelRecord();
}
