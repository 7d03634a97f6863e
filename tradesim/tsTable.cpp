/*
 * Keeps a table's rows in one vector and finds them by row number through two kinds of index. One
 * maps the text of the key fields to a row, the other maps the texts of a chosen set of fields to
 * an ascending list of rows and is built when rowsWith first asks for that set. insert, replace
 * and remove update both kinds along with the rows; reindex rebuilds them from the rows alone.
 */
#include "tradesim/tsTable.h"

#include <QDate>

#include <algorithm>
#include <charconv>

namespace tradesim {

// The key fields are read from m_desc, as desc has been moved from by then; m_desc must therefore
// be declared before m_keyIdx.
Table::Table(TableDesc desc) : m_desc(std::move(desc)), m_keyIdx(m_desc.keyIndexes()) {}

QVariantList Table::keyOf(const Row& row) const
{
  QVariantList key;
  key.reserve(m_keyIdx.size());
  for (int i : m_keyIdx)
    key.append(row.value(i));
  return key;
}

namespace {

// The key's text, built without a temporary per value: a table's finds,
// inserts and deletes each make one.
void appendKeyPart(QString& out, const QVariant& v)
{
  // A null stays apart from an empty text in the key.
  if (v.isNull()) {
    out += QChar(0x01);
  } else if (v.typeId() == QMetaType::QString) {
    out += *static_cast<const QString*>(v.constData());
  } else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
    // The longest value, -9223372036854775808, takes 20 characters.
    char digits[24];
    const qlonglong n = v.typeId() == QMetaType::Int ? *static_cast<const int*>(v.constData())
                                                     : *static_cast<const qlonglong*>(v.constData());
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out += QLatin1StringView(digits, end - digits);
  } else if (const QDate* d = v.typeId() == QMetaType::QDate ? static_cast<const QDate*>(v.constData()) : nullptr;
             d && d->isValid() && d->year() >= 1 && d->year() <= 9999) {
    // As QVariant::toString writes it (ISO yyyy-MM-dd), without its formatting machinery: holdings are keyed by date.
    const int y = d->year(), m = d->month(), day = d->day();
    // Four year digits are enough for the years let in above; other dates take the toString
    // branch. For 2024-03-07 the year gives 2, 0, 2, 4 and the month 0, 3.
    const char text[] = {char('0' + y / 1000),
                         char('0' + y / 100 % 10),
                         char('0' + y / 10 % 10),
                         char('0' + y % 10),
                         '-',
                         char('0' + m / 10),
                         char('0' + m % 10),
                         '-',
                         char('0' + day / 10),
                         char('0' + day % 10)};
    out += QLatin1StringView(text, sizeof text);
  } else {
    out += v.toString();
  }
  // The mark ends each part, so that "ab", "c" and "a", "bc" make different keys.
  out += QChar(0x1f);
}

}  // namespace

QString Table::keyText(const QVariantList& key)
{
  QString out;
  out.reserve(key.size() * 16);
  for (const QVariant& v : key)
    appendKeyPart(out, v);
  return out;
}

// Must give the same text as keyText for the same values: the index is filled with this one and
// searched with the other.
QString Table::rowKeyText(const Row& row) const
{
  QString out;
  out.reserve(m_keyIdx.size() * 16);
  for (int i : m_keyIdx)
    appendKeyPart(out, row.value(i));
  return out;
}

int Table::find(const QVariantList& key) const
{
  if (m_keyIdx.isEmpty())
    return -1;
  return m_index.value(keyText(key), -1);
}

int Table::insert(const Row& row)
{
  m_rows.append(row);
  const int at = m_rows.size() - 1;
  if (!m_keyIdx.isEmpty())
    m_index.insert(rowKeyText(row), at);
  for (TextIndex& x : m_textIndexes)
    addRow(x.rows[textsOf(x, row)], at);
  return at;
}

// The old row is overwritten last, because its cells are needed to find the index entries it
// leaves.
void Table::replace(int index, const Row& row)
{
  // An update mostly keeps its key: the index is left alone then, found by comparing the key's cells before their
  // texts are made.
  bool sameKey = true;
  for (int k : std::as_const(m_keyIdx))
    sameKey = sameKey && m_rows[index].value(k) == row.value(k);
  if (!m_keyIdx.isEmpty() && !sameKey) {
    QString before = rowKeyText(m_rows[index]), after = rowKeyText(row);
    if (before != after) {
      m_index.remove(before);
      m_index.insert(std::move(after), index);
    }
  }
  for (TextIndex& x : m_textIndexes) {
    const Row& old = m_rows[index];
    bool same = true;
    for (int f : std::as_const(x.fields))
      same = same && old.value(f) == row.value(f);
    if (same)
      continue;
    const QString before = textsOf(x, old), after = textsOf(x, row);
    if (before == after)
      continue;
    if (auto it = x.rows.find(before); it != x.rows.end()) {
      dropRow(*it, index);
      if (it->isEmpty())
        x.rows.erase(it);
    }
    addRow(x.rows[after], index);
  }
  m_rows[index] = row;
}

// Fills the gap with the last row instead of shifting the rest: removing row 2 of 0 to 5 makes row
// 5 the new row 2. Row order is not kept, and a number held for the last row no longer fits.
void Table::remove(int index)
{
  const int last = m_rows.size() - 1;
  if (!m_keyIdx.isEmpty())
    m_index.remove(rowKeyText(m_rows[index]));
  for (TextIndex& x : m_textIndexes) {
    if (auto it = x.rows.find(textsOf(x, m_rows[index])); it != x.rows.end()) {
      dropRow(*it, index);
      if (it->isEmpty())
        x.rows.erase(it);
    }
    if (index != last) {
      // The last row takes the place of the one removed.
      QVector<int>& moved = x.rows[textsOf(x, m_rows[last])];
      // With both rows under one text, the list 2, 5 has become 5 and now becomes 2.
      dropRow(moved, last);
      addRow(moved, index);
    }
  }
  if (index != last) {
    m_rows[index] = std::move(m_rows[last]);
    // The key is read at the new place, since the old one has been moved from.
    if (!m_keyIdx.isEmpty())
      m_index[rowKeyText(m_rows[index])] = index;
  }
  m_rows.removeLast();
}

// Unlike in the key, a null and an empty text come out alike here.
QString Table::textsOf(const TextIndex& x, const Row& row) const
{
  QString out;
  for (int f : x.fields) {
    out += row.value(f).toString();
    out += QChar(0x1f);
  }
  return out;
}

// The list must be ascending, as dropRow finds its entry by binary search too.
void Table::addRow(QVector<int>& rows, int index)
{
  rows.insert(std::lower_bound(rows.begin(), rows.end(), index), index);
}

void Table::dropRow(QVector<int>& rows, int index)
{
  const auto it = std::lower_bound(rows.begin(), rows.end(), index);
  if (it != rows.end() && *it == index)
    rows.erase(it);
}

void Table::indexTexts(TextIndex& x) const
{
  x.rows.clear();
  for (int i = 0; i < m_rows.size(); ++i)
    x.rows[textsOf(x, m_rows[i])].append(i);
}

// The order of fields counts: the same fields in another order get an index of their own. The
// reference returned points into the index, so use it before the table changes.
const QVector<int>& Table::rowsWith(const QVector<int>& fields, const QStringList& texts) const
{
  static const QVector<int> none;
  if (fields.size() != texts.size())
    return none;
  auto x =
      std::find_if(m_textIndexes.begin(), m_textIndexes.end(), [&](const TextIndex& i) { return i.fields == fields; });
  if (x == m_textIndexes.end()) {
    m_textIndexes.push_back({fields, {}});
    x = m_textIndexes.end() - 1;
    indexTexts(*x);
  }
  // Joined exactly as textsOf does it, or nothing would be found.
  QString key;
  for (const QString& t : texts) {
    key += t;
    key += QChar(0x1f);
  }
  const auto it = x->rows.constFind(key);
  return it == x->rows.cend() ? none : *it;
}

QVariant Table::value(int index, const QString& field) const
{
  const int f = m_desc.indexOf(field);
  if (f < 0 || index < 0 || index >= m_rows.size())
    return {};
  return m_rows[index].value(f);
}

void Table::reindex()
{
  // Done before the test for key fields, since a table without a key can have text indexes too.
  for (TextIndex& x : m_textIndexes)
    indexTexts(x);
  m_index.clear();
  if (m_keyIdx.isEmpty())
    return;
  for (int i = 0; i < m_rows.size(); ++i)
    m_index.insert(rowKeyText(m_rows[i]), i);
}

}  // namespace tradesim
