#pragma once

// The one grid model over TKelView that every browse window uses, and the
// delegate that colours cells by the real draw states.
//
// The view filters and sorts (incrementally); the model only maps its events
// onto Qt's notifications with exact ranges:
//   - an insert/remove is begin/end over that one row, a reposition is a move;
//   - an update is one dataChanged over the changed cells, coalesced with
//     other updates until the next repaint (FlushChanges); an identical
//     update never reaches the model;
//   - a burst under the store's freeze is replayed whole at the unlock as
//     merged ranges, or as one reset when it is large.

#include "qwConsts.h"
#include "qwData.h"
#include "qwStyle.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QPalette>
#include <QPointer>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

// More merged structural ranges than this in one burst become one reset.
constexpr int kGridBurstReplayLimit = 256;
// More changed rows than this in one repaint are told as one range over every line.
constexpr int kGridFlushMergeLimit = 64;
// Rows whose cell texts a grid keeps (direct-mapped by row id; a power of two).
constexpr int kGridTextCacheRows = 2048;
// Lines whose row, record and plain-state cell styles one paint pass keeps
// (direct-mapped by line; a power of two, above any window's height).
constexpr int kGridPaintCacheLines = 256;
// A window showing a grid repaints at most once in this many ms: changes coming faster are painted together.
constexpr int kGridFrameMs = 16;
// Cell text layouts the grids keep between repaints (all grids together; dropped whole when full).
constexpr int kGridTextLayouts = 4096;
// Distinct colours whose brushes a grid keeps for the colour roles.
constexpr int kGridBrushCacheSize = 8;

struct TKelGridColumn
{
  QString FieldName;    // as configured ("FirmId.Text")
  int DataColumn = -1;  // index of the table column
  QString Caption;      // empty: the table column's caption
  QString Hint;         // the header's tool tip; empty: none
  bool Visible = true;  // false: a hidden field (the user may show it)
  int Alignment = -1;
  // The shared caption as last made for the header, the table column's caption it was made from, and the
  // shared captions' generation then.
  mutable QString SharedCaption, SharedFrom;
  mutable quint64 SharedGeneration = 0;
};

class TKelGridModel;

// Row-aware texts of single table columns, kept beside the table (dropped
// with it) and used by every grid that shows the column: for a cell whose
// text depends on other columns of its row (a side that reads differently
// for one kind of security). The column's own formatting comes first and is
// handed in; a grid showing such a column rewords its whole row on any change.
class TKelCellTexts : public QObject
{
  Q_OBJECT
public:
  // (row, the text the column formats) -> the text shown
  using TTextFunc = std::function<QString(const TKelRecord& row, const QString& text)>;
  // An empty function removes the column's text.
  static void Set(TKelColumn* column, TTextFunc func);
  // The table's texts; nullptr when it has none.
  static TKelCellTexts* Find(const TKelTable* table);
  const TTextFunc* Of(int column) const;
  bool IsEmpty() const { return fTexts.isEmpty(); }
  // The tool tip of the column's cells, row-aware the same way (handed the text shown); empty: none.
  static void SetHint(TKelColumn* column, TTextFunc func);
  const TTextFunc* HintOf(int column) const;
  // Changes with every Set of any table: grids look their table's texts up again.
  static quint64 Generation();

private:
  explicit TKelCellTexts(TKelTable* table);
  // Puts or removes the column's function in one of the maps; false when nothing was changed.
  static bool Put(TKelColumn* column, QHash<int, TTextFunc> TKelCellTexts::*map, TTextFunc func);
  QHash<int, TTextFunc> fTexts;
  QHash<int, TTextFunc> fHints;
};

// One cell as format and text handlers see it.
struct TKelGridCell
{
  const TKelGridModel* Model = nullptr;
  int Row = -1;     // line in the grid (the view's index)
  int Column = -1;  // grid column
  TKelRecord Record;
  const TKelColumn* DataColumn = nullptr;
  unsigned DrawStates = 0;  // set of gds* states (DrawState(n))

  // The cell's stored value (DataColumn's, through the lookup for a lookup
  // field): the one the grid read for the cell's text when it hands that
  // in, else read from the record when first asked; Null when the cell has
  // no column or its row is gone. Valid while the cell is.
  const QVariant& Value() const { return fValue ? *fValue : ReadValue(); }

private:
  friend class TKelGridModel;
  const QVariant& ReadValue() const;
  const QVariant* fValue = nullptr;
  mutable std::optional<QVariant> fRead;
};

class TKelGridModel : public QAbstractTableModel
{
  Q_OBJECT
public:
  // (cell, the grid's styles, in/out style): pick at most one item and apply
  // it with ApplyColorItem(style, styles.Item(i), cell.DrawStates).
  using TFormatHandler = std::function<void(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style)>;
  // (cell, grid column, in/out text)
  using TTextHandler = std::function<void(const TKelGridCell& cell, TKelGridColumn& column, QString& text)>;
  // (row) -> the image drawn before the cell's text; a null icon draws none.
  using TImageFunc = std::function<QIcon(const TKelRecord& row)>;
  // What a format handler's answer may depend on, as its owner declares it.
  // Beside the cell's draw states, the grid's styles and the handler itself:
  //   fsAnything: anything (other rows, other tables, the clock): its
  //     answers are kept for one paint pass only;
  //   fsRow: the stored values of the cell's own row (no lookup field, not
  //     the line number): kept until the row changes;
  //   fsCell: the stored value of the cell itself: kept until that value
  //     changes;
  //   fsLine: anything, as fsAnything, but one answer for every cell of a
  //     line (not the cell's column or value): asked once per line and pass.
  // Cells of lookup columns are asked once per pass whatever the scope.
  enum TFormatScope
  {
    fsAnything,
    fsRow,
    fsCell,
    fsLine
  };

  explicit TKelGridModel(QObject* parent = nullptr);
  // Fields: the visible columns in order (empty: every visible table column);
  // hidden fields follow them, not shown by default. Unknown names are skipped.
  TKelGridModel(TKelView* view, const QStringList& fields = {}, const QStringList& hiddenFields = {},
                QObject* parent = nullptr);
  ~TKelGridModel() override;

  void SetView(TKelView* view);
  TKelView* View() const { return fView; }
  TKelTable* Table() const { return fTable; }
  void SetFields(const QStringList& fields, const QStringList& hiddenFields = {});
  const QStringList& Fields() const { return fFields; }
  const QStringList& HiddenFields() const { return fHiddenFields; }

  int GridColumnCount() const { return int(fColumns.size()); }
  const TKelGridColumn& GridColumn(int column) const { return fColumns[size_t(column)]; }
  TKelGridColumn& GridColumn(int column) { return fColumns[size_t(column)]; }
  // Grid column of a field (case-insensitive); -1 when not shown.
  int ColumnOfField(const QString& field) const;

  // Lines, as the model has told them to Qt.
  quint32 RowIdAt(int row) const;
  TKelRowHandle HandleAt(int row) const;
  TKelRecord RecordAt(int row) const;  // invalid when out of range or the row is gone
  int RowOf(quint32 rowId) const;      // -1 when not shown
  int RowOf(const TKelRowHandle& handle) const;

  // Colours and texts.
  void SetStyles(const TColorItems& styles);
  const TColorItems& Styles() const { return fStyles; }
  void SetOnFormat(TFormatHandler handler, TFormatScope scope = fsAnything);
  TFormatScope FormatScope() const { return fFormatScope; }
  void SetOnGetText(TTextHandler handler);
  bool HasFormatHandler() const { return bool(fOnFormat); }
  // The image of every cell of a table column (an empty function removes it); kept when the fields change.
  void SetColumnImages(int dataColumn, TImageFunc images);
  bool HasColumnImages(int dataColumn) const { return fImages.contains(dataColumn); }
  void ClearColumnImages() { fImages.clear(); }
  TKelCellStyle CellStyle(int row, int column, unsigned drawStates) const;
  QString CellText(int row, int column) const;
  // The draw states the colour roles assume for an unselected line.
  unsigned PlainDrawStates(int row) const { return DrawState(fAlternate && (row & 1) ? gdsAlternate : gdsPlain); }
  void SetAlternateRows(bool on);
  // A brief glow of the row's line (a signalled row), ms of real time: a
  // look, not a state.
  void Highlight(quint32 rowId, int ms = 1500);
  bool IsHighlighted(quint32 rowId) const;
  void SetPalette(const QPalette& palette);
  const QPalette& Palette() const { return fPalette; }

  // Updates are collected and told once per repaint; off: at once.
  void SetCoalesceUpdates(bool on);
  bool CoalesceUpdates() const { return fCoalesce; }
  // Tells the collected updates now (merged ranges).
  void FlushChanges();
  bool HasPendingChanges() const { return fDirtyAll || !fDirty.empty(); }

  // Cell texts are kept per row until the row changes. Whatever else a text
  // depends on (a column formatter installed later, a lookup table) must
  // drop them: one grid, or every grid (the prepare-drawing step does).
  void InvalidateCache();
  static void InvalidateAllCaches();
  // Cell styles of a handler that may read anything (fsAnything) are kept
  // for one paint pass only. A pass ends at every change of the grid's
  // table, at the next event-loop turn, at the start of a paint event of a
  // view using TKelGridDelegate, and here. Styles of a row- or cell-local
  // handler are kept with the row's texts (InvalidateCache drops both).
  void BeginPaintPass();

  // QAbstractItemModel
  // The base class asks rowCount and columnCount through virtual calls for
  // every index a view makes; the same answer from the fields.
  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Sorting is the view's: one resort, told as a reset.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  // The header of a grid column with no caption of its own, in every grid: (the table column, its field
  // name as configured, the table column's caption) -> the header. The layer above gives its shared column
  // texts here; without one the table column's caption is shown. An empty function removes it.
  using TDefaultCaption =
      std::function<QString(const TKelColumn& column, const QString& field, const QString& caption)>;
  static void SetDefaultCaption(TDefaultCaption caption);
  // The texts behind the shared captions changed (another language, resources added or dropped): the headers
  // ask for them again. Until then each grid column's is made once.
  static void DefaultCaptionsChanged();

private:
  struct TColRange
  {
    int Lo;
    int Hi;
  };
  enum TPendingKind
  {
    pkNone,
    pkInsert,
    pkRemove,
    pkMove
  };
  struct TPending
  {
    TPendingKind Kind = pkNone;
    int Index = -1;
    int OldIndex = -1;
    quint32 RowId = kInvalidRowId;
  };
  struct TGroup
  {
    int Kind;  // vekRowInserted, vekRowRemoved, vekRowChanged (a move)
    int First, Last;
    size_t Begin, End;  // events of the group in fBatch
  };

  void OnViewEvent(const TKelViewEvent& e);
  void OnRowChanged(TKelRecord& record, int reason, int moment, unsigned flags);
  void ApplyInsert(const TKelViewEvent& e);
  void ApplyRemove(const TKelViewEvent& e);
  void ApplyChange(const TKelViewEvent& e);
  void ApplyBatch();
  void ResetFromView();
  bool BuildOldOrder(const std::vector<TKelViewEvent>& batch, std::vector<quint32>& order) const;
  void ApplyToOrder(std::vector<quint32>& order, const TKelViewEvent& e) const;
  TColRange ChangedColumns(const TKelRecord& record) const;
  TColRange FullRow() const { return {0, int(fColumns.size()) - 1}; }
  void MarkDirty(quint32 rowId, TColRange cols);
  void RemoveDirty(quint32 rowId);
  void EmitRanges(std::vector<std::pair<int, TColRange>>& rows, bool span = false);
  void Attach();
  void Detach();
  // Off the view and the table, with nothing left pending: shared by Detach
  // and the view's destruction.
  void Unhook();
  void BuildColumns();
  bool StoreFrozen() const;
  TKelGridCell MakeCell(int row, int column, unsigned drawStates) const;
  QString ComputeText(const TKelRecord& record, int row, int column) const;
  void InvalidateRow(quint32 rowId);
  // After an update: only the texts of the cells whose value changed, when
  // no text handler can word a cell from another column.
  void InvalidateChangedTexts(const TKelRecord& record);
  struct TLineSlot;
  const TLineSlot* Line(int row) const;
  const TLineSlot* KeptLine(int row) const;
  const TLineSlot* FillLine(int row) const;
  QVariant TextOf(int row, int column) const;
  struct TTextSlot;
  TTextSlot& RowSlot(quint32 rowId) const;
  const TTextSlot* KeptTexts(int row) const;
  const TKelCellStyle* KeptStyle(int row, int column) const;
  TKelCellStyle LineStyle(const TLineSlot& line, int column) const;
  // value: the cell's stored value when already read (handed to the handler), else nullptr.
  TKelCellStyle LineFormat(const TLineSlot& line, int column, const QVariant* value = nullptr) const;
  // A row- or cell-local handler's answer for a cell of a kept line, kept in the row's slot s.
  TKelCellStyle LocalStyle(const TLineSlot& line, TTextSlot& s, size_t column, const QVariant* value) const;
  TKelCellStyle RunFormat(const TKelGridCell& cell, bool check) const;
  QVariant BrushOf(TColor color) const;
  QVariant ColourOf(int row, int column, int role) const;
  QVariant RareData(int row, int column, int role) const;
  // Structure changed (lines, columns, caches): the lines' rows are read again.
  void BumpLayout()
  {
    ++fSerial;
    ++fLayout;
  }
  void ClearDirty();

  // Hands the view's events to the model without a std::function between.
  class TLink : public TKelViewLink
  {
  public:
    explicit TLink(TKelGridModel* model) : fModel(model) {}

  protected:
    void HandleEvent(TKelView* view, const TKelViewEvent& e) override;

  private:
    TKelGridModel* fModel;
  };

  QPointer<TKelView> fView;
  QPointer<TKelTable> fTable;
  TLink fLink;
  int fObserver = 0;
  QStringList fFields, fHiddenFields;
  std::vector<TKelGridColumn> fColumns;
  std::vector<int> fDataColumns;  // distinct table columns read by the grid
  int fCount = 0;                 // lines told to Qt

  TPending fPending;                             // the one event being told
  const std::vector<quint32>* fOrder = nullptr;  // lines during a burst replay
  bool fInBatch = false;
  bool fCollect = false;  // burst end: collect updates, tell them merged
  std::vector<TKelViewEvent> fBatch;
  QHash<quint32, TColRange> fFrozenCols;  // changed columns noted under a freeze
  std::vector<quint32> fAwaiting;         // rows told changed, columns known at moment 1

  bool fCoalesce = true;
  // Rows changed since the last flush, in the order first changed (at most
  // kGridFlushMergeLimit), found through a small open-addressed table of
  // 1 + their place in fDirty (0: free): no allocation, no library call.
  struct TDirtyRow
  {
    quint32 RowId;
    TColRange Cols;
  };
  static constexpr unsigned kDirtySlots = 256;
  static_assert(kGridFlushMergeLimit + 1 < 255 && 2 * (kGridFlushMergeLimit + 1) <= int(kDirtySlots),
                "the dirty rows' table must stay sparse and its marks fit a byte");
  static_assert(kDirtySlots == 256, "DirtySlotOf keeps the hash's top eight bits");
  static unsigned DirtySlotOf(quint32 rowId) { return (rowId * 0x9E3779B1u) >> 24; }
  std::vector<TDirtyRow> fDirty;
  unsigned char fDirtySlot[kDirtySlots] = {};
  // Past kGridFlushMergeLimit rows the flush tells every line anyway: stop
  // keeping rows and keep only the columns.
  bool fDirtyAll = false;
  TColRange fDirtyAllCols{0, -1};
  QTimer fFlushTimer;
  // fFlushTimer is active: kept beside it, as asking the timer is a library call per update.
  bool fFlushArmed = false;
  void StopFlushTimer()
  {
    fFlushArmed = false;
    fFlushTimer.stop();
  }

  // Texts of recently shown rows; lookup fields are always read afresh.
  // With a row- or cell-local format handler the row's cell styles too.
  struct TTextSlot
  {
    quint32 RowId = kInvalidRowId;
    std::vector<QVariant> Texts;  // QString; data() hands out a copy without converting; invalid: to be made
    std::vector<TKelCellStyle> Styles;
    std::vector<unsigned char> Styled;  // per grid column: Styles holds the handler's answer
    quint64 StyleGeneration = 0;        // fStyleGeneration when Styled was last cleared
    unsigned StyleStates = 0;           // the plain draw states the styles were asked under
  };
  mutable std::vector<TTextSlot> fTextCache;
  mutable quint64 fCacheGeneration = 0;
  std::vector<unsigned char> fLookupColumn;   // per grid column
  std::vector<unsigned char> fNumericColumn;  // per grid column
  int fColumnCount = 0;                       // fColumns.size(), read by every data() call
  // The table's row-aware texts, looked up again when any table's change.
  const TKelCellTexts* CellTexts() const;
  mutable const TKelCellTexts* fCellTexts = nullptr;
  mutable quint64 fCellTextsGeneration = 0;
  // The style of the cell last asked for (Background then Foreground).
  mutable struct
  {
    quint64 Serial = 0;
    int Row = -1, Column = -1;
    unsigned States = 0;
    TKelCellStyle Style;
  } fLastStyle;
  quint64 fSerial = 1;           // bumped by every change the model tells
  quint64 fLayout = 1;           // bumped by every change of lines or columns (not by value updates)
  quint64 fStyleGeneration = 1;  // bumped by every change of styles, handler or alternation

  // Per line the row and its record (until the lines change) and, for one
  // paint pass, the styles of the cells asked so far under the line's plain
  // draw states (a handler that may read anything).
  struct TLineSlot
  {
    int Row = -1;
    quint64 Layout = 0;
    quint64 Serial = 0, Pass = 0;  // of Styles
    quint32 RowId = kInvalidRowId;
    bool Alive = false;
    unsigned States = 0;        // the line's plain draw states
    TKelRecord Record;          // invalid when the row is gone
    TTextSlot* Kept = nullptr;  // the row's texts when last looked up (check RowId)
    std::vector<TKelCellStyle> Styles;
    std::vector<unsigned char> Styled;  // per grid column: Styles holds the handler's answer
    bool LineStyled = false;            // fsLine: LineAnswer holds the answer for every cell
    TKelCellStyle LineAnswer;
    // fsLine: the answer's background and foreground brushes, handed to every cell of the line (invalid: none).
    QVariant LineBrushes[2];
  };
  mutable std::vector<TLineSlot> fLines;
  mutable quint64 fPaintPass = 1;
  mutable QTimer fPassTimer;  // ends the pass at the next event-loop turn
  struct TBrushSlot
  {
    TColor Color = clDefault;
    QVariant Brush;
  };
  mutable TBrushSlot fBrushes[kGridBrushCacheSize];
  mutable int fNextBrush = 0;

  TColorItems fStyles;
  TFormatHandler fOnFormat;
  TFormatScope fFormatScope = fsAnything;
  TTextHandler fOnGetText;
  QHash<int, TImageFunc> fImages;  // by table column
  std::vector<quint32> fGlow;      // rows glowing now
  bool fAlternate = false;
  QPalette fPalette;
};

// Colours a cell by the model's format handler under the cell's real draw
// states (selection, focus, line under the mouse).
class TKelGridDelegate : public QStyledItemDelegate
{
  Q_OBJECT
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  static unsigned DrawStatesOf(const QStyleOptionViewItem& option, int row);
  // A plain text cell (no icon, check box or wrapping) is drawn from a kept layout of its text: laid out and
  // shaped once until its text, font or size changes, the same pixels as the style's own. Off: the style lays
  // out every cell it paints (for comparing the two).
  static void SetKeepTextLayouts(bool on);
  static bool KeepTextLayouts();
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
  // A paint event of a view this delegate draws starts a new paint pass.
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void Watch(const QWidget* view) const;
  mutable std::vector<QPointer<QWidget>> fViewports;
};
