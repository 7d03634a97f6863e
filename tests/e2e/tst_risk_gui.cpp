// The risk figures the real terminal shows on the demo market: central rates in the securities view and today's
// risk balances in the positions for settlement, as the views opened by their actions display them.

#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krScreenshot.h"
#include "krTestPackage.h"
#include "qwData.h"
#include "qwGrid.h"
#include "qwVariant.h"

#include <QMdiSubWindow>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

// The value of a column in the shown row whose key columns hold the key; NaN when there is no such row.
double Shown(TfrBaseBrowse* browse, const QStringList& keyFields, const QStringList& key, const QString& field)
{
  TKelGridModel* m = browse ? browse->Model() : nullptr;
  for (int r = 0; m && r < m->rowCount(); ++r) {
    const TKelRecord rec = m->RecordAt(r);
    bool match = rec.IsValid();
    for (int i = 0; match && i < keyFields.size(); ++i)
      match = rec.AsString(keyFields[i]) == key[i];
    if (match) {
      // The grid's own text of the cell: what the user reads.
      const int c = m->ColumnOfField(field);
      if (c < 0)
        return std::nan("");
      const QString text = m->data(m->index(r, c)).toString();
      bool ok = false;
      const double v = QString(text)
                           .remove(QLatin1Char(' '))
                           .remove(QChar(0xA0))
                           .replace(QLatin1Char(','), QLatin1Char('.'))
                           .toDouble(&ok);
      return ok ? v : (text.isEmpty() ? 0 : std::nan(""));
    }
  }
  return std::nan("");
}

void Shot(TfrBaseBrowse* browse, const QString& name)
{
  browse->parentWidget()->showMaximized();
  const QString png = SaveScreenshot(TfmBaseMain::MainForm(), name);
  EXPECT_FALSE(png.isEmpty());
  std::printf("screenshot: %s\n", qPrintable(png));
}

}  // namespace

// Guards the risk figures on screen: a cross pair's central rate (its asset's, EUR for EUR/USD) shows in the
// securities view while a rouble pair shows none, and the positions for settlement show today's risk balance
// of each currency of both of Alpha Bank's settlement accounts.
TEST(RiskViews, CentralRatesAndTodaysSettlementBalancesShow)
{
  TTestPackage app;
  ASSERT_TRUE(app.Started());
  ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_MGR")));

  TfrBaseBrowse* secs = app.Open(QStringLiteral("Secs"));
  ASSERT_NE(secs, nullptr);
  // The column is the table's, off the view's defaults: the user adds it after the security's code.
  TBrowseConfig config = secs->Config();
  config.Fields.insert(std::min<qsizetype>(3, config.Fields.size()), QStringLiteral("CentralRate"));
  ASSERT_TRUE(secs->Open(config, TfmBaseMain::MainForm()->DovrManager()->GetMainStore()));
  const QStringList secKey{QStringLiteral("SECBOARD"), QStringLiteral("SECCODE")};
  EXPECT_TRUE(TTestPackage::WaitFor([&] {
    return Shown(secs, secKey, {QStringLiteral("CETS"), QStringLiteral("EURUSD000TOM")},
                 QStringLiteral("CENTRALRATE")) == 99.8;
  }));
  EXPECT_EQ(
      Shown(secs, secKey, {QStringLiteral("CETS"), QStringLiteral("EURUSD000TOM")}, QStringLiteral("CENTRALRATE")),
      99.8);
  EXPECT_EQ(
      Shown(secs, secKey, {QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM")}, QStringLiteral("CENTRALRATE")), 0);
  Shot(secs, QStringLiteral("risk-securities-central-rates"));

  TfrBaseBrowse* settle = app.Open(QStringLiteral("PosBySettle"));
  ASSERT_NE(settle, nullptr);
  const QStringList posKey{QStringLiteral("BANKACCID"), QStringLiteral("CURRCODE")};
  struct Case
  {
    const char *bankAcc, *curr;
    double balance;
  };
  // Today's settled balances the risk system holds at login; the window shows them as its rows first arrive.
  const Case cases[] = {
      {"MB0001BA1", "RUB", 500000000}, {"MB0001BA1", "USD", 5000000},  {"MB0001BA1", "EUR", 2000000},
      {"MB0001BA1", "CNY", 20000000},  {"MB0001BA2", "RUB", 10000000}, {"MB0001BA2", "USD", 100000},
  };
  EXPECT_TRUE(TTestPackage::WaitFor([&] {
    for (const Case& c : cases)
      if (Shown(settle, posKey, {QLatin1String(c.bankAcc), QLatin1String(c.curr)}, QStringLiteral("BALANCE")) !=
          c.balance)
        return false;
    return true;
  }));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bankAcc) + " " + c.curr);
    EXPECT_EQ(Shown(settle, posKey, {QLatin1String(c.bankAcc), QLatin1String(c.curr)}, QStringLiteral("BALANCE")),
              c.balance);
  }
  Shot(settle, QStringLiteral("risk-positions-for-settlement"));
}
