#include "krTestPrint.h"
#include "krTestSession.h"

#include "krConsts.h"
#include "krTEConfigSession.h"
#include "qwData.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Guards: an auxiliary store left as the gateway describes it, or configured without the refresh of the tables
// its transactions affect: the store of the connection "RFS" takes the resources registered for "RFS", and a
// successful transaction on that connection reloads its live loads of the affected tables.
TEST(TEConfigAuxiliaryStore, ConfiguredFromItsOwnResourcesWithTheRefresh)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("TECONFIGURATION20"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"xml(<?xml version="1.0" encoding="UTF-8"?>
<RFS>
  <ModifyTables>
    <Table Name="AUCTIONS">
      <Add Name="TIMELEFT" Type="Time"/>
      <Add Name="DURATION" Type="Integer" Size="4" Expression="SecondsBetween(STARTTIME, ENDTIME)"/>
    </Table>
  </ModifyTables>
  <ModifyTransactions>
    <Transaction Name="AUCTION_START" AffectedTables="AUCTIONS"/>
  </ModifyTransactions>
</RFS>
)xml");
  }
  TERegisterConfigResources(QStringLiteral("RFS"), {path});
  TTestMarket market(QStringLiteral("demo.xml"));
  TTestSession session(market, kConnKindEmbedded);
  TTestAuxiliaryConnection aux(session, QStringLiteral("RFS"), QStringLiteral("IFC_RFSCUR"));
  TQorClient& rfs = aux.Client();
  TKelStore& store = aux.Store();
  ASSERT_TRUE(session.Connect(QStringLiteral("ALPHA_TR1"), QStringLiteral("alpha_tr1-demo")));
  ASSERT_EQ(rfs.GetState(), csConnected);
  TKelTable* auctions = store.FindTable(QStringLiteral("AUCTIONS"));
  ASSERT_NE(auctions, nullptr);
  EXPECT_NE(auctions->FindColumn(QStringLiteral("TIMELEFT")), nullptr);
  // The main store stays as its own resources make it.
  EXPECT_EQ(session.Store().FindTable(QStringLiteral("AUCTIONS")), nullptr);

  QStringList refreshes;
  rfs.AddJobDoneListener([&](TQorClient*, TVexalJob* j) {
    if (j->Kind() == jkRefresh)
      refreshes << static_cast<TVexalLoadTableJob*>(j)->Table()->Name();
  });
  rfs.LoadTable(QStringLiteral("AUCTIONS"), {}, true);
  ASSERT_TRUE(session.Settle());
  TVexalJobPtr job = session.Manager().Execute(
      QStringLiteral("RFS:AUCTION_START"),
      StrToKelParams(QStringLiteral("SECCODE=USD000000TOD;QUANTITY=1000000;DURATION=30;ACCOUNT=MB0001TA1")));
  ASSERT_TRUE(session.Settle());
  ASSERT_TRUE(job->Success()) << job->ResultText().toStdString();
  EXPECT_EQ(refreshes, QStringList{QStringLiteral("AUCTIONS")});
  ASSERT_EQ(auctions->RecordCount(), 1);
  EXPECT_EQ(VarToDouble(auctions->Record(auctions->RowIds().first()).Value(QStringLiteral("DURATION"))), 30.0);

  session.Manager().Disconnect();
  TERegisterConfigResources(QStringLiteral("RFS"), {});
}
