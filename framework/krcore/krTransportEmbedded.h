#pragma once

// The transport to a simulated trading system running in this process.
// Connection kind "embedded"; the trading system is either a server
// registered by name ("Server") or one made from a market file ("Market"),
// shared by every connection to the same file. A login naming an
// "Interface" opens that service of the trading system (a market file's
// <service>); one it does not offer is refused.

#include "krTransport.h"

#include <QPointer>
#include <QTimer>

#include <memory>

class IKrClock;

namespace tradesim {
class Server;
struct RowChange;
struct TableDesc;
struct TransactionDesc;
struct UserDesc;
}  // namespace tradesim

class TTransportEmbedded : public TTransport
{
public:
  TTransportEmbedded();
  ~TTransportEmbedded() override;

  QString Kind() const override { return kConnKindEmbedded; }
  void Open(const QVariantMap& settings, const QString& user, const QString& password) override;
  void Close() override;
  bool IsOpen() const override { return fSession != 0; }
  void LoadTable(quint64 requestId, const QString& table, const QVariantMap& params) override;
  void Execute(quint64 requestId, const QString& name, const QVariantMap& params) override;
  QDateTime SystemDateTime() const override;
  QDate TradeDate() const override;
  void Poll() override;

  tradesim::Server* Server() const { return fServer; }
  int SessionId() const { return fSession; }

  // In-process servers by name; the caller keeps ownership and unregisters
  // before destroying the server.
  static void RegisterServer(const QString& name, tradesim::Server* server);
  static void UnregisterServer(const QString& name);
  static tradesim::Server* FindServer(const QString& name);
  // The shared server of a market file, made on first use; throws
  // tradesim::MarketError when the file is bad.
  static tradesim::Server* ServerForMarket(const QString& path);
  // The clock the servers of market files run on, those made and those to come (not owned; nullptr: their own
  // real clock): a test runs the terminal and its trading system on one manual clock so.
  static void SetMarketClock(IKrClock* clock);
  static IKrClock* MarketClock();
  // Lets go of the servers made from market files (package clean-up; a test's own market): the next connection
  // to a file makes its server anew. A connection still open keeps its server until it closes.
  static void ReleaseMarketServers();

  // Converts between the trading system's values and the data layer's:
  // typed nulls become the data layer's Null and back.
  static QVariant FromServer(const QVariant& v);
  static QVariant ToServer(const QVariant& v);
  static int DataTypeOf(int metaType, int length);
  // What a login tells, from the trading system's descriptions.
  static std::shared_ptr<TTransportSession> SessionFromServer(const tradesim::UserDesc* user, const QDate& tradeDate,
                                                              bool tradingAccounts, const QDateTime& systemTime,
                                                              const QVector<tradesim::TableDesc>& tables,
                                                              const QVector<tradesim::TransactionDesc>& transactions);
  // A streamed change as the client takes it: the key in data-layer form,
  // the values as the trading system keeps them (AnyNull).
  static TTransportRowChange ChangeFromServer(const tradesim::RowChange& c);
  static QVariantList RowFromServer(const QVariantList& row);
  static QVariantMap ParamsToServer(const QVariantMap& params);
  static QVariantMap ParamsFromServer(const QVariantMap& params);

  // Wall time spent inside the trading system's calls of every embedded
  // transport, summed while set: a benchmark splits its run between the
  // client and the simulator with it. Off (nullptr) unless a caller sets it.
  struct TServerTime
  {
    qint64 Ns = 0;
    qint64 Calls = 0;
  };
  static void SetServerTimer(TServerTime* timer);

private:
  void Detach();
  // Delivers the changes collected so far as their own event.
  void FlushCollected();

  tradesim::Server* fServer = nullptr;
  std::shared_ptr<tradesim::Server> fFileServer;  // the market file's server this connection is on
  int fSession = 0;
  QTimer* fPoll = nullptr;   // lets the trading system run work that falls due (OTC settlement)
  bool fCollecting = false;  // inside a transaction: its row changes go with its answer
  QVector<TTransportRowChange> fCollected;
};
