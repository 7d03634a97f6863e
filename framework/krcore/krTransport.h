#pragma once

// The gateway client's view of a trading system connection. A transport
// carries logins, loads and transactions and hands every answer and every
// streamed row change to its sink, in the order the trading system produced
// them. The sink (the client's queue) is drained from the event loop, so no
// answer is ever handled inside the call that asked for it.

#include "krVexalMessage.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QVector>

#include <functional>
#include <memory>

struct TTransportTableDesc
{
  QString Name;
  int Kind = tkData;
  QVector<TVexalField> Fields;  // data types of the data layer (dt*)
};

struct TTransportTransactionDesc
{
  QString Name;
  QVector<TVexalField> Params;  // vfRequired / vfMulti flags
};

// What a successful login tells about the session.
struct TTransportSession
{
  QString UserID;
  QString UserName;
  QString FirmID;
  QString Role;
  QDate TradeDate;
  QDateTime SystemDateTime;
  // The market description's flags (mf* of krConsts.h) the trading system states.
  unsigned MarketFlags = 0;
  QVector<TTransportTableDesc> Tables;
  QVector<TTransportTransactionDesc> Transactions;
};

enum class TTransportEventKind
{
  Login,         // answer to Open
  LoadReply,     // answer to LoadTable
  ExecuteReply,  // answer to Execute
  RowChange,     // a row of a table changed on the trading system
  Closed,        // the trading system closed the connection
};

// One streamed row change.
struct TTransportRowChange
{
  QString Table;
  int Change = urInsert;  // urInsert, urUpdate, urDelete
  QVariantList Key;
  QVariantList Values;
  // Values may hold Unassigned or a null of any type where the data layer
  // keeps Null (a row handed over as the trading system keeps it, uncopied);
  // the client reads each of them as Null. Key is always in data-layer form.
  bool AnyNull = false;
};

// Turns the Unassigned and typed-null values of a row into the data layer's Null.
void TransportNullsToData(QVariantList& values);

struct TTransportEvent
{
  TTransportEventKind Kind = TTransportEventKind::RowChange;
  quint64 RequestId = 0;
  bool Ok = false;
  int Code = 0;
  QString Text;
  QVariantMap Params;          // reply parameters ("ON", ...)
  QVector<QVariantList> Rows;  // LoadReply: rows in field order
  // Login
  std::shared_ptr<TTransportSession> Session;
  // RowChange: the changes themselves. An answer: the row changes the trading
  // system made while answering, handled before the answer itself (one queued
  // delivery per call instead of one per row).
  QVector<TTransportRowChange> Changes;
};

class ITransportSink
{
public:
  virtual ~ITransportSink() = default;
  // Queues an event; delayMs > 0 holds it (and everything behind it) that long.
  virtual void TransportEvent(TTransportEvent event, int delayMs) = 0;
};

class TTransport
{
public:
  using TFactory = std::function<std::unique_ptr<TTransport>()>;

  virtual ~TTransport() = default;
  virtual QString Kind() const = 0;

  void SetSink(ITransportSink* sink) { fSink = sink; }
  ITransportSink* Sink() const { return fSink; }

  // Opens the connection and logs in; answers with a Login event (Ok or a
  // text). Settings are the client's connection parameters; the password is
  // used for the login only and never kept or logged by a transport.
  virtual void Open(const QVariantMap& settings, const QString& user, const QString& password) = 0;
  // Closes without a Closed event (the client closes itself).
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual void LoadTable(quint64 requestId, const QString& table, const QVariantMap& params) = 0;
  virtual void Execute(quint64 requestId, const QString& name, const QVariantMap& params) = 0;
  virtual QDateTime SystemDateTime() const = 0;
  virtual QDate TradeDate() const = 0;
  // Lets the far side run timed work while the client waits without the event loop.
  virtual void Poll() {}

  // Transports by connection kind ("embedded", "network").
  static void RegisterKind(const QString& kind, TFactory factory);
  static std::unique_ptr<TTransport> Create(const QString& kind);
  static QStringList Kinds();

protected:
  void Deliver(TTransportEvent e, int delayMs = 0)
  {
    if (fSink)
      fSink->TransportEvent(std::move(e), delayMs);
  }

private:
  ITransportSink* fSink = nullptr;
};

// Connection parameter names the client and the transports read.
inline const QString kConnKind = QStringLiteral("Connection");  // transport kind; default "embedded"
inline const QString kConnMarket = QStringLiteral("Market");    // embedded: market file path
inline const QString kConnServer = QStringLiteral("Server");    // embedded: name of a registered in-process server
inline const QString kConnUser = QStringLiteral("User");
inline const QString kConnPassword = QStringLiteral("Password");  // never logged, shown or stored
// A new password the login sets (the trading system asked for one); kept apart like the password.
inline const QString kConnNewPassword = QStringLiteral("NewPassword");
inline const QString kConnInterface = QStringLiteral("Interface");
inline const QString kConnLogPrefix = QStringLiteral("LogPrefix");
inline const QString kConnKindEmbedded = QStringLiteral("embedded");
inline const QString kConnKindNetwork = QStringLiteral("network");
// network: the trading engine's bridge hosts, "host:port" comma-separated, tried in order.
inline const QString kConnHosts = QStringLiteral("Hosts");
// network: the server's pinned certificate, a file or its SHA-256 fingerprint.
inline const QString kConnCertificate = QStringLiteral("Certificate");
