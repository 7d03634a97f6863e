// The editor strip over a grid of a small local table (key SECBOARD, SECCODE;
// the security's name shown through a lookup): adding and updating, the
// implicit save and the edits it cannot save, the row cap, empty keys and
// values, deleting checked or focused rows, and the board and security cross
// filter.

#include "krConsts.h"
#include "krDialogService.h"
#include "krGridEditFrame.h"
#include "qwKelGrid.h"
#include "qwLookup.h"
#include "qwNumberEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test gets a fresh set of tables, a grid showing the $LIMITS$ rows and an editor strip bound
// to that grid. The tests drive it as a user would, putting a key and values into the editors,
// moving the focus or pressing a button or key, and then read the result from the table, the
// editors or the recorded prompts. Tables come before the widgets that show them, and teardown
// goes the other way round. Three rows, with quantities 10, 20 and 30, are the baseline for the
// counts and values compared.
struct GridEdit : ::testing::Test
{
  TKelStore store{QStringLiteral("GRIDEDIT")};
  // Borrowed from the store, so it must not be used after store.Clear() until SetUp has created
  // the table again.
  TKelTable* rows = nullptr;
  // The form is the Qt parent of the grid and the strip, so resetting it deletes both; neither may
  // be deleted separately.
  std::unique_ptr<QWidget> form;
  TKelGrid* grid = nullptr;
  TfrmGridEdit* strip = nullptr;
  TScriptedDialogService prompts;

  void SetUp() override
  {
    // The dialog service is given the address of a fixture member, so TearDown has to unset it
    // before the fixture goes away.
    SetDialogService(&prompts);
    store.CreateTable(QStringLiteral("BOARDS"),
                      {{QStringLiteral("BOARDID"), dtString, 4}, {QStringLiteral("BOARDNAME")}},
                      {QStringLiteral("BOARDID")});
    store.CreateTable(QStringLiteral("SECUNIQ"),
                      {{QStringLiteral("SECCODE"), dtString, 12}, {QStringLiteral("SHORTNAME"), dtString, 12}},
                      {QStringLiteral("SECCODE")});
    store.CreateTable(QStringLiteral("SECURITIES"),
                      {{QStringLiteral("SECBOARD"), dtString, 4}, {QStringLiteral("SECCODE"), dtString, 12}},
                      {QStringLiteral("SECBOARD"), QStringLiteral("SECCODE")});
    for (const char* b : {"CETS", "CNGD", "OTCT"})
      store.FindTable(QStringLiteral("BOARDS"))
          ->ApplyRow({QLatin1String(b), QLatin1String(b) + QStringLiteral(" board")});
    for (const auto& [code, name] : std::initializer_list<std::pair<const char*, const char*>>{
             {"USD_TOM", "USD tom"}, {"EUR_TOM", "EUR tom"}, {"CNY_TOM", "CNY tom"}})
      store.FindTable(QStringLiteral("SECUNIQ"))->ApplyRow({QLatin1String(code), QLatin1String(name)});
    // USD and EUR on CETS, CNY on CNGD only, USD on OTCT too.
    for (const auto& [b, c] : std::initializer_list<std::pair<const char*, const char*>>{
             {"CETS", "USD_TOM"}, {"CETS", "EUR_TOM"}, {"CNGD", "CNY_TOM"}, {"OTCT", "USD_TOM"}})
      store.FindTable(QStringLiteral("SECURITIES"))->ApplyRow({QLatin1String(b), QLatin1String(c)});
    rows = store.CreateTable(QStringLiteral("$LIMITS$"),
                             {{QStringLiteral("SECBOARD"), dtString, 4},
                              {QStringLiteral("SECCODE"), dtString, 12},
                              {QStringLiteral("SECCODE.TEXT"), dtString, 12},
                              {QStringLiteral("QTY"), dtLargeint, 10},
                              {QStringLiteral("NOTE"), dtString, 20}},
                             {QStringLiteral("SECBOARD"), QStringLiteral("SECCODE")});
    // Columns are addressed by position: 0 is SECBOARD and 2 is SECCODE.TEXT, so reordering the
    // list above means changing these indexes. The lookup goes from the row's own SECCODE to
    // SECUNIQ, so USD_TOM shows as "USD tom".
    rows->Column(0)->SetForeignKey(QStringLiteral("BOARDS"), QStringLiteral("BOARDID"));
    rows->Column(2)->SetLookup(QStringLiteral("SECUNIQ"), QStringLiteral("SECCODE"), QStringLiteral("SHORTNAME"),
                               QStringLiteral("SECCODE"));
    // The null in third place stands for SECCODE.TEXT, whose text comes through the lookup and is
    // not stored with the row.
    rows->ApplyRow({QStringLiteral("CETS"), QStringLiteral("USD_TOM"), QVariant(), qlonglong(10), QStringLiteral("a")});
    rows->ApplyRow({QStringLiteral("CETS"), QStringLiteral("EUR_TOM"), QVariant(), qlonglong(20), QStringLiteral("b")});
    rows->ApplyRow({QStringLiteral("CNGD"), QStringLiteral("CNY_TOM"), QVariant(), qlonglong(30), QStringLiteral("c")});
    form = std::make_unique<QWidget>();
    grid = new TKelGrid(form.get());
    TDefaultGridStyler::Apply(grid);
    grid->SetView(rows->DefaultView());
    strip = new TfrmGridEdit(form.get());
    strip->SetGrid(grid);
    form->resize(800, 300);
    grid->setGeometry(0, 30, 800, 270);
    strip->setGeometry(0, 0, 800, 25);
  }
  void TearDown() override
  {
    // The strip lets go of the grid first, then the widgets go, and only then are the tables they
    // show cleared. One test calls this and SetUp again within its body, so it has to leave
    // nothing behind that would get in the way of a second SetUp.
    strip->SetGrid(nullptr);
    form.reset();
    store.Clear();
    SetDialogService(nullptr);
  }
  TKelLookupCombo* Combo(const char* column)
  {
    return qobject_cast<TKelLookupCombo*>(strip->Editor(QLatin1String(column)));
  }
  QLineEdit* Line(const char* column) { return qobject_cast<QLineEdit*>(strip->Editor(QLatin1String(column))); }
  void Focus(const char* board, const char* code)
  {
    // The key gives a record id and the grid model turns that into a display row, so the tests do
    // not depend on sort order. Changing the current index is also what sets off the implicit
    // save.
    const quint32 id = rows->FindKeyId({QLatin1String(board), QLatin1String(code)});
    grid->setCurrentIndex(grid->model()->index(grid->GridModel()->RowOf(id), 0));
  }
  // Types a row's key and values into the editors (nullptr: leaves that editor alone).
  void Type(const char* board, const char* code, const char* qty, const char* note = nullptr)
  {
    // The board goes in before the code because each choice filters the other list. An empty
    // string is not the same as nullptr: it empties the QTY or NOTE editor.
    if (board)
      Combo("SECBOARD")->SetKeyValue(QLatin1String(board));
    if (code)
      Combo("SECCODE")->SetKeyValue(QLatin1String(code));
    if (qty)
      Line("QTY")->setText(QLatin1String(qty));
    if (note)
      Line("NOTE")->setText(QLatin1String(note));
  }
  QString Value(const char* board, const char* code, const char* column)
  {
    // Reads the table and not the editors, so it proves what was really written. The marker text
    // keeps a missing row apart from an empty value.
    const TKelRecord r = rows->FindKey({QLatin1String(board), QLatin1String(code)});
    return r.IsValid() ? r.AsString(QLatin1String(column)) : QStringLiteral("<no row>");
  }
  QStringList ListKeys(TKelLookupCombo* c)
  {
    // Keeps the order of the list, so comparisons check sorting as well as filtering.
    QStringList out;
    for (int i = 0; i < c->ListSource()->Count(); ++i)
      out << c->ListSource()->Record(i).AsString(c->KeyField());
    return out;
  }
};

}  // namespace

TEST_F(GridEdit, EditorsFollowTheColumnsKinds)
{
  EXPECT_EQ(strip->EditorColumns(),
            QStringList({QStringLiteral("SECBOARD"), QStringLiteral("SECCODE"), QStringLiteral("SECCODE.TEXT"),
                         QStringLiteral("QTY"), QStringLiteral("NOTE")}));
  EXPECT_NE(qobject_cast<TVexalNumberEdit*>(strip->Editor(QStringLiteral("QTY"))), nullptr);
  // A lookup field lists its names sorted by name; the foreign key its table by key.
  EXPECT_EQ(ListKeys(Combo("SECCODE.TEXT")),
            QStringList({QStringLiteral("CNY_TOM"), QStringLiteral("EUR_TOM"), QStringLiteral("USD_TOM")}));
  // Read-only and hidden columns get no editor.
  grid->SetColumnOptions(grid->PositionOf(QStringLiteral("NOTE")),
                         GridColumnOption(gcoVisible) | GridColumnOption(gcoReadOnly));
  // Zero options also drop gcoVisible, which hides QTY, while NOTE above stays visible but
  // read-only; the two cases are thus tested apart.
  grid->SetColumnOptions(grid->PositionOf(QStringLiteral("QTY")), 0);
  // Unbinding and binding again makes the strip pick its editors from the changed column options.
  strip->SetGrid(nullptr);
  strip->SetGrid(grid);
  EXPECT_EQ(strip->Editor(QStringLiteral("NOTE")), nullptr);
  EXPECT_EQ(strip->Editor(QStringLiteral("QTY")), nullptr);
  // Choosing the name chooses the code.
  Combo("SECCODE.TEXT")->SetKeyValue(QStringLiteral("EUR_TOM"));
  // The name combo is keyed by code, so the value passed is EUR_TOM and not the shown "EUR tom".
  EXPECT_EQ(Combo("SECCODE")->KeyValue().toString(), QStringLiteral("EUR_TOM"));
}

// Guards a number editor of the strip that cuts a paste to the column's length (twenty nines kept as ten): the text
// stays whole and is refused with the reason, and the editor's hint gives the column's range.
TEST_F(GridEdit, NumberEditorKeepsAPasteWholeAndRefusesIt)
{
  auto* qty = qobject_cast<TVexalNumberEdit*>(strip->Editor(QStringLiteral("QTY")));
  ASSERT_NE(qty, nullptr);
  EXPECT_TRUE(qty->toolTip().contains(qty->RangeText())) << qty->toolTip().toStdString();
  // Needed beside the check above, because any text contains an empty string and an empty range
  // would pass there.
  EXPECT_FALSE(qty->RangeText().isEmpty());
  // The twenty nines exceed the column length of 10; 1e30 has only four characters, so a length
  // check alone would not refuse it.
  for (const QString& text : {QString(20, QLatin1Char('9')), QStringLiteral("1e30")}) {
    SCOPED_TRACE(text.toStdString());
    // Inserting over a full selection replaces the text of the previous pass and goes the way of a
    // paste, unlike setText.
    qty->selectAll();
    qty->insert(text);
    EXPECT_EQ(qty->text(), text);
    EXPECT_FALSE(qty->Valid());
    EXPECT_FALSE(qty->Problem().isEmpty());
  }
}

TEST_F(GridEdit, AddInsertsANewKeyAndUpdatesAnExistingOne)
{
  Focus("CETS", "USD_TOM");
  // The typed key differs from the focused row's, so Add must go by the editors and not by the
  // focus: three rows become four.
  Type("OTCT", "USD_TOM", "5", "new");
  EXPECT_TRUE(strip->AddButton()->isEnabled());
  strip->AddButton()->click();
  EXPECT_EQ(rows->RecordCount(), 4);
  EXPECT_EQ(Value("OTCT", "USD_TOM", "QTY"), QStringLiteral("5"));
  // The new row is focused.
  EXPECT_EQ(grid->GridModel()->RecordAt(grid->currentIndex().row()).AsString(QStringLiteral("SECBOARD")),
            QStringLiteral("OTCT"));
  // The key of another row: that row is updated, no second row is made.
  Type("CETS", "EUR_TOM", "77");
  // Return in a value editor has to do the same as a click on Add.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(Line("QTY"), &enter);
  EXPECT_EQ(rows->RecordCount(), 4);
  EXPECT_EQ(Value("CETS", "EUR_TOM", "QTY"), QStringLiteral("77"));
  // An empty value is written as null, an empty key editor keeps Add off.
  Type(nullptr, nullptr, "", "");
  Combo("SECBOARD")->ClearSelection();
  EXPECT_FALSE(strip->AddButton()->isEnabled());
}

TEST_F(GridEdit, ImplicitSavesNeverLoseWhatWasTyped)
{
  struct TCase
  {
    const char* name;
    const char* board;  // the key typed over the focused row CETS/USD_TOM
    const char* code;
    bool saved;  // written into the focused row when another row is chosen
  } cases[] = {
      {"same key", "CETS", "USD_TOM", true},
      {"key of a third row", "CNGD", "CNY_TOM", false},
      {"a key nowhere", "OTCT", "USD_TOM", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases write to the table, and gtest builds the fixture only once per test, so each pass
    // rebuilds it by hand. Every TearDown is paired with a SetUp, which leaves a live fixture for
    // the final one.
    TearDown();
    SetUp();
    Focus("CETS", "USD_TOM");
    Type(c.board, c.code, "99");
    Focus("CETS", "EUR_TOM");
    // Moving the focus may update the focused row but must not insert: OTCT/USD_TOM is still
    // absent here.
    EXPECT_EQ(rows->RecordCount(), 3);
    EXPECT_EQ(Value("CETS", "USD_TOM", "QTY"), c.saved ? QStringLiteral("99") : QStringLiteral("10"));
    // Typing the key of a third row must not overwrite that row behind the user's back; it keeps
    // 30 until Add is pressed.
    EXPECT_EQ(Value("CNGD", "CNY_TOM", "QTY"), QStringLiteral("30"));
    EXPECT_EQ(strip->Pending(), !c.saved);
    if (!c.saved) {
      // Kept, not refilled from the row chosen; Add applies it.
      EXPECT_EQ(Line("QTY")->text(), QStringLiteral("99"));
      EXPECT_EQ(Combo("SECBOARD")->KeyValue().toString(), QLatin1String(c.board));
      // For CNGD/CNY_TOM this updates the existing row from 30 to 99; for OTCT/USD_TOM it inserts
      // a new one.
      strip->AddButton()->click();
      EXPECT_FALSE(strip->Pending());
      EXPECT_EQ(Value(c.board, c.code, "QTY"), QStringLiteral("99"));
    } else {
      EXPECT_EQ(Line("QTY")->text(), QStringLiteral("20"));  // the row chosen
    }
  }
  TearDown();
  SetUp();
  // Esc discards: the editors show the current row again.
  Focus("CETS", "USD_TOM");
  // Only the board is typed, so the code stays USD_TOM from the focused row. OTCT/USD_TOM matches
  // no row, and the edit therefore stays pending when the focus moves.
  Type("OTCT", nullptr, "1");
  Focus("CETS", "EUR_TOM");
  ASSERT_TRUE(strip->Pending());
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(Line("QTY"), &esc);
  EXPECT_FALSE(strip->Pending());
  EXPECT_FALSE(strip->Modified());
  // 20 belongs to CETS/EUR_TOM, the row focused now, not to the one where typing began.
  EXPECT_EQ(Line("QTY")->text(), QStringLiteral("20"));
  EXPECT_EQ(rows->RecordCount(), 3);
}

TEST_F(GridEdit, TheCapRefusesInsertsNotUpdates)
{
  // The cap equals the present row count, so the very next insert is one too many.
  strip->SetMaxRecords(3);
  strip->SetMaxRecordsMessage(QStringLiteral("No more rows."));
  // The answer is queued before the click, as the prompt comes up while the click is being
  // handled.
  prompts.Answer(mrClose);
  Type("OTCT", "USD_TOM", "1");
  strip->AddButton()->click();
  EXPECT_EQ(rows->RecordCount(), 3);
  ASSERT_EQ(prompts.Prompts().size(), 1);
  EXPECT_EQ(prompts.Prompts().first().Text, QStringLiteral("No more rows."));
  Type("CETS", "EUR_TOM", "2");
  strip->AddButton()->click();
  EXPECT_EQ(Value("CETS", "EUR_TOM", "QTY"), QStringLiteral("2"));
  // Still the one prompt from the refused insert: an update at the cap asks nothing.
  EXPECT_EQ(prompts.Prompts().size(), 1);
}

TEST_F(GridEdit, EmptyKeysAndValuesByTheirSwitches)
{
  struct TCase
  {
    // The two switches act independently: the first lets a key part be empty, the second lets all
    // values be empty.
    bool nullKeys, nullValues;
    const char* code;  // nullptr: the code left empty
    const char* qty;
    bool addEnabled;
  } cases[] = {
      {false, false, nullptr, "1", false}, {true, false, nullptr, "1", true},    {false, false, "USD_TOM", "", false},
      {false, true, "USD_TOM", "", true},  {false, false, "USD_TOM", "1", true},
  };
  for (const TCase& c : cases) {
    // The strip is not rebuilt between cases, so each pass sets both switches and all the editors
    // that matter.
    strip->SetNullKeys(c.nullKeys);
    strip->SetNullValues(c.nullValues);
    Combo("SECBOARD")->SetKeyValue(QStringLiteral("OTCT"));
    if (c.code)
      Combo("SECCODE")->SetKeyValue(QLatin1String(c.code));
    else
      Combo("SECCODE")->ClearSelection();
    Line("QTY")->setText(QLatin1String(c.qty));
    // NOTE is empty in every case. With empty values off, a QTY of 1 is therefore enough to enable
    // Add, while QTY and NOTE both empty keep it off.
    Line("NOTE")->clear();
    EXPECT_EQ(strip->AddButton()->isEnabled(), c.addEnabled)
        << c.nullKeys << c.nullValues << (c.code ? c.code : "-") << c.qty;
  }
  // An empty key is written as empty text, not null.
  strip->SetNullKeys(true);
  Combo("SECCODE")->ClearSelection();
  // SECBOARD still holds OTCT from the last pass, so the new row's key is OTCT with an empty code.
  Line("QTY")->setText(QStringLiteral("4"));
  strip->AddButton()->click();
  EXPECT_EQ(Value("OTCT", "", "QTY"), QStringLiteral("4"));
}

TEST_F(GridEdit, DeleteTakesTheCheckedRowsElseTheFocusedOne)
{
  Focus("CETS", "USD_TOM");
  EXPECT_TRUE(strip->DeleteButton()->isEnabled());
  grid->SetRowCheckBoxes(true);
  strip->UpdateControls();
  EXPECT_FALSE(strip->DeleteButton()->isEnabled());  // a check list without checks
  // A row other than the focused one is checked, so the deletion shows which of the two the button
  // goes by.
  grid->SetChecked(rows->FindKeyId({QStringLiteral("CNGD"), QStringLiteral("CNY_TOM")}), true);
  EXPECT_TRUE(strip->DeleteButton()->isEnabled());
  strip->DeleteButton()->click();
  EXPECT_EQ(Value("CNGD", "CNY_TOM", "QTY"), QStringLiteral("<no row>"));
  EXPECT_EQ(Value("CETS", "USD_TOM", "QTY"), QStringLiteral("10"));
  // Without check boxes the focused row counts again, and the Delete key pressed in the grid
  // removes it: two rows become one.
  grid->SetRowCheckBoxes(false);
  Focus("CETS", "EUR_TOM");
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(grid, &del);
  EXPECT_EQ(rows->RecordCount(), 1);
}

TEST_F(GridEdit, BoardAndSecurityFilterEachOther)
{
  TKelLookupCombo* boards = Combo("SECBOARD");
  TKelLookupCombo* codes = Combo("SECCODE");
  // Both start empty because the mode depends on which of the two is chosen first.
  boards->ClearSelection();
  codes->ClearSelection();
  EXPECT_EQ(strip->SelectionMode(), TfrmGridEdit::smAny);
  EXPECT_EQ(ListKeys(codes).size(), 3);
  boards->SetKeyValue(QStringLiteral("CNGD"));
  EXPECT_EQ(strip->SelectionMode(), TfrmGridEdit::smBoardThenSec);
  // SECURITIES lists only CNY_TOM on CNGD.
  EXPECT_EQ(ListKeys(codes), QStringList({QStringLiteral("CNY_TOM")}));
  boards->ClearSelection();
  EXPECT_EQ(ListKeys(codes).size(), 3);
  codes->SetKeyValue(QStringLiteral("USD_TOM"));
  EXPECT_EQ(strip->SelectionMode(), TfrmGridEdit::smSecThenBoard);
  // USD_TOM is listed on CETS and OTCT but not on CNGD, so that board drops out; clearing the code
  // brings it back.
  EXPECT_EQ(ListKeys(boards), QStringList({QStringLiteral("CETS"), QStringLiteral("OTCT")}));
  codes->ClearSelection();
  EXPECT_EQ(ListKeys(boards).size(), 3);
}
