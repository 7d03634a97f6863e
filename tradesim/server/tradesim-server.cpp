// tradesim-server: one simulated trading system served to many terminals.
//
//   tradesim-server --market FILE --listen HOST:PORT [--state FILE] [--tls-dir DIR]
//
// SIGINT and SIGTERM stop it cleanly: every connection is told, what was
// written goes, the state is written (when given) and the program exits 0.
// Started on a state that exists, the market goes on from it instead of the
// market file's starting rows. With a state, every transaction is also in
// the journal beside it before its reply leaves, so a server that dies
// loses nothing it confirmed: the next start replays it.

#include "tradesim/server/tsNetServer.h"
#include "tradesim/tsJournal.h"
#include "tradesim/tsServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int gSignalPipe[2] = {-1, -1};

void OnSignal(int)
{
  const char c = 1;
  // Only a write: all else runs from the event loop.
  [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &c, 1);
}

void Log(const QString& line)
{
  std::fprintf(stderr, "%s %s\n", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8().constData(),
               line.toUtf8().constData());
}

int Fail(const QString& text)
{
  Log(QStringLiteral("tradesim-server: %1").arg(text));
  return 2;
}

}  // namespace

int main(int argc, char** argv)
{
  tradesim::PinLocalZone();
  QCoreApplication app(argc, argv);
  QCommandLineParser cli;
  cli.setApplicationDescription(QStringLiteral("Serves a simulated trading system to terminals over TLS."));
  cli.addHelpOption();
  const QCommandLineOption market(QStringLiteral("market"), QStringLiteral("The market file."), QStringLiteral("FILE"));
  const QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("Where to listen (port 0: any free one)."),
                                  QStringLiteral("HOST:PORT"));
  const QCommandLineOption tlsDir(QStringLiteral("tls-dir"),
                                  QStringLiteral("The server's key and certificate, made at first start."),
                                  QStringLiteral("DIR"), QStringLiteral("tls"));
  const QCommandLineOption state(QStringLiteral("state"),
                                 QStringLiteral("Where the market is kept between runs: read at start when it exists, "
                                                "written at a clean stop; its journal (FILE.journal) keeps every "
                                                "transaction in between."),
                                 QStringLiteral("FILE"));
  cli.addOptions({market, listen, state, tlsDir});
  cli.process(app);
  if (!cli.isSet(market) || !cli.isSet(listen))
    return Fail(QStringLiteral("--market and --listen are required"));

  const QUrl where(QStringLiteral("tcp://") + cli.value(listen));
  if (!where.isValid() || where.host().isEmpty() || where.port() < 0)
    return Fail(QStringLiteral("--listen takes HOST:PORT, not %1").arg(cli.value(listen)));

  std::unique_ptr<tradesim::Server> server;
  const QString statePath = cli.value(state);
  tradesim::Journal journal;
  try {
    tradesim::ServerOptions options;
    options.keepReceived = false;
    const bool resume = !statePath.isEmpty() && QFileInfo::exists(statePath);
    tradesim::Market start;
    int replayed = 0;
    QString why;
    if (!tradesim::resumeMarket(cli.value(market), statePath, &start, &replayed, &why))
      return Fail(why);
    server = std::make_unique<tradesim::Server>(std::move(start), options);
    if (resume)
      Log(QStringLiteral("going on from the state %1").arg(statePath));
    if (replayed > 0)
      Log(QStringLiteral("replayed %1 transactions of the journal %2")
              .arg(replayed)
              .arg(tradesim::Journal::pathFor(statePath)));
  } catch (const tradesim::MarketError& e) {
    return Fail(e.line > 0 ? QStringLiteral("%1: %2 (line %3)").arg(e.file, e.reason).arg(e.line)
                           : QStringLiteral("%1: %2").arg(e.file, e.reason));
  }
  // Every transaction is in the journal before its reply goes; one that cannot be written stops the server
  // unanswered, as a crash would.
  if (!statePath.isEmpty()) {
    QString why;
    if (!journal.open(tradesim::Journal::pathFor(statePath), &why))
      return Fail(why);
    server->setJournal(&journal, [](const QString& reason) {
      Log(QStringLiteral("tradesim-server: stopping: %1").arg(reason));
      std::fflush(stderr);
      ::_exit(3);
    });
  }

  tradesim::NetServerOptions options;
  options.tlsDir = QDir(cli.value(tlsDir)).absolutePath();
  tradesim::NetServer net(*server, options);
  QString error;
  if (!net.listen(where.host(), quint16(where.port()), &error))
    return Fail(error);
  if (net.identity().made)
    Log(QStringLiteral("made a key and a certificate in %1").arg(options.tlsDir));
  Log(QStringLiteral("serving %1 on %2:%3").arg(QFileInfo(cli.value(market)).fileName(), where.host()).arg(net.port()));
  Log(QStringLiteral("certificate %1 SHA-256 %2")
          .arg(QDir(options.tlsDir).filePath(QStringLiteral("cert.pem")), net.fingerprint()));

  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) != 0)
    return Fail(QStringLiteral("no signal pipe"));
  QSocketNotifier notifier(gSignalPipe[0], QSocketNotifier::Read);
  bool stopping = false;
  QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
    char c;
    [[maybe_unused]] const ssize_t n = ::read(gSignalPipe[0], &c, 1);
    if (stopping)
      return;
    stopping = true;
    Log(QStringLiteral("shutting down"));
    net.shutdown([&] {
      if (!cli.isSet(state)) {
        app.exit(0);
        return;
      }
      QString why;
      if (!server->state().save(cli.value(state), &why)) {
        Log(QStringLiteral("the state was not written: %1").arg(why));
        app.exit(1);
        return;
      }
      Log(QStringLiteral("state written to %1").arg(cli.value(state)));
      if (!journal.reset(&why))
        Log(why);  // the state holds it all: replayed again, it changes nothing
      app.exit(0);
    });
  });
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  return app.exec();
}
