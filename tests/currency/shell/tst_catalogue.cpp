#include "cuLoader.h"
#include "cuMainForm.h"
#include "cuSettings.h"
#include "krAccessManager.h"
#include "krActions.h"
#include "krBaseBrowse.h"
#include "krBaseModules.h"
#include "krClassRegistry.h"
#include "krConsts.h"
#include "krDialogService.h"
#include "krErrors.h"
#include "krFormLoader.h"
#include "krFrameworkServices.h"
#include "krLayoutSheet.h"
#include "krModules.h"
#include "krSettings.h"
#include "krSettingsConnections.h"
#include "krTestPlugins.h"
#include "krTestPrint.h"
#include "krTestSession.h"
#include "krTranslateConst.h"
#include "krTranslator.h"
#include "qwData.h"
#include "qwParamsFilter.h"
#include <QRegularExpression>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTemporaryDir>
#include <QToolBar>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

const char* const kAllRoles[] = {"TechAdmin",  "Makler",       "RegMakler",    "CentralBank",  "ClearAdmin",
                                 "RiskAdmin",  "TreasurAdmin", "ClearWatch",   "ObserverExch", "ObserverMM",
                                 "FirmAdmin",  "FirmManager",  "GroupManager", "Trader",       "ClearManager",
                                 "UserTrdAcc", "Investor",     "Analytic",     "TechCenter",   "RegBridge",
                                 "Unknown",    "UserSACL",     "CL_RESTRICT",  "NoSuchRole"};

// Whose rights each reported role text carries, as the roles resource defines it
// (a target, an alias, a disabled or unknown role).
QString RightsOf(const QString& role)
{
  static const QHash<QString, QString> standsFor = {{"RiskAdmin", "ClearAdmin"},
                                                    {"TreasurAdmin", "ClearAdmin"},
                                                    {"ClearWatch", "ClearAdmin"},
                                                    {"UserSACL", "UserTrdAcc"},
                                                    {"CL_RESTRICT", "UserTrdAcc"},
                                                    {"RegBridge", ""},
                                                    {"Unknown", ""},
                                                    {"NoSuchRole", ""}};
  return standsFor.value(role, role);
}

struct TRolesFixture : ::testing::Test
{
  QObject owner;
  void SetUp() override { ASSERT_TRUE(AccessManager().LoadPackageRoles(QStringLiteral(":/krCurrency"))); }
  void TearDown() override { AccessManager().Clear(); }
  TKelSimpleAction* Action(const QString& name, int roles = 0)
  {
    auto* a = new TKelSimpleAction(&owner);
    a->setObjectName(name);
    a->SetRoles(roles);
    return a;
  }
};

}  // namespace

// Guards the transcription of the roles resource and the access rule on it:
// for the first and the last action of every distinct role set, which roles
// (with targets, an alias and disabled roles) may use it.
TEST_F(TRolesFixture, RoleByActionTable)
{
  struct TRow
  {
    const char* first;
    const char* last;
    const char* roles;
  };
  const TRow rows[] = {
      {"AuctionPacket", "WdOrdersPkt",
       "TechAdmin Makler RegMakler ClearAdmin FirmAdmin FirmManager GroupManager Trader UserTrdAcc"},
      {"FirmClientCodes", "UserPerms",
       "TechAdmin Makler RegMakler CentralBank ClearAdmin ObserverExch ObserverMM TechCenter"},
      {"Assets", "RmTrdAccPriceRange",
       "TechAdmin Makler RegMakler CentralBank ClearAdmin ObserverExch ObserverMM FirmAdmin FirmManager GroupManager "
       "ClearManager UserTrdAcc Analytic TechCenter"},
      {"AdminBankAccSusp", "AdminResetTradingClose", "TechAdmin ClearAdmin"},
      {"CancelMarginCall", "UsTradesAccept", ""},  // only the disabled Unknown: no entry, and no own roles here
      {"AdminBoardSusp", "AdminWdAllSecTrans", "TechAdmin Makler"},
      {"AuctStats", "Turnover",
       "TechAdmin Makler RegMakler CentralBank ClearAdmin ObserverExch ObserverMM FirmAdmin FirmManager GroupManager "
       "Trader UserTrdAcc Investor Analytic TechCenter"},
      {"AdminForcePwdChange", "AdminWdFirmSecTrans", "TechAdmin Makler RegMakler"},
      {"BankAccFullCovered", "SetRmTrdAccPriceRange",
       "TechAdmin Makler ClearAdmin FirmAdmin FirmManager GroupManager ClearManager UserTrdAcc"},
      {"ClientCodes", "WdOrdersOwn", "FirmAdmin FirmManager GroupManager Trader UserTrdAcc"},
      {"Orders", "Trades",
       "TechAdmin Makler RegMakler CentralBank ClearAdmin ObserverExch ObserverMM FirmAdmin FirmManager GroupManager "
       "Trader UserTrdAcc Analytic TechCenter"},
      {"ReportViewSent", "USTrades",
       "TechAdmin Makler RegMakler CentralBank ClearAdmin ObserverExch ObserverMM FirmAdmin FirmManager GroupManager "
       "UserTrdAcc TechCenter"},
      {"AdminCancelTrade", "EnableSetLimit", "TechAdmin"},
      {"AdminTimeConfirm", "SetBankaccFCLimit1", "TechAdmin Makler CentralBank"},
      {"CalcPosByCurr", "CalcWdAssetsMultipleCurrs",
       "TechAdmin Makler RegMakler CentralBank ClearAdmin ObserverExch ObserverMM FirmAdmin FirmManager GroupManager "
       "Trader ClearManager UserTrdAcc Analytic"},
      {"Transfer", "TransferWd", "TechAdmin Makler RegMakler ClearAdmin FirmAdmin FirmManager GroupManager UserTrdAcc"},
      {"AdminWdFirmReports", "ReportWdPkt", "TechAdmin Makler RegMakler ClearAdmin"},
      {"FirmProvision", "Schedule", "TechAdmin Makler RegMakler CentralBank ClearAdmin ObserverExch ObserverMM"},
      {"ForcePwdChange", "UserLogoff", "FirmAdmin"},
      {"NegdealComplex", "NegdealSwapComplexCP", "ClearAdmin FirmAdmin FirmManager GroupManager Trader UserTrdAcc"},
      {"AcceptPacket", "ValidationView",
       "TechAdmin Makler RegMakler FirmAdmin FirmManager GroupManager Trader UserTrdAcc"},
      {"FilterByBankAcc", "TrdAcc",
       "TechAdmin Makler RegMakler CentralBank ClearAdmin ObserverExch ObserverMM FirmAdmin FirmManager GroupManager "
       "Trader ClearManager UserTrdAcc Analytic TechCenter"},
      {"NegdealReject", "NegdealRejectPkt", "TechAdmin Makler RegMakler ClearAdmin FirmAdmin FirmManager UserTrdAcc"},
      {"SetBankaccFCLimit2", "SetUserCashLimit", "FirmAdmin FirmManager"},
      {"UserTradeSusp", "UserTradeUnsuspend", "TechAdmin Makler RegMakler FirmAdmin FirmManager"},
      {"AdminFirmSusp", "AdminUserSusp", "TechAdmin Makler ClearAdmin"},
      {"BankAcc", "BankUse",
       "TechAdmin Makler RegMakler CentralBank ClearAdmin ObserverExch ObserverMM FirmAdmin FirmManager GroupManager "
       "Trader UserTrdAcc Analytic"},
      {"FirmBankAcc", "FirmBankUse", "TechAdmin ClearAdmin ObserverExch"},
      {"LiqNetting", "TradesReport", "ClearAdmin"},
      {"MMStats", "MMStatsExt",
       "TechAdmin Makler RegMakler CentralBank ObserverExch ObserverMM FirmAdmin FirmManager GroupManager UserTrdAcc "
       "Analytic TechCenter"},
      {"NegdealWdRecv", "NegdealWdSent", "TechAdmin Makler ClearAdmin FirmAdmin FirmManager UserTrdAcc"},
      {"_FirmLimits", "_FirmLimits", "TechAdmin RegMakler ClearAdmin"},
      {"_TrdAccInfo", "_TrdAccInfo",
       "TechAdmin RegMakler ClearAdmin FirmAdmin FirmManager GroupManager ClearManager UserTrdAcc Analytic TechCenter"},
      {"AdminMsgPacket", "AdminMsgPacket", "TechAdmin Makler CentralBank ClearAdmin"},
      {"AllTrades", "AllTrades",
       "RegMakler ObserverExch ObserverMM FirmAdmin FirmManager GroupManager Trader UserTrdAcc Investor Analytic "
       "TechCenter"},
      {"BankaccFCLimits", "BankaccFCLimits",
       "TechAdmin Makler CentralBank ClearAdmin FirmAdmin FirmManager GroupManager ClearManager"},
      {"CheckSingleLimit", "CheckSingleLimit",
       "TechAdmin Makler ClearAdmin FirmAdmin FirmManager GroupManager ClearManager"},
      {"FirmRelations", "FirmRelations", "TechCenter"},
      {"FirmSecPos", "FirmSecPos", "TechAdmin Makler RegMakler ClearAdmin ObserverExch ObserverMM TechCenter"},
      {"Limits", "Limits", "FirmAdmin FirmManager GroupManager ClearManager UserTrdAcc Analytic TechCenter"},
      {"OrderPacket", "OrderPacket",
       "TechAdmin Makler RegMakler CentralBank ClearAdmin FirmAdmin FirmManager GroupManager Trader UserTrdAcc"},
      {"CalcPlannedOps", "CalcPlannedOps",
       "TechAdmin Makler RegMakler CentralBank ClearAdmin ObserverExch ObserverMM FirmAdmin FirmManager GroupManager "
       "Trader ClearManager UserTrdAcc"},
      {"Provision", "Provision",
       "TechAdmin Makler RegMakler CentralBank ClearAdmin ObserverExch ObserverMM FirmAdmin FirmManager GroupManager "
       "ClearManager UserTrdAcc"},
      {"RiskUsers", "RiskUsers",
       "TechAdmin Makler RegMakler CentralBank ClearAdmin ObserverExch ObserverMM FirmAdmin FirmManager TechCenter"},
      {"SecPos", "SecPos",
       "TechAdmin Makler RegMakler ClearAdmin ObserverExch ObserverMM FirmAdmin FirmManager ClearManager Analytic "
       "TechCenter"},
      {"SMALimits", "SMALimits",
       "TechAdmin Makler RegMakler FirmAdmin FirmManager GroupManager Trader UserTrdAcc Analytic"},
      {"StopList", "StopList",
       "TechAdmin Makler RegMakler CentralBank ClearAdmin ObserverExch ObserverMM FirmAdmin FirmManager GroupManager "
       "Trader UserTrdAcc TechCenter"},
      {"TradeInfo", "TradeInfo", "TechAdmin Makler CentralBank ObserverExch ObserverMM TechCenter"},
      {"TransferOrders", "TransferOrders",
       "TechAdmin Makler RegMakler CentralBank ClearAdmin FirmAdmin FirmManager GroupManager UserTrdAcc TechCenter"},
      {"UserCash", "UserCash",
       "TechAdmin Makler RegMakler ClearAdmin ObserverExch ObserverMM FirmAdmin FirmManager GroupManager UserTrdAcc "
       "Analytic TechCenter"},
      {"Users", "Users",
       "TechAdmin Makler RegMakler CentralBank ClearAdmin ObserverExch ObserverMM FirmAdmin FirmManager GroupManager "
       "UserTrdAcc Analytic TechCenter"},
      {"UserTrdAcc", "UserTrdAcc",
       "TechAdmin Makler RegMakler CentralBank ObserverExch ObserverMM FirmAdmin FirmManager GroupManager ClearManager "
       "UserTrdAcc Analytic TechCenter"},
      {"ViewPurgedOrders", "ViewPurgedOrders", "TechAdmin Makler RegMakler CentralBank ClearAdmin"},
      {"Warnings", "Warnings",
       "TechAdmin Makler RegMakler CentralBank ClearAdmin ObserverExch ObserverMM FirmAdmin FirmManager GroupManager "
       "Trader UserTrdAcc"},
      {"WdOrdersAll", "WdOrdersAll", "TechAdmin Makler ClearAdmin FirmAdmin FirmManager"},
  };
  for (const TRow& row : rows) {
    const QStringList allowed = QString::fromLatin1(row.roles).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const char* id : {row.first, row.last}) {
      TKelSimpleAction* action = Action(QLatin1String(id));
      for (const char* role : kAllRoles) {
        SCOPED_TRACE(std::string(id) + " / " + role);
        AccessManager().SetUserRole(QLatin1String(role));
        const QString rights = RightsOf(QLatin1String(role));
        EXPECT_EQ(AccessManager().RoleAllows(action), !rights.isEmpty() && allowed.contains(rights));
      }
    }
  }
}

// Guards the fault of the settlement-report actions: their entry names only
// the disabled role Unknown, which must not shut them for everybody; their own
// roles (firm, clearing manager) decide.
TEST_F(TRolesFixture, EntryOfOnlyDisabledRolesLeavesOwnRoles)
{
  struct TCase
  {
    const char* role;
    bool allowed;
  };
  const TCase cases[] = {{"FirmAdmin", true},    {"FirmManager", true}, {"GroupManager", true},
                         {"ClearManager", true}, {"Trader", false},     {"TechAdmin", false},
                         {"ClearAdmin", false},  {"Unknown", false},    {"RegBridge", false}};
  for (const char* id :
       {"Report", "ReportComplex", "SimpleReport", "SimpleReportIntermidiate", "ReportEdit", "ReportAccept",
        "ReportAcceptPkt", "ReportWdOwn", "CancelUsTrade", "CancelMarginCall", "UsTradesAccept"}) {
    EXPECT_FALSE(AccessManager().Names(QLatin1String(id))) << id;
    TKelSimpleAction* action = Action(QLatin1String(id), apFirmManager | apClearingManager);
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(id) + " / " + c.role);
      AccessManager().SetUserRole(QLatin1String(c.role));
      EXPECT_EQ(AccessManager().RoleAllows(action), c.allowed);
    }
  }
}

// Guards the groups of the roles resource: membership of every role (targets
// through their target, an alias through its role).
TEST_F(TRolesFixture, GroupMembershipTable)
{
  struct TGroup
  {
    const char* id;
    const char* roles;
  };
  const TGroup groups[] = {
      {"Admins", "TechAdmin Makler ClearAdmin RegMakler CentralBank TechCenter ObserverExch ObserverMM"},
      {"BCMsgToAll", "TechAdmin Makler ClearAdmin RegMakler CentralBank ObserverExch ObserverMM"},
      {"Traders", "FirmAdmin FirmManager GroupManager Trader UserTrdAcc"},
      {"ClassicTableMenu", "Investor ClearManager TechCenter ObserverExch ObserverMM"},
      {"TransactionsAllowed",
       "TechAdmin Makler ClearAdmin RegMakler FirmAdmin FirmManager GroupManager Trader ClearManager UserTrdAcc"},
      {"Maklers", "TechAdmin Makler RegMakler ObserverExch ObserverMM"},
      {"Operators", "TechAdmin Makler ClearAdmin"},
      {"TradingAdmins", "TechAdmin Makler RegMakler ClearAdmin"},
      {"WdAllTeOrders", "TechAdmin Makler ClearAdmin RegMakler"},
      {"DAOperators", "TechAdmin Makler CentralBank"},
  };
  for (const TGroup& g : groups) {
    const QStringList members = QString::fromLatin1(g.roles).split(QLatin1Char(' '));
    for (const char* role : kAllRoles) {
      SCOPED_TRACE(std::string(g.id) + " / " + role);
      AccessManager().SetUserRole(QLatin1String(role));
      const QString rights = RightsOf(QLatin1String(role));
      EXPECT_EQ(AccessManager().MemberOf(QLatin1String(g.id)), !rights.isEmpty() && members.contains(rights));
    }
  }
}

// Guards the roles with a target: an observer of the clearing centre has
// exactly the clearing administrator's rights, on every action of the resource.
TEST_F(TRolesFixture, TargetRoleHasExactlyItsTargetsRights)
{
  QFile f(QStringLiteral(":/krCurrency/USERROLES"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QDomDocument doc;
  ASSERT_TRUE(doc.setContent(f.readAll()));
  // Every role the resource declares is one whose rights the tests decide, and every action of it names declared
  // roles only (or none: nobody), so that the loop below covers the whole resource.
  QStringList declared;
  for (QDomElement r = doc.documentElement().firstChildElement("Roles").firstChildElement("Role"); !r.isNull();
       r = r.nextSiblingElement("Role")) {
    declared << r.attribute("Id");
    EXPECT_TRUE(std::find_if(std::begin(kAllRoles), std::end(kAllRoles),
                             [&](const char* k) { return declared.last() == QLatin1String(k); }) != std::end(kAllRoles))
        << declared.last().toStdString() << " has no decided rights";
  }
  QStringList ids;
  for (QDomElement a = doc.documentElement().firstChildElement("Actions").firstChildElement("Action"); !a.isNull();
       a = a.nextSiblingElement("Action")) {
    ids << a.attribute("Id");
    for (QDomElement r = a.firstChildElement("Role"); !r.isNull(); r = r.nextSiblingElement("Role")) {
      EXPECT_TRUE(declared.contains(r.attribute("Id")))
          << ids.last().toStdString() << " names the undeclared role " << r.attribute("Id").toStdString();
    }
  }
  EXPECT_TRUE(ids.contains(QStringLiteral("DisplayUTL")));  // given the roles of the other calculators
  for (const QString& id : ids) {
    TKelSimpleAction* action = Action(id);
    AccessManager().SetUserRole(QStringLiteral("ClearAdmin"));
    const bool admin = AccessManager().RoleAllows(action);
    for (const char* role : {"ClearWatch", "RiskAdmin", "TreasurAdmin"}) {
      AccessManager().SetUserRole(QLatin1String(role));
      EXPECT_EQ(AccessManager().RoleAllows(action), admin) << id.toStdString() << " / " << role;
    }
  }
  // Every role has its texts in both languages.
  for (const TUserRoleDef& r : AccessManager().Roles()) {
    EXPECT_FALSE(r.Descriptions.value("English").isEmpty()) << r.Id.toStdString();
    EXPECT_FALSE(r.Descriptions.value("Russian").isEmpty()) << r.Id.toStdString();
  }
}

// Guards start-up on a broken roles resource: the failure names resource and line.
TEST(RolesResource, MalformedResourceNamesResourceAndLine)
{
  try {
    AccessManager().LoadRoles("<RolePerms>\n<Roles>\n<Role Id=\"A\">\n</Roles>\n", QStringLiteral("USERROLES"));
    FAIL() << "no error";
  } catch (const EKrError& e) {
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("USERROLES:4:"))) << e.Message().toStdString();
  }
  AccessManager().Clear();
}

namespace {

// Actions that neither the roles resource names nor their form gives roles:
// the access decided for each (docs/framework.md, "Access of the catalogue").
const QSet<QString>& DecidedAccess()
{
  static const QSet<QString> decided = {"Exit",
                                        "DefaultLayoutPage",
                                        "FoundSecurities",
                                        "Boards",
                                        "TradeTime",
                                        "Currs",
                                        "BCMessages",
                                        "TransLog",
                                        "AggTradesChart",
                                        "BoardTotals",
                                        "SecTotals",
                                        "UpdateReminder",
                                        "Options",
                                        "ExcludeSecsFromValueSet",
                                        "IncludeSecsInValueSet",
                                        "EditValueSets",
                                        "UseValueSets",
                                        "HistByPeriod",
                                        "AlertAppend",
                                        "Alerts"};
  return decided;
}

QSet<QString> TablesOf(const QString& path, const QString& tag)
{
  QFile f(path);
  QSet<QString> out;
  if (!f.open(QIODevice::ReadOnly))
    return out;
  QDomDocument doc;
  doc.setContent(f.readAll());
  const QDomNodeList list = doc.elementsByTagName(tag);
  for (int i = 0; i < list.count(); ++i) {
    const QDomElement e = list.at(i).toElement();
    out << e.attribute(tag == QLatin1String("table") ? "name" : "Name");
  }
  return out;
}

class CatalogueForm : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    static QTemporaryDir dir;
    qputenv(kSettingsDirEnv, dir.path().toUtf8());
    // The terminal's own form: the plug-ins stay out.
    krtest::NamePluginFolder(dir.path());
  }
  void SetUp() override
  {
    SetDialogService(&fPrompts);
    ASSERT_TRUE(VexalInitialize(0, "Vexal Trade Currency", "IFC_TradeXX", "", ""));
    ASSERT_NE(fmMain, nullptr);
  }
  void TearDown() override
  {
    delete fmMain;
    delete mdlBaseResources;  // start-up's, left to the process otherwise
    mdlBaseResources = nullptr;
    AccessManager().Clear();
    SetDialogService(nullptr);
  }
  // The actions of the main window and of every module its form draws on.
  QList<TKelContextAction*> AllActions() const
  {
    QList<TKelContextAction*> out = fmMain->findChildren<TKelContextAction*>(QString(), Qt::FindDirectChildrenOnly);
    for (TmdlBaseActions* m : BroadcastManager().Modules())
      out += m->findChildren<TKelContextAction*>(QString(), Qt::FindDirectChildrenOnly);
    return out;
  }
  TScriptedDialogService fPrompts;
};

}  // namespace

// Guards the catalogue against an action nobody decided access for: each is
// named by the roles resource, has its own roles, or is in the decided list;
// the everybody mark is left to the decided ones.
TEST_F(CatalogueForm, EveryActionHasAnAccessSource)
{
  QStringList undecided;
  for (TKelContextAction* a : AllActions()) {
    if (qobject_cast<TKelMultiAction*>(a) || a == fmMain->ConnectAction())
      continue;  // a multi-action is reached through its items; everyone may log in
    const QString id = a->GetCode();
    const bool decided = DecidedAccess().contains(id);
    if (!AccessManager().Names(id) && a->Roles() == 0 && !decided)
      undecided << id;
    if (a->Unrestricted()) {
      EXPECT_TRUE(decided) << id.toStdString() << " is open to everybody without a decision";
    }
  }
  EXPECT_EQ(undecided.join(QLatin1Char(',')), QString());
}

// Guards the form's structure: the counts of multi-actions, context groups
// and toolbars, the menus of the menu bar in order, the multi-actions the algo
// plug-in finds by name, and the table menu chosen by the roles group.
TEST_F(CatalogueForm, GroupsMenusToolbarsAndTableMenuChoice)
{
  // Every item of a multi-action or context group of the form is an action (a name of the form that answers
  // nothing leaves a hole); a multi-action has items, and its default is one of them. A context group may be empty
  // (the framework's own, filled by a module that may be absent).
  auto holes = [](const QString& owner, const QList<TKelActionItem>& items) {
    for (qsizetype i = 0; i < items.size(); ++i) {
      EXPECT_TRUE(items[i].IsSeparator() || items[i].Action) << owner.toStdString() << " item " << i;
    }
  };
  const QList<TKelMultiAction*> multi = fmMain->findChildren<TKelMultiAction*>(QString(), Qt::FindDirectChildrenOnly);
  EXPECT_FALSE(multi.isEmpty());
  for (const TKelMultiAction* m : multi) {
    EXPECT_FALSE(m->Items().isEmpty()) << m->objectName().toStdString() << " has no item";
    holes(m->objectName(), m->Items());
    if (!m->DefaultActionName().isEmpty()) {
      EXPECT_TRUE(std::any_of(
          m->Items().begin(), m->Items().end(),
          [&](const TKelActionItem& i) { return i.Action && i.Action->objectName() == m->DefaultActionName(); }))
          << m->objectName().toStdString() << " defaults to " << m->DefaultActionName().toStdString();
    }
  }
  const QList<TKelActionGroup*> groups = fmMain->findChildren<TKelActionGroup*>(QString(), Qt::FindDirectChildrenOnly);
  EXPECT_FALSE(groups.isEmpty());
  for (const TKelActionGroup* g : groups)
    holes(g->objectName(), g->Items());
  for (const char* bar : {"ActionsToolbar", "TablesToolbar", "FirmTablesToolbar", "AdminActionsToolbar"}) {
    EXPECT_NE(FindFormToolBar(fmMain, QLatin1String(bar)), nullptr) << bar;
  }

  QStringList titles;
  for (QAction* a : fmMain->menuBar()->actions())
    titles << a->text();
  EXPECT_EQ(titles.join('|'), QStringLiteral("&File|&Actions|&Table|&Query|A&dministrator|T&ools"));
  EXPECT_EQ(FindFormMenu(fmMain, "StatusPanelPopup")->actions().value(0),
            FindComponent<TKelContextAction>(fmMain, QStringLiteral("DefaultLayoutPage")));

  QStringList toggles;
  for (QAction* a : FindFormMenu(fmMain, "ToolbarPopup")->actions())
    toggles << a->objectName();
  EXPECT_EQ(toggles.join(','),
            QStringLiteral("AdminActionsTBMenu,ActionsTBMenu,TablesTBMenu,FirmTablesTBMenu,BankAccFilterTBMenu"));
  QWidget* filter = fmMain->findChild<QWidget*>(QStringLiteral("BankAccFilterToolbar"));
  ASSERT_NE(filter, nullptr);
  EXPECT_FALSE(filter->isVisible());
  for (const char* part : {"BankAccFilterCaption", "lcBankAccFilter", "BankAccApply", "BankAccLowerLevel"}) {
    EXPECT_NE(filter->findChild<QWidget*>(QLatin1String(part)), nullptr) << part;
  }

  auto items = [](const char* name) {
    QStringList out;
    if (auto* m = FindComponent<TKelMultiAction>(fmMain, QLatin1String(name)))
      for (const TKelActionItem& it : m->Items())
        out << it.Action->GetCode();
    return out.join(',');
  };
  EXPECT_EQ(items("EditGroup"), QStringLiteral("EditOrder,NegdealEdit,NegdealCpEdit"));
  EXPECT_EQ(items("WdGroup"), QStringLiteral("WdOrders,WdOrdersPkt,WdOrdersOB,NegdealWd,NegdealWdPkt,NegdealReject,"
                                             "NegdealRejectPkt,NegdealWdNB,TransferWd"));
  EXPECT_EQ(items("AdminCancelGroup"), QStringLiteral("AdminCancelTrade,AdminCancelTransfer"));

  QMenu* classic = FindFormMenu(fmMain, "ClassicTableMenu");
  QMenu* plain = FindFormMenu(fmMain, "TableMenu");
  ASSERT_TRUE(classic && plain);
  struct TCase
  {
    const char* role;
    bool classic;
  };
  const TCase cases[] = {{"", false},          {"Investor", true},    {"ClearManager", true},
                         {"TechCenter", true}, {"ObserverMM", true},  {"Trader", false},
                         {"TechAdmin", false}, {"ClearWatch", false}, {"RegBridge", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.role);
    AccessManager().SetUserRole(QLatin1String(c.role));
    krBaseModules::ChooseTableMenu(fmMain);
    EXPECT_EQ(classic->menuAction()->isVisible(), c.classic);
    EXPECT_EQ(plain->menuAction()->isVisible(), !c.classic);
  }
}

// Guards the views against a table nobody serves: each view's table is one
// the demo market or the trading-system configuration knows, apart from the
// framework's local tables that stay absent by presence.
TEST_F(CatalogueForm, EveryViewTableIsKnown)
{
  QSet<QString> known = TablesOf(DemoMarketFile(), QStringLiteral("table"));
  ASSERT_FALSE(known.isEmpty());
  known += TablesOf(QStringLiteral(":/krCurrency/TECONFIGURATION10"), QStringLiteral("Table"));
  const QSet<QString> local = {QStringLiteral("TRANSLOG"), QStringLiteral("VALIDATION")};
  for (TKelContextAction* a : AllActions())
    if (auto* view = qobject_cast<TKelBrowseAction*>(a)) {
      const QString table = view->RequiredTable();
      EXPECT_TRUE(known.contains(table) || local.contains(table))
          << view->GetCode().toStdString() << ": " << table.toStdString();
    }
}

// Guards the fixed filters of the views: each view's own parameters, with the
// session's firm put in for "%%FIRMID", admit exactly the rows they describe
// from one small table holding every column they test.
TEST_F(CatalogueForm, ViewFiltersAdmitTheirRows)
{
  TKelTable table(nullptr, QStringLiteral("FIXTURE"),
                  QList<TKelColumnDef>{{"ID", dtInteger},
                                       {"TRADETYPE", dtChar},
                                       {"TYPE", dtChar},
                                       {"CONFIRMED", dtChar},
                                       {"FIRMUSE", dtChar},
                                       {"STATUS", dtChar},
                                       {"CPFIRMID", dtString},
                                       {"FROMFIRMID", dtString},
                                       {"FIRMID", dtString},
                                       {"BANKACCID", dtString},
                                       {"TAG", dtString}},
                  QStringList{"ID"});
  const QVariant none;
  //              ID  TRADETYPE TYPE CONFIRMED FIRMUSE STATUS CPFIRMID  FROMFIRMID FIRMID    BANKACCID TAG
  table.ApplyRow({1, "T", "C", "Y", "U", "O", "MB0001", "MB0002", "MB0002", "B1", "ALMC"});
  table.ApplyRow({2, "N", "D", "Y", "", "O", "MB0002", "MB0001", "MB0001", none, "ALMD"});
  table.ApplyRow({3, "F", "T", "N", "", "M", "MB0001", "MB0003", "MB0001", "B2", "EQTV"});
  table.ApplyRow({4, "P", "c", "Y", "", "O", "MB0003", "MB0001", "MB0003", "B3", "ALME"});
  table.ApplyRow({5, "S", "X", "Y", "", "W", "MB0001", "MB0001", "MB0002", "B4", "ALMX"});
  table.ApplyRow({6, "T", "T", "Y", "U", "O", "MB0002", "MB0002", "MB0002", "B6", "EQTV"});
  struct TCase
  {
    const char* view;
    QList<int> rows;
  };
  const TCase cases[] = {
      {"ReceivedNegdeals", {1}},    // to the own firm, still open
      {"SentNegdeals", {3, 4, 5}},  // from or of the own firm, with a settlement account
      {"Trades", {1, 2, 5, 6}},     // never transfers (F) nor P
      {"SecTrades", {1, 2, 5, 6}}, {"Transfers", {3}},   {"TradesReport", {1, 2, 6}},
      {"CbAuctLimits", {1, 2, 4}}, {"UsTrades", {5, 6}},  // no margin calls or cancellations, confirmed; the FIRMUSE
                                                          // filter starts switched off
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.view);
    auto* view = FindComponent<TKelBrowseAction>(fmMain, QLatin1String(c.view));
    ASSERT_NE(view, nullptr);
    TKelParams params;
    for (int i = 0; i < view->Params().Count(); ++i) {
      TKelParam p = view->Params()[i];
      if (p.Name().startsWith(QLatin1Char('$')) || p.Value().toString().startsWith(QLatin1String("%SEC")))
        continue;  // the view's own options, and the caller's security
      if (p.Value().toString() == QLatin1String("%%FIRMID"))
        p.SetValue(QStringLiteral("MB0001"));
      params.Add(p);
    }
    TParamsFilter filter(&table, params);
    QList<int> admitted;
    table.ForEachRow([&](const TKelRecord& r) {
      if (filter.Match(r))
        admitted << r.Value(0).toInt();
    });
    std::sort(admitted.begin(), admitted.end());
    EXPECT_EQ(admitted, c.rows);
  }
}

namespace {

// The "$" keys the trading-system configuration resources name.
QStringList ConfigurationKeys()
{
  QStringList keys;
  for (const char* name : {":/krCurrency/TECONFIGURATION05", ":/krCurrency/TECONFIGURATION10"}) {
    QFile f{QString::fromLatin1(name)};
    if (!f.open(QIODevice::ReadOnly)) {
      ADD_FAILURE() << name << " is not there";
      continue;
    }
    const QString text = QString::fromUtf8(f.readAll());
    static const QRegularExpression key(QStringLiteral("\"\\$([A-Za-z][^\"]*)\""));
    const qsizetype before = keys.size();
    for (auto it = key.globalMatch(text); it.hasNext();)
      keys << it.next().captured(1);
    EXPECT_GT(keys.size(), before) << name << " has no key";
  }
  keys.removeDuplicates();
  return keys;
}

}  // namespace

// Guards the language resources: the Russian ones begin with a byte-order
// mark, the English ones not, and both are read; every "$" key of the
// configuration has a text in both languages, with no variable left unresolved.
TEST(LanguageResources, BothLanguagesCoverTheConfiguration)
{
  for (const char* name :
       {"ENGLISH_KRCURRENCY_LNG", "ENGLISH_REPO_LNG", "RUSSIAN_KRCURRENCY_LNG", "RUSSIAN_REPO_LNG"}) {
    QFile f(QStringLiteral(":/krCurrency/") + QLatin1String(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    const bool bom = f.read(3) == QByteArray("\xEF\xBB\xBF");
    EXPECT_EQ(bom, QByteArray(name).startsWith("RUSSIAN")) << name;
  }
  Translator().Clear();
  EXPECT_EQ(Translator().LoadPackageLanguages(QStringLiteral(":/krCurrency"), QString()).size(), 4);
  const QStringList keys = ConfigurationKeys();
  EXPECT_FALSE(keys.isEmpty());
  for (const char* language : {"English", "Russian"}) {
    Translator().SetLanguage(QLatin1String(language));
    EXPECT_EQ(Translator().Variable(QStringLiteral("curr_id")), QStringLiteral("RUB"));
    for (const QString& key : keys) {
      SCOPED_TRACE(std::string(language) + " " + key.toStdString());
      EXPECT_TRUE(Translator().HasText(QStringLiteral("config.xml"), key));
      EXPECT_FALSE(Translator().Text(QStringLiteral("config.xml"), key).contains(QLatin1String("${")));
    }
  }
  EXPECT_EQ(Translator().Variable(QStringLiteral("negdeal")), QString::fromUtf8("внесистемн"));
  Translator().Clear();
}

// Guards the stale mark of a window in Russian: its banner and caption come
// from the language resources, and the caption loses its mark once the table
// is current again.
TEST(LanguageResources, StaleWindowSpeaksTheChosenLanguage)
{
  Translator().Clear();
  ASSERT_EQ(Translator().LoadPackageLanguages(QStringLiteral(":/krCurrency"), QStringLiteral("Russian")).size(), 4);
  TKelStore store(QStringLiteral("STALE"));
  TKelTable* table = store.CreateTable("ORDERS", {{"ORDERNO", dtInteger}}, {"ORDERNO"});
  {
    TfrBaseBrowse window;
    TBrowseConfig orders;
    orders.Caption = QString::fromUtf8("Заявки");
    orders.Table = QStringLiteral("ORDERS");
    ASSERT_TRUE(window.Open(orders, &store));
    table->setProperty(kTableStaleProperty, true);
    const QLabel* banner = window.findChild<QLabel*>(QStringLiteral("StaleBanner"));
    ASSERT_TRUE(banner);
    EXPECT_TRUE(banner->text().startsWith(QString::fromUtf8("Эти строки"))) << banner->text().toStdString();
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("Заявки (не актуально)"));
    table->setProperty(kTableStaleProperty, false);
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("Заявки"));
  }
  Translator().Clear();
}

// Guards the grid headers: every column of every catalogue view's table, in
// the demo market's store with the configuration applied, is headed by a text
// of each language as the view's grid shows it: never the bare column name,
// no variable left, Russian ones in Cyrillic, English ones not.
TEST_F(CatalogueForm, EveryViewColumnHasACaptionInBothLanguages)
{
  Translator().Clear();
  ASSERT_EQ(Translator().LoadPackageLanguages(QStringLiteral(":/krCurrency"), QString()).size(), 4);
  TTestMarket market(DemoMarketFile());
  TTestSession session(market);
  ASSERT_TRUE(session.Connect(QStringLiteral("ADMIN"), QStringLiteral("admin-demo")));
  const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
  for (const char* language : {"English", "Russian"}) {
    SCOPED_TRACE(language);
    Translator().SetLanguage(QLatin1String(language));
    const bool russian = QByteArray(language) == "Russian";
    QSet<QString> walked;
    QStringList wrong;
    for (TKelContextAction* a : AllActions()) {
      auto* view = qobject_cast<TKelBrowseAction*>(a);
      TKelTable* table = view ? session.Store().FindTable(view->RequiredTable()) : nullptr;
      if (!table)
        continue;  // the framework's local tables stay absent by presence
      // The view as the user may set it up: every column of its table shown.
      TBrowseConfig config = TBrowseConfig::FromAction(view);
      config.Params = TKelParams();
      config.HiddenFields.clear();
      config.Fields.clear();
      for (int i = 0; i < table->ColumnCount(); ++i)
        config.Fields << table->Column(i)->Name();
      TfrBaseBrowse browse;
      browse.Open(config, &session.Store());
      for (int i = 0; i < browse.Model()->GridColumnCount(); ++i) {
        const QString field = browse.Model()->GridColumn(i).FieldName;
        const QString header = browse.Model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
        walked << view->GetCode();
        // The columns are named as the table names them (upper case): a header
        // falling back to the name reads exactly so, while "Status" is a text.
        if (header.isEmpty() || header == field || header.contains(QLatin1Char('$')) ||
            header.contains(cyrillic) != russian)
          wrong << view->GetCode() + QLatin1Char('.') + field + QLatin1Char('=') + header;
      }
    }
    for (const char* code : {"Orders", "Positions", "Trades", "Secs", "RmHoldDetl", "MMStats"}) {
      EXPECT_TRUE(walked.contains(QLatin1String(code))) << code;
    }
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char(',')).toStdString();
  }
  Translator().Clear();
}

// Guards the Russian constants: every translatable constant the terminal
// registers has its Russian text, variables resolved; the swap texts the
// trading system supplies at session open are not the resources' to give.
// A plug-in an earlier test loaded in this process registered its own, which
// its own resources translate.
TEST_F(CatalogueForm, EveryRegisteredConstantHasARussianText)
{
  Translator().Clear();
  ASSERT_EQ(Translator().LoadPackageLanguages(QStringLiteral(":/krCurrency"), QStringLiteral("Russian")).size(), 4);
  for (const QString& plugin : {QStringLiteral(":/krAlgo"), QStringLiteral(":/krRFS")})
    if (QDir(plugin).exists())
      Translator().LoadPackageLanguages(plugin, QStringLiteral("Russian"));
  const QSet<QString> fromSession = {QStringLiteral("SwapBText"), QStringLiteral("SwapSText"),
                                     QStringLiteral("SwapBHint"), QStringLiteral("SwapSHint")};
  const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
  QStringList missing;
  for (const QString& key : TConsts::Instance().Keys()) {
    if (fromSession.contains(key))
      continue;
    const QString text = TranslateConst(key);
    if (!TConsts::Instance().HasOverride(key) || !text.contains(cyrillic) || text.contains(QLatin1String("${")))
      missing << key + QLatin1Char('=') + text;
  }
  EXPECT_TRUE(TConsts::Instance().Keys().contains(QStringLiteral("ConfirmNegdealSWAP")));
  EXPECT_EQ(missing.join(QLatin1Char(',')), QString()) << missing.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(TranslateConst(QStringLiteral("ConfirmNegdealSWAP")), QString::fromUtf8("внесистемную заявку SWAP"));
  Translator().Clear();
}

// Guards the language setting: with Russian chosen in config.xml the main
// window's actions, menus and toolbars carry Russian texts with every variable
// resolved and none left in English; English is the default.
TEST(LanguageResources, RussianChosenInConfigTranslatesTheCatalogue)
{
  const QByteArray previousDir = qgetenv(kSettingsDirEnv);
  QTemporaryDir dir;
  qputenv(kSettingsDirEnv, dir.path().toUtf8());
  krtest::NamePluginFolder(dir.path());
  // The settings an earlier test of the process read (its plug-in folder among them) are not this test's.
  delete GetSettings();
  TScriptedDialogService prompts;
  SetDialogService(&prompts);
  struct TCase
  {
    const char* language;
    const char* orders;
    const char* tableMenu;
  };
  const TCase cases[] = {{"", "Orders", "&Table"}, {"Russian", "Заявки", "&Таблицы"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.language);
    if (*c.language) {
      Settings()->GetGlobals()->SetLanguage(QLatin1String(c.language));
      ASSERT_TRUE(Settings()->GetGlobals()->Save());
    }
    ASSERT_TRUE(VexalInitialize(0, "Vexal Trade Currency", "IFC_TradeXX", "", ""));
    EXPECT_EQ(FindComponent<TKelContextAction>(fmMain, QStringLiteral("Orders"))->text(), QString::fromUtf8(c.orders));
    EXPECT_EQ(FindFormMenu(fmMain, QStringLiteral("TableMenu"))->title(), QString::fromUtf8(c.tableMenu));
    QStringList unresolved;
    for (TKelContextAction* a : fmMain->findChildren<TKelContextAction*>())
      if (a->text().contains(QLatin1String("${")))
        unresolved << a->GetCode();
    for (QMenu* m : fmMain->findChildren<QMenu*>())
      if (m->title().contains(QLatin1String("${")))
        unresolved << m->objectName();
    EXPECT_EQ(unresolved.join(','), QString());
    if (*c.language) {
      // Every caption the Russian [Main] section names lands on a component, in Russian.
      for (const QString& key : Translator().Keys(QStringLiteral("Main"))) {
        const QString component = key.section(QLatin1Char('.'), 0, 0);
        EXPECT_NE(fmMain->findChild<QObject*>(component), nullptr) << key.toStdString();
      }
      // No caption of the window, its modules, menus or toolbar toggles is left in English
      // (the connect action takes its text on its next update).
      fmMain->ConnectAction()->Update();
      const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
      QStringList english;
      QList<TKelContextAction*> actions = fmMain->findChildren<TKelContextAction*>();
      for (TmdlBaseActions* m : BroadcastManager().Modules())
        actions += m->findChildren<TKelContextAction*>();
      for (TKelContextAction* a : actions)
        if (!a->text().isEmpty() && !a->text().contains(cyrillic))
          english << a->GetCode() + QLatin1Char('=') + a->text();
      for (QMenu* m : fmMain->findChildren<QMenu*>())
        if (!m->title().isEmpty() && !m->title().contains(cyrillic))
          english << m->objectName();
      for (QAction* a : FindFormMenu(fmMain, QStringLiteral("ToolbarPopup"))->actions())
        if (!a->text().contains(cyrillic))
          english << a->objectName();
      EXPECT_EQ(english.join(','), QString()) << english.join('\n').toStdString();
    }
    delete fmMain;
    delete mdlBaseResources;
    mdlBaseResources = nullptr;
  }
  // The next start-up of this process is in English again.
  Settings()->GetGlobals()->SetLanguage(QStringLiteral("English"));
  Settings()->GetGlobals()->Save();
  delete GetSettings();
  qputenv(kSettingsDirEnv, previousDir);
  Translator().Clear();
  AccessManager().Clear();
  SetDialogService(nullptr);
}

// Guards the reading of the default layout: its sheet, every window in order
// with its geometry, flags, parameters, columns, order and filter; and a
// malformed layout named by resource and line.
TEST(DefaultLayout, SheetReadsAsWritten)
{
  QFile f(QStringLiteral(":/krCurrency/NORPAL_DEFAULT_LAYOUT"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const TLayoutSheet sheet = ReadLayoutSheet(f.readAll(), QStringLiteral("NORPAL_DEFAULT_LAYOUT"));
  EXPECT_EQ(sheet.Name, QStringLiteral("Norpal"));
  EXPECT_EQ(sheet.ID, QStringLiteral("{6D0AB50E-C53D-41F2-A6F8-F79907CF8FDE}"));
  ASSERT_EQ(sheet.Windows.size(), 24);
  QStringList codes;
  for (const TLayoutWindow& w : sheet.Windows)
    codes << w.Code;
  EXPECT_EQ(codes.count(QStringLiteral("Orderbook")), 18);
  struct TCase
  {
    int index;
    const char* element;
    const char* code;
    QRect geometry;
    bool minimized, snapBottom, snapRight;
    const char* secCode;
    const char* firstColumn;
    int firstWidth;
    const char* order;
    int filterItems;
  };
  const TCase cases[] = {
      {0, "Table", "Orderbook", QRect(768, 700, 384, 265), false, true, false, "EURUSDTODTOM", "QUANTITYB", 75, "", 0},
      {3, "Table", "Orderbook", QRect(384, 560, 384, 372), true, false, false, "EUR_RUB__TOM", "QUANTITYB", 107, "", 0},
      {4, "Table", "AllTrades", QRect(768, 280, 384, 420), false, false, false, "", "TRADETIME", 52, "", 0},
      {5, "Table", "Trades", QRect(1152, 756, 768, 209), false, true, true, "", "TRADENO", 76, "TRADENO", 1},
      {6, "Table", "SentNegdeals", QRect(1152, 616, 768, 140), false, false, true, "", "SECBOARD", 52, "DEALNO", 2},
      {7, "Chart", "AggTradesChart", QRect(1152, 0, 768, 380), false, false, true, "USD000UTSTOM", "", 0, "", 0},
      {8, "Table", "Orderbook", QRect(976, 0, 176, 140), false, false, false, "USDRUB_WAP0", "QUANTITYB", 72, "", 0},
      {21, "Table", "Orderbook", QRect(488, 0, 244, 420), true, false, false, "EURUSD_SPT", "QUANTITYB", 68, "", 0},
      {23, "Table", "Orders", QRect(1152, 380, 768, 236), false, false, true, "", "ORDERNO", 95, "", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.index);
    const TLayoutWindow& w = sheet.Windows[c.index];
    EXPECT_EQ(w.Element, QLatin1String(c.element));
    EXPECT_EQ(w.Code, QLatin1String(c.code));
    EXPECT_EQ(w.Geometry, c.geometry);
    EXPECT_EQ(w.Minimized, c.minimized);
    EXPECT_EQ(w.SnapBottom, c.snapBottom);
    EXPECT_EQ(w.SnapRight, c.snapRight);
    const TKelParam* sec = w.Params.Find(QStringLiteral("SECCODE"));
    EXPECT_EQ(sec ? sec->Value().toString() : QString(), QLatin1String(c.secCode));
    EXPECT_EQ(w.Columns.isEmpty() ? QString() : w.Columns.first().first, QLatin1String(c.firstColumn));
    EXPECT_EQ(w.Columns.isEmpty() ? 0 : w.Columns.first().second, c.firstWidth);
    EXPECT_EQ(w.Order, QLatin1String(c.order));
    EXPECT_FALSE(w.FilterActive);
    EXPECT_EQ(w.Filter.Count() ? w.Filter[0].Values().size() : 0, c.filterItems);
  }
  for (const char* name : {"DEFAULTFILTERS", "DEFAULTTEMPLATE"}) {
    QFile d(QStringLiteral(":/krCurrency/") + QLatin1String(name));
    ASSERT_TRUE(d.open(QIODevice::ReadOnly)) << name;
    QDomDocument doc;
    EXPECT_TRUE(doc.setContent(d.readAll())) << name;
    EXPECT_EQ(doc.documentElement().tagName(), QLatin1String(name) == QLatin1String("DEFAULTFILTERS")
                                                   ? QStringLiteral("filters")
                                                   : QStringLiteral("templates"));
  }
  try {
    ReadLayoutSheet("<Layout>\n<Sheets>\n<Sheet>\n<Table Code=\"Orders\">\n</Sheet>", QStringLiteral("LAYOUT"));
    FAIL() << "no error";
  } catch (const EKrError& e) {
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("LAYOUT:5:"))) << e.Message().toStdString();
  }
}

// Guards the clearing observer: its role stands for the clearing
// administrator in the terminal, yet the trading system decides: an
// administrator's transaction from it is refused with its text and changes nothing.
TEST(ClearingObserver, AdministratorTransactionRefusedByTheTradingSystem)
{
  TTestMarket market(DemoMarketFile());
  TTestSession session(market);
  ASSERT_TRUE(session.Connect(QStringLiteral("CLEARWATCH"), QStringLiteral("clearwatch-demo")));
  ASSERT_TRUE(AccessManager().LoadPackageRoles(QStringLiteral(":/krCurrency")));
  AccessManager().SetUserRole(session.Manager().GetUserType());
  EXPECT_EQ(AccessManager().EffectiveRole(), QStringLiteral("ClearAdmin"));
  AccessManager().Clear();
  session.Manager().LoadTable(QStringLiteral("BOARDS"), {}, true);
  session.Settle();
  TKelParams params;
  params.Add(TKelParam(QStringLiteral("BOARDID"), QStringLiteral("CETS")));
  TVexalJobPtr job = session.ExecuteAndSettle(QStringLiteral("OPR_BOARD_SUSP"), params);
  ASSERT_TRUE(job);
  EXPECT_FALSE(job->Success());
  // The trading system offers its administrators' transactions to administrators only,
  // and says so in words rather than naming the transaction's code.
  EXPECT_EQ(job->ResultText(), QStringLiteral("Only the exchange's administrators may do this"));
  session.Settle();
  TKelTable* boards = session.Store().FindTable(QStringLiteral("BOARDS"));
  ASSERT_NE(boards, nullptr);
  QString status;
  boards->ForEachRow([&](const TKelRecord& r) {
    if (r.AsString(QStringLiteral("BOARDID")) == QLatin1String("CETS"))
      status = r.AsString(QStringLiteral("STATUS"));
  });
  EXPECT_EQ(status, QStringLiteral("A"));
}

// Guards a view's default column the table lacks: the aggregated negdeal
// book's SettleCode is left out of a table without it, the others shown.
TEST_F(CatalogueForm, DefaultColumnTheTableLacksIsLeftOut)
{
  TKelStore store(QStringLiteral("CatalogueColumns"));
  store.CreateTable(QStringLiteral("NEGDEAL_ORDERBOOK"),
                    {{"QUANTITYB", dtInteger},
                     {"PRICEB", dtFloat},
                     {"BUYSELL", dtChar},
                     {"QUANTITY", dtInteger},
                     {"PRICE", dtFloat},
                     {"PRICES", dtFloat},
                     {"QUANTITYS", dtInteger}},
                    {"PRICE"});
  auto* view = FindComponent<TKelBrowseAction>(fmMain, QStringLiteral("NegdealbookAgg"));
  ASSERT_NE(view, nullptr);
  TfrBaseBrowse browse;
  ASSERT_TRUE(browse.Open(view, &store, view->Params()));
  QStringList shown;
  for (int i = 0; i < browse.Model()->GridColumnCount(); ++i)
    shown << browse.Model()->GridColumn(i).FieldName;
  EXPECT_EQ(shown.join(','), QStringLiteral("QuantityB,PriceB,BuySell,Quantity,Price,PriceS,QuantityS"));
}
