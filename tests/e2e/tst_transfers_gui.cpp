// The transfer, risk-transfer, withdrawal-by-condition, price-limit and
// information dialogs opened through their actions on the real main window,
// as the users who have those actions, with a screenshot of each.

#include "krActions.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krBaseTransaction.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krScreenshot.h"
#include "krTestMarketVariant.h"
#include "krTestPackage.h"
#include "krTestPrint.h"
#include "krTestPrompts.h"
#include "qwData.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

struct TOpened
{
  QString ClassName;
  QString Shot;
  QString Text;  // of the dialog's first read-only edit or memo with text
};

class TransfersGui : public ::testing::Test
{
protected:
  void SetUp() override
  {
    SetDialogService(&fPrompts);
    fMarket = DemoVariant(fDir, TDemoVariant{});
    ASSERT_FALSE(fMarket.isEmpty());
  }
  void TearDown() override
  {
    fApp.reset();
    SetDialogService(nullptr);
  }
  void Start(const QString& user)
  {
    fApp = std::make_unique<TTestPackage>(QString(), fMarket);
    ASSERT_TRUE(fApp->Started());
    ASSERT_TRUE(fApp->Login(user));
  }
  TfmBaseMain* Main() { return fApp->Main(); }
  TKelContextAction* Action(const QString& name)
  {
    TIdleService::Instance().Tick();
    return Main()->FindAction(name);
  }
  // A browse window of the action, its first row of the column's value focused.
  TfrBaseBrowse* Browse(const QString& action, const QString& column = QString(), const QString& value = QString())
  {
    TfrBaseBrowse* b = fApp->Open(action);
    if (!b)
      return nullptr;
    fApp->Settle();
    TTestPackage::WaitFor([&] { return b->View() && b->View()->Count() > 0; }, 10000);
    for (int i = 0; b->View() && i < b->View()->Count(); ++i)
      if (column.isEmpty() || b->View()->Record(i).AsString(column) == value) {
        b->SetFocusedHandle(b->View()->Record(i).Handle());
        break;
      }
    return b;
  }
  // Runs the action; a modal dialog it shows is photographed and closed from
  // its own loop, a non-modal one after the action returned.
  TOpened Run(const QString& action, const QString& shot)
  {
    TOpened out;
    TKelContextAction* a = Action(action);
    EXPECT_NE(a, nullptr) << action.toStdString();
    if (!a)
      return out;
    EXPECT_TRUE(a->isVisible() && a->isEnabled()) << action.toStdString() << " is not available";
    auto grab = [&](QDialog* d) {
      out.ClassName = QString::fromLatin1(d->metaObject()->className());
      out.Shot = SaveScreenshot(d, shot);
      for (auto* m : d->findChildren<QPlainTextEdit*>())
        if (out.Text.isEmpty())
          out.Text = m->toPlainText();
      for (auto* e : d->findChildren<QLineEdit*>())
        if (out.Text.isEmpty() && e->isReadOnly() && !e->text().isEmpty())
          out.Text = e->text();
    };
    QTimer closer;
    closer.setInterval(50);
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        // The limits come by a query of their own: wait for the answer a moment.
        fApp->Settle(3000);
        grab(d);
        d->reject();
      }
    });
    closer.start();
    const QList<TdlgBaseTransaction*> before = TdlgBaseTransaction::OpenDialogs();
    a->ExecuteAction(nullptr);
    // Some dialogs open when a load the action started comes back.
    fApp->Settle();
    auto opened = [&] {
      for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
        if (!before.contains(d) && d->isVisible())
          return true;
      return !out.ClassName.isEmpty();
    };
    TTestPackage::WaitFor(opened, 5000);
    closer.stop();
    for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
      if (!before.contains(d) && d->isVisible()) {
        grab(d);
        d->close();
      }
    EXPECT_EQ(Main()->ExceptionLog().join(QLatin1Char('\n')), "");
    return out;
  }

  TDecliningPrompts fPrompts;
  QTemporaryDir fDir;
  QString fMarket;
  std::unique_ptr<TTestPackage> fApp;
};

}  // namespace

// Guards: a firm manager opens the transfer, transfer-to-member,
// withdraw-by-condition, price-limit and transfer-information dialogs from
// their actions, each on the row it needs.
TEST_F(TransfersGui, FirmManagerOpensEachDialogByItsAction)
{
  Start(QStringLiteral("ALPHA_MGR"));
  // A transfer of the firm's own, so that its information has a row.
  TKelParams p;
  for (const auto& [k, v] : std::initializer_list<std::pair<const char*, QVariant>>{{"SECBOARD", "CETS"},
                                                                                    {"SECCODE", "USD000UTSTOM"},
                                                                                    {"BUYSELL", "S"},
                                                                                    {"VALUE", 125.0},
                                                                                    {"ACCOUNT", "MB0001TA1"},
                                                                                    {"CPACCOUNT", "MB0001TA2"}})
    p.Put(QLatin1String(k), v);
  ASSERT_TRUE(Main()->DovrManager()->Client()->ExecuteAndWait(QStringLiteral("COMPLEX_TRANSFER"), p)->Success());

  ASSERT_NE(Browse(QStringLiteral("Secs"), QStringLiteral("SECBOARD"), QStringLiteral("CETS")), nullptr);
  const TOpened transfer = Run(QStringLiteral("Transfer"), QStringLiteral("gui-transfer"));
  EXPECT_EQ(transfer.ClassName, QStringLiteral("TdlgTransTransfer"));
  const TOpened member = Run(QStringLiteral("TransferComplex"), QStringLiteral("gui-transfer-to-member"));
  EXPECT_EQ(member.ClassName, QStringLiteral("TdlgTransTransferComplex"));
  const TOpened limits = Run(QStringLiteral("PriceLimits"), QStringLiteral("gui-price-limits"));
  EXPECT_EQ(limits.ClassName, QStringLiteral("TdlgPriceLimit"));

  ASSERT_NE(Browse(QStringLiteral("Orders")), nullptr);
  const TOpened wd = Run(QStringLiteral("WdOrdersCondition"), QStringLiteral("gui-wd-orders"));
  EXPECT_EQ(wd.ClassName, QStringLiteral("TdlgTransWdOrders"));

  // The demo's waiting transfer comes first: the information is the matched one's.
  ASSERT_NE(Browse(QStringLiteral("TransferOrders"), QStringLiteral("STATUS"), QStringLiteral("M")), nullptr);
  const TOpened info = Run(QStringLiteral("TransferInfo"), QStringLiteral("gui-transfer-info"));
  EXPECT_EQ(info.ClassName, QStringLiteral("TdlgTransferInfo"));
  EXPECT_TRUE(info.Text.startsWith(QStringLiteral("125.00 USD from MB0001TA1 to MB0001TA2")))
      << info.Text.toStdString();
  EXPECT_EQ(fPrompts.Errors.join(QLatin1Char('\n')), "");
}

// Guards: a trader with the risk-transfer right opens its dialog from the
// action; an exchange administrator gets the order information of a trade.
TEST_F(TransfersGui, RiskTransferAndOrderInformationByTheirActions)
{
  Start(QStringLiteral("TREAS_TR"));
  const TOpened risk = Run(QStringLiteral("RiskTransfer"), QStringLiteral("gui-risk-transfer"));
  EXPECT_EQ(risk.ClassName, QStringLiteral("TdlgTransRiskTransfer"));
  fApp.reset();

  Start(QStringLiteral("ADMIN"));
  ASSERT_NE(Browse(QStringLiteral("Trades"), QStringLiteral("TRADETYPE"), QStringLiteral("T")), nullptr);
  const TOpened info = Run(QStringLiteral("TradeInfo"), QStringLiteral("gui-order-info"));
  EXPECT_EQ(info.ClassName, QStringLiteral("TdlgOrderInfo"));
  EXPECT_EQ(fPrompts.Errors.join(QLatin1Char('\n')), "");
}
