/*
 * Drives a currency order through the real GUI, from a securities row to a new record in the
 * orders table. One logged-in package and one scripted dialog service are shared by the whole
 * suite through static pointers, so what a test changes in them stays for the next one. Open
 * transaction dialogs are the exception: they are closed after each test. The free helpers find a
 * visible dialog by its class, close dialogs and turn a board and code into a grid row handle.
 */
#include "cuOrderDialog.h"
#include "cuOrderSwapDialog.h"
#include "cuTransElemFrames.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krBaseTransaction.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krScreenshot.h"
#include "krTestPackage.h"
#include "krTransElemAccount.h"
#include "krTransElemOrder.h"
#include "krTransElemSec.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The dialog of a class that the main window has open (null when none).
template <class T> T* OpenDialog()
{
  // qobject_cast also accepts subclasses of T, so the class names are compared too: a visible
  // dialog of a class derived from T does not count as a T.
  for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
    if (auto* t = qobject_cast<T*>(d); t && t->isVisible() && QString::fromLatin1(t->metaObject()->className()) ==
                                                                   QString::fromLatin1(T::staticMetaObject.className()))
      return t;
  return nullptr;
}

void CloseDialogs()
{
  for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
    d->close();
  QApplication::processEvents();
}

TKelRowHandle SecurityRow(TfrBaseBrowse* secs, const QString& board, const QString& code)
{
  TKelTable* t = secs->Table();
  const TKelRecord r = t->FindKey({board, code});
  // A security that is not in the table gives a default-constructed handle.
  return r.IsValid() ? r.Handle() : TKelRowHandle();
}

struct TOrderGui : ::testing::Test
{
  static inline TTestPackage* fPackage = nullptr;
  static inline TScriptedDialogService* fPrompts = nullptr;
  static void SetUpTestSuite()
  {
    fPrompts = new TScriptedDialogService;
    // Installed before the package is created, so the scripted service is already in place during
    // start and login.
    SetDialogService(fPrompts);
    fPackage = new TTestPackage();
    ASSERT_TRUE(fPackage->Started());
    ASSERT_TRUE(fPackage->Login(QStringLiteral("ALPHA_TR1")));
  }
  static void TearDownTestSuite()
  {
    // Dialogs go first, while the package still exists; the service is unregistered before it is
    // deleted, so no dangling pointer stays registered.
    CloseDialogs();
    delete fPackage;
    fPackage = nullptr;
    SetDialogService(nullptr);
    delete fPrompts;
  }
  void TearDown() override { CloseDialogs(); }
  TfmBaseMain* Main() const { return fPackage->Main(); }
  TfrBaseBrowse* Securities()
  {
    TfrBaseBrowse* b = fPackage->Open(QStringLiteral("Secs"));
    return b;
  }
};

// Guards the whole road of an order: F2 on a securities row opens the order
// dialog filled from the row, OK sends it and the orders view shows it.
TEST_F(TOrderGui, F2OnSecurityRowOpensFilledDialogAndOrderReachesOrdersView)
{
  TfrBaseBrowse* ordersView = fPackage->Open(QStringLiteral("Orders"));
  ASSERT_NE(ordersView, nullptr);
  TfrBaseBrowse* secs = Securities();
  ASSERT_NE(secs, nullptr);
  ASSERT_TRUE(secs->SetFocusedHandle(SecurityRow(secs, QStringLiteral("XOMB"), QStringLiteral("USD000UTSTOM"))));
  Main()->activateWindow();
  QTest::qWaitForWindowActive(Main());
  secs->Grid()->setFocus();
  QTest::keyClick(secs->Grid(), Qt::Key_F2);
  ASSERT_TRUE(TTestPackage::WaitFor([] { return OpenDialog<TdlgTransOrder>() != nullptr; }, 10000));
  TdlgTransOrder* dlg = OpenDialog<TdlgTransOrder>();
  fPackage->Settle();
  EXPECT_EQ(dlg->OrderFrames().frmSec->Board().toStdString(), "XOMB");
  EXPECT_EQ(dlg->OrderFrames().frmSec->SecCode().toStdString(), "USD000UTSTOM");
  dlg->OrderFrames().frmTrdAcc->lcTrdAcc()->SetKeyValue(QStringLiteral("MB0001TA1"));
  dlg->OrderFrames().frmQty->SetValue(3);
  dlg->OrderFrames().frmPrice->SetValue(91.25);
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return dlg->OkButton()->isEnabled(); }, 10000));
  SaveScreenshot(dlg, QStringLiteral("order-dialog"));
  // Counted just before sending, so the check is relative: with 5 orders already there, exactly 6
  // must follow.
  const int before = Main()->GetMainStore()->FindTable(QStringLiteral("ORDERS"))->RecordCount();
  // The Yes is queued before the click, because a prompt raised inside click() would need its
  // answer before control returns here.
  fPrompts->Answer(mrYes);
  dlg->OkButton()->click();
  fPackage->Settle();
  TKelTable* orders = Main()->GetMainStore()->FindTable(QStringLiteral("ORDERS"));
  EXPECT_EQ(orders->RecordCount(), before + 1);
}

}  // namespace
