#pragma once

// Test harness: a simulated trading system on a test market, a session
// connected to it as a given user, the event loop settled, and a record of
// what was sent, what completed and which session events arrived.

#include "krClock.h"
#include "krDovrManager.h"
#include "qwData.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tradesim {
class Market;
class NetServer;
class Server;
}  // namespace tradesim

// A tradesim server on a market file, registered for embedded connections
// and, once served, reached over loopback by network connections too.
class TTestMarket
{
public:
  // name: a file of tradesim/markets ("test-small.xml") or an absolute path.
  // realClock false: the trading system and the sessions on it run on one
  // manual clock that moves only by AdvanceClock (deadlines and held replies
  // included); true: both run on real time.
  explicit TTestMarket(const QString& name = QStringLiteral("test-small.xml"), bool realClock = false);
  // The market file as adjust leaves it (settings changed, transactions taken out, ...).
  TTestMarket(const QString& name, const std::function<void(tradesim::Market&)>& adjust, bool realClock = false);
  ~TTestMarket();
  TTestMarket(const TTestMarket&) = delete;
  TTestMarket& operator=(const TTestMarket&) = delete;

  static QString MarketPath(const QString& name);
  // The trade date of the demo market file.
  static QDate DemoTradeDate() { return QDate(2024, 3, 15); }
  // The test markets' password convention: the user id in lower case, then "-pass".
  static QString PasswordOf(const QString& user) { return user.toLower() + QStringLiteral("-pass"); }

  tradesim::Server& Server() { return *fServer; }
  // The manual clock (nullptr on real time).
  IKrClock* Clock() { return fRealClock ? nullptr : &fClock; }
  // Moves the manual clock (and the trading system's timed work) forward.
  void AdvanceClock(qint64 ms);
  // The name connections use as their "Server" parameter.
  const QString& Name() const { return fName; }
  // The trading system's session of a connected client (for cutting it), on either transport.
  int SessionOf(TQorClient* client) const;

  // Serves the market on 127.0.0.1 (a free port) in this process, on the
  // market's clock; sessions made from now on connect by "network". With
  // $KR_TEST_TRANSPORT=network every market serves from the start.
  // The heartbeat (a ping after heartbeatMs of silence, closed after silenceMs
  // of nothing heard) is real time.
  void Serve(int heartbeatMs = 2000, int silenceMs = 6000);
  bool Serves() const { return fNet != nullptr; }
  tradesim::NetServer* Net() const { return fNet.get(); }
  // "127.0.0.1:port" and the pinned fingerprint of the served market.
  QString Hosts() const;
  QString Fingerprint() const;
  // Runs the event loop until the trading system has received count
  // transactions (received()), or the cap: over the network a request may
  // still be on its way when the test acts on the server.
  bool AwaitReceived(qsizetype count, int capMs = 5000);
  // The server's log lines so far (one per session event).
  const QStringList& NetLog() const { return fNetLog; }
  // A directory holding the TLS identity every served market of this process uses.
  static QString TlsDir();
  // Stops the served trading system cleanly (every connection told, what was written gone), writes its state to
  // stateFile and starts a new one on that file, served on the same port and on the same clock: a restart.
  // Only network sessions may be on it (an embedded one holds the old server). False when a step fails (error
  // says which).
  bool Restart(const QString& stateFile, QString* error, int capMs = 10000);

private:
  void Listen(quint16 port);
  TKrManualClock fClock;  // outlives the server and the sessions that read it
  int fHeartbeatMs = 2000, fSilenceMs = 6000;
  bool fRealClock;
  std::unique_ptr<tradesim::Server> fServer;
  QString fName;
  QStringList fNetLog;
  std::unique_ptr<tradesim::NetServer> fNet;  // goes before the server
  int fPump = 0;
};

// Transport kinds a suite runs over (TEST_P), and their test names.
std::vector<QString> TestTransportKinds();
std::string TestTransportName(const QString& kind);

// A listener for the store's creation alone (its users override that one);
// every other event passes by.
class TStoreCreateListener : public TVexalSessionListener
{
};

// A main session (TDovrManager) on a test market that records its events.
class TTestSession : public TVexalSessionListener
{
public:
  // By "network" when the market serves, else embedded.
  explicit TTestSession(TTestMarket& market);
  TTestSession(TTestMarket& market, const QString& kind);
  // A session beside the terminal's own: on the simulator the terminal runs from the market file (shared by every
  // connection to that file), as another user. It leaves the session singleton to the terminal, and has no
  // TTestMarket (Market() must not be called; the clock is real).
  struct TBesideTerminal
  {
    QString MarketFile;
  };
  explicit TTestSession(const TBesideTerminal& beside);
  // A session by "network" to a trading system served by another process (hosts and pinned fingerprint), on real
  // time. It has no TTestMarket (Market() must not be called; Cut() does nothing).
  struct TServedElsewhere
  {
    QString Hosts;
    QString Fingerprint;
  };
  explicit TTestSession(const TServedElsewhere& served);
  ~TTestSession() override;

  TDovrManager& Manager() { return *fManager; }
  TQorClient& Client() { return *fManager->Client(); }
  TKelStore& Store() { return *fManager->GetMainStore(); }
  TTestMarket& Market() { return *fMarket; }

  // Connects as the user (password by the test convention unless given) and
  // settles; true when the session is up.
  bool Connect(const QString& user, const QString& password = QString(), int capMs = 20000);
  // Runs the event loop until no gateway work is pending (every client of the
  // session, auxiliary ones included) or the cap (real time) is reached; false
  // at the cap. On the manual clock nothing held back comes due by waiting.
  bool Settle(int capMs = 20000);
  // Sends, settles, and answers the completed job.
  TVexalJobPtr ExecuteAndSettle(const QString& name, const TKelParams& params, int capMs = 20000);
  // Lets the answers reach the main client's queue without handling any of them (no event loop): over the
  // network until the trading system has received `received` transactions in all and the client has read
  // everything sent to it; embedded answers are queued at once. False at the cap (real time).
  bool AwaitArrival(qsizetype received, int capMs = 20000);
  // Cuts the connection on the trading system's side.
  void Cut();
  const QString& Kind() const { return fKind; }

  struct TSent
  {
    QString Name;
    QVariantMap Params;
  };
  struct TDone
  {
    quint64 Id;
    int Kind;
    bool Success;
    int Code;
    QString Text;
    QString Table;  // the table of a load
  };
  QStringList Events;   // session events by name, in order
  QVector<TSent> Sent;  // transactions as they left the client
  QVector<TDone> Done;  // every completed job of the main client (a job-done listener)
  void ClearRecords();

  // TVexalSessionListener
  void OnVexalStoreCreate(TDovrManager*, TKelStore*) override { Events << QStringLiteral("StoreCreate"); }
  void OnVexalUserTypeKnown(TDovrManager*) override { Events << QStringLiteral("UserTypeKnown"); }
  void InitializeDataHandlers(TDovrManager*, TKelStore*) override { Events << QStringLiteral("DataHandlers"); }
  void CreateValueSets(TDovrManager*) override { Events << QStringLiteral("ValueSets"); }
  void SelectBoards(TDovrManager*) override { Events << QStringLiteral("SelectBoards"); }
  void VexalSessionOpened(TDovrManager*) override { Events << QStringLiteral("SessionOpened"); }
  void TradeEngineReady(TDovrManager*) override { Events << QStringLiteral("TradeEngineReady"); }
  void SetupSignals(TDovrManager*, bool) override { Events << QStringLiteral("Signals"); }
  void GrantActionPermissions(TDovrManager*) override { Events << QStringLiteral("Permissions"); }
  void VexalSessionClosed(TDovrManager*, bool) override { Events << QStringLiteral("SessionClosed"); }
  void VexalConnectionClosed(TDovrManager*) override { Events << QStringLiteral("ConnectionClosed"); }
  void OnVexalStoreReset(TDovrManager*, TKelStore*) override { Events << QStringLiteral("StoreReset"); }

private:
  void Record();
  TTestMarket* fMarket = nullptr;
  std::unique_ptr<TDovrManager> fManager;
  QString fKind = kConnKindEmbedded;
};

// A plug-in's auxiliary connection to a service of the session's trading system (by interface), with its store
// of that name, added to the session; removed (and closed) with this.
class TTestAuxiliaryConnection
{
public:
  TTestAuxiliaryConnection(TTestSession& session, const QString& storeName, const QString& interface);
  ~TTestAuxiliaryConnection();
  TQorClient& Client() { return fClient; }
  TKelStore& Store() { return fStore; }

private:
  TTestSession& fSession;
  TKelStore fStore;
  TQorClient fClient;
};

// A bare client of a service of the trading system (opened by its interface, embedded), as a user of its own:
// another user acting on the service beside a terminal or a session under test. Its store is its own.
class TTestServiceClient
{
public:
  // On a test market (its clock), or on the trading system of a market file the terminal runs from.
  TTestServiceClient(TTestMarket& market, const QString& interface);
  TTestServiceClient(const QString& marketFile, const QString& interface);
  ~TTestServiceClient();

  TQorClient& Client() { return *fClient; }
  TKelStore& Store() { return *fStore; }
  bool Connect(const QString& user, const QString& password, int capMs = 20000);
  bool Settle(int capMs = 20000);
  // Sends, settles, and answers the completed job.
  TVexalJobPtr ExecuteAndSettle(const QString& name, const TKelParams& params, int capMs = 20000);

private:
  std::unique_ptr<TKelStore> fStore;
  std::unique_ptr<TQorClient> fClient;
};

// A buy of USD on CETS, as the test markets list it; qty stays the QVariant
// the caller gives.
TKelParams TestBuyOrder(const QString& account, const QString& seccode = QStringLiteral("USD000UTSTOM"),
                        double price = 91.0, const QVariant& qty = 1);

// Values of a table's rows as text ("A|B|C" per row, sorted), for comparing
// whole tables.
QStringList TableSnapshot(TKelTable* table, const QStringList& columns);
// One firm's rows of the trading system's table, written as TableSnapshot writes
// a store's (an absent table: none).
QStringList SimulatorSnapshot(TTestMarket& market, const QString& table, const QStringList& columns,
                              const QString& firm);
