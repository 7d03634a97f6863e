#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "tsTestMarket.h"

using namespace tradesim;

namespace {

// A minimal valid market; each case breaks one thing in it.
QByteArray base(const QString& extraTables, const QString& rows, const QString& users)
{
  return QStringLiteral("<?xml version=\"1.0\"?>\n"                              // 1
                        "<market tradeDate=\"2024-03-15\">\n"                    // 2
                        "  <roles><role id=\"Trader\" trades=\"Y\"/></roles>\n"  // 3
                        "  <tables>\n"                                           // 4
                        "    <table name=\"FIRMS\">\n"                           // 5
                        "      <field name=\"FIRMID\" key=\"Y\"/>\n"             // 6
                        "      <field name=\"NOTE\"/>\n"                         // 7
                        "    </table>\n"                                         // 8
                        "%1"
                        "  </tables>\n"
                        "  <rows table=\"FIRMS\">\n"
                        "    <row FIRMID=\"F1\"/>\n"
                        "%2"
                        "  </rows>\n"
                        "  <users>\n"
                        "%3"
                        "  </users>\n"
                        "</market>\n")
      .arg(extraTables, rows, users)
      .toUtf8();
}

}  // namespace

// Guards against a broken market file being accepted, or reported without the line that is wrong.
TEST(MarketFile, MalformedFilesAreReportedWithTheirLine)
{
  struct Case
  {
    const char* name;
    QByteArray xml;
    int line;
    const char* reasonPart;
  };
  const QString row = QStringLiteral("    <row FIRMID=\"F2\" COLOUR=\"red\"/>\n");  // line 12
  const QString user =
      QStringLiteral("    <user id=\"U1\" role=\"Trader\" hash=\"x\"/>\n");  // line 14 (no rows before)
  const Case cases[] = {
      {"xml syntax", base({}, QStringLiteral("    <row FIRMID=\"F2\">\n"), {}), 13, "XML error at character"},
      {"unknown field", base({}, row, {}), 12, "unknown field COLOUR"},
      {"element among the rows", base({}, QStringLiteral("    <row FIRMID=\"F2\"/><bad/>\n"), {}), 12,
       "unexpected element <bad> in <rows>"},
      {"key missing after a comment", base({}, QStringLiteral("    <!-- a\n    b --><row NOTE=\"&lt;\"/>\n"), {}), 13,
       "key field FIRMID of FIRMS is missing"},
      {"user without firm", base({}, {}, user), 14, "has no firm"},
      {"user of unknown firm",
       base({}, {}, QStringLiteral("    <user id=\"U1\" firm=\"F9\" role=\"Trader\" hash=\"x\"/>\n")), 14,
       "unknown firm F9"},
      {"user of undeclared role",
       base({}, {}, QStringLiteral("    <user id=\"U1\" firm=\"F1\" role=\"Boss\" hash=\"x\"/>\n")), 14,
       "undeclared role"},
      {"duplicate key", base({}, QStringLiteral("    <row FIRMID=\"F1\"/>\n"), {}), 12, "duplicate key"},
      {"unknown type",
       base(QStringLiteral("    <table name=\"T\"><field name=\"A\" type=\"money\"/></table>\n"), {}, {}), 9,
       "unknown type"},
      // Found by fuzzing: such a file took minutes to read.
      {"nested too deep",
       "<market>" + QByteArray("<rows>").repeated(100000) + QByteArray("</rows>").repeated(100000) + "</market>", 1,
       "nested more than"},
      {"firm column not a field",
       base(QStringLiteral("    <table name=\"T\" firmColumns=\"FIRMID\"><field name=\"A\"/></table>\n"), {}, {}), 9,
       "firm column"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Market::loadFromData(c.xml, QStringLiteral("bad.xml"));
      ADD_FAILURE() << "accepted";
    } catch (const MarketError& e) {
      EXPECT_EQ(e.file, QStringLiteral("bad.xml"));
      EXPECT_EQ(e.line, c.line) << e.reason.toStdString();
      EXPECT_TRUE(e.reason.contains(QLatin1String(c.reasonPart))) << e.reason.toStdString();
    }
  }
}

// Guards against the depth check miscounting: markup inside comments, character data and quoted attribute
// values is no element, and a nest too deep is told at its own line.
TEST(MarketFile, DepthIsCountedByElementsAlone)
{
  const QString rows =
      QStringLiteral("    <!-- <rows><rows> --><![CDATA[ <a><b> ]]>\n"
                     "    <row FIRMID=\"F2\" NOTE=\"a > b &lt;c/&gt; 'q'\"/><row FIRMID='F3' NOTE=\"/\"/>\n");
  const Market m = Market::loadFromData(base({}, rows, {}), QStringLiteral("ok.xml"));
  const Table* t = m.table(QStringLiteral("FIRMS"));
  ASSERT_EQ(t->rows().size(), 3);
  EXPECT_EQ(t->value(t->find({QStringLiteral("F2")}), QStringLiteral("NOTE")).toString(),
            QStringLiteral("a > b <c/> 'q'"));
  for (int levels : {60, 70}) {
    SCOPED_TRACE(levels);
    const QByteArray deep = "<?xml version=\"1.0\"?>\n<market>\n<!-- x -->\n" + QByteArray("<a>").repeated(levels) +
                            "\n" + QByteArray("</a>").repeated(levels) + "</market>\n";
    try {
      Market::loadFromData(deep, QStringLiteral("deep.xml"));
      ADD_FAILURE() << "accepted";
    } catch (const MarketError& e) {
      // 60 levels read on to the document's own checks; 70 stop at the depth, on the line of the nest.
      EXPECT_EQ(e.reason.contains(QLatin1String("nested more than")), levels > 63) << e.reason.toStdString();
      if (levels > 63) {
        EXPECT_EQ(e.line, 4);
      }
    }
  }
}

// Guards against null, empty text and a single space collapsing into one value when rows are read.
TEST(MarketFile, NullEmptyAndSpaceStayApart)
{
  const Market m = Market::loadFromData(
      base({}, QStringLiteral("    <row FIRMID=\"F2\" NOTE=\"\"/>\n    <row FIRMID=\"F3\" NOTE=\" \"/>\n"), {}),
      QStringLiteral("ok.xml"));
  const Table* t = m.table(QStringLiteral("FIRMS"));
  const QVariant f1 = t->value(t->find({QStringLiteral("F1")}), QStringLiteral("NOTE"));
  const QVariant f2 = t->value(t->find({QStringLiteral("F2")}), QStringLiteral("NOTE"));
  const QVariant f3 = t->value(t->find({QStringLiteral("F3")}), QStringLiteral("NOTE"));
  EXPECT_TRUE(f1.isNull());
  EXPECT_FALSE(f2.isNull());
  EXPECT_EQ(f2.toString(), QString());
  EXPECT_EQ(f3.toString(), QStringLiteral(" "));
}

// Guards against a missing file being treated as an empty market, or reported as
// a fault at "line 0" instead of as a file that is not there; and against a
// file that never ends (a FIFO, a device) or one over the bound hanging the
// load or exhausting memory.
TEST(MarketFile, MissingAndEndlessFilesAreErrors)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString fifo = dir.filePath(QStringLiteral("market.fifo"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  // One byte over the bound (sparse: no disk written).
  const QString huge = dir.filePath(QStringLiteral("huge.xml"));
  {
    QFile f(huge);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(kMaxMarketFileBytes + 1));
  }
  const QByteArray tooLarge = QByteArrayLiteral("larger than ") + QByteArray::number(kMaxMarketFileBytes) + " bytes";
  struct Case
  {
    QString file;
    const char* reason;
  } cases[] = {
      {QStringLiteral("/nonexistent/market.xml"), "file not found"},
      {fifo, "not a regular file"},
      {QStringLiteral("/dev/zero"), "not a regular file"},
      {dir.path(), "not a regular file"},
      {huge, tooLarge.constData()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    try {
      Market::load(c.file);
      ADD_FAILURE() << "accepted";
    } catch (const MarketError& e) {
      EXPECT_EQ(e.reason, QLatin1String(c.reason));
      EXPECT_EQ(std::string(e.what()), (c.file + QStringLiteral(": ") + QLatin1String(c.reason)).toStdString());
    }
  }
}

// Guards against a demo market that does not load, or lacks the boards, firms and roles the terminal relies on.
TEST(MarketFile, DemoMarketLoadsComplete)
{
  const Market m = Market::load(tstest::marketPath("demo.xml"));
  auto has = [&](const char* table, const QVariantList& key) {
    const Table* t = m.table(QLatin1String(table));
    return t && t->find(key) >= 0;
  };
  for (const char* b : {"CETS", "CNGD", "OTCT", "ACBT"}) {
    EXPECT_TRUE(has("BOARDS", {QLatin1String(b)})) << b;
  }
  EXPECT_TRUE(has("FIRMS", {QStringLiteral("WPL000100000")}));
  EXPECT_TRUE(has("FIRMS", {QStringLiteral("QF0000200000")}));
  // Every enabled role of the terminal has at least one demo user.
  for (const char* role : {"TechAdmin", "Makler", "RegMakler", "CentralBank", "ClearAdmin", "RiskAdmin", "TreasurAdmin",
                           "ClearWatch", "ObserverExch", "ObserverMM", "FirmAdmin", "FirmManager", "GroupManager",
                           "Trader", "ClearManager", "UserTrdAcc", "Investor", "Analytic", "TechCenter"}) {
    bool found = false;
    for (const UserDesc& u : m.users)
      found = found || u.role == QLatin1String(role);
    EXPECT_TRUE(found) << role;
  }
  for (const char* t : {"SECURITIES", "TRDACC", "BANKACC", "POSITIONS", "RM_HOLD", "RM_POSN", "RM_INDICATIVE",
                        "RM_PRICERANGE", "ASSETS", "ORDERS", "NEGDEALS", "TRADES"})
    EXPECT_TRUE(m.table(QLatin1String(t)) && m.table(QLatin1String(t))->size() > 0) << t;
  // Every trading account points at a settlement account of the same firm.
  const Table* trd = m.table(QStringLiteral("TRDACC"));
  const Table* bank = m.table(QStringLiteral("BANKACC"));
  for (int i = 0; i < trd->size(); ++i) {
    const int b = bank->find({trd->value(i, QStringLiteral("BANKACCID"))});
    ASSERT_GE(b, 0) << trd->value(i, QStringLiteral("TRDACCID")).toString().toStdString();
    EXPECT_EQ(bank->value(b, QStringLiteral("FIRMID")), trd->value(i, QStringLiteral("FIRMID")));
  }
}

// Guards against demo credentials that do not open the demo market, or a demo book that does not trade.
TEST(MarketFile, DemoTraderLogsInAndTradesAgainstTheBook)
{
  Server server(Market::load(tstest::marketPath("demo.xml")), ServerOptions{false});
  QString error;
  const SessionId s = server.login(QStringLiteral("ALPHA_TR1"), QStringLiteral("alpha_tr1-demo"), &error);
  ASSERT_NE(s, 0) << error.toStdString();
  const Reply r = server.execute(s, QStringLiteral("ORDER"),
                                 {{"SECBOARD", "CETS"},
                                  {"SECCODE", "USD000UTSTOM"},
                                  {"BUYSELL", "B"},
                                  {"PRICE", 91.505},
                                  {"QUANTITY", 3},
                                  {"ACCOUNT", "MB0001TA1"}});
  ASSERT_TRUE(r.ok) << r.text.toStdString();
  EXPECT_EQ(r.params.value("MATCHED").toLongLong(), 3);
}
