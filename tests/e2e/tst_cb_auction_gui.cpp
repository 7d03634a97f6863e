// The central bank's REPO auctions and the clearing administrator's
// liquidation netting through the real main window on the demo market; the
// members' side is a second session beside the terminal.

#include "cuAcceptPacketDialog.h"
#include "cuAuctionPacketDialog.h"
#include "cuMainForm.h"
#include "cuTransElemPriceCFrame.h"
#include "cuTransElemQtyCFrame.h"
#include "cuTransElemSecCFrame.h"
#include "krActions.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krBaseTransaction.h"
#include "krDefaultAccount.h"
#include "krDialogService.h"
#include "krDialogShow.h"
#include "krLiquidationNettingDialog.h"
#include "krOrderPacketFrame.h"
#include "krScreenshot.h"
#include "krTestPackage.h"
#include "krTestPaths.h"
#include "krTestPrompts.h"
#include "krTestSession.h"
#include "krTransElemCpFirmFrame.h"
#include "krTransElemHiddenFrame.h"
#include "krTransElemImmCancelFrame.h"
#include "krTransElemPricePMLFrame.h"
#include "krTransElemQtyAFrame.h"
#include "krTransElemSplitFlagFrame.h"
#include "krTransElemTrdAccGroupFrame.h"
#include "krTransElemWaPriceFrame.h"
#include "qwLookup.h"

#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kBankPseudoFirm = QString::fromUtf8("*ЦБ");

// The deal numbers a browse window lists.
QList<qlonglong> Listed(TfrBaseBrowse* b)
{
  QList<qlonglong> out;
  for (int i = 0; b && b->View() && i < b->View()->Count(); ++i)
    out << b->View()->Record(i).Value(QStringLiteral("DEALNO")).toLongLong();
  std::sort(out.begin(), out.end());
  return out;
}

// A deal's column in a store ("" while the deal is not there).
QString DealCell(TKelStore& store, qlonglong no, const char* column)
{
  TKelTable* t = store.FindTable(QStringLiteral("NEGDEALS"));
  const TKelRecord r = t ? t->FindKey({no}) : TKelRecord();
  return r.IsValid() ? r.AsString(QLatin1String(column)) : QString();
}

// The trades of a board in a store, as "FIRMID BUYSELL CPFIRMID QUANTITY", sorted.
QStringList Trades(TKelStore& store, const char* board)
{
  QStringList out;
  if (TKelTable* t = store.FindTable(QStringLiteral("TRADES")))
    t->ForEachRow([&](const TKelRecord& r) {
      if (r.AsString(QStringLiteral("SECBOARD")) == QLatin1String(board))
        out << QStringLiteral("%1 %2 %3 %4")
                   .arg(r.AsString(QStringLiteral("FIRMID")), r.AsString(QStringLiteral("BUYSELL")),
                        r.AsString(QStringLiteral("CPFIRMID")), r.AsString(QStringLiteral("QUANTITY")));
    });
  out.sort();
  return out;
}

// The packet sheet's rows as "ACCEPTEDORDERNO BUYSELL CPFIRMID QUANTITY".
QStringList SheetRows(TfrmBaseOrderPacket* sheet)
{
  QStringList out;
  for (int i = 0; sheet && i < sheet->View()->Count(); ++i) {
    const TKelRecord r = sheet->View()->Record(i);
    out << QStringLiteral("%1 %2 %3 %4")
               .arg(r.AsString(QStringLiteral("ACCEPTEDORDERNO")), r.AsString(QStringLiteral("BUYSELL")),
                    r.AsString(QStringLiteral("CPFIRMID")), r.AsString(QStringLiteral("QUANTITY")));
  }
  return out;
}

class CbAuctionGui : public ::testing::Test
{
protected:
  void SetUp() override { SetDialogService(&fPrompts); }
  void TearDown() override
  {
    OnShowDialogModal = nullptr;
    TdlgBase::OnExecModal = nullptr;
    fApp.reset();
    SetDialogService(nullptr);
  }
  void Start(const QString& user)
  {
    fApp = std::make_unique<TTestPackage>(QString(), krtest::DemoMarketPath());
    ASSERT_TRUE(fApp->Started());
    ASSERT_TRUE(fApp->Login(user));
  }
  TfmMain* Main() { return qobject_cast<TfmMain*>(fApp->Main()); }
  // The members' session beside the terminal, its deals and trades loaded.
  std::unique_ptr<TTestSession> Members(const char* user)
  {
    auto s = std::make_unique<TTestSession>(TTestSession::TBesideTerminal{krtest::DemoMarketPath()});
    EXPECT_TRUE(s->Connect(QLatin1String(user), TTestPackage::DemoPassword(QLatin1String(user))));
    s->Manager().LoadTableAndRefresh(QStringLiteral("NEGDEALS"));
    s->Manager().LoadTableAndRefresh(QStringLiteral("TRADES"));
    s->Settle();
    return s;
  }
  // Runs the main window's auction packet action on a security and side; use
  // works the shown dialog and closes it.
  void RunAuctionPacket(const char* board, const char* code, const char* side,
                        const std::function<void(TdlgAuctionPacket*)>& use)
  {
    TKelContextAction* a = Main()->FindAction(QStringLiteral("AuctionPacket"));
    ASSERT_NE(a, nullptr);
    TIdleService::Instance().Tick();
    ASSERT_TRUE(a->isVisible() && a->isEnabled());
    EXPECT_EQ(a->text().remove(QLatin1Char('&')), QStringLiteral("Central Bank Auction Order Packet..."));
    bool shown = false;
    OnShowDialogModal = [&](QDialog* dlg) {
      auto* d = qobject_cast<TdlgAuctionPacket*>(dlg);
      if (!d)
        return int(mrCancel);
      shown = true;
      TKelParams p;
      p.Put(QStringLiteral("SECBOARD"), QLatin1String(board));
      p.Put(QStringLiteral("SECCODE"), QLatin1String(code));
      p.Put(QStringLiteral("BUYSELL"), QLatin1String(side));
      d->RestoreParams(p);
      d->show();
      fApp->Settle();
      if (d->frmTrdAcc()->Account().isEmpty())
        d->frmTrdAcc()->lcTrdAcc()->SetKeyValue(QStringLiteral("QF0000TA1"));
      use(d);
      return d->result();
    };
    a->ExecuteAction(nullptr);
    OnShowDialogModal = nullptr;
    fApp->Settle();
    EXPECT_TRUE(shown);
  }
  // The recalculation the dialog's timer runs half a second after the last change.
  static bool Recalculated(TdlgAuctionPacket* d)
  {
    return TTestPackage::WaitFor([&] { return !d->RecalcPending(); }, 5000);
  }
  // A level picked as the mouse picks it.
  static void Pick(TKelLookupCombo* combo, int index)
  {
    combo->setCurrentIndex(index);
    emit combo->activated(index);
  }
  static void Type(TfrmTransElemEdit* f, const QString& text)
  {
    f->Editor()->clear();
    QTest::keyClicks(f->Editor(), text);
  }
  void Activate(QWidget* window)
  {
    for (QMdiSubWindow* sub : Main()->MdiArea()->subWindowList())
      if (sub->isAncestorOf(window))
        Main()->MdiArea()->setActiveSubWindow(sub);
    fApp->Settle();
  }
  // The newest packet window's deal sheet.
  TfrmBaseOrderPacket* DealSheet()
  {
    const QList<QMdiSubWindow*> subs = Main()->MdiArea()->subWindowList();
    for (int i = subs.size() - 1; i >= 0; --i)
      if (auto* w = qobject_cast<TfrOrderPacketWindow*>(subs[i]->widget()))
        return w->SheetOf(QStringLiteral("NEGDEAL"));
    return nullptr;
  }

  TYesPrompts fPrompts;
  std::unique_ptr<TTestPackage> fApp;
};

}  // namespace

// Guards the central bank's REPO auction on the board with the central
// counterparty, end to end: its received deals list the members' bids
// addressed to it; the packet over the bids at the cut-off shares 10 lots as
// 3, 3, 2, 2; sent, the bids are matched and the bank and the members have
// their trades.
TEST_F(CbAuctionGui, RepoAuctionPacketMatchesTheMembersBids)
{
  Start(QStringLiteral("CB_TRADER"));
  ASSERT_NE(fApp->Open(QStringLiteral("Trades")), nullptr);
  TfrBaseBrowse* received = fApp->Open(QStringLiteral("ReceivedNegdeals"));
  ASSERT_NE(received, nullptr);
  // Addressed to the bank (AUCB) and to its pseudo firm (ACBT); not its own deal 3 nor Beta's deal to Alpha.
  const QList<qlonglong> expected = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  EXPECT_TRUE(TTestPackage::WaitFor([&] { return Listed(received) == expected; }))
      << QStringList([&] {
           QStringList l;
           for (qlonglong n : Listed(received))
             l << QString::number(n);
           return l;
         }())
             .join(QLatin1Char(' '))
             .toStdString();
  SaveScreenshot(Main(), QStringLiteral("cb-received-negdeals"));

  std::unique_ptr<TTestSession> alpha = Members("ALPHA_TR1");
  QString counter;
  bool okWithAllocation = false;
  RunAuctionPacket("AUCB", "USD000UTSTOM", "S", [&](TdlgAuctionPacket* d) {
    EXPECT_FALSE(d->NoCcpMode());
    Type(d->frmPrice(), QStringLiteral("91.55"));
    Type(d->frmQty(), QStringLiteral("10"));
    EXPECT_TRUE(d->RecalcPending()) << "the allocation waits for the timer";
    ASSERT_TRUE(Recalculated(d));
    counter = d->CounterQty()->text();
    okWithAllocation = TTestPackage::WaitFor([&] { return d->OkButton()->isEnabled(); }, 5000);
    SaveScreenshot(d, QStringLiteral("cb-auction-packet-aucb"));
    d->OkButton()->click();
  });
  EXPECT_TRUE(counter.startsWith(QStringLiteral("4 orders to create, total lots: 10 (10000 USD")))
      << counter.toStdString();
  ASSERT_TRUE(okWithAllocation);
  TfrmBaseOrderPacket* sheet = DealSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(SheetRows(sheet), QStringList({"4 S MB0001 3", "5 S MB0002 3", "6 S MB0003 2", "7 S MB0001 2"}));
  SaveScreenshot(Main(), QStringLiteral("cb-auction-packet-sheet"));

  ASSERT_EQ(sheet->Send(false), 4) << fPrompts.Errors.join(QLatin1Char(' ')).toStdString();
  fApp->Settle();
  TKelStore& own = *Main()->GetMainStore();
  // Alpha's bid of 3 is matched whole, its other bid keeps 1 lot open.
  EXPECT_TRUE(TTestPackage::WaitFor([&] {
    alpha->Settle(200);
    return DealCell(alpha->Store(), 4, "STATUS") == QLatin1String("M") &&
           DealCell(alpha->Store(), 7, "BALANCE") == QLatin1String("1") && Trades(own, "AUCB").size() == 4;
  })) << DealCell(alpha->Store(), 7, "BALANCE").toStdString();
  EXPECT_EQ(DealCell(alpha->Store(), 7, "STATUS"), QStringLiteral("O"));
  EXPECT_EQ(Trades(alpha->Store(), "AUCB"), QStringList({"MB0001 B QF0000200000 2", "MB0001 B QF0000200000 3"}));
  EXPECT_EQ(Trades(own, "AUCB"), QStringList({"QF0000200000 S MB0001 2", "QF0000200000 S MB0001 3",
                                              "QF0000200000 S MB0002 3", "QF0000200000 S MB0003 2"}));
  EXPECT_EQ(fPrompts.Errors.join(QLatin1Char('\n')), "");
}

// Guards the packet on a swap: the tabs name the near leg first, and a
// cut-off below zero is a price like any other.
TEST_F(CbAuctionGui, SwapPacketTakesANegativeCutOff)
{
  Start(QStringLiteral("CB_TRADER"));
  ASSERT_NE(fApp->Open(QStringLiteral("ReceivedNegdeals")), nullptr);
  QStringList tabs;
  QString refusal = QStringLiteral("not asked"), counter;
  bool ok = false;
  RunAuctionPacket("AUCB", "USD000TODTOM", "S", [&](TdlgAuctionPacket* d) {
    for (int i = 0; i < d->BuySell()->count(); ++i)
      tabs << d->BuySell()->tabText(i);
    Type(d->frmPrice(), QStringLiteral("-0.001"));
    Type(d->frmQty(), QStringLiteral("5"));
    ASSERT_TRUE(Recalculated(d));
    refusal = d->frmPrice()->Refusal();
    counter = d->CounterQty()->text();
    ok = TTestPackage::WaitFor([&] { return d->OkButton()->isEnabled(); }, 5000);
    SaveScreenshot(d, QStringLiteral("cb-auction-packet-swap"));
    d->reject();
  });
  EXPECT_EQ(tabs, QStringList({"Sell/Buy", "Buy/Sell"}));
  EXPECT_EQ(refusal, QString());
  // Every bid (0.015, 0.012) is above the cut-off: whole orders in list order.
  EXPECT_TRUE(counter.startsWith(QStringLiteral("2 orders to create, total lots: 5"))) << counter.toStdString();
  EXPECT_TRUE(ok);
}

// Guards the auction without the central counterparty: the packet against
// the auction's direction offers the auction's price levels under its
// maximum; a level fills the total with its running quantity capped at the
// maximum; the accepting deals go to the bank's pseudo firm and are matched,
// the part one leaving the member's balance open; a maximum under one lot
// shows the warning and takes a typed total.
TEST_F(CbAuctionGui, AuctionWithoutTheCounterpartyTakesItsLevels)
{
  Start(QStringLiteral("CB_TRADER"));
  TfrBaseBrowse* tradesWindow = fApp->Open(QStringLiteral("Trades"));
  ASSERT_NE(tradesWindow, nullptr);
  // The auction's book is built on the session's tick from the deals addressed to the bank.
  TKelStore& own = *Main()->GetMainStore();
  ASSERT_TRUE(TTestPackage::WaitFor([&] {
    TKelTable* book = own.FindTable(QStringLiteral("CBAUCTORDERS"));
    return book && book->RecordCount() >= 7;
  }));
  std::unique_ptr<TTestSession> alpha = Members("ALPHA_TR1");

  QStringList levels;
  qint64 filled = 0;
  QString counter;
  RunAuctionPacket("ACBT", "CNYRUB_TOM", "B", [&](TdlgAuctionPacket* d) {
    EXPECT_TRUE(d->NoCcpMode());
    EXPECT_EQ(d->NoCcpMaxQty(), 100);
    EXPECT_FALSE(d->MaxVolumeErr()->isVisible());
    for (int i = 0; i < d->lcAuctPrice()->count(); ++i)
      levels << d->lcAuctPrice()->itemText(i);
    Pick(d->lcAuctPrice(), 2);
    ASSERT_TRUE(Recalculated(d));
    filled = d->frmAuctQty()->Value();
    counter = d->CounterQty()->text();
    ASSERT_TRUE(TTestPackage::WaitFor([&] { return d->OkButton()->isEnabled(); }, 5000));
    SaveScreenshot(d, QStringLiteral("cb-auction-packet-acbt"));
    d->OkButton()->click();
  });
  EXPECT_EQ(levels, QStringList({"12.68", "12.69", "12.7"}));
  EXPECT_EQ(filled, 100) << "120 lots up to the level, capped at the maximum";
  EXPECT_TRUE(counter.startsWith(QStringLiteral("3 orders to create, total lots: 100"))) << counter.toStdString();
  TfrmBaseOrderPacket* sheet = DealSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(SheetRows(sheet), QStringList({"15 B " + kBankPseudoFirm + " 40", "16 B " + kBankPseudoFirm + " 30",
                                           "17 B " + kBankPseudoFirm + " 30"}));
  ASSERT_EQ(sheet->Send(false), 3) << fPrompts.Errors.join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(TTestPackage::WaitFor([&] {
    alpha->Settle(200);
    return DealCell(alpha->Store(), 15, "STATUS") == QLatin1String("M") && DealCell(own, 17, "BALANCE") == "20" &&
           Trades(own, "ACBT").size() == 3;
  })) << DealCell(own, 17, "BALANCE").toStdString();
  EXPECT_EQ(DealCell(own, 17, "STATUS"), QStringLiteral("O"));
  EXPECT_EQ(Trades(alpha->Store(), "ACBT"), QStringList({"MB0001 S QF0000200000 40"}));
  EXPECT_EQ(Trades(own, "ACBT"),
            QStringList({"QF0000200000 B MB0001 40", "QF0000200000 B MB0002 30", "QF0000200000 B MB0003 30"}));
  EXPECT_EQ(fPrompts.Errors.join(QLatin1Char('\n')), "");

  // The auction whose maximum is under one lot: every level, the total typed.
  // The action works over a browse window, the packet window is active now.
  Activate(tradesWindow);
  bool warned = false, typedEnabled = false, typedOk = false;
  QString typedCounter;
  RunAuctionPacket("ACBT", "USD000UTSTOM", "B", [&](TdlgAuctionPacket* d) {
    EXPECT_TRUE(d->NoCcpMode());
    warned = d->MaxVolumeErr()->isVisible();
    typedEnabled = d->frmAuctQty()->Editor()->isEnabled();
    EXPECT_EQ(d->lcAuctPrice()->count(), 2);
    Pick(d->lcAuctPrice(), 1);
    Type(d->frmAuctQty(), QStringLiteral("6"));
    ASSERT_TRUE(Recalculated(d));
    typedCounter = d->CounterQty()->text();
    typedOk = TTestPackage::WaitFor([&] { return d->OkButton()->isEnabled(); }, 5000);
    SaveScreenshot(d, QStringLiteral("cb-auction-packet-under-one-lot"));
    d->reject();
  });
  EXPECT_TRUE(warned);
  EXPECT_TRUE(typedEnabled);
  EXPECT_TRUE(typedOk);
  EXPECT_TRUE(typedCounter.startsWith(QStringLiteral("2 orders to create, total lots: 6")))
      << typedCounter.toStdString();
}

// Guards accepting by the packet as a member's trader: the marked received
// deal becomes an accepting row of the deals sheet; sent, it is matched and
// both firms have the trade.
TEST_F(CbAuctionGui, MarkedReceivedDealIsAcceptedByThePacket)
{
  Start(QStringLiteral("ALPHA_TR1"));
  ASSERT_NE(fApp->Open(QStringLiteral("Trades")), nullptr);
  TfrBaseBrowse* received = fApp->Open(QStringLiteral("ReceivedNegdeals"));
  ASSERT_NE(received, nullptr);
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return Listed(received).contains(1); }));
  std::unique_ptr<TTestSession> beta = Members("BETA_TR");
  const TKelRowHandle deal{received->Table(), received->Table()->FindKeyId({1})};
  received->Mark(deal);
  ASSERT_TRUE(received->SetFocusedHandle(deal));
  Activate(received);
  TKelContextAction* a = Main()->FindAction(QStringLiteral("AcceptPacket"));
  ASSERT_NE(a, nullptr);
  TIdleService::Instance().Tick();
  ASSERT_TRUE(a->isVisible() && a->isEnabled());

  bool shown = false, okWithAccount = false;
  OnShowDialogModal = [&](QDialog* dlg) {
    auto* d = qobject_cast<TdlgAcceptPacket*>(dlg);
    if (!d)
      return int(mrCancel);
    shown = true;
    d->show();
    fApp->Settle();
    d->frmTrdAcc()->lcTrdAcc()->SetKeyValue(QStringLiteral("MB0001TA1"));
    okWithAccount = TTestPackage::WaitFor([&] { return d->OkButton()->isEnabled(); }, 5000);
    SaveScreenshot(d, QStringLiteral("accept-packet-member"));
    d->OkButton()->click();
    return d->result();
  };
  a->ExecuteAction(received);
  OnShowDialogModal = nullptr;
  fApp->Settle();
  ASSERT_TRUE(shown);
  ASSERT_TRUE(okWithAccount);
  TfrmBaseOrderPacket* sheet = DealSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(SheetRows(sheet), QStringList({"1 B MB0002 250000"}));
  SaveScreenshot(Main(), QStringLiteral("accept-packet-member-sheet"));

  ASSERT_EQ(sheet->Send(false), 1) << fPrompts.Errors.join(QLatin1Char(' ')).toStdString();
  TKelStore& own = *Main()->GetMainStore();
  EXPECT_TRUE(TTestPackage::WaitFor([&] {
    beta->Settle(200);
    return DealCell(beta->Store(), 1, "STATUS") == QLatin1String("M") &&
           Trades(own, "CNGD").contains(QStringLiteral("MB0001 B MB0002 250000"));
  })) << DealCell(beta->Store(), 1, "STATUS").toStdString();
  EXPECT_TRUE(Trades(beta->Store(), "CNGD").contains(QStringLiteral("MB0002 S MB0001 250000")))
      << Trades(beta->Store(), "CNGD").join(QLatin1String(", ")).toStdString();
  EXPECT_EQ(fPrompts.Errors.join(QLatin1Char('\n')), "");
}

// Guards liquidation netting through the main window: turned on for a
// member, the caption says so and an order dialog opens for the central
// counterparty with "LN//" and the member; turned off, both go.
TEST_F(CbAuctionGui, LiquidationNettingMarksTheOrdersOfTheMember)
{
  Start(QStringLiteral("CLEARADMIN"));
  ASSERT_NE(fApp->Open(QStringLiteral("Secs")), nullptr);
  const QString plain = Main()->windowTitle();
  auto run = [&](const std::function<int(TdlgLiquidationNetting*)>& answer) {
    TdlgBase::OnExecModal = [&](TdlgBase* d) {
      auto* n = qobject_cast<TdlgLiquidationNetting*>(d);
      return n ? answer(n) : int(TdlgLiquidationNetting::kClose);
    };
    TKelContextAction* a = Main()->FindAction(QStringLiteral("LiqNetting"));
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->ExecuteAction(nullptr));
    TdlgBase::OnExecModal = nullptr;
    fApp->Settle();
  };
  run([](TdlgLiquidationNetting* d) {
    d->show();
    EXPECT_TRUE(d->lcFirms()->SetKeyValue(QStringLiteral("MB0001")));
    d->UpdateActions();
    EXPECT_TRUE(d->TurnOnButton()->isEnabled());
    SaveScreenshot(d, QStringLiteral("liq-netting-turn-on"));
    return TdlgLiquidationNetting::kTurnOn;
  });
  EXPECT_EQ(Main()->windowTitle(), plain + QStringLiteral("  [Liquidation Netting. MB0001 Alpha Bank]"));

  TdlgBaseTransaction* order = fApp->OpenDialog<TdlgBaseTransaction>(QStringLiteral("OrderFromMenu"));
  ASSERT_NE(order, nullptr);
  fApp->Settle();
  EXPECT_EQ(order->InitialParams().AsString(QStringLiteral("BROKERREF")), QStringLiteral("LN//MB0001"));
  EXPECT_EQ(order->InitialParams().AsString(QStringLiteral("ACCOUNT")), QStringLiteral("WPL000199999"));
  TKelParams gathered = order->InitialParams();
  order->GatherParams(gathered);
  EXPECT_EQ(gathered.AsString(QStringLiteral("BROKERREF")), QStringLiteral("LN//MB0001"));
  SaveScreenshot(order, QStringLiteral("liq-netting-order"));
  order->close();
  fApp->Settle();

  run([](TdlgLiquidationNetting* d) {
    d->show();
    EXPECT_TRUE(d->TurnOffButton()->isVisibleTo(d));
    SaveScreenshot(d, QStringLiteral("liq-netting-turn-off"));
    return TdlgLiquidationNetting::kTurnOff;
  });
  EXPECT_EQ(Main()->windowTitle(), plain);
  EXPECT_TRUE(TdlgLiquidationNetting::LiqNettingFirmID.isEmpty());
}

// Without the deal packet kinds to fill (the user may not enter deals from the
// menu), the auction packet says so and opens nothing.
TEST_F(CbAuctionGui, AuctionPacketWithoutDealPacketsSaysSo)
{
  Start(QStringLiteral("CB_TRADER"));
  TKelContextAction* deals = Main()->FindAction(QStringLiteral("NegdealFromMenu"));
  ASSERT_NE(deals, nullptr);
  deals->SetAccessible(false);
  TKelContextAction* a = Main()->FindAction(QStringLiteral("AuctionPacket"));
  ASSERT_NE(a, nullptr);
  bool shown = false;
  OnShowDialogModal = [&](QDialog*) {
    shown = true;
    return int(mrCancel);
  };
  a->ExecuteAction(nullptr);
  fApp->Settle();
  EXPECT_FALSE(shown);
  EXPECT_EQ(fPrompts.Errors, QStringList{QStringLiteral("No negdeal packet is available to accept orders into.")});
}
