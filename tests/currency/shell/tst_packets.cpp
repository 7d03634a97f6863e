// The main window's packet kinds and the packet window on the demo market:
// the kinds a user gets, a Zeb file loaded and sent row by row, and what bad
// input leaves.

#include "cuStorage.h"
#include "krOrderPacket.h"
#include "krOrderPacketFrame.h"
#include "krQorClient.h"
#include "krScreenshot.h"
#include "krTestPackage.h"
#include "mainWindowFixture.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

struct Packets : TMainWindowTest
{
  // The kinds as the framework would ask for them.
  QStringList Kinds(QStringList* tables = nullptr, QStringList* columns = nullptr)
  {
    TOrderPacketManager m(w->GetMainStore());
    w->GetOrderPackets(&m);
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
    for (QMdiSubWindow* s : w->MdiArea()->subWindowList())
      if (auto* p = qobject_cast<TfrOrderPacketWindow*>(s->widget()))
        return p;
    return nullptr;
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
  const QString file = WriteFile(QStringLiteral("USD000UTSTOM;CETS;MB0001TA1;B;LNSP;91.4;1;0;x;CLI1;first\n"
                                                "USD000UTSTOM;CETS;MB0001TA1;S;LNSP;91.6;2;0;x;CLI2\n"));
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
  const QString bad = WriteFile(QStringLiteral("USD000UTSTOM;CETS;MB0001TA1;B;LNSP;91.4;1;0;x;CLI1\n"
                                               "USD000UTSTOM;CETS;MB0001TA1;B;LN;91.4;1;0;x;CLI1\n"));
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
  const TKelRecord cp = w->FindCpSecTransfer(n + 1, trade);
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
  w->TransferWdUpdate(wd);
  EXPECT_FALSE(wd->isEnabled());

  ASSERT_TRUE(b->SetFocusedHandle(Order(b, 7001).Handle()));
  w->TransferWdUpdate(wd);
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
  w->SaveToPacketPrepare(save, b);
  w->SaveToPacketExecute(save, b);
  session.Settle();
  EXPECT_EQ(b->MarkedCount(), 3);
  TfrOrderPacketWindow* win = nullptr;
  for (QMdiSubWindow* s : w->MdiArea()->subWindowList())
    if (auto* p = qobject_cast<TfrOrderPacketWindow*>(s->widget()))
      win = p;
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
struct TParamsContext : IKelContext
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
  TParamsContext ctx;
  w->ReceivedNegdealsPrepare(nullptr, &ctx);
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
