// The main window as each kind of user meets it on the demo market: order
// entry from every window, the windows of the last user, menus, texts.

#include "cuOrderDialog.h"
#include "cuTransElemCalcProvisionFrame.h"
#include "cuTransElemCommissionFrame.h"
#include "cuTransElemPriceCFrame.h"
#include "cuTransElemQtyCFrame.h"
#include "cuTransElemSecCFrame.h"
#include "krActions.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krBaseTransaction.h"
#include "krDialogService.h"
#include "krLoginDialog.h"
#include "krScreenshot.h"
#include "krTestInput.h"
#include "krTestPackage.h"
#include "krTestPrint.h"
#include "krTestPrompts.h"
#include "krTransElemAccount.h"
#include "krTransElemOrder.h"
#include "krTranslateConst.h"
#include "krUTLCalculator.h"
#include "krUTLOrderHandler.h"
#include "qwGrid.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Transaction dialogs shown now, by class name.
QStringList ShownDialogs()
{
  QStringList out;
  for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
    if (d->isVisible())
      out << QString::fromLatin1(d->metaObject()->className());
  return out;
}

void CloseDialogs()
{
  for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
    d->close();
  QApplication::processEvents();
}

}  // namespace

// Guards against F2 killing the terminal outside the securities windows, and
// against the toolbar's Enter and F2 disagreeing on whether an order may be
// entered from the active window.
TEST(ShellUser, OrderEntryFromEveryWindowAgreesWithTheToolbar)
{
  TTestPackage app;
  ASSERT_TRUE(app.Started());
  TfmBaseMain* main = app.Main();
  ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_TR1")));
  TKelContextAction* menu = main->FindAction(QStringLiteral("OrderFromMenu"));
  TKelContextAction* toolbar = main->FindAction(QStringLiteral("OrderFromToolbar"));
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(toolbar, nullptr);
  for (const char* view : {"Orders", "Trades", "Secs", "Orderbook", "Positions"}) {
    SCOPED_TRACE(view);
    TfrBaseBrowse* browse = app.Open(QLatin1String(view));
    if (!browse)
      continue;  // not offered to the trader
    main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(browse->parentWidget()));
    TIdleService::Instance().Tick();
    EXPECT_EQ(menu->isEnabled(), toolbar->isEnabled());
    if (!menu->isEnabled())
      continue;
    menu->trigger();  // F2
    TTestPackage::WaitFor([] { return !ShownDialogs().isEmpty(); }, 5000);
    EXPECT_EQ(ShownDialogs().join(QLatin1Char(',')), "TdlgTransOrder");
    CloseDialogs();
  }
}

// Guards against the windows of the last user staying open (and refilling with the next user's rows, then saved as
// that user's): a Disconnect closes every window once the layout is saved, whatever the next user may open.
TEST(ShellUser, UserChangeClosesThePreviousUsersWindows)
{
  const struct
  {
    const char* first;
    const char* views;
  } cases[] = {
      {"CLEARADMIN", "PosByLimits,PosByAssets,Schedule,Secs"},
      {"ADMIN", "PosByLimits,PosByAssets,Schedule,Secs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    TTestPackage app;
    ASSERT_TRUE(app.Started());
    TfmBaseMain* main = app.Main();
    ASSERT_TRUE(app.Login(QLatin1String(c.first)));
    QList<QPointer<TfrBaseBrowse>> open;
    for (const QString& v : QString::fromLatin1(c.views).split(QLatin1Char(','))) {
      TKelContextAction* a = main->FindAction(v);
      ASSERT_NE(a, nullptr) << v.toStdString();
      if (!a->IsAvailable())
        continue;
      open << app.Open(a);
      ASSERT_NE(open.last(), nullptr) << v.toStdString();
    }
    ASSERT_FALSE(open.isEmpty());
    ASSERT_TRUE(app.Logout());
    EXPECT_TRUE(std::all_of(open.begin(), open.end(), [](const auto& b) { return b.isNull(); }))
        << "a window outlived its session";
    ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_TR1")));
    EXPECT_EQ(main->MdiArea()->subWindowList().size(), 0) << "the trader got the last user's windows";
    EXPECT_EQ(main->ExceptionLog().join(QLatin1Char('\n')), "");
  }
}

namespace {

// The row of a window whose columns hold the values; -1 when none.
int RowWith(TfrBaseBrowse* b, const QStringList& fields, const QStringList& values)
{
  TKelGridModel* m = b->Model();
  for (int r = 0; r < m->rowCount(); ++r) {
    const TKelRecord row = m->RecordAt(r);
    bool all = row.IsValid();
    for (int i = 0; all && i < fields.size(); ++i)
      all = row.AsString(fields[i]) == values[i];
    if (all)
      return r;
  }
  return -1;
}

// An order dialog on a security of the trader's board, with account, quantity and price filled; null when it never
// became ready.
TdlgTransOrder* OpenFilledOrder(TTestPackage& app)
{
  TKelParams p;
  p.Put(QStringLiteral("SECBOARD"), QStringLiteral("CETS"));
  p.Put(QStringLiteral("SECCODE"), QStringLiteral("USD000UTSTOM"));
  p.Put(QStringLiteral("BUYSELL"), QStringLiteral("B"));
  app.Main()->ShowDialog(QStringLiteral("TdlgTransOrder"), p, dmNew);
  TdlgTransOrder* dlg = nullptr;
  TTestPackage::WaitFor(
      [&] {
        for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
          if (auto* o = qobject_cast<TdlgTransOrder*>(d); o && o->isVisible())
            dlg = o;
        return dlg != nullptr;
      },
      10000);
  if (!dlg)
    return nullptr;
  app.Settle();
  dlg->OrderFrames().frmTrdAcc->lcTrdAcc()->SetKeyValue(QStringLiteral("MB0001TA1"));
  dlg->OrderFrames().frmQty->SetValue(3);
  dlg->OrderFrames().frmPrice->SetValue(91.25);
  return TTestPackage::WaitFor([&] { return dlg->OkButton()->isEnabled(); }, 10000) ? dlg : nullptr;
}

}  // namespace

// Guards against confirmations that show their text key ("ConfirmWdOrder")
// and list raw parameter names and codes (BUYSELL: B) instead of captions and
// value texts.
TEST(ShellUser, ConfirmationsShowTextsNotKeys)
{
  TScriptedDialogService prompts;
  SetDialogService(&prompts);
  struct TRestore
  {
    ~TRestore() { SetDialogService(nullptr); }
  } restore;
  TTestPackage app;
  ASSERT_TRUE(app.Started());
  TfmBaseMain* main = app.Main();
  ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_TR1")));

  const struct
  {
    const char *view, *action, *text;
  } cases[] = {
      {"Orders", "WdOrders", "withdraw order #"},
      {"Secs", "WdOrders", "withdraw orders by security"},
      {"Orders", "WdOrdersOwn", "withdraw all own orders"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.view) + " " + c.action);
    TfrBaseBrowse* b = app.Open(QLatin1String(c.view));
    ASSERT_NE(b, nullptr);
    main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(b->parentWidget()));
    const int row = QLatin1String(c.view) == QLatin1String("Orders")
                        ? RowWith(b, {QStringLiteral("STATUS")}, {QStringLiteral("O")})
                        : RowWith(b, {QStringLiteral("SECBOARD")}, {QStringLiteral("CETS")});
    ASSERT_GE(row, 0);
    b->Grid()->setCurrentIndex(b->Model()->index(row, 0));
    TIdleService::Instance().Tick();
    prompts.Clear();
    prompts.Answer(mrNo);
    TKelContextAction* a = main->FindAction(QLatin1String(c.action));
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->isEnabled());
    a->ExecuteAction(b);
    ASSERT_EQ(prompts.Prompts().size(), 1);
    const QString text = prompts.Prompts()[0].Text;
    EXPECT_TRUE(text.contains(QLatin1String(c.text))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("Confirm"))) << text.toStdString();
  }

  // The order's confirmation: captions and value texts of the parameters.
  TdlgTransOrder* dlg = OpenFilledOrder(app);
  ASSERT_NE(dlg, nullptr);
  prompts.Clear();
  prompts.Answer(mrNo);
  dlg->OkButton()->click();
  ASSERT_EQ(prompts.Prompts().size(), 1);
  const QString detail = prompts.Prompts()[0].Detail;
  for (const char* raw : {"BUYSELL:", "MKTLIMIT:", "SECBOARD:", "QUANTITY:", ": B\n", ": L\n"})
    EXPECT_FALSE((detail + QLatin1Char('\n')).contains(QLatin1String(raw))) << raw << " in\n" << detail.toStdString();
  EXPECT_TRUE(detail.contains(QLatin1String("Buy"))) << detail.toStdString();
  dlg->close();
}

// Guards against confirmations that show raw codes after a user change (what decodes them went with the first
// session): every session's order confirmation reads as the first one's.
TEST(ShellUser, ConfirmationsDecodeTheirValuesInEverySession)
{
  TScriptedDialogService prompts;
  SetDialogService(&prompts);
  struct TRestore
  {
    ~TRestore() { SetDialogService(nullptr); }
  } restore;
  TTestPackage app;
  ASSERT_TRUE(app.Started());
  QStringList details;
  for (const char* user : {"ALPHA_TR1", "ALPHA_TR2", "ALPHA_TR1"}) {
    SCOPED_TRACE(user);
    ASSERT_TRUE(app.Login(QLatin1String(user)));
    TdlgTransOrder* dlg = OpenFilledOrder(app);
    ASSERT_NE(dlg, nullptr);
    prompts.Clear();
    prompts.Answer(mrNo);
    dlg->OkButton()->click();
    ASSERT_EQ(prompts.Prompts().size(), 1);
    const QString detail = prompts.Prompts()[0].Detail;
    for (const char* raw : {": B\n", ": L\n", ": CETS\n", ": MB0001\n"})
      EXPECT_FALSE((detail + QLatin1Char('\n')).contains(QLatin1String(raw))) << raw << " in\n" << detail.toStdString();
    details << detail;
    dlg->close();
    QApplication::processEvents();
    ASSERT_TRUE(app.Logout());
  }
  EXPECT_EQ(details.first(), details.last());
}

namespace {

// A trader's order dialog, filled and ready for OK.
class TraderOrderDialog : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(app.Started());
    ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_TR1")));
    dlg = OpenFilledOrder(app);
    ASSERT_NE(dlg, nullptr);
  }
  void TearDown() override
  {
    if (dlg)
      dlg->close();
  }
  TTestPackage app;
  QPointer<TdlgTransOrder> dlg;
};

}  // namespace

// Guards the limit figures: they come once the account's positions are there (never "calculating..." for ever),
// they are the risk calculator's own for the order as it stands, a negative one is maroon, and a change of the
// quantity or the price clears them.
TEST_F(TraderOrderDialog, ComputesTheLimitFigures)
{
  TfrmTransElemCommission* c = dlg->OrderFrames().frmCommission;
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->CalcCommission()->isEnabled());
  IRMOrderCalculator* calc = dlg->Delegated<IRMOrderCalculator>();
  for (const auto& f : dlg->Frames())
    if (!calc)
      calc = dynamic_cast<IRMOrderCalculator*>(f.data());
  ASSERT_NE(calc, nullptr);
  const QString calculating = TranslateConst(QStringLiteral("CalcLoadingPrompt"));
  const QColor maroon(0x80, 0, 0);
  bool sawNegative = false;
  // A small order, then one far beyond the account's limit.
  for (const qlonglong qty : {3LL, 50000000LL}) {
    SCOPED_TRACE(qty);
    dlg->OrderFrames().frmQty->SetValue(qty);
    QApplication::processEvents();
    c->CalcCommission()->click();
    ASSERT_TRUE(TTestPackage::WaitFor(
        [&] {
          QApplication::processEvents();
          return c->lbLimitDelta()->text() != calculating && c->lbLimitAfter()->text() != calculating;
        },
        10000));
    std::unique_ptr<TRMOrder> order = calc->CreateOrder(false);
    ASSERT_NE(order, nullptr);
    double current = 0, planned = 0;
    bool affects = false;
    ASSERT_TRUE(calc->CalculateSingleLimit(*order, current, planned, affects));
    EXPECT_EQ(c->lbLimitDelta()->text(), MoneyToDisplayStr(current - planned, true, 2));
    if (!affects) {
      EXPECT_EQ(c->lbLimitAfter()->text(), MoneyToDisplayStr(planned, true, 2));
    }
    for (QLabel* label : {c->lbLimitDelta(), c->lbLimitAfter()}) {
      const bool negative = label->text().startsWith(QLatin1Char('-'));
      EXPECT_EQ(label->palette().color(QPalette::WindowText) == maroon, negative) << label->text().toStdString();
      sawNegative = sawNegative || negative;
    }
  }
  EXPECT_TRUE(sawNegative) << "no negative figure was shown";
  EXPECT_FALSE(SaveScreenshot(dlg, QStringLiteral("order-dialog-limit-figures")).isEmpty());
  // Changing the order clears the figures until they are asked for again.
  for (const bool price : {false, true}) {
    SCOPED_TRACE(price ? "price" : "quantity");
    c->CalcCommission()->click();
    TTestPackage::WaitFor([&] { return c->lbLimitDelta()->text() != calculating; }, 10000);
    ASSERT_NE(c->lbLimitDelta()->text(), QStringLiteral("-"));
    // Typed, as the user changes the order.
    if (price)
      Type(dlg->OrderFrames().frmPrice->Editor(), QStringLiteral("91.3"));
    else
      Type(dlg->OrderFrames().frmQty->Editor(), QStringLiteral("4"));
    QApplication::processEvents();
    TIdleService::Instance().Tick();
    EXPECT_EQ(c->lbLimitDelta()->text(), "-");
    EXPECT_EQ(c->lbLimitAfter()->text(), "-");
  }
}

// Guards against the maximum's appearance reflowing the order dialog and
// squeezing the typed quantity to a few digits.
TEST_F(TraderOrderDialog, MaxKeepsTheQuantityReadable)
{
  TfrmTransElemQtyC* qty = dlg->OrderFrames().frmQty;
  qty->Editor()->setText(QStringLiteral("123456789"));
  QApplication::processEvents();
  const int before = qty->Editor()->width();
  const QSize dialog = dlg->size();
  qty->CalcMaxQty()->click();
  TTestPackage::WaitFor([&] { return qty->MaxQty()->isVisible(); }, 10000);
  app.Settle();
  QApplication::processEvents();
  EXPECT_TRUE(qty->MaxQty()->isVisible());
  EXPECT_GE(qty->Editor()->width(), before);
  EXPECT_EQ(dlg->size(), dialog);
  const int needed = qty->Editor()->fontMetrics().horizontalAdvance(qty->Editor()->text());
  EXPECT_GE(qty->Editor()->contentsRect().width(), needed);
  EXPECT_FALSE(SaveScreenshot(dlg, QStringLiteral("order-dialog-max")).isEmpty());
}

// Guards against bad input turning OK grey with no word: each refusal is
// named at its field and goes once the input is corrected; an empty limit
// price is refused before the confirmation asks.
TEST_F(TraderOrderDialog, BadInputIsNamedAtItsField)
{
  TScriptedDialogService prompts;
  SetDialogService(&prompts);
  struct TRestore
  {
    ~TRestore() { SetDialogService(nullptr); }
  } restore;
  TfrmTransElemQtyC* qty = dlg->OrderFrames().frmQty;
  TfrmTransElemPriceC* price = dlg->OrderFrames().frmPrice;
  TfrmTransElemSecC* sec = dlg->OrderFrames().frmSec;
  auto idle = [] {
    TIdleService::Instance().Tick();
    QApplication::processEvents();
  };
  const struct
  {
    const char* name;
    TfrmTransElemEdit* frame;
    const char* typed;
    const char* says;
    const char* corrected;
  } cases[] = {
      {"lots letters", qty, "xyz", "Lots", "3"},
      {"lots negative", qty, "-3", "Lots", "3"},
      {"price letters", price, "abc", "Price", "91.25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Type(c.frame->Editor(), QLatin1String(c.typed));
    idle();
    EXPECT_FALSE(dlg->OkButton()->isEnabled());
    EXPECT_TRUE(c.frame->RefusalShown().contains(QLatin1String(c.says))) << c.frame->RefusalShown().toStdString();
    bool onScreen = false;
    for (const QLabel* line : dlg->findChildren<QLabel*>(QStringLiteral("lbRefusal")))
      onScreen |= line->isVisible() && line->text() == c.frame->RefusalShown();
    EXPECT_TRUE(onScreen) << "not on the screen";
    Type(c.frame->Editor(), QLatin1String(c.corrected));
    idle();
    EXPECT_EQ(c.frame->RefusalShown(), "");
    EXPECT_TRUE(dlg->OkButton()->isEnabled());
  }
  EXPECT_FALSE(SaveScreenshot(dlg, QStringLiteral("order-dialog-refusal")).isEmpty());

  {
    SCOPED_TRACE("empty limit price");
    Type(price->Editor(), QString());
    idle();
    prompts.Clear();
    prompts.Answer(mrNo);
    if (dlg->OkButton()->isEnabled())
      dlg->OkButton()->click();
    idle();
    EXPECT_EQ(prompts.Prompts().size(), 0) << "asked to confirm an order without its price";
    EXPECT_FALSE(price->RefusalShown().isEmpty());
    EXPECT_FALSE(dlg->OkButton()->isEnabled());
    Type(price->Editor(), QStringLiteral("91.25"));
    idle();
    EXPECT_EQ(price->RefusalShown(), "");
  }

  {
    SCOPED_TRACE("a board without the security");
    const QString code = sec->SecCode();
    ASSERT_FALSE(code.isEmpty());
    TKelTable* secs = dlg->Store()->FindTable(QStringLiteral("SECURITIES"));
    ASSERT_NE(secs, nullptr);
    QString other;
    TKelView* boards = sec->lcBoard()->ListSource();
    ASSERT_NE(boards, nullptr);
    for (int i = 0; i < boards->Count() && other.isEmpty(); ++i) {
      const QString b = boards->Record(i).AsString(QStringLiteral("BOARDID"));
      if (!secs->FindKey({b, code}).IsValid())
        other = b;
    }
    if (other.isEmpty())
      GTEST_SKIP() << "every board offered trades " << code.toStdString();
    const QString board = sec->Board();
    sec->lcBoard()->SetKeyValue(other);
    idle();
    EXPECT_FALSE(dlg->OkButton()->isEnabled());
    EXPECT_TRUE(sec->RefusalShown().contains(code)) << sec->RefusalShown().toStdString();
    sec->lcBoard()->SetKeyValue(board);
    if (sec->SecCode().isEmpty())
      sec->lcSec()->SetKeyValue(code);
    idle();
    EXPECT_EQ(sec->RefusalShown(), "");
    EXPECT_TRUE(dlg->OkButton()->isEnabled());
  }
}

// Guards against the deal dialog leaving the account empty where the order
// dialog prefills the trader's account.
TEST(ShellUser, DealDialogPrefillsTheAccountAsTheOrderDialogDoes)
{
  TTestPackage app;
  ASSERT_TRUE(app.Started());
  ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_TR1")));
  QStringList accounts;
  for (const auto& [cls, board] : {std::pair{"TdlgTransOrder", "CETS"}, std::pair{"TdlgTransNegdeal", "CNGD"}}) {
    SCOPED_TRACE(cls);
    const QString name = QLatin1String(cls);
    TKelParams p;
    p.Put(QStringLiteral("SECBOARD"), QLatin1String(board));
    p.Put(QStringLiteral("SECCODE"), QStringLiteral("USD000UTSTOM"));
    p.Put(QStringLiteral("BUYSELL"), QStringLiteral("B"));
    app.Main()->ShowDialog(name, p, dmNew);
    TdlgOrderEntry* dlg = nullptr;
    TTestPackage::WaitFor(
        [&] {
          for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
            if (auto* o = qobject_cast<TdlgOrderEntry*>(d);
                o && o->isVisible() && QLatin1String(o->metaObject()->className()) == name)
              dlg = o;
          return dlg != nullptr;
        },
        10000);
    ASSERT_NE(dlg, nullptr);
    TTestPackage::WaitFor([&] { return !dlg->OrderFrames().frmTrdAcc->Account().isEmpty(); }, 5000);
    accounts << dlg->OrderFrames().frmTrdAcc->Account();
    CloseDialogs();
  }
  ASSERT_EQ(accounts.size(), 2);
  EXPECT_FALSE(accounts[0].isEmpty());
  EXPECT_EQ(accounts[1], accounts[0]);
}

// Guards against the dialog of an order withdrawn for editing titled as a new order, or hiding that the order is
// withdrawn already: the caption names the order as withdrawn and Cancel says it leaves it so.
TEST(ShellUser, EditedOrderDialogSaysEdit)
{
  TTestPackage app;
  ASSERT_TRUE(app.Started());
  TfmBaseMain* main = app.Main();
  ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_TR1")));
  TfrBaseBrowse* orders = app.Open(QStringLiteral("Orders"));
  ASSERT_NE(orders, nullptr);
  main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(orders->parentWidget()));
  const int row = RowWith(orders, {QStringLiteral("STATUS")}, {QStringLiteral("O")});
  ASSERT_GE(row, 0);
  orders->Grid()->setCurrentIndex(orders->Model()->index(row, 0));
  TIdleService::Instance().Tick();
  const QString no = orders->Model()->RecordAt(row).AsString(QStringLiteral("ORDERNO"));
  TKelContextAction* edit = main->FindAction(QStringLiteral("EditOrder"));
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(edit->isEnabled());
  edit->ExecuteAction(orders);
  app.Settle();
  ASSERT_TRUE(TTestPackage::WaitFor([] { return !ShownDialogs().isEmpty(); }, 10000));
  TdlgBaseTransaction* dlg = nullptr;
  for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
    if (d->isVisible())
      dlg = d;
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->DialogMode(), dmEdit);
  EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Edit Order %1 (withdrawn)").arg(no));
  auto* cancel = dlg->findChild<QPushButton*>(QStringLiteral("btnCancel"));
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->text(), "Leave withdrawn");
  CloseDialogs();
}

// Guards against Disconnect hiding the whole toolbar, Connect included.
TEST(ShellUser, ConnectStaysOnTheToolbarAfterDisconnect)
{
  TTestPackage app;
  ASSERT_TRUE(app.Started());
  TfmBaseMain* main = app.Main();
  auto onShownToolbar = [main] {
    for (QToolBar* bar : main->findChildren<QToolBar*>())
      if (bar->isVisible() && bar->actions().contains(main->ConnectAction()))
        return true;
    return false;
  };
  EXPECT_TRUE(onShownToolbar()) << "before the first login";
  ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_TR1")));
  EXPECT_TRUE(onShownToolbar());
  ASSERT_TRUE(app.Logout());
  QApplication::processEvents();
  EXPECT_TRUE(onShownToolbar()) << "after Disconnect";
  EXPECT_TRUE(main->ConnectAction()->isVisible());
  EXPECT_TRUE(main->ConnectAction()->isEnabled());
  // Nothing that needs the session stays enabled without one.
  TIdleService::Instance().Tick();
  EXPECT_FALSE(main->FindAction(QStringLiteral("SendMsg"))->isEnabled());
}

// Guards against a menu item or button that is enabled and does nothing: a user with no packet to enter (the
// central bank's inspector) finds Enter Packet disabled, and the Edit button of Collateral for Operations (which
// opens the packet entry) disabled with the reason; one with packets opens the packet window with either.
TEST(ShellUser, EnterPacketIsDisabledWhereItWouldOpenNothing)
{
  for (const auto& [user, opens] : {std::pair{"CB_INSPECTOR", false}, std::pair{"CLEARADMIN", true}}) {
    SCOPED_TRACE(user);
    TTestPackage app;
    ASSERT_TRUE(app.Started());
    TfmBaseMain* main = app.Main();
    ASSERT_TRUE(app.Login(QLatin1String(user)));
    TIdleService::Instance().Tick();
    TKelContextAction* packet = main->FindAction(QStringLiteral("OrderPacket"));
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->isVisible() && packet->isEnabled(), opens);
    if (opens) {
      const qsizetype windows = main->MdiArea()->subWindowList().size();
      packet->ExecuteAction(nullptr);
      app.Settle();
      EXPECT_GT(main->MdiArea()->subWindowList().size(), windows);
      for (QMdiSubWindow* w : main->MdiArea()->subWindowList())
        w->close();
      QApplication::processEvents();
    }
    // The calculator's Edit, pressed where it is enabled, from the dialog's own loop.
    bool found = false;
    bool editable = false;
    QString reason;
    QTimer press;
    press.setInterval(10);
    QObject::connect(&press, &QTimer::timeout, [&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<QDialog*>(top);
        auto* edit = d && d->isVisible() && d->inherits("TdlgPlannedOpsEx")
                         ? d->findChild<QPushButton*>(QStringLiteral("btnEdit"))
                         : nullptr;
        if (!edit)
          continue;
        press.stop();
        found = true;
        editable = edit->isEnabled();
        reason = edit->toolTip();
        if (editable)
          edit->click();
        d->reject();
        return;
      }
    });
    press.start();
    const qsizetype windows = main->MdiArea()->subWindowList().size();
    TKelContextAction* calc = main->FindAction(QStringLiteral("CalcPlannedOps"));
    ASSERT_NE(calc, nullptr);
    calc->ExecuteAction(nullptr);
    TTestPackage::WaitFor([&] { return found; }, 10000);
    press.stop();
    app.Settle();
    ASSERT_TRUE(found);
    EXPECT_EQ(editable, opens);
    EXPECT_EQ(reason.isEmpty(), opens) << reason.toStdString();
    EXPECT_EQ(main->MdiArea()->subWindowList().size() > windows, opens);
  }
}

// Guards against a wrong password closing the login dialog: the refusal is shown in the dialog, which stays open
// with the user id kept and the password gone, and the right password then logs in from it.
TEST(ShellUser, WrongPasswordKeepsTheLoginDialogOpenWithTheReason)
{
  TYesPrompts prompts;
  SetDialogService(&prompts);
  struct TRestore
  {
    ~TRestore() { SetDialogService(nullptr); }
  } restore;
  TTestPackage app;
  ASSERT_TRUE(app.Started());
  TfmBaseMain* main = app.Main();
  const QString user = QStringLiteral("ALPHA_TR1");
  // Each step answers the open dialog once it waits for the user; the last closes it.
  int step = 0;
  QString kept;
  QString shown;
  bool stayedOpen = false;
  QTimer answer;
  answer.setInterval(10);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* dlg = qobject_cast<TdlgLogin*>(QApplication::activeModalWidget());
    if (!dlg || dlg->Busy())
      return;
    if (step == 0) {
      dlg->UserEdit()->setText(user);
      dlg->PasswordEdit()->setText(QStringLiteral("not-the-password"));
    } else {
      stayedOpen = dlg->isVisible();
      kept = dlg->UserEdit()->text();
      shown = dlg->Message();
      EXPECT_TRUE(dlg->PasswordEdit()->text().isEmpty());
      dlg->PasswordEdit()->setText(TTestPackage::DemoPassword(user));
    }
    ++step;
    dlg->accept();
  });
  answer.start();
  main->ConnectAction()->ExecuteAction();
  answer.stop();
  EXPECT_EQ(step, 2);
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(kept, user);
  EXPECT_TRUE(shown.startsWith(Format(TranslateConst(QStringLiteral("LoginFailed")), {QString()})))
      << shown.toStdString();
  EXPECT_TRUE(prompts.Errors.isEmpty()) << prompts.Errors.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(TTestPackage::WaitFor([&] { return main->DovrManager()->GetState() == csConnected; }));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
