#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QScopeGuard>

#include <memory>

#include "krAccessManager.h"
#include "krActions.h"
#include "krBaseActions.h"
#include "krBaseTransaction.h"
#include "krCheck.h"
#include "krDialogService.h"
#include "qwParams.h"
#include "qwVariant.h"
#include "test_app_support.h"

namespace {

TKelSimpleAction* MakeAction(QObject* owner, const QString& name)
{
  auto* a = new TKelSimpleAction(owner);
  a->setObjectName(name);
  a->SetAccessible(true);
  return a;
}

void RunIdle()
{
  TIdleService::Instance().Schedule();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
}

}  // namespace

// Guards: Enabled not following the update handler, or updates not running from the idle tick.
TEST(Actions, EnabledFollowsUpdateHandlerOnIdleTick)
{
  QObject owner;
  TKelSimpleAction* a = MakeAction(&owner, "OrderBuy");
  bool allow = false;
  int calls = 0;
  a->OnUpdate = [&](TKelContextAction* s) {
    ++calls;
    s->setEnabled(allow);
  };
  RunIdle();
  EXPECT_GT(calls, 0);
  EXPECT_FALSE(a->isEnabled());
  allow = true;
  // An input event asks for a tick; nothing calls Update directly.
  QEvent press(QEvent::KeyPress);
  QCoreApplication::sendEvent(&owner, &press);
  QCoreApplication::processEvents();
  EXPECT_TRUE(a->isEnabled());
  // An inaccessible action stays disabled and hidden whatever its handler says.
  a->SetAccessible(false);
  RunIdle();
  EXPECT_FALSE(a->isEnabled());
  EXPECT_FALSE(a->isVisible());
}

// Guards: macros filled wrongly from the focused row, the session or the caller's parameters.
TEST(Actions, MacrosFillParametersFromFocusedRow)
{
  TFakeMain main;
  TFakeContext browser;
  browser.SourceName = "Orderbook";
  browser.Row = {{"SECBOARD", "XOMB"}, {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", "B"}, {"PRICE", 91.5}};
  browser.ContextParams.Put("SETTLECODE", "T0");
  main.Active = &browser;

  QObject owner;
  TKelSimpleAction* a = MakeAction(&owner, "OrderFromMenu");
  TKelParams& p = a->Params();
  p.Put("SECBOARD", "%SECBOARD");
  p.Put("BUYSELL", "%!BUYSELL");
  p.Put("PRICE", "%PRICE");
  p.Put("QUANTITY", "%QUANTITY");      // the row has no such column
  p.Put("SETTLECODE", "%SETTLECODE");  // from the caller's parameters
  p.Put("TRADERID", "%%USERID");
  p.Put("FIRMID", "%%FIRMID");
  p.Put("MARKET", "%%MARKETID");
  p.Put("CONDITION", "=");
  p.Put("SPACE", " ");
  TKelParam& alt = p.Need("FIRM2");
  alt.SetItems({"%CLEARINGFIRMID", "%SECBOARD"});

  TKelParams seen;
  a->OnExecute = [&](TKelContextAction*, IKelContext* ctx) { seen = *ctx->Params(); };
  ASSERT_TRUE(a->ExecuteAction());

  EXPECT_EQ(seen.Get("SECBOARD").toString(), "XOMB");
  EXPECT_EQ(seen.Get("BUYSELL").toString(), "S");
  EXPECT_DOUBLE_EQ(seen.Get("PRICE").toDouble(), 91.5);
  EXPECT_TRUE(VarIsNull(seen.Get("QUANTITY")));
  EXPECT_EQ(seen.Get("SETTLECODE").toString(), "T0");
  EXPECT_EQ(seen.Get("TRADERID").toString(), "TRADER1");
  EXPECT_EQ(seen.Get("FIRMID").toString(), "FIRM01");
  EXPECT_EQ(seen.Get("MARKET").toString(), "CURR");
  EXPECT_EQ(seen.Get("CONDITION").toString(), "=");
  EXPECT_EQ(seen.Get("SPACE").toString(), " ");
  EXPECT_EQ(seen.Get("FIRM2").toString(), "XOMB");  // the first alternative the row fills
  // The declared list keeps its macros for the next invocation.
  EXPECT_EQ(a->Params().Get("SECBOARD").toString(), "%SECBOARD");
}

// Guards: "%!" producing a side from a value that is not a side.
TEST(Actions, OppositeSideOnlyForBuySellCodes)
{
  struct Case
  {
    const char* name;
    QVariant value;
    QVariant expected;
  };
  const Case cases[] = {{"buy", "B", "S"},
                        {"sell", "S", "B"},
                        {"lower-case is not a code", "b", VarNull()},
                        {"null", VarNull(), VarNull()},
                        {"other letter", "X", VarNull()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFakeContext ctx;
    ctx.Row = {{"BUYSELL", c.value}};
    const QVariant v = ResolveParamMacro("%!BUYSELL", &ctx);
    EXPECT_EQ(VarIsNull(v), VarIsNull(c.expected));
    if (!VarIsNull(c.expected)) {
      EXPECT_EQ(v.toString(), c.expected.toString());
    }
  }
}

// Guards: single/multi-row rules (several marked rows, no row).
TEST(Actions, SingleAndMultiRecordRules)
{
  struct Case
  {
    const char* name;
    bool row;
    int marked;
    bool single;
    bool multi;
  };
  const Case cases[] = {{"no row", false, 0, false, false},
                        {"focused row", true, 0, true, true},
                        {"one marked", true, 1, true, true},
                        {"several marked", true, 3, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFakeContext ctx;
    if (c.row)
      ctx.Row = {{"X", 1}};
    ctx.Marked = c.marked;
    EXPECT_EQ(SingleRecOpEnabled(&ctx, true), c.single);
    EXPECT_EQ(MultiRecOpEnabled(&ctx, true), c.multi);
  }
  EXPECT_FALSE(SingleRecOpEnabled(nullptr, false));
  TFakeContext orders;
  orders.SourceName = "SecOrders";
  EXPECT_TRUE(MatchSource(&orders, QStringList{"Orders", "secorders"}));
  EXPECT_FALSE(MatchSource(&orders, QStringList{"Orders"}));
}

// Guards: an execute action sending without confirmation, or after a refusal.
TEST(Actions, ExecuteActionConfirmsThenSends)
{
  TFakeMain main;
  TFakeContext book;
  book.SourceName = "Orderbook";
  book.Row = {{"SECCODE", "EURRUB_TOM"}, {"PRICE", 100}};
  main.Active = &book;
  QObject owner;
  auto* a = new TKelExecuteAction(&owner);
  a->setObjectName("WdOrdersOB");
  a->SetAccessible(true);
  a->SetTransaction("WD_ORDERS");
  a->SetConfirmation("withdraw own orders of <SECCODE>");
  a->Params().Put("SECCODE", "%SECCODE");

  main.ConfirmAnswer = false;
  EXPECT_TRUE(a->ExecuteAction());
  EXPECT_EQ(main.Confirmations, QStringList{"withdraw own orders of EURRUB_TOM"});
  EXPECT_TRUE(main.Sent.isEmpty());

  main.ConfirmAnswer = true;
  a->ExecuteAction();
  EXPECT_EQ(main.Sent, QStringList{"WD_ORDERS"});
  EXPECT_EQ(main.LastParams.Get("SECCODE").toString(), "EURRUB_TOM");
}

namespace {

// Makes the dialog on ShowDialog as the main window does, and a second one from inside it (a dialog the first opens).
class TDialogMakingMain : public TFakeMain
{
public:
  std::unique_ptr<TdlgBaseTransaction> Made, Nested;
  bool ShowDialog(const QString&, const TKelParams& params, int) override
  {
    Made = std::make_unique<TdlgBaseTransaction>();
    Made->SetTransactionName("OPR_SEC_STATUS");
    Made->RestoreParams(params);
    Nested = std::make_unique<TdlgBaseTransaction>();
    Nested->SetTransactionName("OPR_NESTED");
    return true;
  }
};

}  // namespace

// Guards: a dialog opened by a dialog action asking "Please confirm: OPR_SEC_STATUS" instead of the action's
// question, or a dialog it opens in turn, or one opened later by another action, taking that question too.
TEST(Actions, DialogActionHandsItsConfirmationToItsDialog)
{
  TDialogMakingMain main;
  TFakeContext secs;
  secs.SourceName = "Secs";
  secs.Row = {{"SECCODE", "EURRUB_TOM"}};
  main.Active = &secs;
  QObject owner;
  auto* a = new TKelExecuteAction(&owner);
  a->setObjectName("AdminSecBlock");
  a->SetAccessible(true);
  a->SetTransaction("TdlgSecBlock");
  a->SetOptions(eoDialog);
  a->SetConfirmation("block <SECCODE> for trading");
  a->Params().Put("SECCODE", "%SECCODE");
  ASSERT_TRUE(a->ExecuteAction());
  ASSERT_NE(main.Made, nullptr);
  EXPECT_EQ(main.Made->Confirmation(), "block <SECCODE> for trading");
  EXPECT_EQ(main.Made->ConfirmPrompt(), "block EURRUB_TOM for trading");
  EXPECT_EQ(main.Nested->Confirmation(), "");
  EXPECT_EQ(main.Nested->ConfirmPrompt(), "OPR_NESTED");

  // An action that sends (no dialog) hands nothing to a dialog its handler happens to show.
  auto* send = new TKelExecuteAction(&owner);
  send->setObjectName("AdminSecNormal");
  send->SetAccessible(true);
  send->SetTransaction("OPR_SEC_NORMAL");
  send->SetConfirmation("open trading session");
  send->OnExecute = [&](TKelContextAction*, IKelContext*) { main.ShowDialog("TdlgOther", TKelParams(), 0); };
  ASSERT_TRUE(send->ExecuteAction());
  EXPECT_EQ(main.Made->Confirmation(), "");
  // Nor does a dialog made after the action ended.
  TdlgBaseTransaction later;
  EXPECT_EQ(later.Confirmation(), "");
}

// Guards: a multi-action running an unavailable item or ignoring its default.
TEST(Actions, MultiActionRunsDefaultOrFirstUsableItem)
{
  TFakeMain main;
  QObject owner;
  QStringList ran;
  auto make = [&](const char* name) {
    TKelSimpleAction* a = MakeAction(&owner, name);
    a->OnExecute = [&ran, name](TKelContextAction*, IKelContext*) { ran << name; };
    return a;
  };
  TKelSimpleAction* order = make("OrderFromToolbar");
  TKelSimpleAction* swap = make("OrderSwapToolbar");
  TKelSimpleAction* transfer = make("Transfer");
  auto* group = new TKelMultiAction(&owner);
  group->setObjectName("OrderGroup");
  group->AddItem(order);
  group->AddItem(swap);
  group->AddItem(transfer);
  group->SetDefaultActionName("OrderSwapToolbar");

  group->ExecuteAction();
  swap->setEnabled(false);
  group->ExecuteAction();
  order->SetAccessible(false);
  group->ExecuteAction();
  EXPECT_EQ(ran, (QStringList{"OrderSwapToolbar", "OrderFromToolbar", "Transfer"}));

  transfer->SetAccessible(false);
  swap->SetAccessible(false);
  EXPECT_FALSE(group->IsAvailable());
  EXPECT_FALSE(group->ExecuteAction());
}

// Guards: an exception in a handler escaping to the event loop or stopping later work.
TEST(Actions, HandlerExceptionReachesExceptionHandlerAndWorkGoesOn)
{
  TFakeMain main;
  QStringList handled;
  SetApplicationExceptionHandler([&](const std::exception*, const QString& msg) { handled << msg; });
  QObject owner;
  TKelSimpleAction* a = MakeAction(&owner, "Boom");
  a->OnExecute = [](TKelContextAction*, IKelContext*) { throw EKrError("No data for the order"); };
  TKelSimpleAction* b = MakeAction(&owner, "Quiet");
  b->OnExecute = [](TKelContextAction*, IKelContext*) { Abort(); };
  TKelSimpleAction* c = MakeAction(&owner, "Fine");
  bool ran = false;
  c->OnExecute = [&](TKelContextAction*, IKelContext*) { ran = true; };

  a->trigger();  // through the signal, as a menu would
  EXPECT_FALSE(b->ExecuteAction());
  EXPECT_TRUE(c->ExecuteAction());
  SetApplicationExceptionHandler({});

  EXPECT_EQ(handled, QStringList{"No data for the order"});  // the abort is silent
  EXPECT_TRUE(ran);
}

// Guards an action name no form declares going by unseen: the module's lookup logs it and tells the check's hook
// (which fails the running test), naming the module and the action; a search that may miss stays quiet.
TEST(Actions, LookupOfAnUndeclaredActionFailsTheCheck)
{
  QStringList failed;
  TCheckFailureHook previous = SetCheckFailureHook([&](const char*, int, const QString& what) { failed << what; });
  const auto restore = qScopeGuard([&] { SetCheckFailureHook(previous); });
  TmdlBaseActions module;
  module.setObjectName("mdlChecked");
  TKelSimpleAction* open = MakeAction(&module, "OrdersOpen");

  EXPECT_EQ(module.FindAction("OrdersOpen"), open);
  EXPECT_EQ(module.LookupAction("OrdersClose"), nullptr);
  EXPECT_EQ(failed, QStringList{});
  EXPECT_EQ(module.FindAction("OrdersClose"), nullptr);
  EXPECT_EQ(failed, QStringList{"mdlChecked has no action OrdersClose"});
}
