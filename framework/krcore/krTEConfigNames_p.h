#pragma once

// Name rules the configuration's sources share: names compare without case, a lookup's display column is its
// name with ".TEXT", a column's entry in a result list is "TABLE.COLUMN".

#include <QLatin1String>
#include <QString>
#include <QStringList>

namespace teconfig {

inline const QLatin1String kTextSuffix(".TEXT");

inline bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

inline void AppendUnique(QStringList& list, const QString& name)
{
  if (!list.contains(name, Qt::CaseInsensitive))
    list.append(name);
}

inline QString ColumnEntry(const QString& table, const QString& column) { return table + QLatin1Char('.') + column; }

}  // namespace teconfig
