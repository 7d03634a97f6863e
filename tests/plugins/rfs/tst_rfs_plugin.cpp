#include "krScreenshot.h"
#include "krTestPackage.h"
#include "krTestPaths.h"
#include "krTestPrint.h"
#include "krTestSession.h"
#include "krTestTerminal.h"

#include "krAccessManager.h"
#include "krBaseBrowse.h"
#include "krBaseChild.h"
#include "krBrowseOpener.h"
#include "krFrameworkServices.h"
#include "krLayoutSheet.h"
#include "krPlugins.h"
#include "krQorClient.h"
#include "krRFSDialogs.h"
#include "krRFSDisplayFrame.h"
#include "krRFSHelpers.h"
#include "krRFSMakerFrame.h"
#include "krRFSModule.h"
#include "krRFSSessionFrame.h"
#include "krRFSTakerFrame.h"
#include "krRFSTransMakerDialog.h"
#include "krRelations.h"
#include "krRenderers.h"
#include "krSettings.h"
#include "krSignals.h"
#include "krTEConfigApply.h"
#include "krTestMarketVariant.h"
#include "qwDrawButton.h"
#include "qwKelGrid.h"
#include "qwLookup.h"
#include "qwNumberEdit.h"
#include "tradesim/tsServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The demo market's passwords.
QString Demo(const QString& user) { return user.toLower() + QStringLiteral("-demo"); }

// Knows the RFS package where the build puts it.
class TRfsPluginManager : public TPluginManager
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TRfsPluginManager(QObject* owner = nullptr) : TPluginManager(owner) {}
  void Prepare() override
  {
    SetPluginFolder(krtest::PathText("krRFSDir"));
    AddKnownPlugin(PluginFileName(QStringLiteral("krRFS")));
  }
};

// A terminal on the demo market whose plug-in manager loads libkrRFS.so.
class RfsTerminal : public ::testing::Test
{
protected:
  void SetUp() override
  {
    fSavedClass = PluginManagerClass;
    PluginManagerClass = &TRfsPluginManager::staticMetaObject;
    fTerminal = std::make_unique<TTestTerminal>(MarketFile());
  }
  virtual QString MarketFile() { return QStringLiteral("demo.xml"); }
  void TearDown() override
  {
    TKelActionEnvironment::SetBrowseOpener(nullptr);
    fOpener.reset();
    fTaker.reset();
    fTerminal.reset();
    PluginManagerClass = fSavedClass;
  }
  TTestTerminal& T() { return *fTerminal; }
  // Waits until the RFS connection is up and its store made.
  bool RfsUp()
  {
    return TTestPackage::WaitFor([] { return mdlRFS && mdlRFS->Client() && mdlRFS->Client()->IsReady(); }, 20000) &&
           mdlRFS->Storage();
  }

  // The exchange's staff (MAKLER) logged in, the RFS connection up.
  bool StaffUp() { return T().Connect(QStringLiteral("MAKLER"), Demo(QStringLiteral("MAKLER"))) && RfsUp(); }

  // As the staff, the browser the RFS action opens, once it holds every row of the service's table; null by the
  // cap. Browse windows open through an opener kept until the test ends.
  TfrBaseBrowse* StaffBrowse(const QString& action, const QString& table)
  {
    if (!StaffUp())
      return nullptr;
    fOpener = std::make_unique<TBrowseOpener>(&T().Window());
    TKelActionEnvironment::SetBrowseOpener(fOpener.get());
    T().Idle();
    mdlRFS->FindAction(action)->ExecuteAction(nullptr);
    const qsizetype rows = T().Market().Server().service(QStringLiteral("IFC_RFSCUR"))->table(table)->rows().size();
    TfrBaseBrowse* browse = nullptr;
    const bool full = TTestPackage::WaitFor(
        [&] {
          const QList<QMdiSubWindow*> w = T().Window().MdiArea()->subWindowList();
          browse = w.isEmpty() ? nullptr : qobject_cast<TfrBaseBrowse*>(w.first()->widget());
          return browse && browse->Model()->rowCount() == rows;
        },
        20000);
    return full ? browse : nullptr;
  }

  // The provider BETA_TR logged in with AUCTIONS loaded, and an auction ALPHA_TR1 (fTaker) started: its row.
  void ProviderWithAnIncomingAuction(TKelRecord& row)
  {
    ASSERT_TRUE(T().Connect(QStringLiteral("BETA_TR"), Demo(QStringLiteral("BETA_TR"))));
    ASSERT_TRUE(RfsUp());
    T().Idle();
    ASSERT_TRUE(TTestPackage::WaitFor([] { return mdlRFS->LQProvider() == TmdlRFS::lqYes; }, 20000));
    mdlRFS->LoadTable(QStringLiteral("AUCTIONS"));
    ASSERT_TRUE(T().Settle());
    fTaker = std::make_unique<TTestServiceClient>(T().Market(), QStringLiteral("IFC_RFSCUR"));
    ASSERT_TRUE(fTaker->Connect(QStringLiteral("ALPHA_TR1"), Demo(QStringLiteral("ALPHA_TR1"))));
    TVexalJobPtr start =
        fTaker->ExecuteAndSettle(QStringLiteral("AUCTION_START"),
                                 StrToKelParams(QStringLiteral("SECCODE=USD000000TOD;QUANTITY=1000000;DURATION=120")));
    ASSERT_TRUE(start->Success()) << start->ResultText().toStdString();
    TKelTable* auctions = mdlRFS->Store()->FindTable(QStringLiteral("AUCTIONS"));
    ASSERT_TRUE(TTestPackage::WaitFor([&] { return auctions->RecordCount() == 1; }, 20000));
    row = auctions->Record(auctions->RowIds().first());
  }

  std::unique_ptr<TTestTerminal> fTerminal;
  std::unique_ptr<TTestServiceClient> fTaker;
  std::unique_ptr<TBrowseOpener> fOpener;
  const QMetaObject* fSavedClass = nullptr;
};

}  // namespace

// Guards: the package not loaded through the manager's contract, its module not made, its connection not opened
// beside the main session, or its submenu and panel missing.
TEST_F(RfsTerminal, LoadsThroughThePluginManagerAndOpensItsConnection)
{
  TPluginManager* m = T().Window().PluginManager();
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->Plugins().size(), 1);
  EXPECT_EQ(m->Plugins().at(0).State, psLoaded) << m->Plugins().at(0).Reason.toStdString();
  EXPECT_EQ(m->Plugins().at(0).Name, QStringLiteral("RFSPlugin"));
  ASSERT_NE(mdlRFS, nullptr);
  EXPECT_EQ(BroadcastManager().FindModule(QStringLiteral("mdlRFS")), mdlRFS);
  // The submenu holds the form menu's items, the panel starts red.
  QMenu* sub = mdlRFS->SubMenu();
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->title(), QStringLiteral("&RFS"));  // with its mnemonic on the menu bar
  EXPECT_TRUE(T().Window().menuBar()->actions().contains(sub->menuAction()));
  ASSERT_FALSE(sub->actions().isEmpty());
  EXPECT_EQ(sub->actions().first(), mdlRFS->FindAction(QStringLiteral("RfsTakerFrame")));
  ASSERT_NE(mdlRFS->StatusPanel(), nullptr);
  EXPECT_TRUE(mdlRFS->StatusPanel()->styleSheet().contains(TmdlBasePlugin::StatusPanelColor(csDisconnected)));
  // The action images sit from 500 on.
  EXPECT_EQ(mdlRFS->FindAction(QStringLiteral("RfsTakerFrame"))->ImageIndex(), 501);

  ASSERT_TRUE(T().Connect(QStringLiteral("ALPHA_TR1"), Demo(QStringLiteral("ALPHA_TR1"))));
  ASSERT_TRUE(RfsUp());
  EXPECT_TRUE(mdlRFS->StatusPanel()->styleSheet().contains(TmdlBasePlugin::StatusPanelColor(csConnected)));
  // The store is configured from the package's resource.
  TKelTable* auctions = mdlRFS->Store()->FindTable(QStringLiteral("AUCTIONS"));
  ASSERT_NE(auctions, nullptr);
  for (const char* c : {"TIMELEFT", "DURATION", "AMOUNT"})
    EXPECT_NE(auctions->FindColumn(QLatin1String(c)), nullptr) << c;
  EXPECT_NE(mdlRFS->Store()->FindTable(QStringLiteral("SECUNIQ")), nullptr);
  // The connection information never shows the password.
  const QString info = TmdlBasePlugin::ConnectionInfoText(mdlRFS->Client());
  EXPECT_TRUE(info.contains(QStringLiteral("IFC_RFSCUR"))) << info.toStdString();
  EXPECT_FALSE(info.contains(Demo(QStringLiteral("ALPHA_TR1")))) << info.toStdString();
  T().Session().Manager().Disconnect();
}

// Guards: actions of the module left usable while its connection is down, or offered to roles that may not use
// them: a trader gets the trader's browsers, not the staff's, and nothing is enabled once the service is gone.
TEST_F(RfsTerminal, ActionsFollowTheServiceRoleAndConnection)
{
  ASSERT_TRUE(T().Connect(QStringLiteral("ALPHA_TR1"), Demo(QStringLiteral("ALPHA_TR1"))));
  ASSERT_TRUE(RfsUp());
  T().Idle();
  const struct
  {
    const char* Action;
    bool Accessible;
  } cases[] = {{"RfsIncomingAuctions", true}, {"RfsMyAuctions", true}, {"RfsAllAuctions", true},
               {"RfsFirms", false},           {"RfsFirmSusp", false},  {"RfsWdAllQuotes", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Action);
    TKelContextAction* a = mdlRFS->FindAction(QLatin1String(c.Action));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->IsAccessible(), c.Accessible);
  }
  TKelContextAction* all = mdlRFS->FindAction(QStringLiteral("RfsAllAuctions"));
  EXPECT_TRUE(all->isEnabled());
  mdlRFS->Client()->Disconnect();
  T().Idle();
  EXPECT_FALSE(all->isEnabled());
  T().Session().Manager().Disconnect();
}

// Guards: a browser of the service's table opened on the main store (or not at all): the action loads the
// table through the RFS connection and the window shows the RFS store's rows, with AMOUNT filled from the lots.
TEST_F(RfsTerminal, BrowserOpensOnTheServiceStore)
{
  ASSERT_TRUE(T().Connect(QStringLiteral("ALPHA_TR1"), Demo(QStringLiteral("ALPHA_TR1"))));
  ASSERT_TRUE(RfsUp());
  TVexalJobPtr start =
      mdlRFS->Execute(QStringLiteral("AUCTION_START"),
                      StrToKelParams(QStringLiteral("SECCODE=USD000000TOD;QUANTITY=1000000;DURATION=30")));
  ASSERT_TRUE(T().Settle());
  ASSERT_TRUE(start->Success()) << start->ResultText().toStdString();
  TKelContextAction* all = mdlRFS->FindAction(QStringLiteral("RfsAllAuctions"));
  T().Idle();
  ASSERT_TRUE(all->isEnabled());
  // The framework's opener, as the terminal installs it.
  TBrowseOpener opener(&T().Window());
  TKelActionEnvironment::SetBrowseOpener(&opener);
  all->ExecuteAction(nullptr);
  ASSERT_TRUE(TTestPackage::WaitFor(
      [&] {
        return T().Window().MdiArea()->subWindowList().size() == 1 &&
               mdlRFS->Store()->FindTable(QStringLiteral("AUCTIONS"))->RecordCount() == 1;
      },
      20000));
  auto* browse = qobject_cast<TfrBaseBrowse*>(T().Window().MdiArea()->subWindowList().first()->widget());
  ASSERT_NE(browse, nullptr);
  EXPECT_EQ(browse->Source(), QStringLiteral("RfsAllAuctions"));
  TKelTable* auctions = mdlRFS->Store()->FindTable(QStringLiteral("AUCTIONS"));
  const TKelRecord row = auctions->Record(auctions->RowIds().first());
  EXPECT_EQ(VarToDouble(row.Value(QStringLiteral("AMOUNT"))), 1000000.0);
  EXPECT_EQ(VarToDouble(row.Value(QStringLiteral("DURATION"))), 30.0);
  EXPECT_TRUE(row.Value(QStringLiteral("TIMELEFT")).toTime().isValid());
  // The time left is a duration ("0:29"), not a clock time of a zone.
  {
    TKelGridModel* m = browse->Model();
    const int left = m->ColumnOfField(QStringLiteral("TIMELEFT"));
    ASSERT_GE(left, 0);
    const QString shown = m->data(m->index(0, left), Qt::DisplayRole).toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+:\\d{2}:\\d{2}$")).match(shown).hasMatch())
        << shown.toStdString();
  }
  // Nothing of this reached the main session.
  EXPECT_TRUE(T().Market().Server().received().isEmpty() ||
              T().Market().Server().received().last().name != QStringLiteral("AUCTION_START"));
  // The status column shows its state's image (live, then over once stopped); other columns none.
  TKelGridModel* model = browse->Model();
  const int status = model->ColumnOfField(QStringLiteral("Status"));
  ASSERT_GE(status, 0);
  auto image = [&](int column) { return model->data(model->index(0, column), Qt::DecorationRole).value<QIcon>(); };
  EXPECT_EQ(image(status).cacheKey(), KelStateImage(2).cacheKey());
  EXPECT_TRUE(image(model->ColumnOfField(QStringLiteral("AuctionID"))).isNull());
  // The security's name, read through SECUNIQ (which the service does not send: made from SECURITIES).
  const int name = model->ColumnOfField(QStringLiteral("SecCode.Text"));
  ASSERT_GE(name, 0);
  TKelTable* secs = mdlRFS->Store()->FindTable(QStringLiteral("SECURITIES"));
  ASSERT_NE(secs, nullptr);
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return secs->RecordCount() > 0; }, 20000));
  QString shortName;
  for (quint32 id : secs->RowIds())
    if (secs->Record(id).AsString(QStringLiteral("SECCODE")) == QLatin1String("USD000000TOD"))
      shortName = secs->Record(id).AsString(QStringLiteral("SHORTNAME"));
  ASSERT_FALSE(shortName.isEmpty());
  model->InvalidateCache();
  EXPECT_TRUE(model->CellText(0, name).contains(shortName)) << model->CellText(0, name).toStdString();
  TVexalJobPtr stop =
      mdlRFS->Execute(QStringLiteral("AUCTION_CANCEL"),
                      StrToKelParams(QStringLiteral("AUCTIONID=%1").arg(row.AsString(QStringLiteral("AUCTIONID")))));
  ASSERT_TRUE(T().Settle());
  ASSERT_TRUE(stop->Success()) << stop->ResultText().toStdString();
  EXPECT_EQ(image(status).cacheKey(), KelStateImage(4).cacheKey());
  TKelActionEnvironment::SetBrowseOpener(nullptr);
  T().Session().Manager().Disconnect();
}

// Guards: a window of the service outliving its session (it would show the rows of a store that went), or the
// service's browsers not filling again in the next session.
TEST_F(RfsTerminal, BrowsersCloseWithTheSessionAndFillInTheNext)
{
  TBrowseOpener opener(&T().Window());
  TKelActionEnvironment::SetBrowseOpener(&opener);
  auto open = [&](const char* name) -> TfrBaseBrowse* {
    TKelContextAction* a = mdlRFS->FindAction(QLatin1String(name));
    if (!a)
      return nullptr;
    const int before = int(T().Window().MdiArea()->subWindowList().size());
    a->ExecuteAction(nullptr);
    if (!TTestPackage::WaitFor([&] { return int(T().Window().MdiArea()->subWindowList().size()) == before + 1; },
                               20000))
      return nullptr;
    return qobject_cast<TfrBaseBrowse*>(T().Window().MdiArea()->subWindowList().last()->widget());
  };
  int securities = -1;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(T().Connect(QStringLiteral("ALPHA_TR1"), Demo(QStringLiteral("ALPHA_TR1"))));
    ASSERT_TRUE(RfsUp());
    T().Idle();
    QList<QPointer<TfrBaseBrowse>> windows;
    for (const char* name : {"RfsSecs", "RfsMyAuctions"}) {
      windows << open(name);
      ASSERT_TRUE(windows.last()) << name;
    }
    ASSERT_TRUE(T().Settle());
    ASSERT_TRUE(windows[0]);
    if (securities < 0)
      securities = windows[0]->Model()->rowCount();
    ASSERT_GT(securities, 0);
    EXPECT_TRUE(
        TTestPackage::WaitFor([&] { return windows[0] && windows[0]->Model()->rowCount() == securities; }, 20000))
        << (windows[0] ? windows[0]->Model()->rowCount() : -1);
    T().Session().Manager().Disconnect();
    ASSERT_TRUE(T().Settle());
    EXPECT_TRUE(std::all_of(windows.begin(), windows.end(), [](const auto& w) { return w.isNull(); }));
  }
  TKelActionEnvironment::SetBrowseOpener(nullptr);
}

// Guards the worst of a user switch: the service's connection logging in again as the first user of the process
// (one firm then sees another's rows and sends under its name). The service's own login records name the user of
// each session, and its store holds that session's rows only.
TEST_F(RfsTerminal, ServiceLogsInAsTheUserOfEachSession)
{
  tradesim::Server* service = T().Market().Server().service(QStringLiteral("IFC_RFSCUR"));
  ASSERT_NE(service, nullptr);
  for (const char* user : {"ALPHA_TR1", "BETA_TR", "MAKLER", "ALPHA_TR1"}) {
    SCOPED_TRACE(user);
    const qsizetype before = service->logins().size();
    ASSERT_TRUE(T().Connect(QLatin1String(user), Demo(QLatin1String(user))));
    ASSERT_TRUE(RfsUp());
    ASSERT_GT(service->logins().size(), before);
    for (qsizetype i = before; i < service->logins().size(); ++i)
      EXPECT_EQ(service->logins()[i].user, QLatin1String(user));
    EXPECT_TRUE(service->logins().last().accepted);
    EXPECT_EQ(mdlRFS->Client()->UserID(), QLatin1String(user));
    T().Session().Manager().Disconnect();
    ASSERT_TRUE(T().Settle());
    EXPECT_EQ(T().Window().MdiArea()->subWindowList().size(), 0);
  }
}

// Guards the package's default sheet: not in the package, unreadable, or opening other windows than its
// browsers and its three taker windows (those with the sheet's parameters and places), or a taker window
// left without an account when another one's load of the same lists emptied them for a moment.
TEST_F(RfsTerminal, DefaultLayoutOpensTheSheetsBrowsers)
{
  ASSERT_TRUE(T().Connect(QStringLiteral("ALPHA_TR1"), Demo(QStringLiteral("ALPHA_TR1"))));
  ASSERT_TRUE(RfsUp());
  T().Idle();
  TBrowseOpener opener(&T().Window());
  TKelActionEnvironment::SetBrowseOpener(&opener);
  TKelContextAction* action = mdlRFS->FindAction(QStringLiteral("RfsDefaultLayout"));
  ASSERT_NE(action, nullptr);
  action->ExecuteAction(nullptr);
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return T().Window().MdiArea()->subWindowList().size() == 8; }, 60000))
      << T().Window().MdiArea()->subWindowList().size();
  ASSERT_TRUE(T().Settle(60000));
  QStringList codes;
  QList<QRect> takers;
  for (QMdiSubWindow* w : T().Window().MdiArea()->subWindowList())
    if (auto* b = qobject_cast<TfrBaseBrowse*>(w->widget()))
      codes << b->Source();
    else if (auto* d = qobject_cast<TfrRfsDisplay*>(w->widget())) {
      auto* taker = qobject_cast<TfrRfsTaker*>(d->ActionFrame());
      ASSERT_NE(taker, nullptr);
      // Three windows load the same lists at once; a starved machine gives them long.
      ASSERT_TRUE(TTestPackage::WaitFor([&] { return taker->StartStop()->isEnabled(); }, 60000))
          << "security " << taker->SecCode()->KeyValue().toString().toStdString() << ", account "
          << taker->TrdAcc()->KeyValue().toString().toStdString() << " of " << taker->TrdAcc()->RowCount();
      EXPECT_EQ(taker->SecCode()->KeyValue().toString(), QStringLiteral("USD000000TOD"));
      EXPECT_EQ(taker->Amount()->currentText(), QStringLiteral("5M"));
      takers << w->geometry();
    }
  codes.sort();
  EXPECT_EQ(codes, (QStringList{"RfsAllAuctions", "RfsIncomingAuctions", "RfsMyAuctions", "RfsQuotes", "RfsTrades"}));
  std::sort(takers.begin(), takers.end(), [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
  // Side by side from the top left, as the sheet places them (scaled where the screen is smaller than the sheet's).
  ASSERT_EQ(takers.size(), 3);
  EXPECT_EQ(takers[0].topLeft(), QPoint(0, 0));
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(takers[i].x(), takers[i - 1].x() + takers[i - 1].width());
    EXPECT_EQ(takers[i].y(), 0);
    EXPECT_NEAR(takers[i].width(), takers[0].width(), 1);
    EXPECT_EQ(takers[i].height(), takers[0].height());
  }
  T().Window().resize(1920, 1040);
  EXPECT_FALSE(SaveScreenshot(&T().Window(), QStringLiteral("rfs-default-layout")).isEmpty());
  EXPECT_TRUE(T().Window().ExceptionLog().isEmpty()) << T().Window().ExceptionLog().join('\n').toStdString();
  TKelActionEnvironment::SetBrowseOpener(nullptr);
  T().Session().Manager().Disconnect();
}

// Guards: the service's security names (SECUNIQ, which the service does not send) left empty, so the
// browsers' security names and the dialogs' security lists stay blank.
TEST_F(RfsTerminal, SecurityNamesFollowTheServicesSecurities)
{
  ASSERT_TRUE(T().Connect(QStringLiteral("ALPHA_TR1"), Demo(QStringLiteral("ALPHA_TR1"))));
  ASSERT_TRUE(RfsUp());
  mdlRFS->LoadTable(QStringLiteral("SECURITIES"));
  ASSERT_TRUE(T().Settle());
  TKelTable* secs = mdlRFS->Store()->FindTable(QStringLiteral("SECURITIES"));
  TKelTable* uniq = mdlRFS->Store()->FindTable(QStringLiteral("SECUNIQ"));
  ASSERT_NE(secs, nullptr);
  ASSERT_NE(uniq, nullptr);
  ASSERT_GT(secs->RecordCount(), 0);
  QSet<QString> codes;
  for (quint32 id : secs->RowIds()) {
    const TKelRecord sec = secs->Record(id);
    const QString code = sec.AsString(QStringLiteral("SECCODE"));
    codes.insert(code);
    const TKelRecord row = uniq->FindKey({code});
    ASSERT_TRUE(row.IsValid()) << code.toStdString();
    EXPECT_EQ(row.AsString(QStringLiteral("SHORTNAME")), sec.AsString(QStringLiteral("SHORTNAME")))
        << code.toStdString();
  }
  EXPECT_EQ(uniq->RecordCount(), codes.size());
  T().Session().Manager().Disconnect();
}

// Guards: another user's new auction not reaching a liquidity provider as a signalled, bold row, or the
// provider's own auction signalled to itself.
TEST_F(RfsTerminal, AnotherUsersAuctionArrivesSignalledForAProvider)
{
  TKelRecord row;
  ASSERT_NO_FATAL_FAILURE(ProviderWithAnIncomingAuction(row));
  EXPECT_TRUE(mdlRFS->IncomingFilter()->Match(row));
  // Bold (row flag 0) until the user quotes it, and one signal event for it.
  EXPECT_EQ(TKelRowFlags::Flag(row) & 1, 1);
  EXPECT_TRUE(TSignalManager::Instance().IsActive(QStringLiteral("RfsIncomingAuctions"), row.Handle()));
  // Ceasing to be a provider clears the events and the bold mark.
  mdlRFS->SetLQProvider(TmdlRFS::lqNo);
  EXPECT_EQ(TSignalManager::Instance().ActiveCount(QStringLiteral("RfsIncomingAuctions")), 0);
  EXPECT_EQ(TKelRowFlags::Flag(row) & 1, 0);
  T().Session().Manager().Disconnect();
}

// Guards: a permission change accepted without an access value, sent to the main session, or not followed by
// the reload of that firm's permissions; the dialog lists the RFS store's rows.
TEST_F(RfsTerminal, FirmPermsDialogNeedsAccessAndReloadsThatFirm)
{
  ASSERT_TRUE(StaffUp());
  tradesim::Server& rfsServer = *T().Market().Server().service(QStringLiteral("IFC_RFSCUR"));
  bool acceptedWithoutAccess = true;
  bool acceptedWithAccess = false;
  bool sameStore = false;
  T().Window().OnModalDialog = [&](QDialog* d) {
    auto* dlg = qobject_cast<TdlgFirmPerms*>(d);
    if (!dlg)
      return 0;
    sameStore = dlg->Store() == mdlRFS->Store();
    TTestPackage::WaitFor([&] { return dlg->frmOwner->List()->SetKeyValue(QStringLiteral("MB0002")); }, 20000);
    acceptedWithoutAccess = dlg->InputAccepted();
    TTestPackage::WaitFor([&] { return dlg->frmAccess->List()->SetKeyValue(QStringLiteral("N")); }, 20000);
    acceptedWithAccess = dlg->InputAccepted();
    rfsServer.clearReceived();
    T().Market().Server().clearReceived();
    T().Prompts().Answer(mrYes);
    dlg->OkButton()->click();
    T().Settle();
    return 1;
  };
  EXPECT_TRUE(T().Window().ShowDialog(QStringLiteral("TdlgFirmPerms"), {}, dmNew));
  EXPECT_TRUE(sameStore);
  EXPECT_FALSE(acceptedWithoutAccess);
  EXPECT_TRUE(acceptedWithAccess);
  ASSERT_EQ(rfsServer.received().size(), 1);
  EXPECT_EQ(rfsServer.received().first().name, QStringLiteral("FIRM_PERM"));
  EXPECT_TRUE(T().Market().Server().received().isEmpty());
  // Only the firm of the change is reloaded.
  TKelTable* perms = mdlRFS->Store()->FindTable(QStringLiteral("FIRM_PERMS"));
  ASSERT_NE(perms, nullptr);
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return perms->RecordCount() > 0; }, 20000));
  EXPECT_EQ(TableSnapshot(perms, {QStringLiteral("FIRMID"), QStringLiteral("ACCESS")}), QStringList{"MB0002|N"});
  T().Window().OnModalDialog = {};
  T().Session().Manager().Disconnect();
}

// Guards: role texts mapped to the wrong action roles (an unlisted one giving a trader staff rights), a stale
// cached answer, and the validation through the main session changing the caller's parameters.
TEST_F(RfsTerminal, RoleTextsAndValidationLeaveTheCallerAlone)
{
  ASSERT_TRUE(T().Connect(QStringLiteral("ALPHA_TR1"), Demo(QStringLiteral("ALPHA_TR1"))));
  ASSERT_TRUE(RfsUp());
  const struct
  {
    const char* Text;
    uint16_t Role;
  } cases[] = {{"TechAdmin", apTechAdmin},
               {"Makler", apMakler},
               {"ClearAdmin", apClearingAdmin},
               {"RegMakler", apRegMakler},
               {"CentralBank", apCentralBank},
               {"FirmManager", apFirmManager},
               {"Trader", apTrader},
               {"ObserverExch", apMarketWatch},
               {"Investor", apTrader},
               {"TechAdmin", apTechAdmin},
               {"", apTrader}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(mdlRFS->GetUserRole(QLatin1String(c.Text)), c.Role);
  }
  EXPECT_FALSE(mdlRFS->IsRfsMakler());
  TKelParams params = StrToKelParams(QStringLiteral("SECCODE=USD000000TOD;QUANTITY=1000000;DURATION=30"));
  const TKelParams before = params;
  EXPECT_TRUE(mdlRFS->ValidateTransaction(nullptr, QStringLiteral("AUCTION_START"), params));
  EXPECT_EQ(params, before);
  T().Session().Manager().Disconnect();
}

namespace {

// The auction's row at the service, by its number.
QString ServiceStatus(tradesim::Server& market, qint64 id)
{
  tradesim::Server* rfs = market.service(QStringLiteral("IFC_RFSCUR"));
  const tradesim::Table* t = rfs ? rfs->table(QStringLiteral("AUCTIONS")) : nullptr;
  const int row = t ? t->find({id}) : -1;
  return row < 0 ? QString() : t->value(row, QStringLiteral("STATUS")).toString();
}

// The transactions of a name the service received, in order.
QList<tradesim::Server::Received> Named(const QVector<tradesim::Server::Received>& all, const QString& name)
{
  QList<tradesim::Server::Received> out;
  for (const tradesim::Server::Received& r : all)
    if (r.name == name)
      out << r;
  return out;
}

// The firms the service's TRADES rows of an auction belong to, sorted.
QStringList TradeFirms(tradesim::Server& market, qint64 id)
{
  tradesim::Server* rfs = market.service(QStringLiteral("IFC_RFSCUR"));
  const tradesim::Table* t = rfs ? rfs->table(QStringLiteral("TRADES")) : nullptr;
  QStringList firms;
  for (int i = 0; t && i < t->rows().size(); ++i)
    if (t->value(i, QStringLiteral("AUCTIONID")).toLongLong() == id)
      firms << t->value(i, QStringLiteral("FIRMID")).toString();
  firms.sort();
  return firms;
}

}  // namespace

// Guards the taker's window through the terminal and the service: the action opening nothing, the request sent in
// units instead of lots or without its duration, the best prices not reaching the take buttons, the time not
// counting down on the service's clock, a take that does not trade both firms or leaves no plate, a cancel that
// does not mark the auction cancelled, and an expired auction still followed.
TEST_F(RfsTerminal, TakerRequestsQuotesAndTakesTheOffer)
{
  // A lot of 1000 and no minimum of its own: the request goes in lots.
  tradesim::Server& market = T().Market().Server();
  QString error;
  ASSERT_TRUE(market.service(QStringLiteral("IFC_RFSCUR"))
                  ->setRowValues(QStringLiteral("SECURITIES"), {QStringLiteral("RFSP"), QStringLiteral("USD000000TOD")},
                                 {{QStringLiteral("LOTSIZE"), 1000}, {QStringLiteral("MINQTY"), 0}}, &error))
      << error.toStdString();
  ASSERT_TRUE(T().Connect(QStringLiteral("ALPHA_TR1"), Demo(QStringLiteral("ALPHA_TR1"))));
  ASSERT_TRUE(RfsUp());
  T().Idle();
  TKelContextAction* open = mdlRFS->FindAction(QStringLiteral("RfsTakerFrame"));
  ASSERT_NE(open, nullptr);
  const int before = int(TfrBaseChild::Children().size());
  open->ExecuteAction();
  ASSERT_EQ(int(TfrBaseChild::Children().size()), before + 1);
  auto* display = qobject_cast<TfrRfsDisplay*>(TfrBaseChild::Children().last());
  ASSERT_NE(display, nullptr);
  EXPECT_TRUE(T().Window().MdiArea()->subWindowList().contains(display->SubWindow()));
  EXPECT_EQ(display->SubWindow()->windowTitle(), QStringLiteral("Request for Stream"));
  auto* taker = qobject_cast<TfrRfsTaker*>(display->ActionFrame());
  ASSERT_NE(taker, nullptr);
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return taker->StartStop()->isEnabled(); }, 20000))
      << taker->SecCode()->currentText().toStdString() << " / " << taker->TrdAcc()->currentText().toStdString();
  EXPECT_EQ(taker->SecCode()->KeyValue().toString(), QStringLiteral("USD000000TOD"));
  EXPECT_FALSE(taker->Session()->isVisible());

  market.service(QStringLiteral("IFC_RFSCUR"))->clearReceived();
  taker->Amount()->setCurrentText(QStringLiteral("5M"));
  taker->StartStop()->click();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return taker->AuctionID() != 0; }, 20000));
  const qint64 id = taker->AuctionID();
  const auto& received = market.service(QStringLiteral("IFC_RFSCUR"))->received();
  ASSERT_FALSE(received.isEmpty());
  EXPECT_EQ(received.first().name, QStringLiteral("AUCTION_START"));
  EXPECT_EQ(received.first().params.value(QStringLiteral("QUANTITY")).toLongLong(), 5000);
  EXPECT_EQ(received.first().params.value(QStringLiteral("DURATION")).toInt(), 30);
  EXPECT_EQ(taker->StartStop()->text(), QStringLiteral("Cancel"));
  EXPECT_FALSE(taker->Amount()->isEnabled());

  TTestServiceClient maker(T().Market(), QStringLiteral("IFC_RFSCUR"));
  ASSERT_TRUE(maker.Connect(QStringLiteral("BETA_TR"), Demo(QStringLiteral("BETA_TR"))));
  TVexalJobPtr quote =
      maker.ExecuteAndSettle(QStringLiteral("QUOTE_PLACE"),
                             StrToKelParams(QStringLiteral("AUCTIONID=%1;BUYPRICE=91.4;SELLPRICE=91.5").arg(id)));
  ASSERT_TRUE(quote->Success()) << quote->ResultText().toStdString();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return taker->BuyPrice() == QStringLiteral("91.5"); }, 20000))
      << taker->BuyPrice().toStdString();
  EXPECT_EQ(taker->SellPrice(), QStringLiteral("91.4"));
  EXPECT_TRUE(taker->TakeBuyButton()->isEnabled());
  EXPECT_TRUE(taker->SpreadBadge()->isVisibleTo(taker));
  EXPECT_EQ(taker->SpreadBadge()->text(), QStringLiteral("0.1"));
  // A second and a third quote: the box shows what lies behind the best of each side.
  TTestServiceClient other(T().Market(), QStringLiteral("IFC_RFSCUR"));
  ASSERT_TRUE(other.Connect(QStringLiteral("ALPHA_TR2"), Demo(QStringLiteral("ALPHA_TR2"))));
  TVexalJobPtr second =
      other.ExecuteAndSettle(QStringLiteral("QUOTE_PLACE"),
                             StrToKelParams(QStringLiteral("AUCTIONID=%1;BUYPRICE=91.3;SELLPRICE=91.6").arg(id)));
  ASSERT_TRUE(second->Success()) << second->ResultText().toStdString();
  taker->ExpandButton()->click();
  EXPECT_TRUE(taker->QuotesBox()->isVisibleTo(taker));
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return taker->QuoteBoxBids().size() == 1; }, 20000));
  EXPECT_EQ(taker->QuoteBoxBids(), QList<TFixed>{TFixed::FromString(QStringLiteral("91.3"))});
  EXPECT_EQ(taker->QuoteBoxOffers(), QList<TFixed>{TFixed::FromString(QStringLiteral("91.6"))});
  EXPECT_EQ(taker->BuyPrice(), QStringLiteral("91.5"));
  EXPECT_FALSE(SaveScreenshot(&T().Window(), QStringLiteral("rfs-taker-expanded")).isEmpty());

  // Ten seconds on the service's clock: the bar is a third full.
  T().Market().AdvanceClock(10000);
  ASSERT_TRUE(T().Settle());
  taker->Session()->Tick();
  EXPECT_EQ(taker->Session()->ProgressBar()->maximum(), 30);
  EXPECT_EQ(taker->Session()->ProgressBar()->value(), 10);
  // Twenty seconds left: told as a duration, not as a clock time of some zone.
  EXPECT_EQ(taker->Session()->TimeLeftLabel()->text(), QStringLiteral("0:00:20"));

  // A desktop saved while the auction runs gathers the amount in units: the take still sends the request's lots.
  CaptureLayoutSheet(T().Window().MdiArea());
  EXPECT_EQ(display->ContextParams().AsString(QStringLiteral("QUANTITY")), QStringLiteral("5000000"));
  market.service(QStringLiteral("IFC_RFSCUR"))->clearReceived();
  taker->TakeBuyButton()->click();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return taker->AuctionID() == 0; }, 20000));
  const QList<tradesim::Server::Received> takes =
      Named(market.service(QStringLiteral("IFC_RFSCUR"))->received(), QStringLiteral("AUCTION_TAKE"));
  ASSERT_EQ(takes.size(), 1);
  EXPECT_EQ(takes[0].params.value(QStringLiteral("QUANTITY")).toLongLong(), 5000);
  EXPECT_TRUE(taker->StatusPlate()->isVisibleTo(taker));
  // The description of 'M' (the service's status enumeration), then the deal.
  EXPECT_TRUE(taker->StatusPlate()->text().startsWith(QStringLiteral("Taken\r\nYou buy at 91.5")))
      << taker->StatusPlate()->text().toStdString();
  EXPECT_EQ(ServiceStatus(market, id), QStringLiteral("M"));
  EXPECT_EQ(TradeFirms(market, id), (QStringList{QStringLiteral("MB0001"), QStringLiteral("MB0002")}));
  EXPECT_EQ(taker->TransCount(), 0);

  // A cancel: the service marks it 'C' and the frame is idle again.
  taker->StartStop()->click();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return taker->AuctionID() != 0; }, 20000));
  const qint64 cancelled = taker->AuctionID();
  taker->StopAuction(false);
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return taker->AuctionID() == 0; }, 20000));
  EXPECT_EQ(ServiceStatus(market, cancelled), QStringLiteral("C"));

  // Expiry ends the following.
  taker->StartStop()->click();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return taker->AuctionID() != 0; }, 20000));
  const qint64 expired = taker->AuctionID();
  T().Market().AdvanceClock(31000);
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return taker->AuctionID() == 0; }, 20000));
  EXPECT_EQ(ServiceStatus(market, expired), QStringLiteral("F"));
  display->SubWindow()->close();
  T().Session().Manager().Disconnect();
}

namespace {

// The open quoting dialogs.
QList<TdlgRfsTransMaker*> MakerDialogs()
{
  QList<TdlgRfsTransMaker*> out;
  for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
    if (auto* m = qobject_cast<TdlgRfsTransMaker*>(d); m && m->isVisible())
      out << m;
  return out;
}

// Opens the quoting dialog of an auction as its action does (the prepare step sets the hint).
// "Quote RFS..." run as the user runs it: the auction's line chosen in the browser, then the action.
void QuoteFromRow(TTestTerminal& t, TfrBaseBrowse* browse, qint64 id)
{
  TKelGridModel* model = browse->Model();
  const int column = browse->Table()->ColumnIndex(QStringLiteral("AUCTIONID"));
  int line = -1;
  for (int r = 0; r < model->rowCount(); ++r)
    if (VarToInt64(model->RecordAt(r).Value(column)) == id)
      line = r;
  ASSERT_GE(line, 0) << id;
  browse->Grid()->setCurrentIndex(model->index(line, 0));
  t.Idle();
  auto* quote = qobject_cast<TKelExecuteAction*>(mdlRFS->FindAction(QStringLiteral("RfsMakerDialog")));
  ASSERT_NE(quote, nullptr);
  ASSERT_TRUE(quote->isEnabled());
  quote->ExecuteAction(browse);
  t.Settle();
}

}  // namespace

// Guards the prices a user reads under a comma locale: the take buttons, the spread and the quote box written with
// '.' while the buttons split at ',' (one size for the whole price), and the price sent in anything but wire form.
TEST_F(RfsTerminal, TakerShowsPricesInTheUsersLocale)
{
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  struct TRestoreLocale
  {
    QLocale locale;
    ~TRestoreLocale() { QLocale::setDefault(locale); }
  } restore{before};
  tradesim::Server& market = T().Market().Server();
  QString error;
  ASSERT_TRUE(market.service(QStringLiteral("IFC_RFSCUR"))
                  ->setRowValues(QStringLiteral("SECURITIES"), {QStringLiteral("RFSP"), QStringLiteral("USD000000TOD")},
                                 {{QStringLiteral("LOTSIZE"), 1000}, {QStringLiteral("MINQTY"), 0}}, &error))
      << error.toStdString();
  ASSERT_TRUE(T().Connect(QStringLiteral("ALPHA_TR1"), Demo(QStringLiteral("ALPHA_TR1"))));
  ASSERT_TRUE(RfsUp());
  T().Idle();
  TKelContextAction* open = mdlRFS->FindAction(QStringLiteral("RfsTakerFrame"));
  ASSERT_NE(open, nullptr);
  open->ExecuteAction();
  auto* display = qobject_cast<TfrRfsDisplay*>(TfrBaseChild::Children().last());
  ASSERT_NE(display, nullptr);
  auto* taker = qobject_cast<TfrRfsTaker*>(display->ActionFrame());
  ASSERT_NE(taker, nullptr);
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return taker->StartStop()->isEnabled(); }, 20000));
  taker->Amount()->setCurrentText(QStringLiteral("5M"));
  taker->StartStop()->click();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return taker->AuctionID() != 0; }, 20000));
  const qint64 id = taker->AuctionID();
  TTestServiceClient maker(T().Market(), QStringLiteral("IFC_RFSCUR"));
  ASSERT_TRUE(maker.Connect(QStringLiteral("BETA_TR"), Demo(QStringLiteral("BETA_TR"))));
  ASSERT_TRUE(
      maker
          .ExecuteAndSettle(QStringLiteral("QUOTE_PLACE"),
                            StrToKelParams(QStringLiteral("AUCTIONID=%1;BUYPRICE=64.9712;SELLPRICE=64.9815").arg(id)))
          ->Success());
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return taker->BuyPrice() == QStringLiteral("64,9815"); }, 20000))
      << taker->BuyPrice().toStdString();
  EXPECT_EQ(taker->SellPrice(), QStringLiteral("64,9712"));
  EXPECT_EQ(taker->SpreadBadge()->text(), QStringLiteral("0,0103"));
  const TRfsPricePieces p = RfsSplitPrice(taker->BuyPrice(), false);
  EXPECT_EQ(p.Head, QStringLiteral("64,"));
  EXPECT_EQ(p.Big, QStringLiteral("98"));
  EXPECT_EQ(p.Tail, QStringLiteral("15"));
  EXPECT_FALSE(SaveScreenshot(&T().Window(), QStringLiteral("rfs-taker-comma-locale")).isEmpty());
  // The take sends the price in wire form; the plate names the deal's price as the user reads numbers.
  market.service(QStringLiteral("IFC_RFSCUR"))->clearReceived();
  taker->TakeBuyButton()->click();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return taker->AuctionID() == 0; }, 20000));
  const QList<tradesim::Server::Received> takes =
      Named(market.service(QStringLiteral("IFC_RFSCUR"))->received(), QStringLiteral("AUCTION_TAKE"));
  ASSERT_EQ(takes.size(), 1);
  EXPECT_EQ(takes[0].params.value(QStringLiteral("PRICE")).toString().toStdString(), "64.9815");
  EXPECT_TRUE(taker->StatusPlate()->text().contains(QStringLiteral("64,9815")))
      << taker->StatusPlate()->text().toStdString();
  T().Session().Manager().Disconnect();
}

// Guards the maker's dialog through the terminal and the service: "Quote RFS..." not quoting the auction of the
// line chosen in "RFS Auctions", a second dialog for an auction already being quoted, dialogs not captioned with their
// auctions, first prices not proposed, a quote sent with the wrong side or prices, Escape closing without asking, and a
// dialog closed with a live quote leaving the quote standing.
TEST_F(RfsTerminal, MakerQuotesInOneDialogPerAuction)
{
  ASSERT_TRUE(T().Connect(QStringLiteral("BETA_TR"), Demo(QStringLiteral("BETA_TR"))));
  ASSERT_TRUE(RfsUp());
  ASSERT_TRUE(TTestPackage::WaitFor([] { return mdlRFS->LQProvider() == TmdlRFS::lqYes; }, 20000));
  mdlRFS->LoadTable(QStringLiteral("AUCTIONS"));
  ASSERT_TRUE(T().Settle());
  TTestServiceClient taker(T().Market(), QStringLiteral("IFC_RFSCUR"));
  ASSERT_TRUE(taker.Connect(QStringLiteral("ALPHA_TR1"), Demo(QStringLiteral("ALPHA_TR1"))));
  QList<qint64> ids;
  for (int i = 0; i < 2; ++i) {
    TVexalJobPtr start =
        taker.ExecuteAndSettle(QStringLiteral("AUCTION_START"),
                               StrToKelParams(QStringLiteral("SECCODE=USD000000TOD;QUANTITY=1000000;DURATION=120")));
    ASSERT_TRUE(start->Success()) << start->ResultText().toStdString();
    ids << RfsAuctionNumber(start->ResultText());
  }
  TKelTable* auctions = mdlRFS->Store()->FindTable(QStringLiteral("AUCTIONS"));
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return auctions->RecordCount() == 2; }, 20000));
  fOpener = std::make_unique<TBrowseOpener>(&T().Window());
  TKelActionEnvironment::SetBrowseOpener(fOpener.get());
  mdlRFS->FindAction(QStringLiteral("RfsAllAuctions"))->ExecuteAction(nullptr);
  TfrBaseBrowse* browse = nullptr;
  ASSERT_TRUE(TTestPackage::WaitFor(
      [&] {
        const QList<QMdiSubWindow*> w = T().Window().MdiArea()->subWindowList();
        browse = w.isEmpty() ? nullptr : qobject_cast<TfrBaseBrowse*>(w.first()->widget());
        return browse && browse->Model()->rowCount() == 2;
      },
      20000));
  T().Window().MdiArea()->setActiveSubWindow(T().Window().MdiArea()->subWindowList().first());

  ASSERT_NO_FATAL_FAILURE(QuoteFromRow(T(), browse, ids[0]));
  ASSERT_NO_FATAL_FAILURE(QuoteFromRow(T(), browse, ids[0]));
  ASSERT_EQ(MakerDialogs().size(), 1);
  ASSERT_NO_FATAL_FAILURE(QuoteFromRow(T(), browse, ids[1]));
  const QList<TdlgRfsTransMaker*> dialogs = MakerDialogs();
  ASSERT_EQ(dialogs.size(), 2);
  QStringList captions;
  for (TdlgRfsTransMaker* d : dialogs)
    captions << d->windowTitle();
  captions.sort();
  EXPECT_EQ(captions,
            (QStringList{QStringLiteral("Quote RFS #%1").arg(ids[0]), QStringLiteral("Quote RFS #%1").arg(ids[1])}));
  TfrRfsMaker* first = nullptr;
  TfrRfsMaker* second = nullptr;
  for (TdlgRfsTransMaker* d : dialogs)
    (d->Maker()->AuctionID() == ids[0] ? first : second) = d->Maker();
  ASSERT_TRUE(first && second);
  // Opened beside the terminal, never modal, and not above it while no profile keeps dialogs on top.
  ASSERT_FALSE(TdlgBaseTransaction::ProfileDialogsOnTop());
  for (TdlgRfsTransMaker* d : dialogs) {
    EXPECT_FALSE(d->isModal());
    EXPECT_FALSE(d->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(d->GetDialogOptions(), 0u);
  }

  // The first prices: the main market's bid (or the middle of the limits) and the default spread, linked.
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return !first->BuyEdit()->text().isEmpty(); }, 20000));
  EXPECT_EQ(first->SellEdit()->AsFixed() - first->BuyEdit()->AsFixed(), first->SpreadEdit()->AsFixed());
  EXPECT_TRUE(first->BuyOnlyBox()->isEnabled());

  tradesim::Server& rfs = *T().Market().Server().service(QStringLiteral("IFC_RFSCUR"));
  rfs.clearReceived();
  first->BuyEdit()->SetAsFixed(TFixed::FromString(QStringLiteral("91.4")));
  first->SellEdit()->SetAsFixed(TFixed::FromString(QStringLiteral("91.5")));
  first->SendButton()->click();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return first->HasMyBid() && first->TransCount() == 0; }, 20000));
  QList<tradesim::Server::Received> placed = Named(rfs.received(), QStringLiteral("QUOTE_PLACE"));
  ASSERT_EQ(placed.size(), 1);
  EXPECT_EQ(placed[0].params.value(QStringLiteral("BUYSELL")).toString(), QStringLiteral(" "));
  EXPECT_DOUBLE_EQ(placed[0].params.value(QStringLiteral("BUYPRICE")).toDouble(), 91.4);
  EXPECT_DOUBLE_EQ(placed[0].params.value(QStringLiteral("SELLPRICE")).toDouble(), 91.5);
  EXPECT_TRUE(first->StopButton()->isEnabled());
  EXPECT_EQ(TFixed::FromString(first->BestBidText()->text()), TFixed::FromString(QStringLiteral("91.4")));
  EXPECT_FALSE(SaveScreenshot(first->window(), QStringLiteral("rfs-maker-dialog")).isEmpty());

  // Buy only: the offer's price stays back. The dialog's OK (its hidden button, Enter) is the frame's Send: the
  // quote goes as the frame places it, with no question of a transaction the dialog does not have.
  second->BuyOnlyBox()->click();
  second->BuyEdit()->SetAsFixed(TFixed::FromString(QStringLiteral("91.2")));
  const int promptsBeforeOk = int(T().Prompts().Prompts().size());
  qobject_cast<TdlgRfsTransMaker*>(second->window())->accept();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return second->HasMyBid() && second->TransCount() == 0; }, 20000));
  EXPECT_EQ(int(T().Prompts().Prompts().size()), promptsBeforeOk);
  EXPECT_TRUE(second->window()->isVisible());
  placed = Named(rfs.received(), QStringLiteral("QUOTE_PLACE"));
  ASSERT_EQ(placed.size(), 2);
  EXPECT_EQ(placed[1].params.value(QStringLiteral("BUYSELL")).toString(), QStringLiteral("B"));
  EXPECT_FALSE(placed[1].params.contains(QStringLiteral("SELLPRICE")));

  // Escape asks; No keeps the dialog, Yes closes it and withdraws the live quote.
  QPointer<TdlgRfsTransMaker> firstDialog(qobject_cast<TdlgRfsTransMaker*>(first->window()));
  const int prompts = int(T().Prompts().Prompts().size());
  T().Prompts().Answer(mrNo);
  QTest::keyClick(firstDialog.data(), Qt::Key_Escape);
  ASSERT_EQ(int(T().Prompts().Prompts().size()), prompts + 1);
  EXPECT_EQ(T().Prompts().Prompts().last().Text, first->StopConfirmation());
  EXPECT_TRUE(firstDialog->isVisible());
  rfs.clearReceived();
  T().Prompts().Answer(mrYes);
  QTest::keyClick(firstDialog.data(), Qt::Key_Escape);
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return !firstDialog || !firstDialog->isVisible(); }, 20000));
  T().Settle();
  const QList<tradesim::Server::Received> withdrawn = Named(rfs.received(), QStringLiteral("QUOTES_WD"));
  ASSERT_EQ(withdrawn.size(), 1);
  EXPECT_EQ(withdrawn[0].params.value(QStringLiteral("AUCTIONID")).toLongLong(), ids[0]);

  // The module closing the quoting dialogs asks nobody and still withdraws the live quote.
  QPointer<TdlgRfsTransMaker> secondDialog(qobject_cast<TdlgRfsTransMaker*>(second->window()));
  const int promptsBefore = int(T().Prompts().Prompts().size());
  rfs.clearReceived();
  mdlRFS->CloseRfsDialogs();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return !secondDialog || !secondDialog->isVisible(); }, 20000));
  T().Settle();
  EXPECT_EQ(int(T().Prompts().Prompts().size()), promptsBefore);
  const QList<tradesim::Server::Received> closedUnasked = Named(rfs.received(), QStringLiteral("QUOTES_WD"));
  ASSERT_EQ(closedUnasked.size(), 1);
  EXPECT_EQ(closedUnasked[0].params.value(QStringLiteral("AUCTIONID")).toLongLong(), ids[1]);
  for (TdlgRfsTransMaker* d : MakerDialogs())
    d->deleteLater();
  T().Settle();
  T().Session().Manager().Disconnect();
}

namespace {

// The demo market with the RFS securities' steps and limits and the main market's bid the frames price from.
class RfsFramesTerminal : public RfsTerminal
{
protected:
  void SetUp() override
  {
    RfsTerminal::SetUp();
    T().Window().resize(1100, 760);  // room for two windows side by side in the screenshots
  }
  QString MarketFile() override
  {
    TDemoVariant v;
    v.RfsFrames = true;
    return DemoVariant(fDir, v);
  }
  // Opens a taker's window through its action.
  TfrRfsDisplay* OpenTaker()
  {
    TKelContextAction* open = mdlRFS->FindAction(QStringLiteral("RfsTakerFrame"));
    const int before = int(TfrBaseChild::Children().size());
    if (!open)
      return nullptr;
    open->ExecuteAction();
    return int(TfrBaseChild::Children().size()) == before + 1
               ? qobject_cast<TfrRfsDisplay*>(TfrBaseChild::Children().last())
               : nullptr;
  }
  static TfrRfsTaker* Taker(TfrRfsDisplay* d) { return d ? qobject_cast<TfrRfsTaker*>(d->ActionFrame()) : nullptr; }
  static bool Ready(TfrRfsTaker* t)
  {
    return TTestPackage::WaitFor([t] { return t->StartStop()->isEnabled(); }, 20000);
  }
  // Chooses a security in the taker's list by its code.
  static bool ChooseSecurity(TfrRfsTaker* t, const QString& code)
  {
    return t->SecCode()->SetKeyValue(code) && t->SecCode()->KeyValue().toString() == code;
  }
  QString LastPrompt() { return T().Prompts().Prompts().isEmpty() ? QString() : T().Prompts().Prompts().last().Text; }

  QTemporaryDir fDir;
};

}  // namespace

// Guards the taker's windows on the desktop: a second window sharing the first's frame or parameters, a saved
// desktop that loses a window, its place, the request's parameters or the open quote box, a sheet element the
// loader passes over, bad amounts that leave "Get Price" on, and windows left on the old store after a
// reconnection.
TEST_F(RfsFramesTerminal, TakerWindowsComeBackWithTheDesktopAndAfterAReconnection)
{
  ASSERT_TRUE(T().Connect(QStringLiteral("ALPHA_TR1"), Demo(QStringLiteral("ALPHA_TR1"))));
  ASSERT_TRUE(RfsUp());
  T().Idle();
  TfrRfsDisplay* first = OpenTaker();
  TfrRfsDisplay* second = OpenTaker();
  ASSERT_TRUE(first && second);
  ASSERT_NE(Taker(first), Taker(second));
  // The caption panel fits the frame under its header, which has a close button and the action's image.
  for (TfrRfsDisplay* d : {first, second}) {
    EXPECT_EQ(d->size(), Taker(d)->sizeHint());
    EXPECT_EQ(d->ClientSize(), Taker(d)->sizeHint() + QSize(0, d->HeaderHeight()));
    EXPECT_GT(d->HeaderHeight(), 0);
    EXPECT_TRUE(d->SubWindow()->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(d->ImageIndex(), mdlRFS->FindAction(QStringLiteral("RfsTakerFrame"))->ImageIndex());
  }
  ASSERT_TRUE(Ready(Taker(first)) && Ready(Taker(second)));
  EXPECT_EQ(first->SubWindow()->windowTitle(), QStringLiteral("Request for Stream"));
  EXPECT_EQ(first->LayoutName(), QStringLiteral("rfs-taker"));

  // Amounts that do not read, or read below the security's minimum, keep the request off and go on leaving.
  TfrRfsTaker* t2 = Taker(second);
  for (const char* bad : {"5x", "", "1500"}) {
    SCOPED_TRACE(bad);
    t2->Amount()->setCurrentText(QLatin1String(bad));
    EXPECT_FALSE(t2->StartStop()->isEnabled());
    emit t2->Amount()->lineEdit()->editingFinished();
    EXPECT_EQ(t2->Amount()->currentText(), QString());
  }
  t2->Amount()->setCurrentText(QStringLiteral("5M"));
  EXPECT_TRUE(t2->StartStop()->isEnabled());

  TfrRfsTaker* t1 = Taker(first);
  t1->Amount()->setCurrentText(QStringLiteral("10M"));
  t1->SellSide()->setChecked(true);
  t1->DurationBox()->setCurrentIndex(t1->DurationBox()->findText(QStringLiteral("60")));
  t1->ExpandButton()->click();
  ASSERT_TRUE(t1->Expanded());
  first->SubWindow()->setGeometry(QRect(0, 0, 400, 420));
  second->SubWindow()->setGeometry(QRect(410, 0, 400, 340));
  const QRect firstPlace = first->SubWindow()->geometry(), secondPlace = second->SubWindow()->geometry();
  EXPECT_FALSE(SaveScreenshot(&T().Window(), QStringLiteral("rfs-taker-two-windows")).isEmpty());

  const QByteArray saved = WriteLayoutSheet(CaptureLayoutSheet(T().Window().MdiArea()));
  const TLayoutSheet sheet = ReadLayoutSheet(saved, QStringLiteral("desktop"));
  ASSERT_EQ(sheet.Windows.size(), 2) << saved.toStdString();
  for (const TLayoutWindow& w : sheet.Windows) {
    EXPECT_EQ(w.Element, QStringLiteral("rfs-taker"));
    EXPECT_EQ(w.Code, QStringLiteral("RfsTakerFrame"));
    EXPECT_TRUE(w.Closed);  // the taker's context binds late
    const TKelParam* quantity = w.Params.Find(QStringLiteral("QUANTITY"));
    ASSERT_NE(quantity, nullptr) << saved.toStdString();
    EXPECT_FALSE(quantity->Visible());
  }
  EXPECT_EQ(sheet.Windows[0].Params.AsString(QStringLiteral("QUANTITY")), QStringLiteral("10000000"));
  EXPECT_EQ(sheet.Windows[0].Params.AsString(QStringLiteral("DIRECTION")), QStringLiteral("S"));
  EXPECT_EQ(sheet.Windows[0].Params.AsString(QStringLiteral("$Expanded")), QStringLiteral("1"));
  EXPECT_EQ(sheet.Windows[1].Params.Find(QStringLiteral("$Expanded")), nullptr);

  first->SubWindow()->close();
  second->SubWindow()->close();
  ASSERT_TRUE(TTestPackage::WaitFor(
      [] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return TfrBaseChild::Children().isEmpty();
      },
      20000));
  EXPECT_EQ(OpenLayoutSheet(&T().Window(), sheet), 2);
  ASSERT_EQ(TfrBaseChild::Children().size(), 2);
  QPointer<TfrRfsDisplay> back = qobject_cast<TfrRfsDisplay*>(TfrBaseChild::Children()[0]);
  QPointer<TfrRfsDisplay> back2 = qobject_cast<TfrRfsDisplay*>(TfrBaseChild::Children()[1]);
  ASSERT_TRUE(back && back2);
  TfrRfsTaker* r1 = Taker(back);
  ASSERT_TRUE(Ready(r1));
  EXPECT_EQ(r1->Amount()->currentText(), QStringLiteral("10M"));
  EXPECT_TRUE(r1->SellSide()->isChecked());
  EXPECT_EQ(r1->DurationBox()->currentText(), QStringLiteral("60"));
  EXPECT_TRUE(r1->Expanded());
  EXPECT_EQ(r1->SecCode()->KeyValue().toString(), QStringLiteral("USD000000TOD"));
  EXPECT_FALSE(Taker(back2)->Expanded());
  EXPECT_EQ(back->SubWindow()->geometry(), firstPlace);
  EXPECT_EQ(back2->SubWindow()->geometry(), secondPlace);
  EXPECT_FALSE(SaveScreenshot(&T().Window(), QStringLiteral("rfs-desktop-restored")).isEmpty());

  // A reconnection after a lost connection makes the service's store again: both windows display on the new
  // one, keep what was chosen and may request again.
  ASSERT_TRUE(r1->TrdAcc()->SetKeyValue(QStringLiteral("MB0001TA2")));
  const int displays = r1->DisplayCount();
  T().Session().Cut();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return T().Session().Manager().GetState() == csDisconnected; }));
  ASSERT_TRUE(T().Settle());
  ASSERT_TRUE(back && back2);
  ASSERT_TRUE(T().Connect(QStringLiteral("ALPHA_TR1"), Demo(QStringLiteral("ALPHA_TR1"))));
  ASSERT_TRUE(RfsUp());
  // The module refreshes the children on its next tick, which runs on the session's clock.
  ASSERT_TRUE(TTestPackage::WaitFor(
      [&] {
        T().Market().AdvanceClock(250);
        return r1->DisplayCount() > displays;
      },
      20000));
  ASSERT_TRUE(Ready(r1) && Ready(Taker(back2)));
  EXPECT_EQ(r1->Amount()->currentText(), QStringLiteral("10M"));
  EXPECT_EQ(r1->TrdAcc()->KeyValue().toString(), QStringLiteral("MB0001TA2"));
  EXPECT_EQ(r1->SecCode()->KeyValue().toString(), QStringLiteral("USD000000TOD"));  // not the list's first
  ASSERT_TRUE(r1->TrdAcc()->SetKeyValue(QStringLiteral("MB0001TA1")));              // the trader's own account
  r1->StartStop()->click();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return r1->AuctionID() != 0; }, 20000));
  EXPECT_EQ(r1->RequestQuantity(), 10000);  // in lots of 1000
  EXPECT_FALSE(SaveScreenshot(&T().Window(), QStringLiteral("rfs-taker-after-reconnection")).isEmpty());
  // Closing the window cancels its running auction unasked.
  const qint64 running = r1->AuctionID();
  back->SubWindow()->close();
  back2->SubWindow()->close();
  ASSERT_TRUE(TTestPackage::WaitFor(
      [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ServiceStatus(T().Market().Server(), running) == QStringLiteral("C");
      },
      20000));
  T().Settle();
  T().Session().Manager().Disconnect();
}

// Guards: a window whose context has no filters still offering its caption's close button, or the header's
// buttons lost on the way (the window neither minimised nor maximised).
TEST_F(RfsFramesTerminal, ContextWithoutFiltersHasNoCloseButton)
{
  ASSERT_TRUE(T().Connect(QStringLiteral("ALPHA_TR1"), Demo(QStringLiteral("ALPHA_TR1"))));
  ASSERT_TRUE(RfsUp());
  T().Idle();
  auto* action = qobject_cast<TKelBrowseAction*>(mdlRFS->FindAction(QStringLiteral("RfsTakerFrame")));
  ASSERT_NE(action, nullptr);
  const int options = action->Options();
  action->SetOptions(options | int(boNoFilters));
  TfrRfsDisplay* window = OpenTaker();
  action->SetOptions(options);
  ASSERT_NE(window, nullptr);
  const Qt::WindowFlags flags = window->SubWindow()->windowFlags();
  EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(window->HeaderButtons(), TfrBaseChild::hbMinimize | TfrBaseChild::hbMaximize);
  EXPECT_FALSE(window->SubWindow()->isHidden());
  EXPECT_EQ(window->size(), Taker(window)->sizeHint());
  T().Session().Manager().Disconnect();
}

// Guards a take of an outside maker's security: the frame stopping to follow before the service's 'M', or
// showing no deal; and a refused request: its text not shown, the input or the state lost.
TEST_F(RfsFramesTerminal, OutsideMakersTakeAndARefusedRequest)
{
  ASSERT_TRUE(T().Connect(QStringLiteral("ALPHA_TR1"), Demo(QStringLiteral("ALPHA_TR1"))));
  ASSERT_TRUE(RfsUp());
  T().Idle();
  TfrRfsDisplay* display = OpenTaker();
  TfrRfsTaker* taker = Taker(display);
  ASSERT_NE(taker, nullptr);
  ASSERT_TRUE(Ready(taker));

  // ALPHA_TR1 may not ask for XAURUB_TOM: the service's text is shown, the frame stays as it was.
  tradesim::Server& rfs = *T().Market().Server().service(QStringLiteral("IFC_RFSCUR"));
  ASSERT_TRUE(ChooseSecurity(taker, QStringLiteral("XAURUB_TOM")));
  taker->Amount()->setCurrentText(QStringLiteral("100 oz"));
  ASSERT_TRUE(taker->StartStop()->isEnabled());
  rfs.clearReceived();
  const int prompts = int(T().Prompts().Prompts().size());
  taker->StartStop()->click();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return int(T().Prompts().Prompts().size()) > prompts; }, 20000));
  EXPECT_TRUE(LastPrompt().contains(QStringLiteral("no permission"))) << LastPrompt().toStdString();
  EXPECT_EQ(Named(rfs.received(), QStringLiteral("AUCTION_START")).size(), 1);
  EXPECT_EQ(taker->AuctionID(), 0);
  EXPECT_EQ(taker->TransCount(), 0);
  EXPECT_EQ(taker->Amount()->currentText(), QStringLiteral("100 oz"));
  EXPECT_EQ(taker->SecCode()->KeyValue().toString(), QStringLiteral("XAURUB_TOM"));
  EXPECT_TRUE(taker->StartStop()->isEnabled());

  // The outside maker confirms a moment after the take: until then the frame follows the auction.
  ASSERT_TRUE(ChooseSecurity(taker, QStringLiteral("EUR_RUB__TOM")));
  taker->Amount()->setCurrentText(QStringLiteral("5M"));
  taker->StartStop()->click();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return taker->AuctionID() != 0; }, 20000));
  const qint64 id = taker->AuctionID();
  TTestServiceClient maker(T().Market(), QStringLiteral("IFC_RFSCUR"));
  ASSERT_TRUE(maker.Connect(QStringLiteral("BETA_TR"), Demo(QStringLiteral("BETA_TR"))));
  TVexalJobPtr quote =
      maker.ExecuteAndSettle(QStringLiteral("QUOTE_PLACE"),
                             StrToKelParams(QStringLiteral("AUCTIONID=%1;BUYPRICE=99.7;SELLPRICE=99.9").arg(id)));
  ASSERT_TRUE(quote->Success()) << quote->ResultText().toStdString();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return taker->BuyPrice() == QStringLiteral("99.9"); }, 20000))
      << taker->BuyPrice().toStdString();
  EXPECT_FALSE(SaveScreenshot(&T().Window(), QStringLiteral("rfs-taker-prices")).isEmpty());
  // Each take button holds its caption's line and, below it, the price's enlarged line: neither drawn over the other.
  for (TVexalDrawButton* b : {taker->TakeBuyButton(), taker->TakeSellButton()}) {
    QFont big = b->font();
    big.setPointSizeF(b->font().pointSizeF() + 5);
    big.setBold(true);
    EXPECT_GE(b->height(), QFontMetrics(b->font()).height() + QFontMetrics(big).height() + 2 * b->Padding());
  }
  taker->TakeBuyButton()->click();
  ASSERT_TRUE(
      TTestPackage::WaitFor([&] { return ServiceStatus(T().Market().Server(), id) == QStringLiteral("V"); }, 20000));
  ASSERT_TRUE(T().Settle());
  EXPECT_EQ(taker->AuctionID(), id);
  T().Market().AdvanceClock(150);
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return taker->AuctionID() == 0; }, 20000));
  EXPECT_EQ(ServiceStatus(T().Market().Server(), id), QStringLiteral("M"));
  EXPECT_TRUE(taker->StatusPlate()->text().contains(QStringLiteral("You buy at 99.9")))
      << taker->StatusPlate()->text().toStdString();
  EXPECT_FALSE(SaveScreenshot(&T().Window(), QStringLiteral("rfs-taker-deal-plate")).isEmpty());
  display->SubWindow()->close();
  T().Settle();
  T().Session().Manager().Disconnect();
}

// Guards the maker's window of "Quote RFS (frame)": the auction of the chosen row not reaching it, a caption
// without the auction's number, first prices not from the main market's bid and the default spread on the
// security's step, a rejection reported more than once, and a refused quote that loses the prices or leaves the
// frame busy.
TEST_F(RfsFramesTerminal, MakerWindowQuotesTheChosenAuction)
{
  ASSERT_TRUE(T().Connect(QStringLiteral("BETA_TR"), Demo(QStringLiteral("BETA_TR"))));
  ASSERT_TRUE(RfsUp());
  ASSERT_TRUE(TTestPackage::WaitFor([] { return mdlRFS->LQProvider() == TmdlRFS::lqYes; }, 20000));
  TTestServiceClient client(T().Market(), QStringLiteral("IFC_RFSCUR"));
  ASSERT_TRUE(client.Connect(QStringLiteral("ALPHA_TR1"), Demo(QStringLiteral("ALPHA_TR1"))));
  TVexalJobPtr start =
      client.ExecuteAndSettle(QStringLiteral("AUCTION_START"),
                              StrToKelParams(QStringLiteral("SECCODE=USD000000TOD;QUANTITY=5000;DURATION=120")));
  ASSERT_TRUE(start->Success()) << start->ResultText().toStdString();
  const qint64 id = RfsAuctionNumber(start->ResultText());

  // The main market's securities, where the bid comes from (a terminal's own windows load them).
  T().Session().Manager().LoadTableAndRefresh(QStringLiteral("SECURITIES"));
  ASSERT_TRUE(T().Settle());
  // The incoming auctions' browser, its row chosen, then the action.
  TBrowseOpener opener(&T().Window());
  TKelActionEnvironment::SetBrowseOpener(&opener);
  mdlRFS->FindAction(QStringLiteral("RfsIncomingAuctions"))->ExecuteAction(nullptr);
  TfrBaseBrowse* browser = nullptr;
  ASSERT_TRUE(TTestPackage::WaitFor(
      [&] {
        for (QMdiSubWindow* w : T().Window().MdiArea()->subWindowList())
          if (auto* b = qobject_cast<TfrBaseBrowse*>(w->widget()); b && b->Model() && b->Model()->rowCount() == 1)
            browser = b;
        return browser != nullptr;
      },
      20000));
  browser->Grid()->setCurrentIndex(browser->Model()->index(0, 0));
  mdlRFS->FindAction(QStringLiteral("RfsMakerFrame"))->ExecuteAction(browser);
  TKelActionEnvironment::SetBrowseOpener(nullptr);
  ASSERT_FALSE(TfrBaseChild::Children().isEmpty());
  auto* display = qobject_cast<TfrRfsDisplay*>(TfrBaseChild::Children().last());
  ASSERT_NE(display, nullptr);
  auto* maker = qobject_cast<TfrRfsMaker*>(display->ActionFrame());
  ASSERT_NE(maker, nullptr);
  EXPECT_EQ(maker->AuctionID(), id);
  EXPECT_EQ(display->SubWindow()->windowTitle(), QStringLiteral("Quote RFS (frame) #%1").arg(id));

  // The main market's bid 91.4925 and, for 5M of a pair without a row of its own, 0.0025 on the step 0.0025.
  const TKelRecord xomb = T().Window().FindSecurity(QStringLiteral("XOMB"), QStringLiteral("USD000000TOD"));
  ASSERT_TRUE(xomb.IsValid());
  EXPECT_EQ(TFixed::FromVariant(xomb.Value(QStringLiteral("BID"))), TFixed::FromString(QStringLiteral("91.4925")));
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return maker->BuyEdit()->Valid(); }, 20000));
  EXPECT_EQ(maker->BuyEdit()->AsFixed(), TFixed::FromString(QStringLiteral("91.4925")));
  EXPECT_EQ(maker->SpreadEdit()->AsFixed(), TFixed::FromString(QStringLiteral("0.0025")));
  EXPECT_EQ(maker->SellEdit()->AsFixed(), TFixed::FromString(QStringLiteral("91.495")));
  EXPECT_FALSE(SaveScreenshot(&T().Window(), QStringLiteral("rfs-maker-frame")).isEmpty());

  // An offer outside the main market's band: placed, then rejected by it; the reason is told once.
  tradesim::Server& rfs = *T().Market().Server().service(QStringLiteral("IFC_RFSCUR"));
  maker->BuyEdit()->SetAsFixed(TFixed::FromString(QStringLiteral("91.4")));
  maker->SellEdit()->SetAsFixed(TFixed::FromString(QStringLiteral("101")));
  maker->SendButton()->click();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return maker->HasMyOffer() && maker->TransCount() == 0; }, 20000));
  const int prompts = int(T().Prompts().Prompts().size());
  T().Market().AdvanceClock(150);
  mdlRFS->LoadTable(QStringLiteral("QUOTES"));
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return maker->RejectionsReported() == 1; }, 20000));
  ASSERT_TRUE(T().Settle());
  mdlRFS->LoadTable(QStringLiteral("QUOTES"));
  ASSERT_TRUE(T().Settle());
  EXPECT_EQ(maker->RejectionsReported(), 1);
  ASSERT_EQ(int(T().Prompts().Prompts().size()), prompts + 1);
  EXPECT_TRUE(LastPrompt().contains(QStringLiteral("outside the band"))) << LastPrompt().toStdString();
  EXPECT_TRUE(LastPrompt().contains(QString::number(id))) << LastPrompt().toStdString();

  // The firm suspended at the service: the refusal is shown, the prices stay, the frame is idle.
  QString error;
  ASSERT_TRUE(
      rfs.setRowValues(QStringLiteral("FIRMS"), {QStringLiteral("MB0002")}, {{QStringLiteral("STATUS"), "S"}}, &error))
      << error.toStdString();
  maker->BuyEdit()->SetAsFixed(TFixed::FromString(QStringLiteral("91.45")));
  maker->SellEdit()->SetAsFixed(TFixed::FromString(QStringLiteral("91.5")));
  maker->SendButton()->click();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return int(T().Prompts().Prompts().size()) == prompts + 2; }, 20000));
  EXPECT_TRUE(LastPrompt().contains(QStringLiteral("suspended"))) << LastPrompt().toStdString();
  EXPECT_EQ(maker->TransCount(), 0);
  EXPECT_EQ(maker->BuyEdit()->AsFixed(), TFixed::FromString(QStringLiteral("91.45")));
  EXPECT_EQ(maker->SellEdit()->AsFixed(), TFixed::FromString(QStringLiteral("91.5")));
  EXPECT_TRUE(maker->SendButton()->isEnabled());
  display->SubWindow()->close();
  T().Settle();
  T().Session().Manager().Disconnect();
}

// Guards the default account: one of another type chosen, or the first own main account taken although the
// service does not know it for the firm.
TEST_F(RfsFramesTerminal, DefaultAccountIsTheFirstMainAccountTheServiceKnows)
{
  tradesim::Server& market = T().Market().Server();
  QString error;
  for (const char* id : {"MB0001TA1", "MB0001TA2"})
    ASSERT_TRUE(market.setRowValues(QStringLiteral("TRDACC"), {QLatin1String(id), QStringLiteral("MB0001")},
                                    {{QStringLiteral("TRDACCTYPE"), "M"}}, &error))
        << error.toStdString();
  ASSERT_TRUE(market.service(QStringLiteral("IFC_RFSCUR"))
                  ->setRowValues(QStringLiteral("TRDACC"), {QStringLiteral("MB0001TA1")},
                                 {{QStringLiteral("FIRMID"), "MB0003"}}, &error))
      << error.toStdString();
  ASSERT_TRUE(T().Connect(QStringLiteral("ALPHA_TR1"), Demo(QStringLiteral("ALPHA_TR1"))));
  ASSERT_TRUE(RfsUp());
  T().Idle();
  TfrRfsDisplay* display = OpenTaker();
  TfrRfsTaker* taker = Taker(display);
  ASSERT_NE(taker, nullptr);
  ASSERT_TRUE(Ready(taker));
  EXPECT_EQ(taker->GetDefaultAccount().toString(), QStringLiteral("MB0001TA2"));
  EXPECT_EQ(taker->TrdAcc()->KeyValue().toString(), QStringLiteral("MB0001TA2"));
  display->SubWindow()->close();
  T().Settle();
}

// Guards the provider's "RFS Auctions": the colouring's precedence (own first, then an open maker quote, then any
// maker quote, else none) and the update handlers of quoting, withdrawing and stopping on the focused row (no
// quoting of the own auction, no withdrawal without an open quote, no stop of another's auction).
TEST_F(RfsTerminal, AllAuctionsColoursAndActionsFollowTheRow)
{
  ASSERT_TRUE(T().Connect(QStringLiteral("BETA_TR"), Demo(QStringLiteral("BETA_TR"))));
  ASSERT_TRUE(RfsUp());
  ASSERT_TRUE(TTestPackage::WaitFor([] { return mdlRFS->LQProvider() == TmdlRFS::lqYes; }, 20000));
  for (const char* t : {"AUCTIONS", "QUOTES"})
    mdlRFS->LoadTable(QLatin1String(t));
  ASSERT_TRUE(T().Settle());
  TTestServiceClient taker(T().Market(), QStringLiteral("IFC_RFSCUR"));
  ASSERT_TRUE(taker.Connect(QStringLiteral("ALPHA_TR1"), Demo(QStringLiteral("ALPHA_TR1"))));
  const QString requestText = QStringLiteral("SECCODE=USD000000TOD;QUANTITY=1000000;DURATION=120");
  const TKelParams request = StrToKelParams(requestText);
  QList<qint64> ids;  // none, quoted, quoted and withdrawn (ALPHA_TR1's); own
  for (int i = 0; i < 3; ++i) {
    TVexalJobPtr start = taker.ExecuteAndSettle(QStringLiteral("AUCTION_START"), request);
    ASSERT_TRUE(start->Success()) << start->ResultText().toStdString();
    ids << RfsAuctionNumber(start->ResultText());
  }
  auto send = [&](const QString& name, const QString& params) {
    TVexalJobPtr job = mdlRFS->Execute(name, StrToKelParams(params));
    ASSERT_TRUE(T().Settle());
    ASSERT_TRUE(job->Success()) << name.toStdString() << ": " << job->ResultText().toStdString();
    if (name == QLatin1String("AUCTION_START"))
      ids << RfsAuctionNumber(job->ResultText());
  };
  for (int i : {1, 2})
    send(QStringLiteral("QUOTE_PLACE"), QStringLiteral("AUCTIONID=%1;BUYPRICE=91.41;SELLPRICE=91.46").arg(ids[i]));
  send(QStringLiteral("QUOTES_WD"), QStringLiteral("AUCTIONID=%1").arg(ids[2]));
  send(QStringLiteral("AUCTION_START"), requestText);
  ASSERT_EQ(ids.size(), 4);

  TBrowseOpener opener(&T().Window());
  TKelActionEnvironment::SetBrowseOpener(&opener);
  T().Idle();
  mdlRFS->FindAction(QStringLiteral("RfsAllAuctions"))->ExecuteAction(nullptr);
  ASSERT_TRUE(TTestPackage::WaitFor(
      [&] {
        const QList<QMdiSubWindow*> w = T().Window().MdiArea()->subWindowList();
        auto* b = w.isEmpty() ? nullptr : qobject_cast<TfrBaseBrowse*>(w.first()->widget());
        return b && b->Model()->rowCount() == 4;
      },
      20000));
  QMdiSubWindow* window = T().Window().MdiArea()->subWindowList().first();
  auto* browse = qobject_cast<TfrBaseBrowse*>(window->widget());
  T().Window().MdiArea()->setActiveSubWindow(window);
  TKelGridModel* model = browse->Model();
  auto colour = [&](const char* item) {
    const TColorItem* c = item ? model->Styles().Find(QLatin1String(item)) : nullptr;
    return c ? c->Color : clDefault;
  };
  const int idColumn = browse->Table()->ColumnIndex(QStringLiteral("AUCTIONID"));
  auto lineOf = [&](qint64 id) {
    for (int r = 0; r < model->rowCount(); ++r)
      if (VarToInt64(model->RecordAt(r).Value(idColumn)) == id)
        return r;
    return -1;
  };
  const struct
  {
    int Auction;
    const char* Colour;
    bool Quote, Withdraw, Stop;
  } cases[] = {{0, nullptr, true, false, false},
               {1, "HasQuotes", true, true, false},
               {2, "Maker", true, false, false},
               {3, "Own", false, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Auction);
    const int line = lineOf(ids[c.Auction]);
    ASSERT_GE(line, 0);
    EXPECT_EQ(model->CellStyle(line, 0, model->PlainDrawStates(line)).Background, colour(c.Colour));
    browse->Grid()->setCurrentIndex(model->index(line, 0));
    T().Idle();
    EXPECT_EQ(mdlRFS->FindAction(QStringLiteral("RfsMakerDialog"))->isEnabled(), c.Quote);
    EXPECT_EQ(mdlRFS->FindAction(QStringLiteral("RfsWdQuotes"))->isEnabled(), c.Withdraw);
    EXPECT_EQ(mdlRFS->FindAction(QStringLiteral("RfsCancelAuction"))->isEnabled(), c.Stop);
  }
  EXPECT_TRUE(mdlRFS->FindAction(QStringLiteral("RfsWdOwnQuotes"))->isEnabled());
  EXPECT_FALSE(SaveScreenshot(&T().Window(), QStringLiteral("rfs-all-auctions-provider")).isEmpty());
  TKelActionEnvironment::SetBrowseOpener(nullptr);
  T().Session().Manager().Disconnect();
}

// Guards the time-event dialog: OK allowed with neither board nor security, and a refused event losing what was
// typed or its text not shown.
TEST_F(RfsTerminal, TimeEventNeedsABoardOrSecurityAndARefusalKeepsTheInput)
{
  ASSERT_TRUE(StaffUp());
  tradesim::Server& rfsServer = *T().Market().Server().service(QStringLiteral("IFC_RFSCUR"));
  bool acceptedWithNeither = true, acceptedWithBoard = false;
  bool keptInput = false;
  int prompts = 0;
  T().Window().OnModalDialog = [&](QDialog* d) {
    auto* dlg = qobject_cast<TdlgRfsTimeSet*>(d);
    if (!dlg)
      return 0;
    TTestPackage::WaitFor([&] { return dlg->frmEvent->List()->SetKeyValue(QStringLiteral("O")); }, 20000);
    dlg->dtTime->setTime(QTime(10, 0));
    acceptedWithNeither = dlg->InputAccepted();
    // The demo's opening of the board at 10:00 exists: the service refuses the same event.
    TTestPackage::WaitFor([&] { return dlg->frmBoard->List()->SetKeyValue(QStringLiteral("RFSP")); }, 20000);
    acceptedWithBoard = dlg->InputAccepted();
    rfsServer.clearReceived();
    prompts = int(T().Prompts().Prompts().size());
    T().Prompts().Answer(mrYes);
    dlg->OkButton()->click();
    T().Settle();
    keptInput = dlg->frmBoard->List()->HasCurrent() && dlg->frmEvent->List()->HasCurrent() &&
                dlg->dtTime->time() == QTime(10, 0);
    return 0;
  };
  T().Window().ShowDialog(QStringLiteral("TdlgRfsTimeSet"), {}, dmNew);
  T().Window().OnModalDialog = {};
  EXPECT_FALSE(acceptedWithNeither);
  EXPECT_TRUE(acceptedWithBoard);
  ASSERT_EQ(rfsServer.received().size(), 1);
  EXPECT_EQ(rfsServer.received().first().name, QStringLiteral("TRDTIME_SET"));
  EXPECT_EQ(rfsServer.received().first().params.value(QStringLiteral("BOARDID")).toString(), QStringLiteral("RFSP"));
  QStringList shown;
  for (int i = prompts; i < T().Prompts().Prompts().size(); ++i)
    shown << T().Prompts().Prompts()[i].Text;
  EXPECT_TRUE(shown.join(QLatin1Char('\n')).contains(QStringLiteral("The time event is set already")))
      << shown.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(keptInput);
  T().Session().Manager().Disconnect();
}

// Guards the staff's firm administration: "RFS Firms" not opening on the service's firms, a suspension confirmed
// without the row's firm in its question, sent to the main session, or not coming back as the firm's status.
TEST_F(RfsTerminal, StaffSuspendsAFirmFromItsRow)
{
  TfrBaseBrowse* browse = StaffBrowse(QStringLiteral("RfsFirms"), QStringLiteral("FIRMS"));
  ASSERT_NE(browse, nullptr);
  T().Window().MdiArea()->setActiveSubWindow(T().Window().MdiArea()->subWindowList().first());
  TKelGridModel* model = browse->Model();
  const int firmColumn = browse->Table()->ColumnIndex(QStringLiteral("FIRMID"));
  int line = -1;
  for (int r = 0; r < model->rowCount(); ++r)
    if (model->RecordAt(r).AsString(firmColumn) == QLatin1String("MB0002"))
      line = r;
  ASSERT_GE(line, 0);
  browse->Grid()->setCurrentIndex(model->index(line, 0));
  T().Idle();
  auto* suspend = qobject_cast<TKelExecuteAction*>(mdlRFS->FindAction(QStringLiteral("RfsFirmSusp")));
  ASSERT_NE(suspend, nullptr);
  ASSERT_TRUE(suspend->isEnabled());
  tradesim::Server& rfsServer = *T().Market().Server().service(QStringLiteral("IFC_RFSCUR"));
  rfsServer.clearReceived();
  T().Market().Server().clearReceived();
  const int prompts = int(T().Prompts().Prompts().size());
  T().Prompts().Answer(mrYes);
  suspend->ExecuteAction(browse);
  ASSERT_TRUE(T().Settle());
  ASSERT_GT(int(T().Prompts().Prompts().size()), prompts);
  EXPECT_TRUE(T().Prompts().Prompts()[prompts].Text.contains(QStringLiteral("suspend \"Beta Bank\" (MB0002) firm")))
      << T().Prompts().Prompts()[prompts].Text.toStdString();
  ASSERT_EQ(rfsServer.received().size(), 1);
  EXPECT_EQ(rfsServer.received().first().name, QStringLiteral("OPR_FIRM_SUSP"));
  EXPECT_EQ(rfsServer.received().first().params.value(QStringLiteral("FIRMID")).toString(), QStringLiteral("MB0002"));
  EXPECT_TRUE(T().Market().Server().received().isEmpty());
  const TKelRecord firm = browse->Table()->FindKey({QStringLiteral("MB0002")});
  ASSERT_TRUE(
      TTestPackage::WaitFor([&] { return firm.AsString(QStringLiteral("STATUS")) == QLatin1String("S"); }, 20000))
      << firm.AsString(QStringLiteral("STATUS")).toStdString();
  EXPECT_FALSE(SaveScreenshot(&T().Window(), QStringLiteral("rfs-staff-firms")).isEmpty());
  T().Session().Manager().Disconnect();
}

// Guards the terminals that have no request for stream: the risk interface's terminal registering the module
// anyway, and a trading system without the service stopping the terminal or showing the connection up.
TEST_F(RfsTerminal, RiskInterfaceRegistersNothingAndAMissingServiceIsShownDown)
{
  fTerminal.reset();
  const quint16 saved = SupportedMarketTypes;
  SupportedMarketTypes |= 0x0200;  // the risk interface
  fTerminal = std::make_unique<TTestTerminal>(QStringLiteral("demo.xml"));
  SupportedMarketTypes = saved;
  TPluginManager* m = T().Window().PluginManager();
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->Plugins().size(), 1);
  EXPECT_EQ(m->Plugins().at(0).State, psLoaded) << m->Plugins().at(0).Reason.toStdString();
  EXPECT_TRUE(m->Plugins().at(0).Name.isEmpty());
  EXPECT_EQ(mdlRFS, nullptr);
  EXPECT_EQ(BroadcastManager().FindModule(QStringLiteral("mdlRFS")), nullptr);

  // A market without the service: the session comes up, the plug-in's connection does not and says why.
  fTerminal.reset();
  fTerminal = std::make_unique<TTestTerminal>(QStringLiteral("test-small.xml"));
  ASSERT_NE(mdlRFS, nullptr);
  ASSERT_TRUE(T().Connect(QStringLiteral("T1A"), TTestMarket::PasswordOf(QStringLiteral("T1A"))));
  ASSERT_TRUE(T().Settle());
  T().Idle();
  EXPECT_EQ(T().Session().Manager().GetState(), csConnected);
  ASSERT_NE(mdlRFS->Client(), nullptr);
  EXPECT_NE(mdlRFS->Client()->GetState(), csConnected);
  EXPECT_TRUE(mdlRFS->Client()->LastError().contains(QStringLiteral("IFC_RFSCUR")))
      << mdlRFS->Client()->LastError().toStdString();
  ASSERT_NE(mdlRFS->StatusPanel(), nullptr);
  EXPECT_TRUE(mdlRFS->StatusPanel()->styleSheet().contains(TmdlBasePlugin::StatusPanelColor(csDisconnected)));
  EXPECT_FALSE(mdlRFS->FindAction(QStringLiteral("RfsAllAuctions"))->isEnabled());
  T().Session().Manager().Disconnect();
}

// Guards the incoming auction's mark and signal by the user's provider state, the moment and the reason of the
// change: a provider hears a new auction only once it is shown (moment 2) and sees it bold when it was not heard;
// a user who is no provider always hears it; an update or another moment marks and signals nothing.
TEST_F(RfsTerminal, IncomingAuctionSoundAndBoldByProviderMomentAndReason)
{
  TKelRecord row;
  ASSERT_NO_FATAL_FAILURE(ProviderWithAnIncomingAuction(row));
  ASSERT_TRUE(mdlRFS->IncomingFilter()->Match(row));

  int sounds = 0;
  TSignalManager& manager = TSignalManager::Instance();
  auto savedSound = manager.OnSound;
  manager.OnSound = [&] { ++sounds; };
  const struct
  {
    TmdlRFS::TLQProviderState Provider;
    int Moment, Reason;
    bool Bold, Signalled, Sound;
  } cases[] = {{TmdlRFS::lqYes, 1, urInsert, true, true, false},   {TmdlRFS::lqYes, 2, urInsert, false, true, true},
               {TmdlRFS::lqNo, 1, urInsert, false, true, true},    {TmdlRFS::lqNo, 2, urInsert, false, true, true},
               {TmdlRFS::lqYes, 2, urUpdate, false, false, false}, {TmdlRFS::lqYes, 0, urInsert, false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "provider " << c.Provider << " moment " << c.Moment << " reason " << c.Reason);
    mdlRFS->SetLQProvider(c.Provider);
    manager.ClearEvents(QStringLiteral("RfsIncomingAuctions"));
    TKelRowFlags::SetFlag(row, 0);
    sounds = 0;
    mdlRFS->OnAuctionsRowChanged(row, c.Reason, c.Moment);
    EXPECT_EQ((TKelRowFlags::Flag(row) & 1) != 0, c.Bold);
    EXPECT_EQ(manager.IsActive(QStringLiteral("RfsIncomingAuctions"), row.Handle()), c.Signalled);
    EXPECT_EQ(sounds > 0, c.Sound);
  }
  manager.OnSound = savedSound;
  T().Session().Manager().Disconnect();
}

// Guards "RFS Users" for the staff: a user whose firm the service's FIRMS lack shows no firm name (the clearing
// house's, the central bank's and the treasury's users did).
TEST_F(RfsTerminal, StaffSeeEveryUsersFirmName)
{
  TfrBaseBrowse* browse = StaffBrowse(QStringLiteral("RfsUsers"), QStringLiteral("USERS"));
  ASSERT_NE(browse, nullptr);
  ASSERT_TRUE(T().Settle());
  TKelGridModel* model = browse->Model();
  const int name = model->ColumnOfField(QStringLiteral("FirmID.Text"));
  ASSERT_GE(name, 0);
  QStringList blank;
  for (int r = 0; r < model->rowCount(); ++r)
    if (model->data(model->index(r, name)).toString().trimmed().isEmpty())
      blank << model->RecordAt(r).AsString(QStringLiteral("USERID"));
  EXPECT_TRUE(blank.isEmpty()) << blank.join(QLatin1Char(' ')).toStdString();
  T().Session().Manager().Disconnect();
}

// Guards the service's staff columns: hidden for everybody (the store's options never set) or shown to a trader.
// The exchange's staff see the counterparty and the board of "RFS Trades" and the board names of the other
// tables, with the board's code beside its name; a trader of a member firm sees neither.
TEST_F(RfsTerminal, StaffColumnsAreTheStaffsOnly)
{
  struct Case
  {
    const char* user;
    bool staff;
  };
  const Case cases[] = {{"MAKLER", true}, {"ALPHA_TR1", false}, {"ADMIN", true}};
  const QList<QPair<QString, QString>> columns = {{QStringLiteral("TRADES"), QStringLiteral("CPFIRMID.TEXT")},
                                                  {QStringLiteral("TRADES"), QStringLiteral("CPUSERID")},
                                                  {QStringLiteral("TRADES"), QStringLiteral("SECBOARD.TEXT")},
                                                  {QStringLiteral("SECURITIES"), QStringLiteral("SECBOARD.TEXT")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    ASSERT_TRUE(T().Connect(QLatin1String(c.user), Demo(QLatin1String(c.user))));
    ASSERT_TRUE(RfsUp());
    EXPECT_EQ(mdlRFS->IsServiceMakler(), c.staff);
    for (const auto& [table, column] : columns) {
      SCOPED_TRACE((table + u'.' + column).toStdString());
      TKelTable* t = mdlRFS->Store()->FindTable(table);
      ASSERT_NE(t, nullptr);
      const TKelColumn* col = t->FindColumn(column);
      ASSERT_NE(col, nullptr);
      EXPECT_EQ(col->Visible(), c.staff);
    }
    // The counterparty's code beside its name: the staff's too.
    const TTEColumnInfo* cp = TTEStoreCatalog::Of(mdlRFS->Store(), false)
                                  ->FindColumn(QStringLiteral("TRADES"), QStringLiteral("CPFIRMID.TEXT"));
    ASSERT_NE(cp, nullptr);
    EXPECT_EQ(cp->ShowSource == TTEShowSource::Yes, c.staff);
    T().Session().Manager().Disconnect();
    ASSERT_TRUE(T().Settle());
  }
}

// Guards the taker's client code: a plain box (no list of the firm's codes), codes of other firms offered, or the
// code picked from the list (or typed) not reaching the service with the request.
TEST_F(RfsTerminal, TakerPicksAClientCodeFromTheFirmsList)
{
  ASSERT_TRUE(T().Connect(QStringLiteral("ALPHA_TR1"), Demo(QStringLiteral("ALPHA_TR1"))));
  ASSERT_TRUE(RfsUp());
  T().Idle();
  mdlRFS->FindAction(QStringLiteral("RfsTakerFrame"))->ExecuteAction();
  auto* display = qobject_cast<TfrRfsDisplay*>(TfrBaseChild::Children().last());
  ASSERT_NE(display, nullptr);
  auto* taker = qobject_cast<TfrRfsTaker*>(display->ActionFrame());
  ASSERT_NE(taker, nullptr);
  TKelLookupCombo* codes = taker->ClientCode();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return taker->StartStop()->isEnabled() && codes->RowCount() == 2; }, 20000))
      << codes->RowCount();
  // Alpha's own codes only, with their type and details.
  EXPECT_EQ(codes->itemText(0), QStringLiteral("C00001 - 1 - Alpha client one"));
  EXPECT_EQ(codes->itemText(1), QStringLiteral("C00002 - 1 - Alpha client two"));
  EXPECT_TRUE(codes->isEditable());

  // A code the list lacks may be typed.
  QTest::keyClicks(codes->lineEdit(), QStringLiteral("X77"));
  TKelParams typed;
  taker->GatherParams(typed, true);
  EXPECT_EQ(typed.AsString(QStringLiteral("CLIENTCODE")), QStringLiteral("X77"));
  // Picked from the list: the edit shows the code, and the request goes with it.
  codes->setCurrentIndex(1);
  emit codes->activated(1);
  EXPECT_EQ(codes->lineEdit()->text(), QStringLiteral("C00002"));
  tradesim::Server* service = T().Market().Server().service(QStringLiteral("IFC_RFSCUR"));
  service->clearReceived();
  taker->Amount()->setCurrentText(QStringLiteral("5M"));
  taker->StartStop()->click();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return taker->AuctionID() != 0; }, 20000));
  ASSERT_FALSE(service->received().isEmpty());
  EXPECT_EQ(service->received().first().name, QStringLiteral("AUCTION_START"));
  EXPECT_EQ(service->received().first().params.value(QStringLiteral("CLIENTCODE")).toString(),
            QStringLiteral("C00002"));
  T().Session().Manager().Disconnect();
}

// Guards the service's windows not following the firm chosen in the main window's firm browser: the firm's
// permissions open from it, the auctions, quotes, trades and users are filtered by it.
TEST_F(RfsTerminal, FirmWindowsFollowTheMainWindowsFirm)
{
  // The terminal's firm browser is the master (this test window has none of its own); it goes with the test.
  struct TForget
  {
    ~TForget() { TRelationsManager::Instance().Clear(); }
  } forget;
  TMasterPeer* firms = TRelationsManager::Instance().RegisterMaster(QStringLiteral("Firms"), QStringLiteral("FIRMID"));
  ASSERT_TRUE(StaffUp());
  const struct
  {
    const char* peer;
    int kind;
    unsigned options;
  } cases[] = {{"RfsFirmPerms", rkOpen, 0x01},
               {"RfsAllAuctions", rkFilter, 0x05},
               {"RfsQuotes", rkFilter, 0x05},
               {"RfsTrades", rkFilter, 0x05},
               {"RfsUsers", rkFilter, 0x05}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer);
    const TMasterRelation* r = firms->Find(QLatin1String(c.peer));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Fields, QStringLiteral("FIRMID"));
    EXPECT_EQ(r->Kind, c.kind);
    EXPECT_EQ(r->Options, c.options);
  }
  // The firm's row hands its id over to the peer's parameters.
  TKelParams peer;
  TKelStore local(QStringLiteral("T"));
  TKelTable* main = local.CreateTable(QStringLiteral("FIRMS"), {TKelColumnDef(QStringLiteral("FIRMID"), dtString, 12)},
                                      {QStringLiteral("FIRMID")});
  const TKelRecord alpha = main->Record(main->ApplyRow({QStringLiteral("MB0001")}));
  ASSERT_TRUE(alpha.IsValid());
  ASSERT_TRUE(firms->Find(QStringLiteral("RfsTrades"))->ApplyTo(firms->Fields(), alpha, peer));
  EXPECT_EQ(peer.AsString(QStringLiteral("FIRMID")), QStringLiteral("MB0001"));
  T().Session().Manager().Disconnect();
}

#include "tst_rfs_plugin.moc"
