/*
 * Takes in, matches and withdraws orders, and books the resulting trades on securities and
 * positions. An order passes through doOrder: checkEntry fills an Entry with the owner, security,
 * side and quantity, the rights, price, account, limit and rule checks follow, and a number is
 * taken and a row written after they have passed. Matching reads the book in m_quotes and collects
 * fills, which then go one by one to bookTrade for trade rows, holdings and the security's day
 * totals. Withdrawals share one description, built by orderWithdrawal, that tells the general
 * withdrawal code which rows the sender may touch. Failed checks fill a Reply and return false, so
 * callers must stop at the first false and return that Reply.
 */
#include "tsServer_p.h"

#include <QSet>

#include <algorithm>

namespace tradesim {

namespace {

// Equality is decided by samePrice and the other relations are built around it, so two prices it
// counts as the same satisfy "<=" and ">=" but neither "<" nor ">". An empty relation means "=".
// An unknown relation clears ok and returns false, so a caller that needs to tell "no match" from
// "bad relation" has to look at ok.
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

// Sets c.ownerUser and c.ownerFirm, which the later rights, account and limit checks read, so it
// has to run before them. With c.opr set the owner is the user named in USERFIRMID; otherwise it
// is the sender, whose role must allow trading.
bool Server::resolveOwner(Ctx& c, Reply* error)
{
  if (c.opr) {
    const QString uid = c.text(QStringLiteral("USERFIRMID"));
    const UserDesc* owner = m_market.user(uid);
    if (uid.isEmpty()) {
      *error = refuse(kReplyMissingParam, QStringLiteral("Name the user the order is sent for"));
      return false;
    }
    if (!owner) {
      *error = refuse(kReplyNotFound, QStringLiteral("User %1 not found").arg(uid));
      return false;
    }
    // An owner named by someone else is tested for being active here; the sender's own branch
    // tests the role instead.
    if (!userActive(owner->id)) {
      *error = refuse(kReplyNoRights, QStringLiteral("User %1 is not an active user of the trading system").arg(uid));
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
  // Tested on the resolved owner and after both branches, so a suspended user's orders are refused
  // even when another user sends them.
  if (userTradeSuspended(c.ownerUser)) {
    *error = refuse(kReplyNoRights, QStringLiteral("Trading of user %1 is suspended").arg(c.ownerUser));
    return false;
  }
  // The account's firm may be left out, but if it is given it must be the owner's firm.
  if (c.has(QStringLiteral("TRDACCFIRMID")) && c.text(QStringLiteral("TRDACCFIRMID")) != c.ownerFirm) {
    *error = refuse(kReplyNoRights, QStringLiteral("Firm %1 may not trade on accounts of firm %2")
                                        .arg(c.ownerFirm, c.text(QStringLiteral("TRDACCFIRMID"))));
    return false;
  }
  return true;
}

// Returns 0 when the table, the column or the user's row is missing, so a flag test on the result
// reads as "flag not set" in those cases.
qlonglong Server::userNumber(const QString& user, const QString& column) const
{
  const Table* t = table(QStringLiteral("USERS"));
  if (!t || t->desc().indexOf(column) < 0)
    return 0;
  const int i = t->firstWith({t->desc().indexOf(F_USERID)}, {user});
  return i < 0 ? 0 : RowEdit(t->desc(), t->rows()[i]).integer(column);
}

// Needs resolveOwner to have run: the right to skip risk checks is judged by the sender, c.user,
// while the trade type is judged by the owner of the order. An operator sending for a user
// therefore needs the first right personally and the second in that user's USERTYPE.
bool Server::checkEntryRights(const Ctx& c, Reply* error) const
{
  // Only users of this type may name the liability trade type.
  constexpr qlonglong kCcpTradeTypeUser = 0x2000000;
  const QString flags = c.text(QStringLiteral("RMCHECKFLAGS"));
  // A single space counts as no flags, so such a request passes without the right.
  if (c.has(QStringLiteral("RMCHECKFLAGS")) && flags != QLatin1String(" ") && !maySkipRiskChecks(c.user->id)) {
    *error =
        refuse(kReplyNoRights,
               QStringLiteral("User %1 may not switch risk checks off (RMCHECKFLAGS \"%2\")").arg(c.user->id, flags));
    return false;
  }
  const QString tradeType = c.text(QStringLiteral("CCPTRADETYPE"));
  // The bit is tested in the owner's USERTYPE: 0x2000001 has it and passes, while 0x1000000 gives
  // zero in the mask and is refused. A blank trade type is not tested at all.
  if (c.has(QStringLiteral("CCPTRADETYPE")) && !tradeType.trimmed().isEmpty() &&
      !(userNumber(c.ownerUser, QStringLiteral("USERTYPE")) & kCcpTradeTypeUser)) {
    *error = refuse(kReplyNoRights,
                    QStringLiteral("User %1 may not set the liability trade type %2").arg(c.ownerUser, tradeType));
    return false;
  }
  return true;
}

// Tells whether the price sent with an order is one to check and match by. doOrder uses the answer
// twice: to decide whether PRICE is required and checked, and whether the order may meet the book.
bool Server::orderHasOwnPrice(const QString& board, const QString& code, const QString& mktLimit,
                              const QString& entryType) const
{
  if (mktLimit == QLatin1String("M") || mktLimit == QLatin1String("W") || entryType == QLatin1String("W"))
    return false;
  // An unknown security is treated as having its own price; doOrder has already found the security
  // in checkEntry by the time it asks.
  const Row* secRow = security(board, code);
  if (!secRow)
    return true;
  const RowEdit sec(table(kSecurities())->desc(), *secRow);
  // A fixing is traded at the fixing's price, except in its weighted-average variant.
  return sec.get(QStringLiteral("FIXINGDATE")).isNull() || code.endsWith(QLatin1String("_WAPV"));
}

// Has two modes. For Trade and Manage the account must belong to the firm acted for, and firm is
// purely an output. Otherwise the account is the other side's, and firm works both ways: a
// non-empty value on entry narrows the search to that firm, and on success it receives the holder.
// Both firm and bankAcc may be null.
bool Server::mayUseAccount(const Ctx& c, const QString& account, AccountUse use, QString* firm, QString* bankAcc,
                           Reply* error) const
{
  // The firm acted for: the owner of an order or deal, else the sender's own.
  const QString acting = c.ownerFirm.isEmpty() ? c.user->firm : c.ownerFirm;
  const Table* t = table(QStringLiteral("TRDACC"));
  if (use == AccountUse::Trade || use == AccountUse::Manage) {
    if (!tradingAccount(account, acting, bankAcc)) {
      *error =
          refuse(kReplyNoRights, QStringLiteral("Trading account %1 does not belong to firm %2").arg(account, acting));
      return false;
    }
    if (firm)
      *firm = acting;
    // A user the market links to trading accounts trades on those alone; an
    // administrator acting for a firm is not bound by the links.
    if (use == AccountUse::Trade && !c.opr && !userLinkedTo(c.user->id, account)) {
      *error = refuse(kReplyNoRights,
                      QStringLiteral("User %1 may not trade on trading account %2").arg(c.user->id, account));
      return false;
    }
    return true;
  }
  // The other side of a transaction one firm enters alone: an account of
  // that firm, or of a firm whose account clears through it (or through
  // which its own account clears). Any other firm's account is refused with
  // the text of an unknown one, so no firm learns another's accounts.
  QString ownClearing;
  if (const Row* r = tradingAccount(c.text(QStringLiteral("ACCOUNT")), acting, nullptr))
    ownClearing = RowEdit(t->desc(), *r).str(QStringLiteral("CLEARINGFIRMID"));
  // Copied before the loop because *firm is overwritten on success, and the refusal text below
  // depends on whether a firm was named.
  const QString named = firm ? *firm : QString();
  if (t && !account.isEmpty())
    for (const int i : t->rowsWith({t->desc().indexOf(QStringLiteral("TRDACCID"))}, {account})) {
      const RowEdit r(t->desc(), t->rows()[i]);
      if (r.str(QStringLiteral("TRDACCID")) != account || (!named.isEmpty() && r.str(F_FIRMID) != named))
        continue;
      const QString holder = r.str(F_FIRMID);
      // Three relations let the account through. If firm A acts, A's own account passes, so does
      // an account of B whose CLEARINGFIRMID is A, and so does an account of C when A's own
      // ACCOUNT clears through C. The test for an empty ownClearing keeps an account without a
      // clearing firm from matching a row that has no holder.
      if (holder == acting || r.str(QStringLiteral("CLEARINGFIRMID")) == acting ||
          (!ownClearing.isEmpty() && ownClearing == holder)) {
        if (firm)
          *firm = holder;
        if (bankAcc)
          *bankAcc = r.str(QStringLiteral("BANKACCID"));
        return true;
      }
    }
  *error = refuse(kReplyNotFound, named.isEmpty()
                                      ? QStringLiteral("Trading account %1 not found").arg(account)
                                      : QStringLiteral("Trading account %1 of firm %2 not found").arg(account, named));
  return false;
}

// Links restrict only a user who has some. A user linked to accounts X and Y is refused on Z,
// while a user with no link rows may use every account this test is asked about. A missing table
// or column likewise means no restriction.
bool Server::userLinkedTo(const QString& user, const QString& account) const
{
  // A service trades on the market's accounts: the market's links hold there too.
  const Table* t = table(QStringLiteral("USER_TRDACC"));
  if (!t && m_parent)
    t = m_parent->table(QStringLiteral("USER_TRDACC"));
  if (!t)
    return true;
  const int u = t->desc().indexOf(F_USERID), a = t->desc().indexOf(QStringLiteral("TRDACCID"));
  if (u < 0 || a < 0)
    return true;
  const QVector<int>& rows = t->rowsWith({u}, {user});
  for (const int i : rows)
    if (t->rows()[i].value(a).toString() == account)
      return true;
  // Reached when no link names the account: true for a user without links, false for one whose
  // links are all to other accounts.
  return rows.isEmpty();
}

// The user must be known and enabled in the market description, and a USERS row, if there is one,
// must not have STATUS "I". A user without a row passes on the description alone.
bool Server::userActive(const QString& user) const
{
  const UserDesc* u = m_market.user(user);
  if (!u || !u->enabled)
    return false;
  const Table* t = table(QStringLiteral("USERS"));
  const int row = t ? t->find({user}) : -1;
  return row < 0 || t->value(row, QStringLiteral("STATUS")).toString() != QLatin1String("I");
}

// Checks sign, then minimum size, then alignment to MINSTEP. With signedPrice set, zero and
// negative prices are allowed; wholeSteps turns on the alignment check.
bool Server::checkPrice(const Row& secRow, double price, bool signedPrice, bool wholeSteps, Reply* error) const
{
  if (!signedPrice && price <= 0) {
    *error = refuse(kReplyBadParam, QStringLiteral("Price must be positive"));
    return false;
  }
  const double step = RowEdit(table(kSecurities())->desc(), secRow).num(QStringLiteral("MINSTEP"));
  // A security without a positive step has nothing to measure against, and returning here also
  // keeps the division below from dividing by zero. A zero price gets this far only when
  // signedPrice is set.
  if (step <= 0 || price == 0)
    return true;
  // Working in steps makes the tolerance relative to the step, which absorbs binary rounding. With
  // step 0.01, price 1.23 gives about 123 and passes, 1.235 gives 123.5 and fails the whole-step
  // test, and -0.005 gives -0.5 and is below one step.
  const double steps = price / step;
  // A price nearer zero than one step is no price of this security.
  if (std::fabs(steps) < 1 - 1e-6) {
    *error = refuse(kReplyBadParam, QStringLiteral("Price %1 is below the step %2")
                                        .arg(QString::number(price, 'g', 6), QString::number(step, 'f', 6)));
    return false;
  }
  if (wholeSteps && std::fabs(steps - std::round(steps)) > 1e-6) {
    *error = refuse(kReplyBadParam, QStringLiteral("Price %1 is not a multiple of the step %2")
                                        .arg(QString::number(price, 'f', 6), QString::number(step, 'f', 6)));
    return false;
  }
  return true;
}

// Runs the checks common to the entry requests and fills out as it goes, so out is complete only
// when the result is true. The owner is resolved first because the later account and limit checks
// depend on it. The methods argument is a bit mask matched against the board's ORDERMETHODS, and
// noMethods and swapKind are words for the refusal texts.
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
  // Entry holds the row itself and not a pointer into the securities table, so the caller can go
  // on using it while tables are being changed.
  out->sec = *secRow;
  if (!entryOpen(board, *secRow, error))
    return false;
  const RowEdit sec(table(kSecurities())->desc(), *secRow);
  if (const Table* boards = table(QStringLiteral("BOARDS"))) {
    for (const int i : boards->rowsWith({boards->desc().indexOf(QStringLiteral("BOARDID"))}, {board})) {
      RowEdit br(boards->desc(), boards->rows()[i]);
      // One shared bit is enough, and a null ORDERMETHODS sets no limit. With methods 3, as
      // doOrder passes, a board value of 6 gives 2 and is accepted, while 4 gives 0 and is
      // refused.
      if (br.str(QStringLiteral("BOARDID")) == board && !br.get(QStringLiteral("ORDERMETHODS")).isNull() &&
          (br.integer(QStringLiteral("ORDERMETHODS")) & methods) == 0) {
        *error = refuse(kReplyRefused, QStringLiteral("Board %1 takes no %2").arg(board, noMethods));
        return false;
      }
    }
  }
  out->isSwap = sec.str(QStringLiteral("INSTRTYPE")) == QLatin1String("W");
  // The request type and the instrument must agree in both directions: a swap sent as a plain
  // order is refused, and so is a plain instrument sent as a swap.
  if (out->isSwap != c.swap) {
    *error =
        refuse(kReplyBadParam, out->isSwap ? QStringLiteral("%1 is a swap; send it as a swap %2").arg(code, swapKind)
                                           : QStringLiteral("%1 is not a swap").arg(code));
    return false;
  }
  out->bs = c.text(F_BUYSELL);
  if (out->bs != QLatin1String("B") && out->bs != QLatin1String("S")) {
    *error = refuse(kReplyBadParam, QStringLiteral("The side must be buy or sell"));
    return false;
  }
  out->qty = c.p(F_QUANTITY).toLongLong();
  if (out->qty <= 0) {
    *error = refuse(kReplyBadParam, QStringLiteral("Quantity must be a positive number of lots"));
    return false;
  }
  return true;
}

// Checks quantity, price and value against the columns of the target table before anything is
// written. Value is price times lots times lot size, so price 90.5 for 10 lots of 1000 is tested
// as 905000.
bool Server::fitsEntry(const QString& table, const Entry& entry, double price, Reply* error) const
{
  // The parameter named table hides the member function, hence the explicit this.
  const RowEdit sec(this->table(kSecurities())->desc(), entry.sec);
  // A null LOTSIZE counts as a lot of one unit; doOrder and bookTrade use the same rule, and the
  // three must stay alike for their values to agree.
  const double lot = sec.get(QStringLiteral("LOTSIZE")).isNull() ? 1.0 : sec.num(QStringLiteral("LOTSIZE"));
  return fitsColumns(
      table, {{F_QUANTITY, entry.qty}, {F_PRICE, price}, {QStringLiteral("VALUE"), price * double(entry.qty) * lot}},
      error);
}

// Everything up to the order number only checks and plans. The order's row is then written with
// its final status and balance, the opposite orders are reduced, and each fill is booked as a
// trade.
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
  if (!checkEntryRights(c, &e))
    return e;
  const QString mktLimit = c.text(QStringLiteral("MKTLIMIT"));
  const bool market = mktLimit == QLatin1String("M");
  // Weighted-average and fixing orders take the price the market sets: they are sent at PRICE 0 and never match here.
  const bool ownPrice = orderHasOwnPrice(board, code, mktLimit, c.text(QStringLiteral("PRICEYIELDENTERTYPE")));
  // These prices can be zero or negative, so checkPrice is told to skip the sign test for them.
  const bool signedPrice = isSwap || code.endsWith(QLatin1String("_WAPV"));
  double price = 0;
  // There are three cases: an order that takes the market's price keeps whatever was sent without
  // a check, a limit order must bring a price that passes checkPrice, and a market order leaves
  // price at 0.
  if (!market && !ownPrice) {
    price = c.p(F_PRICE).toDouble();
  } else if (!market) {
    if (!c.has(F_PRICE))
      return refuse(kReplyMissingParam, QStringLiteral("A limit order needs a price"));
    price = c.p(F_PRICE).toDouble();
    if (!checkPrice(entry.sec, price, signedPrice, true, &e))
      return e;
  }
  QString bankAcc;
  if (!mayUseAccount(c, c.text(QStringLiteral("ACCOUNT")), AccountUse::Trade, nullptr, &bankAcc, &e))
    return e;
  if (!fitsEntry(kOrders(), entry, price, &e))
    return e;
  // A market order is checked at the security's last price, as it has none of its own.
  LimitProbe probe(QStringLiteral("order"), false, &entry.sec, bs, qty, market ? marketPrice(entry.sec) : price);
  probe.commission = commissionOf(RowEdit(table(kSecurities())->desc(), entry.sec), qty, probe.price, false);
  // Limit and rule checks both use probe.price, so a market order is judged by the same stand-by
  // price in each. The rules are not asked once the limit has refused.
  if (!withinUnifiedLimit(c, c.ownerFirm, bankAcc, probe, &e) ||
      !checkRules(ruleEntry(QStringLiteral("order"), c, entry, bankAcc, probe.price), &e))
    return e;

  const QString cancelMode = c.text(QStringLiteral("IMMCANCEL"));
  const bool buy = bs == QLatin1String("B");
  Table* orders = mutableTable(kOrders());
  if (!orders)
    return refuse(kReplyNoHandler, QStringLiteral("This market keeps no orders"));
  const TableDesc& od = orders->desc();

  // Price-time priority: the best opposite level first, within a level the
  // earlier order number. Only the levels this order takes are visited.
  const bool allOrNothing = cancelMode == QLatin1String("X");
  // Pairs of a row index in the orders table and the quantity to take from it. Nothing is changed
  // while the book is being walked; the rows are edited in the loop after the new order is stored.
  QVector<QPair<int, qlonglong>> fills;
  qlonglong left = qty;
  // An order without its own price that is not a market order gets the end iterator and so skips
  // matching.
  const auto quotes = ownPrice || market ? m_quotes.constFind(bookKey(board, code)) : m_quotes.constEnd();
  if (quotes != m_quotes.constEnd()) {
    // A market order crosses every level. A buy at 100 crosses offers at 100 and below, a sell at
    // 100 crosses bids at 100 and above, with samePrice deciding equality.
    auto crosses = [&](double rp) {
      return market || (buy ? rp < price || samePrice(rp, price) : rp > price || samePrice(rp, price));
    };
    auto take = [&](const BookQuotes::Level& level) {
      for (const auto& [no, row] : level) {
        if (left == 0)
          return;
        const qlonglong q = std::min(left, orders->value(row, F_BALANCE).toLongLong());
        fills.append({row, q});
        left -= q;
      }
    };
    // Offers are walked from the lowest price up and bids from the highest down, so the first
    // level that does not cross ends the walk. For a buy of 10 at 100 against offers of 4 at 99, 3
    // at 100 and 5 at 101, the fills are 4 and 3 and left is 3.
    if (buy)
      for (auto it = quotes->offers.begin(); it != quotes->offers.end() && left > 0 && crosses(it->first); ++it)
        take(it->second);
    else
      for (auto it = quotes->bids.rbegin(); it != quotes->bids.rend() && left > 0 && crosses(it->first); ++it)
        take(it->second);
  }
  // Restoring left matters as much as clearing the fills, since status, balance and the matched
  // count are all derived from it. In the example above an "X" order goes back to left 10 and ends
  // up withdrawn.
  if (allOrNothing && left > 0) {
    fills.clear();
    left = qty;
  }
  // The rest stays in the book only for an order that is not a market order and whose IMMCANCEL is
  // empty, a space or "N". With any other mode the unfilled part is withdrawn at once.
  const bool keepRest =
      !market && (cancelMode.isEmpty() || cancelMode == QLatin1String(" ") || cancelMode == QLatin1String("N"));
  const char finalStatus = left == 0 ? kStatusMatched : (keepRest ? kStatusActive : kStatusWithdrawn);

  const double lot = sec.get(QStringLiteral("LOTSIZE")).isNull() ? 1.0 : sec.num(QStringLiteral("LOTSIZE"));
  // Taken after the last refusal, so a refused request uses up no number. An order withdrawn at
  // once for want of a match still gets a number and a row.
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
  // A market order is stored with a null price, and its VALUE is 0 because price was never set.
  // The price filter in doWdOrders relies on the null to leave such orders out.
  o.set(F_PRICE, market ? QVariant() : QVariant(price));
  o.set(F_QUANTITY, qty);
  // The balance already has the fills taken off, so this row needs no further update when the
  // trades are booked. VALUE below is for the full quantity, not the balance.
  o.set(F_BALANCE, left);
  o.set(QStringLiteral("VALUE"), roundTo(price * qty * lot, 2));
  o.set(QStringLiteral("HIDDEN"), c.p(QStringLiteral("HIDDEN")));
  o.set(F_FIRMID, c.ownerFirm);
  o.set(F_USERID, c.ownerUser);
  o.set(QStringLiteral("ACCOUNT"), c.p(QStringLiteral("ACCOUNT")));
  o.set(QStringLiteral("BANKACCID"), bankAcc);
  // The order type stays as it was sent ("L", "M", "W", ...).
  o.set(QStringLiteral("MKTLIMIT"),
        c.has(QStringLiteral("MKTLIMIT")) ? c.p(QStringLiteral("MKTLIMIT")) : QVariant(QStringLiteral("L")));
  o.set(QStringLiteral("IMMCANCEL"), c.p(QStringLiteral("IMMCANCEL")));
  o.set(QStringLiteral("SPLITFLAG"), c.p(QStringLiteral("SPLITFLAG")));
  o.set(QStringLiteral("ENTRYTYPE"), c.p(QStringLiteral("PRICEYIELDENTERTYPE")));
  for (const char* f : {"CLIENTCODE", "BROKERREF", "EXTREF", "CCPTRADETYPE", "RMCHECKFLAGS", "LIFETIME"})
    o.set(QLatin1String(f), c.p(QLatin1String(f)));
  o.set(QStringLiteral("SETTLECODE"), sec.get(QStringLiteral("SETTLECODE")));
  // A swap settles its far leg last: that is the order's settle date.
  o.set(QStringLiteral("SETTLEDATE"),
        sec.get(isSwap && !sec.get(QStringLiteral("SETTLEDATE2")).isNull() ? QStringLiteral("SETTLEDATE2")
                                                                           : QStringLiteral("SETTLEDATE1")));
  o.set(QStringLiteral("CURRENCYID"), sec.get(QStringLiteral("CURRENCYID")));
  if (finalStatus == kStatusWithdrawn)
    o.set(QStringLiteral("WITHDRAWTIME"), now.time());
  // The row indexes in fills were collected before this insert, so the insert must not move
  // existing rows.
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
  // Each fill lowers the opposite order's balance and marks it matched at zero. The trade is made
  // at the price of the order that was already in the book: a buy at 100 that meets an offer at 99
  // trades at 99.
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
    // bookTrade expects the buyer first, so the two sides swap places with the direction; the
    // letter names the side of the incoming order.
    if (buy)
      bookTrade(board, code, r.num(F_PRICE), q, mine, other, false, 'B');
    else
      bookTrade(board, code, r.num(F_PRICE), q, other, mine, false, 'S');
  }
  refreshQuotes(board, code);

  Reply reply;
  reply.ok = true;
  reply.code = kReplyOk;
  // Withdrawn orders can have matched something first: a quantity of 10 with left 3 reports 7
  // matched and balance 3 even though the rest was cancelled. The "nothing to match" text is kept
  // for those that filled nothing.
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

// A sender without the admin role may touch the orders of the whole firm, not just personal ones.
// The row must be a valid index, as it is not checked here.
bool Server::mayTouchOrder(const Ctx& c, int row) const
{
  if (c.role->admin)
    return true;
  const Table* t = table(kOrders());
  return t->value(row, F_FIRMID).toString() == c.user->firm;
}

namespace {

// Parameter -> order column it narrows.
const QList<QPair<QString, QString>>& orderFilters()
{
  static const QList<QPair<QString, QString>> eq = {
      {F_SECBOARD, F_SECBOARD},
      {F_SECCODE, F_SECCODE},
      {F_BUYSELL, F_BUYSELL},
      {F_FIRMID, F_FIRMID},
      {QStringLiteral("TRADERID"), F_USERID},
      {QStringLiteral("ACCOUNT"), QStringLiteral("ACCOUNT")},
      {QStringLiteral("CLIENTCODE"), QStringLiteral("CLIENTCODE")},
  };
  return eq;
}

}  // namespace

// Bundles the table, key column, wording, permission test and refusal text for the general
// withdrawal functions. Both lambdas hold c by reference, so the result must not outlive the
// request. An admin skips the account test that binds other senders.
Server::Withdrawal Server::orderWithdrawal(const Ctx& c)
{
  return {kOrders(),
          F_ORDERNO,
          QStringLiteral("Order"),
          QStringLiteral("orders"),
          [this, &c](int row) { return mayTouchOrder(c, row) && (c.role->admin || accountTakesWithdrawals(row)); },
          [this, &c](qlonglong no) {
            const Table* t = table(kOrders());
            const int row = t->find({no});
            // An order the sender may touch can have been refused only because of its account, so
            // that reason is named; in the other case the text speaks of the firm.
            return row >= 0 && mayTouchOrder(c, row) ? QStringLiteral("Trading account %1 takes no withdrawals")
                                                           .arg(t->value(row, QStringLiteral("ACCOUNT")).toString())
                                                     : QStringLiteral("Order #%1 belongs to another firm").arg(no);
          }};
}

Reply Server::doWdOrderByNumber(Ctx& c)
{
  Reply e;
  qlonglong no = 0;
  const int row = rowToWithdraw(c, orderWithdrawal(c), &no, &e);
  if (row < 0)
    return e;
  // Read before the withdrawal so that the reply shows the balance that was still open at that
  // moment.
  const QVariant balance = table(kOrders())->value(row, F_BALANCE);
  withdrawRows(kOrders(), {row});
  Reply r;
  r.ok = true;
  r.text = QStringLiteral("Order #%1 withdrawn, balance %2").arg(no).arg(balance.toLongLong());
  r.params = {{F_ORDERNO, no}, {F_BALANCE, balance}};
  return r;
}

// Withdraws the orders that meet all the filters the request names; a filter left out narrows
// nothing. RELATION is used when present, else CONDITION.
Reply Server::doWdOrders(Ctx& c)
{
  if (!table(kOrders()))
    return refuse(kReplyNoHandler, QStringLiteral("This market keeps no orders"));
  const QString relation =
      c.has(QStringLiteral("RELATION")) ? c.text(QStringLiteral("RELATION")) : c.text(QStringLiteral("CONDITION"));
  bool relOk = true;
  // A trial comparison whose result is ignored: it only finds out whether the relation is known.
  // Without it an unknown relation would match no row and the request would withdraw nothing
  // without saying why.
  compareByRelation(0, relation, 0, &relOk);
  if (!relOk)
    return refuse(kReplyBadParam, QStringLiteral("Unknown price relation \"%1\"").arg(relation));
  return withdrawWhere(c, orderWithdrawal(c), [&](const RowEdit& r) {
    for (const auto& [param, col] : orderFilters())
      if (c.has(param) && r.str(col) != c.text(param))
        return false;
    bool ok = true;
    // The order's price stands on the left of the relation: "<=" with 100 selects orders at 99 and
    // 100 but not 101. Without a price in the request the relation plays no part, and with one,
    // orders that have a null price are never selected.
    return !c.has(F_PRICE) ||
           (!r.get(F_PRICE).isNull() && compareByRelation(r.num(F_PRICE), relation, c.p(F_PRICE).toDouble(), &ok));
  });
}

Reply Server::doWdOrdersPkt(Ctx& c) { return withdrawPacket(c, orderWithdrawal(c)); }

// Copies the state of the book from m_quotes to the security's row. It reads the book as it
// stands, so it has to be called after the orders have changed.
void Server::refreshQuotes(const QString& board, const QString& code)
{
  int secIndex = -1;
  if (!security(board, code, &secIndex))
    return;
  // Stands in for a security that has no book, so that its old best prices are overwritten with
  // nulls and do not linger.
  static const BookQuotes empty;
  const auto it = m_quotes.constFind(bookKey(board, code));
  const BookQuotes& q = it == m_quotes.constEnd() ? empty : *it;
  const Table* secs = table(kSecurities());
  RowEdit s = editRow(*secs, secIndex);
  // Bids and offers are both ordered by rising price, so the best bid is the last entry and the
  // best offer the first.
  s.set(QStringLiteral("BID"), q.bids.empty() ? QVariant() : QVariant(q.bids.rbegin()->first));
  s.set(QStringLiteral("OFFER"), q.offers.empty() ? QVariant() : QVariant(q.offers.begin()->first));
  s.set(QStringLiteral("NUMBIDS"), q.numBids);
  s.set(QStringLiteral("NUMOFFERS"), q.numOffers);
  s.set(QStringLiteral("BIDDEPTHT"), clampSum(q.bidDepth));
  s.set(QStringLiteral("OFFERDEPTHT"), clampSum(q.offerDepth));
  // These two flags show that there is interest on a side; on boards that do not hide quotes the
  // columns are left as they are.
  if (hidesQuotes(board, code)) {
    s.set(QStringLiteral("HIDDENBUY"), q.numBids > 0 ? QStringLiteral("Y") : QStringLiteral("N"));
    s.set(QStringLiteral("HIDDENSELL"), q.numOffers > 0 ? QStringLiteral("Y") : QStringLiteral("N"));
  }
  updateRow(kSecurities(), secIndex, s.row());
}

// LAST, QTY and TIME describe the latest trade and are overwritten, while NUMTRADES, VOLTODAY and
// VALTODAY grow with each call. It must therefore be called once per trade, not once per side.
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
  s.set(QStringLiteral("VOLTODAY"), clampSum(BookQuotes::Sum(s.integer(QStringLiteral("VOLTODAY"))) + qty));
  s.set(QStringLiteral("VALTODAY"), roundTo(s.num(QStringLiteral("VALTODAY")) + value, 2));
  updateRow(kSecurities(), secIndex, s.row());
}

// Writes one trade: a row for each party, one for the market-wide tape, then the holdings of both
// sides. A table the market does not keep is skipped, and the holdings are moved all the same. A
// basePrice of zero means the security's own BASEPRICE is used for the first leg of a swap.
void Server::bookTrade(const QString& board, const QString& code, double price, qlonglong qty, const Side& buyer,
                       const Side& seller, bool negdeal, char takerSide, double basePrice)
{
  const Row* secRow = security(board, code);
  if (!secRow)
    return;
  const RowEdit sec(table(kSecurities())->desc(), *secRow);
  const double lot = sec.get(QStringLiteral("LOTSIZE")).isNull() ? 1.0 : sec.num(QStringLiteral("LOTSIZE"));
  const bool isSwap = sec.str(QStringLiteral("INSTRTYPE")) == QLatin1String("W");
  const QString quote = sec.str(QStringLiteral("CURRENCYID"));
  const double amount = qty * lot;
  // Rounded once here, so the trade rows, a spot trade's holdings and the day's total all carry
  // the same figure.
  const double value = roundTo(amount * price, 2);
  // A swap is charged on its amount at the base price, as the commission request answers.
  const double nearPrice = basePrice != 0 ? basePrice : sec.num(QStringLiteral("BASEPRICE"));
  const double commission = commissionOf(sec, qty, price, negdeal, basePrice);
  // One number serves the whole trade, which is how the two parties' rows and the tape row can be
  // matched up.
  const qlonglong tradeNo = m_nextTradeNo++;
  const QDateTime now = systemDateTime();

  // What every row of the trade shows, the parties' rows and the market-wide one.
  auto tradeFields = [&](RowEdit& r) {
    r.set(QStringLiteral("TRADENO"), tradeNo);
    r.set(QStringLiteral("TRADETIME"), now.time());
    r.set(QStringLiteral("TRADEDATE"), now.date());
    r.set(F_SECBOARD, board);
    r.set(F_SECCODE, code);
    r.set(F_PRICE, price);
    r.set(F_QUANTITY, qty);
    r.set(QStringLiteral("VALUE"), value);
    r.set(QStringLiteral("SETTLECODE"), sec.get(QStringLiteral("SETTLECODE")));
    r.set(QStringLiteral("SETTLEDATE"), sec.get(QStringLiteral("SETTLEDATE1")));
    r.set(QStringLiteral("CURRENCYID"), quote);
    r.set(QStringLiteral("TRADETYPE"), negdeal ? QStringLiteral("N") : QStringLiteral("T"));
  };
  if (const Table* trades = table(kTrades())) {
    // The sides are told apart by address and not by content, so the two rows differ in side even
    // if both parties are the same firm and user.
    for (const Side* side : {&buyer, &seller}) {
      const Side& other = side == &buyer ? seller : buyer;
      RowEdit t(trades->desc());
      tradeFields(t);
      t.set(F_BUYSELL, side == &buyer ? QStringLiteral("B") : QStringLiteral("S"));
      // For a negotiated trade the side's orderNo holds a deal number and goes to DEALNO instead.
      t.set(negdeal ? QStringLiteral("DEALNO") : F_ORDERNO, side->orderNo);
      t.set(F_FIRMID, side->firm);
      t.set(F_USERID, side->user);
      t.set(QStringLiteral("ACCOUNT"), side->account);
      t.set(QStringLiteral("BANKACCID"), side->bankAcc);
      // Exchange trades face the central counterparty; negotiated ones name the partner.
      const QString cp = !side->cpFirm.isEmpty()                              ? side->cpFirm
                         : (!negdeal && !m_market.settings.ccpFirm.isEmpty()) ? m_market.settings.ccpFirm
                                                                              : other.firm;
      t.set(QStringLiteral("CPFIRMID"), cp);
      t.set(QStringLiteral("CLIENTCODE"), side->clientCode);
      t.set(QStringLiteral("BROKERREF"), side->brokerRef);
      t.set(QStringLiteral("EXTREF"), side->extRef);
      t.set(QStringLiteral("COMMISSION"), commission);
      if (isSwap)
        t.set(QStringLiteral("BASEPRICE"), nearPrice);
      insertRow(kTrades(), t.row());
    }
  }
  // The market-wide tape: one row per trade, for every user, with none of the
  // parties' own fields (firm, user, accounts, client, references, commission).
  if (const Table* all = table(kAllTrades())) {
    RowEdit a(all->desc());
    tradeFields(a);
    a.set(F_BUYSELL, letter(takerSide));
    insertRow(kAllTrades(), a.row());
  }
  // The legs are worked out once from the buyer's view; the factors 1 and -1 tell moveHoldings
  // whose view to apply them from.
  const QVector<HoldingLeg> legs = tradeLegs(sec, amount, price, value, nearPrice);
  moveHoldings(buyer, 1, sec, legs, commission);
  moveHoldings(seller, -1, sec, legs, commission);
  // Negotiated trades leave the security's last price and day totals alone.
  if (!negdeal)
    addTradeToSecurity(board, code, price, qty, value);
}

// Each leg is a date, a signed base amount and a signed amount in the quote currency. For a swap
// of 10000 at base price 90 and swap price 0.05, the legs are -10000 against +900000 and then
// +10000 against -900500, so the buyer pays 500 net.
QVector<Server::HoldingLeg> Server::tradeLegs(const RowEdit& sec, double amount, double price, double value,
                                              double nearPrice) const
{
  // The buyer's legs: a spot buys the base at the settle date; a swap's buyer sells the base at the first date
  // for the base price and buys it back at the second for the base price plus the swap price.
  QVector<HoldingLeg> legs;
  if (sec.str(QStringLiteral("INSTRTYPE")) == QLatin1String("W")) {
    const QDate d1 = sec.get(QStringLiteral("SETTLEDATE1")).toDate();
    const QDate d2 = sec.get(QStringLiteral("SETTLEDATE2")).toDate();
    legs.append({d1, -amount, roundTo(amount * nearPrice, 2)});
    // Without a valid second date both legs fall on the first one.
    legs.append({d2.isValid() ? d2 : d1, amount, -roundTo(amount * (nearPrice + price), 2)});
  } else {
    legs.append({sec.get(QStringLiteral("SETTLEDATE1")).toDate(), amount, -value});
  }
  return legs;
}

// Adds a signed amount to the planned position of one firm, account and currency, creating the row
// on first use. An empty currency or a zero amount does nothing, so no empty row appears for it.
// CURRENTPOS and OPENBAL are not moved here.
void Server::changePosition(const QString& firm, const QString& bankAcc, const QString& currency, double delta)
{
  Table* t = mutableTable(kPositions());
  if (!t || currency.isEmpty() || delta == 0)
    return;
  const TableDesc& d = t->desc();
  const QString tag = m_market.settings.positionTag;
  // The account's row of the currency, by an index (a market without the tag or account columns matches without).
  QVector<int> fields{d.indexOf(F_FIRMID), d.indexOf(QStringLiteral("CURRCODE"))};
  QStringList texts{firm, currency};
  for (const auto& [column, text] : {std::pair{QStringLiteral("TAG"), tag}, std::pair{F_BANKACCID, bankAcc}})
    if (d.indexOf(column) >= 0) {
      fields << d.indexOf(column);
      texts << text;
    }
  int found = t->firstWith(fields, texts);
  if (found < 0) {
    RowEdit n(d);
    n.set(F_FIRMID, firm);
    n.set(QStringLiteral("CURRCODE"), currency);
    n.set(QStringLiteral("TAG"), tag);
    n.set(QStringLiteral("BANKACCID"), bankAcc);
    // A new row starts from zeros, and the amount is then added by the same code that serves
    // existing rows.
    for (const char* f : {"OPENBAL", "CURRENTPOS", "PLANNEDPOS", "DEBIT", "CREDIT"})
      n.set(QLatin1String(f), 0.0);
    found = insertRow(kPositions(), n.row());
  }
  RowEdit r = editRow(*t, found);
  // Starting from zero, +100 and then -30.50 leave PLANNEDPOS at 69.50, CREDIT at 100 and DEBIT at
  // -30.50, so a fresh row's PLANNEDPOS equals CREDIT plus DEBIT.
  r.set(QStringLiteral("PLANNEDPOS"), roundTo(r.num(QStringLiteral("PLANNEDPOS")) + delta, 2));
  // Incoming amounts add to CREDIT, outgoing ones to DEBIT, which is kept negative.
  if (delta > 0)
    r.set(QStringLiteral("CREDIT"), roundTo(r.num(QStringLiteral("CREDIT")) + delta, 2));
  else
    r.set(QStringLiteral("DEBIT"), roundTo(r.num(QStringLiteral("DEBIT")) + delta, 2));
  updateRow(kPositions(), found, r.row());
}

}  // namespace tradesim
