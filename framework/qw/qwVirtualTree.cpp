/*
 * Shows a flat grid on a QTreeView by turning Qt's model queries into calls to the owner's
 * callbacks, and runs one in-cell edit at a time. Painting goes from the view through the model to
 * Text and the colour callbacks, so the model keeps just a row count and the column definitions.
 * An edit opens in EditNode and ends in CloseEditor, reached by Enter, Escape, loss of focus or a
 * direct call. A set fEditLink means an edit is open, and fClosing blocks a second close while one
 * runs.
 */
#include "qwVirtualTree.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

// ---- the model: the tree's events as Qt's roles --------------------------------

class TVirtualStringTree::TModel : public QAbstractTableModel
{
public:
  explicit TModel(TVirtualStringTree* tree) : QAbstractTableModel(tree), fTree(tree) {}

  int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : fCount; }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override
  {
    return parent.isValid() ? 0 : int(fColumns.size());
  }
  QVariant data(const QModelIndex& index, int role) const override
  {
    if (!index.isValid())
      return {};
    const int node = index.row(), column = index.column();
    switch (role) {
    case Qt::DisplayRole:
      return fTree->Text(node, column);
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(fColumns[column].Alignment);
    case Qt::ForegroundRole: {
      TColor c = clDefault;
      // clDefault marks "no colour given": if the callback leaves it, the empty QVariant lets Qt
      // use its own text colour.
      if (fTree->OnPaintText)
        fTree->OnPaintText(fTree, node, column, c);
      return c == clDefault ? QVariant() : QVariant(QBrush(TColorToQColor(c)));
    }
    case Qt::BackgroundRole: {
      TColor c = clDefault;
      if (fTree->OnBeforeCellPaint)
        fTree->OnBeforeCellPaint(fTree, node, column, c);
      return c == clDefault ? QVariant() : QVariant(QBrush(TColorToQColor(c)));
    }
    default:
      return {};
    }
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override
  {
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section < int(fColumns.size()))
      return fColumns[section].Caption;
    return {};
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override
  {
    // Without ItemIsEditable, Qt's own delegate editing cannot start.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
  }
  void SetCount(int n)
  {
    // A reset makes the view drop its current cell and selection.
    beginResetModel();
    fCount = qMax(0, n);
    endResetModel();
  }
  void SetColumns(const QList<TColumnDef>& c)
  {
    beginResetModel();
    fColumns = c;
    endResetModel();
  }
  void Refresh()
  {
    // With 3 rows and 2 columns the range is (0, 0) to (2, 1); an empty grid has no last cell to
    // name.
    if (fCount > 0 && !fColumns.isEmpty())
      emit dataChanged(index(0, 0), index(fCount - 1, int(fColumns.size()) - 1));
  }

  TVirtualStringTree* fTree;
  QList<TColumnDef> fColumns;
  int fCount = 0;
};

// ---- TStringEditLink ------------------------------------------------------------

TStringEditLink::TStringEditLink() = default;

TStringEditLink::~TStringEditLink()
{
  // The QPointer is already null if the viewport, the editor's parent, deleted it first.
  if (fEdit)
    delete fEdit.data();
}

bool TStringEditLink::PrepareEdit(TVirtualStringTree* tree, int node, int column)
{
  fTree = tree;
  fNode = node;
  fColumn = column;
  if (!fEdit)
    fEdit = new QLineEdit;
  // visualRect answers in viewport coordinates, so the viewport must be the parent. setParent also
  // hides the widget, hence the show below.
  fEdit->setParent(tree->viewport());
  fEdit->setFrame(false);
  fEdit->setGeometry(tree->visualRect(tree->model()->index(node, column)));
  fEdit->setText(tree->Text(node, column, ttStatic));
  fEdit->selectAll();
  fEdit->show();
  fEdit->setFocus();
  return true;
}

QRect TStringEditLink::GetBounds() const { return fEdit ? fEdit->geometry() : QRect(); }

void TStringEditLink::ProcessMessage(QEvent* event)
{
  // An Enter or Escape sent here passes the tree's event filter, which ends the edit and frees
  // this link, so touch no member after the call.
  if (fEdit)
    QApplication::sendEvent(fEdit, event);
}

// ---- TVirtualStringTree ----------------------------------------------------------

TVirtualStringTree::TVirtualStringTree(QWidget* parent) : QTreeView(parent), fModel(new TModel(this))
{
  setModel(fModel);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(false);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
}

TVirtualStringTree::~TVirtualStringTree()
{
  // Makes CloseEditor return at once, so no OnNewText is raised by a tree being destroyed.
  fClosing = true;
  fEditLink.reset();
}

void TVirtualStringTree::SetColumns(const QList<TColumnDef>& columns)
{
  // The model comes first, because the header can resize just the sections it already has.
  fModel->SetColumns(columns);
  for (int i = 0; i < columns.size(); ++i)
    header()->resizeSection(i, columns[i].Width);
}

int TVirtualStringTree::ColumnCount() const { return int(fModel->fColumns.size()); }

void TVirtualStringTree::SetRootNodeCount(int count)
{
  // The edit's node number belongs to the old rows, so the edit is dropped, unsaved, before they
  // change.
  CancelEditNode();
  fModel->SetCount(count);
  if (count > 0)
    SetFocusedCell(0, 0);
}

int TVirtualStringTree::RootNodeCount() const { return fModel->fCount; }

int TVirtualStringTree::FocusedNode() const { return currentIndex().isValid() ? currentIndex().row() : -1; }
int TVirtualStringTree::FocusedColumn() const { return currentIndex().isValid() ? currentIndex().column() : -1; }

void TVirtualStringTree::SetFocusedCell(int node, int column)
{
  const QModelIndex i = fModel->index(node, column);
  if (i.isValid())
    setCurrentIndex(i);
}

QString TVirtualStringTree::Text(int node, int column, TVSTTextType type)
{
  QString text;
  if (OnGetText && node >= 0 && node < RootNodeCount())
    OnGetText(this, node, column, type, text);
  return text;
}

void TVirtualStringTree::InvalidateTree()
{
  fModel->Refresh();
  viewport()->update();
}

bool TVirtualStringTree::EditNode(int node, int column)
{
  if (node < 0 || node >= RootNodeCount() || column < 0 || column >= ColumnCount())
    return false;
  if (IsEditing())
    EndEditNode();
  // Starts as false: without an OnEditing handler no edit opens.
  bool allowed = false;
  if (OnEditing)
    OnEditing(this, node, column, allowed);
  if (!allowed)
    return false;
  TStringEditLink* link = OnCreateEditor ? OnCreateEditor(this, node, column) : nullptr;
  // The tree now owns the callback's link; no callback or a null result gives the plain editor.
  fEditLink.reset(link ? link : new TStringEditLink);
  fEditNode = node;
  fEditColumn = column;
  // Changing the current cell may scroll the view, so it comes before PrepareEdit reads the cell's
  // rectangle.
  SetFocusedCell(node, column);
  if (!fEditLink->PrepareEdit(this, node, column)) {
    fEditLink.reset();
    fEditNode = fEditColumn = -1;
    return false;
  }
  fEditLink->Edit()->installEventFilter(this);
  return true;
}

void TVirtualStringTree::CloseEditor(bool store)
{
  if (!fEditLink || fClosing)
    return;
  fClosing = true;
  // Copied now, as the link and its editor are gone before these values are used.
  const int node = fEditNode, column = fEditColumn;
  const QString text = fEditLink->Edit() ? fEditLink->Edit()->text() : QString();
  const bool hadFocus = fEditLink->Edit() && fEditLink->Edit()->hasFocus();
  // Destroying a focused editor can cause a FocusOut, which the filter would turn into another
  // close.
  fEditLink->Edit()->removeEventFilter(this);
  // The link goes before OnNewText, so the owner sees the tree as not editing.
  std::unique_ptr<TStringEditLink> link = std::move(fEditLink);
  fEditNode = fEditColumn = -1;
  link.reset();
  fClosing = false;
  // Runs before InvalidateTree, so the repaint asks for texts after the owner has handled the new
  // one.
  if (store && OnNewText)
    OnNewText(this, node, column, text);
  InvalidateTree();
  if (hadFocus)
    setFocus();
}

void TVirtualStringTree::EndEditNode() { CloseEditor(true); }
void TVirtualStringTree::CancelEditNode() { CloseEditor(false); }

QChar TVirtualStringTree::KeyChar(const QKeyEvent* e)
{
  // Ctrl+A to Ctrl+Z give 1 to 26: for Ctrl+C, C lies two after A, so 2 + 1 = 3.
  if ((e->modifiers() & Qt::ControlModifier) && e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z)
    return QChar(char16_t(e->key() - Qt::Key_A + 1));
  switch (e->key()) {
  case Qt::Key_Backspace:
    return QChar(8);
  case Qt::Key_Return:
  case Qt::Key_Enter:
    return QChar(13);
  default:
    break;
  }
  return e->text().isEmpty() ? QChar() : e->text().at(0);
}

void TVirtualStringTree::keyPressEvent(QKeyEvent* event)
{
  // The handlers work on copies: a 0 stops the key, but any other change does not reach QTreeView,
  // which gets the original event.
  int key = event->key();
  if (OnKeyDown) {
    OnKeyDown(this, key, event->modifiers());
    if (key == 0)
      return;
  }
  QChar ch = KeyChar(event);
  if (!ch.isNull() && OnKeyPress) {
    OnKeyPress(this, ch);
    if (ch.isNull())
      return;
  }
  QTreeView::keyPressEvent(event);
}

void TVirtualStringTree::mouseDoubleClickEvent(QMouseEvent* event)
{
  // The clicked cell becomes current first, so OnDblClick can find it through FocusedNode and
  // FocusedColumn.
  const QModelIndex i = indexAt(event->position().toPoint());
  if (i.isValid())
    setCurrentIndex(i);
  if (OnDblClick)
    OnDblClick(this);
  else
    QTreeView::mouseDoubleClickEvent(event);
}

bool TVirtualStringTree::eventFilter(QObject* watched, QEvent* event)
{
  if (fEditLink && watched == fEditLink->Edit()) {
    if (event->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(event);
      if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
        // This deletes the editor, so the filter must return true to keep Qt from delivering the
        // key to it.
        EndEditNode();
        return true;
      }
      if (k->key() == Qt::Key_Escape) {
        CancelEditNode();
        return true;
      }
    } else if (event->type() == QEvent::FocusOut) {
      auto* f = static_cast<QFocusEvent*>(event);
      // A popup, such as a context menu, or a switch to another window keeps the edit open; other
      // focus losses store the text.
      if (f->reason() != Qt::PopupFocusReason && f->reason() != Qt::ActiveWindowFocusReason)
        EndEditNode();
    }
  }
  return QTreeView::eventFilter(watched, event);
}
