#include "cuSettings.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krConsts.h"
#include "krFormLoader.h"
#include "krScreenshot.h"
#include "krTestPackage.h"
#include "krTestPaths.h"
#include "krTestPlugins.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

using VexalInitializeFn = bool (*)(quintptr, const char*, const char*, const char*, const char*);

// A settings folder of the test's own for one start of the terminal, on the
// demo market. The settings manager lives as long as the package and keeps
// the folder it was made with, so the one an earlier start in this process
// made goes first; it goes with the folder unless a main window still uses it.
struct TSettingsFolder
{
  TSettingsFolder()
  {
    FreeSettings();
    qputenv("KR_SETTINGS_DIR", Dir.path().toUtf8());
    qputenv("KR_DEMO_MARKET", krtest::DemoMarketPath().toUtf8());
    krtest::NamePluginFolder(Dir.path());
  }
  ~TSettingsFolder()
  {
    if (!TfmBaseMain::MainForm())
      FreeSettings();
  }
  QString FilePath(const QString& name) const { return Dir.filePath(name); }

  QTemporaryDir Dir;
};

// A first session opens the package's default layout (two dozen windows over what the test opens): these starts
// leave it out, as the harness does; the layout's own tests ask for it.
TfmBaseMain* WithoutDefaultLayout(TfmBaseMain* main)
{
  if (main)
    main->SetOptions(main->Options() & ~moDefaultSheet);
  return main;
}

// Loads the terminal package and starts it as the launcher does; its main
// window, or none when the package or its start failed.
TfmBaseMain* StartTerminal()
{
  QLibrary lib(krtest::PathText("krCurrency"));
  if (!lib.load()) {
    ADD_FAILURE() << lib.errorString().toStdString();
    return nullptr;
  }
  auto init = reinterpret_cast<VexalInitializeFn>(lib.resolve("VexalInitialize"));
  if (!init || !init(0, "Vexal Trade Currency", "IFC_TradeXX", "", ""))
    return nullptr;
  return WithoutDefaultLayout(TfmBaseMain::MainForm());
}

// Opens a view through its action, as the user does, and finds its window. A
// market whose positions carry POSNGROUP shows them grouped by asset instead
// of the plain positions view.
void OpenView(TfmBaseMain* main, const char* name, TfrBaseBrowse*& browse)
{
  QString view = QLatin1String(name);
  if (view == QLatin1String("Positions") &&
      TTestPackage::WaitFor([&] { return main->FindAction(QStringLiteral("PosByAssets"))->isVisible(); }, 5000))
    view = QStringLiteral("PosByAssets");
  TKelContextAction* action = main->FindAction(view);
  ASSERT_NE(action, nullptr);
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return action->isVisible(); }, 5000));
  ASSERT_TRUE(action->ExecuteAction());
  ASSERT_TRUE(TTestPackage::WaitFor(
      [&] { return TTestPackage::ActiveBrowse(main) && TTestPackage::ActiveBrowse(main)->Source() == view; }));
  browse = TTestPackage::ActiveBrowse(main);
}

// Guards the whole start: the package loaded as the launcher loads it, a
// demo user logged in through the connect action's login dialog, the main
// window with its menus and toolbars, the securities view with rows.
TEST(TerminalE2E, StartsLogsInAndShowsSecurities)
{
  TSettingsFolder settings;

  QLibrary lib(krtest::PathText("krCurrency"));
  ASSERT_TRUE(lib.load()) << lib.errorString().toStdString();
  auto init = reinterpret_cast<VexalInitializeFn>(lib.resolve("VexalInitialize"));
  ASSERT_NE(init, nullptr);
  ASSERT_NE(lib.resolve("VexalRun"), nullptr);
  ASSERT_TRUE(init(0, "Vexal Trade Currency", "IFC_TradeXX", "", ""));

  TfmBaseMain* main = WithoutDefaultLayout(TfmBaseMain::MainForm());
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->isVisible());
  QStringList menus;
  for (QAction* a : main->menuBar()->actions())
    menus << a->text();
  for (const char* menu : {"&File", "&Actions", "&Table", "&Query", "A&dministrator", "T&ools"}) {
    EXPECT_TRUE(menus.contains(QLatin1String(menu))) << menu << ": " << menus.join(',').toStdString();
  }
  int shownBars = 0;
  for (QToolBar* bar : main->findChildren<QToolBar*>())
    shownBars += bar->isVisibleTo(main) ? 1 : 0;
  EXPECT_GE(shownBars, 4);

  ASSERT_TRUE(TTestPackage::LoginOn(main, QStringLiteral("ALPHA_TR1"))) << "state " << main->DovrManager()->GetState();

  TKelContextAction* secs = main->FindAction(QStringLiteral("Secs"));
  ASSERT_NE(secs, nullptr);
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return secs->IsAvailable(); }, 5000));
  ASSERT_TRUE(secs->ExecuteAction());
  ASSERT_TRUE(TTestPackage::WaitFor(
      [&] { return TTestPackage::ActiveBrowse(main) && TTestPackage::ActiveBrowse(main)->View(); }));
  TfrBaseBrowse* browse = TTestPackage::ActiveBrowse(main);
  EXPECT_EQ(browse->Source(), QStringLiteral("Secs"));
  ASSERT_NE(browse->Model(), nullptr);
  EXPECT_GT(browse->Model()->rowCount(), 0);
  browse->parentWidget()->showMaximized();
  QApplication::processEvents();

  const QString png = SaveScreenshot(main, QStringLiteral("terminal-securities"));
  ASSERT_FALSE(png.isEmpty());
  EXPECT_TRUE(QFileInfo::exists(png));
  std::printf("screenshot: %s\n", qPrintable(png));

  delete main;
}

// The main window with the actions menu and the visible table menu drawn open
// below the menu bar, saved as one PNG.
QString SaveMenusShot(TfmBaseMain* main, const QString& name)
{
  QImage shot = GrabWidget(main);
  QPainter painter(&shot);
  int x = 0;
  for (const char* menuName : {"ActionMenu", "TableMenu", "ClassicTableMenu"}) {
    QMenu* menu = FindFormMenu(main, QLatin1String(menuName));
    if (!menu || !menu->menuAction()->isVisible())
      continue;
    const QRect at = main->menuBar()->actionGeometry(menu->menuAction());
    menu->popup(main->mapToGlobal(at.bottomLeft()));
    QApplication::processEvents();
    const QImage image = GrabWidget(menu);
    menu->hide();
    const int left = std::max(at.left(), x);
    painter.drawImage(QPoint(left, main->menuBar()->geometry().bottom() + 1), image);
    x = left + image.width() + 4;
  }
  painter.end();
  const QString path = ScreenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png");
  return shot.save(path) ? path : QString();
}

// Guards what each kind of user meets in the menu bar: logged in through the
// connect action, the table menu of its role group, and the order entry,
// orders view, clearing and all-trades items shown or hidden by its role
// (a target role, an alias, an investor and an analyst among them).
TEST(TerminalE2E, MenusFollowEachUsersRole)
{
  TSettingsFolder settings;
  TfmBaseMain* main = StartTerminal();
  ASSERT_NE(main, nullptr);
  main->resize(1280, 800);

  struct TCase
  {
    const char* user;
    bool classic;     // ClassicTableMenu instead of TableMenu
    bool orderEntry;  // Actions > Order > Enter...
    bool orders;      // the Orders view
    bool liqNetting;  // Administrator > Liquidation Netting
    bool allTrades;   // the AllTrades view
    bool firmRelations;
  };
  const TCase cases[] = {
      {"ADMIN", false, true, true, false, false, false},
      {"CLEARADMIN", false, true, true, true, false, false},
      {"CLEARWATCH", false, true, true, true, false, false},  // the clearing administrator's rights, as its target
      {"CB_INSPECTOR", false, false, true, false, false, false},
      {"TECHCENTER", true, false, true, false, true, true},
      {"OBS_MM", true, false, true, false, true, false},
      {"ALPHA_TR1", false, true, true, false, true, false},
      {"ALPHA_UTA", false, true, true, false, true, false},
      {"ALPHA_SACL", false, true, true, false, true, false},  // an alias of UserTrdAcc
      {"BETA_INV", true, false, false, false, true, false},
      {"BETA_ANALYST", false, false, true, false, true, false},
  };
  auto visible = [main](const char* name) {
    TKelContextAction* a = main->FindAction(QLatin1String(name));
    return a && a->isVisible();
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.user);
    ASSERT_TRUE(TTestPackage::LoginOn(main, QLatin1String(c.user)));
    TKelContextAction* secs = main->FindAction(QStringLiteral("Secs"));
    ASSERT_TRUE(TTestPackage::WaitFor([&] { return secs->isVisible(); }, 5000));
    EXPECT_EQ(FindFormMenu(main, "ClassicTableMenu")->menuAction()->isVisible(), c.classic);
    EXPECT_EQ(FindFormMenu(main, "TableMenu")->menuAction()->isVisible(), !c.classic);
    EXPECT_EQ(visible("OrderFromMenu"), c.orderEntry);
    EXPECT_EQ(visible("Orders"), c.orders);
    EXPECT_EQ(main->FindAction(QStringLiteral("LiqNetting"))->IsAccessible(), c.liqNetting);
    EXPECT_EQ(visible("LiqNetting"), c.liqNetting);
    EXPECT_EQ(visible("AllTrades"), c.allTrades);
    EXPECT_EQ(visible("FirmRelations"), c.firmRelations);
    const QString png = SaveMenusShot(main, QStringLiteral("menus-") + QString::fromLatin1(c.user).toLower());
    EXPECT_FALSE(png.isEmpty());
    std::printf("screenshot: %s\n", qPrintable(png));
    main->DovrManager()->Disconnect();
    ASSERT_TRUE(TTestPackage::WaitFor([&] { return main->DovrManager()->GetState() == csDisconnected; }));
  }
  delete main;
}

// Guards the disabled role: a user whose role the terminal switches off logs
// in, gets no action and is told why.
TEST(TerminalE2E, DisabledRoleGetsNoActionAndAMessage)
{
  TSettingsFolder settings;
  TfmBaseMain* main = StartTerminal();
  ASSERT_NE(main, nullptr);
  QString told;
  QTimer watch;
  watch.setInterval(20);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (w && !qobject_cast<TdlgLogin*>(w)) {
      for (QLabel* l : w->findChildren<QLabel*>())
        told += l->text();
      w->close();
    }
  });
  watch.start();
  ASSERT_TRUE(TTestPackage::LoginOn(main, QStringLiteral("BRIDGE")));
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return told.contains(QLatin1String("RegBridge")); }, 10000))
      << told.toStdString();
  for (const char* name : {"Secs", "Orders", "AllTrades", "OrderFromMenu"}) {
    EXPECT_FALSE(main->FindAction(QLatin1String(name))->isVisible()) << name;
  }
  EXPECT_TRUE(main->ConnectAction()->isVisible());
  main->DovrManager()->Disconnect();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return main->DovrManager()->GetState() == csDisconnected; }));
  delete main;
}

// Guards the Russian texts on screen: with Russian chosen in config.xml the
// orders and positions views of a logged-in firm manager carry Russian headers.
TEST(TerminalE2E, RussianHeadersOfOrdersAndPositions)
{
  TSettingsFolder settings;
  QFile config(settings.FilePath(QStringLiteral("config.xml")));
  ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  config.write(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config><options><Language>Russian</Language></options></config>\n");
  config.close();
  TfmBaseMain* main = StartTerminal();
  ASSERT_NE(main, nullptr);
  main->resize(1280, 800);
  ASSERT_TRUE(TTestPackage::LoginOn(main, QStringLiteral("ALPHA_MGR")));  // a firm manager sees both views
  struct TCase
  {
    const char* view;
    const char* column;
    const char* header;
  };
  const TCase cases[] = {{"Orders", "PRICE", "Цена"}, {"Positions", "OPENBAL", "Входящий остаток"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.view);
    TfrBaseBrowse* browse = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenView(main, c.view, browse));
    QString header;
    for (int i = 0; i < browse->Model()->columnCount(); ++i)
      if (browse->Model()->GridColumn(i).FieldName.compare(QLatin1String(c.column), Qt::CaseInsensitive) == 0)
        header = browse->Model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(header, QString::fromUtf8(c.header));
    browse->parentWidget()->showMaximized();
    QApplication::processEvents();
    const QString png = SaveScreenshot(main, QStringLiteral("russian-") + browse->Source().toLower());
    EXPECT_FALSE(png.isEmpty());
    std::printf("screenshot: %s\n", qPrintable(png));
  }
  main->DovrManager()->Disconnect();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return main->DovrManager()->GetState() == csDisconnected; }));
  delete main;
}

// Guards the colours that follow a row's updates as the trading system sends
// them: a position's cell turns "Negative" when its own value goes below zero
// and back when it recovers, its neighbour's colour its own; every cell of an
// index row turns "Up" or "Down" as the index moves, whichever cell changed.
TEST(TerminalE2E, CellColoursFollowTheRowsUpdates)
{
  TSettingsFolder settings;
  TfmBaseMain* main = StartTerminal();
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(TTestPackage::LoginOn(main, QStringLiteral("ALPHA_MGR")));
  constexpr TColor kNegative = 0x00052BFF;
  constexpr TColor kUp = 0x009EFB00;
  struct TCheck
  {
    const char* field;
    TColor background;
    TColor foreground;
  };
  struct TStep
  {
    const char* field;
    double value;
    TCheck changed;
    TCheck other;
  };
  struct TCase
  {
    const char* view;
    std::vector<TStep> steps;
  };
  const TCase cases[] = {
      {"Positions",
       {{"OPENBAL", 100, {"OPENBAL", clDefault, clDefault}, {"DESCRIPTION", clDefault, clDefault}},
        {"CURRENTPOS", 50, {"CURRENTPOS", clDefault, clDefault}, {"OPENBAL", clDefault, clDefault}},
        {"OPENBAL", -100, {"OPENBAL", clDefault, kNegative}, {"CURRENTPOS", clDefault, clDefault}},
        {"CURRENTPOS", -5, {"CURRENTPOS", clDefault, kNegative}, {"OPENBAL", clDefault, kNegative}},
        {"OPENBAL", 100, {"OPENBAL", clDefault, clDefault}, {"CURRENTPOS", clDefault, kNegative}}}},
      {"Indexes",
       {{"CURRENTVALUE", 150, {"CURRENTVALUE", kUp, clBlack}, {"SHORTNAME", kUp, clBlack}},
        {"CURRENTVALUE", 90, {"CURRENTVALUE", kNegative, clWhite}, {"SHORTNAME", kNegative, clWhite}},
        {"CURRENTVALUE", 90.5, {"CURRENTVALUE", kUp, clBlack}, {"SHORTNAME", kUp, clBlack}}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.view);
    TfrBaseBrowse* browse = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenView(main, c.view, browse));
    TKelGridModel* model = browse->Model();
    ASSERT_TRUE(TTestPackage::WaitFor([&] { return model->rowCount() > 0; }));
    TKelTable* table = browse->Table();
    const TKelRecord row = model->RecordAt(0);
    ASSERT_TRUE(row.IsValid());
    for (const TStep& step : c.steps) {
      SCOPED_TRACE(QStringLiteral("%1 = %2").arg(QLatin1String(step.field)).arg(step.value).toStdString());
      // By the row's key, as the gateway applies what the trading system sends.
      QVector<int> columns = table->KeyColumns();
      QVariantList values;
      for (int k : columns)
        values << row.Value(k);
      columns << table->ColumnIndex(QLatin1String(step.field));
      values << step.value;
      table->ApplyRow(columns, values);
      QApplication::processEvents();
      model->FlushChanges();
      const int line = model->RowOf(row.RowId());
      ASSERT_GE(line, 0);
      for (const TCheck& check : {step.changed, step.other}) {
        SCOPED_TRACE(check.field);
        const int column = model->ColumnOfField(QLatin1String(check.field));
        ASSERT_GE(column, 0);
        const TKelCellStyle style = model->CellStyle(line, column, model->PlainDrawStates(line));
        EXPECT_EQ(style.Background, check.background);
        EXPECT_EQ(style.Foreground, check.foreground);
      }
    }
  }
  main->DovrManager()->Disconnect();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return main->DovrManager()->GetState() == csDisconnected; }));
  delete main;
}

// Guards the default layout page: opened through its action by a trader, every
// window of the page appears (an order book whose security the market lacks
// opens empty), minimised as the page says and, drawn for a larger screen,
// fitted into the main window's area (a window at the right edge stays there).
TEST(TerminalE2E, DefaultLayoutPageOpensItsWindows)
{
  TSettingsFolder settings;
  TfmBaseMain* main = StartTerminal();
  ASSERT_NE(main, nullptr);
  main->resize(1280, 800);
  ASSERT_TRUE(TTestPackage::LoginOn(main, QStringLiteral("ALPHA_TR1")));
  TKelContextAction* page = main->FindAction(QStringLiteral("DefaultLayoutPage"));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return page->isVisible() && page->isEnabled(); }, 5000));
  ASSERT_TRUE(page->ExecuteAction());
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return main->MdiArea()->subWindowList().size() == 24; }))
      << main->MdiArea()->subWindowList().size();
  int minimized = 0;
  QMdiSubWindow* orders = nullptr;
  for (QMdiSubWindow* w : main->MdiArea()->subWindowList()) {
    minimized += w->isMinimized() ? 1 : 0;
    if (auto* b = qobject_cast<TfrBaseBrowse*>(w->widget()); b && b->Source() == QLatin1String("Orders"))
      orders = w;
  }
  EXPECT_EQ(minimized, 14);  // windows 4 and 11 to 23 of the page
  ASSERT_NE(orders, nullptr);
  const QRect room = main->MdiArea()->viewport()->rect();
  for (QMdiSubWindow* w : main->MdiArea()->subWindowList())
    if (!w->isMinimized()) {
      EXPECT_TRUE(room.contains(w->geometry())) << w->windowTitle().toStdString() << " lies beyond the area";
    }
  EXPECT_EQ(orders->geometry().right(), room.right());
  const QString png = SaveScreenshot(main, QStringLiteral("default-layout"));
  EXPECT_FALSE(png.isEmpty());
  std::printf("screenshot: %s\n", qPrintable(png));
  main->DovrManager()->Disconnect();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return main->DovrManager()->GetState() == csDisconnected; }));
  delete main;
}

// Guards the launcher path as a process: the terminal starts, quits by
// itself after start-up and the launcher exits 0.
TEST(TerminalE2E, LauncherProcessStartsAndQuits)
{
  QTemporaryDir settings;
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("KR_QUIT_AFTER_MS"), QStringLiteral("300"));
  env.insert(QStringLiteral("KR_SETTINGS_DIR"), settings.path());
  env.insert(QStringLiteral("KR_DEMO_MARKET"), krtest::DemoMarketPath());
  p.setProcessEnvironment(env);
  p.start(krtest::PathText("vexal"), {QStringLiteral("--interface"), QStringLiteral("IFC_TradeXX"),
                                      QStringLiteral("--library"), krtest::PathText("krCurrency")});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// Guards a terminal started as scripts/run starts it (the launcher, the built package, a fresh settings folder)
// that never loads its plug-ins: both register from beside the package, where the build puts them.
TEST(TerminalE2E, LauncherLoadsBothPlugins)
{
  QTemporaryDir settings;
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("KR_QUIT_AFTER_MS"), QStringLiteral("300"));
  env.insert(QStringLiteral("KR_SETTINGS_DIR"), settings.path());
  env.insert(QStringLiteral("KR_DEMO_MARKET"), krtest::DemoMarketPath());
  env.remove(QStringLiteral("QT_LOGGING_RULES"));
  p.setProcessEnvironment(env);
  const QString package = krtest::PathText("krCurrency");
  p.start(krtest::PathText("vexal"), {QStringLiteral("--library"), package});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0);
  const QString log = QString::fromUtf8(p.readAllStandardError());
  const QString folder = QFileInfo(package).absolutePath();
  for (const auto& [file, name] : {std::pair{"libkrRFS.so", "RFSPlugin"}, std::pair{"libkrAlgo.so", "AlgoPlugin"}})
    EXPECT_TRUE(
        log.contains(QStringLiteral("Plug-in %1/%2 loaded: %3").arg(folder, QLatin1String(file), QLatin1String(name))))
        << file << "\n"
        << log.toStdString();
}

}  // namespace
