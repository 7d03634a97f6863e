#include "cuSettings.h"
#include "krMMStatsModule.h"
#include "krSettingsSignals.h"
#include "krSignals.h"
#include "krTestPrint.h"
#include "qwData.h"
#include "qwStyle.h"
#include "qwVariant.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <memory>

namespace {

TColorItems BreachStyles()
{
  TColorItems styles;
  TColorItem other;
  other.Name = QStringLiteral("Other");
  styles.Add(other);
  TColorItem breach;
  breach.Name = QStringLiteral("Breaches");
  breach.Color = 0x00052BFF;
  breach.ColorSpecified = true;
  styles.Add(breach);
  return styles;
}
constexpr int kBreach = 1;

std::unique_ptr<TKelTable> MakeTable(const QString& name, const QList<TKelColumnDef>& columns)
{
  QList<TKelColumnDef> all{{QStringLiteral("ID"), dtInteger}};
  all += columns;
  return std::make_unique<TKelTable>(nullptr, name, all, QStringList{QStringLiteral("ID")});
}

// Which cells of MM_STATS get the breach colour: the quote-type exemption, the
// spread limit, the allowed breach time, negative numbers outside the
// exempt columns, and the just-breached columns.
TEST(MMStatsFormat, StatisticsRules)
{
  auto t = MakeTable(QStringLiteral("MM_STATS"), {{QStringLiteral("QUOTETYPE"), dtChar},
                                                  {QStringLiteral("SPREAD"), dtFloat},
                                                  {QStringLiteral("SPREADLIMIT"), dtFloat},
                                                  {QStringLiteral("TOTALBREACHTIME"), dtTime},
                                                  {QStringLiteral("ALLOWDBREACHTIME"), dtTime},
                                                  {QStringLiteral("MINBUY"), dtFloat},
                                                  {QStringLiteral("VOLTRADED"), dtFloat},
                                                  {QStringLiteral("FACTKEEPPERCENT"), dtFloat},
                                                  {QStringLiteral("SECBREACHED"), dtBoolean}});
  TMMStatsTable h(nullptr, t.get());
  h.Initialize();
  const TColorItems styles = BreachStyles();
  const QVariant null = VarNull();
  struct
  {
    const char* Name;
    QVariantList Row;  // QUOTETYPE SPREAD SPREADLIMIT TOTALBREACHTIME ALLOWD MINBUY VOLTRADED FACTKEEP SECBREACHED
    const char* Column;
    bool Coloured;
  } cases[] = {
      {"spread over its limit", {"Q", 5.0, 4.0, null, null, 0.0, 0.0, 50.0, false}, "SPREAD", true},
      {"spread at its limit", {"Q", 4.0, 4.0, null, null, 0.0, 0.0, 50.0, false}, "SPREAD", false},
      {"spread without limit value", {"Q", 5.0, null, null, null, 0.0, 0.0, 50.0, false}, "SPREAD", false},
      {"quote type N is never coloured", {"N", 5.0, 4.0, null, null, 0.0, -3.0, 50.0, true}, "SPREAD", false},
      {"quote type N, negative number", {"N", 5.0, 4.0, null, null, 0.0, -3.0, 50.0, true}, "VOLTRADED", false},
      {"breach time over the allowed",
       {"Q", 1.0, 4.0, QTime(0, 5), QTime(0, 3), 0.0, 0.0, 50.0, false},
       "TOTALBREACHTIME",
       true},
      {"breach time within the allowed",
       {"Q", 1.0, 4.0, QTime(0, 2), QTime(0, 3), 0.0, 0.0, 50.0, false},
       "TOTALBREACHTIME",
       false},
      {"negative MINBUY is exempt", {"Q", 1.0, 4.0, null, null, -1.0, 0.0, 50.0, false}, "MINBUY", false},
      {"negative other number", {"Q", 1.0, 4.0, null, null, 0.0, -1.0, 50.0, false}, "VOLTRADED", true},
      {"just breached keep percent", {"Q", 1.0, 4.0, null, null, 0.0, 0.0, 50.0, true}, "FACTKEEPPERCENT", true},
      {"keep percent not breached", {"Q", 1.0, 4.0, null, null, 0.0, 0.0, 50.0, false}, "FACTKEEPPERCENT", false},
  };
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QVariantList values{++id};
    values += c.Row;
    const TKelRecord r = t->Record(t->ApplyRow(values));
    const TColorItem* item = h.Format(r, t->ColumnByName(QString::fromLatin1(c.Column)), styles, kBreach);
    EXPECT_EQ(item != nullptr, c.Coloured);
    if (item) {
      EXPECT_EQ(item->Name, QStringLiteral("Breaches"));
    }
  }
  // Without a SPREADLIMIT column a negative spread is a negative number.
  auto bare = MakeTable(QStringLiteral("MM_STATS"), {{QStringLiteral("SPREAD"), dtFloat}});
  TMMStatsTable b(nullptr, bare.get());
  b.Initialize();
  const TKelRecord r = bare->Record(bare->ApplyRow({1, -2.0}));
  EXPECT_NE(b.Format(r, bare->ColumnByName(QStringLiteral("SPREAD")), styles, kBreach), nullptr);
  // Styles without an item at the cached index colour nothing.
  EXPECT_EQ(b.Format(r, bare->ColumnByName(QStringLiteral("SPREAD")), TColorItems(), kBreach), nullptr);
}

// EXT_MMSTATS: the limit that counts, and which volumes the trading
// terminal compares with which minimum.
TEST(MMStatsFormat, ExtendedRulesByMarket)
{
  auto t = MakeTable(QStringLiteral("EXT_MMSTATS"), {{QStringLiteral("CURRENTSPREADPERC"), dtFloat},
                                                     {QStringLiteral("MAXSPREADPERC"), dtFloat},
                                                     {QStringLiteral("MAXSPREADPERC1"), dtFloat},
                                                     {QStringLiteral("MAXSPREADPERC2"), dtFloat},
                                                     {QStringLiteral("TOTALBUYVOLUME"), dtFloat},
                                                     {QStringLiteral("MINSPREADVOLUMEBUY"), dtFloat},
                                                     {QStringLiteral("MINSPREADVOLUMESELL"), dtFloat},
                                                     {QStringLiteral("TOTALBUYVALUE"), dtFloat},
                                                     {QStringLiteral("MINSPREADVALUEBUY"), dtFloat}});
  TMMStatsExtTable h(nullptr, t.get());
  h.Initialize();
  const TColorItems styles = BreachStyles();
  const QVariant null = VarNull();
  struct
  {
    const char* Name;
    QVariantList Row;  // CUR MAX MAX1 MAX2 BUYVOL MINBUYVOL MINSELLVOL BUYVAL MINBUYVAL
    const char* Column;
    bool Trading;
    bool Coloured;
  } cases[] = {
      {"first limit that counts", {2.5, 2.0, null, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, "CURRENTSPREADPERC", true, true},
      {"MAXSPREADPERC2 wins", {2.5, 2.0, null, 3.0, 0.0, 0.0, 0.0, 0.0, 0.0}, "CURRENTSPREADPERC", true, false},
      {"off the trading interface only MAXSPREADPERC",
       {2.5, 3.0, null, 2.0, 0.0, 0.0, 0.0, 0.0, 0.0},
       "CURRENTSPREADPERC",
       false,
       false},
      {"no limit counts", {2.5, 0.0, null, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, "CURRENTSPREADPERC", true, false},
      {"buy volume against the sell minimum",
       {0.0, 0.0, 0.0, 0.0, 5.0, 1.0, 10.0, 0.0, 0.0},
       "TOTALBUYVOLUME",
       true,
       true},
      {"buy volume against the buy minimum without a sell one",
       {0.0, 0.0, 0.0, 0.0, 5.0, 1.0, 0.0, 0.0, 0.0},
       "TOTALBUYVOLUME",
       true,
       false},
      {"buy value never on the trading interface",
       {0.0, 0.0, 0.0, 0.0, 5.0, 1.0, 0.0, 1.0, 10.0},
       "TOTALBUYVALUE",
       true,
       false},
      {"buy value elsewhere", {0.0, 0.0, 0.0, 0.0, 5.0, 1.0, 0.0, 1.0, 10.0}, "TOTALBUYVALUE", false, true},
      {"buy volume elsewhere against its own minimum",
       {0.0, 0.0, 0.0, 0.0, 5.0, 1.0, 10.0, 0.0, 0.0},
       "TOTALBUYVOLUME",
       false,
       false},
  };
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QVariantList values{++id};
    values += c.Row;
    const TKelRecord r = t->Record(t->ApplyRow(values));
    EXPECT_EQ(h.Format(r, t->ColumnByName(QString::fromLatin1(c.Column)), styles, kBreach, c.Trading) != nullptr,
              c.Coloured);
  }
}

// The running breach time: BREACHTIME0 from the change, TOTALBREACHTIME
// from the tick; with the newer columns the flag is ignored.
TEST(MMStatsRows, BreachTimeAndJustBreached)
{
  QTime now;
  // BREACHTIME0 as the tests' time and as the terminal's configuration has it, a date and time.
  // At every call, and at the module's calls (no old values asked: the rule that reads them has no columns here).
  for (const int type : {int(dtTime), int(dtDateTime)})
    for (const bool moduleCalls : {false, true}) {
      SCOPED_TRACE(testing::Message() << type << (moduleCalls ? " module's calls" : " every call"));
      auto t = MakeTable(QStringLiteral("MM_STATS"), {{QStringLiteral("BREACHFLAG"), dtChar},
                                                      {QStringLiteral("TOTALBREACHTIME"), dtTime},
                                                      {QStringLiteral("BREACHTIME0"), type, 0, QString(), cfClient}});
      TMMStatsTable h(nullptr, t.get());
      h.Initialize();
      ASSERT_TRUE(h.UsesBreachFlag());
      EXPECT_EQ(h.RowCalls(), TMMStatsTable::kRowCalls | TKelTable::kNoOldValues);
      now = QTime(10, 0);
      t->AddRowObserver([&](TKelTable&, TKelRecord& r, int reason, int moment,
                            unsigned) { h.RowChanged(r, reason, moment, nullptr, now); },
                        moduleCalls ? h.RowCalls() : TKelTable::kAllRowCalls);
      const quint32 id = t->ApplyRow({1, "N", QTime(0, 0)});
      t->ApplyRow({1, "Y", QTime(0, 2)});
      const QVariant start = t->Record(id).Value(QStringLiteral("BREACHTIME0"));
      if (type == dtDateTime)
        EXPECT_EQ(start, QVariant(QDateTime(QDate(1899, 12, 30), QTime(9, 58))));
      else
        EXPECT_EQ(start, QVariant(QTime(9, 58)));
      // Past midnight the difference wraps as a time of day does.
      now = QTime(0, 1);
      t->ApplyRow({1, "Y", QTime(0, 3)});
      EXPECT_EQ(t->Record(id).Value(QStringLiteral("BREACHTIME0")).toTime(), QTime(23, 58));
      now = QTime(0, 0, 30);
      h.UpdateBreachTime(now);
      EXPECT_EQ(t->Record(id).Value(QStringLiteral("TOTALBREACHTIME")).toTime(), QTime(0, 2, 30));
    }

  auto ext =
      MakeTable(QStringLiteral("MM_STATS"), {{QStringLiteral("BREACHFLAG"), dtChar},
                                             {QStringLiteral("PROCESSED"), dtChar},
                                             {QStringLiteral("UPDATETIME"), dtTime},
                                             {QStringLiteral("LEFTKEEPTIME"), dtFloat},
                                             {QStringLiteral("SECBREACHED"), dtBoolean, 0, QString(), cfClient}});
  TMMStatsTable n(nullptr, ext.get());
  n.Initialize();
  EXPECT_FALSE(n.UsesBreachFlag());
  // The just-breached rule reads old values: the module's calls ask for them.
  EXPECT_EQ(n.RowCalls(), TMMStatsTable::kRowCalls);
  ext->AddRowObserver([&](TKelTable&, TKelRecord& r, int reason, int moment,
                          unsigned) { n.RowChanged(r, reason, moment, nullptr, now); },
                      n.RowCalls());
  struct
  {
    const char* Name;
    QVariantList Before, After;  // BREACHFLAG PROCESSED UPDATETIME LEFTKEEPTIME
    bool Breached;
  } cases[] = {
      {"time moves, kept time stands", {"Y", "N", QTime(10, 0), 60.0}, {"Y", "N", QTime(10, 1), 60.0}, true},
      {"processed row", {"Y", "Y", QTime(10, 0), 60.0}, {"Y", "Y", QTime(10, 1), 60.0}, false},
      {"kept time moves too", {"Y", "N", QTime(10, 0), 60.0}, {"Y", "N", QTime(10, 1), 50.0}, false},
      {"time stands", {"Y", "N", QTime(10, 0), 60.0}, {"Y", "N", QTime(10, 0), 60.0}, false},
  };
  int key = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ++key;
    QVariantList before{key}, after{key};
    before += c.Before;
    after += c.After;
    const quint32 row = ext->ApplyRow(before);
    // An insert leaves it alone.
    EXPECT_TRUE(VarIsClear(ext->Record(row).Value(QStringLiteral("SECBREACHED"))));
    ext->ApplyRow(after);
    EXPECT_EQ(ext->Record(row).Value(QStringLiteral("SECBREACHED")).toBool(), c.Breached);
  }
}

// A breaching row raises the signal (sounding unless the profile's signal
// settings are silent), one whose UPDATETIME turns null loses it even with
// the flag 'Y'; a switched-off signal does nothing.
TEST(MMStatsRows, SignalFollowsBreach)
{
  // The items of the terminal's signal settings, as a profile holds them.
  struct TSettings : IMarketMakerSettings
  {
    TCXSignalSettings Signals;
    TSignalItemSettings* Get_SignalMMStats() override { return Signals.SignalMMStats(); }
    TSignalItemSettings* Get_SignalMMStatsExt() override { return Signals.SignalMMStatsExt(); }
    bool Get_MarketMakerFlag() override { return false; }
  } settings;
  TmdlMMStats* saved = mdlMMStats;
  TmdlMMStats module(nullptr, &settings, 110);
  TSignalManager& sm = TSignalManager::Instance();
  sm.Clear();
  int sounds = 0;
  sm.OnSound = [&] { ++sounds; };
  auto t = MakeTable(QStringLiteral("MM_STATS"),
                     {{QStringLiteral("BREACHFLAG"), dtChar}, {QStringLiteral("UPDATETIME"), dtTime}});
  TMMStatsTable h(nullptr, t.get());
  h.Initialize();
  // At the calls the module registers its handler for.
  t->AddRowObserver([&](TKelTable&, TKelRecord& r, int reason, int moment,
                        unsigned) { h.RowChanged(r, reason, moment, &module, QTime(10, 0)); },
                    h.RowCalls());
  int changes = 0;
  sm.OnChanged = [&] { ++changes; };
  const quint32 id = t->ApplyRow({1, "Y", QTime(10, 0)});
  const TKelRowHandle row = t->Record(id).Handle();
  EXPECT_TRUE(sm.IsActive(QStringLiteral("MMStats"), row));
  EXPECT_EQ(sounds, 1);  // moment 2 only
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(sm.UpdateLevel(), 0);
  // Still breaching: sounds again at moment 2, the count stays.
  t->ApplyRow({1, "Y", QTime(10, 0, 5)});
  EXPECT_TRUE(sm.IsActive(QStringLiteral("MMStats"), row));
  EXPECT_EQ(sounds, 2);
  EXPECT_EQ(changes, 1);
  // The settings holding the item silent: still raised, without a sound.
  settings.Signals.SetSilent(true);
  t->ApplyRow({1, "Y", QTime(10, 0, 7)});
  EXPECT_TRUE(sm.IsActive(QStringLiteral("MMStats"), row));
  EXPECT_EQ(sounds, 2);
  settings.Signals.SetSilent(false);
  t->ApplyRow({1, "Y", VarNull()});
  EXPECT_FALSE(sm.IsActive(QStringLiteral("MMStats"), row));
  EXPECT_EQ(changes, 2);
  // Withdrawn again: nothing to tell.
  t->ApplyRow({1, "N", VarNull()});
  EXPECT_EQ(changes, 2);
  // Breaching again: raised and sounded anew.
  t->ApplyRow({1, "Y", QTime(10, 0, 10)});
  EXPECT_TRUE(sm.IsActive(QStringLiteral("MMStats"), row));
  EXPECT_EQ(sounds, 3);
  EXPECT_EQ(changes, 3);
  t->ApplyRow({1, "Y", VarNull()});
  settings.Signals.SignalMMStats()->SetEnabled(false);
  t->ApplyRow({1, "Y", QTime(10, 1)});
  EXPECT_FALSE(sm.IsActive(QStringLiteral("MMStats"), row));
  EXPECT_FALSE(module.OnMMStatsRefresh());
  sm.Clear();
  sm.OnSound = {};
  sm.OnChanged = {};
  mdlMMStats = saved;
}

}  // namespace
