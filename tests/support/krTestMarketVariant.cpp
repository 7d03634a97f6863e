#include "krTestMarketVariant.h"

#include "krTestSession.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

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
    QRegularExpression block(QStringLiteral("<transaction name=\"(OPR_)?COMPLEX_TRANSFER\">.*?</transaction>"),
                             QRegularExpression::DotMatchesEverythingOption);
    QString out;
    qsizetype last = 0;
    for (auto it = block.globalMatch(xml); it.hasNext();) {
      const auto m = it.next();
      out += xml.mid(last, m.capturedStart() - last);
      QString t = m.captured();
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
  }
  const QString path = dir.filePath(QStringLiteral("demo-variant.xml"));
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly))
    return QString();
  out.write(xml.toUtf8());
  return path;
}
