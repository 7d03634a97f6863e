#pragma once

// Binds the expression compiler to the store: names resolve against a
// TKelTable and the other tables of its store, rows are read through
// TKelRecord, and a computed column is installed from its expression.

#include "qwData.h"
#include "qwExpression.h"

#include <QPointer>

// Resolves the columns of one table and the tables of its store.
class TKelTableExprResolver : public TKelExprResolver
{
public:
  explicit TKelTableExprResolver(const TKelTable* table) : fTable(table) {}
  int FieldIndex(const QString& name) const override;
  int FieldType(int index) const override;
  std::shared_ptr<const TKelExprTable> Table(const QString& name) const override;

private:
  const TKelTable* fTable;
};

// Another table of the store, for Lookup. A dropped table finds nothing.
class TKelTableExprSource : public TKelExprTable
{
public:
  explicit TKelTableExprSource(TKelTable* table) : fTable(table) {}
  int FieldIndex(const QString& name) const override;
  int KeyField() const override;
  // By the primary key when the key columns are asked for, else a scan.
  bool FindValue(const QList<int>& keyFields, const QVariantList& keys, int resultField,
                 QVariant& result) const override;
  bool FindByKey(const QVariant& key, int resultField, QVariant& result) const override;

private:
  QPointer<TKelTable> fTable;
};

// A record as the row under evaluation.
class TKelRecordExprRow : public TKelExprRow
{
public:
  explicit TKelRecordExprRow(const TKelRecord& record) : TKelExprRow(false), fRecord(record) {}
  QVariant FieldValue(int index) const override { return fRecord.Value(index); }
  // Unassigned before-values mark a new row (no earlier state).
  bool OldFieldValue(int index, QVariant& value) const override;
  const TKelRecord& Record() const { return fRecord; }

private:
  const TKelRecord& fRecord;
};

// The record behind a row handed to a library function; null when the row
// is not a record (a package's function such as "CentralRate" reads it).
const TKelRecord* KelExprRecord(const TKelExprRow* row);

// Compiles `text` against the column's table and makes it the column's
// computed value, coerced to the column's type (and to `precision` decimals
// when >= 0). Raises EKelExpression when the text does not compile; the
// column is left as it was then.
void KelExprInstall(TKelColumn* column, const QString& text, int precision = -1,
                    const TKelExpressionLibrary& library = TKelExpressionLibrary::Default());

// Compiles a row filter ("STATUS='A'") for a table: a row passes when the
// expression holds (Null and failures do not pass). Raises EKelExpression.
std::function<bool(const TKelRecord&)>
KelExprFilter(const TKelTable* table, const QString& text,
              const TKelExpressionLibrary& library = TKelExpressionLibrary::Default());
