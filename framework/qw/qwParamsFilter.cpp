/*
 * Turns parameters into conditions and tests table rows, or values fetched through a callback,
 * against them. Setup takes a snapshot of the usable parameters and resolves their column names,
 * so later changes to the parameters count only after another Setup. Both Match overloads walk the
 * conditions, stop at the first that fails and differ only in how they fetch a column's value.
 * MatchCondition joins the results of one condition's columns, and Test decides a single value
 * with the help of Equal, CompareValues and LikeMatch.
 */
#include "qwParamsFilter.h"

#include "qwData.h"
#include "qwFixed.h"
#include "qwVariant.h"

#include <QRegularExpression>

void RecordToParams(const TKelRecord& record, TKelParams& params)
{
  TKelTable* table = record.Table();
  if (!table)
    return;
  for (int i = 0; i < table->ColumnCount(); ++i)
    params.Put(table->Column(i)->Name(), record.Value(i));
}

namespace {

bool IsTextValue(const QVariant& v) { return VarIsText(v); }

bool IsNumberValue(const QVariant& v) { return VarIsNumeric(v) || VarIsFixed(v); }

// Three-way comparison of a row value with a condition value; false when the
// two cannot be compared (text that is no number against a number).
bool CompareValues(const QVariant& x, const QVariant& v, int& result)
{
  const bool xNum = IsNumberValue(x);
  const bool vNum = IsNumberValue(v);
  // One number is enough to make the comparison numeric; the other side may then be text that
  // parses as a number.
  if (xNum || vNum) {
    if ((xNum || IsTextValue(x)) && (vNum || IsTextValue(v))) {
      TFixed fx;
      TFixed fv;
      try {
        // Decimal comparison: 0.1 in a row equals "0.1" in a parameter.
        fx = xNum ? TFixed::FromVariant(x) : TFixed::FromString(x.toString());
        fv = vNum ? TFixed::FromVariant(v) : TFixed::FromString(v.toString());
      } catch (const EFixedError&) {
        // Two real numbers still have an order as doubles when the decimal type rejects one of
        // them. Text that failed to parse has no such fallback.
        if (!(xNum && vNum))
          return false;
        const double dx = VarToDouble(x);
        const double dv = VarToDouble(v);
        result = dx < dv ? -1 : (dx > dv ? 1 : 0);
        return true;
      }
      result = TFixed::Compare(fx, fv);
      return true;
    }
    return false;
  }
  if (IsTextValue(x) && IsTextValue(v)) {
    // Two texts compare by character even when both hold digits, so "10" comes before "9". Case
    // counts here, unlike in prLike and prCS.
    const int c = QString::compare(x.toString(), v.toString(), Qt::CaseSensitive);
    result = c < 0 ? -1 : (c > 0 ? 1 : 0);
    return true;
  }
  // Dates, times and the like: bring text over to the row's type.
  QVariant other = v;
  // The conversion works on the copy, so the condition keeps its value for the next row. Text that
  // does not convert makes the pair incomparable.
  if (IsTextValue(v) && !IsTextValue(x) && !other.convert(x.metaType()))
    return false;
  const QPartialOrdering order = QVariant::compare(x, other);
  if (order == QPartialOrdering::Unordered)
    return false;
  result = order == QPartialOrdering::Less ? -1 : (order == QPartialOrdering::Greater ? 1 : 0);
  return true;
}

bool Equal(const QVariant& x, const QVariant& v)
{
  // A clear value equals only another clear value, and neither ever reaches CompareValues.
  if (VarIsClear(v))
    return VarIsClear(x);
  if (VarIsClear(x))
    return false;
  // Two strings, as a filter on key columns mostly has: compared in place, as CompareValues would.
  if (x.typeId() == QMetaType::QString && v.typeId() == QMetaType::QString)
    return *static_cast<const QString*>(x.constData()) == *static_cast<const QString*>(v.constData());
  int c = 0;
  // Values that cannot be compared count as unequal, so prNE with 5 lets a row holding "abc" pass
  // while prEqual rejects it.
  return CompareValues(x, v, c) && c == 0;
}

bool LikeMatch(const QString& text, const QString& pattern)
{
  // Without a wildcard the pattern is a prefix: "AB" finds "abc". With one it must fit the whole
  // text: "A*C" finds "abc" but not "abcd".
  if (!pattern.contains(QLatin1Char('*')) && !pattern.contains(QLatin1Char('%')) &&
      !pattern.contains(QLatin1Char('?')) && !pattern.contains(QLatin1Char('_')))
    return text.startsWith(pattern, Qt::CaseInsensitive);
  QString rx;
  // Ordinary characters are escaped one by one, so a dot or bracket in the pattern stands for
  // itself: "A_1*" becomes "A.1.*".
  for (const QChar c : pattern) {
    if (c == QLatin1Char('*') || c == QLatin1Char('%'))
      rx += QLatin1String(".*");
    else if (c == QLatin1Char('?') || c == QLatin1Char('_'))
      rx += QLatin1Char('.');
    else
      rx += QRegularExpression::escape(QString(c));
  }
  // The dot option lets '*' run across line breaks, which a plain ".*" would stop at.
  const QRegularExpression re(QRegularExpression::anchoredPattern(rx),
                              QRegularExpression::CaseInsensitiveOption |
                                  QRegularExpression::DotMatchesEverythingOption);
  return re.match(text).hasMatch();
}

// These two look only at the row's value, so Setup keeps them even with an empty value list.
bool NeedsValues(TKelRelation r) { return r != prNN && r != prNull; }

// prNull is grouped with prNE because a joined name counts as Null only when all its columns are.
bool IsNegative(TKelRelation r) { return r == prNE || r == prNull; }

}  // namespace

bool TParamsFilter::Test(TKelRelation relation, const QVariantList& values, const QVariant& x)
{
  // The values of prEqual, prNE and prLike are alternatives: for x = 2 and the list 1, 2 prEqual
  // holds and prNE fails. With an empty list prEqual is false and prNE true, which matters to
  // direct callers since Setup drops such conditions.
  switch (relation) {
  case prNN:
    return !VarIsClear(x);
  case prNull:
    return VarIsClear(x);
  case prEqual:
    for (const QVariant& v : values)
      if (Equal(x, v))
        return true;
    return false;
  case prNE:
    for (const QVariant& v : values)
      if (Equal(x, v))
        return false;
    return true;
  case prEE:
    // A blank row value passes whatever the list holds; other values are decided as for prEqual.
    if (VarIsClear(x) || (IsTextValue(x) && x.toString().isEmpty()))
      return true;
    return Test(prEqual, values, x);
  case prGT:
  case prLT:
  case prGE:
  case prLE: {
    // Only the first value counts. A clear value on either side fails all four relations, prGE and
    // prLE included.
    if (values.isEmpty() || VarIsClear(x) || VarIsClear(values.first()))
      return false;
    int c = 0;
    if (!CompareValues(x, values.first(), c))
      return false;
    return relation == prGT ? c > 0 : relation == prLT ? c < 0 : relation == prGE ? c >= 0 : c <= 0;
  }
  case prBetween: {
    if (values.isEmpty() || VarIsClear(x))
      return false;
    int c = 0;
    // Both ends are inclusive and a clear bound is open: with Null, 10 the values 3 and 10 pass
    // and 11 fails. A single value sets just the lower bound.
    if (!VarIsClear(values[0]) && (!CompareValues(x, values[0], c) || c < 0))
      return false;
    if (values.size() > 1 && !VarIsClear(values[1]) && (!CompareValues(x, values[1], c) || c > 0))
      return false;
    return true;
  }
  case prLike:
  case prCS: {
    if (VarIsClear(x))
      return false;
    const QString text = VarToStr(x);
    for (const QVariant& v : values) {
      // Clear values are passed over, so a list holding nothing else matches no row.
      if (VarIsClear(v))
        continue;
      const QString s = VarToStr(v);
      if (relation == prLike ? LikeMatch(text, s) : text.contains(s, Qt::CaseInsensitive))
        return true;
    }
    return false;
  }
  }
  return false;
}

TParamsFilter::TParamsFilter(TKelTable* table, TEmptyFilter empty) : fTable(table), fEmpty(empty) {}

TParamsFilter::TParamsFilter(TKelTable* table, const TKelParams& params, TEmptyFilter empty)
    : fTable(table), fEmpty(empty)
{
  Setup(params);
}

void TParamsFilter::Clear() { fConditions.clear(); }

void TParamsFilter::Setup(const TKelParams& params)
{
  fConditions.clear();
  for (const TKelParam& p : params) {
    if (!p.Enabled() || !IsConditionParamName(p.Name()))
      continue;
    TCondition c;
    c.Relation = p.Relation();
    c.Values = p.Values();
    if (NeedsValues(c.Relation) && c.Values.isEmpty())
      continue;
    // Columns and Indexes grow together, because MatchCondition asks for a value by one position
    // that serves both.
    for (const QString& col : p.Name().split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      c.Columns.append(col.trimmed());
      // Without a table the index stays -1, and Match then looks the column up by name in the
      // row's own table.
      c.Indexes.append(fTable ? fTable->ColumnIndex(col.trimmed()) : -1);
    }
    if (c.Columns.isEmpty())
      continue;
    fConditions.push_back(std::move(c));
  }
}

bool TParamsFilter::MatchCondition(const TCondition& c, const std::function<QVariant(int)>& value) const
{
  const bool negative = IsNegative(c.Relation);
  for (int i = 0; i < int(c.Columns.size()); ++i) {
    // With A = 1, B = 2 and the value 1, prEqual is settled as true by A, and prNE is settled as
    // false by A.
    const bool ok = Test(c.Relation, c.Values, value(i));
    if (negative && !ok)
      return false;
    if (!negative && ok)
      return true;
  }
  // Getting here means that no column met a positive relation, or that none broke a negative one.
  return negative;
}

bool TParamsFilter::Match(const TKelRecord& row) const
{
  // This also covers a Setup whose parameters were all disabled, without values or not conditions.
  if (fConditions.empty())
    return fEmpty == TEmptyFilter::AcceptAll;
  TKelTable* table = row.Table();
  for (const TCondition& c : fConditions) {
    const auto value = [&](int i) -> QVariant {
      // The stored indexes fit only the table given to the constructor; in a row of another table
      // the same index could be a different column.
      int index = (table && table == fTable) ? c.Indexes[i] : (table ? table->ColumnIndex(c.Columns[i]) : -1);
      return index >= 0 ? row.Value(index) : VarNull();
    };
    if (!MatchCondition(c, value))
      return false;
  }
  return true;
}

bool TParamsFilter::Match(const TValueGetter& get) const
{
  if (fConditions.empty())
    return fEmpty == TEmptyFilter::AcceptAll;
  for (const TCondition& c : fConditions) {
    const auto value = [&](int i) -> QVariant { return get(c.Columns[i]); };
    if (!MatchCondition(c, value))
      return false;
  }
  return true;
}
