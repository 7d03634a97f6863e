#include "krTransportNetwork.h"

#include "krConsts.h"
#include "krTransportEmbedded.h"
#include "wire/tsWire.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <map>

namespace wire = tradesim::wire;

namespace {

int gPingMs = 2000;
int gSilenceMs = 6000;

std::map<int, std::function<void()>>& LocalPumps()
{
  static std::map<int, std::function<void()>> pumps;
  return pumps;
}
int gNextPump = 1;

QString Seconds(int ms) { return QString::number(ms / 1000.0); }

bool SplitHost(const QString& entry, QString* host, quint16* port)
{
  // "host:port" or "[v6]:port".
  const QUrl url(QStringLiteral("tcp://") + entry);
  if (!url.isValid() || url.host().isEmpty() || url.port() <= 0 || !url.path().isEmpty())
    return false;
  *host = url.host();
  *port = quint16(url.port());
  return true;
}

QByteArray Digest(const QSslCertificate& c) { return c.digest(QCryptographicHash::Sha256); }

// Tries the hosts in turn until one takes a TCP connection; a child of the context, so it goes with it.
class TProbe : public QObject
{
public:
  TProbe(QStringList hosts, QObject* context, std::function<void(bool)> done)
      : QObject(context), fHosts(std::move(hosts)), fDone(std::move(done))
  {
    fTimeout.setSingleShot(true);
    connect(&fTimeout, &QTimer::timeout, this, [this] { Next(); });
    connect(&fSocket, &QTcpSocket::connected, this, [this] { End(true); });
    // An error may come inside connectToHost: the next host is tried from the event loop.
    connect(&fSocket, &QAbstractSocket::errorOccurred, this,
            [this] { QTimer::singleShot(0, this, [this] { Next(); }); });
    QTimer::singleShot(0, this, [this] { Next(); });
  }

private:
  static constexpr int kProbeMs = 3000;

  void Next()
  {
    if (fEnded)
      return;
    fSocket.abort();
    QString host;
    quint16 port = 0;
    while (!fHosts.isEmpty())
      if (SplitHost(fHosts.takeFirst(), &host, &port)) {
        fTimeout.start(kProbeMs);
        fSocket.connectToHost(host, port);
        return;
      }
    End(false);
  }

  void End(bool answered)
  {
    if (fEnded)
      return;
    fEnded = true;
    fTimeout.stop();
    fSocket.abort();
    deleteLater();
    if (auto done = std::move(fDone))
      done(answered);
  }

  QStringList fHosts;
  QTcpSocket fSocket;
  QTimer fTimeout;
  std::function<void(bool)> fDone;
  bool fEnded = false;
};

}  // namespace

TTransportNetwork::TTransportNetwork()
{
  fPing.setSingleShot(true);
  fSilence.setSingleShot(true);
  QObject::connect(&fPing, &QTimer::timeout, [this] {
    if (fState != EState::Idle && fState != EState::Connecting)
      Send(wire::kind::Ping, {});
  });
  QObject::connect(&fSilence, &QTimer::timeout, [this] {
    // A program that was busy is not a silent line: what waits in the socket
    // counts as heard (reading it starts the timer again). What this side
    // wrote meanwhile goes first, and a server of this process answers it.
    if (fSocket && fState != EState::Connecting) {
      Drain();
      if (fSilence.isActive() || fState == EState::Idle)
        return;
    }
    if (fState == EState::Open)
      Lost(QStringLiteral("no data from the trading system for %1 s").arg(Seconds(fSilenceMs)));
    else if (fState != EState::Idle)
      Failed(QStringLiteral("no answer within %1 s").arg(Seconds(fSilenceMs)));
  });
}

TTransportNetwork::~TTransportNetwork() { Close(); }

void TTransportNetwork::SetHeartbeat(int pingMs, int silenceMs)
{
  gPingMs = pingMs;
  gSilenceMs = silenceMs;
}

int TTransportNetwork::AddLocalPump(std::function<void()> pump)
{
  LocalPumps().emplace(gNextPump, std::move(pump));
  return gNextPump++;
}

void TTransportNetwork::RemoveLocalPump(int token) { LocalPumps().erase(token); }

QByteArray TTransportNetwork::PinOf(const QString& certificate, QString* error)
{
  static const QRegularExpression kFingerprint(QStringLiteral("^([0-9A-Fa-f]{2}:?){31}[0-9A-Fa-f]{2}$"));
  const QString text = certificate.trimmed();
  if (kFingerprint.match(text).hasMatch())
    return QByteArray::fromHex(text.toLatin1().replace(':', ""));
  QFile f(text);
  if (!f.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("the certificate %1 cannot be read").arg(text);
    return QByteArray();
  }
  const QByteArray data = f.readAll();
  QList<QSslCertificate> certs = QSslCertificate::fromData(data, QSsl::Pem);
  if (certs.isEmpty())
    certs = QSslCertificate::fromData(data, QSsl::Der);
  if (certs.isEmpty()) {
    *error = QStringLiteral("%1 holds no certificate").arg(text);
    return QByteArray();
  }
  return Digest(certs.first());
}

void TTransportNetwork::Probe(const QVariantMap& settings, QObject* context, std::function<void(bool)> done)
{
  QStringList hosts;
  for (const QString& h : settings.value(kConnHosts).toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
    if (!h.trimmed().isEmpty())
      hosts.append(h.trimmed());
  new TProbe(std::move(hosts), context, std::move(done));
}

void TTransportNetwork::Open(const QVariantMap& settings, const QString& user, const QString& password)
{
  Close();
  fHosts.clear();
  for (const QString& h : settings.value(kConnHosts).toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
    if (!h.trimmed().isEmpty())
      fHosts.append(h.trimmed());
  fNextHost = 0;
  fCauses.clear();
  fPin.clear();
  fSession = 0;
  fPingMs = gPingMs;
  fSilenceMs = gSilenceMs;
  fPing.setInterval(fPingMs);
  fSilence.setInterval(fSilenceMs);

  auto fail = [this](const QString& text) {
    TTransportEvent e;
    e.Kind = TTransportEventKind::Login;
    e.Code = rcTransportError;
    e.Text = text;
    Deliver(std::move(e));
  };
  if (fHosts.isEmpty())
    return fail(QStringLiteral("No trading-system host is configured for the network connection"));
  const QString where = fHosts.join(QStringLiteral(", "));
  if (!QSslSocket::supportsSsl())
    return fail(QStringLiteral("Cannot connect to the trading system at %1: TLS is not available").arg(where));
  const QString certificate = settings.value(kConnCertificate).toString();
  if (!certificate.trimmed().isEmpty()) {
    QString error;
    fPin = PinOf(certificate, &error);
    if (fPin.isEmpty())
      return fail(QStringLiteral("Cannot connect to the trading system at %1: %2").arg(where, error));
  }
  fUser = user;
  fPassword = password;
  fNewPassword = settings.value(kConnNewPassword).toString();
  fInterface = settings.value(kConnInterface).toString();
  ConnectNext();
}

void TTransportNetwork::ConnectNext()
{
  DropSocket();
  while (fNextHost < fHosts.size()) {
    fHost = fHosts[fNextHost++];
    QString host;
    quint16 port = 0;
    if (!SplitHost(fHost, &host, &port)) {
      fCauses << QStringLiteral("%1: not a host:port").arg(fHost);
      continue;
    }
    fState = EState::Connecting;
    fInSeq = fOutSeq = 0;
    fBye.clear();
    fRows.clear();
    fSocket = new QSslSocket;
    fSocket->setReadBufferSize(qint64(wire::kHeaderSize) + wire::kMaxFrame);
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setProtocol(QSsl::TlsV1_2OrLater);
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    fSocket->setSslConfiguration(conf);
    QSslSocket* s = fSocket;
    QObject::connect(s, &QSslSocket::sslErrors, s, [this, s](const QList<QSslError>& errors) {
      // A pinned certificate stands for itself: the errors of a self-signed
      // one (no authority, another name) do not count, any other certificate fails.
      if (!fPin.isEmpty() && Digest(s->peerCertificate()) == fPin) {
        s->ignoreSslErrors(errors);
        return;
      }
      if (!fPin.isEmpty())
        fCauses << QStringLiteral("%1: the server's certificate %2 is not the one this connection trusts")
                       .arg(fHost, QString::fromLatin1(Digest(s->peerCertificate()).toHex(':').toUpper()));
      else
        fCauses << QStringLiteral("%1: %2").arg(fHost, errors.isEmpty() ? QStringLiteral("a TLS error")
                                                                        : errors.first().errorString());
    });
    QObject::connect(s, &QSslSocket::encrypted, s, [this, s] {
      if (!fPin.isEmpty() && Digest(s->peerCertificate()) != fPin)
        return Failed(QStringLiteral("the server's certificate is not the one this connection trusts"));
      fState = EState::Handshake;
      Send(wire::kind::Hello, {{QStringLiteral("protocol"), wire::kProtocol},
                               {QStringLiteral("version"), QVariantList{wire::kVersionMajor, wire::kVersionMinor}}});
    });
    QObject::connect(s, &QIODevice::readyRead, s, [this] { ReadFrames(); });
    QObject::connect(s, &QAbstractSocket::errorOccurred, s, [this, s](QAbstractSocket::SocketError error) {
      // A zero wait that found nothing (Poll, the silence check) says so as
      // an error; the line is as it was.
      if (s != fSocket || error == QAbstractSocket::SocketTimeoutError)
        return;
      QString cause = !fBye.isEmpty() ? fBye : s->errorString();
      // A handshake that fails on its bytes (a certificate refused has told
      // its own cause already): the other end is no TLS server.
      if (error == QAbstractSocket::SslHandshakeFailedError && fState == EState::Connecting)
        cause = QStringLiteral("the server does not answer with TLS (%1)").arg(cause);
      if (fState == EState::Open)
        Lost(cause);
      else
        Failed(cause);
    });
    QObject::connect(s, &QAbstractSocket::disconnected, s, [this, s] {
      if (s != fSocket)
        return;
      const QString cause = !fBye.isEmpty() ? fBye : QStringLiteral("the trading system closed the connection");
      if (fState == EState::Open)
        Lost(cause);
      else
        Failed(cause);
    });
    fSilence.start();
    fSocket->connectToHostEncrypted(host, port);
    return;
  }
  // Every host failed: the login fails naming them and why.
  fState = EState::Idle;
  fPassword.clear();
  fNewPassword.clear();
  TTransportEvent e;
  e.Kind = TTransportEventKind::Login;
  e.Code = rcTransportError;
  e.Text = QStringLiteral("Cannot connect to the trading system at %1").arg(fCauses.join(QStringLiteral("; ")));
  Deliver(std::move(e));
}

void TTransportNetwork::Failed(const QString& cause)
{
  // The first cause of a host stands (a refused certificate, then the error it leads to).
  if (fCauses.isEmpty() || !fCauses.last().startsWith(fHost + QStringLiteral(": ")))
    fCauses << QStringLiteral("%1: %2").arg(fHost, cause);
  // Once the login has left, no other host gets it.
  if (fState == EState::LoggingIn)
    fNextHost = int(fHosts.size());
  DropSocket();
  fState = EState::Connecting;
  // The next host from the event loop, never inside the socket's own signal.
  QTimer::singleShot(0, &fPing, [this] {
    if (fState == EState::Connecting && !fSocket)
      ConnectNext();
  });
}

void TTransportNetwork::Lost(const QString& reason)
{
  CloseWith(TTransportEventKind::Closed, rcConnectionLost, reason);
}

void TTransportNetwork::CloseWith(TTransportEventKind kind, int code, const QString& text)
{
  DropSocket();
  fState = EState::Idle;
  TTransportEvent e;
  e.Kind = kind;
  e.Code = code;
  e.Text = text;
  Deliver(std::move(e));
}

void TTransportNetwork::DropSocket()
{
  fPing.stop();
  fSilence.stop();
  if (!fSocket)
    return;
  QSslSocket* s = fSocket;
  fSocket = nullptr;
  s->disconnect();
  s->abort();
  s->deleteLater();
}

void TTransportNetwork::Close()
{
  DropSocket();
  fState = EState::Idle;
  fPassword.clear();
  fNewPassword.clear();
  fSession = 0;
  fRows.clear();
}

bool TTransportNetwork::Send(const QString& kind, QVariantMap fields, QString* error)
{
  if (!fSocket)
    return false;
  QString why;
  const QByteArray bytes = wire::EncodeFrame({kind, fOutSeq + 1, std::move(fields)}, &why);
  if (bytes.isEmpty()) {
    if (error)
      *error = why;
    return false;
  }
  ++fOutSeq;
  fSocket->write(bytes);
  fSocket->flush();
  fPing.start();
  return true;
}

void TTransportNetwork::Request(TTransportEventKind answer, quint64 requestId, const QString& kind,
                                const QString& nameField, const QString& name, const QVariantMap& params)
{
  TTransportEvent e;
  e.Kind = answer;
  e.RequestId = requestId;
  QString error;
  if (fState != EState::Open) {
    e.Code = rcNotConnected;
    e.Text = QStringLiteral("Not connected to the trading system");
  } else if (!Send(kind,
                   {{QStringLiteral("id"), qlonglong(requestId)},
                    {nameField, name},
                    {QStringLiteral("params"), TTransportEmbedded::ParamsToServer(params)}},
                   &error)) {
    e.Code = rcTransportError;
    e.Text = QStringLiteral("%1 cannot be sent: %2").arg(name, error);
  } else {
    return;
  }
  Deliver(std::move(e));
}

void TTransportNetwork::LoadTable(quint64 requestId, const QString& table, const QVariantMap& params)
{
  Request(TTransportEventKind::LoadReply, requestId, wire::kind::Load, QStringLiteral("table"), table, params);
}

void TTransportNetwork::Execute(quint64 requestId, const QString& name, const QVariantMap& params)
{
  Request(TTransportEventKind::ExecuteReply, requestId, wire::kind::Exec, QStringLiteral("name"), name, params);
}

void TTransportNetwork::ReadFrames()
{
  if (!fSocket)
    return;
  if (fSocket->bytesAvailable() > 0)
    fSilence.start();
  // A send flushes the socket, which may read and tell again: the loop
  // already running takes what arrived.
  if (fReading)
    return;
  fReading = true;
  struct TDone
  {
    bool& flag;
    ~TDone() { flag = false; }
  } done{fReading};
  QSslSocket* s = fSocket;
  while (fSocket == s) {
    QByteArray item;
    QString error;
    const auto r = wire::FrameReader::take(*s, &item, &error);
    if (r == wire::FrameReader::Result::NeedMore)
      break;
    wire::Frame f;
    if (r == wire::FrameReader::Result::Frame && wire::DecodeFrame(item, &f, &error) && f.seq != fInSeq + 1)
      error = QStringLiteral("frame %1 out of sequence, %2 expected").arg(f.seq).arg(fInSeq + 1);
    if (!error.isEmpty()) {
      const QString text = QStringLiteral("The trading system sent a bad frame: %1").arg(error);
      if (fState == EState::Open)
        Lost(text);
      else
        Failed(text);
      return;
    }
    fInSeq = f.seq;
    Handle(f);
  }
  // The line was heard for as long as its frames kept this loop busy.
  if (fSocket == s)
    fSilence.start();
}

void TTransportNetwork::Handle(wire::Frame& f)
{
  const auto t = f.fields.constFind(QStringLiteral("t"));
  if (t != f.fields.cend() && t->metaType().id() == QMetaType::QDateTime)
    fSystemTime = t->toDateTime();
  const QString& kind = f.kind;
  if (kind == wire::kind::Ping)
    return;
  if (kind == wire::kind::Bye) {
    fBye = f.fields.value(QStringLiteral("text")).toString();
    if (fBye.isEmpty())
      fBye = QStringLiteral("the trading system closed the connection");
    if (fState == EState::Open)
      Lost(fBye);
    else
      Failed(fBye);
    return;
  }
  switch (fState) {
  case EState::Handshake: {
    const QVariantList version = f.fields.value(QStringLiteral("version")).toList();
    if (kind != wire::kind::Hello || f.fields.value(QStringLiteral("protocol")).toString() != wire::kProtocol ||
        version.size() != 2)
      return Failed(QStringLiteral("not a trading system"));
    if (version[0].toInt() != wire::kVersionMajor)
      return Failed(QStringLiteral("the server speaks protocol version %1.%2, this terminal %3.%4")
                        .arg(version[0].toInt())
                        .arg(version[1].toInt())
                        .arg(wire::kVersionMajor)
                        .arg(wire::kVersionMinor));
    fState = EState::LoggingIn;
    QVariantMap login{{QStringLiteral("user"), fUser}, {QStringLiteral("password"), fPassword}};
    // A login naming an interface opens that service of the trading system.
    if (!fInterface.isEmpty())
      login.insert(QStringLiteral("interface"), fInterface);
    if (!fNewPassword.isEmpty())
      login.insert(QStringLiteral("newPassword"), fNewPassword);
    Send(wire::kind::Login, std::move(login));
    fPassword.clear();
    fNewPassword.clear();
    return;
  }
  case EState::LoggingIn:
    if (kind != wire::kind::Login)
      return Failed(QStringLiteral("the trading system answered the login with \"%1\"").arg(kind));
    return HandleLogin(f);
  case EState::Open:
    break;
  default:
    return;
  }

  // A frame's row changes; a bad one loses the line.
  auto decodeChanges = [&](TTransportEvent& e) {
    for (const QVariant& v : f.fields.value(QStringLiteral("changes")).toList()) {
      tradesim::RowChange c;
      QString error;
      if (!wire::DecodeChange(v, &c, &error)) {
        Lost(QStringLiteral("The trading system sent a bad frame: %1").arg(error));
        return false;
      }
      e.Changes.append(TTransportEmbedded::ChangeFromServer(c));
    }
    return true;
  };
  auto readOutcome = [&](TTransportEvent& e) {
    e.Ok = f.fields.value(QStringLiteral("ok")).toBool();
    e.Code = f.fields.value(QStringLiteral("code")).toInt();
    e.Text = f.fields.value(QStringLiteral("text")).toString();
  };
  if (kind == wire::kind::Changes) {
    TTransportEvent e;
    e.Kind = TTransportEventKind::RowChange;
    if (!decodeChanges(e))
      return;
    Deliver(std::move(e));
    return;
  }
  const quint64 id = quint64(f.fields.value(QStringLiteral("id")).toLongLong());
  if (kind == wire::kind::Rows || kind == wire::kind::Loaded) {
    QVector<QVariantList>& rows = fRows[id];
    for (const QVariant& row : f.fields.value(QStringLiteral("rows")).toList())
      rows.append(TTransportEmbedded::RowFromServer(row.toList()));
    if (kind == wire::kind::Rows)
      return;
    TTransportEvent e;
    e.Kind = TTransportEventKind::LoadReply;
    e.RequestId = id;
    readOutcome(e);
    e.Rows = fRows.take(id);
    Deliver(std::move(e));
    return;
  }
  if (kind == wire::kind::Reply) {
    TTransportEvent e;
    e.Kind = TTransportEventKind::ExecuteReply;
    e.RequestId = id;
    readOutcome(e);
    e.Params = TTransportEmbedded::ParamsFromServer(f.fields.value(QStringLiteral("params")).toMap());
    if (!decodeChanges(e))
      return;
    Deliver(std::move(e));
    return;
  }
  Lost(QStringLiteral("The trading system sent a frame of kind \"%1\"").arg(kind));
}

void TTransportNetwork::HandleLogin(const wire::Frame& f)
{
  if (!f.fields.value(QStringLiteral("ok")).toBool()) {
    // Refused by the trading system: no other host is tried with the password.
    CloseWith(TTransportEventKind::Login, rcLoginFailed, f.fields.value(QStringLiteral("text")).toString());
    return;
  }
  tradesim::wire::SessionInfo info;
  QString error;
  if (!wire::DecodeSession(f.fields.value(QStringLiteral("session")), &info, &error))
    return Failed(error);
  fSession = info.session;
  fTradeDate = info.tradeDate;
  fState = EState::Open;
  fCauses.clear();
  TTransportEvent e;
  e.Kind = TTransportEventKind::Login;
  e.Ok = true;
  e.Session = TTransportEmbedded::SessionFromServer(&info.user, info.tradeDate, info.tradingAccounts, fSystemTime,
                                                    info.tables, info.transactions);
  Deliver(std::move(e));
}

void TTransportNetwork::Poll() { Drain(); }

void TTransportNetwork::Drain()
{
  // Ours out first, so that a server of this process (its pump) reads and answers it before we look.
  if (fSocket)
    fSocket->flush();
  for (auto& [token, pump] : LocalPumps())
    pump();
  if (fSocket)
    fSocket->waitForReadyRead(0);
  if (fSocket && fSocket->bytesAvailable() > 0)
    ReadFrames();
}
