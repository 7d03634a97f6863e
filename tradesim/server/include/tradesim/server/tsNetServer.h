#pragma once

// One trading system served to many terminals over TLS: each connection is
// one login session of the server with its own sinks, so rights and row
// visibility are the server's own. Runs on the thread that made it, with the
// server, and never blocks on a socket.

#include "krClock.h"
#include "tradesim/server/tsTls.h"
#include "tradesim/tsServer.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QSslServer;
class QSslSocket;
class QTcpSocket;

namespace tradesim {

namespace wire {
struct Frame;
}

struct NetServerOptions
{
  QString tlsDir;             // key.pem and cert.pem, made at first start
  IKrClock* clock = nullptr;  // held replies wait on it (the server's own clock); nullptr: real time
  int heartbeatMs = 2000;     // a ping after this much silence of ours
  int silenceMs = 6000;       // nothing heard from a client this long closes it
  qint64 maxUnsentBytes = qint64(8) * 1024 * 1024;
  // Transactions read and waiting to be done, of all connections, beyond which a new one is refused at once as
  // "busy" (not done) rather than left to wait past its client's deadline.
  int maxQueuedJobs = 10000;
  // One line per session event; stderr when unset.
  std::function<void(const QString&)> log;
};

// A serving process calls this first: with TZ unset, every local time the frames carry would check the system's
// zone file again; set to that file, the zone is read once.
void PinLocalZone();

class NetServer : public QObject
{
  Q_OBJECT
public:
  explicit NetServer(Server& server, NetServerOptions options = {});
  ~NetServer() override;

  // Reads or makes the TLS identity and listens; port 0 takes a free one.
  bool listen(const QString& host, quint16 port, QString* error);
  quint16 port() const;
  QString fingerprint() const { return m_fingerprint; }
  const TlsIdentity& identity() const { return m_tls; }
  int connectionCount() const { return int(m_conns.size()); }

  // Stops accepting and reading, tells every connection "The trading system
  // is shutting down", lets what is written go (at most 5 s), closes them and
  // calls done.
  void shutdown(std::function<void()> done);
  // True when everything meant for the session (of the trading system, or of
  // the service of that interface) went out (nothing queued) and its client
  // has read framesRead of the frames sent (a test settling).
  bool deliveredTo(SessionId session, quint64 framesRead, const QString& interface = QString()) const;
  // Moves what the sockets allow without the event loop (a client of this
  // process waiting inside its own pump).
  void pump();
  // While held, what the sessions send is read and queued but nothing of it is done (a test fills the queue);
  // released, the queue is worked off.
  void holdWork(bool held);
  int queuedJobs() const { return m_queuedJobs; }
  void setMaxQueuedJobs(int n) { m_options.maxQueuedJobs = n; }

private:
  struct Conn;
  struct Held;
  struct Work
  {
    quint64 conn = 0;
    QString kind;
    QVariantMap fields;
  };
  // The last change encoded: every session it goes to takes the same bytes.
  struct EncodedChange
  {
    quint64 seq = 0;
    QString table;
    ChangeKind kind = ChangeKind::Insert;
    QVariantList key;
    Row values;  // held, so that sharing its data means the same rows
    QByteArray cbor;
    QString error;
  };

  void accept();
  void readFrom(Conn& c);
  void handle(Conn& c, wire::Frame& f);
  void handleHello(Conn& c, const wire::Frame& f);
  void handleLogin(Conn& c, const wire::Frame& f);
  void handleLoad(Conn& c, const wire::Frame& f);
  void handleExec(Conn& c, const wire::Frame& f);
  // A session's loads and transactions wait in one queue for all connections, in the order they were read.
  void enqueue(Conn& c, wire::Frame& f);
  void refuseBusy(Conn& c, const wire::Frame& f);
  // Works the queue off for a slice of time (all: until it is empty), then lets the event loop read again.
  void runWork(bool all = false);

  // Frames go out in order; one that is held (a delayed reply) holds what follows.
  void send(Conn& c, const QString& kind, QVariantMap fields, int delayMs = 0);
  void write(Conn& c, const QString& kind, QVariantMap fields);
  void flushChanges(Conn& c);
  void flushAllChanges();
  // Hands what the sockets hold to the system at once (one write per socket for all its frames).
  void flushSockets();
  const QByteArray& encoded(const RowChange& change);
  void releaseHeld(Conn& c);
  void releaseAllHeld();

  // Refuses a connection's input: logs the reason and closes it. The server
  // and the other sessions go on.
  void refuse(Conn& c, const QString& reason);
  // Closes after what was written has gone (graceful) or at once; the socket
  // itself is let go from the event loop, never inside a call of the server.
  void close(Conn& c, const QString& event, const QString& reason, bool graceful);
  void drop(quint64 connId);
  void detach(Conn& c);
  void shutdownTick();
  Conn* find(quint64 connId) const;
  void log(const Conn& c, const QString& event, const QString& reason = QString()) const;
  qint64 nowMs() const;

  Server& m_server;
  NetServerOptions m_options;
  TlsIdentity m_tls;
  QString m_fingerprint;
  QSslServer* m_listener = nullptr;
  std::vector<std::unique_ptr<Conn>> m_conns;
  QHash<quint64, Conn*> m_byId;  // the connections by id, for the sinks
  quint64 m_nextConn = 1;
  int m_clockListener = 0;
  bool m_shuttingDown = false;
  bool m_flushQueued = false;
  EncodedChange m_lastChange;
  std::deque<Work> m_work;
  int m_queuedJobs = 0;  // transactions among m_work
  bool m_working = false;
  bool m_workHeld = false;
  QTimer m_workTimer;  // the queue's next slice, after the event loop has read again
  std::function<void()> m_shutdownDone;
  QElapsedTimer m_shutdownClock;
};

}  // namespace tradesim
