// The administration modules on the terminal's main window and the demo
// market: which actions each administrator gets, the operations on marked
// rows, and each administration dialog opened by its action, filled from its
// row, sent, and the trading system's row changed.

#include "krMarketRows.h"
#include "mainWindowFixture.h"

#include "krActions.h"
#include "krAdministrationModule.h"
#include "krBankAccSuspDialog.h"
#include "krBaseTransaction.h"
#include "krClassRegistry.h"
#include "krEnableSetLimitDialog.h"
#include "krFirmAdminModule.h"
#include "krFirmFullCoveredDialog.h"
#include "krFirmUserPermsDialog.h"
#include "krFirmUserSuspDialog.h"
#include "krIpAddrDialog.h"
#include "krOprLoadPosnDialog.h"
#include "krScreenshot.h"
#include "krSecBlockDialog.h"
#include "krSecSuspDialog.h"
#include "krSetBankAccFlagDialog.h"
#include "krSetBankaccFCLimitDialog.h"
#include "krSetFirmLimitExternalDialog.h"
#include "krSetHoldFCLimitDialog.h"
#include "krSetHoldLimitsDialog.h"
#include "krSetRmCollateralDialog.h"
#include "krSetRmCollateralPercentDialog.h"
#include "krSetRmPriceRangeDialog.h"
#include "krSetRmProductSpreadDialog.h"
#include "krSetRmTrdAccPriceRangeDialog.h"
#include "krTestPackage.h"
#include "krTransElemAssetFrame.h"
#include "krTransElemBankAccFrame.h"
#include "krTransElemBankAccIdFrame.h"
#include "krTransElemBoardFrame.h"
#include "krTransElemEditFrame.h"
#include "krTransElemFirmTrdAccFrame.h"
#include "krTransElemIdFrame.h"
#include "krTransElemIdMBISecFrame.h"
#include "krTransElemLimit.h"
#include "krTransElemSec.h"
#include "krTransElemSecFrame.h"
#include "krTransElemSetLimitFrame.h"
#include "krTranslateConst.h"
#include "krTrdAccCheckHoldingsDialog.h"
#include "krTrdAccFullCoveredDialog.h"
#include "krTrdAccOrderTypeDialog.h"
#include "krTrdAccSuspDialog.h"
#include "krUserPwdDialog.h"
#include "krUserTradeSuspDialog.h"
#include "qwFixed.h"
#include "qwLookup.h"
#include "qwNumberEdit.h"
#include "tradesim/tsMarket.h"
#include "tradesim/tsServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTreeWidget>

namespace {

// Registered by class name for the length of one test. The two TdlgTransSetBankaccFCLimit dialogs,
// which the tests handle through one common class, therefore have an entry each; SetUp and
// TearDown must pass the same list.
const QStringList kAdminDialogs = {QStringLiteral("TdlgBankAccSusp"),
                                   QStringLiteral("TdlgSecSusp"),
                                   QStringLiteral("TdlgSecBlock"),
                                   QStringLiteral("TdlgBoardSusp"),
                                   QStringLiteral("TdlgTrdAccSusp"),
                                   QStringLiteral("TdlgFirmUserSusp"),
                                   QStringLiteral("TdlgUserPwd"),
                                   QStringLiteral("TdlgSetUserPassword"),
                                   QStringLiteral("TdlgUserTradeSusp"),
                                   QStringLiteral("TdlgTransTrdAccCheckHoldings"),
                                   QStringLiteral("TdlgFirmUserPerms"),
                                   QStringLiteral("TdlgTransSetBankaccFCLimit1"),
                                   QStringLiteral("TdlgTransSetBankaccFCLimit2"),
                                   QStringLiteral("TdlgTrdAccOrderType"),
                                   QStringLiteral("TdlgTransSetFirmLimitExternal"),
                                   QStringLiteral("TdlgIpAddr"),
                                   QStringLiteral("TdlgTransOprLoadPosn"),
                                   QStringLiteral("TdlgTransSetHoldLimits"),
                                   QStringLiteral("TdlgTransSetHoldFCLimit1"),
                                   QStringLiteral("TdlgTransSetHoldFCLimit2"),
                                   QStringLiteral("TdlgTransSetRmPriceRange"),
                                   QStringLiteral("TdlgTransSetRmCollateral"),
                                   QStringLiteral("TdlgTransSetRmCollateralPercent"),
                                   QStringLiteral("TdlgTransSetRmProductSpread"),
                                   QStringLiteral("TdlgTransSetRmTrdAccPriceRange"),
                                   QStringLiteral("TdlgTransSetRmCalcPercent"),
                                   QStringLiteral("TdlgBankAccFullCovered"),
                                   QStringLiteral("TdlgFirmFullCovered"),
                                   QStringLiteral("TdlgTrdAccFullCovered")};

// The base fixture of the administration tests. It signs in through Start, finds rows and actions
// on the terminal's side, and reads the outcome from the simulator's own tables, so a test can
// compare what was sent with what the trading system stored. The derived fixtures differ in the
// market they run on or in the parameter they take.
struct AdminModules : TMainWindowTest
{
  // The function changes the simulated market for this fixture alone. AddSecondMarket,
  // AddSecurityHoldings and AddRiskRows come in this way, and without one the test runs on the
  // demo market as it is.
  explicit AdminModules(const std::function<void(tradesim::Market&)>& adjust = {}) : TMainWindowTest(adjust) {}
  // The dialogs stay open beside the window so that the test can fill them.
  void SetUp() override { TdlgBaseTransaction::RegisterNonModalDialogs(kAdminDialogs); }
  // Dialogs a test left open, for example because an ASSERT ended it early, are deleted here so
  // that the next test's OpenDialog cannot find them. They go first, then their registration, then
  // the base fixture.
  void TearDown() override
  {
    for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
      delete d;
    TdlgBaseTransaction::UnregisterNonModalDialogs(kAdminDialogs);
    TMainWindowTest::TearDown();
  }
  // Columns and values "A,B" and "a,b": the first row with every value.
  static bool Focus(TfrBaseBrowse* b, const QString& columns, const QString& values)
  {
    // split keeps empty parts, so an empty value is a condition like any other: "ACCOUNT,ASSET"
    // with ",USD" finds the USD row whose ACCOUNT is empty. A value left off the end also reads as
    // empty and has to match an empty column.
    const QStringList c = columns.split(QLatin1Char(',')), v = values.split(QLatin1Char(','));
    for (int i = 0; i < b->View()->Count(); ++i) {
      const TKelRecord r = b->View()->Record(i);
      bool all = true;
      for (int k = 0; k < c.size(); ++k)
        all = all && r.AsString(c[k]) == v.value(k);
      // The view's record is turned into a handle of the table through its row id, because focus
      // and marks are kept by handle and not by position in the view. False comes back when no row
      // matches yet, which lets callers repeat the call inside WaitFor while the table loads.
      if (all)
        return b->SetFocusedHandle(b->Table()->Handle(r.RowId()));
    }
    return false;
  }
  // Finds the first row whose column reads the value and leaves focus and marks alone, unlike
  // Focus. The marking tests depend on that: they mark other rows while the focus stays where it
  // was. Without a match the handle is a default one.
  static TKelRowHandle Row(TfrBaseBrowse* b, const QString& column, const QString& value)
  {
    for (int i = 0; i < b->View()->Count(); ++i)
      if (const TKelRecord r = b->View()->Record(i); r.AsString(column) == value)
        return b->Table()->Handle(r.RowId());
    return {};
  }
  // An action of the window, or "module.action".
  TKelContextAction* Action(const char* name)
  {
    // An idle pass is run on every lookup, so a caller that reads the action's state straight away
    // sees it after the pass. A WaitFor predicate that calls Action again therefore also ticks on
    // each try.
    TIdleService::Instance().Tick();
    const QString n = QLatin1String(name);
    if (!n.contains(QLatin1Char('.')))
      return w->FindAction(n);
    // "mdlFirmAdmin.SetUserPassword" is split at its first dot into the module "mdlFirmAdmin" and
    // the action "SetUserPassword". An unknown module gives null, just as an unknown action is
    // expected to, so callers check one pointer.
    TmdlBaseActions* m = BroadcastManager().FindModule(n.section(QLatin1Char('.'), 0, 0));
    return m ? m->FindAction(n.section(QLatin1Char('.'), 1)) : nullptr;
  }
  bool Available(const char* name)
  {
    TKelContextAction* a = Action(name);
    return a && a->IsAvailable();
  }
  // The simulator's value of a column in the first row matching every pair.
  QString SimValue(const char* tableName, const QVariantMap& match, const char* column)
  {
    const tradesim::Table* t = market.Server().table(QLatin1String(tableName));
    // A wrong table name and an absent row come back as texts of their own, so a failed comparison
    // says which of the two happened. The address test also relies on "<no row>" as the expected
    // result of a deletion.
    if (!t)
      return QStringLiteral("<no table>");
    for (const tradesim::Row& r : t->rows()) {
      bool all = true;
      // Both sides are compared as text, so a key can be written with string literals whatever
      // type the simulator keeps in the column. With an empty key the first row matches.
      for (auto it = match.begin(); it != match.end(); ++it)
        all = all && r.value(t->desc().indexOf(it.key())).toString() == it.value().toString();
      if (all) {
        // Numbers as written, never in exponent form.
        const QVariant v = r.value(t->desc().indexOf(QLatin1String(column)));
        // A double is written without decimals: two million reads "2000000" and not "2e+06", and a
        // stored 2.00 reads "2". A fraction would be rounded away, so the expected values of such
        // columns have to be whole numbers.
        return v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'f', 0) : v.toString();
      }
    }
    return QStringLiteral("<no row>");
  }
  // The newest open dialog of the class.
  template <class T> T* OpenDialog()
  {
    // The list is walked from its end so that the dialog opened last wins. The cast also accepts
    // derived classes, so asking for TdlgTransSetHoldFCLimit finds either of its numbered dialogs,
    // and a dialog that is still listed but hidden is passed over.
    const QList<TdlgBaseTransaction*> open = TdlgBaseTransaction::OpenDialogs();
    for (int i = open.size() - 1; i >= 0; --i)
      if (auto* d = qobject_cast<T*>(open[i]); d && d->isVisible())
        return d;
    return nullptr;
  }
  bool OkEnabled(TdlgBaseTransaction* d)
  {
    // Tests read OK right after they change a field. The idle pass goes first because the button
    // could otherwise still show the state from before the change.
    TIdleService::Instance().Tick();
    return d->OkButton()->isEnabled();
  }
  void Ok(TdlgBaseTransaction* d)
  {
    // The answer has to be given before the click, because the confirmation is asked while the
    // click is being handled. Settle then lets the reply arrive, so that Sent, LastResultText and
    // the simulator's rows can be read on return.
    prompts.Answer(mrYes);
    d->OkButton()->click();
    session.Settle();
  }
};

// The framework's confirmation question around an action's prompt.
std::string Question(const QString& prompt)
{
  // Uses the translated template the terminal itself uses, so tests state the action's own words
  // and not the sentence around them. It returns std::string because gtest prints that readably
  // when a comparison fails.
  return Format(TranslateConst(QStringLiteral("ConfirmQuestion")), {prompt}).toStdString();
}

// Names and values are copied into the map before the call returns, so a caller may pass
// qPrintable of a temporary string. A column given twice keeps its last value.
QVariantMap Key(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
  QVariantMap m;
  for (const auto& [k, v] : pairs)
    m.insert(QLatin1String(k), QLatin1String(v));
  return m;
}

}  // namespace

// One user with the availability expected of each listed action, checked in a single session.
// Actions that are not listed are not checked.
struct TAccessCase
{
  const char* user;
  std::vector<std::pair<const char*, bool>> actions;  // module.action, available
};

// Gives the common fixture a parameter, so that each user becomes a test with its own sign-in and
// its own market.
struct AdminAccess : AdminModules, ::testing::WithParamInterface<TAccessCase>
{
};

// Guards the decisions of presence and access: each administrator gets the
// actions of the roles and access flags it has; dialogs not built yet, early
// settlement and trading close never show; the combined trading-suspension
// dialog only where the separate actions are absent.
TEST_P(AdminAccess, ActionsFollowRolesAndAccessFlags)
{
  const TAccessCase& c = GetParam();
  // Only CLEARADMIN is held back by the wait that follows. For another user its condition is true
  // at once, because flags that stay zero would otherwise use up the whole timeout.
  Start(QLatin1String(c.user));
  // The access flags come with the user's own row.
  TTestPackage::WaitFor([&] { return AccessManager().Flags() != 0 || QByteArray(c.user) != "CLEARADMIN"; }, 20000);
  for (const auto& [action, available] : c.actions) {
    SCOPED_TRACE(action);
    const QString name = QLatin1String(action);
    TmdlBaseActions* m = BroadcastManager().FindModule(name.section(QLatin1Char('.'), 0, 0));
    // A module or action that cannot be found ends the case here. Otherwise a misspelt name could
    // pass for an action that is rightly unavailable.
    ASSERT_NE(m, nullptr);
    TIdleService::Instance().Tick();
    TKelContextAction* a = m->FindAction(name.section(QLatin1Char('.'), 1));
    ASSERT_NE(a, nullptr);
    // This check does not stop the loop, so one run reports each action of the user whose
    // availability differs, with the action's name from the trace.
    EXPECT_EQ(a->IsAvailable(), available);
  }
}

// The users are chosen in contrast: AdminSetDefaulter is off for ADMIN and on for CLEARADMIN,
// while AdminBoardSusp is the other way round. SetUserPassword is on for ALPHA_ADMIN and off for
// ALPHA_MGR of the same firm. A change that grants an action too widely therefore fails on one
// side of a pair.
INSTANTIATE_TEST_SUITE_P(
    Users, AdminAccess,
    ::testing::Values(TAccessCase{"ADMIN",
                                  {{"mdlAdministration.AdminBankAccSusp", true},
                                   {"mdlAdministration.AdminBoardSusp", true},
                                   {"mdlAdministration.AdminSetDefaulter", false},  // no access flag 0x800100
                                   {"mdlAdministration.SetBankAccRmCheck", false},  // no access flag 0x100
                                   {"mdlAdministration.AdminSetEarlySettle", false},
                                   {"mdlAdministration.AdminFirmPerms", true},
                                   {"mdlAdministration.AdminIpAddrGroup", true},
                                   {"mdlAdministration.AdminCancelTrade", true},
                                   {"mdlAdministration.StopList", true},
                                   {"mdlFirmAdmin.UserTradeSuspend", true},
                                   {"mdlFirmAdmin.UserTradeSusp", false},
                                   {"mdlFirmAdmin.SetUserPassword", false}}},
                      TAccessCase{"CLEARADMIN",
                                  {{"mdlAdministration.AdminSetDefaulter", true},
                                   {"mdlAdministration.SetBankAccRmCheck", true},
                                   {"mdlAdministration.AdminResetTradingClose", false},
                                   {"mdlAdministration.AdminBankAccSusp", true},
                                   {"mdlAdministration.AdminBoardSusp", false}}},  // roles resource: TA, MK
                      TAccessCase{
                          "MAKLER",
                          {{"mdlAdministration.AdminSecSusp", true}, {"mdlAdministration.AdminBankAccSusp", false}}},
                      TAccessCase{"ALPHA_ADMIN", {{"mdlFirmAdmin.SetUserPassword", true}}},
                      TAccessCase{"ALPHA_MGR",
                                  {{"mdlFirmAdmin.SetUserPassword", false},  // the roles resource: FirmAdmin
                                   {"mdlFirmAdmin.UserTradeSuspend", true},
                                   {"mdlAdministration.AdminUserPwd", false},
                                   {"mdlAdministration.AdminSuspGroup", false}}}),
    [](const ::testing::TestParamInfo<TAccessCase>& i) { return std::string(i.param.user); });

namespace {

// A browse window of the action with its rows loaded, the main window shown so that it is the active one.
TfrBaseBrowse* OpenLoaded(AdminModules& t, const char* action)
{
  // Null means only that the window did not open. The wait for rows is a help and not a check:
  // after the timeout the window is returned with whatever it holds, so a caller that needs a
  // certain row still has to wait for it through Focus.
  TfrBaseBrowse* b = t.Open(action);
  if (!b)
    return nullptr;
  TTestPackage::WaitFor([&] { return b->View() && b->View()->Count() > 1; }, 20000);
  return b;
}

}  // namespace

// Guards the settlement-account switches on marked rows: none marked leaves
// the mode actions off and the single-limit switch acts on the focused row;
// marked rows get one question with the count and one transaction each, the
// marks left as they were.
TEST_F(AdminModules, SettlementAccountSwitchesActOnMarkedRowsOrTheFocusedOne)
{
  // This user is needed because both actions depend on access flags that ADMIN lacks, as the
  // access cases above state. The flags arrive after sign-in, hence the asserted wait before the
  // window is opened.
  Start(QStringLiteral("CLEARADMIN"));
  w->resize(1200, 760);
  w->show();
  ASSERT_TRUE(TTestPackage::WaitFor([] { return AccessManager().Flags() != 0; }, 20000));
  TfrBaseBrowse* b = OpenLoaded(*this, "BankAcc");
  ASSERT_NE(b, nullptr);
  // Focusing a row marks it, as a click does; the mark is then taken off, the focus kept.
  ASSERT_TRUE(Focus(b, QStringLiteral("BANKACCID"), QStringLiteral("MB0001BA1")));
  b->ClearMarks();
  // The two actions differ without marks: the mode action needs marked rows and goes off, while
  // the single-limit switch falls back to the focused row and stays on.
  EXPECT_FALSE(Action("mdlAdministration.AdminSetDefaulter")->isEnabled()) << "no row is marked";
  ASSERT_TRUE(Action("mdlAdministration.SetBankAccRmCheck")->isEnabled());

  // The record of sent transactions is emptied before each action under test, so the sizes and
  // indexes checked afterwards count from that action alone.
  session.ClearRecords();
  prompts.Answer(mrYes);
  prompts.Answer(mrYes);
  ASSERT_TRUE(Action("mdlAdministration.SetBankAccRmCheck")->ExecuteAction(b));
  session.Settle();
  ASSERT_EQ(session.Sent.size(), 1);
  EXPECT_EQ(session.Sent[0].Name, QStringLiteral("OPR_SET_BANKACC_RMCHECK"));
  EXPECT_EQ(session.Sent[0].Params.value(QStringLiteral("BANKACCID")).toString(), QStringLiteral("MB0001BA1"));
  // The switch names a settlement account but its effect is read from RISK_BANKACC. The mode
  // action further down changes the account's row in BANKACC.
  EXPECT_EQ(SimValue("RISK_BANKACC", Key({{"BANKACCID", "MB0001BA1"}}), "ALLOWUTSLBREACH"), QStringLiteral("Y"));

  QStringList accounts;
  // Marks every row of the view and keeps the account ids in the view's order. The checks below
  // compare the transaction at position i with the account at position i, so they also require
  // that order of sending.
  for (int i = 0; i < b->View()->Count(); ++i) {
    accounts << b->View()->Record(i).AsString(QStringLiteral("BANKACCID"));
    b->Mark(b->Table()->Handle(b->View()->Record(i).RowId()));
  }
  const int n = int(accounts.size());
  // With a single row the count in the question and the one transaction per row could not be told
  // from an action on the focused row.
  ASSERT_GE(n, 2);
  ASSERT_TRUE(Action("mdlAdministration.AdminSetDefaulter")->isEnabled());
  session.ClearRecords();
  // The recorded prompts are dropped as well, because Prompts()[0] below has to be the first
  // question of this action and not one the switch asked.
  prompts.Clear();
  prompts.Answer(mrYes);
  prompts.Answer(mrYes);
  ASSERT_TRUE(Action("mdlAdministration.AdminSetDefaulter")->ExecuteAction(b));
  session.Settle();
  ASSERT_GE(prompts.Prompts().size(), 2);
  // The count stands in the text, so three marked accounts must read "begin additional session for
  // 3 bank accounts" inside the usual question. Later prompts are only counted, not compared.
  EXPECT_EQ(prompts.Prompts()[0].Text.toStdString(),
            Question(QStringLiteral("begin additional session for %1 bank accounts").arg(n)));
  ASSERT_EQ(session.Sent.size(), n);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(accounts[i].toStdString());
    EXPECT_EQ(session.Sent[i].Name, QStringLiteral("OPR_SET_BANKACCMODE"));
    EXPECT_EQ(session.Sent[i].Params.value(QStringLiteral("BANKACCID")).toString(), accounts[i]);
    // Read back account by account from the simulator, so a transaction that was sent but not
    // applied fails with that account's id in the trace.
    EXPECT_EQ(SimValue("BANKACC", Key({{"BANKACCID", qPrintable(accounts[i])}}), "BANKACCMODE"), QStringLiteral("1"));
  }
  // The action must not consume the marks: the user can go on with another action on the same
  // rows.
  EXPECT_EQ(b->MarkedRows().size(), n);
}

// Guards the users' trading suspension: two checked users and the focus on a
// third suspend all three, asked about once, the withdraw box's answer in
// each, and the focused user joins the marks; without marks the focused user
// alone is unsuspended and sent no WITHDRAW.
TEST_F(AdminModules, TradingSuspensionActsOnCheckedUsersAndTheFocusedOne)
{
  // A manager is enough here: the access cases expect UserTradeSuspend to be available to
  // ALPHA_MGR although SetUserPassword is not.
  Start(QStringLiteral("ALPHA_MGR"));
  w->resize(1200, 760);
  w->show();
  TfrBaseBrowse* b = OpenLoaded(*this, "Users");
  ASSERT_NE(b, nullptr);
  // The focus first (focusing marks the row, as a click does), then the marks, as Ctrl+click sets them.
  ASSERT_TRUE(Focus(b, QStringLiteral("USERID"), QStringLiteral("ALPHA_RISK")));
  // Focusing ALPHA_RISK has also marked it. With that mark removed the row is in focus only, which
  // is the state whose joining of the marks is tested.
  b->ClearMarks();
  b->Mark(Row(b, QStringLiteral("USERID"), QStringLiteral("ALPHA_TR1")));
  b->Mark(Row(b, QStringLiteral("USERID"), QStringLiteral("ALPHA_TR2")));
  ASSERT_EQ(b->MarkedRows().size(), 2);
  session.ClearRecords();
  // The second argument is the state of the prompt's check box, here "Withdraw orders". Ticked, it
  // has to arrive as WITHDRAW "Y" in each of the transactions, although the question is asked
  // once.
  prompts.Answer(mrYes, true);
  ASSERT_TRUE(Action("mdlFirmAdmin.UserTradeSuspend")->ExecuteAction(b));
  session.Settle();
  ASSERT_FALSE(prompts.Prompts().isEmpty());
  // Two marked users and the focused one make three. A count of two here would mean that the
  // focused user was left out.
  EXPECT_EQ(prompts.Prompts()[0].Text.toStdString(), Question(QStringLiteral("suspend 3 users trading")));
  EXPECT_EQ(prompts.Prompts()[0].VerificationText, QStringLiteral("Withdraw orders"));
  ASSERT_EQ(session.Sent.size(), 3);
  QStringList users;
  for (const auto& sent : session.Sent) {
    EXPECT_EQ(sent.Name, QStringLiteral("USER_TRADE_SUSP"));
    EXPECT_EQ(sent.Params.value(QStringLiteral("WITHDRAW")).toString(), QStringLiteral("Y"));
    users << sent.Params.value(QStringLiteral("USERID")).toString();
  }
  // Sorted so that the comparison does not depend on the order in which the users were sent.
  users.sort();
  EXPECT_EQ(users, (QStringList{"ALPHA_RISK", "ALPHA_TR1", "ALPHA_TR2"}));
  // Two rows were marked before the action, so a third mark shows that the focused user was added
  // to them.
  EXPECT_EQ(b->MarkedRows().size(), 3);
  for (const char* user : {"ALPHA_TR1", "ALPHA_TR2", "ALPHA_RISK"})
    EXPECT_EQ(SimValue("USERS", Key({{"USERID", user}}), "TRADESTATUS"), QStringLiteral("S")) << user;

  // Focus goes to one of the users just suspended, and its mark is taken off again, so the next
  // action has no marks and only the focus to go by.
  ASSERT_TRUE(Focus(b, QStringLiteral("USERID"), QStringLiteral("ALPHA_TR2")));
  b->ClearMarks();
  session.ClearRecords();
  prompts.Clear();
  prompts.Answer(mrYes);
  ASSERT_TRUE(Action("mdlFirmAdmin.UserTradeUnsuspend")->ExecuteAction(b));
  session.Settle();
  ASSERT_FALSE(prompts.Prompts().isEmpty());
  // The text changes with the number, "1 user" against "3 users" above, so the singular is checked
  // as well.
  EXPECT_EQ(prompts.Prompts()[0].Text.toStdString(), Question(QStringLiteral("unsuspend 1 user trading")));
  EXPECT_TRUE(prompts.Prompts()[0].VerificationText.isEmpty());
  ASSERT_EQ(session.Sent.size(), 1);
  EXPECT_EQ(session.Sent[0].Name, QStringLiteral("USER_TRADE_UNSUSP"));
  // The parameter must be absent and not merely "N": unsuspending asks nothing about orders, as
  // the empty check box text above shows.
  EXPECT_FALSE(session.Sent[0].Params.contains(QStringLiteral("WITHDRAW")));
  EXPECT_EQ(SimValue("USERS", Key({{"USERID", "ALPHA_TR2"}}), "TRADESTATUS"), QStringLiteral("A"));
}

// Guards the firm's individual risk-parameters window beside the firm
// positions windows: both wait for a firm, off on the securities view and on on a
// firm row; the price-range browsers carry their hidden fields.
TEST_F(AdminModules, FirmRiskParametersFollowTheChosenFirm)
{
  Start(QStringLiteral("ADMIN"));
  w->resize(1200, 760);
  w->show();
  // Brings the action up to date against the window that is active now before reading it. The
  // lambda returns a value, so it cannot use ASSERT; a missing action is recorded as a failure and
  // reads as disabled.
  auto enabled = [&](const char* name) {
    TKelContextAction* a = Action(name);
    EXPECT_NE(a, nullptr) << name;
    if (!a)
      return false;
    a->Update();
    return a->isEnabled();
  };
  // Opening the securities view makes it the active one, and its rows name no firm, so both
  // actions must be off. The firms view opened next supplies the firm.
  ASSERT_NE(OpenLoaded(*this, "Secs"), nullptr);
  EXPECT_FALSE(enabled("FirmPosByLimits"));
  EXPECT_FALSE(enabled("mdlRiskParams.FirmRmPriceRangeFirm"));
  TfrBaseBrowse* firms = OpenLoaded(*this, "Firms");
  ASSERT_NE(firms, nullptr);
  ASSERT_TRUE(Focus(firms, QStringLiteral("FIRMID"), QStringLiteral("MB0001")));
  EXPECT_TRUE(enabled("FirmPosByLimits"));
  EXPECT_TRUE(enabled("mdlRiskParams.FirmRmPriceRangeFirm"));

  for (const char* name : {"mdlRiskParams.RmPriceRangeFirm", "mdlRiskParams.FirmRmPriceRangeFirm"}) {
    SCOPED_TRACE(name);
    // The cast to a browse action is needed for GetCode, which is compared below with the source
    // of the window that opened.
    auto* a = qobject_cast<TKelBrowseAction*>(Action(name));
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->ExecuteAction(firms));
    session.Settle();
    TfrBaseBrowse* b = TTestPackage::ActiveBrowse(w);
    ASSERT_NE(b, nullptr);
    // Without this check the firms window, still open behind, could be taken for the one the
    // action opened, and the column checks would run on the wrong grid.
    ASSERT_EQ(b->Source(), a->GetCode());
    TKelGridModel* m = b->Model();
    // The three fields have to be in the grid and hidden. Names are compared without regard to
    // case, and the index is looked up among the grid's own columns because Visible is a property
    // of those.
    for (const char* hidden : {"WA", "DsL", "DsH"}) {
      int found = -1;
      for (int i = 0; i < m->GridColumnCount(); ++i)
        if (m->GridColumn(i).FieldName.compare(QLatin1String(hidden), Qt::CaseInsensitive) == 0)
          found = i;
      // Fatal on purpose: with found still at -1 the next line would ask the grid for a column
      // that does not exist.
      ASSERT_GE(found, 0) << hidden;
      EXPECT_FALSE(m->GridColumn(found).Visible) << hidden;
    }
    EXPECT_GE(m->ColumnOfField(QStringLiteral("K_EXCH")), 0);
  }
}

namespace {

// A second market beside the demo's currency market, with a firm permission row of its own.
void AddSecondMarket(tradesim::Market& m)
{
  // The market needs its own MARKETS row, and the firm permission gives the Permissions view a row
  // that names a market other than the session's. Its status starts as "A", so a suspension that
  // reaches it shows as a change to "S".
  AddMarketRow(m, "MARKETS", {{"MARKETID", "SPOT"}, {"MARKETNAME", "Spot market"}, {"LATNAME", "Spot market"}});
  AddMarketRow(m, "FIRM_PERMS",
               {{"FIRMID", "MB0003"},
                {"MARKETID", "SPOT"},
                {"INSTRID", "SPOT"},
                {"BOARDID", "SPBD"},
                {"SECCODE", "USD000UTSTOM"},
                {"SECUNIQ", "N"},
                {"PERMSCODE", "15"},
                {"STATUS", "A"}});
}

// A fixture of its own keeps the second market out of the other tests, which expect the demo's
// market alone.
struct AdminTwoMarkets : AdminModules
{
  AdminTwoMarkets() : AdminModules(AddSecondMarket) {}
};

}  // namespace

// Guards the administration actions' default market on a connection with two
// markets: a row that names no market sends the session's market, one that
// names the other market keeps it, and the firm administrator's batch
// suspension goes with the session's market too.
TEST_F(AdminTwoMarkets, ActionsSendTheirDefaultMarketWhenTheRowNamesNone)
{
  Start(QStringLiteral("ADMIN"));
  w->resize(1200, 760);
  w->show();
  // The session's market comes with the session.
  QString own;
  ASSERT_TRUE(TTestPackage::WaitFor([&] {
    own = w->SessionValue(QStringLiteral("MARKETID")).toString();
    return !own.isEmpty();
  }));
  // The other market is worked out from the session's, so the test holds whichever of the two the
  // session starts on: a session on "CURR" gives "SPOT", and one on "SPOT" gives "CURR".
  const QString other = own == QLatin1String("SPOT") ? QStringLiteral("CURR") : QStringLiteral("SPOT");
  // OtherMarket says two things about a case: the other market's id is appended to Values to find
  // the row, and that same id is expected in the transaction. Where it is false the row names no
  // market and the session's is expected.
  struct TCase
  {
    const char* View;
    const char* Columns;
    const char* Values;
    const char* Action;
    const char* Sent;
    bool OtherMarket;
  };
  const TCase cases[] = {
      {"Users", "USERID", "ALPHA_TR2", "mdlAdministration.AdminUserSusp", "OPR_USER_SUSP", false},
      {"Permissions", "FIRMID,MARKETID", "MB0003,", "mdlAdministration.AdminFirmSusp", "OPR_FIRM_SUSP", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Action);
    TfrBaseBrowse* b = OpenLoaded(*this, c.View);
    ASSERT_NE(b, nullptr);
    // Values ends in a comma where a market follows. "MB0003," with "SPOT" appended gives
    // "MB0003,SPOT", which Focus matches against FIRMID and MARKETID.
    const QString values = QLatin1String(c.Values) + (c.OtherMarket ? other : QString());
    // Repeated until it succeeds, because OpenLoaded returns as soon as two rows are there and the
    // wanted row may come later.
    ASSERT_TRUE(TTestPackage::WaitFor([&] { return Focus(b, QLatin1String(c.Columns), values); }, 20000));
    TKelContextAction* a = Action(c.Action);
    ASSERT_NE(a, nullptr);
    a->Update();
    ASSERT_TRUE(a->IsAvailable() && a->isEnabled());
    ASSERT_TRUE(a->ExecuteAction(b));
    session.Settle();
    // Users and firms are suspended through the same dialog class, so the loop body serves both
    // cases.
    auto* d = OpenDialog<TdlgFirmUserSusp>();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(OkEnabled(d));
    session.ClearRecords();
    Ok(d);
    ASSERT_EQ(session.Sent.size(), 1);
    EXPECT_EQ(session.Sent[0].Name, QLatin1String(c.Sent));
    // The point of the loop: a market named by the row wins over the session's, and the session's
    // fills in where the row has none.
    EXPECT_EQ(session.Sent[0].Params.value(QStringLiteral("MARKETID")).toString(), c.OtherMarket ? other : own);
    // Removed before the next case, so that OpenDialog cannot return this one again.
    delete d;
  }
  // The suspension must have landed in the row of the expected market, so MARKETID is part of both
  // keys.
  EXPECT_EQ(SimValue("USER_PERMS", Key({{"USERID", "ALPHA_TR2"}, {"MARKETID", qPrintable(own)}}), "STATUS"),
            QStringLiteral("S"));
  EXPECT_EQ(SimValue("FIRM_PERMS", Key({{"FIRMID", "MB0003"}, {"MARKETID", qPrintable(other)}}), "STATUS"),
            QStringLiteral("S"));

  TfrBaseBrowse* users = OpenLoaded(*this, "Users");
  ASSERT_NE(users, nullptr);
  // The batch action is tried with no marks, so it works on the focused user alone and sends one
  // transaction. That user was not touched by the loop above.
  ASSERT_TRUE(Focus(users, QStringLiteral("USERID"), QStringLiteral("ALPHA_TR1")));
  users->ClearMarks();
  session.ClearRecords();
  // The check box is left unticked this time; only the market is examined in what is sent.
  prompts.Answer(mrYes, false);
  ASSERT_TRUE(Action("mdlFirmAdmin.UserTradeSuspend")->ExecuteAction(users));
  session.Settle();
  ASSERT_EQ(session.Sent.size(), 1);
  EXPECT_EQ(session.Sent[0].Params.value(QStringLiteral("MARKETID")).toString(), own);
}

namespace {

// Describes one dialog from opening to result: who signs in, the row to focus, the action, the
// dialog expected, how to fill it, the transaction, and the simulator cell that proves it.
// AdminDialogs and RiskDialogs share it, and Run goes through its members roughly in this order.
struct TDialogCase
{
  // Names the test and the screenshot file, so it must be unique within its suite and made of
  // letters and digits.
  const char* name;
  const char* user;
  const char* view;
  // May hold several columns separated by commas, with as many values in focusValue, as Focus
  // takes them.
  const char* focusColumn;
  const char* focusValue;
  const char* action;
  // Compared with the dialog's class name as text. That tells apart dialogs that share a C++ base,
  // such as the two settlement account limit dialogs.
  const char* dialog;
  // Left empty when the dialog can be sent just as the row filled it. Otherwise it may check what
  // the dialog shows before changing it.
  std::function<void(TdlgBaseTransaction*)> fill;
  const char* sent;
  const char* table;
  // Identifies the changed row both in the simulator's table and in the terminal's copy, so its
  // columns have to exist in each.
  std::vector<std::pair<const char*, const char*>> key;
  const char* column;
  // Compared as text with what SimValue gives, so numbers are written whole: "2000000" where the
  // dialog shows two decimals.
  const char* value;
};

// Keeps the adjusting function open for derived fixtures, so RiskDialogs can add rows of its own
// and still use Run.
struct AdminDialogs : AdminModules, ::testing::WithParamInterface<TDialogCase>
{
  explicit AdminDialogs(const std::function<void(tradesim::Market&)>& adjust = {}) : AdminModules(adjust) {}
  void Run();
};

// Wraps a function on a concrete dialog so that it fits TDialogCase::fill. A dialog of another
// class is recorded as a failure, but the ASSERT leaves only the wrapper: Run itself goes on after
// it.
template <class T> std::function<void(TdlgBaseTransaction*)> As(std::function<void(T*)> f)
{
  return [f](TdlgBaseTransaction* d) {
    auto* t = qobject_cast<T*>(d);
    ASSERT_NE(t, nullptr);
    f(t);
  };
}

}  // namespace

// Guards each administration dialog end to end: opened by its action on the
// focused row, filled from it, sent as its tab says, the trading system's row
// changed and streamed back to the terminal's table.
TEST_P(AdminDialogs, OpenedByItsActionSentAndTheRowChanged) { Run(); }

// Plays one case through: sign in, open the view, focus the row, run the action, fill the dialog
// and press OK. It then follows the result outward, from the dialog's text and the transaction
// sent, through the wording of the confirmation, to the simulator's row and at last the terminal's
// copy of it. The suites of two fixtures use it, so a change here affects the risk-parameter cases
// too.
void AdminDialogs::Run()
{
  const TDialogCase& c = GetParam();
  Start(QLatin1String(c.user));
  w->resize(1200, 760);
  w->show();
  // The terminal follows the changed table, as a window showing it would.
  session.Manager().LoadTable(QLatin1String(c.table), {}, true);
  TfrBaseBrowse* b = OpenLoaded(*this, c.view);
  ASSERT_NE(b, nullptr);
  // The row may come with a later part of the load.
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return Focus(b, QLatin1String(c.focusColumn), QLatin1String(c.focusValue)); },
                                    20000));
  TKelContextAction* a = Action(c.action);
  ASSERT_NE(a, nullptr);
  // Some actions wait for the access flags of the user's own row.
  TTestPackage::WaitFor([&] { return Action(c.action)->IsAvailable() && a->isEnabled(); }, 20000);
  // The wait above does not report its outcome, so a timeout is caught here, before an action that
  // is off is executed.
  ASSERT_TRUE(a->IsAvailable() && a->isEnabled());
  ASSERT_TRUE(a->ExecuteAction(b));
  session.Settle();
  TdlgBaseTransaction* d = nullptr;
  // Looks for the visible dialog by its exact class name, since the case has the class only as
  // text. If several match, the last in the list is used.
  for (TdlgBaseTransaction* o : TdlgBaseTransaction::OpenDialogs())
    if (o->isVisible() && ClassNameOf(o) == QLatin1String(c.dialog))
      d = o;
  ASSERT_NE(d, nullptr);
  // A case without a fill function waits until the dialog has completed itself from its row. With
  // one the wait ends on the first try, because OK may well stay off until the function has
  // supplied what is lacking.
  TTestPackage::WaitFor([&] { return OkEnabled(d) || c.fill; }, 10000);
  if (c.fill)
    c.fill(d);
  SaveScreenshot(d, QStringLiteral("admin-%1").arg(QLatin1String(c.name)));
  ASSERT_TRUE(OkEnabled(d));
  session.ClearRecords();
  // Opening the dialog may already have asked something. The number of prompts so far marks where
  // the questions asked by OK begin.
  const int promptsBefore = int(prompts.Prompts().size());
  Ok(d);
  // An empty result text means that the trading system refused nothing; printing it here gives the
  // refusal's words when a case fails.
  EXPECT_EQ(d->LastResultText().toStdString(), "");
  ASSERT_EQ(session.Sent.size(), 1);
  EXPECT_EQ(session.Sent[0].Name.toStdString(), c.sent);
  // OK asked the opening action's question (a set-or-clear one: the half the choice sends), not the transaction's name.
  const TPromptRecord* asked = nullptr;
  // Takes the first confirmation since OK was pressed and skips prompts of other types, so a
  // notice before it does not get in the way.
  for (int i = promptsBefore; i < prompts.Prompts().size(); ++i)
    if (prompts.Prompts()[i].DlgType == mtConfirmation && !asked)
      asked = &prompts.Prompts()[i];
  ASSERT_NE(asked, nullptr);
  // A confirmation built from the bare transaction name would show that the action's own question
  // did not reach the dialog.
  EXPECT_NE(asked->Text.toStdString(), Question(QLatin1String(c.sent)));
  // Its lines read captions and value texts, never a field name or a bare code.
  static const QRegularExpression fieldName(QStringLiteral("^[A-Z][A-Z0-9_.]+:")), code(QStringLiteral(": [A-Z]$"));
  // The first pattern catches an untranslated name such as "FIRMID:", but not "Clearing Type:",
  // whose second letter is small. The second catches a line ending in one bare capital, ": N", and
  // lets ": No" pass.
  for (const QString& line : asked->Detail.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    EXPECT_FALSE(fieldName.match(line).hasMatch()) << line.toStdString();
    EXPECT_FALSE(code.match(line).hasMatch()) << line.toStdString();
  }
  // An action's confirmation may hold two halves separated by a bar, one for setting and one for
  // clearing. Each is expanded with the parameters the dialog was opened with, and the question
  // asked has to equal one of them. Actions without a confirmation of their own skip this.
  if (const auto* x = qobject_cast<const TKelExecuteAction*>(a); x && !x->Confirmation().isEmpty()) {
    QStringList own;
    for (const QString& half : x->Confirmation().split(QLatin1Char('|')))
      own << QString::fromStdString(Question(ExpandConfirmation(half, d->InitialParams())));
    EXPECT_TRUE(own.contains(asked->Text)) << asked->Text.toStdString();
  }
  QVariantMap key;
  for (const auto& [k, v] : c.key)
    key.insert(QLatin1String(k), QLatin1String(v));
  // The simulator is asked first: if its row did not change, waiting for the terminal's copy would
  // only hide the cause behind a timeout.
  EXPECT_EQ(SimValue(c.table, key, c.column).toStdString(), c.value);
  // The terminal's own row follows.
  TKelTable* local = w->GetMainStore()->FindTable(QLatin1String(c.table));
  // The local check is made only where the terminal's table has the column; what the simulator
  // stored has been checked by now in either case.
  if (local && local->ColumnIndex(QLatin1String(c.column)) >= 0) {
    bool seen = false;
    TTestPackage::WaitFor(
        [&] {
          // Goes over all rows on each try, as the loop is not left early. Once a row has matched,
          // seen stays true, so the wait ends even if a later update changes the row again.
          local->ForEachRow([&](const TKelRecord& r) {
            bool all = true;
            for (auto it = key.begin(); it != key.end(); ++it)
              all = all && r.AsString(it.key()) == it.value().toString();
            seen = seen || (all && r.AsString(QLatin1String(c.column)) == QLatin1String(c.value));
          });
          return seen;
        },
        10000);
    // Reaching this point with seen still false means that the trading system changed its row but
    // the update did not arrive within the wait.
    EXPECT_TRUE(seen) << "the terminal's " << c.table << " row";
  }
}

// Cases with empty braces send the dialog as the row filled it; the others state first what the
// row must have put into the dialog and then change it. Where two cases use the same dialog class,
// they differ in user, transaction or both.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, AdminDialogs,
    ::testing::Values(TDialogCase{"BankAccSusp",
                                  "CLEARADMIN",
                                  "BankAcc",
                                  "BANKACCID",
                                  "MB0002BA1",
                                  "mdlAdministration.AdminBankAccSusp",
                                  "TdlgBankAccSusp",
                                  {},
                                  "OPR_BANKACC_SUSP",
                                  "RISK_BANKACC",
                                  {{"BANKACCID", "MB0002BA1"}},
                                  "STATUS",
                                  "S"},
                      TDialogCase{"BoardSusp",
                                  "ADMIN",
                                  "Boards",
                                  "BOARDID",
                                  "CNGD",
                                  "mdlAdministration.AdminBoardSusp",
                                  "TdlgBoardSusp",
                                  {},
                                  "OPR_BOARD_SUSP",
                                  "BOARDS",
                                  {{"BOARDID", "CNGD"}},
                                  "STATUS",
                                  "S"},
                      TDialogCase{"SecSusp",
                                  "MAKLER",
                                  "Secs",
                                  "SECBOARD,SECCODE",
                                  "CETS,USD000UTSTOM",
                                  "mdlAdministration.AdminSecSusp",
                                  "TdlgSecSusp",
                                  {},
                                  "OPR_SEC_SUSP",
                                  "SECURITIES",
                                  {{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}},
                                  "STATUS",
                                  "S"},
                      TDialogCase{"SecBlock",
                                  "ADMIN",
                                  "Secs",
                                  "SECCODE",
                                  "USD000UTSTOM",
                                  "mdlAdministration.AdminSecBlock",
                                  "TdlgSecBlock",
                                  As<TdlgSecBlock>([](TdlgSecBlock* d) { d->BlockTrading->setChecked(true); }),
                                  "OPR_SEC_STATUS",
                                  "SECURITIES",
                                  {{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}},
                                  "STATUS",
                                  "N"},
                      TDialogCase{"TrdAccSusp",
                                  "ADMIN",
                                  "TrdAcc",
                                  "TRDACCID",
                                  "MB0002TA1",
                                  "mdlAdministration.AdminTrdAccSusp",
                                  "TdlgTrdAccSusp",
                                  {},
                                  "OPR_TRDACC_SUSP",
                                  "TRDACC",
                                  {{"TRDACCID", "MB0002TA1"}},
                                  "STATUS",
                                  "S"},
                      TDialogCase{"FirmSusp",
                                  "ADMIN",
                                  "Firms",
                                  "FIRMID",
                                  "MB0003",
                                  "mdlAdministration.AdminFirmSusp",
                                  "TdlgFirmUserSusp",
                                  {},
                                  "OPR_FIRM_SUSP",
                                  "FIRM_PERMS",
                                  {{"FIRMID", "MB0003"}},
                                  "STATUS",
                                  "S"},
                      TDialogCase{"UserSusp",
                                  "ADMIN",
                                  "Users",
                                  "USERID",
                                  "ALPHA_TR2",
                                  "mdlAdministration.AdminUserSusp",
                                  "TdlgFirmUserSusp",
                                  {},
                                  "OPR_USER_SUSP",
                                  "USER_PERMS",
                                  {{"USERID", "ALPHA_TR2"}},
                                  "STATUS",
                                  "S"},
                      TDialogCase{"UserPwd",
                                  "ADMIN",
                                  "Users",
                                  "USERID",
                                  "ALPHA_TR2",
                                  "mdlAdministration.AdminUserPwd",
                                  "TdlgUserPwd",
                                  As<TdlgUserPwd>([](TdlgUserPwd* d) {
                                    // Both boxes need the same text before OK comes on. The case
                                    // then looks up USERID by USERID, so what it establishes is
                                    // that the transaction was sent and accepted, not what
                                    // password is stored.
                                    d->edPassword->setText(QStringLiteral("n3w-secret"));
                                    d->edConfirm->setText(QStringLiteral("n3w-secret"));
                                  }),
                                  "OPR_USER_PASSWORD",
                                  "USERS",
                                  {{"USERID", "ALPHA_TR2"}},
                                  "USERID",
                                  "ALPHA_TR2"},
                      TDialogCase{"SetUserPassword",
                                  "ALPHA_ADMIN",
                                  "Users",
                                  "USERID",
                                  "ALPHA_TR2",
                                  "mdlFirmAdmin.SetUserPassword",
                                  "TdlgSetUserPassword",
                                  As<TdlgUserPwd>([](TdlgUserPwd* d) {
                                    // Here the firm's own administrator signs in. The dialog has a
                                    // class name of its own but is still filled through
                                    // TdlgUserPwd, and the transaction is SET_USER_PASSWORD in
                                    // place of the operator's OPR_USER_PASSWORD.
                                    d->edPassword->setText(QStringLiteral("n3w-secret"));
                                    d->edConfirm->setText(QStringLiteral("n3w-secret"));
                                  }),
                                  "SET_USER_PASSWORD",
                                  "USERS",
                                  {{"USERID", "ALPHA_TR2"}},
                                  "USERID",
                                  "ALPHA_TR2"},
                      // Firm MB0001's row on CETS/EUR_RUB__TOM holds 5 (View prices, Trade); Operate added sends 21.
                      TDialogCase{"FirmPerms",
                                  "ADMIN",
                                  "Permissions",
                                  "FIRMID,SECCODE",
                                  "MB0001,EUR_RUB__TOM",
                                  "mdlAdministration.AdminFirmPerms",
                                  "TdlgFirmUserPerms",
                                  As<TdlgFirmUserPerms>([](TdlgFirmUserPerms* d) {
                                    // The list offers 17 permissions, and the dialog treats the
                                    // code as a number, so the position of a box is the number of
                                    // its bit.
                                    EXPECT_EQ(d->PermsLength(), 17);
                                    EXPECT_TRUE(d->PermsAsInt());
                                    QStringList checked;
                                    // Collects the positions of the ticked boxes. The row's code 5
                                    // is 1 + 4, that is bits 0 and 2, which has to come out as
                                    // "0,2".
                                    for (int i = 0; i < d->clbPerms->count(); ++i)
                                      if (d->clbPerms->item(i)->checkState() == Qt::Checked)
                                        checked << QString::number(i);
                                    EXPECT_EQ(checked.join(','), QStringLiteral("0,2"));
                                    // Position 4 stands for 16, and 5 + 16 gives the 21 the case
                                    // expects. The two boxes ticked before have to stay, or the
                                    // sum would be different.
                                    d->clbPerms->item(4)->setCheckState(Qt::Checked);
                                  }),
                                  "OPR_FIRM_PERMS",
                                  "FIRM_PERMS",
                                  {{"FIRMID", "MB0001"}, {"SECCODE", "EUR_RUB__TOM"}},
                                  "PERMSCODE",
                                  "21"},
                      TDialogCase{"EnableSetLimit",
                                  "ADMIN",
                                  "Users",
                                  "USERID",
                                  "ALPHA_TR2",
                                  "mdlAdministration.EnableSetLimit",
                                  "TdlgTransEnableSetLimit",
                                  As<TdlgTransEnableSetLimit>([](TdlgTransEnableSetLimit* d) {
                                    // The first tab is the one that forbids: the case expects
                                    // ENABLESETLIMIT to read "N" afterwards.
                                    d->SetTabIndex(0);
                                    // The tab decides YESNO: not a value the confirmation shows.
                                    TKelParams p;
                                    // Gathers what the dialog would send into a set of its own,
                                    // without sending, so that the properties of a single
                                    // parameter can be looked at.
                                    d->GatherParams(p);
                                    ASSERT_TRUE(p.Exists(QStringLiteral("YESNO")));
                                    EXPECT_FALSE(p.Find(QStringLiteral("YESNO"))->UserValue());
                                  }),
                                  "OPR_ENABLE_SET_LIMIT",
                                  "USERS",
                                  {{"USERID", "ALPHA_TR2"}},
                                  "ENABLESETLIMIT",
                                  "N"},
                      TDialogCase{"TrdAccCheckHoldings",
                                  "ALPHA_CLEAR",
                                  "TrdAcc",
                                  "TRDACCID",
                                  "MB0001TA1",
                                  "mdlAdministration.SetTrdAccCheckHoldings",
                                  "TdlgTransTrdAccCheckHoldings",
                                  // The row's account shown; another one of the firm picked in the dialog.
                                  As<TdlgTransTrdAccCheckHoldings>([](TdlgTransTrdAccCheckHoldings* d) {
                                    // Unticked to begin with, because the row's flag is off.
                                    // Ticking it below is therefore a real change.
                                    EXPECT_FALSE(d->CheckHoldings->isChecked()) << "the row's flag";
                                    ASSERT_NE(d->frmTrdAcc, nullptr);
                                    EXPECT_TRUE(d->frmTrdAcc->FirmShown());
                                    // Checked before another account is picked, so that the dialog
                                    // is known to have started on the focused row.
                                    EXPECT_EQ(d->frmTrdAcc->TrdAccID(), QStringLiteral("MB0001TA1"));
                                    // The key of this case is MB0001TA2 while the action was run
                                    // on MB0001TA1. Were the row's account sent in place of the
                                    // picked one, the simulator's cell would not change.
                                    ASSERT_TRUE(d->frmTrdAcc->lcTrdAcc()->SetKeyValue(QStringLiteral("MB0001TA2")));
                                    d->CheckHoldings->setChecked(true);
                                  }),
                                  "SET_TRDACC_CHECK_HOLDINGS",
                                  "TRDACC",
                                  {{"TRDACCID", "MB0001TA2"}},
                                  "CHECK_HOLDINGS",
                                  "Y"},
                      // The row's external limit shown, the new one sent; the internal one stays read-only.
                      TDialogCase{"BankaccFCLimit1",
                                  "ADMIN",
                                  "BankaccFCLimits",
                                  "BANKACCID,ASSET",
                                  "MB0002BA1,CNY",
                                  "mdlAdministration.SetBankaccFCLimit1",
                                  "TdlgTransSetBankaccFCLimit1",
                                  As<TdlgTransSetBankaccFCLimit>([](TdlgTransSetBankaccFCLimit* d) {
                                    // The value comes from the focused row and is shown with two
                                    // decimals, although SimValue gives such numbers without them.
                                    EXPECT_EQ(d->Limit->edExtLimit()->text().toStdString(), "1000000.00");
                                    EXPECT_TRUE(d->Limit->Check()->isChecked());
                                    // This transaction sets the external limit only, so the
                                    // internal one is for information and must not accept input.
                                    EXPECT_TRUE(d->Limit->edLimit()->isReadOnly());
                                    d->Limit->edExtLimit()->setText(QStringLiteral("2000000"));
                                  }),
                                  "SET_BANKACC_FCLIMIT1",
                                  "BANKACC_FULLCOVERED_LIMITS",
                                  {{"BANKACCID", "MB0002BA1"}, {"ASSET", "CNY"}},
                                  "LIMIT1",
                                  "2000000"},
                      TDialogCase{"BankaccFCLimit2",
                                  "ALPHA_MGR",
                                  "BankaccFCLimits",
                                  "BANKACCID,ASSET",
                                  "MB0001BA2,USD",
                                  "mdlAdministration.SetBankaccFCLimit2",
                                  "TdlgTransSetBankaccFCLimit2",
                                  As<TdlgTransSetBankaccFCLimit>([](TdlgTransSetBankaccFCLimit* d) {
                                    // The mirror image of the case before: the firm's manager
                                    // edits the internal limit and the external one is read-only.
                                    // The value ends in LIMIT2.
                                    EXPECT_EQ(d->Limit->edLimit()->text().toStdString(), "250000.00");
                                    EXPECT_TRUE(d->Limit->edExtLimit()->isReadOnly());
                                    d->Limit->edLimit()->setText(QStringLiteral("300000"));
                                  }),
                                  "SET_BANKACC_FCLIMIT2",
                                  "BANKACC_FULLCOVERED_LIMITS",
                                  {{"BANKACCID", "MB0001BA2"}, {"ASSET", "USD"}},
                                  "LIMIT2",
                                  "300000"},
                      // Buy and withdrawal orders: the bits of "B" and "W".
                      TDialogCase{"TrdAccOrderType",
                                  "ADMIN",
                                  "TrdAcc",
                                  "TRDACCID",
                                  "MB0002TA1",
                                  "mdlAdministration.AdminTrdAccOrderType",
                                  "TdlgTrdAccOrderType",
                                  As<TdlgTrdAccOrderType>([](TdlgTrdAccOrderType* d) {
                                    // Three boxes, one for each bit of the mask, in the order 1,
                                    // 2, 4. The next check counts on there being at least two.
                                    ASSERT_EQ(d->Types.size(), 3);
                                    // The row's mask 7: every type taken; sells stopped.
                                    EXPECT_TRUE(d->Types[1]->isChecked());
                                    // Boxes 0 and 2 on and box 1 off gives 1 + 4 = 5, the value
                                    // expected in TRDACCORDERTYPE. Setting all three makes the
                                    // result independent of how they stood.
                                    d->Types[0]->setChecked(true);
                                    d->Types[1]->setChecked(false);
                                    d->Types[2]->setChecked(true);
                                  }),
                                  "OPR_TRDACC_ORDERTYPE",
                                  "TRDACC",
                                  {{"TRDACCID", "MB0002TA1"}},
                                  "TRDACCORDERTYPE",
                                  "5"},
                      // The firm's own range listed (not its users'), a new one added.
                      TDialogCase{"FirmIpAddr",
                                  "ADMIN",
                                  "Firms",
                                  "FIRMID",
                                  "MB0001",
                                  "mdlAdministration.AdminFirmIpAddr",
                                  "TdlgIpAddr",
                                  As<TdlgIpAddr>([](TdlgIpAddr* d) {
                                    // Sorted before the comparison, so the order in which the rows
                                    // arrived does not matter.
                                    QStringList ranges = d->Ranges();
                                    ranges.sort();
                                    EXPECT_EQ(ranges.join(',').toStdString(),
                                              "10.1.0.0-10.1.255.255,127.0.0.1-127.255.255.255");
                                    // A new range beside the two listed. Its start is part of the
                                    // case's key and its end is the value compared, so both fields
                                    // have to reach the trading system.
                                    d->edFrom->setText(QStringLiteral("10.2.0.0"));
                                    d->edTo->setText(QStringLiteral("10.2.0.255"));
                                  }),
                                  "OPR_ADD_IPADDR",
                                  "IPADDR",
                                  {{"FIRMID", "MB0001"}, {"IPADDRFROM", "10.2.0.0"}},
                                  "IPADDRTO",
                                  "10.2.0.255"}),
    [](const ::testing::TestParamInfo<TDialogCase>& i) { return std::string(i.param.name); });

// Guards bad input: OK stays off, and what was typed stays, while the two
// passwords differ or are empty, while the id frame has no user (a null id
// is none), and while the block dialog has no security; a refusal shows in
// the dialog.
TEST_F(AdminModules, BadInputKeepsOkOffAndARefusalShows)
{
  // The dialogs of this test are opened by class name and not by an action, so what they know
  // comes from the parameters given here and not from a focused row.
  Start(QStringLiteral("ADMIN"));
  TKelParams p;
  p.Put(QStringLiteral("FIRMID"), QStringLiteral("MB0001"));
  p.Put(QStringLiteral("USERID"), QStringLiteral("ALPHA_TR2"));
  ASSERT_TRUE(w->ShowDialog(QStringLiteral("TdlgUserPwd"), p, dmNew));
  auto* pwd = OpenDialog<TdlgUserPwd>();
  ASSERT_NE(pwd, nullptr);
  struct TTyped
  {
    const char* first;
    const char* second;
    bool ok;
  } typed[] = {{"", "", false}, {"abc", "", false}, {"abc", "abd", false}, {"abc", "abc", true}};
  // Four states of the same dialog, one after the other: both empty, the second empty, the two
  // different, and equal. Only the last may bring OK on. As the dialog is reused, OK has to be
  // worked out again on each change.
  for (const TTyped& t : typed) {
    SCOPED_TRACE(std::string(t.first) + "/" + t.second);
    pwd->edPassword->setText(QLatin1String(t.first));
    pwd->edConfirm->setText(QLatin1String(t.second));
    EXPECT_EQ(OkEnabled(pwd), t.ok);
    // A refused entry must stay in the box for the user to correct, not be cleared or trimmed by
    // the check.
    EXPECT_EQ(pwd->edConfirm->text(), QLatin1String(t.second));
    // Checked on each turn, because a box that switched to plain text after a mistake would show
    // the password.
    EXPECT_EQ(pwd->edPassword->echoMode(), QLineEdit::Password);
  }
  delete pwd;

  // A user of no firm's: the trading system refuses, the dialog says so and stays open.
  TKelParams none;
  // The key is present but its value is null. Its presence is what puts the dialog into user mode,
  // and the null must not count as a user, so OK stays off.
  none.Put(QStringLiteral("USERID"), QVariant());
  ASSERT_TRUE(w->ShowDialog(QStringLiteral("TdlgFirmUserSusp"), none, dmNew));
  auto* susp = OpenDialog<TdlgFirmUserSusp>();
  ASSERT_NE(susp, nullptr);
  EXPECT_TRUE(susp->frmId->GetUserIdMode());
  EXPECT_FALSE(OkEnabled(susp)) << "a null user is none";
  delete susp;

  // An empty set of parameters: the dialog opens all the same, and the lack of a security shows
  // only in OK.
  ASSERT_TRUE(w->ShowDialog(QStringLiteral("TdlgSecBlock"), TKelParams(), dmNew));
  auto* block = OpenDialog<TdlgSecBlock>();
  ASSERT_NE(block, nullptr);
  EXPECT_FALSE(OkEnabled(block)) << "no security chosen";
  // On the second tab the box has to be gone. isVisibleTo asks about the box relative to its
  // dialog, so the answer does not depend on whether the dialog itself is on screen.
  block->SetTabIndex(1);
  EXPECT_FALSE(block->BlockTrading->isVisibleTo(block)) << "the box belongs to the block tab";
  delete block;

  TKelParams bad;
  bad.Put(QStringLiteral("FIRMID"), QStringLiteral("MB0001"));
  // An account that does not exist. The dialog takes it and lets it be sent, so it is the trading
  // system that refuses it.
  bad.Put(QStringLiteral("TRDACCID"), QStringLiteral("NOSUCHACC"));
  ASSERT_TRUE(w->ShowDialog(QStringLiteral("TdlgTrdAccSusp"), bad, dmNew));
  auto* acc = OpenDialog<TdlgTrdAccSusp>();
  ASSERT_NE(acc, nullptr);
  ASSERT_TRUE(OkEnabled(acc));
  Ok(acc);
  // A refusal must leave the dialog open, with its reason in the result text; that the text names
  // the account shows that it came from this very request.
  EXPECT_TRUE(acc->isVisible());
  EXPECT_TRUE(acc->LastResultText().contains(QStringLiteral("NOSUCHACC"))) << acc->LastResultText().toStdString();
}

// Guards the firm limits by money on a money position: the external limit
// sent as the trading system names it (the internal one only shown), and the
// Guards the administration's confirmations: each parameter by its caption with the text of its coded value.
TEST_F(AdminModules, ConfirmationsReadCaptionsAndValueTexts)
{
  Start(QStringLiteral("ADMIN"));
  struct TCase
  {
    const char* Transaction;
    std::vector<std::pair<const char*, const char*>> Params;
    const char* Shown;
  };
  // Each case pairs coded parameters with one line the confirmation must show. "N" becomes "No"
  // after a caption that depends on the parameter, and CLEARINGTYPE "M" becomes "Ordinary". The
  // other parameters are there to be checked by the loop over the lines.
  const TCase cases[] = {
      {"REPORT", {{"CLEARINGTYPE", "M"}, {"TRADENO", "5004"}}, "Clearing Type: Ordinary"},
      {"OPR_ENABLE_SET_LIMIT", {{"USERID", "ALPHA_TR2"}, {"YESNO", "N"}}, "Set money limit operations allowed: No"},
      {"OPR_FIRM_SUSP", {{"FIRMID", "MB0003"}, {"SECUNIQ", "N"}}, "On every board: No"},
      {"OPR_LOAD_POSN", {{"FIRMID", "MB0001"}, {"LIMIT1SET", "N"}}, "Limit 1 Set: No"},
  };
  static const QRegularExpression fieldName(QStringLiteral("^[A-Z][A-Z0-9_.]+:"));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Transaction);
    TKelParams p;
    for (const auto& [k, v] : c.Params)
      p.Put(QLatin1String(k), QLatin1String(v));
    prompts.Clear();
    // The question is answered with No, so ConfirmTransaction has to return false, and the case
    // ends with the recorded prompt as its only trace.
    prompts.Answer(mrNo);
    EXPECT_FALSE(ConfirmTransaction(w, QStringLiteral("Send it?"), QLatin1String(c.Transaction), &p, kConfirmForce));
    ASSERT_EQ(prompts.Prompts().size(), 1);
    // The detail is compared line by line. contains on the list needs a whole line to be equal, so
    // a caption with additional words after it does not pass.
    const QStringList lines = prompts.Prompts().first().Detail.split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QLatin1String(c.Shown))) << lines.join(QLatin1Char('\n')).toStdString();
    // Every line is tested, not only the expected one, so a parameter that has no caption shows up
    // here by its field name.
    for (const QString& line : lines)
      EXPECT_FALSE(fieldName.match(line).hasMatch()) << line.toStdString();
  }
}

// position load with both limits and their flags; a limit that is no number
// keeps OK off with what was typed kept.
TEST_F(AdminModules, FirmLimitsByMoneySetThePosition)
{
  Start(QStringLiteral("ADMIN"));
  TKelParams p;
  // The two flags are given opposite values, so that further down the two check boxes of the load
  // dialog cannot be mistaken for each other.
  for (const auto& [k, v] :
       {std::pair{"FIRMID", "MB0001"}, std::pair{"BANKACCID", "MB0001BA1"}, std::pair{"CURRCODE", "USD"},
        std::pair{"TAG", "EQTV"}, std::pair{"LIMIT1SET", "N"}, std::pair{"UPPERLIMITSET", "Y"}})
    p.Put(QLatin1String(k), QLatin1String(v));
  // Limits are passed as numbers and the flags as text, the two forms the dialogs get here.
  p.Put(QStringLiteral("LIMIT1"), 100.0);
  p.Put(QStringLiteral("UPPERLIMIT"), 900.0);
  // The position's key in the simulator. TAG belongs to it, since a firm can hold several
  // positions that differ in nothing else.
  const QVariantMap key = Key({{"FIRMID", "MB0001"}, {"BANKACCID", "MB0001BA1"}, {"CURRCODE", "USD"}, {"TAG", "EQTV"}});

  ASSERT_TRUE(w->ShowDialog(QStringLiteral("TdlgTransSetFirmLimitExternal"), p, dmNew));
  auto* ext = OpenDialog<TdlgTransSetFirmLimitExternal>();
  ASSERT_NE(ext, nullptr);
  // Read from the parameters and shown with two decimals. The internal limit beside it can be seen
  // but not edited in this dialog.
  EXPECT_EQ(ext->frmLimit->edExtLimit()->text().toStdString(), "100.00");
  EXPECT_TRUE(ext->frmLimit->edLimit()->isReadOnly()) << "the internal limit";
  ext->frmLimit->edExtLimit()->setText(QStringLiteral("123456"));
  // The check box goes out as the limit's flag. It started as "N", so "Y" in LIMIT1SET afterwards
  // shows that it was sent together with the number.
  ext->frmLimit->Check()->setChecked(true);
  ASSERT_TRUE(OkEnabled(ext));
  session.ClearRecords();
  Ok(ext);
  EXPECT_EQ(ext->LastResultText().toStdString(), "");
  ASSERT_EQ(session.Sent.size(), 1);
  EXPECT_EQ(session.Sent[0].Name.toStdString(), "SET_LIMIT1");
  // TAG is not something the test types into the dialog; it has to be carried from the opening
  // parameters into the transaction to reach the right position.
  EXPECT_EQ(session.Sent[0].Params.value(QStringLiteral("TAG")).toString().toStdString(), "EQTV");
  EXPECT_EQ(SimValue("POSITIONS", key, "LIMIT1").toStdString(), "123456");
  EXPECT_EQ(SimValue("POSITIONS", key, "LIMIT1SET").toStdString(), "Y");
  delete ext;

  // Opened with the same parameters as before, although the simulator now holds other values.
  ASSERT_TRUE(w->ShowDialog(QStringLiteral("TdlgTransOprLoadPosn"), p, dmNew));
  auto* load = OpenDialog<TdlgTransOprLoadPosn>();
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(load->edFirm->text().toStdString(), "MB0001");
  // Unticked as the parameters say, even though the first dialog has just set the flag to "Y" in
  // the trading system: the dialog shows what it was opened with.
  EXPECT_FALSE(load->CheckExtLimit->isChecked());
  EXPECT_TRUE(load->CheckUpperLimit->isChecked());
  // Replaces a number by a word. OK goes off because the limit's box is ticked, and the text stays
  // for the user to correct.
  load->edUpperLimit->setText(QStringLiteral("abc"));
  EXPECT_FALSE(OkEnabled(load)) << "an upper limit that is no number";
  EXPECT_EQ(load->edUpperLimit->text().toStdString(), "abc");
  // A negative limit and one with a plus sign and a fraction are both accepted as numbers.
  load->edExtLimit->setText(QStringLiteral("-500"));
  load->edUpperLimit->setText(QStringLiteral("+7000.5"));
  // The external limit counts only with its box ticked, which started off. Both flags are expected
  // to be "Y" afterwards.
  load->CheckExtLimit->setChecked(true);
  ASSERT_TRUE(OkEnabled(load));
  session.ClearRecords();
  Ok(load);
  EXPECT_EQ(load->LastResultText().toStdString(), "");
  ASSERT_EQ(session.Sent.size(), 1);
  EXPECT_EQ(session.Sent[0].Name.toStdString(), "OPR_LOAD_POSN");
  // The sign has to survive the whole way: "-500" typed is "-500" stored.
  EXPECT_EQ(SimValue("POSITIONS", key, "LIMIT1").toStdString(), "-500");
  EXPECT_EQ(SimValue("POSITIONS", key, "LIMIT1SET").toStdString(), "Y");
  EXPECT_EQ(SimValue("POSITIONS", key, "UPPERLIMITSET").toStdString(), "Y");
  delete load;
}

// Guards the address ranges: a start after the end or no address keeps OK
// off; the selected range deleted, asked first, and gone from the list.
TEST_F(AdminModules, AddressRangesRefuseABadRangeAndDeleteTheSelected)
{
  Start(QStringLiteral("ADMIN"));
  TKelParams p;
  p.Put(QStringLiteral("USERID"), QStringLiteral("ALPHA_TR1"));
  ASSERT_TRUE(w->ShowDialog(QStringLiteral("TdlgIpAddr"), p, dmNew));
  auto* d = OpenDialog<TdlgIpAddr>();
  ASSERT_NE(d, nullptr);
  // The ranges are filled in while the dialog idles, so the condition runs an idle pass itself on
  // each try. Without it the wait could end with the list still empty.
  TTestPackage::WaitFor(
      [&] {
        TIdleService::Instance().Tick();
        return !d->Ranges().isEmpty();
      },
      20000);
  QStringList ranges = d->Ranges();
  ranges.sort();
  EXPECT_EQ(ranges.join(',').toStdString(), "127.0.0.1-127.255.255.255,192.168.10.1-192.168.10.20")
      << "the user's, not the firm's";
  // The refused entries are an empty pair, a start after its end, a part above 255 and an address
  // of three parts. A range whose start equals its end is accepted: it holds exactly one address.
  struct TTyped
  {
    const char* from;
    const char* to;
    bool ok;
  } typed[] = {{"", "", false},
               {"10.0.0.9", "10.0.0.1", false},
               {"10.0.0.256", "10.0.1.0", false},
               {"10.0.0", "10.0.0.1", false},
               {"10.0.0.1", "10.0.0.1", true}};
  // The dialog is reused for all entries, so OK has to follow each change. The accepted entry
  // comes last, after the refusals.
  for (const TTyped& t : typed) {
    SCOPED_TRACE(std::string(t.from) + "-" + t.to);
    d->edFrom->setText(QLatin1String(t.from));
    d->edTo->setText(QLatin1String(t.to));
    EXPECT_EQ(OkEnabled(d), t.ok);
  }
  // Takes whichever range stands first in the list. The checks below do not assume which one that
  // is.
  d->lvRanges->setCurrentItem(d->lvRanges->topLevelItem(0));
  // The start of the range is copied now, because the item itself disappears with the deletion.
  const QString deleted = d->lvRanges->topLevelItem(0)->text(0);
  prompts.Answer(mrYes);
  session.ClearRecords();
  // The dialog deletes by its own transaction and not through OK, so this calls DeleteSelected
  // directly; the answer queued above is for its question.
  ASSERT_TRUE(d->DeleteSelected());
  session.Settle();
  ASSERT_EQ(session.Sent.size(), 1);
  EXPECT_EQ(session.Sent[0].Name.toStdString(), "OPR_DEL_IPADDR");
  // The row has to be gone from the simulator, which SimValue reports by its text for an absent
  // row.
  EXPECT_EQ(
      SimValue("IPADDR", Key({{"USERID", "ALPHA_TR1"}, {"IPADDRFROM", qPrintable(deleted)}}), "IPADDRTO").toStdString(),
      "<no row>");
  // The list follows only when the deletion has come back from the trading system, so the test
  // waits for one remaining range and ticks meanwhile.
  TTestPackage::WaitFor(
      [&] {
        TIdleService::Instance().Tick();
        return d->Ranges().size() == 1;
      },
      10000);
  ASSERT_EQ(d->Ranges().size(), 1);
  // With two ranges at the start a list of one could also be left after removing the wrong one;
  // the start address tells which one stayed.
  EXPECT_FALSE(d->Ranges().first().startsWith(deleted));
  delete d;
}

// Guards the limits in force of the pre-funding limits view: the effective
// limits only where their flag is set, the maximum the larger of those set
// (an internal limit alone counts), none where neither is set.
TEST_F(AdminModules, LimitsInForceOfThePreFundingLimits)
{
  Start(QStringLiteral("CLEARADMIN"));
  w->resize(1200, 760);
  w->show();
  // Opened without OpenLoaded, since this test needs three rows before it may look for them and
  // does its own waiting.
  TfrBaseBrowse* b = Open("BankaccFCLimits");
  ASSERT_NE(b, nullptr);
  TTestPackage::WaitFor([&] { return b->View() && b->View()->Count() >= 3; }, 20000);
  // An empty text stands for a limit that is not in force. In the second case the external limit
  // is out and the internal 250000 alone becomes the maximum; in the first and third it is the
  // external one that counts.
  struct TCase
  {
    const char* account;
    const char* asset;
    const char* eff1;
    const char* eff2;
    const char* max;
  } cases[] = {{"MB0001BA1", "CNY", "15000000", "", "15000000"},
               {"MB0001BA2", "USD", "", "250000", "250000"},
               {"MB0002BA1", "CNY", "1000000", "", "1000000"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.account);
    TKelRecord row;
    for (int i = 0; i < b->View()->Count(); ++i)
      if (const TKelRecord r = b->View()->Record(i);
          r.AsString(QStringLiteral("BANKACCID")) == QLatin1String(c.account) &&
          r.AsString(QStringLiteral("ASSET")) == QLatin1String(c.asset))
        row = r;
    // Ends the case when the row was not found, before its values are read.
    ASSERT_TRUE(row.IsValid());
    // Null becomes an empty text and not "0", so a limit that is not in force can be told from a
    // limit of zero. Other values are written without decimals to match the table of cases.
    auto text = [&](const char* column) {
      const QVariant v = row.Value(QLatin1String(column));
      return v.isNull() ? QString() : QString::number(TFixed::FromVariant(v).ToDouble(), 'f', 0);
    };
    EXPECT_EQ(text("EFFLIMIT1"), QLatin1String(c.eff1));
    EXPECT_EQ(text("EFFLIMIT2"), QLatin1String(c.eff2));
    EXPECT_EQ(text("MAXLIMIT"), QLatin1String(c.max));
  }
}

namespace {

// The demo's holdings are money; these tests need a security one: Alpha's main
// account holds USD000UTSTOM with limits set, and EUR_RUB__TOM is a security
// it holds no position in.
void AddSecurityHoldings(tradesim::Market& m)
{
  // Both securities go into ASSETS and RISK_ASSETS. They differ in one thing only: USD000UTSTOM
  // gets a holding below and EUR_RUB__TOM does not, which is what the tests use to see the limits
  // emptied.
  for (const char* sec : {"USD000UTSTOM", "EUR_RUB__TOM"})
    for (const char* table : {"ASSETS", "RISK_ASSETS"})
      AddMarketRow(m, table,
                   {{"ASSET", QLatin1String(sec)},
                    {"NAME", QLatin1String(sec)},
                    {"ASSETTYPE", "S"},
                    {"DECIMALS", "0"},
                    {"RC", "1"},
                    {"COLLATERAL", "N"},
                    {"FACEVALUE", "1"},
                    {"ISCURR", "N"}});
  // The three limits are all different, so a dialog that reads the wrong column shows a wrong
  // number. SOFTLIMITSELL and ALLOWBREACHSELL are opposite for the same reason: two boxes filled
  // from one column would be noticed.
  AddMarketRow(m, "ACCOUNT_BALANCE",
               {{"FIRMID", "MB0001"},
                {"TRDACCID", "MB0001TA1"},
                {"SECCODE", "USD000UTSTOM"},
                {"BANKACCID", "MB0001BA1"},
                {"DEPACCID", "MB0001DA1"},
                {"FIRMUSE", "0"},
                {"LIMIT1", "500000"},
                {"LIMIT1SET", "Y"},
                {"LIMIT2", "200000"},
                {"LIMIT2SET", "Y"},
                {"LIMITSELL", "3000"},
                {"LIMITSELLSET", "Y"},
                {"SOFTLIMITSELL", "Y"},
                {"ALLOWBREACHSELL", "N"},
                {"OPENBAL", "10000"}});
}

// Holds what the short-selling and sell-limit tests share: the market with a security holding, the
// parameters of that holding, and the wait until it has reached the terminal.
struct AdminHoldings : AdminModules
{
  AdminHoldings() : AdminModules(AddSecurityHoldings) {}
  // The parameters the holdings actions take from Alpha's USD000UTSTOM row.
  static TKelParams HoldingParams()
  {
    // The holding's key with its limits, as an action would take them from the row. The sell limit
    // goes under QTYLIMITSELL here, while the trading system's column is LIMITSELL. The switches
    // of the sell limit are not among the parameters, so a dialog can only learn them from the
    // holding itself.
    TKelParams p;
    for (const auto& [k, v] :
         {std::pair{"FIRMID", "MB0001"}, std::pair{"TRDACCID", "MB0001TA1"}, std::pair{"SECCODE", "USD000UTSTOM"},
          std::pair{"LIMIT1SET", "Y"}, std::pair{"LIMIT2SET", "Y"}})
      p.Put(QLatin1String(k), QLatin1String(v));
    p.Put(QStringLiteral("LIMIT1"), 500000.0);
    p.Put(QStringLiteral("LIMIT2"), 200000.0);
    p.Put(QStringLiteral("QTYLIMITSELL"), 3000.0);
    return p;
  }
  // The holdings have arrived in the terminal's store.
  void WaitForHoldings()
  {
    TTestPackage::WaitFor(
        [&] {
          // The table may not exist in the terminal's store yet, since it appears only once it has
          // been asked for. Three records are taken as a sign that the holdings have arrived.
          TKelTable* t = w->GetMainStore()->FindTable(QStringLiteral("ACCOUNT_BALANCE"));
          return t && t->RecordCount() >= 3;
        },
        20000);
  }
  // Gives the key of every entry in the combo's list, in list order. A combo that has no source
  // yet gives an empty list, so it can be called in a WaitFor condition from the start.
  static QStringList Listed(TKelLookupCombo* combo)
  {
    QStringList keys;
    if (TKelView* v = combo->ListSource())
      for (int i = 0; i < v->Count(); ++i)
        keys << v->Record(i).AsString(combo->KeyField());
    return keys;
  }
};

// The same holding as HoldingParams names, in the form SimValue takes.
const QVariantMap kHeldKey = {{QStringLiteral("FIRMID"), QStringLiteral("MB0001")},
                              {QStringLiteral("TRDACCID"), QStringLiteral("MB0001TA1")},
                              {QStringLiteral("SECCODE"), QStringLiteral("USD000UTSTOM")}};

}  // namespace

namespace {

// The external flag selects the edit box and its expected number, and column the simulator's cell:
// LIMIT1 goes with external and LIMIT2 with internal, so the two have to be given in step.
struct TShortSellCase
{
  const char* user;
  const char* dialog;
  bool external;
  const char* column;
};

// Adds the parameter to the fixture with the holdings, so both dialogs are tested on the same
// market rows.
struct AdminShortSelling : AdminHoldings, ::testing::WithParamInterface<TShortSellCase>
{
};

}  // namespace

// Guards the short-selling limits: securities only in the list, the holding's
// limits shown, a security without a holding shows empty limits (not the last
// holding's), the chosen limit sent and the trading system's holding changed;
// the internal one is the manager's own firm's only; the limit set is
// focused first and both limits hold at most 15 digits (16 characters with the point).
TEST_P(AdminShortSelling, LimitsFollowTheHolding)
{
  const TShortSellCase& c = GetParam();
  Start(QLatin1String(c.user));
  ASSERT_TRUE(w->ShowDialog(QLatin1String(c.dialog), HoldingParams(), dmNew));
  // Asked for through the class the two dialogs have in common, so the rest of the test does not
  // need to know which of them is open.
  auto* d = OpenDialog<TdlgTransSetHoldFCLimit>();
  ASSERT_NE(d, nullptr);
  WaitForHoldings();
  // Two entries are enough, as the market was given two securities. The check that money is absent
  // means something only once the list is filled.
  TTestPackage::WaitFor([&] { return Listed(d->frmAsset->lcAsset()).size() >= 2; }, 20000);
  const QStringList assets = Listed(d->frmAsset->lcAsset());
  EXPECT_TRUE(assets.contains(QStringLiteral("USD000UTSTOM"))) << assets.join(',').toStdString();
  EXPECT_FALSE(assets.contains(QStringLiteral("USD"))) << "money is no security";
  EXPECT_FALSE(assets.contains(QStringLiteral("FX"))) << "nor a group";
  if (!c.external) {
    EXPECT_EQ(Listed(d->frmTrdAcc->lcFirm()).join(',').toStdString(), "MB0001") << "the own clearing firm only";
  }
  // From here on the test works through this pointer; the other limit of the frame is looked at
  // only for its length.
  TVexalNumberEdit* edit = c.external ? d->frmLimit->edExtLimit() : d->frmLimit->edLimit();
  EXPECT_EQ(edit->text().toStdString(), c.external ? "500000.00" : "200000.00");
  // Asks the dialog which of its widgets has the focus, which is answered even when the window is
  // not the active one on the test machine.
  EXPECT_EQ(d->focusWidget(), edit) << "the limit set is focused first";
  for (TVexalNumberEdit* e : {d->frmLimit->edLimit(), d->frmLimit->edExtLimit()})
    EXPECT_EQ(e->MaxDigits(), 15);

  // Changes to the security without a holding. The old number must not stay behind, because it
  // would then be sent as a limit for this security.
  d->frmAsset->lcAsset()->SetKeyValue(QStringLiteral("EUR_RUB__TOM"));
  EXPECT_EQ(edit->text().toStdString(), "") << "no holding: no limit";
  EXPECT_FALSE(d->frmLimit->Check()->isChecked());
  // Going back has to bring the holding's limit again, which shows that the emptying followed the
  // security and was not a lasting loss.
  d->frmAsset->lcAsset()->SetKeyValue(QStringLiteral("USD000UTSTOM"));
  EXPECT_EQ(edit->text().toStdString(), c.external ? "500000.00" : "200000.00") << "the holding's again";

  // A value different from both limits of the row, so the cell can read it only if this
  // transaction wrote it.
  edit->setText(QStringLiteral("750000"));
  d->frmLimit->Check()->setChecked(true);
  SaveScreenshot(d, QStringLiteral("admin-%1").arg(QLatin1String(c.dialog)));
  ASSERT_TRUE(OkEnabled(d));
  session.ClearRecords();
  Ok(d);
  EXPECT_EQ(d->LastResultText().toStdString(), "");
  ASSERT_EQ(session.Sent.size(), 1);
  // The key names the first security, so a limit sent for the one chosen in between would not be
  // found here.
  EXPECT_EQ(SimValue("ACCOUNT_BALANCE", kHeldKey, c.column).toStdString(), "750000");
}

INSTANTIATE_TEST_SUITE_P(Dialogs, AdminShortSelling,
                         ::testing::Values(TShortSellCase{"ADMIN", "TdlgTransSetHoldFCLimit1", true, "LIMIT1"},
                                           TShortSellCase{"ALPHA_MGR", "TdlgTransSetHoldFCLimit2", false, "LIMIT2"}),
                         [](const ::testing::TestParamInfo<TShortSellCase>& i) {
                           // gtest puts this into the test's name, so it has to be unique and
                           // plain letters; the dialog's class name would also do but is longer.
                           return std::string(i.param.external ? "External" : "Internal");
                         });

// Guards the sell limit by securities: the holding's limit and switches shown
// on opening, a security without a holding empties the limit and clears the
// switches, and a save keeps the holding's soft-limit switch.
TEST_F(AdminHoldings, SellLimitKeepsTheHoldingsSwitches)
{
  Start(QStringLiteral("ADMIN"));
  // The dialog asks for the holdings itself; they may come after it opened.
  ASSERT_TRUE(w->ShowDialog(QStringLiteral("TdlgTransSetHoldLimits"), HoldingParams(), dmNew));
  auto* d = OpenDialog<TdlgTransSetHoldLimits>();
  ASSERT_NE(d, nullptr);
  WaitForHoldings();
  // The ticked soft-limit box is used as the sign that the holding has been applied. The opening
  // parameters do not contain this switch, so the tick can only come from the loaded row.
  TTestPackage::WaitFor(
      [&] {
        TIdleService::Instance().Tick();
        return d->frmAsset->lcAsset()->HasCurrent() && d->SoftLimit->isChecked();
      },
      20000);
  // This dialog shows the limit with its sign, so 3000 reads "+3000", unlike the two-decimal form
  // of the short-selling dialogs.
  EXPECT_EQ(d->edLimit->text().toStdString(), "+3000");
  EXPECT_TRUE(d->Check->isChecked());
  EXPECT_TRUE(d->SoftLimit->isChecked()) << "the holding's SOFTLIMITSELL";
  EXPECT_FALSE(d->AllowBreach->isChecked());

  // A security without a holding: the number goes and all that came from the holding is switched
  // off with it.
  d->frmAsset->lcAsset()->SetKeyValue(QStringLiteral("EUR_RUB__TOM"));
  EXPECT_EQ(d->edLimit->text().toStdString(), "");
  EXPECT_FALSE(d->Check->isChecked());
  EXPECT_FALSE(d->SoftLimit->isChecked());
  // Ticking the limit with an empty number is an unfinished entry. With the box off the empty
  // number would not matter.
  d->Check->setChecked(true);
  EXPECT_FALSE(OkEnabled(d)) << "a checked limit needs a number";

  // Choosing the holding's security again restores its switches, so that only the number is
  // changed by hand before sending.
  d->frmAsset->lcAsset()->SetKeyValue(QStringLiteral("USD000UTSTOM"));
  d->edLimit->setText(QStringLiteral("4000"));
  SaveScreenshot(d, QStringLiteral("admin-TdlgTransSetHoldLimits"));
  ASSERT_TRUE(OkEnabled(d));
  session.ClearRecords();
  Ok(d);
  EXPECT_EQ(d->LastResultText().toStdString(), "");
  ASSERT_EQ(session.Sent.size(), 1);
  // The test never touches the soft-limit box after the return to this security. The switch has to
  // be sent as the holding had it, or saving a new number would turn it off in the trading system.
  EXPECT_EQ(session.Sent[0].Params.value(QStringLiteral("SOFTLIMITSELL")).toString().toStdString(), "Y");
  EXPECT_EQ(SimValue("ACCOUNT_BALANCE", kHeldKey, "LIMITSELL").toStdString(), "4000");
  EXPECT_EQ(SimValue("ACCOUNT_BALANCE", kHeldKey, "SOFTLIMITSELL").toStdString(), "Y");
  delete d;
}

namespace {

// One dialog with the column it changes. The column also decides in the test which edit box is
// used.
struct TDemoHoldingCase
{
  const char* user;
  const char* dialog;
  const char* column;  // what the dialog sets on the holding
};

// Derives from AdminModules and not from AdminHoldings, so the market holds the demo's rows and
// nothing added for these tests.
struct DemoHoldings : AdminModules, ::testing::WithParamInterface<TDemoHoldingCase>
{
  // Borrowed from the fixture with the added holdings; it is static, so none of those rows come
  // with it.
  static QStringList Listed(TKelLookupCombo* combo) { return AdminHoldings::Listed(combo); }
};

}  // namespace

// Guards the demo market's own security holdings: each short-selling and sell-limit dialog lists the demo's
// securities (no money), shows the holding's limit and completes, the trading system's holding changed.
TEST_P(DemoHoldings, DialogsCompleteOnTheDemo)
{
  const TDemoHoldingCase& c = GetParam();
  Start(QLatin1String(c.user));
  // No limits are given here, unlike in HoldingParams. The number a dialog shows below must
  // therefore come from the demo's holding.
  TKelParams p;
  for (const auto& [k, v] :
       {std::pair{"FIRMID", "MB0001"}, std::pair{"TRDACCID", "MB0001TA1"}, std::pair{"SECCODE", "BOND26207"}})
    p.Put(QLatin1String(k), QLatin1String(v));
  ASSERT_TRUE(w->ShowDialog(QLatin1String(c.dialog), p, dmNew));
  // The dialogs belong to two unrelated classes for this test's purpose, so the common part, the
  // dialog and its asset frame, is picked out first and the limits are handled by class further
  // down.
  TdlgBaseTE* d = nullptr;
  TfrmTransElemAsset* asset = nullptr;
  if (auto* h = OpenDialog<TdlgTransSetHoldFCLimit>()) {
    d = h;
    asset = h->frmAsset;
  } else if (auto* l = OpenDialog<TdlgTransSetHoldLimits>()) {
    d = l;
    asset = l->frmAsset;
  }
  ASSERT_NE(d, nullptr);
  TTestPackage::WaitFor([&] { return Listed(asset->lcAsset()).size() >= 2; }, 20000);
  const QStringList assets = Listed(asset->lcAsset());
  // Both of the demo's securities have to be offered, and the currency must not be.
  EXPECT_TRUE(assets.contains(QStringLiteral("BOND26207")) && assets.contains(QStringLiteral("SHRALPHA")))
      << assets.join(',').toStdString();
  EXPECT_FALSE(assets.contains(QStringLiteral("USD"))) << "money is no security";
  // Once the holdings are in, a change of security shows the holding's limits.
  TTestPackage::WaitFor(
      [&] {
        TKelTable* t = w->GetMainStore()->FindTable(QStringLiteral("ACCOUNT_BALANCE"));
        return t && t->RecordCount() >= 3;
      },
      20000);
  // Choosing the security that is already current might count as no change. Going by way of the
  // other one makes the last choice a change that reads the holding, which has arrived by now.
  asset->lcAsset()->SetKeyValue(QStringLiteral("SHRALPHA"));
  asset->lcAsset()->SetKeyValue(QStringLiteral("BOND26207"));
  QString value = QStringLiteral("1500");
  if (auto* h = dynamic_cast<TdlgTransSetHoldFCLimit*>(d)) {
    // LIMIT1 is the external limit and LIMIT2 the internal one, so the column's name picks the
    // edit box.
    const bool external = QLatin1String(c.column) == QLatin1String("LIMIT1");
    TVexalNumberEdit* edit = external ? h->frmLimit->edExtLimit() : h->frmLimit->edLimit();
    TTestPackage::WaitFor([&] { return !edit->text().isEmpty(); }, 20000);
    EXPECT_EQ(edit->text().toStdString(), external ? "2000.00" : "1000.00") << "the holding's limit";
    // The same new value serves all three dialogs, and none of the demo's limits checked here
    // equals it.
    edit->setText(value);
    h->frmLimit->Check()->setChecked(true);
  } else {
    auto* l = dynamic_cast<TdlgTransSetHoldLimits*>(d);
    TTestPackage::WaitFor([&] { return !l->edLimit->text().isEmpty(); }, 20000);
    // The sell limit is shown with its sign and without decimals, as in the test of the added
    // holding.
    EXPECT_EQ(l->edLimit->text().toStdString(), "+5000") << "the holding's sell limit";
    l->edLimit->setText(value);
    l->Check->setChecked(true);
  }
  ASSERT_TRUE(OkEnabled(d));
  session.ClearRecords();
  Ok(d);
  EXPECT_EQ(d->LastResultText().toStdString(), "");
  const QVariantMap key{{QStringLiteral("FIRMID"), QStringLiteral("MB0001")},
                        {QStringLiteral("TRDACCID"), QStringLiteral("MB0001TA1")},
                        {QStringLiteral("SECCODE"), QStringLiteral("BOND26207")}};
  // One check for the three dialogs: each has to write the value into its own column of the same
  // holding.
  EXPECT_EQ(SimValue("ACCOUNT_BALANCE", key, c.column).toStdString(), "1500");
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DemoHoldings,
                         ::testing::Values(TDemoHoldingCase{"ADMIN", "TdlgTransSetHoldFCLimit1", "LIMIT1"},
                                           TDemoHoldingCase{"ALPHA_MGR", "TdlgTransSetHoldFCLimit2", "LIMIT2"},
                                           TDemoHoldingCase{"ALPHA_MGR", "TdlgTransSetHoldLimits", "LIMITSELL"}),
                         [](const ::testing::TestParamInfo<TDemoHoldingCase>& i) {
                           // The three columns differ, so they make unique test names, which the
                           // dialogs would do as well.
                           return std::string(i.param.column);
                         });

// Guards the profile's firms-by-name option: the id lookups list and sort
// firms by name and users by firm name and user name, and the firm limits
// dialog shows the firm's name while it still sends the id; off, all by id.
TEST_F(AdminModules, FirmsByNameOptionListsAndShowsNames)
{
  Start(QStringLiteral("ADMIN"));
  auto* profile = dynamic_cast<TTEProfile*>(GetSettings()->Profile());
  ASSERT_NE(profile, nullptr);
  // Each case holds what the lookups list and which row comes first for firms and for users, and
  // what the limits dialog shows for MB0001. In the second case the firm's name replaces its id on
  // the screen.
  struct TCase
  {
    bool byName;
    const char* firmFields;
    const char* firstFirm;
    const char* userFields;
    const char* firstUser;
    const char* shownFirm;
  } cases[] = {{false, "FIRMID;FIRMNAME", "*ЦБ",  // the central bank's pseudo firm sorts first by id
                "USERID;USERNAME;FIRMID;FIRMID.TEXT", "ADMIN", "MB0001"},
               // Alpha Bank's users first, "Alpha clearing manager" the first of their names.
               {true, "FIRMNAME;FIRMID", "MB0001", "USERNAME;USERID;FIRMID.TEXT;FIRMID", "ALPHA_CLEAR", "Alpha Bank"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.byName ? "by name" : "by id");
    // Set before the dialogs of the case are opened, so that their lists are built under the
    // option being tested.
    profile->SetFirmsByName(c.byName);
    for (const bool user : {false, true}) {
      TKelParams p;
      // A null value under USERID or FIRMID chooses the kind of list without choosing an entry.
      p.Put(user ? QStringLiteral("USERID") : QStringLiteral("FIRMID"), QVariant());
      ASSERT_TRUE(w->ShowDialog(QStringLiteral("TdlgFirmUserSusp"), p, dmNew));
      auto* d = OpenDialog<TdlgFirmUserSusp>();
      ASSERT_NE(d, nullptr);
      TKelLookupCombo* list = d->frmId->lcId();
      TTestPackage::WaitFor([&] { return list->ListSource() && list->ListSource()->Count() > 3; }, 20000);
      // Checked again after the wait, because the next lines read the first record and a timeout
      // would leave none.
      ASSERT_TRUE(list->ListSource() && list->ListSource()->Count() > 3);
      EXPECT_EQ(list->ListFields().toStdString(), user ? c.userFields : c.firmFields);
      // The first record shows the sorting and KeyParam names the id to read from it. By name the
      // first user is ALPHA_CLEAR, whereas by id it is ADMIN.
      EXPECT_EQ(list->ListSource()->Record(0).AsString(d->frmId->KeyParam()).toStdString(),
                user ? c.firstUser : c.firstFirm);
      delete d;
    }
    // The same option seen in a dialog that shows one firm and no list.
    TKelParams posn;
    posn.Put(QStringLiteral("FIRMID"), QStringLiteral("MB0001"));
    posn.Put(QStringLiteral("BANKACCID"), QStringLiteral("MB0001BA1"));
    ASSERT_TRUE(w->ShowDialog(QStringLiteral("TdlgTransOprLoadPosn"), posn, dmNew));
    auto* load = OpenDialog<TdlgTransOprLoadPosn>();
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->edFirm->text().toStdString(), c.shownFirm);
    TKelParams gathered;
    load->GatherParams(gathered);
    // What is shown and what is sent are two things: with the option on the field reads "Alpha
    // Bank", yet the gathered parameter must still be the id.
    EXPECT_EQ(gathered.AsString(QStringLiteral("FIRMID")).toStdString(), "MB0001");
    delete load;
  }
  // The profile is reached through the settings and not owned by the test, so the option is put
  // back to off.
  profile->SetFirmsByName(false);
}

namespace {

// Alpha's individual risk parameters beside the demo's: a settlement account's price-range row for USD (where
// the demo has the trading account's), a spread row of a group asset whose status is not active, three market
// ranges of MB0001TA1 in USD and two of the whole settlement account in EUR.
void AddRiskRows(tradesim::Market& m)
{
  // The empty ACCOUNT makes this the row of the whole settlement account. All four coefficients
  // differ, so the dialog cases can tell the exchange's columns (1.1 and 1.15) from the user's
  // (1.3 and 1.35), and the present value from the one being set.
  AddMarketRow(m, "RM_PRICERANGE_FIRM",
               {{"FIRMID", "MB0001"},
                {"ACCOUNT", ""},
                {"BANKACCID", "MB0001BA1"},
                {"ASSET", "USD"},
                {"K_EXCH", "1.1"},
                {"K_USER", "1.3"},
                {"K_EXCH_SET", "1.15"},
                {"K_USER_SET", "1.35"}});
  // SPREAD has a value while its status is not the active one. The spread dialog must then show an
  // unticked box and no rate, not 0.5.
  AddMarketRow(m, "RM_TRDACC",
               {{"FIRMID", "MB0001"},
                {"ACCOUNT", "MB0001TA1"},
                {"BANKACCID", "MB0001BA1"},
                {"ASSET", "FX_MAJ"},
                {"SPREAD", "0.5"},
                {"SPREAD_STATUS", "D"}});
  // Read down the columns: range 1 starts at 0 with 5 and 6, range 2 at 1000000 with 8 and 9,
  // range 3 at 5000000 with 12 and 13. No number is used twice, so a swapped box shows in the
  // dialog test.
  const char* const limits[] = {"0", "1000000", "5000000"};
  const char* const low[] = {"5", "8", "12"};
  const char* const high[] = {"6", "9", "13"};
  for (int n = 0; n < 3; ++n)
    AddMarketRow(m, "RM_TRDACC_PRICERANGE",
                 {{"FIRMID", "MB0001"},
                  {"ACCOUNT", "MB0001TA1"},
                  {"BANKACCID", "MB0001BA1"},
                  {"ASSET", "USD"},
                  {"NUM", QString::number(n + 1)},
                  {"LIMITBEGIN", QLatin1String(limits[n])},
                  {"DISCOUNT_L", QLatin1String(low[n])},
                  {"DISCOUNT_H", QLatin1String(high[n])},
                  {"STATUS", "A"}});
  // EUR gets two ranges only, and on the settlement account rather than a trading account. After
  // USD with three, this shows whether the dialog empties the third range.
  for (int n = 0; n < 2; ++n)
    AddMarketRow(m, "RM_TRDACC_PRICERANGE",
                 {{"FIRMID", "MB0001"},
                  {"ACCOUNT", ""},
                  {"BANKACCID", "MB0001BA1"},
                  {"ASSET", "EUR"},
                  {"NUM", QString::number(n + 1)},
                  {"LIMITBEGIN", n == 0 ? "0" : "2000000"},
                  {"DISCOUNT_L", n == 0 ? "3" : "4"},
                  {"DISCOUNT_H", n == 0 ? "3.5" : "4.5"},
                  {"STATUS", "A"}});
}

// The dialogs run through the same Run as the administration ones, on a market with the added risk
// rows. It is also used for tests without a parameter of their own.
struct RiskDialogs : AdminDialogs
{
  RiskDialogs() : AdminDialogs(AddRiskRows) {}
};

// The dialog's choice of firm, trading account and asset is complete (the lists fill as their tables load).
bool WaitChosen(TdlgTransBaseSetRm* d)
{
  // Gives false on a timeout, so callers wrap it in an ASSERT. Reading the rates before this holds
  // could find the fields still empty.
  return TTestPackage::WaitFor(
      [&] {
        TIdleService::Instance().Tick();
        return d->Chosen();
      },
      20000);
}

}  // namespace

// Guards against a coefficient changed behind the user ("1e30" sent as 130, 20 nines cut to 16 digits, 16 whole
// digits let through to the confirmation): the text stays as typed, OK stays off with the reason under the field,
// the range in its hint, and a coefficient that fits brings OK back.
TEST_F(RiskDialogs, CoefficientTheFieldCannotHoldKeepsOkOffWithItsReason)
{
  Start(QStringLiteral("ADMIN"));
  w->resize(1200, 760);
  w->show();
  TfrBaseBrowse* b = OpenLoaded(*this, "RmPriceRangeFirm");
  ASSERT_NE(b, nullptr);
  // The empty value between the commas asks for an empty ACCOUNT, so the row of the settlement
  // account is focused and not that of a trading account.
  ASSERT_TRUE(TTestPackage::WaitFor(
      [&] { return Focus(b, QStringLiteral("FIRMID,ACCOUNT,ASSET"), QStringLiteral("MB0001,,USD")); }, 20000));
  TKelContextAction* a = Action("mdlRiskParams.SetRmPriceRange");
  ASSERT_NE(a, nullptr);
  TTestPackage::WaitFor([&] { return a->IsAvailable() && a->isEnabled(); }, 20000);
  ASSERT_TRUE(a->ExecuteAction(b));
  session.Settle();
  TdlgTransSetRmPriceRange* d = nullptr;
  for (TdlgBaseTransaction* o : TdlgBaseTransaction::OpenDialogs())
    if (auto* r = qobject_cast<TdlgTransSetRmPriceRange*>(o); r && r->isVisible())
      d = r;
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(WaitChosen(d));
  // The limit in the hint follows from the field's size: 14 whole digits and 2 decimals make 16
  // digits.
  EXPECT_EQ(d->neKTOM->toolTip().toStdString(), "From 0.00 to 99,999,999,999,999.99");
  // The entries fail in different ways: an exponent, a minus sign, and two numbers with too many
  // whole digits, 20 and 16 against the 14 allowed. The last entry fits and has to bring OK back
  // after the refusals.
  const struct
  {
    const char* text;
    bool paste;
    const char* reason;  // empty: accepted
  } cases[] = {
      {"1e30", false, "is not a number"},
      {"-1", false, "No negative number"},
      {"99999999999999999999", true, "Out of range"},
      {"9999999999999999", false, "Out of range"},
      {"1.5", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each entry starts from an empty field that has the focus, so nothing of the entry before it
    // is left in the text.
    d->neKTOM->clear();
    d->neKTOM->setFocus();
    // Pasting puts the whole text in at once, while typing gives the field each character
    // separately. A field can treat the two differently, so both ways are tried.
    if (c.paste)
      d->neKTOM->insert(QLatin1String(c.text));
    else
      QTest::keyClicks(d->neKTOM, QLatin1String(c.text));
    TIdleService::Instance().Tick();
    // The text must be exactly what was entered. Had the field dropped the "e" or cut the digits,
    // a different number would be on its way without the user noticing.
    EXPECT_EQ(d->neKTOM->text().toStdString(), c.text);
    // An empty reason marks the accepted entry, so OK is expected on for that one and off for the
    // others.
    EXPECT_EQ(OkEnabled(d), !*c.reason);
    EXPECT_TRUE(d->neKTOM->Problem().contains(QLatin1String(c.reason))) << d->neKTOM->Problem().toStdString();
    if (QLatin1String(c.text) == QLatin1String("1e30")) {
      EXPECT_FALSE(SaveScreenshot(d, QStringLiteral("number-edit-refuses-1e30")).isEmpty());
    }
  }
  // The dialog is left without sending, as the test is about input only.
  d->reject();
}

// Guards each risk-parameter dialog end to end from its browser: the row the dialog shows (the settlement
// account's first, a trading account found for it), set and clear, the market ranges mapped from their rows
// (a two-range asset shows no third range of the one before), the flags, the trading system's row changed.
TEST_P(RiskDialogs, OpenedFromItsBrowserSentAndTheRowChanged) { Run(); }

// Each case first states what its browser's row must have put into the dialog, then makes one
// change. The manager and the administrator open the same price-range dialog on the same row but
// see and change different columns of it.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, RiskDialogs,
    ::testing::Values(TDialogCase{"PriceRangeManager",
                                  "ALPHA_MGR",
                                  "RmPriceRangeFirm",
                                  "ACCOUNT,ASSET",
                                  ",USD",
                                  "mdlRiskParams.SetRmPriceRange",
                                  "TdlgTransSetRmPriceRange",
                                  As<TdlgTransSetRmPriceRange>([](TdlgTransSetRmPriceRange* d) {
                                    // The lists of firm, account and asset fill as their tables
                                    // load, and the fields below follow the choice. A failed wait
                                    // ends the function before anything is compared.
                                    ASSERT_TRUE(WaitChosen(d));
                                    EXPECT_EQ(d->frmTrdAcc->TrdAccID().toStdString(), "MB0001TA1")
                                        << "the account's first";
                                    // 1.3 and 1.35 are the user's columns of the added row. The
                                    // exchange's 1.10 or 1.15 here would mean that the wrong pair
                                    // is shown to the manager.
                                    EXPECT_EQ(d->neKTOD->text().toStdString(), "1.30") << "the user's columns";
                                    EXPECT_EQ(d->neKTOM->text().toStdString(), "1.35");
                                    // The changed field is the one for tomorrow, which is stored
                                    // in K_USER_SET and reads "2" there.
                                    d->neKTOM->setText(QStringLiteral("2.00"));
                                  }),
                                  "SET_RM_PRICERANGE_FIRM",
                                  "RM_PRICERANGE_FIRM",
                                  {{"FIRMID", "MB0001"}, {"ACCOUNT", ""}, {"ASSET", "USD"}},
                                  "K_USER_SET",
                                  "2"},
                      TDialogCase{"PriceRangeAdmin",
                                  "ADMIN",
                                  "RmPriceRangeFirm",
                                  "FIRMID,ACCOUNT,ASSET",
                                  "MB0001,,USD",
                                  "mdlRiskParams.SetRmPriceRange",
                                  "TdlgTransSetRmPriceRange",
                                  As<TdlgTransSetRmPriceRange>([](TdlgTransSetRmPriceRange* d) {
                                    ASSERT_TRUE(WaitChosen(d));
                                    // The same row as in the manager's case, but the administrator
                                    // gets the exchange's pair, and the change lands in
                                    // K_EXCH_SET.
                                    EXPECT_EQ(d->neKTOD->text().toStdString(), "1.10") << "the exchange's columns";
                                    EXPECT_EQ(d->neKTOM->text().toStdString(), "1.15");
                                    d->neKTOM->setText(QStringLiteral("3"));
                                  }),
                                  "SET_RM_PRICERANGE_FIRM",
                                  "RM_PRICERANGE_FIRM",
                                  {{"FIRMID", "MB0001"}, {"ACCOUNT", ""}, {"ASSET", "USD"}},
                                  "K_EXCH_SET",
                                  "3"},
                      // A blank COLLATERAL_TOM: the box unticked; ticking it and choosing sends the set.
                      TDialogCase{"Collateral",
                                  "ALPHA_MGR",
                                  "RmTrdAcc",
                                  "ACCOUNT,ASSET",
                                  "MB0001TA2,CNY",
                                  "mdlRiskParams.SetRmCollateral",
                                  "TdlgTransSetRmCollateral",
                                  As<TdlgTransSetRmCollateral>([](TdlgTransSetRmCollateral* d) {
                                    ASSERT_TRUE(WaitChosen(d));
                                    EXPECT_FALSE(d->SetBox()->isChecked()) << "a blank flag is not set";
                                    // As long as the box is unticked there is nothing to choose,
                                    // so the two answers are off.
                                    EXPECT_FALSE(d->CollateralYes->isEnabled());
                                    // click is used and not setChecked, so the box reacts as it
                                    // does to the user's mouse.
                                    d->SetBox()->click();
                                    EXPECT_TRUE(d->CollateralYes->isEnabled());
                                    // Ticking the box must not pick an answer by itself; the flag
                                    // is still undecided until one is chosen.
                                    EXPECT_FALSE(d->CollateralYes->isChecked() || d->CollateralNo->isChecked());
                                    d->CollateralYes->setChecked(true);
                                    // The prompt is the set half of the action's confirmation; the
                                    // clear half is checked in a test of its own below.
                                    EXPECT_EQ(d->ConfirmPrompt().toStdString(),
                                              "set \"accept asset as collateral\" flag");
                                  }),
                                  "SET_RM_COLLATERAL",
                                  "RM_TRDACC",
                                  {{"ACCOUNT", "MB0001TA2"}, {"ASSET", "CNY"}},
                                  "COLLATERAL_TOM",
                                  "Y"},
                      TDialogCase{"CollateralPercent",
                                  "ALPHA_MGR",
                                  "RmTrdAcc",
                                  "ACCOUNT,ASSET",
                                  "MB0001TA1,USD",
                                  "mdlRiskParams.SetRmCollateralPercent",
                                  "TdlgTransSetRmCollateralPercent",
                                  As<TdlgTransSetRmCollateralPercent>([](TdlgTransSetRmCollateralPercent* d) {
                                    ASSERT_TRUE(WaitChosen(d));
                                    EXPECT_TRUE(d->SetBox()->isChecked());
                                    // Shown with three decimals, so 85 reads "85.000". The new
                                    // rate is read back from the column for tomorrow.
                                    EXPECT_EQ(d->Rate()->text().toStdString(), "85.000") << "tomorrow's rate";
                                    d->Rate()->setText(QStringLiteral("60"));
                                  }),
                                  "SET_RM_COLLATERALPERCENT",
                                  "RM_TRDACC",
                                  {{"ACCOUNT", "MB0001TA1"}, {"ASSET", "USD"}},
                                  "COLLATERALPERCENT_TOM",
                                  "60"},
                      // A status other than active: unticked although SPREAD has a value.
                      TDialogCase{"ProductSpread",
                                  "ALPHA_MGR",
                                  "RmTrdAcc",
                                  "ACCOUNT,ASSET",
                                  "MB0001TA1,FX_MAJ",
                                  "mdlRiskParams.SetRmProductSpread",
                                  "TdlgTransSetRmProductSpread",
                                  As<TdlgTransSetRmProductSpread>([](TdlgTransSetRmProductSpread* d) {
                                    ASSERT_TRUE(WaitChosen(d));
                                    EXPECT_FALSE(d->SetBox()->isChecked());
                                    // The row's spread of 0.5 is held back because its status is
                                    // not active.
                                    EXPECT_EQ(d->Rate()->text().toStdString(), "");
                                    // Ticking the box opens the field but leaves it empty, so the
                                    // old 0.5 cannot be sent as though it had been entered now.
                                    d->SetBox()->click();
                                    EXPECT_TRUE(d->Rate()->isEnabled());
                                    EXPECT_EQ(d->Rate()->text().toStdString(), "") << "an inactive spread is no value";
                                    EXPECT_FALSE(d->InputAccepted()) << "a set spread needs a rate";
                                    // With a rate the entry is complete. The case looks at the
                                    // status, which has to go from "D" to "A".
                                    d->Rate()->setText(QStringLiteral("0.75"));
                                  }),
                                  "SET_RM_PRODUCT_SPREAD",
                                  "RM_TRDACC",
                                  {{"ACCOUNT", "MB0001TA1"}, {"ASSET", "FX_MAJ"}},
                                  "SPREAD_STATUS",
                                  "A"},
                      TDialogCase{"TrdAccPriceRange",
                                  "ALPHA_MGR",
                                  "RmTrdAccPriceRange",
                                  "ACCOUNT,ASSET,NUM",
                                  "MB0001TA1,USD,1",
                                  "mdlRiskParams.SetRmTrdAccPriceRange",
                                  "TdlgTransSetRmTrdAccPriceRange",
                                  As<TdlgTransSetRmTrdAccPriceRange>([](TdlgTransSetRmTrdAccPriceRange* d) {
                                    ASSERT_TRUE(WaitChosen(d));
                                    // Joins the nine boxes in the order limit, low, high for each
                                    // range. An empty box leaves its place between two spaces, so
                                    // the text shows which one is empty.
                                    auto texts = [d] {
                                      QStringList out;
                                      for (auto& range : d->Edits)
                                        for (TVexalNumberEdit* e : range)
                                          out << e->text();
                                      return out.join(QLatin1Char(' ')).toStdString();
                                    };
                                    ASSERT_TRUE(d->ParamsSet->isChecked());
                                    // The limit of a range's box is the next range's start; the third has none.
                                    EXPECT_EQ(texts(), "1000000 5.00 6.00 5000000 8.00 9.00  12.00 13.00");
                                    // EUR has two ranges where USD had three. The switch is made
                                    // without reopening the dialog, so leftovers of USD would
                                    // still be in the boxes.
                                    d->lcAsset->SetKeyValue(QStringLiteral("EUR"));
                                    // The first limit is the start of the second range, 2000000.
                                    // The second limit and all three boxes of the last range are
                                    // empty, which is why the text ends in spaces.
                                    EXPECT_EQ(texts(), "2000000 3.00 3.50  4.00 4.50   ") << "no third range of USD's";
                                    EXPECT_FALSE(d->InputAccepted())
                                        << "the second limit and the third rates are missing";
                                    // The limit of the second range is the start of the third, so
                                    // 6000000 has to appear as LIMITBEGIN of the row with NUM 3,
                                    // which did not exist before.
                                    d->Edits[1][0]->setText(QStringLiteral("6000000"));
                                    d->Edits[2][1]->setText(QStringLiteral("7"));
                                    // The third range needs both of its rates and has no limit of
                                    // its own, so with this the entry is complete.
                                    d->Edits[2][2]->setText(QStringLiteral("8"));
                                  }),
                                  "SET_RM_TRDACC_PRICERANGE",
                                  "RM_TRDACC_PRICERANGE",
                                  {{"ACCOUNT", ""}, {"ASSET", "EUR"}, {"NUM", "3"}},
                                  "LIMITBEGIN",
                                  "6000000"},
                      TDialogCase{"CalcPercent",
                                  "ALPHA_MGR",
                                  "BankAcc",
                                  "BANKACCID",
                                  "MB0001BA2",
                                  "mdlRiskParams.SetRmCalcPercent",
                                  "TdlgTransSetRmCalcPercent",
                                  As<TdlgTransSetBankAccFlag>([](TdlgTransSetBankAccFlag* d) {
                                    // The one flag case that goes from on to off, so the dialog
                                    // has to send "N" and not simply leave the flag out.
                                    EXPECT_TRUE(d->Flag->isChecked()) << "the row's flag";
                                    d->Flag->setChecked(false);
                                  }),
                                  "SET_RM_CALC_PERCENT",
                                  "RISK_BANKACC",
                                  {{"BANKACCID", "MB0001BA2"}},
                                  "CALC_PERCENT",
                                  "N"},
                      TDialogCase{"BankAccFullCovered",
                                  "ADMIN",
                                  "BankAcc",
                                  "BANKACCID",
                                  "MB0002BA1",
                                  "mdlRiskParams.BankAccFullCovered",
                                  "TdlgBankAccFullCovered",
                                  As<TdlgTransSetBankAccFlag>([](TdlgTransSetBankAccFlag* d) {
                                    // The row starts without the flag. The dialog shares its class
                                    // with the percent flag above, but the change goes to another
                                    // table and column.
                                    EXPECT_FALSE(d->Flag->isChecked());
                                    d->Flag->setChecked(true);
                                  }),
                                  "SET_BANKACC_FULLCOVERED",
                                  "BANKACC",
                                  {{"BANKACCID", "MB0002BA1"}},
                                  "FULLCOVEREDBUY",
                                  "Y"},
                      TDialogCase{"FirmFullCovered",
                                  "ADMIN",
                                  "Firms",
                                  "FIRMID",
                                  "MB0003",
                                  "mdlRiskParams.AdminFirmFullCovered",
                                  "TdlgFirmFullCovered",
                                  As<TdlgFirmFullCovered>([](TdlgFirmFullCovered* d) {
                                    // The flag belongs to the firm here, and the row is read from
                                    // FIRMS by its id.
                                    EXPECT_FALSE(d->Flag->isChecked());
                                    d->Flag->setChecked(true);
                                  }),
                                  "OPR_SET_FIRM_FULLCOVERED",
                                  "FIRMS",
                                  {{"FIRMID", "MB0003"}},
                                  "FULLCOVEREDFLAG",
                                  "Y"},
                      TDialogCase{"TrdAccFullCovered",
                                  "ALPHA_MGR",
                                  "TrdAcc",
                                  "TRDACCID",
                                  "MB0001TA2",
                                  "mdlRiskParams.TrdAccFullCovered",
                                  "TdlgTrdAccFullCovered",
                                  As<TdlgTrdAccFullCovered>([](TdlgTrdAccFullCovered* d) {
                                    // The same switch for a trading account, made by the firm's
                                    // manager and stored in FULLCOVEREDSELL.
                                    EXPECT_FALSE(d->Flag->isChecked());
                                    d->Flag->setChecked(true);
                                  }),
                                  "SET_TRDACC_FULLCOVERED",
                                  "TRDACC",
                                  {{"TRDACCID", "MB0001TA2"}},
                                  "FULLCOVEREDSELL",
                                  "Y"}),
    [](const ::testing::TestParamInfo<TDialogCase>& i) { return std::string(i.param.name); });

// Guards the clear side and the firm dialog's own row: unticking the box sends the clear transaction with no
// value and the clear half of the confirmation; the firm dialog shows each chosen firm's flag, not the last one's.
TEST_F(RiskDialogs, ClearSendsNoValueAndTheFirmFlagFollowsTheFirm)
{
  Start(QStringLiteral("ADMIN"));
  TKelParams p;
  for (const auto& [k, v] : {std::pair{"FIRMID", "MB0001"}, std::pair{"TRDACCID", "MB0001TA1"},
                             std::pair{"BANKACCID", "MB0001BA1"}, std::pair{"ASSET", "USD"}})
    p.Put(QLatin1String(k), QLatin1String(v));
  ASSERT_TRUE(w->ShowDialog(QStringLiteral("TdlgTransSetRmCollateral"), p, dmNew));
  auto* d = OpenDialog<TdlgTransSetRmCollateral>();
  ASSERT_NE(d, nullptr);
  // Opened without its action: given the action's two halves as the action hands them.
  const auto* action = qobject_cast<const TKelExecuteAction*>(Action("mdlRiskParams.SetRmCollateral"));
  ASSERT_NE(action, nullptr);
  // The two halves are set by hand, so that ConfirmPrompt has both to choose from. The check after
  // the click then expects the clear half.
  d->SetConfirmation(action->Confirmation());
  ASSERT_TRUE(WaitChosen(d));
  // Starting from a ticked box with an answer chosen matters: clearing has to remove something
  // that was there.
  EXPECT_TRUE(d->SetBox()->isChecked());
  EXPECT_TRUE(d->CollateralYes->isChecked()) << "tomorrow's 'Y'";
  d->SetBox()->click();
  // After unticking the answer is neither chosen nor available, so it cannot be sent by accident.
  EXPECT_FALSE(d->CollateralYes->isChecked() || d->CollateralYes->isEnabled());
  EXPECT_EQ(d->ConfirmPrompt().toStdString(), "clear \"accept asset as collateral\" flag");
  ASSERT_TRUE(OkEnabled(d));
  session.ClearRecords();
  Ok(d);
  EXPECT_EQ(d->LastResultText().toStdString(), "");
  ASSERT_EQ(session.Sent.size(), 1);
  // Clearing is a transaction of its own, not the set one with an empty value, and the parameter
  // itself must be absent.
  EXPECT_EQ(session.Sent[0].Name.toStdString(), "CLEAR_RM_COLLATERAL");
  EXPECT_FALSE(session.Sent[0].Params.contains(QStringLiteral("COLLATERAL")));
  delete d;

  // The trading system's flag of MB0002 set: choosing MB0002 shows it, MB0003 does not.
  ASSERT_EQ(session
                .ExecuteAndSettle(QStringLiteral("OPR_SET_FIRM_FULLCOVERED"),
                                  [] {
                                    // Built in a lambda that is called on the spot, so the set can
                                    // be given inline as an argument. It puts the flag on for
                                    // MB0002 in the trading system, past the dialog.
                                    TKelParams f;
                                    f.Put(QStringLiteral("FIRMID"), QStringLiteral("MB0002"));
                                    f.Put(QStringLiteral("FULLCOVEREDFLAG"), QStringLiteral("Y"));
                                    return f;
                                  }())
                ->Success(),
            true);
  // The dialog opens on the firm without the flag, and the first choice in the loop is the one
  // that has it.
  TKelParams firm;
  firm.Put(QStringLiteral("FIRMID"), QStringLiteral("MB0003"));
  ASSERT_TRUE(w->ShowDialog(QStringLiteral("TdlgFirmFullCovered"), firm, dmNew));
  auto* f = OpenDialog<TdlgFirmFullCovered>();
  ASSERT_NE(f, nullptr);
  TTestPackage::WaitFor([&] { return f->frmFirm->lcId()->HasCurrent(); }, 20000);
  // On, off and on again: the third step shows that the flag is read anew for the chosen firm and
  // was not just cleared once by the second.
  for (const auto& [id, on] : {std::pair{"MB0002", true}, std::pair{"MB0003", false}, std::pair{"MB0002", true}}) {
    SCOPED_TRACE(id);
    // The firm is chosen again on each try, because the update of its flag may still be on its way
    // to the terminal when it is first chosen.
    TTestPackage::WaitFor(
        [&] {
          f->frmFirm->lcId()->SetKeyValue(QLatin1String(id));
          return f->Flag->isChecked() == on;
        },
        10000);
    EXPECT_EQ(f->Flag->isChecked(), on);
  }
  delete f;
}

namespace {

// Opens a dialog by its module's action on the focused row of a view, as the user does; null when it did not open.
template <class T>
T* OpenByAction(AdminModules& t, const char* view, const char* table, const char* columns, const char* values,
                const char* action)
{
  // Asks for the table first, so that its rows and their later updates are followed while the
  // dialog is open.
  t.session.Manager().LoadTable(QLatin1String(table), {}, true);
  TfrBaseBrowse* b = OpenLoaded(t, view);
  if (!b)
    return nullptr;
  // Focus is repeated until the row has been loaded; if it never comes the function gives up with
  // null and the caller's ASSERT reports it.
  if (!TTestPackage::WaitFor([&] { return AdminModules::Focus(b, QLatin1String(columns), QLatin1String(values)); },
                             20000))
    return nullptr;
  TKelContextAction* a = t.Action(action);
  if (!a)
    return nullptr;
  // The outcome of this wait is not looked at here: when the action is still off, it is
  // ExecuteAction's result that decides between null and going on.
  TTestPackage::WaitFor([&] { return t.Action(action)->IsAvailable() && a->isEnabled(); }, 20000);
  if (!a->ExecuteAction(b))
    return nullptr;
  t.session.Settle();
  return t.OpenDialog<T>();
}

}  // namespace

// Guards the permission boxes moving under the pointer: they stand in three columns, and neither the trading
// system's answer nor a dialog made higher or lower moves any box.
TEST_F(AdminModules, PermissionBoxesKeepTheirPlaces)
{
  Start(QStringLiteral("ADMIN"));
  w->resize(1200, 760);
  w->show();
  auto* d = OpenByAction<TdlgFirmUserPerms>(*this, "Permissions", "FIRM_PERMS", "FIRMID,SECCODE", "MB0001,EUR_RUB__TOM",
                                            "mdlAdministration.AdminFirmPerms");
  ASSERT_NE(d, nullptr);
  QApplication::processEvents();
  // Pending events are handled first, so the positions are those after the list has laid itself
  // out. The rectangles are taken by item, so comparing two lists compares each box with itself.
  const auto places = [&] {
    QApplication::processEvents();
    QList<QRect> at;
    for (int i = 0; i < d->clbPerms->count(); ++i)
      at << d->clbPerms->visualItemRect(d->clbPerms->item(i));
    return at;
  };
  const QList<QRect> before = places();
  // The left edges are gathered in a set, so boxes standing below each other count once and the
  // size is the number of columns.
  QSet<int> columns;
  for (const QRect& r : before)
    columns << r.x();
  EXPECT_EQ(columns.size(), 3);
  // A change is needed for something to be sent. The answer of the trading system then updates the
  // dialog while it stays open, which is the moment the boxes must not move.
  d->clbPerms->item(4)->setCheckState(Qt::Checked);
  ASSERT_TRUE(OkEnabled(d));
  Ok(d);
  ASSERT_TRUE(d->isVisible());
  EXPECT_EQ(places(), before);
  // The changes add up: first 80 lower, then 160 higher, which ends 80 above the starting height.
  // The boxes are compared after each.
  for (const int dh : {-80, 160}) {
    SCOPED_TRACE(dh);
    d->resize(d->width(), d->height() + dh);
    EXPECT_EQ(places(), before);
  }
}

// Guards the external settlement-account limit dialog: captioned as the action that opens it, and OK unavailable
// while neither limit is given (nothing to set).
TEST_F(AdminModules, ExternalBankAccountLimitNeedsALimit)
{
  Start(QStringLiteral("ADMIN"));
  w->resize(1200, 760);
  w->show();
  auto* d = OpenByAction<TdlgTransSetBankaccFCLimit>(*this, "BankaccFCLimits", "BANKACC_FULLCOVERED_LIMITS",
                                                     "BANKACCID,ASSET", "MB0002BA1,CNY",
                                                     "mdlAdministration.SetBankaccFCLimit1");
  ASSERT_NE(d, nullptr);
  // A menu text carries a mark for its shortcut letter and may end in three dots. A window title
  // has neither, so both are taken off before the comparison.
  QString caption = Action("mdlAdministration.SetBankaccFCLimit1")->text();
  caption.remove(QLatin1Char('&'));
  if (caption.endsWith(QLatin1String("...")))
    caption.chop(3);
  EXPECT_EQ(d->windowTitle(), caption);
  // With the limit of the row shown OK is on, so the check further down sees it go off and not
  // merely stay off.
  ASSERT_TRUE(OkEnabled(d));
  // Takes the flag and both numbers away, which leaves nothing to set.
  d->Limit->Check()->setChecked(false);
  d->Limit->edExtLimit()->clear();
  d->Limit->edLimit()->clear();
  EXPECT_FALSE(OkEnabled(d));
  // One of the two limits is enough to bring OK back; the internal one is still empty here.
  d->Limit->edExtLimit()->setText(QStringLiteral("2000000"));
  EXPECT_TRUE(OkEnabled(d));
}

// Guards a settlement account shown with a dangling dash ("MB0001BA1 -") where its name or kind is empty.
TEST_F(AdminModules, SettlementAccountWithoutANameShowsNoDash)
{
  Start(QStringLiteral("ALPHA_MGR"));
  w->resize(1200, 760);
  w->show();
  auto* d = OpenByAction<TdlgTransSetBankaccFCLimit>(*this, "BankaccFCLimits", "BANKACC_FULLCOVERED_LIMITS",
                                                     "BANKACCID,ASSET", "MB0001BA2,USD",
                                                     "mdlAdministration.SetBankaccFCLimit2");
  ASSERT_NE(d, nullptr);
  // The text the closed combo shows, put together from the id and the parts that describe the
  // account.
  const QString shown = d->frmBankAcc->lcBankAcc()->currentText();
  EXPECT_TRUE(shown.startsWith(QLatin1String("MB0001BA2"))) << shown.toStdString();
  EXPECT_FALSE(shown.trimmed().endsWith(QLatin1Char('-'))) << shown.toStdString();
  // Two dashes with nothing between them would mean that an empty part in the middle was joined
  // along with its separator.
  EXPECT_FALSE(shown.contains(QLatin1String(" -  - "))) << shown.toStdString();
}

// Guards a rate shown with fewer decimals when it has more whole digits ("150.00" beside "75.000"): every value
// the collateral rate shows, read from the row or set, has the field's three decimals.
TEST_F(AdminModules, CollateralRateHasOnePrecision)
{
  Start(QStringLiteral("ALPHA_MGR"));
  w->resize(1200, 760);
  w->show();
  auto* d = OpenByAction<TdlgTransSetRmCollateralPercent>(*this, "RmTrdAcc", "RM_TRDACC", "ACCOUNT,ASSET",
                                                          "MB0001TA1,USD", "mdlRiskParams.SetRmCollateralPercent");
  ASSERT_NE(d, nullptr);
  // The value read from the row. The changes below use the same field, so one precision is
  // compared along two further ways of setting it.
  EXPECT_EQ(d->Rate()->text(), "85.000");
  // Three whole digits with three decimals: the number of decimals must not shrink to keep the
  // total length.
  InitNumberEdit(d->Rate(), QVariant(150.0));
  EXPECT_EQ(d->Rate()->text(), "150.000");
  InitNumberEdit(d->Rate(), QVariant(75.0));
  EXPECT_EQ(d->Rate()->text(), "75.000");
  // Sets the number directly and not through InitNumberEdit, with a fraction that has to be filled
  // up from one decimal to three.
  d->Rate()->SetAsFixed(TFixed::FromString(QStringLiteral("150.5")));
  EXPECT_EQ(d->Rate()->text(), "150.500");
}
