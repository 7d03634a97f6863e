/*
 * Checks the path of a message text from its key to the finished line: lookup by key, choice of
 * the plural form, then filling in the arguments, along with the split of a caption from its body.
 * The registered texts live in one process-wide table, so each test that registers any first opens
 * a scope object that restores the table when it ends. The splitting, plural and formatting checks
 * run over tables of cases, with a trace naming the case that failed.
 */
#include "krTestScopes.h"
#include "krTranslateConst.h"
#include "qwFixed.h"
#include "qwVariant.h"

#include <gtest/gtest.h>

namespace {

// Guards the lookup order: override, then default, then the key itself. The keys are the test's own, beside
// the process's texts, which come back as they were after it.
TEST(TranslateConst, OverrideDefaultAndUnknownKey)
{
  const TScopedConsts scope;
  // Keys come back in order of registration, so the count taken here marks where the test's own
  // keys begin, whatever the process registered before.
  const qsizetype known = TConsts::Instance().Keys().size();
  RegisterConsts({{"TestConstWdNegdeal", "withdraw negdeal #%s"},
                  {"TestConstLackOfData", "Could not perform calculations|Data not loaded"}});
  RegisterConst(QStringLiteral("TestConstReport"), QStringLiteral("report"));
  EXPECT_EQ(TranslateConst(QStringLiteral("TestConstReport")), QStringLiteral("report"));
  SetConstOverride(QStringLiteral("TestConstReport"), QStringLiteral("отчёт"));
  EXPECT_EQ(TranslateConst(QStringLiteral("TestConstReport")), QStringLiteral("отчёт"));
  // Registering again later (a unit re-initialised) keeps the translation.
  RegisterConst(QStringLiteral("TestConstReport"), QStringLiteral("report"));
  EXPECT_EQ(TranslateConst(QStringLiteral("TestConstReport")), QStringLiteral("отчёт"));
  EXPECT_EQ(TranslateConst(QStringLiteral("TestConstNoSuchKey")), QStringLiteral("TestConstNoSuchKey"));
  // Lookup is case-sensitive: the lower-case spelling is an unknown key and comes back as itself,
  // not as the translation.
  EXPECT_EQ(TranslateConst(QStringLiteral("testconstreport")), QStringLiteral("testconstreport"));
  // Registering TestConstReport twice and overriding it leaves one entry in its first place, and
  // the failed lookups above add none.
  EXPECT_EQ(TConsts::Instance().Keys().mid(known),
            (QStringList{"TestConstWdNegdeal", "TestConstLackOfData", "TestConstReport"}));
}

// Guards the scope of a test's texts: what the test registers, re-registers or translates goes at the scope's
// end, and the texts the process had are as they were.
TEST(TranslateConst, ScopeGivesBackTheProcesssTexts)
{
  const TScopedConsts outer;
  RegisterConst(QStringLiteral("TestConstKept"), QStringLiteral("kept"));
  // Taken after TestConstKept is registered, so the inner scope has to give back this key as well
  // as those of the process.
  const QStringList keys = TConsts::Instance().Keys();
  {
    const TScopedConsts scope;
    RegisterConst(QStringLiteral("TestConstKept"), QStringLiteral("changed"));
    SetConstOverride(QStringLiteral("TestConstKept"), QStringLiteral("переведено"));
    RegisterConst(QStringLiteral("TestConstScoped"), QStringLiteral("scoped"));
    EXPECT_EQ(TranslateConst(QStringLiteral("TestConstKept")), QStringLiteral("переведено"));
  }
  // Reading "kept" shows that both changes were undone: with only the override dropped, the lookup
  // would give "changed".
  EXPECT_EQ(TranslateConst(QStringLiteral("TestConstKept")), QStringLiteral("kept"));
  EXPECT_FALSE(TConsts::Instance().Exists(QStringLiteral("TestConstScoped")));
  EXPECT_EQ(TConsts::Instance().Keys(), keys);
}

// Guards the caption|text split of message texts.
TEST(TranslateConst, SplitCaption)
{
  const struct
  {
    const char* Text;
    const char* Caption;
    const char* Body;
  } cases[] = {
      {"Report can't be entered|Both sides of #%s", "Report can't be entered", "Both sides of #%s"},
      {"No caption here", "", "No caption here"},
      {"|only text", "", "only text"},
      {"a|b|c", "a", "b|c"},
      {"", "", ""},
  };
  // The first bar decides: "a|b|c" gives the caption "a" and the body "b|c". Without a bar the
  // whole text is body, so an empty caption can mean either no bar or a bar at the very start.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    const TCaptionText t = SplitCaption(QString::fromUtf8(c.Text));
    EXPECT_EQ(t.Caption, QString::fromUtf8(c.Caption));
    EXPECT_EQ(t.Text, QString::fromUtf8(c.Body));
    EXPECT_EQ(ExtractStrHalf(QString::fromUtf8(c.Text), true), QString::fromUtf8(c.Caption));
  }
}

struct TPluralCase
{
  qint64 Count;
  const char* English;
  const char* Russian;
};

// Guards the plural forms: English 1 vs other, Russian 1 / 2-4 / 5-20 with
// the 11-14 exception, negative counts and text around the group.
TEST(TranslateConst, PluralizeEnglishAndRussian)
{
  const QString en = QStringLiteral("withdraw %d %[negdeal;negdeals]");
  // Three forms bring in the Russian rule, two the English one. For 21 the last digit picks the
  // first form here, while the English text takes its plural; 111 ends in 11 and so takes the
  // third form. Negative counts go by their size, -3 as 3.
  const QString ru = QStringLiteral("снять %d %[сделку;сделки;сделок]");
  const TPluralCase cases[] = {
      {0, "negdeals", "сделок"},   {1, "negdeal", "сделку"},   {2, "negdeals", "сделки"},  {4, "negdeals", "сделки"},
      {5, "negdeals", "сделок"},   {11, "negdeals", "сделок"}, {12, "negdeals", "сделок"}, {14, "negdeals", "сделок"},
      {21, "negdeals", "сделку"},  {22, "negdeals", "сделки"}, {99, "negdeals", "сделок"}, {101, "negdeals", "сделку"},
      {111, "negdeals", "сделок"}, {-1, "negdeal", "сделку"},  {-3, "negdeals", "сделки"},
  };
  for (const TPluralCase& c : cases) {
    SCOPED_TRACE(c.Count);
    // Only the bracketed group is replaced; %d stays in the text for Format to fill.
    EXPECT_EQ(Pluralize(en, c.Count), QStringLiteral("withdraw %d ") + QString::fromUtf8(c.English));
    EXPECT_EQ(Pluralize(ru, c.Count), QStringLiteral("снять %d ") + QString::fromUtf8(c.Russian));
  }
  // One count settles all groups in a text.
  EXPECT_EQ(Pluralize(QStringLiteral("%[a;b] and %[c;d]"), 1), QStringLiteral("a and c"));
  EXPECT_EQ(Pluralize(QStringLiteral("%[only]"), 5), QStringLiteral("only"));
  // A group with no closing bracket is left as it stands.
  EXPECT_EQ(Pluralize(QStringLiteral("broken %[a;b"), 2), QStringLiteral("broken %[a;b"));
  // The doubled percent sign passes through untouched, since it is Format that turns it into a
  // single one.
  EXPECT_EQ(Pluralize(QStringLiteral("100%% %[x;y]"), 2), QStringLiteral("100%% y"));
}

struct TFormatCase
{
  const char* Name;
  const char* Format;
  QVariantList Args;
  const char* Expected;
};

// Guards Format's substitutions and that a wrong or short argument list
// gives a readable text instead of a crash.
TEST(TranslateConst, FormatSubstitutesAndSurvivesMismatch)
{
  const TScopedConsts scope;
  // An explicit index also moves the position for what follows: in "%1:s %0:s %s" the last
  // specifier comes after index 0 and takes argument 1, giving "b a b". The fixed value matters
  // for 2.675, as the nearest double lies just below it, while the fixed one rounds up to 2.68. A
  // specifier with no argument left stays in the text, but a null argument becomes empty text.
  const TFormatCase cases[] = {
      {"text", "withdraw negdeal #%s", {QStringLiteral("123")}, "withdraw negdeal #123"},
      {"int", "Not more than %d reports", {99}, "Not more than 99 reports"},
      {"two",
       "  [Liquidation Netting. %s %s]",
       {QStringLiteral("MB01"), QStringLiteral("Bank")},
       "  [Liquidation Netting. MB01 Bank]"},
      {"percent", "%d%% done", {50}, "50% done"},
      {"precision", "rate %.4f", {64.975}, "rate 64.9750"},
      {"fixed value", "value %.2f", {FixedToVar(StrToFixed(QStringLiteral("2.675")))}, "value 2.68"},
      {"default 2 decimals", "%f", {1.5}, "1.50"},
      {"grouped", "%n", {1234567.891}, "1,234,567.89"},
      {"width", "[%5s|%-4d]", {QStringLiteral("ab"), 7}, "[   ab|7   ]"},
      {"index", "%1:s %0:s %s", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, "b a b"},
      {"zero pad", "%.3d", {7}, "007"},
      {"hex", "%x", {255}, "FF"},
      {"number as text", "#%s", {qint64(42)}, "#42"},
      {"text number to int", "%d pcs", {QStringLiteral("3")}, "3 pcs"},
      {"missing arg kept", "You've selected %d of %d", {5}, "You've selected 5 of %d"},
      {"no args", "%s and %d", {}, "%s and %d"},
      {"wrong type as text", "count %d", {QStringLiteral("many")}, "count many"},
      {"null arg", "firm %s.", {VarNull()}, "firm ."},
      {"extra args ignored", "just %s", {QStringLiteral("x"), 1, 2}, "just x"},
      {"not a specifier", "100% sure %[a;b]", {}, "100% sure %[a;b]"},
      {"trailing percent", "50%", {}, "50%"},
  };
  for (const TFormatCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Format(QString::fromUtf8(c.Format), c.Args), QString::fromUtf8(c.Expected));
  }
  // The usual chain: translate, choose the plural, fill in.
  RegisterConst(QStringLiteral("TestConstWdOrdersPkt"), QStringLiteral("withdraw %d %[order;orders]"));
  // The count goes in twice, first to choose "order", which gives "withdraw %d order", then as the
  // argument for %d.
  EXPECT_EQ(Format(Pluralize(TranslateConst(QStringLiteral("TestConstWdOrdersPkt")), 1), {1}),
            QStringLiteral("withdraw 1 order"));
}

}  // namespace
