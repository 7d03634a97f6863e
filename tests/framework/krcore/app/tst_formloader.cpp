/*
 * Loads XML form descriptions onto an owner object and checks the actions, menus, toolbars and
 * handlers that result. The loader creates actions from registered classes and binds handler names
 * to invokable methods, either on the owner or on a named handler object it declares. Idle ticks
 * then drive the update handlers, and triggering an action runs prepare and then execute over one
 * shared set of parameters. Faulty forms are loaded as well, to pin the wording of the errors and
 * to check that nothing stays on the owner. The fixture must have registered the classes before
 * handlers can be checked without an instance.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <QToolBar>

#include "krAccessManager.h"
#include "krActions.h"
#include "krClassRegistry.h"
#include "krFormLoader.h"
#include "krModules.h"
#include "qwParams.h"
#include "test_app_support.h"

// Stands in for a form. Handlers are looked up by name at run time, so they have to be
// Q_INVOKABLE. The class infos map a handler object's name to its class; the class declared for
// Absent is never registered and no such object is created, which the failure cases rely on.
class TfmTestOwner : public QObject
{
  Q_OBJECT
  Q_CLASSINFO("HandlerObject.Trading", "TTestTradingActions")
  Q_CLASSINFO("HandlerObject.Absent", "TTestUnregisteredActions")
public:
  explicit TfmTestOwner(QObject* owner = nullptr) : QObject(owner) {}
  // Log of handler calls in the order they happened.
  QStringList Calls;
  bool AllowBuy = false;

  // Copies AllowBuy to the action, so the test can switch the action on and off between idle
  // ticks.
  Q_INVOKABLE void OrderBuyUpdate(TKelContextAction* sender)
  {
    Calls << "update";
    sender->setEnabled(AllowBuy);
  }
  // Leaves a mark in the context's parameters that OrderExecute reads back, which shows that both
  // handlers see the same parameters.
  Q_INVOKABLE void OrderPrepare(QObject* sender, IKelContext* context)
  {
    Calls << "prepare";
    context->Params()->Put("PREPARED", "Y");
  }
  // Takes the sender as TKelContextAction*, while OrderPrepare takes a plain QObject*; the loader
  // has to bind either form.
  Q_INVOKABLE void OrderExecute(TKelContextAction* sender, IKelContext* context)
  {
    Calls << "execute:" + context->Params()->AsString("PREPARED") + context->Params()->AsString("SECBOARD");
  }
  Q_INVOKABLE void OrdersFormat(int row) { Calls << QString("format:%1").arg(row); }
};

// The owner's handlers of one family, in an object of their own.
class TTestTradingActions : public QObject
{
  Q_OBJECT
public:
  explicit TTestTradingActions(QObject* owner = nullptr) : QObject(owner) {}
  QStringList Calls;
  // Logs the sender's name so the test can tell which action was passed.
  Q_INVOKABLE void SellUpdate(TKelContextAction* sender) { Calls << "update:" + sender->objectName(); }
  Q_INVOKABLE void SellExecute(QObject* sender, IKelContext* context)
  {
    Calls << "execute:" + sender->objectName() + ":" + context->Params()->AsString("SIDE");
  }
};

// Adds nothing to its base; its actions come from the XML given to LoadForm.
class TmdlTestModule : public TmdlBaseActions
{
  Q_OBJECT
public:
  explicit TmdlTestModule(QObject* owner = nullptr) : TmdlBaseActions(owner) {}
};

namespace {

struct TFormsFixture : ::testing::Test
{
  // Runs once for the whole suite, since registering the same class again would throw.
  // TTestTradingActions is needed for check mode, which looks the handler class up in the registry
  // because it has no object to ask.
  static void SetUpTestSuite()
  {
    RegisterClass<TfmTestOwner>();
    RegisterClass<TmdlTestModule>();
    RegisterClass<TTestTradingActions>();
  }
  static void TearDownTestSuite()
  {
    UnregisterClass<TfmTestOwner>();
    UnregisterClass<TmdlTestModule>();
    UnregisterClass<TTestTradingActions>();
  }
};

// Gives the text of a load failure, or an empty string when the load succeeds, so a faulty form
// that is accepted fails the caller's comparison. Exceptions of other types pass through.
QString LoadError(QObject* owner, const char* xml)
{
  try {
    TFormLoader().LoadData(owner, xml, "bad.xml");
  } catch (const EFormLoadError& e) {
    return e.Message();
  }
  return QString();
}

}  // namespace

// Guards: a good form not creating its catalogue, not binding handlers, or not resolving module references.
TEST_F(TFormsFixture, GoodFormBindsHandlersAndReferences)
{
  // Declared before the form, so the fakes are destroyed after it.
  TFakeMain main;
  TFakeContext book;
  book.SourceName = "Secs";
  // This row feeds the later checks: XOMB turns up in the execute log and USD000UTSTOM in the
  // confirmation text.
  book.Row = {{"SECBOARD", "XOMB"}, {"SECCODE", "USD000UTSTOM"}};
  main.Active = &book;

  TfmTestOwner form;
  auto* module = new TmdlTestModule(&form);
  // References have the form "module.action", so the module needs this object name as well as the
  // form as its parent.
  module->setObjectName("mdlTest");
  module->LoadForm(":/forms/test/module.xml");
  // Both files are loaded onto the same owner, and the second adds to the first: TableMenu ends up
  // with entries from each.
  TFormLoader().Load(&form, ":/forms/test/base.xml");
  TFormLoader().Load(&form, ":/forms/test/main.xml");
  AccessManager().SetUserRole("TechAdmin");  // no document: the role stands for itself
  // Called after both loads so that it covers the actions from both files.
  AccessManager().UpdateAccessibleAll(&form);

  auto* orders = FindComponent<TKelBrowseAction>(&form, "Orders");
  ASSERT_NE(orders, nullptr);
  // Attributes that hold a set of names end up as a bit mask, so the values are compared with the
  // flags joined by OR.
  EXPECT_EQ(orders->Options(), int(boKeepOnLast | boMultiSelect));
  EXPECT_EQ(orders->Roles(), int(apTechAdmin | apTrader));
  EXPECT_EQ(orders->Fields(), (QStringList{"OrderNo", "Status", "BuySell"}));
  EXPECT_EQ(orders->ActionGroup(), FindComponent<TKelActionGroup>(&form, "ctxOrders"));
  ASSERT_EQ(orders->Colors().Count(), 1);
  EXPECT_EQ(orders->Colors().Item(0)->Color, 0x99FFFFu);
  EXPECT_TRUE(orders->Colors().Item(0)->ColorSpecified);
  int row = 7;
  // Follows Qt's meta-call layout: slot 0 is for the return value, null because none is wanted,
  // and the following slots point to the arguments.
  void* argv[] = {nullptr, &row};
  orders->Handler("OnFormat").Invoke(argv);
  EXPECT_EQ(FindComponent<TKelBrowseAction>(&form, "Secs")->Order(), "SHORTNAME,SECBOARD.Text");

  auto* buy = FindComponent<TKelSimpleAction>(&form, "OrderBuy");
  ASSERT_NE(buy, nullptr);
  EXPECT_EQ(buy->ShortCutText(), "F2");
  const TKelParam* tradeType = buy->Params().Find("TRADETYPE");
  ASSERT_NE(tradeType, nullptr);
  EXPECT_EQ(tradeType->Relation(), prNE);
  EXPECT_FALSE(tradeType->Visible());
  EXPECT_EQ(tradeType->Items(), (QVariantList{"F", "P"}));
  // The tick runs OrderBuyUpdate. Changing AllowBuy has no effect on the action by itself, so a
  // second tick is needed before the trigger.
  TIdleService::Instance().Tick();
  EXPECT_FALSE(buy->isEnabled());
  form.AllowBuy = true;
  TIdleService::Instance().Tick();
  EXPECT_TRUE(buy->isEnabled());
  buy->trigger();
  // "Y" was written by OrderPrepare and "XOMB" is the board in the active row, so this entry
  // proves that execute ran after prepare and saw the row's data.
  EXPECT_TRUE(form.Calls.contains("execute:YXOMB"));
  EXPECT_LT(form.Calls.indexOf("prepare"), form.Calls.indexOf("execute:YXOMB"));

  auto* group = FindComponent<TKelMultiAction>(&form, "OrderGroup");
  ASSERT_EQ(group->Items().size(), 2);
  // Compares pointers: the group must refer to the module's own action and not to a copy.
  EXPECT_EQ(group->Items()[1].Action.data(), module->FindAction("AdminSecSusp"));
  auto* ctx = FindComponent<TKelActionGroup>(&form, "ctxOrders");
  ASSERT_EQ(ctx->Items().size(), 3);
  EXPECT_TRUE(ctx->Items()[1].IsSeparator());
  EXPECT_EQ(ctx->DefaultItem(), group);

  QMenu* table = FindFormMenu(&form, "TableMenu");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->actions().size(), 3);  // the base's item, then the form's separator and item
  EXPECT_EQ(table->title(), "&Table");
  ASSERT_NE(FindFormMenu(&form, "ActionMenu"), nullptr);
  QToolBar* bar = FindFormToolBar(&form, "ActionsToolbar");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->property("Dock").toString(), "top");

  // The module's execute action: standard update over its browsers, confirmation, send.
  auto* susp = qobject_cast<TKelExecuteAction*>(module->FindAction("AdminSecSusp"));
  TIdleService::Instance().Tick();
  EXPECT_TRUE(susp->isEnabled());
  susp->trigger();
  // The security code in the text comes from the active row, and the transaction is sent once the
  // fake main window has been asked.
  EXPECT_EQ(main.Confirmations, QStringList{"suspend USD000UTSTOM"});
  EXPECT_EQ(main.Sent, QStringList{"SEC_SUSP"});
  // With no row left in the source, the standard update has nothing to act on and the next tick
  // disables the action.
  book.Row.clear();
  TIdleService::Instance().Tick();
  EXPECT_FALSE(susp->isEnabled());
  // The access manager is shared, so the role is dropped before other tests run.
  AccessManager().Clear();
}

// Guards: load failures that do not name the file, line and element, or that leave half a form behind.
TEST_F(TFormsFixture, ErrorsNameFileLineAndElement)
{
  struct Case
  {
    const char* name;
    const char* xml;
    const char* expected;
  };
  // The \n characters fix the expected line. In the first case two of them precede the Action
  // element, hence "bad.xml:3". For a bad reference the element named is the Item, not the action
  // or menu around it. Some entries give only the tail of the message, because the check is for
  // containment.
  const Case cases[] = {
      {"unknown class", "<Form>\n<Actions>\n<Action Name=\"A\" Class=\"TKelNoSuch\"/></Actions></Form>",
       "bad.xml:3: <Action Name=\"A\" Class=\"TKelNoSuch\">: unknown class \"TKelNoSuch\""},
      {"unknown property",
       "<Form><Actions>\n<Action Name=\"A\" Class=\"TKelSimpleAction\" Colour=\"1\"/></Actions></Form>",
       "bad.xml:2: <Action Name=\"A\" Class=\"TKelSimpleAction\">: class TKelSimpleAction has no property \"Colour\""},
      {"unknown handler",
       "<Form><Actions>\n\n<Action Name=\"A\" Class=\"TKelSimpleAction\" OnExecute=\"Nope\"/></Actions></Form>",
       "bad.xml:3: <Action Name=\"A\" Class=\"TKelSimpleAction\">: OnExecute: TfmTestOwner has no invokable method "
       "Nope"},
      {"unknown reference",
       "<Form><Actions><Action Name=\"G\" Class=\"TKelMultiAction\"><Items>\n<Item "
       "Action=\"mdlNone.X\"/></Items></Action></Actions></Form>",
       "bad.xml:2: <Item Action=\"mdlNone.X\">: unknown module \"mdlNone\""},
      {"unknown local action", "<Form><Menus><Menu Name=\"M\">\n<Item Action=\"Ghost\"/></Menu></Menus></Form>",
       "bad.xml:2: <Item Action=\"Ghost\">: unknown action \"Ghost\""},
      {"bad set value",
       "<Form><Actions>\n<Action Name=\"A\" Class=\"TKelBrowseAction\" Options=\"boNoSuch\"/></Actions></Form>",
       "unknown value \"boNoSuch\" of Options"},
      {"not an action class", "<Form><Actions>\n<Action Name=\"A\" Class=\"TKelActionGroup\"/></Actions></Form>",
       "is not an action class"},
      {"simple action with no handler nor pending mark",
       "<Form><Actions>\n<Action Name=\"Idle\" Class=\"TKelSimpleAction\" Caption=\"Idle\"/></Actions></Form>",
       "bad.xml:2: <Action Name=\"Idle\" Class=\"TKelSimpleAction\">: the simple action \"Idle\" "
       "has no handler and is not marked Pending"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new owner for each case, so anything found afterwards was left by this load.
    TfmTestOwner form;
    const QString error = LoadError(&form, c.xml);
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.expected))) << error.toStdString();
    // The search goes through all descendants, so an action left at any depth is caught. "M" is
    // the menu of the unknown local action case.
    EXPECT_TRUE(form.findChildren<TKelContextAction*>().isEmpty());
    EXPECT_EQ(FindFormMenu(&form, "M"), nullptr);
  }
}

// Guards: "Object.Method" binding the owner's own method, or a wrong object or method name passing silently
// (live or in the catalogue's check mode) instead of failing with both names.
TEST_F(TFormsFixture, HandlersOfANamedHandlerObject)
{
  // The part before the dot picks the handler object and the part after it the method. The fixed
  // SIDE parameter gives the execute handler a value to log.
  const char* good = "<Form><Actions><Action Name=\"Sell\" Class=\"TKelSimpleAction\" OnUpdate=\"Trading.SellUpdate\" "
                     "OnExecute=\"Trading.SellExecute\"><Params><Param Name=\"SIDE\" Value=\"S\"/></Params></Action>"
                     "</Actions></Form>";
  {
    TfmTestOwner form;
    auto* trading = new TTestTradingActions(&form);
    // The object name has to match the Trading part of the owner's HandlerObject.Trading class
    // info.
    trading->setObjectName("Trading");
    TFormLoader().LoadData(&form, good, "good.xml");
    auto* sell = FindComponent<TKelSimpleAction>(&form, "Sell");
    ASSERT_NE(sell, nullptr);
    ASSERT_TRUE(sell->OnUpdate);
    sell->OnUpdate(sell);
    ASSERT_TRUE(sell->OnExecute);
    // The context exposes the action's own parameters, so SIDE = S produces the log entry
    // "execute:Sell:S".
    TKelActionContext context(sell, nullptr);
    sell->OnExecute(sell, &context);
    EXPECT_EQ(trading->Calls, (QStringList{"update:Sell", "execute:Sell:S"}));
    // An empty log on the owner shows that neither handler was bound to it.
    EXPECT_TRUE(form.Calls.isEmpty());
  }
  {
    // The catalogue check has no instance: the declared class answers.
    QObject scratch;
    // The scratch owner is a bare QObject without handlers or class infos, so names are resolved
    // through the given meta-object and the registry.
    TFormLoader check;
    check.SetHandlerClass(&TfmTestOwner::staticMetaObject);
    EXPECT_NO_THROW(check.LoadData(&scratch, good, "good.xml"));
  }

  struct Case
  {
    const char* name;
    const char* handler;
    bool check;  // in check mode, against the registered classes
    const char* expected;
  };
  // Most mistakes are tried both live and in check mode, as the wording can differ. For an unknown
  // method the live error adds the argument types, while check mode gives only the name. For
  // Absent, live loading misses the object, whereas check mode misses the registered class.
  const Case cases[] = {
      {"undeclared object", "Tradng.SellExecute", false,
       "OnExecute: TfmTestOwner declares no handler object \"Tradng\" (for Tradng.SellExecute)"},
      {"undeclared object, check mode", "Tradng.SellExecute", true,
       "OnExecute: TfmTestOwner declares no handler object \"Tradng\" (for Tradng.SellExecute)"},
      {"unknown method", "Trading.SelExecute", false,
       "OnExecute: handler object Trading (TTestTradingActions) has no invokable method "
       "SelExecute(QObject*,IKelContext*)"},
      {"unknown method, check mode", "Trading.SelExecute", true,
       "OnExecute: handler object Trading (TTestTradingActions) has no invokable method SelExecute"},
      {"declared object missing", "Absent.SellExecute", false,
       "OnExecute: TfmTestOwner has no handler object \"Absent\" of class TTestUnregisteredActions (for "
       "Absent.SellExecute)"},
      {"declared class unregistered, check mode", "Absent.SellExecute", true,
       "OnExecute: the class TTestUnregisteredActions of handler object \"Absent\" is not registered"},
      {"no method after the dot", "Trading.", false, "declares no handler object \"Trading\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray xml =
        QByteArray("<Form><Actions>\n<Action Name=\"Sell\" Class=\"TKelSimpleAction\" OnExecute=\"") + c.handler +
        "\"/></Actions></Form>";
    // The Trading object is present in every case, so a failure comes from the handler text and
    // not from a forgotten object. No Absent object is created.
    TfmTestOwner form;
    (new TTestTradingActions(&form))->setObjectName("Trading");
    // Stays empty if the load is accepted, and the prefix check then fails.
    QString error;
    try {
      TFormLoader loader;
      if (c.check)
        loader.SetHandlerClass(&TfmTestOwner::staticMetaObject);
      loader.LoadData(&form, xml, "bad.xml");
    } catch (const EFormLoadError& e) {
      error = e.Message();
    }
    EXPECT_TRUE(error.startsWith("bad.xml:2: <Action Name=\"Sell\" Class=\"TKelSimpleAction\">: "))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.expected))) << error.toStdString();
    // The action whose handler failed must not stay on the form, in either mode.
    EXPECT_EQ(FindComponent<TKelContextAction>(&form, "Sell"), nullptr);
  }
}

// Guards: a broken form resource slipping through the catalogue check every module's forms get.
TEST_F(TFormsFixture, EveryRegisteredFormResourceLoads)
{
  // Returns a list instead of stopping at the first problem, so one run reports the errors of all
  // the broken forms together.
  const QStringList errors = CheckAllFormResources(":/forms");
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

#include "tst_formloader.moc"
