#pragma once

// A local table kept in step with a source view.

#include "qwData.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

// While running, every row the source view lists has one row here holding
// the copied fields; columns added here are the owner's, filled by the
// calculate handler each time a row is copied. Rows entering, changing and
// leaving the view are applied at once; a reset of the view (or a frozen
// burst) is applied as one pass. The changed handler is told once after each
// applied change or pass. Stop leaves the copy as it stands, so later changes
// of the source no longer overwrite edits made here. Rows added here by the
// owner have no source row and are left alone by the passes.
class TSynchroKelTable : public QObject
{
  Q_OBJECT
public:
  // (table, source row or null for a row of the table's own, target row in edit state)
  using TCalculateEvent = std::function<void(TSynchroKelTable& table, const TKelRecord* source, TKelRecord& target)>;
  using TChangedEvent = std::function<void(TSynchroKelTable& table)>;

  // The table name is created in store (null: the object keeps the table
  // itself) and dropped with the object; the name must be free. fields:
  // the source columns copied ("A,B;C", a lookup field copies the text it
  // looks up); empty: every column. The source table's key is the local key
  // when every key column is copied. Unknown fields raise EKelError.
  TSynchroKelTable(TKelStore* store, const QString& name, TKelView* source, const QString& fields = QString(),
                   QObject* parent = nullptr);
  ~TSynchroKelTable() override;

  TKelTable* Table() const { return fTable; }
  TKelView* Source() const { return fSource; }
  // A column of the owner's (before Run, or followed by Recalculate).
  TKelColumn* AddColumn(const TKelColumnDef& def);
  void SetOnCalculate(TCalculateEvent handler) { fOnCalculate = std::move(handler); }
  void SetOnChanged(TChangedEvent handler) { fOnChanged = std::move(handler); }

  // The local columns take the source columns' lookup and foreign-key
  // metadata: a lookup field whose source column is copied reads through its
  // lookup table here too (in the local table's store) instead of holding a
  // copy of its text. Before Run.
  void KeepLookups();
  // Copies the view's rows and follows it.
  void Run();
  void Stop();
  bool Running() const { return fRunning; }
  // Every row through the calculate handler again (something else it reads
  // changed), then the changed handler.
  void Recalculate();
  // The source row of a local row (invalid: a row of the table's own, or gone).
  TKelRecord SourceOf(quint32 targetRowId) const;
  // The local row of a source row (kInvalidRowId: none).
  quint32 TargetOf(quint32 sourceRowId) const { return fBySource.value(sourceRowId, kInvalidRowId); }

private:
  void OnViewEvent(const TKelViewEvent& e);
  // ownRows false: the table holds no row of the owner's that could take the source row's key.
  void CopyRow(quint32 sourceRowId, bool ownRows);
  void RemoveRow(quint32 sourceRowId);
  void Resync();
  void Changed();

  QPointer<TKelStore> fStore;
  QPointer<TKelTable> fTable;
  std::unique_ptr<TKelTable> fOwnTable;
  QPointer<TKelView> fSource;
  QVector<int> fSourceCols;  // source column of each copied local column (local columns 0..n-1); -1: not copied
  TKelViewLink fLink;
  QHash<quint32, quint32> fBySource;  // source row id -> local row id
  QHash<quint32, quint32> fByTarget;  // local row id -> source row id
  TCalculateEvent fOnCalculate;
  TChangedEvent fOnChanged;
  bool fRunning = false;
  bool fInBatch = false;
};
