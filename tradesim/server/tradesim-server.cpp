// tradesim-server: one simulated trading system served to many terminals.
//
//   tradesim-server --market FILE --listen HOST:PORT [--tls-dir DIR]
//
// SIGINT and SIGTERM stop it cleanly: every connection is told, what was
// written goes, and the program exits 0.

#include "tradesim/server/tsNetServer.h"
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
  cli.addOptions({market, listen, tlsDir});
  cli.process(app);
  if (!cli.isSet(market) || !cli.isSet(listen))
    return Fail(QStringLiteral("--market and --listen are required"));

  const QUrl where(QStringLiteral("tcp://") + cli.value(listen));
  if (!where.isValid() || where.host().isEmpty() || where.port() < 0)
    return Fail(QStringLiteral("--listen takes HOST:PORT, not %1").arg(cli.value(listen)));

  std::unique_ptr<tradesim::Server> server;
  try {
    tradesim::ServerOptions options;
    options.keepReceived = false;
    server = std::make_unique<tradesim::Server>(tradesim::Market::load(cli.value(market)), options);
  } catch (const tradesim::MarketError& e) {
    return Fail(e.line > 0 ? QStringLiteral("%1: %2 (line %3)").arg(e.file, e.reason).arg(e.line)
                           : QStringLiteral("%1: %2").arg(e.file, e.reason));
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
    net.shutdown([&] { app.exit(0); });
  });
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  return app.exec();
}
