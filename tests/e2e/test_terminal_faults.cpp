// The terminal as a user meets it: faults of the real main window, started as
// the launcher starts it on the demo market.

#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krTestPackage.h"
#include "qwData.h"
#include "qwGrid.h"

#include <QMdiSubWindow>
#include <gtest/gtest.h>

namespace {

// The shown text of a column in the row whose key column holds key; a note
// when the view, the column or the row is missing.
QString CellText(TfrBaseBrowse* browse, const QString& keyField, const QString& key, const QString& field)
{
  TKelGridModel* m = browse ? browse->Model() : nullptr;
  if (!m)
    return QStringLiteral("<no view>");
  const int k = m->ColumnOfField(keyField), c = m->ColumnOfField(field);
  if (k < 0 || c < 0)
    return QStringLiteral("<no column %1>").arg(k < 0 ? keyField : field);
  for (int r = 0; r < m->rowCount(); ++r)
    if (m->data(m->index(r, k)).toString() == key)
      return m->data(m->index(r, c)).toString();
  return QStringLiteral("<no row %1>").arg(key);
}

}  // namespace

// Guards against ".TEXT" columns that stay blank because the tables their
// lookups read were never loaded.
TEST(TerminalFaults, LookupTextColumnsShowTheirText)
{
  TTestPackage app;
  ASSERT_TRUE(app.Started());
  ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_TR1")));
  const struct
  {
    const char *view, *keyField, *key, *field, *text;
  } cases[] = {
      {"TrdAcc", "TRDACCID", "MB0001TA1", "FIRMID.TEXT", "Alpha Bank"},
      {"TrdAcc", "TRDACCID", "MB0001TA1", "TRDACCTYPE.TEXT", "Own account"},
      {"Orders", "ORDERNO", "1", "USERID.TEXT", "Alpha trader 1"},
      {"Orders", "ORDERNO", "1", "SECBOARD.TEXT", "System trades"},
      {"Trades", "TRADENO", "1", "CPFIRMID.TEXT", "Central Counterparty"},
      {"Trades", "TRADENO", "1", "CURRENCYID.TEXT", "Russian rouble"},
      {"Firms", "FIRMID", "EX0000000000", "EXCHANGE.TEXT", "Currency exchange"},
      {"Users", "USERID", "ADMIN", "FIRMID.TEXT", "Exchange"},
      {"BankAcc", "BANKACCID", "MB0001BA1", "CLEARINGFIRMID.TEXT", "Alpha Bank"},
  };
  QHash<QString, TfrBaseBrowse*> open;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.view) + " " + c.field);
    const QString view = QLatin1String(c.view);
    if (!open.contains(view))
      open.insert(view, app.Open(view));
    EXPECT_EQ(CellText(open.value(view), QLatin1String(c.keyField), QLatin1String(c.key), QLatin1String(c.field)),
              QLatin1String(c.text));
  }
}
