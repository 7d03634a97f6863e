#include "cuOrderDialog.h"
#include "cuSettings.h"
#include "entryDialogs.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krDefaultAccount.h"
#include "krDialogService.h"
#include "krScreenshot.h"
#include "krTestPackage.h"
#include "krTransElemCpFirmFrame.h"
#include "krTransElemFirmFrame.h"
#include "krTransElemPriceBaseFrame.h"
#include "krTransElemTrdAccGroupFrame.h"
#include "krValueSetsDialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct ValueSets : ::testing::Test
{
  QTemporaryDir settings;
  TScriptedDialogService prompts;
  std::unique_ptr<TTestPackage> package;

  void SetUp() override
  {
    SetDialogService(&prompts);
    FreeSettings();  // a manager of an earlier start in this process reads another folder
    Start();
  }
  void TearDown() override
  {
    CloseDialogs();
    package.reset();
    // The value sets written here stay with the manager: the next test starts from its own settings.
    FreeSettings();
    SetDialogService(nullptr);
  }
  void Start()
  {
    package = std::make_unique<TTestPackage>(settings.path());
    ASSERT_TRUE(package->Started());
    ASSERT_TRUE(package->Login(QStringLiteral("ALPHA_TR1")));
  }
  TfmBaseMain* Main() const { return package->Main(); }
  // F2 on a securities row: the order dialog it opens.
  TdlgTransOrder* OrderFor(TfrBaseBrowse* secs, const QString& board, const QString& code)
  {
    const TKelRecord row = secs->Table()->FindKey({board, code});
    if (!row.IsValid() || !secs->SetFocusedHandle(row.Handle()))
      return nullptr;
    TKelContextAction* enter = Main()->FindAction(QStringLiteral("OrderFromMenu"));
    if (!enter || !enter->ExecuteAction(secs))
      return nullptr;
    TTestPackage::WaitFor([] { return OpenDialog<TdlgTransOrder>() != nullptr; }, 10000);
    package->Settle();
    return OpenDialog<TdlgTransOrder>();
  }
};

}  // namespace

// Guards the "Data Sets" dialog's road to the entry: a board's default
// account, client code and broker reference typed there fill the order
// dialog of that board; another board takes the every-board client code and
// the default-account handler's account; the choices come back after a
// restart of the terminal.
TEST_F(ValueSets, DataSetsDefaultsFillTheOrderDialogAndSurviveARestart)
{
  TKelContextAction* edit = Main()->FindAction(QStringLiteral("EditValueSets"));
  ASSERT_NE(edit, nullptr);
  edit->Update();
  EXPECT_TRUE(edit->isEnabled());
  {
    TdlgValueSets dlg(Main());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Data Sets"));
    const int xomb = dlg.RowOfBoard(QStringLiteral("XOMB"));
    const int all = dlg.RowOfBoard(QString());
    ASSERT_GE(xomb, 0);
    ASSERT_GE(all, 0);
    dlg.SetCellText(xomb, TdlgValueSets::colAccount, QStringLiteral("MB0001TA2"));
    dlg.SetCellText(xomb, TdlgValueSets::colClientCode, QStringLiteral("C00002"));
    dlg.SetCellText(xomb, TdlgValueSets::colBrokerRef, QStringLiteral("BR/XOMB"));
    dlg.SetCellText(all, TdlgValueSets::colClientCode, QStringLiteral("C00001"));
    dlg.show();
    QApplication::processEvents();
    EXPECT_FALSE(SaveScreenshot(&dlg, QStringLiteral("data-sets-dialog")).isEmpty());
    Main()->SetValueSetChoices(dlg.Choices());
  }
  struct Case
  {
    const char* Board;
    const char* Code;
    const char* Account;
    const char* Client;
    const char* Ref;
  } cases[] = {
      {"XOMB", "USD000UTSTOM", "MB0001TA2", "C00002", "BR/XOMB"},
      {"CETS", "USD000UTSTOM", "MB0001TA1", "C00001", ""},
  };
  for (bool restarted : {false, true}) {
    if (restarted) {
      package.reset();
      Start();
    }
    TfrBaseBrowse* secs = package->Open(QStringLiteral("Secs"));
    ASSERT_NE(secs, nullptr);
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.Board) + (restarted ? " after a restart" : ""));
      TdlgTransOrder* dlg = OrderFor(secs, QLatin1String(k.Board), QLatin1String(k.Code));
      ASSERT_NE(dlg, nullptr);
      TfrmTransElemTrdAccGroup* acc = dlg->OrderFrames().frmTrdAcc;
      EXPECT_EQ(acc->Account(), QLatin1String(k.Account));
      EXPECT_EQ(acc->ClientCode()->text(), QLatin1String(k.Client));
      EXPECT_EQ(acc->BrokerRef()->text(), QLatin1String(k.Ref));
      CloseDialogs();
    }
  }
}

// Guards the securities set: included rows are all a securities window
// shows while the set is in use; excluding the last one, or not using the
// set, shows every security again.
TEST_F(ValueSets, IncludeExcludeAndUseFilterTheSecuritiesWindow)
{
  TfrBaseBrowse* secs = package->Open(QStringLiteral("Secs"));
  ASSERT_NE(secs, nullptr);
  const int every = secs->View()->Count();
  ASSERT_GT(every, 2);
  auto run = [&](const char* action) {
    TKelContextAction* a = Main()->FindAction(QLatin1String(action));
    ASSERT_NE(a, nullptr) << action;
    ASSERT_TRUE(a->ExecuteAction(secs)) << action;
    QApplication::processEvents();
  };
  auto focus = [&](const char* board, const char* code) {
    const TKelRecord row = secs->Table()->FindKey({QString(board), QString(code)});
    ASSERT_TRUE(row.IsValid());
    ASSERT_TRUE(secs->SetFocusedHandle(row.Handle()));
  };
  struct Step
  {
    const char* Name;
    std::function<void()> Do;
    int Shown;  // -1: every security
  } steps[] = {
      {"one included, the set not in use",
       [&] {
         focus("XOMB", "USD000UTSTOM");
         run("IncludeSecsInValueSet");
       },
       -1},
      {"the set in use", [&] { run("UseValueSets"); }, 1},
      {"a second one included",
       [&] {
         run("UseValueSets");
         focus("CETS", "USD000UTSTOM");
         run("IncludeSecsInValueSet");
         run("UseValueSets");
       },
       2},
      {"both excluded",
       [&] {
         focus("CETS", "USD000UTSTOM");
         run("ExcludeSecsFromValueSet");
         focus("XOMB", "USD000UTSTOM");
         run("ExcludeSecsFromValueSet");
       },
       -1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Name);
    s.Do();
    EXPECT_EQ(secs->View()->Count(), s.Shown < 0 ? every : s.Shown);
  }
  EXPECT_TRUE(Main()->ValueSetChoices().Use());
  EXPECT_TRUE(Main()->ValueSetChoices().Securities().isEmpty());
}
