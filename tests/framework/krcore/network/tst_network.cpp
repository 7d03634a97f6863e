// The network transport and the served trading system: connection faults,
// bad input on the wire, the heartbeat and the slow reader. Loopback only.

#include "krConsts.h"
#include "krSettingsConnections.h"
#include "krTestSession.h"
#include "krTransportNetwork.h"
#include "tradesim/server/tsNetServer.h"
#include "tradesim/server/tsTls.h"
#include "tradesim/tsConsts.h"
#include "tradesim/tsServer.h"
#include "wire/tsWire.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace wire = tradesim::wire;

namespace {

// Runs the event loop until done() or the cap (real time).
bool SpinUntil(const std::function<bool()>& done, int capMs = 5000)
{
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > capMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// The order number an executed job's reply carries (0 without one).
qlonglong OrderNoOf(const TVexalJobPtr& job)
{
  const auto* e = dynamic_cast<const TVexalExecuteJob*>(job.get());
  return e ? e->Reply().GetParam(QStringLiteral("ON")).toLongLong() : 0;
}

bool Logged(const TTestMarket& m, const QString& text)
{
  for (const QString& line : m.NetLog())
    if (line.contains(text))
      return true;
  return false;
}

// A client that speaks the wire by hand, to send what a terminal never would.
class TRawClient
{
public:
  explicit TRawClient(TTestMarket& market, qint64 readBuffer = 0)
  {
    fSocket.setPeerVerifyMode(QSslSocket::VerifyNone);  // the test's own server
    if (readBuffer > 0)
      fSocket.setReadBufferSize(readBuffer);
    fSocket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), market.Net()->port());
    SpinUntil([this] { return fSocket.isEncrypted(); }, 30000);
  }
  bool Encrypted() const { return fSocket.isEncrypted(); }
  void SendBytes(const QByteArray& b)
  {
    fSocket.write(b);
    fSocket.flush();
  }
  void Send(const QString& kind, const QVariantMap& fields, quint64 seq = 0)
  {
    SendBytes(wire::EncodeFrame({kind, seq ? seq : ++fSeq, fields}));
  }
  void Hello() { Send(wire::kind::Hello, {{"protocol", wire::kProtocol}, {"version", QVariantList{1, 0}}}); }
  void Login(const QString& user)
  {
    Send(wire::kind::Login, {{"user", user}, {"password", TTestMarket::PasswordOf(user)}});
  }
  bool Closed(int capMs = 5000)
  {
    return SpinUntil([this] { return fSocket.state() == QAbstractSocket::UnconnectedState; }, capMs);
  }
  QSslSocket fSocket;

private:
  quint64 fSeq = 0;
};

QByteArray Header(quint32 n)
{
  QByteArray h(4, '\0');
  qToBigEndian(n, h.data());
  return h;
}

class NetworkTest : public ::testing::Test
{
protected:
  NetworkTest() { market.Serve(); }
  TTestMarket market;
};

}  // namespace

// Guards against a bad frame taking down more than its own connection: each
// is refused with its reason logged, while another session trades on.
TEST_F(NetworkTest, BadInputClosesOnlyItsConnection)
{
  TTestSession trader(market);
  ASSERT_TRUE(trader.Connect(QStringLiteral("T1A"))) << trader.Client().LastError().toStdString();
  const struct
  {
    const char* name;
    std::function<void(TRawClient&)> send;
    const char* reason;
  } cases[] = {
      {"length over the limit", [](TRawClient& c) { c.SendBytes(Header(wire::kMaxFrame + 1)); }, "passes the limit"},
      {"truncated CBOR", [](TRawClient& c) { c.SendBytes(Header(3) + QByteArray::fromHex("a2616b")); }, "not CBOR"},
      {"not CBOR", [](TRawClient& c) { c.SendBytes(Header(3) + QByteArray("\xff\xff\xff", 3)); }, "not CBOR"},
      {"unknown kind", [](TRawClient& c) { c.Send(QStringLiteral("shutdown"), {}); }, "unknown frame kind"},
      {"data before the handshake", [](TRawClient& c) { c.Send(wire::kind::Load, {}); }, "before the handshake"},
      {"data before login",
       [](TRawClient& c) {
         c.Hello();
         c.Send(wire::kind::Exec, {{"id", 1}, {"name", "ORDER"}, {"params", QVariantMap{}}});
       },
       "data before login"},
      {"wrong shape",
       [](TRawClient& c) {
         c.Hello();
         c.Login(QStringLiteral("T1B"));
         c.Send(wire::kind::Load, {{"id", 1}, {"table", 5}});
       },
       "wrong shape of a load"},
      {"a second login",
       [](TRawClient& c) {
         c.Hello();
         c.Login(QStringLiteral("T1B"));
         c.Login(QStringLiteral("T1B"));
       },
       "a second login"},
      {"out of sequence", [](TRawClient& c) { c.Send(wire::kind::Ping, {}, 7); }, "out of sequence"},
      {"another major version",
       [](TRawClient& c) {
         c.Send(wire::kind::Hello, {{"protocol", wire::kProtocol}, {"version", QVariantList{2, 0}}});
       },
       "protocol version 2.0 is not served; this server speaks 1.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRawClient raw(market);
    ASSERT_TRUE(raw.Encrypted());
    c.send(raw);
    EXPECT_TRUE(raw.Closed());
    EXPECT_TRUE(Logged(market, QString::fromLatin1(c.reason))) << market.NetLog().join('\n').toStdString();
    TVexalJobPtr job = trader.ExecuteAndSettle(QStringLiteral("ORDER"), TestBuyOrder(QStringLiteral("MB0001TA1")));
    ASSERT_TRUE(job && job->Done());
    EXPECT_TRUE(job->Success()) << job->ResultText().toStdString();
  }
  EXPECT_EQ(trader.Manager().GetState(), csConnected);
}

namespace {

// A server that is not this trading system as the terminal expects it: without TLS it answers the first bytes
// with a handshake in clear, as a plain server would; with TLS (the market's own identity, so the pin holds) it
// answers the terminal's handshake with another major version. It records the kinds of the frames it read.
class TOtherServer
{
public:
  TOtherServer(const tradesim::TlsIdentity* tls)
  {
    if (tls) {
      auto* server = new QSslServer;
      QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
      conf.setLocalCertificate(tls->certificate);
      conf.setPrivateKey(tls->key);
      conf.setPeerVerifyMode(QSslSocket::VerifyNone);
      server->setSslConfiguration(conf);
      fServer.reset(server);
    } else {
      fServer = std::make_unique<QTcpServer>();
    }
    fServer->listen(QHostAddress::LocalHost, 0);
    QObject::connect(fServer.get(), &QTcpServer::pendingConnectionAvailable, [this] {
      QTcpSocket* s = fServer->nextPendingConnection();
      QObject::connect(s, &QIODevice::readyRead, s, [this, s] {
        QByteArray item;
        QString error;
        while (wire::FrameReader::take(*s, &item, &error) == wire::FrameReader::Result::Frame) {
          wire::Frame f;
          if (wire::DecodeFrame(item, &f, &error))
            Read << f.kind;
        }
        if (!error.isEmpty() || !fAnswered) {
          fAnswered = true;
          s->write(wire::EncodeFrame(
              {wire::kind::Hello, 1, {{"protocol", wire::kProtocol}, {"version", QVariantList{2, 0}}}}));
        }
      });
    });
  }
  QString Hosts() const { return QStringLiteral("127.0.0.1:%1").arg(fServer->serverPort()); }
  QStringList Read;

private:
  std::unique_ptr<QTcpServer> fServer;
  bool fAnswered = false;
};

}  // namespace

// Guards against a login that cannot reach its trading system failing
// without naming host and cause (and so hanging, or leaving the user a
// socket's words), and against the password leaving before the server's
// certificate is known to be the pinned one and its protocol ours.
TEST_F(NetworkTest, FailingToConnectNamesHostAndCause)
{
  TOtherServer plain(nullptr);
  TOtherServer newer(&market.Net()->identity());
  QTcpServer silent;  // accepts and never answers
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  QTcpServer closed;  // a port nobody listens on once this closes
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const QString refused = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
  closed.close();
  TTransportNetwork::SetHeartbeat(200, 600);
  const struct
  {
    const char* name;
    QString hosts, certificate, cause;
  } cases[] = {
      {"refused", refused, market.Fingerprint(), refused + QStringLiteral(": Connection refused")},
      {"silent", QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()), market.Fingerprint(),
       QStringLiteral("no answer within 0.6 s")},
      {"wrong certificate", market.Hosts(), QString(64, QLatin1Char('A')),
       market.Hosts() + QStringLiteral(": the server's certificate")},
      {"no certificate pinned", market.Hosts(), QString(), market.Hosts() + QStringLiteral(": ")},
      {"not host:port", QStringLiteral("127.0.0.1"), market.Fingerprint(), QStringLiteral("not a host:port")},
      {"a server without TLS", plain.Hosts(), market.Fingerprint(),
       plain.Hosts() + QStringLiteral(": the server does not answer with TLS")},
      {"another major version", newer.Hosts(), market.Fingerprint(),
       newer.Hosts() + QStringLiteral(": the server speaks protocol version 2.0, this terminal 1.0")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTestSession s(market, kConnKindNetwork);
    s.Manager().SetConnectParam(kConnHosts, c.hosts);
    s.Manager().SetConnectParam(kConnCertificate, c.certificate);
    EXPECT_FALSE(s.Connect(QStringLiteral("T1A")));
    const QString error = s.Client().LastError();
    EXPECT_TRUE(error.contains(QStringLiteral("Cannot connect to the trading system at"))) << error.toStdString();
    EXPECT_TRUE(error.contains(c.cause)) << error.toStdString();
  }
  TTransportNetwork::SetHeartbeat(2000, 6000);
  // No server saw a login: no password went out.
  EXPECT_FALSE(Logged(market, QStringLiteral("event=login"))) << market.NetLog().join('\n').toStdString();
  EXPECT_EQ(newer.Read, QStringList{wire::kind::Hello});
  EXPECT_TRUE(plain.Read.isEmpty()) << plain.Read.join(' ').toStdString();
  // The hosts are tried in order: a dead one first does not stop the login.
  TTestSession s(market, kConnKindNetwork);
  s.Manager().SetConnectParam(kConnHosts, refused + QStringLiteral(",") + market.Hosts());
  EXPECT_TRUE(s.Connect(QStringLiteral("T1A"))) << s.Client().LastError().toStdString();
}

namespace {

// Forwards loopback bytes both ways until frozen; frozen, it holds the line
// open and passes nothing (a half-open connection).
class TRelay
{
public:
  explicit TRelay(quint16 target)
  {
    fServer.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&fServer, &QTcpServer::newConnection, [this, target] {
      QTcpSocket* in = fServer.nextPendingConnection();
      auto* out = new QTcpSocket(in);
      out->connectToHost(QHostAddress::LocalHost, target);
      QObject::connect(in, &QTcpSocket::readyRead, in, [this, in, out] {
        if (!fFrozen)
          out->write(in->readAll());
      });
      QObject::connect(out, &QTcpSocket::readyRead, in, [this, in, out] {
        if (!fFrozen)
          in->write(out->readAll());
      });
    });
  }
  QString Hosts() const { return QStringLiteral("127.0.0.1:%1").arg(fServer.serverPort()); }
  void Freeze() { fFrozen = true; }

private:
  QTcpServer fServer;
  bool fFrozen = false;
};

}  // namespace

// Guards against a half-open line staying up for ever, and against the
// test's manual clock (the trading system's time) or a held reply cutting a
// live one.
TEST(NetworkHeartbeat, SilentLineClosesQuietOneStaysUp)
{
  TTestMarket market;
  market.Serve(100, 600);
  TTransportNetwork::SetHeartbeat(100, 600);
  TRelay relay(market.Net()->port());
  TTestSession s(market, kConnKindNetwork);
  s.Manager().SetConnectParam(kConnHosts, relay.Hosts());
  ASSERT_TRUE(s.Connect(QStringLiteral("T1A"))) << s.Client().LastError().toStdString();
  market.AdvanceClock(60 * 60 * 1000);
  // Well past the silence limit with nothing to say, a reply held back all
  // the while (the pings never wait behind it): the pings keep it up.
  market.Server().delayNextReply(60 * 60 * 1000);
  TVexalJobPtr held = s.Manager().Execute(QStringLiteral("ORDER"), TestBuyOrder(QStringLiteral("MB0001TA1")));
  SpinUntil([] { return false; }, 1500);
  EXPECT_EQ(s.Manager().GetState(), csConnected) << s.Client().LastError().toStdString();
  EXPECT_FALSE(held->Done());
  relay.Freeze();
  EXPECT_TRUE(SpinUntil([&] { return s.Manager().GetState() == csDisconnected; }, 5000));
  EXPECT_TRUE(s.Client().LastError().contains(QStringLiteral("no data from the trading system for 0.6 s")))
      << s.Client().LastError().toStdString();
  EXPECT_TRUE(SpinUntil([&] { return Logged(market, QStringLiteral("no data from the client for 0.6 s")); }, 5000))
      << market.NetLog().join('\n').toStdString();
  TTransportNetwork::SetHeartbeat(2000, 6000);
}

// Guards against a busy program taken for a dead line: a process that does
// not reach its event loop for longer than the silence limit (a long
// transaction burst, a starved CI core) finds what arrived meanwhile in the
// socket, and neither side closes a line that was talking.
TEST(NetworkHeartbeat, BusyProgramKeepsItsLine)
{
  TTestMarket market;
  market.Serve(100, 600);
  TTransportNetwork::SetHeartbeat(100, 600);
  TTestSession s(market, kConnKindNetwork);
  ASSERT_TRUE(s.Connect(QStringLiteral("T1A"))) << s.Client().LastError().toStdString();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    TVexalJobPtr job = s.Manager().Execute(QStringLiteral("ORDER"), TestBuyOrder(QStringLiteral("MB0001TA1")));
    // The busy spell itself (no event loop, both ends in this thread), not a wait.
    QThread::msleep(1500);
    ASSERT_TRUE(s.Settle());
    EXPECT_TRUE(job->Success()) << job->ResultText().toStdString();
    EXPECT_EQ(s.Manager().GetState(), csConnected) << s.Client().LastError().toStdString();
  }
  EXPECT_FALSE(Logged(market, QStringLiteral("event=silent"))) << market.NetLog().join('\n').toStdString();
  TTransportNetwork::SetHeartbeat(2000, 6000);
}

// Guards against a client that stops reading making the server keep its
// unsent bytes without bound, and against it holding up the others.
TEST_F(NetworkTest, SlowReaderIsCutOthersKeepPace)
{
  TTestSession live(market);
  ASSERT_TRUE(live.Connect(QStringLiteral("T1B"))) << live.Client().LastError().toStdString();
  live.Manager().LoadTable(QStringLiteral("SECURITIES"));
  ASSERT_TRUE(live.Settle());
  TRawClient slow(market, 4096);
  slow.Hello();
  slow.Login(QStringLiteral("T1A"));
  ASSERT_TRUE(SpinUntil([&] { return Logged(market, QStringLiteral("user=T1A event=login")); }, 30000));
  const QVariantList key{QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM")};
  auto last = [&] {
    QString name;
    live.Manager().GetTable(QStringLiteral("SECURITIES"))->ForEachRow([&](const TKelRecord& r) {
      if (r.AsString(QStringLiteral("SECBOARD")) == QLatin1String("CETS") &&
          r.AsString(QStringLiteral("SECCODE")) == QLatin1String("USD000UTSTOM"))
        name = r.AsString(QStringLiteral("SECNAME"));
    });
    return name;
  };
  // Rounds of changes until the slow one is cut. It still talks (a ping a
  // round; a silent client is the heartbeat's case), only its reading stopped.
  // The next round goes once the live one has the last of this one: it keeps
  // pace however slow the machine, and gets every change.
  int sent = 0;
  bool kept = true;
  QElapsedTimer t;
  t.start();
  while (kept && !Logged(market, QStringLiteral("user=T1A event=too slow")) && t.elapsed() < 120000) {
    slow.Send(wire::kind::Ping, {});
    for (int i = 0; i < 2000; ++i)
      market.Server().setRowValues(QStringLiteral("SECURITIES"), key,
                                   {{QStringLiteral("SECNAME"), QStringLiteral("name %1").arg(++sent)}});
    const QString expected = QStringLiteral("name %1").arg(sent);
    kept = SpinUntil([&] { return last() == expected; }, 30000);
  }
  ASSERT_TRUE(kept) << last().toStdString() << " of " << sent << "\n" << market.NetLog().join('\n').toStdString();
  ASSERT_TRUE(Logged(market, QStringLiteral("user=T1A event=too slow"))) << sent << " changes\n"
                                                                         << market.NetLog().join('\n').toStdString();
  EXPECT_TRUE(Logged(market, QStringLiteral("reason=\"client too slow: "))) << market.NetLog().join('\n').toStdString();
  EXPECT_TRUE(Logged(market, QStringLiteral(" bytes unsent\""))) << market.NetLog().join('\n').toStdString();
  EXPECT_EQ(live.Manager().GetState(), csConnected);
}

// Guards against a server over its capacity taking work it cannot do in time and leaving its outcome unknown: a
// transaction beyond the queue's capacity is refused at once as busy (a refusal, not "unknown"), nothing of it is
// done, and the work queued before it is all done in order once the server gets to it.
TEST_F(NetworkTest, OverCapacityRefusesNewWorkAtOnceAsBusy)
{
  TTestSession trader(market);
  ASSERT_TRUE(trader.Connect(QStringLiteral("T1A"))) << trader.Client().LastError().toStdString();
  trader.Manager().LoadTable(QStringLiteral("ORDERS"));
  ASSERT_TRUE(trader.Settle());
  auto* orders = trader.Manager().GetTable(QStringLiteral("ORDERS"));
  const int ordersBefore = orders->RecordCount();
  const qsizetype receivedBefore = market.Server().received().size();
  constexpr int kCapacity = 5, kOver = 3;
  market.Net()->setMaxQueuedJobs(kCapacity);
  market.Net()->holdWork(true);
  std::vector<TVexalJobPtr> jobs;
  for (int i = 0; i < kCapacity + kOver; ++i)
    jobs.push_back(trader.Manager().Execute(
        QStringLiteral("ORDER"),
        TestBuyOrder(QStringLiteral("MB0001TA1"), QStringLiteral("USD000UTSTOM"), 80.0 + 0.01 * i)));
  auto doneCount = [&] { return std::count_if(jobs.begin(), jobs.end(), [](const auto& j) { return j->Done(); }); };
  ASSERT_TRUE(SpinUntil([&] { return doneCount() == kOver; }, 20000)) << doneCount();
  EXPECT_EQ(market.Net()->queuedJobs(), kCapacity);
  for (int i = 0; i < kCapacity + kOver; ++i) {
    SCOPED_TRACE(i);
    if (i < kCapacity) {
      EXPECT_FALSE(jobs[i]->Done());
      continue;
    }
    ASSERT_TRUE(jobs[i]->Done());
    EXPECT_FALSE(jobs[i]->Success());
    EXPECT_EQ(jobs[i]->ResultCode(), tradesim::kReplyBusy);
    EXPECT_TRUE(jobs[i]->ResultText().contains(QStringLiteral("The trading system is busy")))
        << jobs[i]->ResultText().toStdString();
    EXPECT_FALSE(jobs[i]->ResultText().contains(QStringLiteral("unknown"))) << jobs[i]->ResultText().toStdString();
  }
  EXPECT_EQ(market.Server().received().size(), receivedBefore);

  market.Net()->holdWork(false);
  ASSERT_TRUE(trader.Settle());
  for (int i = 0; i < kCapacity; ++i)
    EXPECT_TRUE(jobs[i]->Success()) << i << " " << jobs[i]->ResultText().toStdString();
  EXPECT_EQ(market.Server().received().size(), receivedBefore + kCapacity);
  EXPECT_EQ(orders->RecordCount(), ordersBefore + kCapacity);
  EXPECT_EQ(market.Net()->queuedJobs(), 0);
  // With the queue worked off, new work is taken again.
  TVexalJobPtr next = trader.ExecuteAndSettle(QStringLiteral("ORDER"), TestBuyOrder(QStringLiteral("MB0001TA1")));
  EXPECT_TRUE(next->Success()) << next->ResultText().toStdString();
}

// Guards against a restart losing or doubling what was in flight: stopped cleanly while answers are on their way
// and more orders were never read, every job ends once (its reply, or the lost connection at the cut), every
// order answered as accepted is in the restarted trading system and no other order is, and a session connected
// again sees in its open view what the server holds.
TEST_F(NetworkTest, RestartEndsEveryJobOnceAndKeepsEveryAcceptedOrder)
{
  TTestSession trader(market);
  ASSERT_TRUE(trader.Connect(QStringLiteral("T1A"))) << trader.Client().LastError().toStdString();
  trader.Manager().LoadTable(QStringLiteral("ORDERS"));
  ASSERT_TRUE(trader.Settle());
  const QString firm = QStringLiteral("MB0001");
  auto ordersOf = [&](const tradesim::Server& server) {
    QStringList rows;
    const tradesim::Table* t = server.table(QStringLiteral("ORDERS"));
    for (int i = 0; i < t->size(); ++i)
      if (t->value(i, QStringLiteral("FIRMID")).toString() == firm)
        rows << QStringLiteral("%1|%2|%3")
                    .arg(t->value(i, QStringLiteral("ORDERNO")).toString(),
                         t->value(i, QStringLiteral("STATUS")).toString(),
                         t->value(i, QStringLiteral("BALANCE")).toString());
    rows.sort();
    return rows;
  };
  const qsizetype ordersBefore = ordersOf(market.Server()).size();
  const qsizetype receivedBefore = market.Server().received().size();
  trader.ClearRecords();
  std::vector<TVexalJobPtr> jobs;
  auto send = [&](int n) {
    for (int i = 0; i < n; ++i)
      jobs.push_back(trader.Manager().Execute(
          QStringLiteral("ORDER"),
          TestBuyOrder(QStringLiteral("MB0001TA1"), QStringLiteral("USD000UTSTOM"), 80.0 + 0.01 * int(jobs.size()))));
  };
  send(20);
  // The first batch is answered, its answers maybe not yet read; the second never reaches the server.
  ASSERT_TRUE(market.AwaitReceived(receivedBefore + 20));
  send(20);
  QTemporaryDir dir;
  QString error;
  ASSERT_TRUE(market.Restart(dir.filePath(QStringLiteral("state.xml")), &error)) << error.toStdString();
  ASSERT_TRUE(SpinUntil([&] { return trader.Manager().GetState() == csDisconnected; }, 10000));
  EXPECT_TRUE(trader.Client().LastError().contains(QStringLiteral("The trading system is shutting down")))
      << trader.Client().LastError().toStdString();
  ASSERT_TRUE(SpinUntil([&] {
    for (const TVexalJobPtr& j : jobs)
      if (!j->Done())
        return false;
    return true;
  }));

  QStringList accepted;
  int lost = 0;
  for (const TVexalJobPtr& j : jobs) {
    int ends = 0;
    for (const TTestSession::TDone& d : trader.Done)
      ends += d.Id == j->Id();
    EXPECT_EQ(ends, 1) << j->Id();
    if (j->Success())
      accepted << QString::number(OrderNoOf(j));
    else {
      EXPECT_EQ(j->ResultCode(), rcConnectionLost) << j->ResultText().toStdString();
      ++lost;
    }
  }
  EXPECT_EQ(accepted.size(), 20);
  EXPECT_EQ(lost, 20);
  const QStringList after = ordersOf(market.Server());
  EXPECT_EQ(after.size(), ordersBefore + accepted.size());
  for (const QString& no : accepted)
    EXPECT_EQ(after.filter(QRegularExpression(QStringLiteral("^%1\\|").arg(no))).size(), 1) << no.toStdString();

  ASSERT_TRUE(trader.Connect(QStringLiteral("T1A"))) << trader.Client().LastError().toStdString();
  trader.Manager().LoadTable(QStringLiteral("ORDERS"));
  ASSERT_TRUE(trader.Settle());
  EXPECT_EQ(TableSnapshot(trader.Manager().GetTable(QStringLiteral("ORDERS")), {"ORDERNO", "STATUS", "BALANCE"}),
            after);
  // The restarted system numbers on.
  TVexalJobPtr next = trader.ExecuteAndSettle(QStringLiteral("ORDER"), TestBuyOrder(QStringLiteral("MB0001TA1")));
  ASSERT_TRUE(next->Success()) << next->ResultText().toStdString();
  for (const QString& no : accepted)
    EXPECT_GT(OrderNoOf(next), no.toLongLong());
}

// Guards against a network connection of config.xml reaching the client
// without its hosts or certificate, and against the hosts alone turning an
// embedded connection into a network one.
TEST(NetworkConnectionSettings, HostsAndCertificateOnlyForNetwork)
{
  const struct
  {
    const char* transport;
    bool network;
  } cases[] = {{"network", true}, {"embedded", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.transport);
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QStringLiteral("<connection><Name>Shared</Name><Transport>%1</Transport>"
                                              "<Certificate>AB:CD</Certificate><TradeEngine><Bridge marked=\"True\">"
                                              "<Hosts>127.0.0.1:15000,[::1]:15001</Hosts></Bridge></TradeEngine>"
                                              "</connection>")
                                   .arg(QLatin1String(c.transport))));
    TTEConnection conn;
    conn.Load(doc.documentElement());
    const QVariantMap p = conn.ConnectParams();
    EXPECT_EQ(p.value(kConnKind).toString(), QLatin1String(c.transport));
    EXPECT_EQ(p.value(kConnHosts).toString(), c.network ? QStringLiteral("127.0.0.1:15000,[::1]:15001") : QString());
    EXPECT_EQ(p.value(kConnCertificate).toString(), c.network ? QStringLiteral("AB:CD") : QString());
  }
}

// Guards against a closed connection leaving its sinks or its session behind:
// a change streamed right after the close, before and after the connection
// is dropped, reaches only the live session and touches nothing of the closed
// one (a use after free shows in the sanitizer run).
TEST_F(NetworkTest, ClosedConnectionTouchedByNoLaterChange)
{
  const QVariantList key{QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM")};
  TTestSession live(market);
  ASSERT_TRUE(live.Connect(QStringLiteral("T1B"))) << live.Client().LastError().toStdString();
  live.Manager().LoadTable(QStringLiteral("SECURITIES"));
  ASSERT_TRUE(live.Settle());
  auto nameOf = [&] {
    TKelTable* t = live.Manager().GetTable(QStringLiteral("SECURITIES"));
    const TKelRecord r = t ? t->FindKey(key) : TKelRecord();
    return r.IsValid() ? r.AsString(QStringLiteral("SECNAME")) : QString();
  };
  int changes = 0;
  auto stream = [&] {
    const QString name = QStringLiteral("change %1").arg(++changes);
    market.Server().setRowValues(QStringLiteral("SECURITIES"), key, {{QStringLiteral("SECNAME"), name}});
    return name;
  };
  const struct
  {
    const char* name;
    std::function<void(TTestSession&)> close;
  } cases[] = {
      {"cut by the trading system", [](TTestSession& s) { s.Cut(); }},
      {"closed by the user", [](TTestSession& s) { s.Client().Disconnect(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = market.Net()->connectionCount();
    auto closing = std::make_unique<TTestSession>(market);
    ASSERT_TRUE(closing->Connect(QStringLiteral("T1A"))) << closing->Client().LastError().toStdString();
    closing->Manager().LoadTable(QStringLiteral("SECURITIES"));
    ASSERT_TRUE(closing->Settle());
    const tradesim::SessionId session = market.SessionOf(&closing->Client());
    ASSERT_NE(session, 0);
    c.close(*closing);
    stream();  // in the same call, before any event is handled
    ASSERT_TRUE(SpinUntil([&] { return market.Net()->connectionCount() == before; }, 30000))
        << market.NetLog().join('\n').toStdString();
    EXPECT_FALSE(market.Server().isConnected(session));
    closing.reset();  // the client side goes too; the server must not reach it
    const QString last = stream();
    EXPECT_TRUE(SpinUntil([&] { return nameOf() == last; }, 30000)) << nameOf().toStdString();
  }
  EXPECT_EQ(live.Manager().GetState(), csConnected);
}

// Guards the server's TLS identity: made once with a key only its owner may read, the same certificate at every
// later start (a pinned client keeps trusting it), and refused rather than served when the key is readable by
// others or one of the two files is missing; a pin given as the certificate file is the logged fingerprint.
TEST(NetworkTlsIdentity, MadeOnceKeptPrivateAndPinnedByFileOrFingerprint)
{
  QTemporaryDir dir;
  const QString tls = dir.filePath(QStringLiteral("tls"));
  const QString key = QDir(tls).filePath(QStringLiteral("key.pem"));
  const QString cert = QDir(tls).filePath(QStringLiteral("cert.pem"));
  tradesim::TlsIdentity first, again;
  QString error;
  ASSERT_TRUE(tradesim::LoadOrMakeTlsIdentity(tls, &first, &error)) << error.toStdString();
  EXPECT_TRUE(first.made);
  EXPECT_EQ(QFileInfo(key).permissions() &
                ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser),
            QFileDevice::Permissions());
  ASSERT_TRUE(tradesim::LoadOrMakeTlsIdentity(tls, &again, &error)) << error.toStdString();
  EXPECT_FALSE(again.made);
  EXPECT_EQ(again.certificate, first.certificate);
  EXPECT_EQ(again.key, first.key);

  const QString fingerprint = tradesim::CertificateFingerprint(first.certificate);
  EXPECT_EQ(TTransportNetwork::PinOf(cert, &error), TTransportNetwork::PinOf(fingerprint, &error));
  EXPECT_FALSE(TTransportNetwork::PinOf(cert, &error).isEmpty()) << error.toStdString();

  tradesim::TlsIdentity refused;
  ASSERT_TRUE(QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
  EXPECT_FALSE(tradesim::LoadOrMakeTlsIdentity(tls, &refused, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("may be read by others"))) << error.toStdString();
  ASSERT_TRUE(QFile::remove(key));
  error.clear();
  EXPECT_FALSE(tradesim::LoadOrMakeTlsIdentity(tls, &refused, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("holds only one of"))) << error.toStdString();
  EXPECT_TRUE(QFileInfo::exists(cert));  // nothing made over what is left
}

// Guards the pair: a key that is not the certificate's (another server's key put beside it) is refused at start
// with both files named, rather than served to fail every handshake.
TEST(NetworkTlsIdentity, KeyOfAnotherCertificateIsRefused)
{
  QTemporaryDir dir;
  const QString mine = dir.filePath(QStringLiteral("mine")), other = dir.filePath(QStringLiteral("other"));
  tradesim::TlsIdentity made;
  QString error;
  ASSERT_TRUE(tradesim::LoadOrMakeTlsIdentity(mine, &made, &error)) << error.toStdString();
  ASSERT_TRUE(tradesim::LoadOrMakeTlsIdentity(other, &made, &error)) << error.toStdString();
  const QString key = QDir(mine).filePath(QStringLiteral("key.pem"));
  ASSERT_TRUE(QFile::remove(key));
  ASSERT_TRUE(QFile::copy(QDir(other).filePath(QStringLiteral("key.pem")), key));
  ASSERT_TRUE(QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  tradesim::TlsIdentity refused;
  EXPECT_FALSE(tradesim::LoadOrMakeTlsIdentity(mine, &refused, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("is not the key of the certificate"))) << error.toStdString();
}
