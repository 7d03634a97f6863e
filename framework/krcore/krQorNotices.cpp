/*
 * Keeps one notices object as a direct child of its client, made on first demand and deleted with
 * it, and passes texts to the log and to listeners.
 */
#include "krQorNotices.h"

#include "krQorClient.h"

#include <QDebug>

TQorNotices::TQorNotices(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("TQorNotices")); }

TQorNotices* TQorNotices::Of(TQorClient* client, bool create)
{
  if (!client)
    return nullptr;
  if (auto* n = client->findChild<TQorNotices*>(QString(), Qt::FindDirectChildrenOnly))
    return n;
  return create ? new TQorNotices(client) : nullptr;
}

void TQorNotices::SetStale(const QString& table, bool stale)
{
  // Upper case makes table names match in any case.
  if (stale)
    fStale.insert(table.toUpper());
  else
    fStale.remove(table.toUpper());
}

void TQorNotices::Tell(const QString& text)
{
  qInfo().noquote() << parent()->objectName() << text;
  emit Noticed(text);
}
