#pragma once

// The transport to a trading system served over the network (connection kind
// "network"): TLS to the first of the bridge hosts that answers, the server's
// certificate pinned before the login leaves, then the wire frames of
// wire/tsWire.h. Single-threaded; the socket never blocks.

#include "krTransport.h"

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

class QObject;
class QSslSocket;

namespace tradesim::wire {
struct Frame;
}

class TTransportNetwork : public TTransport
{
public:
  TTransportNetwork();
  ~TTransportNetwork() override;

  QString Kind() const override { return kConnKindNetwork; }
  void Open(const QVariantMap& settings, const QString& user, const QString& password) override;
  void Close() override;
  bool IsOpen() const override { return fState == EState::Open; }
  void LoadTable(quint64 requestId, const QString& table, const QVariantMap& params) override;
  void Execute(quint64 requestId, const QString& name, const QVariantMap& params) override;
  QDateTime SystemDateTime() const override { return fSystemTime; }
  QDate TradeDate() const override { return fTradeDate; }
  // Reads what has arrived without the event loop.
  void Poll() override;

  // The trading system's session of this connection (0 before the login).
  int SessionId() const { return fSession; }
  // Frames read from the trading system on this connection.
  quint64 FramesRead() const { return fInSeq; }
  // The host:port the connection went to.
  const QString& Host() const { return fHost; }
  // The service the login opens ("Interface"); empty: the trading system itself.
  const QString& Interface() const { return fInterface; }

  // A ping after pingMs of our silence; nothing heard for silenceMs closes the
  // line. For connections opened from now on (tests shorten them).
  static void SetHeartbeat(int pingMs, int silenceMs);
  // Work this process's own servers do when a client waits without the event
  // loop (an in-process server of a test). Answers a token.
  static int AddLocalPump(std::function<void()> pump);
  static void RemoveLocalPump(int token);

  // Whether a host of the connection's settings takes a connection now (nothing is sent on it): done(true) at the
  // first that does, done(false) when none does within a few seconds. Never answers once context is gone.
  static void Probe(const QVariantMap& settings, QObject* context, std::function<void(bool)> done);

  // The SHA-256 fingerprint a Certificate setting pins ("AB:CD:..." or a
  // certificate file); empty with an error when it names neither.
  static QByteArray PinOf(const QString& certificate, QString* error);

private:
  enum class EState
  {
    Idle,
    Connecting,  // TCP and TLS
    Handshake,   // our hello sent
    LoggingIn,   // the login sent
    Open,
  };

  void ConnectNext();
  void Failed(const QString& cause);  // before the login was answered
  void Lost(const QString& reason);   // after
  // Drops the line and tells the client one closing event.
  void CloseWith(TTransportEventKind kind, int code, const QString& text);
  void DropSocket();
  bool Send(const QString& kind, QVariantMap fields, QString* error = nullptr);
  // A load or a transaction; answers at once only when it cannot be sent.
  void Request(TTransportEventKind answer, quint64 requestId, const QString& kind, const QString& nameField,
               const QString& name, const QVariantMap& params);
  // Sends what waits, lets this process's own servers work, reads what arrived.
  void Drain();
  void ReadFrames();
  void Handle(tradesim::wire::Frame& f);
  void HandleLogin(const tradesim::wire::Frame& f);

  EState fState = EState::Idle;
  QSslSocket* fSocket = nullptr;
  QStringList fHosts;
  int fNextHost = 0;
  QString fHost;
  QStringList fCauses;  // one per host tried
  QByteArray fPin;
  QString fUser;
  QString fPassword;     // only until the login has left
  QString fNewPassword;  // likewise
  QString fInterface;    // the service the login opens; empty: the trading system itself
  quint64 fInSeq = 0, fOutSeq = 0;
  bool fReading = false;  // inside ReadFrames
  int fSession = 0;
  QDateTime fSystemTime;
  QDate fTradeDate;
  QString fBye;                                 // the reason the server gave for closing
  QHash<quint64, QVector<QVariantList>> fRows;  // loads answered in chunks
  QTimer fPing, fSilence;
  int fPingMs = 0, fSilenceMs = 0;
};
