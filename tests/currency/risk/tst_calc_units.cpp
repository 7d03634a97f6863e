#include "cuBaseVTDialog.h"
#include "cuWdAssetsMultipleCurrsDialog.h"
#include "krTranslator.h"
#include "krUTLDisplay.h"
#include "qwTextExport.h"

#include "riskFixture.h"
#include <QDomDocument>

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Types text as key presses carrying their characters (any alphabet).
void TypeKeys(QWidget* w, const QString& text)
{
  for (QChar ch : text) {
    QKeyEvent ev(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &ev);
  }
}

struct CLocale
{
  CLocale() { QLocale::setDefault(QLocale::c()); }
};

// Guards the numeric cell editor's key filter: separators mapped, the
// multiplier letters (Latin and Russian) adding zeros before the decimals,
// other keys refused with a beep and nothing inserted.
TEST(CalcEditor, KeyFilter)
{
  CLocale c;
  struct Case
  {
    const char* name;
    QString valid;
    QString typed;
    const char* text;
    int beeps;
  } cases[] = {
      {"t in an empty editor", QStringLiteral("."), QStringLiteral("t"), "000", 0},
      {"M before the decimals", QStringLiteral("."), QStringLiteral("1.5M"), "1000000.5", 0},
      {"H and T add up", QStringLiteral("."), QStringLiteral("2hT"), "200000", 0},
      {"Russian letters on the same keys", QStringLiteral("."), QString::fromUtf8("1Е"), "1000", 0},
      {"comma becomes the separator", QStringLiteral("."), QStringLiteral("3,25"), "3.25", 0},
      {"separator not valid beeps", QString(), QStringLiteral("1.5"), "15", 1},
      {"a letter beeps", QStringLiteral("."), QStringLiteral("1x2"), "12", 1},
      {"a minus is no valid key here", QStringLiteral("."), QStringLiteral("-7"), "7", 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::unique_ptr<TNumberEditLink> link(TNumberEditLink::CreateLink(k.valid, 17));
    const int before = TNumberEditLink::BeepCount();
    TypeKeys(link->Edit(), k.typed);
    EXPECT_EQ(link->Edit()->text(), QString::fromUtf8(k.text));
    EXPECT_EQ(TNumberEditLink::BeepCount() - before, k.beeps);
  }
}

// Guards the parser of an entered amount: both separators, cents, the
// 14-digit bound, negatives and text refused.
TEST(CalcEditor, AmountParser)
{
  CLocale c;
  struct Case
  {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"1,5", true, 1.5},
      {"1.5", true, 1.5},
      {"3.14159", true, 3.14},
      {"0", true, 0},
      {"12345678901234.5", true, 12345678901234.5},
      {"123456789012345", false, 0},
      {"-1", false, 0},
      {"abc", false, 0},
      {"1.2.3", false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    double v = -99;
    EXPECT_EQ(ParseRequiredAmount(QLatin1String(k.text), v), k.ok);
    if (k.ok) {
      EXPECT_NEAR(v, k.value, 1e-9);
    }
  }
  // German locale: both marks still stand for the decimal separator.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  double v = 0;
  EXPECT_TRUE(ParseRequiredAmount(QStringLiteral("1.5"), v));
  EXPECT_NEAR(v, 1.5, 1e-9);
  QLocale::setDefault(QLocale::c());
}

// Guards the check before a withdrawal calculation: 0.004 above the maximum
// passes, 0.006 does not, a negative maximum counts as 0, and exactly one
// currency must be left unspecified.
TEST(CalcWithdrawal, RequiredAmountsCheck)
{
  struct Case
  {
    const char* name;
    std::vector<std::tuple<double, bool, double>> currs;  // maximum, specified, required
    int result;
    int target;
    const char* tooLarge;
  } cases[] = {
      {"0.004 above is accepted", {{100, true, 100.004}, {50, false, 0}}, -1, 1, ""},
      {"0.006 above is refused", {{100, true, 100.006}, {50, false, 0}}, 0, -1, "C0"},
      {"negative maximum counts as 0", {{-10, true, 0.004}, {50, false, 0}}, -1, 1, ""},
      {"negative maximum refuses 0.01", {{-10, true, 0.01}, {50, false, 0}}, 0, -1, "C0"},
      {"every currency specified", {{100, true, 1}, {50, true, 1}}, 1, -1, ""},
      {"two unspecified", {{100, false, 0}, {50, false, 0}, {10, true, 1}}, 1, 1, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TCurrencies cs;
    int i = 0;
    for (const auto& [max, spec, req] : k.currs) {
      cs.Add(QStringLiteral("C%1").arg(i++), max);
      if (spec)
        cs.GetItem(cs.Count() - 1)->SetRequired(req);
    }
    int target = -1;
    QString tooLarge;
    EXPECT_EQ(CheckRequiredAmounts(cs, target, tooLarge), k.result);
    if (k.result == -1) {
      EXPECT_EQ(target, k.target);
    }
    EXPECT_EQ(tooLarge, QLatin1String(k.tooLarge));
  }
  TCurrency c(QStringLiteral("USD"));
  c.SetRequired(5);
  c.SetSpecified(false);
  EXPECT_EQ(c.Required(), 0.0);
}

// Guards the texts written for spreadsheets: leading zeros and formula
// starters kept as text by the apostrophe, fields with the separator, quotes
// or line breaks quoted; file-name parts without path characters.
TEST(CalcExport, SpreadsheetFields)
{
  struct Case
  {
    const char* in;
    const char* out;
  } texts[] = {{"0042", "'0042"}, {"A100", "A100"},  {"=SUM(A1)", "'=SUM(A1)"}, {"+7", "'+7"},
               {"-x", "'-x"},     {"@cmd", "'@cmd"}, {"\tx", "'\tx"},           {"", ""}};
  for (const Case& k : texts) {
    SCOPED_TRACE(k.in);
    EXPECT_EQ(SpreadsheetText(QLatin1String(k.in)), QLatin1String(k.out));
  }
  EXPECT_EQ(QuoteField(QStringLiteral("a,b"), QLatin1Char(',')), QStringLiteral("\"a,b\""));
  EXPECT_EQ(QuoteField(QStringLiteral("a,b"), QLatin1Char('\t')), QStringLiteral("a,b"));
  EXPECT_EQ(QuoteField(QStringLiteral("say \"x\""), QLatin1Char(',')), QStringLiteral("\"say \"\"x\"\"\""));
  EXPECT_EQ(QuoteField(QStringLiteral("two\nlines"), QLatin1Char(';')), QStringLiteral("\"two\nlines\""));
  EXPECT_EQ(SafeFileNamePart(QStringLiteral("../MB/01:x")), QStringLiteral(".._MB_01_x"));
  EXPECT_EQ(SafeFileNamePart(QStringLiteral("..")), QStringLiteral("__"));
}

// A small market's calculator run, as the display set reads it.
struct DisplayMarket : ::testing::Test
{
  SmallMarket m;
  std::unique_ptr<TRMCalculator> calc;
  std::unique_ptr<TRMWealth> wealth;
  void SetUp() override
  {
    m.Add(BASE_CURR, 'C', 1);
    m.Add("USD", 'C', 90)->PriceRanges().Add(1, MAX_MONEY_VALUE, 85, 90, 95);
    m.Add("EUR", 'C', 100)->PriceRanges().Add(1, MAX_MONEY_VALUE, 90, 100, 110);
    m.Add("CNY", 'C', 10)->PriceRanges().Add(1, MAX_MONEY_VALUE, 9, 10, 11);
  }
  TRMDisplaySet* Run(const std::function<void(TRMWealth&)>& fill)
  {
    wealth = std::make_unique<TRMWealth>(nullptr, "F", "B");
    fill(*wealth);
    calc = std::make_unique<TRMCalculator>(m.domain.get(), "F", "B");
    calc->Populate(wealth.get(), nullptr);
    calc->Calculate(false);
    set = std::make_unique<TRMDisplaySet>(calc.get(), nullptr);
    return set.get();
  }
  static QStringList Column(TKelTable* t, const char* name)
  {
    QStringList out;
    for (int i = 0; i < t->DefaultView()->Count(); ++i)
      out << t->DefaultView()->Record(i).AsString(QLatin1String(name));
    return out;
  }
  std::unique_ptr<TRMDisplaySet> set;
};

// Guards the display set of one account "DEFAULT": no account shown, no
// "<Overall>" lines, one EURUSD discount line although both EUR and USD are
// held, the risks shown negative, and the total equal to the limit
// (EUR +100 risk 1000, USD -100 risk 500, ring spread min(1000, 500) x 0.2).
TEST_F(DisplayMarket, DefaultAccountOnly)
{
  m.domain->ProductSpreads().Add("USD", "EUR", 0.1);
  TRMDisplaySet* s = Run([](TRMWealth& w) {
    w.AddDeposit("DEFAULT", "EUR", 100, 100, TRMWealth::wctRegular);
    w.AddDeposit("DEFAULT", "USD", -100, -100, TRMWealth::wctRegular);
  });
  EXPECT_EQ(Column(s->Assets(), "ASSET"), (QStringList{"EUR", "USD", ""}));
  EXPECT_EQ(Column(s->Assets(), "ASSET.TEXT").last(), QStringLiteral("<Total>"));
  EXPECT_EQ(Column(s->Assets(), "ACCOUNT"), (QStringList{"", "", ""}));
  EXPECT_EQ(Column(s->Assets(), "MARKETRISK").mid(0, 2), (QStringList{"-1000.00", "-500.00"}));
  EXPECT_EQ(Column(s->Groups(), "GROUP"), (QStringList{"EURUSD", ""}));
  EXPECT_EQ(Column(s->Groups(), "RATE").first(), QStringLiteral("10.00"));
  EXPECT_EQ(Column(s->Groups(), "DISCOUNT").first(), QStringLiteral("100.00"));
  EXPECT_EQ(s->Extras()->RecordCount(), 0);
  EXPECT_NEAR(s->Total(), -400, 1e-6);
}

// Guards the display set's other rules: no EURUSD line at ring spread 0 (and
// then no groups total); the market-risk rate on the units' value, none on
// total lines; two accounts put "DEFAULT" first and close with "<Overall>"; extra
// effects add a total line carrying row flag 1.
TEST_F(DisplayMarket, AccountsExtrasAndEmptyRate)
{
  TRMDisplaySet* s = Run([](TRMWealth& w) {
    w.AddDeposit("ZACC", "CNY", 10, 10, TRMWealth::wctRegular);
    w.AddDeposit("DEFAULT", "EUR", 100, 100, TRMWealth::wctRegular);
    w.AddDeposit("DEFAULT", "USD", -100, -100, TRMWealth::wctRegular);
  });
  EXPECT_EQ(s->Groups()->RecordCount(), 0);
  EXPECT_EQ(Column(s->Assets(), "ACCOUNT"), (QStringList{"", "", "", "ZACC", "ZACC", ""}));
  EXPECT_EQ(Column(s->Assets(), "ASSET.TEXT").last(), QStringLiteral("<Overall>"));
  // EUR: risk 1000 on a value of 10000 (USD 500 on 9000); totals carry no
  // rate, nor does an asset the calculator values at 0 (ZACC's CNY holds no
  // units of the calculation), where the rate would divide by zero.
  EXPECT_EQ(Column(s->Assets(), "EFF_MKT_RATE"), (QStringList{"10.00", "5.56", "", "", "", ""}));
  EXPECT_NEAR(s->Total(), s->TotalAssets(), 1e-9);

  calc->AddExtraEffect("UTSF", 10);
  calc->AddExtraEffect("COMT", -2.5);
  TRMDisplaySet withExtras(calc.get(), nullptr);
  EXPECT_EQ(Column(withExtras.Extras(), "CODE"), (QStringList{"COMT", "UTSF", "<Total>"}));
  TKelView* v = withExtras.Extras()->DefaultView();
  EXPECT_EQ(TKelRowFlags::Flag(v->Record(2)), 1);
  EXPECT_EQ(TKelRowFlags::Flag(v->Record(0)), 0);
  EXPECT_NEAR(withExtras.TotalExtras(), 7.5, 1e-9);
}

// Guards the exporter: the header of display labels, numbers as numbers,
// texts escaped, the separator everywhere.
TEST_F(DisplayMarket, ExporterWritesLabelsAndEscapes)
{
  TRMDisplaySet* s = Run([](TRMWealth& w) { w.AddDeposit("DEFAULT", "EUR", 100, 100, TRMWealth::wctRegular); });
  TKelTextExporter ex(s->Assets()->DefaultView());
  ex.SetSeparator(QLatin1Char('\t'));
  ex.SetPrettyNames(true);
  ex.SetColumns({QStringLiteral("ASSET"), QStringLiteral("MARKETRISK"), QStringLiteral("ASSET.TEXT")});
  EXPECT_EQ(ex.ExportToString(),
            QStringLiteral("Asset ID\tMarket risk\tAsset\r\nEUR\t-1000.00\tEUR\r\n\t-1000.00\t<Total>\r\n"));
}

// Guards the display's Russian texts: the language resource's [RMDisplaySet]
// section heads the columns and names the total lines; English keeps the
// built-in labels.
TEST_F(DisplayMarket, LabelsOfEachLanguage)
{
  Translator().Clear();
  ASSERT_EQ(Translator().LoadPackageLanguages(QStringLiteral(":/krCurrency"), QString()).size(), 4);
  const struct
  {
    const char *language, *asset, *effect, *group, *value, *total, *overall;
  } cases[] = {
      {"English", "Asset", "UL effect", "Group", "Value", "<Total>", "<Overall>"},
      {"Russian", "Актив", "Влияние на ЕЛ", "Группа", "Сумма", "<Итого>", "<Всего>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    Translator().SetLanguage(QLatin1String(c.language));
    TRMDisplaySet* s = Run([](TRMWealth& w) {
      w.AddDeposit("ZACC", "CNY", 10, 10, TRMWealth::wctRegular);
      w.AddDeposit("DEFAULT", "EUR", 100, 100, TRMWealth::wctRegular);
    });
    EXPECT_EQ(s->Assets()->FindColumn(QStringLiteral("ASSET.TEXT"))->Caption(), QString::fromUtf8(c.asset));
    EXPECT_EQ(s->Assets()->FindColumn(QStringLiteral("EFFECT"))->Caption(), QString::fromUtf8(c.effect));
    EXPECT_EQ(s->Groups()->FindColumn(QStringLiteral("GROUP.TEXT"))->Caption(), QString::fromUtf8(c.group));
    EXPECT_EQ(s->Extras()->FindColumn(QStringLiteral("VALUE"))->Caption(), QString::fromUtf8(c.value));
    const QStringList names = Column(s->Assets(), "ASSET.TEXT");
    EXPECT_TRUE(names.contains(QString::fromUtf8(c.total)));
    EXPECT_EQ(names.last(), QString::fromUtf8(c.overall));
  }
  Translator().Clear();
}

}  // namespace

namespace {

// Guards the grid layout's round trip: order, own widths and fixed columns
// come back; a column that vanished from the table is skipped and a new one
// follows the saved ones.
TEST(CalcLayout, GridColumnsRoundTrip)
{
  TKelStore store;
  TKelTable* before =
      store.CreateTable(QStringLiteral("T1"), {TKelColumnDef(QStringLiteral("A")), TKelColumnDef(QStringLiteral("B")),
                                               TKelColumnDef(QStringLiteral("C"))});
  TKelGrid g1;
  g1.SetView(before->DefaultView());
  g1.MoveColumn(2, 0);  // C A B
  g1.SetColumnWidth(1, 77);
  g1.SetColumnOptions(0, g1.ColumnOptions(0) | GridColumnOption(gcoFixed));
  QDomDocument doc;
  QDomElement node = doc.createElement(QStringLiteral("AssetsColumns"));
  doc.appendChild(node);
  TdlgDisplayUTL::SaveColumns(&g1, node);
  EXPECT_EQ(node.childNodes().count(), 3);

  TKelTable* after =
      store.CreateTable(QStringLiteral("T2"), {TKelColumnDef(QStringLiteral("A")), TKelColumnDef(QStringLiteral("C")),
                                               TKelColumnDef(QStringLiteral("D"))});
  TKelGrid g2;
  g2.SetView(after->DefaultView());
  TdlgDisplayUTL::LoadColumns(&g2, node);
  QStringList order;
  for (int p = 0; p < g2.ColumnCount(); ++p)
    order << g2.ColumnName(p);
  EXPECT_EQ(order, (QStringList{"C", "A", "D"}));
  EXPECT_EQ(g2.ColumnWidth(1), 77);
  EXPECT_TRUE(g2.HasOwnWidth(1));
  EXPECT_FALSE(g2.HasOwnWidth(0));
  EXPECT_TRUE(g2.ColumnOptions(0) & GridColumnOption(gcoFixed));
  EXPECT_FALSE(g2.ColumnOptions(1) & GridColumnOption(gcoFixed));
}

}  // namespace
