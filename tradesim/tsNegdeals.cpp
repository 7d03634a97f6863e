/*
 * Enters, matches and withdraws negotiated deals, keeping each as a row with the quantity still
 * open in its balance. An ordinary entry looks for an opposite deal on the same terms before it
 * stores its own row, then matches the two at once; an entry on an OTC board is queued and matched
 * when settleDue finds its delay over. The complex entry stores both sides itself and matches
 * them. These paths meet in insertDeal, which numbers and stores a deal, and matchDeals, which
 * lowers both balances and books the trade. Withdrawals share one description of who may touch a
 * deal, and syncDealBook mirrors open deals into the public book.
 */
#include "tsServer_p.h"

#include <QSet>

namespace tradesim {

namespace {

const QString F_DEALNO = QStringLiteral("DEALNO");
const QString F_SETTLECODE = QStringLiteral("SETTLECODE");
const QString F_MATCHREF = QStringLiteral("MATCHREF");

// Stands in CPFIRMID for a deal open to all. doNegdeal turns an empty addressee into it, so its
// later comparisons have one form to test.
QString allFirms() { return QString::fromUtf16(kAllCounterparties); }
QString bankPseudoFirm() { return QString::fromUtf16(kCentralBankPseudoFirm); }

}  // namespace

// Runs as a chain of checks that fill e and return it on failure. insertDeal comes after the last
// of them, so a refused request uses up no deal number and leaves no deal row.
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
    return refuse(kReplyMissingParam, QStringLiteral("A negotiated deal needs a price"));
  const double price = c.p(F_PRICE).toDouble();
  if (!checkPrice(entry.sec, price, isSwap, false, &e))
    return e;
  QString bankAcc;
  if (!mayUseAccount(c, c.text(QStringLiteral("ACCOUNT")), AccountUse::Trade, nullptr, &bankAcc, &e))
    return e;
  if (!fitsEntry(kNegdeals(), entry, price, &e))
    return e;
  LimitProbe probe(QStringLiteral("deal"), false, &entry.sec, bs, qty, price);
  probe.commission = commissionOf(RowEdit(table(kSecurities())->desc(), entry.sec), qty, price, true);
  if (!withinUnifiedLimit(c, c.ownerFirm, bankAcc, probe, &e))
    return e;
  Table* deals = mutableTable(kNegdeals());
  if (!deals)
    return refuse(kReplyNoHandler, QStringLiteral("This market keeps no negotiated deals"));
  const TableDesc& dd = deals->desc();
  const bool otc = isOtcBoard(board);
  const QString cp = c.text(F_CPFIRMID).isEmpty() ? allFirms() : c.text(F_CPFIRMID);
  // The code is stored on the deal and compared as text when matching. Filling in the security's
  // own code here lets a deal sent without one meet a deal that names that same code.
  const QString settleCode = c.has(F_SETTLECODE) ? c.text(F_SETTLECODE) : sec.str(F_SETTLECODE);
  const QString accepted = QStringLiteral("ACCEPTEDORDERNO");

  // The central bank's pseudo firm is a counterparty on its auction boards without the central counterparty
  // alone. There the bank answers the bids addressed to it one by one, naming each and taking no more than is
  // left of it, so nothing of its own stays open addressed to itself.
  const bool toBank = cp == bankPseudoFirm();
  // An empty setting means the market has no central bank. Without the first test, an empty owner
  // firm would compare equal to it and pass for the bank.
  const bool bankSends = !m_market.settings.centralBank.isEmpty() && c.ownerFirm == m_market.settings.centralBank;
  if (toBank && (m_market.settings.centralBank.isEmpty() || !m_market.settings.centralBankBoards.contains(board)))
    return refuse(kReplyRefused,
                  QStringLiteral("Counterparty %1 is taken only on the central bank's auction boards").arg(cp));
  if (toBank && bankSends && !c.has(accepted))
    return refuse(kReplyMissingParam,
                  QStringLiteral("The central bank accepts an auction deal by its number (ACCEPTEDORDERNO)"));

  // A deal is accepted by sending the opposite deal on the same terms, naming the accepted one by
  // ACCEPTEDORDERNO (DEALNO is the sender's own number: an edit re-enters under it).
  int counter = -1;
  // An OTC deal gets no search here: counter stays -1 and settleOtcDeal looks for the opposite
  // deal later. On other boards the search must run before insertDeal, while the new deal is not
  // yet among the rows.
  if (!otc) {
    const bool byNumber = c.has(accepted);
    const qlonglong wanted = c.p(accepted).toLongLong();
    // Stops at the first row that fits, so without a number the earliest row in table order wins,
    // whatever its balance. With a number, rows other than the wanted one are skipped, and the
    // wanted one either becomes the counter deal or ends the request with a refusal.
    for (int i = 0; i < deals->size() && counter < 0; ++i) {
      RowEdit r(dd, deals->rows()[i]);
      // A deal the firm may not see is not found, so a refusal never tells another firm's deal numbers.
      if (byNumber && (r.integer(F_DEALNO) != wanted || !rowVisible(*c.session, dd, deals->rows()[i])))
        continue;
      // Addressing has to agree both ways: the resting deal must admit this firm, and this deal
      // must be open to all or name the resting deal's firm. A deal sent to the bank's pseudo firm
      // meets the bank's own deals, or any firm's when the bank is the sender. MATCHREF must be
      // equal too, so a reference given on one side alone prevents the match. No balance is
      // tested, since matchDeals takes a deal out of the active status when its balance reaches 0.
      const bool terms = r.str(F_STATUS) == letter(kStatusActive) && r.str(F_SECBOARD) == board &&
                         r.str(F_SECCODE) == code && r.str(F_BUYSELL) != bs && samePrice(r.num(F_PRICE), price) &&
                         r.str(F_SETTLECODE) == settleCode && r.str(F_FIRMID) != c.ownerFirm &&
                         firmMatches(r.get(F_CPFIRMID), c.ownerFirm) &&
                         (cp == allFirms() || cp == r.str(F_FIRMID) ||
                          (toBank && (bankSends || r.str(F_FIRMID) == m_market.settings.centralBank))) &&
                         r.str(F_MATCHREF) == c.text(F_MATCHREF);
      if (terms)
        counter = i;
      else if (byNumber)
        return refuse(kReplyRefused, QStringLiteral("Negdeal #%1 cannot be accepted on these terms").arg(wanted));
    }
    if (byNumber && counter < 0)
      return refuse(kReplyNotFound, QStringLiteral("Negdeal #%1 not found").arg(wanted));
    // counter is a valid row here: the bank had to name a number, and a number that was not found
    // has already returned. An ordinary entry for 5 lots against 3 would match 3 and leave 2 open,
    // but the bank's is refused, so that no remainder of its own is left.
    if (toBank && bankSends && qty > deals->value(counter, F_BALANCE).toLongLong())
      return refuse(kReplyRefused, QStringLiteral("Negdeal #%1 has only %2 lots left")
                                       .arg(wanted)
                                       .arg(deals->value(counter, F_BALANCE).toLongLong()));
  }

  // The other firm where it is known: the one addressed, or the one whose deal this accepts.
  QString other = counter >= 0 ? deals->value(counter, F_FIRMID).toString() : cp;
  if (other == allFirms())
    other.clear();
  if (!checkRules(ruleEntry(QStringLiteral("deal"), c, entry, bankAcc, price, other), &e))
    return e;

  DealTerms terms;
  terms.firm = c.ownerFirm;
  terms.user = c.ownerUser;
  terms.account = c.text(QStringLiteral("ACCOUNT"));
  terms.bankAcc = bankAcc;
  terms.cpFirm = cp;
  terms.buySell = bs;
  terms.settleCode = settleCode;
  terms.price = price;
  terms.qty = qty;
  // Copied as sent, without a check here. MATCHREF has to be among them, because later entries
  // compare their own reference with the stored one.
  for (const char* f : {"MATCHREF", "CLIENTCODE", "BROKERREF", "EXTREF", "BASEPRICE", "CPUSERALIAS", "CCPTRADETYPE",
                        "REPORATE", "QUOTENO"})
    terms.extra.insert(QLatin1String(f), c.p(QLatin1String(f)));
  qlonglong dealNo = 0;
  const int row = insertDeal(entry, terms, &dealNo);

  Reply reply;
  reply.ok = true;
  reply.params = {{F_DEALNO, dealNo}, {QStringLiteral("ON"), dealNo}};
  // The due time is fixed at entry: with the clock at 1000 and a delay of 500 the deal is due at
  // 1500, so settleDue leaves it at 1499 and takes it at 1500. The reply cannot report a match, as
  // none has been tried yet.
  if (otc) {
    // The OTC board answers at once and settles a moment later.
    m_pendingOtc.append({dealNo, clockMs() + m_market.settings.otcSettleMs});
    reply.code = kReplyOtcAccepted;
    reply.text = QStringLiteral("Negdeal #%1 is accepted for processing").arg(dealNo);
    return reply;
  }
  reply.code = kReplyOk;
  if (counter >= 0) {
    // Must be read before matchDeals lowers the balance. A new deal for 10 against 4 left gives q
    // = 4: the older deal is matched in full and the new one stays active with 6. The row index
    // counter was found before the insert, so it relies on insertRow leaving existing rows in
    // place.
    const qlonglong q = std::min(qty, deals->value(counter, F_BALANCE).toLongLong());
    matchDeals(row, counter, q);
    reply.text = QStringLiteral("Negdeal #%1 matched with #%2 (%3)")
                     .arg(dealNo)
                     .arg(deals->value(counter, F_DEALNO).toLongLong())
                     .arg(q);
    // Present only when something was matched; a deal that merely rests is answered without it.
    reply.params.insert(QStringLiteral("MATCHED"), q);
  } else {
    reply.text = QStringLiteral("Negdeal #%1 entered").arg(dealNo);
  }
  return reply;
}

// Takes the next deal number, stores an active deal whose balance equals its full quantity, and
// returns its row for matchDeals. It checks nothing, so the callers must have validated the entry
// and the terms.
int Server::insertDeal(const Entry& entry, const DealTerms& t, qlonglong* dealNo)
{
  const TableDesc& dd = table(kNegdeals())->desc();
  const RowEdit sec(table(kSecurities())->desc(), entry.sec);
  // Quantity is in lots, so the value needs the lot size; a security without one counts as 1.
  // Price 12.5 for 3 lots of 100 gives 3750.00, while with no lot size it gives 37.50.
  const double lot = sec.get(QStringLiteral("LOTSIZE")).isNull() ? 1.0 : sec.num(QStringLiteral("LOTSIZE"));
  *dealNo = m_nextDealNo++;
  const QDateTime now = systemDateTime();
  RowEdit d(dd);
  d.set(F_DEALNO, *dealNo);
  d.set(QStringLiteral("DEALTIME"), now.time());
  d.set(QStringLiteral("DEALDATE"), now.date());
  d.set(F_STATUS, letter(kStatusActive));
  d.set(F_SECBOARD, entry.board);
  d.set(F_SECCODE, entry.code);
  d.set(F_BUYSELL, t.buySell);
  d.set(F_PRICE, t.price);
  d.set(F_QUANTITY, t.qty);
  d.set(F_BALANCE, t.qty);
  d.set(QStringLiteral("VALUE"), roundTo(t.price * t.qty * lot, 2));
  d.set(F_FIRMID, t.firm);
  d.set(F_USERID, t.user);
  d.set(QStringLiteral("ACCOUNT"), t.account);
  d.set(QStringLiteral("BANKACCID"), t.bankAcc);
  d.set(F_CPFIRMID, t.cpFirm);
  d.set(F_SETTLECODE, t.settleCode);
  // Written after the fixed columns, so a key in extra that names one of them would replace it.
  // The currency is set afterwards and therefore comes from the security in any case.
  for (auto it = t.extra.begin(); it != t.extra.end(); ++it)
    d.set(it.key(), it.value());
  d.set(QStringLiteral("CURRENCYID"), sec.get(QStringLiteral("CURRENCYID")));
  return insertRow(kNegdeals(), d.row());
}

// A missing BOARDS table or an unknown board counts as having no book. Either bit is enough:
// 0x40010 & 0xC0000 leaves 0x40000, so the board has a book, while 0x30000 leaves 0.
bool Server::hasBookBoard(const QString& board) const
{
  // Boards whose entry methods hold $40000 or $80000 show their deals to every firm.
  const Table* boards = table(QStringLiteral("BOARDS"));
  if (!boards)
    return false;
  const int row = boards->find({board});
  return row >= 0 && (boards->value(row, QStringLiteral("ORDERMETHODS")).toLongLong() & 0xC0000) != 0;
}

// Brings the book into line with the deal row it is given, whatever the book held before: the line
// is added, replaced or removed. The deal number serves as the book's ORDERNO, which is how a
// later call finds the same line again.
void Server::syncDealBook(const Row& deal)
{
  const Table* book = table(QStringLiteral("NEGDEALBOOK"));
  const Table* deals = table(kNegdeals());
  if (!book || !deals)
    return;
  const RowEdit d(deals->desc(), deal);
  if (!hasBookBoard(d.str(F_SECBOARD)))
    return;
  const QString name = book->desc().name;
  const int at = book->find({d.get(F_DEALNO)});
  // Either condition closes the line: a withdrawn deal can still have a balance, so the balance
  // alone would not do.
  if (d.str(F_STATUS) != letter(kStatusActive) || d.integer(F_BALANCE) <= 0) {
    deleteRow(name, at);
    return;
  }
  RowEdit b(book->desc());
  b.set(QStringLiteral("ORDERNO"), d.get(F_DEALNO));
  for (const QString& f : {F_SECBOARD, F_SECCODE, F_BUYSELL, F_PRICE, F_FIRMID, F_SETTLECODE, F_MATCHREF})
    b.set(f, d.get(f));
  // The addressee sees the row beside its firm; a deal to nobody in particular is for all.
  b.set(F_CPFIRMID, d.str(F_CPFIRMID).isEmpty() ? allFirms() : d.get(F_CPFIRMID));
  // A deal without its own settle date settles with its security.
  QVariant settleDate = d.get(QStringLiteral("SETTLEDATE"));
  // The security is looked up by board and code together. If it is not found, the date stays as
  // the deal had it, empty or invalid.
  if (settleDate.isNull() || !settleDate.toDate().isValid())
    if (const Table* secs = table(kSecurities()))
      if (const int s = secs->find({d.get(F_SECBOARD), d.get(F_SECCODE)}); s >= 0)
        settleDate = secs->value(s, QStringLiteral("SETTLEDATE1"));
  b.set(QStringLiteral("SETTLEDATE"), settleDate);
  b.set(QStringLiteral("QUOTENO"), d.get(QStringLiteral("QUOTENO")));
  b.set(QStringLiteral("ORDERTIME"), d.get(QStringLiteral("DEALTIME")));
  b.set(F_QUANTITY, d.get(F_BALANCE));  // what is left to accept
  if (at < 0)
    insertRow(name, b.row());
  else
    updateRow(name, at, b.row());
}

// Takes qty off both deals and books one trade between them. qty must not exceed either balance:
// the status changes only at exactly 0, so an overshoot would leave a deal active with a negative
// balance. The callers ensure this with std::min or by giving both deals the same quantity.
void Server::matchDeals(int aRow, int bRow, qlonglong qty)
{
  Table* deals = mutableTable(kNegdeals());
  const TableDesc& dd = deals->desc();
  // sides[k] belongs to rows[k], so sides[0] is the deal passed first. That order matters at the
  // end, where the first deal's side is handed to bookTrade as the one that made the trade.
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
  // Taken from the second deal, which doNegdeal and settleOtcDeal pass as the one found in the
  // table, so its price is the trade's price even where samePrice accepted a slightly different
  // one.
  const double price = deals->value(bRow, F_PRICE).toDouble();
  const bool aBuys = sides[0].buySell == 'B';
  // The deal that closed the match (the first one given) made the trade.
  bookTrade(board, code, price, qty, aBuys ? sides[0] : sides[1], aBuys ? sides[1] : sides[0], true, sides[0].buySell);
}

// The clock is read once, so deals falling due while this runs wait for the next call. An entry
// leaves the queue before it is settled and the scan then starts again from the front, so no index
// is kept across settleOtcDeal.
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

// Matches one deal against as many opposite deals as it takes and returns the lots matched, 0 if
// the deal is not found. A deal already used up by an earlier one stops at the first status test,
// and the status test at the end keeps its matched status from being overwritten.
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
    // Read afresh each round, because matchDeals has changed the row. A deal for 10 facing #7 with
    // 4 and #9 with 8 matches 4, then 6, and leaves #9 with 2. Each round takes at least one lot,
    // so the loop ends.
    const RowEdit me(dd, deals->rows()[row]);
    if (me.str(F_STATUS) != letter(kStatusActive) || me.integer(F_BALANCE) <= 0)
      break;
    int best = -1;
    // Goes through the whole table to find the lowest deal number, so the oldest number is served
    // first regardless of row order. Firm, addressee and MATCHREF are not compared, unlike in
    // doNegdeal. A candidate may still be waiting in the queue itself; its own turn then finds
    // what is left of it.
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
  const QString unmatched = m_market.settings.otcUnmatchedStatus;
  // Applies only when nothing at all was matched; a partly matched deal stays active with its
  // remainder. With the setting empty, an unmatched deal stays active too and can be taken by a
  // later opposite one.
  if (matched == 0 && !unmatched.isEmpty() && deals->value(row, F_STATUS).toString() == letter(kStatusActive)) {
    RowEdit r = editRow(*deals, row);
    r.set(F_STATUS, unmatched);
    if (unmatched == letter(kStatusWithdrawn))
      r.set(QStringLiteral("WITHDRAWTIME"), systemDateTime().time());
    updateRow(kNegdeals(), row, r.row());
  }
  return matched;
}

// "S" admits the sender, "R" the addressee, and anything else, an empty value included, either of
// them. An admin passes before the side is looked at. The row must exist, as it is read without a
// check.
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
    return addressedTo(cp, c.user->firm);
  return firm == c.user->firm || addressedTo(cp, c.user->firm);
}

// Bundles what the shared withdrawal helpers need to handle deals. The lambdas hold c by
// reference, so the result must not outlive the request; sentRecv is copied because callers may
// pass a temporary.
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
  // Passed on as sent: without a side, a firm may name a deal it sent or one addressed to it. The
  // reply says "rejected" only when "R" was asked for.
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
  // Parameter -> deal column it narrows (BOARDID alone takes a whole board, TRADERID names the user).
  static const QList<QPair<QString, QString>> filters = {{F_SECBOARD, F_SECBOARD},
                                                         {QStringLiteral("BOARDID"), F_SECBOARD},
                                                         {F_SECCODE, F_SECCODE},
                                                         {F_BUYSELL, F_BUYSELL},
                                                         {F_FIRMID, F_FIRMID},
                                                         {F_USERID, F_USERID},
                                                         {QStringLiteral("TRADERID"), F_USERID},
                                                         {F_DEALNO, F_DEALNO}};
  // Filters present in the request must all hold, and absent ones narrow nothing. BOARDID and
  // SECBOARD test the same column, so giving both with different values selects no deal.
  return withdrawWhere(c, w, [&](const RowEdit& r) {
    for (const auto& [param, col] : filters)
      if (c.has(param) && r.str(col) != c.text(param))
        return false;
    return true;
  });
}

Reply Server::doComplexNegdeal(Ctx& c)
{
  // Both sides in one transaction: the own one on ACCOUNT, the opposite one on CPACCOUNT (of CPFIRMID, or of the
  // firm that holds the account), matched at once.
  Reply e;
  Entry entry;
  if (!checkEntry(c, 4, QStringLiteral("negotiated deals"), QStringLiteral("complex negdeal"), &entry, &e))
    return e;
  if (isOtcBoard(entry.board))
    return refuse(kReplyRefused, QStringLiteral("Board %1 takes no complex negdeals").arg(entry.board));
  if (!c.has(F_PRICE))
    return refuse(kReplyMissingParam, QStringLiteral("A negotiated deal needs a price"));
  const double price = c.p(F_PRICE).toDouble();
  if (!checkPrice(entry.sec, price, entry.isSwap, false, &e))
    return e;
  QString bankAcc;
  if (!mayUseAccount(c, c.text(QStringLiteral("ACCOUNT")), AccountUse::Trade, nullptr, &bankAcc, &e))
    return e;
  if (!fitsEntry(kNegdeals(), entry, price, &e))
    return e;
  LimitProbe probe(QStringLiteral("deal"), false, &entry.sec, entry.bs, entry.qty, price);
  probe.commission = commissionOf(RowEdit(table(kSecurities())->desc(), entry.sec), entry.qty, price, true);
  if (!withinUnifiedLimit(c, c.ownerFirm, bankAcc, probe, &e))
    return e;
  const QString cpAccount = c.text(QStringLiteral("CPACCOUNT"));
  if (cpAccount.isEmpty())
    return refuse(kReplyMissingParam, QStringLiteral("A complex negotiated deal needs the counterparty's account"));
  // Passed by pointer along with the account, so cpFirm may be filled in by the call. It has to
  // run before the terms below copy the firm into both deals.
  QString cpFirm = c.text(F_CPFIRMID), cpBankAcc;
  if (!mayUseAccount(c, cpAccount, AccountUse::Counterpart, &cpFirm, &cpBankAcc, &e))
    return e;
  // Both sides are the sender's to enter (the other account clears through it): partners do not apply.
  if (!checkRules(ruleEntry(QStringLiteral("deal"), c, entry, bankAcc, price), &e))
    return e;
  if (!table(kNegdeals()))
    return refuse(kReplyNoHandler, QStringLiteral("This market keeps no negotiated deals"));
  const RowEdit sec(table(kSecurities())->desc(), entry.sec);
  const QString settleCode = c.has(F_SETTLECODE) ? c.text(F_SETTLECODE) : sec.str(F_SETTLECODE);

  DealTerms own;
  own.firm = c.ownerFirm;
  own.user = c.ownerUser;
  own.account = c.text(QStringLiteral("ACCOUNT"));
  own.bankAcc = bankAcc;
  own.cpFirm = cpFirm;
  own.buySell = entry.bs;
  own.settleCode = settleCode;
  own.price = price;
  own.qty = entry.qty;
  for (const char* f : {"MATCHREF", "CLIENTCODE", "BROKERREF", "EXTREF", "BASEPRICE"})
    own.extra.insert(QLatin1String(f), c.p(QLatin1String(f)));
  // Copied once own is complete, so price, quantity, settle code, user, MATCHREF and BASEPRICE are
  // the same on both sides. What differs is then replaced: firm and addressee swap, the side is
  // reversed, and the client and broker references come from the CP parameters. EXTREF stays with
  // the own deal alone.
  DealTerms other = own;
  other.firm = cpFirm;
  other.account = cpAccount;
  other.bankAcc = cpBankAcc;
  other.cpFirm = c.ownerFirm;
  other.buySell = entry.bs == QLatin1String("B") ? QStringLiteral("S") : QStringLiteral("B");
  other.extra.insert(QStringLiteral("CLIENTCODE"), c.p(QStringLiteral("CPCLIENTCODE")));
  other.extra.insert(QStringLiteral("BROKERREF"), c.p(QStringLiteral("CPBROKERREF")));
  other.extra.remove(QStringLiteral("EXTREF"));
  qlonglong ownNo = 0, otherNo = 0;
  const int ownRow = insertDeal(entry, own, &ownNo);
  const int otherRow = insertDeal(entry, other, &otherNo);
  // Both deals were just entered with this quantity, so both balances drop to 0 and neither stays
  // open. The own deal goes first and so counts as the one that made the trade.
  matchDeals(ownRow, otherRow, entry.qty);
  Reply r;
  r.ok = true;
  r.code = kReplyOk;
  r.text = QStringLiteral("Complex negdeal #%1 matched with #%2 (%3)").arg(ownNo).arg(otherNo).arg(entry.qty);
  r.params = {{F_DEALNO, ownNo}, {QStringLiteral("CPDEALNO"), otherNo}, {QStringLiteral("MATCHED"), entry.qty}};
  return r;
}

Reply Server::doWdNegdealPkt(Ctx& c)
{
  // An absent SENTRECV is passed on empty, so a firm's packet may cover deals it sent and deals
  // addressed to it, whereas doWdNegdeal narrows that case to sent ones.
  return withdrawPacket(c, dealWithdrawal(c, c.text(QStringLiteral("SENTRECV"))));
}

}  // namespace tradesim
