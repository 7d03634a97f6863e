// A walk through the real terminal as four kinds of user: every action the
// loaded forms put in the menus and toolbars that the user may use is opened,
// and must open without an error; every menu and context item has a caption
// of its own; every context item, double-click and shortcut runs in every kind
// of open window; a window that should have rows for the user must have them,
// with the texts of its lookups; a disconnect and a login of the same user
// refill what is open, and a login of a trader closes what a trader may not open.

#include "cuSettings.h"
#include "krActions.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krBrowseMenu.h"
#include "krChart.h"
#include "krConsts.h"
#include "krDialogService.h"
#include "krGlobalFilter.h"
#include "krLayoutSheet.h"
#include "krScreenshot.h"
#include "krTestMenus.h"
#include "krTestPackage.h"
#include "krTestPaths.h"
#include "krTestPlugins.h"
#include "krTestPrint.h"
#include "krTranslateConst.h"
#include "krTransportEmbedded.h"
#include "qwData.h"
#include "qwGrid.h"
#include "qwParams.h"
#include "tradesim/tsServer.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QHash>
#include <QKeySequence>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

// Records every prompt and declines it (Cancel or No where offered), so the
// walk never confirms a transaction; an error prompt is a fault of the action.
class TCancellingPrompts : public IDialogService
{
public:
  QStringList Errors;
  int Shown = 0;  // prompts of every kind
  int MessageDlg(QWidget*, const QString& text, int dlgType, const QList<int>& buttons, int,
                 const QString& detail) override
  {
    ++Shown;
    if (dlgType == mtError)
      Errors << text + (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + QLatin1Char(')'));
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

// The caption a menu shows for an action: mnemonic marks and the trailing dots dropped.
QString Shown(const QAction* a)
{
  QString t = a->text();
  t.remove(QLatin1Char('&'));
  while (t.endsWith(QLatin1Char('.')))
    t.chop(1);
  return t.trimmed();
}

// Shown submenus (at any depth) with no shown item: an arrow that opens nothing.
QStringList EmptySubmenus(const QMenu* menu, const QString& where)
{
  QStringList out;
  for (QAction* a : menu->actions()) {
    if (!a->isVisible() || !a->menu())
      continue;
    const QString path = where + QLatin1Char('/') + Shown(a);
    bool any = false;
    for (QAction* item : a->menu()->actions())
      any = any || (item->isVisible() && !item->isSeparator());
    if (!any)
      out << path;
    out << EmptySubmenus(a->menu(), path);
  }
  return out;
}

// Items of a menu (its submenus included) that show no caption, their
// action's name, or the caption of another item of the same menu.
QStringList CaptionFaults(const QMenu* menu, const QString& where)
{
  QStringList faults;
  QSet<QString> seen;
  for (QAction* a : menu->actions()) {
    if (!a->isVisible() || a->isSeparator())
      continue;
    const QString name = a->objectName().isEmpty() && a->menu() ? a->menu()->objectName() : a->objectName();
    const QString caption = Shown(a);
    if (caption.isEmpty())
      faults << where + QStringLiteral(": blank item ") + name;
    else if (caption == name && name.mid(1).contains(QRegularExpression(QStringLiteral("[A-Z]"))))
      faults << where + QStringLiteral(": raw caption ") + name;  // a code name ("AcceptGroup"), not a word
    else if (seen.contains(caption))
      faults << where + QStringLiteral(": twice \"") + caption + QLatin1Char('"');
    seen.insert(caption);
    if (a->menu())
      faults << CaptionFaults(a->menu(), where + QLatin1Char('/') + caption);
  }
  return faults;
}

// Rows of a window whose ".TEXT" column is blank while its source column holds a value.
QStringList BlankLookupTexts(TfrBaseBrowse* browse)
{
  QStringList out;
  TKelGridModel* m = browse->Model();
  TKelTable* table = browse->Table();
  for (int c = 0; c < m->GridColumnCount(); ++c) {
    const TKelGridColumn& g = m->GridColumn(c);
    const QString field = g.FieldName.toUpper();
    if (!g.Visible || !field.endsWith(QLatin1String(".TEXT")) || browse->Grid()->isColumnHidden(c))
      continue;
    const TKelColumn* text = table->FindColumn(field);
    const TKelColumn* source = text && text->IsLookupField() ? text->LookupSource() : nullptr;
    if (!source)
      continue;
    int blank = 0;
    for (int r = 0; r < m->rowCount(); ++r) {
      const TKelRecord row = m->RecordAt(r);
      // A "*" value is an address (a negotiated deal offered to all), not a code to look up.
      const QString code = row.IsValid() ? row.AsString(source->Index()).trimmed() : QString();
      // Another firm's user is not among the USERS (or RISK_USERS) rows this user may read: no name to show.
      const QString users = text->LookupTableName().toUpper();
      const bool hiddenUser = (users == QLatin1String("USERS") || users == QLatin1String("RISK_USERS")) &&
                              !row.LookupRecord(text->Index()).IsValid();
      if (!code.isEmpty() && !code.startsWith(QLatin1Char('*')) && !hiddenUser &&
          m->data(m->index(r, c)).toString().trimmed().isEmpty())
        ++blank;
    }
    if (blank > 0)
      out << QStringLiteral("%1.%2 blank in %3 rows").arg(table->Name(), field).arg(blank);
  }
  return out;
}

// Whether the trading system (or the service an auxiliary store is
// streamed from) has rows of the table for the user (null when it does not
// know the table: a table the terminal makes itself).
std::optional<int> ServerRows(const QString& user, const TKelTable* shown)
{
  tradesim::Server* server = TTransportEmbedded::ServerForMarket(krtest::DemoMarketPath());
  const QString store = shown->Store() ? shown->Store()->Name() : QString();
  if (server && store.compare(QLatin1String("RFS"), Qt::CaseInsensitive) == 0)
    server = server->service(QStringLiteral("IFC_RFSCUR"));
  const QString table = shown->Name();
  if (!server || !server->table(table))
    return std::nullopt;
  QString error;
  const tradesim::SessionId s = server->login(user, TTestPackage::DemoPassword(user), &error);
  const tradesim::LoadResult r = server->loadTable(s, table, {});
  server->logout(s);
  return r.ok ? std::optional<int>(int(r.rows.size())) : std::nullopt;
}

// A window shows all its table's rows when its parameters set no condition.
bool Unfiltered(TfrBaseBrowse* browse)
{
  const TKelParams& p = *browse->Params();
  for (int i = 0; i < p.Count(); ++i)
    if (!p[i].Name().startsWith(QLatin1Char('$')) && p[i].Enabled())
      return false;
  return true;
}

struct TWalkRole
{
  const char* name;
  const char* user;
  const char* screenshot;
  const char* pluginFolder = nullptr;  // the folder config.xml names for the terminal's plug-ins; null: none
};

// A settings folder whose config.xml names the plug-in folder (empty path: the harness's own fresh folder).
QString SettingsWithPlugins(const QTemporaryDir& dir, const char* folder)
{
  if (!folder)
    return QString();
  return krtest::WriteConfig(dir.path(), QString::fromUtf8(folder)) ? dir.path() : QString();
}

class GuiWalk : public ::testing::TestWithParam<TWalkRole>
{
};

}  // namespace

namespace {

// Closes what an action left behind: dialogs shown since, windows opened since.
void CloseNew(const QList<QWidget*>& tops, const QList<QMdiSubWindow*>& windows, QMdiArea* area)
{
  for (QWidget* w : QApplication::topLevelWidgets())
    if (!tops.contains(w) && qobject_cast<QDialog*>(w) && w->isVisible())
      w->close();
  for (QMdiSubWindow* w : area->subWindowList())
    if (!windows.contains(w))
      w->close();
  QApplication::processEvents();
}

}  // namespace

// Guards against actions of the menus, toolbars, context menus and shortcuts
// that fail (or kill the terminal) when a user runs them, blank, raw or doubled
// menu items, windows that stay empty although the user has rows or show blank
// lookup texts, open windows that a reconnect leaves empty, and windows of the
// last user left open for a trader who may not open them.
TEST_P(GuiWalk, EveryAllowedActionOpensAndWindowsRefill)
{
  const QString user = QLatin1String(GetParam().user);
  TCancellingPrompts prompts;
  SetDialogService(&prompts);
  struct TRestore
  {
    ~TRestore() { SetDialogService(nullptr); }
  } restore;

  QTemporaryDir settings;
  // The settings outlive a terminal: made again, they read this config.xml (and the next test's its own).
  struct TFreshSettings
  {
    explicit TFreshSettings(bool on) : On(on)
    {
      if (On)
        FreeSettings();
    }
    ~TFreshSettings()
    {
      if (On)
        FreeSettings();
    }
    bool On;
  } fresh(GetParam().pluginFolder != nullptr);
  TTestPackage app(SettingsWithPlugins(settings, GetParam().pluginFolder));
  ASSERT_TRUE(app.Started());
  TfmBaseMain* main = app.Main();
  ASSERT_TRUE(app.Login(user));

  // Modal dialogs run their own loop: each is noted and closed from it.
  QStringList modal;
  QTimer closer;
  closer.setInterval(20);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      modal << QString::fromLatin1(d->metaObject()->className());
      d->reject();
    }
    for (QWidget* w : QApplication::topLevelWidgets())  // context menus run their own loop too
      if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible() && m->parentWidget() != main)
        m->close();
  });

  TIdleService::Instance().Tick();
  QStringList captionFaults;
  for (QAction* top : main->menuBar()->actions())
    if (top->menu() && top->isVisible())
      captionFaults << CaptionFaults(top->menu(), Shown(top)) << EmptySubmenus(top->menu(), Shown(top));
  EXPECT_EQ(captionFaults.join(QLatin1Char('\n')), "");
  EXPECT_EQ(krtest::MnemonicFaults(main->menuBar()).join(QLatin1Char('\n')), "");
  // Each mnemonic of an enabled menu opens it.
  EXPECT_EQ(krtest::MnemonicsNotOpening(main).join(QLatin1Char('\n')), "");
  // Started only now: it closes every open menu, the ones the mnemonics just opened too.
  closer.start();

  struct TOpened
  {
    QString action;
    QPointer<TfrBaseBrowse> browse;
    int rows;
  };
  QList<TOpened> opened;
  int walked = 0;
  const QList<TKelContextAction*> declared = krtest::DeclaredActions(main);
  // Runs one action as the user would; no exception and no error prompt.
  auto run = [&](TKelContextAction* a, IKelContext* source, const QString& where) -> TfrBaseBrowse* {
    SCOPED_TRACE((where + QLatin1Char(' ') + a->objectName()).toStdString());
    const int exceptions = main->ExceptionLog().size();
    const int errors = prompts.Errors.size();
    TfrBaseBrowse* browse = source ? nullptr : app.Open(a);
    if (source) {
      a->ExecuteAction(source);
      app.Settle(5000);
    }
    ++walked;
    EXPECT_EQ(main->ExceptionLog().mid(exceptions).join(QLatin1Char('\n')), "");
    // A row entered by a firm with no user the administrator may act for is refused with that reason: the
    // market's data, not a fault of the action (the central bank's auction bids of the demo are such rows).
    // So is accepting by the packet while the walk's own firm filter names a firm with no user accepting deals.
    QStringList raised = prompts.Errors.mid(errors);
    const QString noAcceptingUser = TranslateConst(QStringLiteral("AcceptPacketNoCpFirm"));
    const bool firmFiltered = main->GetFirmFilter() && main->GetFirmFilter()->Active;
    raised.removeIf([&](const QString& e) {
      return e.startsWith(QLatin1String("Selected order was introduced by a firm")) ||
             (firmFiltered && a->objectName() == QLatin1String("AcceptPacket") && e.startsWith(noAcceptingUser));
    });
    EXPECT_EQ(raised.join(QLatin1Char('\n')), "");
    return browse;
  };
  for (TKelContextAction* a : declared) {
    if (a == main->ConnectAction() || a->objectName() == QLatin1String("Exit"))
      continue;
    TIdleService::Instance().Tick();  // the actions' update handlers decide on enabling
    if (!a->isVisible() || !a->isEnabled())
      continue;
    SCOPED_TRACE(a->objectName().toStdString());
    const QList<QWidget*> before = QApplication::topLevelWidgets();
    const QList<QMdiSubWindow*> windowsBefore = main->MdiArea()->subWindowList();
    TfrBaseBrowse* browse = run(a, nullptr, QStringLiteral("menu"));
    if (qobject_cast<TKelBrowseAction*>(a)) {
      // A child window of another kind (a dealing frame) counts as well.
      const bool anyWindow = browse || main->MdiArea()->subWindowList().size() > windowsBefore.size();
      EXPECT_TRUE(anyWindow) << "no window opened";
    }
    if (browse && browse->Table()) {
      // A chart shows its rows as bars.
      const auto* chart = dynamic_cast<const TfrAggAllTradesChart*>(browse);
      const int rows = chart ? chart->CandleCount() : browse->Model()->rowCount();
      const std::optional<int> server = ServerRows(user, browse->Table());
      if (server && *server > 0 && Unfiltered(browse)) {
        EXPECT_GT(rows, 0) << "empty, though " << browse->Table()->Name().toStdString() << " has " << *server
                           << " rows for the user";
      }
      EXPECT_EQ(BlankLookupTexts(browse).join(QLatin1Char('\n')), "");
      opened << TOpened{a->objectName(), browse, rows};
    }
    // Dialogs left open (non-modal ones) close before the next action.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (!before.contains(w) && qobject_cast<QDialog*>(w) && w->isVisible())
        w->close();
  }
  EXPECT_GT(walked, 0);

  // In every kind of window: its context items, its double-click and every shortcut.
  QSet<QString> kinds;
  for (const TOpened& o : opened) {
    if (!o.browse || kinds.contains(o.browse->metaObject()->className() + o.action))
      continue;
    kinds.insert(o.browse->metaObject()->className() + o.action);
    SCOPED_TRACE(o.action.toStdString());
    TfrBaseBrowse* b = o.browse;
    main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(b->parentWidget()));
    if (b->Model()->rowCount() > 0)
      b->Grid()->setCurrentIndex(b->Model()->index(0, 0));
    const QList<QWidget*> tops = QApplication::topLevelWidgets();
    const QList<QMdiSubWindow*> windows = main->MdiArea()->subWindowList();
    QMenu context;
    FillBrowseContextMenu(b, &context);
    captionFaults = CaptionFaults(&context, QStringLiteral("context of ") + o.action);
    EXPECT_EQ(captionFaults.join(QLatin1Char('\n')), "");
    // A window of a context group offers on its focused row the group's actions the user may use.
    if (TKelActionGroup* group = b->Action()->ActionGroup(); group && b->Record().IsValid()) {
      bool usable = false;
      for (const TKelActionItem& it : group->Items())
        usable = usable || (it.Action && it.Action->IsAvailable() && it.Action->isEnabled());
      bool offered = false;
      for (QAction* a : context.actions())
        offered = offered || ((qobject_cast<TKelContextAction*>(a) || a->menu()) && a->isVisible());
      if (usable) {
        EXPECT_TRUE(offered) << "the context menu offers none of " << group->objectName().toStdString();
      }
    }
    QList<QPointer<QAction>> items;
    for (QAction* a : context.actions())
      items << a;
    for (const QPointer<QAction>& a : items) {
      auto* k = qobject_cast<TKelContextAction*>(a.data());
      if (!k || !b || !k->isVisible() || !k->isEnabled())
        continue;
      main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(b->parentWidget()));
      run(k, b, QStringLiteral("context"));
      CloseNew(tops, windows, main->MdiArea());
    }
    if (!b)
      continue;
    {
      SCOPED_TRACE("double-click");
      const int exceptions = main->ExceptionLog().size();
      RunBrowseDefaultAction(b);
      app.Settle(5000);
      EXPECT_EQ(main->ExceptionLog().mid(exceptions).join(QLatin1Char('\n')), "");
      CloseNew(tops, windows, main->MdiArea());
    }
    for (TKelContextAction* a : declared) {
      if (!b || a->shortcut().isEmpty() || a == main->ConnectAction() || a->objectName() == QLatin1String("Exit"))
        continue;
      main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(b->parentWidget()));
      TIdleService::Instance().Tick();
      if (!a->isVisible() || !a->isEnabled())
        continue;
      run(a, b, QStringLiteral("shortcut ") + a->shortcut().toString());
      CloseNew(tops, windows, main->MdiArea());
    }
  }

  if (!opened.isEmpty() && opened.first().browse)
    main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(opened.first().browse->parentWidget()));
  EXPECT_FALSE(SaveScreenshot(main, QLatin1String(GetParam().screenshot)).isEmpty());

  // The walk's own FilterByFirm may have left the firm filter applied; a new session starts without it.
  if (TFirmGlobalFilter* firms = main->GetFirmFilter(); firms && firms->Active)
    firms->FilterBy(QVariant());
  // The windows as the walk left them (a followed master row may have changed what they show).
  for (TOpened& o : opened)
    if (o.browse)
      o.rows = o.browse->Model()->rowCount();
  closer.stop();  // the login dialog is answered by the harness
  // The session's end closes its windows (saved first); the user's next session brings the same windows back from
  // the saved layout, and they fill on its store.
  QHash<QString, int> byAction;
  for (const TOpened& o : opened)
    if (o.browse)
      ++byAction[o.browse->Source()];
  ASSERT_TRUE(app.Logout());
  for (const TOpened& o : opened)
    EXPECT_TRUE(o.browse.isNull()) << o.action.toStdString() << " outlived its session";
  ASSERT_TRUE(app.Login(user));
  auto restored = [&] {
    QHash<QString, int> now;
    for (QMdiSubWindow* w : main->MdiArea()->subWindowList())
      if (auto* b = qobject_cast<TfrBaseBrowse*>(w->widget()))
        ++now[b->Source()];
    return now;
  };
  TTestPackage::WaitFor(
      [&] { return restored() == byAction && (!LayoutLoader(main) || !LayoutLoader(main)->Pending()); }, 20000);
  app.Settle(5000);
  EXPECT_EQ(restored(), byAction);

  // A trader after this user starts without this user's windows.
  ASSERT_TRUE(app.Logout());
  ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_TR1")));
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (QMdiSubWindow* w : main->MdiArea()->subWindowList())
    if (auto* b = qobject_cast<TfrBaseBrowse*>(w->widget())) {
      SCOPED_TRACE(b->Source().toStdString());
      EXPECT_TRUE(b->Action()->IsAvailable()) << "open for the trader";
    }
  std::printf("%s: %d actions walked, %d windows, %d modal dialogs\n", qPrintable(user), walked, int(opened.size()),
              int(modal.size()));
}

INSTANTIATE_TEST_SUITE_P(Roles, GuiWalk,
                         ::testing::Values(TWalkRole{"Trader", "ALPHA_TR1", "walk-trader"},
                                           TWalkRole{"FirmAdmin", "ALPHA_ADMIN", "walk-firm-admin"},
                                           TWalkRole{"ExchangeAdmin", "ADMIN", "walk-exchange-admin"},
                                           TWalkRole{"ClearingAdmin", "CLEARADMIN", "walk-clearing-admin"}),
                         [](const ::testing::TestParamInfo<TWalkRole>& p) { return std::string(p.param.name); });

#ifdef KR_HAVE_RFS
// The same walk with the request-for-stream plug-in loaded from the folder config.xml names: its submenu,
// browsers, dialogs and windows beside the terminal's own.
INSTANTIATE_TEST_SUITE_P(
    WithRfs, GuiWalk,
    ::testing::Values(TWalkRole{"Trader", "ALPHA_TR1", "walk-rfs-trader", krtest::Path("krRFSDir")},
                      TWalkRole{"Provider", "BETA_TR", "walk-rfs-provider", krtest::Path("krRFSDir")},
                      TWalkRole{"FirmAdmin", "ALPHA_ADMIN", "walk-rfs-firm-admin", krtest::Path("krRFSDir")}),
    [](const ::testing::TestParamInfo<TWalkRole>& p) { return std::string(p.param.name); });
// The exchange's staff with the plug-in: "RFS Users" names every user's firm (the service's FIRMS holds the
// clearing house's, the central bank's and the treasury's too).
INSTANTIATE_TEST_SUITE_P(
    WithRfsStaff, GuiWalk,
    ::testing::Values(TWalkRole{"ExchangeAdmin", "ADMIN", "walk-rfs-exchange-admin", krtest::Path("krRFSDir")},
                      TWalkRole{"ClearingAdmin", "CLEARADMIN", "walk-rfs-clearing-admin", krtest::Path("krRFSDir")}),
    [](const ::testing::TestParamInfo<TWalkRole>& p) { return std::string(p.param.name); });
#endif
