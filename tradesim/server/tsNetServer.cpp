#include "tradesim/server/tsNetServer.h"

#include "tradesim/server/tsWire.h"
#include "tradesim/tsConsts.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>

#include <cstdio>
#include <deque>
#include <utility>

namespace tradesim {

namespace {

constexpr int kShutdownFlushMs = 5000;
constexpr int kShutdownTickMs = 20;
// A load's rows go in chunks of at most this many rows (fewer when a chunk
// would pass the frame limit).
constexpr int kRowsPerChunk = 2000;
constexpr qsizetype kChunkBytes = 4 * 1024 * 1024;
// Streamed changes wait for the end of the event loop's turn, or until this much is queued for one connection.
constexpr qsizetype kChangesBytes = 1024 * 1024;
// The longest stretch of queued work before the sockets are read again (real time).
constexpr int kWorkSliceMs = 10;
const QString kShuttingDown = QStringLiteral("The trading system is shutting down");

bool IsId(const QVariant& v)
{
  const int t = v.metaType().id();
  return (t == QMetaType::Int || t == QMetaType::LongLong) && v.toLongLong() >= 0;
}
bool IsText(const QVariant& v) { return v.metaType().id() == QMetaType::QString; }
bool IsMap(const QVariant& v) { return v.metaType().id() == QMetaType::QVariantMap; }

QString Seconds(int ms) { return QString::number(ms / 1000.0); }

// A transaction's answer as the client reads it, whether the server did it or refused it unheard as busy.
QVariantMap ReplyFields(const QVariant& id, const Reply& r, wire::EncodedList changes)
{
  return {{QStringLiteral("id"), id},           {QStringLiteral("ok"), r.ok},
          {QStringLiteral("code"), r.code},     {QStringLiteral("text"), r.text},
          {QStringLiteral("params"), r.params}, {QStringLiteral("changes"), QVariant::fromValue(std::move(changes))}};
}

}  // namespace

void PinLocalZone()
{
  if (qEnvironmentVariableIsEmpty("TZ"))
    qputenv("TZ", ":/etc/localtime");
}

struct NetServer::Held
{
  QString kind;
  QVariantMap fields;
  qint64 dueMs = 0;  // 0: not delayed itself, only behind one that is
};

struct NetServer::Conn
{
  enum class State
  {
    Handshake,
    Login,
    Session,
    Closed,
  };
  quint64 id = 0;
  QSslSocket* socket = nullptr;
  QString peer;
  State state = State::Handshake;
  quint64 inSeq = 0, outSeq = 0;
  SessionId session = 0;
  Server* server = nullptr;  // the trading system, or the service the login named
  QString user;
  bool reading = false;         // inside readFrom
  bool collecting = false;      // inside this session's transaction
  wire::EncodedList collected;  // its changes, sent with its reply
  wire::EncodedList changes;    // streamed changes not yet written
  int queued = 0;               // its frames waiting in the work queue
  std::deque<Held> held;        // frames behind a delayed reply
  QTimer ping, silence, holdTimer;
};

NetServer::NetServer(Server& server, NetServerOptions options) : m_server(server), m_options(std::move(options))
{
  if (m_options.clock && !m_options.clock->Runs())
    m_clockListener = m_options.clock->AddAdvanceListener([this] { releaseAllHeld(); });
  m_workTimer.setSingleShot(true);
  m_workTimer.setInterval(0);
  connect(&m_workTimer, &QTimer::timeout, this, [this] { runWork(); });
}

NetServer::~NetServer()
{
  if (m_clockListener)
    m_options.clock->RemoveAdvanceListener(m_clockListener);
  // Sinks first: nothing the server streams from here on reaches a connection.
  for (auto& c : m_conns) {
    detach(*c);
    delete c->socket;
  }
  m_conns.clear();
  m_byId.clear();
}

qint64 NetServer::nowMs() const { return m_options.clock ? m_options.clock->NowMs() : KrRealClock().NowMs(); }

bool NetServer::listen(const QString& host, quint16 port, QString* error)
{
  if (!QSslSocket::supportsSsl()) {
    *error = QStringLiteral("TLS is not available");
    return false;
  }
  if (!LoadOrMakeTlsIdentity(m_options.tlsDir, &m_tls, error))
    return false;
  m_fingerprint = CertificateFingerprint(m_tls.certificate);
  m_listener = new QSslServer(this);
  QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
  conf.setLocalCertificate(m_tls.certificate);
  conf.setPrivateKey(m_tls.key);
  conf.setPeerVerifyMode(QSslSocket::VerifyNone);
  conf.setProtocol(QSsl::TlsV1_2OrLater);
  m_listener->setSslConfiguration(conf);
  connect(m_listener, &QTcpServer::pendingConnectionAvailable, this, &NetServer::accept);
  const QHostAddress address =
      host == QLatin1String("localhost") ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(host);
  if (address.isNull()) {
    *error = QStringLiteral("%1 is not an address to listen on").arg(host);
    return false;
  }
  if (!m_listener->listen(address, port)) {
    *error = QStringLiteral("cannot listen on %1:%2: %3").arg(host).arg(port).arg(m_listener->errorString());
    return false;
  }
  return true;
}

quint16 NetServer::port() const { return m_listener ? m_listener->serverPort() : 0; }

void NetServer::accept()
{
  while (m_listener->hasPendingConnections()) {
    auto* socket = qobject_cast<QSslSocket*>(m_listener->nextPendingConnection());
    if (!socket)
      continue;
    socket->setParent(nullptr);
    if (m_shuttingDown) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto c = std::make_unique<Conn>();
    c->id = m_nextConn++;
    c->socket = socket;
    c->peer = QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
    // What Qt keeps unread stays within one frame.
    socket->setReadBufferSize(qint64(wire::kHeaderSize) + wire::kMaxFrame);
    const quint64 id = c->id;
    c->ping.setSingleShot(true);
    c->ping.setInterval(m_options.heartbeatMs);
    connect(&c->ping, &QTimer::timeout, this, [this, id] {
      if (Conn* cc = find(id); cc && cc->state != Conn::State::Closed)
        send(*cc, wire::kind::Ping, {});
    });
    c->silence.setSingleShot(true);
    c->silence.setInterval(m_options.silenceMs);
    connect(&c->silence, &QTimer::timeout, this, [this, id] {
      Conn* cc = find(id);
      if (!cc || cc->state == Conn::State::Closed)
        return;
      // A server that was busy is not a silent client: what waits in the
      // socket counts as heard (reading it starts the timer again).
      cc->socket->flush();
      cc->socket->waitForReadyRead(0);
      cc = find(id);
      if (!cc || cc->state == Conn::State::Closed || cc->silence.isActive())
        return;
      close(*cc, QStringLiteral("silent"),
            QStringLiteral("no data from the client for %1 s").arg(Seconds(m_options.silenceMs)), false);
    });
    c->holdTimer.setSingleShot(true);
    connect(&c->holdTimer, &QTimer::timeout, this, [this, id] {
      if (Conn* cc = find(id))
        releaseHeld(*cc);
      flushSockets();
    });
    connect(socket, &QIODevice::readyRead, this, [this, id] {
      if (Conn* cc = find(id))
        readFrom(*cc);
    });
    connect(socket, &QAbstractSocket::disconnected, this, [this, id] {
      if (Conn* cc = find(id)) {
        if (cc->state != Conn::State::Closed)
          log(*cc, QStringLiteral("closed"), QStringLiteral("closed by the client"));
        cc->state = Conn::State::Closed;
        QMetaObject::invokeMethod(
            this, [this, id] { drop(id); }, Qt::QueuedConnection);
      }
    });
    c->ping.start();
    c->silence.start();
    Conn& ref = *c;
    m_byId.insert(id, &ref);
    m_conns.push_back(std::move(c));
    log(ref, QStringLiteral("connected"));
    readFrom(ref);
  }
}

NetServer::Conn* NetServer::find(quint64 connId) const { return m_byId.value(connId, nullptr); }

void NetServer::log(const Conn& c, const QString& event, const QString& reason) const
{
  QString line = QStringLiteral("%1 session=%2 peer=%3 user=%4 event=%5")
                     .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs))
                     .arg(c.session)
                     .arg(c.peer, c.user.isEmpty() ? QStringLiteral("-") : c.user, event);
  if (!reason.isEmpty())
    line += QStringLiteral(" reason=\"%1\"").arg(reason);
  if (m_options.log)
    m_options.log(line);
  else
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}

void NetServer::readFrom(Conn& c)
{
  if (m_shuttingDown || c.state == Conn::State::Closed)
    return;
  if (c.socket->bytesAvailable() > 0)
    c.silence.start();
  // A write flushes the socket, which may read and tell again: the loop
  // already running takes what arrived.
  if (c.reading)
    return;
  c.reading = true;
  const quint64 id = c.id;
  struct TDone
  {
    NetServer* server;
    quint64 id;
    ~TDone()
    {
      if (Conn* cc = server->find(id))
        cc->reading = false;
    }
  } done{this, id};
  for (;;) {
    QByteArray item;
    QString error;
    const auto r = wire::FrameReader::take(*c.socket, &item, &error);
    if (r == wire::FrameReader::Result::NeedMore) {
      // What was read is done (for a slice of time), and what it wrote goes out; flushing may read more of this
      // client, which this loop takes.
      const qint64 waiting = c.socket->bytesAvailable();
      runWork();
      flushAllChanges();
      Conn* still = find(id);
      if (!still || still->state == Conn::State::Closed || m_shuttingDown)
        return;
      if (c.socket->bytesAvailable() > waiting)
        continue;
      break;
    }
    if (r == wire::FrameReader::Result::Bad) {
      refuse(c, error);
      return;
    }
    wire::Frame f;
    if (!wire::DecodeFrame(item, &f, &error)) {
      refuse(c, error);
      return;
    }
    if (f.seq != c.inSeq + 1) {
      refuse(c, QStringLiteral("frame %1 out of sequence, %2 expected").arg(f.seq).arg(c.inSeq + 1));
      return;
    }
    c.inSeq = f.seq;
    handle(c, f);
    // The connection may have gone inside; stop reading it once it closed.
    Conn* still = find(id);
    if (!still || still->state == Conn::State::Closed || m_shuttingDown)
      return;
  }
  // The client was heard for as long as its frames kept this loop busy.
  c.silence.start();
}

void NetServer::handle(Conn& c, wire::Frame& f)
{
  using namespace wire;
  if (f.kind == kind::Ping)
    return;
  if (f.kind == kind::Bye) {
    // What the client sent before its goodbye is done first.
    if (c.queued)
      return enqueue(c, f);
    close(c, QStringLiteral("closed"), QStringLiteral("closed by the client"), false);
    return;
  }
  switch (c.state) {
  case Conn::State::Handshake:
    if (f.kind != kind::Hello)
      return refuse(c, QStringLiteral("data before the handshake"));
    return handleHello(c, f);
  case Conn::State::Login:
    if (f.kind == kind::Hello)
      return refuse(c, QStringLiteral("a second handshake"));
    if (f.kind != kind::Login)
      return refuse(c, QStringLiteral("data before login"));
    return handleLogin(c, f);
  case Conn::State::Session:
    if (f.kind == kind::Load || f.kind == kind::Exec)
      return enqueue(c, f);
    if (f.kind == kind::Login)
      return refuse(c, QStringLiteral("a second login"));
    if (f.kind == kind::Hello)
      return refuse(c, QStringLiteral("a second handshake"));
    return refuse(c, QStringLiteral("a frame of kind \"%1\" from a client").arg(f.kind));
  case Conn::State::Closed:
    return;
  }
}

void NetServer::enqueue(Conn& c, wire::Frame& f)
{
  const bool job = f.kind == wire::kind::Exec;
  if (job && m_queuedJobs >= m_options.maxQueuedJobs)
    return refuseBusy(c, f);
  m_work.push_back({c.id, std::move(f.kind), std::move(f.fields)});
  ++c.queued;
  m_queuedJobs += job;
}

void NetServer::refuseBusy(Conn& c, const wire::Frame& f)
{
  const QVariant id = f.fields.value(QStringLiteral("id"));
  if (!IsId(id))
    return refuse(c, QStringLiteral("wrong shape of a transaction"));
  // Answered at once, ahead of the replies still to come for the work queued before it: it holds no changes, and
  // the client matches replies by their id.
  Reply busy;
  busy.code = kReplyBusy;
  busy.text = QStringLiteral("The trading system is busy (%1 transactions waiting): the transaction was not done; "
                             "send it again later")
                  .arg(m_queuedJobs);
  QVariantMap fields = ReplyFields(id, busy, {});
  fields.insert(QStringLiteral("busy"), true);
  send(c, wire::kind::Reply, std::move(fields));
}

void NetServer::holdWork(bool held)
{
  m_workHeld = held;
  if (!held && !m_work.empty())
    m_workTimer.start();
}

void NetServer::runWork(bool all)
{
  if (m_working || m_workHeld)
    return;
  m_working = true;
  QElapsedTimer slice;
  slice.start();
  while (!m_work.empty() && !m_shuttingDown) {
    if (!all && slice.elapsed() >= kWorkSliceMs) {
      m_workTimer.start();
      break;
    }
    Work w = std::move(m_work.front());
    m_work.pop_front();
    m_queuedJobs -= w.kind == wire::kind::Exec;
    Conn* c = find(w.conn);
    if (!c)
      continue;
    --c->queued;
    if (c->state != Conn::State::Session)
      continue;
    const wire::Frame f{std::move(w.kind), 0, std::move(w.fields)};
    if (f.kind == wire::kind::Exec)
      handleExec(*c, f);
    else if (f.kind == wire::kind::Load)
      handleLoad(*c, f);
    else
      close(*c, QStringLiteral("closed"), QStringLiteral("closed by the client"), false);
  }
  m_working = false;
  flushAllChanges();
}

void NetServer::handleHello(Conn& c, const wire::Frame& f)
{
  const QVariantList version = f.fields.value(QStringLiteral("version")).toList();
  if (f.fields.value(QStringLiteral("protocol")).toString() != wire::kProtocol || version.size() != 2)
    return refuse(c, QStringLiteral("not the trading system's protocol"));
  const QString ours = QStringLiteral("%1.%2").arg(wire::kVersionMajor).arg(wire::kVersionMinor);
  if (version[0].toInt() != wire::kVersionMajor) {
    const QString reason = QStringLiteral("protocol version %1.%2 is not served; this server speaks %3")
                               .arg(version[0].toInt())
                               .arg(version[1].toInt())
                               .arg(ours);
    send(c, wire::kind::Bye, {{QStringLiteral("text"), reason}});
    return close(c, QStringLiteral("refused"), reason, true);
  }
  c.state = Conn::State::Login;
  send(c, wire::kind::Hello,
       {{QStringLiteral("protocol"), wire::kProtocol},
        {QStringLiteral("version"), QVariantList{wire::kVersionMajor, wire::kVersionMinor}}});
}

void NetServer::handleLogin(Conn& c, const wire::Frame& f)
{
  const QVariant user = f.fields.value(QStringLiteral("user"));
  const QVariant password = f.fields.value(QStringLiteral("password"));
  const QVariant iface = f.fields.value(QStringLiteral("interface"), QString());
  if (!IsText(user) || !IsText(password) || !IsText(iface))
    return refuse(c, QStringLiteral("a login without its user or password"));
  c.user = user.toString().left(64);
  QString error;
  // A login naming an interface opens that service of the trading system.
  Server* server = m_server.service(iface.toString());
  if (!server) {
    error = QStringLiteral("The trading system offers no service of interface %1").arg(iface.toString().left(64));
    send(c, wire::kind::Login, {{QStringLiteral("ok"), false}, {QStringLiteral("text"), error}});
    return close(c, QStringLiteral("login refused"), error, true);
  }
  Server::LoginRequest request;
  request.peerAddress = c.peer.left(c.peer.lastIndexOf(QLatin1Char(':')));  // "address:port"
  if (const QVariant next = f.fields.value(QStringLiteral("newPassword")); IsText(next))
    request.newPassword = next.toString();
  const SessionId session = server->login(user.toString(), password.toString(), &error, request);
  if (!session) {
    send(c, wire::kind::Login, {{QStringLiteral("ok"), false}, {QStringLiteral("text"), error}});
    return close(c, QStringLiteral("login refused"), error, true);
  }
  c.session = session;
  c.server = server;
  c.state = Conn::State::Session;
  const quint64 id = c.id;
  // The sinks run inside the server's calls: they only queue.
  server->setChangeSink(session, [this, id](const RowChange& change) {
    Conn* cc = find(id);
    if (!cc || cc->state == Conn::State::Closed)
      return;
    const QByteArray& item = encoded(change);
    if (item.isEmpty()) {
      close(*cc, QStringLiteral("failed"), QStringLiteral("cannot send a frame: %1").arg(m_lastChange.error), false);
      return;
    }
    if (cc->collecting) {
      cc->collected.append(item);
      return;
    }
    cc->changes.append(item);
    if (cc->changes.items.size() >= kChangesBytes)
      flushChanges(*cc);
    if (!m_flushQueued) {
      m_flushQueued = true;
      QMetaObject::invokeMethod(
          this, [this] { flushAllChanges(); }, Qt::QueuedConnection);
    }
  });
  server->setDisconnectSink(session, [this, id](const QString& reason) {
    Conn* cc = find(id);
    if (!cc || cc->state == Conn::State::Closed)
      return;
    cc->collecting = false;
    // A cut line loses what it held back (a delayed reply never arrives).
    cc->held.clear();
    cc->holdTimer.stop();
    send(*cc, wire::kind::Bye, {{QStringLiteral("text"), reason}});
    close(*cc, QStringLiteral("cut"), reason, true);
  });

  wire::SessionInfo info;
  info.session = session;
  if (const UserDesc* u = server->sessionUser(session)) {
    info.user = *u;
    info.user.passwordHash.clear();
  }
  info.tradeDate = server->tradeDate();
  info.tradingAccounts = server->market().settings.tradingAccounts;
  info.tables = server->tables();
  info.transactions = server->transactions();
  log(c, QStringLiteral("login"));
  send(c, wire::kind::Login, {{QStringLiteral("ok"), true}, {QStringLiteral("session"), wire::EncodeSession(info)}});
}

void NetServer::handleLoad(Conn& c, const wire::Frame& f)
{
  const QVariant id = f.fields.value(QStringLiteral("id"));
  const QVariant table = f.fields.value(QStringLiteral("table"));
  const QVariant params = f.fields.value(QStringLiteral("params"));
  if (!IsId(id) || !IsText(table) || !IsMap(params))
    return refuse(c, QStringLiteral("wrong shape of a load"));
  LoadResult r = c.server->loadTable(c.session, table.toString(), params.toMap());
  if (r.delivery == Delivery::Dropped)
    return;
  const int delay = r.delivery == Delivery::Delayed ? r.delayMs : 0;
  // Rows beyond one chunk go ahead of the answer, each frame within the limit. Each row is encoded once.
  const qsizetype n = r.rows.size();
  qsizetype i = 0;
  bool first = true;
  for (;;) {
    wire::EncodedList rows;
    for (; i < n && rows.count < kRowsPerChunk; ++i) {
      QByteArray item;
      QString error;
      if (!wire::EncodeValue(QVariant(r.rows[i]), &item, &error))
        return close(c, QStringLiteral("failed"), QStringLiteral("cannot send a frame: %1").arg(error), false);
      if (rows.count && rows.items.size() + item.size() > kChunkBytes)
        break;
      rows.append(item);
    }
    const bool last = i >= n;
    QVariantMap fields{{QStringLiteral("id"), id}, {QStringLiteral("rows"), QVariant::fromValue(std::move(rows))}};
    if (last) {
      fields.insert(QStringLiteral("ok"), r.ok);
      fields.insert(QStringLiteral("code"), r.code);
      fields.insert(QStringLiteral("text"), r.text);
    }
    send(c, last ? wire::kind::Loaded : wire::kind::Rows, std::move(fields), first ? delay : 0);
    first = false;
    if (last)
      break;
  }
}

void NetServer::handleExec(Conn& c, const wire::Frame& f)
{
  const QVariant id = f.fields.value(QStringLiteral("id"));
  const QVariant name = f.fields.value(QStringLiteral("name"));
  const QVariant params = f.fields.value(QStringLiteral("params"));
  if (!IsId(id) || !IsText(name) || !IsMap(params))
    return refuse(c, QStringLiteral("wrong shape of a transaction"));
  const quint64 connId = c.id;
  c.collecting = true;
  c.collected = {};
  Reply r;
  try {
    r = c.server->execute(c.session, name.toString(), params.toMap());
  } catch (const std::exception& e) {
    c.collecting = false;
    return close(c, QStringLiteral("failed"), QString::fromUtf8(e.what()), false);
  }
  Conn* cc = find(connId);
  if (!cc)
    return;
  cc->collecting = false;
  wire::EncodedList changes = std::exchange(cc->collected, {});
  if (cc->state == Conn::State::Closed)
    return;
  if (r.delivery != Delivery::Normal) {
    // Changes never wait with a delayed (or lost) answer.
    if (changes.count)
      send(*cc, wire::kind::Changes, {{QStringLiteral("changes"), QVariant::fromValue(changes)}});
    if (r.delivery == Delivery::Dropped)
      return;
    changes = {};
  }
  send(*cc, wire::kind::Reply, ReplyFields(id, r, std::move(changes)), r.delivery == Delivery::Delayed ? r.delayMs : 0);
}

void NetServer::send(Conn& c, const QString& kind, QVariantMap fields, int delayMs)
{
  if (c.state == Conn::State::Closed && kind != wire::kind::Bye)
    return;
  // What was streamed before this frame goes ahead of it.
  if (kind != wire::kind::Changes)
    flushChanges(c);
  // A ping is ordered with nothing: it never waits behind a held reply, so a
  // long delay does not starve the heartbeat.
  if (kind != wire::kind::Ping && (delayMs > 0 || !c.held.empty())) {
    c.held.push_back({kind, std::move(fields), delayMs > 0 ? nowMs() + delayMs : 0});
    if (c.held.size() == 1)
      releaseHeld(c);
    return;
  }
  write(c, kind, std::move(fields));
}

void NetServer::releaseHeld(Conn& c)
{
  const quint64 id = c.id;
  while (!c.held.empty()) {
    Held& h = c.held.front();
    const qint64 left = h.dueMs - nowMs();
    if (h.dueMs > 0 && left > 0) {
      if (!m_options.clock || m_options.clock->Runs())
        c.holdTimer.start(int(left));
      return;
    }
    Held next = std::move(h);
    c.held.pop_front();
    write(c, next.kind, std::move(next.fields));
    if (!find(id))
      return;
  }
}

void NetServer::releaseAllHeld()
{
  for (std::size_t i = 0; i < m_conns.size(); ++i)
    releaseHeld(*m_conns[i]);
  flushSockets();
}

void NetServer::flushChanges(Conn& c)
{
  if (!c.changes.count)
    return;
  send(c, wire::kind::Changes, {{QStringLiteral("changes"), QVariant::fromValue(std::exchange(c.changes, {}))}});
}

const QByteArray& NetServer::encoded(const RowChange& change)
{
  // The server hands every session the same change (the same rows) unless it masks columns for one: those rows
  // are its own, so sharing the rows means the same item.
  EncodedChange& last = m_lastChange;
  if (last.seq != change.seq || last.values.constData() != change.values.constData() ||
      last.key.constData() != change.key.constData() || last.table != change.table || last.kind != change.kind) {
    last.seq = change.seq;
    last.values = change.values;
    last.key = change.key;
    last.table = change.table;
    last.kind = change.kind;
    last.error.clear();
    last.cbor = wire::EncodeChangeItem(change, &last.error);
  }
  return last.cbor;
}

void NetServer::flushAllChanges()
{
  m_flushQueued = false;
  for (std::size_t i = 0; i < m_conns.size(); ++i)
    flushChanges(*m_conns[i]);
  flushSockets();
}

void NetServer::flushSockets()
{
  for (std::size_t i = 0; i < m_conns.size(); ++i)
    if (QSslSocket* s = m_conns[i]->socket; s->isOpen() && s->bytesToWrite() > 0)
      s->flush();
}

void NetServer::write(Conn& c, const QString& kind, QVariantMap fields)
{
  if (c.state == Conn::State::Closed && kind != wire::kind::Bye)
    return;
  if (!c.socket->isOpen())
    return;
  // Each frame tells the client the trading system's time.
  fields.insert(QStringLiteral("t"), m_server.systemDateTime());
  QString error;
  const QByteArray bytes = wire::EncodeFrame({kind, c.outSeq + 1, std::move(fields)}, &error);
  if (bytes.isEmpty()) {
    close(c, QStringLiteral("failed"), QStringLiteral("cannot send a frame: %1").arg(error), false);
    return;
  }
  ++c.outSeq;
  // Written frames go out together: at the end of reading a client's frames, of the turn's streamed changes, of
  // releasing held frames (flushSockets), or by Qt's own flush in the next turn.
  c.socket->write(bytes);
  c.ping.start();
  // Encrypted bytes wait in the socket beneath: both count.
  const qint64 unsent = c.socket->bytesToWrite() + c.socket->encryptedBytesToWrite();
  if (unsent > m_options.maxUnsentBytes && c.state != Conn::State::Closed)
    close(c, QStringLiteral("too slow"), QStringLiteral("client too slow: %1 bytes unsent").arg(unsent), false);
}

void NetServer::refuse(Conn& c, const QString& reason) { close(c, QStringLiteral("refused"), reason, false); }

void NetServer::close(Conn& c, const QString& event, const QString& reason, bool graceful)
{
  if (c.state == Conn::State::Closed)
    return;
  c.state = Conn::State::Closed;
  log(c, event, reason);
  c.ping.stop();
  c.silence.stop();
  const quint64 id = c.id;
  // Never inside a call of the server (this may run in one of its sinks).
  QMetaObject::invokeMethod(
      this,
      [this, id, graceful] {
        Conn* cc = find(id);
        if (!cc)
          return;
        if (graceful && cc->socket->state() == QAbstractSocket::ConnectedState) {
          // Whatever is held goes first.
          while (!cc->held.empty()) {
            Held h = std::move(cc->held.front());
            cc->held.pop_front();
            write(*cc, h.kind, std::move(h.fields));
          }
          cc->socket->disconnectFromHost();
          if (cc->socket->state() != QAbstractSocket::UnconnectedState)
            return;  // drop follows "disconnected"
        }
        drop(id);
      },
      Qt::QueuedConnection);
}

void NetServer::drop(quint64 connId)
{
  for (auto it = m_conns.begin(); it != m_conns.end(); ++it) {
    if ((*it)->id != connId)
      continue;
    std::unique_ptr<Conn> c = std::move(*it);
    m_conns.erase(it);
    m_byId.remove(connId);
    detach(*c);
    c->socket->deleteLater();
    return;
  }
}

void NetServer::detach(Conn& c)
{
  // Sinks and session go before the socket does.
  if (c.session) {
    c.server->setChangeSink(c.session, {});
    c.server->setDisconnectSink(c.session, {});
    c.server->logout(c.session);
  }
  c.socket->disconnect(this);
  c.socket->abort();
}

void NetServer::shutdown(std::function<void()> done)
{
  m_shuttingDown = true;
  // Work read but not done is never done: its clients learn of it as of what was never read.
  m_work.clear();
  m_queuedJobs = 0;
  for (const auto& c : m_conns)
    c->queued = 0;
  if (m_listener)
    m_listener->close();
  for (std::size_t i = 0; i < m_conns.size(); ++i) {
    Conn& c = *m_conns[i];
    if (c.state == Conn::State::Closed)
      continue;
    // Held answers and streamed changes go before the goodbye.
    flushChanges(c);
    while (!c.held.empty()) {
      Held h = std::move(c.held.front());
      c.held.pop_front();
      write(c, h.kind, std::move(h.fields));
    }
    write(c, wire::kind::Bye, {{QStringLiteral("text"), kShuttingDown}});
    log(c, QStringLiteral("shutdown"), kShuttingDown);
    c.state = Conn::State::Closed;
    c.ping.stop();
    c.silence.stop();
  }
  m_shutdownDone = std::move(done);
  m_shutdownClock.start();
  QTimer::singleShot(0, this, &NetServer::shutdownTick);
}

void NetServer::shutdownTick()
{
  bool pending = false;
  for (const auto& c : m_conns)
    pending |= c->socket->state() == QAbstractSocket::ConnectedState &&
               c->socket->bytesToWrite() + c->socket->encryptedBytesToWrite() > 0;
  if (pending && m_shutdownClock.elapsed() < kShutdownFlushMs) {
    QTimer::singleShot(kShutdownTickMs, this, &NetServer::shutdownTick);
    return;
  }
  while (!m_conns.empty()) {
    m_conns.front()->socket->disconnectFromHost();
    drop(m_conns.front()->id);
  }
  if (auto done = std::move(m_shutdownDone))
    done();
}

bool NetServer::deliveredTo(SessionId session, quint64 framesRead, const QString& interface) const
{
  // Each service numbers its sessions on its own.
  const Server* server = m_server.service(interface);
  for (const auto& c : m_conns)
    if (c->session == session && c->server == server && c->state != Conn::State::Closed)
      return !c->changes.count && !c->queued && c->outSeq <= framesRead;
  return true;
}

void NetServer::pump()
{
  for (std::size_t i = 0; i < m_conns.size(); ++i) {
    QPointer<QSslSocket> s = m_conns[i]->socket;
    s->flush();
    s->waitForReadyRead(0);
    // What reading it answered goes out too.
    if (s)
      s->flush();
  }
  // What it read is answered before the client looks.
  if (!m_work.empty()) {
    runWork(true);
    flushSockets();
  }
}

}  // namespace tradesim
