/*
 * Supplies the shared machinery of the calculator dialogs: a filtering number editor, a guarded
 * run of the risk engine, and the handlers that turn grid events into cell reads and writes.
 * Keyboard and menu commands meet in vtKeyPress and vtKeyDown, which open an editor on the focused
 * cell or act on it directly. Texts pass through the virtual GetCellText and SetCellText, and
 * CanEditCell decides whether a cell may change. BindTree must have connected a grid before any of
 * this reaches it. Calculations go through RunCalculation, which turns expected failures into
 * outcomes and resets the provider.
 */
#include "cuBaseVTDialog.h"

#include "cuPositionsModule.h"
#include "krModules.h"
#include "krScreenCursor.h"
#include "krUTLBuilder.h"
#include "krUTLCalculator.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTextOption>
#include <QVBoxLayout>

#include "krDialogService.h"

int TNumberEditLink::sBeeps = 0;

namespace {
QChar DecimalSeparator() { return QLocale().decimalPoint().at(0); }

// Zeros a multiplier letter stands for; 0 when the key is none.
int MultiplierZeros(QChar key)
{
  switch (key.toUpper().unicode()) {
  case 'H':
  case 0x0420:  // Р
    return 2;
  case 'T':
  case 0x0415:  // Е
    return 3;
  case 'M':
  case 0x042C:  // Ь
    return 6;
  default:
    return 0;
  }
}

// The characters of Ctrl+C, Backspace, Ctrl+V and Ctrl+X, which the line edit must still receive.
bool IsControlKey(QChar key) { return key == QChar(3) || key == QChar(8) || key == QChar(22) || key == QChar(24); }
}  // namespace

// ---- TNumberEditLink -------------------------------------------------------------

TNumberEditLink* TNumberEditLink::CreateLink(const QString& validChars, int maxLen)
{
  auto* link = new TNumberEditLink;
  link->fValidChars = validChars;
  link->fMaxLen = maxLen;
  link->fEdit = new QLineEdit;
  // A maxLen of zero or less means no limit of its own: 32767 is the usual maximum of a QLineEdit.
  link->fEdit->setMaxLength(maxLen > 0 ? maxLen : 32767);
  link->fEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The link sees the keys before the line edit does, which is what lets eventFilter swallow or
  // replace them.
  link->fEdit->installEventFilter(link);
  return link;
}

TNumberEditLink::~TNumberEditLink()
{
  // Undoes what the edit changed on the grid: the context menu policy saved by PrepareEdit and the
  // option bits that vtKeyPress sets for a typed start.
  if (fTree) {
    fTree->setContextMenuPolicy(fPopupMenu);
    fTree->SetMiscOptions(fTree->MiscOptions() & ~kTypedEditOptions);
  }
}

bool TNumberEditLink::PrepareEdit(TVirtualStringTree* tree, int node, int column)
{
  // The editor's own context menu is the one shown while it is open.
  fPopupMenu = tree->contextMenuPolicy();
  // The old policy has to be saved before this line, because the destructor puts back whatever was
  // saved.
  tree->setContextMenuPolicy(Qt::NoContextMenu);
  return TStringEditLink::PrepareEdit(tree, node, column);
}

void TNumberEditLink::EditKeyPress(QChar& key)
{
  if (key.isNull() || key == QChar(13))
    return;
  const QChar sep = DecimalSeparator();
  // The separator is only normalised here. It still has to be among fValidChars to pass the test
  // below, so an editor for whole numbers refuses it.
  if (key == QLatin1Char(',') || key == QLatin1Char('.') || key == QLatin1Char('/') || key == QChar(0x0431) ||
      key == QChar(0x044E) || key == sep)
    key = sep;
  // The zeros go in front of the separator, or at the end when there is none: "1.5" with T becomes
  // "1000.5", and "15" with M becomes "15000000".
  if (const int zeros = MultiplierZeros(key)) {
    QString text = fEdit->text();
    const int at = int(text.indexOf(sep));
    text.insert(at < 0 ? text.size() : at, QString(zeros, QLatin1Char('0')));
    // A result that would not fit is dropped whole, leaving the text as it was, rather than being
    // cut to a different number. The key is swallowed either way.
    if (fEdit->maxLength() >= text.size()) {
      fEdit->setText(text);
      // setText clears the modified flag, so it has to be set again for the change to count as the
      // user's.
      fEdit->setModified(true);
      fEdit->setCursorPosition(int(text.size()));
    }
    key = QChar();
    return;
  }
  if (IsControlKey(key) || key.isDigit() || fValidChars.contains(key))
    return;
  key = QChar();
  ++sBeeps;
  QApplication::beep();
}

bool TNumberEditLink::eventFilter(QObject* watched, QEvent* event)
{
  if (watched == fEdit && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    QChar ch = TVirtualStringTree::KeyChar(k);
    if (ch.isNull() || ch == QChar(13) || ch == QChar(27))
      return false;  // navigation, Enter and Escape are the editor's
    const QChar typed = ch;
    // Three results are possible: a null key was dealt with or refused, a changed key is inserted
    // here in place of the typed one, and an unchanged key goes on to the line edit.
    EditKeyPress(ch);
    if (ch.isNull())
      return true;
    if (ch != typed) {
      fEdit->insert(QString(ch));
      return true;
    }
  }
  return false;
}

std::unique_ptr<TRMProvider> NewDialogProvider()
{
  // The first module that implements the factory decides: its answer is returned even if null, and
  // later modules are not asked.
  for (TmdlBaseActions* m : TBroadcastManager::Instance().Modules())
    if (auto* f = dynamic_cast<IRMProviderFactory*>(m))
      return f->NewProvider();
  return nullptr;
}

TCalcOutcome RunCalculation(QWidget* parent, TRMProvider* provider, const std::function<void()>& work, bool reset)
{
  if (!provider)
    return coNoProvider;
  TCalcOutcome outcome = coDone;
  try {
    TScreenCursorGuard cursor(crAppStart);
    // The inner try turns the two expected failures into outcomes. Anything else, including an
    // exception thrown while the user is being told, reaches the outer handler, which resets the
    // provider if asked and passes the exception on.
    try {
      work();
    } catch (const ELackOfData& e) {
      outcome = coLackOfData;
      ShowCalcLackOfData(parent, e);
    } catch (const ERMArithmeticError&) {
      outcome = coOverflow;
    }
  } catch (...) {
    if (reset)
      provider->Reset();  // positions half read are no start for the next
    throw;
  }
  // Reached after success, missing data and overflow alike, so those outcomes also leave a reset
  // provider behind.
  if (reset)
    provider->Reset();
  return outcome;
}

std::unique_ptr<TRMCalculator> NewWithdrawalCalculator(TRMProvider& provider, const QString& firm,
                                                       const QString& account, bool includeT0)
{
  provider.GetWealth(firm, account);
  // Works on a copy, so the shared defaults keep their values for other calculations.
  TRMHandlingParams params = DefaultHandlingParams;
  params.MakeT0Collateral = includeT0;
  params.SkipRiskTransfer = true;
  return provider.NewCalculator(firm, account, &params);
}

QAction* NewCalculateAction(QWidget* dialog, const char* objectName)
{
  auto* a = new QAction(QStringLiteral("Calculate (F9)"), dialog);
  a->setObjectName(QLatin1String(objectName));
  a->setShortcut(QKeySequence(Qt::Key_F9));
  // The key works wherever the focus is in the dialog's window, provided the action is added to
  // the widget, as done below.
  a->setShortcutContext(Qt::WindowShortcut);
  dialog->addAction(a);
  return a;
}

TCalcOutcome TdlgBaseVT::Calculate(const std::function<void(TRMProvider&)>& work, bool keepProvider)
{
  // The pointer may be null: the lambda dereferences it only when run, and RunCalculation returns
  // coNoProvider before that.
  TRMProvider* p = fProvider.get();
  return RunCalculation(
      this, p, [&] { work(*p); }, !keepProvider);
}

void ShowCalcLackOfData(QWidget* parent, const ELackOfData& e)
{
  if (mdlPositions)
    mdlPositions->ShowLackOfDataError(parent, e);
  else
    MessageDlg(parent, e.Message(), mtError, {mrOk});
}

// ---- TdlgBaseVT ----------------------------------------------------------------

void MakeFigureMemo(QPlainTextEdit* memo)
{
  memo->setReadOnly(true);
  QTextOption o = memo->document()->defaultTextOption();
  o.setAlignment(Qt::AlignRight);
  memo->document()->setDefaultTextOption(o);
}

QPushButton* ActionButton(QAction* action, QWidget* parent)
{
  auto* b = new QPushButton(action->text(), parent);
  b->setObjectName(QStringLiteral("btn") + action->objectName());
  b->setEnabled(action->isEnabled());
  QObject::connect(b, &QPushButton::clicked, action, &QAction::trigger);
  // The button is the context object of this connection, so the lambda is disconnected when the
  // button goes, even if the action lives on.
  QObject::connect(action, &QAction::changed, b, [b, action] {
    b->setEnabled(action->isEnabled());
    b->setText(action->text());
  });
  return b;
}

TdlgBaseVT::TdlgBaseVT(QObject* owner) : TdlgBaseTE(owner)
{
  setWindowTitle(QStringLiteral("dlgBaseVT"));
  auto make = [this](const char* name, const QString& text, const QString& category) {
    auto* a = new QAction(text, this);
    a->setObjectName(QLatin1String(name));
    a->setProperty("Category", category);
    addAction(a);
    return a;
  };
  fCalculate = NewCalculateAction(this);
  fCalculate->setProperty("Category", QStringLiteral("Buttons"));
  fClear = make("Clear", QStringLiteral("Clear"), QStringLiteral("Buttons"));
  fCellCut = make("CellCut", QStringLiteral("Cut"), QStringLiteral("Edit"));
  fCellCopy = make("CellCopy", QStringLiteral("Copy"), QStringLiteral("Edit"));
  fCellPaste = make("CellPaste", QStringLiteral("Paste"), QStringLiteral("Edit"));
  fCellDelete = make("CellDelete", QStringLiteral("Delete"), QStringLiteral("Edit"));
  fPopupMenu = new QMenu(this);
  fPopupMenu->setObjectName(QStringLiteral("PopupMenu"));
  fPopupMenu->addActions({fCellCut, fCellCopy, fCellPaste, fCellDelete});
  fInvalidNumber = new QLabel(QStringLiteral("Invalid number entered"), this);
  fInvalidNumber->setObjectName(QStringLiteral("InvalidNumber"));
  fInvalidNumber->setToolTip(QStringLiteral(
      "You should enter no longer than %d-digits non-negative floating point numbers with 2 decimal digits."));
  fInvalidNumber->hide();
  fOverflowPrompt = new QLabel(QStringLiteral("overflow"), this);
  fOverflowPrompt->setObjectName(QStringLiteral("OverflowPrompt"));
  fOverflowPrompt->hide();

  // The menu commands send the grid the same control characters as the keyboard (3 copy, 22 paste,
  // 24 cut), so both run through one handler. The key is taken by value because the handler may
  // clear it.
  auto run = [this](QChar key) {
    if (TVirtualStringTree* t = ActiveTree())
      if (t->OnKeyPress)
        t->OnKeyPress(t, key);
  };
  connect(fCellCopy, &QAction::triggered, this, [run] { run(QChar(3)); });
  connect(fCellPaste, &QAction::triggered, this, [run] { run(QChar(22)); });
  connect(fCellCut, &QAction::triggered, this, [run] { run(QChar(24)); });
  // Delete travels as a key code through OnKeyDown, which BindTree sets on editable grids only.
  connect(fCellDelete, &QAction::triggered, this, [this] {
    if (TVirtualStringTree* t = ActiveTree())
      if (t->OnKeyDown) {
        int key = Qt::Key_Delete;
        t->OnKeyDown(t, key, Qt::NoModifier);
      }
  });
  // The OK button is hidden and gives up its default role, so that Enter is not tied to it.
  if (QPushButton* ok = OkButton()) {
    ok->hide();
    ok->setDefault(false);
    ok->setAutoDefault(false);
  }
}

// Defined here because destroying fProvider needs the complete TRMProvider, which the header only
// declares.
TdlgBaseVT::~TdlgBaseVT() = default;

void TdlgBaseVT::FormCreate()
{
  // The selector does not exist until this call, so code that may run earlier has to test
  // fFirmBankAcc for null. InitializeColors is also called from here because a virtual call in the
  // constructor would not reach a descendant's version.
  fFirmBankAcc = AddFrame<TfrmTransElemFirmBankAcc>();
  InitializeColors();
}

void TdlgBaseVT::SettingsChanged()
{
  TdlgBaseTE::SettingsChanged();
  InitializeColors();
}

QHBoxLayout* TdlgBaseVT::ButtonRow()
{
  // The row is created on first use and appended to the body at that moment, so widgets meant to
  // stand above it must be added before the first call.
  if (!fButtonRow) {
    fButtonRow = new QHBoxLayout;
    fButtonRow->addStretch(1);
    Body()->addLayout(fButtonRow);
  }
  return fButtonRow;
}

// Until a descendant overrides these three, a grid shows empty cells that cannot be edited.
QString TdlgBaseVT::GetCellText(TVirtualStringTree*, int, int, bool) { return QString(); }
bool TdlgBaseVT::CanEditCell(TVirtualStringTree*, int, int) { return false; }
void TdlgBaseVT::SetCellText(TVirtualStringTree*, int, int, const QString&) {}

TVirtualStringTree* TdlgBaseVT::ActiveTree() const
{
  // Climbs from the focused widget through its parents, so the grid is also found while the focus
  // is in a child of it, such as an open cell editor.
  for (QWidget* w = focusWidget(); w; w = w->parentWidget())
    if (auto* t = qobject_cast<TVirtualStringTree*>(w))
      return t;
  return nullptr;
}

void TdlgBaseVT::InitiateAction()
{
  TdlgBaseTE::InitiateAction();
  ActionsUpdate();
}

void TdlgBaseVT::ActionsUpdate()
{
  TVirtualStringTree* t = ActiveTree();
  fCellCopy->setEnabled(t && t->FocusedNode() >= 0);
  // Copy being enabled proves that there is a grid with a focused node, so CanEditCell is not
  // called with a null tree.
  const bool editable = fCellCopy->isEnabled() && CanEditCell(t, t->FocusedNode(), t->FocusedColumn());
  const QMimeData* m = QApplication::clipboard()->mimeData();
  fCellPaste->setEnabled(editable && m && m->hasText() && !m->text().isEmpty());
  fCellCut->setEnabled(editable);
  fCellDelete->setEnabled(editable);
}

void TdlgBaseVT::vtGetText(TVirtualStringTree* tree, int node, int column, TVSTTextType type, QString& text)
{
  // The display form is asked for except in two cases: static text, and the very cell whose editor
  // is open.
  const bool editing =
      type == ttStatic || (tree->IsEditing() && node == tree->FocusedNode() && column == tree->EditColumn());
  text = GetCellText(tree, node, column, !editing);
}

void TdlgBaseVT::vtEditing(TVirtualStringTree* tree, int node, int column, bool& allowed)
{
  allowed = CanEditCell(tree, node, column);
}

void TdlgBaseVT::vtNewText(TVirtualStringTree* tree, int node, int column, const QString& text)
{
  SetCellText(tree, node, column, text);
  // The whole grid is redrawn, since one new value may change the texts of other cells.
  tree->InvalidateTree();
}

void TdlgBaseVT::vtKeyDown(TVirtualStringTree* tree, int& key, Qt::KeyboardModifiers)
{
  if (key != Qt::Key_Delete)
    return;
  if (CanEditCell(tree, tree->FocusedNode(), tree->FocusedColumn())) {
    SetCellText(tree, tree->FocusedNode(), tree->FocusedColumn(), QString());
    tree->InvalidateTree();
  }
  // Clearing the key marks it as handled, also when the cell may not be edited.
  key = 0;
}

void TdlgBaseVT::vtKeyPress(TVirtualStringTree* tree, QChar& key)
{
  const QChar sep = QLocale().decimalPoint().at(0);
  const QString start = QStringLiteral("+,-.0123456789");
  // Ctrl+C is absent from this list, so copying does not open an editor. When EditNode refuses the
  // cell, the key is left as it came.
  const bool starts =
      key == QChar(8) || key == QChar(13) || key == QChar(22) || key == QChar(24) || start.contains(key) || key == sep;
  if (starts && tree->EditNode(tree->FocusedNode(), tree->FocusedColumn())) {
    QLineEdit* e = tree->EditLink()->Edit();
    // The key goes into the new editor, replacing its selected text.
    if (key == QChar(22)) {
      e->paste();
    } else if (key == QChar(24)) {
      e->cut();
    } else if (key == QChar(8)) {
      e->backspace();
    } else if (key != QChar(13)) {
      // The character is replayed as a key event so that it passes the editor's own filter: a
      // typed "," arrives as the decimal separator, and a sign is refused unless the editor
      // accepts it.
      QKeyEvent ev(QEvent::KeyPress, 0, Qt::NoModifier, QString(key));
      QApplication::sendEvent(e, &ev);
    }
    // A paste closes the editor at once and returns the focus to the grid. Cut, Backspace and
    // typed characters leave it open with the typed-edit bits set, while Enter opens it without
    // them.
    if (key == QChar(22)) {
      tree->EndEditNode();
      tree->setFocus();
    } else if (key != QChar(13)) {
      tree->SetMiscOptions(tree->MiscOptions() | kTypedEditOptions);
    }
    key = QChar();
    return;
  }
  if (key == QChar(3)) {
    // Copies the text in its non-display form, the one an editor would be given.
    QApplication::clipboard()->setText(GetCellText(tree, tree->FocusedNode(), tree->FocusedColumn(), false));
    key = QChar();
  }
}

void TdlgBaseVT::vtDblClick(TVirtualStringTree* tree)
{
  // The position is taken now because the mouse may have moved by the time the queued call runs.
  // The QPointer covers a grid destroyed in between.
  const QPoint pos = tree->viewport()->mapFromGlobal(QCursor::pos());
  QPointer<TVirtualStringTree> t(tree);
  // After the double click has been fully handled.
  QMetaObject::invokeMethod(
      this,
      [this, t, pos] {
        if (t)
          ForceEdit(t, pos);
      },
      Qt::QueuedConnection);
}

void TdlgBaseVT::ForceEdit(TVirtualStringTree* tree, QPoint pos)
{
  if (!tree->EditNode(tree->FocusedNode(), tree->FocusedColumn()))
    return;
  TStringEditLink* link = tree->EditLink();
  // Translates the click into the editor's coordinates: a click at (130, 45) on an editor starting
  // at (100, 40) lands at (30, 5). The press and release that follow place the caret there.
  const QPointF at = pos - link->GetBounds().topLeft();
  QMouseEvent down(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent up(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  link->ProcessMessage(&down);
  link->ProcessMessage(&up);
}

void TdlgBaseVT::BindTree(TVirtualStringTree* tree, bool editable)
{
  tree->setContextMenuPolicy(Qt::ActionsContextMenu);
  tree->addActions({fCellCut, fCellCopy, fCellPaste, fCellDelete});
  // The handlers capture the dialog, so the grid must not fire events after the dialog is gone. A
  // read-only grid gets just these first two: texts, and the keys that copying needs.
  tree->OnGetText = [this](TVirtualStringTree* t, int n, int c, TVSTTextType ty, QString& s) {
    vtGetText(t, n, c, ty, s);
  };
  tree->OnKeyPress = [this](TVirtualStringTree* t, QChar& k) { vtKeyPress(t, k); };
  if (!editable)
    return;
  tree->OnEditing = [this](TVirtualStringTree* t, int n, int c, bool& a) { vtEditing(t, n, c, a); };
  tree->OnNewText = [this](TVirtualStringTree* t, int n, int c, const QString& s) { vtNewText(t, n, c, s); };
  tree->OnKeyDown = [this](TVirtualStringTree* t, int& k, Qt::KeyboardModifiers m) { vtKeyDown(t, k, m); };
  tree->OnDblClick = [this](TVirtualStringTree* t) { vtDblClick(t); };
}

QStringList TdlgBaseVT::ChosenAccountCurrencies() const
{
  QStringList list;
  // The list stays empty without a positions module, before FormCreate has made the selector, and
  // while no account is chosen.
  if (mdlPositions && fFirmBankAcc && !fFirmBankAcc->BankAccID().isEmpty())
    mdlPositions->GetCurrencyList(fFirmBankAcc->FirmID(), fFirmBankAcc->BankAccID(), list);
  return list;
}
