/*
 * Drives the shared access manager with small XML role resources and checks what it then answers.
 * The fixture loads one resource before a test and clears it afterwards; the tests set a user role
 * and ask whether that role may use an action, belongs to a group or goes by another name. The
 * manager keeps the loaded roles and the current role between calls, so a role must be set before
 * its answers are read. The last test does its own loading and clearing, checking both what is
 * read and how failures are worded.
 */
#include <gtest/gtest.h>

#include "krAccessManager.h"
#include "krActions.h"
#include "krErrors.h"

namespace {

// LiqNetting is reachable by RiskAdmin only through its target. EarlySettleUsTrade, MarginCalls
// and DefaultLayoutPage are left out of Actions on purpose, so that the tests can see what decides
// for an unlisted action.
const char* kRoles = R"(<?xml version="1.0" encoding="UTF-8"?>
<RolePerms>
  <Roles>
    <Role Id="TechAdmin"><Text Lang="English" Caption="Administrator" Description="Technical Administrator"/></Role>
    <Role Id="ClearAdmin"/>
    <Role Id="RiskAdmin" Target="ClearAdmin"/>
    <Role Id="FirmManager"/>
    <Role Id="Trader"/>
    <Role Id="UserTrdAcc" Alias="UserTrdAccNC,UserSA,CL_RESTRICT"/>
    <Role Id="Investor"/>
    <Role Id="RegBridge" Enabled="False"/>
    <Role Id="Unknown" Enabled="False"/>
  </Roles>
  <Groups>
    <Group Id="Admins"><Role Id="TechAdmin"/><Role Id="ClearAdmin"/></Group>
    <Group Id="Traders"><Role Id="FirmManager"/><Role Id="Trader"/><Role Id="UserTrdAcc"/></Group>
  </Groups>
  <Actions>
    <Action Id="OrderBuy"><Role Id="TechAdmin"/><Role Id="Trader"/><Role Id="UserTrdAcc"/></Action>
    <Action Id="Report"><Role Id="Unknown"/></Action>
    <Action Id="LiqNetting"><Role Id="ClearAdmin"/></Action>
  </Actions>
</RolePerms>)";

struct TAccessFixture : ::testing::Test
{
  // Parent of the actions a test creates, so they are deleted with the fixture, after TearDown has
  // run.
  QObject owner;
  void SetUp() override { AccessManager().LoadRoles(kRoles, "USERROLES"); }
  void TearDown() override { AccessManager().Clear(); }
  // The object name is what ties an action to an Action Id of the resource. With the default
  // arguments the action has no own roles, so only a resource entry can open it.
  TKelSimpleAction* Action(const char* name, int roles = 0, bool unrestricted = false)
  {
    auto* a = new TKelSimpleAction(&owner);
    a->setObjectName(name);
    a->SetRoles(roles);
    a->SetUnrestricted(unrestricted);
    return a;
  }
};

}  // namespace

// Guards: the access rule (resource entry over own roles, closed by default,
// targets and aliases, disabled and unknown roles) letting anyone through by accident.
TEST_F(TAccessFixture, RuleTable)
{
  // Own roles of a listed action are ignored: the resource entry decides.
  TKelSimpleAction* orderBuy = Action("OrderBuy", apInvestor);
  TKelSimpleAction* report = Action("Report", apFirmManager);
  TKelSimpleAction* liq = Action("LiqNetting");
  // Not listed in the resource, so the own roles decide: the FirmManager role gets in, while
  // ClearAdmin does not, although apClearingManager is in the mask.
  TKelSimpleAction* earlySettle = Action("EarlySettleUsTrade", apFirmManager | apClearingManager);
  // Neither an entry nor own roles: closed to every role in the table, TechAdmin included.
  TKelSimpleAction* marginCalls = Action("MarginCalls");
  // Unrestricted opens the action to each enabled role, but a disabled, unknown or empty role
  // still gets nothing.
  TKelSimpleAction* layout = Action("DefaultLayoutPage", 0, true);

  struct Case
  {
    const char* role;
    bool orderBuy, report, liq, earlySettle, marginCalls, layout;
  };
  const Case cases[] = {
      //                 orderBuy report liq    early  margin layout
      {"TechAdmin", true, false, false, false, false, true},
      {"ClearAdmin", false, false, true, false, false, true},
      {"RiskAdmin", false, false, true, false, false, true},  // through its target
      // own roles of an unlisted action, and of one whose entry names only a disabled role
      {"FirmManager", false, true, false, true, false, true},
      {"Trader", true, false, false, false, false, true},
      {"CL_RESTRICT", true, false, false, false, false, true},  // an alias of UserTrdAcc
      {"Investor", false, false, false, false, false, true},
      {"RegBridge", false, false, false, false, false, false},  // switched off
      {"Unknown", false, false, false, false, false, false},
      {"NoSuchRole", false, false, false, false, false, false},
      {"", false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    // Replaces the role of the previous pass, so the same six action objects serve all rows.
    // CL_RESTRICT, for example, resolves to UserTrdAcc, which the OrderBuy entry lists.
    AccessManager().SetUserRole(c.role);
    EXPECT_EQ(AccessManager().RoleAllows(orderBuy), c.orderBuy);
    EXPECT_EQ(AccessManager().RoleAllows(report), c.report);
    EXPECT_EQ(AccessManager().RoleAllows(liq), c.liq);
    EXPECT_EQ(AccessManager().RoleAllows(earlySettle), c.earlySettle);
    EXPECT_EQ(AccessManager().RoleAllows(marginCalls), c.marginCalls);
    EXPECT_EQ(AccessManager().RoleAllows(layout), c.layout);
  }
}

// Guards: groups and AmI answering for disabled roles or missing the target role.
TEST_F(TAccessFixture, GroupsAndAmI)
{
  struct Case
  {
    const char* role;
    bool admins, traders, amClearAdmin, amRiskAdmin;
  };
  // A target works one way: RiskAdmin answers to both its own name and ClearAdmin, but ClearAdmin
  // is not RiskAdmin. Sharing a group is not enough either, as TechAdmin is in Admins yet is not
  // ClearAdmin.
  const Case cases[] = {
      {"TechAdmin", true, false, false, false},  {"RiskAdmin", true, false, true, true},
      {"ClearAdmin", true, false, true, false},  {"UserSA", false, true, false, false},
      {"RegBridge", false, false, false, false}, {"Unknown", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    AccessManager().SetUserRole(c.role);
    EXPECT_EQ(AccessManager().MemberOf("Admins"), c.admins);
    // Lower case on purpose: the resource spells it Traders, and group names match regardless of
    // case.
    EXPECT_EQ(AccessManager().MemberOf("traders"), c.traders);
    EXPECT_EQ(AccessManager().AmI("ClearAdmin"), c.amClearAdmin);
    EXPECT_EQ(AccessManager().AmI("RiskAdmin"), c.amRiskAdmin);
  }
  EXPECT_FALSE(AccessManager().MemberOf("NoSuchGroup"));
}

// Guards: UpdateAccessible ignoring the caller's condition, and presence marks.
TEST_F(TAccessFixture, AccessibleAndPresence)
{
  // The OrderBuy entry lists Trader, so the role's half of the rule holds and the second argument
  // of UpdateAccessible alone changes the outcome.
  AccessManager().SetUserRole("Trader");
  TKelSimpleAction* orderBuy = Action("OrderBuy");
  EXPECT_FALSE(orderBuy->IsAccessible());  // nothing is open before the manager decides
  AccessManager().UpdateAccessible(orderBuy, true);
  EXPECT_TRUE(AccessManager().Accessible(orderBuy));
  AccessManager().UpdateAccessible(orderBuy, false);
  EXPECT_FALSE(AccessManager().Accessible(orderBuy));

  auto* view = new TKelBrowseAction(&owner);
  view->setObjectName("Orders");
  view->SetTable("ORDERS");
  auto* plain = Action("Simple");
  // Without the session's presence test nothing that needs data is present.
  EXPECT_FALSE(AccessManager().CheckActionPresence(view, true));
  EXPECT_EQ(view->PresenceMark(), pmAbsent);
  AccessManager().SetPresenceTest([](const TKelContextAction* a) { return a->RequiredTable() == "ORDERS"; });
  EXPECT_TRUE(AccessManager().CheckActionPresence(view, true));
  EXPECT_EQ(view->PresenceMark(), pmPresent);
  // The presence test still passes for ORDERS, but the caller's false wins and overwrites the
  // earlier pmPresent mark.
  EXPECT_FALSE(AccessManager().CheckActionPresence(view, false));
  EXPECT_EQ(view->PresenceMark(), pmAbsent);
  // This action names no table, so it counts as present without having to satisfy the ORDERS test
  // installed above.
  EXPECT_TRUE(AccessManager().CheckActionPresence(plain, true));
  EXPECT_EQ(plain->PresenceMark(), pmPresent);
}

// Guards the roles resource's reading: only the first section of each kind
// and only direct entries counting, texts per language, and a broken resource
// (or an entry without Id) told with its line, a broken one before a missing Id.
TEST(RolesResourceReading, SectionsEntriesAndFailures)
{
  AccessManager().LoadRoles(R"(<RolePerms>
  <Roles>
    <Role Id=" Trader " Alias="A1, A2"><Text Lang="English" Caption="Trader" Description="Enters orders"/>
      <Text Lang="Russian" Caption="T" Description="D"/><Other/></Role>
    <Note><Role Id="Nested"/></Note>
    <Role Id="Off" Enabled="false"/>
  </Roles>
  <Roles><Role Id="Second"/></Roles>
  <Groups><Group Id="Desk"><Role Id="Trader"/><Other><Role Id="Deep"/></Other></Group></Groups>
  <Actions><Action Id="OrderBuy"><Role Id="Trader"/></Action></Actions>
  <Actions><Action Id="Later"><Role Id="Trader"/></Action></Actions>
</RolePerms>)",
                            "USERROLES");
  const QList<TUserRoleDef>& roles = AccessManager().Roles();
  // Trader and Off remain: Nested sits inside a Note and Second in a second Roles section. A
  // disabled role is still kept in the list. The assertion stops the test here because the lines
  // below index both entries.
  ASSERT_EQ(roles.size(), 2);
  EXPECT_EQ(roles[0].Id, QStringLiteral("Trader"));
  // The list is split at the comma and the blank before A2 is dropped, just as the blanks around
  // the Id are.
  EXPECT_EQ(roles[0].Aliases, QStringList({"A1", "A2"}));
  EXPECT_TRUE(roles[0].Enabled);
  EXPECT_EQ(roles[0].Captions.value("Russian"), QStringLiteral("T"));
  EXPECT_EQ(roles[0].Descriptions.value("English"), QStringLiteral("Enters orders"));
  EXPECT_EQ(roles[1].Id, QStringLiteral("Off"));
  EXPECT_FALSE(roles[1].Enabled);
  // Deep is missing because it is wrapped in Other and so is not a direct entry of the group.
  EXPECT_EQ(AccessManager().GroupRoles("desk"), QStringList({"Trader"}));
  EXPECT_EQ(AccessManager().ActionRoles("orderbuy"), QStringList({"Trader"}));
  EXPECT_FALSE(AccessManager().Names("Later"));
  AccessManager().Clear();

  const struct
  {
    const char* xml;
    const char* start;
  } failures[] = {
      {"<RolePerms>\n<Roles>\n<Role Id=\"A\">\n</Roles>\n", "R:4:"},
      {"<RolePerms>\n<Roles>\n<Role/>\n</Roles>\n</RolePerms>", "R:3: <Role> without Id"},
      {"<RolePerms>\n<Actions>\n\n<Action/>\n</Actions>\n</RolePerms>", "R:4: <Action> without Id"},
      {"<RolePerms>\n<Roles>\n<Role/>\n</Roles>\n<Bad>\n</RolePerms>", "R:6:"},
      {"<Roles/>", "R:1: the root element is <Roles>, not <RolePerms>"},
      {"", "R:"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.xml);
    try {
      AccessManager().LoadRoles(f.xml, "R");
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const EKrError& e) {
      EXPECT_TRUE(e.Message().startsWith(QLatin1String(f.start))) << e.Message().toStdString();
    }
  }
  AccessManager().Clear();
}
