/*
 * Moves amounts and positions between trading accounts. doComplexTransfer checks a request and
 * puts it into a TransferPlan, which moveTransfer carries out at once, or which
 * waitOrMatchTransfer handles when the sender named another firm whose account it may not use.
 * That method either completes a pair of orders the other firm left waiting or stores a new pair.
 * A pair takes two consecutive numbers from m_nextTransferNo and goes from status O to M when
 * moved or to W when doWdTransfer withdraws it. doRiskTransfer stands apart: it books a trade at
 * the market price and writes no transfer orders.
 */
#include "tsServer_p.h"

namespace tradesim {

namespace {

const QString F_VALUE = QStringLiteral("VALUE");
const QString F_ACCOUNT = QStringLiteral("ACCOUNT");
const QString F_CPACCOUNT = QStringLiteral("CPACCOUNT");
const QString F_PLANNEDBAL = QStringLiteral("PLANNEDBAL");
const QString kSecTransfers = QStringLiteral("SECTRANSFERS");
const QString kAccountBalance = QStringLiteral("ACCOUNT_BALANCE");
const QString kBoardTran = QStringLiteral("TRAN");

constexpr qlonglong kTransferMethods = 8;
constexpr qlonglong kNegdealMethods = 4;

// Fixed notation keeps large amounts readable: 1234567.5 becomes 1234567.50, where the default
// format would turn to an exponent.
QString amountText(double v) { return QString::number(v, 'f', 2); }

}  // namespace

// Returns a pointer into the table's own rows, so use it before TRDACC changes. bankAcc may be
// null, and is left as it was when no account is found.
const Row* Server::tradingAccount(const QString& account, const QString& firm, QString* bankAcc) const
{
  const Table* t = table(QStringLiteral("TRDACC"));
  if (!t || account.isEmpty())
    return nullptr;
  const int i = t->firstWith({t->desc().indexOf(F_TRDACCID), t->desc().indexOf(F_FIRMID)}, {account, firm});
  if (i < 0)
    return nullptr;
  if (bankAcc)
    *bankAcc = RowEdit(t->desc(), t->rows()[i]).str(F_BANKACCID);
  return &t->rows()[i];
}

// A missing table or row counts as a balance of 0, so a caller can't tell it from an account that
// is empty.
double Server::accountBalance(const QString& firm, const QString& account, const QString& asset) const
{
  const Table* t = table(kAccountBalance);
  if (!t)
    return 0;
  for (const Row& row : t->rows()) {
    RowEdit r(t->desc(), row);
    if (r.str(F_FIRMID) == firm && r.str(F_TRDACCID) == account && r.str(F_SECCODE) == asset)
      return r.num(F_PLANNEDBAL);
  }
  return 0;
}

// Adds delta to the planned figures of one account and asset, making the row at the first
// movement. A delta of 0 makes no row. bankAcc is used just for a new row; an existing one keeps
// its own. Nothing here stops a balance from going below zero: moveTransfer does the checking
// beforehand.
void Server::changeAccountBalance(const QString& firm, const QString& account, const QString& bankAcc,
                                  const QString& asset, double delta)
{
  Table* t = mutableTable(kAccountBalance);
  if (!t || delta == 0)
    return;
  int found = -1;
  for (int i = 0; i < t->size() && found < 0; ++i) {
    RowEdit r(t->desc(), t->rows()[i]);
    if (r.str(F_FIRMID) == firm && r.str(F_TRDACCID) == account && r.str(F_SECCODE) == asset)
      found = i;
  }
  if (found < 0) {
    RowEdit n(t->desc());
    n.set(F_FIRMID, firm);
    n.set(F_TRDACCID, account);
    n.set(F_SECCODE, asset);
    n.set(F_BANKACCID, bankAcc);
    // A new row starts from zeros, so that the addition below works the same for new and existing
    // rows.
    for (const char* f : {"OPENBAL", "CURRENTBAL", "PLANNEDBAL", "PLANNED", "CURRENTPOS"})
      n.set(QLatin1String(f), 0.0);
    found = insertRow(kAccountBalance, n.row());
  }
  RowEdit r = editRow(*t, found);
  // Only the planned figures move; the opening and current ones stay. Rounding to two decimals
  // keeps binary remainders from piling up: 0.1 + 0.2 is stored as 0.3.
  for (const char* f : {"PLANNEDBAL", "PLANNED"})
    r.set(QLatin1String(f), roundTo(r.num(QLatin1String(f)) + delta, 2));
  updateRow(kAccountBalance, found, r.row());
}

// Gives the planned position that moveTransfer takes as the single limit. TAG and BANKACCID are
// compared only if the table has these columns; without them the firm and currency decide. No
// matching row means 0, and so no room for a transfer.
double Server::bankAccountPosition(const QString& firm, const QString& bankAcc, const QString& asset) const
{
  const Table* t = table(kPositions());
  if (!t)
    return 0;
  const TableDesc& d = t->desc();
  for (const Row& row : t->rows()) {
    RowEdit r(d, row);
    if (r.str(F_FIRMID) == firm && r.str(QStringLiteral("CURRCODE")) == asset &&
        (d.indexOf(QStringLiteral("TAG")) < 0 || r.str(QStringLiteral("TAG")) == m_market.settings.positionTag) &&
        (d.indexOf(F_BANKACCID) < 0 || r.str(F_BANKACCID) == bankAcc))
      return r.num(QStringLiteral("PLANNEDPOS"));
  }
  return 0;
}

// Carries a checked request from doComplexTransfer to the methods that store or execute it. The
// legs mirror each other: each one's firm is the other's cpFirm, and their sides are opposite.
struct Server::TransferPlan
{
  struct Leg
  {
    // Stays 0 until the pair is given its numbers, which happens only when it's about to be moved
    // or is matched.
    qlonglong no = 0;
    QString user, firm, cpFirm, account, bankAcc, bs, clientCode, brokerRef;
  };
  Leg legs[2];  // the sender's order n and the counterpart's n + 1
  QString board, code, asset;
  // requested is in units of the asset. It is set for both kinds of transfer, while a qty of 0
  // marks one that was given as an amount and not in lots.
  double lot = 1, requested = 0;
  qlonglong qty = 0;
  bool capped = false;
  // A blank asks for both checks in moveTransfer.
  QChar flag = QLatin1Char(' ');
  // Row numbers, not order numbers; -1 makes moveTransfer insert a new order instead of updating
  // one.
  int waiting[2] = {-1, -1};  // SECTRANSFERS rows of a waiting pair this one matches
};

namespace {

}  // namespace

// A transfer order moves an amount of the security's asset between two
// trading accounts: 'B' assigns it to ACCOUNT from CPACCOUNT, 'S' withdraws
// it from ACCOUNT to CPACCOUNT. The target may belong to another member only
// when it clears through the sender's firm.
Reply Server::doComplexTransfer(Ctx& c)
{
  // Filled by the helper that has just returned false. Up to moveTransfer or waitOrMatchTransfer
  // this method writes no table and takes no number, so a refusal on the way needs no undoing.
  Reply e;
  if (!resolveOwner(c, &e))
    return e;
  const QString board = c.text(F_SECBOARD), code = c.text(F_SECCODE);
  const Row* secRow = security(board, code);
  if (!secRow)
    return refuse(kReplyNotFound, QStringLiteral("Security %1 is not traded on board %2").arg(code, board));
  const RowEdit sec(table(kSecurities())->desc(), *secRow);
  if (const Table* boards = table(QStringLiteral("BOARDS")))
    for (const Row& b : boards->rows()) {
      // Only a board whose ORDERMETHODS is set and lacks the transfer bit refuses. A null there,
      // or a board with no row in BOARDS, lets the transfer through.
      RowEdit br(boards->desc(), b);
      if (br.str(QStringLiteral("BOARDID")) == board && !br.get(QStringLiteral("ORDERMETHODS")).isNull() &&
          (br.integer(QStringLiteral("ORDERMETHODS")) & kTransferMethods) == 0)
        return refuse(kReplyRefused, QStringLiteral("Board %1 takes no transfers").arg(board));
    }
  const QString bs = c.text(F_BUYSELL);
  // With other values shut out here, the code below may take whatever is not B for S.
  if (bs != QLatin1String("B") && bs != QLatin1String("S"))
    return refuse(kReplyBadParam, QStringLiteral("A transfer must assign or withdraw"));

  // The amount: VALUE where the market takes one and it was sent, else lots.
  const double lot = sec.get(QStringLiteral("LOTSIZE")).isNull() ? 1.0 : sec.num(QStringLiteral("LOTSIZE"));
  // VALUE wins when both are sent. qty then stays 0, which later code reads as a transfer by
  // amount.
  double requested = 0;
  qlonglong qty = 0;
  if (c.has(F_VALUE)) {
    // Rounded before the test, so that an amount like 0.004 is refused as zero. Text that is no
    // number converts to 0 and is refused as well.
    requested = roundTo(c.p(F_VALUE).toDouble(), 2);
    if (requested <= 0)
      return refuse(kReplyBadParam, QStringLiteral("The amount must be positive"));
  } else if (c.has(F_QUANTITY)) {
    qty = c.p(F_QUANTITY).toLongLong();
    if (qty <= 0)
      return refuse(kReplyBadParam, QStringLiteral("Quantity must be a positive number of lots"));
    // With a LOTSIZE of 1000, 5 lots ask for 5000 of the asset; a null LOTSIZE counts as 1.
    requested = double(qty) * lot;
  } else {
    return refuse(kReplyMissingParam, QStringLiteral("A transfer needs a quantity or a value"));
  }

  // Tested before anything moves, as both numbers are later written to the order rows.
  if (!fitsColumns(kSecTransfers, {{F_QUANTITY, qty}, {F_VALUE, requested}}, &e))
    return e;
  QString bankAcc, cpBankAcc;
  const QString account = c.text(F_ACCOUNT), cpAccount = c.text(F_CPACCOUNT);
  if (!mayUseAccount(c, account, AccountUse::Trade, nullptr, &bankAcc, &e))
    return e;
  RuleEntry rules;
  rules.noun = QStringLiteral("transfer");
  rules.firm = c.ownerFirm;
  rules.user = c.ownerUser;
  rules.account = account;
  rules.bankAcc = bankAcc;
  if (!checkRules(rules, &e))
    return e;
  if (cpAccount.isEmpty())
    return refuse(kReplyMissingParam, QStringLiteral("A transfer needs the other trading account"));
  // Without CPFIRMID the other account is first looked for in the sender's own firm.
  QString cpFirm = c.text(F_CPFIRMID).isEmpty() ? c.ownerFirm : c.text(F_CPFIRMID);
  // The plan is filled before the other account is checked, because the waiting path needs it just
  // when that check fails.
  TransferPlan plan;
  plan.board = board;
  plan.code = code;
  plan.asset = sec.str(QStringLiteral("FACEUNIT"));
  plan.lot = lot;
  plan.qty = qty;
  plan.requested = requested;
  // A capped transfer is cut down to the available balance where another would be refused for lack
  // of it.
  plan.capped = c.text(QStringLiteral("TRANSFERTYPE")).startsWith(QLatin1Char('F'));
  // On board TRAN the user may switch off the single limit (U) or both checks (C).
  const QString flags = board == kBoardTran ? c.text(QStringLiteral("RMCHECKFLAGS")) : QString();
  // Only the first character counts. On other boards flags is empty, so both checks stay on there.
  plan.flag = flags.isEmpty() ? QLatin1Char(' ') : flags.at(0);
  plan.legs[0] = {0,
                  c.ownerUser,
                  c.ownerFirm,
                  cpFirm,
                  account,
                  bankAcc,
                  c.text(F_BUYSELL),
                  c.text(QStringLiteral("CLIENTCODE")),
                  c.text(QStringLiteral("BROKERREF"))};
  // The same transfer seen from the other side: firms swapped and the side turned round, so B on
  // the sender's account becomes S on the other one. The sender's user stands on both legs, and
  // the bank account is still unknown.
  plan.legs[1] = {0,
                  c.ownerUser,
                  cpFirm,
                  c.ownerFirm,
                  cpAccount,
                  QString(),
                  plan.legs[0].bs == QLatin1String("B") ? QStringLiteral("S") : QStringLiteral("B"),
                  c.text(QStringLiteral("CPCLIENTCODE")),
                  c.text(QStringLiteral("CPBROKERREF"))};
  // Waiting is open only to a sender that named another firm itself. In other cases the refusal
  // goes back as it is.
  if (!mayUseAccount(c, cpAccount, AccountUse::Counterpart, &cpFirm, &cpBankAcc, &e)) {
    if (cpFirm != c.ownerFirm && !c.text(F_CPFIRMID).isEmpty())
      return waitOrMatchTransfer(c, plan);
    return e;
  }
  // Both firm and account must agree to be the same account; two firms may use the same account
  // code.
  if (cpFirm == c.ownerFirm && cpAccount == account)
    return refuse(kReplyBadParam, QStringLiteral("A transfer needs two different trading accounts"));
  plan.legs[1].firm = cpFirm;
  // Known only after the check above has passed. On the waiting path it stays empty until the pair
  // is matched.
  plan.legs[1].bankAcc = cpBankAcc;
  // moveTransfer writes the numbers from the plan, so they are set first, but the counter moves on
  // only after success. With 100 next, the orders get 100 and 101 and the counter goes to 102; a
  // refused transfer uses up no number.
  plan.legs[0].no = m_nextTransferNo;
  plan.legs[1].no = m_nextTransferNo + 1;
  Reply reply = moveTransfer(c, plan);
  if (reply.ok)
    m_nextTransferNo += 2;
  return reply;
}

// Looks for a waiting pair that this request completes and executes it through moveTransfer;
// failing that, stores the request as a new waiting pair. Balances and limits are not tested while
// a pair waits, only when it is matched. The cap and the check flag then come from the request
// that completes the pair, since the waiting rows don't hold them.
Reply Server::waitOrMatchTransfer(Ctx& c, TransferPlan& plan)
{
  // The other member's account is checked by that member's own transfer:
  // nothing here tells the sender whether the account exists.
  const QString cpFirm = plan.legs[1].firm;
  const Table* firms = table(QStringLiteral("FIRMS"));
  if (!firms || firms->find({cpFirm}) < 0)
    return refuse(kReplyNotFound, QStringLiteral("Firm %1 not found").arg(cpFirm));
  const Table* st = table(kSecTransfers);
  if (!st)
    return refuse(kReplyNoHandler, QStringLiteral("This market keeps no transfer orders"));
  // A waiting pair entered by the other member mirrors this one: its second
  // order is ours, on our account, the same way round.
  for (int i = 0; i < st->size(); ++i) {
    // Say the other firm entered S from its account X to our Y: its pair holds S on X and B on Y.
    // Our own request, B on Y from X, is compared with that second order.
    const RowEdit ours(st->desc(), st->rows()[i]);
    // For a transfer in lots the quantity decides, as the value is then compared with itself. For
    // one by amount the values must agree within 1e-9.
    if (ours.str(F_STATUS) != QLatin1String("O") || ours.str(F_FIRMID) != c.ownerFirm ||
        ours.str(F_CPFIRMID) != cpFirm || ours.str(F_ACCOUNT) != plan.legs[0].account ||
        ours.str(F_BUYSELL) != plan.legs[0].bs || ours.str(F_SECBOARD) != plan.board ||
        ours.str(F_SECCODE) != plan.code || ours.integer(F_QUANTITY) != plan.qty ||
        std::abs(ours.num(F_VALUE) - (plan.qty > 0 ? ours.num(F_VALUE) : plan.requested)) > 1e-9)
      continue;
    // The second order has the first one's number plus one, so 101 here leads to 100.
    const int first = st->find({ours.integer(F_ORDERNO) - 1});
    if (first < 0)
      continue;
    const RowEdit theirs(st->desc(), st->rows()[first]);
    if (theirs.str(F_STATUS) != QLatin1String("O") || theirs.str(F_FIRMID) != cpFirm ||
        theirs.str(F_ACCOUNT) != plan.legs[1].account)
      continue;
    // The pair keeps its numbers and sides: the other member's order first.
    TransferPlan matched = plan;
    matched.legs[0] = plan.legs[1];
    matched.legs[1] = plan.legs[0];
    matched.legs[0].no = theirs.integer(F_ORDERNO);
    // plan.legs[1] holds what the present sender gave for the other side. The user and references
    // of that side are taken from its own order instead.
    matched.legs[0].user = theirs.str(F_USERID);
    matched.legs[0].bs = theirs.str(F_BUYSELL);
    matched.legs[0].clientCode = theirs.str(QStringLiteral("CLIENTCODE"));
    matched.legs[0].brokerRef = theirs.str(QStringLiteral("BROKERREF"));
    // The plan left this bank account empty, but the limit check and the position change both need
    // it.
    tradingAccount(matched.legs[0].account, cpFirm, &matched.legs[0].bankAcc);
    matched.legs[1].no = ours.integer(F_ORDERNO);
    // Makes moveTransfer turn these two rows from O to M instead of adding a second pair.
    matched.waiting[0] = first;
    matched.waiting[1] = i;
    if (plan.qty <= 0)
      matched.requested = theirs.num(F_VALUE);
    return moveTransfer(c, matched);
  }
  // None: this pair waits, with no trade and nothing moved.
  const qlonglong no = m_nextTransferNo;
  // Taken at once, as storing the pair has no refusal after this point.
  m_nextTransferNo += 2;
  const QString info = QStringLiteral("waits for the transfer of firm %1").arg(cpFirm);
  // Both orders are written now, although the other firm has not acted yet: the second is the one
  // its own transfer will look for.
  for (int k = 0; k < 2; ++k) {
    const TransferPlan::Leg& leg = plan.legs[k];
    RowEdit r(st->desc());
    r.set(F_ORDERNO, no + k);
    // The entering user goes on both rows. doWdTransfer tells by it which firm entered the pair.
    r.set(F_USERID, c.ownerUser);
    r.set(F_FIRMID, leg.firm);
    r.set(F_CPFIRMID, leg.cpFirm);
    r.set(F_SECBOARD, plan.board);
    r.set(F_SECCODE, plan.code);
    r.set(QStringLiteral("TRANTYPE"), QStringLiteral("T"));
    r.set(F_ACCOUNT, leg.account);
    r.set(F_VALUE, plan.requested);
    // Null marks a transfer by amount; the value is stored in either case.
    r.set(F_QUANTITY, plan.qty > 0 ? QVariant(plan.qty) : QVariant());
    r.set(QStringLiteral("TRANINFO"), info);
    r.set(F_BUYSELL, leg.bs);
    r.set(QStringLiteral("PRICE"), 0.0);
    r.set(F_STATUS, QStringLiteral("O"));
    r.set(QStringLiteral("CLIENTCODE"), leg.clientCode);
    r.set(QStringLiteral("BROKERREF"), leg.brokerRef);
    insertRow(kSecTransfers, r.row());
  }
  Reply reply;
  reply.ok = true;
  reply.code = kReplyOk;
  reply.text = QStringLiteral("Transfer #%1 %2").arg(no).arg(info);
  // The first number of the pair is the sender's own order, the one it can withdraw by.
  reply.params = {{QStringLiteral("TRANSFERNO"), QString::number(no)}, {F_ORDERNO, no}};
  return reply;
}

// Runs all its checks before the first change, so a refusal leaves balances, positions and orders
// as they were. Then it moves the balances, moves the positions where needed and writes an order
// and a trade for each leg.
Reply Server::moveTransfer(Ctx& c, const TransferPlan& p)
{
  // The side of the first leg sets the direction. In a matched pair that leg is the firm that
  // waited, not the present sender.
  const bool assign = p.legs[0].bs == QLatin1String("B");
  const TransferPlan::Leg& giver = assign ? p.legs[1] : p.legs[0];
  const TransferPlan::Leg& taker = assign ? p.legs[0] : p.legs[1];

  // "Available amount, but no more than the specified one".
  const double available = accountBalance(giver.firm, giver.account, p.asset);
  double amount = p.requested;
  if (p.capped) {
    // With 500 requested and 320.55 available, 320.55 is moved. With nothing available the
    // transfer is refused, so no order for 0 is written.
    amount = std::min(p.requested, roundTo(available, 2));
    if (amount <= 0)
      return refuse(kReplyRefused,
                    QStringLiteral("Nothing of %1 is available on trading account %2").arg(p.asset, giver.account));
  }
  // The risk checks: the account's balance and the single limit of its bank account.
  if (p.flag != QLatin1Char('C') && amount > available + 1e-9)
    return refuse(kReplyRefused, QStringLiteral("Not enough %1 on trading account %2: %3 available, %4 asked")
                                     .arg(p.asset, giver.account, amountText(available), amountText(amount)));
  // U and C both skip this block; U has still passed the balance check above, while C has skipped
  // that too.
  if (p.flag == QLatin1Char(' ')) {
    const double limit = bankAccountPosition(giver.firm, giver.bankAcc, p.asset);
    // The small tolerance keeps a transfer of the full limit from failing on a binary remainder.
    if (amount > limit + 1e-9)
      return refuse(kReplyRefused, QStringLiteral("The single limit of %1 on bank account %2 allows %3, %4 asked")
                                       .arg(p.asset, giver.bankAcc, amountText(limit), amountText(amount)));
    // Out of its settlement account, the amount leaves the giver's collateral.
    const LimitProbe probe(QStringLiteral("transfer"), p.asset, amount);
    Reply e;
    if ((giver.firm != taker.firm || giver.bankAcc != taker.bankAcc) &&
        !withinUnifiedLimit(c, giver.firm, giver.bankAcc, probe, &e))
      return e;
  }

  QString info = QStringLiteral("%1 %2 from %3 to %4").arg(amountText(amount), p.asset, giver.account, taker.account);
  if (p.capped && amount < p.requested)
    info += QStringLiteral("; available amount %1 of %2 requested").arg(amountText(amount), amountText(p.requested));
  if (p.flag == QLatin1Char('U'))
    info += QStringLiteral("; single limit not checked");
  else if (p.flag == QLatin1Char('C'))
    info += QStringLiteral("; no limits checked");

  // One amount is taken and given, so the total over both accounts stays the same.
  changeAccountBalance(giver.firm, giver.account, giver.bankAcc, p.asset, -amount);
  changeAccountBalance(taker.firm, taker.account, taker.bankAcc, p.asset, amount);
  // Positions are held per firm and bank account. Between two trading accounts on the same one,
  // the changes would cancel out.
  if (giver.firm != taker.firm || giver.bankAcc != taker.bankAcc) {
    changePosition(giver.firm, giver.bankAcc, p.asset, -amount);
    changePosition(taker.firm, taker.bankAcc, p.asset, amount);
  }

  // Both orders, one after the other, and their two trades side by side.
  const qlonglong tradeNo = m_nextTradeNo++;
  // Read once, so that both trade rows show the same time.
  const QDateTime now = systemDateTime();
  for (int k = 0; k < 2; ++k) {
    const TransferPlan::Leg& side = p.legs[k];
    if (const Table* st = table(kSecTransfers)) {
      // Without a SECTRANSFERS or trades table the rows are left out, but the amount has moved all
      // the same.
      RowEdit r = p.waiting[k] >= 0 ? editRow(*st, p.waiting[k]) : RowEdit(st->desc());
      r.set(F_ORDERNO, side.no);
      r.set(F_USERID, side.user);
      r.set(F_FIRMID, side.firm);
      r.set(F_CPFIRMID, side.cpFirm);
      r.set(F_SECBOARD, p.board);
      r.set(F_SECCODE, p.code);
      r.set(QStringLiteral("TRANTYPE"), QStringLiteral("T"));
      r.set(F_ACCOUNT, side.account);
      // The amount really moved, which for a capped transfer may be less than requested; in a
      // waiting row it replaces the earlier value.
      r.set(F_VALUE, amount);
      r.set(F_QUANTITY, p.qty > 0 ? QVariant(p.qty) : QVariant());
      r.set(QStringLiteral("TRANINFO"), info);
      r.set(F_BUYSELL, side.bs);
      r.set(QStringLiteral("PRICE"), 0.0);
      r.set(F_STATUS, QStringLiteral("M"));
      r.set(QStringLiteral("CLIENTCODE"), side.clientCode);
      r.set(QStringLiteral("BROKERREF"), side.brokerRef);
      if (p.waiting[k] >= 0)
        updateRow(kSecTransfers, p.waiting[k], r.row());
      else
        insertRow(kSecTransfers, r.row());
    }
    if (const Table* trades = table(kTrades())) {
      RowEdit t(trades->desc());
      // Both rows share this number and are told apart by side and order number.
      t.set(QStringLiteral("TRADENO"), tradeNo);
      t.set(QStringLiteral("TRADETIME"), now.time());
      t.set(QStringLiteral("TRADEDATE"), now.date());
      t.set(F_SECBOARD, p.board);
      t.set(F_SECCODE, p.code);
      t.set(F_BUYSELL, side.bs);
      t.set(F_ORDERNO, side.no);
      // 1 - k is the other leg, so each trade row points to the opposite order.
      t.set(QStringLiteral("CPORDERNO"), p.legs[1 - k].no);
      t.set(F_FIRMID, side.firm);
      t.set(QStringLiteral("USERID"), side.user);
      t.set(F_ACCOUNT, side.account);
      t.set(F_BANKACCID, side.bankAcc);
      t.set(F_CPFIRMID, side.cpFirm);
      t.set(QStringLiteral("CLIENTCODE"), side.clientCode);
      t.set(QStringLiteral("BROKERREF"), side.brokerRef);
      t.set(QStringLiteral("PRICE"), 0.0);
      // For a transfer by amount the lots are worked out to the nearest whole one: 2400 at a lot
      // of 1000 gives 2.
      t.set(F_QUANTITY, p.qty > 0 ? p.qty : qlonglong(std::llround(amount / p.lot)));
      t.set(F_VALUE, amount);
      t.set(QStringLiteral("TRADETYPE"), QStringLiteral("R"));
      t.set(QStringLiteral("TRANINFO"), info);
      t.set(QStringLiteral("CURRENCYID"), p.asset);
      insertRow(kTrades(), t.row());
    }
  }

  // Names the present sender's own order, which in a matched pair is the second: 101, not 100.
  const qlonglong no = p.waiting[1] >= 0 ? p.legs[1].no : p.legs[0].no;
  Reply reply;
  reply.ok = true;
  reply.code = kReplyOk;
  reply.text = QStringLiteral("Transfer #%1 executed: %2").arg(no).arg(info);
  reply.params = {{QStringLiteral("TRANSFERNO"), QString::number(no)}, {F_ORDERNO, no}, {F_VALUE, amount}};
  return reply;
}

// Withdraws a waiting transfer: the pair its sender's firm entered, both orders at once.
Reply Server::doWdTransfer(Ctx& c)
{
  // Changes only statuses. A waiting pair has moved nothing, so there is no balance to restore.
  Reply e;
  if (!resolveOwner(c, &e))
    return e;
  if (!c.has(QStringLiteral("DEALNO")))
    return refuse(kReplyMissingParam, QStringLiteral("Name the transfer order by its number"));
  const qlonglong no = c.p(QStringLiteral("DEALNO")).toLongLong();
  const Table* st = table(kSecTransfers);
  // Without the table at is -1, and the test below then stops before it uses st.
  const int at = st ? st->find({no}) : -1;
  // Another firm's order is refused as an unknown one.
  if (at < 0 || RowEdit(st->desc(), st->rows()[at]).str(F_FIRMID) != c.ownerFirm)
    return refuse(kReplyNotFound, QStringLiteral("Transfer order #%1 not found").arg(no));
  const RowEdit row(st->desc(), st->rows()[at]);
  const QString status = row.str(F_STATUS);
  if (status == QLatin1String("M"))
    return refuse(kReplyWrongState, QStringLiteral("Transfer order #%1 is matched already").arg(no));
  if (status != QLatin1String("O"))
    return refuse(kReplyWrongState, QStringLiteral("Transfer order #%1 is withdrawn already").arg(no));
  // The second order of a pair bears our firm even if the other firm entered it, so the firm test
  // above is not enough. The firm of the user who entered it settles who may withdraw.
  const UserDesc* sender = m_market.user(row.str(F_USERID));
  if (!sender || sender->firm != c.ownerFirm)
    return refuse(kReplyNoRights, QStringLiteral("Transfer order #%1 waits for your firm's own transfer: only firm %2 "
                                                 "withdraws it")
                                      .arg(no)
                                      .arg(row.str(F_CPFIRMID)));
  // An order whose firm is also its sender's firm is the first of its pair, so the other one is no
  // + 1.
  for (const qlonglong n : {no, no + 1}) {
    const int i = st->find({n});
    if (i < 0)
      continue;
    RowEdit r = editRow(*st, i);
    // The rows stay in the table, so withdrawing again is answered with the state and not with an
    // unknown number.
    r.set(F_STATUS, QStringLiteral("W"));
    updateRow(kSecTransfers, i, r.row());
  }
  Reply reply;
  reply.ok = true;
  reply.code = kReplyOk;
  reply.text = QStringLiteral("Transfer order #%1 withdrawn").arg(no);
  return reply;
}

// A risk transfer moves a position from an own trading account to an
// account of another firm: one trade between the two at the security's
// current price, on a board that takes negotiated deals.
Reply Server::doRiskTransfer(Ctx& c)
{
  Reply e;
  Entry entry;
  if (!checkEntry(c, kNegdealMethods, QStringLiteral("risk transfers"), QStringLiteral("risk transfer"), &entry, &e))
    return e;
  QString bankAcc, cpBankAcc;
  if (!mayUseAccount(c, c.text(F_ACCOUNT), AccountUse::Trade, nullptr, &bankAcc, &e))
    return e;
  const QString cpFirm = c.text(F_CPFIRMID), cpAccount = c.text(F_CPACCOUNT);
  if (cpFirm.isEmpty() || cpFirm == c.ownerFirm)
    return refuse(kReplyBadParam, QStringLiteral("A risk transfer goes to another firm"));
  if (cpAccount.isEmpty())
    return refuse(kReplyMissingParam, QStringLiteral("A risk transfer needs the other firm's trading account"));
  QString holder = cpFirm;
  // Unlike in doComplexTransfer, a refused account ends the request here; no pair is left to wait.
  if (!mayUseAccount(c, cpAccount, AccountUse::Counterpart, &holder, &cpBankAcc, &e))
    return e;
  // The price comes from the market and not from the request. It is found before the checks below,
  // which all need it.
  const double price = marketPrice(entry.sec);
  if (price <= 0)
    return refuse(kReplyRefused, QStringLiteral("Security %1 has no price to transfer at").arg(entry.code));
  if (!fitsEntry(kTrades(), entry, price, &e))
    return e;
  if (!withinUnifiedLimit(c, c.ownerFirm, bankAcc,
                          LimitProbe(QStringLiteral("transfer"), true, &entry.sec, entry.bs, entry.qty, price), &e) ||
      !checkRules(ruleEntry(QStringLiteral("transfer"), c, entry, bankAcc, price), &e))
    return e;

  Side own, other;
  own.firm = c.ownerFirm;
  own.user = c.ownerUser;
  own.account = c.text(F_ACCOUNT);
  own.bankAcc = bankAcc;
  own.clientCode = c.text(QStringLiteral("CLIENTCODE"));
  own.brokerRef = c.text(QStringLiteral("BROKERREF"));
  own.cpFirm = cpFirm;
  other.firm = cpFirm;
  other.account = cpAccount;
  other.bankAcc = cpBankAcc;
  other.cpFirm = c.ownerFirm;
  // The sender's side decides who buys: bookTrade gets the buying side first and the selling side
  // second, so own and other change places for S.
  const bool buy = entry.bs == QLatin1String("B");
  own.buySell = buy ? 'B' : 'S';
  other.buySell = buy ? 'S' : 'B';
  // Read before bookTrade and not advanced here, so that the reply can name the trade.
  const qlonglong tradeNo = m_nextTradeNo;
  bookTrade(entry.board, entry.code, price, entry.qty, buy ? own : other, buy ? other : own, true, own.buySell);

  Reply reply;
  reply.ok = true;
  reply.code = kReplyOk;
  reply.text = QStringLiteral("Risk transfer executed: trade #%1, %2 lots of %3 at %4 with %5")
                   .arg(tradeNo)
                   .arg(entry.qty)
                   .arg(entry.code)
                   .arg(price)
                   .arg(cpFirm);
  reply.params = {{QStringLiteral("TRADENO"), tradeNo}, {QStringLiteral("PRICE"), price}};
  return reply;
}

}  // namespace tradesim
