#include "mainWindowFixture.h"

#include "cuMainForm.h"
#include "krBaseBrowse.h"
#include "krDialogService.h"
#include "krFormLoader.h"
#include "krLiquidationNettingDialog.h"
#include "krRelations.h"
#include "krScreenshot.h"
#include "krSettings.h"
#include "krTestRoles.h"
#include "krTestSession.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

struct MainWindows : TMainWindowTest
{
  static bool Focus(TfrBaseBrowse* b, const QString& column, const QString& value)
  {
    for (int i = 0; i < b->View()->Count(); ++i)
      if (const TKelRecord r = b->View()->Record(i); r.AsString(column) == value)
        return b->SetFocusedHandle(b->Table()->Handle(r.RowId()));
    return false;
  }
  // The distinct values of a column the window shows, sorted and joined.
  static QString Shown(TfrBaseBrowse* b, const QString& column)
  {
    QStringList out;
    for (int i = 0; i < b->View()->Count(); ++i)
      out << b->View()->Record(i).AsString(column);
    out.removeDuplicates();
    out.sort();
    return out.join(QLatin1Char(','));
  }
  QString MenuOf(const char* action) const
  {
    QAction* a = w->FindAction(QLatin1String(action));
    for (const char* menu : {"ActionMenu", "ToolsMenu", "QueryMenu", "AdminMenu"})
      if (QMenu* m = FindFormMenu(w, QLatin1String(menu)); m && m->actions().contains(a)) {
        const int at = m->actions().indexOf(a);
        QAction* next = m->actions().value(at + 1);
        return QLatin1String(menu) + QLatin1Char('/') + (next ? next->objectName() : QString());
      }
    return QString();
  }
};

// Guards the firm relations: a firm table opened from the firms window and
// filtered tables opened from it (deals over joined firm columns) follow the
// firm focused there, a window opened on its own does not.
TEST_F(MainWindows, DetailWindowsFollowTheFirmsWindow)
{
  Start(QStringLiteral("ADMIN"));
  w->resize(1200, 760);
  w->show();
  TfrBaseBrowse* firms = Open("Firms");
  ASSERT_NE(firms, nullptr);
  ASSERT_TRUE(Focus(firms, QStringLiteral("FIRMID"), QStringLiteral("MB0001")));
  TfrBaseBrowse* users = Open("FirmUsers", firms);
  TfrBaseBrowse* orders = Open("Orders", firms);
  TfrBaseBrowse* deals = Open("Negdeals", firms);
  TfrBaseBrowse* allOrders = Open("Orders");
  ASSERT_TRUE(users && orders && deals && allOrders);
  ASSERT_NE(orders, allOrders);
  // The deals follow over any of their firm columns: deal 1 is MB0002's with MB0001 as counterparty, deal 2
  // MB0003's with neither.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"MB0001", "1", "2"}, {"MB0002", "1", "2"}, {"MB0003", "2", "1"}};
  for (const auto& [firm, shown, hidden] : cases) {
    SCOPED_TRACE(firm);
    ASSERT_TRUE(Focus(firms, QStringLiteral("FIRMID"), QLatin1String(firm)));
    EXPECT_EQ(Shown(users, QStringLiteral("FIRMID")), QLatin1String(firm));
    EXPECT_EQ(Shown(orders, QStringLiteral("FIRMID")), QLatin1String(firm));
    const QStringList dealNos = Shown(deals, QStringLiteral("DEALNO")).split(QLatin1Char(','));
    EXPECT_TRUE(dealNos.contains(QLatin1String(shown))) << dealNos.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(dealNos.contains(QLatin1String(hidden))) << dealNos.join(QLatin1Char(',')).toStdString();
  }
  const QString all = Shown(allOrders, QStringLiteral("FIRMID"));
  EXPECT_TRUE(all.contains(QLatin1String("MB0001")) && all.contains(QLatin1String("MB0002"))) << all.toStdString();
  w->MdiArea()->tileSubWindows();
  QCoreApplication::processEvents();
  EXPECT_FALSE(SaveScreenshot(w, QStringLiteral("data-admin-firm-relations")).isEmpty());
  // The firms window gone, the peers keep their last firm.
  delete firms->parentWidget();
  QCoreApplication::processEvents();
  EXPECT_EQ(Shown(orders, QStringLiteral("FIRMID")), QStringLiteral("MB0003"));
}

// Guards the relations the session opening gives the firms window: the firm
// tables open with its firm, the others filter by it (the negotiated deals
// over their joined firm columns); an administrator's received deals carry
// DEALNO -1 and are not kept with the window's settings.
TEST_F(MainWindows, FirmRelationsOfTheSession)
{
  Start(QStringLiteral("ADMIN"));
  TMasterPeer* firms = w->FirmMasterPeer();
  ASSERT_NE(firms, nullptr);
  EXPECT_EQ(firms->Fields(), QStringLiteral("FIRMID"));
  struct TCase
  {
    const char* peer;
    const char* fields;
    int kind;
    unsigned options;
  };
  const TCase cases[] = {
      {"FirmUsers", "FIRMID", rkOpen, poStorable},
      {"RiskFirmUsers", "FIRMID", rkOpen, poStorable},
      {"Orders", "FIRMID", rkFilter, poStorable | poCriteria},
      {"Negdeals", "FROMFIRMID;FIRMID;CPFIRMID", rkFilter, poStorable | poCriteria},
      {"SentNegdeals", "FROMFIRMID;FIRMID", rkFilter, poStorable | poCriteria},
      {"ReceivedNegdeals", "CPFIRMID", rkFilter, poCriteria},
      {"RiskUsers", "FIRMID", rkFilter, poStorable | poCriteria},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.peer);
    const TMasterRelation* r = firms->Find(QLatin1String(c.peer));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Fields, QLatin1String(c.fields));
    EXPECT_EQ(r->Kind, c.kind);
    EXPECT_EQ(r->Options, c.options);
    EXPECT_EQ(r->Relation, int(prEqual));
  }
  EXPECT_EQ(firms->Find(QStringLiteral("ReceivedNegdeals"))->Params.Get(QStringLiteral("DEALNO")).toInt(), -1);
  EXPECT_EQ(firms->Find(QStringLiteral("Orders"))->Params.Count(), 0);
}

// What one kind of user finds in the menus, the toolbar popup and the
// toolbar customiser's tree.
struct TUserCase
{
  const char* user;
  const char* packetItem;   // the menu of the packet entry and the item after it
  bool adminToggle;         // the administrator toolbar's toggle is offered
  const char* firstInTree;  // the first node of the action tree
};

void PrintTo(const TUserCase& c, std::ostream* os) { *os << c.user; }

struct MainWindowsByUser : MainWindows, ::testing::WithParamInterface<TUserCase>
{
};

// Guards the placement of the packet entry, the toggles the toolbar popup
// offers (none once the session is gone) and the order multi-actions a
// trader finds first in the action tree.
TEST_P(MainWindowsByUser, MenusPopupAndActionTree)
{
  const TUserCase& c = GetParam();
  Start(QLatin1String(c.user));
  EXPECT_EQ(MenuOf("OrderPacket"), QLatin1String(c.packetItem));

  QMenu* popup = FindFormMenu(w, QStringLiteral("ToolbarPopup"));
  ASSERT_NE(popup, nullptr);
  auto offered = [popup] {
    emit popup->aboutToShow();
    QStringList out;
    for (QAction* a : popup->actions())
      if (a->isVisible())
        out << a->objectName();
    return out.join(QLatin1Char(','));
  };
  const QString bankAcc =
      w->ActionAccessible(QStringLiteral("FilterByBankAcc")) ? QStringLiteral(",BankAccFilterTBMenu") : QString();
  EXPECT_EQ(offered(), QLatin1String(c.adminToggle ? "AdminActionsTBMenu," : "") +
                           QStringLiteral("ActionsTBMenu,TablesTBMenu,FirmTablesTBMenu") + bankAcc);

  QTreeWidget tree;
  w->BuildActionTree(&tree);
  ASSERT_GT(tree.topLevelItemCount(), 0);
  EXPECT_EQ(tree.topLevelItem(0)->data(0, Qt::UserRole).toString(), QLatin1String(c.firstInTree));

  session.Manager().Disconnect();
  ASSERT_TRUE(session.Settle());
  EXPECT_EQ(offered(), QString());
}

INSTANTIATE_TEST_SUITE_P(Users, MainWindowsByUser,
                         ::testing::Values(TUserCase{"ADMIN", "ActionMenu/AuctionPacket", true, "OrderGroup"},
                                           TUserCase{"ALPHA_TR1", "ActionMenu/AuctionPacket", false, "OrderGroup"},
                                           TUserCase{"BETA_ANALYST", "ToolsMenu/FilterByBankAcc", false, "ActionMenu"}),
                         [](const ::testing::TestParamInfo<TUserCase>& i) { return std::string(i.param.user); });

// Guards the caption in liquidation-netting mode: the netting firm shown
// while the mode is on, the mode left and the caption plain once the
// connection closes.
TEST_F(MainWindows, NettingStatusInTheCaptionUntilTheConnectionCloses)
{
  Start(QStringLiteral("CLEARADMIN"));
  TdlgLiquidationNetting::LiqNettingFirmID = QStringLiteral("MB0002");
  TdlgLiquidationNetting::LiqNettingFirmName = QStringLiteral("Beta");
  w->RefreshCaption();
  EXPECT_TRUE(w->windowTitle().endsWith(QStringLiteral("  [Liquidation Netting. MB0002 Beta]")))
      << w->windowTitle().toStdString();
  session.Manager().Disconnect();
  ASSERT_TRUE(session.Settle());
  EXPECT_EQ(TdlgLiquidationNetting::LiqNettingFirmID, QString());
  EXPECT_FALSE(w->windowTitle().contains(QStringLiteral("Liquidation")));
}

}  // namespace

namespace {

// Guards the administrator's orders window: the AMOUNT column shown, each
// row's amount its quantity in lots times the lot size of its security.
TEST_F(MainWindows, AdministratorOrdersShowTheirAmount)
{
  Start(QStringLiteral("ADMIN"));
  w->resize(1200, 760);
  w->show();
  TfrBaseBrowse* orders = Open("Orders");
  ASSERT_NE(orders, nullptr);
  int amount = -1;
  for (int i = 0; i < orders->Model()->GridColumnCount(); ++i)
    if (orders->Model()->GridColumn(i).FieldName.compare(QLatin1String("AMOUNT"), Qt::CaseInsensitive) == 0)
      amount = i;
  ASSERT_GE(amount, 0);
  EXPECT_FALSE(orders->Grid()->isColumnHidden(amount));
  struct TCase
  {
    const char* orderNo;
    double amount;  // lots x 1000 (the lot of each security in the demo)
  };
  const TCase cases[] = {{"3", 20000.0}, {"7", 8000.0}, {"8", 100000.0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.orderNo);
    int line = -1;
    for (int i = 0; i < orders->View()->Count(); ++i)
      if (orders->View()->Record(i).AsString(QStringLiteral("ORDERNO")) == QLatin1String(c.orderNo))
        line = i;
    ASSERT_GE(line, 0);
    EXPECT_NEAR(orders->View()->Record(line).Value(QStringLiteral("AMOUNT")).toDouble(), c.amount, 1e-9);
    EXPECT_FALSE(orders->Model()->data(orders->Model()->index(line, amount)).toString().isEmpty());
  }
  orders->parentWidget()->showMaximized();
  orders->Grid()->scrollTo(orders->Model()->index(0, amount));
  QCoreApplication::processEvents();
  EXPECT_FALSE(SaveScreenshot(w, QStringLiteral("data-admin-orders-amount")).isEmpty());
}

}  // namespace

namespace {

// Guards the calculated values of rows that come before their security: the
// orders' AMOUNT and CURRCODE are filled once the securities arrive.
TEST_F(MainWindows, RowsBeforeTheirSecurityGetTheirAmountWhenItComes)
{
  Start(QStringLiteral("ADMIN"));
  TKelTable* secs = session.Store().FindTable(QStringLiteral("SECURITIES"));
  TKelTable* orders = session.Store().FindTable(QStringLiteral("ORDERS"));
  ASSERT_TRUE(secs && orders);
  secs->Empty();
  orders->Empty();
  session.Manager().LoadTable(QStringLiteral("ORDERS"));
  ASSERT_TRUE(session.Settle());
  auto order = [orders](const char* no) {
    TKelRecord found;
    orders->ForEachRow([&](const TKelRecord& r) {
      if (r.AsString(QStringLiteral("ORDERNO")) == QLatin1String(no))
        found = r;
    });
    return found;
  };
  ASSERT_TRUE(order("3").IsValid());
  ASSERT_TRUE(order("3").IsNull(QStringLiteral("AMOUNT")));
  session.Manager().LoadTable(QStringLiteral("SECURITIES"));
  ASSERT_TRUE(session.Settle());
  const std::tuple<const char*, double, const char*> cases[] = {{"3", 20000.0, "USD"}, {"7", 8000.0, "EUR"}};
  for (const auto& [no, amount, currency] : cases) {
    SCOPED_TRACE(no);
    EXPECT_NEAR(order(no).Value(QStringLiteral("AMOUNT")).toDouble(), amount, 1e-9);
    if (orders->FindColumn(QStringLiteral("CURRCODE"))) {
      EXPECT_EQ(order(no).AsString(QStringLiteral("CURRCODE")), QLatin1String(currency));
    }
  }
}

}  // namespace
