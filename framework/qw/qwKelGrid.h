#pragma once

// A table widget over one TKelView: the grid model, its colouring delegate,
// column options (visible, sizable, movable, sortable, fixed), widths of a
// column's own, the render-cell event, copying to the clipboard, and a row
// flag that a table's owner can set on single rows (total lines and the like).

#include "qwGrid.h"
#include "qwStyle.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTableView>

#include <functional>

// Column options: bit numbers of TKelGrid::ColumnOptions.
constexpr int gcoVisible = 0;
constexpr int gcoSizable = 1;
constexpr int gcoMovable = 2;
constexpr int gcoSortable = 3;
constexpr int gcoFixed = 4;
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

private:
  int Logical(int position) const;
  void ApplyOptions(int logical);
  TKelGridModel* fModel;
  TRenderCellEvent fOnRenderCell;
  QHash<int, unsigned> fOptions;  // by logical column; absent: the defaults
  QSet<int> fOwnWidth;            // logical columns with a width of their own
  bool fSizing = false;
};
