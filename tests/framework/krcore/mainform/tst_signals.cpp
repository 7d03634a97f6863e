#include "krBaseBrowse.h"
#include "krMainFormSignals.h"
#include "krModules.h"
#include "krSettingsSignals.h"
#include "krSignals.h"
#include "krTestPackage.h"
#include "krTestPrint.h"
#include "krTestTerminal.h"
#include "qwGrid.h"

#include <QMdiSubWindow>
#include <QMenu>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// A small table of rows to signal, made in code.
class SignalRuntime : public ::testing::Test
{
protected:
  void SetUp() override
  {
    TSignalManager& m = TSignalManager::Instance();
    m.Clear();
    m.OnSound = [this] { ++fSounds; };
    m.OnChanged = [this] { ++fChanges; };
    fTable = std::make_unique<TKelTable>(nullptr, QStringLiteral("ROWS"),
                                         QList<TKelColumnDef>{{QStringLiteral("ID"), dtInteger}},
                                         QStringList{QStringLiteral("ID")});
    for (int i = 0; i < 3; ++i)
      fRows.push_back(fTable->Record(fTable->ApplyRow({i})).Handle());
    fItem = std::make_unique<TSignalItemSettings>(QStringLiteral("SignalRows"), QStringLiteral("Rows"));
    m.SetupSignal(QStringLiteral("Rows"), fItem.get(), {}, {}, false, 100);
    m.SetupSignal(QStringLiteral("Other"), fItem.get(), {}, {}, false, 101);
  }
  void TearDown() override
  {
    TSignalManager& m = TSignalManager::Instance();
    while (m.UpdateLevel() > 0)
      m.EndUpdate();
    m.Clear();
    m.OnSound = {};
    m.OnChanged = {};
  }
  TKelRecord Row(int i) const { return fRows[size_t(i)].Record(); }

  std::unique_ptr<TKelTable> fTable;
  std::vector<TKelRowHandle> fRows;
  std::unique_ptr<TSignalItemSettings> fItem;
  int fSounds = 0;
  int fChanges = 0;
};

// Events are kept once per action and row: raising again adds nothing,
// removing one row of one action leaves the others, and a deleted row no
// longer counts.
TEST_F(SignalRuntime, OneEventPerActionAndRow)
{
  TSignalManager& m = TSignalManager::Instance();
  m.SignalEvent(QStringLiteral("Rows"), Row(0), true);
  m.SignalEvent(QStringLiteral("rows"), Row(0), false);  // names without case
  m.SignalEvent(QStringLiteral("Rows"), Row(1), false);
  m.SignalEvent(QStringLiteral("Other"), Row(0), true);
  EXPECT_EQ(m.ActiveCount(), 3);
  EXPECT_EQ(m.ActiveCount(QStringLiteral("Rows")), 2);
  EXPECT_EQ(fSounds, 2);
  EXPECT_EQ(fChanges, 3);

  m.RemoveEvent(QStringLiteral("Rows"), Row(0), true);
  EXPECT_FALSE(m.IsActive(QStringLiteral("Rows"), fRows[0]));
  EXPECT_TRUE(m.IsActive(QStringLiteral("Other"), fRows[0]));
  m.RemoveEvent(QStringLiteral("Rows"), Row(2), true);  // never raised: no change told
  EXPECT_EQ(fChanges, 4);
  m.RemoveEvent(QStringLiteral("Rows"), Row(1), false);  // quiet
  EXPECT_EQ(fChanges, 4);
  EXPECT_EQ(m.ActiveCount(QStringLiteral("Rows")), 0);

  m.SignalEvent(QStringLiteral("Rows"), Row(2), false);
  fTable->Delete(fRows[2].RowId);
  EXPECT_EQ(m.ActiveCount(QStringLiteral("Rows")), 0);
  EXPECT_EQ(m.ActiveEvents().size(), 1);  // Other's row 0

  // Setting the signal up again keeps the active rows; deleting it drops them.
  m.SetupSignal(QStringLiteral("Other"), fItem.get(), {}, {}, true, 101);
  EXPECT_EQ(m.ActiveCount(QStringLiteral("Other")), 1);
  m.DeleteEvent(QStringLiteral("Other"));
  EXPECT_EQ(m.ActiveCount(), 0);
}

// Active rows are listed in the order raised, also when withdrawn rows' places
// serve again; an action's slot names it in any spelling; the rows of a
// table that is gone no longer count, and a new table's rows are its own.
TEST_F(SignalRuntime, RaisedOrderSlotsAndTablesGone)
{
  TSignalManager& m = TSignalManager::Instance();
  const int rows = m.ActionSlot(QStringLiteral("Rows"));
  EXPECT_EQ(m.ActionSlot(QStringLiteral("ROWS")), rows);
  EXPECT_NE(m.ActionSlot(QStringLiteral("Other")), rows);
  auto order = [&] {
    std::vector<std::pair<QString, quint32>> r;
    for (const TActiveSignal& s : m.ActiveEvents())
      r.emplace_back(s.Action, s.Row.RowId);
    return r;
  };
  using TOrder = std::vector<std::pair<QString, quint32>>;
  const QString kRows = QStringLiteral("Rows");
  m.SignalEvent(rows, Row(2), false);
  m.SignalEvent(QStringLiteral("Other"), Row(0), false);
  m.SignalEvent(rows, Row(0), false);
  m.SignalEvent(m.ActionSlot(QStringLiteral("rows")), Row(1), false);
  m.RemoveEvent(rows, Row(2), true);
  m.SignalEvent(rows, Row(2), false);  // raised again: now the last
  m.RemoveEvent(QStringLiteral("Other"), fRows[0], true);
  m.SignalEvent(rows, Row(1), false);  // already active: keeps its place
  EXPECT_EQ(order(), (TOrder{{kRows, fRows[0].RowId}, {kRows, fRows[1].RowId}, {kRows, fRows[2].RowId}}));
  EXPECT_TRUE(m.IsActive(QStringLiteral("ROWS"), fRows[1]));
  EXPECT_EQ(fChanges, 7);

  // A second table beside the first, then the first one gone.
  auto other = std::make_unique<TKelTable>(nullptr, QStringLiteral("ROWS2"),
                                           QList<TKelColumnDef>{{QStringLiteral("ID"), dtInteger}},
                                           QStringList{QStringLiteral("ID")});
  const TKelRowHandle second = other->Record(other->ApplyRow({7})).Handle();
  m.SignalEvent(rows, second.Record(), false);
  EXPECT_TRUE(m.IsActive(kRows, second));
  m.RemoveEvent(rows, second.Record(), true);  // the same row id of the first table stays
  EXPECT_FALSE(m.IsActive(kRows, second));
  EXPECT_TRUE(m.IsActive(kRows, fRows[0]));
  m.SignalEvent(rows, second.Record(), false);
  fTable.reset();
  EXPECT_EQ(m.ActiveCount(kRows), 1);
  EXPECT_EQ(order(), (TOrder{{kRows, second.RowId}}));
  m.RemoveEvent(rows, second.Record(), true);
  EXPECT_EQ(m.ActiveCount(), 0);
  m.CheckReminders(0, QTime(10, 0));  // drops what is gone
  EXPECT_TRUE(m.ActiveEvents().isEmpty());
}

// The count follows rows deleted at once, without a walk; the tick tells the
// window once that they went; a row raised while it is being deleted sounds
// but is not kept.
TEST_F(SignalRuntime, CountFollowsRowsGone)
{
  TSignalManager& m = TSignalManager::Instance();
  std::vector<int> told;  // the count the window reads at each change
  m.OnChanged = [&] { told.push_back(m.ActiveCount()); };
  const QString kRows = QStringLiteral("Rows");
  for (int i = 0; i < 3; ++i)
    m.SignalEvent(kRows, Row(i), false);
  m.SignalEvent(QStringLiteral("Other"), Row(2), false);
  fTable->Delete(fRows[1].RowId);
  EXPECT_EQ(m.ActiveCount(), 3);
  EXPECT_EQ(m.ActiveCount(kRows), 2);
  m.RemoveEvent(kRows, Row(0), true);
  fTable->Delete(fRows[2].RowId);
  EXPECT_EQ(m.ActiveCount(), 0);
  m.CheckReminders(0, QTime(10, 0));
  m.CheckReminders(1000, QTime(10, 0));  // nothing more went
  EXPECT_EQ(told, (std::vector<int>{1, 2, 3, 4, 2, 0}));

  m.OnChanged = [this] { ++fChanges; };
  const int token =
      fTable->AddRowObserver([&](TKelTable&, TKelRecord& r, int, int, unsigned) { m.SignalEvent(kRows, r, true); },
                             TKelTable::RowCall(urDelete, umLast));
  fTable->Delete(fRows[0].RowId);
  fTable->RemoveRowObserver(token);
  EXPECT_EQ(fSounds, 1);
  EXPECT_EQ(fChanges, 0);
  EXPECT_TRUE(m.ActiveEvents().isEmpty());
}

// Counted updates tell the change and the sound once, at the outermost end,
// also when the scope is left by an exception.
TEST_F(SignalRuntime, CountedUpdatesTellOnceAtTheEnd)
{
  TSignalManager& m = TSignalManager::Instance();
  try {
    TSignalUpdateGuard outer;
    m.BeginUpdate();
    for (int i = 0; i < 3; ++i)
      m.SignalEvent(QStringLiteral("Rows"), Row(i), true);
    m.EndUpdate();
    EXPECT_EQ(fChanges, 0);
    EXPECT_EQ(fSounds, 0);
    throw std::runtime_error("handler failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(m.UpdateLevel(), 0);
  EXPECT_EQ(fChanges, 1);
  EXPECT_EQ(fSounds, 1);
  m.EndUpdate();  // unmatched: harmless
  EXPECT_EQ(m.UpdateLevel(), 0);
}

// Reminders sound again each interval on the session's clock from the start
// time, only while the action has active rows; a stored interval under a
// minute never repeats.
TEST_F(SignalRuntime, RemindersOnTheSessionClock)
{
  TSignalManager& m = TSignalManager::Instance();
  fItem->SetReminderOn(true);
  fItem->SetReminderStart(QTime(10, 0));
  fItem->SetReminderInterval(120);
  const QTime before(9, 59), after(10, 5);
  m.CheckReminders(0, after);  // no active rows
  m.SignalEvent(QStringLiteral("Rows"), Row(0), false);
  struct
  {
    qint64 Ms;
    QTime Time;
    int Sounds;  // total after the tick
  } steps[] = {
      {1000, before, 0},   // before the start time
      {2000, after, 0},    // the first tick that counts starts the interval
      {121000, after, 0},  // 119 s later
      {122000, after, 1},  // 120 s later
      {200000, after, 1}, {242000, after, 2},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Ms);
    m.CheckReminders(s.Ms, s.Time);
    EXPECT_EQ(fSounds, s.Sounds);
  }
  m.RemoveEvent(QStringLiteral("Rows"), Row(0), true);
  m.CheckReminders(500000, after);
  EXPECT_EQ(fSounds, 2);

  fItem->SetReminderInterval(30);
  m.SignalEvent(QStringLiteral("Rows"), Row(1), false);
  for (qint64 ms = 600000; ms < 800000; ms += 1000)
    m.CheckReminders(ms, after);
  EXPECT_EQ(fSounds, 2);
}

// The window's count follows the active events, its menu opens the row in
// the action's window, the row glows there and the window counts as open.
TEST(SignalPanel, CountMenuOpensRowAndRowGlows)
{
  TTestTerminal t;
  ASSERT_TRUE(t.Connect(QStringLiteral("T1A")));
  TSignalManager& m = TSignalManager::Instance();
  m.Clear();
  m.OnSound = [] {};
  auto* action = new TKelBrowseAction(&t.Window());
  action->setObjectName(QStringLiteral("SigSecs"));
  action->SetTable(QStringLiteral("SECURITIES"));
  auto* browse = new TfrBaseBrowse;
  ASSERT_TRUE(browse->Open(action, t.Window().GetMainStore(), {}));
  TfrBaseBrowse::ShowInMdi(t.Window().MdiArea(), browse);
  EXPECT_TRUE(t.Window().BrowserOpened(QStringLiteral("securities")));
  EXPECT_FALSE(t.Window().BrowserOpened(QStringLiteral("TRADES")));
  TKelTable* secs = browse->Table();
  t.Window().DovrManager()->LoadTable(QStringLiteral("SECURITIES"), {}, true);
  TTestPackage::WaitFor([&] { return secs->RowIds().size() >= 2; });
  ASSERT_GE(secs->RowIds().size(), 2);
  const TKelRowHandle last = secs->Record(secs->RowIds().last()).Handle();

  QToolButton* panel = t.Window().Signals().Panel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isHidden());
  m.SignalEvent(QStringLiteral("SigSecs"), last.Record(), true);
  EXPECT_FALSE(panel->isHidden());
  EXPECT_EQ(panel->text(), QStringLiteral("Events: 1"));

  emit panel->menu()->aboutToShow();
  ASSERT_EQ(panel->menu()->actions().size(), 1);
  panel->menu()->actions().at(0)->trigger();
  EXPECT_EQ(browse->Model()->RowIdAt(browse->Grid()->currentIndex().row()), last.RowId);

  t.Window().Highlight(last);
  EXPECT_TRUE(browse->Model()->IsHighlighted(last.RowId));
  const QVariant glow =
      browse->Model()->data(browse->Model()->index(browse->Model()->RowOf(last), 0), Qt::BackgroundRole);
  EXPECT_TRUE(glow.isValid());

  m.RemoveEvent(QStringLiteral("SigSecs"), last, true);
  EXPECT_TRUE(panel->isHidden());
  m.Clear();
  m.OnSound = {};
}

}  // namespace
