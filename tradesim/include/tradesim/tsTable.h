#pragma once

#include "tradesim/tsTypes.h"

#include <QHash>
#include <QStringList>

#include <vector>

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
  const QVector<int>& keyIndexes() const { return m_keyIdx; }  // the key's fields, in key order
  int find(const QVariantList& key) const;                     // -1 when absent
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

  // The rows whose fields (by position) read as these texts (QVariant::toString), in table order: what a scan
  // comparing the texts finds, from an index made at the first such lookup and kept by every change after it.
  const QVector<int>& rowsWith(const QVector<int>& fields, const QStringList& texts) const;
  int firstWith(const QVector<int>& fields, const QStringList& texts) const
  {
    const QVector<int>& r = rowsWith(fields, texts);
    return r.isEmpty() ? -1 : r.first();
  }

private:
  // An index by the texts of some fields: each text's rows in ascending order.
  struct TextIndex
  {
    QVector<int> fields;
    QHash<QString, QVector<int>> rows;
  };
  QString textsOf(const TextIndex& x, const Row& row) const;
  static void addRow(QVector<int>& rows, int index);
  static void dropRow(QVector<int>& rows, int index);
  void indexTexts(TextIndex& x) const;

  static QString keyText(const QVariantList& key);
  QString rowKeyText(const Row& row) const;
  void reindex();

  TableDesc m_desc;
  QVector<int> m_keyIdx;
  QVector<Row> m_rows;
  QHash<QString, int> m_index;
  mutable std::vector<TextIndex> m_textIndexes;
};

}  // namespace tradesim
