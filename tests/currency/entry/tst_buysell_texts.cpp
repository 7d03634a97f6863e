#include "cuFormat.h"
#include "krTestScopes.h"
#include "krTranslateConst.h"
#include "qwGrid.h"

#include <gtest/gtest.h>

namespace {

struct BuySellTexts : ::testing::Test
{
  TScopedConsts consts;  // the process's swap texts come back
  TKelStore store{"BUYSELLTEXTS"};
  TKelTable* orders = nullptr;

  void SetUp() override
  {
    TConsts::Instance().SetValue(QStringLiteral("SwapBText"), QStringLiteral("Sell/Buy"));
    TConsts::Instance().SetValue(QStringLiteral("SwapSText"), QStringLiteral("Buy/Sell"));
    TConsts::Instance().SetValue(QStringLiteral("SwapBHint"), QStringLiteral("Sell the near leg/Buy the far leg"));
    TConsts::Instance().SetValue(QStringLiteral("SwapSHint"), QStringLiteral("Buy the near leg/Sell the far leg"));
    TKelTable* e = store.CreateTable(QStringLiteral("ENUM_BUYSELL"), {{"BUYSELL", dtString}, {"TEXT", dtString}},
                                     {QStringLiteral("BUYSELL")});
    e->ApplyRow({"B", "Buy"});
    e->ApplyRow({"S", "Sell"});
    orders = store.CreateTable(QStringLiteral("ORDERS"),
                               {{"ORDERNO", dtInteger},
                                {"SECBOARD", dtString},
                                {"SECCODE", dtString},
                                {"INSTRTYPE", dtString},
                                {"BUYSELL", dtString}},
                               {QStringLiteral("ORDERNO")});
    orders->ColumnByName(QStringLiteral("BUYSELL"))
        ->SetLookup(QStringLiteral("ENUM_BUYSELL"), QStringLiteral("BUYSELL"), QStringLiteral("TEXT"));
    orders->AddColumn({"BUYSELL.TEXT", dtString})
        ->SetLookup(QStringLiteral("ENUM_BUYSELL"), QStringLiteral("BUYSELL"), QStringLiteral("TEXT"),
                    QStringLiteral("BUYSELL"));
  }
};

// Guards against swap rows showing the plain side, ordinary rows losing the
// lookup text, or the raw side column not following the swap texts.
TEST_F(BuySellTexts, GridShowsSwapSidesByRow)
{
  struct Case
  {
    int no;
    const char* insType;
    const char* side;
    const char* text;  // BUYSELL.TEXT
    const char* raw;   // BUYSELL
    const char* hint;  // the tool tip of both
  };
  const Case cases[] = {
      {1, "C", "B", "Buy", "B", ""},
      {2, "C", "S", "Sell", "S", ""},
      {3, "W", "B", "Sell/Buy", "Sell/Buy", "Sell the near leg/Buy the far leg"},
      {4, "W", "S", "Buy/Sell", "Buy/Sell", "Buy the near leg/Sell the far leg"},
  };
  for (const Case& c : cases)
    orders->ApplyRow({c.no, "XOMB", "X", c.insType, c.side});
  InstallBuySellTexts(orders, nullptr);
  TKelView view(orders, QStringLiteral("ORDERNO"));
  TKelGridModel model(&view, {QStringLiteral("BUYSELL.TEXT"), QStringLiteral("BUYSELL")});
  ASSERT_EQ(model.rowCount(), 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(cases[i].no);
    EXPECT_EQ(model.CellText(i, 0), QString::fromLatin1(cases[i].text));
    EXPECT_EQ(model.CellText(i, 1), QString::fromLatin1(cases[i].raw));
    for (int column : {0, 1})
      EXPECT_EQ(model.data(model.index(i, column), Qt::ToolTipRole).toString(), QString::fromLatin1(cases[i].hint));
  }
}

// Guards against a kept cell text outliving a change of another column of
// its row (the instrument type decides the side's text), and against a
// formatter installed after the grid shows the rows not reaching it.
TEST_F(BuySellTexts, TextFollowsOtherColumnsOfTheRow)
{
  orders->ApplyRow({1, "XOMB", "X", "C", "B"});
  TKelView view(orders, QStringLiteral("ORDERNO"));
  TKelGridModel model(&view, {QStringLiteral("BUYSELL"), QStringLiteral("INSTRTYPE")});
  model.SetCoalesceUpdates(false);
  ASSERT_EQ(model.CellText(0, 0), QStringLiteral("B"));
  InstallBuySellTexts(orders, nullptr);
  orders->ApplyRow({1, "XOMB", "X", "W", "B"});
  EXPECT_EQ(model.CellText(0, 0), QStringLiteral("Sell/Buy"));
  orders->ApplyRow({1, "XOMB", "X", "C", "B"});
  EXPECT_EQ(model.CellText(0, 0), QStringLiteral("B"));
}

// Guards against tables whose side is no lookup key (or that have none) getting a text.
TEST_F(BuySellTexts, OnlyLookupKeySidesGetTexts)
{
  TKelTable* plain =
      store.CreateTable(QStringLiteral("PLAIN"), {{"NO", dtInteger}, {"INSTRTYPE", dtString}, {"BUYSELL", dtString}},
                        {QStringLiteral("NO")});
  plain->ApplyRow({1, "W", "B"});
  InstallBuySellTexts(plain, nullptr);
  TKelView view(plain, QStringLiteral("NO"));
  TKelGridModel model(&view, {QStringLiteral("BUYSELL")});
  EXPECT_EQ(model.CellText(0, 0), QStringLiteral("B"));
  EXPECT_EQ(TKelCellTexts::Find(plain), nullptr);
}

}  // namespace
