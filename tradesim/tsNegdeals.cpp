#include "tradesim/tsServer_p.h"

#include <QSet>

namespace tradesim {

namespace {

const QString F_DEALNO = QStringLiteral("DEALNO");
const QString F_STATUS = QStringLiteral("STATUS");
const QString F_BALANCE = QStringLiteral("BALANCE");
const QString F_QUANTITY = QStringLiteral("QUANTITY");
const QString F_PRICE = QStringLiteral("PRICE");
const QString F_BUYSELL = QStringLiteral("BUYSELL");
const QString F_SECBOARD = QStringLiteral("SECBOARD");
const QString F_SECCODE = QStringLiteral("SECCODE");
const QString F_FIRMID = QStringLiteral("FIRMID");
const QString F_CPFIRMID = QStringLiteral("CPFIRMID");
const QString F_USERID = QStringLiteral("USERID");
const QString F_SETTLECODE = QStringLiteral("SETTLECODE");
const QString F_MATCHREF = QStringLiteral("MATCHREF");

QString allFirms() { return QString::fromUtf16(kAllCounterparties); }

}  // namespace

Reply Server::doNegdeal(Ctx& c)
{
  Reply e;
  Entry entry;
  if (!checkEntry(c, 4, QStringLiteral("negotiated deals"), QStringLiteral("negdeal"), &entry, &e))
    return e;
  const QString& board = entry.board;
  const QString& code = entry.code;
  const QString& bs = entry.bs;
  const qlonglong qty = entry.qty;
  const bool isSwap = entry.isSwap;
  const RowEdit sec(table(kSecurities())->desc(), entry.sec);
  if (!c.has(F_PRICE))
    return refuse(kReplyMissingParam, QStringLiteral("A negotiated deal needs a PRICE"));
  const double price = c.p(F_PRICE).toDouble();
  if (!isSwap && price <= 0)
    return refuse(kReplyBadParam, QStringLiteral("Price must be positive"));
  QString bankAcc;
  if (!checkAccount(c, &e, &bankAcc))
    return e;
  Table* deals = mutableTable(kNegdeals());
  if (!deals)
    return refuse(kReplyNoHandler, QStringLiteral("This market keeps no negotiated deals"));
  const TableDesc& dd = deals->desc();
  const bool otc = isOtcBoard(board);
  const QString cp = c.text(F_CPFIRMID).isEmpty() ? allFirms() : c.text(F_CPFIRMID);
  const QString settleCode = c.has(F_SETTLECODE) ? c.text(F_SETTLECODE) : sec.str(F_SETTLECODE);

  // An addressed deal is accepted by sending the opposite deal with the same terms.
  int counter = -1;
  if (!otc) {
    const bool byNumber = c.has(F_DEALNO);
    for (int i = 0; i < deals->size() && counter < 0; ++i) {
      RowEdit r(dd, deals->rows()[i]);
      if (byNumber && r.integer(F_DEALNO) != c.p(F_DEALNO).toLongLong())
        continue;
      const bool terms = r.str(F_STATUS) == letter(kStatusActive) && r.str(F_SECBOARD) == board &&
                         r.str(F_SECCODE) == code && r.str(F_BUYSELL) != bs && samePrice(r.num(F_PRICE), price) &&
                         r.str(F_SETTLECODE) == settleCode && r.str(F_FIRMID) != c.ownerFirm &&
                         firmMatches(r.get(F_CPFIRMID), c.ownerFirm) && (cp == allFirms() || cp == r.str(F_FIRMID)) &&
                         r.str(F_MATCHREF) == c.text(F_MATCHREF);
      if (terms)
        counter = i;
      else if (byNumber)
        return refuse(kReplyRefused,
                      QStringLiteral("Negdeal #%1 cannot be accepted on these terms").arg(c.p(F_DEALNO).toLongLong()));
    }
    if (byNumber && counter < 0)
      return refuse(kReplyNotFound, QStringLiteral("Negdeal #%1 not found").arg(c.p(F_DEALNO).toLongLong()));
  }

  const double lot = sec.get(QStringLiteral("LOTSIZE")).isNull() ? 1.0 : sec.num(QStringLiteral("LOTSIZE"));
  const qlonglong dealNo = m_nextDealNo++;
  const QDateTime now = systemDateTime();
  RowEdit d(dd);
  d.set(F_DEALNO, dealNo);
  d.set(QStringLiteral("DEALTIME"), now.time());
  d.set(QStringLiteral("DEALDATE"), now.date());
  d.set(F_STATUS, letter(kStatusActive));
  d.set(F_SECBOARD, board);
  d.set(F_SECCODE, code);
  d.set(F_BUYSELL, bs);
  d.set(F_PRICE, price);
  d.set(F_QUANTITY, qty);
  d.set(F_BALANCE, qty);
  d.set(QStringLiteral("VALUE"), roundTo(price * qty * lot, 2));
  d.set(F_FIRMID, c.ownerFirm);
  d.set(F_USERID, c.ownerUser);
  d.set(QStringLiteral("ACCOUNT"), c.p(QStringLiteral("ACCOUNT")));
  d.set(QStringLiteral("BANKACCID"), bankAcc);
  d.set(F_CPFIRMID, cp);
  d.set(F_SETTLECODE, settleCode);
  for (const char* f :
       {"MATCHREF", "CLIENTCODE", "BROKERREF", "EXTREF", "BASEPRICE", "CPUSERALIAS", "CCPTRADETYPE", "REPORATE"})
    d.set(QLatin1String(f), c.p(QLatin1String(f)));
  d.set(QStringLiteral("CURRENCYID"), sec.get(QStringLiteral("CURRENCYID")));
  const int row = insertRow(kNegdeals(), d.row());

  Reply reply;
  reply.ok = true;
  reply.params = {{F_DEALNO, dealNo}, {QStringLiteral("ON"), dealNo}};
  if (otc) {
    // The OTC board answers at once and settles a moment later.
    m_pendingOtc.append({dealNo, clockMs() + m_market.settings.otcSettleMs});
    reply.code = kReplyOtcAccepted;
    reply.text = QStringLiteral("Negdeal #%1 is accepted for processing").arg(dealNo);
    return reply;
  }
  reply.code = kReplyOk;
  if (counter >= 0) {
    const qlonglong q = std::min(qty, deals->value(counter, F_BALANCE).toLongLong());
    matchDeals(row, counter, q);
    reply.text = QStringLiteral("Negdeal #%1 matched with #%2 (%3)")
                     .arg(dealNo)
                     .arg(deals->value(counter, F_DEALNO).toLongLong())
                     .arg(q);
    reply.params.insert(QStringLiteral("MATCHED"), q);
  } else {
    reply.text = QStringLiteral("Negdeal #%1 entered").arg(dealNo);
  }
  return reply;
}

void Server::matchDeals(int aRow, int bRow, qlonglong qty)
{
  Table* deals = mutableTable(kNegdeals());
  const TableDesc& dd = deals->desc();
  Side sides[2];
  const int rows[2] = {aRow, bRow};
  const bool otc = isOtcBoard(deals->value(aRow, F_SECBOARD).toString());
  for (int k = 0; k < 2; ++k) {
    RowEdit r(dd, deals->rows()[rows[k]]);
    const qlonglong bal = r.integer(F_BALANCE) - qty;
    r.set(F_BALANCE, bal);
    if (bal == 0)
      r.set(F_STATUS, letter(kStatusMatched));
    updateRow(kNegdeals(), rows[k], r.row());
    Side& s = sides[k];
    s.firm = r.str(F_FIRMID);
    s.user = r.str(F_USERID);
    s.account = r.str(QStringLiteral("ACCOUNT"));
    s.bankAcc = r.str(QStringLiteral("BANKACCID"));
    s.clientCode = r.str(QStringLiteral("CLIENTCODE"));
    s.brokerRef = r.str(QStringLiteral("BROKERREF"));
    s.extRef = r.str(QStringLiteral("EXTREF"));
    s.orderNo = r.integer(F_DEALNO);
    s.buySell = r.str(F_BUYSELL) == QLatin1String("B") ? 'B' : 'S';
    if (otc)
      s.cpFirm = m_market.settings.ccpFirm;
  }
  const QString board = deals->value(bRow, F_SECBOARD).toString();
  const QString code = deals->value(bRow, F_SECCODE).toString();
  const double price = deals->value(bRow, F_PRICE).toDouble();
  const bool aBuys = sides[0].buySell == 'B';
  // The deal that closed the match (the first one given) made the trade.
  bookTrade(board, code, price, qty, aBuys ? sides[0] : sides[1], aBuys ? sides[1] : sides[0], true, sides[0].buySell);
}

void Server::settleDue()
{
  const qint64 now = clockMs();
  while (true) {
    int due = -1;
    for (int i = 0; i < m_pendingOtc.size() && due < 0; ++i)
      if (m_pendingOtc[i].dueMs <= now)
        due = i;
    if (due < 0)
      return;
    const qlonglong no = m_pendingOtc[due].dealNo;
    m_pendingOtc.removeAt(due);
    settleOtcDeal(no);
  }
}

qlonglong Server::settleOtcDeal(qlonglong dealNo)
{
  Table* deals = mutableTable(kNegdeals());
  const int row = deals ? deals->find({dealNo}) : -1;
  if (row < 0)
    return 0;
  const TableDesc& dd = deals->desc();
  qlonglong matched = 0;
  // OTC deals all face the central counterparty: any opposite deal on the same terms matches.
  while (true) {
    const RowEdit me(dd, deals->rows()[row]);
    if (me.str(F_STATUS) != letter(kStatusActive) || me.integer(F_BALANCE) <= 0)
      break;
    int best = -1;
    for (int i = 0; i < deals->size(); ++i) {
      if (i == row)
        continue;
      RowEdit r(dd, deals->rows()[i]);
      if (r.str(F_STATUS) == letter(kStatusActive) && r.integer(F_BALANCE) > 0 &&
          r.str(F_SECBOARD) == me.str(F_SECBOARD) && r.str(F_SECCODE) == me.str(F_SECCODE) &&
          r.str(F_BUYSELL) != me.str(F_BUYSELL) && samePrice(r.num(F_PRICE), me.num(F_PRICE)) &&
          r.str(F_SETTLECODE) == me.str(F_SETTLECODE) &&
          (best < 0 || r.integer(F_DEALNO) < deals->value(best, F_DEALNO).toLongLong()))
        best = i;
    }
    if (best < 0)
      break;
    const qlonglong q = std::min(me.integer(F_BALANCE), deals->value(best, F_BALANCE).toLongLong());
    matchDeals(row, best, q);
    matched += q;
  }
  return matched;
}

bool Server::mayTouchDeal(const Ctx& c, int row, const QString& sentRecv) const
{
  if (c.role->admin)
    return true;
  const Table* t = table(kNegdeals());
  const QString firm = t->value(row, F_FIRMID).toString();
  const QString cp = t->value(row, F_CPFIRMID).toString();
  // Only a deal addressed to the firm by name can be rejected; an offer to all stays for the others.
  if (sentRecv == QLatin1String("S"))
    return firm == c.user->firm;
  if (sentRecv == QLatin1String("R"))
    return cp == c.user->firm;
  return firm == c.user->firm || cp == c.user->firm;
}

Server::Withdrawal Server::dealWithdrawal(const Ctx& c, const QString& sentRecv)
{
  return {kNegdeals(),
          F_DEALNO,
          QStringLiteral("Negdeal"),
          QStringLiteral("negdeals"),
          [this, &c, sentRecv](int row) { return mayTouchDeal(c, row, sentRecv); },
          [&c](qlonglong no) {
            return QStringLiteral("Negdeal #%1 may not be withdrawn by firm %2").arg(no).arg(c.user->firm);
          }};
}

Reply Server::doWdNegdealByNumber(Ctx& c)
{
  const QString sr = c.text(QStringLiteral("SENTRECV"));
  Reply e;
  qlonglong no = 0;
  const int row = rowToWithdraw(c, dealWithdrawal(c, sr), &no, &e);
  if (row < 0)
    return e;
  withdrawRows(kNegdeals(), {row});
  Reply r;
  r.ok = true;
  r.text = sr == QLatin1String("R") ? QStringLiteral("Negdeal #%1 rejected").arg(no)
                                    : QStringLiteral("Negdeal #%1 withdrawn").arg(no);
  r.params = {{F_DEALNO, no}};
  return r;
}

Reply Server::doWdNegdeal(Ctx& c)
{
  if (!table(kNegdeals()))
    return refuse(kReplyNoHandler, QStringLiteral("This market keeps no negotiated deals"));
  const QString sr = c.text(QStringLiteral("SENTRECV"));
  // Without a side, a firm withdraws what it sent; a received deal is only rejected when asked.
  const Withdrawal w = dealWithdrawal(c, sr.isEmpty() && !c.role->admin ? QStringLiteral("S") : sr);
  return withdrawWhere(c, w, [&](const RowEdit& r) {
    for (const QString& f : {F_SECBOARD, F_SECCODE, F_BUYSELL, F_FIRMID, F_USERID, F_DEALNO})
      if (c.has(f) && r.str(f) != c.text(f))
        return false;
    return true;
  });
}

Reply Server::doWdNegdealPkt(Ctx& c)
{
  return withdrawPacket(c, dealWithdrawal(c, c.text(QStringLiteral("SENTRECV"))));
}

}  // namespace tradesim
