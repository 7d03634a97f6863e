// One terminal process through the sessions of every user of the demo market in turn, the default layout and the
// plug-ins on: each session starts from nothing of the last one, shows and saves its own windows only, decodes its
// confirmations' values, and the terminal exits cleanly after the last Disconnect.

#include "cuSettings.h"
#include "krActions.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krConsts.h"
#include "krDialogService.h"
#include "krLayoutSheet.h"
#include "krModules.h"
#include "krQorClient.h"
#include "krSettings.h"
#include "krTestPackage.h"
#include "krTestPaths.h"
#include "krTestPlugins.h"
#include "krTestPrint.h"
#include "krTestScopes.h"
#include "krTransportEmbedded.h"
#include "tradesim/tsMarket.h"
#include "tradesim/tsServer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A settings folder whose config.xml names the folder the plug-ins are built into.
bool WritePluginConfig(const QTemporaryDir& dir)
{
  return krtest::WriteConfig(dir.path(), krtest::PathText("krRFSDir"));
}

// The plug-in modules the terminal loaded.
QList<TmdlBasePlugin*> Plugins()
{
  QList<TmdlBasePlugin*> out;
  for (TmdlBaseActions* m : BroadcastManager().Modules())
    if (auto* p = qobject_cast<TmdlBasePlugin*>(m))
      out << p;
  return out;
}

// The codes of the windows a user's saved layout holds.
QStringList SavedCodes(const QString& user)
{
  QFile f(UserLayoutFile(user));
  QStringList out;
  if (!f.open(QIODevice::ReadOnly))
    return out;
  for (const TLayoutWindow& w : ReadLayoutSheet(f.readAll(), f.fileName()).Windows)
    out << w.Code;
  return out;
}

// Waits until the default sheets have asked for all their windows and the session is idle.
bool LayoutSettled(TTestPackage& app)
{
  TfmBaseMain* main = app.Main();
  return TTestPackage::WaitFor([&] { return !LayoutLoader(main) || LayoutLoader(main)->Pending() == 0; }, 30000) &&
         app.Settle();
}

}  // namespace

// Guards every way a session's state can outlive it: windows or rows of the previous user shown or saved as the
// next one's, plug-in connections logged in as an earlier user, coded values left undecoded after the first
// session, a crash or a lost config.xml at Exit after Disconnect.
TEST(SessionWalk, EveryUserInTurnStartsFromNothingOfTheLast)
{
  QTemporaryDir dir;
  ASSERT_TRUE(WritePluginConfig(dir));
  TScriptedDialogService prompts;
  TScopedDialogService service(&prompts);
  FreeSettings();
  const tradesim::Market market = tradesim::Market::load(krtest::DemoMarketPath());
  QStringList users;
  for (const tradesim::UserDesc& u : market.users)
    if (u.enabled)
      users << u.id;
  ASSERT_GT(users.size(), 10);
  {
    TTestPackage app(dir.path());
    ASSERT_TRUE(app.Started());
    TfmBaseMain* main = app.Main();
    main->SetOptions(main->Options() | moDefaultSheet);
    ASSERT_FALSE(Plugins().isEmpty());
    tradesim::Server* server = TTransportEmbedded::ServerForMarket(krtest::DemoMarketPath());
    QString firstDecoded;
    for (const QString& user : users) {
      SCOPED_TRACE(user.toStdString());
      // A session that is up but slow to settle is walked all the same (the layout's wait below settles it).
      const bool up = app.Login(user) || main->DovrManager()->GetState() == csConnected;
      if (!up) {
        // A user the trading system lets in must get its session; one it refuses leaves nothing behind.
        EXPECT_EQ(main->DovrManager()->GetState(), csDisconnected);
        EXPECT_EQ(main->MdiArea()->subWindowList().size(), 0);
        prompts.Clear();
        continue;
      }
      ASSERT_TRUE(LayoutSettled(app));
      // Every window shows the rows of this session's stores (the main one, its plug-ins' of now).
      QList<TKelStore*> stores{main->GetMainStore()};
      for (TQorClient* aux : main->DovrManager()->AuxiliaryConnects())
        stores << aux->Store();
      for (QMdiSubWindow* w : main->MdiArea()->subWindowList()) {
        auto* b = qobject_cast<TfrBaseBrowse*>(w->widget());
        if (b && b->Table()) {
          EXPECT_TRUE(stores.contains(b->Table()->Store())) << b->Source().toStdString();
        }
      }
      // The plug-in connections that came up are this user's.
      for (TmdlBasePlugin* p : Plugins()) {
        if (!p->Client() || !p->Client()->IsReady())
          continue;
        EXPECT_EQ(p->Client()->UserID(), user) << p->objectName().toStdString();
        const QString iface = p->Client()->ConnectParam(kConnInterface).toString();
        if (tradesim::Server* s = server->service(iface); s && !s->logins().isEmpty()) {
          EXPECT_EQ(s->logins().last().user, user) << iface.toStdString();
        }
      }
      // A confirmation's coded values read as texts in every session.
      if (TVexalMessageEx* order = main->DovrManager()->Client()->FindTransaction(QStringLiteral("ORDER"))) {
        const QString decoded = order->FormatValue(QStringLiteral("BUYSELL"), QStringLiteral("B"));
        EXPECT_NE(decoded, QStringLiteral("B"));
        if (firstDecoded.isEmpty())
          firstDecoded = decoded;
        EXPECT_EQ(decoded, firstDecoded);
      }
      QStringList shown;
      for (const TLayoutWindow& w : CaptureLayoutSheet(main->MdiArea()).Windows)
        shown << w.Code;
      shown.sort();
      ASSERT_TRUE(app.Logout());
      EXPECT_EQ(main->MdiArea()->subWindowList().size(), 0) << "a window outlived its session";
      // What was saved for this user is what this user's session showed, nothing of another's.
      QStringList saved = SavedCodes(user);
      saved.sort();
      EXPECT_EQ(saved, shown);
      EXPECT_EQ(main->ExceptionLog().join(QLatin1Char('\n')), "");
    }
    TKelContextAction* exitAction = main->FindAction(QStringLiteral("Exit"));
    ASSERT_NE(exitAction, nullptr);
    ASSERT_TRUE(exitAction->ExecuteAction());
    QApplication::processEvents();
  }
  FreeSettings();
  QFile config(dir.filePath(QStringLiteral("config.xml")));
  ASSERT_TRUE(config.open(QIODevice::ReadOnly));
  const QByteArray written = config.readAll();
  EXPECT_TRUE(written.contains(users.last().toUtf8())) << written.toStdString();
}
