/*
 * Connects the client to a trading system running in the same process, by calling its server
 * object directly. Opening picks a server, logs in and hooks two callbacks and a poll timer to the
 * session. Loads and transactions then run synchronously on the server, and their results are
 * converted and handed to the sink as events. Row changes reported during a transaction normally
 * travel inside its answer, others go out as events of their own. Servers loaded from market files
 * are shared by all transports of the process, and loads or transactions before a successful login
 * are answered with a not-connected error.
 */
#include "krTransportEmbedded.h"

#include "krConsts.h"
#include "tradesim/tsServer.h"

#include <QFileInfo>
#include <QHash>

#include <chrono>
#include <memory>

namespace {

// Milliseconds: 20 gives at most 50 polls a second.
constexpr int kPollIntervalMs = 20;

// Servers registered by name, held as plain pointers and not owned: whoever registers one must
// keep it alive until it is unregistered and no open transport uses it. Names match exactly, case
// included.
QHash<QString, tradesim::Server*>& Named()
{
  static QHash<QString, tradesim::Server*> servers;
  return servers;
}

// Servers loaded from market files, by absolute path. The map owns a reference, so a server and
// its state outlive the transport that first asked for it.
QHash<QString, std::shared_ptr<tradesim::Server>>& FromFiles()
{
  static QHash<QString, std::shared_ptr<tradesim::Server>> servers;
  return servers;
}

int ChangeReason(tradesim::ChangeKind k)
{
  switch (k) {
  case tradesim::ChangeKind::Insert:
    return urInsert;
  case tradesim::ChangeKind::Update:
    return urUpdate;
  case tradesim::ChangeKind::Delete:
    return urDelete;
  }
  return urUpdate;
}

int TableKindOf(tradesim::TableKind k)
{
  switch (k) {
  case tradesim::TableKind::Data:
    return tkData;
  case tradesim::TableKind::Request:
    return tkRequest;
  case tradesim::TableKind::Info:
    return tkInfo;
  }
  return tkData;
}

// Null switches timing off. The object belongs to the caller and must live as long as it is set
// here.
TTransportEmbedded::TServerTime* gServerTimer = nullptr;
IKrClock* gMarketClock = nullptr;

// Adds the wall time of its scope to the server timer, when one is set.
class TServerTimeScope
{
public:
  // The pointer is taken once, so start and end agree on the same timer even if another is set in
  // between. Transactions and polls are timed this way, loads and logins are not.
  TServerTimeScope() : fTimer(gServerTimer)
  {
    if (fTimer)
      fStart = std::chrono::steady_clock::now();
  }
  ~TServerTimeScope()
  {
    if (!fTimer)
      return;
    fTimer->Ns +=
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - fStart).count();
    ++fTimer->Calls;
  }
  TServerTimeScope(const TServerTimeScope&) = delete;
  TServerTimeScope& operator=(const TServerTimeScope&) = delete;

private:
  TTransportEmbedded::TServerTime* fTimer;
  std::chrono::steady_clock::time_point fStart;
};

// Tells whether ToServer could alter a parameter. A list counts without a look at its elements,
// since any of them may be clear.
bool NeedsToServer(const QVariantMap& params)
{
  for (auto it = params.cbegin(); it != params.cend(); ++it)
    if (VarIsClear(it.value()) || it.value().metaType().id() == QMetaType::QVariantList)
      return true;
  return false;
}

}  // namespace

TTransportEmbedded::TTransportEmbedded() = default;

TTransportEmbedded::~TTransportEmbedded() { Close(); }

void TTransportEmbedded::RegisterServer(const QString& name, tradesim::Server* server) { Named().insert(name, server); }

void TTransportEmbedded::UnregisterServer(const QString& name) { Named().remove(name); }

tradesim::Server* TTransportEmbedded::FindServer(const QString& name) { return Named().value(name, nullptr); }

namespace {
// Finds or loads the server of a market file. A relative and a full spelling of one path give the
// same key, so both reach one server.
std::shared_ptr<tradesim::Server> SharedServerForMarket(const QString& path)
{
  const QString canonical = QFileInfo(path).absoluteFilePath();
  auto it = FromFiles().find(canonical);
  if (it == FromFiles().end()) {
    tradesim::ServerOptions options;
    options.clock = gMarketClock;
    // A load that throws does so before the insert, so no entry is left behind and the next
    // attempt reads the file again.
    it = FromFiles().insert(canonical, std::make_shared<tradesim::Server>(tradesim::Market::load(canonical), options));
  }
  return *it;
}
}  // namespace

// The registry keeps ownership. The pointer stays good until ReleaseMarketServers, or longer while
// an open transport holds the same server.
tradesim::Server* TTransportEmbedded::ServerForMarket(const QString& path) { return SharedServerForMarket(path).get(); }

// Reaches the servers already loaded as well; those loaded later take the clock from their
// options.
void TTransportEmbedded::SetMarketClock(IKrClock* clock)
{
  gMarketClock = clock;
  for (const std::shared_ptr<tradesim::Server>& server : std::as_const(FromFiles()))
    server->setClock(clock);
}

IKrClock* TTransportEmbedded::MarketClock() { return gMarketClock; }

// Drops the registry's references only: a transport opened on a file keeps its server through
// fFileServer until it closes. The next open of that path loads a new server.
void TTransportEmbedded::ReleaseMarketServers() { FromFiles().clear(); }

void TTransportEmbedded::SetServerTimer(TServerTime* timer) { gServerTimer = timer; }

QVariant TTransportEmbedded::FromServer(const QVariant& v)
{
  if (!v.isValid() || v.isNull())
    return VarNull();
  return v;
}

QVariant TTransportEmbedded::ToServer(const QVariant& v)
{
  // The trading system reads a clear value as absent; a list goes as a list.
  if (VarIsClear(v))
    return QVariant();
  if (v.metaType().id() == QMetaType::QVariantList) {
    QVariantList out;
    for (const QVariant& x : v.toList())
      out.append(ToServer(x));
    return out;
  }
  return v;
}

// Maps a Qt type id to a data-layer type, for table fields and transaction parameters alike.
// Length matters only for strings: length 1 gives dtChar, while 0 or 12 gives dtString. Types
// without a counterpart become dtVariant.
int TTransportEmbedded::DataTypeOf(int metaType, int length)
{
  switch (metaType) {
  case QMetaType::QString:
    return length == 1 ? dtChar : dtString;
  case QMetaType::QChar:
    return dtChar;
  case QMetaType::Int:
    return dtInteger;
  case QMetaType::Short:
    return dtSmallint;
  case QMetaType::UInt:
    return dtLongWord;
  case QMetaType::LongLong:
  case QMetaType::ULongLong:
    return dtLargeint;
  case QMetaType::Double:
  case QMetaType::Float:
    return dtFloat;
  case QMetaType::Bool:
    return dtBoolean;
  case QMetaType::QDate:
    return dtDate;
  case QMetaType::QTime:
    return dtTime;
  case QMetaType::QDateTime:
    return dtDateTime;
  case QMetaType::QByteArray:
    return dtBytes;
  default:
    return dtVariant;
  }
}

QVariantList TTransportEmbedded::RowFromServer(const QVariantList& row)
{
  // Shares the row; only a row holding typed nulls is copied, once.
  QVariantList out = row;
  // The first write detaches the copy, so the server's own row is never altered.
  TransportNullsToData(out);
  return out;
}

// The key is converted at once because the client relies on its data-layer form; the values are
// left for the client to convert.
TTransportRowChange TTransportEmbedded::ChangeFromServer(const tradesim::RowChange& c)
{
  TTransportRowChange rc;
  rc.Table = c.table;
  rc.Change = ChangeReason(c.kind);
  rc.Key = RowFromServer(c.key);
  // The row goes as the trading system keeps it (shared, not copied); the
  // store reads its nulls while taking the values.
  rc.Values = c.values;
  // Set without looking at the values: it says nulls are possible, so the client must check.
  rc.AnyNull = true;
  return rc;
}

QVariantMap TTransportEmbedded::ParamsToServer(const QVariantMap& params)
{
  if (!NeedsToServer(params))
    return params;
  QVariantMap p;
  for (auto it = params.begin(); it != params.end(); ++it)
    p.insert(it.key(), ToServer(it.value()));
  return p;
}

QVariantMap TTransportEmbedded::ParamsFromServer(const QVariantMap& params)
{
  // Shared as it is; copied only when a value needs converting.
  QVariantMap out = params;
  // Walks the source, not the copy: the first insert detaches the copy and would invalidate
  // iterators into it.
  for (auto it = params.cbegin(); it != params.cend(); ++it)
    if (!it.value().isValid() || it.value().isNull())
      out.insert(it.key(), FromServer(it.value()));
  return out;
}

// Builds the session description sent with the login answer. A null user leaves the identity
// fields empty, the rest is filled all the same.
std::shared_ptr<TTransportSession>
TTransportEmbedded::SessionFromServer(const tradesim::UserDesc* u, const QDate& tradeDate, bool tradingAccounts,
                                      const QDateTime& systemTime, const QVector<tradesim::TableDesc>& tables,
                                      const QVector<tradesim::TransactionDesc>& transactions)
{
  auto s = std::make_shared<TTransportSession>();
  if (u) {
    s->UserID = u->id;
    s->UserName = u->name;
    s->FirmID = u->firm;
    s->Role = u->role;
  }
  s->TradeDate = tradeDate;
  if (tradingAccounts)
    s->MarketFlags |= mfTradingAccounts;
  s->SystemDateTime = systemTime;
  for (const tradesim::TableDesc& t : tables) {
    TTransportTableDesc d;
    d.Name = t.name;
    d.Kind = TableKindOf(t.kind);
    for (const tradesim::FieldDesc& f : t.fields) {
      // Flags add up: a key field that is also listed among the firm columns, in any case, carries
      // both vfKey and vfFirm.
      unsigned flags = f.key ? vfKey : 0;
      if (t.firmColumns.contains(f.name, Qt::CaseInsensitive))
        flags |= vfFirm;
      d.Fields.append(TVexalField(f.name, DataTypeOf(f.type, f.length), f.length, flags, f.flags));
    }
    s->Tables.append(d);
  }
  for (const tradesim::TransactionDesc& t : transactions) {
    TTransportTransactionDesc d;
    d.Name = t.name;
    for (const tradesim::ParamDesc& p : t.params)
      d.Params.append(TVexalField(p.name, DataTypeOf(p.type, p.length), p.length,
                                  (p.required ? vfRequired : 0) | (p.multi ? vfMulti : 0)));
    s->Transactions.append(d);
  }
  return s;
}

// Every failure clears fServer and delivers a Login event with Ok left false, so the caller learns
// the outcome from the sink alone.
void TTransportEmbedded::Open(const QVariantMap& settings, const QString& user, const QString& password)
{
  // Ends an earlier session first, so its timer and callbacks do not run on beside the new one.
  Close();
  TTransportEvent e;
  e.Kind = TTransportEventKind::Login;

  const QString serverName = settings.value(kConnServer).toString();
  const QString market = settings.value(kConnMarket).toString();
  try {
    // A server name wins over a market file, which is then not loaded. With neither set, both
    // pointers end up null and the check below answers.
    fFileServer = serverName.isEmpty() && !market.isEmpty() ? SharedServerForMarket(market) : nullptr;
    fServer = !serverName.isEmpty() ? FindServer(serverName) : fFileServer.get();
  } catch (const tradesim::MarketError& err) {
    fServer = nullptr;
    e.Code = rcTransportError;
    // A file that is missing or unreadable as a whole has no line to name.
    e.Text =
        err.line > 0
            ? QStringLiteral("The market file %1 cannot be read: %2 (line %3)").arg(err.file, err.reason).arg(err.line)
            : QStringLiteral("The market file %1 cannot be read: %2").arg(err.file, err.reason);
    Deliver(std::move(e));
    return;
  }
  if (!fServer) {
    e.Code = rcTransportError;
    e.Text = serverName.isEmpty() && market.isEmpty()
                 ? QStringLiteral("No trading system is configured for the embedded connection")
                 : QStringLiteral("No trading system \"%1\" runs in this process")
                       .arg(serverName.isEmpty() ? market : serverName);
    Deliver(std::move(e));
    return;
  }

  // A login naming an interface opens that service of the trading system.
  const QString iface = settings.value(kConnInterface).toString();
  if (tradesim::Server* service = fServer->service(iface)) {
    // From here on login, loads, transactions and polls go to the service, while fFileServer still
    // holds the server the file gave.
    fServer = service;
  } else {
    fServer = nullptr;
    e.Code = rcLoginFailed;
    e.Text = QStringLiteral("The trading system offers no service of interface %1").arg(iface);
    Deliver(std::move(e));
    return;
  }

  QString error;
  // In the process: the login comes from this machine.
  tradesim::Server::LoginRequest request;
  request.peerAddress = QStringLiteral("127.0.0.1");
  request.newPassword = settings.value(kConnNewPassword).toString();
  fSession = fServer->login(user, password, &error, request);
  // A session of 0 means none; the server's error text goes to the client as it is.
  if (!fSession) {
    fServer = nullptr;
    e.Code = rcLoginFailed;
    e.Text = error;
    Deliver(std::move(e));
    return;
  }

  std::shared_ptr<TTransportSession> s = SessionFromServer(
      fServer->sessionUser(fSession), fServer->tradeDate(), fServer->market().settings.tradingAccounts,
      fServer->systemDateTime(), fServer->tables(), fServer->transactions());

  // The sinks run inside the server's calls: they only queue.
  fServer->setChangeSink(fSession, [this](const tradesim::RowChange& c) {
    TTransportRowChange rc = ChangeFromServer(c);
    if (fCollecting) {
      // Inside a transaction: the changes travel with its answer.
      fCollected.append(std::move(rc));
      return;
    }
    TTransportEvent ev;
    ev.Kind = TTransportEventKind::RowChange;
    ev.Changes.append(std::move(rc));
    Deliver(std::move(ev));
  });
  fServer->setDisconnectSink(fSession, [this](const QString& reason) {
    // Changes collected so far go out first, so the client sees them before the Closed event.
    FlushCollected();
    TTransportEvent ev;
    ev.Kind = TTransportEventKind::Closed;
    ev.Code = rcConnectionLost;
    ev.Text = reason;
    Deliver(std::move(ev));
  });

  fPoll = new QTimer;
  fPoll->setInterval(kPollIntervalMs);
  QObject::connect(fPoll, &QTimer::timeout, [this] {
    if (fServer && fSession) {
      TServerTimeScope timed;
      fServer->poll();
    }
  });
  fPoll->start();

  // Delivered last, with callbacks and timer in place, so the client can load tables as soon as it
  // handles the login.
  e.Ok = true;
  e.Session = std::move(s);
  Deliver(std::move(e));
}

// Callbacks are removed before the logout, so closing from this side raises no Closed event.
// fFileServer is released last, because fServer may depend on it until then. A second call finds
// nothing to do.
void TTransportEmbedded::Detach()
{
  delete fPoll;
  fPoll = nullptr;
  if (fServer && fSession) {
    fServer->setChangeSink(fSession, {});
    fServer->setDisconnectSink(fSession, {});
    fServer->logout(fSession);
  }
  fServer = nullptr;
  fSession = 0;
  fFileServer.reset();
}

void TTransportEmbedded::Close() { Detach(); }

// Row changes reported during the load are not collected: they are queued on their own, ahead of
// the reply.
void TTransportEmbedded::LoadTable(quint64 requestId, const QString& table, const QVariantMap& params)
{
  TTransportEvent e;
  e.Kind = TTransportEventKind::LoadReply;
  e.RequestId = requestId;
  if (!fServer || !fSession) {
    e.Code = rcNotConnected;
    e.Text = QStringLiteral("Not connected to the trading system");
    Deliver(std::move(e));
    return;
  }
  tradesim::LoadResult r = fServer->loadTable(fSession, table, ParamsToServer(params));
  // A dropped answer produces no event at all, so the request id stays unanswered.
  if (r.delivery == tradesim::Delivery::Dropped)
    return;
  e.Ok = r.ok;
  e.Code = r.code;
  e.Text = r.text;
  e.Rows.reserve(r.rows.size());
  for (const tradesim::Row& row : r.rows)
    e.Rows.append(RowFromServer(row));
  Deliver(std::move(e), r.delivery == tradesim::Delivery::Delayed ? r.delayMs : 0);
}

// Three row changes made by an order with a normal answer reach the sink as one event, the reply
// with three Changes. If that answer is delayed by 500 ms, the three go out at once in a RowChange
// event and the reply follows with the delay and no Changes.
void TTransportEmbedded::Execute(quint64 requestId, const QString& name, const QVariantMap& params)
{
  TTransportEvent e;
  e.Kind = TTransportEventKind::ExecuteReply;
  e.RequestId = requestId;
  if (!fServer || !fSession) {
    e.Code = rcNotConnected;
    e.Text = QStringLiteral("Not connected to the trading system");
    Deliver(std::move(e));
    return;
  }
  const QVariantMap p = ParamsToServer(params);
  fCollecting = true;
  fCollected.clear();
  fCollected.reserve(4);  // an order's own row, its quotes, a fill or two
  tradesim::Reply r;
  try {
    TServerTimeScope timed;
    r = fServer->execute(fSession, name, p);
  } catch (...) {
    // Collecting must end on this path too: otherwise later streamed changes would pile up unsent,
    // and the next transaction's clear would discard them.
    fCollecting = false;
    FlushCollected();
    throw;
  }
  fCollecting = false;
  if (r.delivery != tradesim::Delivery::Normal) {
    // Changes are never held back with a delayed (or lost) answer.
    FlushCollected();
    if (r.delivery == tradesim::Delivery::Dropped)
      return;
  }
  e.Ok = r.ok;
  e.Code = r.code;
  e.Text = r.text;
  e.Params = ParamsFromServer(r.params);
  e.Changes = std::move(fCollected);
  fCollected.clear();
  Deliver(std::move(e), r.delivery == tradesim::Delivery::Delayed ? r.delayMs : 0);
}

// Sends the collected changes as one event; with none collected it queues nothing.
void TTransportEmbedded::FlushCollected()
{
  if (fCollected.isEmpty())
    return;
  TTransportEvent ev;
  ev.Kind = TTransportEventKind::RowChange;
  ev.Changes = std::move(fCollected);
  fCollected.clear();
  Deliver(std::move(ev));
}

QDateTime TTransportEmbedded::SystemDateTime() const { return fServer ? fServer->systemDateTime() : QDateTime(); }

QDate TTransportEmbedded::TradeDate() const { return fServer ? fServer->tradeDate() : QDate(); }

// Does the timer's work by hand, for a client that waits without the event loop, where the timer
// cannot fire.
void TTransportEmbedded::Poll()
{
  if (fServer && fSession) {
    TServerTimeScope timed;
    fServer->poll();
  }
}
