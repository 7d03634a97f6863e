#pragma once

// Numbers of the data layer (store, tables, records, views) and its grids.
// Code uses the names; the values are what callers of the terminal test by number.

#include <QtCore/qnamespace.h>

#include <cstdint>

// ---- Update reasons: why a row-changed observer is called.
constexpr int urInsert = 0;  // a new row was added to the table
constexpr int urUpdate = 1;  // values of an existing row changed
constexpr int urDelete = 2;  // the row is being removed (still readable during the call)

// ---- Update moments: when, within one change, an observer is called.
constexpr int umInside = 0;  // inside the change: observers may write computed/client columns into the record directly
constexpr int umAfter = 1;   // after the change is committed to the table, its key index and its views
constexpr int umLast =
    2;  // last call for the change (deferred to the outermost unlock when frozen); the only moment sound may play

// ---- Update flags handed to row-changed observers (bit word).
constexpr unsigned ufValuesChanged = 0x0001;  // at least one stored value differs from before the change
constexpr unsigned ufFromServer = 0x0002;  // the change came from the trading system (ApplyRow), not from local editing
constexpr unsigned ufDeferred = 0x0004;    // a moment-2 call delivered at the outermost unlock of a freeze

// ---- Row state flags kept per row (TKelRecord::RowState).
constexpr unsigned rsChanged =
    0x0001;  // first flag: the row was updated with a real change since it was inserted or since ClearRowStates
constexpr unsigned rsInserted = 0x0002;  // the row was inserted since the last ClearRowStates

// ---- Locate options (bit set).
constexpr unsigned loCaseInsensitive = 0x01;  // text keys compared without regard to case
constexpr unsigned loPartialKey = 0x02;       // the last text key value is a prefix
constexpr unsigned loLast = 0x04;             // answer the last matching row in the view's order
constexpr unsigned loFirst = 0x08;            // answer the first matching row in the view's order (also the default)

// ---- View event kinds handed to view handlers.
constexpr int vekState = 0;        // the view was opened, closed or became ready (Index -1)
constexpr int vekReset = 1;        // the whole content was rebuilt (refilter, resort, table emptied, large batch)
constexpr int vekBeforeReset = 2;  // told right before a reset, so models can begin a reset
constexpr int vekRowChanged = 3;   // a row's values changed; OldIndex != Index when it moved to a new position
constexpr int vekRowRemoved = 4;   // a row left the view at Index
constexpr int vekRowInserted = 5;  // a row entered the view at Index
constexpr int vekBatchBegin = 6;   // replay of changes made under a freeze begins
constexpr int vekBatchEnd = 7;     // replay of changes made under a freeze ends

// ---- Calls of a view handler (TKelViewLink::SetCall).
constexpr int vcOff = 0;  // linked but not called
constexpr int vcOn = 1;   // called on every view event

// ---- Data types of columns. Numeric ones are 2..9, 11, 12 and 20.
constexpr int dtUnknown = 0;
constexpr int dtString = 1;     // text of at most Length characters (0 = unbounded)
constexpr int dtSmallint = 2;   // 16-bit integer
constexpr int dtInteger = 3;    // 32-bit integer
constexpr int dtWord = 4;       // 16-bit unsigned
constexpr int dtLargeint = 5;   // 64-bit integer
constexpr int dtFloat = 6;      // double
constexpr int dtCurrency = 7;   // money as double
constexpr int dtBCD = 8;        // decimal as double
constexpr int dtFixed = 9;      // fixed-point decimal stored as double
constexpr int dtChar = 10;      // single-letter code (never trimmed)
constexpr int dtByte = 11;      // 8-bit unsigned
constexpr int dtLongWord = 12;  // 32-bit unsigned
constexpr int dtBoolean = 13;
constexpr int dtDate = 14;
constexpr int dtTime = 15;
constexpr int dtDateTime = 16;
constexpr int dtMemo = 17;  // long text
constexpr int dtBytes = 18;
constexpr int dtVariant = 19;  // any value
constexpr int dtPrice = 20;    // price as double

constexpr bool IsNumericDataType(int t)
{
  return (t >= dtSmallint && t <= dtFixed) || t == dtByte || t == dtLongWord || t == dtPrice;
}

// ---- Record states.
constexpr int rstBrowse = 0;  // reading; SetValue raises
constexpr int rstEdit = 1;    // an existing row is being edited (Post/Cancel)
constexpr int rstInsert = 2;  // a new row not yet posted
constexpr int rstInside = 3;  // handed to a moment-0 observer: writes go straight into the row

// ---- Column flags.
constexpr unsigned cfVisible = 0x0001;   // shown in grids by default
constexpr unsigned cfHidden = 0x0002;    // never shown (internal column)
constexpr unsigned cfClient = 0x0004;    // added on the client side after the table was created
constexpr unsigned cfKey = 0x0008;       // part of the primary key
constexpr unsigned cfComputed = 0x0010;  // has a value callback
constexpr unsigned cfLookup = 0x0020;    // value read through a lookup table

// ---- Grid roles beyond Qt's: the contract with proxies, delegates and actions.
constexpr int grRawValueRole = Qt::UserRole + 1;   // the stored value (QVariant as in the table; Null kept)
constexpr int grSortKeyRole = Qt::UserRole + 2;    // the value a proxy sorts on (never the display text)
constexpr int grRowHandleRole = Qt::UserRole + 3;  // TKelRowHandle of the line
constexpr int grRowIdRole = Qt::UserRole + 4;      // row id of the line (uint)

// ---- Alignments of grid columns (TAlignment); -1 chooses by data type.
constexpr int taLeftJustify = 0;
constexpr int taRightJustify = 1;
constexpr int taCenter = 2;

// ---- Misc.
constexpr uint32_t kInvalidRowId = 0xFFFFFFFFu;  // no row
constexpr int kFreezeReplayLimit = 4096;         // more view events than this under one freeze become a single reset
