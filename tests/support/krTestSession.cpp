/*
 * Runs client sessions against a simulated trading system and waits for their work to finish. A
 * market owns the server, registers it by name for the embedded transport and can also serve it on
 * the loopback for the network one. A session chooses between the two through connect parameters
 * set before Connect, and records what it sends and which jobs end. The waits turn the event loop
 * or poll the connection until the work is over or a cap of real time has passed, even when the
 * market runs on a manual clock.
 */
#include "krTestSession.h"
#include "krTEConfigSession.h"
#include "krTestPaths.h"

#include "krTransportEmbedded.h"
#include "krTransportNetwork.h"
#include "qwData.h"
#include "tradesim/server/tsNetServer.h"
#include "tradesim/tsConsts.h"
#include "tradesim/tsServer.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

namespace {
// Only grows, so two markets living at once get different registered names: test-market-1, then
// test-market-2.
int gMarketSerial = 0;
}

// ---- TTestMarket

TTestMarket::TTestMarket(const QString& name, bool realClock) : TTestMarket(name, {}, realClock) {}

TTestMarket::TTestMarket(const QString& name, const std::function<void(tradesim::Market&)>& adjust, bool realClock)
    : fRealClock(realClock)
{
  tradesim::ServerOptions options;
  options.realClock = realClock;
  if (!realClock)
    options.clock = &fClock;
  tradesim::Market market = tradesim::Market::load(MarketPath(name));
  // The change is made before the server takes the market by move, so it belongs to the state the
  // server starts from.
  if (adjust)
    adjust(market);
  fServer = std::make_unique<tradesim::Server>(std::move(market), options);
  fName = QStringLiteral("test-market-%1").arg(++gMarketSerial);
  TTransportEmbedded::RegisterServer(fName, fServer.get());
  if (qEnvironmentVariable("KR_TEST_TRANSPORT") == kConnKindNetwork)
    Serve();
}

// The order matters: the pump holds a plain pointer to the network server, and that server refers
// to fServer. So the pump goes first, then the network server, and the name is unregistered while
// fServer still exists.
TTestMarket::~TTestMarket()
{
  if (fPump)
    TTransportNetwork::RemoveLocalPump(fPump);
  fNet.reset();
  TTransportEmbedded::UnregisterServer(fName);
}

QString TTestMarket::TlsDir()
{
  // One key per test process: made once, on first use.
  static QTemporaryDir dir;
  // The folder is static, so it outlasts each market: a listener started again by Restart is given
  // the same one.
  return dir.filePath(QStringLiteral("tls"));
}

// A second call changes nothing, not even the two intervals. They are kept in fields because
// Restart listens again with the same values.
void TTestMarket::Serve(int heartbeatMs, int silenceMs)
{
  if (fNet)
    return;
  fHeartbeatMs = heartbeatMs;
  fSilenceMs = silenceMs;
  // Port 0 lets the system pick a free one; Hosts() reads the real number back.
  Listen(0);
}

void TTestMarket::Listen(quint16 port)
{
  tradesim::NetServerOptions options;
  options.tlsDir = TlsDir();
  options.clock = fRealClock ? nullptr : &fClock;
  options.log = [this](const QString& line) { fNetLog << line; };
  options.heartbeatMs = fHeartbeatMs;
  options.silenceMs = fSilenceMs;
  fNet = std::make_unique<tradesim::NetServer>(*fServer, options);
  QString error;
  if (!fNet->listen(QStringLiteral("127.0.0.1"), port, &error))
    throw std::runtime_error("the test market cannot serve: " + error.toStdString());
  tradesim::NetServer* net = fNet.get();
  fPump = TTransportNetwork::AddLocalPump([net] { net->pump(); });
}

// Replaces the server with a new one loaded from the saved state of the old, under the same name
// and, if it was served, on the same port, so the connect parameters of existing sessions still
// lead to it. On failure it answers false and writes the reason to error, which must not be null.
bool TTestMarket::Restart(const QString& stateFile, QString* error, int capMs)
{
  // Read before the network server goes; 0 records that the market was not served, and then
  // nothing listens afterwards either.
  const quint16 port = fNet ? fNet->port() : 0;
  if (fNet) {
    bool stopped = false;
    fNet->shutdown([&stopped] { stopped = true; });
    QElapsedTimer t;
    t.start();
    while (!stopped && t.elapsed() < capMs)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!stopped) {
      *error = QStringLiteral("the server did not stop within %1 ms").arg(capMs);
      return false;
    }
    TTransportNetwork::RemoveLocalPump(fPump);
    fPump = 0;
    fNet.reset();
  }
  // Saved only once the network side has stopped. If saving or loading fails, the old server stays
  // registered for the embedded transport but is no longer served.
  if (!fServer->state().save(stateFile, error))
    return false;
  tradesim::Market state;
  try {
    state = tradesim::Market::load(stateFile);
  } catch (const tradesim::MarketError& e) {
    *error = QStringLiteral("the state does not load: %1 (line %2)").arg(e.reason).arg(e.line);
    return false;
  }
  // The registry was given a plain pointer, so the name is withdrawn before the assignment to
  // fServer destroys the old server.
  TTransportEmbedded::UnregisterServer(fName);
  tradesim::ServerOptions options;
  options.realClock = fRealClock;
  if (!fRealClock)
    options.clock = &fClock;
  fServer = std::make_unique<tradesim::Server>(std::move(state), options);
  TTransportEmbedded::RegisterServer(fName, fServer.get());
  if (port)
    Listen(port);
  return true;
}

QString TTestMarket::Hosts() const { return fNet ? QStringLiteral("127.0.0.1:%1").arg(fNet->port()) : QString(); }

QString TTestMarket::Fingerprint() const { return fNet ? fNet->fingerprint() : QString(); }

// The count is the total the server's record must reach, not a number of further entries: with 3
// already there, waiting for one more takes 4.
bool TTestMarket::AwaitReceived(qsizetype count, int capMs)
{
  QElapsedTimer t;
  t.start();
  while (fServer->received().size() < count) {
    if (t.elapsed() > capMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

std::vector<QString> TestTransportKinds() { return {kConnKindEmbedded, kConnKindNetwork}; }

std::string TestTransportName(const QString& kind) { return kind.toStdString(); }

void TTestMarket::AdvanceClock(qint64 ms) { fServer->advanceClockMs(ms); }

QString TTestMarket::MarketPath(const QString& name)
{
  if (QDir::isAbsolutePath(name))
    return name;
  return krtest::SourcePath("/tradesim/markets/") + name;
}

// Answers 0 for a null client or another kind of transport; Cut() takes 0 as nothing to cut.
int TTestMarket::SessionOf(TQorClient* client) const
{
  TTransport* t = client ? client->Transport() : nullptr;
  if (auto* e = dynamic_cast<TTransportEmbedded*>(t))
    return e->SessionId();
  if (auto* n = dynamic_cast<TTransportNetwork*>(t))
    return n->SessionId();
  return 0;
}

// ---- TTestSession

TTestSession::TTestSession(TTestMarket& market)
    : TTestSession(market, market.Serves() ? kConnKindNetwork : kConnKindEmbedded)
{
}

TTestSession::TTestSession(TTestMarket& market, const QString& kind)
    : fMarket(&market), fManager(std::make_unique<TDovrManager>()), fKind(kind)
{
  TDovrManager::SetInstance(fManager.get());
  if (IKrClock* clock = market.Clock())
    Client().SetClock(clock);
  // Record() sets the embedded kind, so the network branch below must come after it to override
  // it.
  Record();
  if (kind == kConnKindNetwork) {
    // Hosts() and Fingerprint() are empty until the market serves, so this comes before they are
    // read.
    market.Serve();
    fManager->SetConnectParam(kConnKind, kConnKindNetwork);
    fManager->SetConnectParam(kConnHosts, market.Hosts());
    fManager->SetConnectParam(kConnCertificate, market.Fingerprint());
  } else {
    fManager->SetConnectParam(kConnServer, market.Name());
  }
}

// Does not make its manager the global instance, so the terminal's own manager keeps that place.
TTestSession::TTestSession(const TBesideTerminal& beside) : fManager(std::make_unique<TDovrManager>())
{
  fManager->SetConnectParam(kConnMarket, beside.MarketFile);
  Record();
}

TTestSession::TTestSession(const TServedElsewhere& served)
    : fManager(std::make_unique<TDovrManager>()), fKind(kConnKindNetwork)
{
  Record();
  fManager->SetConnectParam(kConnKind, kConnKindNetwork);
  fManager->SetConnectParam(kConnHosts, served.Hosts);
  fManager->SetConnectParam(kConnCertificate, served.Fingerprint);
}

void TTestSession::Record()
{
  // The main store is configured as the terminal's package registers it, for
  // the suites that run a session without the package.
  TERegisterConfigResources(QStringLiteral("TE"), {QStringLiteral(":/krCurrency/TECONFIGURATION05"),
                                                   QStringLiteral(":/krCurrency/TECONFIGURATION10")});
  fManager->AddListener(this);
  fManager->SetConnectParam(kConnKind, kConnKindEmbedded);
  TQorClient& c = Client();
  c.OnSend = [this](TQorClient*, const QString& name, const QVariantMap& params) { Sent.append({name, params}); };
  c.AddJobDoneListener([this](TQorClient*, TVexalJob* job) {
    const auto* load = dynamic_cast<const TVexalLoadTableJob*>(job);
    Done.append({job->Id(), job->Kind(), job->Success(), job->ResultCode(), job->ResultText(),
                 load ? load->TableName() : QString()});
  });
}

// The global instance is cleared only while it is still this session's manager; a session made
// later may have put its own there.
TTestSession::~TTestSession()
{
  fManager->RemoveListener(this);
  if (TDovrManager::Instance() == fManager.get())
    TDovrManager::SetInstance(nullptr);
}

void TTestSession::ClearRecords()
{
  Events.clear();
  Sent.clear();
  Done.clear();
}

// A null password is replaced by the market's password for the user; any other is passed as given.
// The result is the state reached, so a refusal and a passed cap both answer false.
bool TTestSession::Connect(const QString& user, const QString& password, int capMs)
{
  fManager->SetConnectParam(kConnUser, user);
  fManager->SetConnectParam(kConnPassword, password.isNull() ? TTestMarket::PasswordOf(user) : password);
  fManager->Connect();
  Settle(capMs);
  return fManager->GetState() == csConnected;
}

bool TTestSession::Settle(int capMs)
{
  // Over the network, what the trading system sent must also have been read.
  auto inFlight = [this](TQorClient* c) {
    // On the embedded transport the cast gives null, so only HasPendingWork() counts there. The
    // same holds when no served market is known to the session.
    auto* t = dynamic_cast<TTransportNetwork*>(c->Transport());
    return t && t->IsOpen() && fMarket && fMarket->Net() &&
           !fMarket->Net()->deliveredTo(t->SessionId(), t->FramesRead(), t->Interface());
  };
  auto busy = [&] {
    if (Client().HasPendingWork() || inFlight(&Client()))
      return true;
    for (TQorClient* aux : fManager->AuxiliaryConnects())
      if (aux->HasPendingWork() || inFlight(aux))
        return true;
    return false;
  };
  QElapsedTimer t;
  t.start();
  for (;;) {
    // The loop runs until it has nothing left to do and the work is over (the
    // check runs each time the loop is about to wait), or the cap.
    const qint64 left = capMs - t.elapsed();
    // Each round gets only what remains: with a cap of 5000 and 1200 ms gone, the timer below runs
    // for 3800.
    if (left <= 0)
      return false;
    QEventLoop loop;
    QTimer cap;
    cap.setSingleShot(true);
    QObject::connect(&cap, &QTimer::timeout, &loop, &QEventLoop::quit);
    cap.start(int(left));
    const QMetaObject::Connection check =
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
          if (!busy())
            loop.quit();
        });
    loop.exec();
    QObject::disconnect(check);
    // One more turn for posted work that has no gateway side.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // The extra turn may have started new work, so the check is repeated and, if busy, another
    // round begins.
    if (!busy())
      return true;
  }
}

TVexalJobPtr TTestSession::ExecuteAndSettle(const QString& name, const TKelParams& params, int capMs)
{
  TVexalJobPtr job = fManager->Execute(name, params);
  Settle(capMs);
  return job;
}

// Has nothing to wait for without a network transport and a served market, and answers true at
// once. Otherwise it needs both the total of received entries on the server and the sent frames
// read by the client.
bool TTestSession::AwaitArrival(qsizetype received, int capMs)
{
  auto* t = dynamic_cast<TTransportNetwork*>(Client().Transport());
  if (!t || !fMarket || !fMarket->Net())
    return true;
  QElapsedTimer clock;
  clock.start();
  // Poll moves both ends of the loopback (the served market pumps from it) and reads what came.
  while (fMarket->Server().received().size() < received ||
         !fMarket->Net()->deliveredTo(t->SessionId(), t->FramesRead())) {
    if (clock.elapsed() > capMs || !t->IsOpen())
      return false;
    t->Poll();
  }
  return true;
}

// Over the network the session is found through the market, so a session on a server elsewhere is
// left connected.
void TTestSession::Cut()
{
  // The embedded transport knows its trading system and its session there.
  if (auto* t = dynamic_cast<TTransportEmbedded*>(fManager->Client()->Transport()); t && t->Server())
    t->Server()->cutConnection(t->SessionId());
  else if (fMarket && fMarket->SessionOf(fManager->Client()))
    fMarket->Server().cutConnection(fMarket->SessionOf(fManager->Client()));
}

TKelParams TestBuyOrder(const QString& account, const QString& seccode, double price, const QVariant& qty)
{
  TKelParams p;
  p.Put(QStringLiteral("SECBOARD"), QStringLiteral("CETS"));
  p.Put(QStringLiteral("SECCODE"), seccode);
  p.Put(QStringLiteral("BUYSELL"), QStringLiteral("B"));
  p.Put(QStringLiteral("PRICE"), price);
  p.Put(QStringLiteral("QUANTITY"), qty);
  p.Put(QStringLiteral("ACCOUNT"), account);
  return p;
}

// Rows are sorted as text, so two tables compare equal whatever their row order. A row holding 5
// and a null becomes 5 and the null mark joined by a bar. A null table gives an empty list, just
// as an empty one does.
QStringList TableSnapshot(TKelTable* table, const QStringList& columns)
{
  QStringList rows;
  if (!table)
    return rows;
  table->ForEachRow([&](const TKelRecord& r) {
    QStringList values;
    for (const QString& c : columns)
      values << (r.IsNull(c) ? QStringLiteral("<null>") : r.AsString(c));
    rows << values.join(QLatin1Char('|'));
  });
  rows.sort();
  return rows;
}

// Keeps a row when at least one firm column matches: for firm A, a row naming B and A stays.
// Unlike TableSnapshot it puts no mark on nulls, and an unknown table gives an empty list.
QStringList SimulatorSnapshot(TTestMarket& market, const QString& table, const QStringList& columns,
                              const QString& firm)
{
  QStringList rows;
  const tradesim::Table* t = market.Server().table(table);
  // The firm's rows as the server shows them: the firm (or every firm) named in any of the table's firm columns.
  const QStringList firmColumns =
      t && t->desc().firmPrivate() ? t->desc().firmColumns : QStringList{QStringLiteral("FIRMID")};
  const QString everyFirm = QString::fromUtf16(tradesim::kAllCounterparties);
  for (int i = 0; t && i < t->size(); ++i) {
    bool firmsRow = false;
    for (const QString& c : firmColumns) {
      const QString v = t->value(i, c).toString();
      firmsRow = firmsRow || v == firm || v == everyFirm;
    }
    if (!firmsRow)
      continue;
    QStringList values;
    for (const QString& c : columns)
      values << t->value(i, c).toString();
    rows << values.join(QLatin1Char('|'));
  }
  rows.sort();
  return rows;
}

TTestServiceClient::TTestServiceClient(TTestMarket& market, const QString& interface)
    : fStore(std::make_unique<TKelStore>(QStringLiteral("SERVICE"))),
      fClient(std::make_unique<TQorClient>(QStringLiteral("SERVICE")))
{
  fClient->SetStore(fStore.get());
  fClient->SetConnectParam(kConnKind, kConnKindEmbedded);
  fClient->SetConnectParam(kConnServer, market.Name());
  fClient->SetConnectParam(kConnInterface, interface);
  if (IKrClock* clock = market.Clock())
    fClient->SetClock(clock);
}

// Names a market file instead of a registered server, and leaves the client's clock as it is.
TTestServiceClient::TTestServiceClient(const QString& marketFile, const QString& interface)
    : fStore(std::make_unique<TKelStore>(QStringLiteral("SERVICE"))),
      fClient(std::make_unique<TQorClient>(QStringLiteral("SERVICE")))
{
  fClient->SetStore(fStore.get());
  fClient->SetConnectParam(kConnKind, kConnKindEmbedded);
  fClient->SetConnectParam(kConnMarket, marketFile);
  fClient->SetConnectParam(kConnInterface, interface);
}

// The client holds a pointer to the store, so it is disconnected and destroyed while the store
// still exists.
TTestServiceClient::~TTestServiceClient()
{
  fClient->Disconnect();
  fClient.reset();
}

bool TTestServiceClient::Connect(const QString& user, const QString& password, int capMs)
{
  fClient->SetConnectParam(kConnUser, user);
  fClient->SetConnectParam(kConnPassword, password);
  fClient->Connect();
  Settle(capMs);
  return fClient->GetState() == csConnected;
}

// The cap is checked between calls of ProcessMessages, so the wait can run somewhat past it. The
// answer is taken after the last turn, which may have brought new work.
bool TTestServiceClient::Settle(int capMs)
{
  QElapsedTimer t;
  t.start();
  while (fClient->HasPendingWork() && t.elapsed() < capMs)
    fClient->ProcessMessages(50);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return !fClient->HasPendingWork();
}

TVexalJobPtr TTestServiceClient::ExecuteAndSettle(const QString& name, const TKelParams& params, int capMs)
{
  TVexalJobPtr job = fClient->Execute(name, params);
  Settle(capMs);
  return job;
}

TTestAuxiliaryConnection::TTestAuxiliaryConnection(TTestSession& session, const QString& storeName,
                                                   const QString& interface)
    : fSession(session), fStore(storeName), fClient(storeName)
{
  fClient.SetConnectParam(kConnInterface, interface);
  fClient.SetConnectParam(kConnPassword, QVariant());
  // The manager gets pointers to members of this object, so the session must outlive it.
  fSession.Manager().AddAuxiliaryConnect(&fClient, &fStore);
}

// Disconnects while the manager still knows the client, then takes it out before the client and
// its store are destroyed.
TTestAuxiliaryConnection::~TTestAuxiliaryConnection()
{
  if (fClient.IsConnected())
    fClient.Disconnect();
  fSession.Manager().RemoveAuxiliaryConnect(&fClient);
}
