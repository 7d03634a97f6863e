/*
 * Checks that controls made by chained builder calls take their values from opening parameters,
 * judge what is typed and give the values back. The test dialog builds its controls in FormCreate
 * and keeps pointers to them, while the fixture registers the class, connects a session and opens
 * the dialog by name. Values then travel from the parameters into the controls, through
 * GatherParams or Execute, and into the session's Sent list, where they are compared. Other tests
 * cover hidden, disabled and translated controls, and the last checks layout cells on a plain
 * panel with no dialog or session.
 */
#include "krBaseTransElem.h"
#include "krBaseTransaction.h"
#include "krClassRegistry.h"
#include "krDovrManager.h"
#include "krTestScopes.h"
#include "krTestSession.h"
#include "krTestTerminal.h"
#include "krTranslator.h"
#include "qwFixed.h"
#include "qwNumberEdit.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// An order whose split flag, order type, quantity and a time are the dialog's own controls, bound to the
// parameters by the field builders; the rest are the framework's frames.
class TdlgFieldsOrder : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgFieldsOrder(QObject* owner = nullptr) : TdlgBaseTE(owner) {}

  // These pointers stay null until FormCreate fills them, so a test may use them only after Open
  // has returned a dialog.
  TfrmTransElemTrdAcc* Account = nullptr;
  QCheckBox* Split = nullptr;
  TKelRadioGroup* Kind = nullptr;
  TVexalNumberEdit* Qty = nullptr;
  QTimeEdit* Start = nullptr;
  QLabel* Firm = nullptr;
  QLabel* FirmCaption = nullptr;
  QLabel* Board = nullptr;
  QWidget* Header = nullptr;
  // Lets a test run InitiateAction at a chosen moment and look at the OK button straight after.
  void Tick() { InitiateAction(); }
  void Lock(bool locked) { LockControls(locked); }

protected:
  void FormCreate() override
  {
    SetTransactionName(QStringLiteral("ORDER"));
    // Each Pair writes its value label through the pointer given, and the optional last argument
    // receives the caption label. Firm starts as "-", while Board is given no starting text.
    Header = AddHeader()
                 .Pair(QStringLiteral("lblFirm"), QStringLiteral("Firm:"), &Firm, QStringLiteral("-"), &FirmCaption)
                 .Pair(QStringLiteral("lblBoard"), QStringLiteral("Board:"), &Board);
    AddEdit(QStringLiteral("SECBOARD"), QString());
    AddEdit(QStringLiteral("SECCODE"), QString());
    AddFrame<TfrmTransElemBuySell>();
    AddFrame<TfrmTransElemPriceBase>();
    Account = AddFrame<TfrmTransElemTrdAcc>();
    auto* box = new QWidget(this);
    auto* grid = new QGridLayout(box);
    // The box joins the frame layout after the framework's frames, and the grid inside it places
    // the bound controls by row and column.
    fFrameLayout->addWidget(box);
    // The group spans two columns because the rows below use column 0 for the caption and column 1
    // for the control. Only the Limit button is given an object name, which the resource test uses
    // to find it.
    Kind = AddRadioGroup(QStringLiteral("rgKind"), QStringLiteral("Kind"))
               .Item(QStringLiteral("L"), QStringLiteral("Limit"), QStringLiteral("rbLimit"))
               .Item(QStringLiteral("M"), QStringLiteral("Market"))
               .Horizontal()
               .Chosen(QStringLiteral("L"))
               .Param(QStringLiteral("MKTLIMIT"))
               .At(grid, 0, 0, 1, 2);
    // Both ends of the range are accepted: 1000 passes and 1001 is refused.
    Qty = AddNumber(QStringLiteral("neQty"), QStringLiteral("&Lots:"))
              .Range(TFixed(1), TFixed(1000))
              .Param(QStringLiteral("QUANTITY"))
              .At(grid, 1, 0);
    Start = AddTime(QStringLiteral("dtStart"), QStringLiteral("From:"))
                .LabelName(QStringLiteral("FromTime"))
                .Format(QStringLiteral("HH:mm"))
                .Param(QStringLiteral("$START$"))
                .At(grid, 2, 0);
    // The first value stands for checked and the second for unchecked: opening with "N" ticks the
    // box, and one click then gives "S".
    Split = AddCheckBox(QStringLiteral("cbSplit"), QStringLiteral("Several prices"))
                .Values(QStringLiteral("N"), QStringLiteral("S"))
                .Param(QStringLiteral("SPLITFLAG"))
                .In(box);
    // This label shares SECBOARD with the edit added above, so the board code in the gathered
    // parameters comes from that edit.
    AddValue(QStringLiteral("lblBoardValue")).Param(QStringLiteral("SECBOARD")).In(box);
  }
};

class FieldBuilderTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    RegisterClassOnce<TdlgFieldsOrder>();
    TdlgBaseTransaction::RegisterNonModalDialogs({QStringLiteral("TdlgFieldsOrder")});
    ASSERT_TRUE(t.Connect(QStringLiteral("T1A")));
    // Cleared after connecting, so that a later count of Sent covers only what the test itself
    // does.
    t.Session().ClearRecords();
  }
  void TearDown() override { TdlgBaseTransaction::UnregisterNonModalDialogs({QStringLiteral("TdlgFieldsOrder")}); }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The result is
  // null when no such dialog was made, so callers must check it before use.
  TdlgFieldsOrder* Open(const TKelParams& params)
  {
    EXPECT_TRUE(t.Window().ShowDialog(QStringLiteral("TdlgFieldsOrder"), params, dmNew));
    return qobject_cast<TdlgFieldsOrder*>(t.LastDialog(QStringLiteral("TdlgFieldsOrder")));
  }
  // Adds a value for each bound control that TestBuyOrder is not asked for. The time goes in as
  // the text "10:30" and is expected back from the control as a QTime.
  static TKelParams Order(qint64 qty)
  {
    TKelParams p = TestBuyOrder(QStringLiteral("MB0001TA1"), QStringLiteral("USD000UTSTOM"), 91.5, qty);
    p.Put(QStringLiteral("SPLITFLAG"), QStringLiteral("N"));
    p.Put(QStringLiteral("MKTLIMIT"), QStringLiteral("L"));
    p.Put(QStringLiteral("$START$"), QStringLiteral("10:30"));
    return p;
  }
  // Declared before the terminal, so it is destroyed after it and the options outlive everything
  // the terminal closes.
  TScopedLayerOptions fOptions;
  TTestTerminal t;
};

}  // namespace

// Guards: the bound controls are shown from the opening parameters, what the user sets in them reaches the
// transaction as sent, and a number outside its range holds OK and sends nothing.
TEST_F(FieldBuilderTest, BoundControlsShowGatherAndRefuse)
{
  TdlgFieldsOrder* d = Open(Order(3));
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->Split->isChecked());
  EXPECT_EQ(d->Kind->Code(), QStringLiteral("L"));
  EXPECT_EQ(d->Qty->AsInteger(), 3);
  EXPECT_EQ(d->Start->time(), QTime(10, 30));
  EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("lblBoardValue"))->text(), QStringLiteral("CETS"));

  struct TCase
  {
    const char* Typed;
    bool Accepted;
  };
  // The cases sit on both sides of the range 1 to 1000 and add a fraction and plain letters. The
  // accepted "7" comes last so that the field is valid when the parameters are gathered below.
  const TCase cases[] = {{"1001", false}, {"0", false}, {"1.5", false}, {"abc", false}, {"1000", true}, {"7", true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    d->Qty->setText(QLatin1String(c.Typed));
    EXPECT_EQ(d->InputAccepted(), c.Accepted);
  }

  // The box opened checked as "N", so this click unchecks it and the order must carry "S".
  d->Split->click();
  d->Kind->Button(QStringLiteral("M"))->click();
  d->Start->setTime(QTime(11, 15));
  TKelParams gathered;
  d->GatherParams(gathered);
  EXPECT_EQ(gathered.Get(QStringLiteral("$START$")).toTime(), QTime(11, 15));
  // A value label shows; it never gathers.
  EXPECT_EQ(gathered.AsString(QStringLiteral("SECBOARD")), QStringLiteral("CETS"));

  // 5000 is above the limit of 1000, so OK must be off after the tick. The field is corrected to 7
  // before Execute, and the single sent record with 7 shows that the refused number never went
  // out.
  d->Qty->setText(QStringLiteral("5000"));
  d->Tick();
  EXPECT_FALSE(d->OkButton()->isEnabled());
  d->Qty->setText(QStringLiteral("7"));
  // The answer is set up before Execute so that it is ready when the confirmation is asked.
  t.Prompts().Answer(mrYes);
  d->Execute();
  ASSERT_EQ(t.Session().Sent.size(), 1);
  const QVariantMap& sent = t.Session().Sent[0].Params;
  EXPECT_EQ(sent.value(QStringLiteral("QUANTITY")).toLongLong(), 7);
  EXPECT_EQ(sent.value(QStringLiteral("SPLITFLAG")).toString(), QStringLiteral("S"));
  EXPECT_EQ(sent.value(QStringLiteral("MKTLIMIT")).toString(), QStringLiteral("M"));
  // The time was present in the gathered parameters above, yet it must not be among those sent.
  EXPECT_FALSE(sent.contains(QStringLiteral("$START$")));
}

// Guards: a control the dialog hid or disabled gathers nothing, and a code the radio group does not offer
// chooses nothing and gathers nothing.
TEST_F(FieldBuilderTest, HiddenDisabledAndUnofferedGatherNothing)
{
  TKelParams p = Order(3);
  // Replaces the "L" from Order with a code that is neither of the two items. The group must then
  // have no choice at all, not fall back to its declared default "L".
  p.Put(QStringLiteral("MKTLIMIT"), QStringLiteral("W"));
  TdlgFieldsOrder* d = Open(p);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->Kind->Code().isEmpty());
  d->Split->hide();
  d->Qty->setEnabled(false);
  // Gathered directly instead of through Execute, so the test sees what each control contributes
  // without sending an order.
  TKelParams gathered;
  d->GatherParams(gathered);
  EXPECT_FALSE(gathered.Exists(QStringLiteral("MKTLIMIT")));
  EXPECT_FALSE(gathered.Exists(QStringLiteral("SPLITFLAG")));
  EXPECT_FALSE(gathered.Exists(QStringLiteral("QUANTITY")));
  // The dialog's own disabling stays while the controls are locked and after.
  d->Lock(true);
  EXPECT_FALSE(d->Start->isEnabled());
  // Unlocking has to bring back the earlier state, not enable everything: Start was on and
  // returns, while Qty was switched off by the test and stays off.
  d->Lock(false);
  EXPECT_TRUE(d->Start->isEnabled());
  EXPECT_FALSE(d->Qty->isEnabled());
  d->close();
}

// Guards: each control carries the name the language resources use, its caption label is its buddy or has the
// name given, and a section's texts reach the check box, the radio buttons, the labels and the header.
TEST_F(FieldBuilderTest, ResourcesReachTheControlsByTheirNames)
{
  TdlgFieldsOrder* d = Open(Order(3));
  ASSERT_NE(d, nullptr);
  QLabel* qtyLabel = nullptr;
  // The quantity's caption was given no name of its own, so it is found through its buddy link.
  for (QLabel* l : d->findChildren<QLabel*>())
    if (l->buddy() == d->Qty)
      qtyLabel = l;
  ASSERT_NE(qtyLabel, nullptr);
  EXPECT_EQ(qtyLabel->text(), QStringLiteral("&Lots:"));
  ASSERT_NE(d->findChild<QLabel*>(QStringLiteral("FromTime")), nullptr);
  EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("FromTime"))->buddy(), d->Start);
  // The name belongs to the caption, not to the value label, so a translation of lblFirm changes
  // "Firm:" and leaves the shown value alone.
  EXPECT_EQ(d->FirmCaption->objectName(), QStringLiteral("lblFirm"));
  EXPECT_TRUE(d->Firm->font().bold());
  EXPECT_EQ(d->Firm->text(), QStringLiteral("-"));

  // The language is kept here and put back right after the translation, so the checks and later
  // tests do not run under FIELDTEST.
  const QString before = Translator().Language();
  Translator().AddResource(QStringLiteral("FIELDTEST"), QByteArrayLiteral("[FieldsOrder]\r\n"
                                                                          "cbSplit.Caption = Split\r\n"
                                                                          "rgKind.Caption = Type\r\n"
                                                                          "rgKind.Items.Strings = Lim\r\n"
                                                                          "neQty.Label = Qty:\r\n"
                                                                          "FromTime.Caption = Start:\r\n"
                                                                          "lblFirm.Caption = Member:\r\n"));
  Translator().SetLanguage(QStringLiteral("FIELDTEST"));
  const int applied = Translator().TranslateComponents(d, QStringLiteral("FieldsOrder"));
  Translator().SetLanguage(before);
  // One for each line of the section: two captions for cbSplit and rgKind, the item list, the
  // quantity label, FromTime and lblFirm.
  EXPECT_EQ(applied, 6);
  EXPECT_EQ(d->Split->text(), QStringLiteral("Split"));
  EXPECT_EQ(d->Kind->title(), QStringLiteral("Type"));
  EXPECT_EQ(d->findChild<QRadioButton*>(QStringLiteral("rbLimit"))->text(), QStringLiteral("Lim"));
  // The item list holds one text for two buttons, so the first becomes "Lim" and the second keeps
  // its declared text.
  EXPECT_EQ(d->Kind->Button(QStringLiteral("M"))->text(), QStringLiteral("Market"));
  EXPECT_EQ(qtyLabel->text(), QStringLiteral("Qty:"));
  EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("FromTime"))->text(), QStringLiteral("Start:"));
  EXPECT_EQ(d->FirmCaption->text(), QStringLiteral("Member:"));
  d->close();
}

// Guards: a panel's fields (no dialog) go to the owner's layout unless placed, a grid takes the caption before the
// control or in a cell of its own, and a header lays its pairs out row by row with a widget beside the last.
TEST(FieldBuilders, PanelFieldsArePlacedWhereDeclared)
{
  QWidget panel;
  auto* column = new QVBoxLayout(&panel);
  auto* grid = new QGridLayout;
  column->addLayout(grid);
  TFields fields(&panel);
  QCheckBox* box = fields.CheckBox(QStringLiteral("cbOnly"), QStringLiteral("Only"));
  // The grid layout already holds index 0 of the column, so a check box with no placement is
  // appended at index 1.
  EXPECT_EQ(column->indexOf(box), 1);
  TNumberFieldBuilder price = fields.Number(QStringLiteral("neBuy"), QStringLiteral("Buy"));
  // LabelAt gives the caption its own cell, so the editor lands exactly at row 1, column 1.
  // Without it, as for the time below, At(grid, 2, 0) puts the caption in column 0 and the control
  // in column 1.
  price.LabelName(QStringLiteral("Buy")).Decimals(4).LabelAt(0, 0).At(grid, 1, 1);
  TVexalNumberEdit* buy = price;
  EXPECT_EQ(grid->itemAtPosition(0, 0)->widget(), price.Label());
  EXPECT_EQ(grid->itemAtPosition(1, 1)->widget(), buy);
  EXPECT_EQ(buy->Precision(), 4);
  QTimeEdit* time = fields.Time(QStringLiteral("dtAt"), QStringLiteral("At:")).At(grid, 2, 0);
  ASSERT_NE(grid->itemAtPosition(2, 0), nullptr);
  EXPECT_EQ(qobject_cast<QLabel*>(grid->itemAtPosition(2, 0)->widget())->buddy(), time);
  EXPECT_EQ(grid->itemAtPosition(2, 1)->widget(), time);

  auto* extra = new QLabel(QStringLiteral("<none>"));
  QLabel *a = nullptr, *b = nullptr, *c = nullptr;
  // Two pairs go in a row and each takes two columns. The third pair therefore starts row 1 with
  // its value in column 1, and the extra widget goes to column 4, just past the room for two
  // pairs.
  QWidget* header = fields.Header(2)
                        .Pair(QStringLiteral("lblA"), QStringLiteral("A:"), &a)
                        .Pair(QStringLiteral("lblB"), QStringLiteral("B:"), &b, QStringLiteral("0"))
                        .Pair(QStringLiteral("lblC"), QStringLiteral("C:"), &c)
                        .Beside(extra);
  auto* hg = qobject_cast<QGridLayout*>(header->layout());
  ASSERT_NE(hg, nullptr);
  EXPECT_EQ(hg->itemAtPosition(0, 0)->widget()->objectName(), QStringLiteral("lblA"));
  EXPECT_EQ(hg->itemAtPosition(0, 1)->widget(), a);
  EXPECT_EQ(hg->itemAtPosition(0, 3)->widget(), b);
  EXPECT_EQ(b->text(), QStringLiteral("0"));
  EXPECT_EQ(hg->itemAtPosition(1, 1)->widget(), c);
  EXPECT_EQ(hg->itemAtPosition(1, 4)->widget(), extra);
  EXPECT_EQ(hg->columnStretch(5), 1);
  // Not placed: the panel's own layout holds only what was put there.
  EXPECT_EQ(column->indexOf(header), -1);
}

#include "dialogs/tst_field_builders.moc"
