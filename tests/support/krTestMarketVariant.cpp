/*
 * Reads the demo market's XML as one string, edits that text as the flags ask and writes the
 * result to the caller's folder. DemoVariant runs the edits in a fixed order and hands the string
 * to AddUsTrades for the unsettled trades, whose rows come from UsTradeRow. The edits find their
 * places by exact text, indentation and line ends included, so where the demo file is worded
 * differently they change nothing and report nothing. The price-move limits are stored whatever
 * the flags say.
 */
#include "krTestMarketVariant.h"

#include "krTestSession.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// One side of an unreported CNGD trade of USD000UTSTOM: firm buys from (or sells to) counterparty.
QString UsTradeRow(int no, char side, const QString& firm, const QString& cp, int n)
{
  // Cycles through 1000 to 7000: n = 0 gives 1000, n = 6 gives 7000 and n = 7 is back at 1000.
  // Both legs of a trade must be given the same n, or their quantities and values differ.
  const int qty = 1000 * (1 + n % 7);
  // Each arg() call fills the lowest markers still left, so the calls below must keep the order
  // number, side, firms, quantity, value. For n = 0 that makes QUANTITY 1000 and VALUE 91500.0.
  return QStringLiteral("    <row TRADENO=\"%1\" BUYSELL=\"%2\" SECBOARD=\"CNGD\" SECCODE=\"USD000UTSTOM\" TYPE=\"N\" "
                        "STATUS=\"U\" URGENCYFLAG=\"N\" NEXTDAYSETTLE=\"Y\" TRADEDATE=\"2024-03-15\" "
                        "SETTLEDATE=\"2024-03-18\" DUEDATE=\"2024-03-18\" FIRMID=\"%3\" CPFIRMID=\"%4\" "
                        "CLEARINGFIRMID=\"%3\" CURRENCYID=\"RUB\" QUANTITY=\"%5\" BALANCE=\"%5\" "
                        "PRECISEBALANCE=\"%5.0\" TRDACCID=\"%3TA1\" CPTRDACCID=\"%4TA1\" SETTLECODE=\"TOM\" "
                        "VALUE=\"%6\" AMOUNT=\"%6\" PRICE=\"91.5\" CONFIRMED=\"Y\" CLEARINGBANKACCID=\"%3BA1\" "
                        "CLEARINGTRDACCID=\"%3TA1\"/>\n")
      .arg(no)
      .arg(QLatin1Char(side))
      .arg(firm, cp)
      .arg(qty)
      .arg(QString::number(qty * 91.5, 'f', 1));
}

// Gathers the new rows first and inserts them in one go at the end of the USTRADES rows. The
// EnhancedReports step has to stay last, since it rewrites the whole block and so gives the added
// rows their BANKACCID too.
void AddUsTrades(QString& xml, const TDemoVariant& v)
{
  const QString alpha = QStringLiteral("MB0001"), beta = QStringLiteral("MB0002"), gamma = QStringLiteral("MB0003");
  QString rows;
  // Numbers start at 7001 here, 7501 for the preview and 7901 for the counterparties, so when
  // these are combined more than 500 extra trades would repeat preview numbers.
  for (int i = 0; i < v.ExtraUsTrades; ++i) {
    rows += UsTradeRow(7001 + i, 'B', alpha, beta, i);
    rows += UsTradeRow(7001 + i, 'S', beta, alpha, i);
  }
  for (int i = 0; i < v.BulkUsTrades; ++i) {
    rows += UsTradeRow(20001 + i, 'B', alpha, beta, i);
    rows += UsTradeRow(20001 + i, 'S', beta, alpha, i);
  }
  QString positions;
  for (int i = 0; i < v.PreviewTrades; ++i) {
    // Padded to two digits: i = 0 gives MB0001P01. Only Alpha's sell leg moves to this account;
    // Beta's buy leg keeps MB0002BA1.
    const QString account = QStringLiteral("MB0001P%1").arg(i + 1, 2, 10, QLatin1Char('0'));
    QString sell = UsTradeRow(7501 + i, 'S', alpha, beta, i);
    sell.replace(QStringLiteral("CLEARINGBANKACCID=\"MB0001BA1\""),
                 QStringLiteral("CLEARINGBANKACCID=\"%1\" BANKID=\"NCC\"").arg(account));
    rows += sell + UsTradeRow(7501 + i, 'B', beta, alpha, i);
    positions += QStringLiteral("    <row FIRMID=\"MB0001\" CURRCODE=\"RUB\" TAG=\"SETT\" BANKACCID=\"%1\" "
                                "DESCRIPTION=\"%1 RUB\" POSNGROUP=\"Y\" OPENBAL=\"1000\" CURRENTPOS=\"1000\" "
                                "PLANNEDPOS=\"1000\" LIMIT1=\"0\" LIMIT1SET=\"Y\" LIMIT2SET=\"N\"/>\n")
                     .arg(account);
  }
  if (!positions.isEmpty()) {
    // The closing tag is looked for from this block's opening on, because every rows block ends
    // with the same text. The new rows therefore follow the block's own.
    const qsizetype at = xml.indexOf(QStringLiteral("  <rows table=\"POSITIONS\">\n"));
    if (at >= 0)
      xml.insert(xml.indexOf(QStringLiteral("  </rows>"), at), positions);
  }
  if (v.ReportCounterparties) {
    for (int i = 0; i < 3; ++i) {
      rows += UsTradeRow(7901 + i, 'B', alpha, gamma, i);
      rows += UsTradeRow(7901 + i, 'S', gamma, alpha, i);
    }
    // Both legs sit in one string, so the replacement below marks the two of them.
    QString self = UsTradeRow(7911, 'B', alpha, alpha, 0) + UsTradeRow(7911, 'S', alpha, alpha, 0);
    if (v.CustodianSelfTrade)
      self.replace(QStringLiteral(" CONFIRMED=\"Y\""), QStringLiteral(" CONFIRMED=\"Y\" CUSTODIANCONFIRM=\"W\""));
    rows += self;
  }
  // Looked up only now, as the positions inserted above may have shifted the text.
  const qsizetype at = xml.indexOf(QStringLiteral("  <rows table=\"USTRADES\">\n"));
  if (at >= 0)
    xml.insert(xml.indexOf(QStringLiteral("  </rows>"), at), rows);
  if (v.EnhancedReports) {
    // Such a market counts a report's trades itself.
    xml.replace(QStringLiteral("<param name=\"NUMTRADES\" type=\"int\" required=\"Y\"/>"),
                QStringLiteral("<param name=\"NUMTRADES\" type=\"int\"/>"));
    // Each row's settlement account is the one it clears through.
    const QString field = QStringLiteral("      <field name=\"CLEARINGBANKACCID\" type=\"char\" length=\"12\"/>\n");
    const qsizetype table = xml.indexOf(QStringLiteral("<table name=\"USTRADES\""));
    const qsizetype f = table >= 0 ? xml.indexOf(field, table) : -1;
    if (f >= 0)
      xml.insert(f + field.size(), QStringLiteral("      <field name=\"BANKACCID\" type=\"char\" length=\"12\"/>\n"));
    const qsizetype from = xml.indexOf(QStringLiteral("  <rows table=\"USTRADES\">\n"));
    const qsizetype to = from >= 0 ? xml.indexOf(QStringLiteral("  </rows>"), from) : -1;
    // Works on a copy of the USTRADES block so that other tables' rows stay as they are.
    // CLEARINGBANKACCID="MB0001BA1" gains BANKACCID="MB0001BA1" behind it; a row with an empty
    // account gains nothing.
    if (to > from) {
      QString block = xml.mid(from, to - from);
      block.replace(QRegularExpression(QStringLiteral("CLEARINGBANKACCID=\"(\\w+)\"")),
                    QStringLiteral("CLEARINGBANKACCID=\"\\1\" BANKACCID=\"\\1\""));
      xml.replace(from, to - from, block);
    }
  }
}

}  // namespace

// Answers an empty string when the demo file cannot be read or the variant cannot be opened for
// writing. The file name is fixed, so a second call with the same folder overwrites the first
// variant.
QString DemoVariant(QTemporaryDir& dir, const TDemoVariant& v)
{
  QFile in(TTestMarket::MarketPath(QStringLiteral("demo.xml")));
  if (!in.open(QIODevice::ReadOnly))
    return QString();
  QString xml = QString::fromUtf8(in.readAll());
  if (v.NoRiskTransfer)
    xml.remove(QRegularExpression(QStringLiteral("<transaction name=\"RISK_TRANSFER\">.*?</transaction>\\s*"),
                                  QRegularExpression::DotMatchesEverythingOption));
  if (v.NoTransferValue) {
    // Rebuilds the text piece by piece, so that VALUE and TRANSFERTYPE go from the two transfer
    // transactions only and other transactions keep theirs. last marks the end of the previous
    // match; with no match the whole text is copied by the final mid().
    QRegularExpression block(QStringLiteral("<transaction name=\"(OPR_)?COMPLEX_TRANSFER\">.*?</transaction>"),
                             QRegularExpression::DotMatchesEverythingOption);
    QString out;
    qsizetype last = 0;
    for (auto it = block.globalMatch(xml); it.hasNext();) {
      const auto m = it.next();
      out += xml.mid(last, m.capturedStart() - last);
      QString t = m.captured();
      // The leading \s* takes the line break and indent along with the parameter, and [^>]* keeps
      // the match within one tag.
      t.remove(QRegularExpression(QStringLiteral("\\s*<param name=\"(VALUE|TRANSFERTYPE)\"[^>]*/>")));
      out += t;
      last = m.capturedEnd();
    }
    xml = out + xml.mid(last);
  }
  if (v.NoRfsService)
    xml.remove(QRegularExpression(QStringLiteral("<service name=\"RFS\".*?</service>\\s*"),
                                  QRegularExpression::DotMatchesEverythingOption));
  if (v.NoAlgoService)
    xml.remove(QRegularExpression(QStringLiteral("<service name=\"ALGO\".*?</service>\\s*"),
                                  QRegularExpression::DotMatchesEverythingOption));
  if (v.ClearedMember) {
    // The demo's MB0003TA2 clears through MB0001; here MB0001 also sees it.
    xml.replace(QStringLiteral("<table name=\"TRDACC\" firmColumns=\"FIRMID\">"),
                QStringLiteral("<table name=\"TRDACC\" firmColumns=\"FIRMID,CLEARINGFIRMID\">"));
  }
  if (v.NoTradingAccounts)
    xml.replace(QStringLiteral("<market name=\"demo\""), QStringLiteral("<market name=\"demo\" tradingAccounts=\"N\""));
  // The simulator answers its price-move request with one band for every settle code; the
  // dialogs' per-code cases need stored limits, so the request gives way to a table of them.
  if (const qsizetype at = xml.indexOf(QStringLiteral("    <table name=\"PRICEMOVELIMIT\" kind=\"request\">"));
      at >= 0) {
    const QString end = QStringLiteral("</table>\n");
    xml.remove(at, xml.indexOf(end, at) + end.size() - at);
  }
  // True once the request table is cut out above, and also for a market that had none; a table of
  // another form is left as it is.
  if (!xml.contains(QStringLiteral("<table name=\"PRICEMOVELIMIT\""))) {
    xml.replace(QStringLiteral("    <table name=\"ORDERCOMPLIANCEID\">"),
                QStringLiteral("    <table name=\"PRICEMOVELIMIT\">\n"
                               "      <field name=\"SECBOARD\" type=\"char\" length=\"4\" key=\"Y\"/>\n"
                               "      <field name=\"SECCODE\" type=\"char\" length=\"12\" key=\"Y\"/>\n"
                               "      <field name=\"SETTLECODE\" type=\"char\" length=\"12\" key=\"Y\"/>\n"
                               "      <field name=\"LOWLIMIT\" type=\"float\" length=\"16\"/>\n"
                               "      <field name=\"HIGHLIMIT\" type=\"float\" length=\"16\"/>\n"
                               "    </table>\n    <table name=\"ORDERCOMPLIANCEID\">"));
    xml.replace(QStringLiteral("  <rows table=\"BANK\">"),
                QStringLiteral("  <rows table=\"PRICEMOVELIMIT\">\n"
                               "    <row SECBOARD=\"CETS\" SECCODE=\"USD000UTSTOM\" SETTLECODE=\"TOM\" "
                               "LOWLIMIT=\"89.67\" HIGHLIMIT=\"93.33\"/>\n"
                               "    <row SECBOARD=\"CETS\" SECCODE=\"USD000UTSTOM\" SETTLECODE=\"TOD\" "
                               "LOWLIMIT=\"89.65\"/>\n  </rows>\n  <rows table=\"BANK\">"));
    // Limits per settle code go with a security of more than one code: USD000UTSTOM of CETS settles TOD too.
    xml.replace(QStringLiteral("      <field name=\"SECCODE\" type=\"char\" length=\"12\" key=\"Y\"/>\n"
                               "      <field name=\"SETTLECODE\" type=\"char\" length=\"12\"/>\n"
                               "      <field name=\"SETTLEDATE1\" type=\"date\"/>\n"),
                QStringLiteral("      <field name=\"SECCODE\" type=\"char\" length=\"12\" key=\"Y\"/>\n"
                               "      <field name=\"SETTLECODE\" type=\"char\" length=\"12\" key=\"Y\"/>\n"
                               "      <field name=\"SETTLEDATE1\" type=\"date\"/>\n"));
    // Each replacement ends with the BANK line it matched, so the same anchor serves again and
    // these rows land between those of PRICEMOVELIMIT and BANK.
    xml.replace(QStringLiteral("  <rows table=\"BANK\">"),
                QStringLiteral("  <rows table=\"SEC_SETTLECODE\">\n"
                               "    <row SECBOARD=\"CETS\" SECCODE=\"USD000UTSTOM\" SETTLECODE=\"TOD\" "
                               "SETTLEDATE1=\"2024-03-15\"/>\n  </rows>\n  <rows table=\"BANK\">"));
  }
  if (v.ExtraUsTrades > 0 || v.ReportCounterparties || v.EnhancedReports)
    AddUsTrades(xml, v);
  if (v.RfsFrames) {
    // Stays -1 when NoRfsService has removed the service above, and then no fields are inserted.
    const qsizetype service = xml.indexOf(QStringLiteral("<service name=\"RFS\""));
    const QString lastField = QStringLiteral("        <field name=\"EXTMAKER\" type=\"char\" length=\"1\"/>\n");
    const qsizetype f = service >= 0 ? xml.indexOf(lastField, service) : -1;
    if (f >= 0) {
      QString fields;
      for (const char* name : {"MINSTEP", "BASEPRICE", "MINPRICE", "MAXPRICE"})
        fields +=
            QStringLiteral("        <field name=\"%1\" type=\"float\" length=\"16\"/>\n").arg(QLatin1String(name));
      xml.insert(f + lastField.size(), fields);
    }
    // Changes text in the first row that starts with head, and only if it is found before that
    // row's closing "/>". Without that check a row lacking the text would let the change fall on a
    // later row.
    auto setRow = [&xml](const QString& head, const QString& from, const QString& to) {
      const qsizetype at = xml.indexOf(head);
      const qsizetype at2 = at >= 0 ? xml.indexOf(from, at) : -1;
      if (at2 >= 0 && at2 < xml.indexOf(QStringLiteral("/>"), at))
        xml.replace(at2, from.size(), to);
    };
    const QString usd = QStringLiteral("<row SECBOARD=\"RFSP\" SECCODE=\"USD000000TOD\"");
    setRow(usd, QStringLiteral("LOTSIZE=\"1\" MINQTY=\"10000\""),
           QStringLiteral("LOTSIZE=\"1000\" MINQTY=\"0\" MINSTEP=\"0.0025\" BASEPRICE=\"91.48\" MINPRICE=\"85\" "
                          "MAXPRICE=\"105\""));
    setRow(QStringLiteral("<row SECBOARD=\"RFSP\" SECCODE=\"KZTRUB_TOM\""), QStringLiteral("MINQTY=\"1000000\""),
           QStringLiteral("MINQTY=\"1000000\" MINSTEP=\"0.00005\" MINPRICE=\"0.19\" MAXPRICE=\"0.21\""));
    setRow(QStringLiteral("<row SECBOARD=\"XOMB\" SECCODE=\"USD000000TOD\""), QStringLiteral("VALTODAY=\"0\""),
           QStringLiteral("VALTODAY=\"0\" BID=\"91.4925\""));
  }
  const QString path = dir.filePath(QStringLiteral("demo-variant.xml"));
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly))
    return QString();
  // The destructor of out flushes and closes the file on return, before the caller can use the
  // path.
  out.write(xml.toUtf8());
  return path;
}
