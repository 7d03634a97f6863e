// The wire of the served trading system, as both ends read it: any bytes cut
// into frames, each frame decoded, a login's session and a frame's row changes
// decoded; every fault is a refusal with a reason, nothing crashes, nothing
// allocates past the frame limit.
//
// With $KR_FUZZ_WIRE_SEEDS set, the first run writes seeds there instead: the
// frames of a session recorded on the demo market (hello, login and its
// session, a load and its rows, a transaction, its reply and changes).

#include "tradesim/tsServer.h"
#include "wire/tsWire.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace wire = tradesim::wire;

namespace {

void WriteSeed(const QString& dir, int n, const QByteArray& bytes)
{
  QFile f(QDir(dir).filePath(QStringLiteral("frame-%1.bin").arg(n, 2, 10, QLatin1Char('0'))));
  if (f.open(QIODevice::WriteOnly))
    f.write(bytes);
}

// One session on the demo market, each frame as the server or the client sends it.
void RecordSeeds(const QString& dir, const QString& market)
{
  QDir().mkpath(dir);
  tradesim::Server server(tradesim::Market::load(market));
  QVector<tradesim::RowChange> seen;
  QString error;
  const tradesim::SessionId s = server.login(QStringLiteral("ALPHA_TR1"), QStringLiteral("alpha_tr1-demo"), &error);
  if (!s)
    return;
  server.setChangeSink(s, [&seen](const tradesim::RowChange& c) { seen.append(c); });
  quint64 seq = 0;
  int n = 0;
  QByteArray all;  // the whole session as one stream
  auto put = [&](const QString& kind, const QVariantMap& fields) {
    const QByteArray frame = wire::EncodeFrame({kind, ++seq, fields});
    WriteSeed(dir, n++, frame);
    all += frame;
  };
  const QVariantList version{wire::kVersionMajor, wire::kVersionMinor};
  put(wire::kind::Hello, {{QStringLiteral("protocol"), wire::kProtocol}, {QStringLiteral("version"), version}});
  put(wire::kind::Login, {{QStringLiteral("user"), QStringLiteral("ALPHA_TR1")}, {QStringLiteral("password"), {}}});
  wire::SessionInfo info;
  info.session = s;
  info.user = *server.sessionUser(s);
  info.user.passwordHash.clear();
  info.tradeDate = server.tradeDate();
  info.tables = server.tables();
  info.transactions = server.transactions();
  put(wire::kind::Login, {{QStringLiteral("ok"), true}, {QStringLiteral("session"), wire::EncodeSession(info)}});
  for (const char* table : {"SECURITIES", "ORDERS", "POSITIONS"}) {
    put(wire::kind::Load, {{QStringLiteral("id"), seq},
                           {QStringLiteral("table"), QLatin1String(table)},
                           {QStringLiteral("params"), QVariantMap{}}});
    const tradesim::LoadResult r = server.loadTable(s, QLatin1String(table), {});
    QVariantList rows;
    for (const tradesim::Row& row : r.rows)
      rows.append(QVariant(row));
    put(wire::kind::Loaded, {{QStringLiteral("id"), seq},
                             {QStringLiteral("rows"), rows},
                             {QStringLiteral("ok"), r.ok},
                             {QStringLiteral("code"), r.code},
                             {QStringLiteral("text"), r.text}});
  }
  const QVariantMap order{{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", "B"}, {"PRICE", 91.505},
                          {"QUANTITY", 3},      {"ACCOUNT", "MB0001TA1"}};
  put(wire::kind::Exec, {{QStringLiteral("id"), seq},
                         {QStringLiteral("name"), QStringLiteral("ORDER")},
                         {QStringLiteral("params"), order}});
  const tradesim::Reply r = server.execute(s, QStringLiteral("ORDER"), order);
  QVariantList changes;
  for (const tradesim::RowChange& c : std::as_const(seen))
    changes.append(wire::EncodeChange(c));
  put(wire::kind::Reply, {{QStringLiteral("id"), seq},
                          {QStringLiteral("ok"), r.ok},
                          {QStringLiteral("code"), r.code},
                          {QStringLiteral("text"), r.text},
                          {QStringLiteral("params"), r.params},
                          {QStringLiteral("changes"), changes}});
  put(wire::kind::Changes, {{QStringLiteral("changes"), changes}});
  put(wire::kind::Ping, {});
  put(wire::kind::Bye, {{QStringLiteral("text"), QStringLiteral("The trading system is shutting down")}});
  WriteSeed(dir, n, all);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  const char* dir = std::getenv("KR_FUZZ_WIRE_SEEDS");
  const char* market = std::getenv("KR_FUZZ_WIRE_MARKET");
  if (dir && market) {
    try {
      RecordSeeds(QString::fromLocal8Bit(dir), QString::fromLocal8Bit(market));
    } catch (const tradesim::MarketError& e) {
      std::fprintf(stderr, "no seeds: %s\n", e.reason.toUtf8().constData());
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  QBuffer stream(&bytes);
  stream.open(QIODevice::ReadOnly);
  for (;;) {
    QByteArray item;
    QString error;
    if (wire::FrameReader::take(stream, &item, &error) != wire::FrameReader::Result::Frame)
      break;
    wire::Frame f;
    if (!wire::DecodeFrame(item, &f, &error))
      continue;
    wire::SessionInfo info;
    wire::DecodeSession(f.fields.value(QStringLiteral("session")), &info, &error);
    for (const QVariant& v : f.fields.value(QStringLiteral("changes")).toList()) {
      tradesim::RowChange c;
      wire::DecodeChange(v, &c, &error);
    }
  }
  return 0;
}
