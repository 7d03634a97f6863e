// The partners dialog on the terminal's main window and the demo market, as Alpha's manager: the two lists
// as the relations have them, a run of three firms whose second the market refuses (go on or stop), the
// reload a second after the last completion on the session's clock, and a lone refusal that reloads nothing.

#include "mainWindowFixture.h"

#include "cuPartnersDialog.h"
#include "krActions.h"
#include "krScreenshot.h"
#include "krTransElemSecFrame.h"
#include "qwKelGrid.h"
#include "qwLookup.h"
#include "tradesim/tsMarket.h"
#include "tradesim/tsServer.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

namespace {

// The central bank is suspended: the market refuses it as a partner.
void SuspendCentralBank(tradesim::Market& m)
{
  for (tradesim::Table& t : m.tables) {
    if (t.desc().name != QLatin1String("FIRMS"))
      continue;
    const int id = t.desc().indexOf(QStringLiteral("FIRMID"));
    const int status = t.desc().indexOf(QStringLiteral("STATUS"));
    for (int i = 0; i < t.rows().size(); ++i)
      if (t.rows()[i].value(id).toString() == QLatin1String("QF0000200000")) {
        tradesim::Row r = t.rows()[i];
        r[status] = QStringLiteral("S");
        t.replace(i, r);
      }
  }
}

struct Partners : TMainWindowTest
{
  Partners() : TMainWindowTest(SuspendCentralBank) {}
  void SetUp() override { TdlgBaseTransaction::RegisterNonModalDialogs({QStringLiteral("TdlgPartners")}); }
  void TearDown() override
  {
    for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
      delete d;
    TdlgBaseTransaction::UnregisterNonModalDialogs({QStringLiteral("TdlgPartners")});
    TMainWindowTest::TearDown();
  }
  // The main window's menu item of that caption (null when none is shown and enabled).
  QAction* MenuItem(const QString& caption)
  {
    TIdleService::Instance().Tick();
    QList<QMenu*> menus;
    for (QAction* a : w->menuBar()->actions())
      if (a->menu())
        menus << a->menu();
    while (!menus.isEmpty())
      for (QAction* a : menus.takeFirst()->actions()) {
        if (a->menu())
          menus << a->menu();
        else if (QString(a->text()).remove(QLatin1Char('&')) == caption && a->isVisible() && a->isEnabled())
          return a;
      }
    return nullptr;
  }
  // Opened from its menu item, as the user does.
  TdlgPartners* OpenFromMenu()
  {
    QAction* item = MenuItem(QStringLiteral("Partners..."));
    if (!item)
      return nullptr;
    item->trigger();
    session.Settle();
    QCoreApplication::processEvents();
    for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
      if (auto* p = qobject_cast<TdlgPartners*>(d))
        return p;
    return nullptr;
  }
  void Board(TdlgPartners* d, const char* board)
  {
    d->BoardFrame()->lcBoard()->SetKeyValue(QLatin1String(board));
    session.Settle();
  }
  void Idle(TdlgPartners*) { TIdleService::Instance().Tick(); }
  static QStringList Ids(TKelGrid* g)
  {
    QStringList out;
    for (int i = 0; g->View() && i < g->View()->Count(); ++i)
      out << g->View()->Record(i).AsString(QStringLiteral("FIRMID"));
    return out;
  }
  static void SelectAll(TKelGrid* g) { g->selectAll(); }
  static void Select(TKelGrid* g, const char* firm)
  {
    g->clearSelection();
    const int line = g->View()->Locate(QStringLiteral("FIRMID"), {QLatin1String(firm)});
    ASSERT_GE(line, 0) << firm;
    g->selectRow(line);
  }
  // The relation transactions the market received, as "NAME CPFIRMID".
  QStringList Sent()
  {
    QStringList out;
    for (const auto& r : market.Server().received())
      if (r.name.endsWith(QLatin1String("_FIRMRELATION")))
        out << r.name + QLatin1Char(' ') + r.params.value(QStringLiteral("CPFIRMID")).toString();
    return out;
  }
};

}  // namespace

// Guards the lists: pseudo firms, the own firm and firms outside the counterparty types are in neither; a firm
// that chose Alpha is bold wherever it stands; relations count on the chosen board only; with no board both
// lists and all four buttons are off.
TEST_F(Partners, TheListsFollowTheRelationsOfTheChosenBoard)
{
  ASSERT_NO_FATAL_FAILURE(Start(QStringLiteral("ALPHA_MGR")));
  TdlgPartners* d = OpenFromMenu();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->Busy());
  Idle(d);
  EXPECT_FALSE(d->Available()->isEnabled());
  EXPECT_FALSE(d->Selection()->isEnabled());
  for (QPushButton* b : {d->AppendButton(), d->RemoveButton(), d->AppendAllButton(), d->RemoveAllButton()})
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();

  struct TCase
  {
    const char* board;
    QStringList available, selected;
  };
  const TCase cases[] = {
      {"CNGD", {"EX0000000000", "QF0000200000", "WPL000100000"}, {"MB0002"}},
      {"ACBT", {"EX0000000000", "MB0002", "QF0000200000", "WPL000100000"}, {}},  // "*ЦБ" lists nowhere
      {"OTCT", {"EX0000000000", "MB0002", "QF0000200000", "WPL000100000"}, {}},  // an ended relation
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.board);
    Board(d, c.board);
    EXPECT_TRUE(d->Available()->isEnabled());
    EXPECT_EQ(Ids(d->Available()), c.available);
    EXPECT_EQ(Ids(d->Selection()), c.selected);
  }
  Board(d, "CNGD");
  EXPECT_TRUE(d->AmPartnerOf(QStringLiteral("WPL000100000")));  // chose Alpha, unanswered: bold in "Available:"
  EXPECT_TRUE(d->AmPartnerOf(QStringLiteral("MB0002")));
  EXPECT_FALSE(d->AmPartnerOf(QStringLiteral("EX0000000000")));
  const int line = d->Available()->View()->Locate(QStringLiteral("FIRMID"), {QStringLiteral("WPL000100000")});
  EXPECT_TRUE(d->Available()->model()->index(line, 0).data(Qt::FontRole).value<QFont>().bold());
  Select(d->Available(), "EX0000000000");
  Idle(d);
  EXPECT_TRUE(d->AppendButton()->isEnabled());
  EXPECT_FALSE(d->RemoveButton()->isEnabled());
  EXPECT_TRUE(d->RemoveAllButton()->isEnabled());
  SaveScreenshot(d, QStringLiteral("partners-alpha-cngd"));
}

// Guards a run whose second firm is refused: the refusal names the firm and offers Ignore and Abort; Ignore
// sends the third, Abort nothing more; either way the first succeeded, so the relations are loaded again one
// second after the last completion on the session's clock, not before, and the firms have moved over.
TEST_F(Partners, ARefusalInARunOffersIgnoreOrAbortAndTheReloadFollows)
{
  ASSERT_NO_FATAL_FAILURE(Start(QStringLiteral("ALPHA_MGR")));
  struct TCase
  {
    int answer;
    QStringList sent, selected;
  };
  const TCase cases[] = {
      {mrIgnore,
       {"SET_FIRMRELATION EX0000000000", "SET_FIRMRELATION QF0000200000", "SET_FIRMRELATION WPL000100000"},
       {"EX0000000000", "MB0002", "WPL000100000"}},
      {mrAbort, {"SET_FIRMRELATION EX0000000000", "SET_FIRMRELATION QF0000200000"}, {"EX0000000000", "MB0002"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.answer);
    // Each case from the demo's relations.
    for (const char* firm : {"EX0000000000", "WPL000100000"})
      market.Server().setRowValues(QStringLiteral("FIRM_RELATIONS"),
                                   {QStringLiteral("MB0001"), QLatin1String(firm), QStringLiteral("CNGD")},
                                   {{QStringLiteral("STATUS"), QStringLiteral("D")}});
    market.Server().clearReceived();
    prompts.Clear();
    TdlgPartners* d = OpenFromMenu();
    ASSERT_NE(d, nullptr);
    Board(d, "CNGD");
    ASSERT_EQ(Ids(d->Available()).size(), 3);
    SelectAll(d->Available());
    prompts.Answer(c.answer);
    d->AppendClick();
    session.Settle();
    EXPECT_EQ(Sent(), c.sent);
    ASSERT_EQ(prompts.Prompts().size(), 1);
    const TPromptRecord& p = prompts.Prompts().first();
    EXPECT_EQ(p.Buttons, (QList<int>{mrIgnore, mrAbort}));
    EXPECT_TRUE(p.Text.contains(QStringLiteral("QF0000200000,Central Bank"))) << p.Text.toStdString();
    EXPECT_TRUE(d->Busy());
    EXPECT_TRUE(d->ReloadPending());
    market.AdvanceClock(TdlgPartners::kReloadDelayMs - 1);
    session.Settle();
    EXPECT_TRUE(d->ReloadPending());
    EXPECT_EQ(Ids(d->Selection()), QStringList{"MB0002"});  // the lists wait for the reload
    market.AdvanceClock(1);
    session.Settle();
    QCoreApplication::processEvents();
    session.Settle();
    EXPECT_FALSE(d->ReloadPending());
    EXPECT_FALSE(d->Busy());
    EXPECT_EQ(Ids(d->Selection()), c.selected);
    EXPECT_FALSE(Ids(d->Available()).contains(QStringLiteral("EX0000000000")));
    if (c.answer == mrIgnore)
      SaveScreenshot(d, QStringLiteral("partners-alpha-added"));
    delete d;
  }
}

// Guards a lone refusal: removing one firm the market no longer holds as a partner shows Close alone, and nothing
// is reloaded: the dialog is idle again at once and its lists stay as they were.
TEST_F(Partners, ALoneRefusalShowsCloseAndReloadsNothing)
{
  ASSERT_NO_FATAL_FAILURE(Start(QStringLiteral("ALPHA_MGR")));
  TdlgPartners* d = OpenFromMenu();
  ASSERT_NE(d, nullptr);
  Board(d, "CNGD");
  ASSERT_EQ(Ids(d->Selection()), QStringList{"MB0002"});
  // Ended behind the dialog's back: the market refuses to end it again.
  ASSERT_TRUE(market.Server().setRowValues(QStringLiteral("FIRM_RELATIONS"),
                                           {QStringLiteral("MB0001"), QStringLiteral("MB0002"), QStringLiteral("CNGD")},
                                           {{QStringLiteral("STATUS"), QStringLiteral("D")}}));
  session.Settle();
  market.Server().clearReceived();
  Select(d->Selection(), "MB0002");
  prompts.Answer(mrClose);
  d->RemoveClick();
  session.Settle();
  EXPECT_EQ(Sent(), QStringList{"DEL_FIRMRELATION MB0002"});
  ASSERT_EQ(prompts.Prompts().size(), 1);
  EXPECT_EQ(prompts.Prompts().first().Buttons, QList<int>{mrClose});
  EXPECT_FALSE(d->ReloadPending());
  EXPECT_FALSE(d->Busy());
  market.AdvanceClock(TdlgPartners::kReloadDelayMs);
  session.Settle();
  EXPECT_EQ(Ids(d->Selection()), QStringList{"MB0002"});
}
