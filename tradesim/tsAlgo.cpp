// The algorithmic trading service: a TWAP packet is a parent order the
// service works in the main market as child orders spread evenly over its
// work time, each sent through the main market's own order path as the
// packet's user; exchange staff suspend firms and users of the service.
#include "tsServer_p.h"

#include <algorithm>
#include <cmath>

namespace tradesim {

namespace {

// These name the service's own tables; orders, trades and prices of the main market are read
// through m_parent instead.
const QString kAlgoOrders = QStringLiteral("ALGOORDERS");
const QString kAlgoIters = QStringLiteral("ALGOITERATIONS");
const QString kAlgoFirms = QStringLiteral("FIRMS");
const QString kAlgoUsers = QStringLiteral("USERS");

// A packet goes from waiting to active, or starts active, and ends in one of the other three,
// which algoFinish does not overwrite.
constexpr char kPacketWaiting = 'I';
constexpr char kPacketActive = 'O';
constexpr char kPacketMatched = 'M';
constexpr char kPacketExpired = 'E';
constexpr char kPacketWithdrawn = 'W';
// A child turns fired once algoFire has handled it, even when the market refused its order; only
// children still planned when the packet ends become cancelled.
constexpr char kIterPlanned = 'P';
constexpr char kIterFired = 'L';
constexpr char kIterCancelled = 'W';
constexpr char kSuspendedStatus = 'S';
// Children closer than this cannot be sent apart.
constexpr qint64 kMinIntervalMs = 1000;

// The seeded generator of a packet's child sizes (64-bit linear congruential), uniform in [-1, 1].
double nextUnit(quint64* state)
{
  *state = *state * 6364136223846793005ULL + 1442695040888963407ULL;
  // The top 53 bits of the state, the precision of a double, give a fraction in [0, 1), which is
  // then stretched to [-1, 1). A shifted value of 2^52 gives 0.5 and so 0. The state advances in
  // place, so the draws follow from the seed alone.
  return double(*state >> 11) / double(1ULL << 53) * 2.0 - 1.0;
}

QDateTime atTime(const QDate& date, const QVariant& time) { return QDateTime(date, time.toTime()); }

}  // namespace

QHash<QString, Server::Handler> Server::algoHandlers(const QString& interface)
{
  if (interface != QLatin1String("IFC_AlgoCUR"))
    return {};
  return {
      {QStringLiteral("ALGOORDER_TWAP"), &Server::doAlgoOrderTwap},
      {QStringLiteral("WD_ALGOORDERS"), &Server::doWdAlgoOrders},
      // Suspension is the same as the request-for-stream service's: FIRMS or USERS STATUS 'S'/'A', staff only.
      {QStringLiteral("OPR_FIRM_SUSP"), &Server::doRfsSuspend},
      {QStringLiteral("OPR_FIRM_UNSUSP"), &Server::doRfsSuspend},
      {QStringLiteral("OPR_USER_SUSP"), &Server::doRfsSuspend},
      {QStringLiteral("OPR_USER_UNSUSP"), &Server::doRfsSuspend},
  };
}

void Server::initAlgo() { m_nextAlgoOrderNo = maxOf(table(kAlgoOrders), QStringLiteral("ALGOORDERNO")) + 1; }

// A missing table or row yields an empty status, which counts as not suspended. Either the firm or
// the user being suspended is enough.
bool Server::algoSuspended(const QString& firm, const QString& user) const
{
  auto statusOf = [&](const QString& name, const QString& id) {
    const Table* t = table(name);
    const int row = t ? t->find({id}) : -1;
    return row < 0 ? QString() : t->value(row, QStringLiteral("STATUS")).toString();
  };
  return statusOf(kAlgoFirms, firm) == letter(kSuspendedStatus) ||
         statusOf(kAlgoUsers, user) == letter(kSuspendedStatus);
}

// Checks everything first and writes only after the last refusal, so a refused packet leaves no
// number, row or run behind. An accepted one becomes a packet row, its iteration rows and an
// AlgoRun holding the schedule. No child is sent from here: algoDue sends them, including one due
// at once.
Reply Server::doAlgoOrderTwap(Ctx& c)
{
  Reply r;
  if (!m_parent)
    return refuse(kReplyNoHandler, QStringLiteral("The service has no market to work packets in"));
  // Rights as the main market's ORDER gives them.
  Ctx order = c;
  // The context is copied so that its descriptor can be swapped for ORDER without touching the
  // caller's; the account check below uses the same copy.
  order.desc = m_parent->m_market.transaction(QStringLiteral("ORDER"));
  if (!order.desc || !m_parent->checkRole(order, &r))
    return order.desc ? r : refuse(kReplyNoHandler, QStringLiteral("The market takes no orders"));
  if (algoSuspended(c.user->firm, c.user->id))
    return refuse(kReplyRefused,
                  QStringLiteral("Firm %1 or user %2 is suspended in the service").arg(c.user->firm, c.user->id));
  const QString board = c.text(QStringLiteral("SECBOARD"));
  const QString code = c.text(QStringLiteral("SECCODE"));
  // The security must be known to both the service and the main market, whose row the price check
  // needs.
  if (!security(board, code))
    return refuse(kReplyNotFound, QStringLiteral("Security %1 on board %2 is not served").arg(code, board));
  const Row* mainSec = m_parent->security(board, code);
  if (!mainSec)
    return refuse(kReplyNotFound, QStringLiteral("Security %1 is not traded on board %2").arg(code, board));
  const QString side = c.text(QStringLiteral("BUYSELL"));
  if (side != QLatin1String("B") && side != QLatin1String("S"))
    return refuse(kReplyBadParam, QStringLiteral("The side must be buy or sell"));
  const QString account = c.text(QStringLiteral("ACCOUNT"));
  if (!m_parent->mayUseAccount(order, account, AccountUse::Trade, nullptr, nullptr, &r))
    return r;
  const qlonglong qty = c.p(QStringLiteral("QUANTITY")).toLongLong();
  if (qty <= 0)
    return refuse(kReplyBadParam, QStringLiteral("The quantity must be positive"));
  const QString mkt =
      c.text(QStringLiteral("MKTLIMIT")).isEmpty() ? QStringLiteral("L") : c.text(QStringLiteral("MKTLIMIT"));
  if (mkt != QLatin1String("L") && mkt != QLatin1String("M"))
    return refuse(kReplyBadParam, QStringLiteral("A packet's orders must be limit or market orders"));
  // An absent shift type is stored as one space, meaning a fixed price limit, so the checks below
  // have one form to compare.
  QString shiftType = c.text(QStringLiteral("PRICESHIFTENTRYTYPE"));
  if (shiftType.isEmpty())
    shiftType = QStringLiteral(" ");
  // Price fields matter to limit packets only; for a market packet they are neither checked nor
  // stored.
  if (mkt == QLatin1String("L")) {
    if (shiftType == QLatin1String(" ")) {
      if (!c.has(QStringLiteral("PRICELIMIT")))
        return refuse(kReplyMissingParam, QStringLiteral("A limit packet needs a price limit or a price shift"));
      // A fixed limit can be checked at entry, while a shifted price is known only when a child
      // goes out, in algoChildPrice.
      if (!m_parent->checkPrice(*mainSec, c.p(QStringLiteral("PRICELIMIT")).toDouble(), false, true, &r))
        return r;
    } else if (shiftType != QLatin1String("A") && shiftType != QLatin1String("P")) {
      return refuse(kReplyBadParam, QStringLiteral("The price shift must be absolute or in percent"));
    } else if (!c.has(QStringLiteral("PRICESHIFT"))) {
      return refuse(kReplyMissingParam, QStringLiteral("A shifted packet needs its price shift"));
    }
  }
  // The upper bound of 1 keeps the factor in algoFire, 1 + coefficient * draw, from going
  // negative.
  const double coef = c.p(QStringLiteral("RANDOMCOEF")).toDouble();
  if (coef < 0 || coef > 1)
    return refuse(kReplyBadParam, QStringLiteral("The random coefficient must be from 0 to 1"));

  const QDateTime now = systemDateTime();
  const QDate day = now.date();
  // Any entry type that does not begin with 'U', an empty one included, means an immediate start.
  const bool fromNow = !c.text(QStringLiteral("STARTENTRYTYPE")).startsWith(QLatin1Char('U'));
  QDateTime start = now;
  if (!fromNow) {
    if (!c.has(QStringLiteral("STARTTIME")))
      return refuse(kReplyMissingParam, QStringLiteral("A packet started at a time needs its start time"));
    // A start time already past is moved up to now, so the children are spread over the time that
    // is left.
    start = std::max(now, atTime(day, c.p(QStringLiteral("STARTTIME"))));
  }
  if (!c.has(QStringLiteral("STOPTIME")))
    return refuse(kReplyMissingParam, QStringLiteral("A packet needs its stop time"));
  // Both ends lie on the current day, so a packet cannot run past midnight.
  const QDateTime stop = atTime(day, c.p(QStringLiteral("STOPTIME")));
  if (stop <= start)
    return refuse(kReplyBadParam, QStringLiteral("The stop time must be after the start"));
  const qint64 workMs = start.msecsTo(stop);
  const bool byTime = c.text(QStringLiteral("INTERVALENTRYTYPE")).startsWith(QLatin1Char('T'));
  qlonglong count = 0;
  if (byTime) {
    // The interval arrives as a time of day and is measured from midnight: 00:05:00 is 300000 ms.
    // A missing one becomes 0 and is refused.
    const qint64 interval =
        c.has(QStringLiteral("INTERVAL")) ? QTime(0, 0).msecsTo(c.p(QStringLiteral("INTERVAL")).toTime()) : 0;
    if (interval <= 0)
      return refuse(kReplyBadParam, QStringLiteral("The interval must be given and above zero"));
    // The division rounds down, and the children are later spread over the whole work time. One
    // hour at 7 minutes gives 8 children, which then go out 7.5 minutes apart. An interval longer
    // than the work time still gives one child.
    count = std::max<qlonglong>(1, workMs / interval);
  } else {
    count = c.p(QStringLiteral("ORDERSCOUNT")).toLongLong();
    if (count <= 0)
      return refuse(kReplyBadParam, QStringLiteral("The number of orders must be given and above zero"));
  }
  // What fits: at least one lot a child, children at least a second apart.
  const qlonglong fit = std::min<qlonglong>(qty, std::max<qlonglong>(1, workMs / kMinIntervalMs));
  // With 5 lots, 10 orders asked and 60 seconds of work time, min(5, 60) = 5 children fit, so the
  // packet is refused; with FORCE 'Y' it goes on with 5.
  if (fit < count && c.text(QStringLiteral("FORCE")) != QLatin1String("Y")) {
    r = refuse(kReplyRefused,
               count > qty
                   ? QStringLiteral("ERROR: A child order of %1 lots in %2 children would be below one lot")
                         .arg(qty)
                         .arg(count)
                   : QStringLiteral("ERROR: Only %1 children fit in the work time, %2 asked").arg(fit).arg(count));
    // Marks this refusal as one the caller can lift by sending the packet again with FORCE 'Y'.
    r.params.insert(QStringLiteral("CONFIRM"), QStringLiteral("Y"));
    return r;
  }
  // From here the count is between 1 and the quantity, so the divisions by it below are valid and
  // each share is at least one lot.
  count = std::min(count, fit);

  const qlonglong no = m_nextAlgoOrderNo++;
  RowEdit p(table(kAlgoOrders)->desc());
  p.set(QStringLiteral("ALGOORDERNO"), no);
  p.set(QStringLiteral("ALGOTYPEID"), QStringLiteral("TWAP"));
  p.set(QStringLiteral("STATUS"), letter(start > now ? kPacketWaiting : kPacketActive));
  p.set(QStringLiteral("ENTRYDATE"), day);
  p.set(QStringLiteral("ENTRYTIME"), now.time());
  p.set(QStringLiteral("STARTTIME"), start.time());
  p.set(QStringLiteral("STOPTIME"), stop.time());
  p.set(QStringLiteral("STARTENTRYTYPE"), fromNow ? QStringLiteral("C") : QStringLiteral("U"));
  p.set(QStringLiteral("INTERVALENTRYTYPE"), byTime ? QStringLiteral("T") : QStringLiteral("N"));
  // This is the real spacing after rounding and cutting the count, which may differ from the
  // interval the user gave.
  p.set(QStringLiteral("INTERVAL"), QTime(0, 0).addMSecs(int(workMs / count)));
  p.set(QStringLiteral("ALGOITERATIONSCOUNT"), count);
  p.set(QStringLiteral("ALGOITERATIONNO"), 0);
  p.set(QStringLiteral("SECBOARD"), board);
  p.set(QStringLiteral("SECCODE"), code);
  p.set(QStringLiteral("BUYSELL"), side);
  p.set(QStringLiteral("MKTLIMIT"), mkt);
  if (mkt == QLatin1String("L")) {
    p.set(QStringLiteral("PRICESHIFTENTRYTYPE"), shiftType);
    if (shiftType == QLatin1String(" "))
      p.set(QStringLiteral("PRICELIMIT"), c.p(QStringLiteral("PRICELIMIT")));
    else
      p.set(QStringLiteral("PRICESHIFT"), c.p(QStringLiteral("PRICESHIFT")));
  }
  p.set(QStringLiteral("QUANTITY"), qty);
  p.set(QStringLiteral("BALANCE"), qty);
  p.set(QStringLiteral("RANDOMCOEF"), coef);
  p.set(QStringLiteral("FIRMID"), c.user->firm);
  p.set(QStringLiteral("USERID"), c.user->id);
  for (const char* f : {"ACCOUNT", "CLIENTCODE", "BROKERREF"})
    p.set(QLatin1String(f), c.p(QLatin1String(f)));
  insertRow(kAlgoOrders, p.row());

  AlgoRun run;
  run.no = no;
  run.start = start;
  run.stop = stop;
  run.count = int(count);
  // The seed depends only on the packet number, so the same packet number gives the same series of
  // draws.
  run.seed = quint64(no) * 0x9E3779B97F4A7C15ULL + 1;
  // Child i is due i steps after the start, so the first is due at the start and the last about
  // one step before the stop. For 90 seconds and 3 children that is 0, 30 and 60 seconds.
  const qint64 step = workMs / count;
  // This share is only a forecast: 100 lots in 3 children show 33 each. The remainder is not lost,
  // because algoFire sizes each child from the live balance and overwrites the planned quantity.
  const qlonglong share = qty / count;
  for (int i = 0; i < count; ++i) {
    RowEdit it(table(kAlgoIters)->desc());
    it.set(QStringLiteral("ALGOORDERNO"), no);
    // Iteration numbers start at 1, while run.next and fireAt count from 0; algoFire and
    // algoFollow add the 1 when they look up a row.
    it.set(QStringLiteral("ALGOITERATIONNO"), i + 1);
    it.set(QStringLiteral("TYPE"), QStringLiteral("O"));
    it.set(QStringLiteral("STATUS"), letter(kIterPlanned));
    it.set(QStringLiteral("PLANNEDFIRETIME"), start.addMSecs(step * i).time());
    it.set(QStringLiteral("SECBOARD"), board);
    it.set(QStringLiteral("SECCODE"), code);
    it.set(QStringLiteral("MKTLIMIT"), mkt);
    it.set(QStringLiteral("BUYSELL"), side);
    it.set(QStringLiteral("PLANNEDQUANTITY"), share);
    it.set(QStringLiteral("AMENDTIME"), now.time());
    it.set(QStringLiteral("FIRMID"), c.user->firm);
    insertRow(kAlgoIters, it.row());
    // The run keeps the date with the time, since algoDue compares it with the current date and
    // time; the row shows the time alone.
    run.fireAt.append(start.addMSecs(step * i));
  }
  m_algoRuns.append(run);
  r.ok = true;
  r.text = QStringLiteral("TWAP order algo-packet #%1 accepted").arg(no);
  r.params.insert(QStringLiteral("ALGOORDERNO"), no);
  return r;
}

Reply Server::doWdAlgoOrders(Ctx& c)
{
  // One packet by number, a user's, or all: a trader's firm only; the staff the whole market.
  const Table* t = table(kAlgoOrders);
  const bool staff = c.role->admin || c.role->seesAll;
  const qlonglong no = c.p(QStringLiteral("ALGOORDERNO")).toLongLong();
  const QString user = c.text(QStringLiteral("USER"));
  // An unknown user gets the same answer as one of another firm.
  if (!staff && !user.isEmpty()) {
    const UserDesc* u = m_market.user(user);
    if (!u || u->firm != c.user->firm)
      return refuse(kReplyNoRights, QStringLiteral("User %1 is not of your firm").arg(user));
  }
  // The matching rows are gathered before any packet is finished, because algoFinish rewrites the
  // table this loop reads. The number, user and firm filters add up, and packets already ended are
  // passed over.
  QVector<int> rows;
  for (int i = 0; i < t->size(); ++i) {
    const RowEdit e(t->desc(), t->rows()[i]);
    if (c.has(QStringLiteral("ALGOORDERNO")) && e.integer(QStringLiteral("ALGOORDERNO")) != no)
      continue;
    if (!user.isEmpty() && e.str(QStringLiteral("USERID")) != user)
      continue;
    if (!staff && e.str(QStringLiteral("FIRMID")) != c.user->firm)
      continue;
    const QString st = e.str(QStringLiteral("STATUS"));
    if (st == letter(kPacketActive) || st == letter(kPacketWaiting))
      rows.append(i);
  }
  // Only a request that names a number fails when nothing matches; a withdrawal by user or of all
  // packets succeeds with COUNT 0.
  if (rows.isEmpty() && c.has(QStringLiteral("ALGOORDERNO")))
    return refuse(kReplyNotFound, QStringLiteral("No active order algo-packet #%1 of yours").arg(no));
  for (int row : rows)
    algoFinish(t->value(row, QStringLiteral("ALGOORDERNO")).toLongLong(), kPacketWithdrawn);
  Reply r;
  r.ok = true;
  r.text = QStringLiteral("%1 order algo-packet(s) withdrawn").arg(rows.size());
  r.params.insert(QStringLiteral("COUNT"), qlonglong(rows.size()));
  return r;
}

// Gives the main market session on which the service acts for a user, opening one on first need.
// Returns 0 when the main market does not know the user. Needs m_parent to be set.
SessionId Server::algoSessionOf(const QString& user)
{
  // The remembered number is used only while the main market still has that session; otherwise a
  // new one is opened and replaces it.
  if (const SessionId id = m_algoSessions.value(user, 0); id && m_parent->session(id))
    return id;
  const UserDesc* u = m_parent->m_market.user(user);
  if (!u)
    return 0;
  // The service's own line to the market for this user: it takes no row changes.
  auto s = std::make_unique<Session>();
  // The number comes from the main market's own counter, which keeps it distinct from the other
  // sessions numbered there.
  s->id = m_parent->m_nextSession++;
  s->user = u;
  // The number is copied now because the session pointer is empty after the move below.
  const SessionId id = s->id;
  m_parent->m_sessions.push_back(std::move(s));
  m_algoSessions.insert(user, id);
  return id;
}

// Recounts the packet's fills from the trades table on each call instead of adding to stored
// totals, so repeated calls count no trade twice. Returns the quantity still to trade, or 0 when
// the packet row or the orders table is missing, which callers take as nothing left.
qlonglong Server::algoFollow(const AlgoRun& run)
{
  // Each fired child's trades in the main market: the iteration's QUANTITY and PRICE, the packet's BALANCE,
  // WAPRICE and the last iteration's number.
  const Table* iters = table(kAlgoIters);
  const Table* orders = m_parent->table(kOrders());
  const Table* trades = m_parent->table(kTrades());
  const Table* packets = table(kAlgoOrders);
  const int prow = packets->find({run.no});
  if (prow < 0 || !orders)
    return 0;
  RowEdit pkt = editRow(*packets, prow);
  const QString side = pkt.str(QStringLiteral("BUYSELL"));
  qlonglong matched = 0;
  double value = 0;
  for (int i = 0; i < run.count; ++i) {
    const int irow = iters->find({run.no, i + 1});
    if (irow < 0)
      continue;
    const qlonglong orderNo = iters->value(irow, QStringLiteral("LINKEDORDERNO")).toLongLong();
    // Children not yet sent, or refused by the market, have no linked order and so no trades to
    // count.
    if (orderNo <= 0)
      continue;
    qlonglong q = 0;
    double v = 0;
    if (trades) {
      const TableDesc& td = trades->desc();
      const int fo = td.indexOf(QStringLiteral("ORDERNO")), fb = td.indexOf(QStringLiteral("BUYSELL")),
                fq = td.indexOf(QStringLiteral("QUANTITY")), fp = td.indexOf(QStringLiteral("PRICE"));
      for (const Row& tr : trades->rows())
        if (tr.value(fo).toLongLong() == orderNo && tr.value(fb).toString() == side) {
          q += tr.value(fq).toLongLong();
          // Summing quantity times price gives the weighted average on division: 3 lots at 10 and
          // 1 at 12 make 42 over 4 lots, a price of 10.5.
          v += tr.value(fq).toLongLong() * tr.value(fp).toDouble();
        }
    }
    matched += q;
    value += v;
    const QVariant oldQ = iters->value(irow, QStringLiteral("QUANTITY"));
    // A null quantity is written even when nothing traded, so that a sent child shows 0 rather
    // than a blank; otherwise only a change is stored.
    if (oldQ.toLongLong() != q || oldQ.isNull()) {
      RowEdit it = editRow(*iters, irow);
      it.set(QStringLiteral("QUANTITY"), q);
      // Until the first trade the row keeps the price the child was sent at; after that it shows
      // the average traded price.
      if (q > 0)
        it.set(QStringLiteral("PRICE"), v / q);
      it.set(QStringLiteral("AMENDTIME"), systemDateTime().time());
      updateRow(kAlgoIters, irow, it.row());
    }
  }
  const qlonglong balance = pkt.integer(QStringLiteral("QUANTITY")) - matched;
  // With no trades the average stays null, which also avoids dividing by zero.
  const QVariant wap = matched > 0 ? QVariant(value / matched) : QVariant();
  // algoDue comes through here on each pass for each running packet, so the row is rewritten only
  // when something changed.
  if (pkt.integer(QStringLiteral("BALANCE")) != balance || pkt.get(QStringLiteral("WAPRICE")) != wap ||
      pkt.integer(QStringLiteral("ALGOITERATIONNO")) != run.next) {
    pkt.set(QStringLiteral("BALANCE"), balance);
    pkt.set(QStringLiteral("WAPRICE"), wap);
    // run.next counts the children handled so far, which equals the 1-based number of the last
    // one.
    pkt.set(QStringLiteral("ALGOITERATIONNO"), run.next);
    updateRow(kAlgoOrders, prow, pkt.row());
  }
  return balance;
}

// Withdraws what is left of the previous child's order, on the session of the packet's user. An
// order that is no longer active is just forgotten, and the number is cleared in either case, so a
// second call does nothing.
void Server::algoWithdrawResting(AlgoRun& run)
{
  if (run.restingOrder <= 0)
    return;
  const Table* orders = m_parent->table(kOrders());
  const int row = orders ? orders->find({run.restingOrder}) : -1;
  if (row >= 0 && orders->value(row, QStringLiteral("STATUS")).toString() == letter(kStatusActive)) {
    const Table* packets = table(kAlgoOrders);
    const int prow = packets->find({run.no});
    const QString user = prow < 0 ? QString() : packets->value(prow, QStringLiteral("USERID")).toString();
    m_parent->execute(algoSessionOf(user), QStringLiteral("WD_ORDER_BY_NUMBER"),
                      {{QStringLiteral("ORDERNO"), run.restingOrder}});
  }
  run.restingOrder = 0;
}

// Ends a packet: withdraws its resting order, drops its run, counts the last trades, sets the
// final status and cancels the unsent children. A packet that has no run still gets its rows
// closed.
void Server::algoFinish(qlonglong no, char status)
{
  const auto it = std::find_if(m_algoRuns.begin(), m_algoRuns.end(), [&](const AlgoRun& r) { return r.no == no; });
  if (it != m_algoRuns.end()) {
    algoWithdrawResting(*it);
    // The run is copied because erasing it invalidates the iterator, and algoFollow still needs
    // its number and counters.
    const AlgoRun run = *it;
    m_algoRuns.erase(it);
    algoFollow(run);  // the withdrawn rest may have traded before it went
  }
  const Table* packets = table(kAlgoOrders);
  const int prow = packets->find({no});
  if (prow < 0)
    return;
  const QString now = packets->value(prow, QStringLiteral("STATUS")).toString();
  // The first final status stands; a later call changes neither the packet nor its children.
  if (now == letter(kPacketMatched) || now == letter(kPacketWithdrawn) || now == letter(kPacketExpired))
    return;
  RowEdit pkt = editRow(*packets, prow);
  pkt.set(QStringLiteral("STATUS"), letter(status));
  updateRow(kAlgoOrders, prow, pkt.row());
  // Children not sent are not sent any more.
  const Table* iters = table(kAlgoIters);
  for (int i = 0; i < iters->size(); ++i)
    if (iters->value(i, QStringLiteral("ALGOORDERNO")).toLongLong() == no &&
        iters->value(i, QStringLiteral("STATUS")).toString() == letter(kIterPlanned)) {
      RowEdit e = editRow(*iters, i);
      e.set(QStringLiteral("STATUS"), letter(kIterCancelled));
      e.set(QStringLiteral("AMENDTIME"), systemDateTime().time());
      updateRow(kAlgoIters, i, e.row());
    }
}

// Gives a child's limit price: the packet's fixed limit, or the best opposite quote moved by the
// shift. When that quote is absent, ok turns false and why holds the reason, so the returned 0
// must not be used as a price.
double Server::algoChildPrice(const RowEdit& pkt, const Row& mainSec, bool* ok, QString* why) const
{
  *ok = true;
  const RowEdit sec(m_parent->table(kSecurities())->desc(), mainSec);
  const QString shift = pkt.str(QStringLiteral("PRICESHIFTENTRYTYPE"));
  if (shift.isEmpty() || shift == QLatin1String(" "))
    return pkt.num(QStringLiteral("PRICELIMIT"));
  const bool buy = pkt.str(QStringLiteral("BUYSELL")) == QLatin1String("B");
  const double best = sec.num(buy ? QStringLiteral("OFFER") : QStringLiteral("BID"));
  if (best <= 0) {
    *ok = false;
    *why = QStringLiteral("No %1 to shift the price from").arg(buy ? "offer" : "bid");
    return 0;
  }
  const double value = pkt.num(QStringLiteral("PRICESHIFT"));
  // A positive shift moves towards a quicker fill: at 2 percent, a buy against an offer of 100 is
  // priced 102 and a sell against a bid of 100 is priced 98.
  const double delta = shift == QLatin1String("P") ? best * value / 100.0 : value;
  double price = buy ? best + delta : best - delta;
  const double step = sec.num(QStringLiteral("MINSTEP"));
  // The price goes to the nearest multiple of the step, so 100.37 at a step of 0.05 becomes
  // 100.35; the rounding to DECIMALS below then clears floating-point residue.
  if (step > 0)
    price = std::round(price / step) * step;
  return roundTo(price, std::max(0, int(sec.integer(QStringLiteral("DECIMALS")))));
}

// Sends the next child and returns the balance left after it. A return of 0 means that nothing
// remains to trade or that a needed row is missing.
qlonglong Server::algoFire(AlgoRun& run)
{
  const Table* packets = table(kAlgoOrders);
  const int prow = packets->find({run.no});
  const Table* iters = table(kAlgoIters);
  const int irow = iters->find({run.no, run.next + 1});
  if (prow < 0 || irow < 0)
    return 0;
  // The order matters: the old rest is withdrawn first, then the trades are recounted, and only
  // then is the packet row read. The untraded part of the previous child is thus in the balance
  // and is not also working in the market.
  algoWithdrawResting(run);
  if (algoFollow(run) <= 0)
    return 0;
  const RowEdit pkt(packets->desc(), packets->rows()[prow]);
  // The balance over the children left, moved by at most RANDOMCOEF of itself, in whole lots.
  const qlonglong balance = pkt.integer(QStringLiteral("BALANCE"));
  const int left = run.count - run.next;
  qlonglong qty = balance;
  // The last child takes the whole balance with no random move, so no lots are left unsent by
  // rounding.
  if (left > 1) {
    const double even = double(balance) / left;
    // With a balance of 100, 4 children left, a coefficient of 0.2 and a draw of 0.4, the even 25
    // becomes 25 * 1.08 = 27.
    const double moved = even * (1.0 + pkt.num(QStringLiteral("RANDOMCOEF")) * nextUnit(&run.seed));
    // Rounding can give 0, as with 1 lot over 3 children, so the size is raised to one lot; the
    // cap keeps it within the balance. The bounds are in order because the balance was found
    // positive above.
    qty = std::clamp<qlonglong>(qlonglong(std::llround(moved)), 1, balance);
  }
  const QString user = pkt.str(QStringLiteral("USERID"));
  const QString board = pkt.str(QStringLiteral("SECBOARD"));
  const QString code = pkt.str(QStringLiteral("SECCODE"));
  const bool market = pkt.str(QStringLiteral("MKTLIMIT")) == QLatin1String("M");
  QVariantMap params{{QStringLiteral("SECBOARD"), board},
                     {QStringLiteral("SECCODE"), code},
                     {QStringLiteral("BUYSELL"), pkt.str(QStringLiteral("BUYSELL"))},
                     {QStringLiteral("QUANTITY"), qty},
                     {QStringLiteral("ACCOUNT"), pkt.str(QStringLiteral("ACCOUNT"))},
                     {QStringLiteral("MKTLIMIT"), market ? QStringLiteral("M") : QStringLiteral("L")}};
  for (const char* f : {"CLIENTCODE", "BROKERREF"})
    if (!pkt.str(QLatin1String(f)).isEmpty())
      params.insert(QLatin1String(f), pkt.get(QLatin1String(f)));
  Reply r;
  bool priced = true;
  QString why;
  const Row* mainSec = m_parent->security(board, code);
  if (!market && mainSec)
    params.insert(QStringLiteral("PRICE"), algoChildPrice(pkt, *mainSec, &priced, &why));
  if (!mainSec) {
    r = refuse(kReplyNotFound, QStringLiteral("Security %1 is not traded on board %2").arg(code, board));
  } else if (!priced) {
    r = refuse(kReplyRefused, why);
  } else {
    r = m_parent->execute(algoSessionOf(user), QStringLiteral("ORDER"), params);
  }
  const QDateTime now = systemDateTime();
  // The attempt is recorded whether it succeeded or not; SUCCESS and the result fields tell the
  // two apart.
  RowEdit it = editRow(*iters, irow);
  it.set(QStringLiteral("STATUS"), letter(kIterFired));
  it.set(QStringLiteral("PLANNEDQUANTITY"), qty);
  it.set(QStringLiteral("FIRETIME"), now.time());
  it.set(QStringLiteral("AMENDTIME"), now.time());
  it.set(QStringLiteral("SUCCESS"), r.ok ? QStringLiteral("Y") : QStringLiteral("N"));
  it.set(QStringLiteral("RESULTCODE"), r.code);
  it.set(QStringLiteral("RESULTMSG"), r.text.left(80));
  if (r.ok) {
    // Remembered so that the next child, or the end of the packet, can withdraw what has not
    // traded. After a refusal it stays at the 0 set by algoWithdrawResting.
    run.restingOrder = r.params.value(QStringLiteral("ORDERNO")).toLongLong();
    it.set(QStringLiteral("LINKEDORDERNO"), run.restingOrder);
  }
  if (params.contains(QStringLiteral("PRICE")))
    it.set(QStringLiteral("PRICE"), params.value(QStringLiteral("PRICE")));
  updateRow(kAlgoIters, irow, it.row());
  // The counter advances after a refusal too, so a refused child is not retried; its lots stay in
  // the balance and are spread over the children after it.
  ++run.next;
  // The order may have traded at once, so the fills are counted again before the caller decides
  // whether to go on.
  return algoFollow(run);
}

// Drives all running packets and has to be called repeatedly, as children go out and packets
// expire only here. Each pass starts waiting packets, counts new trades, sends the children that
// are due and closes packets that are done.
void Server::algoDue()
{
  if (!m_parent || !table(kAlgoOrders) || !table(kAlgoIters))
    return;
  const QDateTime now = systemDateTime();
  // A copy of the numbers: firing and finishing change the list.
  QVector<qlonglong> due;
  for (const AlgoRun& run : std::as_const(m_algoRuns))
    due.append(run.no);
  for (qlonglong no : due) {
    // The run is looked up again by number, since ending an earlier packet erases from the list
    // and would invalidate a kept iterator.
    auto it = std::find_if(m_algoRuns.begin(), m_algoRuns.end(), [&](const AlgoRun& r) { return r.no == no; });
    if (it == m_algoRuns.end())
      continue;
    const Table* packets = table(kAlgoOrders);
    const int prow = packets->find({no});
    if (prow < 0)
      continue;
    if (packets->value(prow, QStringLiteral("STATUS")).toString() == letter(kPacketWaiting) && now >= it->start) {
      RowEdit pkt = editRow(*packets, prow);
      pkt.set(QStringLiteral("STATUS"), letter(kPacketActive));
      updateRow(kAlgoOrders, prow, pkt.row());
    }
    // Suspension only holds back new children: trades of the resting order are still counted, and
    // the packet still expires at its stop time. Children that came due meanwhile go out once it
    // is lifted, if the stop has not passed.
    const bool suspended = algoSuspended(packets->value(prow, QStringLiteral("FIRMID")).toString(),
                                         packets->value(prow, QStringLiteral("USERID")).toString());
    qlonglong balance = algoFollow(*it);
    // Several overdue children go out in one pass, each first withdrawing the rest of the one
    // before. The loop ends because algoFire either moves run.next forward or returns 0.
    while (balance > 0 && !suspended && it->next < it->count && now < it->stop && it->fireAt.value(it->next) <= now)
      balance = algoFire(*it);
    // Being fully traded is tested before the stop time, so a packet filled by its stop ends as
    // matched, not expired. One whose children are all sent but not filled keeps its last order
    // resting until the stop.
    if (balance <= 0)
      algoFinish(no, kPacketMatched);
    else if (now >= it->stop)
      algoFinish(no, kPacketExpired);
  }
}

}  // namespace tradesim
