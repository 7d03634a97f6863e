/*
 * Runs a table of cases through CanSendReportForUsTrade. Each case gets its own store with a
 * single USTRADES row, sets one layer option and asks the rule three times about the same row and
 * context, once per kind of report. A last question with an invalid record expects a refusal.
 */
#include "krReportsModule.h"
#include "krTestScopes.h"

#include <gtest/gtest.h>

namespace {

struct TRuleCase
{
  const char* type;
  const char* side;
  const char* tranType;  // nullptr: the table has no TRANTYPE column
  const char* urgency;
  bool admin;
  const char* instrType;
  bool ccpRepo2;
  // ordinary, urgent, complex
  bool expected[3];
};

// Guards the rule that decides which unsettled trades and margin calls may be
// reported, in each of the three kinds: the one row kinds and roles the
// report actions, the dialog's list and the trade colouring depend on.
TEST(ReportsService, WhichRowsMayBeReported)
{
  // H and h are separate types: h with the option on may go as urgent, while H is refused in all
  // three kinds even for an admin. For type F on side B, 344 and an absent column both refuse
  // everything, and 100 allows ordinary and urgent.
  const TRuleCase cases[] = {
      {"N", "B", "", "N", false, "C", false, {true, true, false}},
      {"N", "B", "", "N", true, "C", false, {true, true, true}},
      {"D", "B", "", "Y", false, "", false, {true, true, true}},
      {"r", "B", "", "N", false, "Z", false, {true, true, true}},
      {"r", "S", "", "N", false, "Z", false, {true, true, false}},
      {"r", "B", "", "N", false, "C", false, {true, true, false}},
      {"F", "B", "344", "N", false, "C", false, {false, false, false}},
      {"F", "S", "344", "N", false, "C", false, {true, true, false}},
      {"F", "S", "344", "N", true, "C", false, {true, true, true}},
      {"F", "B", nullptr, "N", true, "C", false, {false, false, false}},
      {"F", "B", "100", "N", false, "C", false, {true, true, false}},
      {"H", "B", "", "Y", true, "C", true, {false, false, false}},
      {"h", "B", "", "Y", false, "C", false, {false, false, false}},
      {"h", "B", "", "Y", false, "C", true, {false, true, false}},
      {"h", "B", "", "N", false, "C", true, {false, false, false}},
  };
  for (const TRuleCase& c : cases) {
    SCOPED_TRACE(std::string(c.type) + c.side + " tran " + (c.tranType ? c.tranType : "-") + (c.admin ? " admin" : "") +
                 " instr " + c.instrType + (c.ccpRepo2 ? " ccp-repo2" : ""));
    TKelStore store(QStringLiteral("ReportsServiceTest"));
    QList<TKelColumnDef> cols{TKelColumnDef(QStringLiteral("TRADENO")), TKelColumnDef(QStringLiteral("BUYSELL")),
                              TKelColumnDef(QStringLiteral("TYPE")), TKelColumnDef(QStringLiteral("URGENCYFLAG"))};
    // Tests the pointer, not the text: an empty string still creates the column, and only nullptr
    // leaves it out. The values below repeat this test and must keep the column order.
    if (c.tranType)
      cols.append(TKelColumnDef(QStringLiteral("TRANTYPE")));
    TKelTable* t =
        store.CreateTable(QStringLiteral("USTRADES"), cols, {QStringLiteral("TRADENO"), QStringLiteral("BUYSELL")});
    QVariantList values{QStringLiteral("1"), QLatin1String(c.side), QLatin1String(c.type), QLatin1String(c.urgency)};
    if (c.tranType)
      values.append(QLatin1String(c.tranType));
    t->ApplyRow(values);
    const TKelRecord row = t->FindKey({QStringLiteral("1"), QLatin1String(c.side)});
    ASSERT_TRUE(row.IsValid());
    // The rule takes no argument for this option, so the scope object has to live until the last
    // question of the case.
    const TScopedLayerOptions options([&](TLayerOptions& o) { o.EnableCcpRepo2SimpleClearing = c.ccpRepo2; });
    const TReportRuleContext context{c.admin, QLatin1String(c.instrType)};
    // The two flags pick the kind: the first is urgent, the second complex, both false ordinary.
    EXPECT_EQ(CanSendReportForUsTrade(row, false, false, context), c.expected[0]) << "ordinary";
    EXPECT_EQ(CanSendReportForUsTrade(row, true, false, context), c.expected[1]) << "urgent";
    EXPECT_EQ(CanSendReportForUsTrade(row, false, true, context), c.expected[2]) << "complex";
    EXPECT_FALSE(CanSendReportForUsTrade(TKelRecord(), false, false, context));
  }
}

}  // namespace
