/*
 * Connects compiled expressions to the store: names are resolved while text is compiled, and
 * records are read when the result runs. The two functions at the end build a resolver on the
 * stack, compile once, and keep the expression in a closure that shares its ownership and wraps
 * each record in a temporary row. Lookup sources hold their table through a QPointer, so a table
 * destroyed later gives no match instead of a dangling read.
 */
#include "qwExpressionData.h"

#include "qwExpression_p.h"

int TKelTableExprResolver::FieldIndex(const QString& name) const { return fTable->ColumnIndex(name); }

int TKelTableExprResolver::FieldType(int index) const
{
  return index >= 0 && index < fTable->ColumnCount() ? fTable->Column(index)->DataType() : dtUnknown;
}

std::shared_ptr<const TKelExprTable> TKelTableExprResolver::Table(const QString& name) const
{
  TKelStore* store = fTable->Store();
  TKelTable* t = store ? store->FindTable(name) : nullptr;
  if (!t)
    return nullptr;
  return std::make_shared<TKelTableExprSource>(t);
}

int TKelTableExprSource::FieldIndex(const QString& name) const { return fTable ? fTable->ColumnIndex(name) : -1; }

int TKelTableExprSource::KeyField() const
{
  // A key of several columns has no single field to report, so it gives -1 just as a missing table
  // does.
  return fTable && fTable->KeyColumns().size() == 1 ? fTable->KeyColumns().first() : -1;
}

bool TKelTableExprSource::FindValue(const QList<int>& keyFields, const QVariantList& keys, int resultField,
                                    QVariant& result) const
{
  if (!fTable || resultField < 0 || resultField >= fTable->ColumnCount())
    return false;
  const QVector<int>& key = fTable->KeyColumns();
  // The key index serves only a request that names the key columns in key order: with key {0, 2},
  // asking for {2, 0} falls through to the scan.
  if (!key.isEmpty() && keyFields.size() == key.size() && std::equal(key.begin(), key.end(), keyFields.begin())) {
    const quint32 id = fTable->FindKeyId(keys);
    if (id == kInvalidRowId)
      return false;
    result = fTable->Record(id).Value(resultField);
    return true;
  }
  // Not by the key: the first live row in id order that matches.
  for (quint32 id = 0, n = fTable->RowIdLimit(); id < n; ++id) {
    if (!fTable->IsAlive(id))
      continue;
    const TKelRecord r = fTable->Record(id);
    bool match = true;
    // A key list shorter than the fields compares against an invalid variant, since value(k) is
    // bounds-checked. With no key fields at all, the first live row matches.
    for (qsizetype k = 0; k < keyFields.size() && match; ++k)
      match = VarEqual(r.Value(keyFields[k]), keys.value(k));
    if (match) {
      result = r.Value(resultField);
      return true;
    }
  }
  return false;
}

bool TKelTableExprSource::FindByKey(const QVariant& key, int resultField, QVariant& result) const
{
  const TKelTable* t = fTable.data();
  if (!t || resultField < 0 || resultField >= t->ColumnCount())
    return false;
  const quint32 id = t->FindKeyId(&key, 1);  // none unless the key is one column
  if (id == kInvalidRowId)
    return false;
  result = t->Record(id).Value(resultField);
  return true;
}

bool TKelRecordExprRow::OldFieldValue(int index, QVariant& value) const
{
  value = fRecord.OldValue(index);
  return value.isValid();
}

const TKelRecord* KelExprRecord(const TKelExprRow* row)
{
  // A null row gives null too, because dynamic_cast passes null through.
  const auto* r = dynamic_cast<const TKelRecordExprRow*>(row);
  return r ? &r->Record() : nullptr;
}

void KelExprInstall(TKelColumn* column, const QString& text, int precision, const TKelExpressionLibrary& library)
{
  TKelTableExprResolver resolver(column->Table());
  std::shared_ptr<const TKelExpression> x = TKelExpression::Compile(text, resolver, library);
  const int type = column->DataType();
  // The column type is captured by value here, so changing it later does not reach this closure.
  column->SetOnCalc([x, type, precision](const TKelRecord& record) {
    TKelRecordExprRow row(record);
    return x->EvaluateAs(row, type, precision);
  });
}

std::function<bool(const TKelRecord&)> KelExprFilter(const TKelTable* table, const QString& text,
                                                     const TKelExpressionLibrary& library)
{
  TKelTableExprResolver resolver(table);
  std::shared_ptr<const TKelExpression> x = TKelExpression::Compile(text, resolver, library);
  return [x](const TKelRecord& record) {
    TKelRecordExprRow row(record);
    // Evaluate turns a failure into Null, so one comparison with etTrue rejects false, Null and
    // failed rows alike.
    return Internal::ExprTruth(x->Evaluate(row)) == Internal::etTrue;
  };
}
