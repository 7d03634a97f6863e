// Records a trading day on a market and replays a recorded one, writing every reply, every row change streamed to
// the traders' sessions and, at the end, every table's rows as text: two builds of the simulator that replay the same
// day must write the same text (tradesim/tools/replay-compare.sh).
//
//   tradesim-replay record MARKET.xml DAY.tsv [STEPS [SEED]]
//   tradesim-replay replay MARKET.xml DAY.tsv > OUT.txt
//
// A day is one step a line: "clock" and the milliseconds the clock moves, or a user, a transaction and its parameters
// as JSON, tab apart. Only the server's public interface is used, so the program builds against any version of it.
#include "tradesim/tsServer.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTextStream>

#include <cstdio>
#include <map>

using namespace tradesim;

namespace {

// A login that takes part in the day, with the account it trades on and the firm others name as
// their counterparty. The recorder picks by index, so reordering the table below changes the day a
// seed gives.
struct Trader
{
  const char* user;
  const char* account;
  const char* firm;
};
const Trader kTraders[] = {{"ALPHA_TR1", "MB0001TA1", "MB0001"},
                           {"BETA_TR", "MB0002TA1", "MB0002"},
                           {"CB_TRADER", "QF0000TA1", "QF0000200000"},
                           {"ALPHA_TR2", "MB0001TA2", "MB0001"}};

// Null is spelled out to differ from an empty text, and 17 significant digits tell two unequal
// doubles apart, so a difference in the last bit still shows in a comparison.
QString text(const QVariant& v)
{
  if (v.isNull())
    return QStringLiteral("null");
  if (v.typeId() == QMetaType::Double)
    return QString::number(v.toDouble(), 'g', 17);
  if (v.typeId() == QMetaType::QVariantList) {
    QStringList parts;
    for (const QVariant& x : v.toList())
      parts << text(x);
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
  }
  return v.toString();
}

QString rowText(const Row& r)
{
  QStringList parts;
  for (const QVariant& v : r)
    parts << text(v);
  return parts.join(QLatin1Char('|'));
}

// A QVariantMap iterates in key order, so the text does not depend on the order in which the
// server filled the reply.
QString mapText(const QVariantMap& m)
{
  QStringList parts;
  for (auto it = m.begin(); it != m.end(); ++it)
    parts << it.key() + QLatin1Char('=') + text(it.value());
  return parts.join(QLatin1Char(' '));
}

// The error goes to stderr because stdout carries the replay's text. A failed login returns a
// session id that tests as false.
SessionId loginAs(Server& server, const QString& user)
{
  QString error;
  const SessionId s = server.login(user, user.toLower() + QStringLiteral("-demo"), &error);
  if (!s)
    std::fprintf(stderr, "tradesim-replay: %s: %s\n", qPrintable(user), qPrintable(error));
  return s;
}

// The steps run on a live server as they are drawn, because withdrawals need order numbers that
// the market really gave out. The replay therefore meets the same orders only if the server
// numbers them alike.
int record(const Market& market, const QString& dayFile, int steps, quint32 seed)
{
  Server server(market, ServerOptions{false});
  std::map<QString, SessionId> sessions;
  for (const Trader& t : kTraders)
    if (!(sessions[QLatin1String(t.user)] = loginAs(server, QLatin1String(t.user))))
      return 1;
  QFile out(dayFile);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return 1;
  QTextStream day(&out);
  QRandomGenerator rnd(seed);
  std::map<QString, QVector<qlonglong>> ordersOf;
  const char* const codes[] = {"USD000UTSTOM", "EUR_RUB__TOM", "CNYRUB_TOM"};
  const double mids[] = {91.5, 99.8, 12.7};
  const double steps_[] = {0.0025, 0.0025, 0.0005};
  for (int step = 0; step < steps; ++step) {
    const Trader& t = kTraders[rnd.bounded(int(std::size(kTraders)))];
    const QString user = QLatin1String(t.user);
    const int what = int(rnd.bounded(100));
    QString name;
    QVariantMap params;
    // Of 100 draws, 0-9 move the clock, 10-24 withdraw an order, 25-34 send a negotiated deal and
    // 35-99 send an order. A user without orders sends a negotiated deal in place of the
    // withdrawal.
    if (what < 10) {
      const int ms = 1000 + int(rnd.bounded(60000));
      server.advanceClockMs(ms);
      day << "clock\t" << ms << '\n';
      continue;
    }
    if (what < 25 && !ordersOf[user].isEmpty()) {
      name = QStringLiteral("WD_ORDER_BY_NUMBER");
      // The number stays in the list afterwards, so a later step may try to withdraw the same
      // order again.
      params = {{"ORDERNO", ordersOf[user][int(rnd.bounded(ordersOf[user].size()))]}};
    } else if (what < 35) {
      const Trader& cp = kTraders[rnd.bounded(int(std::size(kTraders)))];
      name = QStringLiteral("NEGDEAL");
      params = {{"SECBOARD", "CNGD"},
                {"SECCODE", "USD000UTSTOM"},
                {"BUYSELL", rnd.bounded(2) ? "B" : "S"},
                {"PRICE", 91.6},
                {"QUANTITY", 1000 * (1 + int(rnd.bounded(500)))},
                {"ACCOUNT", t.account},
                {"CPFIRMID", cp.firm}};
    } else {
      const int k = int(rnd.bounded(3));
      // Now and then far beyond any limit, so refusals come too.
      const qlonglong qty = what < 40 ? 10000000 : 1 + int(rnd.bounded(2000));
      name = QStringLiteral("ORDER");
      // The price lies within 20 steps of the middle: for the first code 91.5 plus or minus 20 *
      // 0.0025, so 91.45 to 91.55.
      params = {{"SECBOARD", "CETS"},
                {"SECCODE", codes[k]},
                {"BUYSELL", rnd.bounded(2) ? "B" : "S"},
                {"PRICE", mids[k] + (int(rnd.bounded(41)) - 20) * steps_[k]},
                {"QUANTITY", qty},
                {"ACCOUNT", t.account}};
    }
    const Reply r = server.execute(sessions[user], name, params);
    if (r.ok && name == QLatin1String("ORDER"))
      ordersOf[user] << r.params.value(QStringLiteral("ORDERNO")).toLongLong();
    // A refused step is recorded too. Compact JSON has no raw tabs or line breaks, so the step
    // stays one line of three fields.
    day << user << '\t' << name << '\t'
        << QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(params)).toJson(QJsonDocument::Compact)) << '\n';
  }
  return 0;
}

int replay(const Market& market, const QString& dayFile)
{
  QFile in(dayFile);
  if (!in.open(QIODevice::ReadOnly))
    return 1;
  QTextStream out(stdout);
  // The server is declared after the stream and so destroyed before it, which keeps the reference
  // held by the change sinks valid.
  Server server(market, ServerOptions{false});
  std::map<QString, SessionId> sessions;
  for (const Trader& t : kTraders) {
    const QString user = QLatin1String(t.user);
    const SessionId s = loginAs(server, user);
    if (!s)
      return 1;
    sessions[user] = s;
    server.setChangeSink(s, [&out, user](const RowChange& c) {
      out << "  " << user << ' ' << c.table << ' ' << int(c.kind) << ' ' << rowText(c.values) << " <- "
          << rowText(c.oldValues) << '\n';
    });
  }
  int n = 0;
  while (!in.atEnd()) {
    // Two fields starting with "clock" move the time and three are a transaction. Anything else, a
    // blank line included, ends the replay with an error.
    const QStringList f = QString::fromUtf8(in.readLine()).trimmed().split(QLatin1Char('\t'));
    out << '#' << ++n << ' ' << f.join(QLatin1Char(' ')) << '\n';
    if (f.size() == 2 && f[0] == QLatin1String("clock")) {
      server.advanceClockMs(f[1].toLongLong());
      continue;
    }
    if (f.size() != 3)
      return 1;
    const QVariantMap params = QJsonDocument::fromJson(f[2].toUtf8()).object().toVariantMap();
    const Reply r = server.execute(sessions[f[0]], f[1], params);
    out << "  = " << r.ok << ' ' << r.code << ' ' << r.text << ' ' << mapText(r.params) << '\n';
  }
  // The closing state is written as well, which shows differences that no reply or streamed change
  // revealed.
  for (const TableDesc& d : server.tables())
    if (const Table* t = server.table(d.name)) {
      out << "table " << d.name << ' ' << t->size() << '\n';
      for (const Row& r : t->rows())
        out << "  " << rowText(r) << '\n';
    }
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc < 4 || (qstrcmp(argv[1], "record") != 0 && qstrcmp(argv[1], "replay") != 0)) {
    std::fprintf(stderr, "usage: tradesim-replay record MARKET DAY [STEPS [SEED]]\n"
                         "       tradesim-replay replay MARKET DAY\n");
    return 2;
  }
  try {
    const Market market = Market::load(QString::fromLocal8Bit(argv[2]));
    // Without the optional arguments a day has 2000 steps and the seed is 1.
    if (qstrcmp(argv[1], "record") == 0)
      return record(market, QString::fromLocal8Bit(argv[3]), argc > 4 ? atoi(argv[4]) : 2000,
                    argc > 5 ? quint32(atoi(argv[5])) : 1);
    return replay(market, QString::fromLocal8Bit(argv[3]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tradesim-replay: %s\n", e.what());
    return 1;
  }
}
