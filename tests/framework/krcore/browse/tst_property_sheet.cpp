/*
 * Follows a browse window's filter parameters into a property sheet and back. The dialog gets the
 * sheet from the class the window names, the window fills it from its parameters, and Apply or OK
 * has the window read the sheet and pass a new parameter set to ChangeInputParams, which changes
 * the rows shown. A one-box sheet and a window that counts its fills and saves make each step
 * observable. The last tests drive the parameter helpers directly, without a dialog.
 */
#include "krBaseBrowse.h"
#include "krPropertySheet.h"
#include "qwLookup.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

// A page with one box; the window keeps the box's state as a parameter.
class TfrTestSheet : public TfrPropertySheet
{
  Q_OBJECT
public:
  explicit TfrTestSheet(QWidget* parent = nullptr) : TfrPropertySheet(parent)
  {
    Box = new QCheckBox(QStringLiteral("Only open"), this);
    Content()->addWidget(Box);
    // This also fires when InitPropertySheets ticks the box, yet the first test requires a freshly
    // filled sheet to be unmodified, so changes made during the fill must not count.
    connect(Box, &QCheckBox::toggled, this, [this] { NotifyChanged(); });
  }
  QCheckBox* Box;
};

class TfrSheetBrowse : public TfrBaseBrowse
{
  Q_OBJECT
public:
  using TfrBaseBrowse::TfrBaseBrowse;
  TPropertySheetClass GetPropertySheetClass() const override { return PropertySheetClassOf<TfrTestSheet>(); }
  void InitPropertySheets(TfrPropertySheet* sheet) override
  {
    ++Inits;
    // The cast relies on GetPropertySheetClass naming TfrTestSheet. The box reflects only that
    // STATUS exists, not which value it holds.
    static_cast<TfrTestSheet*>(sheet)->Box->setChecked(Params()->Exists(QStringLiteral("STATUS")));
  }
  void SavePropertySheets(TfrPropertySheet* sheet) override
  {
    ++Saves;
    // Edits a copy, so the window's own parameters stay untouched until ChangeInputParams takes
    // the whole set at once.
    TKelParams p = *Params();
    // An unticked box passes an invalid QVariant, which makes SaveParam leave STATUS out, so rows
    // of every status show again.
    SaveParam(p, QStringLiteral("STATUS"),
              static_cast<TfrTestSheet*>(sheet)->Box->isChecked() ? QVariant(QStringLiteral("O")) : QVariant());
    ChangeInputParams(p);
  }
  int Inits = 0, Saves = 0;
};

struct PropertySheetTest : ::testing::Test
{
  TKelStore store{"SHEETTEST"};
  // Must stay below store, since members are initialised in declaration order and this one calls
  // into it.
  TKelTable* deals = store.CreateTable(
      "NEGDEALS", {{"DEALNO", dtInteger}, {"STATUS", dtChar}, {"SECCODE", dtString}, {"SETTLECODE", dtString}},
      {"DEALNO"});

  TBrowseConfig Config(const TKelParams& params = {}) const
  {
    TBrowseConfig c;
    c.Code = "Deals";
    c.Table = "NEGDEALS";
    c.Params = params;
    return c;
  }
  static QList<int> Shown(TfrBaseBrowse& b)
  {
    QList<int> r;
    for (int i = 0; i < b.View()->Count(); ++i)
      r << b.View()->Record(i).Value("DEALNO").toInt();
    // Sorted because Config sets no order and the tests compare only which deals are shown.
    std::sort(r.begin(), r.end());
    return r;
  }
};

}  // namespace

// Guards the sheet's life: filling it reports no change, a change enables
// Apply, Apply and OK hand it to the window, Cancel leaves the window alone.
TEST_F(PropertySheetTest, FillReportsNothingAndOnlyConfirmedChangesReachTheWindow)
{
  deals->ApplyRow({1, QString("O"), QString("A"), QString("TOM")});
  deals->ApplyRow({2, QString("M"), QString("A"), QString("TOM")});
  TKelParams p;
  p.Put("STATUS", QString("O"));
  TfrSheetBrowse browse;
  ASSERT_TRUE(browse.Open(Config(p), &store));
  EXPECT_TRUE(browse.PropertiesAction()->isEnabled());
  EXPECT_TRUE(browse.Grid()->actions().contains(browse.PropertiesAction()));
  EXPECT_EQ(Shown(browse), QList<int>({1}));

  {
    // The block destroys this dialog before another is opened on the same window. Building it is
    // enough to run the fill, hence one in Inits before anything is shown.
    TdlgPropertySheet dlg(&browse);
    auto* sheet = qobject_cast<TfrTestSheet*>(dlg.Sheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(browse.Inits, 1);
    EXPECT_TRUE(sheet->Box->isChecked());
    EXPECT_FALSE(sheet->Modified());
    EXPECT_FALSE(dlg.ApplyButton()->isEnabled());
    sheet->Box->setChecked(false);
    EXPECT_TRUE(sheet->Modified());
    EXPECT_TRUE(dlg.ApplyButton()->isEnabled());
    dlg.reject();
  }
  EXPECT_EQ(browse.Saves, 0);
  EXPECT_EQ(Shown(browse), QList<int>({1}));

  {
    TdlgPropertySheet dlg(&browse);
    auto* sheet = qobject_cast<TfrTestSheet*>(dlg.Sheet());
    // The cancelled dialog saved nothing, so this sheet was filled ticked again and unticking it
    // is a real change; setChecked with the current state would emit no toggled signal.
    sheet->Box->setChecked(false);
    dlg.ApplyButton()->click();
    EXPECT_EQ(browse.Saves, 1);
    EXPECT_FALSE(dlg.ApplyButton()->isEnabled());
    EXPECT_EQ(Shown(browse), QList<int>({1, 2}));
    // Apply leaves the dialog usable: ticking again restores STATUS "O", and OK saves a second
    // time, narrowing the rows from deals 1 and 2 back to deal 1.
    sheet->Box->setChecked(true);
    dlg.OkButton()->click();
  }
  EXPECT_EQ(browse.Saves, 2);
  EXPECT_EQ(Shown(browse), QList<int>({1}));
  EXPECT_EQ(browse.InputParamsChanges(), 2);
}

// Guards a window without a page: no dialog page, no menu entry.
TEST_F(PropertySheetTest, AWindowWithoutAPageOffersNone)
{
  TfrBaseBrowse browse;
  ASSERT_TRUE(browse.Open(Config(), &store));
  EXPECT_FALSE(browse.PropertiesAction()->isEnabled());
  EXPECT_FALSE(browse.ShowPropertySheets());
  // The dialog can still be built without a page, so code using Sheet() has to allow for null.
  TdlgPropertySheet dlg(&browse);
  EXPECT_EQ(dlg.Sheet(), nullptr);
}

// Guards the dialog outliving its window: confirming saves nothing and does not crash.
TEST_F(PropertySheetTest, ConfirmingAfterTheWindowWentSavesNothing)
{
  auto* browse = new TfrSheetBrowse;
  ASSERT_TRUE(browse->Open(Config(), &store));
  TdlgPropertySheet dlg(browse);
  ASSERT_NE(dlg.Sheet(), nullptr);
  // Leaves a change pending, as the window has no STATUS and the box started unticked; otherwise
  // OK would have nothing to save anyway.
  qobject_cast<TfrTestSheet*>(dlg.Sheet())->Box->setChecked(true);
  delete browse;
  dlg.OkButton()->click();
  EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
}

// Guards the parameter helpers the sheets are built on: an empty value is
// never written as a condition, a missing parameter reads as empty, a
// value is compared whole.
TEST_F(PropertySheetTest, ParameterHelpers)
{
  struct Case
  {
    const char* name;
    QVariant before;  // invalid: the window lacks the parameter
    QVariant value;
    bool changed;
    bool keptAfterSave;
  };
  // Changed and kept are independent: "same" is unchanged but stays, while "value vs empty" is a
  // change that removes the parameter.
  const Case cases[] = {
      {"absent vs empty", QVariant(), QString(), false, false},
      {"absent vs null", QVariant(), QVariant(), false, false},
      {"absent vs value", QVariant(), QString("TOM"), true, true},
      {"empty vs value", QString(), QString("TOM"), true, true},
      {"same", QString("TOM"), QString("TOM"), false, true},
      {"other", QString("TOM"), QString("TOD"), true, true},
      {"prefix", QString("TOM"), QString("TO"), true, true},
      {"value vs empty", QString("TOM"), QString(), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKelParams p;
    // A QVariant holding an empty QString is still valid, so "empty vs value" starts with a
    // parameter present but empty, unlike the "absent" cases.
    if (c.before.isValid())
      p.Put("SETTLECODE", c.before);
    TfrBaseBrowse browse;
    ASSERT_TRUE(browse.Open(Config(p), &store));
    EXPECT_EQ(browse.ParamChanged("SETTLECODE", c.value), c.changed);
    TKelParams saved = *browse.Params();
    TfrBaseBrowse::SaveParam(saved, "SETTLECODE", c.value, poStorable);
    ASSERT_EQ(saved.Exists("SETTLECODE"), c.keptAfterSave);
    if (c.keptAfterSave) {
      EXPECT_EQ(saved.ParamByName("SETTLECODE").Value().toString(), c.value.toString());
      EXPECT_EQ(saved.ParamByName("SETTLECODE").Relation(), prEqual);
      EXPECT_TRUE(saved.ParamByName("SETTLECODE").Storable());
    }
    // Once saved, the same value must compare as unchanged, including an empty value against the
    // parameter it removed.
    browse.ChangeInputParams(saved);
    EXPECT_FALSE(browse.ParamChanged("SETTLECODE", c.value));
  }
}

// Guards SyncInputParam and LoadParam: an empty parameter is dropped (it
// would hide every row), a filled one keeps its value and gains the
// options; only a filled one is put into a lookup.
TEST_F(PropertySheetTest, SyncDropsEmptyParametersAndLoadFillsTheLookup)
{
  TKelTable* codes = store.CreateTable("CODES", {{"SETTLECODE", dtString}}, {"SETTLECODE"});
  codes->ApplyRow({QString("TOM")});
  codes->ApplyRow({QString("TOD")});
  deals->ApplyRow({1, QString("O"), QString("A"), QString("TOM")});
  TKelParams p;
  p.Put("SETTLECODE", QString());
  p.Put("FIRMID", QString("MB0001"));
  TfrBaseBrowse browse;
  ASSERT_TRUE(browse.Open(Config(p), &store));
  // The three calls cover an empty, a filled and an absent parameter; the absent one must not be
  // created by the call.
  browse.SyncInputParam("SETTLECODE", poStorable);
  browse.SyncInputParam("FIRMID", poStorable | poFirmId);
  browse.SyncInputParam("MISSING", poStorable);
  EXPECT_FALSE(browse.Params()->Exists("SETTLECODE"));
  EXPECT_FALSE(browse.Params()->Exists("MISSING"));
  ASSERT_TRUE(browse.Params()->Exists("FIRMID"));
  EXPECT_EQ(browse.Params()->ParamByName("FIRMID").Options(), unsigned(poStorable | poFirmId));

  TKelLookupCombo lookup;
  lookup.SetKeyField("SETTLECODE");
  lookup.SetListSource(new TKelView(codes, "SETTLECODE"), true);
  // Preset to a value other than the one loaded later, so the refused LoadParam shows that it left
  // the lookup alone.
  lookup.SetKeyValue(QString("TOD"));
  EXPECT_FALSE(browse.LoadParam("SETTLECODE", &lookup));
  EXPECT_EQ(lookup.KeyValue().toString(), QString("TOD"));
  TKelParams q = *browse.Params();
  // SyncInputParam dropped SETTLECODE above, so it is put back with a value before LoadParam can
  // succeed and move the lookup from TOD to TOM.
  q.Put("SETTLECODE", QString("TOM"));
  browse.ChangeInputParams(q);
  EXPECT_TRUE(browse.LoadParam("SETTLECODE", &lookup));
  EXPECT_EQ(lookup.KeyValue().toString(), QString("TOM"));
}

#include "tst_property_sheet.moc"
