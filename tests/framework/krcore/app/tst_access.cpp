#include <gtest/gtest.h>

#include "krAccessManager.h"
#include "krActions.h"

namespace {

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
  QObject owner;
  void SetUp() override { AccessManager().LoadRoles(kRoles, "USERROLES"); }
  void TearDown() override { AccessManager().Clear(); }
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
  TKelSimpleAction* earlySettle = Action("EarlySettleUsTrade", apFirmManager | apClearingManager);
  TKelSimpleAction* marginCalls = Action("MarginCalls");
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
      {"RiskAdmin", false, false, true, false, false, true},    // through its target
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
  const Case cases[] = {
      {"TechAdmin", true, false, false, false},  {"RiskAdmin", true, false, true, true},
      {"ClearAdmin", true, false, true, false},  {"UserSA", false, true, false, false},
      {"RegBridge", false, false, false, false}, {"Unknown", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    AccessManager().SetUserRole(c.role);
    EXPECT_EQ(AccessManager().MemberOf("Admins"), c.admins);
    EXPECT_EQ(AccessManager().MemberOf("traders"), c.traders);
    EXPECT_EQ(AccessManager().AmI("ClearAdmin"), c.amClearAdmin);
    EXPECT_EQ(AccessManager().AmI("RiskAdmin"), c.amRiskAdmin);
  }
  EXPECT_FALSE(AccessManager().MemberOf("NoSuchGroup"));
}

// Guards: UpdateAccessible ignoring the caller's condition, and presence marks.
TEST_F(TAccessFixture, AccessibleAndPresence)
{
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
  EXPECT_FALSE(AccessManager().CheckActionPresence(view, false));
  EXPECT_EQ(view->PresenceMark(), pmAbsent);
  EXPECT_TRUE(AccessManager().CheckActionPresence(plain, true));
  EXPECT_EQ(plain->PresenceMark(), pmPresent);
}
