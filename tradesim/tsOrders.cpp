#include "tradesim/tsServer_p.h"

#include <QSet>

#include <algorithm>

namespace tradesim {

namespace {

const QString F_ORDERNO = QStringLiteral("ORDERNO");
const QString F_STATUS = QStringLiteral("STATUS");
const QString F_BALANCE = QStringLiteral("BALANCE");
const QString F_QUANTITY = QStringLiteral("QUANTITY");
const QString F_PRICE = QStringLiteral("PRICE");
const QString F_BUYSELL = QStringLiteral("BUYSELL");
const QString F_SECBOARD = QStringLiteral("SECBOARD");
const QString F_SECCODE = QStringLiteral("SECCODE");
const QString F_FIRMID = QStringLiteral("FIRMID");
const QString F_USERID = QStringLiteral("USERID");

bool compareByRelation(double value, const QString& relation, double bound, bool* ok)
{
  *ok = true;
  if (relation.isEmpty() || relation == QLatin1String("="))
    return samePrice(value, bound);
  if (relation == QLatin1String("<"))
    return value < bound && !samePrice(value, bound);
  if (relation == QLatin1String(">"))
    return value > bound && !samePrice(value, bound);
  if (relation == QLatin1String("<="))
    return value < bound || samePrice(value, bound);
  if (relation == QLatin1String(">="))
    return value > bound || samePrice(value, bound);
  if (relation == QLatin1String("<>"))
    return !samePrice(value, bound);
  *ok = false;
  return false;
}

}  // namespace

bool Server::resolveOwner(Ctx& c, Reply* error)
{
  if (c.opr) {
    const QString uid = c.text(QStringLiteral("USERFIRMID"));
    const UserDesc* owner = m_market.user(uid);
    if (uid.isEmpty()) {
      *error =
          refuse(kReplyMissingParam, QStringLiteral("%1 needs the user it is sent for (USERFIRMID)").arg(c.desc->name));
      return false;
    }
    if (!owner) {
      *error = refuse(kReplyNotFound, QStringLiteral("User %1 not found").arg(uid));
      return false;
    }
    c.ownerUser = owner->id;
    c.ownerFirm = owner->firm;
  } else {
    if (!c.role->trades) {
      *error = refuse(kReplyNoRights, QStringLiteral("User %1 may not send %2").arg(c.user->id, c.desc->name));
      return false;
    }
    c.ownerUser = c.user->id;
    c.ownerFirm = c.user->firm;
  }
  if (c.has(QStringLiteral("TRDACCFIRMID")) && c.text(QStringLiteral("TRDACCFIRMID")) != c.ownerFirm) {
    *error = refuse(kReplyNoRights, QStringLiteral("Firm %1 may not trade on accounts of firm %2")
                                        .arg(c.ownerFirm, c.text(QStringLiteral("TRDACCFIRMID"))));
    return false;
  }
  return true;
}

bool Server::checkAccount(Ctx& c, Reply* error, QString* bankAcc)
{
  const QString account = c.text(QStringLiteral("ACCOUNT"));
  const Table* t = table(QStringLiteral("TRDACC"));
  if (t) {
    for (int i = 0; i < t->size(); ++i) {
      RowEdit r(t->desc(), t->rows()[i]);
      if (r.str(QStringLiteral("TRDACCID")) == account && r.str(F_FIRMID) == c.ownerFirm) {
        *bankAcc = r.str(QStringLiteral("BANKACCID"));
        return true;
      }
    }
  }
  *error =
      refuse(kReplyNoRights, QStringLiteral("Trading account %1 does not belong to firm %2").arg(account, c.ownerFirm));
  return false;
}

bool Server::checkEntry(Ctx& c, int methods, const QString& noMethods, const QString& swapKind, Entry* out,
                        Reply* error)
{
  if (!resolveOwner(c, error))
    return false;
  out->board = c.text(F_SECBOARD);
  out->code = c.text(F_SECCODE);
  const QString& board = out->board;
  const QString& code = out->code;
  const Row* secRow = security(board, code);
  if (!secRow) {
    *error = refuse(kReplyNotFound, QStringLiteral("Security %1 is not traded on board %2").arg(code, board));
    return false;
  }
  out->sec = *secRow;
  const RowEdit sec(table(kSecurities())->desc(), *secRow);
  if (const Table* boards = table(QStringLiteral("BOARDS"))) {
    for (const Row& b : boards->rows()) {
      RowEdit br(boards->desc(), b);
      if (br.str(QStringLiteral("BOARDID")) == board && !br.get(QStringLiteral("ORDERMETHODS")).isNull() &&
          (br.integer(QStringLiteral("ORDERMETHODS")) & methods) == 0) {
        *error = refuse(kReplyRefused, QStringLiteral("Board %1 takes no %2").arg(board, noMethods));
        return false;
      }
    }
  }
  out->isSwap = sec.str(QStringLiteral("INSTRTYPE")) == QLatin1String("W");
  if (out->isSwap != c.swap) {
    *error =
        refuse(kReplyBadParam, out->isSwap ? QStringLiteral("%1 is a swap; send it as a swap %2").arg(code, swapKind)
                                           : QStringLiteral("%1 is not a swap").arg(code));
    return false;
  }
  out->bs = c.text(F_BUYSELL);
  if (out->bs != QLatin1String("B") && out->bs != QLatin1String("S")) {
    *error = refuse(kReplyBadParam, QStringLiteral("BUYSELL must be B or S"));
    return false;
  }
  out->qty = c.p(F_QUANTITY).toLongLong();
  if (out->qty <= 0) {
    *error = refuse(kReplyBadParam, QStringLiteral("Quantity must be a positive number of lots"));
    return false;
  }
  return true;
}

Reply Server::doOrder(Ctx& c)
{
  Reply e;
  Entry entry;
  if (!checkEntry(c, 3, QStringLiteral("orders"), QStringLiteral("order"), &entry, &e))
    return e;
  const QString& board = entry.board;
  const QString& code = entry.code;
  const QString& bs = entry.bs;
  const qlonglong qty = entry.qty;
  const bool isSwap = entry.isSwap;
  const RowEdit sec(table(kSecurities())->desc(), entry.sec);
  const bool market = c.text(QStringLiteral("MKTLIMIT")) == QLatin1String("M");
  double price = 0;
  if (!market) {
    if (!c.has(F_PRICE))
      return refuse(kReplyMissingParam, QStringLiteral("A limit order needs a PRICE"));
    price = c.p(F_PRICE).toDouble();
    if (!isSwap && price <= 0)
      return refuse(kReplyBadParam, QStringLiteral("Price must be positive"));
    const double step = sec.num(QStringLiteral("MINSTEP"));
    if (step > 0) {
      const double steps = price / step;
      if (std::fabs(steps - std::round(steps)) > 1e-6)
        return refuse(kReplyBadParam, QStringLiteral("Price %1 is not a multiple of the step %2")
                                          .arg(QString::number(price, 'f', 6), QString::number(step, 'f', 6)));
    }
  }
  QString bankAcc;
  if (!checkAccount(c, &e, &bankAcc))
    return e;

  const QString cancelMode = c.text(QStringLiteral("IMMCANCEL"));
  const bool buy = bs == QLatin1String("B");
  Table* orders = mutableTable(kOrders());
  if (!orders)
    return refuse(kReplyNoHandler, QStringLiteral("This market keeps no orders"));
  const TableDesc& od = orders->desc();

  // Price-time priority: best price first, then the earlier order number.
  struct Resting
  {
    int row;
    double price;
    qlonglong no, balance;
  };
  // Only a book whose best opposite price reaches this order has anything
  // to cross; the scan below reads every resting row of the book.
  bool mayCross = false;
  const auto quotes = m_quotes.constFind(bookKey(board, code));
  if (quotes != m_quotes.constEnd()) {
    const std::map<double, int>& other = buy ? quotes->offers : quotes->bids;
    if (!other.empty()) {
      const double best = buy ? other.begin()->first : other.rbegin()->first;
      mayCross = market || (buy ? best < price || samePrice(best, price) : best > price || samePrice(best, price));
    }
  }
  QVector<Resting> book;
  for (int i : mayCross ? activeOrders(board, code) : QVector<int>()) {
    RowEdit r(od, orders->rows()[i]);
    if (r.str(F_BUYSELL) == bs)
      continue;
    const double rp = r.num(F_PRICE);
    const bool crosses = market || (buy ? rp < price || samePrice(rp, price) : rp > price || samePrice(rp, price));
    if (crosses)
      book.append({i, rp, r.integer(F_ORDERNO), r.integer(F_BALANCE)});
  }
  std::sort(book.begin(), book.end(), [buy](const Resting& a, const Resting& b) {
    if (!samePrice(a.price, b.price))
      return buy ? a.price < b.price : a.price > b.price;
    return a.no < b.no;
  });
  qlonglong available = 0;
  for (const Resting& r : book)
    available += r.balance;
  const bool allOrNothing = cancelMode == QLatin1String("X");
  const bool fillable = !allOrNothing || available >= qty;

  QVector<QPair<int, qlonglong>> fills;
  qlonglong left = qty;
  if (fillable)
    for (const Resting& r : book) {
      if (left == 0)
        break;
      const qlonglong q = std::min(left, r.balance);
      fills.append({r.row, q});
      left -= q;
    }
  const bool keepRest =
      !market && (cancelMode.isEmpty() || cancelMode == QLatin1String(" ") || cancelMode == QLatin1String("N"));
  const char finalStatus = left == 0 ? kStatusMatched : (keepRest ? kStatusActive : kStatusWithdrawn);

  const double lot = sec.get(QStringLiteral("LOTSIZE")).isNull() ? 1.0 : sec.num(QStringLiteral("LOTSIZE"));
  const qlonglong orderNo = m_nextOrderNo++;
  const QDateTime now = systemDateTime();
  RowEdit o(od);
  o.set(F_ORDERNO, orderNo);
  o.set(QStringLiteral("ORDERTIME"), now.time());
  o.set(QStringLiteral("ORDERDATE"), now.date());
  o.set(F_STATUS, letter(finalStatus));
  o.set(F_SECBOARD, board);
  o.set(F_SECCODE, code);
  o.set(F_BUYSELL, bs);
  o.set(F_PRICE, market ? QVariant() : QVariant(price));
  o.set(F_QUANTITY, qty);
  o.set(F_BALANCE, left);
  o.set(QStringLiteral("VALUE"), roundTo(price * qty * lot, 2));
  o.set(QStringLiteral("HIDDEN"), c.p(QStringLiteral("HIDDEN")));
  o.set(F_FIRMID, c.ownerFirm);
  o.set(F_USERID, c.ownerUser);
  o.set(QStringLiteral("ACCOUNT"), c.p(QStringLiteral("ACCOUNT")));
  o.set(QStringLiteral("BANKACCID"), bankAcc);
  o.set(QStringLiteral("MKTLIMIT"), market ? QStringLiteral("M") : QStringLiteral("L"));
  o.set(QStringLiteral("IMMCANCEL"), c.p(QStringLiteral("IMMCANCEL")));
  o.set(QStringLiteral("SPLITFLAG"), c.p(QStringLiteral("SPLITFLAG")));
  o.set(QStringLiteral("ENTRYTYPE"), c.p(QStringLiteral("PRICEYIELDENTERTYPE")));
  for (const char* f : {"CLIENTCODE", "BROKERREF", "EXTREF", "CCPTRADETYPE"})
    o.set(QLatin1String(f), c.p(QLatin1String(f)));
  o.set(QStringLiteral("SETTLECODE"), sec.get(QStringLiteral("SETTLECODE")));
  o.set(QStringLiteral("CURRENCYID"), sec.get(QStringLiteral("CURRENCYID")));
  if (finalStatus == kStatusWithdrawn)
    o.set(QStringLiteral("WITHDRAWTIME"), now.time());
  insertRow(kOrders(), o.row());

  Side mine;
  mine.firm = c.ownerFirm;
  mine.user = c.ownerUser;
  mine.account = c.text(QStringLiteral("ACCOUNT"));
  mine.bankAcc = bankAcc;
  mine.clientCode = c.text(QStringLiteral("CLIENTCODE"));
  mine.brokerRef = c.text(QStringLiteral("BROKERREF"));
  mine.extRef = c.text(QStringLiteral("EXTREF"));
  mine.orderNo = orderNo;
  for (const auto& [row, q] : fills) {
    RowEdit r = editRow(*orders, row);
    const qlonglong bal = r.integer(F_BALANCE) - q;
    r.set(F_BALANCE, bal);
    if (bal == 0)
      r.set(F_STATUS, letter(kStatusMatched));
    updateRow(kOrders(), row, r.row());
    Side other;
    other.firm = r.str(F_FIRMID);
    other.user = r.str(F_USERID);
    other.account = r.str(QStringLiteral("ACCOUNT"));
    other.bankAcc = r.str(QStringLiteral("BANKACCID"));
    other.clientCode = r.str(QStringLiteral("CLIENTCODE"));
    other.brokerRef = r.str(QStringLiteral("BROKERREF"));
    other.extRef = r.str(QStringLiteral("EXTREF"));
    other.orderNo = r.integer(F_ORDERNO);
    if (buy)
      bookTrade(board, code, r.num(F_PRICE), q, mine, other, false);
    else
      bookTrade(board, code, r.num(F_PRICE), q, other, mine, false);
  }
  refreshQuotes(board, code);

  Reply reply;
  reply.ok = true;
  reply.code = kReplyOk;
  const qlonglong matched = qty - left;
  if (finalStatus == kStatusWithdrawn && matched == 0)
    reply.text = QStringLiteral("Order #%1 withdrawn: nothing to match").arg(orderNo);
  else if (matched > 0)
    reply.text = QStringLiteral("Order #%1 accepted, %2 matched").arg(orderNo).arg(matched);
  else
    reply.text = QStringLiteral("Order #%1 accepted").arg(orderNo);
  reply.params = {{QStringLiteral("ORDERNO"), orderNo},
                  {QStringLiteral("ON"), orderNo},
                  {QStringLiteral("MATCHED"), matched},
                  {F_BALANCE, left}};
  return reply;
}

bool Server::mayTouchOrder(const Ctx& c, int row) const
{
  if (c.role->admin)
    return true;
  const Table* t = table(kOrders());
  return t->value(row, F_FIRMID).toString() == c.user->firm;
}

void Server::withdrawOrder(int row) { markWithdrawn(kOrders(), row); }

Reply Server::doWdOrderByNumber(Ctx& c)
{
  const Table* t = table(kOrders());
  if (!c.has(F_ORDERNO))
    return refuse(kReplyMissingParam, QStringLiteral("Required parameter ORDERNO is missing"));
  const qlonglong no = c.p(F_ORDERNO).toLongLong();
  const int row = t ? t->find({no}) : -1;
  if (row < 0 || !rowVisible(*c.session, t->desc(), t->rows()[row]))
    return refuse(kReplyNotFound, QStringLiteral("Order #%1 not found").arg(no));
  if (!mayTouchOrder(c, row))
    return refuse(kReplyNoRights, QStringLiteral("Order #%1 belongs to another firm").arg(no));
  if (t->value(row, F_STATUS).toString() != letter(kStatusActive))
    return refuse(kReplyWrongState, QStringLiteral("Order #%1 is not active").arg(no));
  const QString board = t->value(row, F_SECBOARD).toString(), code = t->value(row, F_SECCODE).toString();
  const QVariant balance = t->value(row, F_BALANCE);
  withdrawOrder(row);
  refreshQuotes(board, code);
  Reply r;
  r.ok = true;
  r.text = QStringLiteral("Order #%1 withdrawn, balance %2").arg(no).arg(balance.toLongLong());
  r.params = {{F_ORDERNO, no}, {F_BALANCE, balance}};
  return r;
}

Reply Server::doWdOrders(Ctx& c)
{
  const Table* t = table(kOrders());
  if (!t)
    return refuse(kReplyNoHandler, QStringLiteral("This market keeps no orders"));
  const QString relation =
      c.has(QStringLiteral("RELATION")) ? c.text(QStringLiteral("RELATION")) : c.text(QStringLiteral("CONDITION"));
  bool relOk = true;
  compareByRelation(0, relation, 0, &relOk);
  if (!relOk)
    return refuse(kReplyBadParam, QStringLiteral("Unknown price relation \"%1\"").arg(relation));
  // Parameter -> order column it narrows.
  const QList<QPair<QString, QString>> eq = {
      {F_SECBOARD, F_SECBOARD},
      {F_SECCODE, F_SECCODE},
      {F_BUYSELL, F_BUYSELL},
      {F_FIRMID, F_FIRMID},
      {QStringLiteral("TRADERID"), F_USERID},
      {QStringLiteral("ACCOUNT"), QStringLiteral("ACCOUNT")},
      {QStringLiteral("CLIENTCODE"), QStringLiteral("CLIENTCODE")},
  };
  QVector<int> rows;
  for (int i = 0; i < t->size(); ++i) {
    const Row& row = t->rows()[i];
    RowEdit r(t->desc(), row);
    if (r.str(F_STATUS) != letter(kStatusActive) || !mayTouchOrder(c, i) || !rowVisible(*c.session, t->desc(), row))
      continue;
    bool pass = true;
    for (const auto& [param, col] : eq)
      if (c.has(param) && r.str(col) != c.text(param))
        pass = false;
    if (pass && c.has(F_PRICE)) {
      bool ok = true;
      pass = !r.get(F_PRICE).isNull() && compareByRelation(r.num(F_PRICE), relation, c.p(F_PRICE).toDouble(), &ok);
    }
    if (pass)
      rows.append(i);
  }
  QSet<QPair<QString, QString>> books;
  for (int i : rows) {
    books.insert({t->value(i, F_SECBOARD).toString(), t->value(i, F_SECCODE).toString()});
    withdrawOrder(i);
  }
  for (const auto& b : books)
    refreshQuotes(b.first, b.second);
  Reply r;
  r.ok = true;
  r.text =
      rows.isEmpty() ? QStringLiteral("No orders to withdraw") : QStringLiteral("%1 orders withdrawn").arg(rows.size());
  r.params = {{QStringLiteral("COUNT"), rows.size()}};
  return r;
}

Reply Server::doWdOrdersPkt(Ctx& c)
{
  const Table* t = table(kOrders());
  const QVariantList numbers = c.p(F_ORDERNO).toList();
  if (numbers.isEmpty())
    return refuse(kReplyMissingParam, QStringLiteral("Required parameter ORDERNO is missing"));
  if (numbers.size() > kMaxPacketNumbers)
    return refuse(
        kReplyBadParam,
        QStringLiteral("A packet holds at most %1 orders, not %2").arg(kMaxPacketNumbers).arg(numbers.size()));
  // Check the whole packet first, so a refused packet changes nothing.
  QVector<int> rows;
  for (const QVariant& n : numbers) {
    const qlonglong no = n.toLongLong();
    const int row = t ? t->find({no}) : -1;
    if (row < 0 || !rowVisible(*c.session, t->desc(), t->rows()[row]))
      return refuse(kReplyNotFound, QStringLiteral("Order #%1 not found").arg(no));
    if (!mayTouchOrder(c, row))
      return refuse(kReplyNoRights, QStringLiteral("Order #%1 belongs to another firm").arg(no));
    if (!rows.contains(row))
      rows.append(row);
  }
  int done = 0;
  QSet<QPair<QString, QString>> books;
  for (int row : rows) {
    if (t->value(row, F_STATUS).toString() != letter(kStatusActive))
      continue;
    books.insert({t->value(row, F_SECBOARD).toString(), t->value(row, F_SECCODE).toString()});
    withdrawOrder(row);
    ++done;
  }
  for (const auto& b : books)
    refreshQuotes(b.first, b.second);
  Reply r;
  r.ok = true;
  r.text = QStringLiteral("%1 of %2 orders withdrawn").arg(done).arg(rows.size());
  r.params = {{QStringLiteral("COUNT"), done}};
  return r;
}

void Server::refreshQuotes(const QString& board, const QString& code)
{
  int secIndex = -1;
  if (!security(board, code, &secIndex))
    return;
  static const BookQuotes empty;
  const auto it = m_quotes.constFind(bookKey(board, code));
  const BookQuotes& q = it == m_quotes.constEnd() ? empty : *it;
  const Table* secs = table(kSecurities());
  RowEdit s = editRow(*secs, secIndex);
  s.set(QStringLiteral("BID"), q.bids.empty() ? QVariant() : QVariant(q.bids.rbegin()->first));
  s.set(QStringLiteral("OFFER"), q.offers.empty() ? QVariant() : QVariant(q.offers.begin()->first));
  s.set(QStringLiteral("NUMBIDS"), q.numBids);
  s.set(QStringLiteral("NUMOFFERS"), q.numOffers);
  s.set(QStringLiteral("BIDDEPTHT"), q.bidDepth);
  s.set(QStringLiteral("OFFERDEPTHT"), q.offerDepth);
  updateRow(kSecurities(), secIndex, s.row());
}

void Server::addTradeToSecurity(const QString& board, const QString& code, double price, qlonglong qty, double value)
{
  int secIndex = -1;
  if (!security(board, code, &secIndex))
    return;
  const Table* secs = table(kSecurities());
  RowEdit s = editRow(*secs, secIndex);
  s.set(QStringLiteral("LAST"), price);
  s.set(QStringLiteral("QTY"), qty);
  s.set(QStringLiteral("TIME"), systemDateTime().time());
  s.set(QStringLiteral("NUMTRADES"), s.integer(QStringLiteral("NUMTRADES")) + 1);
  s.set(QStringLiteral("VOLTODAY"), s.integer(QStringLiteral("VOLTODAY")) + qty);
  s.set(QStringLiteral("VALTODAY"), roundTo(s.num(QStringLiteral("VALTODAY")) + value, 2));
  updateRow(kSecurities(), secIndex, s.row());
}

void Server::bookTrade(const QString& board, const QString& code, double price, qlonglong qty, const Side& buyer,
                       const Side& seller, bool negdeal)
{
  const Row* secRow = security(board, code);
  if (!secRow)
    return;
  const RowEdit sec(table(kSecurities())->desc(), *secRow);
  const double lot = sec.get(QStringLiteral("LOTSIZE")).isNull() ? 1.0 : sec.num(QStringLiteral("LOTSIZE"));
  const bool isSwap = sec.str(QStringLiteral("INSTRTYPE")) == QLatin1String("W");
  const QString base = sec.str(QStringLiteral("FACEUNIT"));
  const QString quote = sec.str(QStringLiteral("CURRENCYID"));
  const double amount = qty * lot;
  const double value = roundTo(amount * price, 2);
  const double rate = negdeal ? m_market.settings.negdealCommissionRate : m_market.settings.orderCommissionRate;
  const qlonglong tradeNo = m_nextTradeNo++;
  const QDateTime now = systemDateTime();

  if (const Table* trades = table(kTrades())) {
    for (const Side* side : {&buyer, &seller}) {
      const Side& other = side == &buyer ? seller : buyer;
      RowEdit t(trades->desc());
      t.set(QStringLiteral("TRADENO"), tradeNo);
      t.set(F_BUYSELL, side == &buyer ? QStringLiteral("B") : QStringLiteral("S"));
      t.set(negdeal ? QStringLiteral("DEALNO") : F_ORDERNO, side->orderNo);
      t.set(QStringLiteral("TRADETIME"), now.time());
      t.set(QStringLiteral("TRADEDATE"), now.date());
      t.set(F_SECBOARD, board);
      t.set(F_SECCODE, code);
      t.set(F_PRICE, price);
      t.set(F_QUANTITY, qty);
      t.set(QStringLiteral("VALUE"), value);
      t.set(F_FIRMID, side->firm);
      t.set(F_USERID, side->user);
      t.set(QStringLiteral("ACCOUNT"), side->account);
      t.set(QStringLiteral("BANKACCID"), side->bankAcc);
      // Exchange trades face the central counterparty; negotiated ones name the partner.
      const QString cp = !side->cpFirm.isEmpty()                              ? side->cpFirm
                         : (!negdeal && !m_market.settings.ccpFirm.isEmpty()) ? m_market.settings.ccpFirm
                                                                              : other.firm;
      t.set(QStringLiteral("CPFIRMID"), cp);
      t.set(QStringLiteral("SETTLECODE"), sec.get(QStringLiteral("SETTLECODE")));
      t.set(QStringLiteral("SETTLEDATE"), sec.get(QStringLiteral("SETTLEDATE1")));
      t.set(QStringLiteral("CURRENCYID"), quote);
      t.set(QStringLiteral("CLIENTCODE"), side->clientCode);
      t.set(QStringLiteral("BROKERREF"), side->brokerRef);
      t.set(QStringLiteral("EXTREF"), side->extRef);
      t.set(QStringLiteral("COMMISSION"), roundTo(value * rate, 2));
      t.set(QStringLiteral("TRADETYPE"), negdeal ? QStringLiteral("N") : QStringLiteral("T"));
      insertRow(kTrades(), t.row());
    }
  }
  if (isSwap) {
    // Both legs move the same base amount back and forth; what is left is the swap difference.
    changePosition(buyer.firm, buyer.bankAcc, quote, value);
    changePosition(seller.firm, seller.bankAcc, quote, -value);
  } else {
    changePosition(buyer.firm, buyer.bankAcc, base, amount);
    changePosition(buyer.firm, buyer.bankAcc, quote, -value);
    changePosition(seller.firm, seller.bankAcc, base, -amount);
    changePosition(seller.firm, seller.bankAcc, quote, value);
  }
  if (!negdeal)
    addTradeToSecurity(board, code, price, qty, value);
}

void Server::changePosition(const QString& firm, const QString& bankAcc, const QString& currency, double delta)
{
  Table* t = mutableTable(kPositions());
  if (!t || currency.isEmpty() || delta == 0)
    return;
  const TableDesc& d = t->desc();
  const QString tag = m_market.settings.positionTag;
  int found = -1;
  for (int i = 0; i < t->size() && found < 0; ++i) {
    RowEdit r(d, t->rows()[i]);
    if (r.str(F_FIRMID) == firm && r.str(QStringLiteral("CURRCODE")) == currency &&
        (d.indexOf(QStringLiteral("TAG")) < 0 || r.str(QStringLiteral("TAG")) == tag) &&
        (d.indexOf(QStringLiteral("BANKACCID")) < 0 || r.str(QStringLiteral("BANKACCID")) == bankAcc))
      found = i;
  }
  if (found < 0) {
    RowEdit n(d);
    n.set(F_FIRMID, firm);
    n.set(QStringLiteral("CURRCODE"), currency);
    n.set(QStringLiteral("TAG"), tag);
    n.set(QStringLiteral("BANKACCID"), bankAcc);
    for (const char* f : {"OPENBAL", "CURRENTPOS", "PLANNEDPOS", "DEBIT", "CREDIT"})
      n.set(QLatin1String(f), 0.0);
    found = insertRow(kPositions(), n.row());
  }
  RowEdit r = editRow(*t, found);
  r.set(QStringLiteral("PLANNEDPOS"), roundTo(r.num(QStringLiteral("PLANNEDPOS")) + delta, 2));
  // Incoming amounts add to CREDIT, outgoing ones to DEBIT, which is kept negative.
  if (delta > 0)
    r.set(QStringLiteral("CREDIT"), roundTo(r.num(QStringLiteral("CREDIT")) + delta, 2));
  else
    r.set(QStringLiteral("DEBIT"), roundTo(r.num(QStringLiteral("DEBIT")) + delta, 2));
  updateRow(kPositions(), found, r.row());
}

}  // namespace tradesim
