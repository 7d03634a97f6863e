// The terminal as a user meets it: faults of the real main window, started as
// the launcher starts it on the demo market.

#include "cuSettings.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krDialogService.h"
#include "krTestPackage.h"
#include "krTestPaths.h"
#include "krTransportEmbedded.h"
#include "qwData.h"
#include "qwGrid.h"
#include "tradesim/tsServer.h"

#include "krScreenshot.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The shown text of a column in the row whose key column holds key; a note
// when the view, the column or the row is missing.
QString CellText(TfrBaseBrowse* browse, const QString& keyField, const QString& key, const QString& field)
{
  TKelGridModel* m = browse ? browse->Model() : nullptr;
  if (!m)
    return QStringLiteral("<no view>");
  const int k = m->ColumnOfField(keyField), c = m->ColumnOfField(field);
  if (k < 0 || c < 0)
    return QStringLiteral("<no column %1>").arg(k < 0 ? keyField : field);
  for (int r = 0; r < m->rowCount(); ++r)
    if (m->data(m->index(r, k)).toString() == key)
      return m->data(m->index(r, c)).toString();
  return QStringLiteral("<no row %1>").arg(key);
}

// The positions view the catalogue shows this user: the plain one, or, where
// the market groups positions (POSNGROUP), the grouped views.
QString PositionsView(TfmBaseMain* main)
{
  for (const char* n : {"Positions", "PosByAssets", "PosByLimits", "PosByTrades"})
    if (TKelContextAction* a = main->FindAction(QLatin1String(n)); a && a->isVisible() && a->isEnabled())
      return QLatin1String(n);
  return QStringLiteral("Positions");
}

}  // namespace

// Guards against ".TEXT" columns that stay blank because the tables their
// lookups read were never loaded, and against the trading system's one-letter
// codes shown where the configuration gives the column an enumeration.
TEST(TerminalFaults, LookupTextColumnsShowTheirText)
{
  TTestPackage app;
  ASSERT_TRUE(app.Started());
  ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_MGR")));  // a firm manager: the firm's users too
  const struct
  {
    const char *view, *keyField, *key, *field, *text;
  } cases[] = {
      {"TrdAcc", "TRDACCID", "MB0001TA1", "FIRMID.TEXT", "Alpha Bank"},
      {"TrdAcc", "TRDACCID", "MB0001TA1", "TRDACCTYPE.TEXT", "Own account"},
      {"Orders", "ORDERNO", "1", "USERID.TEXT", "Alpha trader 1"},
      {"Orders", "ORDERNO", "1", "SECBOARD.TEXT", "System trades"},
      {"Trades", "TRADENO", "1", "CPFIRMID.TEXT", "Central Counterparty"},
      {"Trades", "TRADENO", "1", "CURRENCYID.TEXT", "Russian rouble"},
      {"Users", "USERID", "ALPHA_TR1", "FIRMID.TEXT", "Alpha Bank"},
      {"Orders", "ORDERNO", "1", "STATUS", "Matched"},
      {"Orders", "ORDERNO", "1", "BUYSELL", "Buy"},
      {"Secs", "SECCODE", "USD000UTSTOM", "STATUS", "Active"},
      {"Secs", "SECCODE", "USD000UTSTOM", "TRADINGSTATUS", "Trading"},
  };
  QHash<QString, TfrBaseBrowse*> open;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.view) + " " + c.field);
    const QString view = QLatin1String(c.view);
    if (!open.contains(view))
      open.insert(view, app.Open(view));
    EXPECT_EQ(CellText(open.value(view), QLatin1String(c.keyField), QLatin1String(c.key), QLatin1String(c.field)),
              QLatin1String(c.text));
  }
}

// Guards the first sight of the main window: Exit hidden before login, a
// second application name in the window title (the platform appends a set
// display name to every title), browse windows at a size that shows almost
// none of their columns, negative amounts drawn in the default colour although
// the view has its "Negative" colour item.
TEST(TerminalFaults, FirstSightOfTheMainWindow)
{
  TTestPackage app;
  ASSERT_TRUE(app.Started());
  TfmBaseMain* main = app.Main();
  TKelContextAction* exitAction = main->FindAction(QStringLiteral("Exit"));
  ASSERT_NE(exitAction, nullptr);
  QMenu* file = main->findChild<QMenu*>(QStringLiteral("FileMenu"));
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->actions().contains(exitAction));
  EXPECT_TRUE(exitAction->isVisible());
  EXPECT_TRUE(exitAction->isEnabled());

  // A display name set apart from the application name would follow a change of the name.
  const QString name = QCoreApplication::applicationName();
  QCoreApplication::setApplicationName(QStringLiteral("renamed"));
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("renamed"));
  QCoreApplication::setApplicationName(name);

  ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_MGR")));  // traders see no positions where they are grouped
  EXPECT_EQ(main->windowTitle(), QStringLiteral("Vexal Trade Currency - ALPHA_MGR"));
  EXPECT_TRUE(exitAction->isVisible());

  TfrBaseBrowse* positions = app.Open(PositionsView(main));
  ASSERT_NE(positions, nullptr);
  QWidget* frame = positions->parentWidget();
  const int viewport = main->MdiArea()->viewport()->width();
  const int columns = positions->Grid()->horizontalHeader()->length();
  EXPECT_GE(frame->width(), std::min(columns, viewport - 40)) << "columns " << columns << ", area " << viewport;
  EXPECT_GE(frame->height(), 12 * positions->Grid()->verticalHeader()->defaultSectionSize());

  TKelGridModel* m = positions->Model();
  const int debit = m->ColumnOfField(QStringLiteral("DEBIT")), credit = m->ColumnOfField(QStringLiteral("CREDIT"));
  const int currency = m->ColumnOfField(QStringLiteral("CURRCODE"));
  ASSERT_GE(debit, 0);
  ASSERT_GE(credit, 0);
  int rub = -1;
  for (int r = 0; r < m->rowCount(); ++r)
    if (m->data(m->index(r, currency)).toString() == QLatin1String("RUB"))
      rub = r;
  ASSERT_GE(rub, 0);
  ASSERT_LT(m->data(m->index(rub, debit)).toDouble(), 0);
  EXPECT_EQ(m->data(m->index(rub, debit), Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 43, 5));
  EXPECT_NE(m->data(m->index(rub, credit), Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 43, 5));
  const QString png = SaveScreenshot(main, QStringLiteral("trader-positions-negative"));
  EXPECT_FALSE(png.isEmpty());
}

namespace {

// Clicks a menu's entry in the menu bar; true when the menu opened with a size.
bool OpenFromMenuBar(QMenuBar* bar, QMenu* menu)
{
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
  TTestPackage::WaitFor([&] { return menu->isVisible(); }, 500);
  const bool opened = menu->isVisible() && menu->width() > 0 && menu->height() > 0;
  menu->hide();
  QApplication::processEvents();
  return opened;
}

}  // namespace

// Guards against a menu that is opened while all its items are hidden: it
// opens as a window of no size, which an X server without a window manager
// never maps again. It must not open then, and open with its items after a login.
TEST(TerminalFaults, MenusOpenedBeforeLoginOpenAfterIt)
{
  TTestPackage app;
  ASSERT_TRUE(app.Started());
  TfmBaseMain* main = app.Main();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
  QMenuBar* bar = main->menuBar();
  QList<QMenu*> menus;
  for (QAction* a : bar->actions())
    if (a->menu())
      menus << a->menu();
  ASSERT_FALSE(menus.isEmpty());
  for (QMenu* m : menus) {
    SCOPED_TRACE(m->objectName().toStdString());
    if (!m->menuAction()->isVisible())
      continue;  // not on the menu bar at all (the table menu the user's group does not use)
    bool anyItem = false;
    for (QAction* a : m->actions())
      anyItem = anyItem || (a->isVisible() && !a->isSeparator());
    EXPECT_EQ(OpenFromMenuBar(bar, m), anyItem);
    if (!anyItem) {
      EXPECT_FALSE(m->isVisible());
    }
    EXPECT_EQ(m->windowHandle() != nullptr, anyItem);  // no native window made for an empty menu
  }
  ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_TR1")));
  for (const char* name : {"FileMenu", "TableMenu"}) {
    SCOPED_TRACE(name);
    QMenu* m = main->findChild<QMenu*>(QLatin1String(name));
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(OpenFromMenuBar(bar, m));
  }
}

namespace {

// The shown values of one column in every row of a browse window, sorted and joined.
std::string ColumnValues(TfrBaseBrowse* browse, const QString& field)
{
  QStringList out;
  TKelGridModel* m = browse ? browse->Model() : nullptr;
  const int c = m ? m->ColumnOfField(field) : -1;
  for (int r = 0; m && c >= 0 && r < m->rowCount(); ++r)
    out << m->data(m->index(r, c)).toString();
  out.sort();
  return out.join(QLatin1Char(',')).toStdString();
}

// The same column of the trading system's rows of one firm (all firms when empty) and position group (any when
// empty), sorted and joined.
std::string ServerValues(const QString& table, const QString& field, const QString& firm,
                         const QString& group = QString())
{
  tradesim::Server* server = TTransportEmbedded::ServerForMarket(krtest::DemoMarketPath());
  const tradesim::Table* t = server ? server->table(table) : nullptr;
  QStringList out;
  if (!t)
    return {};
  const int f = t->desc().indexOf(QStringLiteral("FIRMID")), c = t->desc().indexOf(field);
  const int g = t->desc().indexOf(QStringLiteral("POSNGROUP"));
  for (const tradesim::Row& row : t->rows())
    if ((firm.isEmpty() || row.value(f).toString() == firm) && (group.isEmpty() || row.value(g).toString() == group))
      out << TTransportEmbedded::FromServer(row.value(c)).toString();
  out.sort();
  return out.join(QLatin1Char(',')).toStdString();
}

}  // namespace

// Guards against windows outliving the session whose rows they show, and
// against the next session's windows not showing what the trading system
// holds for the user who logged in, the same user (its layout back) or another.
TEST(TerminalFaults, OpenWindowsReloadAfterReconnect)
{
  TTestPackage app;
  ASSERT_TRUE(app.Started());
  ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_MGR")));
  const QString positionsView = PositionsView(app.Main());
  const struct
  {
    const char *view, *table, *key;
  } views[] = {
      {"Orders", "ORDERS", "ORDERNO"}, {"Trades", "TRADES", "TRADENO"}, {"Positions", "POSITIONS", "CURRCODE"}};
  QList<QPointer<TfrBaseBrowse>> open;
  for (const auto& v : views) {
    open << app.Open(QLatin1String(v.view) == QLatin1String("Positions") ? positionsView : QLatin1String(v.view));
    ASSERT_NE(open.last(), nullptr) << v.view;
    ASSERT_FALSE(ColumnValues(open.last(), QLatin1String(v.key)).empty()) << v.view;
  }
  const struct
  {
    const char *user, *firm;
  } logins[] = {{"ALPHA_MGR", "MB0001"}, {"BETA_MGR", "MB0002"}};
  for (const auto& l : logins) {
    SCOPED_TRACE(l.user);
    // The session's windows go with it (saved first): none shows the rows of a store that went.
    ASSERT_TRUE(app.Logout());
    for (int i = 0; i < open.size(); ++i)
      EXPECT_TRUE(open[i].isNull()) << views[i].view;
    ASSERT_TRUE(app.Login(QLatin1String(l.user)));
    // The user's own windows come back from the saved layout (another user opens them anew) and load the
    // rows of the new session.
    app.Settle();
    for (int i = 0; i < open.size(); ++i) {
      const QString view =
          QLatin1String(views[i].view) == QLatin1String("Positions") ? positionsView : QLatin1String(views[i].view);
      open[i] = nullptr;
      for (QMdiSubWindow* w : app.Main()->MdiArea()->subWindowList())
        if (auto* b = qobject_cast<TfrBaseBrowse*>(w->widget()); b && b->Source() == view)
          open[i] = b;
      if (!open[i])
        open[i] = app.Open(view);
      ASSERT_NE(open[i], nullptr) << views[i].view;
    }
    ASSERT_TRUE(app.Settle());
    // The position views show one group of rows: the deposits by assets, the limits by limits.
    const QString group = positionsView == QLatin1String("PosByAssets")   ? QStringLiteral("D")
                          : positionsView == QLatin1String("PosByLimits") ? QStringLiteral("L")
                                                                          : QString();
    for (int i = 0; i < open.size(); ++i) {
      EXPECT_EQ(ColumnValues(open[i], QLatin1String(views[i].key)),
                ServerValues(QLatin1String(views[i].table), QLatin1String(views[i].key), QLatin1String(l.firm),
                             QLatin1String(views[i].table) == QLatin1String("POSITIONS") ? group : QString()))
          << views[i].view;
    }
  }
}

// Guards against settings that are never written: after a login and Exit the
// settings folder holds config.xml with the last user, and the next start
// offers that user again.
TEST(TerminalFaults, SettingsAreSavedOnCloseAndReadBack)
{
  QTemporaryDir dir;
  FreeSettings();  // a manager of an earlier start in this process reads another folder
  {
    TTestPackage app(dir.path());
    ASSERT_TRUE(app.Started());
    ASSERT_TRUE(app.Login(QStringLiteral("BETA_TR")));
    TKelContextAction* exitAction = app.Main()->FindAction(QStringLiteral("Exit"));
    ASSERT_NE(exitAction, nullptr);
    ASSERT_TRUE(exitAction->ExecuteAction());
    QApplication::processEvents();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("config.xml"))));
  }
  // The next start reads the files again.
  FreeSettings();
  TTestPackage again(dir.path());
  ASSERT_TRUE(again.Started());
  int current = -1;
  const QList<TLoginConnection> connections = again.Main()->GetConnections(&current);
  ASSERT_GE(current, 0);
  ASSERT_LT(current, connections.size());
  EXPECT_EQ(connections[current].User, QStringLiteral("BETA_TR"));
  FreeSettings();
}

// Guards against a damaged config.xml told only on standard error and a
// truncated profile.xml told not at all: the user sees each once, after
// start-up or once the profile is read at login, and the files stay untouched.
TEST(TerminalFaults, DamagedSettingsFilesAreToldOnce)
{
  QTemporaryDir dir;
  const QByteArray badConfig = "<settings><options>\n<broken</settings>\n";
  const QByteArray badProfile = "<?xml version=\"1.0\"?>\n<settings><options><Sh";
  auto write = [](const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
  };
  const QString config = dir.filePath(QStringLiteral("config.xml"));
  const QString profile = dir.filePath(TVexalProfile::UserFolderName(QStringLiteral("BETA_TR")) + "/profile.xml");
  ASSERT_TRUE(write(config, badConfig));
  ASSERT_TRUE(write(profile, badProfile));
  auto read = [](const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };

  TScriptedDialogService prompts;
  SetDialogService(&prompts);
  struct TRestore
  {
    ~TRestore()
    {
      SetDialogService(nullptr);
      FreeSettings();
    }
  } restore;
  FreeSettings();
  TTestPackage app(dir.path());
  ASSERT_TRUE(app.Started());
  TTestPackage::WaitFor([&] { return !prompts.Prompts().isEmpty(); }, 5000);
  ASSERT_EQ(prompts.Prompts().size(), 1);
  EXPECT_TRUE(prompts.Prompts()[0].Text.contains(config)) << prompts.Prompts()[0].Text.toStdString();
  EXPECT_TRUE(prompts.Prompts()[0].Text.contains(QStringLiteral("default settings")))
      << prompts.Prompts()[0].Text.toStdString();
  EXPECT_EQ(read(config), badConfig);

  ASSERT_TRUE(app.Login(QStringLiteral("BETA_TR")));
  TTestPackage::WaitFor([&] { return prompts.Prompts().size() > 1; }, 5000);
  ASSERT_EQ(prompts.Prompts().size(), 2);
  EXPECT_TRUE(prompts.Prompts()[1].Text.contains(profile)) << prompts.Prompts()[1].Text.toStdString();
  EXPECT_EQ(read(profile), badProfile);

  // Told once: a second session brings no new prompt.
  ASSERT_TRUE(app.Logout());
  ASSERT_TRUE(app.Login(QStringLiteral("BETA_TR")));
  QApplication::processEvents();
  EXPECT_EQ(prompts.Prompts().size(), 2);
}
