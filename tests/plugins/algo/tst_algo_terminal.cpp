#include "cuSettings.h"
#include "cuTransElemPriceCFrame.h"
#include "cuTransElemQtyCFrame.h"
#include "cuTransElemSecCFrame.h"
#include "krAlgoFormat.h"
#include "krAlgoHelpers.h"
#include "krAlgoModule.h"
#include "krAlgoOrderDialog.h"
#include "krAlgoOrderItersBrowseFrame.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krClassRegistry.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krPlugins.h"
#include "krQorClient.h"
#include "krRenderers.h"
#include "krScreenshot.h"
#include "krTestPackage.h"
#include "krTestPaths.h"
#include "krTestPrint.h"
#include "krTransElemAccount.h"
#include "krTransElemOrder.h"
#include "krTransElemSec.h"
#include "krTransElemSettle.h"
#include "krTransValidator.h"
#include "krTransportEmbedded.h"
#include "krVexalMessage.h"
#include "qwGrid.h"
#include "qwNumberEdit.h"
#include "tradesim/tsServer.h"
#include "tradesim/tsTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

tradesim::Server* Sim() { return TTransportEmbedded::ServerForMarket(krtest::DemoMarketPath()); }

void CloseAlgoDialogs()
{
  for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
    d->close();
  QApplication::processEvents();
}

template <class T> T* OpenDialogOf(int capMs = 10000)
{
  T* found = nullptr;
  TTestPackage::WaitFor(
      [&] {
        for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
          if (auto* t = qobject_cast<T*>(d); t && t->isVisible())
            found = t;
        return found != nullptr;
      },
      capMs);
  return found;
}

// The real terminal with its plug-in folder where the build puts the package, logged in as the suite's user.
struct AlgoTerminal : ::testing::Test
{
  static inline TTestPackage* fPackage = nullptr;
  static inline TScriptedDialogService* fPrompts = nullptr;
  static inline QTemporaryDir* fDir = nullptr;
  static void StartSuite(const QString& user)
  {
    fDir = new QTemporaryDir;
    QFile config(fDir->filePath(QStringLiteral("config.xml")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config><options><PluginFolder>%1"
                                "</PluginFolder></options></config>\n")
                     .arg(krtest::PathText("krAlgoDir"))
                     .toUtf8());
    config.close();
    fPrompts = new TScriptedDialogService;
    SetDialogService(fPrompts);
    // A settings manager of an earlier start in this process reads another folder.
    FreeSettings();
    fPackage = new TTestPackage(fDir->path());
    ASSERT_TRUE(fPackage->Started());
    ASSERT_NE(mdlAlgo, nullptr);
    ASSERT_TRUE(fPackage->Login(user));
    ASSERT_TRUE(TTestPackage::WaitFor([] { return mdlAlgo->Client()->IsReady() && mdlAlgo->AlgoStorage(); }));
    LoadPackets();
    ASSERT_TRUE(fPackage->Settle());
    // The dialogs list the boards and securities the service serves: a test may open one at once.
    ASSERT_TRUE(ServiceListsLoaded());
  }
  static bool ServiceListsLoaded()
  {
    return TTestPackage::WaitFor([] {
      TKelTable* b = mdlAlgo->Store()->FindTable(QStringLiteral("BOARDS"));
      TKelTable* s = mdlAlgo->Store()->FindTable(QStringLiteral("SECURITIES"));
      return b && s && b->RecordCount() == 3 && s->RecordCount() > 0;
    });
  }
  // The packets and their iterations stay current for every test.
  static void LoadPackets()
  {
    mdlAlgo->LoadTable(QStringLiteral("ALGOORDERS"));
    mdlAlgo->LoadTable(QStringLiteral("ALGOITERATIONS"));
  }
  static void TearDownTestSuite()
  {
    CloseAlgoDialogs();
    delete fPackage;
    fPackage = nullptr;
    SetDialogService(nullptr);
    delete fPrompts;
    fPrompts = nullptr;
    delete fDir;
    fDir = nullptr;
  }
  void TearDown() override
  {
    CloseAlgoDialogs();
    fPrompts->Clear();
  }
  static TfmBaseMain* Main() { return fPackage->Main(); }
  static TKelTable* Packets() { return mdlAlgo->Store()->FindTable(QStringLiteral("ALGOORDERS")); }
  static TKelTable* Iters() { return mdlAlgo->Store()->FindTable(QStringLiteral("ALGOITERATIONS")); }
  // A packet of the user through the module: its number (0 when refused).
  static qlonglong Enter(const QString& extra = QString())
  {
    const QString stop = Sim()->systemDateTime().addSecs(600).time().toString(QStringLiteral("HH:mm:ss"));
    TKelParams p =
        StrToKelParams(QStringLiteral("SECBOARD=XOMB;SECCODE=USD000UTSTOM;BUYSELL=B;ACCOUNT=MB0001TA1;QUANTITY=100;"
                                      "MKTLIMIT=L;PRICELIMIT=91.4;STARTENTRYTYPE=C;INTERVALENTRYTYPE=N;"
                                      "ORDERSCOUNT=10;RANDOMCOEF=0;STOPTIME=") +
                       stop + (extra.isEmpty() ? QString() : QLatin1Char(';') + extra));
    p.Put(QStringLiteral("PRICESHIFTENTRYTYPE"), QStringLiteral(" "));
    TVexalJobPtr job = mdlAlgo->Execute(QStringLiteral("algo:ALGOORDER_TWAP"), p);
    EXPECT_TRUE(TTestPackage::WaitFor([&] { return job->Done(); }));
    EXPECT_TRUE(job->Success()) << job->ResultText().toStdString();
    fPackage->Settle();
    auto* reply = dynamic_cast<TVexalExecuteJob*>(job.get());
    return job->Success() && reply ? reply->Reply().GetParam(QStringLiteral("ALGOORDERNO")).toLongLong() : 0;
  }
  static TKelRecord Packet(qlonglong no) { return Packets()->FindKey({no}); }
  // Opens the packets window and focuses the packet.
  static TfrBaseBrowse* FocusPacket(qlonglong no)
  {
    TfrBaseBrowse* b = fPackage->Open(QStringLiteral("AlgoOrders"));
    if (!b)
      return nullptr;
    const TKelRecord row = Packet(no);
    if (!row.IsValid() || !b->SetFocusedHandle(row.Handle()))
      return nullptr;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(b->parentWidget()))
      Main()->MdiArea()->setActiveSubWindow(sub);
    QApplication::processEvents();
    return b;
  }
};

struct AlgoTrader : AlgoTerminal
{
  static void SetUpTestSuite() { StartSuite(QStringLiteral("ALPHA_TR1")); }
};

}  // namespace

// Guards: the package not loaded by the real terminal, its connection not opened beside the main session, its
// submenu, panel or items in the main window's groups missing, or the iterations' packet number not marked.
TEST_F(AlgoTrader, TerminalLoadsThePackageWithItsMenuPanelAndGroupItems)
{
  TPluginManager* m = Main()->PluginManager();
  ASSERT_NE(m, nullptr);
  bool loaded = false;
  for (const auto& p : m->Plugins())
    loaded = loaded || (p.File.endsWith(QLatin1String("libkrAlgo.so")) && p.State == psLoaded);
  EXPECT_TRUE(loaded);
  QMenu* sub = mdlAlgo->SubMenu();
  ASSERT_NE(sub, nullptr);
  // With a mnemonic of its own on the menu bar (Alt+A is the Actions menu's).
  EXPECT_EQ(sub->title(), QStringLiteral("A&lgo-trading"));
  EXPECT_TRUE(Main()->menuBar()->actions().contains(sub->menuAction()));
  ASSERT_NE(mdlAlgo->StatusPanel(), nullptr);
  EXPECT_EQ(mdlAlgo->StatusPanel()->text(), QStringLiteral("ALG"));
  EXPECT_TRUE(mdlAlgo->StatusPanel()->styleSheet().contains(TmdlBasePlugin::StatusPanelColor(csConnected)));
  auto has = [](const QList<TKelActionItem>& items, const char* action) {
    for (const TKelActionItem& i : items)
      if (i.Action && i.Action->objectName() == QLatin1String(action))
        return true;
    return false;
  };
  auto* edit = Main()->findChild<TKelMultiAction*>(QStringLiteral("EditGroup"));
  auto* wd = Main()->findChild<TKelMultiAction*>(QStringLiteral("WdGroup"));
  auto* book = Main()->findChild<TKelActionGroup*>(QStringLiteral("ctxOrderbook"));
  ASSERT_TRUE(edit && wd && book);
  EXPECT_TRUE(has(edit->Items(), "AlgoOrderEdit"));
  EXPECT_TRUE(has(wd->Items(), "AlgoOrderWd"));
  ASSERT_GT(book->Items().size(), 2);
  EXPECT_EQ(book->Items().at(2).Action->objectName(), QStringLiteral("AlgoOrderFromToolbarTWAP"));
  EXPECT_EQ(book->Items().at(2).Options & aoNoImage, aoNoImage);
  EXPECT_EQ(mdlAlgo->FindAction(QStringLiteral("AlgoOrderEnterTWAP"))->ImageIndex(), 171);
  // The store is configured from the package's resource, and the boards and securities are there.
  TKelTable* packets = Packets();
  ASSERT_NE(packets, nullptr);
  EXPECT_NE(packets->FindColumn(QStringLiteral("MATCHEDQUANTITY")), nullptr);
  EXPECT_NE(mdlAlgo->Store()->FindTable(QStringLiteral("SECUNIQ")), nullptr);
  ASSERT_TRUE(ServiceListsLoaded());
  TVexalMessage* iters = mdlAlgo->Client()->FindTable(QStringLiteral("ALGOITERATIONS"));
  ASSERT_NE(iters, nullptr);
  EXPECT_EQ(iters->FindField(QStringLiteral("ALGOORDERNO"))->Flags() & 0x100, 0x100u);
  SaveScreenshot(Main(), QStringLiteral("algo-terminal"));
}

// Guards: a transaction of the package reaching the main session, a name of neither kind sent anywhere, or a
// client that is down answering anything but "not connected".
TEST_F(AlgoTrader, RoutingGoesToTheServiceOrIsRefused)
{
  Sim()->clearReceived();
  const struct
  {
    const char* Name;
    bool Success;
    const char* Text;  // part of the refusal
  } cases[] = {{"algo:WD_ALGOORDERS", true, ""},
               {"ALGO:WD_ALGOORDERS", true, ""},
               {"WD_ALGOORDERS", true, ""},
               {"WD_ORDERS", false, "not one of the algorithmic trading service"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TVexalJobPtr job = mdlAlgo->Execute(QLatin1String(c.Name), StrToKelParams(QStringLiteral("ALGOORDERNO=999999")));
    ASSERT_TRUE(TTestPackage::WaitFor([&] { return job->Done(); }));
    // A withdrawal of a number that does not exist is refused by the service itself: it got there.
    const bool reached = job->ResultText().contains(QLatin1String("999999"));
    EXPECT_EQ(reached, c.Success) << job->ResultText().toStdString();
    if (!c.Success) {
      EXPECT_TRUE(job->ResultText().contains(QLatin1String(c.Text))) << job->ResultText().toStdString();
    }
  }
  for (const auto& r : Sim()->received()) {
    EXPECT_NE(r.name, QStringLiteral("WD_ALGOORDERS"));
  }
  mdlAlgo->Client()->Disconnect();
  ASSERT_TRUE(TTestPackage::WaitFor([] { return !mdlAlgo->Client()->IsConnected(); }));
  TVexalJobPtr down = mdlAlgo->Execute(QStringLiteral("algo:WD_ALGOORDERS"), {});
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return down->Done(); }));
  EXPECT_FALSE(down->Success());
  EXPECT_TRUE(down->ResultText().contains(QLatin1String("not connected"))) << down->ResultText().toStdString();
  // The main session brings it back.
  fPackage->Logout();
  ASSERT_TRUE(fPackage->Login(QStringLiteral("ALPHA_TR1")));
  ASSERT_TRUE(TTestPackage::WaitFor([] { return mdlAlgo->Client()->IsReady() && mdlAlgo->AlgoStorage(); }));
  LoadPackets();
  fPackage->Settle();
  ASSERT_TRUE(ServiceListsLoaded());
}

// Guards: roles of the service mapped wrongly (the investor's, the fallback of an unlisted role).
TEST_F(AlgoTrader, RolesOfTheService)
{
  const struct
  {
    const char* Role;
    uint16_t Expected;
  } cases[] = {{"Trader", apTrader},           {"Investor", apInvestor},
               {"FirmManager", apFirmManager}, {"ObserverExch", apMarketWatch},
               {"TechAdmin", apTechAdmin},     {"SomethingElse", apTrader}};
  for (const auto& c : cases) {
    EXPECT_EQ(mdlAlgo->GetUserRole(QLatin1String(c.Role)), c.Expected) << c.Role;
  }
  EXPECT_FALSE(mdlAlgo->IsAlgoMakler());
  // A trader may enter and withdraw, not suspend or withdraw the market's.
  for (const auto& [action, accessible] : {std::pair{"AlgoOrderEnterTWAP", true},
                                           {"AlgoOrderWdAll", true},
                                           {"AlgoOrders", true},
                                           {"AlgoFirmSusp", false},
                                           {"AlgoOrderWdAllAdmin", false},
                                           {"AlgoFirms", false}})
    EXPECT_EQ(mdlAlgo->FindAction(QLatin1String(action))->IsAccessible(), accessible) << action;
}

// Guards: a packet's children not appearing as the user's orders with their iterations linked, or the
// iterations window not following the packet chosen ("... #n") or opening on some packet without one.
TEST_F(AlgoTrader, PacketsChildrenAndTheIterationsWindow)
{
  const qlonglong no = Enter(QStringLiteral("PRICELIMIT=91.7"));
  ASSERT_GT(no, 0);
  TKelTable* orders = Main()->GetMainStore()->FindTable(QStringLiteral("ORDERS"));
  const int before = orders ? orders->RecordCount() : 0;
  Sim()->advanceClock(0);
  fPackage->Settle();
  ASSERT_TRUE(TTestPackage::WaitFor([&] {
    const TKelRecord it = Iters()->FindKey({no, 1});
    return it.IsValid() && it.AsString(QStringLiteral("STATUS")) == QLatin1String("L");
  }));
  const qlonglong child = VarToInt64(Iters()->FindKey({no, 1}).Value(QStringLiteral("LINKEDORDERNO")));
  EXPECT_GT(child, 0);
  ASSERT_TRUE(TTestPackage::WaitFor([&] {
    TKelTable* o = Main()->GetMainStore()->FindTable(QStringLiteral("ORDERS"));
    return o && o->FindKey({child}).IsValid();
  })) << before;
  EXPECT_EQ(VarToInt64(Packet(no).Value(QStringLiteral("MATCHEDQUANTITY"))),
            100 - VarToInt64(Packet(no).Value(QStringLiteral("BALANCE"))));

  TfrBaseBrowse* packets = FocusPacket(no);
  ASSERT_NE(packets, nullptr);
  TKelContextAction* itersAction = mdlAlgo->FindAction(QStringLiteral("AlgoOrderIters"));
  TfrBaseBrowse* iters = fPackage->Open(itersAction);
  ASSERT_NE(iters, nullptr);
  auto* frame = qobject_cast<TfrAlgoOrderItersBrowse*>(iters);
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(iters->windowTitle().endsWith(QStringLiteral("Order Algo-packet Iterations #%1").arg(no)))
      << iters->windowTitle().toStdString();
  EXPECT_TRUE(iters->windowTitle().startsWith(QStringLiteral("USD000UTSTOM"))) << iters->windowTitle().toStdString();
  EXPECT_GT(iters->View()->Count(), 0);
  // The status cells draw their images: the iteration handed on to an order ('L') the linked one, the packet its
  // status's one, the other cells none.
  auto statusImage = [](TfrBaseBrowse* b, const TKelRecord& row) {
    TKelGridModel* m = b->Model();
    for (int r = 0; r < m->rowCount(); ++r)
      if (m->RecordAt(r).RowId() == row.RowId())
        return m->data(m->index(r, m->ColumnOfField(QStringLiteral("STATUS"))), Qt::DecorationRole).value<QIcon>();
    return QIcon();
  };
  ASSERT_GE(iters->Model()->ColumnOfField(QStringLiteral("STATUS")), 0);
  EXPECT_EQ(statusImage(iters, Iters()->FindKey({no, 1})).cacheKey(), KelStateImage(26).cacheKey());
  ASSERT_GE(packets->Model()->ColumnOfField(QStringLiteral("STATUS")), 0);
  const TKelRecord packet = Packet(no);
  const int packetImage =
      TAlgoOrderStatusRenderer().GetImageIndex(Packets()->FindColumn(QStringLiteral("STATUS")), packet);
  ASSERT_GE(packetImage, 0) << packet.AsString(QStringLiteral("STATUS")).toStdString();
  EXPECT_EQ(statusImage(packets, packet).cacheKey(), KelStateImage(packetImage).cacheKey());
  EXPECT_TRUE(packets->Model()
                  ->data(packets->Model()->index(0, packets->Model()->ColumnOfField(QStringLiteral("ALGOORDERNO"))),
                         Qt::DecorationRole)
                  .isNull());
  SaveScreenshot(Main(), QStringLiteral("algo-iterations"));
  // Captions: none, known, unknown.
  const struct
  {
    const char* No;
    bool Number, Prefix;
  } cases[] = {{"-1", false, false}, {"999999", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.No);
    TKelParams p;
    p.Put(QStringLiteral("ALGOORDERNO"), QLatin1String(c.No));
    iters->ChangeInputParams(p);
    const QString title = iters->windowTitle();
    EXPECT_EQ(title.contains(QLatin1Char('#')), c.Number) << title.toStdString();
    EXPECT_EQ(title.contains(QLatin1Char(':')), c.Prefix) << title.toStdString();
  }
  ASSERT_TRUE(
      mdlAlgo->Execute(QStringLiteral("algo:WD_ALGOORDERS"), StrToKelParams(QStringLiteral("ALGOORDERNO=%1").arg(no))));
  fPackage->Settle();
}

// Guards: Edit and Withdraw offered on a packet that is no longer working, or Copy on no packet.
TEST_F(AlgoTrader, EditAndWithdrawOnAWorkingPacketOnly)
{
  const qlonglong working = Enter();
  const qlonglong withdrawn = Enter();
  TVexalJobPtr wd = mdlAlgo->Execute(QStringLiteral("algo:WD_ALGOORDERS"),
                                     StrToKelParams(QStringLiteral("ALGOORDERNO=%1").arg(withdrawn)));
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return wd->Done(); }));
  fPackage->Settle();
  for (const auto& [no, enabled] : {std::pair{working, true}, {withdrawn, false}}) {
    SCOPED_TRACE(no);
    ASSERT_NE(FocusPacket(no), nullptr);
    for (const char* action : {"AlgoOrderEdit", "AlgoOrderWd"}) {
      TKelContextAction* a = mdlAlgo->FindAction(QLatin1String(action));
      mdlAlgo->AlgoOrderEditUpdate(a);
      EXPECT_EQ(a->isEnabled(), enabled) << action;
    }
    TKelContextAction* copy = mdlAlgo->FindAction(QStringLiteral("AlgoOrderCopy"));
    mdlAlgo->AlgoOrderCopyUpdate(copy);
    EXPECT_TRUE(copy->isEnabled());
  }
  mdlAlgo->Execute(QStringLiteral("algo:WD_ALGOORDERS"), {});
  fPackage->Settle();
}

// Guards: an edit that does not withdraw first, reopens the dialog with other parameters than the packet's, or
// opens a dialog when the withdrawal failed.
TEST_F(AlgoTrader, EditWithdrawsThenReopensFilled)
{
  const qlonglong no = Enter(QStringLiteral("QUANTITY=40;ORDERSCOUNT=4"));
  ASSERT_NE(FocusPacket(no), nullptr);
  TKelContextAction* edit = mdlAlgo->FindAction(QStringLiteral("AlgoOrderEdit"));
  mdlAlgo->AlgoOrderEditUpdate(edit);
  ASSERT_TRUE(edit->isEnabled());
  ASSERT_TRUE(edit->ExecuteAction(Main()->GetActiveBrowser()));
  auto* dlg = OpenDialogOf<TdlgTransAlgoOrder>();
  ASSERT_NE(dlg, nullptr);
  fPackage->Settle();
  EXPECT_EQ(dlg->DialogMode(), 1);
  EXPECT_EQ(Packet(no).AsString(QStringLiteral("STATUS")), QStringLiteral("W"));
  EXPECT_EQ(dlg->frmSec->SecCode(), QStringLiteral("USD000UTSTOM"));
  EXPECT_EQ(dlg->frmQty->Value(), 40);
  EXPECT_EQ(dlg->IntervalType->currentIndex(), 1);  // re-entered as time between orders
  EXPECT_TRUE(dlg->LinkedLimit->isChecked());
  SaveScreenshot(dlg, QStringLiteral("algo-edit-dialog"));
  CloseAlgoDialogs();
  ASSERT_TRUE(TTestPackage::WaitFor([] { return OpenDialogOf<TdlgTransAlgoOrder>(0) == nullptr; }, 5000));
  // Withdrawn already: the second withdrawal fails and only its text is shown.
  fPrompts->Clear();
  TKelParams again = StrToKelParams(QStringLiteral("ALGOORDERNO=%1").arg(no));
  TVexalJobPtr job = mdlAlgo->Execute(QStringLiteral("algo:WD_ALGOORDERS"), again,
                                      [](QObject* s, TVexalJob* j) { mdlAlgo->OnAlgoOrderWithdrawnForEditing(s, j); });
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return job->Done(); }));
  fPackage->Settle();
  EXPECT_FALSE(job->Success());
  EXPECT_EQ(OpenDialogOf<TdlgTransAlgoOrder>(0), nullptr);
  ASSERT_FALSE(fPrompts->Prompts().isEmpty());
  EXPECT_TRUE(fPrompts->Prompts().last().Text.contains(QString::number(no)) ||
              fPrompts->Prompts().last().Detail.contains(QString::number(no)));
}

// Guards: the dialog's parameters of each kind of packet written wrongly (limit with or without price, both
// shifts, market, start from now or a time, count or interval, the random coefficient and its user mark).
TEST_F(AlgoTrader, DialogGathersThePacketsParameters)
{
  mdlAlgo->ShowDialog(QStringLiteral("TdlgTransAlgoOrder"),
                      StrToKelParams(QStringLiteral("SECBOARD=XOMB;SECCODE=USD000UTSTOM;BUYSELL=B")), 0);
  auto* dlg = OpenDialogOf<TdlgTransAlgoOrder>();
  ASSERT_NE(dlg, nullptr);
  fPackage->Settle();
  const struct
  {
    const char* Name;
    std::function<void(TdlgTransAlgoOrder*)> Set;
    const char* Expected;  // NAME=VALUE;... that must be in the gathered set ("-NAME": absent)
  } cases[] = {
      {"limit with price",
       [](TdlgTransAlgoOrder* d) {
         d->LinkedLimit->setChecked(true);
         d->frmPrice->SetValue(91.5);
       },
       "MKTLIMIT=L;PRICESHIFTENTRYTYPE= ;-PRICESHIFT"},
      {"money shift",
       [](TdlgTransAlgoOrder* d) {
         d->frmPrice->SetText(QString());
         d->cbShiftType->setCurrentIndex(1);
         d->neShiftPrice->setText(QStringLiteral("0.01"));
       },
       "MKTLIMIT=L;PRICESHIFTENTRYTYPE=A;PRICESHIFT=0.01;-PRICELIMIT"},
      {"percent shift",
       [](TdlgTransAlgoOrder* d) {
         d->cbShiftType->setCurrentIndex(0);
         d->neShiftPercent->setText(QStringLiteral("0.5"));
       },
       "PRICESHIFTENTRYTYPE=P;PRICESHIFT=0.5"},
      {"market", [](TdlgTransAlgoOrder* d) { d->LinkedMarket->setChecked(true); },
       "MKTLIMIT=M;-PRICESHIFTENTRYTYPE;-PRICESHIFT;-PRICELIMIT"},
      {"from now, by count",
       [](TdlgTransAlgoOrder* d) {
         d->FromNow->setChecked(true);
         d->IntervalType->setCurrentIndex(0);
         d->neOrderCount->setText(QStringLiteral("12"));
       },
       "STARTENTRYTYPE=C;-STARTTIME;INTERVALENTRYTYPE=N;ORDERSCOUNT=12;-INTERVAL"},
      {"from a time, by interval",
       [](TdlgTransAlgoOrder* d) {
         d->FromNow->setChecked(false);
         d->dtFrom->setTime(QTime(12, 0));
         d->IntervalType->setCurrentIndex(1);
         d->dtInterval->setTime(QTime(0, 5));
       },
       "STARTENTRYTYPE=U;STARTTIME=12:00:00;INTERVALENTRYTYPE=T;INTERVAL=00:05:00;-ORDERSCOUNT"},
      {"random 0.3", [](TdlgTransAlgoOrder* d) { d->tbRandomCoef->setValue(3); }, "RANDOMCOEF=0.3"},
      {"random 0", [](TdlgTransAlgoOrder* d) { d->tbRandomCoef->setValue(0); }, "RANDOMCOEF=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Set(dlg);
    TKelParams p;
    dlg->GatherParams(p);
    for (const QString& item : QString::fromLatin1(c.Expected).split(QLatin1Char(';'))) {
      if (item.startsWith(QLatin1Char('-'))) {
        EXPECT_FALSE(p.Exists(item.mid(1))) << item.toStdString();
        continue;
      }
      const QString name = item.section(QLatin1Char('='), 0, 0);
      const QString want = item.section(QLatin1Char('='), 1);
      ASSERT_TRUE(p.Exists(name)) << name.toStdString();
      const QVariant v = p.Get(name);
      const QString got = v.metaType().id() == QMetaType::QTime    ? v.toTime().toString(QStringLiteral("HH:mm:ss"))
                          : v.metaType().id() == QMetaType::Double ? QString::number(v.toDouble())
                                                                   : v.toString();
      EXPECT_EQ(got, want) << name.toStdString();
    }
    if (p.Exists(QStringLiteral("RANDOMCOEF"))) {
      EXPECT_EQ(p.Find(QStringLiteral("RANDOMCOEF"))->UserValue(), p.Get(QStringLiteral("RANDOMCOEF")).toDouble() > 0);
    }
    if (p.AsString(QStringLiteral("STARTENTRYTYPE")) == QLatin1String("U")) {
      EXPECT_FALSE(p.Find(QStringLiteral("STARTENTRYTYPE"))->UserValue());
    }
  }
}

// Guards: OK offered for a packet the service cannot work (no count, or neither limit price nor shift), or
// refused for what it can.
TEST_F(AlgoTrader, OkNeedsACountAndAPriceOrShift)
{
  mdlAlgo->ShowDialog(QStringLiteral("TdlgTransAlgoOrder"),
                      StrToKelParams(QStringLiteral("SECBOARD=XOMB;SECCODE=USD000UTSTOM;BUYSELL=B;QUANTITY=10")), 0);
  auto* dlg = OpenDialogOf<TdlgTransAlgoOrder>();
  ASSERT_NE(dlg, nullptr);
  fPackage->Settle();
  dlg->frmTrdAcc->lcTrdAcc()->SetKeyValue(QStringLiteral("MB0001TA1"));
  const struct
  {
    const char* Name;
    const char* Price;
    const char* Shift;  // percent
    bool Market;
    const char* Count;
    bool Interval;
    bool Accepted;
  } cases[] = {
      {"price and count", "91.5", "", false, "10", false, true},
      {"count 0", "91.5", "", false, "0", false, false},
      {"empty count", "91.5", "", false, "", false, false},
      {"interval instead", "91.5", "", false, "0", true, true},
      {"neither price nor shift", "", "", false, "10", false, false},
      {"shift without price", "", "0.2", false, "10", false, true},
      {"market without price", "", "", true, "10", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    dlg->frmPrice->SetText(QLatin1String(c.Price));
    dlg->cbShiftType->setCurrentIndex(0);
    dlg->neShiftPercent->setText(QLatin1String(c.Shift));
    (c.Market ? dlg->LinkedMarket : dlg->LinkedLimit)->setChecked(true);
    dlg->neOrderCount->setText(QLatin1String(c.Count));
    dlg->IntervalType->setCurrentIndex(c.Interval ? 1 : 0);
    EXPECT_EQ(dlg->InputAccepted(), c.Accepted);
  }
}

// Guards against a plug-in's numeric field that cuts a pasted text (twenty nines kept as nine) or reads "1e30" or
// "-1" as a number: in the packet's own edits and in the framework's fields it uses, the text stays whole, its
// reason shows and OK is unavailable until it is mended.
TEST_F(AlgoTrader, NumberAFieldCannotHoldIsRefusedWhole)
{
  mdlAlgo->ShowDialog(QStringLiteral("TdlgTransAlgoOrder"),
                      StrToKelParams(QStringLiteral("SECBOARD=XOMB;SECCODE=USD000UTSTOM;BUYSELL=B;QUANTITY=10")), 0);
  auto* dlg = OpenDialogOf<TdlgTransAlgoOrder>();
  ASSERT_NE(dlg, nullptr);
  fPackage->Settle();
  dlg->frmTrdAcc->lcTrdAcc()->SetKeyValue(QStringLiteral("MB0001TA1"));
  dlg->cbShiftType->setCurrentIndex(1);
  dlg->IntervalType->setCurrentIndex(0);
  const auto good = [&] {
    dlg->frmQty->SetText(QStringLiteral("10"));
    dlg->frmPrice->SetText(QString());
    dlg->neShiftPrice->setText(QStringLiteral("0.01"));
    dlg->neOrderCount->setText(QStringLiteral("10"));
  };
  good();
  ASSERT_TRUE(dlg->InputAccepted());
  // The reason: the frame's line for a framework field, the edit's own for the packet's.
  const struct
  {
    const char* Name;
    QLineEdit* Edit;
    TfrmBaseTransElem* Frame;
  } fields[] = {
      {"lots", dlg->frmQty->Editor(), dlg->frmQty},
      {"price", dlg->frmPrice->Editor(), dlg->frmPrice},
      {"price shift", dlg->neShiftPrice, nullptr},
      {"order count", dlg->neOrderCount, nullptr},
  };
  for (const auto& f : fields) {
    SCOPED_TRACE(f.Name);
    for (const QString& text : {QStringLiteral("1e30"), QStringLiteral("-1"), QString(20, QLatin1Char('9'))}) {
      SCOPED_TRACE(text.toStdString());
      good();
      f.Edit->setFocus();
      f.Edit->selectAll();
      f.Edit->insert(text);  // as pasted
      EXPECT_EQ(f.Edit->text(), text);
      EXPECT_FALSE(dlg->InputAccepted());
      if (f.Frame) {
        EXPECT_FALSE(f.Frame->Refusal().isEmpty());
      } else {
        const auto* number = static_cast<TVexalNumberEdit*>(f.Edit);
        EXPECT_FALSE(number->Problem().isEmpty());
        ASSERT_NE(number->ProblemLabel(), nullptr);
        EXPECT_EQ(number->ProblemLabel()->text(), number->Problem());
      }
    }
  }
  good();
  EXPECT_TRUE(dlg->InputAccepted());
  dlg->close();
}

// Guards: the dialog's times not taken from the session's clock (start rounded to minutes, a passed start or
// stop replaced), or a copied coefficient shown wrongly.
TEST_F(AlgoTrader, TimeDefaultsFollowTheSessionClock)
{
  const QTime now = Main()->DovrManager()->SystemDateTime().time();
  const QString past = now.addSecs(-600).toString(QStringLiteral("HH:mm:ss"));
  const QString later = now.addSecs(1200).toString(QStringLiteral("HH:mm:ss"));
  const struct
  {
    QString Params;
    QTime From, To;
    int Coef;
  } cases[] = {
      {QStringLiteral("STARTTIME=%1;STOPTIME=%1;RANDOMCOEF=0.3").arg(past), QTime(now.hour(), now.minute()),
       QTime(23, 49, 59), 3},
      {QStringLiteral("STARTTIME=%1;STOPTIME=%1;RANDOMCOEF=x").arg(later), QTime::fromString(later), QTime(23, 49, 59),
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Params.toStdString());
    mdlAlgo->ShowDialog(QStringLiteral("TdlgTransAlgoOrder"),
                        StrToKelParams(QStringLiteral("SECBOARD=XOMB;SECCODE=USD000UTSTOM;") + c.Params), 0);
    auto* dlg = OpenDialogOf<TdlgTransAlgoOrder>();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->dtFrom->time(), c.From);
    EXPECT_EQ(dlg->dtTo->time(), c.To);
    EXPECT_EQ(dlg->tbRandomCoef->value(), c.Coef);
    EXPECT_EQ(dlg->neOrderCount->text(), QStringLiteral("100"));
    dlg->close();
    QApplication::processEvents();
  }
}

// Guards the value limit of algo packets left unchecked for swap packets (the swap dialog has no value element: its
// position's value at the base price is checked). No to the warning sends nothing; under the limit nothing is asked.
TEST_F(AlgoTrader, SwapPacketValueIsCheckedAgainstTheAlgoLimit)
{
  const QList<TValidationCondition> before = ValidationManager().Conditions();
  struct Case
  {
    const char* name;
    double limit;
    bool warned;
  };
  for (const Case& c : {Case{"over the limit", 1, true}, Case{"under the limit", 1e12, false}}) {
    SCOPED_TRACE(c.name);
    ValidationManager().SetConditions(before);
    ValidationManager().AddCondition(
        {QString(), QStringLiteral("VALUE_ALGO"), QStringLiteral("MAX"), TFixed::FromDouble(c.limit), TFixed()});
    mdlAlgo->ShowDialog(
        QStringLiteral("TdlgTransAlgoOrderSwap"),
        StrToKelParams(QStringLiteral("SECBOARD=XOMB;SECCODE=USD000TODTOM;BUYSELL=B;QUANTITY=5;PRICELIMIT=0.01;"
                                      "ORDERSCOUNT=10")),
        0);
    auto* dlg = OpenDialogOf<TdlgTransAlgoOrderSwap>();
    ASSERT_NE(dlg, nullptr);
    fPackage->Settle();
    ASSERT_NE(dlg->frmPositionSWAP, nullptr);
    ASSERT_GT(dlg->frmPositionSWAP->BasePrice(), 0);
    dlg->frmTrdAcc->lcTrdAcc()->SetKeyValue(QStringLiteral("MB0001TA1"));
    dlg->dtTo->setTime(QTime(23, 0));
    ASSERT_TRUE(TTestPackage::WaitFor([&] { return dlg->InputAccepted(); }));
    tradesim::Server* algo = Sim()->service(QStringLiteral("IFC_AlgoCUR"));
    algo->clearReceived();
    fPrompts->Clear();
    fPrompts->Answer(mrNo);  // the value warning, when it comes
    fPrompts->Answer(mrNo);  // the confirmation otherwise
    dlg->Execute();
    fPackage->Settle();
    bool warned = false;
    for (const TPromptRecord& r : fPrompts->Prompts())
      warned = warned || r.Text.contains(QLatin1String("VALUE_ALGO"));
    EXPECT_EQ(warned, c.warned);
    EXPECT_TRUE(algo->received().isEmpty());
    CloseAlgoDialogs();
  }
  ValidationManager().SetConditions(before);
}

// Guards: a soft refusal not asked about, Yes not resending once with FORCE, No sending anything or closing the
// dialog, or a hard refusal asked about.
TEST_F(AlgoTrader, ForcedConfirmation)
{
  for (int answer : {mrNo, mrYes}) {
    SCOPED_TRACE(answer);
    mdlAlgo->ShowDialog(
        QStringLiteral("TdlgTransAlgoOrder"),
        StrToKelParams(QStringLiteral("SECBOARD=XOMB;SECCODE=USD000UTSTOM;BUYSELL=B;QUANTITY=5;PRICELIMIT=91.4;"
                                      "ORDERSCOUNT=10")),
        0);
    auto* dlg = OpenDialogOf<TdlgTransAlgoOrder>();
    ASSERT_NE(dlg, nullptr);
    fPackage->Settle();
    dlg->frmTrdAcc->lcTrdAcc()->SetKeyValue(QStringLiteral("MB0001TA1"));
    dlg->dtTo->setTime(QTime(23, 0));
    ASSERT_TRUE(TTestPackage::WaitFor([&] { return dlg->InputAccepted(); }));
    const int packets = Packets()->RecordCount();
    tradesim::Server* algo = Sim()->service(QStringLiteral("IFC_AlgoCUR"));
    algo->clearReceived();
    fPrompts->Clear();
    fPrompts->Answer(mrYes);   // the confirmation
    fPrompts->Answer(answer);  // enter it as it stands?
    dlg->Execute();
    fPackage->Settle();
    ASSERT_GE(fPrompts->Prompts().size(), 2);
    // The confirmation reads captions and value texts, never a field name.
    const QStringList lines = fPrompts->Prompts().at(0).Detail.split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("Start: From current time")) ||
                lines.contains(QStringLiteral("Start: From the time given")))
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith("Limit price: "); }))
        << lines.join(QLatin1Char('\n')).toStdString();
    static const QRegularExpression fieldName(QStringLiteral("^[A-Z][A-Z0-9_.]+:"));
    for (const QString& line : lines)
      EXPECT_FALSE(fieldName.match(line).hasMatch()) << line.toStdString();
    const TPromptRecord& ask = fPrompts->Prompts().at(1);
    EXPECT_FALSE(ask.Text.startsWith(QLatin1String("ERROR"))) << ask.Text.toStdString();
    EXPECT_TRUE(ask.Text.contains(QLatin1String("below one lot"))) << ask.Text.toStdString();
    EXPECT_EQ(ask.Detail, QStringLiteral("Are you sure to enter algo-packet?"));
    int sent = 0, forced = 0;
    for (const auto& r : algo->received())
      if (r.name == QLatin1String("ALGOORDER_TWAP")) {
        ++sent;
        forced += r.params.value(QStringLiteral("FORCE")).toString() == QLatin1String("Y");
      }
    EXPECT_EQ(sent, answer == mrYes ? 2 : 1);
    EXPECT_EQ(forced, answer == mrYes ? 1 : 0);
    fPackage->Settle();
    EXPECT_EQ(Packets()->RecordCount(), packets + (answer == mrYes ? 1 : 0));
    if (answer == mrNo) {
      EXPECT_TRUE(dlg->isVisible());
      EXPECT_EQ(dlg->frmQty->Value(), 5);
    }
    CloseAlgoDialogs();
  }
  mdlAlgo->Execute(QStringLiteral("algo:WD_ALGOORDERS"), {});
  fPackage->Settle();
}

// Guards the packet dialogs' question: the verb of the dialog's mode before the packet its prompt names ("enter" a
// new packet, "edit" one being changed), the mode's verb missing or said twice.
TEST_F(AlgoTrader, ConfirmationAsksTheVerbOfTheMode)
{
  const struct
  {
    const char* Class;
    int Mode;
    const char* Question;
  } cases[] = {
      {"TdlgTransAlgoOrder", dmNew, "enter TWAP order algo-packet"},
      {"TdlgTransAlgoOrder", dmEdit, "edit TWAP order algo-packet"},
      {"TdlgTransAlgoOrderSwap", dmNew, "enter TWAP order algo-packet"},
      {"TdlgTransAlgoOrderSwap", dmEdit, "edit TWAP order algo-packet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Class) + " " + std::to_string(c.Mode));
    mdlAlgo->ShowDialog(QLatin1String(c.Class),
                        StrToKelParams(QStringLiteral("SECBOARD=XOMB;SECCODE=USD000UTSTOM;BUYSELL=B")), c.Mode);
    auto* dlg = OpenDialogOf<TdlgTransAlgoOrder>();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->ConfirmText(), c.Question);
    CloseAlgoDialogs();
  }
  // As OK asks it.
  mdlAlgo->ShowDialog(
      QStringLiteral("TdlgTransAlgoOrder"),
      StrToKelParams(QStringLiteral("SECBOARD=XOMB;SECCODE=USD000UTSTOM;BUYSELL=B;QUANTITY=5;PRICELIMIT=91.4;"
                                    "ORDERSCOUNT=10")),
      dmNew);
  auto* dlg = OpenDialogOf<TdlgTransAlgoOrder>();
  ASSERT_NE(dlg, nullptr);
  fPackage->Settle();
  dlg->frmTrdAcc->lcTrdAcc()->SetKeyValue(QStringLiteral("MB0001TA1"));
  dlg->dtTo->setTime(QTime(23, 0));
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return dlg->InputAccepted(); }));
  fPrompts->Clear();
  fPrompts->Answer(mrNo);
  dlg->Execute();
  fPackage->Settle();
  ASSERT_FALSE(fPrompts->Prompts().isEmpty());
  EXPECT_EQ(fPrompts->Prompts().first().Text, "Please confirm: enter TWAP order algo-packet");
}

// Guards: the entry handlers opening the wrong dialog or with the wrong parameters (from the packets window no
// side, for a swap nothing, for an unknown instrument no dialog at all), and the swap dialog offering market
// children.
TEST_F(AlgoTrader, EntryHandlersChooseTheDialogAndItsParameters)
{
  struct TCase
  {
    const char* Handler;
    const char* Params;
    const char* Dialog;  // empty: none opens
    const char* Side;
    const char* Code;
  };
  const TCase cases[] = {
      {"AlgoOrderEnterTWAP", "SECBOARD=XOMB;SECCODE=USD000UTSTOM;BUYSELL=S", "TdlgTransAlgoOrder", "S", "USD000UTSTOM"},
      {"AlgoOrderEnterTWAP", "SECBOARD=XOMB;SECCODE=USD000TODTOM;BUYSELL=S", "TdlgTransAlgoOrder", "B", ""},
      // Cleared: the one swap the service serves is the only choice.
      {"AlgoOrderSWAPEnterTWAP", "SECBOARD=XOMB;SECCODE=USD000UTSTOM;BUYSELL=S", "TdlgTransAlgoOrderSwap", "B",
       "USD000TODTOM"},
      {"AlgoOrderSWAPEnterTWAP", "SECBOARD=XOMB;SECCODE=USD000TODTOM;BUYSELL=S", "TdlgTransAlgoOrderSwap", "S",
       "USD000TODTOM"},
      {"AlgoOrderFromToolbarTWAP", "SECBOARD=XOMB;SECCODE=USD000UTSTOM;BUYSELL=S", "TdlgTransAlgoOrder", "S",
       "USD000UTSTOM"},
      {"AlgoOrderFromToolbarTWAP", "SECBOARD=XOMB;SECCODE=NOSUCHCODE", "", "", ""},
  };
  struct TContext : IKelContext
  {
    TKelParams fParams;
    QString Source() const override { return QStringLiteral("Orderbook"); }
    TKelParams* Params() override { return &fParams; }
    TKelRecord Record() const override { return TKelRecord(); }
  };
  // Not from the packets window: that one drops the side.
  Main()->MdiArea()->closeAllSubWindows();
  QApplication::processEvents();
  ASSERT_EQ(Main()->GetActiveBrowser(), nullptr);
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Handler) + " " + c.Params);
    CloseAlgoDialogs();
    fPrompts->Clear();
    TContext context;
    context.fParams = StrToKelParams(QLatin1String(c.Params));
    using THandler = void (TmdlAlgo::*)(QObject*, IKelContext*);
    const THandler handler = QLatin1String(c.Handler) == QLatin1String("AlgoOrderEnterTWAP")
                                 ? &TmdlAlgo::AlgoOrderEnterTWAPExecute
                             : QLatin1String(c.Handler) == QLatin1String("AlgoOrderSWAPEnterTWAP")
                                 ? &TmdlAlgo::AlgoOrderSWAPEnterTWAPExecute
                                 : &TmdlAlgo::AlgoOrderFromToolbarTWAPExecute;
    (mdlAlgo->*handler)(nullptr, &context);
    fPackage->Settle();
    if (!*c.Dialog) {
      EXPECT_TRUE(TdlgBaseTransaction::OpenDialogs().isEmpty());
      EXPECT_FALSE(fPrompts->Prompts().isEmpty());
      continue;
    }
    TdlgBaseTransaction* d = OpenDialogOf<TdlgTransAlgoOrder>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(QString::fromLatin1(d->metaObject()->className()), QLatin1String(c.Dialog));
    auto* twap = static_cast<TdlgTransAlgoOrder*>(d);
    EXPECT_EQ(twap->Side(), QLatin1String(c.Side));
    EXPECT_EQ(twap->frmSec->SecCode(), QLatin1String(c.Code));
    if (QLatin1String(c.Dialog) == QLatin1String("TdlgTransAlgoOrderSwap")) {
      EXPECT_FALSE(twap->LinkedMarket->isEnabled());
      SaveScreenshot(twap, QStringLiteral("algo-swap-dialog"));
    }
  }
}

// Guards: entry from the packets window keeping the packet's side instead of leaving it to the user.
TEST_F(AlgoTrader, EntryFromThePacketsWindowLeavesTheSide)
{
  const qlonglong no = Enter(QStringLiteral("BUYSELL=S"));
  ASSERT_NE(FocusPacket(no), nullptr);
  TKelParams params = StrToKelParams(QStringLiteral("SECBOARD=XOMB;SECCODE=USD000UTSTOM;BUYSELL=S"));
  struct TContext : IKelContext
  {
    TKelParams* fParams = nullptr;
    QString Source() const override { return QStringLiteral("AlgoOrders"); }
    TKelParams* Params() override { return fParams; }
  } context;
  context.fParams = &params;
  mdlAlgo->AlgoOrderEnterTWAPExecute(nullptr, &context);
  auto* dlg = OpenDialogOf<TdlgTransAlgoOrder>();
  ASSERT_NE(dlg, nullptr);
  fPackage->Settle();
  EXPECT_EQ(dlg->frmSec->Board(), QStringLiteral("XOMB"));
  EXPECT_EQ(dlg->frmSec->SecCode(), QStringLiteral("USD000UTSTOM"));
  EXPECT_EQ(dlg->Side(), QStringLiteral("B"));
  mdlAlgo->Execute(QStringLiteral("algo:WD_ALGOORDERS"), {});
  fPackage->Settle();
}

// Guards: the dialog not answering the terminal's calculator through its quantity frame (the terminal's own
// frames are registered in the real terminal).
TEST_F(AlgoTrader, TerminalFramesAnswerTheCalculator)
{
  mdlAlgo->ShowDialog(QStringLiteral("TdlgTransAlgoOrder"),
                      StrToKelParams(QStringLiteral("SECBOARD=XOMB;SECCODE=USD000UTSTOM")), 0);
  auto* dlg = OpenDialogOf<TdlgTransAlgoOrder>();
  ASSERT_NE(dlg, nullptr);
  EXPECT_STREQ(dlg->frmQty->metaObject()->className(), "TfrmTransElemQtyC");
  EXPECT_STREQ(dlg->frmSec->metaObject()->className(), "TfrmTransElemSecC");
  EXPECT_NE(dlg->QueryInterface(TdlgTransAlgoOrder::kOrderCalculatorIid), nullptr);
  EXPECT_EQ(dlg->QueryInterface("{00000000-0000-0000-0000-000000000000}"), nullptr);
  SaveScreenshot(dlg, QStringLiteral("algo-dialog"));
  dlg->close();
  QApplication::processEvents();
  // Without them the framework's frames stay, and nothing answers the calculator.
  TClassRegistry::Instance().Unregister(QStringLiteral("TfrmTransElemQtyC"));
  TClassRegistry::Instance().Unregister(QStringLiteral("TfrmTransElemSecC"));
  mdlAlgo->ShowDialog(QStringLiteral("TdlgTransAlgoOrder"),
                      StrToKelParams(QStringLiteral("SECBOARD=XOMB;SECCODE=USD000UTSTOM")), 0);
  auto* plain = OpenDialogOf<TdlgTransAlgoOrder>();
  RegisterClassOnce<TfrmTransElemQtyC>();
  RegisterClassOnce<TfrmTransElemSecC>();
  ASSERT_NE(plain, nullptr);
  EXPECT_STREQ(plain->frmQty->metaObject()->className(), "TfrmTransElemQtyA");
  EXPECT_STREQ(plain->frmSec->metaObject()->className(), "TfrmTransElemSec");
  EXPECT_EQ(plain->QueryInterface(TdlgTransAlgoOrder::kOrderCalculatorIid), nullptr);
}

// Guards: a dialog opened on the present connection closed by the first tick after it came (only those left from
// the last connection go), or a stale one left open.
TEST_F(AlgoTrader, OnlyDialogsOfTheLastConnectionAreClosed)
{
  mdlAlgo->ShowDialog(QStringLiteral("TdlgTransAlgoOrder"),
                      StrToKelParams(QStringLiteral("SECBOARD=XOMB;SECCODE=USD000UTSTOM")), 0);
  QPointer<TdlgTransAlgoOrder> before = OpenDialogOf<TdlgTransAlgoOrder>();
  ASSERT_NE(before, nullptr);
  // The ALGO connection again, the main session staying up.
  mdlAlgo->Client()->Disconnect();
  ASSERT_TRUE(TTestPackage::WaitFor([] { return !mdlAlgo->Client()->IsConnected(); }));
  ASSERT_TRUE(mdlAlgo->Client()->Connect());
  ASSERT_TRUE(TTestPackage::WaitFor([] { return mdlAlgo->Client()->IsReady() && mdlAlgo->AlgoStorage(); }));
  LoadPackets();
  fPackage->Settle();
  ASSERT_TRUE(ServiceListsLoaded());
  mdlAlgo->ShowDialog(QStringLiteral("TdlgTransAlgoOrder"),
                      StrToKelParams(QStringLiteral("SECBOARD=XOMB;SECCODE=USD000UTSTOM")), 0);
  QPointer<TdlgTransAlgoOrder> after;
  ASSERT_TRUE(TTestPackage::WaitFor([&] {
    for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
      if (auto* t = qobject_cast<TdlgTransAlgoOrder*>(d); t && t != before && t->isVisible())
        after = t;
    return after != nullptr;
  }));
  // Ticks as the session's timer gives them, more than one.
  for (int i = 0; i < 3; ++i) {
    TBroadcast tick(bkSessionTick, 1);
    mdlAlgo->HandleBroadcast(tick);
    QApplication::processEvents();
  }
  EXPECT_TRUE(!before || !before->isVisible());
  ASSERT_NE(after, nullptr);
  EXPECT_TRUE(after->isVisible());
}

// Guards: the package's default sheet not opened when asked for, opened over the user's windows at a session's
// own request, or opened although the main window does not permit default sheets.
TEST_F(AlgoTrader, DefaultSheetWhenAskedOrPermitted)
{
  const quint16 options = Main()->Options();
  auto windows = [] { return Main()->MdiArea()->subWindowList().size(); };
  auto codes = [] {
    QStringList out;
    for (QMdiSubWindow* w : Main()->MdiArea()->subWindowList())
      if (auto* b = qobject_cast<TfrBaseBrowse*>(w->widget()))
        out << b->Source();
    return out;
  };
  const struct
  {
    const char* Name;
    bool Asked, Permitted, WindowOpen, Opens;
  } cases[] = {
      {"asked, over a window", true, false, true, true},
      {"session, not permitted", false, false, false, false},
      {"session, permitted", false, true, false, true},
      {"session, permitted, over a window", false, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Main()->MdiArea()->closeAllSubWindows();
    QApplication::processEvents();
    if (c.WindowOpen) {
      ASSERT_NE(fPackage->Open(QStringLiteral("AlgoOrders")), nullptr);
    }
    const qsizetype open = windows();
    Main()->SetOptions(c.Permitted ? (options | moDefaultSheet) : (options & ~moDefaultSheet));
    if (c.Asked) {
      mdlAlgo->AlgoDefaultLayoutExecute(nullptr, nullptr);
    } else {
      TBroadcast layout(bkLoadDefaultLayout);
      mdlAlgo->HandleBroadcast(layout);
    }
    fPackage->Settle();
    if (c.Opens) {
      ASSERT_TRUE(TTestPackage::WaitFor([&] { return codes().contains(QStringLiteral("AlgoOrderIters")); }))
          << codes().join(QLatin1Char(',')).toStdString();
      EXPECT_GT(windows(), open + 1);
    } else {
      EXPECT_EQ(windows(), open);
    }
  }
  Main()->SetOptions(options);
  Main()->MdiArea()->closeAllSubWindows();
  QApplication::processEvents();
}

namespace {
struct AlgoUserSwitch : AlgoTerminal
{
  static void SetUpTestSuite() { StartSuite(QStringLiteral("ALPHA_TR1")); }
};
}  // namespace

// Guards the worst of a user switch: the service's connection logging in again as the first user of the process
// (a packet then goes out under another firm's account). The service's login records name each session's user,
// and no packet of an earlier user stays in the service's store.
TEST_F(AlgoUserSwitch, ServiceLogsInAsTheUserOfEachSession)
{
  tradesim::Server* service = Sim()->service(QStringLiteral("IFC_AlgoCUR"));
  ASSERT_NE(service, nullptr);
  ASSERT_GT(Enter(), 0);  // a packet of ALPHA_TR1's
  for (const char* user : {"BETA_TR", "ALPHA_TR2", "BETA_TR"}) {
    SCOPED_TRACE(user);
    ASSERT_TRUE(fPackage->Logout());
    EXPECT_EQ(Main()->MdiArea()->subWindowList().size(), 0);
    const qsizetype before = service->logins().size();
    ASSERT_TRUE(fPackage->Login(QLatin1String(user)));
    ASSERT_TRUE(TTestPackage::WaitFor([] { return mdlAlgo->Client()->IsReady() && mdlAlgo->AlgoStorage(); }));
    LoadPackets();
    ASSERT_TRUE(fPackage->Settle());
    ASSERT_GT(service->logins().size(), before);
    for (qsizetype i = before; i < service->logins().size(); ++i)
      EXPECT_EQ(service->logins()[i].user, QLatin1String(user));
    EXPECT_EQ(mdlAlgo->Client()->UserID(), QLatin1String(user));
    // The store shows the packets the service shows this user: none of ALPHA_TR1's reach BETA_TR.
    const tradesim::SessionId own =
        service->login(QLatin1String(user), TTestPackage::DemoPassword(QLatin1String(user)), nullptr);
    ASSERT_NE(own, 0);
    const int visible = int(service->loadTable(own, QStringLiteral("ALGOORDERS"), {}).rows.size());
    service->logout(own);
    EXPECT_EQ(Packets()->RecordCount(), visible);
  }
}
