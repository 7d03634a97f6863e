#include "cuMainForm.h"
#include "krBaseBrowse.h"
#include "krScreenshot.h"
#include "krSignals.h"
#include "krTestPackage.h"
#include "mainWindowFixture.h"
#include "qwGrid.h"
#include "tradesim/tsServer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// The breach colour the views default to (0x052BFF, blue in the high byte).
const QColor kBreachColour(0xFF, 0x2B, 0x05);

// The exchange's makler in the real main window on the demo market, the
// statistics rows streaming from the simulator's tick.
struct MMStatsGui : TMainWindowTest
{
  void TearDown() override
  {
    TSignalManager::Instance().Clear();
    TMainWindowTest::TearDown();
  }
  // The makler's session with both statistics signals on (a trader's session switches them off in the profile).
  void StartMakler()
  {
    Start(QStringLiteral("MAKLER"));
    for (TSignalItemSettings* item : {w->Get_SignalMMStats(), w->Get_SignalMMStatsExt()})
      if (item)
        item->SetEnabled(true);
  }
  // Moves the shared clock and lets the session's own tick and the streamed rows arrive.
  void Advance(qint64 ms)
  {
    // In steps of the session tick, so the terminal's breach time follows second by second.
    for (qint64 done = 0; done < ms; done += cSessionTickMs) {
      market.AdvanceClock(std::min<qint64>(cSessionTickMs, ms - done));
      session.Settle();
      QCoreApplication::processEvents();
    }
  }
  static TKelRowHandle RowOf(TfrBaseBrowse* b, const QVariantMap& match)
  {
    TKelRowHandle found;
    b->Table()->ForEachRow([&](const TKelRecord& r) {
      for (auto it = match.begin(); it != match.end(); ++it)
        if (r.Value(it.key()).toString() != it.value().toString())
          return;
      found = r.Handle();
    });
    return found;
  }
  static QVariant Background(TfrBaseBrowse* b, const TKelRowHandle& row, const char* field)
  {
    TKelGridModel* m = b->Model();
    for (int c = 0; c < m->GridColumnCount(); ++c)
      if (m->GridColumn(c).FieldName.compare(QLatin1String(field), Qt::CaseInsensitive) == 0)
        return m->data(m->index(m->RowOf(row), c), Qt::BackgroundRole);
    ADD_FAILURE() << "no column " << field;
    return {};
  }
  static bool Breached(TfrBaseBrowse* b, const TKelRowHandle& row, const char* field)
  {
    const QVariant v = Background(b, row, field);
    return v.isValid() && v.value<QBrush>().color() == kBreachColour;
  }
  // ALPHA_TR1 quotes both sides within Alpha's obligation on USD000UTSTOM.
  void AlphaQuotes()
  {
    QString error;
    auto& server = market.Server();
    const tradesim::SessionId s =
        server.login(QStringLiteral("ALPHA_TR1"), TTestPackage::DemoPassword(QStringLiteral("ALPHA_TR1")), &error);
    ASSERT_NE(s, 0) << error.toStdString();
    for (const auto& [bs, price] : {std::pair{"B", 91.49}, std::pair{"S", 91.52}}) {
      const QVariantMap p{{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", bs}, {"PRICE", price},
                          {"QUANTITY", 10},     {"ACCOUNT", "MB0001TA1"}};
      ASSERT_TRUE(server.execute(s, QStringLiteral("ORDER"), p).ok);
    }
  }
};

// Guards the six views on the streamed rows: each shows its schema's rows only.
TEST_F(MMStatsGui, SixViewsShowTheirRows)
{
  Start(QStringLiteral("MAKLER"));
  struct
  {
    const char* view;
    int rows;
  } cases[] = {{"MMStats", 3},        {"MMStatsExt", 4}, {"MMStatsChamp", 1},
               {"MMStatsClassic", 1}, {"MMStatsETF", 1}, {"MMStatsCCP", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view);
    TfrBaseBrowse* b = Open(c.view);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Model()->rowCount(), c.rows);
  }
  SaveScreenshot(w, QStringLiteral("mmstats-views"));
}

// Guards the running breach: the trading system's breach flag starts the
// signal and the terminal's own breach time, which passes the allowed time
// and colours its cell between the trading system's updates; quoting both
// sides ends the breach and withdraws the signal.
TEST_F(MMStatsGui, BreachTimeColourAndSignalFollowTheTick)
{
  StartMakler();
  TfrBaseBrowse* b = Open("MMStats");
  ASSERT_NE(b, nullptr);
  const TKelRowHandle alpha = RowOf(b, {{"FIRMID", "MB0001"}, {"SECCODE", "USD000UTSTOM"}});
  ASSERT_TRUE(alpha.IsValid());
  TSignalManager& sm = TSignalManager::Instance();
  EXPECT_FALSE(Breached(b, alpha, "TOTALBREACHTIME"));

  const int period = market.Server().market().settings.mmStatsMs;
  ASSERT_GT(period, 0);
  Advance(period);
  EXPECT_TRUE(sm.IsActive(QStringLiteral("MMStats"), alpha));
  const QTime atTick = alpha.Record().Value(QStringLiteral("TOTALBREACHTIME")).toTime();
  EXPECT_EQ(atTick, QTime(0, 2).addMSecs(period));
  // The terminal's tick moves the breach time on while the trading system is silent.
  Advance(period - cSessionTickMs);
  EXPECT_EQ(alpha.Record().Value(QStringLiteral("TOTALBREACHTIME")).toTime(), atTick.addMSecs(period - cSessionTickMs));
  // Past the allowed three minutes.
  Advance(60 * 1000);
  EXPECT_GT(alpha.Record().Value(QStringLiteral("TOTALBREACHTIME")).toTime(), QTime(0, 3));
  EXPECT_TRUE(Breached(b, alpha, "TOTALBREACHTIME"));
  SaveScreenshot(w, QStringLiteral("mmstats-breach"));

  AlphaQuotes();
  Advance(period);
  EXPECT_EQ(alpha.Record().Value(QStringLiteral("BREACHFLAG")).toString(), "N");
  EXPECT_FALSE(sm.IsActive(QStringLiteral("MMStats"), alpha));
  // Beta still quotes one side only.
  EXPECT_TRUE(sm.IsActive(QStringLiteral("MMStats"), RowOf(b, {{"FIRMID", "MB0002"}, {"SECCODE", "USD000UTSTOM"}})));
}

// Guards the extended rule: an update that moves UPDATETIME but not the kept
// time marks the row just breached, colours its kept-time cells and sm;
// an update that moves the kept time clears both.
TEST_F(MMStatsGui, ExtendedJustBreachedFollowsTheKeptTime)
{
  StartMakler();
  // The extended view carries the breach colour by default; the schema views leave it to the user.
  TfrBaseBrowse* b = Open("MMStatsExt");
  ASSERT_NE(b, nullptr);
  TfrBaseBrowse* champ = Open("MMStatsChamp");
  ASSERT_NE(champ, nullptr);
  const TKelRowHandle classic = RowOf(b, {{"MMID", 2}});
  const TKelRowHandle open = RowOf(champ, {{"MMID", 1}});
  ASSERT_TRUE(classic.IsValid());
  ASSERT_TRUE(open.IsValid());
  TSignalManager& sm = TSignalManager::Instance();
  const int period = market.Server().market().settings.mmStatsMs;

  Advance(period);
  EXPECT_TRUE(classic.Record().Value(QStringLiteral("SECBREACHED")).toBool());
  EXPECT_TRUE(Breached(b, classic, "LEFTKEEPTIME"));
  EXPECT_TRUE(Breached(b, classic, "FACTKEEPPERCENT"));
  EXPECT_TRUE(sm.IsActive(QStringLiteral("MMStatsExt"), classic));

  // Alpha's quotes keep the open programme (its kept time falls) but not the classic schema's value minimum.
  AlphaQuotes();
  Advance(period);
  EXPECT_FALSE(open.Record().Value(QStringLiteral("SECBREACHED")).toBool());
  EXPECT_FALSE(sm.IsActive(QStringLiteral("MMStatsExt"), open));
  EXPECT_TRUE(classic.Record().Value(QStringLiteral("SECBREACHED")).toBool());
  // The classic schema's value minimum is not met; the trading interface compares volumes only.
  EXPECT_EQ(Breached(b, classic, "TOTALBUYVALUE"), !session.Manager().HasMarketType(8));
  SaveScreenshot(w, QStringLiteral("mmstats-extended"));
}

}  // namespace
