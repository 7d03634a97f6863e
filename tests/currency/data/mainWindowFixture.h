#pragma once

// The terminal's main window on the demo market, logged in as one user, for
// the tests of its session set-up and of the windows it opens.

#include "cuMainForm.h"
#include "krDialogService.h"
#include "krLiquidationNettingDialog.h"
#include "krSettings.h"
#include "krTestRoles.h"
#include "krTestSession.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

struct TMainWindowTest : ::testing::Test
{
  static void SetUpTestSuite()
  {
    static QTemporaryDir dir;
    qputenv(kSettingsDirEnv, dir.path().toUtf8());
  }
  TTestMarket market{QStringLiteral("demo.xml")};
  TTestSession session{market};
  TScriptedDialogService prompts;
  TfmMain* w = nullptr;

  void Start(const QString& user)
  {
    SetDialogService(&prompts);
    AccessManager().LoadRoles(TestRolesXml(), QStringLiteral("test roles"));
    TfmMain::UnitInitialization();
    w = new TfmMain(nullptr, &session.Manager());
    fmMain = w;
    w->FormCreate(w);
    ASSERT_TRUE(session.Connect(user, user.toLower() + QStringLiteral("-demo")));
    ASSERT_TRUE(session.Settle());
  }
  void TearDown() override
  {
    TdlgLiquidationNetting::Cancel();
    delete w;
    AccessManager().SetFlags(0);
    AccessManager().SetFirmKind(0);
    AccessManager().Clear();
    SetDialogService(nullptr);
  }
};
