#include "qwParams.h"
#include "qwVariant.h"

#include <gtest/gtest.h>

namespace {

// Guards the four "no value" shapes collapsing into one: absent, Null, empty
// text and a single space must stay apart through Put/Get, copies and compare.
TEST(KelParams, NullEmptyAndSpaceStayDistinct)
{
  TKelParams p;
  p.Put(QStringLiteral("NULLV"), VarNull());
  p.Put(QStringLiteral("EMPTY"), QStringLiteral(""));
  p.Put(QStringLiteral("SPACE"), QStringLiteral(" "));
  p.Put(QStringLiteral("CODE"), QStringLiteral("B"));

  EXPECT_TRUE(VarIsEmpty(p.Get(QStringLiteral("ABSENT"))));
  EXPECT_TRUE(VarIsNull(p.Get(QStringLiteral("nullv"))));
  EXPECT_FALSE(VarIsNull(p.Get(QStringLiteral("EMPTY"))));
  EXPECT_EQ(p.Get(QStringLiteral("EMPTY")).toString(), QString());
  EXPECT_EQ(p.Get(QStringLiteral("SPACE")).toString(), QStringLiteral(" "));

  TKelParams copy(p);
  EXPECT_EQ(copy, p);
  copy.Put(QStringLiteral("SPACE"), QStringLiteral(""));
  EXPECT_NE(copy, p);
  copy = p;
  copy.Put(QStringLiteral("EMPTY"), VarNull());
  EXPECT_NE(copy, p);
}

// Guards names compared with case, order lost on replace, and a dangling
// reference after later additions.
TEST(KelParams, OrderCaseAndStableReferences)
{
  TKelParams p;
  TKelParam& board = p.Need(QStringLiteral("BOARDID"));
  board.SetRelation(prNE);
  for (int i = 0; i < 100; ++i)
    p.Put(QStringLiteral("P%1").arg(i), i);
  board.AddItem(QStringLiteral("OTCT"));
  EXPECT_EQ(&p.Need(QStringLiteral("boardid")), &board);
  EXPECT_EQ(p.ParamByName(QStringLiteral("BoardId")).Items().size(), 1);

  p.Put(QStringLiteral("p0"), QStringLiteral("x"));
  EXPECT_EQ(p[1].Name(), QStringLiteral("P0"));
  EXPECT_EQ(p.IndexOf(QStringLiteral("P99")), 100);
  EXPECT_TRUE(p.Delete(QStringLiteral("p50")));
  EXPECT_FALSE(p.Exists(QStringLiteral("P50")));
  EXPECT_EQ(p[51].Name(), QStringLiteral("P51"));
}

// Guards a missing parameter read as a silent default where it must raise,
// and an error that does not say which parameter is missing.
TEST(KelParams, ParamByNameNamesTheMissingParameter)
{
  TKelParams p;
  p.Put(QStringLiteral("SECCODE"), QStringLiteral("USD000UTSTOM"));
  try {
    p.ParamByName(QStringLiteral("SECBOARD"));
    FAIL() << "no exception";
  } catch (const EParamError& e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("SECBOARD")));
  }
  EXPECT_EQ(p.AsString(QStringLiteral("SECBOARD")), QString());
}

// Guards Put leaving an old value list in force, and the explicit flag.
TEST(KelParams, PutReplacesValueListAndSetsFlag)
{
  TKelParams p;
  TKelParam& deal = p.Need(QStringLiteral("DEALNO"));
  deal.AddItem(1);
  deal.AddItem(2);
  EXPECT_EQ(deal.Values().size(), 2);
  p.Put(QStringLiteral("DEALNO"), 7, false);
  EXPECT_EQ(deal.Values(), QVariantList{7});
  EXPECT_FALSE(deal.UserValue());

  // A Null value with a list means "one of the list".
  TKelParam cp(QStringLiteral("CPFIRMID"), VarNull());
  cp.AddItem(QStringLiteral("QF0000200000"));
  EXPECT_EQ(cp.Values(), QVariantList{QStringLiteral("QF0000200000")});
  EXPECT_TRUE(cp.RemoveLastItem(QStringLiteral("QF0000200000")));
  EXPECT_TRUE(VarIsNull(cp.Values().value(0)));
}

// Guards hidden "$...$" parameters leaking out and visible ones being lost.
TEST(KelParams, DeleteHiddenKeepsTheRest)
{
  TKelParams p;
  p.Put(QStringLiteral("$ROWPTR$"), 1);
  p.Put(QStringLiteral("$PRICE"), 2);
  p.Put(QStringLiteral("PRICE"), 3);
  p.DeleteHidden();
  EXPECT_EQ(p.Count(), 2);
  EXPECT_TRUE(p.Exists(QStringLiteral("$PRICE")));
}

// Guards the two dollar rules being confused: only names that begin and end
// with "$" are hidden (DeleteHidden, never sent), while every name beginning
// with "$" stays out of row filters (hidden names and the view's directives).
TEST(KelParams, HiddenAndConditionNamesByDollarSigns)
{
  const struct
  {
    const char* Name;
    bool Hidden;
    bool Condition;
  } cases[] = {
      {"$A$", true, false}, {"$$", true, false}, {"$", false, false}, {"$A", false, false},
      {"A$", false, true},  {"A", false, true},  {"", false, true},   {"A$B", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString name = QString::fromLatin1(c.Name);
    EXPECT_EQ(IsHiddenParamName(name), c.Hidden);
    EXPECT_EQ(TKelParam(name).IsHidden(), c.Hidden);
    EXPECT_EQ(IsConditionParamName(name), c.Condition);
    TKelParams p;
    p.Put(QStringLiteral("KEEP"), 1);
    p.Put(name, 2);
    p.DeleteHidden();
    EXPECT_EQ(p.Exists(name), !c.Hidden);
  }
}

struct TStrCase
{
  const char* Name;
  const char* Text;
  std::vector<std::pair<const char*, const char*>> Expected;  // value nullptr: Null
};

// Guards the text form of load filters: empty values, untouched blanks,
// two-column names and quoted separators.
TEST(KelParams, StrToKelParams)
{
  const TStrCase cases[] = {
      {"single", "FIRMID=MB0001", {{"FIRMID", "MB0001"}}},
      {"empty value", "FIRMID=", {{"FIRMID", ""}}},
      {"space kept", "BUYSELL= ;X=a", {{"BUYSELL", " "}, {"X", "a"}}},
      {"pairs", "CURRCODE=RUB;STATUS=A;", {{"CURRCODE", "RUB"}, {"STATUS", "A"}}},
      {"two columns", "FROMFIRMID;FIRMID=MB0001", {{"FROMFIRMID;FIRMID", "MB0001"}}},
      {"quoted", "NOTE=\"a;b\"\"c\";Y=1", {{"NOTE", "a;b\"c"}, {"Y", "1"}}},
      {"equals in value", "EXPR=a=b", {{"EXPR", "a=b"}}},
      {"nothing", "", {}},
      {"trailing name", "A=1;FLAG", {{"A", "1"}, {"FLAG", nullptr}}},
  };
  for (const TStrCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TKelParams p = StrToKelParams(QString::fromUtf8(c.Text));
    ASSERT_EQ(p.Count(), int(c.Expected.size()));
    for (int i = 0; i < p.Count(); ++i) {
      EXPECT_EQ(p[i].Name(), QString::fromUtf8(c.Expected[size_t(i)].first));
      if (c.Expected[size_t(i)].second == nullptr) {
        EXPECT_TRUE(VarIsNull(p[i].Value()));
      } else {
        EXPECT_TRUE(VarIsText(p[i].Value()));
        EXPECT_EQ(p[i].Value().toString(), QString::fromUtf8(c.Expected[size_t(i)].second));
      }
    }
  }
  // The text form reads back to the same parameters.
  const TKelParams p = StrToKelParams(QStringLiteral("NOTE=\"a;b\";B= "));
  EXPECT_EQ(StrToKelParams(p.ToString()), p);
}

}  // namespace
