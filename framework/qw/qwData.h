#pragma once

// The in-memory data layer: named stores of tables, records read and written
// by column, key lookups, row observers and incrementally kept views.
//
// Every change of a row goes through one path (TKelTable::Internal commit)
// which runs, in order: before-observers, the new values, computed columns,
// moment-0 observers (they may write into the record), key index and views,
// moment-1 observers, moment-2 observers (deferred to the outermost unlock
// while the store is frozen).

#include "krErrors.h"
#include "krListeners.h"
#include "qwConsts.h"
#include "qwVariant.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

class TKelStore;
class TKelTable;
class TKelColumn;
class TKelRecord;
class TKelView;
class TKelViewLink;

namespace Internal {
struct TKelEditState;
struct TKelChangeCtx;
class TKelKeyIndex;
class TKelOrderIndex;

// A row's cells. A row is a header (the row state word, then one
// kind byte per column) and one slot per column at the column's offset: 8
// bytes for a number column and anything kept by pointer, 24 for a text
// column (a QString in place). The kind byte tells what the slot holds, so a
// value reads back with the type it was written with; a value no kind covers
// (another type, or a text in a number column) is boxed: a QVariant of its
// own on the heap. A zeroed row holds Null in every cell. A time or a date
// is its value's bytes (QTime's milliseconds, QDate's day number): the
// tables' time columns, written on every update, allocate nothing.
enum TKelCellKind : unsigned char
{
  kcNull = 0,
  kcInt,
  kcLongLong,
  kcDouble,
  kcBool,
  kcTime,
  kcDate,
  kcString,  // text slots only
  kcBoxed,
  // A local date and time written as a time of day (TKelRecord::SetTimeMs):
  // the day's Julian number, then the ms since midnight. Read back as a
  // QDateTime; written through a variant, a QDateTime is boxed.
  kcDateTime
};
constexpr quint32 kKelKindAt = 4;              // the kind bytes follow the state word
constexpr quint32 kKelTextSlot = 0x80000000u;  // in a column's slot word: a 24-byte text slot

struct TKelCells
{
  unsigned char* Row = nullptr;
  const quint32* Slots = nullptr;  // per column: offset, | kKelTextSlot

  quint32& State() const { return *reinterpret_cast<quint32*>(Row); }
  unsigned char Kind(int c) const { return Row[kKelKindAt + unsigned(c)]; }
  void SetKind(int c, unsigned char k) const { Row[kKelKindAt + unsigned(c)] = k; }
  bool Text(int c) const { return Slots[c] & kKelTextSlot; }
  unsigned char* Slot(int c) const { return Row + (Slots[c] & ~kKelTextSlot); }
  QString& Str(int c) const { return *std::launder(reinterpret_cast<QString*>(Slot(c))); }
  QVariant*& Box(int c) const { return *std::launder(reinterpret_cast<QVariant**>(Slot(c))); }
  template <class T> T Get(int c) const
  {
    T x;
    std::memcpy(&x, Slot(c), sizeof x);
    return x;
  }
  template <class T> void Put(int c, T x) const { std::memcpy(Slot(c), &x, sizeof x); }
};
}  // namespace Internal

// The data layer's error (a missing table or column, a key violation, a
// write outside edit state, a stale row handle).
class EKelError : public EKrError
{
public:
  explicit EKelError(const QString& message) : EKrError(message) {}
};

// A row reference that survives anything: checked when read, never a pointer
// into the table. Row ids are never reused, so a handle to a deleted row
// stays invalid forever.
struct TKelRowHandle
{
  QPointer<TKelTable> Table;
  quint32 RowId = kInvalidRowId;

  bool IsValid() const;
  // The row's record; raises EKelError when the table or the row is gone.
  TKelRecord Record() const;
  bool operator==(const TKelRowHandle& o) const { return Table == o.Table && RowId == o.RowId; }
  bool operator!=(const TKelRowHandle& o) const { return !(*this == o); }

  // For "$ROWPTR$" parameters.
  QVariant ToVariant() const;
  static TKelRowHandle FromVariant(const QVariant& v);
};
Q_DECLARE_METATYPE(TKelRowHandle)

struct TKelColumnDef
{
  TKelColumnDef() = default;
  TKelColumnDef(const QString& name, int dataType = dtString, int length = 0, const QString& caption = QString(),
                unsigned flags = cfVisible)
      : Name(name), DataType(dataType), Length(length), Caption(caption), Flags(flags)
  {
  }

  QString Name;
  int DataType = dtString;
  int Length = 0;
  QString Caption;  // empty: the name
  unsigned Flags = cfVisible;
};

class TKelColumn
{
public:
  using TCalcFunc = std::function<QVariant(const TKelRecord&)>;
  using TFormatFunc = std::function<QString(const QVariant&)>;

  TKelTable* Table() const { return fTable; }
  const QString& Name() const { return fName; }
  int Index() const { return fIndex; }
  int DataType() const { return fDataType; }
  int Length() const { return fLength; }
  bool IsNumeric() const { return IsNumericDataType(fDataType); }

  QString Caption() const { return fCaption.isEmpty() ? fName : fCaption; }
  void SetCaption(const QString& c) { fCaption = c; }
  unsigned Flags() const { return fFlags; }
  bool Visible() const { return (fFlags & cfVisible) && !(fFlags & cfHidden); }
  void SetVisible(bool v);
  bool Hidden() const { return fFlags & cfHidden; }
  void SetHidden(bool h);
  bool IsKey() const { return fFlags & cfKey; }
  bool IsClient() const { return fFlags & cfClient; }

  // Computed value: evaluated when the row is written (insert, and every
  // update through Post/ApplyRow), before moment-0 observers, and stored.
  // Posting a row unchanged evaluates it again.
  void SetOnCalc(TCalcFunc f);
  const TCalcFunc& OnCalc() const { return fOnCalc; }
  bool IsComputed() const { return bool(fOnCalc); }

  // Display text of a value: the formatter when installed, else
  // VarToDisplayStr with the column's display decimals (-1: 15 significant digits).
  void SetFormatter(TFormatFunc f) { fFormatter = std::move(f); }
  const TFormatFunc& Formatter() const { return fFormatter; }
  QString FormatValue(const QVariant& v) const;
  void SetDisplayDecimals(int decimals) { fDisplayDecimals = decimals; }
  int DisplayDecimals() const { return fDisplayDecimals; }

  // Lookup metadata. With an empty source the column's own value is the key
  // into the lookup table; with a source column this column is a lookup
  // field whose value is read through the lookup (never stored).
  void SetLookup(const QString& lookupTable, const QString& keyField, const QString& resultField,
                 const QString& sourceColumn = QString());
  const QString& LookupTableName() const { return fLookupTable; }
  const QString& LookupKeyField() const { return fLookupKey; }
  const QString& LookupResultField() const { return fLookupResult; }
  const QString& LookupSourceName() const { return fLookupSource; }
  bool HasLookup() const { return !fLookupTable.isEmpty(); }
  bool IsLookupField() const { return HasLookup() && !fLookupSource.isEmpty(); }
  // The column whose value is the key (itself unless a lookup field).
  TKelColumn* LookupSource() const;
  // True when this column is the key of a lookup (its own or another column's).
  bool IsLookupKey() const;
  // The lookup table through the store; nullptr when missing.
  TKelTable* LookupTable() const;

  // A foreign key: the column's values are keys of another table's column.
  // Recorded for lookups and editors; rows are not checked against it.
  void SetForeignKey(const QString& table, const QString& column)
  {
    fForeignTable = table;
    fForeignColumn = column;
  }
  const QString& ForeignTable() const { return fForeignTable; }
  const QString& ForeignColumn() const { return fForeignColumn; }
  bool HasForeignKey() const { return !fForeignTable.isEmpty(); }

private:
  friend class TKelTable;
  friend class TKelRecord;
  friend class TKelView;
  TKelColumn() = default;

  TKelTable* fTable = nullptr;
  QString fName;
  int fIndex = -1;
  int fDataType = dtString;
  int fLength = 0;
  QString fCaption;
  unsigned fFlags = cfVisible;
  TCalcFunc fOnCalc;
  TFormatFunc fFormatter;
  int fDisplayDecimals = -1;
  QString fLookupTable, fLookupKey, fLookupResult, fLookupSource;
  int fLookupSourceIndex = -1;
  // The lookup resolved by name, kept while the store's tables stay as they
  // were (a column's index never changes once it exists).
  struct TLookupTarget
  {
    QPointer<TKelTable> Table;
    int KeyColumn = -1, ResultColumn = -1;
    quint64 TablesChanged = 0;
  };
  mutable TLookupTarget fLookupTarget;
  QString fForeignTable, fForeignColumn;
};

// A row accessor. Cheap to copy; a record obtained from a notification is
// valid only during that call.
class TKelRecord
{
public:
  TKelRecord() = default;

  bool IsValid() const;  // a live row, or a new row being inserted
  TKelTable* Table() const { return fTable; }
  quint32 RowId() const;
  TKelRowHandle Handle() const;
  int State() const;
  unsigned RowState() const;

  QVariant Value(int col) const;
  QVariant Value(const QString& name) const;  // case-insensitive; raises on unknown
  QVariant Value(const TKelColumn* col) const { return Value(col->Index()); }
  QVariant operator[](int col) const { return Value(col); }
  QVariant operator[](const QString& name) const { return Value(name); }
  // Text of the value; a null gives "" (IsNull tells it apart).
  QString AsString(int col) const { return VarToStr(Value(col)); }
  QString AsString(const QString& name) const { return VarToStr(Value(name)); }
  QString DisplayText(int col) const;
  bool IsNull(int col) const { return VarIsClear(Value(col)); }
  bool IsNull(const QString& name) const { return VarIsClear(Value(name)); }
  // A stored text read in place, without copying it (filters, compares):
  // valid until the row or the edit buffer is written. A null view when the
  // value is no text (Null, a number, a lookup field's value): read those
  // through Value. Raises as Value does.
  QStringView TextView(int col) const;
  // Typed reads for a handler of streamed rows, without a variant; they
  // raise as Value does. Inline for a live row's own cell (defined below
  // TKelTable); anything else is read through the value. The first character
  // of the value's text (0 when null or empty).
  inline char16_t FirstChar(int col) const;
  // The time of day of a time, or of a date and time, in ms since midnight;
  // -1 when null or another value.
  inline int TimeMs(int col) const;

  // The value before the change being notified; outside a notification
  // (or for a new row) the current value, respectively Unassigned for inserts.
  QVariant OldValue(int col) const;
  QVariant OldValue(const QString& name) const;

  // Writes: in edit/insert state into the edit buffer; at moment 0 straight
  // into the row; otherwise EKelError.
  void SetValue(int col, const QVariant& v);
  void SetValue(const QString& name, const QVariant& v);
  // Writes the time of day ms (since midnight) as SetValue writes it: a
  // date-and-time column takes it on the day the trading system's times of
  // day are counted from (1899-12-30), any other column as a time.
  void SetTimeMs(int col, int ms);

  void Edit();    // browse -> edit of this row
  void Post();    // commit the edit/insert through the table's one change path
  void Cancel();  // drop the edit buffer
  void Delete();  // delete this row

  // The row of the column's lookup table that the column's key refers to.
  TKelRecord LookupRecord(int col) const;

private:
  friend class TKelTable;
  friend class TKelView;
  friend struct TKelRowHandle;

  TKelTable* fTable = nullptr;
  quint32 fRowId = kInvalidRowId;
  std::shared_ptr<Internal::TKelEditState> fEdit;
  Internal::TKelChangeCtx* fCtx = nullptr;
  quint64 fCtxSerial = 0;

  // Defined in qwData.cpp, the one file that asks it.
  inline Internal::TKelChangeCtx* Ctx() const;
  // The live row's cells when column col is read from its own cell (no
  // edit, no lookup); false else.
  inline bool StoredCells(int col, Internal::TKelCells& cells) const;
  char16_t FirstCharOfValue(int col) const;
  int TimeMsOfValue(int col) const;
};

class TKelTable : public QObject
{
  Q_OBJECT
public:
  // (table, record, reason, moment, flags)
  using TRowChangedFunc = std::function<void(TKelTable&, TKelRecord&, int, int, unsigned)>;
  // (table, record, reason): told before the change; the record shows the old values.
  using TRowChangingFunc = std::function<void(TKelTable&, const TKelRecord&, int)>;

  TKelTable(TKelStore* store, const QString& name, const QList<TKelColumnDef>& columns, const QStringList& keyColumns);
  ~TKelTable() override;

  TKelStore* Store() const { return fStore; }
  const QString& Name() const { return fName; }

  // Columns.
  int ColumnCount() const { return int(fColumns.size()); }
  TKelColumn* Column(int i) const { return fColumns[size_t(i)].get(); }
  TKelColumn* FindColumn(const QString& name) const;    // case-insensitive; nullptr when missing
  TKelColumn* ColumnByName(const QString& name) const;  // raises EKelError when missing
  int ColumnIndex(const QString& name) const;           // -1 when missing
  // A client column added after creation; existing rows hold Null in it.
  TKelColumn* AddColumn(const TKelColumnDef& def);
  // Columns from a "A,B;C" list (comma or semicolon); raises on unknown.
  QVector<int> ColumnIndexes(const QString& list) const;

  // Primary key and key lookup.
  const QVector<int>& KeyColumns() const { return fKey; }
  quint32 FindKeyId(const QVariantList& key) const;  // kInvalidRowId when none
  quint32 FindKeyId(const QVariant* key, qsizetype n) const;
  TKelRecord FindKey(const QVariantList& key) const;  // invalid record when none

  // Rows. Row ids grow and are never reused.
  int RecordCount() const { return fLiveCount; }
  quint32 RowIdLimit() const { return quint32(fMeta.size()); }
  bool IsAlive(quint32 rowId) const { return rowId < fMeta.size() && (fMeta[rowId] & kAliveBit); }
  TKelRecord Record(quint32 rowId) const;  // raises EKelError for a dead row
  TKelRowHandle Handle(quint32 rowId) const;
  QVector<quint32> RowIds() const;  // live rows in id order
  template <class F> void ForEachRow(F&& f) const
  {
    for (quint32 i = 0; i < fMeta.size(); ++i)
      if (fMeta[i] & kAliveBit)
        f(Record(i));
  }

  // Editing. Append/Insert give a record in insert state; Post adds it.
  TKelRecord Append();
  TKelRecord Insert() { return Append(); }
  TKelRecord Edit(quint32 rowId);
  void Delete(quint32 rowId);
  void Empty();  // delete all rows (observers told per row, views reset once)

  // Upsert for the gateway: values in column order (shorter lists leave the
  // remaining columns alone; Unassigned entries too). Insert when the key is
  // new, else update. Answers the row id.
  quint32 ApplyRow(const QVariantList& values, unsigned flags = ufFromServer);
  // The same for a subset of columns (cols[i] receives values[i]).
  quint32 ApplyRow(const QVector<int>& cols, const QVariantList& values, unsigned flags = ufFromServer);
  // ApplyRow for values as the trading system hands them over: an invalid or
  // null value of any type is stored as Null (no Unassigned entries), so the
  // caller need not rebuild the list first.
  quint32 ApplyServerRow(const QVariantList& values, unsigned flags = ufFromServer);
  // ApplyRow (or, with serverNulls, ApplyServerRow) of count rows in turn,
  // the memory of several rows loaded at once before they are applied. An
  // exception stops the batch: the rows before it stay applied, and applied
  // (when given) holds their number.
  void ApplyRows(const QVariantList* rows, qsizetype count, unsigned flags = ufFromServer, bool serverNulls = false,
                 qsizetype* applied = nullptr);
  // Delete by key; false when no such row.
  bool ApplyDelete(const QVariantList& key, unsigned flags = ufFromServer);

  // Re-evaluate computed columns of every row through the change path.
  void RecalculateRows();
  void ClearRowStates();

  // Description entries of the trading system's table description.
  QString Description(const QString& key) const { return fDescription.value(key.toUpper()); }
  void SetDescription(const QString& key, const QString& value) { fDescription.insert(key.toUpper(), value); }
  QStringList DescriptionKeys() const { return fDescription.keys(); }

  // Observers; removal (even from inside a notification) is safe.
  // A row observer may name the calls it wants, as a set of RowCall bits
  // (one per reason and moment); the table calls it at those only, and a
  // moment nobody wants costs nothing. The default is every call.
  static constexpr unsigned RowCall(int reason, int moment) { return 1u << (reason * 3 + moment); }
  // Every moment of one reason, and one moment of every reason.
  static constexpr unsigned RowCallsOf(int reason) { return 7u << (reason * 3); }
  static constexpr unsigned RowCallsAt(int moment) { return 0x49u << moment; }
  static constexpr unsigned kAllRowCalls = 0x1FFu;
  // Beside the calls: the observer never reads OldValue. A change whose
  // observers all say so (no view, no computed column) keeps no old values
  // but the key's; OldValue then answers the current value.
  static constexpr unsigned kNoOldValues = 0x200u;
  int AddRowObserver(TRowChangedFunc f, unsigned calls = kAllRowCalls);
  // Changes the calls an observer wants; an update nobody wants told takes
  // the quiet path, as if the table were unwatched.
  void SetRowObserverCalls(int token, unsigned calls);
  void RemoveRowObserver(int token);
  int AddBeforeObserver(TRowChangingFunc f);
  void RemoveBeforeObserver(int token);

  // Freeze the controls of the table (the store's freeze).
  void FreezeControls();
  void UnlockControls();

  // All rows ordered by the primary key (row id without a key); owned.
  TKelView* DefaultView();

private:
  friend class TKelRecord;
  friend class TKelView;
  friend class TKelStore;
  friend class TKelColumn;
  // Formats a painted cell from its stored value in place (StoredCells).
  friend class TKelGridModel;

  // Rows live in one run of memory, fRowBytes each by row id (see
  // Internal::TKelCells): a row is found from its id by one multiply (no
  // pointer to load first), and its state word, the key and the numbers
  // share its first cache line. The run moves when an insert grows it, so
  // nothing keeps a pointer into it across a change. The memory of a block
  // of kBlockRows ids whose rows are all deleted goes back to the system (it
  // reads as zeros: Null cells, state 0).
  static constexpr int kBlockShift = 6;
  static constexpr quint32 kBlockRows = 1u << kBlockShift;
  static constexpr quint32 kAliveBit = 0x80000000u;  // in fMeta
  // The row's cells.
  Internal::TKelCells RowValues(quint32 rowId) const;
  // The row's cells when column col's value is its own cell (not read
  // through a lookup); false else.
  bool StoredCells(quint32 rowId, int col, Internal::TKelCells& cells) const;
  QVariant ReadValue(quint32 rowId, int col) const;
  QVariant LookupValue(const TKelColumn* c, const QVariant& key) const;

  // The one change path.
  // anyNull: an invalid or null value of any type in values is written as Null.
  quint32 Commit(int reason, quint32 rowId, const int* cols, const QVariant* values, int n, bool fullRow,
                 unsigned flags, bool anyNull = false);
  // Commit's steps: a change's values (values[i] for column cols[i], column i without cols) over the columns and
  // computed columns as they stood when it started; the insert (the row built, its key checked, the observers,
  // key index and views told), the update (before-observers, cells written, a refused key put back, re-keyed,
  // observers told), the cells an update writes (true when a key cell changed), and the key index and views after
  // a change.
  struct TCellWrites
  {
    const int* Cols;
    const QVariant* Values;
    int N;
    int NCol;
    bool UnassignedWrites;
    bool AnyNull;
    bool HasCalc;
  };
  quint32 InsertRow(const TCellWrites& w, unsigned flags);
  quint32 UpdateRow(quint32 rowId, const TCellWrites& w, unsigned flags);
  bool WriteCells(Internal::TKelChangeCtx& ctx, const Internal::TKelCells& row, const TCellWrites& w);
  void ReKey(Internal::TKelChangeCtx& ctx, quint32 rowId);
  quint32 ApplyRowValues(const QVariantList& values, unsigned flags, bool anyNull);
  // ApplyRowValues' paths off the usual quiet upsert, out of its code: the
  // general upsert, and the cells left (rest: bit c for column c, 63 for the
  // columns from 63 on) and the freeze's note of a quiet one.
  quint32 ApplyGivenRow(const QVariant* given, int n, unsigned flags, bool anyNull);
  // The quiet upsert's int key, and its update of the row holding it.
  bool QuietIntKey(const QVariant* given, int n, bool anyNull, int& key) const;
  quint32 UpdateQuietInt(quint32 rowId, int key, const QVariant* given, int n, unsigned flags);
  quint32 FinishQuietRow(quint32 rowId, const QVariant* values, int n, unsigned flags, quint64 rest);
  // The live row whose key a row given in column order (n values) holds;
  // kInvalidRowId when none.
  quint32 FindGiven(const QVariant* given, int n, bool anyNull) const;
  // The live row whose key column k holds keyAt(k) for every key column
  // (kInvalidRowId when none), and the key index hash of that key.
  template <class K> quint32 FindKeyBy(K&& keyAt) const;
  template <class K> quint32 KeyHashBy(K&& keyAt) const;
  // The key index hash of such a row.
  quint32 GivenHash(const QVariant* given, int n, bool anyNull) const;
  // Starts loading an existing row's cells and state word for an update.
  void PrefetchUpdate(quint32 rowId) const;
  // The upsert of a row given in column order whose row is known
  // (kInvalidRowId: insert).
  quint32 ApplyGiven(quint32 id, const QVariant* values, int n, unsigned flags, bool anyNull);
  // An update nobody is told of (fQuiet): no change context, no old values kept.
  // cols: the columns values[i] go to; nullptr: column order.
  quint32 UpdateQuiet(quint32 rowId, const int* cols, const QVariant* values, int n, unsigned flags, bool anyNull);
  // Keeps fQuiet current; called wherever observers, views or computed columns come and go.
  void NoteListeners();
  void CommitDelete(quint32 rowId, unsigned flags);
  // The moment-2 call of a change, or its place in the freeze's deferred list.
  // Inline in qwData.cpp, the only place that calls them.
  void NotifyLast(Internal::TKelChangeCtx& ctx, quint32 rowId, int reason, unsigned flags);
  void NotifyFrozen(quint32 rowId, int reason, unsigned flags);
  void RunCalc(quint32 rowId);
  void Notify(Internal::TKelChangeCtx& ctx, quint32 rowId, int reason, int moment, unsigned flags);
  void NotifyObservers(Internal::TKelChangeCtx& ctx, quint32 rowId, int reason, int moment, unsigned flags);
  void NotifyBefore(Internal::TKelChangeCtx& ctx, quint32 rowId, int reason);
  Internal::TKelChangeCtx& PushCtx();
  void PopCtx();
  void DeliverDeferred();  // moment 2 calls kept during a freeze
  void RegisterView(TKelView* v);
  void UnregisterView(TKelView* v);
  void FreeRow(quint32 rowId);
  void NoteComputed();
  // The live row other than except whose key equals the key of row rowId.
  quint32 FindRowKey(quint32 rowId, quint32 except) const;
  quint32 RowKeyHash(quint32 rowId) const;
  // Computes the row layout from the columns' data types.
  void LayOut();
  // Room for row id rowId (and the ids before it); new rows read all Null.
  void ReserveRow(quint32 rowId);
  // All ids of the block used and its rows deleted: its memory given back.
  bool BlockReleased(size_t block) const { return fBlockLive[block] == 0 && (block + 1) * kBlockRows <= fMeta.size(); }
  void ReleaseBlock(size_t block);
  void IndexKey(quint32 rowId);  // enters the row's key in the key index

  TKelStore* fStore;
  QString fName;
  std::vector<std::unique_ptr<TKelColumn>> fColumns;
  QHash<QString, int> fColumnByName;  // upper-case names
  QVector<int> fKey;
  int fKeyCol = -1;  // the key's column when the key is one column
  std::unique_ptr<Internal::TKelKeyIndex> fKeyIndex;
  unsigned char* fRows = nullptr;   // the rows, mapped memory
  size_t fRowsBytes = 0;            // mapped
  std::vector<quint32> fBlockLive;  // live rows per block of kBlockRows ids
  std::vector<quint32> fMeta;       // per row id: kAliveBit (the row state is in the row)
  std::vector<quint32> fSlots;      // per column: its slot's offset in a row, | Internal::kKelTextSlot
  quint32 fRowBytes = 0;
  bool fHasCalc = false;  // a column is computed
  // No view or computed column, and no observer told of updates: an update
  // reads nothing but the row, so it skips the change context.
  bool fQuiet = true;
  // A view, a computed column or an observer may read the old values of a change.
  bool fKeepOld = true;
  int fLiveCount = 0;
  QHash<QString, QString> fDescription;
  // Removal from inside a call is safe; an observer added during a call is
  // first called at the next moment (a before-observer at once).
  TKrListeners<TRowChangedFunc> fObservers;
  TKrListeners<TRowChangingFunc> fBefore;
  std::vector<std::unique_ptr<Internal::TKelChangeCtx>> fCtxStack;
  int fCtxDepth = 0;
  quint64 fCtxSerial = 0;
  std::vector<TKelView*> fViews;
  TKelView* fDefaultView = nullptr;
  struct TDeferred
  {
    quint32 RowId;
    int Reason;
    unsigned Flags;
  };
  std::vector<TDeferred> fDeferred;
  std::vector<quint32> fDeferredMark;  // per row: 1 + index into fDeferred, 0 when none
};

inline Internal::TKelCells TKelTable::RowValues(quint32 rowId) const
{
  return {fRows + size_t(rowId) * size_t(fRowBytes), fSlots.data()};
}

inline bool TKelTable::StoredCells(quint32 rowId, int col, Internal::TKelCells& cells) const
{
  if (fColumns[size_t(col)]->fLookupSourceIndex >= 0)
    return false;
  cells = RowValues(rowId);
  return true;
}

inline bool TKelRecord::StoredCells(int col, Internal::TKelCells& cells) const
{
  return !fEdit && fTable && unsigned(col) < unsigned(fTable->ColumnCount()) && fTable->IsAlive(fRowId) &&
         fTable->StoredCells(fRowId, col, cells);
}

inline char16_t TKelRecord::FirstChar(int col) const
{
  Internal::TKelCells row;
  if (StoredCells(col, row)) {
    const unsigned char k = row.Kind(col);
    if (k == Internal::kcNull)
      return 0;
    if (k == Internal::kcString) {
      const QString& s = row.Str(col);
      return s.isEmpty() ? 0 : s.front().unicode();
    }
  }
  return FirstCharOfValue(col);
}

inline int TKelRecord::TimeMs(int col) const
{
  Internal::TKelCells row;
  if (StoredCells(col, row)) {
    switch (row.Kind(col)) {
    case Internal::kcNull:
      return -1;
    case Internal::kcTime:
      return row.Get<qint32>(col);  // a time's word: its ms since midnight, -1 when invalid
    case Internal::kcDateTime:
      return qint32(row.Get<quint64>(col) >> 32);  // the day, then the ms (Internal::KelDateTimeBits)
    default:
      break;
    }
  }
  return TimeMsOfValue(col);
}

// One event told to view handlers.
struct TKelViewEvent
{
  int Kind = vekState;
  int Index = -1;     // position after the event (removed: position it had)
  int OldIndex = -1;  // vekRowChanged: position before the event
  quint32 RowId = kInvalidRowId;
};

// A filtered and sorted selection of a table, kept current row by row.
class TKelView : public QObject
{
  Q_OBJECT
public:
  using TAcceptFunc = std::function<bool(const TKelRecord&)>;
  struct TSortKey
  {
    int Column;
    bool Descending = false;
    bool CaseInsensitive = false;
  };

  explicit TKelView(TKelTable* table, QObject* parent = nullptr);
  // Sort text: "A,B DESC,C" (comma or semicolon; a leading '-' also means descending).
  TKelView(TKelTable* table, const QString& sort, TAcceptFunc accept = {}, QObject* parent = nullptr);
  ~TKelView() override;

  TKelTable* Table() const { return fTable; }
  bool IsReady() const { return fTable != nullptr; }

  // Settings; each rebuilds the view (one reset) unless inside BeginUpdate/EndUpdate.
  void SetAccept(TAcceptFunc f);
  // Rows pass when the column's value equals (VarEqual) one of the values;
  // several criteria must all hold. No criteria and no accept: every row.
  void SetCriteria(int column, const QVariantList& values);
  void SetCriteria(const QString& column, const QVariantList& values);
  void ClearCriteria();
  void SetSort(const QVector<TSortKey>& keys);
  void SetSort(const QString& sort);
  const QVector<TSortKey>& Sort() const { return fSort; }
  void BeginUpdate();
  void EndUpdate();
  void Refresh();  // filter and sort the whole table again (one reset)
  // While the changes queued under a freeze are replayed (between vekBatchBegin and vekBatchEnd): a listener
  // that rebuilds per event waits for the end.
  bool InBatch() const { return fInBatch; }

  int Count() const;
  quint32 Row(int index) const;
  TKelRecord Record(int index) const;
  int IndexOf(quint32 rowId) const;  // -1 when not in the view
  bool Contains(quint32 rowId) const;

  // Find a row by key values over columns. With columns that lead the sort
  // order this is a binary search; otherwise a scan in view order.
  // Options: loFirst (default), loLast, loPartialKey (last text value is a
  // prefix), loCaseInsensitive. Answers the index or -1.
  int Locate(const QVector<int>& columns, const QVariantList& values, unsigned options = 0) const;
  int Locate(const QString& columns, const QVariantList& values, unsigned options = 0) const;

private:
  friend class TKelTable;
  friend class TKelViewLink;
  friend class TKelStore;

  void Rebuild(bool notify);
  bool Accepts(quint32 rowId) const;
  int CompareRows(quint32 a, quint32 b) const;
  int CompareOldToRow(const QVariant* oldValues, quint32 oldId, quint32 b) const;
  // Called by the table's change path.
  void RowInserted(quint32 rowId);
  void RowUpdated(quint32 rowId, const QVariant* oldValues, const unsigned char* changed);
  // Starts the memory loads for an update of the row: where it is and its chunk.
  void PrefetchRow(quint32 rowId) const;
  void RowRemoved(quint32 rowId);
  void TableEmptied();
  void TableGone();
  void Emit(const TKelViewEvent& e);
  void Unfreeze();
  bool HasListeners() const;
  void AddLink(TKelViewLink* l);
  void RemoveLink(TKelViewLink* l);
  int LocateScan(const QVector<int>& cols, const QVariantList& values, unsigned options) const;
  int MatchKey(quint32 rowId, const QVector<int>& cols, const QVariantList& values, unsigned options, int n) const;

  TKelTable* fTable;
  TAcceptFunc fAccept;
  struct TCriterion
  {
    int Column;
    QVariantList Values;
  };
  QVector<TCriterion> fCriteria;
  QVector<TSortKey> fSort;
  std::vector<unsigned char> fWatch;        // per column: 1 when filter or sort reads it
  bool fWatchAll = true;                    // an accept callback may read anything
  std::vector<unsigned char> fFilterWatch;  // per column: 1 when the criteria read it
  bool fFilterByColumns = false;            // membership changes only with those columns
  // The same as lists, for the update path: watched columns, criteria
  // columns, sort columns (with the sources of sorted lookup fields).
  std::vector<int> fWatchCols, fFilterCols, fSortCols;
  std::unique_ptr<Internal::TKelOrderIndex> fOrder;
  int fUpdateLock = 0;
  bool fDirty = false;
  std::vector<TKelViewLink*> fLinks;
  int fEmitDepth = 0;
  bool fLinksDirty = false;
  // The running Emit calls, innermost first: a handler may delete the view.
  struct TEmitGuard;
  TEmitGuard* fEmitGuard = nullptr;
  // events kept while the store is frozen
  std::vector<TKelViewEvent> fQueued;
  bool fQueueOverflow = false;
  bool fQueuedAny = false;
  bool fInBatch = false;
};

// Links a handler to a view; unlinks itself on destruction, and is told
// nothing once the view is gone.
class TKelViewLink
{
public:
  using TEventFunc = std::function<void(TKelView*, const TKelViewEvent&)>;

  explicit TKelViewLink(TEventFunc f = {}, int call = vcOn);
  virtual ~TKelViewLink();
  TKelViewLink(const TKelViewLink&) = delete;
  TKelViewLink& operator=(const TKelViewLink&) = delete;

  void SetView(TKelView* view);
  TKelView* View() const { return fView; }
  void Unlink() { SetView(nullptr); }
  void SetCall(int call) { fCall = call; }
  int Call() const { return fCall; }
  void SetOnEvent(TEventFunc f) { fFunc = std::move(f); }

protected:
  virtual void HandleEvent(TKelView* view, const TKelViewEvent& e);

private:
  friend class TKelView;
  QPointer<TKelView> fView;
  TEventFunc fFunc;
  int fCall;
};

class TKelViewHandler : public TKelViewLink
{
public:
  using TKelViewLink::TKelViewLink;
};

// A named store of tables.
class TKelStore : public QObject
{
  Q_OBJECT
public:
  explicit TKelStore(const QString& name = QString(), QObject* parent = nullptr);
  ~TKelStore() override;

  const QString& Name() const { return fName; }
  // The live store of that name (case-insensitive); nullptr when none.
  static TKelStore* FindStore(const QString& name);

  TKelTable* CreateTable(const QString& name, const QList<TKelColumnDef>& columns,
                         const QStringList& keyColumns = QStringList());
  void DropTable(const QString& name);
  void Clear();
  TKelTable* FindTable(const QString& name) const;    // case-insensitive; nullptr when missing
  TKelTable* TableByName(const QString& name) const;  // raises EKelError when missing
  int TableCount() const { return int(fTables.size()); }
  TKelTable* Table(int i) const { return fTables[size_t(i)]; }
  QStringList TableNames() const;

  // Counted nesting; view events and moment-2 calls are held until the
  // outermost Unlock.
  void Freeze();
  void Unlock();
  bool IsFrozen() const { return fFreeze > 0; }
  int FreezeCount() const { return fFreeze; }

private:
  friend class TKelTable;
  friend class TKelView;
  void NoteFrozenView(TKelView* v);
  void NoteFrozenTable(TKelTable* t);

  QString fName;
  std::vector<TKelTable*> fTables;
  QHash<QString, TKelTable*> fByName;  // upper-case names
  quint64 fTablesChanged = 0;          // counts creations and drops, for cached table look-ups
  int fFreeze = 0;
  std::vector<QPointer<TKelView>> fFrozenViews;
  std::vector<QPointer<TKelTable>> fFrozenTables;
};

// Freeze for a scope; unlocks also when an exception leaves it.
class TKelFreezeGuard
{
public:
  explicit TKelFreezeGuard(TKelStore* s) : fStore(s)
  {
    if (fStore)
      fStore->Freeze();
  }
  explicit TKelFreezeGuard(TKelTable* t) : TKelFreezeGuard(t ? t->Store() : nullptr) {}
  ~TKelFreezeGuard()
  {
    if (fStore)
      fStore->Unlock();
  }
  TKelFreezeGuard(const TKelFreezeGuard&) = delete;
  TKelFreezeGuard& operator=(const TKelFreezeGuard&) = delete;

private:
  QPointer<TKelStore> fStore;
};
