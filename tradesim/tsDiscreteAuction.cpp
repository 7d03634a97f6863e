// The discrete auction's start: the exchange's staff announce it with a delay
// (OPR_TIME_SET, TIME "C"+mmmss), confirm it with the announced time, and at
// that time the auction runs (TRADINGSTATUS 'I') or the event is cancelled.
#include "tsServer_p.h"

namespace tradesim {

namespace {

const QString kTradeTime = QStringLiteral("TRADETIME");
const QString F_TIME = QStringLiteral("TIME");
const QString F_TRADINGSTATUS = QStringLiteral("TRADINGSTATUS");

// Event statuses: waiting for confirmation, confirmed, cancelled, done.
constexpr char kUnconfirmed = 'U';
constexpr char kConfirmed = 'A';
constexpr char kCancelled = 'C';
constexpr char kDone = 'F';

// "C" then minutes (three digits) and seconds (two): the delay in ms, or -1.
qint64 delayOf(const QString& text)
{
  // The length is checked first so that the fixed cuts below stay inside the text. "C00130" is 1
  // minute 30 seconds and gives 90000; "C00160" gives -1, because seconds end at 59.
  if (text.size() != 6 || text.at(0) != QLatin1Char('C'))
    return -1;
  bool okMin = false, okSec = false;
  const int minutes = text.mid(1, 3).toInt(&okMin);
  const int seconds = text.mid(4, 2).toInt(&okSec);
  if (!okMin || !okSec || minutes < 0 || seconds < 0 || seconds > 59)
    return -1;
  return (qint64(minutes) * 60 + seconds) * 1000;
}

}  // namespace

// Without the table or the row this returns -1 and an empty status, which equals none of the
// status letters, so callers may test the status before the row.
int Server::daEventRow(QString* status) const
{
  const Table* t = table(kTradeTime);
  const int row = t ? t->find({m_market.settings.discreteAuctionBoard, QString(), QStringLiteral("Y")}) : -1;
  if (status)
    *status = row < 0 ? QString() : t->value(row, F_STATUS).toString();
  return row;
}

void Server::setDiscreteSecurity(char tradingStatus)
{
  int index = -1;
  if (security(m_market.settings.discreteAuctionBoard, m_market.settings.discreteAuctionSecurity, &index)) {
    RowEdit e = editRow(*table(kSecurities()), index);
    e.set(F_TRADINGSTATUS, letter(tradingStatus));
    updateRow(kSecurities(), index, e.row());
  }
}

Reply Server::doOprTimeSet(Ctx& c)
{
  const MarketSettings& s = m_market.settings;
  if (c.text(QStringLiteral("BOARDID")) != s.discreteAuctionBoard ||
      c.text(QStringLiteral("TYPE")) != QLatin1String("Y"))
    return refuse(
        kReplyBadParam,
        QStringLiteral("Only the discrete auction's start (board %1, type Y) may be set").arg(s.discreteAuctionBoard));
  Table* t = mutableTable(kTradeTime);
  if (!t || !security(s.discreteAuctionBoard, s.discreteAuctionSecurity))
    return refuse(kReplyNoHandler, QStringLiteral("The market holds no discrete auction"));
  QString status;
  const int row = daEventRow(&status);
  const QString time = c.text(F_TIME);
  Reply r;
  r.ok = true;
  if (time.startsWith(QLatin1Char('C'))) {
    const qint64 delay = delayOf(time);
    if (delay < 0)
      return refuse(kReplyBadParam,
                    QStringLiteral("TIME \"%1\" is not C followed by minutes and seconds (mmmss)").arg(time));
    // A cancelled or finished event may be announced again and reuses its row. While one waits, is
    // confirmed or has its auction running, a second announcement would overwrite its time and due
    // moment.
    if (status == letter(kUnconfirmed) || status == letter(kConfirmed) || m_daEndMs >= 0)
      return refuse(kReplyWrongState, QStringLiteral("The discrete auction's start is set already"));
    const QTime at = systemDateTime().addMSecs(delay).time();
    const QVariantMap values{{F_TIME, at}, {F_STATUS, letter(kUnconfirmed)}};
    if (row >= 0)
      writeColumns(kTradeTime, row, values);
    else
      upsertRow(kTradeTime,
                {{QStringLiteral("BOARDID"), s.discreteAuctionBoard},
                 {QStringLiteral("SECCODE"), QString()},
                 {QStringLiteral("TYPE"), QStringLiteral("Y")}},
                values);
    // The row shows the system time, but the start is measured on clockMs, the clock
    // discreteAuctionDue reads.
    m_daDueMs = clockMs() + delay;
    r.text = QStringLiteral("The discrete auction starts at %1 once confirmed").arg(at.toString(Qt::ISODate));
    return r;
  }
  // Past this test the row is known to exist, since a missing one leaves the status empty.
  if (status != letter(kUnconfirmed))
    return refuse(kReplyWrongState, QStringLiteral("No discrete auction start waits for confirmation"));
  const QTime given = QTime::fromString(time, Qt::ISODate);
  const QTime announced = t->value(row, F_TIME).toTime();
  // Whole seconds are compared because the announced time may carry milliseconds that its ISO text
  // drops: 10:15:30.480 is confirmed by "10:15:30".
  if (!given.isValid() || given.msecsSinceStartOfDay() / 1000 != announced.msecsSinceStartOfDay() / 1000)
    return refuse(
        kReplyBadParam,
        QStringLiteral("TIME \"%1\" is not the announced start %2").arg(time, announced.toString(Qt::ISODate)));
  // Only the status changes; the due moment set by the announcement stands.
  writeColumns(kTradeTime, row, {{F_STATUS, letter(kConfirmed)}});
  r.text = QStringLiteral("The discrete auction's start at %1 is confirmed").arg(announced.toString(Qt::ISODate));
  return r;
}

// Moves the event on when its moments pass, with -1 in either field meaning that nothing is
// awaited. An event still unconfirmed at its due moment is cancelled, so a confirmation has to
// arrive before then.
void Server::discreteAuctionDue()
{
  const qint64 now = clockMs();
  if (m_daDueMs >= 0 && now >= m_daDueMs) {
    m_daDueMs = -1;
    QString status;
    const int row = daEventRow(&status);
    if (row >= 0 && status == letter(kConfirmed)) {
      setDiscreteSecurity('I');
      // The length counts from now, not from the due moment, so a late call does not shorten the
      // auction: due at 60000, seen at 60400 and lasting 30000, it ends at 90400.
      m_daEndMs = now + m_market.settings.discreteAuctionMs;
    } else if (row >= 0 && status == letter(kUnconfirmed)) {
      writeColumns(kTradeTime, row, {{F_STATUS, letter(kCancelled)}});
    }
  }
  if (m_daEndMs >= 0 && now >= m_daEndMs) {
    m_daEndMs = -1;
    setDiscreteSecurity('T');
    const int row = daEventRow(nullptr);
    if (row >= 0)
      writeColumns(kTradeTime, row, {{F_STATUS, letter(kDone)}});
  }
}

}  // namespace tradesim
