// The user's layout across runs of the real terminal: the main window's
// geometry and the open windows (parameters, sizes, columns, order) come back
// for that user after Exit and a new start; a user's first session opens the
// package's default layout; a damaged layout file is told once and kept.

#include "cuPositionsModule.h"
#include "cuSettings.h"
#include "krActions.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krConsts.h"
#include "krDialogService.h"
#include "krLayoutSheet.h"
#include "krScreenshot.h"
#include "krTestPackage.h"
#include "krTestPrint.h"
#include "qwData.h"
#include "qwGrid.h"
#include "qwVariant.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableView>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace {

// What the user sees of one window: its code, security, geometry, shown columns with widths, sort.
struct TShown
{
  QString Code, SecCode;
  QRect Geometry;
  bool Minimized = false;
  QStringList Columns;
  QString Sort;
  bool operator==(const TShown&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TShown& w)
{
  return os << w.Code.toStdString() << "[" << w.SecCode.toStdString() << "] " << w.Geometry.x() << "," << w.Geometry.y()
            << " " << w.Geometry.width() << "x" << w.Geometry.height() << (w.Minimized ? " min" : "") << " {"
            << w.Columns.join(QLatin1Char(' ')).toStdString() << "} " << w.Sort.toStdString();
}

QList<TShown> Shown(TfmBaseMain* main)
{
  QList<TShown> out;
  for (QMdiSubWindow* w : main->MdiArea()->subWindowList(QMdiArea::CreationOrder)) {
    auto* b = qobject_cast<TfrBaseBrowse*>(w->widget());
    if (!b)
      continue;
    TShown s;
    s.Code = b->Source();
    if (const TKelParam* p = b->Params()->Find(QStringLiteral("SECCODE")))
      s.SecCode = VarToStr(p->Value());
    s.Minimized = w->isMinimized();
    s.Geometry = s.Minimized ? QRect() : w->geometry();
    QHeaderView* header = b->Grid()->horizontalHeader();
    for (int v = 0; v < header->count(); ++v) {
      const int c = header->logicalIndex(v);
      if (!b->Grid()->isColumnHidden(c))
        s.Columns << QStringLiteral("%1:%2").arg(b->Model()->GridColumn(c).FieldName).arg(b->Grid()->columnWidth(c));
    }
    if (b->View() && !b->View()->Sort().isEmpty())
      s.Sort = b->Table()->Column(b->View()->Sort().first().Column)->Name();
    out << s;
  }
  std::sort(out.begin(), out.end(), [](const TShown& a, const TShown& b) {
    return std::tie(a.Code, a.SecCode, a.Columns) < std::tie(b.Code, b.SecCode, b.Columns);
  });
  return out;
}

// Waits until the windows the layout asked for are all open and arranged.
bool LayoutSettled(TTestPackage& app, int windows)
{
  TfmBaseMain* main = app.Main();
  return TTestPackage::WaitFor(
             [&] {
               return main->MdiArea()->subWindowList().size() >= windows &&
                      (!LayoutLoader(main) || LayoutLoader(main)->Pending() == 0);
             },
             30000) &&
         app.Settle();
}

void Exit(TTestPackage& app)
{
  TKelContextAction* exitAction = app.Main()->FindAction(QStringLiteral("Exit"));
  ASSERT_NE(exitAction, nullptr);
  ASSERT_TRUE(exitAction->ExecuteAction());
  QApplication::processEvents();
}

struct UserLayout : ::testing::Test
{
  QTemporaryDir dir;
  TScriptedDialogService prompts;
  void SetUp() override
  {
    SetDialogService(&prompts);
    FreeSettings();  // a manager of an earlier start in this process reads another folder
  }
  void TearDown() override
  {
    SetDialogService(nullptr);
    FreeSettings();
  }
  QString LayoutFile(const QString& user) const
  {
    return dir.filePath(TVexalProfile::UserFolderName(user) + QStringLiteral("/layout.xml"));
  }
};

}  // namespace

// Guards against a layout lost at Exit: the main window's geometry and the
// open windows with their sizes, columns (order, widths, hidden ones) and sort
// come back for the same user after a new start, and not for another user.
TEST_F(UserLayout, WindowsAndGeometryComeBackForTheirUser)
{
  QList<TShown> kept;
  const QRect mainGeometry(40, 30, 1100, 760);
  {
    TTestPackage app(dir.path());
    ASSERT_TRUE(app.Started());
    TfmBaseMain* main = app.Main();
    main->show();
    main->setGeometry(mainGeometry);
    ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_TR1")));
    TfrBaseBrowse* orders = app.Open(QStringLiteral("Orders"));
    TfrBaseBrowse* secs = app.Open(QStringLiteral("Secs"));
    ASSERT_NE(orders, nullptr);
    ASSERT_NE(secs, nullptr);
    qobject_cast<QMdiSubWindow*>(orders->parentWidget())->setGeometry(10, 20, 640, 300);
    qobject_cast<QMdiSubWindow*>(secs->parentWidget())->setGeometry(300, 330, 500, 240);
    orders->Grid()->setColumnHidden(1, true);
    orders->Grid()->setColumnWidth(0, 133);
    orders->Grid()->horizontalHeader()->moveSection(2, 0);
    secs->View()->SetSort(QStringLiteral("SECCODE"));
    kept = Shown(main);
    ASSERT_EQ(kept.size(), 2);
    Exit(app);
  }
  ASSERT_TRUE(QFileInfo::exists(LayoutFile(QStringLiteral("ALPHA_TR1"))));

  struct
  {
    const char* user;
    bool back;
  } const cases[] = {{"BETA_TR", false}, {"ALPHA_TR1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    FreeSettings();
    TTestPackage app(dir.path());
    ASSERT_TRUE(app.Started());
    TfmBaseMain* main = app.Main();
    main->show();
    ASSERT_TRUE(app.Login(QLatin1String(c.user)));
    if (!c.back) {
      EXPECT_EQ(main->MdiArea()->subWindowList().size(), 0);
      continue;
    }
    ASSERT_TRUE(LayoutSettled(app, int(kept.size())));
    EXPECT_EQ(Shown(main), kept);
    EXPECT_EQ(main->geometry(), mainGeometry);
    EXPECT_FALSE(SaveScreenshot(main, QStringLiteral("layout-restart")).isEmpty());
  }
  EXPECT_EQ(prompts.Prompts().size(), 0);
}

// Guards against a first session that opens nothing: the package's default
// layout opens with its parameters and sizes, and the next start brings back
// the user's windows rather than the default layout again.
TEST_F(UserLayout, FirstSessionOpensTheDefaultLayoutOnce)
{
  QList<TShown> first;
  {
    TTestPackage app(dir.path());
    ASSERT_TRUE(app.Started());
    TfmBaseMain* main = app.Main();
    main->show();
    main->resize(2000, 1200);  // room for the sheet as drawn
    main->SetOptions(main->Options() | moDefaultSheet);
    ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_TR1")));
    ASSERT_NE(LayoutLoader(main), nullptr);
    ASSERT_TRUE(LayoutSettled(app, 1));
    first = Shown(main);
    // The sheet's order books on the trader's market, each on its own security, and its Orders window.
    QStringList books;
    for (const TShown& w : first)
      if (w.Code == QLatin1String("Orderbook"))
        books << w.SecCode;
    EXPECT_TRUE(books.contains(QStringLiteral("USD000UTSTOM"))) << books.join(',').toStdString();
    const auto orders =
        std::find_if(first.begin(), first.end(), [](const TShown& w) { return w.Code == QLatin1String("Orders"); });
    ASSERT_NE(orders, first.end());
    EXPECT_EQ(orders->Geometry, QRect(1152, 380, 768, 236));
    EXPECT_TRUE(orders->Columns.startsWith(QStringLiteral("ORDERNO:95"))) << orders->Columns.join(' ').toStdString();
    Exit(app);
  }
  FreeSettings();
  TTestPackage again(dir.path());
  ASSERT_TRUE(again.Started());
  again.Main()->SetOptions(again.Main()->Options() | moDefaultSheet);
  ASSERT_TRUE(again.Login(QStringLiteral("ALPHA_TR1")));
  ASSERT_TRUE(LayoutSettled(again, int(first.size())));
  EXPECT_EQ(Shown(again.Main()), first);
}

// Guards against a crash at a user change: the default layout's order books, open over the change, load again on
// the new user's store instead of reading the rows of the store that went.
TEST_F(UserLayout, DefaultLayoutsBooksLoadAgainAfterAUserChange)
{
  TTestPackage app(dir.path());
  ASSERT_TRUE(app.Started());
  TfmBaseMain* main = app.Main();
  main->SetOptions(main->Options() | moDefaultSheet);
  ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_TR1")));
  ASSERT_TRUE(LayoutSettled(app, 1));
  const int windows = int(main->MdiArea()->subWindowList().size());
  ASSERT_GT(windows, 1);
  for (const char* user : {"BETA_TR", "ALPHA_TR1"}) {
    SCOPED_TRACE(user);
    ASSERT_TRUE(app.Logout());
    ASSERT_TRUE(app.Login(QLatin1String(user)));
    ASSERT_TRUE(app.Settle());
    EXPECT_EQ(int(main->MdiArea()->subWindowList().size()), windows);
    EXPECT_EQ(main->ExceptionLog().join(QLatin1Char('\n')), "");
  }
}

// Guards against a damaged layout file that is silently dropped, told at every
// login, or written over: it is told once, the session opens without it, and
// the file is as it was after Exit.
TEST_F(UserLayout, DamagedLayoutIsToldOnceAndKept)
{
  const QString file = LayoutFile(QStringLiteral("ALPHA_TR1"));
  const QByteArray damaged = "<?xml version=\"1.0\"?>\n<Layout><Sheets><Sheet><Table Code=\"Orders\">";
  QDir().mkpath(QFileInfo(file).path());
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(damaged);
  }
  {
    TTestPackage app(dir.path());
    ASSERT_TRUE(app.Started());
    ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_TR1")));
    ASSERT_NE(app.Open(QStringLiteral("Orders")), nullptr);
    ASSERT_TRUE(app.Logout());
    app.Main()->MdiArea()->closeAllSubWindows();  // a session with no window open reads the layout again
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_TR1")));
    Exit(app);
  }
  ASSERT_EQ(prompts.Prompts().size(), 1);
  EXPECT_TRUE(prompts.Prompts()[0].Text.contains(file)) << prompts.Prompts()[0].Text.toStdString();
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), damaged);
}

// Guards against a crash at Exit after Disconnect (the order books of the default layout read the rows of the
// store that went while their layout was captured) and against the config.xml it kept from being written: the
// layout is saved while the session's rows are alive, the windows close with the session, and Exit writes the
// last user.
TEST_F(UserLayout, ExitAfterDisconnectSavesTheLayoutOnceAndWritesTheConfiguration)
{
  {
    TTestPackage app(dir.path());
    ASSERT_TRUE(app.Started());
    TfmBaseMain* main = app.Main();
    main->SetOptions(main->Options() | moDefaultSheet);
    ASSERT_TRUE(app.Login(QStringLiteral("ADMIN")));
    ASSERT_TRUE(LayoutSettled(app, 1));
    const QList<TShown> open = Shown(main);
    ASSERT_TRUE(std::any_of(open.begin(), open.end(), [](const TShown& w) { return w.Code == "Orderbook"; }));
    ASSERT_TRUE(app.Logout());
    EXPECT_EQ(main->MdiArea()->subWindowList().size(), 0);
    ASSERT_TRUE(QFileInfo::exists(LayoutFile(QStringLiteral("ADMIN"))));
    QFile saved(LayoutFile(QStringLiteral("ADMIN")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray layout = saved.readAll();
    EXPECT_EQ(layout.count("Code=\"Orderbook\""),
              std::count_if(open.begin(), open.end(), [](const TShown& w) { return w.Code == "Orderbook"; }));
    Exit(app);
    // Exit with no session keeps the layout the session's end wrote.
    QFile after(LayoutFile(QStringLiteral("ADMIN")));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), layout);
  }
  QFile config(dir.filePath(QStringLiteral("config.xml")));
  ASSERT_TRUE(config.open(QIODevice::ReadOnly)) << config.fileName().toStdString();
  EXPECT_TRUE(config.readAll().contains("ADMIN"));
}

// Guards against a user change that hands the previous user's windows to the next one: a Disconnect closes the
// windows once they are saved, the next user starts with its own layout only, saves only its own windows, and
// the first user finds its own windows again.
TEST_F(UserLayout, AUserChangeClosesThePreviousUsersWindowsAndSavesOnlyTheNewUsers)
{
  auto codes = [](const QString& file) {
    QFile f(file);
    QStringList out;
    if (!f.open(QIODevice::ReadOnly))
      return out;
    for (const TLayoutWindow& w : ReadLayoutSheet(f.readAll(), file).Windows)
      out << w.Code;
    out.sort();
    return out;
  };
  TTestPackage app(dir.path());
  ASSERT_TRUE(app.Started());
  TfmBaseMain* main = app.Main();
  ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_TR1")));
  ASSERT_NE(app.Open(QStringLiteral("Orders")), nullptr);
  ASSERT_NE(app.Open(QStringLiteral("Secs")), nullptr);
  ASSERT_TRUE(app.Logout());
  EXPECT_EQ(main->MdiArea()->subWindowList().size(), 0);
  EXPECT_EQ(codes(LayoutFile(QStringLiteral("ALPHA_TR1"))), QStringList({"Orders", "Secs"}));

  ASSERT_TRUE(app.Login(QStringLiteral("BETA_TR")));
  EXPECT_EQ(main->MdiArea()->subWindowList().size(), 0);
  ASSERT_NE(app.Open(QStringLiteral("Trades")), nullptr);
  ASSERT_TRUE(app.Logout());
  EXPECT_EQ(codes(LayoutFile(QStringLiteral("BETA_TR"))), QStringList({"Trades"}));

  ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_TR1")));
  ASSERT_TRUE(LayoutSettled(app, 2));
  QStringList shown;
  for (const TShown& w : Shown(main))
    shown << w.Code;
  EXPECT_EQ(shown, QStringList({"Orders", "Secs"}));
  EXPECT_EQ(main->ExceptionLog().join(QLatin1Char('\n')), "");
  Exit(app);
  EXPECT_EQ(codes(LayoutFile(QStringLiteral("ALPHA_TR1"))), QStringList({"Orders", "Secs"}));
  EXPECT_EQ(codes(LayoutFile(QStringLiteral("BETA_TR"))), QStringList({"Trades"}));
}

// Guards the default sheet's state at a session's opening: 0 asks for the sheet (it opens only into an empty main
// window), 1 brings it up to date (its windows that are not open open, none twice), 2 opens nothing; the state is 2
// afterwards in every case.
TEST_F(UserLayout, DefaultSheetStateDecidesAtTheSessionsOpening)
{
  const struct
  {
    int state;
    bool asked;    // the sheet was asked for
    bool updated;  // windows of the sheet opened beside the user's own
  } cases[] = {{0, true, false}, {1, false, true}, {2, false, false}};
  QFile sheetFile(QStringLiteral(":/krCurrency/NORPAL_DEFAULT_LAYOUT"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    QTemporaryDir own;
    FreeSettings();
    TTestPackage app(own.path());
    ASSERT_TRUE(app.Started());
    TfmBaseMain* main = app.Main();
    if (!sheetFile.isOpen()) {
      ASSERT_TRUE(sheetFile.open(QIODevice::ReadOnly));
    }
    sheetFile.seek(0);
    const TLayoutSheet sheet = ReadLayoutSheet(sheetFile.readAll(), sheetFile.fileName());
    ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_TR1")));
    ASSERT_NE(app.Open(QStringLiteral("Secs")), nullptr);
    ASSERT_TRUE(app.Logout());
    ASSERT_NE(Settings(), nullptr);
    ASSERT_NE(Settings()->GetProfile(), nullptr);
    Settings()->GetProfile()->SetDefaultLayoutPageLoaded(c.state);
    ASSERT_NE(mdlPositions, nullptr);
    const int requests = mdlPositions->LastLayoutRequest().Count;
    main->SetOptions(main->Options() | moDefaultSheet);
    ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_TR1")));
    ASSERT_TRUE(LayoutSettled(app, 1));
    EXPECT_EQ(mdlPositions->LastLayoutRequest().Count, requests + (c.asked ? 1 : 0));
    const QList<TShown> shown = Shown(main);
    EXPECT_EQ(shown.size() > 1, c.updated) << shown.size();
    // No window twice: each shows at most as often as the sheet has it (the user's own Secs once).
    QHash<QString, int> inSheet;
    for (const TLayoutWindow& w : sheet.Windows)
      ++inSheet[w.Code + QLatin1Char('/') + w.Params.AsString(QStringLiteral("SECCODE"))];
    QHash<QString, int> keys;
    for (const TShown& w : shown)
      ++keys[w.Code + QLatin1Char('/') + w.SecCode];
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
      EXPECT_LE(it.value(), std::max(1, inSheet.value(it.key()))) << it.key().toStdString();
    EXPECT_EQ(keys.value(QStringLiteral("Secs/")), 1);
    EXPECT_EQ(Settings()->GetProfile()->DefaultLayoutPageLoaded(), 2);
    ASSERT_TRUE(app.Logout());
  }
  FreeSettings();
}
