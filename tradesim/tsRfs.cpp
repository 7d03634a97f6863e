// The request-for-stream service: a taker asks the liquidity providers for
// two-way quotes for a while (an auction) and takes the best of one side;
// exchange staff suspend firms, users and securities, set permissions and the
// time table.
#include "tsServer_p.h"

#include <QSet>

#include <tuple>

namespace tradesim {

namespace {

// These names are passed to table(), insertRow() and updateRow() alike, so a read and its later
// write are sure to meet the same table.
const QString kAuctions = QStringLiteral("AUCTIONS");
const QString kQuotes = QStringLiteral("QUOTES");
const QString kQuotebook = QStringLiteral("QUOTEBOOK");
const QString kUsers = QStringLiteral("USERS");
const QString kFirms = QStringLiteral("FIRMS");
// The board assumed when a request or a permission names none; doAuctionStart and doRfsPerm must
// agree on it, or a default permission would not cover a default request.
const QString kRfsBoard = QStringLiteral("RFSP");
const QString kMainBoard = QStringLiteral("RFSM");  // the main market's board of the service's deals

// Letters stored in STATUS of AUCTIONS. A request starts as A; from there it is cancelled,
// finishes by time, or is matched, directly or by way of V. Only an A request accepts quotes, a
// take or a stop.
constexpr char kAuctionActive = 'A';
constexpr char kAuctionCancelled = 'C';
constexpr char kAuctionFinished = 'F';
constexpr char kAuctionMatched = 'M';
constexpr char kPendingMaker = 'V';  // waits for an outside maker's confirmation
// Letters stored in STATUS of QUOTES. A quote that traded gets none of these: rfsCompleteTake
// marks it B or S, the maker's side of the trade.
constexpr char kQuoteOpen = 'O';
constexpr char kQuoteExpired = 'E';
constexpr char kQuoteWithdrawn = 'W';
constexpr char kQuoteRejected = 'R';
// Shared by firms, users and securities; doRfsSuspend writes it and rfsMayAct tests for it.
constexpr char kSuspended = 'S';
constexpr int kMaxDurationS = 3600;

// Anything that does not begin with a capital Y, an empty text included, becomes N, so the stored
// flag has just two values.
QString yesNo(const QString& v) { return v.startsWith(QLatin1Char('Y')) ? QStringLiteral("Y") : QStringLiteral("N"); }

}  // namespace

// Maps transaction names to their handlers for the one interface served here; another interface
// gets an empty map. Where several names share a handler, as with the six suspensions, the handler
// reads c.desc->name to tell them apart.
QHash<QString, Server::Handler> Server::serviceHandlers(const QString& interface)
{
  if (interface != QLatin1String("IFC_RFSCUR"))
    return {};
  return {
      {QStringLiteral("AUCTION_START"), &Server::doAuctionStart},
      {QStringLiteral("AUCTION_CANCEL"), &Server::doAuctionCancel},
      {QStringLiteral("AUCTION_TAKE"), &Server::doAuctionTake},
      {QStringLiteral("QUOTE_PLACE"), &Server::doQuotePlace},
      {QStringLiteral("QUOTES_WD"), &Server::doQuotesWd},
      {QStringLiteral("OPR_FIRM_SUSP"), &Server::doRfsSuspend},
      {QStringLiteral("OPR_FIRM_UNSUSP"), &Server::doRfsSuspend},
      {QStringLiteral("OPR_USER_SUSP"), &Server::doRfsSuspend},
      {QStringLiteral("OPR_USER_UNSUSP"), &Server::doRfsSuspend},
      {QStringLiteral("OPR_SEC_SUSP"), &Server::doRfsSuspend},
      {QStringLiteral("OPR_SEC_UNSUSP"), &Server::doRfsSuspend},
      {QStringLiteral("TRDTIME_SET"), &Server::doTradeTimeSet},
      {QStringLiteral("TRDTIME_RESET"), &Server::doTradeTimeReset},
      {QStringLiteral("FIRM_PERM"), &Server::doRfsPerm},
      {QStringLiteral("USER_PERM"), &Server::doRfsPerm},
      {QStringLiteral("SET_LIQUIDITY_PROVIDER"), &Server::doSetLiquidityProvider},
  };
}

// Continues the numbering of auctions and quotes above the highest number already in the tables: a
// highest AUCTIONID of 41 makes the next one 42. The tables must hold their rows before this runs,
// since both numbers serve as keys.
void Server::initRfs()
{
  m_nextAuctionId = maxOf(table(kAuctions), QStringLiteral("AUCTIONID")) + 1;
  m_nextQuoteNo = maxOf(table(kQuotes), QStringLiteral("QUOTENO")) + 1;
}

// Guards the handlers meant for the exchange's staff. On false the refusal is already in error,
// and the caller just returns it.
bool Server::rfsStaff(const Ctx& c, Reply* error) const
{
  if (c.role->admin)
    return true;
  *error = refuse(kReplyNoRights, QStringLiteral("Only the exchange's staff may do this"));
  return false;
}

// The common gate for starting, taking and quoting. It checks in turn the suspension of firm and
// user here, then on the main market, then the security, then the permission, and the first
// failure fills error. True also means that the security exists on the board, which doAuctionStart
// relies on when it dereferences the result of security().
bool Server::rfsMayAct(const Ctx& c, const QString& board, const QString& code, bool taker, Reply* error) const
{
  // A missing table or row gives an empty text, which differs from the suspended letter, so a firm
  // or user not listed here is not held to be suspended.
  auto statusOf = [&](const QString& name, const QVariantList& key) {
    const Table* t = table(name);
    const int row = t ? t->find(key) : -1;
    return row < 0 ? QString() : t->value(row, QStringLiteral("STATUS")).toString();
  };
  if (statusOf(kFirms, {c.user->firm}) == letter(kSuspended)) {
    *error = refuse(kReplyRefused, QStringLiteral("Firm %1 is suspended").arg(c.user->firm));
    return false;
  }
  if (statusOf(kUsers, {c.user->id}) == letter(kSuspended)) {
    *error = refuse(kReplyRefused, QStringLiteral("User %1 is suspended").arg(c.user->id));
    return false;
  }
  // A suspension on the main market holds here too.
  if (m_parent && m_parent->suspendedOnMarket(c.user->firm, c.user->id, error))
    return false;
  const Row* sec = security(board, code);
  if (!sec) {
    *error = refuse(kReplyNotFound, QStringLiteral("Security %1 is not traded on board %2").arg(code, board));
    return false;
  }
  if (RowEdit(table(kSecurities())->desc(), *sec).str(QStringLiteral("STATUS")) == letter(kSuspended)) {
    *error = refuse(kReplyRefused, QStringLiteral("Security %1 is suspended").arg(code));
    return false;
  }
  // The user's own permissions decide where it has any for the board; else the firm's.
  auto access = [&](const QString& name, const QString& who, QString* value) {
    const Table* t = table(name);
    if (!t)
      return false;
    // The row for this very security is tried before the board-wide row, whose SECCODE is empty. A
    // user with M for one code and F for the whole board may therefore quote that code but not
    // request it.
    for (const QString& sc : {code, QString()}) {
      const int row = t->find({who, board, sc});
      if (row >= 0) {
        *value = t->value(row, QStringLiteral("ACCESS")).toString();
        return true;
      }
    }
    return false;
  };
  QString value;
  // The firm is asked only if the user has no row at all. A user's row with T blocks quoting even
  // where the firm has F.
  const bool found = access(QStringLiteral("USER_PERMS"), c.user->id, &value) ||
                     access(QStringLiteral("FIRM_PERMS"), c.user->firm, &value);
  // T allows requests, M allows quotes and F allows both; another value, or no row, refuses.
  if (!found || (value != QLatin1String(taker ? "T" : "M") && value != QLatin1String("F"))) {
    *error = refuse(kReplyNoRights, QStringLiteral("User %1 has no permission to %2 streams of %3 on %4")
                                        .arg(c.user->id, taker ? "request" : "quote", code, board));
    return false;
  }
  return true;
}

// Reads AUCTIONID from the request and finds its row. The id is written even on failure, since the
// refusal quotes it; -1 means that error is filled.
int Server::rfsAuction(const Ctx& c, qlonglong* id, Reply* error) const
{
  *id = c.p(QStringLiteral("AUCTIONID")).toLongLong();
  const Table* t = table(kAuctions);
  const int row = t ? t->find({*id}) : -1;
  if (row < 0)
    *error = refuse(kReplyNotFound, QStringLiteral("Request for Stream #%1 not found").arg(*id));
  return row;
}

// Adds ownership and state to rfsAuction. With staffToo an admin passes for a stranger's request
// as well. A request waiting for an outside maker has status V and so is refused as not active: it
// can be neither stopped nor taken a second time. The verb only completes the refusal's text.
int Server::rfsOwnActiveAuction(const Ctx& c, const QString& verb, bool staffToo, qlonglong* id, Reply* error) const
{
  const int row = rfsAuction(c, id, error);
  if (row < 0)
    return -1;
  const Table* t = table(kAuctions);
  if (t->value(row, QStringLiteral("USERID")).toString() != c.user->id && !(staffToo && c.role->admin)) {
    *error = refuse(kReplyNoRights, QStringLiteral("Request for Stream #%1 is not yours to %2").arg(*id).arg(verb));
    return -1;
  }
  if (t->value(row, QStringLiteral("STATUS")).toString() != letter(kAuctionActive)) {
    *error = refuse(kReplyWrongState, QStringLiteral("Request for Stream #%1 is not active").arg(*id));
    return -1;
  }
  return row;
}

// Checks everything first and inserts the row last, so a refusal leaves no trace in AUCTIONS and
// uses up no number. The request then lives until doAuctionTake, doAuctionCancel or the clock in
// rfsDue ends it.
Reply Server::doAuctionStart(Ctx& c)
{
  Reply r;
  const QString board = !c.text(QStringLiteral("SECBOARD")).isEmpty() ? c.text(QStringLiteral("SECBOARD")) : kRfsBoard;
  const QString code = c.text(QStringLiteral("SECCODE"));
  // Must come before the security is read below: it is what makes sure that security() does not
  // return null there.
  if (!rfsMayAct(c, board, code, true, &r))
    return r;
  const qlonglong qty = c.p(QStringLiteral("QUANTITY")).toLongLong();
  const int duration = c.p(QStringLiteral("DURATION")).toInt();
  if (qty <= 0)
    return refuse(kReplyBadParam, QStringLiteral("The quantity must be positive"));
  if (duration < 1 || duration > kMaxDurationS)
    return refuse(kReplyBadParam, QStringLiteral("The duration must be from 1 to %1 seconds").arg(kMaxDurationS));
  const RowEdit sec(table(kSecurities())->desc(), *security(board, code));
  const double lot = sec.get(QStringLiteral("LOTSIZE")).isNull() ? 1.0 : sec.num(QStringLiteral("LOTSIZE"));
  // MINQTY is compared with units, not lots: 5 lots of 1000 are 5000 and fail a minimum of 10000.
  if (qty * lot < sec.num(QStringLiteral("MINQTY")))
    return refuse(kReplyBadParam, QStringLiteral("The amount %1 is below the minimum %2 of %3")
                                      .arg(qty * lot, 0, 'f', 0)
                                      .arg(sec.num(QStringLiteral("MINQTY")), 0, 'f', 0)
                                      .arg(code));
  // Both directions are stored as a single space. Later checks look for B or S, so the space
  // restricts neither the taker's side nor the makers' prices.
  QString direction = c.text(QStringLiteral("DIRECTION")).trimmed();
  if (direction.isEmpty())
    direction = QStringLiteral(" ");
  else if (direction != QLatin1String("B") && direction != QLatin1String("S"))
    return refuse(kReplyBadParam, QStringLiteral("The direction must be buy, sell or both"));
  // The account is optional, but one that is given must be open to this user for trading;
  // mayUseAccount is handed r for the refusal.
  if (const QString account = c.text(QStringLiteral("ACCOUNT"));
      !account.isEmpty() && !mayUseAccount(c, account, AccountUse::Trade, nullptr, nullptr, &r))
    return r;
  const bool anonymous = yesNo(c.text(QStringLiteral("ANONYMOUS"))) == QLatin1String("Y");
  QString alias = QStringLiteral("Anonymous");
  // Makers are shown the alias. A firm without a row in FIRMS appears under its identifier.
  if (!anonymous) {
    const Table* firms = table(kFirms);
    const int row = firms ? firms->find({c.user->firm}) : -1;
    alias = row < 0 ? c.user->firm : firms->value(row, QStringLiteral("FIRMNAME")).toString();
  }
  const qlonglong id = m_nextAuctionId++;
  // One reading of the clock serves both times, so ENDTIME lies exactly the duration after
  // STARTTIME.
  const QDateTime now = systemDateTime();
  RowEdit a(table(kAuctions)->desc());
  a.set(QStringLiteral("AUCTIONID"), id);
  a.set(QStringLiteral("STATUS"), letter(kAuctionActive));
  a.set(QStringLiteral("SECBOARD"), board);
  a.set(QStringLiteral("SECCODE"), code);
  a.set(QStringLiteral("STARTTIME"), now);
  a.set(QStringLiteral("ENDTIME"), now.addSecs(duration));
  a.set(QStringLiteral("DIRECTION"), direction);
  a.set(QStringLiteral("QUANTITY"), qty);
  a.set(QStringLiteral("ALIAS"), alias);
  a.set(QStringLiteral("ANONYMOUS"), anonymous ? QStringLiteral("Y") : QStringLiteral("N"));
  a.set(QStringLiteral("FULLAMOUNT"), yesNo(c.text(QStringLiteral("FULLAMOUNT"))));
  a.set(QStringLiteral("FIRMID"), c.user->firm);
  a.set(QStringLiteral("USERID"), c.user->id);
  // Kept as sent. All but EXTREF are copied from here to the taker's copy of each quote and to the
  // taker's trade row.
  for (const char* f : {"ACCOUNT", "CLIENTCODE", "BROKERREF", "EXTREF"})
    a.set(QLatin1String(f), c.p(QLatin1String(f)));
  insertRow(kAuctions, a.row());
  r.ok = true;
  r.text = QStringLiteral("Request for Stream #%1 started").arg(id);
  r.params.insert(QStringLiteral("AUCTIONID"), id);
  return r;
}

// The owner or the staff may stop an active request. rfsSetAuctionStatus does the rest: it expires
// the open quotes, clears the book and empties the best prices.
Reply Server::doAuctionCancel(Ctx& c)
{
  Reply r;
  qlonglong id = 0;
  const int row = rfsOwnActiveAuction(c, QStringLiteral("stop"), true, &id, &r);
  if (row < 0)
    return r;
  rfsSetAuctionStatus(row, kAuctionCancelled);
  r.ok = true;
  r.text = QStringLiteral("Request for Stream #%1 stopped").arg(id);
  return r;
}

// Finds the best open quote for the taker's side and trades on it, at once or after an outside
// maker's confirmation. Staff have no special right here: only the user who started the request
// may take.
Reply Server::doAuctionTake(Ctx& c)
{
  Reply r;
  qlonglong id = 0;
  const int row = rfsOwnActiveAuction(c, QStringLiteral("take"), false, &id, &r);
  if (row < 0)
    return r;
  const RowEdit a(table(kAuctions)->desc(), table(kAuctions)->rows()[row]);
  // Asked again although doAuctionStart asked before: a suspension or a changed permission since
  // then must stop the trade.
  if (!rfsMayAct(c, a.str(QStringLiteral("SECBOARD")), a.str(QStringLiteral("SECCODE")), true, &r))
    return r;
  const QString side = c.text(QStringLiteral("BUYSELL"));
  if (side != QLatin1String("B") && side != QLatin1String("S"))
    return refuse(kReplyBadParam, QStringLiteral("The side must be buy or sell"));
  const QString direction = a.str(QStringLiteral("DIRECTION"));
  if ((direction == QLatin1String("B") || direction == QLatin1String("S")) && direction != side)
    return refuse(kReplyRefused,
                  QStringLiteral("Request for Stream #%1 asks only to %2")
                      .arg(id)
                      .arg(direction == QLatin1String("B") ? QStringLiteral("buy") : QStringLiteral("sell")));
  // The taker buys at the best offer, sells at the best bid; the earlier quote wins a tie.
  const bool buy = side == QLatin1String("B");
  const Table* quotes = table(kQuotes);
  const QString priceField = buy ? QStringLiteral("SELLPRICE") : QStringLiteral("BUYPRICE");
  qlonglong best = 0;
  double bestPrice = 0;
  // A quote has two rows with the same number, prices and status; looking at the M row alone
  // counts it once. A quote without a price on the wanted side is passed over.
  for (const Row& qr : quotes->rows()) {
    const RowEdit q(quotes->desc(), qr);
    if (q.integer(QStringLiteral("AUCTIONID")) != id || q.str(QStringLiteral("MAKERTAKERFLAG")) != QLatin1String("M") ||
        q.str(QStringLiteral("STATUS")) != letter(kQuoteOpen) || q.get(priceField).isNull())
      continue;
    const double p = q.num(priceField);
    const qlonglong no = q.integer(QStringLiteral("QUOTENO"));
    // A best of 0 means that nothing is chosen yet. For a buyer, offers #7 at 90.10, #9 at 90.05
    // and #8 at 90.05 choose 7, then 9 as cheaper, then 8 as the earlier of equals.
    if (best == 0 || (buy ? p < bestPrice : p > bestPrice) || (samePrice(p, bestPrice) && no < best)) {
      best = no;
      bestPrice = p;
    }
  }
  if (best == 0)
    return refuse(kReplyRefused, QStringLiteral("There is no quote to %1 in Request for Stream #%2")
                                     .arg(buy ? QStringLiteral("buy at") : QStringLiteral("sell at"))
                                     .arg(id));
  // A PRICE in the request pins the trade to what the taker saw. If the best has moved since, even
  // in the taker's favour, the take is refused; without PRICE the current best is taken.
  if (c.has(QStringLiteral("PRICE")) && !samePrice(c.p(QStringLiteral("PRICE")).toDouble(), bestPrice))
    return refuse(kReplyRefused, QStringLiteral("Price %1 is not the best price %2 of Request for Stream #%3")
                                     .arg(c.p(QStringLiteral("PRICE")).toDouble())
                                     .arg(bestPrice)
                                     .arg(id));
  const Row* sec = security(a.str(QStringLiteral("SECBOARD")), a.str(QStringLiteral("SECCODE")));
  const bool extMaker =
      sec && RowEdit(table(kSecurities())->desc(), *sec).str(QStringLiteral("EXTMAKER")).startsWith(QLatin1Char('Y'));
  r.ok = true;
  if (extMaker) {
    // The outside maker confirms a moment later; until then both wait.
    rfsSetAuctionStatus(row, kPendingMaker);
    // V also shields the quote: withdrawal and replacement look for open quotes, so the maker
    // cannot pull it while the confirmation is pending.
    rfsSetQuoteStatus(best, kPendingMaker);
    // rfsDue picks this entry up once the clock reaches the due time and completes the trade with
    // the same auction, quote and side.
    m_rfsPending.append(
        {RfsPending::Confirm, id, best, buy ? 'B' : 'S', clockMs() + m_market.settings.serviceDelayMs, QString()});
    r.text = QStringLiteral("Request for Stream #%1 waits for the maker's confirmation").arg(id);
    return r;
  }
  rfsCompleteTake(id, best, buy ? 'B' : 'S');
  // The row is read afresh because rfsCompleteTake has just written TRADENO into it.
  const RowEdit done(table(kAuctions)->desc(), table(kAuctions)->rows()[row]);
  r.text = QStringLiteral("Trade #%1 of Request for Stream #%2 at %3")
               .arg(done.integer(QStringLiteral("TRADENO")))
               .arg(id)
               .arg(bestPrice);
  r.params.insert(QStringLiteral("TRADENO"), done.integer(QStringLiteral("TRADENO")));
  r.params.insert(QStringLiteral("PRICE"), bestPrice);
  return r;
}

// Turns a chosen quote into a trade, either straight from doAuctionTake or from rfsDue after a
// confirmation. It does not check the status of request or quote: both callers do so beforehand.
// If either row is missing it returns before a trade number is drawn.
void Server::rfsCompleteTake(qlonglong auction, qlonglong quoteNo, char takerSide)
{
  const Table* auctions = table(kAuctions);
  const int row = auctions->find({auction});
  const Table* quotes = table(kQuotes);
  const int qrow = quotes->find({quoteNo, QStringLiteral("M")});
  if (row < 0 || qrow < 0)
    return;
  const RowEdit a(auctions->desc(), auctions->rows()[row]);
  const RowEdit q(quotes->desc(), quotes->rows()[qrow]);
  const bool buy = takerSide == 'B';
  // The trade is made at the maker's price: the taker who buys pays the quote's SELLPRICE.
  const double price = q.num(buy ? QStringLiteral("SELLPRICE") : QStringLiteral("BUYPRICE"));
  const qlonglong tradeNo = m_nextTradeNo++;
  const QString board = a.str(QStringLiteral("SECBOARD")), code = a.str(QStringLiteral("SECCODE"));
  const Row* secRow = security(board, code);
  const RowEdit sec(table(kSecurities())->desc(), secRow ? *secRow : Row());
  // The maker's quantity decides, and the requested one stands in where the quote has none.
  const qlonglong qty = q.get(QStringLiteral("QUANTITY")).isNull() ? a.integer(QStringLiteral("QUANTITY"))
                                                                   : q.integer(QStringLiteral("QUANTITY"));
  // One trade, a row for each party: the taker's side and the maker's opposite one.
  auto tradeRow = [&](const RowEdit& from, char bs, const QString& cpFirm, const QString& cpUser) {
    // Both rows share number, price and quantity; the parties come from the row passed in, the
    // request for the taker and the M quote for the maker. The quote must be the M row, since the
    // T copy names the taker's own parties.
    RowEdit t(table(kTrades())->desc());
    t.set(QStringLiteral("TRADENO"), tradeNo);
    t.set(QStringLiteral("BUYSELL"), letter(bs));
    t.set(QStringLiteral("QUOTENO"), quoteNo);
    t.set(QStringLiteral("TRADETIME"), systemDateTime().time());
    t.set(QStringLiteral("AUCTIONID"), auction);
    t.set(QStringLiteral("SECBOARD"), board);
    t.set(QStringLiteral("SECCODE"), code);
    t.set(QStringLiteral("PRICE"), price);
    t.set(QStringLiteral("QUANTITY"), qty);
    for (const char* f : {"FIRMID", "USERID", "ACCOUNT", "CLIENTCODE", "BROKERREF"})
      t.set(QLatin1String(f), from.get(QLatin1String(f)));
    t.set(QStringLiteral("CPFIRMID"), cpFirm);
    t.set(QStringLiteral("CPUSERID"), cpUser);
    t.set(QStringLiteral("SETTLEDATE"), sec.get(QStringLiteral("SETTLEDATE")));
    t.set(QStringLiteral("CURRENCYID"), sec.get(QStringLiteral("CURRENCYID")));
    insertRow(kTrades(), t.row());
  };
  // If the taker buys, this row has B and the next one S, and each names the other's firm and user
  // as counterparty.
  tradeRow(a, takerSide, q.str(QStringLiteral("FIRMID")), q.str(QStringLiteral("USERID")));
  tradeRow(q, buy ? 'S' : 'B', a.str(QStringLiteral("FIRMID")), a.str(QStringLiteral("USERID")));
  // Status and trade fields go out in one update, so no reader sees a matched request without its
  // trade number. That is why rfsSetAuctionStatus is not used here.
  RowEdit e = editRow(*auctions, row);
  e.set(QStringLiteral("STATUS"), letter(kAuctionMatched));
  e.set(QStringLiteral("TRADENO"), tradeNo);
  e.set(QStringLiteral("TRADEBUYSELL"), letter(takerSide));
  e.set(QStringLiteral("TRADEPRICE"), price);
  updateRow(kAuctions, row, e.row());
  // The quote is marked with its side that traded: the maker sells what the taker buys.
  rfsSetQuoteStatus(quoteNo, buy ? 'S' : 'B');
  // The other waiting quotes expire. The traded one keeps its B or S, but its book rows are
  // dropped with the rest.
  rfsCloseQuotes(auction, kQuoteExpired, quoteNo);
  // Runs after the closing above: with no open quote left, it resets BESTBID and BESTOFFER to
  // null.
  rfsBestPrices(auction);
}

// Places a provider's quote: checks the user and the prices, withdraws the user's earlier quote,
// writes the quote rows and the book, refreshes the best prices, and last schedules a rejection if
// the main market's band is broken. The old quote is touched only after the last refusal, so a
// refused quote leaves it standing.
Reply Server::doQuotePlace(Ctx& c)
{
  Reply r;
  qlonglong id = 0;
  const int row = rfsAuction(c, &id, &r);
  if (row < 0)
    return r;
  const Table* users = table(kUsers);
  const int urow = users ? users->find({c.user->id}) : -1;
  // Being a provider is a separate condition from the M or F permission that rfsMayAct checks
  // below; a maker needs both.
  if (urow < 0 || !users->value(urow, QStringLiteral("RFSLP")).toString().startsWith(QLatin1Char('Y')))
    return refuse(kReplyNoRights, QStringLiteral("User %1 is not a liquidity provider").arg(c.user->id));
  const RowEdit a(table(kAuctions)->desc(), table(kAuctions)->rows()[row]);
  if (a.str(QStringLiteral("STATUS")) != letter(kAuctionActive))
    return refuse(kReplyWrongState, QStringLiteral("Request for Stream #%1 is not active").arg(id));
  if (a.str(QStringLiteral("USERID")) == c.user->id)
    return refuse(kReplyRefused, QStringLiteral("Request for Stream #%1 is your own").arg(id));
  const QString board = a.str(QStringLiteral("SECBOARD")), code = a.str(QStringLiteral("SECCODE"));
  if (!rfsMayAct(c, board, code, false, &r))
    return r;
  if (const QString account = c.text(QStringLiteral("ACCOUNT"));
      !account.isEmpty() && !mayUseAccount(c, account, AccountUse::Trade, nullptr, nullptr, &r))
    return r;
  // A price that was not sent reads as 0 below, so these flags, not the numbers, tell whether a
  // side is quoted.
  const bool hasBuy = c.has(QStringLiteral("BUYPRICE")), hasSell = c.has(QStringLiteral("SELLPRICE"));
  const double buyPrice = c.p(QStringLiteral("BUYPRICE")).toDouble();
  const double sellPrice = c.p(QStringLiteral("SELLPRICE")).toDouble();
  const QString direction = a.str(QStringLiteral("DIRECTION"));
  // The taker who buys needs an offer, the one who sells a bid.
  if ((direction == QLatin1String("B") && !hasSell) || (direction == QLatin1String("S") && !hasBuy) ||
      (!hasBuy && !hasSell))
    return refuse(kReplyMissingParam,
                  QStringLiteral("The quote lacks the price Request for Stream #%1 asks for").arg(id));
  if ((hasBuy && buyPrice <= 0) || (hasSell && sellPrice <= 0))
    return refuse(kReplyBadParam, QStringLiteral("Price must be positive"));
  // An equal bid and offer is accepted; only a crossed quote such as 90.10 bid against 90.05
  // offered is refused.
  if (hasBuy && hasSell && buyPrice > sellPrice)
    return refuse(kReplyBadParam, QStringLiteral("The bid %1 is above the offer %2").arg(buyPrice).arg(sellPrice));
  // A new quote replaces the user's open one.
  const Table* quotes = table(kQuotes);
  // At most one open quote per user and request is expected, as each placement withdraws the one
  // before. The break is needed as well: rfsSetQuoteStatus updates the very table this loop walks
  // through.
  for (const Row& qr : quotes->rows()) {
    const RowEdit q(quotes->desc(), qr);
    if (q.integer(QStringLiteral("AUCTIONID")) == id && q.str(QStringLiteral("MAKERTAKERFLAG")) == QLatin1String("M") &&
        q.str(QStringLiteral("USERID")) == c.user->id && q.str(QStringLiteral("STATUS")) == letter(kQuoteOpen)) {
      const qlonglong old = q.integer(QStringLiteral("QUOTENO"));
      rfsSetQuoteStatus(old, kQuoteWithdrawn);
      rfsDropBook(old);
      break;
    }
  }
  const qlonglong no = m_nextQuoteNo++;
  const qlonglong qty = c.has(QStringLiteral("QUANTITY")) ? c.p(QStringLiteral("QUANTITY")).toLongLong()
                                                          : a.integer(QStringLiteral("QUANTITY"));
  // Says which sides the maker quotes: a bid alone gives B, an offer alone gives S, and a space
  // stands for both.
  const QString bs = hasBuy && hasSell ? QStringLiteral(" ") : hasBuy ? QStringLiteral("B") : QStringLiteral("S");
  // Writes one of the quote's two rows, told apart by MAKERTAKERFLAG: M names the maker, T is what
  // the taker gets. They share the quote number, and the flag completes the key that
  // rfsSetQuoteStatus looks up.
  auto quoteRow = [&](const QString& flag) {
    RowEdit q(quotes->desc());
    q.set(QStringLiteral("QUOTENO"), no);
    q.set(QStringLiteral("MAKERTAKERFLAG"), flag);
    q.set(QStringLiteral("TIME"), systemDateTime().time());
    q.set(QStringLiteral("STATUS"), letter(kQuoteOpen));
    q.set(QStringLiteral("AUCTIONID"), id);
    q.set(QStringLiteral("SECBOARD"), board);
    q.set(QStringLiteral("SECCODE"), code);
    q.set(QStringLiteral("BUYSELL"), bs);
    // A side that was not quoted is left unset, and doAuctionTake and rfsBestPrices skip a null
    // price. Writing 0 instead would make it the best offer.
    if (hasBuy)
      q.set(QStringLiteral("BUYPRICE"), buyPrice);
    if (hasSell)
      q.set(QStringLiteral("SELLPRICE"), sellPrice);
    q.set(QStringLiteral("QUANTITY"), qty);
    if (flag == QLatin1String("M")) {
      q.set(QStringLiteral("FIRMID"), c.user->firm);
      q.set(QStringLiteral("USERID"), c.user->id);
      for (const char* f : {"ACCOUNT", "CLIENTCODE", "BROKERREF"})
        q.set(QLatin1String(f), c.p(QLatin1String(f)));
    } else {
      // The taker's copy: its own auction's parties; the maker stays unnamed.
      for (const char* f : {"FIRMID", "USERID", "ACCOUNT", "CLIENTCODE", "BROKERREF"})
        q.set(QLatin1String(f), a.get(QLatin1String(f)));
    }
    insertRow(kQuotes, q.row());
  };
  quoteRow(QStringLiteral("M"));
  quoteRow(QStringLiteral("T"));
  // The book is optional; without the table the quote still stands in QUOTES and can be taken.
  if (Table* book = mutableTable(kQuotebook)) {
    // One book row for each quoted side, under quote number and side, so a two-way quote makes two
    // rows and a one-way quote one.
    for (const auto& [side, has, price] : {std::tuple{'B', hasBuy, buyPrice}, std::tuple{'S', hasSell, sellPrice}}) {
      if (!has)
        continue;
      RowEdit b(book->desc());
      b.set(QStringLiteral("QUOTENO"), no);
      b.set(QStringLiteral("BUYSELL"), letter(side));
      b.set(QStringLiteral("AUCTIONID"), id);
      b.set(QStringLiteral("SECBOARD"), board);
      b.set(QStringLiteral("SECCODE"), code);
      b.set(QStringLiteral("PRICE"), price);
      b.set(QStringLiteral("QUANTITY"), qty);
      // The firm of the request, not of the maker, as in the T copy of the quote.
      b.set(QStringLiteral("FIRMID"), a.get(QStringLiteral("FIRMID")));
      insertRow(kQuotebook, b.row());
    }
  }
  rfsBestPrices(id);
  // The main market's band on its board for these deals: a price outside it is rejected a moment later.
  if (m_parent) {
    // Applies where the main market's server is attached and lists the code on that board;
    // otherwise no band is checked.
    if (const Row* main = m_parent->security(kMainBoard, code)) {
      const RowEdit ms(m_parent->table(kSecurities())->desc(), *main);
      const double base = ms.num(QStringLiteral("BASEPRICE"));
      const double share = m_parent->m_market.settings.priceMoveLimit;
      // A swap's price is its points, not a rate: the band is of outright prices only.
      if (base > 0 && share > 0 && ms.str(QStringLiteral("INSTRTYPE")) != QLatin1String("W")) {
        // Base 90 and share 0.05 give 85.5 to 94.5, here without rounding to the price step. The
        // 1e-9 in the test below lets a price on the very edge pass.
        const double low = base * (1 - share), high = base * (1 + share);
        for (const auto& [has, price] : {std::pair{hasBuy, buyPrice}, std::pair{hasSell, sellPrice}})
          if (has && (price < low - 1e-9 || price > high + 1e-9)) {
            // The quote is open until the rejection falls due and may be taken or withdrawn in
            // that time; rfsDue then finds it no longer open and drops the rejection. The side
            // given here has no effect, since rfsDue reads it for confirmations only.
            m_rfsPending.append({RfsPending::Reject, id, no, 'B', clockMs() + m_market.settings.serviceDelayMs,
                                 QStringLiteral("Price %1 is outside the band %2 - %3 of board %4")
                                     .arg(price)
                                     .arg(low)
                                     .arg(high)
                                     .arg(kMainBoard)});
            // One rejection closes the whole quote, so the second price need not be looked at.
            break;
          }
      }
    }
  }
  r.ok = true;
  r.text = QStringLiteral("Quote #%1 placed in Request for Stream #%2").arg(no).arg(id);
  r.params.insert(QStringLiteral("QUOTENO"), no);
  return r;
}

// Keeps the maker's and the taker's rows in step by updating both. It touches neither the book nor
// the best prices: a caller that takes a quote out of play must follow with rfsDropBook and
// rfsBestPrices.
void Server::rfsSetQuoteStatus(qlonglong quoteNo, char status, const QString& result)
{
  const Table* quotes = table(kQuotes);
  for (const char* flag : {"M", "T"}) {
    const int row = quotes->find({quoteNo, QString::fromLatin1(flag)});
    if (row < 0)
      continue;
    RowEdit q = editRow(*quotes, row);
    q.set(QStringLiteral("STATUS"), letter(status));
    // An empty result leaves EXTMATCHRESULT as it was; in this service the text comes with a
    // rejection by the band.
    if (!result.isEmpty())
      q.set(QStringLiteral("EXTMATCHRESULT"), result);
    updateRow(kQuotes, row, q.row());
  }
}

// Removes the quote's bid and offer from the book. A side that is not there is skipped, so calling
// it for a one-way or an already dropped quote does no harm. The row is searched anew for the
// second side, because the first deletion may shift the positions.
void Server::rfsDropBook(qlonglong quoteNo)
{
  const Table* book = table(kQuotebook);
  if (!book)
    return;
  for (const char* side : {"B", "S"}) {
    const int row = book->find({quoteNo, QString::fromLatin1(side)});
    if (row >= 0)
      deleteRow(kQuotebook, row);
  }
}

// Ends the quotes of a request when it is matched, stopped or over. The numbers are collected
// first and changed afterwards, so the table is not modified while it is being walked.
void Server::rfsCloseQuotes(qlonglong auction, char status, qlonglong keepQuote)
{
  const Table* quotes = table(kQuotes);
  QVector<qlonglong> open;
  QVector<qlonglong> all;
  for (const Row& qr : quotes->rows()) {
    const RowEdit q(quotes->desc(), qr);
    if (q.integer(QStringLiteral("AUCTIONID")) != auction ||
        q.str(QStringLiteral("MAKERTAKERFLAG")) != QLatin1String("M"))
      continue;
    all.append(q.integer(QStringLiteral("QUOTENO")));
    const QString st = q.str(QStringLiteral("STATUS"));
    // Quotes already withdrawn, rejected or traded keep their status; only open ones and those
    // waiting for a maker change. keepQuote exempts the quote that has just traded.
    if ((st == letter(kQuoteOpen) || st == letter(kPendingMaker)) && all.last() != keepQuote)
      open.append(all.last());
  }
  for (qlonglong no : open)
    rfsSetQuoteStatus(no, status);
  // The book is cleared for every quote of the request, keepQuote included, because nothing can be
  // taken from it any more.
  for (qlonglong no : all)
    rfsDropBook(no);
}

// Recomputes BESTBID and BESTOFFER from the open quotes, so it must run after each change of quote
// status, not before. Quotes 90.00/90.10 and 90.02/90.12 give a bid of 90.02 and an offer of
// 90.10, which may come from different makers.
void Server::rfsBestPrices(qlonglong auction)
{
  const Table* quotes = table(kQuotes);
  // Nulls of type double: they mean no price yet, and are stored as they are if no open quote has
  // that side.
  QVariant bid{QMetaType(QMetaType::Double)}, offer{QMetaType(QMetaType::Double)};
  for (const Row& qr : quotes->rows()) {
    const RowEdit q(quotes->desc(), qr);
    if (q.integer(QStringLiteral("AUCTIONID")) != auction ||
        q.str(QStringLiteral("MAKERTAKERFLAG")) != QLatin1String("M") ||
        q.str(QStringLiteral("STATUS")) != letter(kQuoteOpen))
      continue;
    if (!q.get(QStringLiteral("BUYPRICE")).isNull() &&
        (bid.isNull() || q.num(QStringLiteral("BUYPRICE")) > bid.toDouble()))
      bid = q.num(QStringLiteral("BUYPRICE"));
    if (!q.get(QStringLiteral("SELLPRICE")).isNull() &&
        (offer.isNull() || q.num(QStringLiteral("SELLPRICE")) < offer.toDouble()))
      offer = q.num(QStringLiteral("SELLPRICE"));
  }
  const Table* auctions = table(kAuctions);
  const int row = auctions->find({auction});
  if (row < 0)
    return;
  RowEdit a = editRow(*auctions, row);
  a.set(QStringLiteral("BESTBID"), bid);
  a.set(QStringLiteral("BESTOFFER"), offer);
  updateRow(kAuctions, row, a.row());
}

// Withdraws open quotes in bulk. The filters by request, user and firm combine, and one that is
// not given does not restrict. With none at all, staff withdraw every open quote and others those
// of their whole firm, colleagues' quotes included.
Reply Server::doQuotesWd(Ctx& c)
{
  const bool staff = c.role->admin;
  const bool byAuction = c.has(QStringLiteral("AUCTIONID")), byUser = !c.text(QStringLiteral("USERID")).isEmpty(),
             byFirm = !c.text(QStringLiteral("FIRMID")).isEmpty();
  const qlonglong auction = c.p(QStringLiteral("AUCTIONID")).toLongLong();
  const QString user = c.text(QStringLiteral("USERID")), firm = c.text(QStringLiteral("FIRMID"));
  // Others than the staff withdraw their own firm's quotes only.
  if (!staff) {
    const Table* users = table(kUsers);
    // A user named by a non-staff caller must exist and belong to the caller's firm; an unknown
    // one gets the same refusal as a stranger.
    const int urow = byUser && users ? users->find({user}) : -1;
    if ((byFirm && firm != c.user->firm) ||
        (byUser && (urow < 0 || users->value(urow, QStringLiteral("FIRMID")).toString() != c.user->firm)))
      return refuse(kReplyNoRights,
                    QStringLiteral("User %1 may withdraw only the quotes of firm %2").arg(c.user->id, c.user->firm));
  }
  const Table* quotes = table(kQuotes);
  // Picked first and changed after the loop, since the status updates write to the table being
  // read. The set then gives each touched request a single refresh of its best prices.
  QVector<qlonglong> picked;
  QSet<qlonglong> auctions;
  for (const Row& qr : quotes->rows()) {
    const RowEdit q(quotes->desc(), qr);
    if (q.str(QStringLiteral("MAKERTAKERFLAG")) != QLatin1String("M") ||
        q.str(QStringLiteral("STATUS")) != letter(kQuoteOpen))
      continue;
    // The last condition holds a non-staff caller to its own firm even when no firm or user was
    // named and the refusal above had nothing to test.
    if ((byAuction && q.integer(QStringLiteral("AUCTIONID")) != auction) ||
        (byUser && q.str(QStringLiteral("USERID")) != user) || (byFirm && q.str(QStringLiteral("FIRMID")) != firm) ||
        (!staff && q.str(QStringLiteral("FIRMID")) != c.user->firm))
      continue;
    picked.append(q.integer(QStringLiteral("QUOTENO")));
    auctions.insert(q.integer(QStringLiteral("AUCTIONID")));
  }
  for (qlonglong no : picked) {
    rfsSetQuoteStatus(no, kQuoteWithdrawn);
    rfsDropBook(no);
  }
  for (qlonglong a : auctions)
    rfsBestPrices(a);
  Reply r;
  r.ok = true;
  // Finding nothing to withdraw is a success with COUNT 0, not an error.
  r.text = QStringLiteral("%1 quote(s) withdrawn").arg(picked.size());
  r.params.insert(QStringLiteral("COUNT"), picked.size());
  return r;
}

// Serves the six suspension transactions; their names tell both the target and the direction. Only
// STATUS changes: running requests and open quotes stay, and the effect comes through rfsMayAct at
// the next start, take or quote.
Reply Server::doRfsSuspend(Ctx& c)
{
  Reply r;
  if (!rfsStaff(c, &r))
    return r;
  const QString name = c.desc->name;
  // Must look for UNSUSP, since SUSP is part of both names. OPR_USER_UNSUSP gives false here and
  // so writes A.
  const bool suspend = !name.contains(QLatin1String("UNSUSP"));
  const QString status = letter(suspend ? kSuspended : 'A');
  const QString verb = suspend ? QStringLiteral("suspended") : QStringLiteral("unsuspended");
  auto setStatus = [&](const QString& tableName, int row) {
    RowEdit e = editRow(*table(tableName), row);
    e.set(QStringLiteral("STATUS"), status);
    updateRow(tableName, row, e.row());
  };
  if (name.contains(QLatin1String("_SEC_"))) {
    const QString code = c.text(QStringLiteral("SECCODE"));
    const Table* secs = table(kSecurities());
    // A security has a row per board. Without SECBOARD the change covers the code on every board,
    // with it on that board alone.
    QVector<int> rows;
    for (int i = 0; secs && i < secs->size(); ++i)
      if (secs->value(i, QStringLiteral("SECCODE")).toString() == code &&
          (c.text(QStringLiteral("SECBOARD")).isEmpty() ||
           secs->value(i, QStringLiteral("SECBOARD")).toString() == c.text(QStringLiteral("SECBOARD"))))
        rows.append(i);
    if (rows.isEmpty())
      return refuse(kReplyNotFound, QStringLiteral("Security %1 not found").arg(code));
    for (int i : rows)
      setStatus(kSecurities(), i);
    r.text = QStringLiteral("Security %1 %2").arg(code, verb);
  } else {
    // Names without _SEC_ concern a firm or a user, so whatever is not a firm here is a user.
    const bool firm = name.contains(QLatin1String("_FIRM_"));
    const QString tableName = firm ? kFirms : kUsers;
    const QString id = c.text(firm ? QStringLiteral("FIRMID") : QStringLiteral("USERID"));
    const Table* t = table(tableName);
    const int row = t ? t->find({id}) : -1;
    if (row < 0)
      return refuse(kReplyNotFound, QStringLiteral("%1 %2 not found").arg(firm ? "Firm" : "User", id));
    setStatus(tableName, row);
    r.text = QStringLiteral("%1 %2 %3").arg(firm ? "Firm" : "User", id, verb);
  }
  r.ok = true;
  return r;
}

namespace {

// The key of a time-table event; a missing board or security is an empty text (keys hold no nulls).
QVariantList timeKey(const QVariantMap& p)
{
  // The order of the parts is a contract: doTradeTimeSet fills the columns by position, and both
  // time-table handlers look the event up with this list.
  return {p.value(QStringLiteral("TIME")).toTime(), p.value(QStringLiteral("BOARDID")).toString(),
          p.value(QStringLiteral("SECCODE")).toString(), p.value(QStringLiteral("EVENTTYPE")).toString()};
}

}  // namespace

// Adds an event to the time table. An event is identified by time, board, security and type
// together, so the same time may appear again for another board or type.
Reply Server::doTradeTimeSet(Ctx& c)
{
  Reply r;
  if (!rfsStaff(c, &r))
    return r;
  if (c.text(QStringLiteral("BOARDID")).isEmpty() && c.text(QStringLiteral("SECCODE")).isEmpty())
    return refuse(kReplyMissingParam, QStringLiteral("A time event needs a board or a security"));
  Table* t = mutableTable(QStringLiteral("TRADETIME"));
  if (!t)
    return refuse(kReplyNoHandler, QStringLiteral("The service keeps no time table"));
  const QVariantList key = timeKey(c.params);
  // A repeated event is refused, not overwritten; to set it anew it must be reset first.
  if (t->find(key) >= 0)
    return refuse(kReplyRefused, QStringLiteral("The time event is set already"));
  RowEdit e(t->desc());
  // The columns are filled from the key itself and not from the raw parameters, so a missing board
  // is stored as the same empty text that a later search uses.
  e.set(QStringLiteral("TIME"), key[0]);
  e.set(QStringLiteral("BOARDID"), key[1]);
  e.set(QStringLiteral("SECCODE"), key[2]);
  e.set(QStringLiteral("EVENTTYPE"), key[3]);
  e.set(QStringLiteral("STATUS"), QStringLiteral("N"));
  insertRow(QStringLiteral("TRADETIME"), e.row());
  r.ok = true;
  r.text = QStringLiteral("Time event set");
  return r;
}

// Deletes one event. The request must repeat the four parts it was set with; if one differs, even
// a board left out, the event is not found.
Reply Server::doTradeTimeReset(Ctx& c)
{
  Reply r;
  if (!rfsStaff(c, &r))
    return r;
  const Table* t = table(QStringLiteral("TRADETIME"));
  const int row = t ? t->find(timeKey(c.params)) : -1;
  if (row < 0)
    return refuse(kReplyNotFound, QStringLiteral("Time event not found"));
  deleteRow(QStringLiteral("TRADETIME"), row);
  r.ok = true;
  r.text = QStringLiteral("Time event reset");
  return r;
}

// Sets the access of a firm or a user on a board, for one security or for the whole board.
// rfsMayAct reads these rows at each start, take and quote, so a change works from the next action
// on.
Reply Server::doRfsPerm(Ctx& c)
{
  Reply r;
  if (!rfsStaff(c, &r))
    return r;
  const bool firm = c.desc->name == QLatin1String("FIRM_PERM");
  const QString who = c.text(firm ? QStringLiteral("FIRMID") : QStringLiteral("USERID"));
  const Table* owners = table(firm ? kFirms : kUsers);
  const int orow = owners ? owners->find({who}) : -1;
  if (orow < 0)
    return refuse(kReplyNotFound, QStringLiteral("%1 %2 not found").arg(firm ? "Firm" : "User", who));
  const QString access = c.text(QStringLiteral("ACCESS"));
  // The value is checked against ENUM_RFSPERM where the service has that table. A value other than
  // T, M or F, once stored for a user, denies access even if the firm has it.
  if (const Table* known = table(QStringLiteral("ENUM_RFSPERM")); known && known->find({access}) < 0)
    return refuse(kReplyBadParam, QStringLiteral("Unknown access \"%1\"").arg(access));
  const QString tableName = firm ? QStringLiteral("FIRM_PERMS") : QStringLiteral("USER_PERMS");
  Table* t = mutableTable(tableName);
  if (!t)
    return refuse(kReplyNoHandler, QStringLiteral("The service keeps no %1").arg(tableName));
  const QString board = !c.text(QStringLiteral("BOARDID")).isEmpty() ? c.text(QStringLiteral("BOARDID")) : kRfsBoard;
  // An empty SECCODE makes the board-wide row, which rfsMayAct falls back on when the security has
  // no row of its own.
  const QVariantList key{who, board, c.text(QStringLiteral("SECCODE"))};
  const int row = t->find(key);
  // Changes the row if the key exists and creates it otherwise, so setting a permission twice
  // leaves one row with the last access.
  RowEdit e = row >= 0 ? editRow(*t, row) : RowEdit(t->desc());
  e.set(firm ? QStringLiteral("FIRMID") : QStringLiteral("USERID"), key[0]);
  e.set(QStringLiteral("BOARDID"), key[1]);
  e.set(QStringLiteral("SECCODE"), key[2]);
  e.set(QStringLiteral("ACCESS"), access);
  // The user's firm is looked up in USERS, not taken from the request.
  if (!firm)
    e.set(QStringLiteral("FIRMID"), owners->value(orow, QStringLiteral("FIRMID")));
  if (row >= 0)
    updateRow(tableName, row, e.row());
  else
    insertRow(tableName, e.row());
  r.ok = true;
  r.text = QStringLiteral("Permissions of %1 %2 changed").arg(firm ? "firm" : "user", who);
  return r;
}

// Turns a user's right to place quotes on or off through RFSLP, which doQuotePlace tests. Quotes
// already placed stay open when the right is taken away; they have to be withdrawn separately.
Reply Server::doSetLiquidityProvider(Ctx& c)
{
  Reply r;
  if (!rfsStaff(c, &r))
    return r;
  const QString user = c.text(QStringLiteral("USERID"));
  const QString flag = c.text(QStringLiteral("RFSLP"));
  // Strictly Y or N: unlike yesNo, an empty or misspelt flag is refused and not read as no.
  if (flag != QLatin1String("Y") && flag != QLatin1String("N"))
    return refuse(kReplyBadParam, QStringLiteral("Say whether the firm provides liquidity: yes or no"));
  const Table* users = table(kUsers);
  const int row = users ? users->find({user}) : -1;
  if (row < 0)
    return refuse(kReplyNotFound, QStringLiteral("User %1 not found").arg(user));
  RowEdit e = editRow(*users, row);
  e.set(QStringLiteral("RFSLP"), flag);
  updateRow(kUsers, row, e.row());
  r.ok = true;
  r.text = flag == QLatin1String("Y") ? QStringLiteral("User %1 is a liquidity provider").arg(user)
                                      : QStringLiteral("User %1 is no longer a liquidity provider").arg(user);
  return r;
}

// The clock-driven half of the service: it delivers the delayed confirmations and rejections and
// ends requests whose time is up. Nothing here waits or blocks, so it has to be called again and
// again; an answer due between two calls is handled at the later one.
void Server::rfsDue()
{
  const Table* auctions = m_parent ? table(kAuctions) : nullptr;
  if (!auctions)
    return;
  const qint64 now = clockMs();
  // Outside answers that have come due, in the order they were asked.
  for (int i = 0; i < m_rfsPending.size();) {
    // An entry not yet due is stepped over. One that is due is taken out below and the index
    // stays, because the next entry moves into its place.
    if (m_rfsPending[i].dueMs > now) {
      ++i;
      continue;
    }
    // Taken off the queue before it is handled, so an answer is used once, whether or not it still
    // applies.
    const RfsPending p = m_rfsPending.takeAt(i);
    const Table* quotes = table(kQuotes);
    const int qrow = quotes->find({p.quote, QStringLiteral("M")});
    // The quote may have changed while the answer was on its way. A rejection counts only for a
    // quote still open and a confirmation only for one still waiting; otherwise the entry is
    // dropped without effect.
    const QString status = qrow < 0 ? QString() : quotes->value(qrow, QStringLiteral("STATUS")).toString();
    if (p.kind == RfsPending::Reject && status == letter(kQuoteOpen)) {
      rfsSetQuoteStatus(p.quote, kQuoteRejected, p.text);
      rfsDropBook(p.quote);
      rfsBestPrices(p.auction);
    } else if (p.kind == RfsPending::Confirm && status == letter(kPendingMaker)) {
      rfsCompleteTake(p.auction, p.quote, p.side);
    }
  }
  // Active auctions whose time is over finish; their quotes expire.
  const QDateTime nowTime = systemDateTime();
  // The positions of the columns are looked up once for the scan below, which goes over the whole
  // table at each call.
  const int st = auctions->desc().indexOf(QStringLiteral("STATUS"));
  const int end = auctions->desc().indexOf(QStringLiteral("ENDTIME"));
  const int idf = auctions->desc().indexOf(QStringLiteral("AUCTIONID"));
  // Collected before any update, as finishing a request rewrites rows of the table being scanned.
  // A request waiting for a maker's confirmation has status V and is not ended by time.
  QVector<qlonglong> over;
  for (const Row& row : auctions->rows())
    if (row.value(st).toString() == letter(kAuctionActive) && row.value(end).toDateTime() <= nowTime)
      over.append(row.value(idf).toLongLong());
  // Found again by its number, because the scan kept ids and not positions. The answers were
  // handled first, so a quote whose rejection falls due in the same call ends as R and not as E.
  for (qlonglong id : over)
    rfsSetAuctionStatus(auctions->find({id}), kAuctionFinished);
}

// Writes the new status and, where the request ends without a trade, winds up its quotes. The row
// must be a valid index: the callers pass one they have just found.
void Server::rfsSetAuctionStatus(int row, char status)
{
  const Table* auctions = table(kAuctions);
  RowEdit a = editRow(*auctions, row);
  a.set(QStringLiteral("STATUS"), letter(status));
  updateRow(kAuctions, row, a.row());
  // While a maker's confirmation is pending the quotes must stay as they are, so V stops here. A
  // match does not come this way: rfsCompleteTake writes it and closes the quotes itself.
  if (status != kAuctionCancelled && status != kAuctionFinished)
    return;
  const qlonglong id = a.integer(QStringLiteral("AUCTIONID"));
  // Closing comes first, so that the recount finds no open quote and leaves both best prices null.
  rfsCloseQuotes(id, kQuoteExpired);
  rfsBestPrices(id);
}

}  // namespace tradesim
