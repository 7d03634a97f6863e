// Every role of the demo market, with the plug-ins loaded, through every item of the menus, the toolbars and
// the context menus of the windows it opens: an enabled item answers (a window, a dialog or a message), an
// item offered both in the main menu and in a row's context menu is enabled alike on the same row, no submenu is
// empty, and the menu bar's mnemonics are unique and each opens its menu.

#include "krActions.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krBrowseMenu.h"
#include "krDialogService.h"
#include "krGlobalFilter.h"
#include "krLayoutSheet.h"
#include "krSettings.h"
#include "krTestMenus.h"
#include "krTestPackage.h"
#include "krTestPaths.h"
#include "krTestPlugins.h"
#include "krTestPrint.h"
#include "krValueSets.h"
#include "qwVariant.h"
#include "tradesim/tsMarket.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QHash>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSet>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

#include <tuple>

namespace {

// One user of each role of the demo market (an alias's user stands for itself).
struct TRoleUser
{
  const char* Role;
  const char* User;
};

void PrintTo(const TRoleUser& r, std::ostream* os) { *os << r.Role << " (" << r.User << ')'; }

const TRoleUser kRoles[] = {
    {"TechAdmin", "ADMIN"},          {"Makler", "MAKLER"},         {"RegMakler", "REGMAKLER"},
    {"CentralBank", "CB_INSPECTOR"}, {"ClearAdmin", "CLEARADMIN"}, {"RiskAdmin", "RISKADMIN"},
    {"TreasurAdmin", "TREASURY"},    {"ClearWatch", "CLEARWATCH"}, {"ObserverExch", "OBS_EXCH"},
    {"ObserverMM", "OBS_MM"},        {"FirmAdmin", "ALPHA_ADMIN"}, {"FirmManager", "ALPHA_MGR"},
    {"GroupManager", "ALPHA_GROUP"}, {"Trader", "ALPHA_TR1"},      {"ClearManager", "ALPHA_CLEAR"},
    {"UserTrdAcc", "ALPHA_UTA"},     {"Investor", "BETA_INV"},     {"Analytic", "BETA_ANALYST"},
    {"TechCenter", "TECHCENTER"},    {"UserSACL", "ALPHA_SACL"},   {"RegBridge", "BRIDGE"},
};

// Counts every prompt and declines it, so that nothing the walk triggers is sent.
class TCountedPrompts : public IDialogService
{
public:
  int Shown = 0;
  int MessageDlg(QWidget*, const QString&, int, const QList<int>& buttons, int, const QString&) override
  {
    ++Shown;
    for (int b : {mrCancel, mrNo})
      if (buttons.contains(b))
        return b;
    return buttons.value(0, mrOk);
  }
  int TaskDialog(const TTaskDialogRequest&) override
  {
    ++Shown;
    return mrCancel;
  }
};

QString ItemCaption(const QAction* a)
{
  QString t = a->text();
  t.remove(QLatin1Char('&'));
  return t.trimmed();
}

struct TMenuItemAt
{
  QPointer<QAction> Action;
  QString Path;
};

// The items of a menu (its shown submenus walked) and the shown submenus without a shown item.
void CollectMenu(const QMenu* menu, const QString& where, QList<TMenuItemAt>& items, QStringList& empty)
{
  for (QAction* a : menu->actions()) {
    if (!a->isVisible() || a->isSeparator())
      continue;
    const QString path = where + QLatin1Char('/') + ItemCaption(a);
    if (a->menu()) {
      bool any = false;
      for (QAction* sub : a->menu()->actions())
        any = any || (sub->isVisible() && !sub->isSeparator());
      if (!any)
        empty << path;
      CollectMenu(a->menu(), path, items, empty);
    } else {
      items << TMenuItemAt{a, path};
    }
  }
}

// What the user sees change when an item answers.
struct TSeenNow
{
  QList<QMdiSubWindow*> Windows;
  QMdiSubWindow* Active = nullptr;
  QList<QWidget*> Tops;
  int Prompts = 0;
  int Modal = 0;
  bool Checked = false;
  // What a filtering item changes: the windows then show other rows.
  TValueSetChoices ValueSets;
  bool FirmFilter = false;
  QString FilterFirm;
};

class MenuWalk : public ::testing::TestWithParam<TRoleUser>
{
};

}  // namespace

// Guards against items that are enabled and do nothing when a user of some role chooses them (in a menu, on a
// toolbar, in a row's context menu, the plug-ins' own included), a main-menu item disabled while its context-menu
// twin on the same row is enabled (or the other way round), submenus that open nothing, and mnemonics that open
// another menu or none.
TEST_P(MenuWalk, EveryEnabledItemAnswers)
{
  const QString user = QLatin1String(GetParam().User);
  TCountedPrompts prompts;
  SetDialogService(&prompts);
  struct TRestore
  {
    TRestore() { FreeSettings(); }
    ~TRestore()
    {
      SetDialogService(nullptr);
      FreeSettings();
    }
  } restore;
  QTemporaryDir settings;
  ASSERT_TRUE(krtest::WriteConfig(settings.path(), krtest::PathText("krRFSDir")));
  TTestPackage app(settings.path());
  ASSERT_TRUE(app.Started());
  TfmBaseMain* main = app.Main();
  // The user's first session opens the default layout, as on a first start.
  main->SetOptions(main->Options() | moDefaultSheet);
  ASSERT_TRUE(app.Login(user));
  QMdiArea* area = main->MdiArea();
  TTestPackage::WaitFor([&] { return !LayoutLoader(main) || LayoutLoader(main)->Pending() == 0; }, 30000);
  app.Settle();

  // Modal dialogs and context menus run loops of their own: each is counted and closed from it.
  int modal = 0;
  QTimer closer;
  closer.setInterval(20);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      ++modal;
      d->reject();
    }
  });
  closer.start();

  auto seen = [&](QAction* a) {
    TSeenNow s;
    s.Windows = area->subWindowList();
    s.Active = area->activeSubWindow();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && !qobject_cast<QMenu*>(w))
        s.Tops << w;
    s.Prompts = prompts.Shown;
    s.Modal = modal;
    s.Checked = a && a->isChecked();
    s.ValueSets = main->ValueSetChoices();
    if (TFirmGlobalFilter* f = main->GetFirmFilter()) {
      s.FirmFilter = f->Active;
      s.FilterFirm = VarToStr(f->Param.Value());
    }
    return s;
  };
  auto answered = [&](const TSeenNow& before, QAction* a) {
    TIdleService::Instance().Tick();  // a toggle shows its new state
    const TSeenNow now = seen(a);
    bool newTop = false;
    for (QWidget* w : now.Tops)
      newTop = newTop || !before.Tops.contains(w);
    return now.Windows != before.Windows || now.Active != before.Active || newTop || now.Prompts != before.Prompts ||
           now.Modal != before.Modal || now.Checked != before.Checked || !(now.ValueSets == before.ValueSets) ||
           now.FirmFilter != before.FirmFilter || now.FilterFirm != before.FilterFirm;
  };
  // Dialogs left open (non-modal ones) close before the next item.
  auto closeDialogs = [&](const TSeenNow& before) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (!before.Tops.contains(w) && qobject_cast<QDialog*>(w) && w->isVisible())
        w->close();
    QApplication::processEvents();
  };

  TIdleService::Instance().Tick();
  QList<TMenuItemAt> items;
  QStringList empty;
  for (QAction* top : main->menuBar()->actions())
    if (top->menu() && top->isVisible())
      CollectMenu(top->menu(), ItemCaption(top), items, empty);
  EXPECT_EQ(empty.join(QLatin1Char('\n')), "");
  EXPECT_EQ(krtest::MnemonicFaults(main->menuBar()).join(QLatin1Char('\n')), "");
  // Each mnemonic of an enabled menu opens it (a menu with nothing for the user is disabled and opens nothing).
  EXPECT_EQ(krtest::MnemonicsNotOpening(main).join(QLatin1Char('\n')), "");
  QSet<QAction*> inMainMenu;
  for (const TMenuItemAt& it : items)
    inMainMenu.insert(it.Action);
  for (QToolBar* bar : main->findChildren<QToolBar*>())
    for (QAction* a : bar->actions())
      if (!a->isSeparator() && !a->menu() && a->isVisible())
        items << TMenuItemAt{a, QStringLiteral("toolbar ") + bar->windowTitle() + QLatin1Char('/') + ItemCaption(a)};

  QStringList dead;
  QSet<QAction*> walked;
  QHash<QString, QPointer<TfrBaseBrowse>> browses;  // one window of each action, for its context menu
  for (QMdiSubWindow* w : area->subWindowList())
    if (auto* b = qobject_cast<TfrBaseBrowse*>(w->widget()))
      browses.insert(QStringLiteral("layout ") + b->Source(), b);
  auto trigger = [&](QAction* a, IKelContext* source) {
    if (auto* k = qobject_cast<TKelContextAction*>(a))
      k->ExecuteAction(source);
    else
      a->trigger();
    app.Settle(5000);
  };
  for (const TMenuItemAt& it : items) {
    QAction* a = it.Action;
    if (!a || walked.contains(a) || a == main->ConnectAction() || a->objectName() == QLatin1String("Exit"))
      continue;
    walked.insert(a);
    TIdleService::Instance().Tick();  // the update handlers decide on enabling now
    if (!a || !a->isVisible() || !a->isEnabled())
      continue;
    const TSeenNow before = seen(a);
    trigger(a, nullptr);
    if (!a || !answered(before, a))
      dead << it.Path;
    for (QMdiSubWindow* w : area->subWindowList())
      if (auto* b = qobject_cast<TfrBaseBrowse*>(w->widget()); b && !before.Windows.contains(w))
        browses.insert(b->Source(), b);
    closeDialogs(before);
  }
  // The walk's own filters end here: the context menus see every row.
  if (TFirmGlobalFilter* firms = main->GetFirmFilter(); firms && firms->Active)
    firms->FilterBy(QVariant());

  QStringList unlike;
  for (auto it = browses.cbegin(); it != browses.cend(); ++it) {
    TfrBaseBrowse* b = it.value();
    if (!b || b->Model()->rowCount() == 0)
      continue;
    auto* sub = qobject_cast<QMdiSubWindow*>(b->parentWidget());
    // A few rows each: the twins' rules read the row (its status, its side).
    const int rows = std::min(b->Model()->rowCount(), 12);
    for (int r = 0; r < rows; ++r) {
      if (!b)
        break;
      area->setActiveSubWindow(sub);
      // Chosen as the user chooses it: a click on the row, then what the event loop does by itself.
      const QModelIndex cell = b->Model()->index(r, 0);
      b->Grid()->scrollTo(cell);
      QTest::mouseClick(b->Grid()->viewport(), Qt::LeftButton, Qt::NoModifier, b->Grid()->visualRect(cell).center());
      QApplication::processEvents();
      QApplication::processEvents();
      QHash<QAction*, bool> byMenu;
      for (QAction* a : std::as_const(inMainMenu))
        if (a)
          byMenu.insert(a, a->isVisible() && a->isEnabled());
      QMenu context;
      FillBrowseContextMenu(b, &context);
      QList<TMenuItemAt> offered;
      QStringList none;
      CollectMenu(&context, QStringLiteral("context of ") + it.key(), offered, none);
      // A main-menu multi-action of the same caption stands for its items: enabled where the context's is.
      for (const TMenuItemAt& c : offered) {
        auto* item = qobject_cast<TKelContextAction*>(c.Action.data());
        if (!item || !item->isEnabled() || byMenu.contains(c.Action))
          continue;
        for (QAction* m : std::as_const(inMainMenu))
          if (auto* multi = qobject_cast<TKelMultiAction*>(m); multi && ItemCaption(m) == ItemCaption(item))
            for (const TKelActionItem& x : multi->Items())
              if (x.Action == item && !byMenu.value(m))
                unlike << QStringLiteral("%1 (row %2): the main menu's is disabled").arg(c.Path).arg(r);
      }
      for (const TMenuItemAt& c : offered)
        if (c.Action && byMenu.contains(c.Action) && byMenu.value(c.Action) != c.Action->isEnabled())
          unlike << QStringLiteral("%1 (row %2): the main menu's is %3")
                        .arg(c.Path)
                        .arg(r)
                        .arg(byMenu.value(c.Action) ? QStringLiteral("enabled") : QStringLiteral("disabled"));
      if (r > 0)
        continue;
      // The first row's context items, each chosen once.
      for (const TMenuItemAt& c : offered) {
        QAction* a = c.Action;
        if (!a || !b || !a->isVisible() || !a->isEnabled() || walked.contains(a))
          continue;
        if (!qobject_cast<TKelContextAction*>(a))
          continue;  // the window's own items (Properties, Save to File) are the framework's
        walked.insert(a);
        area->setActiveSubWindow(sub);
        const TSeenNow before = seen(a);
        trigger(a, b);
        if (!a || !answered(before, a))
          dead << c.Path;
        // What the item opened goes, the windows of the menu pass stay.
        for (QMdiSubWindow* w : area->subWindowList())
          if (!before.Windows.contains(w))
            w->close();
        closeDialogs(before);
      }
    }
  }
  closer.stop();
  EXPECT_EQ(dead.join(QLatin1Char('\n')), "") << "enabled, and nothing answers";
  EXPECT_EQ(unlike.join(QLatin1Char('\n')), "");
  EXPECT_GT(walked.size(), 0);
}

INSTANTIATE_TEST_SUITE_P(Roles, MenuWalk, ::testing::ValuesIn(kRoles),
                         [](const ::testing::TestParamInfo<TRoleUser>& p) { return std::string(p.param.Role); });

// Guards against a role of the demo market the walk leaves out.
TEST(MenuWalkRoles, EveryRoleOfTheDemoMarketIsWalked)
{
  const tradesim::Market market = tradesim::Market::load(krtest::DemoMarketPath());
  QSet<QString> roles;
  for (const tradesim::UserDesc& u : market.users)
    if (u.enabled)
      roles.insert(u.role);
  QSet<QString> walked;
  for (const TRoleUser& r : kRoles)
    walked.insert(QLatin1String(r.Role));
  EXPECT_EQ(QStringList(roles.subtract(walked).values()).join(QLatin1Char(',')), "");
}

// Guards against Include in Value Set and Exclude from Value Set enabled where they change nothing: Include on a
// security already in the set, Exclude on one that is not.
TEST(MenuWalkValueSets, IncludeAndExcludeOnlyWhereTheyChangeTheSet)
{
  // The choices live in the settings manager: a fresh one here, and none left for the next test.
  struct TFresh
  {
    TFresh() { FreeSettings(); }
    ~TFresh() { FreeSettings(); }
  } fresh;
  TTestPackage app;
  ASSERT_TRUE(app.Started());
  TfmBaseMain* main = app.Main();
  ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_TR1")));
  TfrBaseBrowse* secs = app.Open(QStringLiteral("Secs"));
  ASSERT_NE(secs, nullptr);
  const TKelRecord row = secs->Table()->FindKey({QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM")});
  ASSERT_TRUE(row.IsValid());
  ASSERT_TRUE(secs->SetFocusedHandle(row.Handle()));
  TKelContextAction* include = main->FindAction(QStringLiteral("IncludeSecsInValueSet"));
  TKelContextAction* exclude = main->FindAction(QStringLiteral("ExcludeSecsFromValueSet"));
  ASSERT_TRUE(include && exclude);
  // Not in the set, included, excluded again.
  for (int step = 0; step < 3; ++step) {
    const bool in = step == 1;
    SCOPED_TRACE(step);
    TIdleService::Instance().Tick();
    EXPECT_EQ(include->isEnabled(), !in);
    EXPECT_EQ(exclude->isEnabled(), in);
    if (step < 2)
      (in ? exclude : include)->ExecuteAction(secs);
    QApplication::processEvents();
  }
  EXPECT_TRUE(main->ValueSetChoices().Securities().isEmpty());
}

// Guards against the main menu's Actions > Reports > View Report Trades... staying disabled on a report row whose
// context menu views its trades: an administrator's Reports window; a firm's sent reports keep their own view.
TEST(MenuWalkTwins, ViewReportTradesOfTheMainMenuRunsTheContextsView)
{
  TCountedPrompts prompts;
  SetDialogService(&prompts);
  struct TRestore
  {
    ~TRestore() { SetDialogService(nullptr); }
  } restore;
  for (const auto& [user, window, view] :
       {std::tuple{"CLEARADMIN", "Reports", "ReportView"}, std::tuple{"BETA_MGR", "SentReports", "ReportViewSent"}}) {
    SCOPED_TRACE(user);
    TTestPackage app;
    ASSERT_TRUE(app.Started());
    TfmBaseMain* main = app.Main();
    ASSERT_TRUE(app.Login(QLatin1String(user)));
    // The reports module's actions are its own, not the main window's.
    TfrBaseBrowse* reports = app.Open(main->findChild<TKelContextAction*>(QLatin1String(window)));
    ASSERT_NE(reports, nullptr);
    ASSERT_GT(reports->Model()->rowCount(), 0);
    reports->Grid()->setCurrentIndex(reports->Model()->index(0, 0));
    TIdleService::Instance().Tick();
    auto* own = main->findChild<TKelContextAction*>(QLatin1String(view));
    ASSERT_NE(own, nullptr);
    ASSERT_TRUE(own->isEnabled());
    QMenu* menu = main->findChild<QMenu*>(QStringLiteral("ReportsSubMenu"));
    ASSERT_NE(menu, nullptr);
    TKelMultiAction* shown = nullptr;
    for (QAction* a : menu->actions())
      if (auto* m = qobject_cast<TKelMultiAction*>(a); m && m->isVisible())
        for (const TKelActionItem& it : m->Items())
          shown = it.Action == own ? m : shown;
    ASSERT_NE(shown, nullptr) << "no View Report Trades... in Actions > Reports";
    EXPECT_TRUE(shown->isEnabled());
    EXPECT_EQ(shown->ChooseItem(), own);
  }
}
