#include "tradesim/tsTable.h"

#include <charconv>

namespace tradesim {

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
    char digits[24];
    const qlonglong n = v.typeId() == QMetaType::Int ? *static_cast<const int*>(v.constData())
                                                     : *static_cast<const qlonglong*>(v.constData());
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out += QLatin1StringView(digits, end - digits);
  } else {
    out += v.toString();
  }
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
  return at;
}

void Table::replace(int index, const Row& row)
{
  if (!m_keyIdx.isEmpty()) {
    // An update mostly keeps its key: the index is left alone then.
    QString before = rowKeyText(m_rows[index]), after = rowKeyText(row);
    if (before != after) {
      m_index.remove(before);
      m_index.insert(std::move(after), index);
    }
  }
  m_rows[index] = row;
}

void Table::remove(int index)
{
  const int last = m_rows.size() - 1;
  if (!m_keyIdx.isEmpty())
    m_index.remove(rowKeyText(m_rows[index]));
  if (index != last) {
    m_rows[index] = std::move(m_rows[last]);
    if (!m_keyIdx.isEmpty())
      m_index[rowKeyText(m_rows[index])] = index;
  }
  m_rows.removeLast();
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
  m_index.clear();
  if (m_keyIdx.isEmpty())
    return;
  for (int i = 0; i < m_rows.size(); ++i)
    m_index.insert(rowKeyText(m_rows[i]), i);
}

}  // namespace tradesim
