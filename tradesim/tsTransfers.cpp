#include "tradesim/tsServer_p.h"

namespace tradesim {

namespace {

const QString F_SECBOARD = QStringLiteral("SECBOARD");
const QString F_SECCODE = QStringLiteral("SECCODE");
const QString F_BUYSELL = QStringLiteral("BUYSELL");
const QString F_QUANTITY = QStringLiteral("QUANTITY");
const QString F_VALUE = QStringLiteral("VALUE");
const QString F_FIRMID = QStringLiteral("FIRMID");
const QString F_CPFIRMID = QStringLiteral("CPFIRMID");
const QString F_ACCOUNT = QStringLiteral("ACCOUNT");
const QString F_CPACCOUNT = QStringLiteral("CPACCOUNT");
const QString F_TRDACCID = QStringLiteral("TRDACCID");
const QString F_BANKACCID = QStringLiteral("BANKACCID");
const QString F_PLANNEDBAL = QStringLiteral("PLANNEDBAL");
const QString kSecTransfers = QStringLiteral("SECTRANSFERS");
const QString kAccountBalance = QStringLiteral("ACCOUNT_BALANCE");
const QString kBoardTran = QStringLiteral("TRAN");

constexpr qlonglong kTransferMethods = 8;
constexpr qlonglong kNegdealMethods = 4;

QString amountText(double v) { return QString::number(v, 'f', 2); }

}  // namespace

const Row* Server::tradingAccount(const QString& account, const QString& firm, QString* bankAcc) const
{
  const Table* t = table(QStringLiteral("TRDACC"));
  if (!t || account.isEmpty())
    return nullptr;
  for (const Row& row : t->rows()) {
    RowEdit r(t->desc(), row);
    if (r.str(F_TRDACCID) == account && r.str(F_FIRMID) == firm) {
      if (bankAcc)
        *bankAcc = r.str(F_BANKACCID);
      return &row;
    }
  }
  return nullptr;
}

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
    for (const char* f : {"OPENBAL", "CURRENTBAL", "PLANNEDBAL", "PLANNED", "CURRENTPOS"})
      n.set(QLatin1String(f), 0.0);
    found = insertRow(kAccountBalance, n.row());
  }
  RowEdit r = editRow(*t, found);
  for (const char* f : {"PLANNEDBAL", "PLANNED"})
    r.set(QLatin1String(f), roundTo(r.num(QLatin1String(f)) + delta, 2));
  updateRow(kAccountBalance, found, r.row());
}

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

// A transfer order moves an amount of the security's asset between two
// trading accounts: 'B' assigns it to ACCOUNT from CPACCOUNT, 'S' withdraws
// it from ACCOUNT to CPACCOUNT. The target may belong to another member only
// when it clears through the sender's firm.
Reply Server::doComplexTransfer(Ctx& c)
{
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
      RowEdit br(boards->desc(), b);
      if (br.str(QStringLiteral("BOARDID")) == board && !br.get(QStringLiteral("ORDERMETHODS")).isNull() &&
          (br.integer(QStringLiteral("ORDERMETHODS")) & kTransferMethods) == 0)
        return refuse(kReplyRefused, QStringLiteral("Board %1 takes no transfers").arg(board));
    }
  const QString bs = c.text(F_BUYSELL);
  if (bs != QLatin1String("B") && bs != QLatin1String("S"))
    return refuse(kReplyBadParam, QStringLiteral("BUYSELL must be B (assign) or S (withdraw)"));

  // The amount: VALUE where the market takes one and it was sent, else lots.
  const double lot = sec.get(QStringLiteral("LOTSIZE")).isNull() ? 1.0 : sec.num(QStringLiteral("LOTSIZE"));
  double requested = 0;
  qlonglong qty = 0;
  if (c.has(F_VALUE)) {
    requested = roundTo(c.p(F_VALUE).toDouble(), 2);
    if (requested <= 0)
      return refuse(kReplyBadParam, QStringLiteral("The amount must be positive"));
  } else if (c.has(F_QUANTITY)) {
    qty = c.p(F_QUANTITY).toLongLong();
    if (qty <= 0)
      return refuse(kReplyBadParam, QStringLiteral("Quantity must be a positive number of lots"));
    requested = double(qty) * lot;
  } else {
    return refuse(kReplyMissingParam, QStringLiteral("A transfer needs a QUANTITY or a VALUE"));
  }

  if (!fitsColumns(kSecTransfers, {{F_QUANTITY, qty}, {F_VALUE, requested}}, &e))
    return e;
  QString bankAcc, cpBankAcc;
  const QString account = c.text(F_ACCOUNT), cpAccount = c.text(F_CPACCOUNT);
  if (!mayUseAccount(c, account, AccountUse::Trade, nullptr, &bankAcc, &e))
    return e;
  if (cpAccount.isEmpty())
    return refuse(kReplyMissingParam, QStringLiteral("A transfer needs the other trading account (CPACCOUNT)"));
  QString cpFirm = c.text(F_CPFIRMID).isEmpty() ? c.ownerFirm : c.text(F_CPFIRMID);
  if (!mayUseAccount(c, cpAccount, AccountUse::Counterpart, &cpFirm, &cpBankAcc, &e))
    return e;
  if (cpFirm == c.ownerFirm && cpAccount == account)
    return refuse(kReplyBadParam, QStringLiteral("A transfer needs two different trading accounts"));

  const QString asset = sec.str(QStringLiteral("FACEUNIT"));
  const bool assign = bs == QLatin1String("B");
  const QString giverFirm = assign ? cpFirm : c.ownerFirm, takerFirm = assign ? c.ownerFirm : cpFirm;
  const QString giver = assign ? cpAccount : account, taker = assign ? account : cpAccount;
  const QString giverBank = assign ? cpBankAcc : bankAcc, takerBank = assign ? bankAcc : cpBankAcc;

  // "Available amount, but no more than the specified one".
  const double available = accountBalance(giverFirm, giver, asset);
  double amount = requested;
  const bool capped = c.text(QStringLiteral("TRANSFERTYPE")).startsWith(QLatin1Char('F'));
  if (capped) {
    amount = std::min(requested, roundTo(available, 2));
    if (amount <= 0)
      return refuse(kReplyRefused,
                    QStringLiteral("Nothing of %1 is available on trading account %2").arg(asset, giver));
  }
  // The risk checks: the account's balance and the single limit of its bank
  // account; on board TRAN the user may switch off the latter (U) or both (C).
  const QString flags = board == kBoardTran ? c.text(QStringLiteral("RMCHECKFLAGS")) : QString();
  const QChar flag = flags.isEmpty() ? QLatin1Char(' ') : flags.at(0);
  if (flag != QLatin1Char('C') && amount > available + 1e-9)
    return refuse(kReplyRefused, QStringLiteral("Not enough %1 on trading account %2: %3 available, %4 asked")
                                     .arg(asset, giver, amountText(available), amountText(amount)));
  if (flag == QLatin1Char(' ')) {
    const double limit = bankAccountPosition(giverFirm, giverBank, asset);
    if (amount > limit + 1e-9)
      return refuse(kReplyRefused, QStringLiteral("The single limit of %1 on bank account %2 allows %3, %4 asked")
                                       .arg(asset, giverBank, amountText(limit), amountText(amount)));
    // Out of its settlement account, the amount leaves the giver's collateral.
    const LimitProbe probe(QStringLiteral("transfer"), asset, amount);
    if ((giverFirm != takerFirm || giverBank != takerBank) && !withinUnifiedLimit(c, giverFirm, giverBank, probe, &e))
      return e;
  }

  QString info = QStringLiteral("%1 %2 from %3 to %4").arg(amountText(amount), asset, giver, taker);
  if (capped && amount < requested)
    info += QStringLiteral("; available amount %1 of %2 requested").arg(amountText(amount), amountText(requested));
  if (flag == QLatin1Char('U'))
    info += QStringLiteral("; single limit not checked");
  else if (flag == QLatin1Char('C'))
    info += QStringLiteral("; no limits checked");

  changeAccountBalance(giverFirm, giver, giverBank, asset, -amount);
  changeAccountBalance(takerFirm, taker, takerBank, asset, amount);
  if (giverFirm != takerFirm || giverBank != takerBank) {
    changePosition(giverFirm, giverBank, asset, -amount);
    changePosition(takerFirm, takerBank, asset, amount);
  }

  // Both sides: the sender's transfer and its counterpart, numbered one after the other.
  const qlonglong no = m_nextTransferNo;
  m_nextTransferNo += 2;
  const qlonglong tradeNo = m_nextTradeNo++;
  const QDateTime now = systemDateTime();
  struct TSideRow
  {
    qlonglong no;
    QString firm, cpFirm, account, bankAcc, bs, clientCode, brokerRef;
  };
  const TSideRow sides[2] = {
      {no, c.ownerFirm, cpFirm, account, bankAcc, bs, c.text(QStringLiteral("CLIENTCODE")),
       c.text(QStringLiteral("BROKERREF"))},
      {no + 1, cpFirm, c.ownerFirm, cpAccount, cpBankAcc, assign ? QStringLiteral("S") : QStringLiteral("B"),
       c.text(QStringLiteral("CPCLIENTCODE")), c.text(QStringLiteral("CPBROKERREF"))},
  };
  for (const TSideRow& side : sides) {
    if (const Table* st = table(kSecTransfers)) {
      RowEdit r(st->desc());
      r.set(QStringLiteral("TRANSFERNO"), QString::number(side.no));
      r.set(QStringLiteral("USERID"), c.ownerUser);
      r.set(F_FIRMID, side.firm);
      r.set(F_CPFIRMID, side.cpFirm);
      r.set(F_SECBOARD, board);
      r.set(F_SECCODE, code);
      r.set(QStringLiteral("TRANTYPE"), QStringLiteral("T"));
      r.set(F_ACCOUNT, side.account);
      r.set(F_VALUE, amount);
      r.set(F_QUANTITY, qty > 0 ? QVariant(qty) : QVariant());
      r.set(QStringLiteral("TRANINFO"), info);
      r.set(F_BUYSELL, side.bs);
      r.set(QStringLiteral("PRICE"), 0.0);
      r.set(QStringLiteral("STATUS"), QStringLiteral("M"));
      insertRow(kSecTransfers, r.row());
    }
    if (const Table* trades = table(kTrades())) {
      RowEdit t(trades->desc());
      t.set(QStringLiteral("TRADENO"), tradeNo);
      t.set(QStringLiteral("TRADETIME"), now.time());
      t.set(QStringLiteral("TRADEDATE"), now.date());
      t.set(F_SECBOARD, board);
      t.set(F_SECCODE, code);
      t.set(F_BUYSELL, side.bs);
      t.set(QStringLiteral("ORDERNO"), side.no);
      t.set(F_FIRMID, side.firm);
      t.set(QStringLiteral("USERID"), c.ownerUser);
      t.set(F_ACCOUNT, side.account);
      t.set(F_BANKACCID, side.bankAcc);
      t.set(F_CPFIRMID, side.cpFirm);
      t.set(QStringLiteral("CLIENTCODE"), side.clientCode);
      t.set(QStringLiteral("BROKERREF"), side.brokerRef);
      t.set(QStringLiteral("PRICE"), 0.0);
      t.set(F_QUANTITY, qty > 0 ? qty : qlonglong(std::llround(amount / lot)));
      t.set(F_VALUE, amount);
      t.set(QStringLiteral("TRADETYPE"), QStringLiteral("R"));
      t.set(QStringLiteral("TRANINFO"), info);
      t.set(QStringLiteral("CURRENCYID"), asset);
      insertRow(kTrades(), t.row());
    }
  }

  Reply reply;
  reply.ok = true;
  reply.code = kReplyOk;
  reply.text = QStringLiteral("Transfer #%1 executed: %2").arg(no).arg(info);
  reply.params = {{QStringLiteral("TRANSFERNO"), QString::number(no)}, {F_VALUE, amount}};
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
    return refuse(kReplyBadParam, QStringLiteral("A risk transfer goes to another firm (CPFIRMID)"));
  if (cpAccount.isEmpty())
    return refuse(kReplyMissingParam, QStringLiteral("A risk transfer needs the other firm's trading account"));
  QString holder = cpFirm;
  if (!mayUseAccount(c, cpAccount, AccountUse::Counterpart, &holder, &cpBankAcc, &e))
    return e;
  const double price = marketPrice(entry.sec);
  if (price <= 0)
    return refuse(kReplyRefused, QStringLiteral("Security %1 has no price to transfer at").arg(entry.code));
  if (!fitsEntry(kTrades(), entry, price, &e))
    return e;
  if (!withinUnifiedLimit(c, c.ownerFirm, bankAcc,
                          LimitProbe(QStringLiteral("transfer"), true, &entry.sec, entry.bs, entry.qty, price), &e))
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
  const bool buy = entry.bs == QLatin1String("B");
  own.buySell = buy ? 'B' : 'S';
  other.buySell = buy ? 'S' : 'B';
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
