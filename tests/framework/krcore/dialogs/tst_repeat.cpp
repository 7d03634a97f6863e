#include "krActionSet.h"
#include "krBaseTERepeat.h"
#include "krClassRegistry.h"
#include "krDialogService.h"
#include "krTestTerminal.h"
#include "krTransElemEditFrame.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// An order dialog of plain edit frames on the repeated-entry base.
class TdlgRepeatOrder : public TdlgBaseTERepeat
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgRepeatOrder(QObject* owner = nullptr) : TdlgBaseTERepeat(owner) {}
  TfrmTransElemEdit* Qty = nullptr;

protected:
  void FormCreate() override
  {
    SetTransactionName(QStringLiteral("ORDER"));
    for (const char* p : {"SECBOARD", "SECCODE", "BUYSELL", "PRICE", "ACCOUNT"})
      AddEdit(QLatin1String(p), QString());
    Qty = AddEdit(QStringLiteral("QUANTITY"), QString());
  }
};

class RepeatTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    RegisterClassOnce<TdlgRepeatOrder>();
    TdlgBaseTransaction::RegisterNonModalDialogs({QStringLiteral("TdlgRepeatOrder")});
    ASSERT_TRUE(t.Connect(QStringLiteral("T1A")));
    t.Session().ClearRecords();
  }
  void TearDown() override { TdlgBaseTransaction::UnregisterNonModalDialogs({QStringLiteral("TdlgRepeatOrder")}); }
  TdlgRepeatOrder* OpenEdit(qint64 qty)
  {
    EXPECT_TRUE(
        t.Window().ShowDialog(QStringLiteral("TdlgRepeatOrder"), TestBuyOrder(QStringLiteral("MB0001TA1")), dmEdit));
    auto* d = qobject_cast<TdlgRepeatOrder*>(t.LastDialog(QStringLiteral("TdlgRepeatOrder")));
    if (d) {
      d->SetWithdrawnEntry(QStringLiteral("ORDER"),
                           TestBuyOrder(QStringLiteral("MB0001TA1"), QStringLiteral("USD000UTSTOM"), 91.5, qty));
      d->hide();
      d->show();
    }
    return d;
  }
  TTestTerminal t;
};

struct TTestContext : IKelContext
{
  QString Code;
  QString Source() const override { return Code; }
  TKelParams* Params() override { return nullptr; }
};

}  // namespace

// Guards the source sets: a view matches by the code of a member, without
// regard to case; a missing or deleted action matches nothing.
TEST_F(RepeatTest, ActionSetMatchesItsMembersSources)
{
  auto* sent = new TKelContextAction;
  sent->setObjectName(QStringLiteral("SentReports"));
  auto* gone = new TKelContextAction;
  gone->setObjectName(QStringLiteral("UsTrades"));
  TActionSet set{sent, nullptr, gone, sent};
  EXPECT_EQ(set.Actions().size(), 2);
  delete gone;
  EXPECT_EQ(set.Actions().size(), 1);
  TTestContext c;
  const struct
  {
    const char* source;
    bool matches;
  } cases[] = {{"SentReports", true}, {"sentreports", true}, {"UsTrades", false}, {"", false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.source);
    c.Code = QLatin1String(k.source);
    EXPECT_EQ(set.Matches(&c), k.matches);
  }
  EXPECT_FALSE(set.Matches(nullptr));
  delete sent;
}

// Guards the way back from an edit: the hint offers "Restore", which sends
// the withdrawn entry as it was and closes.
TEST_F(RepeatTest, RestoreReentersTheWithdrawnEntry)
{
  TdlgRepeatOrder* d = OpenEdit(7);
  ASSERT_NE(d, nullptr);
  d->SetEditHint(QStringLiteral("Your report is withdrawn. Press \"Restore\" to restore it"));
  ASSERT_TRUE(d->EditHintBar()->isVisible());
  QSignalSpy finished(d, &QDialog::finished);
  d->RestoreButton()->click();
  t.Settle();
  ASSERT_EQ(t.Session().Sent.size(), 1);
  EXPECT_EQ(t.Session().Sent[0].Name, QStringLiteral("ORDER"));
  EXPECT_EQ(t.Session().Sent[0].Params.value(QStringLiteral("QUANTITY")).toLongLong(), 7);
  EXPECT_EQ(finished.count(), 1);
}

// Guards leaving an edit: with nothing entered the user is asked (cancel
// stays, no leaves the entry withdrawn, yes restores); after a new entry
// nothing is asked and "Again" brings that entry back.
TEST_F(RepeatTest, ClosingAnEditAsksUntilSomethingIsEntered)
{
  const struct
  {
    int answer;
    bool closed;
    int sent;
  } cases[] = {{mrCancel, false, 0}, {mrNo, true, 0}, {mrYes, true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    t.Session().ClearRecords();
    // A closed non-modal dialog deletes itself: follow it through a guarded pointer.
    QPointer<TdlgRepeatOrder> d = OpenEdit(3);
    ASSERT_NE(d.data(), nullptr);
    const int asked = t.Prompts().Prompts().size();
    t.Prompts().Answer(c.answer);
    d->reject();
    t.Settle();
    EXPECT_EQ(t.Prompts().Prompts().size(), asked + 1);
    EXPECT_EQ(!d || !d->isVisible(), c.closed);
    EXPECT_EQ(t.Session().Sent.size(), c.sent);
    if (d && d->isVisible())
      d->close();
  }

  t.Session().ClearRecords();
  TdlgRepeatOrder* d = OpenEdit(3);
  ASSERT_NE(d, nullptr);
  d->SetCloseOnSuccess(false);
  t.Prompts().Answer(mrYes);
  d->OkButton()->click();
  t.Settle();
  ASSERT_EQ(t.Session().Sent.size(), 1);
  EXPECT_TRUE(d->EntryMade());
  EXPECT_FALSE(d->EditHintBar()->isVisible());
  d->Qty->SetText(QStringLiteral("9"));
  d->AgainButton()->click();
  EXPECT_EQ(d->Qty->Text(), QStringLiteral("1"));
  const int asked = t.Prompts().Prompts().size();
  d->reject();
  EXPECT_EQ(t.Prompts().Prompts().size(), asked);
  EXPECT_FALSE(d->isVisible());
}

#include "dialogs/tst_repeat.moc"
