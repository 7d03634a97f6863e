#include "krTestSession.h"

#include "krTransportEmbedded.h"
#include "qwData.h"
#include "tradesim/tsServer.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace {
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
  if (adjust)
    adjust(market);
  fServer = std::make_unique<tradesim::Server>(std::move(market), options);
  fName = QStringLiteral("test-market-%1").arg(++gMarketSerial);
  TTransportEmbedded::RegisterServer(fName, fServer.get());
}

TTestMarket::~TTestMarket() { TTransportEmbedded::UnregisterServer(fName); }

void TTestMarket::AdvanceClock(qint64 ms) { fServer->advanceClockMs(ms); }

QString TTestMarket::MarketPath(const QString& name)
{
  if (QDir::isAbsolutePath(name))
    return name;
  return QStringLiteral(KR_SOURCE_DIR "/tradesim/markets/") + name;
}

int TTestMarket::SessionOf(TQorClient* client) const
{
  auto* t = client ? dynamic_cast<TTransportEmbedded*>(client->Transport()) : nullptr;
  return t ? t->SessionId() : 0;
}

// ---- TTestSession

TTestSession::TTestSession(TTestMarket& market) : fMarket(&market), fManager(std::make_unique<TDovrManager>())
{
  TDovrManager::SetInstance(fManager.get());
  fManager->SetConnectParam(kConnServer, market.Name());
  if (IKrClock* clock = market.Clock())
    Client().SetClock(clock);
  Record();
}

TTestSession::TTestSession(const TBesideTerminal& beside) : fManager(std::make_unique<TDovrManager>())
{
  fManager->SetConnectParam(kConnMarket, beside.MarketFile);
  Record();
}

void TTestSession::Record()
{
  fManager->AddListener(this);
  fManager->SetConnectParam(kConnKind, kConnKindEmbedded);
  TQorClient& c = Client();
  c.OnSend = [this](TQorClient*, const QString& name, const QVariantMap& params) { Sent.append({name, params}); };
  c.AddJobDoneListener([this](TQorClient*, TVexalJob* job) {
    Done.append({job->Id(), job->Kind(), job->Success(), job->ResultCode(), job->ResultText()});
  });
}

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
  auto busy = [this] {
    if (Client().HasPendingWork())
      return true;
    for (TQorClient* aux : fManager->AuxiliaryConnects())
      if (aux->HasPendingWork())
        return true;
    return false;
  };
  QElapsedTimer t;
  t.start();
  for (;;) {
    // The loop runs until it has nothing left to do and the work is over (the
    // check runs each time the loop is about to wait), or the cap.
    const qint64 left = capMs - t.elapsed();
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

void TTestSession::Cut()
{
  // The embedded transport knows its trading system and its session there.
  if (auto* t = dynamic_cast<TTransportEmbedded*>(fManager->Client()->Transport()); t && t->Server())
    t->Server()->cutConnection(t->SessionId());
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
