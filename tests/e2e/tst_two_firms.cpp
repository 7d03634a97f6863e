// Two firms on one trading system: the terminal as one firm's user, a second
// session beside it as another firm's.

#include "cuNegdealDialog.h"
#include "cuTransElemPriceCFrame.h"
#include "cuTransElemQtyCFrame.h"
#include "cuTransElemSecCFrame.h"
#include "krActions.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krDefaultAccount.h"
#include "krDialogService.h"
#include "krScreenshot.h"
#include "krTestPackage.h"
#include "krTestPaths.h"
#include "krTestSession.h"
#include "krTransElemCpFirmFrame.h"
#include "krTransElemFirmFrame.h"
#include "krTransElemPriceBaseFrame.h"
#include "krTransElemQtyBaseFrame.h"
#include "krTransElemTrdAccGroupFrame.h"
#include "qwData.h"
#include <QPushButton>

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

// Plays deals between two firms inside one process: the terminal logs in as a user of one firm,
// and a second session connects beside it as the other. One side sends a NEGDEAL built from the
// parameters made here, and its effect is then followed in the other side's table or in the
// terminal's deal dialog. The two received-deal tests carry the DEALNO of the sender's reply
// across, as the key that finds the same deal at the receiver. Updates arrive asynchronously, so
// each crossing is polled with WaitFor. Scripted prompts are registered by address, so they are
// unregistered before they go out of scope.
TKelParams DealTo(const QString& firm)
{
  TKelParams p;
  // These are defaults: the OTC test puts its own board, security, account and quantity over them
  // and keeps side S and price 91.61.
  p.Put(QStringLiteral("SECBOARD"), QStringLiteral("CNGD"));
  p.Put(QStringLiteral("SECCODE"), QStringLiteral("USD000UTSTOM"));
  p.Put(QStringLiteral("BUYSELL"), QStringLiteral("S"));
  p.Put(QStringLiteral("PRICE"), 91.61);
  p.Put(QStringLiteral("QUANTITY"), 7);
  p.Put(QStringLiteral("ACCOUNT"), QStringLiteral("MB0001TA1"));
  p.Put(QStringLiteral("CPFIRMID"), firm);
  return p;
}

// Guards the road of an addressed deal between firms: sent by another firm's session, it reaches the terminal's
// received deals, the accept action is offered on it, and the terminal's rejection reaches the sender.
TEST(TwoFirms, ReceivedDealArrivesAndIsRejectedThroughTheActions)
{
  TTestPackage app;
  ASSERT_TRUE(app.Started());
  ASSERT_TRUE(app.Login(QStringLiteral("BETA_MGR")));
  TfmBaseMain* main = app.Main();
  // Opened before the deal is sent, so the row has to reach a window that is already showing.
  TfrBaseBrowse* received = app.Open(QStringLiteral("ReceivedNegdeals"));
  ASSERT_NE(received, nullptr);

  TTestSession alpha(TTestSession::TBesideTerminal{krtest::DemoMarketPath()});
  ASSERT_TRUE(alpha.Connect(QStringLiteral("ALPHA_TR1"), TTestPackage::DemoPassword(QStringLiteral("ALPHA_TR1"))));
  // Both firms live in one process, so the second session must keep a manager of its own and not
  // become the global one.
  EXPECT_NE(TDovrManager::Instance(), &alpha.Manager());
  // The sender's own table is loaded because the last check reads the deal's status from this
  // session's store.
  alpha.Manager().LoadTableAndRefresh(QStringLiteral("NEGDEALS"));
  alpha.Settle();
  TVexalJobPtr sent = alpha.ExecuteAndSettle(QStringLiteral("NEGDEAL"), DealTo(QStringLiteral("MB0002")));
  ASSERT_TRUE(sent->Success()) << sent->ResultText().toStdString();
  // The job comes back as its base type; only the execute job has the reply that holds the deal's
  // number.
  const qlonglong no =
      dynamic_cast<TVexalExecuteJob*>(sent.get())->Reply().GetParam(QStringLiteral("DEALNO")).toLongLong();

  TKelRowHandle row;
  ASSERT_TRUE(TTestPackage::WaitFor([&] {
    const TKelRecord r = received->Table()->FindKey({no});
    if (!r.IsValid())
      return false;
    row = TKelRowHandle{received->Table(), r.RowId()};
    return true;
  }));
  // Focus comes first and the idle tick second: the actions are checked for the focused row, after
  // the tick has let them update.
  ASSERT_TRUE(received->SetFocusedHandle(row));
  TIdleService::Instance().Tick();
  EXPECT_TRUE(main->FindAction(QStringLiteral("NegdealAccept"))->isEnabled());
  EXPECT_TRUE(main->FindAction(QStringLiteral("NegdealReject"))->isEnabled());
  SaveScreenshot(main, QStringLiteral("two-firms-received-deal"));

  TScriptedDialogService prompts;
  SetDialogService(&prompts);
  // Queued before the action runs, so that a confirmation asked during ExecuteAction finds its
  // answer waiting.
  prompts.Answer(mrYes);
  ASSERT_TRUE(main->FindAction(QStringLiteral("NegdealReject"))->ExecuteAction(received));
  app.Settle();
  // The prompts were declared after the terminal and are destroyed before it, so they are
  // unregistered here while still alive.
  SetDialogService(nullptr);
  // The sender's session is settled on every turn so that it takes in its own updates; table and
  // row are looked up afresh each time, and only status W ends the wait.
  ASSERT_TRUE(TTestPackage::WaitFor([&] {
    alpha.Settle(200);
    TKelTable* deals = alpha.Store().FindTable(QStringLiteral("NEGDEALS"));
    return deals && deals->FindKey({no}).IsValid() &&
           deals->FindKey({no}).AsString(QStringLiteral("STATUS")) == QLatin1String("W");
  }));
}

// Guards the accept between firms: the accept action opens the deal dialog in accept mode, filled from the received
// deal, and what it gathers names the accepted deal.
TEST(TwoFirms, AcceptOpensTheDealDialogNamingTheAcceptedDeal)
{
  // Declared before the terminal, so it is destroyed after it.
  TScriptedDialogService prompts;
  SetDialogService(&prompts);
  TTestPackage app;
  ASSERT_TRUE(app.Started());
  ASSERT_TRUE(app.Login(QStringLiteral("BETA_MGR")));
  TfmBaseMain* main = app.Main();
  ASSERT_NE(app.Open(QStringLiteral("Secs")), nullptr);  // the securities the dialog offers
  TfrBaseBrowse* received = app.Open(QStringLiteral("ReceivedNegdeals"));
  ASSERT_NE(received, nullptr);
  TTestSession alpha(TTestSession::TBesideTerminal{krtest::DemoMarketPath()});
  ASSERT_TRUE(alpha.Connect(QStringLiteral("ALPHA_TR1"), TTestPackage::DemoPassword(QStringLiteral("ALPHA_TR1"))));
  TVexalJobPtr sent = alpha.ExecuteAndSettle(QStringLiteral("NEGDEAL"), DealTo(QStringLiteral("MB0002")));
  ASSERT_TRUE(sent->Success()) << sent->ResultText().toStdString();
  const qlonglong no =
      dynamic_cast<TVexalExecuteJob*>(sent.get())->Reply().GetParam(QStringLiteral("DEALNO")).toLongLong();
  TKelRowHandle row;
  ASSERT_TRUE(TTestPackage::WaitFor([&] {
    const TKelRecord r = received->Table()->FindKey({no});
    row = r.IsValid() ? r.Handle() : TKelRowHandle();
    return r.IsValid();
  }));
  ASSERT_TRUE(received->SetFocusedHandle(row));
  ASSERT_TRUE(main->FindAction(QStringLiteral("NegdealAccept"))->ExecuteAction(received));
  // The action does not hand back the dialog, so it is searched for among the open ones. The
  // QPointer turns null if the dialog is deleted meanwhile.
  QPointer<TdlgTransNegdeal> dlg;
  ASSERT_TRUE(TTestPackage::WaitFor([&] {
    for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
      if (auto* n = qobject_cast<TdlgTransNegdeal*>(d); n && n->isVisible())
        dlg = n;
    return !dlg.isNull();
  })) << main->ExceptionLog().join(QLatin1Char('\n')).toStdString();
  app.Settle();
  EXPECT_EQ(dlg->DialogMode(), dmAccept);
  EXPECT_EQ(dlg->TransactionName(), QStringLiteral("NEGDEAL"));
  EXPECT_EQ(dlg->DealFrames().frmSec->SecCode(), QStringLiteral("USD000UTSTOM"));
  EXPECT_EQ(dlg->InitialParams().AsString(QStringLiteral("BUYSELL")), QStringLiteral("B"));  // the opposite side
  // Gathering starts from a copy of the initial parameters and adds what the dialog holds; the
  // number must equal the DEALNO the sender got.
  TKelParams gathered = dlg->InitialParams();
  dlg->GatherParams(gathered);
  EXPECT_EQ(gathered.Get(QStringLiteral("ACCEPTEDORDERNO")).toLongLong(), no);
  SaveScreenshot(dlg, QStringLiteral("negdeal-accept-dialog"));
  // Closed without pressing OK: this test stops at the gathered parameters and does not send the
  // accept.
  dlg->close();
  SetDialogService(nullptr);
}

// Guards the deal dialog's OTC deal: the provisional reply neither closes the dialog nor is shown; the final
// result (matched by another firm's offer) closes it.
TEST(TwoFirms, OtcDealInTheDialogWaitsForItsFinalResult)
{
  TScriptedDialogService prompts;
  SetDialogService(&prompts);
  TTestPackage app;
  ASSERT_TRUE(app.Started());
  ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_TR1")));
  auto* main = app.Main();
  ASSERT_NE(app.Open(QStringLiteral("Secs")), nullptr);
  TTestSession beta(TTestSession::TBesideTerminal{krtest::DemoMarketPath()});
  ASSERT_TRUE(beta.Connect(QStringLiteral("BETA_TR"), TTestPackage::DemoPassword(QStringLiteral("BETA_TR"))));
  // The other firm's offer has to be in place before the dialog sends, as the final result depends
  // on matching it: S 3 at 91.61 here against B 3 at 91.61 on the same board and security below.
  TKelParams offer = DealTo(QStringLiteral("WPL000100000"));
  offer.Put(QStringLiteral("SECBOARD"), QStringLiteral("OTCT"));
  offer.Put(QStringLiteral("SECCODE"), QStringLiteral("USDRUB_OTC"));
  offer.Put(QStringLiteral("ACCOUNT"), QStringLiteral("MB0002TA1"));
  offer.Put(QStringLiteral("QUANTITY"), 3);
  ASSERT_EQ(beta.ExecuteAndSettle(QStringLiteral("NEGDEAL"), offer)->ResultCode(), 123);

  TKelParams p;
  p.Put(QStringLiteral("SECBOARD"), QStringLiteral("OTCT"));
  p.Put(QStringLiteral("SECCODE"), QStringLiteral("USDRUB_OTC"));
  p.Put(QStringLiteral("BUYSELL"), QStringLiteral("B"));
  p.Put(QStringLiteral("PRICE"), 91.61);
  p.Put(QStringLiteral("QUANTITY"), 3);
  main->ShowDialog(QStringLiteral("TdlgTransNegdeal"), p, dmNew);
  QPointer<TdlgTransNegdeal> dlg;
  ASSERT_TRUE(TTestPackage::WaitFor([&] {
    for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
      if (auto* n = qobject_cast<TdlgTransNegdeal*>(d); n && n->isVisible())
        dlg = n;
    return !dlg.isNull();
  }));
  app.Settle();
  // The parameters passed in name no account, so it is chosen here when the dialog has that frame.
  if (dlg->DealFrames().frmTrdAcc)
    dlg->DealFrames().frmTrdAcc->lcTrdAcc()->SetKeyValue(QStringLiteral("MB0001TA1"));
  // The text is built only if the wait fails; it lists the visible frames that still refuse their
  // input, which shows what keeps OK disabled.
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return dlg && dlg->OkButton()->isEnabled(); }, 10000)) << [&] {
    std::string out;
    for (const auto& fr : dlg->TdlgBaseTransaction::Frames())
      if (fr && !fr->isHidden() && !fr->InputAccepted())
        out += std::string(fr->metaObject()->className()) + " ";
    return out;
  }();
  prompts.Answer(mrYes);
  dlg->OkButton()->click();
  // Right after the click the dialog must still exist and be following its deal; closing already
  // on the provisional reply would fail here.
  EXPECT_TRUE(dlg && dlg->Following());
  // A deleted dialog and a hidden one both count as closed, hence the null test before each use.
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return !dlg || !dlg->isVisible(); }, 10000))
      << (dlg ? dlg->LastResultText().toStdString() : std::string());
  SetDialogService(nullptr);
}

}  // namespace
