#pragma once

// What a gateway client must tell the user that no job's result carries:
// what the trading system shows for a transaction whose reply a cut took, and
// tables left stale by a reload that failed after a reconnect. Lives as a
// child of its client (Of), so the client's own header stays as it is.

#include <QObject>
#include <QSet>
#include <QString>

class TQorClient;

class TQorNotices : public QObject
{
  Q_OBJECT
public:
  static TQorNotices* Of(TQorClient* client, bool create = true);

  // The table's rows are from before a cut: its reload after the reconnect failed (and is being tried again).
  bool IsStale(const QString& table) const { return fStale.contains(table.toUpper()); }
  void SetStale(const QString& table, bool stale);
  void ClearStale() { fStale.clear(); }
  // Logs the text and tells the listeners.
  void Tell(const QString& text);

signals:
  void Noticed(const QString& text);

private:
  explicit TQorNotices(QObject* parent);
  QSet<QString> fStale;
};
