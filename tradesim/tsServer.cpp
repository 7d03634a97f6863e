/*
 * Runs a simulated trading system in memory: sessions log in, send transactions through execute()
 * and read tables through loadTable(). Handlers change rows through insertRow(), updateRow() and
 * deleteRow(), which bring the order books and limit entries in step before emitChange() numbers
 * the change, notes it in the journal and passes it to the sessions that may see it. m_busy marks
 * a call in progress, so a change sink cannot start another transaction or load from within one.
 * Services are child Servers that share the root's clock. System time is the opening time plus the
 * clock's progress since the start.
 */
#include "tsServer_p.h"

#include "tradesim/tsJournal.h"

#include "tradesim/tsPassword.h"

#include <limits>

namespace tradesim {

namespace {

// One text serves both an unknown user and a wrong password, so the reply does not tell which of
// the two was wrong.
const QString kLoginRefused = QStringLiteral("Invalid user id or password");

}  // namespace

Server::Server(Market market, ServerOptions options) : Server(std::move(market), options, nullptr) {}

// The order of the steps matters: table() needs the name index, the books are built on the loaded
// rows once the old levels are gone, and services come last because they copy the parent's clock.
Server::Server(Market market, ServerOptions options, Server* parent)
    : m_parent(parent), m_market(std::move(market)), m_options(options)
{
  // table() and mutableTable() find a table by the position kept here, so this map is filled
  // before the first look-up below.
  for (int i = 0; i < m_market.tables.size(); ++i)
    m_tableIndex.insert(m_market.tables[i].desc().name, i);
  // Numbering goes on from the highest number loaded: with ORDERNO 120 as the maximum, the next
  // order gets 121.
  m_nextOrderNo = maxOf(table(kOrders()), QStringLiteral("ORDERNO")) + 1;
  m_nextTradeNo = maxOf(table(kTrades()), QStringLiteral("TRADENO")) + 1;
  m_nextDealNo = maxOf(table(kNegdeals()), QStringLiteral("DEALNO")) + 1;
  // Transfer orders are numbered apart from orders (from 7001): a TRADES row's ORDERNO names one or the other.
  m_nextTransferNo =
      std::max<qlonglong>(maxOf(table(QStringLiteral("SECTRANSFERS")), QStringLiteral("ORDERNO")), 7000) + 1;
  // Has to come before the orders are indexed: indexOrder() writes the levels of the order-book
  // boards, and dropping afterwards would remove the fresh ones.
  dropStaleLevels();
  if (const Table* orders = table(kOrders()))
    for (int i = 0; i < orders->size(); ++i)
      indexOrder(i, nullptr, orders->rows()[i]);
  for (const char* t : {"ORDERS", "NEGDEALS", "SECTRANSFERS"})
    reindexLimitEntries(QLatin1String(t));
  // m_clock is a plain pointer. Only a clock made here is owned, through m_ownClock; one taken
  // from the options or from the parent must outlive this server.
  if (m_parent) {
    m_clock = m_parent->m_clock;
  } else if (m_options.clock) {
    m_clock = m_options.clock;
  } else {
    if (m_options.realClock)
      m_ownClock = std::make_unique<TKrRealClock>();
    else
      m_ownClock = std::make_unique<TKrManualClock>();
    m_clock = m_ownClock.get();
  }
  // A service takes over the parent's start, so clockMs() gives the same value in both. A root
  // server starts at its clock's present reading, whatever that is, and counts from there.
  m_clockStartMs = m_parent ? m_parent->m_clockStartMs : m_clock->NowMs();
  // A state written with OTC deals still to settle: they settle as if just accepted.
  for (const qlonglong dealNo : std::as_const(m_market.settings.otcPending))
    m_pendingOtc.append({dealNo, clockMs() + m_market.settings.otcSettleMs});
  // From here on m_pendingOtc alone holds the deals. state() appends them to this list again, so
  // entries left here would be doubled in a written state.
  m_market.settings.otcPending.clear();

  // Several names share one handler. execute() tells them apart by prefix and suffix:
  // OPR_ORDER_SWAP reaches doOrder with both c.opr and c.swap set, ORDER with neither.
  m_handlers = {
      {QStringLiteral("ORDER"), &Server::doOrder},
      {QStringLiteral("ORDER_SWAP"), &Server::doOrder},
      {QStringLiteral("OPR_ORDER"), &Server::doOrder},
      {QStringLiteral("OPR_ORDER_SWAP"), &Server::doOrder},
      {QStringLiteral("WD_ORDER_BY_NUMBER"), &Server::doWdOrderByNumber},
      {QStringLiteral("WD_ORDERS"), &Server::doWdOrders},
      {QStringLiteral("WD_ORDERS_PKT"), &Server::doWdOrdersPkt},
      {QStringLiteral("NEGDEAL"), &Server::doNegdeal},
      {QStringLiteral("NEGDEAL_SWAP"), &Server::doNegdeal},
      {QStringLiteral("OPR_NEGDEAL"), &Server::doNegdeal},
      {QStringLiteral("OPR_NEGDEAL_SWAP"), &Server::doNegdeal},
      {QStringLiteral("WD_NEGDEAL_BY_NUMBER"), &Server::doWdNegdealByNumber},
      {QStringLiteral("WD_NEGDEAL"), &Server::doWdNegdeal},
      {QStringLiteral("WD_NEGDEAL_PKT"), &Server::doWdNegdealPkt},
      {QStringLiteral("COMPLEX_NEGDEAL"), &Server::doComplexNegdeal},
      {QStringLiteral("COMPLEX_NEGDEAL_SWAP"), &Server::doComplexNegdeal},
      {QStringLiteral("COMPLEX_TRANSFER"), &Server::doComplexTransfer},
      {QStringLiteral("OPR_COMPLEX_TRANSFER"), &Server::doComplexTransfer},
      {QStringLiteral("WD_TRANSFER"), &Server::doWdTransfer},
      {QStringLiteral("RISK_TRANSFER"), &Server::doRiskTransfer},
      {QStringLiteral("OPR_TIME_SET"), &Server::doOprTimeSet},
      {QStringLiteral("OPR_CHANGE_TRADEDATE"), &Server::doChangeTradeDate},
      {QStringLiteral("MESSAGE_SEND"), &Server::doMessageSend},
  };
  addAdminHandlers();
  addSmaHandlers();
  if (const Table* deals = table(kNegdeals()))
    for (const Row& r : deals->rows())
      syncDealBook(r);
  initReports();
  // In a service the whole handler map is replaced, so the entries added above do not stay. The
  // algo handlers are tried only if the interface has no service handlers.
  if (m_parent) {
    m_handlers = serviceHandlers(m_market.settings.interface);
    if (m_handlers.isEmpty())
      m_handlers = algoHandlers(m_market.settings.interface);
    initRfs();
    initAlgo();
  }
  // Each service keeps a pointer to this server as its parent, so this object must stay at its
  // address for as long as the services live.
  for (Market& svc : m_market.services)
    m_services.push_back(std::unique_ptr<Server>(new Server(std::move(svc), m_options, this)));
  // The services now live in m_services only; state() collects them back from there.
  m_market.services.clear();
}

// An empty name means this server itself, an unknown one gives null. The pointer stays owned by
// m_services.
Server* Server::service(const QString& interface)
{
  if (interface.isEmpty())
    return this;
  for (const auto& s : m_services)
    if (s->m_market.settings.interface == interface)
      return s.get();
  return nullptr;
}

QStringList Server::serviceInterfaces() const
{
  QStringList out;
  for (const auto& s : m_services)
    out.append(s->m_market.settings.interface);
  return out;
}

Server::~Server() = default;

// The separator character keeps pairs apart that would otherwise run together: "AB" with "C" and
// "A" with "BC" give different keys.
QString Server::bookKey(const QString& board, const QString& code) { return board + QChar(0x1f) + code; }

// Volumes are summed in a type wider than the column and are cut to its range only when written.
// The lower bound is the negated maximum, so the range is symmetric.
qlonglong Server::clampSum(BookQuotes::Sum v)
{
  constexpr qlonglong top = std::numeric_limits<qlonglong>::max();
  return v > top ? top : v < -top ? -top : qlonglong(v);
}

// Moves an order from the level it was counted in to the one it belongs to now; a null oldRow
// means it was not indexed before. oldRow must be the row as last counted, since its price and
// balance are what is taken out. For example, a balance going from 10 to 4 at the same price takes
// out 10 and adds 4, and the level is written once with the net result.
void Server::indexOrder(int index, const Row* oldRow, const Row& row)
{
  const TableDesc& desc = table(kOrders())->desc();
  struct Touched
  {
    QString board, code;
    bool bid;
    double price;
  };
  // Two places are enough: count() runs at most twice and notes at most one level each time.
  Touched touched[2];
  int numTouched = 0;
  // Adds an active order to its book (sign 1) or takes it out (sign -1).
  auto count = [&](const Row& r, int sign) {
    RowEdit e(desc, r);
    // Inactive orders are left out on either pass. An order that has just been withdrawn is
    // therefore taken out through its old row and not added again through the new one.
    if (e.str(QStringLiteral("STATUS")) != letter(kStatusActive))
      return;
    const QString board = e.str(QStringLiteral("SECBOARD"));
    const QString code = e.str(QStringLiteral("SECCODE"));
    // An order without a price of its own has no level to stand in, so it adds nothing to the
    // counts or the depth either.
    if (!orderHasOwnPrice(board, code, e.str(QStringLiteral("MKTLIMIT")), e.str(QStringLiteral("ENTRYTYPE"))))
      return;
    BookQuotes& q = m_quotes[bookKey(board, code)];
    const bool bid = e.str(QStringLiteral("BUYSELL")) == QLatin1String("B");
    std::map<double, BookQuotes::Level>& levels = bid ? q.bids : q.offers;
    std::map<double, BookQuotes::Sum>& volumes = bid ? q.bidVolumes : q.offerVolumes;
    const double price = e.num(QStringLiteral("PRICE"));
    const qlonglong no = e.integer(QStringLiteral("ORDERNO"));
    const qlonglong balance = e.integer(QStringLiteral("BALANCE"));
    if (sign > 0) {
      // An order already in its level is not counted twice.
      if (!levels[price].emplace(no, index).second)
        return;
      volumes[price] += balance;
    } else {
      // Looked up with find(), since operator[] would create an empty level just by asking. An
      // order that was never counted leaves all totals as they are.
      const auto level = levels.find(price);
      if (level == levels.end() || level->second.erase(no) == 0)
        return;
      volumes[price] -= balance;
      // The last order to leave takes the level out of both maps, so a price is present in the
      // volumes only while an order stands at it.
      if (level->second.empty()) {
        levels.erase(level);
        volumes.erase(price);
      }
    }
    (bid ? q.numBids : q.numOffers) += sign;
    (bid ? q.bidDepth : q.offerDepth) += BookQuotes::Sum(sign) * balance;
    // When both passes hit the same level it is noted once. A price change from 100 to 101 notes
    // two levels, and both are written below.
    if (numTouched == 0 || touched[0].bid != bid || touched[0].price != price || touched[0].board != board ||
        touched[0].code != code)
      touched[numTouched++] = {board, code, bid, price};
  };
  if (oldRow)
    count(*oldRow, -1);
  count(row, 1);
  // Written only after both passes, so clients are not shown a level with the old balance gone and
  // the new one still to come.
  for (int i = 0; i < numTouched; ++i)
    writeLevel(touched[i].board, touched[i].code, touched[i].bid, touched[i].price);
}

// Brings one stored price level in line with the book in memory: the row is inserted, updated or
// deleted depending on the volume now standing there. OTC boards and hidden quotes are left alone,
// though m_quotes may still count their orders.
void Server::writeLevel(const QString& board, const QString& code, bool bid, double price)
{
  static const QString kLevels = QStringLiteral("EXT_ORDERBOOK");
  Table* t = mutableTable(kLevels);
  if (!t || isOtcBoard(board) || hidesQuotes(board, code))
    return;
  // Stays 0 when the book or the price is no longer there, which leads to the deletion below.
  qlonglong volume = 0;
  if (const auto q = m_quotes.constFind(bookKey(board, code)); q != m_quotes.constEnd()) {
    const std::map<double, BookQuotes::Sum>& volumes = bid ? q->bidVolumes : q->offerVolumes;
    if (const auto v = volumes.find(price); v != volumes.end())
      volume = clampSum(v->second);
  }
  RowEdit level(t->desc());
  level.set(QStringLiteral("SECBOARD"), board);
  level.set(QStringLiteral("SECCODE"), code);
  level.set(QStringLiteral("BUYSELL"), letter(bid ? 'B' : 'S'));
  level.set(QStringLiteral("PRICE"), price);
  // The key is taken from this part-filled row, so the table's key columns must be among the four
  // set above.
  const int at = t->find(t->keyOf(level.row()));
  if (volume <= 0) {
    if (at >= 0)
      deleteRow(kLevels, at);
    return;
  }
  if (at < 0) {
    level.set(QStringLiteral("QUANTITY"), volume);
    insertRow(kLevels, level.row());
    return;
  }
  RowEdit e = editRow(*t, at);
  e.set(QStringLiteral("QUANTITY"), volume);
  // updateRow() ignores an identical row, so an order change that leaves the level's volume as it
  // was streams nothing for the level.
  updateRow(kLevels, at, e.row());
}

// Works on the table directly, so nothing is streamed or journaled for the dropped rows. OTC rows
// have to stay: writeLevel() skips those boards and could not bring them back.
void Server::dropStaleLevels()
{
  // Rows of the order-book boards come from the books alone.
  Table* t = mutableTable(QStringLiteral("EXT_ORDERBOOK"));
  if (!t)
    return;
  const int b = t->desc().indexOf(QStringLiteral("SECBOARD"));
  t->removeIf([&](const Row& r) { return !isOtcBoard(r.value(b).toString()); });
}

SessionId Server::login(const QString& userId, const QString& password, QString* error)
{
  return login(userId, password, error, LoginRequest{});
}

// Returns the new session's id, or 0 with a text in error, which may be null. The password is
// checked before the user's status, so someone who does not know it is not told that the user is
// blocked or suspended.
SessionId Server::login(const QString& userId, const QString& password, QString* error, const LoginRequest& request)
{
  const UserDesc* u = m_market.user(userId);
  // An unknown user costs a hash check too, so timing tells nothing.
  const QString hash =
      u ? u->passwordHash : (m_market.users.isEmpty() ? QString() : m_market.users.first().passwordHash);
  // verifyPassword() must stand on the left of the &&: with the operands swapped, an unknown user
  // would skip the hash check.
  const bool good = verifyPassword(password, hash) && u;
  // Each attempt is noted as not accepted first, and the last line of a successful login turns
  // that entry over. Every early return thus leaves a refused entry behind.
  m_logins.append({userId, false});
  if (!good) {
    if (error)
      *error = kLoginRefused;
    return 0;
  }
  if (!u->enabled) {
    if (error)
      *error = QStringLiteral("User %1 is blocked").arg(u->id);
    return 0;
  }
  if (!userActive(u->id)) {
    if (error)
      *error = QStringLiteral("User %1 is not an active user of the trading system").arg(u->id);
    return 0;
  }
  if (suspendedFromMarket(u->id)) {
    if (error)
      *error = QStringLiteral("User %1 is suspended from the market").arg(u->id);
    return 0;
  }
  // Both checks write their own text to error. The new password is handed on last, after the other
  // checks have let the user in.
  if (!admittedFrom(*u, request.peerAddress, error) || !passwordChangeDone(*u, password, request.newPassword, error))
    return 0;
  auto s = std::make_unique<Session>();
  s->id = m_nextSession++;
  // The session keeps a pointer, not a copy, so the user's record must stay in place while the
  // session exists.
  s->user = u;
  // Read before the move below, which leaves s empty.
  const SessionId id = s->id;
  m_sessions.push_back(std::move(s));
  m_logins.last().accepted = true;
  return id;
}

// Destroys the session, so a pointer got from session() is dead afterwards. The disconnect sink is
// not called, and an unknown id is ignored.
void Server::logout(SessionId id)
{
  for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it)
    if ((*it)->id == id) {
      m_sessions.erase(it);
      return;
    }
}

// A session that has been cut is still found here, so callers that need a live one must look at
// connected as well.
Server::Session* Server::session(SessionId id) const
{
  for (const auto& s : m_sessions)
    if (s->id == id)
      return s.get();
  return nullptr;
}

bool Server::isConnected(SessionId id) const
{
  const Session* s = session(id);
  return s && s->connected;
}

const UserDesc* Server::sessionUser(SessionId id) const
{
  const Session* s = session(id);
  return s ? s->user : nullptr;
}

// Does not return null: a user whose role is not in the market gets an empty default role, so
// callers can read its fields without a check.
const RoleDesc* Server::roleOf(const Session& s) const
{
  static const RoleDesc none;
  const RoleDesc* r = m_market.role(s.user->role);
  return r ? r : &none;
}

QVector<TableDesc> Server::tables() const
{
  QVector<TableDesc> out;
  for (const Table& t : m_market.tables)
    out.append(t.desc());
  return out;
}

QVector<TransactionDesc> Server::transactions() const { return m_market.transactions; }

const Table* Server::table(const QString& name) const
{
  const int i = m_tableIndex.value(name, -1);
  return i < 0 ? nullptr : &m_market.tables[i];
}

// Gives null for an unknown name and also for a table whose kind is not Data. That is what keeps
// the row methods below from changing computed or derived tables.
Table* Server::mutableTable(const QString& name)
{
  const int i = m_tableIndex.value(name, -1);
  return i < 0 || m_market.tables[i].desc().kind != TableKind::Data ? nullptr : &m_market.tables[i];
}

// The code for all counterparties matches whatever firm is asked about; otherwise the value has to
// be addressed to the firm itself.
bool Server::firmMatches(const QVariant& value, const QString& firm) const
{
  const QString v = value.toString();
  return v == QString::fromUtf16(kAllCounterparties) || addressedTo(v, firm);
}

bool Server::addressedTo(const QString& cpFirm, const QString& firm) const
{
  if (cpFirm == firm)
    return true;
  // Only the central bank reads what is addressed to pseudo firms (its auction bids among them).
  return !firm.isEmpty() && firm == m_market.settings.centralBank && isPseudoFirm(cpFirm);
}

bool Server::isPseudoFirm(const QString& firm) const
{
  const Table* firms = table(QStringLiteral("FIRMS"));
  const int row = firms && !firm.isEmpty() ? firms->find({firm}) : -1;
  // TYPE is read as a set of bits, and a single one shared with kPseudoFirmTypes is enough. A firm
  // that is not found, or an empty one, is not a pseudo firm.
  return row >= 0 && (firms->value(row, QStringLiteral("TYPE")).toLongLong() & kPseudoFirmTypes) != 0;
}

// Two masks apply to roles that do not see all: admin-only fields in each row, and anonymous
// fields when the row's flag starts with Y and another firm owns it. With flag Y and owner F1, a
// user of F1 sees the fields and a user of F2 does not.
Row Server::shownRow(const Session& s, const TableDesc& desc, const Row& row) const
{
  // An insert streams no old values: nothing to mask there.
  if (!desc.masksFields() || roleOf(s)->seesAll || row.size() != desc.fields.size())
    return row;
  const bool hidden = !desc.anonymousFields.isEmpty() &&
                      row.value(desc.indexOf(desc.anonymousFlag)).toString().startsWith(QLatin1Char('Y')) &&
                      row.value(desc.indexOf(desc.ownerColumn)).toString() != s.user->firm;
  if (desc.adminOnlyFields.isEmpty() && !hidden)
    return row;
  Row out = row;
  // A masked field becomes a null of its own type, so the row keeps its column count and types.
  for (int f : desc.adminOnlyFields)
    out[f] = QVariant(QMetaType(desc.fields[f].type));
  if (hidden)
    for (int f : desc.anonymousFields)
      out[f] = QVariant(QMetaType(desc.fields[f].type));
  return out;
}

// One matching firm column is enough, so a row that names two firms is visible to both.
bool Server::rowVisible(const Session& s, const TableDesc& desc, const Row& row) const
{
  if (!desc.firmPrivate() || roleOf(s)->seesAll)
    return true;
  for (const QString& c : desc.firmColumns)
    if (firmMatches(row.value(desc.indexOf(c)), s.user->firm))
      return true;
  return false;
}

void Server::setChangeSink(SessionId id, ChangeSink sink)
{
  if (Session* s = session(id))
    s->sink = std::move(sink);
}

void Server::setDisconnectSink(SessionId id, DisconnectSink sink)
{
  if (Session* s = session(id))
    s->onDisconnect = std::move(sink);
}

// Numbers the change, journals it, then calls the sinks one after another before returning. A sink
// must not log sessions in or out, because that would alter m_sessions while it is being walked.
void Server::emitChange(const Table& table, ChangeKind kind, const Row& values, const Row& oldValues)
{
  const TableDesc& desc = table.desc();
  RowChange c;
  c.table = desc.name;
  c.kind = kind;
  c.values = values;
  c.oldValues = oldValues;
  c.key = table.keyOf(values);
  c.seq = ++m_seq;
  if (Journal* j = journalOf())
    j->noteChange(m_market.settings.interface, c);
  for (const auto& s : m_sessions) {
    if (!s->connected || !s->sink)
      continue;
    // A row that moves out of a firm's sight is still shown to it once, as the update that hides it.
    if (!rowVisible(*s, desc, values) && !(kind == ChangeKind::Update && rowVisible(*s, desc, oldValues)))
      continue;
    // Masking is done on a copy for each session, so what is hidden from one does not go missing
    // for the next.
    if (!desc.masksFields() || roleOf(*s)->seesAll) {
      s->sink(c);
    } else {
      RowChange shown = c;
      shown.values = shownRow(*s, desc, values);
      shown.oldValues = shownRow(*s, desc, oldValues);
      s->sink(shown);
    }
  }
}

// Returns the row's position, or -1 if the table cannot be changed. For an order the book is
// updated first, so the change of its price level is streamed with a lower number than the order
// itself.
int Server::insertRow(const QString& name, const Row& row)
{
  Table* t = mutableTable(name);
  if (!t)
    return -1;
  const int at = t->insert(row);
  if (name == kOrders())
    indexOrder(at, nullptr, row);
  if (booksLimitEntries(name))
    indexLimitEntry(name, at, nullptr, &row);
  noteLimitInput(name, nullptr, &row);
  noteRuleInput(name);
  emitChange(*t, ChangeKind::Insert, row, {});
  // These follow-ups run after the row's own change is out, so whatever they stream in turn comes
  // later in the sequence.
  if (name == kNegdeals())
    syncDealBook(row);
  else if (name == kTrades())
    addUsTrade(row);
  else if (name == kPositions())
    followMarginCall(row);
  return at;
}

void Server::updateRow(const QString& name, int index, const Row& row)
{
  Table* t = mutableTable(name);
  if (!t || !t->row(index))
    return;
  // Taken before replace() overwrites the row: the indexes, the stream and the spares below all
  // need the old values.
  Row old = *t->row(index);
  if (old == row)
    return;  // an identical update is not streamed
  t->replace(index, row);
  if (name == kOrders())
    indexOrder(index, &old, row);
  if (booksLimitEntries(name))
    indexLimitEntry(name, index, &old, &row);
  noteLimitInput(name, &old, &row);
  noteRuleInput(name);
  emitChange(*t, ChangeKind::Update, row, old);
  if (name == kNegdeals())
    syncDealBook(row);
  else if (name == kPositions())
    followMarginCall(row);
  // Enough spares for every change a client may not have taken yet.
  constexpr size_t kSpareRows = 256;
  // The replaced row is kept so that editRow() can use it again. Moving it empties old, so this
  // has to come after the last use of the old values.
  std::deque<Row>& spares = m_spareRows[&t->desc()];
  spares.push_back(std::move(old));
  if (spares.size() > kSpareRows)
    spares.pop_front();
}

// Moves the last row into the gap, so row positions a caller noted earlier may be out of date
// afterwards. The deleted values are sent as both new and old values, since the key and the
// visibility are worked out from the new ones.
void Server::deleteRow(const QString& name, int index)
{
  Table* t = mutableTable(name);
  if (!t || !t->row(index))
    return;
  const Row old = *t->row(index);
  const int last = t->size() - 1;
  t->remove(index);
  // The last row took the deleted row's place.
  if (booksLimitEntries(name)) {
    // The deleted row's entry goes first because the moved row needs the same position. With five
    // rows and position 1 deleted, the entry at 1 is removed, then the one at 4 is removed and
    // entered again at 1.
    indexLimitEntry(name, index, &old, nullptr);
    if (index != last) {
      const Row& moved = t->rows()[index];
      indexLimitEntry(name, last, &moved, nullptr);
      indexLimitEntry(name, index, nullptr, &moved);
    }
  }
  noteLimitInput(name, &old, nullptr);
  noteRuleInput(name);
  emitChange(*t, ChangeKind::Delete, old, old);
}

// Hands out the oldest spare, but only if nothing else shares its data any more; a client still
// holding that change keeps it from being reused, and an empty row is returned instead. The spare
// still carries its old values.
Row Server::takeSpare(const Table& table)
{
  const auto it = m_spareRows.find(&table.desc());
  if (it == m_spareRows.end() || it->empty() || !it->front().isDetached())
    return {};
  Row spare = std::move(it->front());
  it->pop_front();
  return spare;
}

// The edit is made on a row apart from the table and takes effect only when its result is given to
// updateRow(). The index must be valid.
Server::RowEdit Server::editRow(const Table& table, int index)
{
  return RowEdit(table.desc(), table.rows()[index], takeSpare(table));
}

// The table must be a changeable one and the index valid; neither is checked here. Going through
// updateRow() is what takes a withdrawn order out of its book and shrinks its price level.
void Server::markWithdrawn(const QString& name, int index)
{
  Table* t = mutableTable(name);
  RowEdit r = editRow(*t, index);
  r.set(QStringLiteral("STATUS"), letter(kStatusWithdrawn));
  r.set(QStringLiteral("WITHDRAWTIME"), systemDateTime().time());
  updateRow(name, index, r.row());
}

// Looks for the first value too large for its column and describes it in error. Names that are not
// columns are passed over, and an unknown table passes as a whole.
bool Server::fitsColumns(const QString& name, const QVariantMap& values, Reply* error) const
{
  const Table* t = table(name);
  if (!t)
    return true;
  for (auto it = values.begin(); it != values.end(); ++it) {
    const int f = t->desc().indexOf(it.key());
    if (f < 0 || fitsField(t->desc().fields[f], it.value()))
      continue;
    const FieldDesc& fd = t->desc().fields[f];
    const double v = it.value().toDouble();
    // Whole numbers are shown as they are and prices with two decimals. From 1e21 on, the short
    // form is used, so 2.5e22 reads 2.5e+22 instead of a long run of digits.
    const QString shown = fd.type != QMetaType::Double ? QString::number(it.value().toLongLong())
                          : std::fabs(v) < 1e21        ? QString::number(v, 'f', 2)
                                                       : QString::number(v, 'g', 6);
    *error = refuse(kReplyBadParam, QStringLiteral("%1 %2 is more than the trading system keeps (%3 digits)")
                                        .arg(paramWords(it.key()), shown)
                                        .arg(fd.length));
    return false;
  }
  return true;
}

Reply Server::refuse(int code, const QString& text) const
{
  Reply r;
  r.ok = false;
  r.code = code;
  r.text = text;
  return r;
}

void Server::applyFault(Reply* r) { takeFault(&r->delivery, &r->delayMs); }

void Server::applyFault(LoadResult* r) { takeFault(&r->delivery, &r->delayMs); }

// A planned delay or drop touches only the delivery: the transaction or load has already been
// carried out by then. Clearing the fault makes it work once.
void Server::takeFault(Delivery* delivery, int* delayMs)
{
  if (m_fault == Fault::Delay) {
    *delivery = Delivery::Delayed;
    *delayMs = m_faultMs;
  } else if (m_fault == Fault::Drop) {
    *delivery = Delivery::Dropped;
  }
  m_fault = Fault::None;
}

// There is one place for a planned fault, so planning another replaces the one before. A negative
// delay counts as none.
void Server::delayNextReply(int ms)
{
  m_fault = Fault::Delay;
  m_faultMs = std::max(0, ms);
}

void Server::dropNextReply() { m_fault = Fault::Drop; }

// Unlike a delay or a drop, this fault is answered before the handler runs, so the transaction
// changes nothing.
void Server::failNextReply(int code, const QString& text)
{
  m_fault = Fault::Fail;
  m_faultCode = code;
  m_faultText = text;
}

// Kept apart from m_fault: it waits through loads of other tables until the named one is asked
// for, then is cleared.
void Server::failNextLoadOf(const QString& table, int code, const QString& text)
{
  m_failLoadTable = table;
  m_failLoadCode = code;
  m_failLoadText = text;
}

void Server::cutConnection(SessionId id)
{
  Session* s = session(id);
  if (!s || !s->connected)
    return;
  // Cleared before the sink is called, so a handler that asks already sees the session as cut, and
  // a second cut does nothing. The session itself stays until logout().
  s->connected = false;
  if (s->onDisconnect)
    s->onDisconnect(QStringLiteral("Connection to the trading system is lost"));
}

qint64 Server::clockMs() const { return m_clock->NowMs() - m_clockStartMs; }

// Gives a market that a new server can be started on. With an opening time of 10:00 and 90 minutes
// gone, it opens at 11:30; once the clock has run past the trade date, the last millisecond of the
// day is used.
Market Server::state() const
{
  Market m = m_market;
  // Started on this state, the system clock goes on from the time reached (within the trade date).
  const QDateTime now = systemDateTime();
  m.settings.openTime = now.date() == m.settings.tradeDate ? now.time() : QTime(23, 59, 59, 999);
  // Only the deal numbers are kept, not the due times: a server started on this state gives each
  // deal the full settlement delay again.
  for (const Pending& p : m_pendingOtc)
    m.settings.otcPending.append(p.dealNo);
  for (const auto& svc : m_services) {
    m.services.push_back(svc->state());
    // Services get the root's time, so that all of them go on from the same moment.
    m.services.back().settings.openTime = m.settings.openTime;
  }
  return m;
}

QDateTime Server::systemDateTime() const
{
  // Local time costs a time zone look-up (a file check) per call: the
  // clock stands still between transactions, so one answer is kept.
  const qint64 ms = clockMs();
  // The kept answer holds only while the clock, the trade date and the opening time are all
  // unchanged. With an opening time of 10:00 and 90000 ms gone, the result is 10:01:30.
  if (!m_now.valid || m_now.ms != ms || m_now.date != m_market.settings.tradeDate ||
      m_now.open != m_market.settings.openTime) {
    m_now.value = QDateTime(m_market.settings.tradeDate, m_market.settings.openTime).addMSecs(ms);
    m_now.ms = ms;
    m_now.date = m_market.settings.tradeDate;
    m_now.open = m_market.settings.openTime;
    m_now.valid = true;
  }
  return m_now.value;
}

void Server::advanceClock(int seconds) { advanceClockMs(qint64(seconds) * 1000); }

void Server::advanceClockMs(qint64 ms)
{
  // The clock is shared, so the root moves it and then polls itself and all its services; a
  // service acting alone would leave the others' due work undone.
  if (m_parent) {
    m_parent->advanceClockMs(ms);
    return;
  }
  m_clock->Advance(ms);
  poll();
}

// A null clock goes back to the server's own, which is made now if there is none yet. Services
// pass the call to the root.
void Server::setClock(IKrClock* clock)
{
  if (m_parent) {
    m_parent->setClock(clock);
    return;
  }
  IKrClock* next = clock;
  if (!next) {
    if (!m_ownClock)
      m_ownClock = m_options.realClock ? std::unique_ptr<IKrClock>(std::make_unique<TKrRealClock>())
                                       : std::make_unique<TKrManualClock>();
    next = m_ownClock.get();
  }
  if (next == m_clock)
    return;
  // The system time and every due time (kept since the start) go on from where they are.
  const qint64 reached = clockMs();
  m_clock = next;
  m_clockStartMs = m_clock->NowMs() - reached;
  m_now.valid = false;
  // Services hold their own copies of the clock pointer and the start, so both must be changed
  // along with the root's.
  for (const auto& s : m_services) {
    s->m_clock = m_clock;
    s->m_clockStartMs = m_clockStartMs;
    s->m_now.valid = false;
  }
}

// Returns the earliest due time as a reading of the clock itself, or -1 when nothing is waiting. A
// negative time passed to note() means that this piece of work is not planned.
qint64 Server::nextDueMs() const
{
  qint64 due = -1;
  auto note = [&](qint64 sinceStart) {
    if (sinceStart >= 0 && (due < 0 || sinceStart < due))
      due = sinceStart;
  };
  for (const Pending& p : m_pendingOtc)
    note(p.dueMs);
  for (const RfsPending& p : m_rfsPending)
    note(p.dueMs);
  note(m_daDueMs);
  note(m_daEndMs);
  if (m_market.settings.mmStatsMs > 0)
    note(m_statsLastMs + m_market.settings.mmStatsMs);
  // The own times count from the start, while the services' results are already clock readings, so
  // the shift must come before the two are compared. With a start of 10000, a deal due at 3000
  // gives 13000.
  if (due >= 0)
    due += m_clockStartMs;
  for (const auto& s : m_services)
    if (const qint64 d = s->nextDueMs(); d >= 0 && (due < 0 || d < due))
      due = d;
  return due;
}

// Carries out the work that has come due, here and then in the services. Called from within a
// transaction or another poll it does nothing, and the work waits for the next call.
void Server::poll()
{
  if (m_busy)
    return;
  m_busy = true;
  settleDue();
  rfsDue();
  statsDue();
  discreteAuctionDue();
  algoDue();
  m_busy = false;
  for (const auto& s : m_services)
    s->poll();
  commitJournal();
}

// Copies only the declared parameters to out, converted to their types; others are dropped without
// an error. On failure out may be part-filled and must not be used.
bool Server::checkParams(const TransactionDesc& desc, const QVariantMap& in, QVariantMap* out, Reply* error) const
{
  for (const ParamDesc& p : desc.params) {
    const QVariant raw = in.value(p.name);
    // An empty text counts as not given for a number or a date, but is a proper value for a text
    // parameter.
    const bool absent =
        !raw.isValid() || raw.isNull() ||
        (raw.metaType().id() == QMetaType::QString && raw.toString().isEmpty() && p.type != QMetaType::QString);
    if (absent) {
      if (p.required) {
        *error = refuse(kReplyMissingParam, QStringLiteral("%1 is not given").arg(paramWords(p.name)));
        return false;
      }
      continue;
    }
    if (raw.metaType().id() == QMetaType::QVariantList || raw.metaType().id() == QMetaType::QStringList) {
      if (!p.multi) {
        *error = refuse(kReplyBadParam, QStringLiteral("%1 takes a single value").arg(paramWords(p.name)));
        return false;
      }
      QVariantList list;
      // One bad or null item refuses the whole list.
      for (const QVariant& item : raw.toList()) {
        QVariant v;
        if (!convertValue(item, p.type, &v) || v.isNull()) {
          *error =
              refuse(kReplyBadParam, QStringLiteral("%1 cannot be \"%2\"").arg(paramWords(p.name), item.toString()));
          return false;
        }
        list.append(v);
      }
      out->insert(p.name, list);
      continue;
    }
    QVariant v;
    if (!convertValue(raw, p.type, &v)) {
      *error = refuse(kReplyBadParam, QStringLiteral("%1 cannot be \"%2\"").arg(paramWords(p.name), raw.toString()));
      return false;
    }
    // A parameter that may take several values always reaches the handler as a list, so a single 5
    // becomes a list holding 5.
    out->insert(p.name, p.multi ? QVariant(QVariantList{v}) : v);
  }
  return true;
}

// Each outcome, a refusal included, ends with a committed journal and a sequence number of its
// own. If m_seq stands at 40 and the transaction streams two changes, they get 41 and 42 and the
// reply 43, so a client can tell which changes came before the reply.
Reply Server::execute(SessionId id, const QString& name, const QVariantMap& params)
{
  Reply r;
  Session* s = session(id);
  // Noted before any check, so refused transactions are kept too, with the user left empty if the
  // session is unknown.
  if (m_options.keepReceived)
    m_received.append({s && s->user ? s->user->id : QString(), name, maskedParams(params)});
  if (!s || !s->connected) {
    r = refuse(kReplyNotConnected, QStringLiteral("Not connected to the trading system"));
  } else if (m_busy) {
    r = refuse(kReplyRefused, QStringLiteral("The trading system is busy; a change handler may not send %1").arg(name));
  } else if (!userActive(s->user->id)) {
    r = refuse(kReplyNoRights, QStringLiteral("User %1 is not an active user of the trading system").arg(s->user->id));
  } else if (m_fault == Fault::Fail) {
    r = refuse(m_faultCode, m_faultText);
    m_fault = Fault::None;
  } else {
    m_busy = true;
    // Work that is already due is done first, so the handler sees the market as it stands at the
    // present clock time.
    settleDue();
    rfsDue();
    const TransactionDesc* desc = m_market.transaction(name);
    const Handler handler = m_handlers.value(name, nullptr);
    Ctx c;
    c.session = s;
    c.user = s->user;
    c.role = roleOf(*s);
    c.desc = desc;
    c.opr = name.startsWith(QLatin1String("OPR_"));
    c.swap = name.endsWith(QLatin1String("_SWAP"));
    // A check that fails fills r itself, which is why the role branch has no body. The parameter
    // checks run from left to right, as the later ones need the converted values in c.params.
    if (!desc) {
      r = refuse(kReplyUnknownTransaction, QStringLiteral("Unknown transaction %1").arg(name));
    } else if (!handler) {
      r = refuse(kReplyNoHandler, QStringLiteral("Transaction %1 is not supported by the trading system").arg(name));
    } else if (!checkRole(c, &r)) {
    } else if (checkParams(*desc, params, &c.params, &r) && checkParamRules(c, &r) && checkFirmTouched(c, &r)) {
      r = (this->*handler)(c);
    }
    m_busy = false;
    applyFault(&r);
  }
  commitJournal();
  r.seq = ++m_seq;
  return r;
}

// Computed tables go to computeRequest(); the others are read row by row through the filters, the
// visibility rule and the masks. Like execute(), it first does the work that is due and ends with
// a sequence number.
LoadResult Server::loadTable(SessionId id, const QString& name, const QVariantMap& params)
{
  LoadResult out;
  Session* s = session(id);
  auto fail = [&](int code, const QString& text) {
    out.ok = false;
    out.code = code;
    out.text = text;
  };
  const int ti = m_tableIndex.value(name, -1);
  if (!s || !s->connected) {
    fail(kReplyNotConnected, QStringLiteral("Not connected to the trading system"));
  } else if (m_busy) {
    fail(kReplyRefused, QStringLiteral("The trading system is busy; a change handler may not load %1").arg(name));
  } else if (m_fault == Fault::Fail) {
    fail(m_faultCode, m_faultText);
    m_fault = Fault::None;
  } else if (!m_failLoadTable.isEmpty() && name == m_failLoadTable) {
    fail(m_failLoadCode, m_failLoadText);
    m_failLoadTable.clear();
  } else if (ti < 0) {
    fail(kReplyUnknownTable, QStringLiteral("Unknown table %1").arg(name));
  } else {
    m_busy = true;
    settleDue();
    rfsDue();
    const Table& t = m_market.tables[ti];
    const TableDesc& d = t.desc();
    if (d.kind == TableKind::Request) {
      computeRequest(*s, d, params, &out);
    } else {
      // An info table has no rows of its own to read: they come from its source table, whose
      // columns the parameters are matched against.
      const Table* src = d.kind == TableKind::Info ? table(d.source) : &t;
      // Each entry pairs a column with the values accepted for it. A row must match in every
      // listed column, with any one value being enough in each; an empty list of values lets no
      // row through.
      QVector<QPair<int, QVariantList>> filters;
      bool good = true;
      for (auto it = params.begin(); it != params.end() && good; ++it) {
        const int f = src->desc().indexOf(it.key());
        if (f < 0)
          continue;  // not a column: a load option the simulator does not need
        QVariantList values;
        const QVariantList raw = it.value().metaType().id() == QMetaType::QVariantList ||
                                         it.value().metaType().id() == QMetaType::QStringList
                                     ? it.value().toList()
                                     : QVariantList{it.value()};
        // An empty FIRMID asks for the user's own firm.
        const bool ownFirm = it.key().compare(QLatin1String("FIRMID"), Qt::CaseInsensitive) == 0 && raw.size() == 1 &&
                             raw.first().toString().isEmpty();
        for (const QVariant& r : ownFirm ? QVariantList{s->user->firm} : raw) {
          QVariant v;
          if (!convertValue(r, src->desc().fields[f].type, &v)) {
            fail(kReplyBadParam,
                 QStringLiteral("Load parameter %1 has a bad value \"%2\"").arg(it.key(), r.toString()));
            good = false;
            break;
          }
          values.append(v);
        }
        filters.append({f, values});
      }
      if (good && d.kind == TableKind::Info) {
        // An info table answers one row by its number; without the number it is a question without sense.
        for (int k : src->desc().keyIndexes()) {
          const QString kn = src->desc().fields[k].name;
          const QVariant v = params.value(kn);
          if (!v.isValid() || v.isNull()) {
            fail(kReplyMissingParam, QStringLiteral("Load parameter %1 of %2 is missing").arg(kn, name));
            good = false;
            break;
          }
        }
      }
      if (good) {
        out.ok = true;
        for (const Row& row : src->rows()) {
          if (!rowVisible(*s, d, row))
            continue;
          bool pass = true;
          for (const auto& f : filters)
            pass = pass && f.second.contains(row.value(f.first));
          if (pass)
            out.rows.append(shownRow(*s, d, row));
        }
        // The system's time table answers the time of the market's clock, not the time the file was written.
        if (const int st = name == QLatin1String("SYSTIME") ? d.indexOf(QStringLiteral("SYSTIME")) : -1; st >= 0)
          for (Row& row : out.rows)
            row[st] = systemDateTime();
      }
    }
    m_busy = false;
    applyFault(&out);
  }
  commitJournal();
  out.seq = ++m_seq;
  return out;
}

// Returns null if the table or the security is missing, and then leaves index untouched. The
// pointer leads into the table's own rows, so it should not be kept across an insert or a delete.
const Row* Server::security(const QString& board, const QString& code, int* index) const
{
  const Table* t = table(kSecurities());
  if (!t)
    return nullptr;
  const QVector<int> fields{t->desc().indexOf(F_SECBOARD), t->desc().indexOf(F_SECCODE)};
  const int i = t->firstWith(fields, {board, code});
  if (i < 0)
    return nullptr;
  if (index)
    *index = i;
  return &t->rows()[i];
}

bool Server::isOtcBoard(const QString& board) const { return m_market.settings.otcBoards.contains(board); }

// The weighted-average fixing's quotes stay out of the public book; the
// security's HIDDENBUY/HIDDENSELL tell whether a side holds any.
bool Server::hidesQuotes(const QString& board, const QString& code)
{
  return board == QLatin1String("WAPS") && code == QLatin1String("USDRUB_WAP0");
}

}  // namespace tradesim
