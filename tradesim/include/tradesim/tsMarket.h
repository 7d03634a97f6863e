#pragma once

#include "tradesim/tsTable.h"
#include "tradesim/tsTypes.h"

#include <QMap>

#include <vector>

namespace tradesim {

struct MarketSettings
{
  QString name;
  QDate tradeDate;
  QTime openTime = QTime(10, 0);  // the system clock starts here on the trade date
  QString ccpFirm;                // counterparty written into exchange trades; empty: the other side's firm
  QString positionTag;            // TAG of the POSITIONS rows that trades change
  int otcSettleMs = 100;          // an OTC negotiated deal settles this long after it was entered
  int mmStatsMs = 0;              // the market-maker statistics are brought up to date this often (0: never)
  int discreteAuctionMs = 60000;  // how long the discrete auction runs once its start is confirmed
  QString discreteAuctionBoard = QStringLiteral("XOMB");
  QString discreteAuctionSecurity = QStringLiteral("USDRUB_DIS");
  QString otcUnmatchedStatus;        // the STATUS an OTC deal that found no match takes when due; empty: stays 'O'
  double orderCommissionRate = 0.0;  // share of an order's value
  double negdealCommissionRate = 0.0;
  double priceMoveLimit = 0.0;  // share of the base price a price may move (0: no band)
  QStringList otcBoards{QStringLiteral("OTCT"), QStringLiteral("OTCF")};
  // The central bank: it sees the deals addressed to pseudo firms (FIRMS TYPE $2000 or $4000), and on its
  // auction boards without the central counterparty deals address it as the pseudo firm "*ЦБ".
  QString centralBank;
  QStringList centralBankBoards;
  // The market's trading accounts are chosen by the user ("Y"); "N": every
  // firm trades on its default account (TRDACC rows of TYPE 'D'). Unset: "Y"
  // when the market declares TRDACC.
  bool tradingAccounts = false;
  bool tradingAccountsGiven = false;
  // A service of the market (<service>): the interface a login names to open it; empty for the market itself.
  QString interface;
  int serviceDelayMs = 100;  // a service's outside checks answer this long (system clock) after the request
  // Settlement reports (<reports>): the boards whose trades are settled by reports, what their USTRADES rows
  // take per board or security (column -> value; an empty security: every one of the board), and the POSITIONS
  // tag whose shortfall against its limit is a margin call.
  struct ReportKind
  {
    QString board, security;
    QMap<QString, QString> values;
  };
  QStringList reportBoards;
  QVector<ReportKind> reportKinds;
  QString marginCallTag;
  // OTC deals accepted but not yet settled when a state was written: they settle once the server runs again.
  QList<qlonglong> otcPending;
};

// The largest market file read (the demo market is about 300 KB).
constexpr qint64 kMaxMarketFileBytes = 64 * 1024 * 1024;

// The content of a market file: descriptions, users and starting rows.
class Market
{
public:
  // Throws MarketError with the file, line and reason of the first fault.
  static Market load(const QString& file);
  static Market loadFromData(const QByteArray& xml, const QString& fileName);
  // The market in the format load() reads (a server's state): the same descriptions, users and rows. A text
  // XML cannot carry (a control character) fails the write rather than leave a file that does not load.
  bool toXml(QByteArray* out, QString* error) const;
  // Writes toXml() to a temporary file beside the file, then renames it over: a stop midway leaves the old
  // file whole. False and a reason on failure.
  bool save(const QString& file, QString* error) const;

  MarketSettings settings;
  QVector<RoleDesc> roles;
  QVector<Table> tables;  // with their starting rows
  QVector<TransactionDesc> transactions;
  QVector<UserDesc> users;
  // The services a login may open by interface (<service>): each with its own tables and transactions, the
  // market's roles and users, and the market's clock.
  std::vector<Market> services;

  const RoleDesc* role(const QString& id) const;
  const UserDesc* user(const QString& id) const;
  const Table* table(const QString& name) const;
  const TransactionDesc* transaction(const QString& name) const;
};

}  // namespace tradesim
