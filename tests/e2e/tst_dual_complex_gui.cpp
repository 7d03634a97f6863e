// The buy/sell pair dialogs and the complex negotiated-deal dialogs opened
// through their actions on the real main window, with a screenshot of each.

#include "cuSettings.h"
#include "krActions.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krBaseTransaction.h"
#include "krDialogService.h"
#include "krScreenshot.h"
#include "krTestPackage.h"
#include "krTestPrint.h"
#include "krTestPrompts.h"
#include "qwData.h"

#include <QApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class DualComplexGui : public ::testing::Test
{
protected:
  void SetUp() override
  {
    SetDialogService(&fPrompts);
    fApp = std::make_unique<TTestPackage>();
    ASSERT_TRUE(fApp->Started());
    ASSERT_TRUE(fApp->Login(QStringLiteral("ALPHA_MGR")));
  }
  void TearDown() override
  {
    fApp.reset();
    SetDialogService(nullptr);
  }
  TfmBaseMain* Main() { return fApp->Main(); }
  // The securities window with the row of board and code focused.
  bool FocusSecurity(const QString& board, const QString& code)
  {
    TfrBaseBrowse* b = fApp->Open(QStringLiteral("Secs"));
    if (!b)
      return false;
    fApp->Settle();
    TTestPackage::WaitFor([&] { return b->View() && b->View()->Count() > 0; }, 10000);
    for (int i = 0; b->View() && i < b->View()->Count(); ++i) {
      const TKelRecord r = b->View()->Record(i);
      if (r.AsString(QStringLiteral("SECBOARD")) == board && r.AsString(QStringLiteral("SECCODE")) == code)
        return b->SetFocusedHandle(r.Handle());
    }
    return false;
  }
  // Runs the action; answers the dialog it opened (photographed, then closed) by class name.
  QString Run(const QString& action, const QString& shot, QString* boxes = nullptr)
  {
    TIdleService::Instance().Tick();
    TKelContextAction* a = Main()->FindAction(action);
    EXPECT_NE(a, nullptr) << action.toStdString();
    if (!a)
      return QString();
    EXPECT_TRUE(a->isVisible() && a->isEnabled()) << action.toStdString() << " is not available";
    const QList<TdlgBaseTransaction*> before = TdlgBaseTransaction::OpenDialogs();
    a->ExecuteAction(nullptr);
    fApp->Settle();
    TdlgBaseTransaction* opened = nullptr;
    TTestPackage::WaitFor(
        [&] {
          for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
            if (!before.contains(d) && d->isVisible())
              opened = d;
          return opened != nullptr;
        },
        5000);
    if (!opened)
      return QString();
    fApp->Settle(3000);
    TIdleService::Instance().Tick();
    const QString file = SaveScreenshot(opened, shot);
    EXPECT_FALSE(file.isEmpty());
    EXPECT_TRUE(QFileInfo(file).size() > 0);
    if (boxes)
      for (QGroupBox* g : opened->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly))
        *boxes += g->title().trimmed() + QLatin1Char('|');
    const QString cls = QString::fromLatin1(opened->metaObject()->className());
    opened->close();
    QApplication::processEvents();
    EXPECT_EQ(Main()->ExceptionLog().join(QLatin1Char('\n')), "");
    return cls;
  }

  TDecliningPrompts fPrompts;
  std::unique_ptr<TTestPackage> fApp;
};

}  // namespace

// Guards: with the pair dialogs chosen in the profile, the order and deal
// actions open the pair of their instrument (the swap pair naming both legs),
// and the complex-deal actions open their dialogs.
TEST_F(DualComplexGui, EachDialogOpensByItsAction)
{
  Settings()->GetProfile()->SetDualOrderDialogs(true);
  struct TCase
  {
    const char* board;
    const char* code;
    const char* action;
    const char* cls;
    const char* boxes;  // titles of the dialog's side boxes (pairs only)
  };
  const TCase cases[] = {
      {"CETS", "USD000UTSTOM", "OrderFromMenu", "TdlgDualOrder", "Buy|Sell|"},
      {"CETS", "USD000TODTOM", "OrderSwapMenu", "TdlgDualOrderSwap", "Sell/Buy|Buy/Sell|"},
      {"CNGD", "USD000UTSTOM", "NegdealFromMenu", "TdlgDualNegdeal", "Buy|Sell|"},
      {"CNGD", "USD000TODTOM", "NegdealSwapMenu", "TdlgDualNegdealSwap", "Sell/Buy|Buy/Sell|"},
      {"CNGD", "USD000UTSTOM", "NegdealComplex", "TdlgTransNegdealComplex", nullptr},
      {"CNGD", "USD000UTSTOM", "NegdealComplexCP", "TdlgTransNegdealComplexCP", nullptr},
      {"CNGD", "USD000TODTOM", "NegdealSwapComplex", "TdlgTransNegdealSwapComplex", nullptr},
      {"CNGD", "USD000TODTOM", "NegdealSwapComplexCP", "TdlgTransNegdealSwapComplexCP", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.action);
    ASSERT_TRUE(FocusSecurity(QLatin1String(c.board), QLatin1String(c.code)));
    QString boxes;
    EXPECT_EQ(Run(QLatin1String(c.action), QStringLiteral("gui-") + QLatin1String(c.cls), &boxes), c.cls);
    if (c.boxes) {
      EXPECT_EQ(boxes, c.boxes);
    }
  }
  Settings()->GetProfile()->SetDualOrderDialogs(false);
  EXPECT_EQ(fPrompts.Errors.join(QLatin1Char('\n')), "");
}
