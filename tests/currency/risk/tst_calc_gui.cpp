// The calculators in the real terminal on the demo market, opened through
// their actions.

#include "cuCalculatorDialogs.h"
#include "krDialogService.h"
#include "krScreenshot.h"
#include "krTestPackage.h"
#include "krTestPrompts.h"
#include "krUTLCalculator.h"
#include "krUTLDisplay.h"
#include "qwVariant.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace {

int CountOpen(const char* className)
{
  int n = 0;
  for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
    if (d->isVisible() && QLatin1String(d->metaObject()->className()) == QLatin1String(className))
      ++n;
  return n;
}

// Guards the limit display for an administrator: the firm lookup shown, one
// display at a time, and no save before a display set exists.
TEST(CalcGui, LimitDisplayOfAnAdministrator)
{
  ScriptedPrompts s;
  TTestPackage app;
  ASSERT_TRUE(app.Started());
  ASSERT_TRUE(app.Login(QStringLiteral("CLEARADMIN")));
  auto* d = app.OpenDialog<TdlgDisplayUTL>(QStringLiteral("DisplayUTL"));
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->frmFirmBankAcc()->lcFirm()->isVisibleTo(d));
  d->frmFirmBankAcc()->SetFirmID(QStringLiteral("MB0001"));
  TTestPackage::WaitFor([&] { return d->DisplaySet() != nullptr; }, 2000);
  if (!d->DisplaySet()) {
    EXPECT_FALSE(d->SaveToFile()->isEnabled());
  }
  app.Open(QStringLiteral("DisplayUTL"));
  QApplication::processEvents();
  EXPECT_EQ(CountOpen("TdlgDisplayUTL"), 1);
  SaveScreenshot(d, QStringLiteral("calc-limit-display"));
  d->close();
}

// Guards an empty total line under an account's assets: besides the effect on the limit it sums the money columns
// (collateral value, portfolio value, market and percent risk) of the assets above it; balances, in each asset's
// own units, are not summed.
TEST(CalcGui, AssetsTotalLineSumsTheMoneyColumns)
{
  ScriptedPrompts s;
  TTestPackage app;
  ASSERT_TRUE(app.Started());
  ASSERT_TRUE(app.Login(QStringLiteral("CLEARADMIN")));
  auto* d = app.OpenDialog<TdlgDisplayUTL>(QStringLiteral("DisplayUTL"));
  ASSERT_NE(d, nullptr);
  d->frmFirmBankAcc()->SetFirmID(QStringLiteral("MB0001"));
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return d->DisplaySet() != nullptr; }, 20000));
  const TKelTable* t = d->DisplaySet()->Assets();
  const char* const money[] = {"ASSETVALUE", "ESTIMATION", "MARKETRISK", "PERCENTRISK", "EFFECT"};
  std::map<QString, double> sums;
  int totals = 0;
  for (const quint32 id : t->RowIds()) {
    const TKelRecord r = t->Record(id);
    if (r.AsString(QStringLiteral("ASSET.TEXT")) != TRMDisplaySet::TotalText()) {
      if (!r.AsString(QStringLiteral("ASSET")).isEmpty())
        for (const char* c : money)
          sums[QLatin1String(c)] += VarToDouble(r.Value(QLatin1String(c)));
      continue;
    }
    ++totals;
    for (const char* c : money) {
      SCOPED_TRACE(c);
      ASSERT_FALSE(VarIsClear(r.Value(QLatin1String(c))));
      EXPECT_NEAR(VarToDouble(r.Value(QLatin1String(c))), sums[QLatin1String(c)], 0.011 * t->RecordCount());
    }
    EXPECT_TRUE(VarIsClear(r.Value(QStringLiteral("BALANCE"))));
    sums.clear();
  }
  EXPECT_GT(totals, 0);
  d->close();
}

// Guards the settlement-account selector: its caption takes the language's word for the account
// ("${Bankacc} account:"), and the dialog hears of a new account once, when the choice has rested 200 ms.
TEST(CalcGui, SettlementAccountSelectorNamesTheAccountAndWaitsForTheChoiceToRest)
{
  ScriptedPrompts s;
  TTestPackage app;
  ASSERT_TRUE(app.Started());
  ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_CLEAR")));
  auto* tom = app.OpenDialog<TdlgTOMProvision>(QStringLiteral("CalcTOMProvision"));
  ASSERT_NE(tom, nullptr);
  TfrmTransElemFirmBankAcc* f = tom->frmFirmBankAcc();
  EXPECT_EQ(f->BankAcc()->text().toStdString(), "Bank account:");
  QSignalSpy changed(f, &TfrmTransElemFirmBankAcc::BankAccChanged);
  // Two steps through the list in a row.
  emit f->lcBankAcc()->KeyChanged();
  emit f->lcBankAcc()->KeyChanged();
  EXPECT_EQ(changed.count(), 0);
  EXPECT_TRUE(changed.wait(1000));
  QTest::qWait(300);
  EXPECT_EQ(changed.count(), 1);
  tom->close();
}

// Guards the calculators of a firm's clearing manager: the firm lookup
// hidden with the user's own firm, the required-amount cell's clipboard keys
// (Paste off without text, Ctrl+V stores at once, Ctrl+C, Delete, a bad
// number refused with the previous amount kept), and the risk file's accept
// and refuse rules.
TEST(CalcGui, CalculatorsOfAClearingManager)
{
  ScriptedPrompts s;
  TTestPackage app;
  ASSERT_TRUE(app.Started());
  ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_CLEAR")));

  auto* tom = app.OpenDialog<TdlgTOMProvision>(QStringLiteral("CalcTOMProvision"));
  ASSERT_NE(tom, nullptr);
  EXPECT_FALSE(tom->frmFirmBankAcc()->lcFirm()->isVisibleTo(tom));
  EXPECT_EQ(tom->frmFirmBankAcc()->FirmID(), QStringLiteral("MB0001"));
  SaveScreenshot(tom, QStringLiteral("calc-tom-provision"));
  tom->close();

  auto* multi = app.OpenDialog<TdlgWdAssetsMultipleCurrs>(QStringLiteral("CalcWdAssetsMultipleCurrs"));
  ASSERT_NE(multi, nullptr);
  TVirtualStringTree* tree = multi->vtCurrs();
  multi->SetCurrencyList({QStringLiteral("USD"), QStringLiteral("EUR"), QStringLiteral("RUB")});
  multi->activateWindow();
  tree->setFocus();
  tree->SetFocusedCell(0, 2);
  QApplication::clipboard()->clear();
  TTestPackage::WaitFor([&] { return !multi->CellPaste()->isEnabled(); }, 2000);
  EXPECT_FALSE(multi->CellPaste()->isEnabled());
  QApplication::clipboard()->setText(QStringLiteral("12,5"));
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return multi->CellPaste()->isEnabled(); }));
  multi->CellPaste()->trigger();
  EXPECT_FALSE(tree->IsEditing());
  EXPECT_EQ(multi->Currencies().GetItem(0)->Required(), 12.5);
  EXPECT_TRUE(multi->Currencies().GetItem(0)->Specified());
  multi->CellCopy()->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("12.50"));
  multi->CellDelete()->trigger();
  EXPECT_FALSE(multi->Currencies().GetItem(0)->Specified());
  QApplication::clipboard()->setText(QStringLiteral("not a number"));
  multi->Currencies().GetItem(0)->SetRequired(3);
  const int prompts = int(s.prompts.Prompts().size());
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return multi->CellPaste()->isEnabled(); }));
  multi->CellPaste()->trigger();
  ASSERT_EQ(int(s.prompts.Prompts().size()), prompts + 1);
  EXPECT_EQ(s.prompts.Prompts().last().Text, QStringLiteral("Invalid number entered"));
  EXPECT_EQ(multi->Currencies().GetItem(0)->Required(), 3.0);
  SaveScreenshot(multi, QStringLiteral("calc-withdrawal-multiple"));
  multi->close();

  auto* risk = app.OpenDialog<TdlgRiskChangeProvision>(QStringLiteral("CalcRiskChangeProvision"));
  ASSERT_NE(risk, nullptr);
  QTemporaryDir dir;
  const struct
  {
    const char* name;
    const char* content;
    bool loaded;
  } files[] = {
      {"0 and 100 accepted", "ASSET,DISCOUNT1,DISCOUNT2,DISCOUNT3\nUSD,0,50,100\n", true},
      {"unknown assets load", "ASSET,DISCOUNT1,DISCOUNT2,DISCOUNT3\nNOSUCH,10,15,20\n", true},
      {"above 100 refused", "ASSET,DISCOUNT1,DISCOUNT2,DISCOUNT3\nUSD,10,100.001,20\n", false},
      {"below 0 refused", "ASSET,DISCOUNT1,DISCOUNT2,DISCOUNT3\nUSD,-0.001,15,20\n", false},
      {"empty value refused", "ASSET,DISCOUNT1,DISCOUNT2,DISCOUNT3\nUSD,10,,20\n", false},
      {"truncated line refused", "ASSET,DISCOUNT1,DISCOUNT2,DISCOUNT3\nUSD,10\n", false},
      {"wrong header refused", "ASSET,LEVEL1,DISCOUNT2,DISCOUNT3\nUSD,10,15,20\n", false},
      {"not a number refused", "ASSET,DISCOUNT1,DISCOUNT2,DISCOUNT3\nUSD,ten,15,20\n", false},
  };
  int i = 0;
  for (const auto& c : files) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(QStringLiteral("risk%1.csv").arg(i++));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.content);
    f.close();
    const int before = int(s.prompts.Prompts().size());
    EXPECT_EQ(risk->LoadFromFile(path), c.loaded);
    EXPECT_EQ(risk->edFileName()->text(), c.loaded ? path : QStringLiteral("< not loaded >"));
    EXPECT_EQ(int(s.prompts.Prompts().size()), before + (c.loaded ? 0 : 1));
    if (!c.loaded) {
      QApplication::processEvents();
      TTestPackage::WaitFor([&] { return false; }, 100);
      EXPECT_FALSE(risk->Calculate()->isEnabled());
    }
  }
  SaveScreenshot(risk, QStringLiteral("calc-risk-change"));
  risk->close();
}

}  // namespace
