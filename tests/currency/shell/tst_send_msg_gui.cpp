// The message action on the terminal's main window and the demo market: the
// dialog takes its recipient from the focused row, sends the typed text, and
// the trading system's refusal keeps the dialog open with the text.

#include "mainWindowFixture.h"

#include "krActions.h"
#include "krBaseBrowse.h"
#include "krBaseTransaction.h"
#include "krScreenshot.h"
#include "krSendMsgDialog.h"
#include "krTestPackage.h"
#include "tradesim/tsServer.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

const QStringList kDialogs{QStringLiteral("TdlgSendMsg")};

struct SendMsgGui : TMainWindowTest
{
  void SetUp() override { TdlgBaseTransaction::RegisterNonModalDialogs(kDialogs); }
  void TearDown() override
  {
    for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
      delete d;
    TdlgBaseTransaction::UnregisterNonModalDialogs(kDialogs);
    TMainWindowTest::TearDown();
  }
  // The window of the action, loaded, active, its row of FIRMID focused (none: the row it opened on).
  bool Focus(const char* action, const QString& firm)
  {
    TfrBaseBrowse* b = Open(action);
    if (!b || !TTestPackage::WaitFor([&] { return b->View() && b->View()->Count() > 0; }, 20000))
      return false;
    for (QMdiSubWindow* sub : w->MdiArea()->subWindowList())
      if (sub->widget() == b)
        w->MdiArea()->setActiveSubWindow(sub);
    if (firm.isEmpty())
      return true;
    for (int i = 0; i < b->View()->Count(); ++i)
      if (b->View()->Record(i).AsString(QStringLiteral("FIRMID")) == firm)
        return b->SetFocusedHandle(b->View()->Record(i).Handle());
    return false;
  }
  TdlgSendMsg* RunSendMsg()
  {
    TKelContextAction* a = w->FindAction(QStringLiteral("SendMsg"));
    if (!a)
      return nullptr;
    a->Update();
    if (!a->isEnabled() || !a->ExecuteAction())
      return nullptr;
    session.Settle();
    QCoreApplication::processEvents();
    const QList<TdlgBaseTransaction*> open = TdlgBaseTransaction::OpenDialogs();
    return open.isEmpty() ? nullptr : qobject_cast<TdlgSendMsg*>(open.last());
  }
  bool OkEnabled(TdlgBaseTransaction* d)
  {
    TIdleService::Instance().Tick();
    return d->OkButton()->isEnabled();
  }
  int Messages() { return market.Server().table("BCMESSAGES")->size(); }
};

// Guards the path a trader takes: from the firms window the focused firm is the recipient; OK waits for a text of
// at most 250 characters; the text goes as typed and the trading system keeps the message.
TEST_F(SendMsgGui, TraderWritesToTheFocusedFirm)
{
  Start(QStringLiteral("ALPHA_TR1"));
  w->show();
  ASSERT_TRUE(Focus("Firms", QStringLiteral("MB0002")));
  TdlgSendMsg* d = RunSendMsg();
  ASSERT_NE(d, nullptr);
  const struct
  {
    QString text;
    bool accepted;
  } texts[] = {{QString(), false},
               {QStringLiteral(" \n "), false},
               {QString(251, QLatin1Char('x')), false},
               {QString(250, QLatin1Char('x')), true},
               {QStringLiteral(" Price at 92.5?\nCall me "), true}};
  for (const auto& t : texts) {
    SCOPED_TRACE(t.text.toStdString());
    d->edText->setPlainText(t.text);
    EXPECT_EQ(OkEnabled(d), t.accepted);
  }
  SaveScreenshot(d, QStringLiteral("send-msg-to-firm"));
  prompts.Answer(mrYes);
  d->OkButton()->click();
  session.Settle();
  ASSERT_FALSE(session.Sent.isEmpty());
  EXPECT_EQ(session.Sent.last().Name, "MESSAGE_SEND");
  const QVariantMap sent = session.Sent.last().Params;
  EXPECT_EQ(sent.value("FIRMIDTO").toString(), "MB0002");
  EXPECT_EQ(sent.value("MSGTEXT").toString(), " Price at 92.5?\nCall me ");
  ASSERT_TRUE(session.Done.last().Success) << session.Done.last().Text.toStdString();
  EXPECT_EQ(Messages(), 1);
}

// Guards the refusal: from a window that names no recipient the message would go to all firms, which a trader may
// not send; the dialog stays open with the text kept and the trading system's reply shown.
TEST_F(SendMsgGui, RefusedMessageKeepsTheDialogAndItsText)
{
  Start(QStringLiteral("ALPHA_TR1"));
  w->show();
  ASSERT_TRUE(Focus("Secs", QString()));
  TdlgSendMsg* d = RunSendMsg();
  ASSERT_NE(d, nullptr);
  d->edText->setPlainText(QStringLiteral("hello"));
  ASSERT_TRUE(OkEnabled(d));
  prompts.Answer(mrYes);
  d->OkButton()->click();
  session.Settle();
  ASSERT_FALSE(session.Done.isEmpty());
  EXPECT_FALSE(session.Done.last().Success);
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(d->edText->toPlainText(), "hello");
  bool shown = false;
  for (const TPromptRecord& p : prompts.Prompts())
    shown = shown || (p.Text + p.Detail).contains(QStringLiteral("may not send a message to all firms"));
  EXPECT_TRUE(shown);
  EXPECT_EQ(Messages(), 0);
  SaveScreenshot(d, QStringLiteral("send-msg-refused"));
}

}  // namespace
