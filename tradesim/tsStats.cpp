// Market-maker statistics: MM_STATS and EXT_MMSTATS follow each maker's own
// best quotes against the limits of its rows, once every mmStatsMs of the
// system clock.
#include "tsServer_p.h"

namespace tradesim {

namespace {

const QString kMMStats = QStringLiteral("MM_STATS");
const QString kExtMMStats = QStringLiteral("EXT_MMSTATS");

// A limit counts when it is set and not 0.
bool counts(const QVariant& v) { return v.isValid() && !v.isNull() && v.toDouble() != 0; }

// A total that is not set yet starts from midnight: adding 1500 ms to it gives 00:00:01.500.
QTime addMs(const QTime& t, qint64 ms) { return (t.isValid() ? t : QTime(0, 0)).addMSecs(int(ms)); }

}  // namespace

// Finds the firm's own best bid and offer in one book. A side where the firm has no balance stays
// without a quote, and so do both when there is no such book or no orders table.
Server::MakerQuotes Server::makerQuotes(const QString& firm, const QString& board, const QString& code) const
{
  MakerQuotes q;
  const auto it = m_quotes.constFind(bookKey(board, code));
  const Table* orders = table(kOrders());
  if (it == m_quotes.constEnd() || !orders)
    return q;
  const int fFirm = orders->desc().indexOf(QStringLiteral("FIRMID"));
  const int fBalance = orders->desc().indexOf(QStringLiteral("BALANCE"));
  // The maker's own volume at its best level of one side: the book's levels from the best, the first one
  // holding an order of the firm.
  auto best = [&](auto from, auto to, double* price, double* volume) {
    // Levels without the firm's orders are passed over, so its best may lie behind the market's.
    // With another firm's offer at 100 and two of its own, 5 and 3, at 101, the result is price
    // 101 and volume 8. The book holds row numbers into ORDERS, which must be kept in step with
    // that table.
    for (; from != to; ++from) {
      double own = 0;
      for (const auto& [no, row] : from->second)
        if (orders->rows()[row].value(fFirm).toString() == firm)
          own += orders->rows()[row].value(fBalance).toDouble();
      if (own > 0) {
        *price = from->first;
        *volume = own;
        return true;
      }
    }
    return false;
  };
  // Bids are kept lowest first: the best is the last.
  q.hasBid = best(it->bids.rbegin(), it->bids.rend(), &q.bid, &q.bidVolume);
  q.hasOffer = best(it->offers.begin(), it->offers.end(), &q.offer, &q.offerVolume);
  return q;
}

void Server::statsDue()
{
  const int period = m_market.settings.mmStatsMs;
  if (period <= 0)
    return;
  const qint64 now = clockMs();
  // Rounded down to whole periods. With a period of 1000, a last pass at 5000 and a clock at 7300,
  // 2000 ms are counted and the last pass becomes 7000; the other 300 ms wait for the next call.
  const qint64 elapsed = (now - m_statsLastMs) / period * period;
  if (elapsed <= 0)
    return;
  // However far the clock moved, one pass: it counts the whole span.
  m_statsLastMs += elapsed;
  statsTick(elapsed);
}

void Server::statsTick(qint64 elapsedMs)
{
  const QTime now = systemDateTime().time();
  // At least 1, because the keep percentage is divided by it.
  const qint64 sinceOpen = std::max<qint64>(clockMs(), 1);
  const qint64 elapsedS = elapsedMs / 1000;
  auto pass = [&](const QString& name, bool extended) {
    const Table* t = table(name);
    if (!t)
      return;
    for (int i = 0; i < t->size(); ++i) {
      // Edits a copy of the row; nothing reaches the table until updateRow at the end of the loop.
      RowEdit r = editRow(*t, i);
      const MakerQuotes q = makerQuotes(r.str(QStringLiteral("FIRMID")), r.str(QStringLiteral("SECBOARD")),
                                        r.str(QStringLiteral("SECCODE")));
      const bool both = q.hasBid && q.hasOffer;
      // The spread in percent of the bid: a bid of 100 and an offer of 102 give 2. It is null for
      // a one-sided quote.
      const QVariant spread = both ? QVariant(roundTo((q.offer - q.bid) / q.bid * 100, 4)) : QVariant();
      // Quoting both sides is required even when the row sets no limits; the limit checks below
      // can only turn this to false.
      bool kept = both;
      auto atMost = [&](const QString& limit) {
        const QVariant l = r.get(limit);
        if (counts(l) && (!both || spread.toDouble() > l.toDouble()))
          kept = false;
      };
      // A value equal to the limit still keeps it, as in atMost.
      auto atLeast = [&](double value, const QString& limit) {
        const QVariant l = r.get(limit);
        if (counts(l) && value < l.toDouble())
          kept = false;
      };
      // Both tables share m_statsKeptMs, so the key starts with the table's name. The separator
      // keeps key parts such as "AB", "C" and "A", "BC" apart.
      QString key = name;
      for (const QVariant& part : t->keyOf(t->rows()[i]))
        key += QChar(0x1f) + part.toString();
      r.set(QStringLiteral("UPDATETIME"), now);
      if (extended) {
        r.set(QStringLiteral("CURRENTMINBUYPRICE"), q.hasBid ? QVariant(q.bid) : QVariant());
        r.set(QStringLiteral("CURRENTMAXSELLPRICE"), q.hasOffer ? QVariant(q.offer) : QVariant());
        r.set(QStringLiteral("CURRENTSPREADPRICE"), both ? QVariant(roundTo(q.offer - q.bid, 6)) : QVariant());
        for (const char* column : {"CURRENTSPREADPERC", "CURRENTSPREADPERC1", "CURRENTSPREADPERC2"})
          r.set(QLatin1String(column), spread);
        r.set(QStringLiteral("TOTALBUYVOLUME"), q.bidVolume);
        r.set(QStringLiteral("TOTALSELLVOLUME"), q.offerVolume);
        r.set(QStringLiteral("TOTALBUYVALUE"), roundTo(q.bidVolume * q.bid, 2));
        r.set(QStringLiteral("TOTALSELLVALUE"), roundTo(q.offerVolume * q.offer, 2));
        for (const char* limit : {"MAXSPREADPERC", "MAXSPREADPERC1", "MAXSPREADPERC2", "MAXSPREADPRICE"})
          atMost(QLatin1String(limit));
        atLeast(q.bidVolume, QStringLiteral("MINSPREADVOLUMEBUY"));
        atLeast(q.offerVolume, QStringLiteral("MINSPREADVOLUMESELL"));
        atLeast(q.bidVolume * q.bid, QStringLiteral("MINSPREADVALUEBUY"));
        atLeast(q.offerVolume * q.offer, QStringLiteral("MINSPREADVALUESELL"));
      } else {
        r.set(QStringLiteral("TOTALBUY"), q.bidVolume);
        r.set(QStringLiteral("TOTALSELL"), q.offerVolume);
        r.set(QStringLiteral("SPREAD"), spread);
        atMost(QStringLiteral("SPREADLIMIT"));
        atLeast(q.bidVolume, QStringLiteral("BUYMGF"));
        atLeast(q.offerVolume, QStringLiteral("SELLMGF"));
      }
      if (kept) {
        // The first kept span creates the entry at 0. The sum is held in milliseconds outside the
        // row, and the percentage below is worked out from it.
        qint64& keptMs = m_statsKeptMs[key];
        keptMs += elapsedMs;
        // The time left counts down to 0 and stays there.
        r.set(QStringLiteral("LEFTKEEPTIME"),
              std::max<qlonglong>(0, r.integer(QStringLiteral("LEFTKEEPTIME")) - elapsedS));
        for (const char* column : {"TOTALKEEPTIME", "TOTALKEEPTIME1", "TOTALKEEPTIME2"})
          r.set(QLatin1String(column), r.integer(QLatin1String(column)) + elapsedS);
      } else {
        // A span is counted whole as kept or as breached, by the quotes standing at the moment of
        // the pass.
        r.set(QStringLiteral("TOTALBREACHTIME"), addMs(r.get(QStringLiteral("TOTALBREACHTIME")).toTime(), elapsedMs));
      }
      r.set(QStringLiteral("BREACHFLAG"), letter(kept ? 'N' : 'Y'));
      // Kept time as a share of the clock: 45000 ms kept out of 60000 gives 75. value() reads 0
      // for a row that has never kept its limits, without adding an entry.
      const double percent = roundTo(double(m_statsKeptMs.value(key)) * 100 / double(sinceOpen), 2);
      for (const char* column : {"FACTKEEPPERCENT", "FACTKEEPPERCENT1", "FACTKEEPPERCENT2"})
        r.set(QLatin1String(column), percent);
      updateRow(name, i, r.row());
    }
  };
  pass(kMMStats, false);
  pass(kExtMMStats, true);
}

}  // namespace tradesim
