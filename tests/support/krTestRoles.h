#pragma once

// A small user-roles document for tests that run the access rule without the
// terminal's own resource: administrators, traders and the groups the data
// layer asks about.

#include "krAccessManager.h"

inline const char* TestRolesXml()
{
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<RolePerms>
  <Roles>
    <Role Id="TechAdmin"/><Role Id="ClearAdmin"/><Role Id="Makler"/><Role Id="ObserverExch"/>
    <Role Id="FirmManager"/><Role Id="Trader"/><Role Id="Analytic"/>
  </Roles>
  <Groups>
    <Group Id="Admins"><Role Id="TechAdmin"/><Role Id="ClearAdmin"/><Role Id="Makler"/></Group>
    <Group Id="Operators"><Role Id="TechAdmin"/><Role Id="Makler"/></Group>
    <Group Id="Maklers"><Role Id="Makler"/></Group>
    <Group Id="Traders"><Role Id="FirmManager"/><Role Id="Trader"/></Group>
  </Groups>
  <Actions/>
</RolePerms>)";
}

// Loads the document and sets the user's role; undone by Clear().
inline void LoadTestRoles(const QString& userRole)
{
  AccessManager().LoadRoles(TestRolesXml(), QStringLiteral("test roles"));
  AccessManager().SetUserRole(userRole);
}
