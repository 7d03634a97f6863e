/*
 * Supplies the plain parts around the expression compiler: error texts, the outcome of binding a
 * call, and an in-memory resolver, row and table. A binder calls one of the TKelExprCall methods,
 * which store a result kind together with the data that kind needs. The field list turns names
 * into indices, and the vector row and table then read their values by those indices, answering an
 * empty value or false when one is out of range.
 */
#include "qwExpression.h"

#include "qwConsts.h"
#include "qwExpression_p.h"
#include "qwVariant.h"

// ---------------------------------------------------------------------------
// Public classes

int TKelExprResolver::FieldType(int) const { return dtUnknown; }

std::shared_ptr<const TKelExprTable> TKelExprResolver::Table(const QString&) const { return nullptr; }

QString TKelExprError::Message() const
{
  // Zero is a real position, the first character, so only negative values drop the suffix.
  if (Position < 0)
    return Reason;
  return QStringLiteral("%1 at position %2").arg(Reason).arg(Position);
}

EKelExpression::EKelExpression(const QString& text, const TKelExprError& error)
    : EKrError(QStringLiteral("Expression \"%1\": %2").arg(text, error.Message())), fText(text), fError(error)
{
}

void TKelExprCall::BindFunction(TKelExprFunction f, bool needsArgs)
{
  Result = BoundFunction;
  Bound = std::move(f);
  NeedsArgs = needsArgs;
}

void TKelExprCall::ReplaceByField(int index)
{
  // Result decides which members count; data left by an earlier binding is not cleared.
  Result = BoundField;
  FieldIndex = index;
}

void TKelExprCall::ReplaceByConstant(const QVariant& value)
{
  Result = BoundConstant;
  ConstantValue = value;
}

void TKelExprCall::ReplaceByKeyLookup(std::shared_ptr<const TKelExprTable> table, int ownField, int resultField)
{
  Result = BoundKeyLookup;
  LookupTable = std::move(table);
  // FieldIndex here is the row's column that holds the key, not the column the call is replaced
  // by.
  FieldIndex = ownField;
  LookupResult = resultField;
}

bool TKelExprTable::FindByKey(const QVariant& key, int resultField, QVariant& result) const
{
  const int k = KeyField();
  // The test on k comes first so that a table without a one-column key answers false before any
  // search, leaving result untouched.
  return k >= 0 && FindValue({k}, {key}, resultField, result);
}

// ---------------------------------------------------------------------------
// Simple resolver, row and table

TKelExprFieldList::TKelExprFieldList(const QStringList& names, const QList<int>& types)
{
  for (qsizetype i = 0; i < names.size(); ++i)
    Add(names[i], types.value(i, dtUnknown));
}

int TKelExprFieldList::Add(const QString& name, int type)
{
  fNames.append(name);
  fTypes.append(type);
  return int(fNames.size()) - 1;
}

int TKelExprFieldList::FieldIndex(const QString& name) const
{
  // When names differ only by case, the column added first wins.
  for (qsizetype i = 0; i < fNames.size(); ++i)
    if (fNames[i].compare(name, Qt::CaseInsensitive) == 0)
      return int(i);
  return -1;
}

int TKelExprFieldList::FieldType(int index) const { return fTypes.value(index, dtUnknown); }

std::shared_ptr<const TKelExprTable> TKelExprFieldList::Table(const QString& name) const
{
  for (const auto& t : fTables)
    if (t.first.compare(name, Qt::CaseInsensitive) == 0)
      return t.second;
  return nullptr;
}

void TKelExprFieldList::AddTable(const QString& name, std::shared_ptr<const TKelExprTable> table)
{
  fTables.append({name, std::move(table)});
}

QVariant TKelExprVectorRow::FieldValue(int index) const
{
  return index >= 0 && size_t(index) < Values.size() ? Values[size_t(index)] : QVariant();
}

const QVariant* TKelExprVectorRow::FieldPtr(int index) const
{
  // The pointer leads into Values itself, so resizing that vector invalidates it.
  return index >= 0 && size_t(index) < Values.size() ? &Values[size_t(index)] : nullptr;
}

bool TKelExprVectorRow::OldFieldValue(int index, QVariant& value) const
{
  // OldValues may be shorter than Values; a column past its end counts as having no earlier state.
  if (index < 0 || size_t(index) >= OldValues.size())
    return false;
  value = OldValues[size_t(index)];
  return true;
}

bool TKelExprVectorTable::FindValue(const QList<int>& keyFields, const QVariantList& keys, int resultField,
                                    QVariant& result) const
{
  for (const auto& r : Rows) {
    bool match = true;
    for (qsizetype k = 0; k < keyFields.size() && match; ++k) {
      const int f = keyFields[k];
      // A row too short to hold the key column cannot match. With no key fields at all, the first
      // row matches.
      match = f >= 0 && size_t(f) < r.size() && VarEqual(r[size_t(f)], keys.value(k));
    }
    if (match) {
      // A found row still answers true when resultField is out of range, with an empty result.
      result = resultField >= 0 && size_t(resultField) < r.size() ? r[size_t(resultField)] : QVariant();
      return true;
    }
  }
  return false;
}
