/*
 * Feeds small hand-written XML documents to TTEConfigReader and checks the TTEConfig that comes
 * back: its tables, enumerations, dictionaries, texts and diagnostics. Doc wraps a body in the
 * prolog and the TE root, and ReadDoc passes the result to a new reader under a fixed resource
 * name, so a test states just the sections it needs. Two tests call the reader directly, one to
 * vary the byte-order mark and one to read from a path. Tests check the diagnostics before the
 * model, so a parsing fault shows up ahead of the value it spoiled. No mutable state is shared, so
 * the tests may run in any order.
 */
#include "krTEConfigReader.h"
#include "teconfig_print.h"

#include <gtest/gtest.h>

#include <QHash>

namespace {

// The UTF-8 byte-order mark, kept as raw bytes because the reader is given a QByteArray and not a
// decoded string.
const QByteArray kBom("\xEF\xBB\xBF");

QByteArray Doc(const QByteArray& body, bool bom = true)
{
  return (bom ? kBom : QByteArray()) + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TE>\n" + body + "</TE>\n";
}

// An empty lookup stands for a reader without a language resource. The resource name
// TECONFIGURATION99 is what the diagnostics tests expect to see again in TTEDiagnostic::Resource.
TTEConfig ReadDoc(const QByteArray& body, TTETextLookup lookup = {})
{
  return TTEConfigReader(std::move(lookup)).Read(Doc(body), QStringLiteral("TECONFIGURATION99"));
}

}  // namespace

// Guards: a byte-order mark or a non-ASCII caption breaking the UTF-8 reading.
TEST(TEConfigReader, ReadsUtf8WithAndWithoutByteOrderMark)
{
  // The caption is eight bytes that form four two-byte UTF-8 characters. Read as a one-byte
  // encoding it would come out as eight characters and fail the comparison with QString::fromUtf8
  // below.
  const QByteArray body =
      "<CreateTables><Table Name=\"X\" Caption=\"\xD0\xA1\xD1\x87\xD0\xB5\xD1\x82\"/></CreateTables>\n";
  for (bool bom : {true, false}) {
    SCOPED_TRACE(bom ? "with BOM" : "without BOM");
    const TTEConfig c = TTEConfigReader().Read(Doc(body, bom), QStringLiteral("R"));
    EXPECT_TRUE(c.Diagnostics.isEmpty()) << DumpDiagnostics(c.Diagnostics).toStdString();
    EXPECT_EQ(c.StoreName, QStringLiteral("TE"));
    // ASSERT and not EXPECT, since the next line indexes the first table and must not run on an
    // empty list.
    ASSERT_EQ(c.CreatedTables.size(), 1);
    EXPECT_EQ(c.CreatedTables[0].Caption.Text, QString::fromUtf8("\xD0\xA1\xD1\x87\xD0\xB5\xD1\x82"));
  }
}

// Guards: commented-out entries taking effect, and "_" attributes not being switched off.
TEST(TEConfigReader, CommentsAndUnderscoreAttributesSwitchEntriesOff)
{
  const TTEConfig c = ReadDoc(R"xml(<ModifyTables>
  <!-- <Table Name="OFF"><Field Name="A" Visible="False"/></Table> -->
  <Table Name="ON">
    <!-- <Lookup Name="FIRMID.TEXT" SourceField="FIRMID" LookupTable="FIRMS" LookupField="FIRMID" ResultField="FIRMNAME"/> -->
    <Field Name="NAME" _LatName="LATNAME" NoCase="True"/>
    <Field Name="SECNAME" LatName="LATNAME"/>
  </Table>
</ModifyTables>
)xml");
  // A switched-off attribute must also be accepted silently: "_LatName" is not to be reported as
  // an unknown attribute.
  EXPECT_TRUE(c.Diagnostics.isEmpty()) << DumpDiagnostics(c.Diagnostics).toStdString();
  EXPECT_EQ(c.FindModifiedTable(QStringLiteral("OFF")), nullptr);
  const TTETable* t = c.FindModifiedTable(QStringLiteral("ON"));
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->Lookups.isEmpty());
  ASSERT_NE(t->FindField(QStringLiteral("NAME")), nullptr);
  // The underscore disables that one attribute; NoCase on the same element still applies, as the
  // next check shows.
  EXPECT_TRUE(t->FindField(QStringLiteral("NAME"))->LatName.isEmpty());
  // Comparing with an engaged optional tells an explicit "True" from an attribute that was not
  // given.
  EXPECT_EQ(t->FindField(QStringLiteral("NAME"))->NoCase, std::optional<bool>(true));
  EXPECT_EQ(t->FindField(QStringLiteral("SECNAME"))->LatName, QStringLiteral("LATNAME"));
}

// Guards: "$" keys not resolved through the language lookup, an empty text taken for a
// missing one, and the framework's own texts not used as the fallback.
TEST(TEConfigReader, DollarValuesResolveThroughLookupThenFrameworkTexts)
{
  // The second entry maps a known key to an empty text. It must count as found, unlike a key that
  // is absent from the table.
  const QHash<QString, QString> lang = {{QStringLiteral("Column.TimeLeft.Caption"), QStringLiteral("Remaining time")},
                                        {QStringLiteral("Column.RfsAmount.Descrip"), QString()},
                                        {QStringLiteral("Field.FirmID.Caption"), QStringLiteral("Member")}};
  // Returns nullopt for an unknown key and an engaged optional for a known one, even when its text
  // is empty. The reader depends on this difference to decide whether to go on to the framework's
  // texts.
  TTETextLookup lookup = [&](const QString& key) -> std::optional<QString> {
    auto it = lang.constFind(key);
    return it == lang.constEnd() ? std::nullopt : std::optional<QString>(it.value());
  };
  const TTEConfig c = ReadDoc(R"xml(<ModifyTables><Table Name="T">
  <Add Name="A" Type="Time" Caption="$Column.TimeLeft.Caption" Description="$Column.RfsAmount.Descrip"/>
  <Add Name="B" Type="Char" Caption="$Field.SecBoard.Caption" Description="$No.Such.Key"/>
  <Add Name="C" Type="Char" Caption="$Field.FirmID.Caption" Description="Plain text"/>
</Table></ModifyTables>
)xml",
                              lookup);
  // An unresolved key is no diagnostic: "$No.Such.Key" is in the document, yet this list must be
  // empty. Such keys are gathered in UnresolvedKeys instead.
  ASSERT_TRUE(c.Diagnostics.isEmpty()) << DumpDiagnostics(c.Diagnostics).toStdString();
  const TTETable* t = c.FindModifiedTable(QStringLiteral("T"));
  ASSERT_NE(t, nullptr);
  struct Case
  {
    const char* Column;
    // Pointer to member, so one loop can check both Caption and Description.
    const TTEText TTEField::*Member;
    QString Key;
    QString Text;
    // Needed beside Text because Qt compares a null QString equal to an empty one.
    // "Column.RfsAmount.Descrip" must give an empty but non-null text, "No.Such.Key" a null one.
    bool TextNull;
  } cases[] = {
      {"A", &TTEField::Caption, "Column.TimeLeft.Caption", "Remaining time", false},
      {"A", &TTEField::Description, "Column.RfsAmount.Descrip", "", false},
      {"B", &TTEField::Caption, "Field.SecBoard.Caption", "Board", false},
      {"B", &TTEField::Description, "No.Such.Key", QString(), true},
      {"C", &TTEField::Caption, "Field.FirmID.Caption", "Member", false},  // the language resource wins
      {"C", &TTEField::Description, QString(), "Plain text", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.Column) + " " + k.Key.toStdString());
    const TTEText& text = t->FindAdd(QLatin1String(k.Column))->*k.Member;
    EXPECT_EQ(text.Key, k.Key);
    // A plain text such as "Plain text" has no key at all, so its Key must be null and not merely
    // empty.
    EXPECT_EQ(text.Key.isNull(), k.Key.isNull());
    EXPECT_EQ(text.Text, k.Text);
    EXPECT_EQ(text.Text.isNull(), k.TextNull);
  }
  // "Field.SecBoard.Caption" is missing from the lookup too, but the framework's own text "Board"
  // resolves it, so it must not appear here.
  EXPECT_EQ(c.UnresolvedKeys, QStringList{QStringLiteral("No.Such.Key")});
}

// Guards: losing "optional", Requires entries, visibility forms, renderer arguments or
// a one-blank enumeration code between the resource and the model.
TEST(TEConfigReader, KeepsOptionalRequiresVisibilityAndCodes)
{
  const TTEConfig c = ReadDoc(R"xml(<CreateEnums>
  <EnumType Name="TValType" Size="12" Use="optional"><Enum Const=" " Index="0"/><Enum Const="LAST" Index="4"/></EnumType>
</CreateEnums>
<ModifyTables><Table Name="MM_STATS" Storable="None">
  <Field Name="F1" Visible="True"/>
  <Field Name="F2" Visible="False" Use="optional"/>
  <Field Name="F3" Visible="Admin"/>
  <Field Name="F4" Visible="disabled"/>
  <Field Name="F5" Visible="SecUniq" Renderer="PriceUpDown(CHANGE)"/>
  <Add Name="D" Type="Integer" Size="10" Expression="TotalBuy - BuyMGF" Requires="MM_STATS.TOTALBUY,BUYMGF" Use="optional"/>
</Table></ModifyTables>
)xml");
  ASSERT_TRUE(c.Diagnostics.isEmpty()) << DumpDiagnostics(c.Diagnostics).toStdString();
  const TTEEnumType* e = c.FindEnum(QStringLiteral("TValType"));
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->Optional);
  // A code of one blank is a real value. If the reader trimmed attributes, it would turn into an
  // empty code and this search would fail.
  ASSERT_NE(e->FindValue(QStringLiteral(" ")), nullptr);
  EXPECT_EQ(e->FindValue(QStringLiteral(" "))->Index, std::optional<int>(0));
  // The blank code must not answer to an empty one either.
  EXPECT_EQ(e->FindValue(QString()), nullptr);

  // The resource spells the name MM_STATS, so this also checks that table names are found
  // regardless of case.
  const TTETable* t = c.FindModifiedTable(QStringLiteral("mm_stats"));
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(t->IsStored());
  // True, False, Admin and disabled map to fixed kinds, the last one written in lower case on
  // purpose of the check. Another word, here "SecUniq", gives the kind Table and is kept as the
  // table's name in Visible.Table.
  const std::pair<const char*, TTEVisibility> vis[] = {{"F1", TTEVisibility::Shown},
                                                       {"F2", TTEVisibility::Hidden},
                                                       {"F3", TTEVisibility::Admin},
                                                       {"F4", TTEVisibility::Disabled},
                                                       {"F5", TTEVisibility::Table}};
  for (const auto& [name, kind] : vis) {
    SCOPED_TRACE(name);
    EXPECT_EQ(t->FindField(QLatin1String(name))->Visible.Kind, kind);
  }
  EXPECT_EQ(t->FindField(QStringLiteral("F5"))->Visible.Table, QStringLiteral("SecUniq"));
  // "PriceUpDown(CHANGE)" is split at the parentheses into the renderer's name and its argument.
  EXPECT_EQ(t->FindField(QStringLiteral("F5"))->Renderer.Name, QStringLiteral("PriceUpDown"));
  EXPECT_EQ(t->FindField(QStringLiteral("F5"))->Renderer.Argument, QStringLiteral("CHANGE"));
  EXPECT_TRUE(t->FindField(QStringLiteral("F2"))->Optional);
  EXPECT_FALSE(t->FindField(QStringLiteral("F1"))->Optional);

  const TTEField* d = t->FindAdd(QStringLiteral("D"));
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->Optional);
  EXPECT_EQ(d->Expression, QStringLiteral("TotalBuy - BuyMGF"));
  // "MM_STATS.TOTALBUY,BUYMGF" is split at the comma into two entries, then at the dot into table
  // and column. The size is asserted because both entries are indexed below.
  ASSERT_EQ(d->Requires.size(), 2);
  EXPECT_EQ(d->Requires[0].Table, QStringLiteral("MM_STATS"));
  EXPECT_EQ(d->Requires[0].Column, QStringLiteral("TOTALBUY"));
  // A requirement without a table keeps the table empty; the reader does not fill in the owning
  // table's name.
  EXPECT_TRUE(d->Requires[1].Table.isEmpty());
  EXPECT_EQ(d->Requires[1].Column, QStringLiteral("BUYMGF"));
}

// Guards: a fault in one entry hiding the rest of the resource, or a fault reported
// without the resource, element and line that point at it.
TEST(TEConfigReader, ReportsBadInputWithPositionAndLoadsTheRest)
{
  struct Case
  {
    const char* Name;
    QByteArray Body;  // line 1 of Body is line 3 of the document
    QString Element;
    QString Attribute;
    qint64 Line;
    QStringList Tables;  // modified tables that still load
  } cases[] = {
      {"unknown element",
       "<ModifyTables>\n<Table Name=\"A\">\n<Colum Name=\"X\"/>\n</Table>\n<Table Name=\"B\"/>\n</ModifyTables>\n",
       "Colum",
       "",
       5,
       {"A", "B"}},
      {"unknown attribute",
       "<ModifyTables>\n<Table Name=\"A\" Refresh=\"5\"/>\n</ModifyTables>\n",
       "Table",
       "Refresh",
       4,
       {"A"}},
      {"bad boolean",
       "<ModifyTables>\n<Table Name=\"A\" Complete=\"Yes\"/>\n</ModifyTables>\n",
       "Table",
       "Complete",
       4,
       {"A"}},
      {"bad number",
       "<ModifyTables>\n<Table Name=\"A\" RefreshTime=\"fast\"/>\n</ModifyTables>\n",
       "Table",
       "RefreshTime",
       4,
       {"A"}},
      {"unknown type",
       "<ModifyTables>\n<Table Name=\"A\">\n<Add Name=\"X\" Type=\"Strng\"/>\n</Table>\n</ModifyTables>\n",
       "Add",
       "Type",
       5,
       {"A"}},
      {"nameless table",
       "<ModifyTables>\n<Table RefreshTime=\"5\"/>\n<Table Name=\"B\"/>\n</ModifyTables>\n",
       "Table",
       "Name",
       4,
       {"B"}},
      {"unknown section",
       "<ModifyColumns/>\n<ModifyTables>\n<Table Name=\"B\"/>\n</ModifyTables>\n",
       "ModifyColumns",
       "",
       3,
       {"B"}},
      {"malformed",
       "<ModifyTables>\n<Table Name=\"A\"/>\n<Table Name=\"B\">\n<Field Name=\"X\">\n</Table>\n</ModifyTables>\n",
       "",
       "",
       7,
       {"A"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    const TTEConfig c = ReadDoc(k.Body);
    // Exactly one diagnostic: a fault must not set off further reports about the entries after it.
    ASSERT_EQ(c.Diagnostics.size(), 1) << DumpDiagnostics(c.Diagnostics).toStdString();
    const TTEDiagnostic& d = c.Diagnostics[0];
    EXPECT_EQ(d.Resource, QStringLiteral("TECONFIGURATION99"));
    EXPECT_EQ(d.Element, k.Element);
    EXPECT_EQ(d.Attribute, k.Attribute);
    EXPECT_EQ(d.Line, k.Line);
    // The printed form starts with resource and line, for example "TECONFIGURATION99(5:". What
    // follows the colon is left open.
    EXPECT_TRUE(d.ToString().startsWith(QStringLiteral("TECONFIGURATION99(%1:").arg(k.Line)))
        << d.ToString().toStdString();
    QStringList expected;
    for (const QString& s : k.Tables)
      expected << s;
    // Compares names and order, so a surplus table fails as well as a missing one.
    EXPECT_EQ(c.ModifiedTableNames(), expected);
  }
}

// Guards: a packet table that names another transaction being taken silently, and
// sections out of their order going unreported.
TEST(TEConfigReader, ReportsWrongPacketTableAndSectionOrder)
{
  const TTEConfig c = ReadDoc(R"xml(<ModifyTransactions>
  <Transaction Name="ORDER" TableName="SYS_PKT_NEGDEAL" AffectedTables="ORDERS"/>
</ModifyTransactions>
<Dictionaries><Dictionary Name="Account" Value="Account:2017"/></Dictionaries>
)xml");
  ASSERT_EQ(c.Diagnostics.size(), 2) << DumpDiagnostics(c.Diagnostics).toStdString();
  // The diagnostics come in document order, which the fixed indexes rely on. The packet table
  // expected for ORDER would be SYS_PKT_ORDER.
  EXPECT_EQ(c.Diagnostics[0].Attribute, QStringLiteral("TableName"));
  EXPECT_EQ(c.Diagnostics[0].Line, 4);
  EXPECT_EQ(c.Diagnostics[1].Element, QStringLiteral("Dictionaries"));
  // A section out of order is reported but still loaded. The number 2017 comes from the part of
  // "Account:2017" after the colon.
  ASSERT_NE(c.FindDictionary(QStringLiteral("Account")), nullptr);
  EXPECT_EQ(c.FindDictionary(QStringLiteral("Account"))->Number, std::optional<int>(2017));
}

// Guards: a file that cannot be read passing as an empty, clean configuration.
TEST(TEConfigReader, UnreadableFileIsReported)
{
  const TTEConfig c = TTEConfigReader().ReadFile(QStringLiteral("/nonexistent/TECONFIGURATION42.xml"));
  ASSERT_EQ(c.Diagnostics.size(), 1);
  // The resource is named after the file, without directory and extension.
  EXPECT_EQ(c.Diagnostics[0].Resource, QStringLiteral("TECONFIGURATION42"));
  // A null store name marks that no root element was read.
  EXPECT_TRUE(c.StoreName.isNull());
}
