// The Zeb line importers' rearrangement and the split of a combined broker
// reference, as the packet frames load files.

#include "cuImporters.h"
#include "krClientCodeOrderPacketFrame.h"
#include "krDialogService.h"
#include "krErrors.h"
#include "qwData.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {
const QChar kSep = QLatin1Char(';');
}

// Guards the order line's column order: the flags split, field 8 dropped,
// the comment joined to the reference, and the lines that end early.
TEST(ZebLines, OrderLineInColumnOrder)
{
  const struct
  {
    const char* Line;
    const char* Expected;
  } cases[] = {
      {"SEC1;XOMB;ACC1;B;LNSP;70.5;10;0;x;CLI1;note", "SEC1;XOMB;ACC1;B;L;N;S;P;70.5;10;0;CLI1/note"},
      // An empty field 10 keeps its separator: an empty column after BROKERREF.
      {"SEC1;XOMB;ACC1;B;LNSP;70.5;10;0;x;CLI1;", "SEC1;XOMB;ACC1;B;L;N;S;P;70.5;10;0;CLI1;"},
      {"SEC1;XOMB;ACC1;B;LNSP;70.5;10;0;x;CLI1", "SEC1;XOMB;ACC1;B;L;N;S;P;70.5;10;0;CLI1"},
      // Three flags leave PRICEYIELDENTERTYPE empty, in its place.
      {"SEC1;XOMB;ACC1;S;LNS;70.5;10;0;x;CLI1;a;b", "SEC1;XOMB;ACC1;S;L;N;S;;70.5;10;0;CLI1/a;b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    EXPECT_EQ(ZebOrderLine(QLatin1String(c.Line), kSep), QLatin1String(c.Expected));
  }
}

// Guards the mended shift: a field 4 under three characters would move every
// later column by one; such a line, and one over the limit, is refused.
TEST(ZebLines, RefusesShortFlagsAndLongLines)
{
  EXPECT_THROW(ZebOrderLine(QStringLiteral("SEC1;XOMB;ACC1;B;LN;70.5;10;0;x;CLI1"), kSep), EKrError);
  const QString head = QStringLiteral("SEC1;XOMB;ACC1;B;LNSP;70.5;10;0;x;");
  const QString at = head + QString(kZebMaxLine - head.size(), QLatin1Char('C'));
  ASSERT_EQ(at.size(), 2042);
  EXPECT_NO_THROW(ZebOrderLine(at, kSep));
  EXPECT_THROW(ZebOrderLine(at + QLatin1Char('C'), kSep), EKrError);
  EXPECT_NO_THROW(ZebNegdealLine(QString(2042, QLatin1Char('x')), kSep));
  EXPECT_THROW(ZebNegdealLine(QString(2043, QLatin1Char('x')), kSep), EKrError);
}

// Guards the deal line: fields 3, 6, 9 and 11 dropped, later ones passed on.
TEST(ZebLines, DealLineKeepsItsNineFields)
{
  EXPECT_EQ(ZebNegdealLine(QStringLiteral("f0;f1;f2;f3;f4;f5;f6;f7;f8;f9;f10;f11;f12"), kSep),
            QStringLiteral("f0;f1;f2;f4;f5;f7;f8;f10;f12"));
  EXPECT_EQ(ZebNegdealLine(QStringLiteral("f0;f1;f2;f3;f4;f5;f6;f7;f8;f9;f10;f11;f12;f13"), kSep),
            QStringLiteral("f0;f1;f2;f4;f5;f7;f8;f10;f12;f13"));
}

// Guards the split of a combined reference at the field widths.
TEST(ZebLines, SplitsCombinedReference)
{
  const struct
  {
    const char* Combined;
    const char* Code;
    const char* Ref;
  } cases[] = {
      {"CLIENT01/comment text here", "CLIENT01", "comment tex"},
      {"ABCDEFGHIJKLMN/xyz", "ABCDEFGHIJKL", "xyz"},
      {"ABC", "ABC", ""},
      {"ABCDEFGHIJKL/1234567890", "ABCDEFGHIJKL", "1234567"},
      {"A/12345678901234567890", "A", "12345678901234"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Combined);
    QString code, ref;
    SplitBrokerRef(QLatin1String(c.Combined), code, ref);
    EXPECT_EQ(code, QLatin1String(c.Code));
    EXPECT_EQ(ref, QLatin1String(c.Ref));
  }
}

namespace {

// A deals packet table as the loader fills it: the security and board read through their lookups.
struct TDealsPacket
{
  TKelStore store{QStringLiteral("ZEBTEST")};
  TKelTable* table = nullptr;
  TDealsPacket()
  {
    store.CreateTable(QStringLiteral("SECS"), {TKelColumnDef(QStringLiteral("SECCODE"))}, {QStringLiteral("SECCODE")})
        ->ApplyRow({QStringLiteral("USD000UTSTOM")});
    store.CreateTable(QStringLiteral("BRDS"), {TKelColumnDef(QStringLiteral("BOARDID"))}, {QStringLiteral("BOARDID")})
        ->ApplyRow({QStringLiteral("CETS")});
    QList<TKelColumnDef> cols;
    for (const char* name : {"SECCODE", "SECBOARD", "SECCODE.TEXT", "SECBOARD.TEXT", "ACCOUNT", "CPFIRMID", "BUYSELL",
                             "BROKERREF", "MATCHREF"})
      cols << TKelColumnDef(QLatin1String(name));
    cols << TKelColumnDef(QStringLiteral("PRICE"), dtFloat) << TKelColumnDef(QStringLiteral("QUANTITY"), dtInteger);
    table = store.CreateTable(QStringLiteral("SYS_PKT_NEGDEAL"), cols);
    table->FindColumn(QStringLiteral("SECCODE.TEXT"))
        ->SetLookup(QStringLiteral("SECS"), QStringLiteral("SECCODE"), QStringLiteral("SECCODE"),
                    QStringLiteral("SECCODE"));
    table->FindColumn(QStringLiteral("SECBOARD.TEXT"))
        ->SetLookup(QStringLiteral("BRDS"), QStringLiteral("BOARDID"), QStringLiteral("BOARDID"),
                    QStringLiteral("SECBOARD"));
  }
};

}  // namespace

// Guards where the importers take their separators from: the column list in the locale's list separator (';'
// where the comma is the decimal point), the lines at the importer's own setting (';' unless set), so a deal
// line separated as set loads whole and one separated otherwise is refused.
TEST(ZebLines, SeparatorsFromTheSettingAndTheLocale)
{
  TScriptedDialogService prompts;
  SetDialogService(&prompts);
  const QLocale saved;
  const QLocale c(QLocale::C), ru(QLocale::Russian, QLocale::Russia), de(QLocale::German, QLocale::Germany);
  const struct
  {
    const char* Name;
    const QLocale* Locale;
    QChar Setting;  // null: the importer's default
    const char* Line;
    QChar HeaderSeparator;
    bool Loads;
  } cases[] = {
      {"default, English", &c, QChar(), "USD000UTSTOM;CETS;MB0001TA1;x;MB0002;B;x;91.5;10;x;REF1;x;M1", u',', true},
      {"default, Russian", &ru, QChar(), "USD000UTSTOM;CETS;MB0001TA1;x;MB0002;B;x;91.5;10;x;REF1;x;M1", u';', true},
      {"default, German", &de, QChar(), "USD000UTSTOM;CETS;MB0001TA1;x;MB0002;B;x;91.5;10;x;REF1;x;M1", u';', true},
      {"tabs set", &c, u'\t', "USD000UTSTOM\tCETS\tMB0001TA1\tx\tMB0002\tB\tx\t91.5\t10\tx\tREF1\tx\tM1", u',', true},
      {"commas set, Russian", &ru, u',', "USD000UTSTOM,CETS,MB0001TA1,x,MB0002,B,x,91.5,10,x,REF1,x,M1", u';', true},
      {"tabs in a default file", &c, QChar(), "USD000UTSTOM\tCETS\tMB0001TA1\tx\tMB0002\tB\tx\t91.5\t10", u',', false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    QLocale::setDefault(*k.Locale);
    TDealsPacket packet;
    TKelZebNegdealsImporter deals(packet.table);
    TKelZebOrdersImporter orders(packet.table);
    if (!k.Setting.isNull())
      deals.SetSeparator(k.Setting);
    const QString sep(k.HeaderSeparator);
    EXPECT_EQ(deals.GetHeader(), QStringList({"SECCODE.TEXT", "SECBOARD.TEXT", "ACCOUNT", "CPFIRMID", "BUYSELL",
                                              "PRICE", "QUANTITY", "BROKERREF", "MATCHREF"})
                                     .join(sep));
    EXPECT_TRUE(orders.GetHeader().startsWith(QStringLiteral("SECCODE.TEXT") + sep + QStringLiteral("SECBOARD.TEXT")));
    EXPECT_EQ(orders.GetHeader().count(sep), 11);
    const bool ok =
        deals.LoadFromText(nullptr, QLatin1String(k.Line) + QLatin1Char('\n'), QStringLiteral("Deals"), nullptr);
    EXPECT_EQ(ok, k.Loads) << deals.ErrorText().toStdString();
    if (!ok || !k.Loads)
      continue;
    ASSERT_EQ(packet.table->RecordCount(), 1);
    const TKelRecord r = packet.table->DefaultView()->Record(0);
    EXPECT_EQ(r.AsString(QStringLiteral("SECCODE")), QStringLiteral("USD000UTSTOM"));
    EXPECT_EQ(r.AsString(QStringLiteral("SECBOARD")), QStringLiteral("CETS"));
    EXPECT_EQ(r.AsString(QStringLiteral("CPFIRMID")), QStringLiteral("MB0002"));
    EXPECT_EQ(r.AsString(QStringLiteral("BUYSELL")), QStringLiteral("B"));
    EXPECT_DOUBLE_EQ(r.Value(QStringLiteral("PRICE")).toDouble(), 91.5);
    EXPECT_EQ(r.Value(QStringLiteral("QUANTITY")).toLongLong(), 10);
    EXPECT_EQ(r.AsString(QStringLiteral("BROKERREF")), QStringLiteral("REF1"));
    EXPECT_EQ(r.AsString(QStringLiteral("MATCHREF")), QStringLiteral("M1"));
  }
  QLocale::setDefault(saved);
  SetDialogService(nullptr);
}
