// The main window's packet kinds and the packet window on the demo market:
// the kinds a user gets, a Zeb file loaded and sent row by row, and what bad
// input leaves.

#include "krOrderPacket.h"
#include "krOrderPacketFrame.h"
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
// Off until the ".TEXT" lookup tables load with the packet window (SECUNIQ is not loaded yet).
TEST_F(Packets, DISABLED_ZebFileLoadsAndSendsRowByRow)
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
