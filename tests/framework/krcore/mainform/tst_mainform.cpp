#include "krBaseBrowse.h"
#include "krBaseTransaction.h"
#include "krBrowseOpener.h"
#include "krClassRegistry.h"
#include "krDialogShow.h"
#include "krModules.h"
#include "krTestTerminal.h"
#include "qwVariant.h"

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

// A data module that records the broadcast kinds it receives.
class TRecordingModule : public TmdlBaseActions
{
public:
  explicit TRecordingModule(QObject* owner) : TmdlBaseActions(owner) { setObjectName(QStringLiteral("mdlRecord")); }
  QList<int> Kinds;
  void HandleBroadcast(TBroadcast& b) override { Kinds << b.Kind(); }
};

// A dialog class whose class-level rewrite must run before every ORDER.
class TdlgStampOrder : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgStampOrder(QObject* owner = nullptr) : TdlgBaseTE(owner) {}
  static void BeforeExecute(TKelParams& params)
  {
    params.Put(QStringLiteral("EXTREF"), QStringLiteral("STAMP"), false);
  }
};

// A plain dialog: shown modally unless registered as non-modal.
class TdlgPlain : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgPlain(QObject* owner = nullptr) : TdlgBaseTE(owner) {}
};

// A dialog that says itself how it opens.
class TdlgOwnOptions : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgOwnOptions(QObject* owner = nullptr) : TdlgBaseTE(owner) {}
  static inline unsigned Options = 0;
  unsigned GetDialogOptions() const override { return Options; }
};

TKelParams BadOrder() { return TestBuyOrder(QStringLiteral("NOSUCHACC"), QStringLiteral("USD000UTSTOM"), 91.5); }

class MainFormTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    RegisterClassOnce<TdlgStampOrder>({.BeforeExecute = &TdlgStampOrder::BeforeExecute});
    RegisterClassOnce<TdlgPlain>();
    RegisterClassOnce<TdlgOwnOptions>();
  }

  // The "Secs" browse window over SECURITIES, opened on the terminal's store;
  // null when it does not open.
  TfrBaseBrowse* OpenSecs(TTestTerminal& t)
  {
    fSecs.setObjectName(QStringLiteral("Secs"));
    fSecs.SetTable(QStringLiteral("SECURITIES"));
    auto* browse = new TfrBaseBrowse;
    if (browse->Open(&fSecs, t.Window().GetMainStore(), {}))
      return browse;
    delete browse;
    return nullptr;
  }

  // An action of the window that every user may run.
  static TKelSimpleAction* OpenAction(TTestTerminal& t)
  {
    auto* action = new TKelSimpleAction(&t.Window());
    action->SetUnrestricted(true);
    action->SetAccessible(true);
    return action;
  }

private:
  TKelBrowseAction fSecs;
};

}  // namespace

// Guards: the session's events reach the overrides (and the modules' broadcasts)
// in the order the terminal's overrides rely on, on the way up and down.
TEST_F(MainFormTest, SessionEventsReachOverridesAndModulesInOrder)
{
  TTestTerminal t;
  auto* module = new TRecordingModule(&t.Window());
  ASSERT_TRUE(t.Connect(QStringLiteral("T1A")));
  EXPECT_EQ(t.Window().Calls, QStringList({"OnVexalStoreCreate", "OnVexalUserTypeKnown", "InitializeDataHandlers",
                                           "PrepareDrawing", "CreateValueSets", "BeforeSelectBoards", "DoSelectBoards",
                                           "VexalSessionOpened", "TradeEngineReady", "SetupSignals", "LoadSignalTables",
                                           "GrantActionPermissions", "SetupActionOptions"}));
  EXPECT_EQ(module->Kinds, QList<int>({bkStoreCreated, bkDataHandlers, bkPrepareDrawing, bkRelations, bkConnected,
                                       bkRegisterSignals, bkSetupSignals, bkLoadSignalTables, bkGrantPermissions}));
  t.Window().Calls.clear();
  module->Kinds.clear();
  t.Session().Manager().Disconnect();
  t.Settle();
  EXPECT_EQ(t.Window().Calls,
            QStringList({"VexalSessionClosed", "VexalConnectionClosed", "ReleaseDrawing", "OnVexalStoreReset"}));
  EXPECT_EQ(module->Kinds, QList<int>({bkDisconnected, bkStoreReleased}));
}

// Guards the browse windows' titles: an action's mnemonic mark must not show
// in the window's caption, a doubled one stays a literal "&".
TEST(BrowseTitle, StripMnemonic)
{
  const struct
  {
    const char* Caption;
    const char* Title;
  } cases[] = {{"Negdealb&ook", "Negdealbook"},
               {"&Orders", "Orders"},
               {"R&&D", "R&D"},
               {"Plain", "Plain"},
               {"End&", "End"},
               {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Caption);
    EXPECT_EQ(StripMnemonic(QString::fromLatin1(c.Caption)), QString::fromLatin1(c.Title));
  }
}

// Guards the browse windows' table loads: the first window of a table loads
// it once (and opens when the load is done), a second one opens at once, and
// a new store after a disconnect loads it again.
TEST_F(MainFormTest, BrowseOpenerLoadsEachTableOncePerStore)
{
  TTestTerminal t;
  ASSERT_TRUE(t.Connect(QStringLiteral("T1A")));
  TBrowseOpener opener(&t.Window());
  auto* trades = new TKelBrowseAction(&t.Window());
  trades->setObjectName(QStringLiteral("Trades"));
  trades->SetTable(QStringLiteral("TRADES"));
  auto loads = [&] {
    int n = 0;
    for (const TTestSession::TDone& d : t.Session().Done)
      n += d.Kind == jkLoadTable ? 1 : 0;
    return n;
  };
  auto windows = [&] { return int(t.Window().MdiArea()->subWindowList().size()); };
  const int before = windows();
  t.Session().ClearRecords();
  opener.OpenBrowse(trades, nullptr);
  ASSERT_TRUE(t.Settle());
  EXPECT_EQ(loads(), 1);
  EXPECT_EQ(windows(), before + 1);
  EXPECT_TRUE(opener.IsLoaded(QStringLiteral("TRADES")));

  opener.OpenBrowse(trades, nullptr);
  EXPECT_EQ(windows(), before + 2);
  ASSERT_TRUE(t.Settle());
  EXPECT_EQ(loads(), 1);

  t.Session().Manager().Disconnect();
  ASSERT_TRUE(t.Settle());
  EXPECT_FALSE(opener.IsLoaded(QStringLiteral("TRADES")));
}

// Guards the table service: a table asked for in an action's prepare step is
// loaded before that window opens (not with a later one), and loaded again
// with that action's window under a new session.
TEST_F(MainFormTest, KeptTableLoadsWithTheWindowAndAfterReconnect)
{
  TTestTerminal t;
  ASSERT_TRUE(t.Connect(QStringLiteral("T1A")));
  TBrowseOpener opener(&t.Window());
  TKelActionEnvironment::SetBrowseOpener(&opener);
  auto* transfers = new TKelBrowseAction(&t.Window());
  transfers->setObjectName(QStringLiteral("TransferOrdersT"));
  transfers->SetTable(QStringLiteral("ORDERS"));
  auto* firms = new TKelBrowseAction(&t.Window());
  firms->setObjectName(QStringLiteral("FirmsT"));
  firms->SetTable(QStringLiteral("FIRMS"));
  auto loaded = [&] {
    QStringList names;
    for (const TTestSession::TDone& d : t.Session().Done)
      if (d.Kind == jkLoadTable)
        names << d.Table;
    names.sort();
    return names;
  };
  t.Session().ClearRecords();
  t.Window().KeepTableLoaded(QStringLiteral("TRADES"));
  opener.OpenBrowse(transfers, nullptr);
  ASSERT_TRUE(t.Settle());
  EXPECT_EQ(loaded(), QStringList({"ORDERS", "TRADES"}));
  EXPECT_TRUE(opener.IsLoaded(QStringLiteral("TRADES")));

  // The request was the transfer window's: the firms window loads its own table only.
  t.Session().ClearRecords();
  opener.OpenBrowse(firms, nullptr);
  ASSERT_TRUE(t.Settle());
  EXPECT_EQ(loaded(), QStringList({"FIRMS"}));

  t.Session().Manager().Disconnect();
  ASSERT_TRUE(t.Settle());
  ASSERT_TRUE(t.Connect(QStringLiteral("T1A")));
  t.Session().ClearRecords();
  opener.OpenBrowse(transfers, nullptr);
  ASSERT_TRUE(t.Settle());
  EXPECT_EQ(loaded(), QStringList({"ORDERS", "TRADES"}));
  TKelActionEnvironment::SetBrowseOpener(nullptr);
}

// Guards: the login dialog hides the password, hands it to the session only,
// and a refused login reports without the password anywhere in sight.
TEST_F(MainFormTest, LoginNeverEchoesOrKeepsThePassword)
{
  TdlgLogin dlg;
  EXPECT_EQ(dlg.PasswordEdit()->echoMode(), QLineEdit::Password);
  dlg.PasswordEdit()->setText(QStringLiteral("s3cret"));
  EXPECT_EQ(dlg.TakePassword(), QStringLiteral("s3cret"));
  EXPECT_TRUE(dlg.PasswordEdit()->text().isEmpty());

  TTestTerminal t;
  const QString wrong = QStringLiteral("wrong-Pa55");
  EXPECT_FALSE(t.Connect(QStringLiteral("T1A"), wrong));
  ASSERT_EQ(t.Window().Dialogs.size(), 1);
  EXPECT_EQ(t.Window().Dialogs[0].ClassName, QStringLiteral("TdlgLogin"));
  ASSERT_FALSE(t.Prompts().Prompts().isEmpty());
  for (const TPromptRecord& p : t.Prompts().Prompts()) {
    EXPECT_FALSE(p.Text.contains(wrong)) << p.Text.toStdString();
    EXPECT_FALSE(p.Detail.contains(wrong));
  }
  for (const QVariant& v : t.Session().Client().ConnectParams()) {
    EXPECT_NE(v.toString(), wrong);
  }
  EXPECT_FALSE(t.Session().Manager().ConnectParam(kConnPassword).toString().contains(wrong));
  for (const QString& line : t.Window().ExceptionLog()) {
    EXPECT_FALSE(line.contains(wrong));
  }
  // The right password still logs in afterwards.
  EXPECT_TRUE(t.Connect(QStringLiteral("T1A")));
  EXPECT_EQ(t.Window().SessionValue(QStringLiteral("USERID")).toString(), QStringLiteral("T1A"));
}

// Guards: an action's enabled state follows its update handler on the idle
// tick, as the active browser comes and goes.
TEST_F(MainFormTest, ActionEnabledFollowsUpdateHandlerOnIdle)
{
  TTestTerminal t;
  ASSERT_TRUE(t.Connect(QStringLiteral("T1A")));
  TKelSimpleAction* action = OpenAction(t);
  action->setObjectName(QStringLiteral("OnSecs"));
  action->OnUpdate = [&](TKelContextAction* a) {
    a->setEnabled(MatchSource(t.Window().GetActiveBrowser(), QStringList{QStringLiteral("Secs")}));
  };
  t.Idle();
  EXPECT_FALSE(action->isEnabled());

  t.Session().Manager().LoadTable(QStringLiteral("SECURITIES"));
  t.Settle();
  TfrBaseBrowse* browse = OpenSecs(t);
  ASSERT_NE(browse, nullptr);
  QMdiSubWindow* sw = t.Window().AddDisplay(browse);
  t.Idle();
  EXPECT_TRUE(action->isEnabled());

  delete sw;  // takes the browse window with it
  t.Idle();
  EXPECT_FALSE(action->isEnabled());
}

// Guards: macros of an action take the focused row of the real active browse
// window ("%COL") and the session's own values ("%%USERID").
TEST_F(MainFormTest, MacrosFillFromFocusedRowOfActiveBrowser)
{
  TTestTerminal t;
  ASSERT_TRUE(t.Connect(QStringLiteral("T1A")));
  t.Session().Manager().LoadTable(QStringLiteral("SECURITIES"));
  t.Session().Manager().LoadTable(QStringLiteral("BOARDS"));
  t.Settle();
  TfrBaseBrowse* browse = OpenSecs(t);
  ASSERT_NE(browse, nullptr);
  t.Window().AddDisplay(browse);
  TKelTable* table = t.Window().GetMainStore()->FindTable(QStringLiteral("SECURITIES"));
  const TKelRecord swap = table->FindKey({QStringLiteral("CETS"), QStringLiteral("USD000TODTOM")});
  ASSERT_TRUE(swap.IsValid());
  ASSERT_TRUE(browse->SetFocusedHandle(swap.Handle()));

  TKelSimpleAction* action = OpenAction(t);
  action->Params().Put(QStringLiteral("SECBOARD"), QStringLiteral("%SECBOARD"));
  action->Params().Put(QStringLiteral("SECCODE"), QStringLiteral("%SECCODE"));
  action->Params().Put(QStringLiteral("TRADERID"), QStringLiteral("%%USERID"));
  action->Params().Put(QStringLiteral("RELATION"), QStringLiteral("="));
  TKelParams got;
  QString source;
  action->OnExecute = [&](TKelContextAction*, IKelContext* c) {
    got = *c->Params();
    source = c->Source();
  };
  ASSERT_TRUE(action->ExecuteAction(nullptr));
  EXPECT_EQ(source, QStringLiteral("Secs"));
  EXPECT_EQ(got.AsString(QStringLiteral("SECBOARD")), QStringLiteral("CETS"));
  EXPECT_EQ(got.AsString(QStringLiteral("SECCODE")), QStringLiteral("USD000TODTOM"));
  EXPECT_EQ(got.AsString(QStringLiteral("TRADERID")), QStringLiteral("T1A"));
  EXPECT_EQ(got.AsString(QStringLiteral("RELATION")), QStringLiteral("="));
  // The window's own questions about the same view.
  EXPECT_EQ(t.Window().GetInstrumentType(browse), QStringLiteral("W"));
  EXPECT_EQ(t.Window().SecuritiesSource(browse), 6u);
  EXPECT_TRUE(t.Window().HasAnyOrderMethod(browse, 3));
}

// Guards: an exception raised in an action handler or a job completion reaches
// LogException, is shown, and the program goes on.
TEST_F(MainFormTest, ExceptionInHandlerIsLoggedAndProgramGoesOn)
{
  TTestTerminal t;
  ASSERT_TRUE(t.Connect(QStringLiteral("T1A")));
  TKelSimpleAction* bad = OpenAction(t);
  bad->OnExecute = [](TKelContextAction*, IKelContext*) { throw EKrError(QStringLiteral("handler boom")); };
  EXPECT_FALSE(bad->ExecuteAction(nullptr));
  ASSERT_EQ(t.Window().ExceptionLog().size(), 1);
  EXPECT_EQ(t.Window().ExceptionLog()[0], QStringLiteral("handler boom"));
  ASSERT_EQ(t.Prompts().Prompts().size(), 1);
  EXPECT_EQ(t.Prompts().Prompts()[0].Text, QStringLiteral("handler boom"));
  EXPECT_EQ(t.Prompts().Prompts()[0].DlgType, mtError);

  bool after = false;
  t.Window().ExecuteNoUI(QStringLiteral("WD_ORDERS"), {},
                         [&](QObject*, TVexalJob*) { throw std::runtime_error("callback boom"); });
  t.Settle();
  EXPECT_TRUE(t.Window().ExceptionLog().contains(QStringLiteral("callback boom")));
  // Still working: the next transaction goes and completes.
  t.Window().ExecuteNoUI(QStringLiteral("WD_ORDERS"), {}, [&](QObject*, TVexalJob*) { after = true; });
  t.Settle();
  EXPECT_TRUE(after);
  EXPECT_EQ(t.Session().Manager().GetState(), csConnected);
}

// Guards: ExecuteNoUI runs the class-level BeforeExecute of the transaction's
// kind, and a refusal without a callback of its own is shown to the user.
TEST_F(MainFormTest, ExecuteNoUIRunsKindRewriteAndShowsRefusal)
{
  TTestTerminal t;
  ASSERT_TRUE(t.Connect(QStringLiteral("T1A")));
  TdlgBaseTransaction::RegisterTransactionKind({QStringLiteral("ORDER")}, QStringLiteral("TdlgStampOrder"));
  t.Session().ClearRecords();
  t.Window().ExecuteNoUI(QStringLiteral("ORDER"), BadOrder());
  t.Settle();
  TdlgBaseTransaction::RegisterTransactionKind({QStringLiteral("ORDER")}, QString());
  ASSERT_EQ(t.Session().Sent.size(), 1);
  EXPECT_EQ(t.Session().Sent[0].Params.value(QStringLiteral("EXTREF")).toString(), QStringLiteral("STAMP"));
  ASSERT_EQ(t.Session().Done.size(), 1);
  EXPECT_FALSE(t.Session().Done[0].Success);
  ASSERT_EQ(t.Prompts().Prompts().size(), 1);
  EXPECT_EQ(t.Prompts().Prompts()[0].DlgType, mtError);
  EXPECT_EQ(t.Prompts().Prompts()[0].Text, t.Session().Done[0].Text);
  EXPECT_TRUE(t.Window().Calls.contains(QStringLiteral("OnTransactionExecuted")));

  // With a callback of its own the caller shows the result: nothing more is asked.
  bool called = false;
  t.Window().ExecuteNoUI(QStringLiteral("ORDER"), BadOrder(), [&](QObject*, TVexalJob*) { called = true; });
  t.Settle();
  EXPECT_TRUE(called);
  EXPECT_EQ(t.Prompts().Prompts().size(), 1);
}

// Guards: dialogs of the non-modal registry stay open after ShowDialog
// returns; others are run modally and gone afterwards; a dialog that says
// itself how it opens (modal, beside or above the main window) opens so.
TEST_F(MainFormTest, ShowDialogModalAndNonModal)
{
  TTestTerminal t;
  ASSERT_TRUE(t.Connect(QStringLiteral("T1A")));
  int modalRuns = 0;
  t.Window().OnModalDialog = [&](QDialog*) {
    ++modalRuns;
    return int(QDialog::Rejected);
  };
  EXPECT_FALSE(t.Window().ShowDialog(QStringLiteral("TdlgPlain"), {}, dmNew));
  EXPECT_EQ(modalRuns, 1);
  ASSERT_FALSE(t.Window().Dialogs.isEmpty());
  EXPECT_TRUE(t.Window().Dialogs.last().Modal);
  EXPECT_TRUE(t.Window().Dialogs.last().Dialog.isNull());

  TdlgBaseTransaction::RegisterNonModalDialogs({QStringLiteral("TdlgPlain")});
  EXPECT_TRUE(t.Window().ShowDialog(QStringLiteral("TdlgPlain"), {}, dmEdit));
  TdlgBaseTransaction::UnregisterNonModalDialogs({QStringLiteral("TdlgPlain")});
  EXPECT_EQ(modalRuns, 1);
  auto* dlg = qobject_cast<TdlgBaseTransaction*>(t.LastDialog(QStringLiteral("TdlgPlain")));
  ASSERT_NE(dlg, nullptr);
  EXPECT_FALSE(t.Window().Dialogs.last().Modal);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->DialogMode(), dmEdit);
  dlg->close();

  // A dialog's own options: the default follows the registry; modal, beside the main window or above it.
  {
    TdlgPlain plain;
    EXPECT_EQ(plain.GetDialogOptions(), TdlgBaseTransaction::dopModal);
    TdlgBaseTransaction::RegisterNonModalDialogs({QStringLiteral("TdlgPlain")});
    EXPECT_EQ(plain.GetDialogOptions(), 0u);
    TdlgBaseTransaction::UnregisterNonModalDialogs({QStringLiteral("TdlgPlain")});
  }
  const struct
  {
    unsigned Options;
    bool Modal, OnTop;
  } cases[] = {{TdlgBaseTransaction::dopModal, true, false},
               {0, false, false},
               {TdlgBaseTransaction::dopStayOnTop, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Options);
    TdlgOwnOptions::Options = c.Options;
    const int runs = modalRuns;
    t.Window().ShowDialog(QStringLiteral("TdlgOwnOptions"), {}, dmNew);
    EXPECT_EQ(modalRuns - runs, c.Modal ? 1 : 0);
    ASSERT_FALSE(t.Window().Dialogs.isEmpty());
    EXPECT_EQ(t.Window().Dialogs.last().Modal, c.Modal);
    if (c.Modal)
      continue;
    QPointer<QDialog> shown = t.Window().Dialogs.last().Dialog;
    ASSERT_FALSE(shown.isNull());
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(bool(shown->windowFlags() & Qt::WindowStaysOnTopHint), c.OnTop);
    shown->close();
  }
  TdlgOwnOptions::Options = 0;

  EXPECT_THROW(t.Window().ShowDialog(QStringLiteral("TdlgNoSuchClass"), {}, dmNew), EKrError);
}

// Guards the modal show: a dialog registered non-modal still runs modally,
// the result a button ends it with reaches the caller, a plain close is
// mrCancel, the dialog is set up in the mode asked and gone afterwards.
TEST_F(MainFormTest, ShowDialogModalReturnsTheModalResult)
{
  TTestTerminal t;
  ASSERT_TRUE(t.Connect(QStringLiteral("T1A")));
  TdlgBaseTransaction::RegisterNonModalDialogs({QStringLiteral("TdlgPlain")});
  struct TCase
  {
    int Answer;
    int Expected;
  };
  for (const TCase& c : {TCase{mrRetry, mrRetry}, TCase{int(QDialog::Accepted), mrOk},
                         TCase{int(QDialog::Rejected), mrCancel}, TCase{mrNo, mrNo}}) {
    SCOPED_TRACE(c.Answer);
    int mode = -1;
    QString title;
    QPointer<QDialog> shown;
    OnShowDialogModal = [&](QDialog* d) {
      if (auto* tr = qobject_cast<TdlgBaseTransaction*>(d))
        mode = tr->DialogMode();
      title = d->windowTitle();
      shown = d;
      return c.Answer;
    };
    EXPECT_EQ(ShowDialogModal(QStringLiteral("TdlgPlain"), {}, dmAccept, QStringLiteral("Accept it")), c.Expected);
    EXPECT_EQ(mode, dmAccept);
    EXPECT_EQ(title, QStringLiteral("Accept it"));
    EXPECT_TRUE(shown.isNull());
  }
  OnShowDialogModal = {};
  TdlgBaseTransaction::UnregisterNonModalDialogs({QStringLiteral("TdlgPlain")});
  EXPECT_THROW(ShowDialogModal(QStringLiteral("TdlgNoSuchClass"), {}, dmNew), EKrError);
}

#include "tst_mainform.moc"
