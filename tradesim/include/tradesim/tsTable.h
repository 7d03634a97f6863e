#pragma once

#include "tradesim/tsTypes.h"

#include <QHash>

namespace tradesim {

// Stored rows of one table with an index by key. Rows keep their insertion order
// until a delete: the last row then takes the deleted row's place, so a delete
// costs the same however large the table.
class Table
{
public:
  explicit Table(TableDesc desc = {});

  const TableDesc& desc() const { return m_desc; }
  const QVector<Row>& rows() const { return m_rows; }
  int size() const { return m_rows.size(); }

  QVariantList keyOf(const Row& row) const;
  int find(const QVariantList& key) const;  // -1 when absent
  const Row* row(int index) const { return index >= 0 && index < m_rows.size() ? &m_rows[index] : nullptr; }

  // Values must already have the fields' types; the caller checks the key is new.
  int insert(const Row& row);
  void replace(int index, const Row& row);
  void remove(int index);
  // Drops every row the predicate names in one pass, the others keeping their order.
  template <typename Pred> void removeIf(Pred drop)
  {
    m_rows.removeIf(drop);
    reindex();
  }

  QVariant value(int index, const QString& field) const;

private:
  static QString keyText(const QVariantList& key);
  QString rowKeyText(const Row& row) const;
  void reindex();

  TableDesc m_desc;
  QVector<int> m_keyIdx;
  QVector<Row> m_rows;
  QHash<QString, int> m_index;
};

}  // namespace tradesim
