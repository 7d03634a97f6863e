#pragma once

// A query of a request table of the main store: the trading system answers a
// load of the table with the question's fields and a reference of the
// client's own in "EXTREF" with the rows that carry that reference.

#include "krVexalJob.h"
#include "qwParams.h"

#include <QString>

#include <functional>

class TDovrManager;
class TKelTable;

class TRequestQuery
{
public:
  // keepRows: a table holding at least that many rows is emptied before a
  // request (0: before every request).
  explicit TRequestQuery(QString table, int keepRows = 0) : fTable(std::move(table)), fKeepRows(keepRows) {}

  const QString& TableName() const { return fTable; }
  // The session's table, or nullptr (no session, or its store has none).
  TKelTable* Table(TDovrManager* session) const;

  // Loads the table once with "EXTREF" added to params; false when the store
  // has no such table (nothing is sent).
  bool Send(TDovrManager* session, const TKelParams& params, TJobDoneEvent onDone, qint64 userRef = 0) const;
  // Sends and waits on the session's clock for at most timeoutMs. read runs
  // in the load's callback with the finished job and says whether the answer
  // was read; it may run after a wait that timed out, so it keeps what it
  // reads in storage of its own. False when nothing was sent, the answer
  // failed or did not come in time (timedOut then tells the last apart).
  bool Ask(TDovrManager* session, const TKelParams& params, std::function<bool(TVexalJob*)> read, int timeoutMs,
           bool* timedOut = nullptr) const;

  // One process-wide counter for every request reference, so no two requests
  // share an "EXTREF".
  static qint64 NextRef();
  // The "EXTREF" text of a reference: its decimal text, at most 12 characters.
  static QString RefText(qint64 ref);

private:
  QString fTable;
  int fKeepRows;
};
