#pragma once

#include "tradesim/tsMarket.h"

#include <QByteArray>
#include <QString>

namespace tradesim {

// The append-only journal of a running market: each commit of the server (a transaction, a load or a poll that
// changed rows) is one record holding its row changes, the users whose password or state it changed, the system
// time reached and the OTC deals still to settle. A record is on disk (written and synced) before the commit's
// reply leaves. Replayed over the state the server started from, it brings the market back to its last commit.
//
// On disk: records one after the other, each a 4-byte big-endian length, the SHA-256 of the body and the body (a
// QDataStream of the record), in space laid down as zeros ahead of them. A zero length, a record cut short or one
// failing its checksum (a stop while it was written) ends the journal: it was never answered.
class Journal
{
public:
  Journal() = default;
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // The journal kept beside a state file.
  static QString pathFor(const QString& statePath);

  // Applies the records of the journal at path (none when it does not exist) to the market: rows by key (each
  // change sets the row or removes it, so records the market already holds change nothing), users, the opening
  // time and the OTC deals to settle. False and a reason when a record does not fit the market.
  static bool replay(const QString& path, Market* market, int* records, QString* error);

  // Opens the journal at path empty (mode 0600) for appending; false and a reason on failure.
  bool open(const QString& path, QString* error);
  bool isOpen() const { return m_fd >= 0; }
  const QString& path() const { return m_path; }

  // What the server notes as it changes, kept until the next commit.
  void noteChange(const QString& interface, const RowChange& change);
  void noteUsers(const QVector<UserDesc>& users);
  bool hasPending() const { return !m_pending.isEmpty(); }

  // Writes the noted changes as one record and syncs it; nothing when none was noted. False and a reason when
  // the record could not be made durable (the caller must not answer).
  bool commit(const QDateTime& systemTime, const QList<qlonglong>& otcPending, QString* error);

  // Empties the journal once a state holding all of it has been written.
  bool reset(QString* error);

  // Records committed since open or reset, and bytes written (benchmarks, logs).
  qint64 records() const { return m_records; }

private:
  int m_fd = -1;
  QString m_path;
  QByteArray m_pending;  // the body of the next record, changes appended as noted
  int m_pendingChanges = 0;
  QVector<UserDesc> m_users;  // the users as last noted, to record only what changed
  bool m_usersKnown = false;
  qint64 m_records = 0;
  qint64 m_offset = 0;     // where the next record goes
  qint64 m_allocated = 0;  // bytes of zeros laid down ahead of the records
};

// Where a served market starts: the state when it exists, else the market file, with the journal beside the
// state replayed over it. When the journal held records, the state is written afresh and the journal emptied, so
// each start begins a journal of its own. Throws MarketError for a file that does not load; false and a reason
// when the journal does not fit or the state cannot be written.
bool resumeMarket(const QString& marketFile, const QString& statePath, Market* out, int* replayed, QString* error);

}  // namespace tradesim
