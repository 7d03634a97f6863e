/*
 * Builds a grid with one row of editors per board and a list of securities from a copy of the main
 * form's choices, and turns the widgets back into choices on request. The edits live in the
 * widgets alone: Choices reads them over the starting copy, and nothing here writes to the main
 * form, so the caller has to fetch the result and apply it. The index of a board in fBoards is its
 * grid row, so that list must keep its order once the grid is built.
 */
#include "krValueSetsDialog.h"

#include "krBaseMainForm.h"
#include "qwData.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The values of one column of a session table, sorted and each once; only
// the rows of firm where the table has FIRMID and firm is given.
QStringList ColumnValues(TKelStore* store, const QString& table, const QString& column, const QString& firm)
{
  TKelTable* t = store ? store->FindTable(table) : nullptr;
  // An index of -1 stands for a missing table as well as a missing column, and both give an empty
  // list.
  const int col = t ? t->ColumnIndex(column) : -1;
  if (col < 0)
    return {};
  // -1 switches the firm test off, either because no firm is given or because the table has no
  // such column.
  const int firmCol = firm.isEmpty() ? -1 : t->ColumnIndex(QStringLiteral("FIRMID"));
  QStringList out;
  t->ForEachRow([&](const TKelRecord& r) {
    if (firmCol >= 0 && r.AsString(firmCol) != firm)
      return;
    // Trimmed before the duplicate test, so "A1" and "A1 " are offered once.
    const QString v = r.AsString(col).trimmed();
    if (!v.isEmpty() && !out.contains(v))
      out << v;
  });
  out.sort();
  return out;
}

}  // namespace

TdlgValueSets::TdlgValueSets(TfmBaseMain* main) : QDialog(main), fMain(main), fStart(main->ValueSetChoices())
{
  setObjectName(QStringLiteral("dlgValueSets"));
  setWindowTitle(QStringLiteral("Data Sets"));
  TKelStore* store = main->GetMainStore();
  // Without a manager the firm stays empty, and the accounts of all firms are offered.
  const QString firm = main->DovrManager() ? main->DovrManager()->GetFirmID() : QString();

  // The empty board goes in before the sorted ones, which fixes it at row 0.
  fBoards << QString();
  // The boards the session knows: its boards table where loaded, and those of its securities.
  QStringList boards = ColumnValues(store, QStringLiteral("BOARDS"), QStringLiteral("BOARDID"), QString());
  // Boards with a saved account or client code are added even when the session does not know them,
  // so those defaults remain visible and can be cleared. Boards also returns the empty board,
  // which is skipped here because it already has its row.
  for (const QString& b : ColumnValues(store, QStringLiteral("SECURITIES"), QStringLiteral("SECBOARD"), QString()) +
                              fStart.Boards(vsTrdAccs) + fStart.Boards(vsClientCodes))
    if (!b.isEmpty() && !boards.contains(b))
      boards << b;
  boards.sort();
  fBoards << boards;

  auto* box = new QVBoxLayout(this);
  auto* defaults = new QGroupBox(QStringLiteral("Defaults by board"), this);
  auto* defaultsBox = new QVBoxLayout(defaults);
  fGrid = new QTableWidget(int(fBoards.size()), 4, defaults);
  fGrid->setObjectName(QStringLiteral("grdDefaults"));
  fGrid->setHorizontalHeaderLabels({QStringLiteral("Board"), QStringLiteral("Account"), QStringLiteral("Client Code"),
                                    QStringLiteral("Broker Ref.")});
  fGrid->verticalHeader()->hide();
  const QStringList accounts = ColumnValues(store, QStringLiteral("TRDACC"), QStringLiteral("TRDACCID"), firm);
  const QStringList clients =
      ColumnValues(store, QStringLiteral("CLIENTCODES"), QStringLiteral("CLIENTCODE"), QString());
  for (int row = 0; row < fBoards.size(); ++row) {
    const QString& board = fBoards[row];
    auto* name = new QTableWidgetItem(board.isEmpty() ? QStringLiteral("(all boards)") : board);
    // Enabled alone leaves out the editable and selectable flags, so the board name cannot be
    // changed.
    name->setFlags(Qt::ItemIsEnabled);
    fGrid->setItem(row, colBoard, name);
    const std::pair<TColumn, const QStringList*> combos[] = {{colAccount, &accounts}, {colClientCode, &clients}};
    for (const auto& [column, values] : combos) {
      auto* combo = new QComboBox(fGrid);
      // Editable, so that a value the session does not list can be typed, and a saved one missing
      // from the list still shows: setCurrentText on a fixed list ignores unknown text.
      combo->setEditable(true);
      combo->setMinimumContentsLength(12);
      // The blank entry lets the user pick "no default".
      combo->addItem(QString());
      combo->addItems(*values);
      // Takes the board's own value and not the fall-back. An inherited account shown here would
      // be read back by Choices and stored as the board's own.
      combo->setCurrentText(fStart.OwnDefault(column == colAccount ? vsTrdAccs : vsClientCodes, board));
      fGrid->setCellWidget(row, column, combo);
    }
    auto* ref = new QLineEdit(fGrid);
    ref->setMaxLength(20);
    for (const TBrokerRefRow& r : fStart.BrokerRefs())
      if (r.SecBoard == board)
        ref->setText(r.Reference);
    fGrid->setCellWidget(row, colBrokerRef, ref);
  }
  // A hidden column keeps its editors, so Choices reads the stored defaults back instead of
  // clearing them.
  fGrid->setColumnHidden(colAccount, !main->FindValueSet(vsTrdAccs));
  fGrid->setColumnHidden(colClientCode, !main->FindValueSet(vsClientCodes));
  fGrid->setColumnHidden(colBrokerRef, !main->FindValueSet(vsBrokerRefs));
  fGrid->resizeColumnsToContents();
  fGrid->horizontalHeader()->setStretchLastSection(true);
  defaultsBox->addWidget(fGrid);
  box->addWidget(defaults, 3);

  auto* secs = new QGroupBox(QStringLiteral("Securities of the set"), this);
  auto* secsBox = new QVBoxLayout(secs);
  fSecs = new QListWidget(secs);
  fSecs->setObjectName(QStringLiteral("lbSecurities"));
  fSecs->setSelectionMode(QAbstractItemView::ExtendedSelection);
  for (const auto& [board, code] : fStart.Securities()) {
    auto* item = new QListWidgetItem(board + QLatin1Char(' ') + code, fSecs);
    // Board and code are kept apart in the item's data, since Choices compares them separately and
    // does not have to split the shown text.
    item->setData(Qt::UserRole, board);
    item->setData(Qt::UserRole + 1, code);
  }
  auto* remove = new QPushButton(QStringLiteral("Remove"), secs);
  remove->setObjectName(QStringLiteral("btnRemove"));
  // Deleting a QListWidgetItem also takes it out of its list. The choices themselves change only
  // when Choices compares the list with the start.
  connect(remove, &QPushButton::clicked, this, [this] { qDeleteAll(fSecs->selectedItems()); });
  secsBox->addWidget(fSecs);
  secsBox->addWidget(remove, 0, Qt::AlignRight);
  // The list is filled even when its group is hidden, so Choices then finds each security still
  // present and excludes none.
  secs->setVisible(main->FindValueSet(vsSecs) != nullptr);
  box->addWidget(secs, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  box->addWidget(buttons);
  resize(560, 480);
}

int TdlgValueSets::RowOfBoard(const QString& board) const { return int(fBoards.indexOf(board)); }

QWidget* TdlgValueSets::Editor(int row, TColumn column) const
{
  // The board column holds an item and no widget, so it gives null like a row out of range.
  // CellText then returns an empty text and SetCellText does nothing, which makes the -1 of
  // RowOfBoard harmless to pass on.
  return row >= 0 && row < fGrid->rowCount() ? fGrid->cellWidget(row, column) : nullptr;
}

QString TdlgValueSets::CellText(int row, TColumn column) const
{
  if (auto* combo = qobject_cast<QComboBox*>(Editor(row, column)))
    return combo->currentText().trimmed();
  if (auto* edit = qobject_cast<QLineEdit*>(Editor(row, column)))
    return edit->text().trimmed();
  return {};
}

void TdlgValueSets::SetCellText(int row, TColumn column, const QString& text)
{
  if (auto* combo = qobject_cast<QComboBox*>(Editor(row, column)))
    combo->setCurrentText(text);
  else if (auto* edit = qobject_cast<QLineEdit*>(Editor(row, column)))
    edit->setText(text);
}

TValueSetChoices TdlgValueSets::Choices() const
{
  // Starting from the copy carries along what the dialog does not edit, such as the Use flag.
  TValueSetChoices c = fStart;
  QList<TBrokerRefRow> refs;
  for (int row = 0; row < fBoards.size(); ++row) {
    const QString& board = fBoards[row];
    // A blank cell removes the board's own default, so the board falls back to the one for all
    // boards.
    c.SetDefault(vsTrdAccs, board, CellText(row, colAccount));
    c.SetDefault(vsClientCodes, board, CellText(row, colClientCode));
  }
  // A board's reference goes with the account and client code its entries take.
  for (int row = 0; row < fBoards.size(); ++row) {
    const QString ref = CellText(row, colBrokerRef);
    // With account "A1" for all boards, and client code "C5" and reference "R7" on board "X"
    // alone, the row becomes X, A1, C5, R7. A board without a reference gives no row.
    if (!ref.isEmpty())
      refs << TBrokerRefRow{fBoards[row], c.Default(vsTrdAccs, fBoards[row]), c.Default(vsClientCodes, fBoards[row]),
                            ref};
  }
  c.SetBrokerRefs(refs);
  // The dialog can only take securities away, so it is enough to exclude the starting ones no
  // longer listed; the rest keep their order.
  for (const auto& [board, code] : fStart.Securities()) {
    bool kept = false;
    for (int i = 0; i < fSecs->count() && !kept; ++i)
      kept = fSecs->item(i)->data(Qt::UserRole).toString() == board &&
             fSecs->item(i)->data(Qt::UserRole + 1).toString() == code;
    if (!kept)
      c.Exclude(board, code);
  }
  return c;
}
