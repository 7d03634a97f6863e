/*
 * Drives one order book scenario from library load to a turbo click, each step building on the
 * state the last one left. The package is loaded and started through its exported entry point, a
 * user logs in, and a focused securities row supplies the security for the book. The strip is then
 * checked against the book's own quotes, first on the market as loaded and then on two levels
 * written straight into its table. ASSERT guards what later steps dereference or rely on, while
 * EXPECT lets the run go on.
 */
#include "cuBrowseOrderbookCXFrame.h"
#include "cuSetupOrderbookCXFrame.h"
#include "cuTurboOrderFrame.h"
#include "krBaseMainForm.h"
#include "krConsts.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krFormLoader.h"
#include "krLoginDialog.h"
#include "krScreenshot.h"
#include "krTestPackage.h"
#include "krTestPaths.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLibrary>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using VexalInitializeFn = bool (*)(quintptr, const char*, const char*, const char*, const char*);

}  // namespace

// Guards the order book as the user opens it: from a securities row by the
// book's action, the currency book with its strip on that row's security.
TEST(OrderbookGui, OpensFromASecuritiesRowWithItsStrip)
{
  QTemporaryDir settings;
  // Both variables are set before the library is loaded and started, so they are in place whenever
  // it reads them.
  qputenv("KR_SETTINGS_DIR", settings.path().toUtf8());
  qputenv("KR_DEMO_MARKET", krtest::DemoMarketPath().toUtf8());
  QLibrary lib(krtest::PathText("krCurrency"));
  ASSERT_TRUE(lib.load()) << lib.errorString().toStdString();
  // The resolved symbol carries no type, so the alias must match the exported function's signature
  // by hand; the compiler cannot check it.
  auto init = reinterpret_cast<VexalInitializeFn>(lib.resolve("VexalInitialize"));
  ASSERT_NE(init, nullptr);
  ASSERT_TRUE(init(0, "Vexal Trade Currency", "IFC_TradeXX", "", ""));
  TfmBaseMain* main = TfmBaseMain::MainForm();
  ASSERT_NE(main, nullptr);
  main->SetOptions(main->Options() & ~moDefaultSheet);  // the first session's default layout is not this test's

  ASSERT_TRUE(TTestPackage::LoginOn(main, QStringLiteral("ALPHA_TR1")));

  TKelContextAction* secs = main->FindAction(QStringLiteral("Secs"));
  ASSERT_NE(secs, nullptr);
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return secs->IsAvailable(); }, 5000));
  ASSERT_TRUE(secs->ExecuteAction());
  ASSERT_TRUE(TTestPackage::WaitFor(
      [&] { return TTestPackage::ActiveBrowse(main) && TTestPackage::ActiveBrowse(main)->View(); }));
  TfrBaseBrowse* secsBrowse = TTestPackage::ActiveBrowse(main);
  TKelTable* t = secsBrowse->Table();
  ASSERT_NE(t, nullptr);
  const TKelRecord row = t->FindKey({QStringLiteral("XOMB"), QStringLiteral("USD000UTSTOM")});
  ASSERT_TRUE(row.IsValid());
  // The focus has to be set before the book's action runs on this browser, since the security
  // checked below comes from that row.
  ASSERT_TRUE(secsBrowse->SetFocusedHandle(row.Handle()));

  TKelContextAction* book = main->FindAction(QStringLiteral("Orderbook"));
  ASSERT_NE(book, nullptr);
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return book->IsAvailable(); }, 5000));
  ASSERT_TRUE(book->ExecuteAction(secsBrowse));
  // The securities browser is still active at first, so waiting for just any active browser would
  // end at once; the source name tells the two apart.
  ASSERT_TRUE(TTestPackage::WaitFor([&] {
    return TTestPackage::ActiveBrowse(main) &&
           TTestPackage::ActiveBrowse(main)->Source() == QStringLiteral("Orderbook");
  }));
  auto* orderbook = qobject_cast<TfrBrowseOrderbookCX*>(TTestPackage::ActiveBrowse(main));
  ASSERT_NE(orderbook, nullptr);
  EXPECT_EQ(orderbook->Security().AsString(QStringLiteral("SECCODE")), QStringLiteral("USD000UTSTOM"));
  TfrTurboOrder* strip = orderbook->TurboOrder();
  ASSERT_NE(strip, nullptr);
  EXPECT_TRUE(strip->isVisibleTo(orderbook));
  // A trader may switch turbo on; a side may be clicked only where its walk took a level.
  EXPECT_TRUE(strip->TurboBox()->isEnabled());
  strip->VolumeEdit()->setText(QStringLiteral("10"));
  EXPECT_EQ(strip->OrderQty(), 10);
  // A buy consumes sell quotes, hence 'S'. The expected value comes from the same walk, as the
  // demo market decides whether 10 can be filled.
  EXPECT_EQ(strip->BuySide().Valid, WalkQuotes(orderbook->Quotes(), 'S', 10).Valid);
  EXPECT_EQ(strip->BuySide().Button->isEnabled(), strip->BuySide().Valid);
  orderbook->parentWidget()->resize(420, 360);
  QApplication::processEvents();
  const QString png = SaveScreenshot(orderbook->parentWidget(), QStringLiteral("orderbook-dialog-mode"));
  EXPECT_FALSE(png.isEmpty());

  // A turbo click without a default account: the message, then the order
  // dialog filled with the walked order; nothing is sent.
  TScriptedDialogService prompts;
  SetDialogService(&prompts);
  TKelTable* levels = orderbook->Table();
  ASSERT_NE(levels, nullptr);
  // Taken before the rows are applied, so that the wait below ends only on a later rebuild of the
  // quotes.
  const int built = orderbook->QuotesBuilt();
  levels->ApplyRow({QStringLiteral("XOMB"), QStringLiteral("USD000UTSTOM"), QStringLiteral("S"), 90.10, qint64(4)});
  levels->ApplyRow({QStringLiteral("XOMB"), QStringLiteral("USD000UTSTOM"), QStringLiteral("S"), 90.20, qint64(50)});
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return orderbook->QuotesBuilt() > built; }));
  ASSERT_TRUE(strip->BuySide().Valid);
  // Buying 10 takes 4 at 90.10 and the other 6 at 90.20. The strip's price is that of the last
  // level reached, not the average of 90.16.
  EXPECT_NEAR(strip->BuySide().Price, 90.20, 1e-9);
  EXPECT_TRUE(strip->BuySide().Button->isEnabled());
  TKelTable* orders = main->GetMainStore()->FindTable(QStringLiteral("ORDERS"));
  ASSERT_NE(orders, nullptr);
  const int before = orders->RecordCount();
  const int dialogsBefore = int(main->findChildren<QDialog*>().size());
  strip->SetTurboMode(true);
  strip->BuySide().Button->click();
  ASSERT_EQ(prompts.Prompts().size(), 1);
  EXPECT_EQ(prompts.Prompts()[0].Text,
            QStringLiteral("No default account specified. Use \"Data Sets\" dialog to configure default account."));
  EXPECT_GT(int(main->findChildren<QDialog*>().size()), dialogsBefore);
  // Queued events run before the count, so an order row they add would be noticed.
  QApplication::processEvents();
  EXPECT_EQ(orders->RecordCount(), before);
  const QString turbo = SaveScreenshot(main, QStringLiteral("orderbook-turbo-no-account"));
  EXPECT_FALSE(turbo.isEmpty());
  strip->SetTurboMode(false);
  // The scripted service is a local object, so it is detached before it goes out of scope.
  SetDialogService(nullptr);
  delete main;
}
