// The central bank's REPO auction packet on the demo market: the orders
// addressed to the bank on the auction board share the wanted total, OK
// writes one accepting deal per positive share, and the auction without
// the central counterparty offers its own price levels and maximum.

#include "cuAuctionPacketDialog.h"
#include "cuPacketActions.h"
#include "cuTransElemPriceCFrame.h"
#include "cuTransElemQtyCFrame.h"
#include "cuTransElemSecCFrame.h"
#include "krDefaultAccount.h"
#include "krDialogShow.h"
#include "krOrderPacket.h"
#include "krOrderPacketFrame.h"
#include "krScreenshot.h"
#include "krTestPackage.h"
#include "krTransElemCpFirmFrame.h"
#include "krTransElemPriceBaseFrame.h"
#include "krTransElemTrdAccGroupFrame.h"
#include "mainWindowFixture.h"
#include "qwLookup.h"
#include "tradesim/tsMarket.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTabBar>
#include <QTest>

namespace {

// The bank's pool: participants' buy deals on the auction board addressed to
// it, four of 3 lots at 12.72 and one of 2 lots at 12.70 (DEALNO 104 to 108).
void AddPool(tradesim::Market& m)
{
  for (tradesim::Table& t : m.tables) {
    if (t.desc().name != QLatin1String("NEGDEALS"))
      continue;
    const tradesim::TableDesc& d = t.desc();
    tradesim::Row model;
    for (int i = 0; i < t.size(); ++i)
      if (t.row(i)->at(d.indexOf(QStringLiteral("SECBOARD"))).toString() == QLatin1String("ACBT") &&
          t.row(i)->at(d.indexOf(QStringLiteral("SECCODE"))).toString() == QLatin1String("CNYRUB_TOM"))
        model = *t.row(i);
    if (model.isEmpty())
      return;
    const struct
    {
      int no;
      const char* firm;
      double price;
      int lots;
    } pool[] = {{104, "MB0001", 12.72, 3},
                {105, "MB0002", 12.72, 3},
                {106, "MB0003", 12.72, 3},
                {107, "MB0001", 12.72, 3},
                {108, "MB0002", 12.70, 2}};
    for (const auto& p : pool) {
      tradesim::Row r = model;
      auto set = [&](const char* c, const QVariant& v) { r[d.indexOf(QLatin1String(c))] = v; };
      set("DEALNO", p.no);
      set("BUYSELL", QStringLiteral("B"));
      set("PRICE", p.price);
      set("QUANTITY", p.lots);
      set("BALANCE", p.lots);
      set("FIRMID", QLatin1String(p.firm));
      set("USERID", QString());
      set("CPFIRMID", QStringLiteral("QF0000200000"));
      t.insert(r);
    }
  }
}

// The demo with the auction board's yuan security at a lot size of 0.
void NoLotSize(tradesim::Market& m)
{
  for (tradesim::Table& t : m.tables) {
    if (t.desc().name != QLatin1String("SECURITIES"))
      continue;
    const tradesim::TableDesc& d = t.desc();
    const int lot = d.indexOf(QStringLiteral("LOTSIZE"));
    for (int i = 0; i < t.size(); ++i)
      if (t.value(i, QStringLiteral("SECBOARD")).toString() == QLatin1String("ACBT") &&
          t.value(i, QStringLiteral("SECCODE")).toString() == QLatin1String("CNYRUB_TOM")) {
        tradesim::Row r = *t.row(i);
        r[lot] = QVariant(r[lot].metaType(), nullptr);
        t.replace(i, r);
      }
  }
}

struct AuctionPacket : TMainWindowTest
{
  explicit AuctionPacket(const std::function<void(tradesim::Market&)>& adjust = AddPool) : TMainWindowTest(adjust) {}
  // The dialog as the main window opens it, over the auction board's security.
  void Open(const char* buySell, const std::function<void(TdlgAuctionPacket*)>& use)
  {
    TKelContextAction* a = w->FindAction(QStringLiteral("AuctionPacket"));
    ASSERT_NE(a, nullptr);
    opened.clear();
    OnShowDialogModal = [&](QDialog* dlg) {
      auto* d = qobject_cast<TdlgAuctionPacket*>(dlg);
      if (!d)
        return int(mrCancel);
      opened = d;
      TKelParams p;
      p.Put(QStringLiteral("SECBOARD"), QStringLiteral("ACBT"));
      p.Put(QStringLiteral("SECCODE"), QStringLiteral("CNYRUB_TOM"));
      p.Put(QStringLiteral("BUYSELL"), QLatin1String(buySell));
      d->RestoreParams(p);
      d->show();
      session.Settle();
      use(d);
      return d->result();
    };
    w->PacketActions().AuctionPacketExecute(a, nullptr);
    OnShowDialogModal = nullptr;
    session.Settle();
  }
  static void Type(TfrmTransElemEdit* f, const QString& text)
  {
    f->Editor()->clear();
    QTest::keyClicks(f->Editor(), text);
  }
  static QList<qlonglong> Dealt(TdlgAuctionPacket* d)
  {
    QList<qlonglong> out;
    for (const quint32 id : d->Deals())
      out << d->DealTable()->Handle(id).Record().Value(QStringLiteral("DEALNO")).toLongLong();
    return out;
  }
  QPointer<TdlgAuctionPacket> opened;
};

struct AuctionPacketNoLot : AuctionPacket
{
  AuctionPacketNoLot() : AuctionPacket(NoLotSize) {}
};

}  // namespace

// Guards the packet end to end: the bank's sell packet lists the
// participants' buy deals addressed to it, best price first; typing waits
// for the timer; four orders of 3 lots at the cut-off with 10 wanted get 3,
// 3, 2, 2 and the worse order nothing; OK makes four accepting deals (the
// opposite side, the chosen account, the bank's pseudo firm as the
// counterparty on this board) and the dialog goes when it closes.
TEST_F(AuctionPacket, CutOffOrdersShareTheWantedTotal)
{
  Start(QStringLiteral("CB_TRADER"));
  ASSERT_TRUE(w->FindAction(QStringLiteral("AuctionPacket"))->isVisible());
  QList<qlonglong> listed;
  bool pendingAfterTyping = false, okWithoutTotal = true, okWithTotal = false;
  QStringList refusing;
  QString counter;
  std::vector<qint64> shares;
  Open("S", [&](TdlgAuctionPacket* d) {
    EXPECT_FALSE(d->NoCcpMode()) << "the auction runs the packet's own way";
    listed = Dealt(d);
    d->frmTrdAcc()->lcTrdAcc()->SetKeyValue(QStringLiteral("QF0000TA1"));
    Type(d->frmPrice(), QStringLiteral("12.72"));
    d->Recalculate();
    okWithoutTotal = d->InputAccepted();
    Type(d->frmQty(), QStringLiteral("10"));
    pendingAfterTyping = d->RecalcPending() && d->Allocation().Total == 0;
    d->Recalculate();
    shares = d->Allocation().Quantities;
    counter = d->CounterQty()->text();
    SaveScreenshot(d, QStringLiteral("auction-packet"));
    okWithTotal = d->InputAccepted();
    for (const auto& f : d->Frames())
      if (f && !f->InputAccepted())
        refusing << f->objectName();
    d->accept();
  });
  EXPECT_TRUE(opened.isNull()) << "the dialog is freed when it closes";
  EXPECT_EQ(listed, QList<qlonglong>({104, 105, 106, 107, 108}));
  EXPECT_FALSE(okWithoutTotal);
  EXPECT_TRUE(okWithTotal) << refusing.join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(pendingAfterTyping) << "the recalculation waits for the timer";
  EXPECT_EQ(shares, (std::vector<qint64>{3, 3, 2, 2, 0}));
  EXPECT_TRUE(counter.startsWith(QStringLiteral("4 orders to create, total lots: 10 (10000 CNY")))
      << counter.toStdString();

  TfrOrderPacketWindow* win = NewestChild<TfrOrderPacketWindow>(w);
  ASSERT_NE(win, nullptr);
  TfrmBaseOrderPacket* sheet = win->SheetOf(QStringLiteral("NEGDEAL"));
  ASSERT_NE(sheet, nullptr);
  ASSERT_EQ(sheet->View()->Count(), 4);
  QStringList rows;
  for (int i = 0; i < sheet->View()->Count(); ++i) {
    const TKelRecord r = sheet->View()->Record(i);
    rows << QStringLiteral("%1 %2 %3 %4 %5")
                .arg(r.AsString(QStringLiteral("ACCEPTEDORDERNO")), r.AsString(QStringLiteral("BUYSELL")),
                     r.AsString(QStringLiteral("CPFIRMID")), r.AsString(QStringLiteral("QUANTITY")),
                     r.AsString(QStringLiteral("ACCOUNT")));
  }
  // The board without the central counterparty: the bank's pseudo firm is the counterparty.
  const QString cb = QString::fromUtf8("*ЦБ");
  EXPECT_EQ(rows, QStringList({"104 S " + cb + " 3 QF0000TA1", "105 S " + cb + " 3 QF0000TA1",
                               "106 S " + cb + " 2 QF0000TA1", "107 S " + cb + " 2 QF0000TA1"}));
}

// Guards the auction without the central counterparty: a packet against the
// auction's direction hides the typed cut-off and shows the auction, its
// maximum in lots and its price levels; without a level OK stays off; the
// other direction takes a typed cut-off again.
TEST_F(AuctionPacket, AuctionTheOtherWayOffersItsLevels)
{
  Start(QStringLiteral("CB_TRADER"));
  bool mode = false, priceShown = true, panelShown = false, accepted = true, backToTyped = false;
  qint64 max = 0;
  QString auction, maxText;
  Open("B", [&](TdlgAuctionPacket* d) {
    mode = d->NoCcpMode();
    max = d->NoCcpMaxQty();
    priceShown = d->frmPrice()->isVisible();
    panelShown = d->NoCcpPanel()->isVisible();
    auction = d->AuctNo()->text();
    maxText = d->MaxVolumeInfo()->text();
    d->frmTrdAcc()->lcTrdAcc()->SetKeyValue(QStringLiteral("QF0000TA1"));
    d->Recalculate();
    accepted = d->InputAccepted();
    SaveScreenshot(d, QStringLiteral("auction-packet-no-ccp"));
    // The auction's own way again: the typed cut-off and total take input.
    d->ToggleBuySell();
    backToTyped = !d->NoCcpMode() && d->frmPrice()->Editor()->isEnabled() && d->frmQty()->Editor()->isEnabled() &&
                  !d->frmAuctQty()->isEnabled();
    d->reject();
  });
  EXPECT_TRUE(mode);
  EXPECT_EQ(max, 100);
  EXPECT_FALSE(priceShown);
  EXPECT_TRUE(panelShown);
  EXPECT_EQ(auction, QStringLiteral("Auction number: 17"));
  EXPECT_EQ(maxText, QStringLiteral("Maximum auction volume, lots: 100"));
  EXPECT_FALSE(accepted);
  EXPECT_TRUE(backToTyped);
}

// Guards who gets the packet: the bank's trader only; a participant's main
// window keeps the action out.
TEST_F(AuctionPacket, OnlyTheCentralBanksTraderHasIt)
{
  Start(QStringLiteral("ALPHA_TR1"));
  TKelContextAction* a = w->FindAction(QStringLiteral("AuctionPacket"));
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(a->isVisible());
}

// Guards the maximum volume over a lot size of 0: no usable maximum in
// lots, so the warning shows and the total is typed, where the division
// would have raised inside the change handler.
TEST_F(AuctionPacketNoLot, NoUsableMaximumTakesATypedTotal)
{
  Start(QStringLiteral("CB_TRADER"));
  bool mode = false, warned = false, typed = false;
  qint64 max = -1;
  Open("B", [&](TdlgAuctionPacket* d) {
    mode = d->NoCcpMode();
    max = d->NoCcpMaxQty();
    warned = d->MaxVolumeErr()->isVisible();
    typed = d->frmAuctQty()->Editor()->isEnabled();
    d->reject();
  });
  EXPECT_TRUE(mode);
  EXPECT_EQ(max, 0);
  EXPECT_TRUE(warned);
  EXPECT_TRUE(typed);
  EXPECT_TRUE(w->ExceptionLog().isEmpty()) << w->ExceptionLog().join(QLatin1Char('\n')).toStdString();
}
