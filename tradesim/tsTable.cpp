#include "tradesim/tsTable.h"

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

QString Table::keyText(const QVariantList& key)
{
  QString out;
  for (const QVariant& v : key) {
    // A null stays apart from an empty text in the key.
    out += v.isNull() ? QStringLiteral("\x01") : v.toString();
    out += QChar(0x1f);
  }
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
    m_index.insert(keyText(keyOf(row)), at);
  return at;
}

void Table::replace(int index, const Row& row)
{
  if (!m_keyIdx.isEmpty())
    m_index.remove(keyText(keyOf(m_rows[index])));
  m_rows[index] = row;
  if (!m_keyIdx.isEmpty())
    m_index.insert(keyText(keyOf(row)), index);
}

void Table::remove(int index)
{
  const int last = m_rows.size() - 1;
  if (!m_keyIdx.isEmpty())
    m_index.remove(keyText(keyOf(m_rows[index])));
  if (index != last) {
    m_rows[index] = std::move(m_rows[last]);
    if (!m_keyIdx.isEmpty())
      m_index[keyText(keyOf(m_rows[index]))] = index;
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
    m_index.insert(keyText(keyOf(m_rows[i])), i);
}

}  // namespace tradesim
