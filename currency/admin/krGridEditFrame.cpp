/*
 * Puts a strip of editors under a grid's columns and keeps the current row, the editors and the
 * table's records in step. SetGrid builds editors for visible, writable columns and follows the
 * grid's scrolling, resizing and row changes. A row change leads to FillEditors, typing to
 * EditChanged, and Enter, Add or leaving the strip to SaveEditors, which finds the record by its
 * key columns. fChanging is the shared guard: while it is above zero, changes made by the code
 * itself are not taken for typing. Board and security combos also narrow each other's lists.
 */
#include "krGridEditFrame.h"

#include "krConsts.h"
#include "krDialogService.h"
#include "krTranslateClasses.h"
#include "qwFixed.h"
#include "qwKelGrid.h"
#include "qwLookup.h"
#include "qwVariant.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <utility>

namespace {

const QString kBoards = QStringLiteral("BOARDS");
const QString kSecUniq = QStringLiteral("SECUNIQ");

// A null column gives false, so a lookup field without a source column counts as a value, not a
// key.
bool IsKeyOf(const TKelColumn* c) { return c && c->Table() && c->Table()->KeyColumns().contains(c->Index()); }

// Columns of these types get the integer format and are written as qlonglong; other numeric
// columns are written as double.
bool IsIntegerType(int t)
{
  return t == dtSmallint || t == dtInteger || t == dtWord || t == dtLargeint || t == dtByte || t == dtLongWord;
}

// The lookup field of the table whose source is the column (its "own lookup column"), null when none.
const TKelColumn* OwnLookupColumn(const TKelColumn* c)
{
  const TKelTable* t = c->Table();
  // The table is tested in the loop condition, so a column without a table simply yields null.
  for (int i = 0; t && i < t->ColumnCount(); ++i)
    if (t->Column(i)->IsLookupField() && t->Column(i)->LookupSource() == c)
      return t->Column(i);
  return nullptr;
}

}  // namespace

TfrmGridEdit::TfrmGridEdit(QWidget* parent) : QFrame(parent)
{
  setObjectName(QStringLiteral("frmGridEdit"));
  auto* lay = new QHBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(6);
  fScroll = new QScrollArea(this);
  fScroll->setObjectName(QStringLiteral("ScrollBox"));
  fScroll->setFrameShape(QFrame::NoFrame);
  // The bars are hidden but still in use: UpdateEditors copies the grid's scroll value into the
  // horizontal one.
  fScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  fScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // UpdateEditors sizes the strip from the grid's header, so the scroll area must not stretch it
  // to its viewport.
  fScroll->setWidgetResizable(false);
  // The editors sit under their columns from the strip's left edge, as the grid's columns do.
  fScroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  fStrip = new QWidget;
  fStrip->setObjectName(QStringLiteral("Strip"));
  fScroll->setWidget(fStrip);
  lay->addWidget(fScroll, 1);
  fAdd = new QPushButton(tr("Add"), this);
  fAdd->setObjectName(QStringLiteral("Add"));
  fAdd->setToolTip(tr("Add or modify record (Enter)"));
  fDelete = new QPushButton(tr("Delete"), this);
  fDelete->setObjectName(QStringLiteral("Delete"));
  fDelete->setToolTip(tr("Delete record (Del)"));
  for (QPushButton* b : {fAdd, fDelete}) {
    b->setFixedSize(75, 23);
    // In a dialog an auto-default button could take Enter for itself; here eventFilter decides
    // what Enter does.
    b->setAutoDefault(false);
    lay->addWidget(b, 0, Qt::AlignTop);
  }
  connect(fAdd, &QPushButton::clicked, this, [this] { SaveEditors(true); });
  connect(fDelete, &QPushButton::clicked, this, [this] { DeleteRecord(); });
  // Leaving the strip saves what was typed into the row it came from, when it can.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    // A null now means the focus left the application, which counts as leaving too. Moving between
    // editors or to the buttons does not count, as all of them are descendants of this frame.
    if (fModified && old && isAncestorOf(old) && (!now || !isAncestorOf(now)))
      if (!SaveEditors(false))
        SetPending(true);
  });
  setFixedHeight(25);
  UpdateControls();
  // A strip stands in several pages of one dialog: its buttons are keyed in its own section.
  TranslateClassSections(this);
}

// The TEditor objects have no parent to free them, so the usual teardown runs here while the strip
// still exists.
TfrmGridEdit::~TfrmGridEdit() { SetGrid(nullptr); }

void TfrmGridEdit::SetGrid(TKelGrid* grid)
{
  // Setting the same grid again does nothing, but a null grid is let through while editors remain,
  // so they are still torn down when fGrid is already null.
  if (grid == fGrid && (grid || fEditors.isEmpty()))
    return;
  for (const auto& c : fGridLinks)
    disconnect(c);
  fGridLinks.clear();
  if (fGrid)
    fGrid->removeEventFilter(this);
  DestroyEditors();
  fGrid = grid;
  fTable = grid && grid->View() ? grid->View()->Table() : nullptr;
  if (fGrid) {
    TKelTable* t = fTable;
    // The cross filter looks up board and code pairs here; when it is null, the pair test is
    // skipped.
    fSecsTable = t && t->Store() ? t->Store()->FindTable(QStringLiteral("SECURITIES")) : nullptr;
    CreateEditors();
    fGrid->installEventFilter(this);
    // The connections are kept as handles, because a lambda slot cannot be named in a later
    // disconnect.
    fGridLinks << connect(fGrid->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { UpdateEditors(); });
    fGridLinks << connect(fGrid->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { UpdateEditors(); });
    fGridLinks << connect(fGrid->horizontalHeader(), &QHeaderView::sectionMoved, this, [this] { UpdateEditors(); });
    if (fGrid->selectionModel())
      fGridLinks << connect(fGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
                            [this](const QModelIndex& now, const QModelIndex& before) {
                              // A move within one row must not refill the editors, as that would
                              // try to save a row that is still being typed.
                              if (now.row() != before.row())
                                FillEditors(now.row());
                            });
    fGridLinks << connect(fGrid, &TKelGrid::ChecksChanged, this, [this] { UpdateControls(); });
    UpdateEditors();
  }
  UpdateControls();
}

void TfrmGridEdit::SetNullKeys(bool on)
{
  if (on != fNullKeys) {
    fNullKeys = on;
    UpdateControls();
  }
}

void TfrmGridEdit::SetNullValues(bool on)
{
  if (on != fNullValues) {
    fNullValues = on;
    UpdateControls();
  }
}

void TfrmGridEdit::SetNumberOptions(TNumberEditOptions options)
{
  if (options == fNumberOptions)
    return;
  fNumberOptions = options;
  // Columns with options of their own keep them, because NumberOptionsFor is asked again for each.
  for (TEditor* e : fEditors)
    if (e->Number)
      e->Number->SetOptions(NumberOptionsFor(e->Column->Name()));
}

TNumberEditOptions TfrmGridEdit::NumberOptionsFor(const QString& column) const
{
  // Names are upper-cased on storing and on reading, so their case does not matter; a column
  // without an entry gets the strip's common options.
  return fNumberOptionsFor.value(column.toUpper(), fNumberOptions);
}

void TfrmGridEdit::SetNumberOptionsFor(const QString& column, TNumberEditOptions options)
{
  fNumberOptionsFor.insert(column.toUpper(), options);
  for (TEditor* e : fEditors)
    if (e->Number && e->Column->Name().compare(column, Qt::CaseInsensitive) == 0)
      e->Number->SetOptions(options);
}

// Gives null for a column that has no editor, such as one that was hidden or read-only when the
// editors were created.
QWidget* TfrmGridEdit::Editor(const QString& column) const
{
  for (TEditor* e : fEditors)
    if (e->Column->Name().compare(column, Qt::CaseInsensitive) == 0)
      return e->Widget;
  return nullptr;
}

QStringList TfrmGridEdit::EditorColumns() const
{
  QStringList out;
  for (TEditor* e : fEditors)
    out << e->Column->Name();
  return out;
}

// ---- Editors ---------------------------------------------------------------------

void TfrmGridEdit::CreateEditors()
{
  TKelGridModel* model = fGrid->GridModel();
  TKelTable* table = model->Table();
  if (!table)
    return;
  QHeaderView* header = fGrid->horizontalHeader();
  for (int g = 0; g < model->GridColumnCount(); ++g) {
    // g is a logical index while ColumnOptions is asked by visual position, so the two differ once
    // the user has moved a column.
    const unsigned options = fGrid->ColumnOptions(header->visualIndex(g));
    if (header->isSectionHidden(g) || !(options & GridColumnOption(gcoVisible)) ||
        (options & GridColumnOption(gcoReadOnly)))
      continue;
    const int dataColumn = model->GridColumn(g).DataColumn;
    if (dataColumn < 0)
      continue;
    auto* e = new TEditor;
    e->GridColumn = g;
    e->Column = table->Column(dataColumn);
    const TKelColumn* c = e->Column;
    const TKelColumn* own = OwnLookupColumn(c);
    // The list a combo offers: a lookup field's table, a master lookup's, a foreign key's, or the table the
    // column's own lookup field reads.
    QString listTable, keyField, fields, sort;
    // The result text comes first and the key second: with result NAME and key ID the fields are
    // "NAME;ID", sorted by NAME.
    if (c->IsLookupField()) {
      listTable = c->LookupTableName();
      keyField = c->LookupKeyField();
      fields = c->LookupResultField() + QLatin1Char(';') + keyField;
      sort = c->LookupResultField();
    } else if (c->HasLookup() || c->HasForeignKey() || own) {
      // A master lookup goes before a foreign key, and that before the column's own lookup field.
      // The key field below is chosen in the same order, so that table and key belong together.
      listTable = c->HasLookup()       ? c->LookupTableName()
                  : c->HasForeignKey() ? c->ForeignTable()
                                       : own->LookupTableName();
      keyField = c->HasLookup() ? c->LookupKeyField() : c->HasForeignKey() ? c->ForeignColumn() : own->LookupKeyField();
      fields = keyField;
      // The own lookup field's text is added only when it reads the same table; otherwise its
      // result column would be sought in the wrong one.
      if (own && own->LookupTableName().compare(listTable, Qt::CaseInsensitive) == 0)
        fields += QLatin1Char(';') + own->LookupResultField();
      sort = keyField;
    }
    TKelTable* lookup = listTable.isEmpty() || !table->Store() ? nullptr : table->Store()->FindTable(listTable);
    // Without the table or its key field the column falls through to a number or text editor. A
    // lookup field then gets text even when it is numeric.
    if (lookup && lookup->FindColumn(keyField)) {
      auto* combo = new TKelLookupCombo(fStrip);
      e->Combo = combo;
      e->LookupTable = lookup->Name();
      const bool isEnum = lookup->Name().startsWith(QLatin1String("ENUM_"), Qt::CaseInsensitive);
      const bool boards = lookup->Name().compare(kBoards, Qt::CaseInsensitive) == 0;
      const bool secs = lookup->Name().compare(kSecUniq, Qt::CaseInsensitive) == 0;
      // Board and security rows go through the cross filter, which asks fOnLookupAccept itself;
      // rows of other tables ask only that hook, and all pass when it is not set.
      TKelView::TAcceptFunc accept = [this, boards, secs, lookup](const TKelRecord& r) {
        if (boards)
          return AcceptBoard(r);
        if (secs)
          return AcceptSecUniq(r);
        return !fOnLookupAccept || fOnLookupAccept(lookup, r);
      };
      combo->SetListSource(new TKelView(lookup, isEnum ? QString() : sort, accept), true);
      combo->SetKeyField(keyField);
      combo->SetListFields(fields);
      // Typed client codes are taken as they stand; every other list only picks.
      combo->setEditable(c->Name().compare(QLatin1String("CLIENTCODE"), Qt::CaseInsensitive) == 0);
      if (boards)
        fBoardsLookup << e;
      if (secs)
        fSecUniqLookup << e;
      connect(combo, &TKelLookupCombo::KeyChanged, this, [this, e] { EditChanged(e); });
      // In an editable combo the text can change without a new key, so typing is watched as well.
      if (combo->isEditable())
        connect(combo, &QComboBox::editTextChanged, this, [this, e] { EditChanged(e); });
      e->Widget = combo;
    } else if (c->IsNumeric() && !c->IsLookupField()) {
      auto* n = new TVexalNumberEdit(fStrip);
      if (IsIntegerType(c->DataType())) {
        n->SetFormat(nefInteger);
      } else if (c->DisplayDecimals() < 0) {
        // A negative DisplayDecimals gives no fixed number of places, so neither precision nor
        // step is set.
        n->SetFormat(nefGeneral);
      } else {
        n->SetFormat(nefFixed);
        n->SetPrecision(c->DisplayDecimals());
        // One step is one unit of the last shown decimal: with 2 decimals the mantissa 1 stands
        // for 0.01.
        n->SetIncrement(TFixed::FromMantissa(1, c->DisplayDecimals()));
      }
      n->SetOptions(NumberOptionsFor(c->Name()));
      if (c->Length() > 0)
        n->SetMaxDigits(c->Length());
      e->Number = n;
      // Linked after the format and options are set, so that setting them up does not count as an
      // edit.
      connect(n, &QLineEdit::textChanged, this, [this, e] { EditChanged(e); });
      e->Widget = n;
    } else {
      auto* l = new QLineEdit(fStrip);
      e->Edit = l;
      connect(l, &QLineEdit::textChanged, this, [this, e] { EditChanged(e); });
      e->Widget = l;
    }
    e->Widget->setObjectName(QStringLiteral("ed") + c->Name());
    const QString caption = model->GridColumn(g).Caption.isEmpty() ? c->Caption() : model->GridColumn(g).Caption;
    // A number's hint gives its range too; its digits bound it, a length would cut what is pasted.
    const QString range = e->Number ? e->Number->RangeText() : QString();
    e->Widget->setToolTip(range.isEmpty() ? caption : caption + QLatin1Char('\n') + range);
    if (e->Edit && c->Length() > 0)
      e->Edit->setMaxLength(c->Length());
    e->Widget->installEventFilter(this);
    // Keys typed into an editable combo arrive at its inner line edit, so that is watched too;
    // EditorOf maps either widget back to its editor.
    if (e->Combo && e->Combo->lineEdit())
      e->Combo->lineEdit()->installEventFilter(this);
    e->Widget->show();
    fEditors << e;
  }
  // No row is loaded yet, and until one is, an implicit save refuses to touch an existing record.
  fEditingRowID = kInvalidRowId;
  UpdateSelectionMode();
}

void TfrmGridEdit::DestroyEditors()
{
  // Signals from widgets being torn down must not be handled as edits, since their TEditor is
  // about to be freed.
  ++fChanging;
  // Out of the list and unwatched first: a widget being freed still sends events.
  const QVector<TEditor*> editors = std::exchange(fEditors, {});
  for (TEditor* e : editors) {
    e->Widget->removeEventFilter(this);
    if (e->Combo && e->Combo->lineEdit())
      e->Combo->lineEdit()->removeEventFilter(this);
  }
  for (TEditor* e : editors) {
    if (e->Combo)
      FreeKelLookup(e->Combo);
    delete e->Widget;
    delete e;
  }
  // These lists hold the same pointers that were just deleted, so they must be emptied with them.
  fBoardsLookup.clear();
  fSecUniqLookup.clear();
  fModified = false;
  SetPending(false);
  --fChanging;
}

void TfrmGridEdit::UpdateEditors()
{
  if (!fGrid)
    return;
  QHeaderView* header = fGrid->horizontalHeader();
  // The grid's frame: its columns start that far right of its edge.
  const int border = fGrid->frameWidth();
  // With a header 500 wide and a frame of 1 the strip is 502 wide, and the editor of the first
  // section starts at x = 1.
  fStrip->resize(header->length() + 2 * std::max(0, border), height());
  for (TEditor* e : fEditors) {
    const bool shown = !header->isSectionHidden(e->GridColumn);
    e->Widget->setVisible(shown);
    if (shown)
      e->Widget->setGeometry(header->sectionPosition(e->GridColumn) + std::max(0, border), 0,
                             header->sectionSize(e->GridColumn), height());
  }
  // The range comes before the value: a scroll bar clamps its value to the current range, and a
  // stale range could leave the editors short of the grid's position.
  fScroll->horizontalScrollBar()->setRange(0, std::max(0, fStrip->width() - fScroll->viewport()->width()));
  fScroll->horizontalScrollBar()->setValue(fGrid->horizontalScrollBar()->value());
  UpdateButtons();
}

void TfrmGridEdit::UpdateButtons()
{
  // The buttons keep their place at the strip's right end; the editors scroll under the grid's columns.
}

void TfrmGridEdit::resizeEvent(QResizeEvent* event)
{
  QFrame::resizeEvent(event);
  UpdateEditors();
}

void TfrmGridEdit::changeEvent(QEvent* event)
{
  QFrame::changeEvent(event);
  // Both buttons depend on the frame being enabled, so they are worked out again.
  if (event->type() == QEvent::EnabledChange)
    UpdateControls();
}

void TfrmGridEdit::SetPending(bool pending)
{
  if (pending == fPending)
    return;
  fPending = pending;
  // An edit that waits for Add or Esc is shown as such: the editors tinted, Add in bold.
  fStrip->setStyleSheet(pending ? QStringLiteral("QLineEdit, QComboBox { background: #fff1b8; }") : QString());
  QFont f = fAdd->font();
  f.setBold(pending);
  fAdd->setFont(f);
}

// ---- Values ---------------------------------------------------------------------

TKelColumn* TfrmGridEdit::ValueColumn(const TEditor& e) const
{
  // A lookup field is read from and written to its source column. The result may be null, and
  // callers have to allow for that.
  return e.Column->IsLookupField() ? e.Column->LookupSource() : e.Column;
}

QString TfrmGridEdit::EditorText(const TEditor& e) const
{
  if (e.Combo) {
    // A chosen key wins over the text. Typed text counts only in an editable combo, so a pick-only
    // combo without a key reads as empty.
    const QVariant key = e.Combo->KeyValue();
    if (key.isValid() && !VarIsClear(key))
      return VarToStr(key);
    return e.Combo->isEditable() ? e.Combo->currentText().trimmed() : QString();
  }
  // Plain text is not trimmed, so leading and trailing spaces reach the record.
  return e.Number ? e.Number->text().trimmed() : e.Edit->text();
}

void TfrmGridEdit::WriteEditors(TKelRecord& row) const
{
  for (const TEditor* e : fEditors) {
    TKelColumn* target = ValueColumn(*e);
    if (!target)
      continue;
    // The source column's own editor gives the value of a lookup field shown beside it.
    if (target != e->Column) {
      // With editors for CODE and for NAME, a lookup field over CODE, only CODE's is written; with
      // NAME's alone, its key goes into CODE.
      bool sourceEdited = false;
      for (const TEditor* o : fEditors)
        sourceEdited = sourceEdited || o->Column == target;
      if (sourceEdited)
        continue;
    }
    const QString text = EditorText(*e);
    QVariant v;
    if (text.isEmpty()) {
      // An empty key part is written as an empty string, other empty columns as null.
      v = IsKeyOf(target) ? QVariant(QString()) : VarNull();
    } else if (e->Number && target->IsNumeric()) {
      const TFixed f = e->Number->AsFixed();
      v = IsIntegerType(target->DataType()) ? QVariant(qlonglong(e->Number->AsInteger())) : QVariant(f.ToDouble());
      // An entry that is not valid is passed on as typed, in place of the number derived from it.
      if (!e->Number->Valid())
        v = text;
    } else {
      v = text;
    }
    row.SetValue(target->Index(), v);
  }
  // The hook runs last and sees the filled row. On an update it runs twice: on the trial row
  // before the key is read, then on the record being edited.
  if (fOnUpsertRow)
    fOnUpsertRow(fGrid, row);
}

void TfrmGridEdit::EditChanged(TEditor* e)
{
  if (fChanging || !fTable)
    return;
  if (e->Combo) {
    // The guard keeps the partner's own change signal from coming back here and being handled as a
    // second edit.
    ++fChanging;
    if (TEditor* partner = PartnerOf(*e); partner && partner->Combo)
      partner->Combo->SetKeyValue(e->Combo->KeyValue());
    --fChanging;
    if (fBoardsLookup.contains(e))
      BoardChanged();
    else if (fSecUniqLookup.contains(e))
      SecUniqChanged();
  }
  fModified = true;
  UpdateControls();
}

// Pairs a lookup field's editor with its source column's, from either side, so that both show the
// same key. The first match is returned, null when there is none.
TfrmGridEdit::TEditor* TfrmGridEdit::PartnerOf(const TEditor& e)
{
  for (TEditor* o : fEditors) {
    if (o == &e)
      continue;
    if (e.Column->IsLookupField() && o->Column == e.Column->LookupSource())
      return o;
    if (o->Column->IsLookupField() && o->Column->LookupSource() == e.Column)
      return o;
  }
  return nullptr;
}

// ---- Filling, saving, deleting ---------------------------------------------------------

void TfrmGridEdit::FillEditors(int line)
{
  // The guard matters after an add: SaveEditors selects the saved row under it, so the editors are
  // not filled again. A negative line means there is no current row.
  if (fChanging || line < 0 || !fGrid || !fTable)
    return;
  if (fModified) {
    // An edit that cannot be written keeps its editors: moving on never loses what was typed.
    if (!SaveEditors(false)) {
      SetPending(true);
      return;
    }
  }
  const TKelRecord row = fGrid->GridModel()->RecordAt(line);
  if (!row.IsValid())
    return;
  ++fChanging;
  // The row's own board and code must be on the lists, whatever was chosen before.
  fSelectionMode = smAny;
  RefilterCombos(fBoardsLookup);
  RefilterCombos(fSecUniqLookup);
  for (TEditor* e : fEditors) {
    const TKelColumn* source = ValueColumn(*e);
    const QVariant v = source ? row.Value(source->Index()) : QVariant();
    if (e->Combo) {
      if (VarIsClear(v) || VarToStr(v).isEmpty()) {
        e->Combo->ClearSelection();
        if (e->Combo->isEditable())
          e->Combo->setEditText(QString());
      } else {
        e->Combo->SetKeyValue(v);
        // A key that is not on the list is shown as plain text, which EditorText reads back when
        // the row is saved.
        if (e->Combo->isEditable() && !e->Combo->HasCurrent())
          e->Combo->setEditText(VarToStr(v));
      }
    } else if (e->Number) {
      if (VarIsClear(v))
        e->Number->clear();
      else
        e->Number->SetAsFixed(TFixed::FromVariant(v));
    } else {
      e->Edit->setText(VarToStr(v));
    }
  }
  fModified = false;
  SetPending(false);
  fEditingRowID = row.RowId();
  // Only now is the mode taken from the loaded values and the lists narrowed to it. When board and
  // code are both filled, the board leads.
  UpdateSelectionMode();
  RefilterCombos(fBoardsLookup);
  RefilterCombos(fSecUniqLookup);
  --fChanging;
  UpdateControls();
}

void TfrmGridEdit::DiscardEdit()
{
  // Cleared first: with fModified still set, FillEditors would try to save the edit instead of
  // dropping it.
  fModified = false;
  SetPending(false);
  if (fGrid)
    FillEditors(fGrid->currentIndex().row());
  UpdateControls();
}

// Updates the record that has the editors' key, or inserts one if there is none and add is set.
// False means nothing was written and the editors keep their text; an exception is passed on after
// the open record is cancelled.
bool TfrmGridEdit::SaveEditors(bool add)
{
  if (!fGrid || !fTable || !fGrid->View() || (add && !fAdd->isEnabled()))
    return false;
  TKelTable* table = fGrid->View()->Table();
  // A trial record takes the editors' values so that the key can be read back from its columns. It
  // is posted only for an insert.
  TKelRecord row = table->Append();
  quint32 savedId = kInvalidRowId;
  try {
    WriteEditors(row);
    QVariantList key;
    for (int k : table->KeyColumns())
      key << row.Value(k);
    // A table without key columns matches no record, so it can only be added to.
    const quint32 found = table->KeyColumns().isEmpty() ? kInvalidRowId : table->FindKeyId(key);
    if (found != kInvalidRowId) {
      row.Cancel();
      // With row 7 loaded and row 9's key typed in, leaving the strip changes nothing, while Add
      // updates row 9.
      if (!add && found != fEditingRowID)
        return false;  // the key was changed to that of another row: kept in the editors
      TKelRecord existing = table->Record(found);
      // The hook gets the record as stored, before the editors are written to it.
      if (fOnBeforeEditRow)
        fOnBeforeEditRow(fGrid, existing, rowUpdate);
      TKelRecord edit = table->Edit(found);
      try {
        WriteEditors(edit);
        edit.Post();
      } catch (...) {
        edit.Cancel();
        throw;
      }
      savedId = found;
      if (fOnAfterEditRow)
        fOnAfterEditRow(fGrid, found, rowUpdate);
    } else {
      if (!add) {
        row.Cancel();
        return false;  // an implicit save never inserts
      }
      // Zero or less means no limit. With a limit of 10 and 10 rows in the view an insert is
      // refused, while updates never get here.
      if (fMaxRecords > 0 && fGrid->View()->Count() >= fMaxRecords) {
        row.Cancel();
        if (!fMaxRecordsMessage.isEmpty())
          MessageDlg(window(), fMaxRecordsMessage, mtWarning, {mrClose});
        return false;
      }
      if (fOnBeforeEditRow)
        fOnBeforeEditRow(fGrid, row, rowInsert);
      row.Post();
      savedId = row.RowId();
      if (fOnAfterEditRow)
        fOnAfterEditRow(fGrid, savedId, rowInsert);
    }
  } catch (...) {
    // The trial record was already cancelled if an update failed, and is posted if the hook after
    // an insert threw; only one still being inserted is cancelled.
    if (row.State() == rstInsert)
      row.Cancel();
    throw;
  }
  fModified = false;
  SetPending(false);
  // The saved row now counts as the loaded one, so a later implicit save may update it.
  fEditingRowID = savedId;
  if (add) {
    const int line = fGrid->GridModel()->RowOf(savedId);
    // The line is negative when the grid does not show the saved row; the selection then stays
    // where it was.
    if (line >= 0) {
      const int col = std::max(0, fGrid->currentIndex().column());
      ++fChanging;
      fGrid->setCurrentIndex(fGrid->model()->index(line, col));
      --fChanging;
    }
  }
  UpdateControls();
  return true;
}

// Deletes the checked rows when the grid has check boxes, else the current one. Row ids are
// collected first, since line numbers would shift as rows go.
void TfrmGridEdit::DeleteRecord()
{
  if (!fGrid || !fTable || !fGrid->View() || !fDelete->isEnabled())
    return;
  TKelView* view = fGrid->View();
  TKelTable* table = view->Table();
  QVector<quint32> rows;
  if (fGrid->RowCheckBoxes()) {
    rows = fGrid->CheckedRows();
  } else {
    const TKelRecord r = fGrid->GridModel()->RecordAt(fGrid->currentIndex().row());
    if (r.IsValid())
      rows << r.RowId();
  }
  {
    // The block ends the freeze before the buttons are worked out again below.
    TKelFreezeGuard freeze(table);
    for (int i = int(rows.size()) - 1; i >= 0; --i) {
      // A hook or an earlier deletion may have removed the row meanwhile, so each id is tested
      // just before use.
      if (!table->IsAlive(rows[i]))
        continue;
      if (fOnBeforeEditRow)
        fOnBeforeEditRow(fGrid, table->Record(rows[i]), rowDelete);
      table->Delete(rows[i]);
      if (fOnAfterEditRow)
        fOnAfterEditRow(fGrid, rows[i], rowDelete);
    }
  }
  fModified = false;
  SetPending(false);
  UpdateControls();
}

bool TfrmGridEdit::EnabledForEdit() const { return isEnabled() && fGrid && fTable && fGrid->View(); }

void TfrmGridEdit::UpdateControls()
{
  if (!fTable) {
    fAdd->setEnabled(false);
    fDelete->setEnabled(false);
    return;
  }
  // Add needs every key editor filled, unless fNullKeys is set, and at least one value editor
  // filled, unless fNullValues is set. With the keys filled and two values empty it is disabled;
  // filling either value enables it.
  bool keys = true, values = fEditors.isEmpty() || fNullValues, anyValueEditor = false;
  for (const TEditor* e : fEditors) {
    const TKelColumn* target = ValueColumn(*e);
    if (IsKeyOf(target)) {
      keys = keys && (fNullKeys || !EditorEmpty(*e));
    } else {
      anyValueEditor = true;
      values = values || !EditorEmpty(*e);
    }
  }
  // When only keys are edited there is no value to ask for, so the keys alone decide.
  if (!anyValueEditor)
    values = true;
  fAdd->setEnabled(EnabledForEdit() && keys && values);
  bool del = EnabledForEdit();
  if (del)
    del = fGrid->RowCheckBoxes() ? fGrid->CheckedCount() > 0
                                 : fGrid->GridModel()->RecordAt(fGrid->currentIndex().row()).IsValid();
  fDelete->setEnabled(del);
}

// ---- Keys --------------------------------------------------------------------------

TfrmGridEdit::TEditor* TfrmGridEdit::EditorOf(QObject* widget)
{
  for (TEditor* e : fEditors)
    if (e->Widget == widget || (e->Combo && e->Combo->lineEdit() == widget))
      return e;
  return nullptr;
}

void TfrmGridEdit::ScrollToEditor(const TEditor& e)
{
  if (!fGrid)
    return;
  const QModelIndex cur = fGrid->currentIndex();
  // The row stays as it is and only the column is brought into view; the grid's scroll bar then
  // moves the strip along through UpdateEditors.
  if (cur.isValid())
    fGrid->scrollTo(fGrid->model()->index(cur.row(), e.GridColumn));
}

bool TfrmGridEdit::eventFilter(QObject* watched, QEvent* event)
{
  if (watched == fGrid && event->type() == QEvent::KeyPress) {
    // Del deletes rows only when pressed in the grid; in an editor it is left to the text.
    if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete && fDelete->isEnabled()) {
      DeleteRecord();
      return true;
    }
    return false;
  }
  TEditor* e = EditorOf(watched);
  if (!e)
    return QFrame::eventFilter(watched, event);
  if (event->type() == QEvent::FocusIn) {
    ScrollToEditor(*e);
  } else if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (fAdd->isEnabled())
        SaveEditors(true);
      // Enter is consumed even when Add is disabled, so that it does not go on to the dialog's
      // default button.
      return true;
    }
    // Escape is taken only while there is an edit to drop; otherwise it goes on and can close the
    // dialog.
    if (key == Qt::Key_Escape && (fModified || fPending)) {
      DiscardEdit();
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

// ---- Board and security-code cross filter ------------------------------------------------

QString TfrmGridEdit::ChosenValue(const QVector<TEditor*>& combos) const
{
  // The first combo is enough: a column and its lookup field may both be listed, but EditChanged
  // gives them the same key.
  return combos.isEmpty() ? QString() : EditorText(*combos.first());
}

// A chosen board narrows the codes; a code chosen without a board narrows the boards. Returns the
// mode that held before, so that callers can tell which lists are out of date.
TfrmGridEdit::TSecBoardSelectionMode TfrmGridEdit::UpdateSelectionMode()
{
  const TSecBoardSelectionMode before = fSelectionMode;
  fSelectionMode = smAny;
  if (!fBoardsLookup.isEmpty() && !fSecUniqLookup.isEmpty()) {
    if (!ChosenValue(fBoardsLookup).isEmpty())
      fSelectionMode = smBoardThenSec;
    else if (!ChosenValue(fSecUniqLookup).isEmpty())
      fSelectionMode = smSecThenBoard;
  }
  return before;
}

void TfrmGridEdit::RefilterCombos(const QVector<TEditor*>& combos)
{
  // A refresh may change a combo's selection, which must not come back as an edit.
  ++fChanging;
  for (TEditor* e : combos)
    if (e->Combo->ListSource())
      e->Combo->ListSource()->Refresh();
  --fChanging;
}

void TfrmGridEdit::BoardChanged()
{
  const TSecBoardSelectionMode before = UpdateSelectionMode();
  RefilterCombos(fSecUniqLookup);
  // The boards are filtered again only when smSecThenBoard is entered or left. If a code was
  // chosen first and now a board, the mode turns to smBoardThenSec and the full board list
  // returns.
  if ((before == smSecThenBoard || fSelectionMode == smSecThenBoard) && before != fSelectionMode)
    RefilterCombos(fBoardsLookup);
}

void TfrmGridEdit::SecUniqChanged()
{
  const TSecBoardSelectionMode before = UpdateSelectionMode();
  // Here the boards depend on the code itself, so they are filtered again even if the mode stays
  // smSecThenBoard.
  if (before == smSecThenBoard || fSelectionMode == smSecThenBoard)
    RefilterCombos(fBoardsLookup);
}

bool TfrmGridEdit::AcceptBoard(const TKelRecord& row) const
{
  if (fOnLookupAccept && !fOnLookupAccept(row.Table(), row))
    return false;
  if (fSelectionMode != smSecThenBoard || !fSecsTable)
    return true;
  // The key is board, then code: with code X chosen, board A stays on the list only if SECURITIES
  // has the pair A, X.
  return fSecsTable->FindKey({row.AsString(QStringLiteral("BOARDID")), ChosenValue(fSecUniqLookup)}).IsValid();
}

bool TfrmGridEdit::AcceptSecUniq(const TKelRecord& row) const
{
  // The hook can refuse a row in any mode, before the pair is looked at.
  if (fOnLookupAccept && !fOnLookupAccept(row.Table(), row))
    return false;
  if (fSelectionMode != smBoardThenSec || !fSecsTable)
    return true;
  return fSecsTable->FindKey({ChosenValue(fBoardsLookup), row.AsString(QStringLiteral("SECCODE"))}).IsValid();
}
