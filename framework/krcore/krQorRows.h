#pragma once

// Row application of the gateway client: the rows of loads and the streamed
// row changes go into the store's tables, each batch under one freeze and as
// one refresh of its table message.

#include "krTransport.h"
#include "krVexalJob.h"

#include <QVector>

#include <memory>
#include <vector>

class TQorClient;
struct TQorTableState;

// Rows of one load on their way into the store; a large one goes in chunks.
struct TQorRowsApply
{
  TVexalMessage* Message = nullptr;
  QVector<QVariantList> Rows;
  int Pos = 0;
  TVexalJobPtr Job;  // completed once the rows are in (complete loads)
  bool Started = false;
};

class TQorRows
{
public:
  explicit TQorRows(TQorClient& client) : fClient(client) {}

  // One row as the trading system sent it (anyNull: values may hold the
  // transport's nulls, see TTransportRowChange::AnyNull).
  void ApplyRow(TQorTableState& st, const QVariantList& values, bool anyNull = false);
  // Rows of a load in their order, the store loading several rows' memory
  // ahead (TKelTable::ApplyRows); a table whose columns are not in the
  // message's order takes them one at a time. An exception stops the rows
  // where it is, the rows before it applied (applied, when given, counts them).
  void ApplyRows(TQorTableState& st, const QVariantList* rows, qsizetype count, bool anyNull = false,
                 qsizetype* applied = nullptr);
  // A load's rows, at once or (a large load) chunk by chunk from the drain.
  void ApplyLoadRows(const std::shared_ptr<TQorRowsApply>& apply);
  // A run of streamed changes: one refresh of each table it touches.
  void ApplyChanges(std::vector<TTransportRowChange>& batch);

  // A large load is being applied chunk by chunk.
  bool Active() const { return fActive != nullptr; }
  // The next chunk; false when none is being applied.
  bool ContinueRefresh();
  // The connection or the market went: a large load stops where it is.
  void Stop();

private:
  // Keeps the table's column of each message field current.
  void MapColumns(TQorTableState& st, qsizetype given);
  void FinishRows(const std::shared_ptr<TQorRowsApply>& apply);

  TQorClient& fClient;
  std::shared_ptr<TQorRowsApply> fActive;
};
