// The main window's packet kinds and the packet window on the demo market:
// the kinds a user gets, a Zeb file loaded and sent row by row, and what bad
// input leaves.

#include "cuAcceptPacketDialog.h"
#include "cuBuySellAcceptPacketDialog.h"
#include "cuDealActions.h"
#include "cuPacketActions.h"
#include "cuStorage.h"
#include "cuTransferActions.h"
#include "cuUserFirmJunction.h"
#include "krBuySellTab.h"
#include "krDefaultAccount.h"
#include "krDialogShow.h"
#include "krEnglishCaptions.h"
#include "krErrors.h"
#include "krOrderPacket.h"
#include "krOrderPacketFrame.h"
#include "krQorClient.h"
#include "krScreenshot.h"
#include "krTestPackage.h"
#include "krTestPrint.h"
#include "krTransElemTrdAccGroupFrame.h"
#include "mainWindowFixture.h"
#include "qwKelGrid.h"
#include "qwLookup.h"
#include "tradesim/tsMarket.h"

#include <QApplication>
#include <QFile>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Packets : TMainWindowTest
{
  using TMainWindowTest::TMainWindowTest;
  // The kinds as the framework would ask for them.
  QStringList Kinds(QStringList* tables = nullptr, QStringList* columns = nullptr)
  {
    TOrderPacketManager m(w->GetMainStore());
    w->Packets().GetOrderPackets(&m);
    QStringList out;
    for (int i = 0; i < m.Count(); ++i) {
      out << QStringLiteral("%1 %2").arg(m.Packet(i)->Number).arg(m.Packet(i)->Transaction);
      if (tables)
        *tables << m.Packet(i)->TableName;
      if (columns)
        *columns << m.Packet(i)->Columns;
    }
    return out;
  }
  TfrOrderPacketWindow* OpenPackets()
  {
    TKelContextAction* a = w->FindAction(QStringLiteral("OrderPacket"));
    if (!a || !a->ExecuteAction(nullptr))
      return nullptr;
    session.Settle();
    return NewestChild<TfrOrderPacketWindow>(w);
  }
  QString WriteFile(const QString& text)
  {
    const QString path = dir.filePath(QStringLiteral("zeb%1.txt").arg(++files));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
    return path;
  }
  QTemporaryDir dir;
  int files = 0;
};

}  // namespace

// Guards the kinds per user: a trader gets the four order and deal kinds (no
// transfers); an administrator every kind's "OPR_" transaction, table and
// the user column first.
TEST_F(Packets, KindsFollowTheUserAndTheMarket)
{
  Start(QStringLiteral("ALPHA_TR1"));
  QStringList tables, columns;
  EXPECT_EQ(Kinds(&tables, &columns),
            QStringList({"1000 ORDER", "1100 ORDER_SWAP", "1200 NEGDEAL", "1300 NEGDEAL_SWAP"}));
  EXPECT_EQ(tables.value(0), QStringLiteral("SYS_PKT_ORDER"));
  const bool trdAccs = w->DovrManager()->HasMarketFlag(mfTradingAccounts);
  const bool codes = w->DovrManager()->HasMarketFlag(mfSettleCodes);
  const QString part =
      trdAccs ? QStringLiteral("TRDACCFIRMID,ACCOUNT,CLIENTCODE,BROKERREF") : QStringLiteral("BROKERREF");
  EXPECT_TRUE(columns.value(0).endsWith(QStringLiteral("LIFETIME,") + part + QStringLiteral(",CCPTRADETYPE")))
      << columns.value(0).toStdString();
  EXPECT_FALSE(columns.value(0).contains(QStringLiteral("SETTLECODE")));
  EXPECT_EQ(columns.value(2).contains(QStringLiteral("QUANTITY,SETTLECODE,")), codes) << columns.value(2).toStdString();
}

TEST_F(Packets, AdministratorGetsTheOprKinds)
{
  Start(QStringLiteral("ADMIN"));
  QStringList tables, columns;
  const QStringList kinds = Kinds(&tables, &columns);
  ASSERT_FALSE(kinds.isEmpty());
  EXPECT_EQ(kinds.first(), QStringLiteral("1000 OPR_ORDER"));
  EXPECT_EQ(tables.first(), QStringLiteral("SYS_PKT_OPR_ORDER"));
  EXPECT_TRUE(columns.first().startsWith(QStringLiteral("USERFIRMID,SECCODE,"))) << columns.first().toStdString();
  EXPECT_TRUE(kinds.contains(QStringLiteral("1400 OPR_COMPLEX_TRANSFER")));
}

// Guards the packet window end to end: a Zeb file loads into the orders
// sheet, both rows are sent as orders and marked sent with their replies;
// a bad line later names its number and leaves the sent rows in place.
// The window loads the lookups its ".TEXT" columns read (SECUNIQ) as it opens.
TEST_F(Packets, ZebFileLoadsAndSendsRowByRow)
{
  Start(QStringLiteral("ALPHA_TR1"));
  TfrOrderPacketWindow* win = OpenPackets();
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(win->SheetCount(), 4);
  TfrmBaseOrderPacket* sheet = win->SheetOf(QStringLiteral("ORDER"));
  ASSERT_NE(sheet, nullptr);
  ASSERT_NE(sheet->Table(), nullptr);
  const QString file = WriteFile(QStringLiteral("USD000UTSTOM;CETS;MB0001TA1;B;LNSP;91.4;1;0;x;C00001;first\n"
                                                "USD000UTSTOM;CETS;MB0001TA1;S;LNSP;91.6;2;0;x;C00002\n"));
  ASSERT_TRUE(sheet->LoadFile(file)) << prompts.Prompts().value(0).Text.toStdString();
  ASSERT_EQ(sheet->Table()->RecordCount(), 2);
  const TKelRecord first = sheet->View()->Record(0);
  EXPECT_EQ(first.AsString(QStringLiteral("SECCODE")), QStringLiteral("USD000UTSTOM"));
  EXPECT_EQ(first.AsString(QStringLiteral("MKTLIMIT")), QStringLiteral("L"));
  EXPECT_EQ(first.AsString(QStringLiteral("QUANTITY")), QStringLiteral("1"));

  TKelTable* orders = w->GetMainStore()->FindTable(QStringLiteral("ORDERS"));
  const int before = orders ? orders->RecordCount() : 0;
  session.ClearRecords();
  prompts.Answer(mrOk);
  EXPECT_TRUE(sheet->CanExecute(false));
  const int sent = sheet->Send(false);
  session.Settle();
  int orderSends = 0;
  for (const auto& s : session.Sent)
    orderSends += s.Name == QLatin1String("ORDER");
  EXPECT_EQ(orderSends, 2);
  EXPECT_EQ(sent, 2) << sheet->View()->Record(0).AsString(TfrmBaseOrderPacket::kReply).toStdString();
  for (int i = 0; i < sheet->View()->Count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sheet->View()->Record(i).AsString(TfrmBaseOrderPacket::kEntryStatus), QStringLiteral("Y"));
    EXPECT_FALSE(sheet->View()->Record(i).AsString(TfrmBaseOrderPacket::kReply).isEmpty());
  }
  if (orders) {
    EXPECT_EQ(orders->RecordCount(), before + 2);
  }
  EXPECT_FALSE(sheet->CanExecute(false));
  SaveScreenshot(win, QStringLiteral("packet-window-sent"));

  // A bad line (its flags too short) names its number; the packet keeps its rows.
  prompts.Answer(mrOk);
  const QString bad = WriteFile(QStringLiteral("USD000UTSTOM;CETS;MB0001TA1;B;LNSP;91.4;1;0;x;C00001\n"
                                               "USD000UTSTOM;CETS;MB0001TA1;B;LN;91.4;1;0;x;C00001\n"));
  EXPECT_FALSE(sheet->LoadFile(bad));
  EXPECT_EQ(sheet->Table()->RecordCount(), 2);
  ASSERT_FALSE(prompts.Prompts().isEmpty());
  EXPECT_TRUE(prompts.Prompts().last().Text.contains(QStringLiteral("line 2")))
      << prompts.Prompts().last().Text.toStdString();
}

namespace {

struct TransferPackets : Packets
{
  // A pair between the firm's own accounts, sold from TA1: orders n ('S') and n + 1 ('B').
  qlonglong OwnPair(qlonglong lots)
  {
    TKelParams p;
    p.Put(QStringLiteral("SECBOARD"), QStringLiteral("CETS"));
    p.Put(QStringLiteral("SECCODE"), QStringLiteral("USD000UTSTOM"));
    p.Put(QStringLiteral("BUYSELL"), QStringLiteral("S"));
    p.Put(QStringLiteral("QUANTITY"), lots);
    p.Put(QStringLiteral("ACCOUNT"), QStringLiteral("MB0001TA1"));
    p.Put(QStringLiteral("CPACCOUNT"), QStringLiteral("MB0001TA2"));
    TVexalJobPtr job = w->DovrManager()->Client()->ExecuteAndWait(QStringLiteral("COMPLEX_TRANSFER"), p);
    EXPECT_TRUE(job && job->Success()) << (job ? job->ResultText().toStdString() : std::string());
    session.Settle();
    // Both orders are the firm's own: the pair is the two highest numbers.
    qlonglong top = 0;
    TKelTable* t = w->GetMainStore()->FindTable(QStringLiteral("SECTRANSFERS"));
    for (int i = 0; t && i < t->DefaultView()->Count(); ++i)
      top = std::max(top, t->DefaultView()->Record(i).Value(QStringLiteral("ORDERNO")).toLongLong());
    return top - 1;
  }
  TKelRecord Order(TfrBaseBrowse* b, qlonglong no)
  {
    for (int i = 0; b && b->View() && i < b->View()->Count(); ++i)
      if (b->View()->Record(i).Value(QStringLiteral("ORDERNO")).toLongLong() == no)
        return b->View()->Record(i);
    return TKelRecord();
  }
};

}  // namespace

// Guards the counterpart of a transfer order through its adjacent trade, and
// the copy: from either half of a pair it is entered from the lower order
// (the sell from TA1 to TA2), in the plain dialog for the own firm.
TEST_F(TransferPackets, CopyOfEitherHalfIsEnteredFromTheLowerOrder)
{
  Start(QStringLiteral("ALPHA_MGR"));
  TfrBaseBrowse* b = Open("TransferOrders");
  ASSERT_NE(b, nullptr);
  const qlonglong n = OwnPair(2);
  ASSERT_GT(n, 0);
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return Order(b, n + 1).IsValid(); }));
  TKelRecord trade;
  const TKelRecord cp = w->TransferActions().FindCpSecTransfer(n + 1, trade);
  ASSERT_TRUE(cp.IsValid());
  EXPECT_EQ(cp.Value(QStringLiteral("ORDERNO")).toLongLong(), n);
  EXPECT_EQ(trade.Value(QStringLiteral("ORDERNO")).toLongLong(), n);

  for (const qlonglong half : {n, n + 1}) {
    SCOPED_TRACE(half);
    ASSERT_TRUE(b->SetFocusedHandle(Order(b, half).Handle()));
    const QList<TdlgBaseTransaction*> before = TdlgBaseTransaction::OpenDialogs();
    TKelContextAction* copy = w->FindAction(QStringLiteral("TransferCopy"));
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->ExecuteAction(b));
    TdlgBaseTransaction* dlg = nullptr;
    for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
      if (!before.contains(d))
        dlg = d;
    ASSERT_NE(dlg, nullptr);
    EXPECT_STREQ(dlg->metaObject()->className(), "TdlgTransTransfer");
    TKelParams shown;
    dlg->GatherParams(shown);
    EXPECT_EQ(shown.AsString(QStringLiteral("BUYSELL")), QStringLiteral("S"));
    EXPECT_EQ(shown.AsString(QStringLiteral("ACCOUNT")), QStringLiteral("MB0001TA1"));
    EXPECT_EQ(shown.AsString(QStringLiteral("CPACCOUNT")), QStringLiteral("MB0001TA2"));
    dlg->close();
    delete dlg;
  }
}

// Guards the withdrawal of the demo's waiting transfer from its window: on
// only while the order waits, sent once confirmed, and the order turns 'W';
// a matched order offers no withdrawal.
TEST_F(TransferPackets, WaitingTransferIsWithdrawnFromItsWindow)
{
  Start(QStringLiteral("ALPHA_MGR"));
  TfrBaseBrowse* b = Open("TransferOrders");
  ASSERT_NE(b, nullptr);
  const qlonglong matched = OwnPair(1);
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return Order(b, matched).IsValid(); }));
  TKelContextAction* wd = w->FindAction(QStringLiteral("TransferWd"));
  ASSERT_NE(wd, nullptr);
  ASSERT_TRUE(b->SetFocusedHandle(Order(b, matched).Handle()));
  w->TransferActions().TransferWdUpdate(wd);
  EXPECT_FALSE(wd->isEnabled());

  ASSERT_TRUE(b->SetFocusedHandle(Order(b, 7001).Handle()));
  w->TransferActions().TransferWdUpdate(wd);
  ASSERT_TRUE(wd->isEnabled());
  session.ClearRecords();
  prompts.Answer(mrYes);
  ASSERT_TRUE(wd->ExecuteAction(b));
  session.Settle();
  ASSERT_EQ(session.Sent.size(), 1);
  EXPECT_EQ(session.Sent[0].Name, QStringLiteral("WD_TRANSFER"));
  EXPECT_TRUE(TTestPackage::WaitFor([&] { return Order(b, 7001).AsString(QStringLiteral("STATUS")) == "W"; }))
      << Order(b, 7001).AsString(QStringLiteral("STATUS")).toStdString();
}

// Guards saving marked transfer orders: both halves of each of three pairs
// marked give three rows on the Transfers sheet, each from the lower order.
TEST_F(TransferPackets, ThreeMarkedPairsSaveAsThreeRows)
{
  Start(QStringLiteral("ALPHA_MGR"));
  TfrBaseBrowse* b = Open("TransferOrders");
  ASSERT_NE(b, nullptr);
  QList<qlonglong> pairs;
  for (int i = 1; i <= 3; ++i)
    pairs << OwnPair(i);
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return Order(b, pairs.last() + 1).IsValid(); }));
  for (const qlonglong n : pairs)
    for (const qlonglong half : {n, n + 1})
      b->Mark(Order(b, half).Handle());
  ASSERT_EQ(b->MarkedCount(), 6);
  // The terminal's prepare, then the framework's save (the test roles leave the action out).
  TKelContextAction* save = w->FindAction(QStringLiteral("SaveToPacket"));
  ASSERT_NE(save, nullptr);
  w->PacketActions().SaveToPacketPrepare(save, b);
  w->Packets().SaveToPacketExecute(save, b);
  session.Settle();
  EXPECT_EQ(b->MarkedCount(), 3);
  TfrOrderPacketWindow* win = NewestChild<TfrOrderPacketWindow>(w);
  ASSERT_NE(win, nullptr);
  TfrmBaseOrderPacket* sheet = win->SheetOf(QStringLiteral("COMPLEX_TRANSFER"));
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(win->CurrentSheet(), win->SheetCount() - 1);
  ASSERT_EQ(sheet->View()->Count(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const TKelRecord r = sheet->View()->Record(i);
    EXPECT_EQ(r.AsString(QStringLiteral("BUYSELL")), QStringLiteral("S"));
    EXPECT_EQ(r.AsString(QStringLiteral("ACCOUNT")), QStringLiteral("MB0001TA1"));
    EXPECT_EQ(r.AsString(QStringLiteral("CPACCOUNT")), QStringLiteral("MB0001TA2"));
  }
}

namespace {
struct TReceivedDealsContext : IKelContext
{
  QString Source() const override { return QStringLiteral("ReceivedNegdeals"); }
  TKelParams* Params() override { return &Values; }
  TKelParams Values;
};
}  // namespace

// Guards the central bank's received deals: the pseudo firms' list no
// longer drops the bank itself, so deals addressed to it are listed too.
TEST_F(Packets, CentralBankReceivesDealsAddressedToItself)
{
  Start(QStringLiteral("CB_TRADER"));
  TReceivedDealsContext ctx;
  w->DealActions().ReceivedNegdealsPrepare(nullptr, &ctx);
  const TKelParam* cp = ctx.Values.Find(QStringLiteral("CPFIRMID"));
  ASSERT_NE(cp, nullptr);
  QStringList items;
  for (const QVariant& v : cp->Items())
    items << v.toString();
  QStringList expected;
  ASSERT_TRUE(TCXStorage::Instance() && TCXStorage::Instance()->Firms());
  TCXStorage::Instance()->Firms()->GetPseudoFirms(expected);
  expected.prepend(QStringLiteral("QF0000200000"));
  EXPECT_EQ(items, expected);
}

// Guards the administrator's sheets: every kind is its "OPR_" transaction
// over its "SYS_PKT_OPR_" table with the user column; a loaded row names a
// user of a member (one no longer active is refused, the trading-account
// firm follows the user); rows without a user keep Send off, and once named
// they go as the administrator's orders for that user.
TEST_F(Packets, AdministratorSheetsSendForTheNamedUser)
{
  Start(QStringLiteral("ADMIN"));
  TfrOrderPacketWindow* win = OpenPackets();
  ASSERT_NE(win, nullptr);
  QStringList tables;
  const QStringList kinds = Kinds(&tables);
  ASSERT_EQ(win->SheetCount(), kinds.size());
  for (int i = 0; i < win->SheetCount(); ++i) {
    SCOPED_TRACE(kinds[i].toStdString());
    TfrmBaseOrderPacket* s = win->Sheet(i);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->Packet().Transaction.startsWith(QStringLiteral("OPR_")));
    ASSERT_NE(s->Table(), nullptr);
    EXPECT_EQ(s->Table()->Name(), tables[i]);
    EXPECT_TRUE(s->Table()->Name().startsWith(QStringLiteral("SYS_PKT_OPR_")));
    EXPECT_TRUE(s->RequiredColumns().contains(QStringLiteral("USERFIRMID")));
  }
  SaveScreenshot(win, QStringLiteral("packet-window-admin"));

  TfrmBaseOrderPacket* sheet = win->SheetOf(QStringLiteral("OPR_ORDER"));
  ASSERT_NE(sheet, nullptr);
  struct TLoadCase
  {
    const char* user;
    bool refused;
    const char* trdAccFirm;
  };
  // The member's special user is valid; another trader of the member, or one no longer active, is not.
  const TLoadCase loads[] = {{"ALPHA_SPEC", false, "MB0001"}, {"ALPHA_TR1", true, ""}, {"BETA_OFF", true, ""}};
  for (const TLoadCase& c : loads) {
    SCOPED_TRACE(c.user);
    TKelRecord r = sheet->Table()->Append();
    r.SetValue(QStringLiteral("USERFIRMID"), QLatin1String(c.user));
    bool refused = false;
    try {
      sheet->RecordLoaded(r);
    } catch (const EKrError&) {
      refused = true;
    }
    EXPECT_EQ(refused, c.refused);
    if (!refused) {
      EXPECT_EQ(r.AsString(QStringLiteral("TRDACCFIRMID")), QLatin1String(c.trdAccFirm));
    }
    r.Cancel();
  }

  const QString file = WriteFile(QStringLiteral("USD000UTSTOM;CETS;MB0001TA1;B;LNSP;91.4;1;0;x;C00001\n"
                                                "USD000UTSTOM;CETS;MB0001TA1;S;LNSP;91.6;1;0;x;C00002\n"));
  ASSERT_TRUE(sheet->LoadFile(file)) << prompts.Prompts().value(0).Text.toStdString();
  ASSERT_EQ(sheet->View()->Count(), 2);
  EXPECT_FALSE(sheet->CanExecute(false));
  TKelRecord first = sheet->View()->Record(0);
  first.Edit();
  first.SetValue(QStringLiteral("USERFIRMID"), QStringLiteral("ALPHA_TR1"));
  first.Post();
  EXPECT_FALSE(sheet->CanExecute(false));
  sheet->Grid()->selectRow(0);
  EXPECT_TRUE(sheet->CanExecute(true));
  TKelRecord second = sheet->View()->Record(1);
  second.Edit();
  second.SetValue(QStringLiteral("USERFIRMID"), QStringLiteral("ALPHA_TR1"));
  second.Post();
  ASSERT_TRUE(sheet->CanExecute(false));
  session.ClearRecords();
  prompts.Answer(mrOk);
  EXPECT_EQ(sheet->Send(false), 2);
  session.Settle();
  QStringList users;
  for (const auto& s : session.Sent)
    if (s.Name == QLatin1String("OPR_ORDER"))
      users << s.Params.value(QStringLiteral("USERFIRMID")).toString();
  EXPECT_EQ(users, QStringList({"ALPHA_TR1", "ALPHA_TR1"}));
  for (int i = 0; i < sheet->View()->Count(); ++i)
    EXPECT_EQ(sheet->View()->Record(i).AsString(TfrmBaseOrderPacket::kEntryStatus), QStringLiteral("Y"));
}

namespace {

struct AcceptPackets : Packets
{
  using Packets::Packets;
  TKelRecord Deal(TfrBaseBrowse* b, qlonglong no)
  {
    for (int i = 0; b && b->View() && i < b->View()->Count(); ++i)
      if (b->View()->Record(i).Value(QStringLiteral("DEALNO")).toLongLong() == no)
        return b->View()->Record(i);
    return TKelRecord();
  }
  // The kind's accept dialog over deals of NEGDEALS, as the main window opens it.
  std::unique_ptr<TdlgAcceptPacket> Dialog(const QList<qlonglong>& deals)
  {
    TOrderPacketManager m(w->GetMainStore());
    w->Packets().GetOrderPackets(&m);
    TOrderPacket* kind = m.FindNumber(1200);
    if (!kind)
      return nullptr;
    std::unique_ptr<TdlgBaseTE> d(
        TdlgBaseTE::Create(kind->AcceptDialogClass, w, w->DovrManager(), w->GetMainStore(), dmNew));
    auto* accept = qobject_cast<TdlgAcceptPacket*>(d.get());
    if (!accept)
      return nullptr;
    d.release();
    accept->SetPacket(*kind);
    TKelTable* t = w->GetMainStore()->FindTable(QStringLiteral("NEGDEALS"));
    QList<quint32> rows;
    for (const qlonglong no : deals)
      rows << t->FindKeyId({no});
    accept->SetDeals(t, rows);
    accept->RestoreParams(TKelParams());
    return std::unique_ptr<TdlgAcceptPacket>(accept);
  }
  QStringList Listed(TKelLookupCombo* c)
  {
    QStringList out;
    for (int i = 0; c->ListSource() && i < c->ListSource()->Count(); ++i)
      out << c->ListSource()->Record(i).AsString(QStringLiteral("USERID"));
    return out;
  }
};

}  // namespace

// Guards accepting received deals by the packet, end to end: the marked deals
// become accepting rows of the deals sheet (the opposite side, the deal's
// security, price and lots, its firm as the counterparty, the chosen
// account); without an account OK stays off; sent, the deals are matched.
TEST_F(AcceptPackets, MarkedReceivedDealsAreAcceptedAndMatched)
{
  Start(QStringLiteral("ALPHA_TR1"));
  TfrBaseBrowse* b = Open("ReceivedNegdeals");
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return Deal(b, 1).IsValid(); }));
  b->Mark(Deal(b, 1).Handle());
  ASSERT_TRUE(b->SetFocusedHandle(Deal(b, 1).Handle()));
  for (QMdiSubWindow* s : w->MdiArea()->subWindowList())
    if (s->widget() == b)
      w->MdiArea()->setActiveSubWindow(s);
  TKelContextAction* a = w->FindAction(QStringLiteral("AcceptPacket"));
  ASSERT_NE(a, nullptr);

  QPointer<TdlgAcceptPacket> seen;
  QStringList listed;
  bool traderEnabled = true, acceptedWithoutAccount = true;
  OnShowDialogModal = [&](QDialog* dlg) {
    auto* d = qobject_cast<TdlgAcceptPacket*>(dlg);
    if (!d)
      return int(mrCancel);
    seen = d;
    d->show();
    session.Settle();
    listed = Listed(d->lcTrader());
    traderEnabled = d->lcTrader()->isEnabled();
    d->frmTrdAcc()->lcTrdAcc()->SetKeyValue(QVariant());
    acceptedWithoutAccount = d->InputAccepted();
    d->frmTrdAcc()->lcTrdAcc()->SetKeyValue(QStringLiteral("MB0001TA1"));
    SaveScreenshot(d, QStringLiteral("accept-packet"));
    d->accept();
    return d->result();
  };
  // The framework's handler (the test roles leave the action out).
  w->Packets().AcceptPacketExecute(a, b);
  OnShowDialogModal = nullptr;
  session.Settle();
  EXPECT_TRUE(seen.isNull()) << "the dialog is freed when it closes";
  EXPECT_EQ(listed, QStringList({"ALPHA_TR1"}));
  EXPECT_FALSE(traderEnabled);
  EXPECT_FALSE(acceptedWithoutAccount);

  TfrOrderPacketWindow* win = NewestChild<TfrOrderPacketWindow>(w);
  ASSERT_NE(win, nullptr);
  TfrmBaseOrderPacket* sheet = win->SheetOf(QStringLiteral("NEGDEAL"));
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(win->CurrentSheet(), win->SheetCount() > 2 ? 2 : win->CurrentSheet());
  ASSERT_EQ(sheet->View()->Count(), 1);
  const TKelRecord r = sheet->View()->Record(0);
  struct TColumn
  {
    const char* name;
    const char* value;
  };
  const TColumn expected[] = {{"ACCEPTEDORDERNO", "1"},    {"BUYSELL", "B"},       {"SECBOARD", "CNGD"},
                              {"SECCODE", "USD000UTSTOM"}, {"CPFIRMID", "MB0002"}, {"QUANTITY", "250000"},
                              {"ACCOUNT", "MB0001TA1"}};
  for (const TColumn& c : expected)
    EXPECT_EQ(r.AsString(QLatin1String(c.name)), QLatin1String(c.value)) << c.name;
  EXPECT_DOUBLE_EQ(r.Value(QStringLiteral("PRICE")).toDouble(), 91.52);

  session.ClearRecords();
  prompts.Answer(mrOk);
  ASSERT_EQ(sheet->Send(false), 1) << sheet->View()->Record(0).AsString(TfrmBaseOrderPacket::kReply).toStdString();
  session.Settle();
  EXPECT_EQ(sheet->View()->Record(0).AsString(TfrmBaseOrderPacket::kEntryStatus), QStringLiteral("Y"));
  TKelTable* deals = w->GetMainStore()->FindTable(QStringLiteral("NEGDEALS"));
  EXPECT_TRUE(TTestPackage::WaitFor([&] {
    const TKelRecord d = deals->FindKey({1});
    return d.IsValid() && d.AsString(QStringLiteral("STATUS")) != QLatin1String("O");
  })) << deals->FindKey({1}).AsString(QStringLiteral("STATUS")).toStdString();
  // The own firm's trade of the whole deal, bought at its price.
  TfrBaseBrowse* tradesWindow = Open("Trades");
  ASSERT_NE(tradesWindow, nullptr);
  session.Settle();
  QStringList tradesSeen;
  int trades = 0;
  w->GetMainStore()->FindTable(QStringLiteral("TRADES"))->ForEachRow([&](const TKelRecord& t) {
    const bool match = t.AsString(QStringLiteral("SECCODE")) == QLatin1String("USD000UTSTOM") &&
                       t.Value(QStringLiteral("QUANTITY")).toLongLong() == 250000 &&
                       t.AsString(QStringLiteral("BUYSELL")) == QLatin1String("B") &&
                       qAbs(t.Value(QStringLiteral("PRICE")).toDouble() - 91.52) < 1e-9;
    trades += match;
    tradesSeen << QStringLiteral("%1 %2 %3 %4")
                      .arg(t.AsString(QStringLiteral("SECCODE")), t.AsString(QStringLiteral("BUYSELL")),
                           t.AsString(QStringLiteral("QUANTITY")), t.AsString(QStringLiteral("PRICE")));
  });
  EXPECT_EQ(trades, 1) << tradesSeen.join(QLatin1String(", ")).toStdString();
}

// The demo market whose firms trade on their default accounts only.
struct AcceptPacketsNoAccounts : AcceptPackets
{
  AcceptPacketsNoAccounts()
      : AcceptPackets([](tradesim::Market& m) {
          m.settings.tradingAccounts = false;
          m.settings.tradingAccountsGiven = true;
        })
  {
  }
  // The accept dialog over deal 2 (offered to all firms), once the deals are in.
  std::unique_ptr<TdlgAcceptPacket> OpenOnDeal2()
  {
    if (session.Manager().HasMarketFlag(mfTradingAccounts) || !Open("ReceivedNegdeals"))
      return nullptr;
    TKelTable* deals = w->GetMainStore()->FindTable(QStringLiteral("NEGDEALS"));
    if (!TTestPackage::WaitFor([&] { return deals && deals->FindKeyId({qlonglong(2)}) != kInvalidRowId; }))
      return nullptr;
    std::unique_ptr<TdlgAcceptPacket> d = Dialog({2});
    return d && d->DefaultAccount() ? std::move(d) : nullptr;
  }
};

// Guards accepting on a market without trading accounts: the dialog has no account to offer, so the firm's
// default account goes with the rows (not marked as the user's choice), and OK waits for one. Beta has one
// settlement account and so a default; Alpha has two and none, so OK stays off.
TEST_F(AcceptPacketsNoAccounts, RowsGoOnTheFirmsDefaultAccount)
{
  Start(QStringLiteral("BETA_TR"));
  std::unique_ptr<TdlgAcceptPacket> d = OpenOnDeal2();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->DefaultAccount()->FirmID(), QStringLiteral("MB0002"));
  ASSERT_TRUE(TTestPackage::WaitFor([&] {
    QCoreApplication::processEvents();
    return d->InputAccepted();
  }));
  TKelParams p;
  d->GatherParams(p);
  ASSERT_TRUE(p.Exists(QStringLiteral("ACCOUNT")));
  EXPECT_EQ(p.AsString(QStringLiteral("ACCOUNT")), QStringLiteral("MB0002TA1"));
  EXPECT_FALSE(p.Find(QStringLiteral("ACCOUNT"))->UserValue());
  // No default account found: OK goes off.
  d->DefaultAccount()->SetFirmID(QStringLiteral("NOSUCHFIRM"));
  EXPECT_FALSE(d->InputAccepted());
}

TEST_F(AcceptPacketsNoAccounts, FirmWithoutADefaultAccountLeavesOkOff)
{
  Start(QStringLiteral("ALPHA_TR1"));
  std::unique_ptr<TdlgAcceptPacket> d = OpenOnDeal2();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->DefaultAccount()->FirmID(), QStringLiteral("MB0001"));
  session.Settle();
  QCoreApplication::processEvents();
  EXPECT_FALSE(d->InputAccepted());
}

// Guards the administrator's trader lookup: with a firm filter it lists that
// firm's users with the preferred one chosen, and the rows name it as their
// user; a filter on a firm without a preferred user refuses to show, with
// its text; without a chosen trader OK stays off.
TEST_F(AcceptPackets, AdministratorAcceptsForTheFilteredFirmsPreferredUser)
{
  Start(QStringLiteral("ADMIN"));
  TUserFirmJunction* j = TUserFirmJunction::Instance();
  ASSERT_NE(j, nullptr);
  w->FirmFilter().Param.SetValue(QStringLiteral("MB0001"));
  w->FirmFilter().Active = true;
  const QString preferred = j->UserOfFirm(QStringLiteral("MB0001"), false);
  ASSERT_FALSE(preferred.isEmpty());
  {
    std::unique_ptr<TdlgAcceptPacket> d = Dialog({1});
    ASSERT_NE(d, nullptr);
    bool show = true;
    d->CanShow(show);
    EXPECT_TRUE(show);
    session.Settle();
    const QStringList listed = Listed(d->lcTrader());
    EXPECT_TRUE(listed.contains(preferred));
    for (const QString& u : listed)
      EXPECT_EQ(j->FirmOfUser(u, false), QStringLiteral("MB0001")) << u.toStdString();
    EXPECT_TRUE(d->lcTrader()->isEnabled());
    EXPECT_EQ(VarToStr(d->lcTrader()->KeyValue()), preferred);
    d->frmTrdAcc()->lcTrdAcc()->SetKeyValue(QStringLiteral("MB0001TA1"));
    TKelParams p;
    d->GatherParams(p);
    EXPECT_EQ(p.AsString(QStringLiteral("USERFIRMID")), preferred);
    const QList<TKelParams> rows = d->ScanRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].AsString(QStringLiteral("USERFIRMID")), preferred);
    d->lcTrader()->SetKeyValue(QVariant());
    EXPECT_FALSE(d->InputAccepted());
  }
  w->FirmFilter().Param.SetValue(QStringLiteral("MC0012300000"));
  ASSERT_TRUE(j->UserOfFirm(QStringLiteral("MC0012300000"), false).isEmpty());
  {
    std::unique_ptr<TdlgAcceptPacket> d = Dialog({1});
    ASSERT_NE(d, nullptr);
    prompts.Answer(mrOk);
    bool show = true;
    d->CanShow(show);
    EXPECT_FALSE(show);
    ASSERT_FALSE(prompts.Prompts().isEmpty());
    EXPECT_TRUE(prompts.Prompts().last().Text.startsWith(QStringLiteral("Negdeal can not be accepted")))
        << prompts.Prompts().last().Text.toStdString();
  }
  w->FirmFilter().Active = false;
}

// Guards the accept dialog in Russian: its title, trader, account group and
// buttons, and its refusal, come from the language resources.
TEST_F(AcceptPackets, SpeaksTheChosenLanguage)
{
  const TChosenLanguage russian(QStringLiteral("Russian"));
  ASSERT_EQ(russian.Loaded, 4);
  Start(QStringLiteral("ALPHA_TR1"));
  Translator().SetLanguage(QStringLiteral("Russian"));
  std::unique_ptr<TdlgAcceptPacket> d = Dialog({1});
  ASSERT_NE(d, nullptr);
  d->show();
  session.Settle();
  EXPECT_EQ(d->windowTitle(), QString::fromUtf8("Принять пакет"));
  EXPECT_EQ(EnglishCaptions(d.get(), QStringLiteral("TdlgAcceptPacket")).join(QLatin1Char('\n')), QString());
  SaveScreenshot(d.get(), QStringLiteral("accept-packet-russian"));
  d->close();
}

namespace {

struct TDirectionCase
{
  const char* name;
  int mode;
  const char* buySell;  // null: no BUYSELL
  const char* tabs;     // the directions of the tabs left
  char direction;
  char toggled;  // the direction after Ctrl+Tab
};

const TDirectionCase kDirections[] = {
    {"new_sell", dmNew, "S", "BS", 'S', 'B'},       {"new_buy", dmNew, "B", "BS", 'B', 'S'},
    {"new_other", dmNew, "X", "BS", 'B', 'S'},      {"new_missing", dmNew, nullptr, "BS", 'B', 'S'},
    {"packet_sell", dmPacket, "S", "BS", 'S', 'B'}, {"mode1_sell", 1, "S", "S", 'S', 'S'},
    {"mode2_buy", 2, "B", "B", 'B', 'B'},           {"mode1_missing", 1, nullptr, "B", 'B', 'B'},
};

struct BuySellDirection : AcceptPackets, ::testing::WithParamInterface<TDirectionCase>
{
};

}  // namespace

// Guards the direction of the buy/sell accept dialog: BUYSELL "S" is the
// Sell tab and anything else (or nothing) the Buy tab; only a new entry or
// a packet row keeps both tabs and toggles with Ctrl+Tab, the panel taking
// the direction's entry colour; other modes keep the given tab alone.
TEST_P(BuySellDirection, FollowsTheParametersAndTheMode)
{
  const TDirectionCase& c = GetParam();
  Start(QStringLiteral("ALPHA_TR1"));
  const QColor buy(0x80, 0xc0, 0xff), sell(0xff, 0xa0, 0xa0);
  w->SetEntryColor(QLatin1Char('B'), buy);
  w->SetEntryColor(QLatin1Char('S'), sell);
  std::unique_ptr<TdlgBaseTE> owned(
      TdlgBaseTE::Create(QStringLiteral("TdlgBuySellAcceptPacket"), w, w->DovrManager(), w->GetMainStore(), c.mode));
  auto* d = qobject_cast<TdlgBuySellAcceptPacket*>(owned.get());
  ASSERT_NE(d, nullptr);
  TKelParams p;
  if (c.buySell)
    p.Put(QStringLiteral("BUYSELL"), QLatin1String(c.buySell));
  d->RestoreParams(p);
  QString tabs;
  for (int i = 0; i < d->BuySell()->count(); ++i)
    tabs += d->GetBuySellTab(i)->Direction();
  EXPECT_EQ(tabs, QLatin1String(c.tabs));
  EXPECT_EQ(d->GetDirection(), QLatin1Char(c.direction));
  TKelParams gathered;
  d->GatherParams(gathered);
  EXPECT_EQ(gathered.AsString(QStringLiteral("BUYSELL")), QString(QLatin1Char(c.direction)));
  auto colour = [&] { return d->BuySellPanel()->palette().color(QPalette::Window); };
  EXPECT_EQ(colour(), c.direction == 'S' ? sell : buy);

  d->show();
  QApplication::setActiveWindow(d);
  QTest::keyClick(d, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(d->GetDirection(), QLatin1Char(c.toggled));
  EXPECT_EQ(colour(), c.toggled == 'S' ? sell : buy);
  EXPECT_EQ(d->BuySell()->count(), int(strlen(c.tabs)));
  d->close();
}

INSTANTIATE_TEST_SUITE_P(Modes, BuySellDirection, ::testing::ValuesIn(kDirections),
                         [](const ::testing::TestParamInfo<TDirectionCase>& p) { return std::string(p.param.name); });
