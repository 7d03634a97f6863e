// Every dialog action of every module, opened by a user whose role may use
// it: the dialog confirms with the action's own question (a set-or-clear
// dialog with one of its halves), never with a transaction name, in English
// and in Russian.

#include "cuSettings.h"
#include "krActions.h"
#include "krBaseMainForm.h"
#include "krBaseTransaction.h"
#include "krClassRegistry.h"
#include "krConsts.h"
#include "krDialogService.h"
#include "krEnglishCaptions.h"
#include "krModules.h"
#include "krScreenshot.h"
#include "krTestPackage.h"
#include "krTestPaths.h"
#include "krTestPlugins.h"
#include "krTestPrint.h"
#include "krTranslateConst.h"
#include "krTranslator.h"
#include "qwParams.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class TCancelling : public IDialogService
{
public:
  int MessageDlg(QWidget*, const QString&, int, const QList<int>& buttons, int, const QString&) override
  {
    for (int b : {mrCancel, mrNo})
      if (buttons.contains(b))
        return b;
    return buttons.value(0, mrOk);
  }
  int TaskDialog(const TTaskDialogRequest&) override { return mrCancel; }
};

struct TPromptWalk
{
  const char* name;
  QStringList users;
  bool russian;
  const char* pluginFolder;
};

// The dialog actions of the main window and of every module, once each.
QList<TKelExecuteAction*> DialogActions(TfmBaseMain* main)
{
  QList<TKelExecuteAction*> out;
  auto add = [&](QObject* owner) {
    for (TKelExecuteAction* a : owner->findChildren<TKelExecuteAction*>())
      if ((a->Options() & eoDialog) && !out.contains(a))
        out << a;
  };
  add(main);
  for (TmdlBaseActions* m : BroadcastManager().Modules())
    if (m)
      add(m);
  return out;
}

// What is wrong with the question a dialog opened by the action asks; empty when it is the action's own.
QString PromptFault(const TKelExecuteAction* action, TdlgBaseTransaction* d, bool russian)
{
  // A dialog that sends nothing (a calculator) asks nothing.
  if (d->TransactionName().isEmpty())
    return QString();
  const QString prompt = d->ConfirmPrompt();
  const QString shown = Format(TranslateConst(QStringLiteral("ConfirmQuestion")), {prompt});
  static const QRegularExpression code(QStringLiteral("^[A-Z][A-Z0-9_]+$"));
  if (prompt.isEmpty() || prompt == d->TransactionName() || code.match(prompt).hasMatch())
    return QStringLiteral("asks \"%1\"").arg(shown);
  if (russian && !EnglishWords(prompt).isEmpty())
    return QStringLiteral("asks in English: \"%1\"").arg(shown);
  if (action->Confirmation().isEmpty())
    return QString();  // the dialog's class gives its own
  QStringList own;
  for (const QString& half : action->Confirmation().split(QLatin1Char('|')))
    own << ExpandConfirmation(half, d->InitialParams());
  if (!own.contains(prompt))
    return QStringLiteral("asks \"%1\", not \"%2\"").arg(prompt, own.join(QStringLiteral("\" or \"")));
  return QString();
}

QString WalkSettings(const QTemporaryDir& dir, bool russian, const char* pluginFolder)
{
  // No folder named: one that does not exist, so the plug-ins stay out.
  return krtest::WriteConfig(dir.path(), pluginFolder ? QString::fromUtf8(pluginFolder) : QString(),
                             russian ? QStringLiteral("Russian") : QString())
             ? dir.path()
             : QString();
}

class DialogPrompts : public ::testing::TestWithParam<TPromptWalk>
{
};

}  // namespace

// Guards the question each dialog action's dialog asks on OK: the text of the
// action that opened it, for every role that may open it.
TEST_P(DialogPrompts, EveryDialogAsksItsActionsQuestion)
{
  TCancelling cancelling;
  SetDialogService(&cancelling);
  struct TRestore
  {
    ~TRestore()
    {
      SetDialogService(nullptr);
      FreeSettings();
    }
  } restore;
  QStringList faults;
  QSet<QString> asked;  // actions whose dialog was looked at
  QSet<QString> offered;
  for (const QString& user : GetParam().users) {
    SCOPED_TRACE(user.toStdString());
    QTemporaryDir dir;
    FreeSettings();
    TTestPackage app(WalkSettings(dir, GetParam().russian, GetParam().pluginFolder));
    ASSERT_TRUE(app.Started());
    ASSERT_TRUE(app.Login(user));
    TfmBaseMain* main = app.Main();
    QString current;
    const TKelExecuteAction* action = nullptr;
    auto look = [&](TdlgBaseTransaction* d) {
      if (d->property("promptChecked").toBool())
        return;
      d->setProperty("promptChecked", true);
      asked.insert(current);
      if (const QString f = PromptFault(action, d, GetParam().russian); !f.isEmpty())
        faults << QStringLiteral("%1 (%2, %3): %4")
                      .arg(current, user, QString::fromLatin1(d->metaObject()->className()), f);
      if (GetParam().russian && current.endsWith(QLatin1String("AdminSecBlock")))
        SaveScreenshot(d, QStringLiteral("prompt-ru-AdminSecBlock"));
    };
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
      auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!d)
        return;
      if (auto* t = qobject_cast<TdlgBaseTransaction*>(d); t && action)
        look(t);
      d->reject();
    });
    closer.start();
    for (TKelExecuteAction* a : DialogActions(main)) {
      TMetaClass* meta = TClassRegistry::Instance().Find(a->Transaction());
      if (!a->IsAvailable() || !meta || !meta->Available(main->DovrManager()))
        continue;
      const QString owner =
          a->parent() && a->parent() != main ? a->parent()->objectName() + QLatin1Char('.') : QString();
      current = owner + a->objectName();
      offered.insert(current);
      action = a;
      const QList<TdlgBaseTransaction*> before = TdlgBaseTransaction::OpenDialogs();
      a->ExecuteAction(nullptr);
      app.Settle(5000);
      for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
        if (!before.contains(d) && d->isVisible()) {
          look(d);
          d->close();
        }
      action = nullptr;
      QApplication::processEvents();
    }
    closer.stop();
  }
  QStringList unopened;
  for (const QString& a : offered)
    if (!asked.contains(a))
      unopened << a;
  unopened.sort();
  if (!unopened.isEmpty())
    std::printf("dialog actions that opened no dialog without a row: %s\n", qPrintable(unopened.join(u' ')));
  EXPECT_GE(asked.size(), 20);
  faults.sort();
  EXPECT_EQ(faults.join(QLatin1Char('\n')), "");
}

INSTANTIATE_TEST_SUITE_P(
    Roles, DialogPrompts,
    ::testing::Values(TPromptWalk{"English",
                                  {"ADMIN", "CLEARADMIN", "MAKLER", "ALPHA_ADMIN", "ALPHA_MGR", "ALPHA_CLEAR"},
                                  false,
                                  nullptr},
                      TPromptWalk{"Russian", {"ADMIN", "CLEARADMIN", "ALPHA_ADMIN", "ALPHA_MGR"}, true, nullptr}),
    [](const ::testing::TestParamInfo<TPromptWalk>& p) { return std::string(p.param.name); });
