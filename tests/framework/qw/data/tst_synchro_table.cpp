#include "qwData.h"
#include "qwSynchroTable.h"
#include "qwVariant.h"

#include <gtest/gtest.h>

namespace {

// Positions of two firms; the view lists firm MB01's, the local copy keeps
// account, currency and limit and adds an expected position.
class SynchroTableTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Put("MB01", "A1", "USD", 100, 10);
    Put("MB01", "A1", "RUB", 200, 20);
    Put("MB02", "B1", "USD", 300, 30);
  }
  void Put(const char* firmId, const char* acc, const char* curr, int planned, int limit)
  {
    positions->ApplyRow({QString(firmId), QString(acc), QString(curr), planned, limit});
  }
  // "ACC/CURR=EXPECTED" of the local rows, by account and currency.
  QStringList Local(TSynchroKelTable& s) const
  {
    TKelView v(s.Table(), "BANKACCID,CURRCODE");
    QStringList r;
    for (int i = 0; i < v.Count(); ++i) {
      const TKelRecord row = v.Record(i);
      r << row.AsString("BANKACCID") + "/" + row.AsString("CURRCODE") + "=" + row.AsString("EXPECTEDPOS");
    }
    return r;
  }

  TKelStore store{"SYNCHROTEST"};
  TKelTable* positions = store.CreateTable("POSITIONS",
                                           {{"FIRMID", dtString},
                                            {"BANKACCID", dtString},
                                            {"CURRCODE", dtString},
                                            {"PLANNEDPOS", dtInteger},
                                            {"MAXLIMIT", dtInteger}},
                                           {"FIRMID", "BANKACCID", "CURRCODE"});
  TKelView firm{positions, QString(), [](const TKelRecord& r) { return r.AsString("FIRMID") == "MB01"; }};
  int outflow = 0;  // what the calculate handler subtracts
};

}  // namespace

// Guards the copy against drifting from its source: rows entering, changing
// and leaving the view, a refilter and a frozen burst each leave exactly the
// listed rows, with the handler's column computed from the current values
// and the changed handler told.
TEST_F(SynchroTableTest, FollowsTheViewRowByRow)
{
  TSynchroKelTable local(&store, "$POSITIONS$", &firm, "FIRMID,BANKACCID,CURRCODE,MAXLIMIT");
  local.AddColumn({"EXPECTEDPOS", dtInteger});
  int changes = 0;
  local.SetOnCalculate([&](TSynchroKelTable&, const TKelRecord* source, TKelRecord& target) {
    ASSERT_NE(source, nullptr);
    target.SetValue("EXPECTEDPOS", source->Value("PLANNEDPOS").toInt() - outflow);
  });
  local.SetOnChanged([&](TSynchroKelTable&) { ++changes; });
  EXPECT_EQ(store.FindTable("$POSITIONS$"), local.Table());
  EXPECT_EQ(local.Table()->ColumnIndex("PLANNEDPOS"), -1);
  local.Run();
  EXPECT_EQ(Local(local), (QStringList{"A1/RUB=200", "A1/USD=100"}));
  EXPECT_EQ(changes, 1);

  Put("MB01", "A2", "USD", 50, 0);
  Put("MB01", "A1", "USD", 110, 10);
  Put("MB02", "B1", "USD", 310, 30);
  EXPECT_EQ(Local(local), (QStringList{"A1/RUB=200", "A1/USD=110", "A2/USD=50"}));
  positions->Delete(positions->FindKeyId({"MB01", "A1", "RUB"}));
  EXPECT_EQ(Local(local), (QStringList{"A1/USD=110", "A2/USD=50"}));
  EXPECT_GE(changes, 4);

  {
    TKelFreezeGuard freeze(positions);
    Put("MB01", "A3", "EUR", 5, 0);
    positions->Delete(positions->FindKeyId({"MB01", "A2", "USD"}));
  }
  EXPECT_EQ(Local(local), (QStringList{"A1/USD=110", "A3/EUR=5"}));

  firm.SetAccept([](const TKelRecord& r) { return r.AsString("CURRCODE") == "USD"; });
  EXPECT_EQ(Local(local), (QStringList{"A1/USD=110", "B1/USD=310"}));
  const quint32 b1 = local.Table()->FindKeyId({"MB02", "B1", "USD"});
  ASSERT_NE(b1, kInvalidRowId);
  EXPECT_EQ(local.SourceOf(b1).AsString("FIRMID"), QStringLiteral("MB02"));

  outflow = 10;
  local.Recalculate();
  EXPECT_EQ(Local(local), (QStringList{"A1/USD=100", "B1/USD=300"}));
}

// Guards edits made on the copy: once stopped, source changes no longer
// overwrite it; a row of the owner's has no source, survives the passes
// and gets the handler without a source row on a recalculation.
TEST_F(SynchroTableTest, StopKeepsTheCopyAndOwnRowsStay)
{
  TSynchroKelTable local(&store, "$POSITIONS$", &firm, "FIRMID,BANKACCID,CURRCODE");
  local.AddColumn({"EXPECTEDPOS", dtInteger});
  int withoutSource = 0;
  local.SetOnCalculate([&](TSynchroKelTable&, const TKelRecord* source, TKelRecord& target) {
    if (!source)
      ++withoutSource;
    target.SetValue("EXPECTEDPOS", source ? source->Value("PLANNEDPOS").toInt() : 0);
  });
  local.Run();
  TKelRecord own = local.Table()->Append();
  own.SetValue("FIRMID", "MB01");
  own.SetValue("BANKACCID", "A9");
  own.SetValue("CURRCODE", "CNY");
  own.Post();
  EXPECT_FALSE(local.SourceOf(own.RowId()).IsValid());

  firm.Refresh();
  EXPECT_EQ(Local(local), (QStringList{"A1/RUB=200", "A1/USD=100", "A9/CNY="}));
  local.Recalculate();
  EXPECT_EQ(withoutSource, 1);
  EXPECT_EQ(Local(local), (QStringList{"A1/RUB=200", "A1/USD=100", "A9/CNY=0"}));

  local.Stop();
  Put("MB01", "A1", "USD", 999, 10);
  positions->Delete(positions->FindKeyId({"MB01", "A1", "RUB"}));
  EXPECT_EQ(Local(local), (QStringList{"A1/RUB=200", "A1/USD=100", "A9/CNY=0"}));
}

// Guards the table's lifetime and naming: the local table leaves the store
// with its owner, a taken name is refused, and a copy without a store keeps
// its table itself.
TEST_F(SynchroTableTest, TableLivesWithItsOwner)
{
  {
    TSynchroKelTable local(&store, "$POSITIONS$", &firm);
    EXPECT_EQ(local.Table()->ColumnCount(), positions->ColumnCount());
    EXPECT_THROW(TSynchroKelTable(&store, "$POSITIONS$", &firm), EKelError);
  }
  EXPECT_EQ(store.FindTable("$POSITIONS$"), nullptr);
  TSynchroKelTable loose(nullptr, "$LOOSE$", &firm, "BANKACCID,CURRCODE");
  loose.Run();
  EXPECT_EQ(loose.Table()->RecordCount(), 2);
  EXPECT_TRUE(loose.Table()->KeyColumns().isEmpty());
  EXPECT_THROW(TSynchroKelTable(nullptr, "$BAD$", &firm, "NOSUCH"), EKelError);
}

// Guards the copy's display: a column the source words through its own formatter (a code shown as its word) shows
// the same word in the copy, not the stored code.
TEST_F(SynchroTableTest, CopyShowsValuesAsTheSourceDoes)
{
  positions->FindColumn("CURRCODE")->SetFormatter([](const QVariant& v) {
    return v.toString() == "USD" ? QStringLiteral("US dollar") : v.toString();
  });
  TSynchroKelTable local(&store, "$POSITIONS$", &firm, "FIRMID,BANKACCID,CURRCODE,MAXLIMIT");
  local.Run();
  const TKelColumn* currency = local.Table()->FindColumn("CURRCODE");
  ASSERT_NE(currency, nullptr);
  EXPECT_EQ(currency->FormatValue(QStringLiteral("USD")), "US dollar");
  EXPECT_EQ(currency->FormatValue(QStringLiteral("RUB")), "RUB");
}
