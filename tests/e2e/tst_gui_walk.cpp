// A walk through the real terminal as three kinds of user: every action the
// loaded forms put in the menus and toolbars that the user may use is opened,
// and must open without an error; a window that should have rows for the user
// must have them; a disconnect and a login of the same user refill what is open.

#include "krActions.h"
#include "krConsts.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krDialogService.h"
#include "krScreenshot.h"
#include "krTestPackage.h"
#include "krTestPrint.h"
#include "krTransportEmbedded.h"
#include "qwData.h"
#include "qwGrid.h"
#include "qwParams.h"
#include "tradesim/tsServer.h"

#include <QApplication>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

// Records every prompt and declines it (Cancel or No where offered), so the
// walk never confirms a transaction; an error prompt is a fault of the action.
class TDecliningPrompts : public IDialogService
{
public:
  QStringList Errors;
  int MessageDlg(QWidget*, const QString& text, int dlgType, const QList<int>& buttons, int,
                 const QString& detail) override
  {
    if (dlgType == mtError)
      Errors << text + (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + QLatin1Char(')'));
    for (int b : {mrCancel, mrNo})
      if (buttons.contains(b))
        return b;
    return buttons.value(0, mrOk);
  }
  int TaskDialog(const TTaskDialogRequest&) override { return mrCancel; }
};

// The actions of the menu bar (submenus included) and of the toolbars, once each, in order.
QList<TKelContextAction*> DeclaredActions(TfmBaseMain* main)
{
  QList<TKelContextAction*> out;
  std::function<void(const QList<QAction*>&)> add = [&](const QList<QAction*>& actions) {
    for (QAction* a : actions) {
      if (a->menu())
        add(a->menu()->actions());
      else if (auto* k = qobject_cast<TKelContextAction*>(a); k && !out.contains(k))
        out << k;
    }
  };
  add(main->menuBar()->actions());
  for (QToolBar* bar : main->findChildren<QToolBar*>())
    add(bar->actions());
  return out;
}

// Whether the trading system has rows of the table for the user (null when it
// does not know the table: a table the terminal makes itself).
std::optional<int> ServerRows(const QString& user, const QString& table)
{
  tradesim::Server* server =
      TTransportEmbedded::ServerForMarket(QStringLiteral(KR_SOURCE_DIR "/tradesim/markets/demo.xml"));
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
};

class GuiWalk : public ::testing::TestWithParam<TWalkRole>
{
};

}  // namespace

// Guards against actions of the menus and toolbars that fail when a user
// opens them, windows that stay empty although the user has rows, and open
// windows that a reconnect leaves empty.
TEST_P(GuiWalk, EveryAllowedActionOpensAndWindowsRefill)
{
  const QString user = QLatin1String(GetParam().user);
  TDecliningPrompts prompts;
  SetDialogService(&prompts);
  struct TRestore
  {
    ~TRestore() { SetDialogService(nullptr); }
  } restore;

  TTestPackage app;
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
  });
  closer.start();

  struct TOpened
  {
    QString action;
    QPointer<TfrBaseBrowse> browse;
    int rows;
  };
  QList<TOpened> opened;
  int walked = 0;
  for (TKelContextAction* a : DeclaredActions(main)) {
    if (a == main->ConnectAction() || a->objectName() == QLatin1String("Exit"))
      continue;
    TIdleService::Instance().Tick();  // the actions' update handlers decide on enabling
    if (!a->isVisible() || !a->isEnabled())
      continue;
    SCOPED_TRACE(a->objectName().toStdString());
    const int exceptions = main->ExceptionLog().size();
    const int errors = prompts.Errors.size();
    const QList<QWidget*> before = QApplication::topLevelWidgets();
    TfrBaseBrowse* browse = app.Open(a);
    ++walked;
    EXPECT_EQ(main->ExceptionLog().mid(exceptions).join(QLatin1Char('\n')), "");
    EXPECT_EQ(prompts.Errors.mid(errors).join(QLatin1Char('\n')), "");
    if (qobject_cast<TKelBrowseAction*>(a)) {
      EXPECT_NE(browse, nullptr) << "no window opened";
    }
    if (browse && browse->Table()) {
      const int rows = browse->Model()->rowCount();
      const std::optional<int> server = ServerRows(user, browse->Table()->Name());
      if (server && *server > 0 && Unfiltered(browse)) {
        EXPECT_GT(rows, 0) << "empty, though " << browse->Table()->Name().toStdString() << " has " << *server
                           << " rows for the user";
      }
      opened << TOpened{a->objectName(), browse, rows};
    }
    // Dialogs left open (non-modal ones) close before the next action.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (!before.contains(w) && qobject_cast<QDialog*>(w) && w->isVisible())
        w->close();
  }
  EXPECT_GT(walked, 0);

  if (!opened.isEmpty() && opened.first().browse)
    main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(opened.first().browse->parentWidget()));
  EXPECT_FALSE(SaveScreenshot(main, QLatin1String(GetParam().screenshot)).isEmpty());

  closer.stop();  // the login dialog is answered by the harness
  ASSERT_TRUE(app.Logout());
  ASSERT_TRUE(app.Login(user));
  // The derived tables (CBAUCTORDERS, NEGDEAL_ORDERBOOK) are written at the session's next tick.
  TTestPackage::WaitFor(
      [&] {
        for (const TOpened& o : opened)
          if (!o.browse || o.browse->Model()->rowCount() != o.rows)
            return false;
        return true;
      },
      5000);
  for (const TOpened& o : opened) {
    SCOPED_TRACE(o.action.toStdString());
    ASSERT_NE(o.browse, nullptr);
    EXPECT_EQ(o.browse->Model()->rowCount(), o.rows);
  }
  std::printf("%s: %d actions walked, %d windows, %d modal dialogs\n", qPrintable(user), walked, int(opened.size()),
              int(modal.size()));
}

INSTANTIATE_TEST_SUITE_P(Roles, GuiWalk,
                         ::testing::Values(TWalkRole{"Trader", "ALPHA_TR1", "walk-trader"},
                                           TWalkRole{"FirmAdmin", "ALPHA_ADMIN", "walk-firm-admin"},
                                           TWalkRole{"ExchangeAdmin", "ADMIN", "walk-exchange-admin"}),
                         [](const ::testing::TestParamInfo<TWalkRole>& p) { return std::string(p.param.name); });
