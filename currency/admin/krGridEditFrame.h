#pragma once

// An editor strip over a grid of a local table: one editor per shown column
// that is not read-only (a number edit, a lookup combo or a line edit), kept
// above its column; Add (or Enter) writes the editors as an update of the row
// with the same key, else as a new row; Delete (or Del) removes the checked
// rows, else the focused one. An edit that cannot be saved implicitly (moving
// to another row with a key that is new, or that of a third row) stays in the
// editors, marked unsaved, until Add or Enter applies it or Esc discards it.

#include "qwData.h"
#include "qwKelGrid.h"
#include "qwNumberEdit.h"

#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QVector>

#include <functional>

class QLineEdit;
class QPushButton;
class QScrollArea;
class TKelLookupCombo;

class TfrmGridEdit : public QFrame
{
  Q_OBJECT
public:
  enum TGridEditAction
  {
    rowInsert,
    rowDelete,
    rowUpdate
  };
  enum TSecBoardSelectionMode
  {
    smAny,
    smBoardThenSec,
    smSecThenBoard
  };
  // (grid, row in insert or edit state): the editors' values are in the row.
  using TUpsertRowEvent = std::function<void(TKelGrid* grid, TKelRecord& row)>;
  // (grid, row, action): before the row is inserted, updated or deleted.
  using TBeforeEditRowEvent = std::function<void(TKelGrid* grid, const TKelRecord& row, TGridEditAction action)>;
  // (grid, row id, action): after the row was inserted, updated or deleted (a deleted row's id is dead).
  using TAfterEditRowEvent = std::function<void(TKelGrid* grid, quint32 rowId, TGridEditAction action)>;
  // (lookup table, row): whether a lookup list offers the row.
  using TLookupAcceptEvent = std::function<bool(const TKelTable* table, const TKelRecord& row)>;

  explicit TfrmGridEdit(QWidget* parent = nullptr);
  ~TfrmGridEdit() override;

  TKelGrid* Grid() const { return fGrid; }
  // Rebuilds the editors for the grid's shown columns (null: detaches).
  void SetGrid(TKelGrid* grid);

  int MaxRecords() const { return fMaxRecords; }
  void SetMaxRecords(int n) { fMaxRecords = n; }
  QString MaxRecordsMessage() const { return fMaxRecordsMessage; }
  void SetMaxRecordsMessage(const QString& text) { fMaxRecordsMessage = text; }
  bool NullKeys() const { return fNullKeys; }
  void SetNullKeys(bool on);
  bool NullValues() const { return fNullValues; }
  void SetNullValues(bool on);
  TNumberEditOptions NumberOptions() const { return fNumberOptions; }
  void SetNumberOptions(TNumberEditOptions options);
  TNumberEditOptions NumberOptionsFor(const QString& column) const;
  void SetNumberOptionsFor(const QString& column, TNumberEditOptions options);
  void SetOnUpsertRow(TUpsertRowEvent e) { fOnUpsertRow = std::move(e); }
  void SetOnBeforeEditRow(TBeforeEditRowEvent e) { fOnBeforeEditRow = std::move(e); }
  void SetOnAfterEditRow(TAfterEditRowEvent e) { fOnAfterEditRow = std::move(e); }
  // Applies to lists made from now on (set before SetGrid).
  void SetOnLookupAccept(TLookupAcceptEvent e) { fOnLookupAccept = std::move(e); }

  // Writes the editors: add true inserts a new key (Add, Enter); false only updates the row last filled (an
  // implicit save). False when nothing was written; the editors then keep what was typed.
  bool SaveEditors(bool add);
  void DeleteRecord();
  // Fills the editors from the grid's line (an unsaved edit is saved first, or kept when it cannot be).
  void FillEditors(int line);
  // Drops what was typed: the editors show the current row again.
  void DiscardEdit();
  void UpdateControls();
  // An edit typed and not yet written into the table.
  bool Modified() const { return fModified; }
  // An edit an implicit save could not write (shown as unsaved).
  bool Pending() const { return fPending; }

  QPushButton* AddButton() const { return fAdd; }
  QPushButton* DeleteButton() const { return fDelete; }
  // The editor of a table column (by name), null when it has none.
  QWidget* Editor(const QString& column) const;
  QStringList EditorColumns() const;
  TSecBoardSelectionMode SelectionMode() const { return fSelectionMode; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  struct TEditor
  {
    int GridColumn = -1;
    TKelColumn* Column = nullptr;  // the table column the grid column shows
    QWidget* Widget = nullptr;
    TKelLookupCombo* Combo = nullptr;
    TVexalNumberEdit* Number = nullptr;
    QLineEdit* Edit = nullptr;
    QString LookupTable;  // the combo's list table
  };
  void CreateEditors();
  void DestroyEditors();
  void UpdateEditors();
  void UpdateButtons();
  void SetPending(bool pending);
  // The column whose value an editor writes (a lookup field's source).
  TKelColumn* ValueColumn(const TEditor& e) const;
  QString EditorText(const TEditor& e) const;
  bool EditorEmpty(const TEditor& e) const { return EditorText(e).isEmpty(); }
  void WriteEditors(TKelRecord& row) const;
  void EditChanged(TEditor* e);
  TEditor* PartnerOf(const TEditor& e);
  TSecBoardSelectionMode UpdateSelectionMode();
  void BoardChanged();
  void SecUniqChanged();
  bool AcceptBoard(const TKelRecord& row) const;
  bool AcceptSecUniq(const TKelRecord& row) const;
  QString ChosenValue(const QVector<TEditor*>& combos) const;
  void RefilterCombos(const QVector<TEditor*>& combos);
  TEditor* EditorOf(QObject* widget);
  void ScrollToEditor(const TEditor& e);
  bool EnabledForEdit() const;

  QPointer<TKelGrid> fGrid;
  // The grid's table: the editors' columns are its own, and it may go with its store first (a session reset).
  QPointer<TKelTable> fTable;
  QScrollArea* fScroll;
  QWidget* fStrip;
  QPushButton* fAdd;
  QPushButton* fDelete;
  QVector<TEditor*> fEditors;
  QVector<TEditor*> fBoardsLookup, fSecUniqLookup;
  int fChanging = 0;
  bool fModified = false;
  bool fPending = false;
  quint32 fEditingRowID = kInvalidRowId;
  TUpsertRowEvent fOnUpsertRow;
  TBeforeEditRowEvent fOnBeforeEditRow;
  TAfterEditRowEvent fOnAfterEditRow;
  int fMaxRecords = 0;
  QString fMaxRecordsMessage;
  bool fNullKeys = false;
  bool fNullValues = false;
  TNumberEditOptions fNumberOptions = 0;
  QHash<QString, TNumberEditOptions> fNumberOptionsFor;
  TLookupAcceptEvent fOnLookupAccept;
  TSecBoardSelectionMode fSelectionMode = smAny;
  QPointer<TKelTable> fSecsTable;
  QVector<QMetaObject::Connection> fGridLinks;
};
