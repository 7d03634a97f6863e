/*
 * Exercises three process-wide services: the dialog service, the handler for exceptions raised
 * inside the event loop, and the class registry. The first test swaps in a scripted responder, so
 * prompts are answered from a queue and can be read back afterwards. The second lets timer
 * callbacks throw inside Guarded and watches what reaches the handler. The registry tests register
 * small probe classes, directly or through a table, then create objects by name and query the
 * class-level answers. Because this state outlives a single test, each one takes back what it
 * installed before it ends.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QTimer>

#include "krClassRegistry.h"
#include "krConsts.h"
#include "krDialogService.h"
#include "krTranslateClasses.h"
#include "krTranslator.h"
#include "qwParams.h"

// Guards: prompts not recorded as shown, answers not taken from the script,
// the do-not-ask-again box not reported back.
TEST(DialogService, ScriptedResponderRecordsPrompts)
{
  TScriptedDialogService script;
  SetDialogService(&script);
  // Answers are used up in the order they are queued: mrNo goes to the MessageDlg, then mrYes with
  // its ticked box goes to the TaskDialog.
  script.Answer(mrNo);
  script.Answer(mrYes, true);
  EXPECT_EQ(MessageDlg(nullptr, "Too many orders", mtError, {mrYes, mrNo}, mrNo, "99 at most"), mrNo);
  // Starts false, so the later EXPECT_TRUE can pass only if the responder wrote the tick through
  // r.Checked.
  bool dontAsk = false;
  TTaskDialogRequest r;
  r.Caption = "Quantity";
  r.Text = "You enter REGULAR order";
  r.Buttons = {mrYes, mrNo};
  r.VerificationText = "Do not ask again";
  r.Checked = &dontAsk;
  EXPECT_EQ(TaskDialog(r), mrYes);
  EXPECT_TRUE(dontAsk);
  // Past the script: the default button, counted as unscripted.
  EXPECT_EQ(MessageDlg(nullptr, "Close me", mtInformation, {mrClose}), mrClose);
  // The responder is a local, so it is uninstalled before the ASSERT below, which can leave the
  // test early and would otherwise leave a dangling service pointer.
  SetDialogService(nullptr);

  // Two scripted prompts and one past the script make three, so unscripted prompts are recorded as
  // well. It is an ASSERT because the records are indexed next.
  ASSERT_EQ(script.Prompts().size(), 3);
  const TPromptRecord& first = script.Prompts()[0];
  EXPECT_EQ(first.Kind, "MessageDlg");
  EXPECT_EQ(first.Text, "Too many orders");
  EXPECT_EQ(first.Detail, "99 at most");
  EXPECT_EQ(first.Buttons, (QList<int>{mrYes, mrNo}));
  EXPECT_EQ(first.Answer, mrNo);
  EXPECT_EQ(script.Prompts()[1].Caption, "Quantity");
  EXPECT_EQ(script.Prompts()[1].VerificationText, "Do not ask again");
  EXPECT_EQ(script.Unscripted(), 1);
}

// Guards: exceptions from timers crossing the event loop; the loop must go on.
TEST(DialogService, GuardKeepsEventLoopRunning)
{
  QStringList handled;
  // The lambda holds references to locals of this test, which is why an empty handler is set again
  // before they go out of scope.
  SetApplicationExceptionHandler([&](const std::exception* e, const QString& msg) {
    handled << msg;
    EXPECT_NE(e, nullptr);
  });
  int after = 0;
  // The two failures surround a working callback, so a loop stopped by the first exception would
  // leave after at 0 and the second message missing. One throws the project's own EKrError and the
  // other a plain standard exception; both must arrive with a non-null pointer and their own text.
  QTimer::singleShot(0, [] { Guarded([] { throw EKrError("timer failed"); }); });
  QTimer::singleShot(0, [&] { Guarded([&] { ++after; }); });
  QTimer::singleShot(0, [] { Guarded([] { throw std::runtime_error("plain"); }); });
  // A fixed number of passes, so a lost callback shows up as a failed expectation instead of a
  // hang.
  for (int i = 0; i < 5; ++i)
    QCoreApplication::processEvents();
  SetApplicationExceptionHandler({});
  EXPECT_EQ(handled, (QStringList{"timer failed", "plain"}));
  EXPECT_EQ(after, 1);
}

namespace {

// Base of the registry probes. Its answers are static functions whose addresses are handed over at
// registration, so they can be asked for without an instance.
class TdlgProbe : public QObject
{
  Q_OBJECT
public:
  explicit TdlgProbe(QObject* owner = nullptr) : QObject(owner) {}
  static bool Available(TDovrManager*) { return false; }
  static void BeforeExecute(TKelParams& p) { p.Put("ACCOUNT", "L01-00000F00"); }
};

// Supplies only a confirmation prompt of its own, so its other class-level answers have to come
// from TdlgProbe.
class TdlgProbeChild : public TdlgProbe
{
  Q_OBJECT
public:
  explicit TdlgProbeChild(QObject* owner = nullptr) : TdlgProbe(owner) {}
  static QString ClassConfirmPrompt(const TKelParams&) { return "child prompt"; }
};

// A form whose instances differ only by data: its rows name them.
class TdlgProbeForm : public QWidget
{
  Q_OBJECT
public:
  TdlgProbeForm(QObject* owner, const char* transaction) : fTransaction(QLatin1String(transaction))
  {
    // The cast gives null for an owner that is not a widget, and the form then has no parent.
    setParent(qobject_cast<QWidget*>(owner));
    auto* common = new QLabel(QStringLiteral("common"), this);
    // The object name is the first half of the translation key, as in "lblCommon.Caption".
    common->setObjectName(QStringLiteral("lblCommon"));
    auto* own = new QLabel(QStringLiteral("own"), this);
    own->setObjectName(QStringLiteral("lblOwn"));
  }
  QString fTransaction;
};

}  // namespace

// Guards: a table that registers what it does not forget (or forgets only half), a second start-up throwing, a
// row made as its class but answering to the class's name (hooks, language sections and every other lookup by
// name then miss the row), a row of a registered class not inheriting that class's answers.
TEST(ClassRegistry, OneTableRegistersClassesAndRowsAndForgetsThem)
{
  // Covers both kinds of row: one made from a class the table also registers, and two sharing a
  // class that has no entry of its own and differing only in the constructor argument.
  TClassTable table;
  table.Class<TdlgProbeChild>({.ConfirmPrompt = &TdlgProbeChild::ClassConfirmPrompt})
      .Row<TdlgProbeChild>(QStringLiteral("TdlgProbeChildRow"))
      .Row<TdlgProbeForm>(QStringLiteral("TdlgProbeFormOne"), "OPR_ONE")
      .Row<TdlgProbeForm>(QStringLiteral("TdlgProbeFormTwo"), "OPR_TWO");
  table.Register();
  // Differs from RegisterClass, where a second registration of the same name throws.
  EXPECT_NO_THROW(table.Register()) << "a start-up that runs again registers nothing twice";
  TClassRegistry& registry = TClassRegistry::Instance();
  EXPECT_EQ(table.Names(),
            (QStringList{"TdlgProbeChild", "TdlgProbeChildRow", "TdlgProbeFormOne", "TdlgProbeFormTwo"}));
  for (const QString& name : table.Names())
    EXPECT_TRUE(registry.IsRegistered(name)) << name.toStdString();
  EXPECT_FALSE(registry.IsRegistered("TdlgProbeForm")) << "the rows' class itself is not opened by name";

  TKelParams params;
  EXPECT_EQ(registry.Get("TdlgProbeChildRow")->ConfirmPrompt(params), "child prompt") << "the row's class answers";
  EXPECT_TRUE(registry.Get("TdlgProbeFormTwo")->InheritsFrom("TdlgProbeForm"));

  // Parent of both forms, so they are destroyed with it.
  QWidget owner;
  auto* one = qobject_cast<TdlgProbeForm*>(registry.Create("TdlgProbeFormOne", &owner));
  auto* two = qobject_cast<TdlgProbeForm*>(registry.Create("TdlgProbeFormTwo", &owner));
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->fTransaction, "OPR_ONE");
  EXPECT_EQ(two->fTransaction, "OPR_TWO");
  // Both objects have the same C++ class, so the name has to come from the row that made them.
  EXPECT_EQ(ClassNameOf(one), "TdlgProbeFormOne");
  EXPECT_EQ(ClassNameOf(two), "TdlgProbeFormTwo");
  EXPECT_EQ(ClassNameOf(&owner), "QWidget") << "an object no row made answers with its class";

  // The class's section, then the row's own.
  Translator().AddResource("Russian",
                           "[ProbeForm]\r\nlblCommon.Caption = общий\r\nlblOwn.Caption = класса\r\n"
                           "[ProbeFormOne]\r\nlblOwn.Caption = первой строки\r\n",
                           "RUSSIAN_PROBE");
  Translator().SetLanguage("Russian");
  // The class section is applied first and the row's section over it. For form one, lblOwn first
  // gets the class text and then the text from ProbeFormOne, while lblCommon keeps the class text.
  // Form two has no section of its own, so its lblOwn stays with the class text.
  TranslateClassSections(one);
  TranslateClassSections(two);
  EXPECT_EQ(one->findChild<QLabel*>("lblCommon")->text(), QString::fromUtf8("общий"));
  EXPECT_EQ(one->findChild<QLabel*>("lblOwn")->text(), QString::fromUtf8("первой строки"));
  EXPECT_EQ(two->findChild<QLabel*>("lblOwn")->text(), QString::fromUtf8("класса"));
  Translator().Clear();

  table.Unregister();
  for (const QString& name : table.Names())
    EXPECT_FALSE(registry.IsRegistered(name)) << name.toStdString();
}

// Guards: duplicate names accepted silently, class-level answers not reaching the class.
TEST(ClassRegistry, RegisterFindAndClassOperations)
{
  RegisterClass<TdlgProbe>({.Available = &TdlgProbe::Available, .BeforeExecute = &TdlgProbe::BeforeExecute});
  RegisterClass<TdlgProbeChild>({.ConfirmPrompt = &TdlgProbeChild::ClassConfirmPrompt});
  // A try block instead of EXPECT_THROW, so the message can be checked for the offending name.
  try {
    RegisterClass<TdlgProbe>();
    ADD_FAILURE() << "a second registration must fail";
  } catch (const EClassRegistryError& e) {
    EXPECT_TRUE(e.Message().contains("TdlgProbe"));
  }
  TMetaClass* child = TClassRegistry::Instance().Get("TdlgProbeChild");
  TKelParams params;
  child->BeforeExecute(params);  // inherited from the base class
  EXPECT_EQ(params.Get("ACCOUNT").toString(), "L01-00000F00");
  // The child registered no Available, so this false is the base's answer.
  EXPECT_FALSE(child->Available(nullptr));
  EXPECT_EQ(child->ConfirmPrompt(params), "child prompt");
  EXPECT_TRUE(child->InheritsFrom("TdlgProbe"));
  QObject owner;
  QObject* made = TClassRegistry::Instance().Create("TdlgProbeChild", &owner);
  made->setObjectName("probe");
  // Finding the object under the owner shows that Create passed the owner on to the constructor.
  EXPECT_EQ(FindComponent(&owner, "probe"), made);
  // An unknown name is a null result for Find but an exception for Create.
  EXPECT_EQ(TClassRegistry::Instance().Find("TdlgNoSuch"), nullptr);
  EXPECT_THROW(TClassRegistry::Instance().Create("TdlgNoSuch", nullptr), EClassRegistryError);
  // A name left registered would make the next RegisterClass for it throw.
  UnregisterClass<TdlgProbe>();
  UnregisterClass<TdlgProbeChild>();
  EXPECT_FALSE(TClassRegistry::Instance().IsRegistered("TdlgProbe"));
}

#include "app/tst_dialogs.moc"
