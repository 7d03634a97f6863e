// Negotiated deals between two firms through the real main window: the
// terminal as one firm's trader, a second session beside it as the other's.

#include "cuNegdealDialog.h"
#include "cuNegdealSwapDialog.h"
#include "cuRiskTransferDialog.h"
#include "cuTransElemCcpTradeTypeFrame.h"
#include "cuTransElemClientRefFrame.h"
#include "cuTransElemCpUserAliasFrame.h"
#include "cuTransElemCuFirmFrame.h"
#include "cuTransElemIDSwitcherFrame.h"
#include "cuTransElemMemberFrame.h"
#include "cuTransElemNegdealValueFrame.h"
#include "cuTransElemPriceCFrame.h"
#include "cuTransElemQtyCFrame.h"
#include "cuTransElemRmCheckFrame.h"
#include "cuTransElemSecCFrame.h"
#include "krActions.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krBaseTransaction.h"
#include "krDialogService.h"
#include "krScreenshot.h"
#include "krTestChild.h"
#include "krTestInput.h"
#include "krTestPackage.h"
#include "krTestPaths.h"
#include "krTestPrint.h"
#include "krTestPrompts.h"
#include "krTestSession.h"
#include "krTransElemAccount.h"
#include "krTransElemCond.h"
#include "krTransElemOrder.h"
#include "krTransValidator.h"
#include "qwData.h"
#include "tradesim/tsMarket.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

TKelParams DealTo(const QString& firm, const QString& account, double price, int qty)
{
  TKelParams p;
  p.Put(QStringLiteral("SECBOARD"), QStringLiteral("CNGD"));
  p.Put(QStringLiteral("SECCODE"), QStringLiteral("USD000UTSTOM"));
  p.Put(QStringLiteral("BUYSELL"), QStringLiteral("S"));
  p.Put(QStringLiteral("PRICE"), price);
  p.Put(QStringLiteral("QUANTITY"), qty);
  p.Put(QStringLiteral("ACCOUNT"), account);
  p.Put(QStringLiteral("CPFIRMID"), firm);
  return p;
}

// A buy of four lots of the OTC instrument at 91.66, as the deal dialog opens with it.
TKelParams OtcBuy()
{
  TKelParams p;
  p.Put(QStringLiteral("SECBOARD"), QStringLiteral("OTCT"));
  p.Put(QStringLiteral("SECCODE"), QStringLiteral("USDRUB_OTC"));
  p.Put(QStringLiteral("BUYSELL"), QStringLiteral("B"));
  p.Put(QStringLiteral("PRICE"), 91.66);
  p.Put(QStringLiteral("QUANTITY"), 4);
  return p;
}

qlonglong DealNo(const TVexalJobPtr& job)
{
  auto* x = dynamic_cast<TVexalExecuteJob*>(job.get());
  return x ? x->Reply().GetParam(QStringLiteral("DEALNO")).toLongLong() : 0;
}

// The visible deal dialog the terminal opened.
QPointer<TdlgTransNegdeal> WaitDealDialog()
{
  QPointer<TdlgTransNegdeal> dlg;
  TTestPackage::WaitFor([&] {
    for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
      if (auto* n = qobject_cast<TdlgTransNegdeal*>(d); n && n->isVisible())
        dlg = n;
    return !dlg.isNull();
  });
  return dlg;
}

// The lookup offers the key.
bool Offers(TKelLookupCombo* combo, const QString& key)
{
  for (int i = 0; i < combo->count(); ++i)
    if (combo->ListSource()->Table()->Record(combo->itemData(i).toUInt()).AsString(combo->KeyField()) == key)
      return true;
  return false;
}

// The frames that keep OK off, by class (for the failure message).
std::string Refusing(TdlgBaseTransaction* d)
{
  std::string out;
  for (const auto& f : d->Frames())
    if (f && !f->isHidden() && !f->InputAccepted())
      out += std::string(f->metaObject()->className()) + " ";
  return out;
}

// The trade number of a deal's trade in the store (0: none yet).
qlonglong TradeOfDeal(TKelStore& store, qlonglong deal)
{
  qlonglong no = 0;
  if (TKelTable* t = store.FindTable(QStringLiteral("TRADES")))
    t->ForEachRow([&](const TKelRecord& r) {
      if (r.Value(QStringLiteral("DEALNO")).toLongLong() == deal)
        no = r.Value(QStringLiteral("TRADENO")).toLongLong();
    });
  return no;
}

// The rows of one trade in the store, as "FIRMID:BUYSELL:QUANTITY:TRADETYPE".
QStringList TradeRows(TKelStore& store, qlonglong tradeNo)
{
  QStringList out;
  if (TKelTable* t = store.FindTable(QStringLiteral("TRADES")))
    t->ForEachRow([&](const TKelRecord& r) {
      if (r.Value(QStringLiteral("TRADENO")).toLongLong() == tradeNo)
        out << QStringList{r.AsString(QStringLiteral("FIRMID")), r.AsString(QStringLiteral("BUYSELL")),
                           r.AsString(QStringLiteral("QUANTITY")), r.AsString(QStringLiteral("TRADETYPE"))}
                   .join(QLatin1Char(':'));
    });
  out.sort();
  return out;
}

class NegdealAcceptGui : public ::testing::Test
{
protected:
  void SetUp() override { SetDialogService(&fPrompts); }
  void TearDown() override
  {
    fApp.reset();
    SetDialogService(nullptr);
  }
  void Start(const QString& user, TTestPackage::TClock clock = TTestPackage::TClock::Manual)
  {
    fApp = std::make_unique<TTestPackage>(QString(), krtest::DemoMarketPath(), clock);
    ASSERT_TRUE(fApp->Started());
    ASSERT_TRUE(fApp->Login(user));
  }
  // The deal dialog the main window opens with params, its account chosen and OK available (null: it never was).
  QPointer<TdlgTransNegdeal> OpenReadyDeal(const TKelParams& params)
  {
    Main()->ShowDialog(QStringLiteral("TdlgTransNegdeal"), params, dmNew);
    QPointer<TdlgTransNegdeal> dlg = WaitDealDialog();
    if (!dlg)
      return dlg;
    fApp->Settle();
    if (dlg->DealFrames().frmTrdAcc)
      dlg->DealFrames().frmTrdAcc->lcTrdAcc()->SetKeyValue(QStringLiteral("MB0001TA1"));
    const bool ready = TTestPackage::WaitFor([&] { return dlg && dlg->OkButton()->isEnabled(); }, 10000);
    EXPECT_TRUE(ready) << (dlg ? Refusing(dlg) : std::string());
    return ready ? dlg : QPointer<TdlgTransNegdeal>();
  }
  // A deal of ALPHA_TR1 to Beta, sent by the session beside the terminal; it has arrived among the terminal's
  // received deals and is focused there.
  qlonglong SendToBetaAndFocus(TTestSession& alpha, TfrBaseBrowse* received, int qty)
  {
    TVexalJobPtr sent = alpha.ExecuteAndSettle(
        QStringLiteral("NEGDEAL"), DealTo(QStringLiteral("MB0002"), QStringLiteral("MB0001TA1"), 91.62, qty));
    EXPECT_TRUE(sent->Success()) << sent->ResultText().toStdString();
    const qlonglong no = DealNo(sent);
    EXPECT_TRUE(FocusArrivedDeal(received, no)) << "deal " << no << " never arrived";
    return no;
  }
  // Waits for the deal among the received deals and focuses it; false when it never arrived.
  static bool FocusArrivedDeal(TfrBaseBrowse* received, qlonglong no)
  {
    TKelRowHandle row;
    if (!TTestPackage::WaitFor([&] {
          const TKelRecord r = received->Table()->FindKey({no});
          row = r.IsValid() ? r.Handle() : TKelRowHandle();
          return r.IsValid();
        }))
      return false;
    received->SetFocusedHandle(row);
    TIdleService::Instance().Tick();
    return true;
  }
  TfmBaseMain* Main() { return fApp->Main(); }

  TYesPrompts fPrompts;
  std::unique_ptr<TTestPackage> fApp;
};

// Guards the accept between firms end to end: the accept dialog opens filled from the received deal with its
// sender as counterparty and OK on, sends the accept naming the deal, both firms get the trade, and the order
// information of that trade calls it a negotiated deal.
TEST_F(NegdealAcceptGui, AcceptedDealTradesForBothFirms)
{
  Start(QStringLiteral("BETA_TR"));
  ASSERT_NE(fApp->Open(QStringLiteral("Secs")), nullptr);
  ASSERT_NE(fApp->Open(QStringLiteral("Trades")), nullptr);
  TfrBaseBrowse* received = fApp->Open(QStringLiteral("ReceivedNegdeals"));
  ASSERT_NE(received, nullptr);
  TTestSession alpha(TTestSession::TBesideTerminal{krtest::DemoMarketPath()});
  ASSERT_TRUE(alpha.Connect(QStringLiteral("ALPHA_TR1"), TTestPackage::DemoPassword(QStringLiteral("ALPHA_TR1"))));
  alpha.Manager().LoadTableAndRefresh(QStringLiteral("TRADES"));
  alpha.Settle();
  const qlonglong no = SendToBetaAndFocus(alpha, received, 6);
  ASSERT_GT(no, 0);

  TKelContextAction* accept = Main()->FindAction(QStringLiteral("NegdealAccept"));
  ASSERT_TRUE(accept->isEnabled());
  ASSERT_TRUE(accept->ExecuteAction(received));
  QPointer<TdlgTransNegdeal> dlg = WaitDealDialog();
  ASSERT_FALSE(dlg.isNull()) << Main()->ExceptionLog().join(QLatin1Char('\n')).toStdString();
  fApp->Settle();
  EXPECT_EQ(dlg->DialogMode(), dmAccept);
  EXPECT_EQ(dlg->DealFrames().frmSec->SecCode(), QStringLiteral("USD000UTSTOM"));
  EXPECT_EQ(dlg->CpFirmFrame()->FirmID(), QStringLiteral("MB0001"));
  EXPECT_EQ(dlg->Side(), QStringLiteral("B"));
  // A deal's price is the parties' own: no bid, offer and last beside it.
  auto* quotes = dlg->DealFrames().frmPrice->findChild<QLabel*>(QStringLiteral("lbQuotes"));
  ASSERT_NE(quotes, nullptr);
  EXPECT_FALSE(quotes->isVisible());
  if (dlg->DealFrames().frmTrdAcc && dlg->DealFrames().frmTrdAcc->Account().isEmpty())
    dlg->DealFrames().frmTrdAcc->lcTrdAcc()->SetKeyValue(QStringLiteral("MB0002TA1"));
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return dlg && dlg->OkButton()->isEnabled(); }, 10000)) << Refusing(dlg);
  SaveScreenshot(dlg, QStringLiteral("negdeal-accept-filled"));

  dlg->OkButton()->click();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return !dlg || !dlg->isVisible(); }, 20000))
      << (dlg ? dlg->LastResultText().toStdString() : std::string()) << fPrompts.Errors.join(' ').toStdString();
  EXPECT_EQ(fPrompts.Errors.join(QLatin1Char('\n')), "");

  // Both sides of the one trade, each in its own firm's store.
  TKelStore& own = *Main()->GetMainStore();
  qlonglong tradeNo = 0;
  ASSERT_TRUE(TTestPackage::WaitFor([&] {
    alpha.Settle(200);
    tradeNo = TradeOfDeal(alpha.Store(), no);
    return tradeNo > 0 && !TradeRows(own, tradeNo).isEmpty();
  }));
  EXPECT_EQ(TradeRows(alpha.Store(), tradeNo), QStringList{QStringLiteral("MB0001:S:6:N")});
  EXPECT_EQ(TradeRows(own, tradeNo), QStringList{QStringLiteral("MB0002:B:6:N")});
  fApp->Settle();
  SaveScreenshot(Main(), QStringLiteral("negdeal-accept-trade"));

  // The exchange's view of that trade: its order information is the deal's.
  ASSERT_TRUE(fApp->Logout());
  ASSERT_TRUE(fApp->Login(QStringLiteral("ADMIN")));
  TfrBaseBrowse* trades = fApp->Open(QStringLiteral("Trades"));
  ASSERT_NE(trades, nullptr);
  fApp->Settle();
  TKelRowHandle tradeRow;
  ASSERT_TRUE(TTestPackage::WaitFor([&] {
    for (int i = 0; trades->View() && i < trades->View()->Count(); ++i) {
      const TKelRecord r = trades->View()->Record(i);
      if (r.Value(QStringLiteral("TRADENO")).toLongLong() == tradeNo) {
        tradeRow = r.Handle();
        return true;
      }
    }
    return false;
  }));
  ASSERT_TRUE(trades->SetFocusedHandle(tradeRow));
  TIdleService::Instance().Tick();
  TKelContextAction* info = Main()->FindAction(QStringLiteral("TradeInfo"));
  ASSERT_TRUE(info && info->isEnabled());
  QString title;
  QTimer closer;
  closer.setInterval(50);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      title = d->windowTitle();
      SaveScreenshot(d, QStringLiteral("negdeal-trade-info"));
      d->reject();
    }
  });
  closer.start();
  info->ExecuteAction(trades);
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return !title.isEmpty(); }, 20000))
      << fPrompts.Errors.join(' ').toStdString();
  closer.stop();
  EXPECT_EQ(title, QStringLiteral("Negotiated Deal"));
}

// Guards the entry road between firms: F3 on a deal security opens the deal dialog filled from the row, OK sends
// the deal to the chosen firm, the sent deals show it and the addressed firm's session has it.
TEST_F(NegdealAcceptGui, DealEnteredWithF3ReachesTheAddressedFirm)
{
  Start(QStringLiteral("ALPHA_TR1"));
  TTestSession beta(TTestSession::TBesideTerminal{krtest::DemoMarketPath()});
  ASSERT_TRUE(beta.Connect(QStringLiteral("BETA_TR"), TTestPackage::DemoPassword(QStringLiteral("BETA_TR"))));
  beta.Manager().LoadTableAndRefresh(QStringLiteral("NEGDEALS"));
  beta.Settle();
  TfrBaseBrowse* secs = fApp->Open(QStringLiteral("Secs"));
  ASSERT_NE(secs, nullptr);
  fApp->Settle();
  const TKelRecord cngd = secs->Table()->FindKey({QStringLiteral("CNGD"), QStringLiteral("USD000UTSTOM")});
  ASSERT_TRUE(cngd.IsValid());
  ASSERT_TRUE(secs->SetFocusedHandle(cngd.Handle()));
  ASSERT_TRUE(PressInWindow(Main(), secs->Grid(), Qt::Key_F3));
  QPointer<TdlgTransNegdeal> dlg = WaitDealDialog();
  ASSERT_FALSE(dlg.isNull());
  fApp->Settle();
  EXPECT_EQ(dlg->DialogMode(), dmNew);
  EXPECT_EQ(dlg->DealFrames().frmSec->Board(), QStringLiteral("CNGD"));
  EXPECT_EQ(dlg->DealFrames().frmSec->SecCode(), QStringLiteral("USD000UTSTOM"));
  // Trading firms are offered; the exchange is not a deal's counterparty.
  EXPECT_TRUE(Offers(dlg->CpFirmFrame()->lcCpFirm(), QStringLiteral("MB0002")));
  EXPECT_FALSE(Offers(dlg->CpFirmFrame()->lcCpFirm(), QStringLiteral("EX0000000000")));
  dlg->CpFirmFrame()->SetFirmID(QStringLiteral("MB0002"));
  dlg->DealFrames().frmPrice->SetValue(91.63);
  dlg->DealFrames().frmQty->SetValue(qint64(5));
  if (dlg->DealFrames().frmTrdAcc)
    dlg->DealFrames().frmTrdAcc->lcTrdAcc()->SetKeyValue(QStringLiteral("MB0001TA1"));
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return dlg && dlg->OkButton()->isEnabled(); }, 10000)) << Refusing(dlg);
  SaveScreenshot(dlg, QStringLiteral("negdeal-entry-f3"));
  const QString side = dlg->Side();
  dlg->OkButton()->click();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return !dlg || !dlg->isVisible(); }, 20000))
      << (dlg ? dlg->LastResultText().toStdString() : std::string());

  TfrBaseBrowse* sent = fApp->Open(QStringLiteral("SentNegdeals"));
  ASSERT_NE(sent, nullptr);
  qlonglong no = 0;
  ASSERT_TRUE(TTestPackage::WaitFor([&] {
    for (int i = 0; sent->View() && i < sent->View()->Count(); ++i) {
      const TKelRecord r = sent->View()->Record(i);
      if (r.AsString(QStringLiteral("CPFIRMID")) == QLatin1String("MB0002") &&
          qAbs(r.Value(QStringLiteral("PRICE")).toDouble() - 91.63) < 1e-9)
        no = r.Value(QStringLiteral("DEALNO")).toLongLong();
    }
    return no > 0;
  }));
  SaveScreenshot(Main(), QStringLiteral("negdeal-sent-view"));
  ASSERT_TRUE(TTestPackage::WaitFor([&] {
    beta.Settle(200);
    TKelTable* deals = beta.Store().FindTable(QStringLiteral("NEGDEALS"));
    return deals && deals->FindKey({no}).IsValid();
  }));
  const TKelRecord theirs = beta.Store().FindTable(QStringLiteral("NEGDEALS"))->FindKey({no});
  EXPECT_EQ(theirs.AsString(QStringLiteral("FIRMID")), QStringLiteral("MB0001"));
  EXPECT_EQ(theirs.AsString(QStringLiteral("BUYSELL")), side);
  EXPECT_EQ(theirs.Value(QStringLiteral("QUANTITY")).toLongLong(), 5);
}

// Guards a refused accept: the deal withdrawn while its accept dialog is open is refused by the trading system;
// the dialog stays open, shows the refusal's text and keeps what was filled in.
TEST_F(NegdealAcceptGui, RefusedAcceptShowsItsTextAndKeepsTheInput)
{
  Start(QStringLiteral("BETA_TR"));
  ASSERT_NE(fApp->Open(QStringLiteral("Secs")), nullptr);
  TfrBaseBrowse* received = fApp->Open(QStringLiteral("ReceivedNegdeals"));
  ASSERT_NE(received, nullptr);
  TTestSession alpha(TTestSession::TBesideTerminal{krtest::DemoMarketPath()});
  ASSERT_TRUE(alpha.Connect(QStringLiteral("ALPHA_TR1"), TTestPackage::DemoPassword(QStringLiteral("ALPHA_TR1"))));
  const qlonglong no = SendToBetaAndFocus(alpha, received, 4);
  ASSERT_GT(no, 0);
  ASSERT_TRUE(Main()->FindAction(QStringLiteral("NegdealAccept"))->ExecuteAction(received));
  QPointer<TdlgTransNegdeal> dlg = WaitDealDialog();
  ASSERT_FALSE(dlg.isNull());
  fApp->Settle();
  if (dlg->DealFrames().frmTrdAcc && dlg->DealFrames().frmTrdAcc->Account().isEmpty())
    dlg->DealFrames().frmTrdAcc->lcTrdAcc()->SetKeyValue(QStringLiteral("MB0002TA1"));
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return dlg && dlg->OkButton()->isEnabled(); }, 10000)) << Refusing(dlg);

  TKelParams wd;
  wd.Put(QStringLiteral("DEALNO"), no);
  ASSERT_TRUE(alpha.ExecuteAndSettle(QStringLiteral("WD_NEGDEAL_BY_NUMBER"), wd)->Success());
  fPrompts.Errors.clear();
  dlg->OkButton()->click();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return !dlg || !dlg->LastResultText().isEmpty(); }, 20000));
  ASSERT_FALSE(dlg.isNull());
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_FALSE(dlg->LastResultText().isEmpty());
  ASSERT_EQ(fPrompts.Errors.size(), 1);
  EXPECT_TRUE(fPrompts.Errors[0].contains(dlg->LastResultText())) << fPrompts.Errors[0].toStdString();
  EXPECT_EQ(dlg->DealFrames().frmQty->Value(), 4);
  EXPECT_EQ(dlg->CpFirmFrame()->FirmID(), QStringLiteral("MB0001"));
  SaveScreenshot(dlg, QStringLiteral("negdeal-accept-refused"));
  dlg->close();
}

// Guards the bad input that keeps OK off with what was typed kept: a risk transfer without the counterparty's
// account. A deal security named without its board is no such input: it takes the deal's own board, where it
// trades, and the deal may go with the trader's account filled in as an order's is.
TEST_F(NegdealAcceptGui, BadInputKeepsOkOff)
{
  Start(QStringLiteral("ALPHA_TR1"));
  ASSERT_NE(fApp->Open(QStringLiteral("Secs")), nullptr);
  TKelParams p;
  p.Put(QStringLiteral("SECCODE"), QStringLiteral("USD000UTSTOM"));
  p.Put(QStringLiteral("BUYSELL"), QStringLiteral("S"));
  p.Put(QStringLiteral("CPFIRMID"), QStringLiteral("MB0002"));
  p.Put(QStringLiteral("PRICE"), 91.64);
  p.Put(QStringLiteral("QUANTITY"), 3);
  Main()->ShowDialog(QStringLiteral("TdlgTransNegdeal"), p, dmNew);
  QPointer<TdlgTransNegdeal> dlg = WaitDealDialog();
  ASSERT_FALSE(dlg.isNull());
  fApp->Settle();
  ASSERT_NE(dlg->DealFrames().frmTrdAcc, nullptr);
  EXPECT_EQ(dlg->DealFrames().frmTrdAcc->Account(), "MB0001TA1");
  EXPECT_EQ(dlg->DealFrames().frmSec->Board(), "CNGD");
  EXPECT_TRUE(TTestPackage::WaitFor([&] { return dlg->OkButton()->isEnabled(); }, 10000)) << Refusing(dlg);
  EXPECT_EQ(dlg->DealFrames().frmQty->Value(), 3);
  EXPECT_EQ(dlg->CpFirmFrame()->FirmID(), QStringLiteral("MB0002"));
  SaveScreenshot(dlg, QStringLiteral("negdeal-no-board"));
  dlg->close();

  TKelParams r;
  r.Put(QStringLiteral("SECBOARD"), QStringLiteral("CNGD"));
  r.Put(QStringLiteral("SECCODE"), QStringLiteral("USD000UTSTOM"));
  r.Put(QStringLiteral("BUYSELL"), QStringLiteral("S"));
  r.Put(QStringLiteral("QUANTITY"), 7);
  r.Put(QStringLiteral("CPFIRMID"), QStringLiteral("MB0002"));
  Main()->ShowDialog(QStringLiteral("TdlgTransRiskTransfer"), r, dmNew);
  QPointer<TdlgTransRiskTransfer> risk;
  ASSERT_TRUE(TTestPackage::WaitFor([&] {
    for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
      if (auto* t = qobject_cast<TdlgTransRiskTransfer*>(d); t && t->isVisible())
        risk = t;
    return !risk.isNull();
  }));
  fApp->Settle();
  risk->frmSource->lcTrdAcc()->SetKeyValue(QStringLiteral("MB0001TA1"));
  QApplication::processEvents();
  EXPECT_FALSE(risk->OkButton()->isEnabled());
  EXPECT_EQ(risk->frmCpFirm->FirmID(), QStringLiteral("MB0002"));
  // Spaces alone are no account; a typed one lets the transfer go.
  risk->edCpTrdAcc->setText(QStringLiteral("   "));
  QApplication::processEvents();
  EXPECT_FALSE(risk->OkButton()->isEnabled());
  risk->edCpTrdAcc->setText(QStringLiteral("MB0002TA1"));
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return risk->OkButton()->isEnabled(); }, 10000)) << Refusing(risk);
  SaveScreenshot(risk, QStringLiteral("risk-transfer-no-account"));
  risk->close();
}

// Guards the OTC deal entered in the dialog: its provisional reply is followed, and the final result, with the
// quantity the other firm's offer matched, is shown before the dialog closes.
TEST_F(NegdealAcceptGui, OtcDealShowsHowMuchMatched)
{
  Start(QStringLiteral("ALPHA_TR1"));
  ASSERT_NE(fApp->Open(QStringLiteral("Secs")), nullptr);
  TTestSession beta(TTestSession::TBesideTerminal{krtest::DemoMarketPath()});
  ASSERT_TRUE(beta.Connect(QStringLiteral("BETA_TR"), TTestPackage::DemoPassword(QStringLiteral("BETA_TR"))));
  TKelParams offer = DealTo(QStringLiteral("WPL000100000"), QStringLiteral("MB0002TA1"), 91.66, 4);
  offer.Put(QStringLiteral("SECBOARD"), QStringLiteral("OTCT"));
  offer.Put(QStringLiteral("SECCODE"), QStringLiteral("USDRUB_OTC"));
  ASSERT_EQ(beta.ExecuteAndSettle(QStringLiteral("NEGDEAL"), offer)->ResultCode(), 123);

  const TKelParams p = OtcBuy();
  Main()->ShowDialog(QStringLiteral("TdlgTransNegdeal"), p, dmNew);
  QPointer<TdlgTransNegdeal> dlg = WaitDealDialog();
  ASSERT_FALSE(dlg.isNull());
  fApp->Settle();
  // The central counterparty is the OTC board's only counterparty.
  EXPECT_EQ(dlg->CpFirmFrame()->FirmID(), QStringLiteral("WPL000100000"));
  if (dlg->DealFrames().frmTrdAcc)
    dlg->DealFrames().frmTrdAcc->lcTrdAcc()->SetKeyValue(QStringLiteral("MB0001TA1"));
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return dlg && dlg->OkButton()->isEnabled(); }, 10000)) << Refusing(dlg);
  fPrompts.Infos.clear();
  dlg->OkButton()->click();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return !dlg || !dlg->isVisible(); }, 20000))
      << (dlg ? dlg->LastResultText().toStdString() : std::string());
  ASSERT_EQ(fPrompts.Infos.size(), 1) << fPrompts.Errors.join(' ').toStdString();
  const QRegularExpression matched(QStringLiteral(R"(^\(124\) Deal #\d+ accepted \(4 matched\)$)"));
  EXPECT_TRUE(matched.match(fPrompts.Infos[0]).hasMatch()) << fPrompts.Infos[0].toStdString();
  SaveScreenshot(Main(), QStringLiteral("negdeal-otc-matched"));
}

// Guards the OTC deal that finds no match: the dialog stays open with the follow-up's final word, not the
// provisional reply's "accepted for processing".
TEST_F(NegdealAcceptGui, UnmatchedOtcDealEndsWithTheFollowUpsText)
{
  Start(QStringLiteral("ALPHA_TR1"));
  ASSERT_NE(fApp->Open(QStringLiteral("Secs")), nullptr);
  const TKelParams p = OtcBuy();
  QPointer<TdlgTransNegdeal> dlg = OpenReadyDeal(p);
  ASSERT_FALSE(dlg.isNull());
  dlg->OkButton()->click();
  EXPECT_TRUE(dlg && dlg->Following());
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return !dlg || !dlg->Following(); }, 20000));
  ASSERT_FALSE(dlg.isNull());
  EXPECT_TRUE(dlg->isVisible());
  const QRegularExpression unmatched(QStringLiteral(R"(^\(156\) Deal #\d+ is currently unmatched$)"));
  EXPECT_TRUE(unmatched.match(dlg->LastResultText()).hasMatch()) << dlg->LastResultText().toStdString();
  EXPECT_TRUE(unmatched.match(dlg->ResultLabel()->text()).hasMatch()) << dlg->ResultLabel()->text().toStdString();
  dlg->close();
}

// Guards the deal-value check of the single deal dialog: it runs although its frame is hidden, and it asks about
// VALUE alone, so a broken quantity rule is asked once, by the dialog's own check.
TEST_F(NegdealAcceptGui, DealValueCheckAsksAboutTheValueAlone)
{
  Start(QStringLiteral("ALPHA_TR1"));
  ASSERT_NE(fApp->Open(QStringLiteral("Secs")), nullptr);
  TValidationManager& vm = ValidationManager();
  QStringList asked;
  QString refused;  // the answer is no for this parameter: nothing is sent
  vm.OnParameterValidationWarning = [&](TValidationManager*, TValidationWarningInfo& info) {
    asked << info.ParamName;
    return info.ParamName == refused ? int(mrNo) : int(mrYes);
  };
  struct TCase
  {
    const char* Name;
    QList<TValidationCondition> Conditions;
    QStringList Asked;
  };
  const TValidationCondition valueMax{QString(), QStringLiteral("VALUE"), QStringLiteral("MAX"), TFixed::FromDouble(10),
                                      TFixed()};
  const TValidationCondition qtyMax{QString(), QStringLiteral("QTY"), QStringLiteral("MAX"), TFixed::FromDouble(1),
                                    TFixed()};
  const TCase cases[] = {
      {"value rule only", {valueMax}, {QStringLiteral("VALUE")}},
      {"quantity and value rules", {qtyMax, valueMax}, {QStringLiteral("VALUE"), QStringLiteral("QTY")}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    vm.SetConditions(c.Conditions);
    asked.clear();
    refused = c.Asked.last();
    QPointer<TdlgTransNegdeal> dlg =
        OpenReadyDeal(DealTo(QStringLiteral("MB0002"), QStringLiteral("MB0001TA1"), 91.25, 3));
    ASSERT_FALSE(dlg.isNull());
    ASSERT_NE(dlg->ValueCheckFrame(), nullptr);
    EXPECT_TRUE(dlg->ValueCheckFrame()->isHidden());
    EXPECT_NE(dlg->MatchRefFrame(), nullptr);
    EXPECT_NE(dlg->IDSwitcherFrame(), nullptr);
    EXPECT_FALSE(dlg->Execute());
    EXPECT_EQ(asked, c.Asked);
    EXPECT_TRUE(dlg->isVisible());
    dlg->close();
    QApplication::processEvents();
  }
  vm.SetConditions({});
  vm.OnParameterValidationWarning = nullptr;
}

// Guards the swap deal's own rewrite: the account only, none of the order defaults PRICE, QUANTITY and HIDDEN.
TEST_F(NegdealAcceptGui, SwapDealRewriteAddsNoOrderDefaults)
{
  Start(QStringLiteral("ALPHA_TR1"));
  TKelParams p;
  p.Put(QStringLiteral("SECBOARD"), QStringLiteral("CNGD"));
  p.Put(QStringLiteral("SECCODE"), QStringLiteral("USD000TODTOM"));
  TdlgBaseTransaction::RunBeforeExecute(QStringLiteral("NEGDEAL_SWAP"), p);
  for (const char* name : {"PRICE", "QUANTITY", "HIDDEN"})
    EXPECT_FALSE(p.Exists(QLatin1String(name))) << name;
}

}  // namespace

// ---- Two terminals, each a process of its own, on one served trading system.

namespace {

// A line a child terminal tells its parent ("e2e: deal 12").
void Tell(const QString& what, qlonglong n) { krtest::TellParent(what, n); }

// Reads a process's output until a line "e2e: <what> N" (or one of the server's lines matching what, a
// pattern with one number) has come; 0 at the cap or when the process ended first.
qlonglong Await(QProcess& p, QByteArray& seen, const QString& pattern, int capMs = 180000)
{
  return krtest::AwaitChildLine(p, seen, pattern, capMs);
}

}  // namespace

// One firm's terminal, run only as a child of the test below ($KR_E2E_FIRM): connected by the network connection
// $KR_SERVER puts first in the login dialog. "alpha" sends a deal to Beta and waits for its trade; "beta" accepts
// the deal ($KR_E2E_DEAL) from its received deals. Each saves a screenshot of its window with the trade.
TEST_F(NegdealAcceptGui, TerminalOfTwoProcesses)
{
  const QString firm = qEnvironmentVariable("KR_E2E_FIRM");
  if (firm.isEmpty())
    GTEST_SKIP() << "runs only as a child of NegdealTwoTerminals.DealBetweenTwoProcessesOnOneServer";
  const bool alpha = firm == QLatin1String("alpha");
  // Real time: the trading system is another process, its answers come over the line as real time passes.
  Start(alpha ? QStringLiteral("ALPHA_TR1") : QStringLiteral("BETA_TR"), TTestPackage::TClock::Real);
  ASSERT_EQ(Main()->DovrManager()->Client()->Transport()->Kind(), kConnKindNetwork);
  ASSERT_NE(fApp->Open(QStringLiteral("Trades")), nullptr);
  TKelStore& own = *Main()->GetMainStore();
  // The trade of the deal: by the deal's number for its sender; for the side that accepts (its own deal has
  // another number), the one new trade of the firm.
  QSet<qlonglong> before;
  auto newTrade = [&] {
    qlonglong found = 0;
    if (TKelTable* t = own.FindTable(QStringLiteral("TRADES")))
      t->ForEachRow([&](const TKelRecord& r) {
        if (!before.contains(r.Value(QStringLiteral("TRADENO")).toLongLong()))
          found = r.Value(QStringLiteral("TRADENO")).toLongLong();
      });
    return found;
  };
  qlonglong no = 0;
  if (alpha) {
    TVexalJobPtr sent = Main()->DovrManager()->Execute(
        QStringLiteral("NEGDEAL"), DealTo(QStringLiteral("MB0002"), QStringLiteral("MB0001TA1"), 91.62, 6));
    ASSERT_TRUE(TTestPackage::WaitFor([&] { return sent->Done(); }));
    ASSERT_TRUE(sent->Success()) << sent->ResultText().toStdString();
    no = DealNo(sent);
    Tell(QStringLiteral("deal"), no);
  } else {
    no = qEnvironmentVariable("KR_E2E_DEAL").toLongLong();
    TfrBaseBrowse* received = fApp->Open(QStringLiteral("ReceivedNegdeals"));
    ASSERT_NE(received, nullptr);
    ASSERT_TRUE(FocusArrivedDeal(received, no)) << "deal " << no << " never arrived";
    fApp->Settle();
    if (TKelTable* t = own.FindTable(QStringLiteral("TRADES")))
      t->ForEachRow([&](const TKelRecord& r) { before.insert(r.Value(QStringLiteral("TRADENO")).toLongLong()); });
    ASSERT_TRUE(Main()->FindAction(QStringLiteral("NegdealAccept"))->ExecuteAction(received));
    QPointer<TdlgTransNegdeal> dlg = WaitDealDialog();
    ASSERT_FALSE(dlg.isNull());
    fApp->Settle();
    EXPECT_EQ(dlg->CpFirmFrame()->FirmID(), QStringLiteral("MB0001"));
    if (dlg->DealFrames().frmTrdAcc && dlg->DealFrames().frmTrdAcc->Account().isEmpty())
      dlg->DealFrames().frmTrdAcc->lcTrdAcc()->SetKeyValue(QStringLiteral("MB0002TA1"));
    ASSERT_TRUE(TTestPackage::WaitFor([&] { return dlg && dlg->OkButton()->isEnabled(); }, 10000)) << Refusing(dlg);
    dlg->OkButton()->click();
    ASSERT_TRUE(TTestPackage::WaitFor([&] { return !dlg || !dlg->isVisible(); }, 20000))
        << (dlg ? dlg->LastResultText().toStdString() : std::string()) << fPrompts.Errors.join(' ').toStdString();
  }
  qlonglong tradeNo = 0;
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return (tradeNo = alpha ? TradeOfDeal(own, no) : newTrade()) > 0; }, 60000));
  EXPECT_EQ(TradeRows(own, tradeNo),
            QStringList{alpha ? QStringLiteral("MB0001:S:6:N") : QStringLiteral("MB0002:B:6:N")});
  EXPECT_EQ(fPrompts.Errors.join(QLatin1Char('\n')), "");
  fApp->Settle();
  EXPECT_FALSE(SaveScreenshot(Main(), QStringLiteral("two-terminals-%1").arg(firm)).isEmpty());
  Tell(QStringLiteral("trade"), tradeNo);
}

// Guards two terminals meeting on one market: tradesim-server serves demo.xml, ALPHA_TR1's terminal (a process of
// its own) sends a negotiated deal to MB0002, BETA_TR's terminal (another process) finds it among its received deals
// and accepts it, both see the one trade, and the server, stopped with SIGTERM, exits 0 with the trade in its state.
TEST(NegdealTwoTerminals, DealBetweenTwoProcessesOnOneServer)
{
  const QString serverProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/tradesim-server");
  ASSERT_TRUE(QFileInfo(serverProgram).isExecutable()) << serverProgram.toStdString();
  QTemporaryDir dir;
  QProcess server;
  server.setProcessChannelMode(QProcess::MergedChannels);
  server.start(serverProgram,
               {QStringLiteral("--market"), krtest::DemoMarketPath(), QStringLiteral("--listen"),
                QStringLiteral("127.0.0.1:0"), QStringLiteral("--tls-dir"), dir.filePath(QStringLiteral("tls")),
                QStringLiteral("--state"), dir.filePath(QStringLiteral("state.xml"))});
  QByteArray serverLog;
  const qlonglong port = Await(server, serverLog, QStringLiteral("serving demo.xml on 127.0.0.1:(\\d+)"), 60000);
  ASSERT_GT(port, 0) << serverLog.toStdString();

  auto child = [&](const QString& firm, qlonglong deal) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = krtest::ChildTestEnvironment();
    env.insert(QStringLiteral("KR_E2E_FIRM"), firm);
    env.insert(QStringLiteral("KR_E2E_DEAL"), QString::number(deal));
    env.insert(QStringLiteral("KR_SERVER"), QStringLiteral("127.0.0.1:%1").arg(port));
    env.insert(QStringLiteral("KR_SERVER_CERT"), dir.filePath(QStringLiteral("tls/cert.pem")));
    env.insert(QStringLiteral("KR_SCREENSHOT_DIR"), ScreenshotDir());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(QCoreApplication::applicationFilePath(),
             {QStringLiteral("--gtest_filter=NegdealAcceptGui.TerminalOfTwoProcesses")});
    return p;
  };
  auto finished = [](QProcess& p, QByteArray& seen) {
    const bool done = p.waitForFinished(180000);
    seen += p.readAll();
    return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  };
  QByteArray alphaLog, betaLog;
  std::unique_ptr<QProcess> alpha = child(QStringLiteral("alpha"), 0);
  const qlonglong deal = Await(*alpha, alphaLog, QStringLiteral("e2e: deal (\\d+)"));
  ASSERT_GT(deal, 0) << alphaLog.toStdString();
  std::unique_ptr<QProcess> beta = child(QStringLiteral("beta"), deal);
  EXPECT_TRUE(finished(*beta, betaLog)) << betaLog.toStdString();
  EXPECT_TRUE(finished(*alpha, alphaLog)) << alphaLog.toStdString();
  const qlonglong alphaTrade = Await(*alpha, alphaLog, QStringLiteral("e2e: trade (\\d+)"), 0);
  const qlonglong betaTrade = Await(*beta, betaLog, QStringLiteral("e2e: trade (\\d+)"), 0);
  EXPECT_GT(betaTrade, 0) << betaLog.toStdString();
  EXPECT_EQ(alphaTrade, betaTrade) << alphaLog.toStdString();
  for (const char* firm : {"alpha", "beta"})
    EXPECT_TRUE(QFileInfo::exists(QDir(ScreenshotDir()).filePath(QStringLiteral("two-terminals-%1.png").arg(firm))))
        << firm;

  server.terminate();
  ASSERT_TRUE(server.waitForFinished(30000));
  serverLog += server.readAll();
  EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(server.exitCode(), 0) << serverLog.toStdString();
  EXPECT_FALSE(serverLog.contains("password")) << serverLog.toStdString();
  const tradesim::Market state = tradesim::Market::load(dir.filePath(QStringLiteral("state.xml")));
  const tradesim::Table* trades = state.table(QStringLiteral("TRADES"));
  ASSERT_NE(trades, nullptr);
  int rows = 0;
  for (int i = 0; i < trades->size(); ++i)
    rows += trades->value(i, QStringLiteral("TRADENO")).toLongLong() == betaTrade;
  EXPECT_EQ(rows, 2);  // one row per side
}
