#include "krReportsModule.h"

#include <gtest/gtest.h>

namespace {

struct TFlags
{
  bool first, second;
};

// The report rule is a global hook; a test that failed while it pointed at
// its locals leaves it unset.
class ReportsService : public ::testing::Test
{
protected:
  void TearDown() override { TmdlReports::CanSendReport = {}; }
};

// Guards the unsettled-trade test: the three flag combinations are tried in
// order, any one that holds is enough, and no row answers False unasked.
TEST_F(ReportsService, CanSendReportTriesFlagCombinationsInOrder)
{
  TKelStore store(QStringLiteral("ReportsServiceTest"));
  TKelTable* t = store.CreateTable(QStringLiteral("USTRADES"), {TKelColumnDef(QStringLiteral("TRADENO"))},
                                   {QStringLiteral("TRADENO")});
  const TKelRecord row;  // no row
  t->ApplyRow({QStringLiteral("1")});
  const TKelRecord trade = t->FindKey({QStringLiteral("1")});
  ASSERT_TRUE(trade.IsValid());

  struct
  {
    const char* name;
    TFlags holds;  // the one combination the rule accepts (both true: none)
    bool expected;
    int calls;
  } cases[] = {
      {"both off holds", {false, false}, true, 1},
      {"first only holds", {true, false}, true, 2},
      {"second only holds", {false, true}, true, 3},
      {"none holds", {true, true}, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QList<TFlags> asked;
    TmdlReports::CanSendReport = [&](const TKelRecord&, bool first, bool second) {
      asked.append({first, second});
      return first == c.holds.first && second == c.holds.second;
    };
    EXPECT_EQ(CanSendReportForUsTrade(trade), c.expected);
    ASSERT_EQ(asked.size(), c.calls);
    EXPECT_FALSE(asked[0].first || asked[0].second);
    if (c.calls > 1) {
      EXPECT_TRUE(asked[1].first && !asked[1].second);
    }
    if (c.calls > 2) {
      EXPECT_TRUE(!asked[2].first && asked[2].second);
    }
    asked.clear();
    EXPECT_FALSE(CanSendReportForUsTrade(row));
    EXPECT_TRUE(asked.isEmpty());
  }
}

}  // namespace
