#pragma once

// A grid of root nodes whose cells the owner supplies through events, on
// QTreeView: the texts (OnGetText), their colours (OnPaintText,
// OnBeforeCellPaint), and in-cell editing through an edit link the owner
// creates (OnCreateEditor, default: a plain TStringEditLink) that ends with
// OnNewText. Nodes are their indexes (0 .. RootNodeCount - 1; -1 is none).
// Clicks never start an edit by themselves; the owner starts one (EditNode).

#include "qwStyle.h"

#include <QLineEdit>
#include <QPointer>
#include <QTreeView>

#include <functional>
#include <memory>

class TVirtualStringTree;

// The text a cell is asked for: as it is shown, or as it is edited.
enum TVSTTextType
{
  ttNormal,
  ttStatic
};

// An in-cell editor: made for one edit and freed when it ends.
class TStringEditLink : public QObject
{
  Q_OBJECT
public:
  TStringEditLink();
  ~TStringEditLink() override;

  // Opens over the cell with the cell's text in its editing form, all selected.
  virtual bool PrepareEdit(TVirtualStringTree* tree, int node, int column);
  QLineEdit* Edit() const { return fEdit; }
  TVirtualStringTree* Tree() const { return fTree; }
  int Node() const { return fNode; }
  int Column() const { return fColumn; }
  QRect GetBounds() const;
  // Passes an event (a key, a mouse click) to the editor.
  void ProcessMessage(QEvent* event);

protected:
  QPointer<QLineEdit> fEdit;
  QPointer<TVirtualStringTree> fTree;
  int fNode = -1;
  int fColumn = -1;
};

class TVirtualStringTree : public QTreeView
{
  Q_OBJECT
public:
  struct TColumnDef
  {
    QString Caption;
    int Width = 100;
    Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignVCenter;
  };

  using TGetTextEvent = std::function<void(TVirtualStringTree*, int node, int column, TVSTTextType, QString& text)>;
  // (tree, node, column, in/out text colour)
  using TPaintTextEvent = std::function<void(TVirtualStringTree*, int node, int column, TColor& color)>;
  // (tree, node, column, in/out background)
  using TBeforeCellPaintEvent = std::function<void(TVirtualStringTree*, int node, int column, TColor& color)>;
  using TEditingEvent = std::function<void(TVirtualStringTree*, int node, int column, bool& allowed)>;
  using TNewTextEvent = std::function<void(TVirtualStringTree*, int node, int column, const QString& text)>;
  // A typed character (control keys as their codes: Ctrl+C is 3); set it to 0 to swallow it.
  using TKeyPressEvent = std::function<void(TVirtualStringTree*, QChar& key)>;
  // A key as pressed (Qt key code); set it to 0 to swallow it.
  using TKeyDownEvent = std::function<void(TVirtualStringTree*, int& key, Qt::KeyboardModifiers)>;
  using TNotifyEvent = std::function<void(TVirtualStringTree*)>;
  using TCreateEditorEvent = std::function<TStringEditLink*(TVirtualStringTree*, int node, int column)>;

  explicit TVirtualStringTree(QWidget* parent = nullptr);
  ~TVirtualStringTree() override;

  void SetColumns(const QList<TColumnDef>& columns);
  int ColumnCount() const;
  void SetRootNodeCount(int count);
  int RootNodeCount() const;

  int FocusedNode() const;
  int FocusedColumn() const;
  void SetFocusedCell(int node, int column);

  // The text of a cell as the events give it.
  QString Text(int node, int column, TVSTTextType type = ttNormal);
  // Repaints every cell (texts are asked again).
  void InvalidateTree();

  // Starts an edit of the cell when OnEditing allows it; false otherwise.
  bool EditNode(int node, int column);
  // Stores the editor's text through OnNewText and closes it.
  void EndEditNode();
  void CancelEditNode();
  bool IsEditing() const { return fEditLink != nullptr; }
  TStringEditLink* EditLink() const { return fEditLink.get(); }
  int EditColumn() const { return fEditColumn; }

  // Option bits set while an edit started by a typed key lasts.
  unsigned MiscOptions() const { return fMiscOptions; }
  void SetMiscOptions(unsigned o) { fMiscOptions = o; }

  TGetTextEvent OnGetText;
  TPaintTextEvent OnPaintText;
  TBeforeCellPaintEvent OnBeforeCellPaint;
  TEditingEvent OnEditing;
  TNewTextEvent OnNewText;
  TKeyPressEvent OnKeyPress;
  TKeyDownEvent OnKeyDown;
  TNotifyEvent OnDblClick;
  TCreateEditorEvent OnCreateEditor;

  // The character a key event types (control letters as their codes).
  static QChar KeyChar(const QKeyEvent* event);

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  class TModel;
  void CloseEditor(bool store);
  TModel* fModel;
  std::unique_ptr<TStringEditLink> fEditLink;
  int fEditNode = -1;
  int fEditColumn = -1;
  unsigned fMiscOptions = 0;
  bool fClosing = false;
};
