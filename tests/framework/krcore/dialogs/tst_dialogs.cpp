#include "krBaseTransaction.h"
#include "krClassRegistry.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krTestScopes.h"
#include "krTestTerminal.h"
#include "krTransElemBuySellFrame.h"
#include "krTransElemCheckFrame.h"
#include "krTransElemChoiceFrame.h"
#include "krTransElemPriceBaseFrame.h"
#include "krTransElemQtyBaseFrame.h"
#include "krTransElemTrdAccFrame.h"
#include "krTransValidator.h"
#include "tradesim/tsServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// An order dialog built from the framework's frames only.
class TdlgTestOrder : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTestOrder(QObject* owner = nullptr) : TdlgBaseTE(owner) {}

  static QString ClassConfirmPrompt(const TKelParams&) { return QStringLiteral("enter test order"); }
  // Class-level rewrite: what every ORDER of this kind leaves with.
  static void BeforeExecute(TKelParams& params)
  {
    if (!params.Exists(QStringLiteral("SPLITFLAG")))
      params.Put(QStringLiteral("SPLITFLAG"), QStringLiteral("S"), false);
  }
  using TdlgBaseTE::ConfirmPrompt;

  TfrmTransElemEdit* Board = nullptr;
  TfrmTransElemEdit* Code = nullptr;
  TfrmTransElemBuySell* Side = nullptr;
  TfrmTransElemPriceBase* Price = nullptr;
  TfrmTransElemQtyBase* Qty = nullptr;
  TfrmTransElemTrdAcc* Account = nullptr;
  int FrameChanges = 0;
  unsigned ConfirmFlags = 0;

  unsigned GetConfirmFlags() const override { return ConfirmFlags; }
  void FrameChanged(TfrmBaseTransElem* f, QWidget* c) override
  {
    ++FrameChanges;
    TdlgBaseTE::FrameChanged(f, c);
  }

protected:
  void FormCreate() override
  {
    SetTransactionName(QStringLiteral("ORDER"));
    Board = AddEdit(QStringLiteral("SECBOARD"), QString());
    Code = AddEdit(QStringLiteral("SECCODE"), QString());
    Side = AddFrame<TfrmTransElemBuySell>();
    Price = AddFrame<TfrmTransElemPriceBase>();
    Qty = AddFrame<TfrmTransElemQtyBase>();
    Account = AddFrame<TfrmTransElemTrdAcc>();
  }
};

// An entry dialog whose prompt names what it enters: the words of its mode go before it.
class TdlgTestEntry : public TdlgTestOrder
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTestEntry(QObject* owner = nullptr) : TdlgTestOrder(owner) {}
  static QString ClassConfirmPrompt(const TKelParams&) { return QStringLiteral("test order"); }
};

// A frame that counts how many of it were ever made.
class TfrmCounted : public TfrmTransElemEdit
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmCounted(QObject* owner = nullptr) : TfrmTransElemEdit(owner) { ++sMade; }
  static bool SupportedIn(const TdlgBaseTransaction* d) { return sSupported; }
  static inline int sMade = 0;
  static inline bool sSupported = false;
};

// Frames declared under each condition of the builder, and simple parameter-bound frames.
class TdlgDeclared : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgDeclared(QObject* owner = nullptr) : TdlgBaseTE(owner) {}
  QList<QPair<QString, TfrmCounted*>> Declared;
  TfrmTransElemEdit* Account = nullptr;
  TfrmTransElemCheck* Flag = nullptr;
  TfrmTransElemChoice* Kind = nullptr;

protected:
  void FormCreate() override
  {
    SetTransactionName(QStringLiteral("ORDER"));
    auto add = [this](const char* name, TfrmCounted* f) { Declared.append({QLatin1String(name), f}); };
    add("When trading accounts", AddFrame<TfrmCounted>().When(mfTradingAccounts));
    add("Unless trading accounts", AddFrame<TfrmCounted>().Unless(mfTradingAccounts));
    add("When field PRICE", AddFrame<TfrmCounted>().WhenField(QStringLiteral("PRICE")));
    add("When field NOSUCHFIELD", AddFrame<TfrmCounted>().WhenField(QStringLiteral("NOSUCHFIELD")));
    add("If false", AddFrame<TfrmCounted>().If(false));
    add("When supported", AddFrame<TfrmCounted>().WhenSupported());
    add("If true, field PRICE", AddFrame<TfrmCounted>().If(true).WhenField(QStringLiteral("PRICE")));
    Account = AddEdit(QStringLiteral("CPACCOUNT"), QStringLiteral("Trd. account:"))
                  .MaxLength(12)
                  .UpperCase()
                  .Trimmed()
                  .Required();
    Flag = AddCheck(QStringLiteral("TRANSFERTYPE"), QStringLiteral("Available"))
               .Values(QStringLiteral("F"), QStringLiteral(" "));
    Kind = AddChoice(QStringLiteral("MKTLIMIT"), QStringLiteral("Kind:"))
               .Item(QStringLiteral("L"), QStringLiteral("Limit"))
               .Item(QStringLiteral("M"), QStringLiteral("Market"));
  }
};

TKelParams OrderParams(const QString& account, qint64 qty = 2)
{
  TKelParams p = TestBuyOrder(account, QStringLiteral("USD000UTSTOM"), 91.5, qty);
  p.Put(QStringLiteral("$ROWPTR$"), 7);
  return p;
}

class DialogTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    RegisterClassOnce<TdlgTestOrder>(
        {.ConfirmPrompt = &TdlgTestOrder::ClassConfirmPrompt, .BeforeExecute = &TdlgTestOrder::BeforeExecute});
    RegisterClassOnce<TdlgDeclared>();
    TdlgBaseTransaction::RegisterNonModalDialogs({QStringLiteral("TdlgTestOrder"), QStringLiteral("TdlgDeclared")});
    ASSERT_TRUE(t.Connect(QStringLiteral("T1A")));
    t.Session().ClearRecords();
  }
  void TearDown() override
  {
    TdlgBaseTransaction::UnregisterNonModalDialogs({QStringLiteral("TdlgTestOrder"), QStringLiteral("TdlgDeclared")});
    TdlgBaseTransaction::OnProvisionalReply = {};
    ValidationManager().SetConditions({});
  }
  TdlgTestOrder* Open(const TKelParams& params, int mode = dmNew)
  {
    EXPECT_TRUE(t.Window().ShowDialog(QStringLiteral("TdlgTestOrder"), params, mode));
    return qobject_cast<TdlgTestOrder*>(t.LastDialog(QStringLiteral("TdlgTestOrder")));
  }
  TScopedLayerOptions fOptions;  // first made, last gone
  TTestTerminal t;
};

}  // namespace

// Guards: a frame declared under a condition that does not hold is never made (not made and then freed), and
// each condition reads the session's market, the transaction's fields or the frame's own rule.
TEST_F(DialogTest, DeclaredFramesAreMadeOnlyWhereTheirConditionsHold)
{
  for (const bool supported : {false, true}) {
    SCOPED_TRACE(supported ? "supported" : "not supported");
    TfrmCounted::sMade = 0;
    TfrmCounted::sSupported = supported;
    ASSERT_TRUE(t.Window().ShowDialog(QStringLiteral("TdlgDeclared"), TKelParams(), dmNew));
    auto* d = qobject_cast<TdlgDeclared*>(t.LastDialog(QStringLiteral("TdlgDeclared")));
    ASSERT_NE(d, nullptr);
    const bool trdAcc = t.Window().DovrManager()->HasMarketFlag(mfTradingAccounts);
    const QMap<QString, bool> expected{{"When trading accounts", trdAcc},
                                       {"Unless trading accounts", !trdAcc},
                                       {"When field PRICE", true},
                                       {"When field NOSUCHFIELD", false},
                                       {"If false", false},
                                       {"When supported", supported},
                                       {"If true, field PRICE", true}};
    int present = 0;
    for (const auto& [name, frame] : d->Declared) {
      SCOPED_TRACE(name.toStdString());
      EXPECT_EQ(frame != nullptr, expected.value(name));
      if (frame) {
        ++present;
        EXPECT_TRUE(d->Frames().contains(frame));
      }
    }
    EXPECT_EQ(TfrmCounted::sMade, present);
    EXPECT_EQ(int(d->findChildren<TfrmCounted*>().size()), present);
    d->close();
  }
}

// Guards: the rules of a parameter-bound edit, check and choice decide what the dialog gathers and whether OK may go.
TEST_F(DialogTest, ParameterBoundFramesGatherByTheirRules)
{
  ASSERT_TRUE(t.Window().ShowDialog(QStringLiteral("TdlgDeclared"), TKelParams(), dmNew));
  auto* d = qobject_cast<TdlgDeclared*>(t.LastDialog(QStringLiteral("TdlgDeclared")));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Account->Caption(), QStringLiteral("Trd. account:"));
  struct TCase
  {
    const char* Typed;
    const char* Gathered;  // null: not gathered
    bool Accepted;
  };
  const TCase cases[] = {
      {"mb0002ta1", "MB0002TA1", true},
      {"  ab  ", "AB", true},
      {"   ", "", false},
      {"abcdefghijklmnop", "ABCDEFGHIJKL", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    d->Account->Editor()->clear();
    QTest::keyClicks(d->Account->Editor(), QLatin1String(c.Typed));
    TKelParams p;
    d->Account->Save(p);
    EXPECT_EQ(p.AsString(QStringLiteral("CPACCOUNT")), QLatin1String(c.Gathered));
    EXPECT_EQ(d->Account->InputAccepted(), c.Accepted);
  }
  for (const bool checked : {false, true}) {
    d->Flag->Box()->setChecked(checked);
    TKelParams p;
    d->Flag->Save(p);
    EXPECT_EQ(p.AsString(QStringLiteral("TRANSFERTYPE")), checked ? QStringLiteral("F") : QStringLiteral(" "));
  }
  TKelParams shown;
  shown.Put(QStringLiteral("MKTLIMIT"), QStringLiteral("M"));
  shown.Put(QStringLiteral("TRANSFERTYPE"), QStringLiteral("F"));
  d->RestoreParams(shown);
  EXPECT_EQ(d->Kind->Code(), QStringLiteral("M"));
  EXPECT_TRUE(d->Flag->Checked());
  EXPECT_EQ(d->Kind->Codes(), QStringList({QStringLiteral("L"), QStringLiteral("M")}));
  d->close();
}

// Guards: a provisional reply keeps OK and the frames locked until the final one, and the dialog then shows the
// final result's own text, not the provisional reply's.
TEST_F(DialogTest, ProvisionalReplyEndsWithTheFinalResultsText)
{
  const QString unmatched = QStringLiteral("(156) Deal #7 is currently unmatched");
  TdlgTestOrder* d = Open(OrderParams(QStringLiteral("MB0001TA1")));
  ASSERT_NE(d, nullptr);
  bool lockedWhileFollowed = false;
  TdlgBaseTransaction::OnProvisionalReply = [&](TVexalJob* job, TJobDoneEvent final) {
    if (!job->Success())
      return false;
    lockedWhileFollowed = d->Following() && !d->Qty->isEnabled() && !d->Buttons()->isEnabled();
    // The follow-up's verdict: the reply's own text stays "accepted for processing".
    job->SetResult(false, -18, unmatched);
    final(d, job);
    return true;
  };
  t.Prompts().Answer(mrYes);
  t.Prompts().Answer(mrOk);
  d->OkButton()->click();
  EXPECT_TRUE(lockedWhileFollowed);
  EXPECT_FALSE(d->Following());
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(d->LastResultText(), unmatched);
  EXPECT_EQ(d->ResultLabel()->text(), unmatched);
  EXPECT_TRUE(d->Qty->isEnabled());
  d->close();
}

// Guards: frames are filled from the opening parameters without telling
// anybody of a change; a user's edit afterwards is told.
TEST_F(DialogTest, FillsFramesSilentlyFromParameters)
{
  TdlgTestOrder* d = Open(OrderParams(QStringLiteral("MB0001TA1")));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Board->Text(), QStringLiteral("CETS"));
  EXPECT_EQ(d->Side->Side(), QStringLiteral("B"));
  EXPECT_EQ(d->Qty->Value(), 2);
  EXPECT_EQ(d->Account->Text(), QStringLiteral("MB0001TA1"));
  EXPECT_EQ(d->FrameChanges, 0);
  QSignalSpy spy(d->Qty, &TfrmBaseTransElem::Changed);
  d->Qty->Editor()->setFocus();
  d->Qty->Editor()->selectAll();
  QTest::keyClicks(d->Qty->Editor(), QStringLiteral("5"));
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(d->FrameChanges, 1);
  d->close();
}

// Guards the words of a dialog's mode before its prompt: enter, edit, accept; OK asks them. A class without
// words of its own asks its prompt alone (the order dialog above).
TEST_F(DialogTest, ConfirmationNamesWhatTheModeDoes)
{
  RegisterClassOnce<TdlgTestEntry>({.ConfirmPrompt = &TdlgTestEntry::ClassConfirmPrompt,
                                    .ConfirmAction = &ConfirmActionText,
                                    .BeforeExecute = &TdlgTestOrder::BeforeExecute});
  TdlgBaseTransaction::RegisterNonModalDialogs({QStringLiteral("TdlgTestEntry")});
  const std::pair<int, const char*> modes[] = {{dmNew, "enter test order"},
                                               {dmEdit, "edit test order"},
                                               {dmAccept, "accept test order"},
                                               {dmView, "edit test order"},
                                               {dmPacket, "enter test order"}};
  for (const auto& [mode, text] : modes) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(t.Window().ShowDialog(QStringLiteral("TdlgTestEntry"), OrderParams(QStringLiteral("MB0001TA1")), mode));
    auto* d = qobject_cast<TdlgTestEntry*>(t.LastDialog(QStringLiteral("TdlgTestEntry")));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->ConfirmText(), QLatin1String(text));
    if (mode == dmNew) {
      t.Prompts().Answer(mrNo);
      d->OkButton()->click();
      t.Settle();
      ASSERT_EQ(t.Prompts().Prompts().size(), 1);
      EXPECT_EQ(t.Prompts().Prompts()[0].Text, QStringLiteral("Please confirm: enter test order"));
      EXPECT_TRUE(t.Session().Sent.isEmpty());
    }
    d->close();
  }
  TdlgTestOrder* plain = Open(OrderParams(QStringLiteral("MB0001TA1")), dmEdit);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->ConfirmText(), QStringLiteral("enter test order"));
  plain->close();
  TdlgBaseTransaction::UnregisterNonModalDialogs({QStringLiteral("TdlgTestEntry")});
}

// Guards: OK validates, rewrites through the class, confirms with the
// parameters listed, sends (hidden parameters stay inside), and closes on
// success.
TEST_F(DialogTest, ConfirmsSendsAndClosesOnSuccess)
{
  TdlgTestOrder* d = Open(OrderParams(QStringLiteral("MB0001TA1")));
  ASSERT_NE(d, nullptr);
  QPointer<TdlgTestOrder> guard(d);
  QSignalSpy finished(d, &QDialog::finished);
  t.Prompts().Answer(mrYes);
  d->OkButton()->click();
  t.Settle();
  ASSERT_EQ(t.Prompts().Prompts().size(), 1);
  const TPromptRecord& p = t.Prompts().Prompts()[0];
  EXPECT_EQ(p.Text, QStringLiteral("Please confirm: enter test order"));
  EXPECT_TRUE(p.Detail.contains(QStringLiteral("ACCOUNT: MB0001TA1"))) << p.Detail.toStdString();
  EXPECT_FALSE(p.Detail.contains(QStringLiteral("$ROWPTR$")));
  ASSERT_EQ(t.Session().Sent.size(), 1);
  EXPECT_EQ(t.Session().Sent[0].Name, QStringLiteral("ORDER"));
  EXPECT_EQ(t.Session().Sent[0].Params.value(QStringLiteral("SPLITFLAG")).toString(), QStringLiteral("S"));
  EXPECT_FALSE(t.Session().Sent[0].Params.contains(QStringLiteral("$ROWPTR$")));
  EXPECT_EQ(t.Session().Sent[0].Params.value(QStringLiteral("QUANTITY")).toLongLong(), 2);
  ASSERT_EQ(t.Session().Done.size(), 1);
  EXPECT_TRUE(t.Session().Done[0].Success);
  ASSERT_EQ(finished.count(), 1);
  EXPECT_EQ(finished[0][0].toInt(), int(QDialog::Accepted));
  // A non-modal dialog is freed once closed.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
}

// Guards: the trading system's refusal leaves the dialog open with the
// refusal shown; after the user fixes the input the same dialog succeeds.
TEST_F(DialogTest, RefusalKeepsDialogOpenWithReplyShown)
{
  TdlgTestOrder* d = Open(OrderParams(QStringLiteral("NOSUCHACC")));
  ASSERT_NE(d, nullptr);
  t.Prompts().Answer(mrYes);  // confirmation
  t.Prompts().Answer(mrOk);   // the refusal message
  d->OkButton()->click();
  ASSERT_EQ(t.Session().Done.size(), 1);
  EXPECT_FALSE(t.Session().Done[0].Success);
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(d->LastResultText(), t.Session().Done[0].Text);
  EXPECT_FALSE(d->LastResultText().isEmpty());
  ASSERT_EQ(t.Prompts().Prompts().size(), 2);
  EXPECT_EQ(t.Prompts().Prompts()[1].DlgType, mtError);
  EXPECT_EQ(t.Prompts().Prompts()[1].Text, d->LastResultText());
  // Controls come back after the send.
  EXPECT_TRUE(d->Qty->isEnabled());
  EXPECT_TRUE(d->Buttons()->isEnabled());

  d->Account->SetText(QStringLiteral("MB0001TA1"));
  t.Prompts().Answer(mrYes);
  d->OkButton()->click();
  ASSERT_EQ(t.Session().Done.size(), 2);
  EXPECT_TRUE(t.Session().Done[1].Success);
  EXPECT_FALSE(d->isVisible());
  EXPECT_TRUE(d->LastResultText().isEmpty());
}

// Guards: a refused confirmation or validation sends nothing and leaves the
// dialog as it was; a validation warning answered Yes lets it go.
TEST_F(DialogTest, ValidationAndConfirmationCanStopTheSend)
{
  ValidationManager().AddCondition(
      {QString(), QStringLiteral("QTY"), QStringLiteral("MAX"), TFixed::FromDouble(10), TFixed()});
  TdlgTestOrder* d = Open(OrderParams(QStringLiteral("MB0001TA1"), 50));
  ASSERT_NE(d, nullptr);
  struct TCase
  {
    const char* name;
    QList<int> answers;  // validation warning, then confirmation
    int prompts;
    int sent;
  } cases[] = {
      {"warning refused", {mrNo}, 1, 0},
      {"warning accepted, confirmation refused", {mrYes, mrNo}, 2, 0},
      {"both accepted", {mrYes, mrYes}, 2, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    t.Prompts().Clear();
    t.Session().ClearRecords();
    for (int a : c.answers)
      t.Prompts().Answer(a);
    d->setVisible(true);
    d->OkButton()->click();
    EXPECT_EQ(t.Prompts().Prompts().size(), c.prompts);
    EXPECT_EQ(t.Session().Sent.size(), c.sent);
    EXPECT_EQ(t.Prompts().Unscripted(), 0);
    if (!t.Prompts().Prompts().isEmpty()) {
      EXPECT_EQ(t.Prompts().Prompts()[0].DlgType, mtWarning);
    }
  }
}

// Guards: close-on-success comes from the profile's callback; off, the
// dialog stays open after a success for the next entry.
TEST_F(DialogTest, CloseOnSuccessOffKeepsDialogOpen)
{
  fOptions.Change([](TLayerOptions& o) { o.OnGetCloseOnSuccess = [] { return false; }; });
  TdlgTestOrder* d = Open(OrderParams(QStringLiteral("MB0001TA1")));
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->CloseOnSuccess());
  t.Prompts().Answer(mrYes);
  d->OkButton()->click();
  ASSERT_EQ(t.Session().Done.size(), 1);
  EXPECT_TRUE(t.Session().Done[0].Success);
  EXPECT_TRUE(d->isVisible());
  d->close();
}

// Guards the success announcement of a dialog that stays open: on, the
// reply's text stands on the result line; off, the line stays hidden.
TEST_F(DialogTest, SuccessShownOnTheResultLineOnlyWhenAsked)
{
  fOptions.Change([](TLayerOptions& o) { o.OnGetCloseOnSuccess = [] { return false; }; });
  for (const bool show : {true, false}) {
    SCOPED_TRACE(show ? "shown" : "silent");
    t.Session().Done.clear();
    TdlgTestOrder* d = Open(OrderParams(QStringLiteral("MB0001TA1")));
    ASSERT_NE(d, nullptr);
    d->SetShowSuccess(show);
    t.Prompts().Answer(mrYes);
    d->OkButton()->click();
    ASSERT_EQ(t.Session().Done.size(), 1);
    ASSERT_TRUE(t.Session().Done[0].Success);
    EXPECT_EQ(d->ResultLabel()->isVisibleTo(d), show);
    EXPECT_EQ(d->ResultLabel()->text().isEmpty(), !show);
    EXPECT_EQ(d->LastResultText(), QString());
    d->close();
  }
}

// Guards: while the reply is awaited the controls are locked and the dialog
// cannot be closed; they come back when it arrives.
TEST_F(DialogTest, ControlsLockedWhileWaitingForReply)
{
  TdlgTestOrder* d = Open(OrderParams(QStringLiteral("MB0001TA1")));
  ASSERT_NE(d, nullptr);
  t.Market().Server().delayNextReply(150);
  bool seenLocked = false, closedDuringWait = false;
  QTimer::singleShot(0, d, [&] {
    seenLocked = d->Sending() && !d->Qty->isEnabled() && !d->Buttons()->isEnabled();
    d->reject();
    closedDuringWait = !d->isVisible();
    t.Market().AdvanceClock(150);  // the held reply arrives
  });
  t.Prompts().Answer(mrYes);
  d->OkButton()->click();
  EXPECT_TRUE(seenLocked);
  EXPECT_FALSE(closedDuringWait);
  ASSERT_EQ(t.Session().Done.size(), 1);
  EXPECT_TRUE(t.Session().Done[0].Success);
}

// Guards: a lost reply fails at the dialog's deadline instead of hanging,
// and the dialog stays open with the failure shown.
TEST_F(DialogTest, LostReplyFailsAtDeadline)
{
  fOptions.Change([](TLayerOptions& o) { o.SendTimeoutMs = 200; });
  TdlgTestOrder* d = Open(OrderParams(QStringLiteral("MB0001TA1")));
  ASSERT_NE(d, nullptr);
  t.Market().Server().dropNextReply();
  t.Prompts().Answer(mrYes);
  t.Prompts().Answer(mrOk);
  QTimer::singleShot(0, d, [&] { t.Market().AdvanceClock(200); });  // the deadline passes during the wait
  d->OkButton()->click();
  EXPECT_TRUE(d->isVisible());
  EXPECT_FALSE(d->LastResultText().isEmpty());
  EXPECT_TRUE(d->Buttons()->isEnabled());
  d->close();
}

// Guards: packet entry (mode 4) keeps the gathered and rewritten parameters
// and sends nothing.
TEST_F(DialogTest, PacketModeSendsNothing)
{
  TdlgTestOrder* d = Open(OrderParams(QStringLiteral("MB0001TA1")), dmPacket);
  ASSERT_NE(d, nullptr);
  d->OkButton()->click();
  EXPECT_TRUE(t.Session().Sent.isEmpty());
  EXPECT_TRUE(t.Prompts().Prompts().isEmpty());
  EXPECT_EQ(d->SentParams().AsString(QStringLiteral("SPLITFLAG")), QStringLiteral("S"));
  EXPECT_EQ(d->SentParams().AsString(QStringLiteral("ACCOUNT")), QStringLiteral("MB0001TA1"));
  EXPECT_EQ(d->result(), int(QDialog::Accepted));
}

// Guards: confirmation flags: bit 16 sends without asking, bit 8 asks even
// with confirmations switched off; secrets never appear in the list.
TEST_F(DialogTest, ConfirmationFlags)
{
  struct TCase
  {
    const char* name;
    unsigned flags;
    bool confirmOn;
    bool asked;
  } cases[] = {
      {"default asks", 0, true, true},
      {"skip sends without asking", kConfirmSkip, true, false},
      {"off does not ask", 0, false, false},
      {"force asks while off", kConfirmForce, false, true},
      {"skip wins over force", kConfirmSkip | kConfirmForce, true, false},
  };
  TKelParams p;
  p.Put(QStringLiteral("USERID"), QStringLiteral("T1A"));
  p.Put(QStringLiteral("NEWPASSWORD"), QStringLiteral("hunter22"));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    t.Prompts().Clear();
    fOptions.Change([&](TLayerOptions& o) { o.ConfirmTransactions = c.confirmOn; });
    t.Prompts().Answer(mrNo);
    const bool r = ConfirmTransaction(nullptr, QStringLiteral("change it"), QStringLiteral("X"), &p, c.flags);
    EXPECT_EQ(t.Prompts().Prompts().size(), c.asked ? 1 : 0);
    EXPECT_EQ(r, !c.asked);  // asked ones were answered No
    if (c.asked) {
      EXPECT_FALSE(t.Prompts().Prompts()[0].Detail.contains(QStringLiteral("hunter22")));
      EXPECT_TRUE(t.Prompts().Prompts()[0].Detail.contains(QStringLiteral("USERID: T1A")));
    }
  }
}

// Guards: value modes of the price frame: 0 gathers nothing, 1 accepts
// negative prices, 2 refuses them (and a refused price is no price to send).
TEST_F(DialogTest, PriceFrameValueModes)
{
  TdlgTestOrder* d = Open(OrderParams(QStringLiteral("MB0001TA1")));
  ASSERT_NE(d, nullptr);
  struct TCase
  {
    const char* name;
    int mode;
    const char* text;
    bool accepted;
    bool gathered;
  } cases[] = {
      {"normal positive", vmNormal, "91.25", true, true}, {"normal negative", vmNormal, "-0.5", false, false},
      {"signed negative", vmSigned, "-0.5", true, true},  {"disabled", vmDisabled, "91.25", true, false},
      {"not a number", vmNormal, "9x", false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    d->Price->setEnabled(true);
    d->Price->SetValueMode(c.mode);
    d->Price->SetText(QString::fromLatin1(c.text));
    EXPECT_EQ(d->Price->InputAccepted(), c.accepted);
    TKelParams out;
    d->GatherParams(out);
    EXPECT_EQ(out.Exists(QStringLiteral("PRICE")), c.gathered);
  }
  d->close();
}

// Guards: a frame's enabled rule and the dialog's OK follow the idle tick.
TEST_F(DialogTest, IdleTickAppliesRulesAndOkState)
{
  TdlgTestOrder* d = Open(OrderParams(QStringLiteral("MB0001TA1")));
  ASSERT_NE(d, nullptr);
  bool allow = false;
  d->Account->SetEnabledRule([&] { return allow; });
  t.Idle();
  EXPECT_FALSE(d->Account->isEnabled());
  allow = true;
  t.Idle();
  EXPECT_TRUE(d->Account->isEnabled());
  d->Qty->SetText(QString());
  t.Idle();
  EXPECT_FALSE(d->OkButton()->isEnabled());
  d->Qty->SetValue(3);
  t.Idle();
  EXPECT_TRUE(d->OkButton()->isEnabled());
  d->close();
}

// The validation switches (the layer options) and the dialog service are the process's: put back after each
// test, also after one that failed half-way.
class ValidationSwitches : public ::testing::Test
{
protected:
  TScopedLayerOptions options;
  TScriptedDialogService prompts;
  TScopedDialogService service{&prompts};
};

// Guards: the validation switches decide what the negotiated-deal and
// transfer validators check.
TEST_F(ValidationSwitches, DecideCheckedParameters)
{
  TValidationManager vm;
  // VALUE 100 x 5 = 500 (no market: lot 1), QTY 5.
  vm.AddCondition({QString(), QStringLiteral("VALUE"), QStringLiteral("MAX"), TFixed::FromDouble(100), TFixed()});
  vm.AddCondition(
      {QString(), QStringLiteral("QTY"), QStringLiteral("RANGE"), TFixed::FromDouble(10), TFixed::FromDouble(20)});
  TKelParams p;
  p.Put(QStringLiteral("PRICE"), 100);
  p.Put(QStringLiteral("QUANTITY"), 5);
  struct TCase
  {
    const char* name;
    TTransactionValidator* v;
    bool negdealValue, transferQty, transferValue;
    int warnings;
  };
  TNegdealValidator negdeal;
  TTransferTradeValidator transfer;
  TOrderValidator order;
  const TCase cases[] = {
      {"order checks qty and value", &order, false, false, false, 2},
      {"negdeal without value", &negdeal, false, true, true, 1},
      {"negdeal with value", &negdeal, true, false, false, 2},
      {"transfer qty only", &transfer, true, true, false, 1},
      {"transfer value only", &transfer, false, false, true, 1},
      {"transfer nothing", &transfer, true, false, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    options.Change([&](TLayerOptions& o) {
      o.ValidateValueForQuotesAndNegdeals = c.negdealValue;
      o.ValidateQtyForTransfers = c.transferQty;
      o.ValidateValueForTransfers = c.transferValue;
    });
    prompts.Clear();
    for (int i = 0; i < 3; ++i)
      prompts.Answer(mrYes);
    EXPECT_EQ(c.v->Validate(&vm, QStringLiteral("X"), p, vmdDialog), kValidationAccepted);
    EXPECT_EQ(prompts.Prompts().size(), c.warnings);
  }
  // A refused warning is the answer; a handler may answer instead of the dialog.
  prompts.Clear();
  prompts.Answer(mrNo);
  EXPECT_EQ(order.Validate(&vm, QStringLiteral("X"), p, vmdDialog), mrNo);
  int handled = 0;
  vm.OnParameterValidationWarning = [&](TValidationManager*, TValidationWarningInfo& info) {
    ++handled;
    EXPECT_FALSE(info.Message.isEmpty());
    return mrYes;
  };
  prompts.Clear();
  EXPECT_EQ(order.Validate(&vm, QStringLiteral("X"), p, vmdDialog), kValidationAccepted);
  EXPECT_EQ(handled, 2);
  EXPECT_TRUE(prompts.Prompts().isEmpty());
  // Not in its modes: nothing is checked.
  TOrderValidator uiOnly(vcrPriceByAmount, vmdDialog);
  EXPECT_EQ(uiOnly.Validate(&vm, QStringLiteral("X"), p, vmdNoUI), kValidationAccepted);
}

// Guards the numbers of a validation warning written with '.' whatever the user's locale: the value and the
// limits read as the user reads numbers, the conditions kept as they are.
TEST_F(ValidationSwitches, WarningWritesNumbersInTheUsersLocale)
{
  const QLocale before;
  struct TRestoreLocale
  {
    QLocale locale;
    ~TRestoreLocale() { QLocale::setDefault(locale); }
  } restore{before};
  TValidationManager vm;
  vm.AddCondition({QString(), QStringLiteral("PRICE"), QStringLiteral("RANGE"),
                   TFixed::FromString(QStringLiteral("10.25")), TFixed::FromString(QStringLiteral("20.5"))});
  vm.AddCondition(
      {QString(), QStringLiteral("VALUE"), QStringLiteral("MAX"), TFixed::FromString(QStringLiteral("1.5")), TFixed()});
  struct TCase
  {
    QLocale::Language language;
    QLocale::Territory territory;
    const char* param;
    const char* value;
    const char* number;
    const char* limits;
  };
  const TCase cases[] = {
      {QLocale::Russian, QLocale::Russia, "PRICE", "9.75", "9,75", "10,25"},
      {QLocale::Russian, QLocale::Russia, "VALUE", "2.25", "2,25", "1,5"},
      {QLocale::English, QLocale::UnitedStates, "PRICE", "9.75", "9.75", "10.25"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.number);
    QLocale::setDefault(QLocale(c.language, c.territory));
    QString message;
    vm.OnParameterValidationWarning = [&](TValidationManager*, TValidationWarningInfo& info) {
      message = info.Message;
      return mrNo;
    };
    EXPECT_EQ(vm.ValidateParameter(QLatin1String(c.param), TFixed::FromString(QLatin1String(c.value)), TKelParams()),
              mrNo);
    EXPECT_TRUE(message.contains(QLatin1String(c.number))) << message.toStdString();
    EXPECT_TRUE(message.contains(QLatin1String(c.limits))) << message.toStdString();
    if (c.language == QLocale::Russian) {
      EXPECT_FALSE(message.contains(QLatin1String(c.value))) << message.toStdString();
    }
  }
}

// Guards: validators registered for several names serve each of them, and
// the manager's answer is the first refusal.
TEST(ValidationRegistry, RegisteredNamesAndOrder)
{
  class TFixedAnswer : public TTransactionValidator
  {
  public:
    explicit TFixedAnswer(int a, int* calls) : fAnswer(a), fCalls(calls) {}
    int Validate(TValidationManager*, const QString&, TKelParams&, unsigned) override
    {
      ++*fCalls;
      return fAnswer;
    }
    int fAnswer;
    int* fCalls;
  };
  int calls = 0;
  TValidationManager::Register({QStringLiteral("T_A"), QStringLiteral("T_B")}, new TFixedAnswer(mrYes, &calls));
  TValidationManager::Register({QStringLiteral("T_B")}, new TFixedAnswer(mrNo, &calls));
  TValidationManager::Register({QStringLiteral("T_B")}, new TFixedAnswer(mrYes, &calls));
  TValidationManager vm;
  TKelParams p;
  EXPECT_EQ(vm.Validate(QStringLiteral("t_a"), p), kValidationAccepted);
  EXPECT_EQ(calls, 1);
  calls = 0;
  EXPECT_EQ(vm.Validate(QStringLiteral("T_B"), p), mrNo);
  EXPECT_EQ(calls, 2);  // the third is not asked after a refusal
  EXPECT_EQ(vm.Validate(QStringLiteral("T_C"), p), kValidationAccepted);
}

#include "dialogs/tst_dialogs.moc"

// Guards the customised look of a task dialog: the least size and the custom
// fonts reach the widget (the content's only when two fonts are asked), each
// on a band of another colour than its text; without a customizer the
// standard look stays.
TEST(TaskDialogLook, CustomizerReachesTheWidget)
{
  struct TCase
  {
    const char* name;
    bool customized;
    int width, height, options, fonts;
    bool mainCustom, contentCustom;
  };
  const TCase cases[] = {
      {"standard", false, 0, 0, 0, 0, false, false},
      {"size only", true, 600, 400, TdpCustomizer::doSize, 2, false, false},
      {"one font", true, 0, 0, TdpCustomizer::doAll, 1, true, false},
      {"everything", true, 600, 400, 127, 2, true, true},
  };
  const QColor white(0xFF, 0xFF, 0xFF);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TdpCustomizer look(c.width, c.height);
    look.Options = c.options;
    look.CustomFonts = quint8(c.fonts);
    for (QFont* f : {&look.Font1, &look.Font2}) {
      f->setBold(true);
      f->setPointSize(14);
    }
    look.FontColor1 = look.FontColor2 = white;
    TTaskDialogRequest r;
    r.Text = QStringLiteral("Main instruction");
    r.Detail = QStringLiteral("Content");
    r.DlgType = mtWarning;
    r.Buttons = {mrYes, mrNo};
    if (c.customized)
      r.Customizer = &look;
    std::unique_ptr<QMessageBox> box(CreateTaskDialogBox(r));
    box->show();
    for (int i = 0; i < 3; ++i)
      QApplication::processEvents();
    if (c.width > 0) {
      EXPECT_GE(box->width(), c.width);
      EXPECT_GE(box->height(), c.height);
    }
    const struct
    {
      const char* label;
      bool custom;
    } labels[] = {{"qt_msgbox_label", c.mainCustom}, {"qt_msgbox_informativelabel", c.contentCustom}};
    for (const auto& l : labels) {
      SCOPED_TRACE(l.label);
      auto* label = box->findChild<QLabel*>(QLatin1String(l.label));
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->font().bold(), l.custom);
      EXPECT_EQ(label->font().pointSize() == 14, l.custom);
      EXPECT_EQ(label->palette().color(QPalette::WindowText) == white, l.custom);
      if (l.custom) {
        EXPECT_TRUE(label->autoFillBackground());
        EXPECT_NE(label->palette().color(QPalette::Window), white);
      }
    }
    box->hide();
  }
}

// Guards closing a question that no longer applies: a waiting question of that text left open (its caller never
// going on), another question closed with it, or the closed one answering anything but Cancel.
TEST(TaskDialogLook, OpenQuestionsCloseByTheirText)
{
  const QString question = QStringLiteral("Would you like to cancel?");
  TTaskDialogRequest other;
  other.Text = QStringLiteral("Another question");
  std::unique_ptr<QMessageBox> standing(CreateTaskDialogBox(other));
  standing->show();
  IDialogService* before = &DialogService();
  SetDialogService(nullptr);  // the widget service: the question waits in its own loop
  int closed = -1;
  QTimer::singleShot(0, [&] { closed = CloseTaskDialogs(question); });
  const int answer = MessageDlg(nullptr, question, mtConfirmation, {mrYes, mrNo}, mrNo);
  EXPECT_EQ(answer, mrCancel);
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(standing->isVisible());
  EXPECT_EQ(CloseTaskDialogs(question), 0);
  if (&DialogService() != before)
    SetDialogService(before);
}
