#include "mainWindowFixture.h"

#include "cuMainForm.h"
#include "cuSettings.h"
#include "cuStorage.h"
#include "cuUserFirmJunction.h"
#include "krBaseBrowse.h"
#include "krDialogService.h"
#include "krQorClient.h"
#include "krRelations.h"
#include "krReportsModule.h"
#include "krScreenshot.h"
#include "krSettings.h"
#include "krSignals.h"
#include "krTestRoles.h"
#include "krTestScopes.h"
#include "krTestSession.h"
#include "krTranslateConst.h"
#include "tradesim/tsMarket.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

struct MainSession : TMainWindowTest
{
  using TMainWindowTest::TMainWindowTest;
  TKelTable* Table(const char* name) { return session.Store().FindTable(QLatin1String(name)); }
  QString CodeOf(const char* firm)
  {
    TKelTable* t = Table("FIRMS");
    const TKelRecord r = t->FindKey({QLatin1String(firm)});
    return r.IsValid() ? r.AsString(QStringLiteral("FIRMCODE")) : QStringLiteral("<no firm>");
  }
};

// Guards the firm codes: short codes on the administrator's exchange, whole
// ids elsewhere and for pseudo firms, and codes unique even where code and
// prefix collide.
TEST_F(MainSession, FirmCodesAreShortAndUnique)
{
  Start(QStringLiteral("ADMIN"));
  ASSERT_NE(Table("FIRMS"), nullptr);
  ASSERT_NE(Table("FIRMS")->FindColumn(QStringLiteral("FIRMCODE")), nullptr);
  const std::pair<const char*, const char*> cases[] = {
      {"MC0012300000", "00123"},        {"WPL000100000", "00001"},
      {"EX0000000000", "00000"},        {"QD0350000000", "QD0350000000"},
      {"QD0350012345", "QD0350012345"}, {"OX0045600000", "OX0045600000"},
      {"PS0000100000", "PS0000100000"}, {"MB0001", "MB0001"},
  };
  for (const auto& [firm, code] : cases) {
    SCOPED_TRACE(firm);
    EXPECT_EQ(CodeOf(firm), QLatin1String(code));
  }
  QStringList codes;
  Table("FIRMS")->ForEachRow([&](const TKelRecord& r) { codes << r.AsString(QStringLiteral("FIRMCODE")); });
  codes.removeDuplicates();
  EXPECT_EQ(codes.size(), Table("FIRMS")->RecordCount());
  QStringList pseudo;
  w->CXStorage()->Firms()->GetPseudoFirms(pseudo);
  EXPECT_EQ(pseudo, QStringList({QString::fromUtf8("*ЦБ"), "PS0000100000"}));
}

// The main store's columns meant for administrators, as the user sees them: those of them shown.
QStringList AdminColumnsShown(TKelStore& store)
{
  const std::pair<const char*, const char*> columns[] = {{"FIRMS", "TYPE"},
                                                         {"FIRMS", "CRYPTONAME"},
                                                         {"FIRMS", "LOGGEDINUM"},
                                                         {"FIRMS", "FIRMCODE"},
                                                         {"FIRMS", "FIRMNAME"}};
  QStringList shown;
  for (const auto& [table, column] : columns) {
    TKelTable* t = store.FindTable(QLatin1String(table));
    const TKelColumn* c = t ? t->FindColumn(QLatin1String(column)) : nullptr;
    if (c && c->Visible())
      shown << QLatin1String(column);
  }
  return shown;
}

// Guards the administrators' columns: hidden for everybody when the store's options are never set, or shown to a
// trader. FIRMNAME is everybody's.
TEST_F(MainSession, AdministratorSeesTheAdminColumnsATraderDoesNot)
{
  Start(QStringLiteral("ADMIN"));
  EXPECT_EQ(AdminColumnsShown(session.Store()),
            QStringList({"TYPE", "CRYPTONAME", "LOGGEDINUM", "FIRMCODE", "FIRMNAME"}));
}

TEST_F(MainSession, TraderSeesNoAdminColumns)
{
  Start(QStringLiteral("ALPHA_TR1"));
  EXPECT_EQ(AdminColumnsShown(session.Store()), QStringList({"FIRMNAME"}));
}

// The demo market with no exchange named on any firm.
struct MainSessionNoExchanges : MainSession
{
  MainSessionNoExchanges()
      : MainSession([](tradesim::Market& m) {
          for (tradesim::Table& t : m.tables) {
            if (t.desc().name != QLatin1String("FIRMS"))
              continue;
            const int ex = t.desc().indexOf(QStringLiteral("EXCHANGE"));
            for (int i = 0; i < t.size(); ++i) {
              tradesim::Row r = *t.row(i);
              r[ex] = QString();
              t.replace(i, r);
            }
          }
        })
  {
  }
};

// Guards the firm codes where neither the administrator's firm nor the others
// name an exchange: the empty exchanges are equal, so the codes are short.
TEST_F(MainSessionNoExchanges, FirmCodesAreShortWhenNoFirmNamesAnExchange)
{
  Start(QStringLiteral("ADMIN"));
  ASSERT_NE(Table("FIRMS"), nullptr);
  const std::pair<const char*, const char*> cases[] = {
      {"MC0012300000", "00123"}, {"WPL000100000", "00001"}, {"OX0045600000", "00456"}, {"MB0001", "MB0001"}};
  for (const auto& [firm, code] : cases) {
    SCOPED_TRACE(firm);
    EXPECT_EQ(CodeOf(firm), QLatin1String(code));
  }
}

// The demo market with firms whose short codes collide: the prefix tells them apart.
struct MainSessionCollidingCodes : MainSession
{
  MainSessionCollidingCodes()
      : MainSession([](tradesim::Market& m) {
          for (tradesim::Table& t : m.tables) {
            const int ex = t.desc().indexOf(QStringLiteral("EXCHANGE"));
            if (t.desc().name != QLatin1String("FIRMS") || ex < 0 || t.size() == 0)
              continue;
            const int id = t.desc().indexOf(QStringLiteral("FIRMID"));
            const int type = t.desc().indexOf(QStringLiteral("TYPE"));
            for (const char* firm : {"QF0350000000", "MC0123400000", "MCX1234500"}) {
              tradesim::Row r = *t.row(0);
              r[id] = QLatin1String(firm);
              r[type] = 2;
              r[ex] = QStringLiteral("MX");
              t.insert(r);
            }
            break;
          }
        })
  {
  }
};

// Guards the duplicate codes: two firms shortened to one code get it with their firm-id prefix (two letters, or
// three when the third is a letter); three sharing a code and a prefix keep their whole ids.
TEST_F(MainSessionCollidingCodes, CollidingCodesTakeTheFirmPrefix)
{
  Start(QStringLiteral("ADMIN"));
  ASSERT_NE(Table("FIRMS"), nullptr);
  const std::pair<const char*, const char*> cases[] = {
      {"QF0350000000", "03500_QF"}, {"QD0350000000", "QD0350000000"}, {"QD0350012345", "QD0350012345"},
      {"MC0123400000", "01234_MC"}, {"MCX1234500", "01234_MCX"},      {"MC0012300000", "00123"}};
  for (const auto& [firm, code] : cases) {
    SCOPED_TRACE(firm);
    EXPECT_EQ(CodeOf(firm), QLatin1String(code));
  }
}

// Guards the calculated values of new rows: AMOUNT from the lot size and
// CURRCODE from the security's face unit, BANKACCID from the trading account.
TEST_F(MainSession, NewOrderRowsGetAmountCurrencyAndSettlementAccount)
{
  Start(QStringLiteral("ALPHA_TR1"));
  TVexalJobPtr job = session.ExecuteAndSettle(
      QStringLiteral("ORDER"), TestBuyOrder(QStringLiteral("MB0001TA1"), QStringLiteral("USD000UTSTOM"), 80.0, 3));
  ASSERT_TRUE(job->Success()) << job->ResultText().toStdString();
  session.Manager().LoadTable(QStringLiteral("SECURITIES"));
  ASSERT_TRUE(session.Settle());
  session.Manager().LoadTable(QStringLiteral("ORDERS"));
  ASSERT_TRUE(session.Settle());
  TKelTable* orders = Table("ORDERS");
  TKelRecord mine;
  orders->ForEachRow([&](const TKelRecord& r) {
    if (VarToStr(r.Value(QStringLiteral("PRICE"))) == QLatin1String("80") &&
        r.AsString(QStringLiteral("ACCOUNT")) == QLatin1String("MB0001TA1"))
      mine = r;
  });
  ASSERT_TRUE(mine.IsValid());
  const TKelRecord sec = w->FindSecurity(QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM"));
  ASSERT_TRUE(sec.IsValid());
  if (orders->FindColumn(QStringLiteral("CURRCODE"))) {
    EXPECT_EQ(mine.AsString(QStringLiteral("CURRCODE")), sec.AsString(QStringLiteral("FACEUNIT")));
  }
  ASSERT_NE(orders->FindColumn(QStringLiteral("AMOUNT")), nullptr);
  EXPECT_NEAR(mine.Value(QStringLiteral("AMOUNT")).toDouble(), 3.0 * 1000.0, 1e-9);
  EXPECT_EQ(mine.AsString(QStringLiteral("BANKACCID")), QStringLiteral("MB0001BA1"));
}

// Guards the user-firm id of an administrator's transactions: the valid user
// of the one named, else the firm's preferred user; nothing for others.
TEST_F(MainSession, AdjustUserFirmID)
{
  Start(QStringLiteral("ADMIN"));
  session.Manager().LoadTableAndRefresh(QStringLiteral("USERS"));
  ASSERT_TRUE(session.Settle());
  struct TCase
  {
    const char* name;
    const char* userFirmId;
    const char* firm;
    const char* expected;
  };
  const TCase cases[] = {
      {"valid user kept", "ALPHA_SPEC", "", "ALPHA_SPEC"},
      {"inactive user replaced", "BETA_OFF", "", "BETA_SPEC"},
      {"firm's preferred user", "", "MB0002", "BETA_SPEC"},
      {"firm without special user left alone", "", "MB0003", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TKelParams p;
    if (*c.userFirmId)
      p.Put(QStringLiteral("USERFIRMID"), QLatin1String(c.userFirmId));
    p.Put(QStringLiteral("FIRMID"), QLatin1String(c.firm));
    w->AdjustUserFirmID(p);
    EXPECT_EQ(p.AsString(QStringLiteral("USERFIRMID")), QLatin1String(c.expected));
  }
  // The check before acting for another user ends the operation when refused.
  prompts.Answer(mrAbort);
  TKelParams p;
  p.Put(QStringLiteral("USERFIRMID"), QStringLiteral("BETA_OFF"));
  EXPECT_THROW(w->EnsureUserFirmID(p), EAbort);
}

// Guards broadcast blinking: the session-end text blinks as 1 even with the
// risk text, the risk text alone as 2, only from "System".
TEST_F(MainSession, BlinkingBroadcastMessages)
{
  Start(QStringLiteral("ALPHA_TR1"));
  struct TCase
  {
    const char* source;
    QString text;
    int kind;
  };
  const TCase cases[] = {
      {"System", QStringLiteral("Завершена торговая сессия"), 1},
      {"System", QStringLiteral("Завершена загрузка"), 0},
      {"System", QStringLiteral("Завершена сессия. Новые значения риск-параметров"), 1},
      {"System", QStringLiteral("Новые значения риск-параметров"), 2},
      {"system", QStringLiteral("Завершена сессия"), 0},
      {"Makler", QStringLiteral("Новые значения риск-параметров"), 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(w->IsBlinkingBCMessage(QLatin1String(c.source), c.text), c.kind);
  }
}

// Guards the session's set-up for a trader: the swap texts from ENUM_BUYSELL,
// the admin toolbar hidden, the treasury check, the default account of a
// firm with one settlement account.
TEST_F(MainSession, TraderSessionSetUp)
{
  Start(QStringLiteral("ALPHA_TR1"));
  EXPECT_EQ(TranslateConst(QStringLiteral("SwapBText")), QStringLiteral("Sell/Buy"));
  EXPECT_EQ(TranslateConst(QStringLiteral("SwapSHint")), QStringLiteral("Buy/Sell"));
  if (TKelTable* e = Table("ENUM_BUYSELL")) {
    EXPECT_EQ(e->FindKey({QStringLiteral("B")}).AsString(QStringLiteral("INFORMATION")),
              QStringLiteral("Buy (Sell/Buy)"));
  }
  if (QWidget* admin = w->findChild<QWidget*>(QStringLiteral("AdminActionsToolbar"))) {
    EXPECT_FALSE(admin->isVisibleTo(w));
  }
  EXPECT_FALSE(w->AmIFederalTreasury());
  EXPECT_FALSE(w->IsAdministrator());

  QString account = QStringLiteral("kept");
  w->GetDefaultAccount(QStringLiteral("CETS"), QStringLiteral("MB0002"), account);
  EXPECT_EQ(account, QStringLiteral("kept"));  // the trader sees no other firm's accounts
  account = QStringLiteral("kept");
  w->GetDefaultAccount(QStringLiteral("CETS"), QStringLiteral("MB0003"), account);
  EXPECT_EQ(account, QStringLiteral("kept"));
}

// Guards the default account: the firm's only settlement account gives its
// first trading account; two settlement accounts or a strange firm id leave
// the account alone.
TEST_F(MainSession, DefaultAccount)
{
  Start(QStringLiteral("ADMIN"));
  struct TCase
  {
    const char* firm;
    const char* expected;
  };
  const TCase cases[] = {
      {"MB0002", "MB0002TA1"},  // one settlement account
      {"MB0001", "kept"},       // two settlement accounts
      {"MB0002' OR '1'='1", "kept"},
      {"MB0002;FIRMID=MB0001", "kept"},
      {"", "kept"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.firm);
    QString account = QStringLiteral("kept");
    w->GetDefaultAccount(QStringLiteral("CETS"), QLatin1String(c.firm), account);
    EXPECT_EQ(account, QLatin1String(c.expected));
  }
}

// Guards the separate negotiated-deal views: an administrator without the
// option gets the one joint view, a trader always the pair.
TEST_F(MainSession, SeparateNegdealsForTraders)
{
  Start(QStringLiteral("ALPHA_TR1"));
  w->SetupActionOptions();
  for (const auto& [name, on] : {std::pair{"Negdeals", false}, {"SentNegdeals", true}, {"ReceivedNegdeals", true}}) {
    SCOPED_TRACE(name);
    TKelContextAction* a = w->FindAction(QLatin1String(name));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->IsAccessible(), on);
  }
}

// Guards the junction's set-up for an administrator: the user mask of his
// role and the preferred types, on the store of the session.
TEST_F(MainSession, AdministratorJunction)
{
  Start(QStringLiteral("ADMIN"));
  TUserFirmJunction* j = w->BrokerJoin();
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->UserMask(), 0x2200000u);
  EXPECT_EQ(j->Exchange(), QStringLiteral("MX"));
  EXPECT_EQ(j->Store(), &session.Store());
  EXPECT_TRUE(w->IsAdministrator());
  session.Manager().Disconnect();
  ASSERT_TRUE(session.Settle());
  EXPECT_EQ(j->Store(), nullptr);
}

// Guards the access flags and firm kind: taken from the user's own row.
TEST_F(MainSession, AccessFlagsFromTheUsersRow)
{
  Start(QStringLiteral("ALPHA_SPEC"));
  EXPECT_EQ(AccessManager().Flags(), 0xC0u);
  EXPECT_EQ(AccessManager().FirmKind(), 3);
  session.Manager().Disconnect();
  ASSERT_TRUE(session.Settle());
  EXPECT_EQ(AccessManager().Flags(), 0u);
}

// Guards the signal set-up: one trade signal, the system-trades one (120)
// when both are on, the negotiated-deal one (130) otherwise; the security
// masters and their peers registered.
TEST_F(MainSession, SignalsAndRelations)
{
  Start(QStringLiteral("ALPHA_TR1"));
  TCXSignalSettings* sig = dynamic_cast<TCXSignalSettings*>(Settings()->GetProfile()->SignalSettings());
  ASSERT_NE(sig, nullptr);
  ASSERT_NE(sig->SignalSystemTrades(), nullptr);
  sig->SignalSystemTrades()->SetEnabled(true);
  sig->SignalNegdealTrades()->SetEnabled(true);
  w->SetupSignals(false);
  const TSignalEvent* trades = TSignalManager::Instance().Event(QStringLiteral("Trades"));
  ASSERT_NE(trades, nullptr);
  EXPECT_EQ(trades->Number, 120);
  EXPECT_EQ(TSignalManager::Instance().EventByNumber(130), nullptr);
  sig->SignalSystemTrades()->SetEnabled(false);
  w->SetupSignals(false);
  EXPECT_EQ(TSignalManager::Instance().Event(QStringLiteral("Trades"))->Number, 130);
  EXPECT_EQ(TSignalManager::Instance().Event(QStringLiteral("ReceivedNegdeals"))->Number, 100);

  TMasterPeer* secs = TRelationsManager::Instance().Master(QStringLiteral("Secs"));
  ASSERT_NE(secs, nullptr);
  EXPECT_EQ(secs->Relations().size(), 7u);
  ASSERT_NE(secs->Find(QStringLiteral("Orderbook")), nullptr);
  EXPECT_EQ(secs->Find(QStringLiteral("Orderbook"))->Kind, rkOpen);
  EXPECT_EQ(TRelationsManager::Instance().Master(QStringLiteral("Indexes"))->Fields(),
            QStringLiteral("INDEXBOARD,INDEXCODE"));
}

// Guards a market without ENUM_BUYSELL: the session still opens and the
// default swap texts stay.
TEST(MainSessionSmall, MissingBuySellEnumerationKeepsTheSession)
{
  TTestMarket market;
  TTestSession session{market};
  TScriptedDialogService prompts;
  SetDialogService(&prompts);
  AccessManager().LoadRoles(TestRolesXml(), QStringLiteral("test roles"));
  const TScopedConsts consts;  // the process's swap texts come back
  TConsts::Instance().SetValue(QStringLiteral("SwapBText"), QStringLiteral("default B"));
  auto* w = new TfmMain(nullptr, &session.Manager());
  fmMain = w;
  w->FormCreate(w);
  EXPECT_TRUE(session.Connect(QStringLiteral("T1A")));
  EXPECT_EQ(session.Manager().GetState(), csConnected);
  EXPECT_EQ(TranslateConst(QStringLiteral("SwapBText")), QStringLiteral("default B"));
  delete w;
  AccessManager().Clear();
  SetDialogService(nullptr);
}

// The browse window the main window opened last for an action, after its load.
TfrBaseBrowse* OpenAndWait(TfmMain* w, TTestSession& session, const char* action)
{
  auto* a = qobject_cast<TKelBrowseAction*>(w->FindAction(QLatin1String(action)));
  if (!a)
    return nullptr;
  TKelActionEnvironment::BrowseOpener()->OpenBrowse(a, nullptr);
  session.Settle();
  QCoreApplication::processEvents();
  return NewestBrowse(w, action);
}

// Guards the administrator's window: the four toolbars shown, the firms
// window with one distinct FIRMCODE per firm.
TEST_F(MainSession, AdministratorWindowShowsToolbarsAndFirmCodes)
{
  Start(QStringLiteral("ADMIN"));
  w->resize(1200, 760);
  w->show();
  for (const char* name : {"AdminActionsToolbar", "ActionsToolbar", "TablesToolbar", "FirmTablesToolbar"}) {
    SCOPED_TRACE(name);
    QWidget* bar = w->findChild<QWidget*>(QLatin1String(name));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisibleTo(w));
  }
  TfrBaseBrowse* firms = OpenAndWait(w, session, "Firms");
  ASSERT_NE(firms, nullptr);
  ASSERT_NE(firms->View(), nullptr);
  QStringList codes;
  for (int i = 0; i < firms->View()->Count(); ++i)
    codes << firms->View()->Record(i).AsString(QStringLiteral("FIRMCODE"));
  EXPECT_GE(codes.size(), 10);
  const int all = codes.size();
  codes.removeDuplicates();
  EXPECT_EQ(codes.size(), all);
  EXPECT_FALSE(codes.contains(QString()));
  EXPECT_FALSE(SaveScreenshot(w, QStringLiteral("data-admin-firms")).isEmpty());
}

// Guards the trader's window: no administrator toolbar, the positions of his
// own firm only.
TEST_F(MainSession, TraderWindowShowsOwnPositions)
{
  Start(QStringLiteral("ALPHA_TR1"));
  w->resize(1200, 760);
  w->show();
  QWidget* admin = w->findChild<QWidget*>(QStringLiteral("AdminActionsToolbar"));
  ASSERT_NE(admin, nullptr);
  EXPECT_FALSE(admin->isVisibleTo(w));
  // POSITIONS is grouped in this market: the grouped view stands in for the plain one.
  ASSERT_NE(w->FindAction(QStringLiteral("Positions")), nullptr);
  EXPECT_FALSE(w->FindAction(QStringLiteral("Positions"))->IsPresent());
  TfrBaseBrowse* pos = OpenAndWait(w, session, "PosByLimits");
  ASSERT_NE(pos, nullptr);
  ASSERT_GT(pos->View()->Count(), 0);
  for (int i = 0; i < pos->View()->Count(); ++i) {
    EXPECT_EQ(pos->View()->Record(i).AsString(QStringLiteral("FIRMID")), QStringLiteral("MB0001"));
  }
  EXPECT_FALSE(SaveScreenshot(w, QStringLiteral("data-trader-positions")).isEmpty());
}

// Guards the presence rules of an administrator without LoadAllPositions:
// the own-visible position views absent, the firm-level ones by grouping.
TEST_F(MainSession, AdministratorWithoutAllPositions)
{
  Settings()->GetProfile()->SetLoadAllPositions(false);
  Start(QStringLiteral("ADMIN"));
  Settings()->GetProfile()->SetLoadAllPositions(true);
  struct TCase
  {
    const char* action;
    bool present;
  };
  const TCase cases[] = {{"PosByLimits", false},    {"RmPosn", false},    {"RmHold", false},
                         {"FirmPosByLimits", true}, {"FirmRmPosn", true}, {"FirmPositions", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.action);
    TKelContextAction* a = w->FindAction(QLatin1String(c.action));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->IsPresent(), c.present);
  }
}

// Guards the treasury check on the session's own firm.
TEST_F(MainSession, FederalTreasuryUser)
{
  Start(QStringLiteral("TREAS_TR"));
  EXPECT_TRUE(w->AmIFederalTreasury());
  EXPECT_FALSE(w->IsAdministrator());
}

}  // namespace

// Guards the session tick: the main window broadcasts it on the session's
// clock, so the central bank's negotiated deal in the active auction reaches
// the auction book at the tick and not before.
TEST_F(MainSession, SessionTickWritesTheAuctionBook)
{
  Start(QStringLiteral("ADMIN"));
  TKelTable* orders = Table("CBAUCTORDERS");
  ASSERT_NE(orders, nullptr);
  session.Manager().LoadTableAndRefresh(QStringLiteral("NEGDEALS"));
  ASSERT_TRUE(session.Settle());
  QCoreApplication::processEvents();
  EXPECT_EQ(orders->RecordCount(), 0);

  market.AdvanceClock(cSessionTickMs);
  for (int i = 0; i < 200 && orders->RecordCount() == 0; ++i) {
    session.Settle(100);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  // The demo's members offer in auctions 17 and 19 at several levels; every one is a sell.
  ASSERT_GT(orders->RecordCount(), 0);
  QStringList quantities;
  orders->ForEachRow([&](const TKelRecord& r) {
    const QString auction = r.AsString(QStringLiteral("AUCTNO"));
    EXPECT_TRUE(auction == QLatin1String("17") || auction == QLatin1String("19")) << auction.toStdString();
    EXPECT_EQ(r.AsString(QStringLiteral("BUYSELL")), QStringLiteral("S"));
    quantities << r.AsString(QStringLiteral("QUANTITY"));
  });
  EXPECT_TRUE(quantities.contains(QStringLiteral("500"))) << quantities.join(QLatin1Char(',')).toStdString();
}

namespace {

// The demo market with the order book's table carrying a YIELD column, and (when asked) without the report table.
struct MainSessionStore : MainSession
{
  explicit MainSessionStore(bool withoutReports = false)
      : MainSession([withoutReports](tradesim::Market& m) {
          for (tradesim::Table& t : m.tables)
            if (t.desc().name == QLatin1String("EXT_ORDERBOOK")) {
              tradesim::TableDesc d = t.desc();
              tradesim::FieldDesc yield;
              yield.name = QStringLiteral("YIELD");
              yield.type = QMetaType::Double;
              yield.length = 16;
              d.fields << yield;
              tradesim::Table widened(d);
              for (int i = 0; i < t.size(); ++i) {
                tradesim::Row r = *t.row(i);
                r << QVariant();
                widened.insert(r);
              }
              t = widened;
            }
          if (withoutReports)
            m.tables.removeIf([](const tradesim::Table& t) { return t.desc().name == QLatin1String("REPORTS"); });
        })
  {
  }
};

struct MainSessionNoReports : MainSessionStore
{
  MainSessionNoReports() : MainSessionStore(true) {}
};

bool Present(TKelContextAction* a) { return a && a->PresenceMark() == pmPresent; }

}  // namespace

// Guards the store's set-up: the book's yield without decimals, and the trading-time load kept on the table's
// default view (the live load that fills it).
TEST_F(MainSessionStore, BookYieldAndTradingTimeLoad)
{
  Start(QStringLiteral("ALPHA_TR1"));
  TKelTable* book = Table("EXT_ORDERBOOK");
  ASSERT_NE(book, nullptr);
  ASSERT_NE(book->FindColumn(QStringLiteral("YIELD")), nullptr);
  EXPECT_EQ(book->FindColumn(QStringLiteral("YIELD"))->DisplayDecimals(), 0);
  EXPECT_EQ(book->FindColumn(QStringLiteral("PRICE"))->DisplayDecimals(), -1);

  TKelTable* times = Table("TRADETIME");
  ASSERT_NE(times, nullptr);
  const quint64 job = times->DefaultView()->property(kLoadJobProperty).toULongLong();
  EXPECT_NE(job, 0u);
  EXPECT_TRUE(session.Manager().Client()->LiveLoads(QStringLiteral("TRADETIME")).contains(job));
}

// Guards the presence of the reports module's actions: with the report table the module decides its windows and
// the report actions are there; without it none of them is.
TEST_F(MainSession, ReportActionsNeedTheReportTable)
{
  Start(QStringLiteral("ALPHA_MGR"));
  TmdlReports* reports = mdlReports;
  ASSERT_NE(reports, nullptr);
  for (const char* n : {"ReportView", "ReportWd", "ReportWdAll", "AdminWdFirmReports"}) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(Present(reports->FindAction(QLatin1String(n))));
  }
}

TEST_F(MainSessionNoReports, ReportActionsNeedTheReportTable)
{
  Start(QStringLiteral("ALPHA_MGR"));
  ASSERT_EQ(Table("REPORTS"), nullptr);
  TmdlReports* reports = mdlReports;
  ASSERT_NE(reports, nullptr);
  for (const char* n : {"Reports", "SentReports", "ReceivedReports", "ReportView", "ReportViewSent", "ReportViewRecv",
                        "ReportWd", "ReportWdAll", "ReportWdPkt", "AdminWdFirmReports"}) {
    SCOPED_TRACE(n);
    TKelContextAction* a = reports->FindAction(QLatin1String(n));
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(Present(a));
  }
}

// Guards the signals' own row handlers: each signal set up carries the window's handler of its table, which
// raises the signal for a row of its kind.
TEST_F(MainSession, SignalsCarryTheirRowHandlers)
{
  Start(QStringLiteral("ALPHA_TR1"));
  TCXSignalSettings* sig = dynamic_cast<TCXSignalSettings*>(Settings()->GetProfile()->SignalSettings());
  ASSERT_NE(sig, nullptr);
  sig->SignalSystemTrades()->SetEnabled(true);
  w->SetupSignals(false);
  TSignalManager& sm = TSignalManager::Instance();
  for (const char* action : {"Trades", "ReceivedNegdeals"}) {
    SCOPED_TRACE(action);
    ASSERT_NE(sm.Event(QLatin1String(action)), nullptr);
    EXPECT_TRUE(bool(sm.Event(QLatin1String(action))->Handler));
  }
  TKelStore local(QStringLiteral("signal rows"));
  TKelTable* trades = local.CreateTable(
      QStringLiteral("TRADES"),
      {TKelColumnDef(QStringLiteral("TRADENO"), dtInteger), TKelColumnDef(QStringLiteral("TRADETYPE"))},
      {QStringLiteral("TRADENO")});
  trades->ApplyRow({1, QStringLiteral("T")}, 0);
  TKelRecord row = trades->FindKey({1});
  const int before = sm.ActiveCount(QStringLiteral("Trades"));
  sm.Event(QStringLiteral("Trades"))->Handler(nullptr, row, urInsert, 1, 0);
  EXPECT_EQ(sm.ActiveCount(QStringLiteral("Trades")), before + 1);
  sm.ClearEvents(QStringLiteral("Trades"));
}

// Guards the discrete-auction actions: a DA operator gets them while he may open tables (or the window's flag
// lets him), not otherwise.
TEST_F(MainSession, DiscreteAuctionActionsNeedTableOpening)
{
  Start(QStringLiteral("MAKLER"));
  TKelContextAction* start = w->FindAction(QStringLiteral("AdminStartDA"));
  ASSERT_NE(start, nullptr);
  EXPECT_TRUE(Present(start));
  ASSERT_TRUE(w->AllowedToOpenTables());
  QList<TKelBrowseAction*> closed;
  for (TKelBrowseAction* a : w->findChildren<TKelBrowseAction*>())
    if (a->IsAccessible()) {
      AccessManager().UpdateAccessible(a, false);
      closed << a;
    }
  EXPECT_FALSE(w->AllowedToOpenTables());
  const struct
  {
    quint16 options;
    bool present;
  } cases[] = {{0, false}, {moOpenTables, true}};
  const quint16 options = w->Options();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    w->SetOptions(quint16((options & ~moOpenTables) | c.options));
    w->GrantActionPermissions(QStringLiteral("Makler"), session.Manager().GetMarketType(), true);
    EXPECT_EQ(Present(start), c.present);
    EXPECT_EQ(Present(w->FindAction(QStringLiteral("AdminConfirmDA"))), c.present);
  }
  w->SetOptions(options);
  for (TKelBrowseAction* a : closed)
    AccessManager().UpdateAccessible(a, true);
}
