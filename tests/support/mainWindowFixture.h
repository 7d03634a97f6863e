#pragma once

// The terminal's main window on the demo market (or the demo market as an
// adjustment leaves it), logged in as one user, for the tests of its session
// set-up and of the windows it opens.

#include "cuMainForm.h"
#include "krBaseBrowse.h"
#include "krConsts.h"
#include "krDialogService.h"
#include "krLiquidationNettingDialog.h"
#include "krSettings.h"
#include "krTestPlugins.h"
#include "krTestRoles.h"
#include "krTestSession.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

// The browse window the main window opened last for an action.
inline TfrBaseBrowse* NewestBrowse(TfmMain* w, const char* action)
{
  const QList<QMdiSubWindow*> subs = w->MdiArea()->subWindowList();
  for (int i = subs.size() - 1; i >= 0; --i)
    if (auto* b = qobject_cast<TfrBaseBrowse*>(subs[i]->widget()); b && b->Source() == QLatin1String(action))
      return b;
  return nullptr;
}

// The main window's newest MDI child showing a widget of type T.
template <class T> T* NewestChild(TfmMain* w)
{
  const QList<QMdiSubWindow*> subs = w->MdiArea()->subWindowList();
  for (int i = subs.size() - 1; i >= 0; --i)
    if (auto* c = qobject_cast<T*>(subs[i]->widget()))
      return c;
  return nullptr;
}

struct TMainWindowTest : ::testing::Test
{
  // Each test reads and writes settings of its own: a profile an earlier test saved (its signals, say) is not this
  // test's.
  explicit TMainWindowTest(const std::function<void(tradesim::Market&)>& adjust = {})
      : market(QStringLiteral("demo.xml"), adjust), session(market)
  {
    qputenv(kSettingsDirEnv, settingsDir.path().toUtf8());
    krtest::NamePluginFolder(settingsDir.path());
    delete GetSettings();
  }
  ~TMainWindowTest() override { delete GetSettings(); }
  QTemporaryDir settingsDir;
  TTestMarket market;
  TTestSession session;
  TScriptedDialogService prompts;
  TfmMain* w = nullptr;

  void Start(const QString& user)
  {
    SetDialogService(&prompts);
    AccessManager().LoadRoles(TestRolesXml(), QStringLiteral("test roles"));
    TfmMain::UnitInitialization();
    w = new TfmMain(nullptr, &session.Manager());
    fmMain = w;
    w->FormCreate(w);
    // A first session would open the package's default layout over the windows a test opens: off, as in the harness.
    w->SetOptions(w->Options() & ~moDefaultSheet);
    ASSERT_TRUE(session.Connect(user, user.toLower() + QStringLiteral("-demo")));
    ASSERT_TRUE(session.Settle());
  }
  // The newest window of the action, once its tables have loaded; source is
  // the window it is opened from (none: the action's own context).
  TfrBaseBrowse* Open(const char* action, TfrBaseBrowse* source = nullptr)
  {
    TKelContextAction* a = w->FindAction(QLatin1String(action));
    if (!a || !a->ExecuteAction(source))
      return nullptr;
    session.Settle();
    QCoreApplication::processEvents();
    return NewestBrowse(w, action);
  }
  void TearDown() override
  {
    TdlgLiquidationNetting::Cancel();
    delete w;
    fmMain = nullptr;
    AccessManager().SetFlags(0);
    AccessManager().SetFirmKind(0);
    AccessManager().Clear();
    SetDialogService(nullptr);
  }
};
