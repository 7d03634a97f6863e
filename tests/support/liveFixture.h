#pragma once

// The positions module on a small market of its own (live-market.xml, or
// another market): a session connected as the administrator (or another user),
// every table loaded, the module told that the store exists and the session is
// up. Rows are then changed in the store the way the gateway's stream changes
// them.

#include "krDialogService.h"
#include "krLivePositions.h"
#include "krTestRoles.h"

#include <gtest/gtest.h>

class LiveMarket : public ::testing::Test, protected TLivePositions
{
protected:
  explicit LiveMarket(const QString& marketFile = LiveMarketFile()) : TLivePositions(marketFile) {}
  virtual QString User() const { return QStringLiteral("ADM"); }
  virtual QString Password() const { return QString(); }
  // Tables left for the module to load (besides the commissions, never loaded).
  virtual QStringList Unloaded() const { return {}; }

  void SetUp() override
  {
    SetDialogService(&dialogs);
    ASSERT_TRUE(Connect(User(), Password()));
    LoadTestRoles(session.Manager().GetUserType());
    UseForModules();
    ASSERT_TRUE(LoadTables(Unloaded()));
    StartModule();
    ASSERT_TRUE(session.Settle());
  }
  void TearDown() override
  {
    module.reset();
    TmdlTEBaseActions::SetDovrManager(nullptr);
    AccessManager().Clear();
    SetDialogService(nullptr);
  }

  TScriptedDialogService dialogs;
};
