/*
 * Checks that a dialog with two tabs sends the suspending transaction from the first and the
 * reverse one from the second. The test dialog adds one edit to the base and counts tab change
 * calls. For each tab the test opens the dialog, confirms the order, then compares the sent record
 * with the board's status in the simulator.
 */
#include "krClassRegistry.h"
#include "krDialogService.h"
#include "krSuspUnsuspDialog.h"
#include "krTestTerminal.h"
#include "krTransElemEditFrame.h"
#include "tradesim/tsServer.h"

#include <QPushButton>
#include <QTabBar>

#include <gtest/gtest.h>

namespace {

// A board suspension dialog made of the base alone: one edit, a transaction per tab.
class TdlgTestBoardSusp : public TdlgBaseTESuspUnsusp
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTestBoardSusp(QObject* owner = nullptr) : TdlgBaseTESuspUnsusp(owner) {}
  int Changes = 0;
  int ChangesOnSuspendTab = 0;
  void SuspUnsuspChange() override
  {
    // Counts every call, and separately those made while the suspend tab is current, so the test
    // can tell which tab the dialog opened on.
    ++Changes;
    ChangesOnSuspendTab += Suspending() ? 1 : 0;
  }

protected:
  void FormCreate() override
  {
    SetTransactions(QStringLiteral("OPR_BOARD_SUSP"), QStringLiteral("OPR_BOARD_UNSUSP"));
    AddEdit(QStringLiteral("BOARDID"), QStringLiteral("Board:"));
  }
};

class SuspUnsuspDialogTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    RegisterClassOnce<TdlgTestBoardSusp>();
    TdlgBaseTransaction::RegisterNonModalDialogs({QStringLiteral("TdlgTestBoardSusp")});
    ASSERT_TRUE(t.Connect(QStringLiteral("MAKLER"), QStringLiteral("makler-demo")));
  }
  void TearDown() override { TdlgBaseTransaction::UnregisterNonModalDialogs({QStringLiteral("TdlgTestBoardSusp")}); }
  TdlgTestBoardSusp* Open(const TKelParams& params)
  {
    EXPECT_TRUE(t.Window().ShowDialog(QStringLiteral("TdlgTestBoardSusp"), params, dmNew));
    return qobject_cast<TdlgTestBoardSusp*>(t.LastDialog(QStringLiteral("TdlgTestBoardSusp")));
  }
  // Reads the status from the simulator's own table, not from the client's copy. A missing board
  // gives "<no row>", which a failed comparison then shows plainly.
  QString BoardStatus(const char* board)
  {
    const tradesim::Table* boards = t.Market().Server().table(QStringLiteral("BOARDS"));
    for (const tradesim::Row& r : boards->rows())
      if (r.value(boards->desc().indexOf(QStringLiteral("BOARDID"))).toString() == QLatin1String(board))
        return r.value(boards->desc().indexOf(QStringLiteral("STATUS"))).toString();
    return QStringLiteral("<no row>");
  }
  TTestTerminal t{QStringLiteral("demo.xml")};
};

}  // namespace

// Guards the tab -> transaction mapping through the real simulator: the first tab suspends, the second undoes
// it, and the tab change handler hears the opening and every change.
TEST_F(SuspUnsuspDialogTest, EachTabSendsItsTransaction)
{
  TKelParams params;
  params.Put(QStringLiteral("BOARDID"), QStringLiteral("CNGD"));
  struct TStep
  {
    int tab;
    const char* sent;
    const char* status;
  } steps[] = {{0, "OPR_BOARD_SUSP", "S"}, {1, "OPR_BOARD_UNSUSP", "A"}};
  // The order of the steps matters because both use the same market: the first leaves CNGD at "S",
  // and only then does a final "A" prove that the second had an effect.
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.sent);
    TdlgTestBoardSusp* d = Open(params);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Changes, 1) << "the opening shows the tab's controls once";
    EXPECT_EQ(d->ChangesOnSuspendTab, 1);
    d->SetTabIndex(s.tab);
    // Choosing the tab that is already current makes no call, so the count stays at 1; moving to
    // the second tab makes it 2.
    EXPECT_EQ(d->Changes, s.tab == 0 ? 1 : 2);
    EXPECT_EQ(d->DefaultTransName(), QLatin1String(s.sent));
    t.Session().ClearRecords();
    t.Prompts().Answer(mrYes);
    // Keeps the dialog open after a successful send, so the pointer is still good for the reject
    // at the end of the step.
    d->SetCloseOnSuccess(false);
    d->OkButton()->click();
    t.Settle();
    ASSERT_EQ(t.Session().Sent.size(), 1);
    EXPECT_EQ(t.Session().Sent[0].Name, QLatin1String(s.sent));
    EXPECT_EQ(t.Session().Sent[0].Params.value(QStringLiteral("BOARDID")).toString(), QStringLiteral("CNGD"));
    EXPECT_EQ(BoardStatus("CNGD"), QLatin1String(s.status));
    d->reject();
  }
}

#include "dialogs/tst_susp_dialog.moc"
