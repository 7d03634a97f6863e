// The configuration applied by the session itself when its store is made, and
// the refresh after a transaction re-running the loads with their parameters.

#include "krTEConfigSession.h"
#include "krTestPrint.h"
#include "krTestSession.h"
#include "qwData.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kAlpha = QStringLiteral("ALPHA_TR1");
const QString kAlphaPassword = QStringLiteral("alpha_tr1-demo");

// Records whether the configured columns were there when the listeners heard
// of the new store.
class TStoreWatcher : public TStoreCreateListener
{
public:
  bool SawConfiguredColumn = false;
  void OnVexalStoreCreate(TDovrManager*, TKelStore* store) override
  {
    TKelTable* t = store->FindTable(QStringLiteral("BANKACC"));
    SawConfiguredColumn = t && t->FindColumn(QStringLiteral("FIRSTLEVEL"));
  }
};

TKelParams UsdOrder(const QString& seccode) { return TestBuyOrder(QStringLiteral("MB0001TA1"), seccode); }

}  // namespace

// Guards: the package's configuration not applied unless some code calls for
// it (computed columns empty after connect), listeners meeting the store
// before it is configured, and the description-level changes (a renamed
// gateway column, a widened type) not reaching the store's tables.
TEST(TEConfigSessionStart, DemoStoreIsConfiguredWhenMade)
{
  TTestMarket market(QStringLiteral("demo.xml"));
  TTestSession session(market);
  TStoreWatcher watcher;
  session.Manager().AddListener(&watcher);
  ASSERT_TRUE(session.Connect(kAlpha, kAlphaPassword));
  session.Manager().RemoveListener(&watcher);
  EXPECT_TRUE(watcher.SawConfiguredColumn);
  const TTESessionApplyResult* r = session.Manager().ConfigurationResult();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Resources, (QStringList{QStringLiteral("TECONFIGURATION05"), QStringLiteral("TECONFIGURATION10")}));
  EXPECT_TRUE(r->Diagnostics.isEmpty());

  session.Manager().LoadTable(QStringLiteral("BANKACC"), {}, true);
  session.Manager().LoadTable(QStringLiteral("SECURITIES"), {}, true);
  ASSERT_TRUE(session.Settle());
  TKelStore& store = session.Store();
  EXPECT_EQ(store.FindTable(QStringLiteral("BANKACC"))->FindKey({"MB0001BA1"}).Value(QStringLiteral("FIRSTLEVEL")),
            QVariant(QStringLiteral("Y")));
  // LOTSIZE is kept as LOTSIZE_INT; the configured LOTSIZE carries its value.
  TKelTable* secs = store.FindTable(QStringLiteral("SECURITIES"));
  const TKelRecord usd = secs->FindKey({"CETS", "USD000UTSTOM"});
  EXPECT_NEAR(VarToDouble(usd.Value(QStringLiteral("LOTSIZE_INT"))), 1000.0, 0.0);
  EXPECT_NEAR(VarToDouble(usd.Value(QStringLiteral("LOTSIZE"))), 1000.0, 0.0);
  EXPECT_TRUE(secs->FindColumn(QStringLiteral("LOTSIZE_INT"))->Hidden());
  // CROSSRATE: the gateway's float column configured as Fixed.
  EXPECT_EQ(store.FindTable(QStringLiteral("CURRENCY"))->FindColumn(QStringLiteral("CROSSRATE"))->DataType(), dtFixed);
  // A later explicit call applies nothing twice.
  const TTESessionApplyResult again = TEApplyConfiguration(session.Manager());
  EXPECT_EQ(again.ComputedColumns, r->ComputedColumns);
  EXPECT_TRUE(again.Diagnostics.isEmpty());
}

// Guards: a configured type that would lose the trading system's values (a
// fraction turned integer, text turned number) taken anyway, a rename whose
// new column stays empty, a store left unconfigured after it is dropped and
// made again, and configuration that cannot be switched off.
TEST(TEConfigSessionStart, OwnResourcesShapeTablesAndApplyAgainAfterReset)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("TECONFIGURATION99"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<TE>
  <ModifyTables>
    <Table Name="SECURITIES">
      <Field Name="LOTSIZE" Alias="LOTSIZE_INT" Rename="True" Visible="False"/>
      <Field Name="MINSTEP" Type="Integer"/>
      <Field Name="SECNAME" Type="Integer"/>
      <Field Name="DECIMALS" Type="Fixed"/>
      <Add Name="LOTSIZE" Type="FloatPoint" Size="16"/>
    </Table>
  </ModifyTables>
</TE>
)");
  }
  TTestMarket market;
  TTestSession session(market);
  session.Manager().SetConfigurationResources({path, dir.filePath(QStringLiteral("ABSENT"))});
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(session.Connect(QStringLiteral("T1A")));
    const TTESessionApplyResult* r = session.Manager().ConfigurationResult();
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->SkippedEntries.contains(QStringLiteral("SECURITIES.MINSTEP.Type")));
    EXPECT_TRUE(r->SkippedEntries.contains(QStringLiteral("SECURITIES.SECNAME.Type")));
    EXPECT_TRUE(r->ComputedColumns.contains(QStringLiteral("SECURITIES.LOTSIZE")));
    session.Manager().LoadTable(QStringLiteral("SECURITIES"), {}, true);
    ASSERT_TRUE(session.Settle());
    TKelTable* secs = session.Store().FindTable(QStringLiteral("SECURITIES"));
    EXPECT_EQ(secs->FindColumn(QStringLiteral("MINSTEP"))->DataType(), dtFloat);
    EXPECT_EQ(secs->FindColumn(QStringLiteral("DECIMALS"))->DataType(), dtFixed);
    const TKelRecord usd = secs->FindKey({"CETS", "USD000UTSTOM"});
    EXPECT_NEAR(VarToDouble(usd.Value(QStringLiteral("MINSTEP"))), 0.0025, 1e-12);
    EXPECT_EQ(usd.Value(QStringLiteral("SECNAME")), QVariant(QStringLiteral("USD/RUB TOM")));
    EXPECT_NEAR(VarToDouble(usd.Value(QStringLiteral("DECIMALS"))), 4.0, 0.0);
    EXPECT_NEAR(VarToDouble(usd.Value(QStringLiteral("LOTSIZE_INT"))), 1000.0, 0.0);
    EXPECT_NEAR(VarToDouble(usd.Value(QStringLiteral("LOTSIZE"))), 1000.0, 0.0);
    session.Manager().Disconnect();  // by the user: the store is dropped
    ASSERT_TRUE(session.Settle());
  }

  session.Manager().SetConfigurationResources({});
  ASSERT_TRUE(session.Connect(QStringLiteral("T1A")));
  EXPECT_EQ(session.Manager().ConfigurationResult(), nullptr);
  EXPECT_EQ(session.Store().FindTable(QStringLiteral("SECURITIES"))->FindColumn(QStringLiteral("LOTSIZE_INT")),
            nullptr);
}

// Guards: the refresh after a successful ORDER reloading ORDERS without the
// load's own parameters (orders of other securities entering the view), the
// refresh not wired when nobody applies the configuration by hand, and a
// refused transaction refreshing anything.
TEST(TEConfigSessionStart, OrderRefreshesOrdersWithTheLoadsParameters)
{
  TTestMarket market(QStringLiteral("demo.xml"));
  TTestSession session(market);
  ASSERT_TRUE(session.Connect(kAlpha, kAlphaPassword));
  QStringList refreshes;
  session.Manager().AddJobDoneListener([&](TQorClient*, TVexalJob* j) {
    if (j->Kind() != jkRefresh)
      return;
    auto* lj = static_cast<TVexalLoadTableJob*>(j);
    EXPECT_TRUE(j->Success()) << j->ResultText().toStdString();
    refreshes << lj->Table()->Name() + QLatin1Char(':') + lj->Params().ToString();
  });
  TKelParams onlyUsd;
  onlyUsd.Put(QStringLiteral("SECCODE"), QStringLiteral("USD000UTSTOM"));
  session.Manager().LoadTable(QStringLiteral("ORDERS"), onlyUsd, true);
  session.Manager().LoadTable(QStringLiteral("POSITIONS"), {}, true);
  ASSERT_TRUE(session.Settle());
  TKelTable* orders = session.Store().FindTable(QStringLiteral("ORDERS"));
  ASSERT_EQ(orders->RecordCount(), 1);

  TVexalJobPtr job = session.ExecuteAndSettle(QStringLiteral("ORDER"), UsdOrder(QStringLiteral("USD000UTSTOM")));
  ASSERT_TRUE(job && job->Success()) << (job ? job->ResultText().toStdString() : "no job");
  ASSERT_TRUE(session.Settle());
  refreshes.sort();
  EXPECT_EQ(refreshes, (QStringList{QStringLiteral("ORDERS:SECCODE=USD000UTSTOM"), QStringLiteral("POSITIONS:")}));
  EXPECT_EQ(orders->RecordCount(), 2);
  orders->ForEachRow([](const TKelRecord& r) {
    EXPECT_EQ(r.Value(QStringLiteral("SECCODE")), QVariant(QStringLiteral("USD000UTSTOM")));
  });

  refreshes.clear();
  TVexalJobPtr refused = session.ExecuteAndSettle(QStringLiteral("ORDER"), UsdOrder(QStringLiteral("NO_SUCH_SEC")));
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->Success());
  EXPECT_TRUE(refreshes.isEmpty());
}

// Guards: the security-code table the configuration makes (test-small's trading system has none) following only
// a base table that was there when the configuration was first applied: configured before the session made its
// tables, it stays empty however SECURITIES loads; made again with the store at the next user's login, it must
// follow the new SECURITIES.
TEST(TEConfigSessionStart, SecUniqFollowsSecuritiesMadeAfterTheConfiguration)
{
  TTestMarket market(QStringLiteral("test-small.xml"));
  TTestSession session(market);
  TKelStore& store = session.Store();
  ASSERT_EQ(store.FindTable(QStringLiteral("SECURITIES")), nullptr);
  TEApplyConfiguration(session.Manager());
  ASSERT_NE(store.FindTable(QStringLiteral("SECUNIQ")), nullptr);

  // One row per code, named as the code's first security row.
  auto expectFollows = [&](const char* user) {
    SCOPED_TRACE(user);
    session.Manager().LoadTable(QStringLiteral("SECURITIES"), {}, true);
    ASSERT_TRUE(session.Settle());
    TKelTable* secs = store.FindTable(QStringLiteral("SECURITIES"));
    TKelTable* uniq = store.FindTable(QStringLiteral("SECUNIQ"));
    ASSERT_TRUE(secs && uniq);
    QMap<QString, QString> first;
    secs->ForEachRow([&](const TKelRecord& r) {
      if (!first.contains(r.AsString(QStringLiteral("SECCODE"))))
        first.insert(r.AsString(QStringLiteral("SECCODE")), r.AsString(QStringLiteral("SHORTNAME")));
    });
    ASSERT_GE(first.size(), 2);
    ASSERT_LT(first.size(), secs->RecordCount());  // a code on two boards
    QStringList expected;
    for (auto it = first.begin(); it != first.end(); ++it)
      expected << it.key() + QLatin1Char('=') + it.value();
    QStringList got;
    uniq->ForEachRow([&](const TKelRecord& r) {
      got << r.AsString(QStringLiteral("SECCODE")) + QLatin1Char('=') + r.AsString(QStringLiteral("SHORTNAME"));
    });
    got.sort();
    EXPECT_EQ(got.join(QLatin1Char(' ')), expected.join(QLatin1Char(' ')));
  };
  ASSERT_TRUE(session.Connect(QStringLiteral("ADM")));
  expectFollows("ADM");
  session.Manager().Disconnect();
  ASSERT_TRUE(session.Settle());
  ASSERT_TRUE(session.Connect(QStringLiteral("T1A")));
  expectFollows("T1A");
}
