/*
 * Opens the deal book through the main window, the way a user reaches it, and checks what the
 * book, its property sheet and its column headers then show. Both tests take the same steps in the
 * same order: log in, open the securities view, focus a row there, then open the book with that
 * view as its source, because the book takes its security from the focused row. The fixture adds
 * only a reader of the order numbers on show; the window and the session come from its base.
 */
#include "cuBrowseNegdealbookFrame.h"
#include "mainWindowFixture.h"

#include "cuBrowseNegdealbookCXFrame.h"
#include "cuSetupNegdealbookFrame.h"
#include "krScreenshot.h"
#include "krTranslateConst.h"
#include "qwLookup.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

struct NegdealbookGui : TMainWindowTest
{
  // Reads through the view, so rows filtered out by the book's parameters are missing; the numbers
  // are sorted so that comparisons do not depend on the book's price order.
  static QList<qlonglong> Shown(TfrBaseBrowse* b)
  {
    QList<qlonglong> r;
    for (int i = 0; i < b->View()->Count(); ++i)
      r << b->View()->Record(i).Value(QStringLiteral("ORDERNO")).toLongLong();
    std::sort(r.begin(), r.end());
    return r;
  }
};

}  // namespace

// Guards the book as the user opens it: from a securities row by its
// action, the currency book on that security with the simulator's deals;
// its sheet, online, narrows the book to a firm.
TEST_F(NegdealbookGui, OpensFromASecuritiesRowAndItsSheetNarrowsIt)
{
  Start(QStringLiteral("ALPHA_TR1"));
  w->resize(1100, 720);
  w->show();
  TfrBaseBrowse* secs = Open("Secs");
  ASSERT_NE(secs, nullptr);
  const TKelRecord row = secs->Table()->FindKey({QStringLiteral("CNGD"), QStringLiteral("USD000UTSTOM")});
  ASSERT_TRUE(row.IsValid());
  ASSERT_TRUE(secs->SetFocusedHandle(row.Handle()));
  TKelContextAction* action = w->FindAction(QStringLiteral("Negdealbook"));
  ASSERT_NE(action, nullptr);
  // Refreshed after the focus moved, so that the enabled check speaks for the row just chosen.
  action->Update();
  ASSERT_TRUE(action->isEnabled());
  auto* book = qobject_cast<TfrBrowseNegdealbookCX*>(Open("Negdealbook", secs));
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->SecCode(), QStringLiteral("USD000UTSTOM"));
  EXPECT_FALSE(book->Params()->Exists(QStringLiteral("SETTLECODE")));
  // Beta's offer to Alpha on that security, as the demo starts.
  EXPECT_EQ(Shown(book), QList<qlonglong>({1}));
  EXPECT_TRUE(book->PropertiesAction()->isEnabled());
  book->parentWidget()->resize(640, 300);
  QCoreApplication::processEvents();
  EXPECT_FALSE(SaveScreenshot(book->parentWidget(), QStringLiteral("negdealbook")).isEmpty());

  {
    TdlgPropertySheet dlg(book, w);
    auto* sheet = qobject_cast<TfrSetupNegdealbook*>(dlg.Sheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->Filter()->isEnabled());
    EXPECT_FALSE(sheet->ExtraParams()->isChecked());
    // A click toggles the box and also emits the clicked signal, as a user's press does;
    // setChecked would not emit it.
    sheet->ExtraParams()->click();
    EXPECT_TRUE(sheet->lcFirm()->isEnabled());
    // The lists may still be waiting for rows the sheet asked for. SetKeyValue is asserted below,
    // so the replies must be in before a firm or code is picked.
    session.Settle();
    ASSERT_TRUE(sheet->lcFirm()->SetKeyValue(QStringLiteral("MB0003")));
    ASSERT_TRUE(sheet->lcSettleCode()->SetKeyValue(QStringLiteral("TOM")));
    dlg.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(SaveScreenshot(&dlg, QStringLiteral("negdealbook-sheet")).isEmpty());
    dlg.OkButton()->click();
  }
  EXPECT_EQ(book->Params()->AsString(QStringLiteral("FIRMID")), QStringLiteral("MB0003"));
  EXPECT_EQ(book->Params()->AsString(QStringLiteral("SETTLECODE")), QStringLiteral("TOM"));
  // Deal 1 is from firm MB0002, so narrowing to MB0003 leaves the book empty.
  EXPECT_EQ(Shown(book), QList<qlonglong>());
}

// Guards the book's side columns reading as its security's legs: a swap's
// bids head "(S/B)" and its offers "(B/S)", an ordinary security's the plain
// short formats.
TEST_F(NegdealbookGui, SidesReadAsTheSecuritysLegs)
{
  Start(QStringLiteral("ALPHA_TR1"));
  TfrBaseBrowse* secs = Open("Secs");
  ASSERT_NE(secs, nullptr);
  struct Case
  {
    const char* code;
    bool swap;
    const char* buyPrefix;
    const char* sellPrefix;
  };
  for (const Case& c : {Case{"USD000UTSTOM", false, "(B) ", "(S) "}, Case{"USD000TODTOM", true, "(S/B) ", "(B/S) "}}) {
    SCOPED_TRACE(c.code);
    const TKelRecord row = secs->Table()->FindKey({QStringLiteral("CNGD"), QLatin1String(c.code)});
    ASSERT_TRUE(row.IsValid());
    ASSERT_TRUE(secs->SetFocusedHandle(row.Handle()));
    auto* book = qobject_cast<TfrBrowseNegdealbookCX*>(Open("Negdealbook", secs));
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->IsSwap(), c.swap);
    TKelGridModel* m = book->Model();
    // Both side columns must be in the grid before their headers can be looked up; the lookups
    // below expect an index of 0 or more.
    m->SetFields({QStringLiteral("QUANTITYB"), QStringLiteral("PRICE"), QStringLiteral("QUANTITYS")});
    book->SetShortFormats(book->BuyShortFormat(), book->SellShortFormat());
    const int bid = m->ColumnOfField(QStringLiteral("QUANTITYB"));
    const int offer = m->ColumnOfField(QStringLiteral("QUANTITYS"));
    ASSERT_GE(bid, 0);
    ASSERT_GE(offer, 0);
    // Only the start of the header is compared, so the caption after the prefix may vary. For the
    // swap, the bid column must begin with "(S/B) ".
    EXPECT_TRUE(m->headerData(bid, Qt::Horizontal).toString().startsWith(QLatin1String(c.buyPrefix)))
        << m->headerData(bid, Qt::Horizontal).toString().toStdString();
    EXPECT_TRUE(m->headerData(offer, Qt::Horizontal).toString().startsWith(QLatin1String(c.sellPrefix)))
        << m->headerData(offer, Qt::Horizontal).toString().toStdString();
  }
}
