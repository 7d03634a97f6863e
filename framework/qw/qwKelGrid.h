#pragma once

// A table widget over one TKelView: the grid model, its colouring delegate,
// column options (visible, sizable, movable, sortable, fixed), widths of a
// column's own, the render-cell event, copying to the clipboard, and a row
// flag that a table's owner can set on single rows (total lines and the like),
// and row checks: a set of checked rows kept by row id, told in grid order.

#include "qwGrid.h"
#include "qwStyle.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTableView>

#include <functional>
#include <memory>
#include <vector>

// Column options: bit numbers of TKelGrid::ColumnOptions.
constexpr int gcoVisible = 0;
constexpr int gcoSizable = 1;
constexpr int gcoMovable = 2;
constexpr int gcoSortable = 3;
constexpr int gcoFixed = 4;
// Shown, but its values are not the user's to change: an editor over the grid makes none for it.
constexpr int gcoReadOnly = 6;
constexpr unsigned GridColumnOption(int option) { return 1u << option; }
constexpr unsigned kDefaultGridColumnOptions = 0x0F;  // options 0 to 3

// The colour the grids paint a special line with: alternative where the cell
// is drawn in one of its plain states (inPlainState), else the cell's own.
TColor SelectColor(TColor current, TColor alternative, bool inPlainState);

// Flags on single rows of a table, kept beside the table (the table itself
// knows nothing of them) and dropped with it.
class TKelRowFlags : public QObject
{
  Q_OBJECT
public:
  // The flags of the table (made on first use; owned by the table).
  static TKelRowFlags* Of(TKelTable* table);
  static int Flag(const TKelRecord& row);
  static void SetFlag(const TKelRecord& row, int flag);

private:
  explicit TKelRowFlags(TKelTable* table);
  QHash<quint32, int> fFlags;
};

class TKelGrid : public QTableView
{
  Q_OBJECT
public:
  // (cell, in/out style): the cell as it is about to be painted.
  using TRenderCellEvent = std::function<void(const TKelGridCell& cell, TKelCellStyle& style)>;
  // (row, the check asked for): false refuses the user's change.
  using TRowCheckingEvent = std::function<bool(const TKelRecord& row, bool checked)>;

  explicit TKelGrid(QWidget* parent = nullptr);
  ~TKelGrid() override;

  // The rows shown; null shows nothing. Columns return to their defaults.
  void SetView(TKelView* view);
  TKelView* View() const { return fModel->View(); }
  TKelGridModel* GridModel() const { return fModel; }
  // The grid's default colours (the styler); the render-cell event comes after them.
  void SetStyles(const TColorItems& styles) { fModel->SetStyles(styles); }
  void SetOnRenderCell(TRenderCellEvent handler);

  // Columns in the grid's order (position 0 first).
  int ColumnCount() const;
  QString ColumnName(int position) const;
  int PositionOf(const QString& name) const;  // -1 when no such column
  void MoveColumn(int from, int to);
  unsigned ColumnOptions(int position) const;
  void SetColumnOptions(int position, unsigned options);
  // A width set by the program or the user; without one the column has the default width.
  bool HasOwnWidth(int position) const;
  int ColumnWidth(int position) const;
  void SetColumnWidth(int position, int width);
  void ResetColumnWidth(int position);
  int DefaultColumnWidth(int position) const;
  // Widens each shown column without a width of its own to its caption and
  // every cell (never below the default). It reads every row: for small tables.
  void FitColumnsToContents();

  // The grid as separated text (tab between cells, CR LF after lines): the
  // visible columns in the grid's order; withHeader puts their captions
  // first; allRows takes every row, else the selected ones (the current one
  // when nothing is selected).
  QString CopyText(bool withHeader, bool allRows) const;
  void CopyToClipboard(bool withHeader, bool allRows) const;

  // ---- Row checks. Checks are kept by row id for the rows the view lists: a
  // row that leaves the view (refiltered, deleted) or a new view drops its
  // check, so only listed rows are ever checked. With check boxes on, the
  // first visible column shows each row's box; a click on it or Space on the
  // current row asks OnRowChecking and toggles. Locked checks refuse the
  // user's changes; the program's own calls always apply.
  void SetRowCheckBoxes(bool on);
  bool RowCheckBoxes() const { return fCheckBoxes; }
  void SetChecksLocked(bool locked) { fChecksLocked = locked; }
  bool ChecksLocked() const { return fChecksLocked; }
  void SetOnRowChecking(TRowCheckingEvent handler) { fOnRowChecking = std::move(handler); }
  bool IsChecked(quint32 rowId) const { return rowId < fChecks.size() && fChecks[rowId]; }
  // Rows not listed by the view are left alone.
  void SetChecked(quint32 rowId, bool checked);
  void SetChecked(const QVector<quint32>& rowIds, bool checked);
  void CheckAll();
  void ClearChecks();
  int CheckedCount() const { return fCheckedCount; }
  // The checked rows in the grid's order.
  QVector<quint32> CheckedRows() const;
  // Several lines selected at once (Ctrl/Shift); off: one line.
  void SetMultiSelect(bool on);
  bool MultiSelect() const;
  // The selected lines' rows in the grid's order (the current one when none is selected).
  QVector<quint32> SelectedRows() const;
  // Checks (or clears) the selected rows.
  void CheckSelected(bool checked) { SetChecked(SelectedRows(), checked); }
  // The logical column that carries the check boxes (-1: none shown).
  int CheckColumn() const;
  // A user's toggle of the row's check, asked of OnRowChecking; false when refused.
  bool ToggleCheckByUser(int line);

signals:
  // Once per change of the checked set, after it.
  void ChecksChanged();
  // The view's rows changed: a new view, a rebuild, rows that entered or
  // left it. A batch of changes is told once, at its end.
  void RowsChanged();

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  void SetCheckedNoSignal(quint32 rowId, bool checked, bool& changed);
  void OnViewEvent(const TKelViewEvent& e);
  void DropUnlistedChecks();

private:
  int Logical(int position) const;
  void ApplyOptions(int logical);
  TKelGridModel* fModel;
  TRenderCellEvent fOnRenderCell;
  QHash<int, unsigned> fOptions;  // by logical column; absent: the defaults
  QSet<int> fOwnWidth;            // logical columns with a width of their own
  bool fSizing = false;
  bool fCheckBoxes = false;
  bool fChecksLocked = false;
  TRowCheckingEvent fOnRowChecking;
  std::vector<unsigned char> fChecks;  // by row id
  int fCheckedCount = 0;
  bool fInBatch = false;
  bool fBatchRowsChanged = false;
  std::unique_ptr<TKelViewLink> fViewLink;
};

// The framework's look of a grid outside a browse window (a dialog's editable
// table): whole-row selection of one line, alternating lines, no row header,
// lines as high as the font needs. Made once per grid; the grid keeps it.
class TDefaultGridStyler : public QObject
{
  Q_OBJECT
public:
  static TDefaultGridStyler* Apply(TKelGrid* grid);
  TKelGrid* Grid() const { return fGrid; }

private:
  explicit TDefaultGridStyler(TKelGrid* grid);
  TKelGrid* fGrid;
};

// Widens form so that grid shows its visible columns without scrolling
// sideways, never past the available width of the form's screen.
void ExpandFormToFitGrid(QWidget* form, TKelGrid* grid);
