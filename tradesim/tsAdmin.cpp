// The exchange's and the firms' administration: suspensions, blocks,
// permissions, limits, passwords, log-offs, address ranges and trading
// suspension, individual risk parameters and pre-funding flags, and the
// rights rule that decides who may send them.
#include "tsServer_p.h"

#include "tradesim/tsPassword.h"

#include <cmath>
#include <functional>

namespace tradesim {

namespace {

const QString kBankAcc = QStringLiteral("BANKACC");
const QString kRiskBankAcc = QStringLiteral("RISK_BANKACC");
const QString kTrdAcc = QStringLiteral("TRDACC");
const QString kUsers = QStringLiteral("USERS");
const QString kAccountBalance = QStringLiteral("ACCOUNT_BALANCE");

bool yesNo(const QString& v) { return v == QLatin1String("Y") || v == QLatin1String("N"); }

// The keys of a permission row besides the firm or user; a null key is the empty text.
const char* const kPermKeys[] = {"MARKETID", "INSTRID", "BOARDID", "SECCODE"};

// Every permission bit a user may hold: the absence of a row means this set.
constexpr qlonglong kDefaultPerms = 15;

// A parameter that is present but null counts as not sent.
bool sent(const QVariantMap& params, const QString& name)
{
  const QVariant v = params.value(name);
  return v.isValid() && !v.isNull();
}

// The helpers here are outside Server, so they build their refusals themselves instead of calling
// its refuse().
Reply refusal(int code, const QString& text)
{
  Reply r;
  r.code = code;
  r.text = text;
  return r;
}

// The 'Y'/'N' flags among names that were sent.
bool takeFlags(const QVariantMap& params, const QStringList& names, QVariantMap* values, Reply* error)
{
  // Flags before a bad one are already in values when this returns false, so a caller must drop
  // values on failure.
  for (const QString& name : names) {
    // A flag that was not sent stays out of values, and the row being changed keeps what it had.
    if (!sent(params, name))
      continue;
    const QString v = params.value(name).toString();
    if (!yesNo(v)) {
      *error = refusal(kReplyBadParam, QStringLiteral("%1 must be yes or no").arg(paramWords(name)));
      return false;
    }
    values->insert(name, v);
  }
  return true;
}

// limit + "SET" (a required 'Y'/'N') and the limit from valueParam, which a set flag 'Y' needs.
bool takeLimit(const QVariantMap& params, const QString& limit, const QString& valueParam, QVariantMap* values,
               Reply* error)
{
  // The column for the limit and the parameter that brings it may differ: limit "LIMITSELL" with
  // valueParam "QTYLIMITSELL" fills the columns LIMITSELLSET and LIMITSELL.
  const QString setFlag = limit + QStringLiteral("SET");
  if (!yesNo(params.value(setFlag).toString())) {
    *error = refusal(kReplyBadParam, QStringLiteral("%1 must be yes or no").arg(paramWords(setFlag)));
    return false;
  }
  values->insert(setFlag, params.value(setFlag).toString());
  // A value sent with the flag 'N' is stored too. An 'N' without a value leaves the stored number
  // alone, so switching a limit off does not erase it.
  if (sent(params, valueParam)) {
    values->insert(limit, params.value(valueParam));
  } else if (values->value(setFlag).toString() == QLatin1String("Y")) {
    *error = refusal(kReplyMissingParam, QStringLiteral("A limit set needs its value (%1)").arg(valueParam));
    return false;
  }
  return true;
}

}  // namespace

// Many names share a handler, which reads c.desc->name to tell them apart. Several handlers end in
// an else that takes whatever name is left: doTrdAccChange, for one, would treat a new name as
// OPR_TRDACC_UNSUSP. Look at the handler's branches before adding a name here.
void Server::addAdminHandlers()
{
  const auto add = [this](const char* name, Handler h) { m_handlers.insert(QLatin1String(name), h); };
  add("OPR_BANKACC_SUSP", &Server::doBankAccSusp);
  add("OPR_BANKACC_UNSUSP", &Server::doBankAccSusp);
  add("OPR_SET_BANKACC_RMCHECK", &Server::doBankAccRmCheck);
  add("OPR_SET_BANKACCMODE", &Server::doBankAccMode);
  add("OPR_SEC_SUSP", &Server::doSecStatus);
  add("OPR_SEC_UNSUSP", &Server::doSecStatus);
  add("OPR_SEC_STATUS", &Server::doSecStatus);
  add("OPR_SEC_NORMAL", &Server::doSecStatus);
  add("OPR_SEC_CLOSE", &Server::doSecStatus);
  add("OPR_BOARD_SUSP", &Server::doBoardSusp);
  add("OPR_BOARD_UNSUSP", &Server::doBoardSusp);
  add("OPR_FIRM_PERMS", &Server::doPerms);
  add("OPR_USER_PERMS", &Server::doPerms);
  add("OPR_FIRM_SUSP", &Server::doPerms);
  add("OPR_FIRM_UNSUSP", &Server::doPerms);
  add("OPR_USER_SUSP", &Server::doPerms);
  add("OPR_USER_UNSUSP", &Server::doPerms);
  add("OPR_TRDACC_SUSP", &Server::doTrdAccChange);
  add("OPR_TRDACC_UNSUSP", &Server::doTrdAccChange);
  add("OPR_TRDACC_ORDERTYPE", &Server::doTrdAccChange);
  add("SET_TRDACC_CHECK_HOLDINGS", &Server::doTrdAccChange);
  add("SET_TRDACC_FULLCOVERED", &Server::doTrdAccChange);
  add("SET_BANKACC_FCLIMIT1", &Server::doBankAccFcLimit);
  add("SET_BANKACC_FCLIMIT2", &Server::doBankAccFcLimit);
  add("SET_HOLD_FCLIMIT1", &Server::doHoldLimit);
  add("SET_HOLD_FCLIMIT2", &Server::doHoldLimit);
  add("SET_HOLD_LIMITS", &Server::doHoldLimit);
  add("OPR_LOAD_POSN", &Server::doPositionLimit);
  add("SET_LIMIT1", &Server::doPositionLimit);
  add("CHECK_SINGLE_LIMIT", &Server::doCheckSingleLimit);
  add("OPR_USER_LOGOFF", &Server::doUserLogoff);
  add("RISK_OPR_USER_LOGOFF", &Server::doUserLogoff);
  add("USER_LOGOFF", &Server::doUserLogoff);
  add("RISK_USER_LOGOFF", &Server::doUserLogoff);
  add("OPR_USER_PASSWORD", &Server::doUserPassword);
  add("SET_USER_PASSWORD", &Server::doUserPassword);
  add("FORCE_USER_CHANGE_PASSWORD", &Server::doUserFlag);
  add("OPR_ENABLE_SET_LIMIT", &Server::doUserFlag);
  add("OPR_ADD_IPADDR", &Server::doIpAddr);
  add("OPR_DEL_IPADDR", &Server::doIpAddr);
  add("USER_TRADE_SUSP", &Server::doUserTradeSusp);
  add("USER_TRADE_UNSUSP", &Server::doUserTradeSusp);
  add("USER_TRADE_SUSPEND", &Server::doUserTradeSusp);
  add("USER_TRADE_UNSUSPEND", &Server::doUserTradeSusp);
  add("OPR_CANCEL_TRADE", &Server::doCancelTrade);
  for (const char* n :
       {"SET_RM_PRICERANGE_FIRM", "SET_RM_COLLATERAL", "CLEAR_RM_COLLATERAL", "SET_RM_COLLATERALPERCENT",
        "CLEAR_RM_COLLATERALPERCENT", "SET_RM_PRODUCT_SPREAD", "CLEAR_RM_PRODUCT_SPREAD"})
    add(n, &Server::doRmParam);
  add("SET_RM_TRDACC_PRICERANGE", &Server::doRmTrdAccPriceRange);
  add("CLEAR_RM_TRDACC_PRICERANGE", &Server::doRmTrdAccPriceRange);
  for (const char* n : {"SET_RM_CALC_PERCENT", "SET_BANKACC_FULLCOVERED", "OPR_SET_FIRM_FULLCOVERED"})
    add(n, &Server::doFullCoveredFlag);
  add("SET_FIRMRELATION", &Server::doFirmRelation);
  add("DEL_FIRMRELATION", &Server::doFirmRelation);
}

// The word may stand anywhere in the name, so a parameter called NEWPASSWORD would be covered as
// well. The comparison is case-sensitive.
bool Server::isPasswordParam(const QString& name) { return name.contains(QLatin1String("PASSWORD")); }

// The caller's map stays as it is, since the handlers still need the real password. The mask has a
// fixed length and so does not tell how long the password was.
QVariantMap Server::maskedParams(const QVariantMap& params)
{
  QVariantMap out = params;
  for (auto it = out.begin(); it != out.end(); ++it)
    if (isPasswordParam(it.key()))
      it.value() = QStringLiteral("********");
  return out;
}

// ---- rights ---------------------------------------------------------------------------------------------------

bool Server::checkRole(const Ctx& c, Reply* error) const
{
  // The role is the first of two conditions. A case that ends in break has passed only this one,
  // and the access flag after the switch may still refuse.
  switch (c.desc->rights) {
  case Rights::Admin:
    if (!c.role->admin) {
      *error = refuse(kReplyNoRights, QStringLiteral("Only the exchange's administrators may do this"));
      return false;
    }
    break;
  // There are three ways in: an administrator, a role that manages, or a role whose id the
  // transaction itself lists.
  case Rights::Manager:
    if (!c.role->admin && !c.role->manages && !c.desc->roles.contains(c.role->id)) {
      *error = refuse(kReplyNoRights, QStringLiteral("User %1 has no right to do this").arg(c.user->id));
      return false;
    }
    break;
  // With c.opr set the transaction is left to administrators, even though its rights say Trader.
  // Otherwise a trading role or an administrator will do.
  case Rights::Trader:
    if (c.opr && !c.role->admin) {
      *error = refuse(kReplyNoRights, QStringLiteral("Only the exchange's administrators may do this"));
      return false;
    }
    if (!c.opr && !c.role->trades && !c.role->admin) {
      *error = refuse(kReplyNoRights, QStringLiteral("User %1 has no right to do this").arg(c.user->id));
      return false;
    }
    break;
  case Rights::Any:
    break;
  }
  // One common bit is enough: user flags 6 and a needed flag 4 give 4, which passes. A transaction
  // whose flag is 0 needs no access right, and administrators are not asked for one.
  if (c.desc->accessFlag && !c.role->admin &&
      (userNumber(c.user->id, QStringLiteral("ACCESSFLAGS")) & c.desc->accessFlag) == 0) {
    *error = refuse(kReplyNoRights, QStringLiteral("User %1 lacks the access right this needs").arg(c.user->id));
    return false;
  }
  return true;
}

bool Server::checkFirmTouched(const Ctx& c, Reply* error) const
{
  // checkRole settles what kind of user may send the transaction; this settles whose data it may
  // touch. It matters only for Manager transactions from someone other than an administrator.
  if (c.role->admin || c.desc->rights != Rights::Manager)
    return true;
  const QString own = c.user->firm;
  const auto deny = [&](const QString& what) {
    *error = refuse(kReplyNoRights, QStringLiteral("User %1 may not do this for %2").arg(c.user->id, what));
    return false;
  };
  // An id left empty is not checked here. The handler has to cope with it, for example by taking
  // the sender's firm or by refusing.
  const QString firm = c.text(F_FIRMID);
  if (!firm.isEmpty() && firm != own)
    return deny(QStringLiteral("firm %1").arg(firm));
  // An id of another firm or one that does not exist is refused alike: the refusal tells nothing of others.
  if (const QString bank = c.text(F_BANKACCID); !bank.isEmpty()) {
    // The owner is read from the account's row. A missing table gives row -1 and ends in the same
    // refusal as a missing account.
    const Table* t = table(kBankAcc);
    const int row = t ? t->find({bank}) : -1;
    if (row < 0 || t->value(row, F_FIRMID).toString() != own)
      return deny(QStringLiteral("account %1").arg(bank));
  }
  if (const QString acc = c.text(F_TRDACCID); !acc.isEmpty()) {
    // The reason mayUseAccount gives is dropped on purpose: passing it on could show whether the
    // account exists.
    Reply unused;
    if (!mayUseAccount(c, acc, AccountUse::Manage, nullptr, nullptr, &unused))
      return deny(QStringLiteral("account %1").arg(acc));
  }
  if (const QString uid = c.text(F_USERID); !uid.isEmpty()) {
    const UserDesc* u = m_market.user(uid);
    if (!u || u->firm != own)
      return deny(QStringLiteral("user %1").arg(uid));
  }
  return true;
}

// ---- row helpers ----------------------------------------------------------------------------------------------

QVector<int> Server::rowsWhere(const QString& name, const QVariantMap& match) const
{
  // Returns row indexes in ascending order after a scan of the whole table. An empty match selects
  // each row. The indexes describe the table as it is now, so use them before rows are added or
  // deleted.
  QVector<int> out;
  const Table* t = table(name);
  if (!t)
    return out;
  QVector<QPair<int, QString>> fields;
  for (auto it = match.begin(); it != match.end(); ++it) {
    // A column the table does not have matches nothing. Skipping the condition instead would widen
    // the match, and a caller could then change rows it did not mean.
    const int f = t->desc().indexOf(it.key());
    if (f < 0)
      return out;
    // Both sides are compared as text, so the number 5 matches "5" and a null column matches an
    // empty text. The permission and risk parameter keys rely on the second.
    fields.append({f, it.value().toString()});
  }
  for (int i = 0; i < t->size(); ++i) {
    const Row& r = t->rows()[i];
    bool all = true;
    for (const auto& [f, v] : fields)
      all = all && r.value(f).toString() == v;
    if (all)
      out.append(i);
  }
  return out;
}

// A missing table or row is passed over in silence, so a caller that must report it has to check
// first. The columns are gathered in one edited row and handed to updateRow once, which makes them
// a single update.
void Server::writeColumns(const QString& name, int index, const QVariantMap& values)
{
  const Table* t = table(name);
  if (!t || !t->row(index))
    return;
  RowEdit e = editRow(*t, index);
  for (auto it = values.begin(); it != values.end(); ++it)
    e.set(it.key(), it.value());
  updateRow(name, index, e.row());
}

// Returns the index of the row changed or added, or -1 without the table. If several rows match,
// the first one is changed, so the key should name what makes a row unique. It should also name
// only columns the table has: an unknown one matches nothing, and the call would then try to
// insert.
int Server::upsertRow(const QString& name, const QVariantMap& key, const QVariantMap& values)
{
  const Table* t = table(name);
  if (!t)
    return -1;
  const QVector<int> found = rowsWhere(name, key);
  if (!found.isEmpty()) {
    writeColumns(name, found.first(), values);
    return found.first();
  }
  RowEdit e(t->desc());
  for (auto it = key.begin(); it != key.end(); ++it)
    e.set(it.key(), it.value());
  // The values follow the key, so a column named in both ends up with the one from values. An
  // existing row gets the values alone.
  for (auto it = values.begin(); it != values.end(); ++it)
    e.set(it.key(), it.value());
  return insertRow(name, e.row());
}

// Unlike takeFlags, this insists on the flag: an empty text is neither 'Y' nor 'N' and is refused.
// The text is stored in value even when the result is false.
bool Server::flagParam(const Ctx& c, const QString& name, QString* value, Reply* error) const
{
  *value = c.text(name);
  if (!yesNo(*value)) {
    *error = refuse(kReplyBadParam, QStringLiteral("%1 must be yes or no").arg(paramWords(name)));
    return false;
  }
  return true;
}

// The index belongs to BANKACC and must not be used on RISK_BANKACC, where the same account may
// sit in another row. On failure it is -1.
bool Server::findBankAcc(const Ctx& c, int* row, Reply* error) const
{
  const QString bank = c.text(F_BANKACCID);
  const Table* t = table(kBankAcc);
  *row = t ? t->find({bank}) : -1;
  if (*row < 0) {
    *error = refuse(kReplyNotFound, QStringLiteral("Account %1 not found").arg(bank));
    return false;
  }
  return true;
}

// Settlement-account changes go to the trading system's row and to the clearing system's.
void Server::writeBankAcc(const QString& bank, const QVariantMap& values)
{
  // The row is looked up in each table separately, and a table that lacks the account is skipped.
  // Handlers call findBankAcc first, because nothing here reports an account that is in neither.
  for (const QString& name : {kBankAcc, kRiskBankAcc})
    if (const Table* t = table(name); t && t->find({bank}) >= 0)
      writeColumns(name, t->find({bank}), values);
}

Reply Server::done(const QString& text) const
{
  Reply r;
  r.ok = true;
  r.code = kReplyOk;
  r.text = text;
  return r;
}

// ---- settlement accounts --------------------------------------------------------------------------------------

Reply Server::doBankAccSusp(Ctx& c)
{
  Reply e;
  int row = -1;
  if (!findBankAcc(c, &row, &e))
    return e;
  const bool suspend = c.desc->name == QLatin1String("OPR_BANKACC_SUSP");
  writeBankAcc(c.text(F_BANKACCID), {{F_STATUS, suspend ? QStringLiteral("S") : QStringLiteral("A")}});
  return done(QStringLiteral("Account %1 %2").arg(c.text(F_BANKACCID), suspend ? "suspended" : "unsuspended"));
}

Reply Server::doBankAccRmCheck(Ctx& c)
{
  Reply e;
  int row = -1;
  if (!findBankAcc(c, &row, &e))
    return e;
  // Both flags are optional, but at least one has to come. The one not sent keeps its stored
  // value, because takeFlags leaves it out of the map.
  QVariantMap values;
  if (!takeFlags(c.params, {QStringLiteral("ALLOWUTSLBREACH"), QStringLiteral("ALLOWDEFAULTPROC")}, &values, &e))
    return e;
  if (values.isEmpty())
    return refuse(kReplyMissingParam,
                  QStringLiteral("Say whether the account may breach its limits or be closed out by default"));
  writeBankAcc(c.text(F_BANKACCID), values);
  return done(QStringLiteral("Account %1 changed").arg(c.text(F_BANKACCID)));
}

Reply Server::doBankAccMode(Ctx& c)
{
  Reply e;
  int row = -1;
  if (!findBankAcc(c, &row, &e))
    return e;
  const qlonglong mode = c.p(QStringLiteral("MODE")).toLongLong();
  const QString flag = c.text(QStringLiteral("BANKACCFLAG"));
  // A request changes one bit, so a combination such as 3 is refused.
  if (mode != 1 && mode != 2 && mode != 4)
    return refuse(kReplyBadParam, QStringLiteral("Unknown account mode"));
  if (flag != QLatin1String("S") && flag != QLatin1String("R"))
    return refuse(kReplyBadParam, QStringLiteral("The account mode must be set or reset"));
  const qlonglong old = table(kBankAcc)->value(row, QStringLiteral("BANKACCMODE")).toLongLong();
  // 'S' adds the bit and 'R' removes it, leaving the others alone. From mode 5, setting 2 gives 7
  // and resetting 4 gives 1. Repeating a request changes nothing more.
  const qlonglong now = flag == QLatin1String("S") ? (old | mode) : (old & ~mode);
  writeBankAcc(c.text(F_BANKACCID), {{QStringLiteral("BANKACCMODE"), now}});
  return done(QStringLiteral("Account %1 mode %2").arg(c.text(F_BANKACCID)).arg(now));
}

// More than a check: when the account is short, its active orders are withdrawn. The reply is
// still a success, and the sender learns of the shortage from its text and from WITHDRAWN.
Reply Server::doCheckSingleLimit(Ctx& c)
{
  Reply e;
  int row = -1;
  if (!findBankAcc(c, &row, &e))
    return e;
  const QString bank = c.text(F_BANKACCID);
  const QString firm = table(kBankAcc)->value(row, F_FIRMID).toString();
  // The single limit is short when a planned position of the account is below zero.
  bool shortOfCover = false;
  // The positions are not added up: a single matching row below zero makes the account short,
  // however large the others are. Only positions with the market's default tag are looked at.
  for (int i :
       rowsWhere(kPositions(),
                 {{F_FIRMID, firm}, {F_BANKACCID, bank}, {QStringLiteral("TAG"), m_market.settings.positionTag}}))
    shortOfCover = shortOfCover || table(kPositions())->value(i, QStringLiteral("PLANNEDPOS")).toDouble() < 0;
  if (!shortOfCover)
    return done(QStringLiteral("The collateral of account %1 is sufficient").arg(bank));
  QVector<int> active;
  const Table* orders = table(kOrders());
  if (orders) {
    // Orders name a trading account while the check is about a settlement account, so the firm's
    // trading accounts tied to it are listed first and the orders compared with that list.
    QStringList accounts;
    for (int i : rowsWhere(kTrdAcc, {{F_FIRMID, firm}, {F_BANKACCID, bank}}))
      accounts << table(kTrdAcc)->value(i, F_TRDACCID).toString();
    for (int i = 0; i < orders->size(); ++i)
      if (orders->value(i, F_STATUS).toString() == letter(kStatusActive) &&
          orders->value(i, F_FIRMID).toString() == firm &&
          accounts.contains(orders->value(i, QStringLiteral("ACCOUNT")).toString()))
        active.append(i);
  }
  // The indexes were collected first and are withdrawn together, so the scan above does not run
  // over a table that is changing.
  withdrawRows(kOrders(), active);
  Reply r = done(
      QStringLiteral("The collateral of account %1 is insufficient: %2 orders withdrawn").arg(bank).arg(active.size()));
  r.params.insert(QStringLiteral("WITHDRAWN"), qlonglong(active.size()));
  return r;
}

// ---- securities and boards -----------------------------------------------------------------------------------

Reply Server::doSecStatus(Ctx& c)
{
  const QString& name = c.desc->name;
  const QString code = c.text(F_SECCODE);
  // A security can have a row on more than one board. Without a board the change goes to each of
  // them; with one, to that board's row. OPR_SEC_STATUS ignores a board that was sent.
  QVariantMap match{{F_SECCODE, code}};
  if (name != QLatin1String("OPR_SEC_STATUS") && !c.text(F_SECBOARD).isEmpty())
    match.insert(F_SECBOARD, c.text(F_SECBOARD));
  const QVector<int> rows = rowsWhere(kSecurities(), match);
  if (rows.isEmpty())
    return refuse(kReplyNotFound, QStringLiteral("Security %1 not found").arg(code));
  // STATUS and TRADINGSTATUS are separate columns, and entryOpen looks at both. Unsuspending a
  // security therefore does not reopen a session closed by OPR_SEC_CLOSE, nor does OPR_SEC_NORMAL
  // lift a suspension.
  QVariantMap values;
  if (name == QLatin1String("OPR_SEC_SUSP"))
    values.insert(F_STATUS, QStringLiteral("S"));
  else if (name == QLatin1String("OPR_SEC_UNSUSP"))
    values.insert(F_STATUS, QStringLiteral("A"));
  else if (name == QLatin1String("OPR_SEC_NORMAL"))
    values.insert(QStringLiteral("TRADINGSTATUS"), QStringLiteral("T"));
  else if (name == QLatin1String("OPR_SEC_CLOSE"))
    values.insert(QStringLiteral("TRADINGSTATUS"), QStringLiteral("C"));
  else {
    // The status comes from the sender, so it is checked before the loop below; a bad one leaves
    // the rows as they were.
    const QString status = c.text(F_STATUS);
    if (status != QLatin1String("A") && status != QLatin1String("S") && status != QLatin1String("N"))
      return refuse(kReplyBadParam, QStringLiteral("The security's status must be active, suspended or not traded"));
    values.insert(F_STATUS, status);
  }
  for (int i : rows)
    writeColumns(kSecurities(), i, values);
  return done(QStringLiteral("Security %1 changed").arg(code));
}

Reply Server::doBoardSusp(Ctx& c)
{
  const QString board = c.text(QStringLiteral("BOARDID"));
  const QVector<int> rows = rowsWhere(QStringLiteral("BOARDS"), {{QStringLiteral("BOARDID"), board}});
  if (rows.isEmpty())
    return refuse(kReplyNotFound, QStringLiteral("Board %1 not found").arg(board));
  const bool suspend = c.desc->name == QLatin1String("OPR_BOARD_SUSP");
  // The board's own row changes and its securities do not. A security suspended by itself is still
  // suspended once the board is open again.
  for (int i : rows)
    writeColumns(QStringLiteral("BOARDS"), i, {{F_STATUS, suspend ? QStringLiteral("S") : QStringLiteral("A")}});
  return done(QStringLiteral("Board %1 %2").arg(board, suspend ? "suspended" : "unsuspended"));
}

bool Server::entryOpen(const QString& board, const Row& secRow, Reply* error) const
{
  // The security's status, its session and the board are checked in that order, and the first that
  // fails gives the refusal. An empty status counts as open, and so does a board without a row in
  // BOARDS.
  const RowEdit sec(table(kSecurities())->desc(), secRow);
  const QString status = sec.str(F_STATUS);
  if (!status.isEmpty() && status != QLatin1String("A")) {
    *error = refuse(kReplyRefused, QStringLiteral("Security %1 is %2 on board %3")
                                       .arg(sec.str(F_SECCODE),
                                            status == QLatin1String("S") ? QStringLiteral("suspended")
                                                                         : QStringLiteral("blocked for trading"),
                                            board));
    return false;
  }
  if (sec.str(QStringLiteral("TRADINGSTATUS")) == QLatin1String("C")) {
    *error = refuse(kReplyRefused,
                    QStringLiteral("The trading session of %1 on board %2 is closed").arg(sec.str(F_SECCODE), board));
    return false;
  }
  for (int i : rowsWhere(QStringLiteral("BOARDS"), {{QStringLiteral("BOARDID"), board}}))
    if (table(QStringLiteral("BOARDS"))->value(i, F_STATUS).toString() == QLatin1String("S")) {
      *error = refuse(kReplyRefused, QStringLiteral("Board %1 is suspended").arg(board));
      return false;
    }
  return true;
}

// ---- permissions and suspensions of firms and users ----------------------------------------------------------

Reply Server::doPerms(Ctx& c)
{
  const QString& name = c.desc->name;
  // The start of the name picks the firms' or the users' table, the end picks what changes:
  // "_PERMS" writes PERMSCODE, the others write STATUS. Both live in one row, so changing one must
  // leave the other alone.
  const bool firm = name.startsWith(QLatin1String("OPR_FIRM_"));
  const QString idField = firm ? F_FIRMID : F_USERID;
  const QString tableName = firm ? QStringLiteral("FIRM_PERMS") : QStringLiteral("USER_PERMS");
  const QString id = c.text(idField);
  // Firms are looked up in the FIRMS table, users in the market's own list. Without a FIRMS table
  // no firm can be found.
  if (firm ? !table(QStringLiteral("FIRMS")) || rowsWhere(QStringLiteral("FIRMS"), {{F_FIRMID, id}}).isEmpty()
           : !m_market.user(id))
    return refuse(kReplyNotFound, QStringLiteral("%1 %2 not found").arg(firm ? "Firm" : "User", id));
  if (!table(tableName))
    return refuse(kReplyNoHandler, QStringLiteral("The trading system keeps no %1").arg(tableName));
  QVariantMap key{{idField, id}};
  for (const char* k : kPermKeys)
    key.insert(QLatin1String(k), c.text(QLatin1String(k)));  // null is the empty text
  // A code that applies to the security on every board is unique; one board's is not.
  QString uniq = c.text(QStringLiteral("SECUNIQ"));
  // A SECUNIQ that was sent is kept. Otherwise a security without a board gives 'Y', while a
  // security with a board, or no security, gives 'N'. It is part of the key, so the two kinds have
  // separate rows.
  if (uniq.isEmpty())
    uniq = !c.text(F_SECCODE).isEmpty() && c.text(QStringLiteral("BOARDID")).isEmpty() ? QStringLiteral("Y")
                                                                                       : QStringLiteral("N");
  key.insert(QStringLiteral("SECUNIQ"), uniq);
  QVariantMap values;
  if (name.endsWith(QLatin1String("_PERMS"))) {
    qlonglong code = 0;
    const ParamDesc* pd = c.desc->param(QStringLiteral("PERMISSION"));
    const QVariant raw = c.p(QStringLiteral("PERMISSION"));
    if (pd && pd->type == QMetaType::QString) {
      // Text of '0' and '1', bit 0 the last character, no longer than the described size.
      const QString text = raw.toString();
      // 62 binary digits stay within a signed 64-bit number, so the loop below cannot overflow. A
      // described length of 0 sets no limit of its own.
      if (text.isEmpty() || (pd->length > 0 && text.size() > pd->length) || text.size() > 62)
        return refuse(kReplyBadParam, QStringLiteral("\"%1\" is no permission").arg(text));
      for (QChar ch : text) {
        if (ch != QLatin1Char('0') && ch != QLatin1Char('1'))
          return refuse(kReplyBadParam, QStringLiteral("\"%1\" is no permission").arg(text));
        // Each digit doubles what came before: "0101" runs through 0, 1, 2 and 5, so bits 0 and 2
        // are set.
        code = code * 2 + (ch == QLatin1Char('1') ? 1 : 0);
      }
    } else {
      code = raw.toLongLong();
      if (code < 0)
        return refuse(kReplyBadParam, QStringLiteral("A permission must not be negative"));
    }
    values.insert(QStringLiteral("PERMSCODE"), code);
    // Only a new row gets a status. An existing one keeps its own, so changing the permissions of
    // a suspended firm or user does not lift the suspension.
    if (rowsWhere(tableName, key).isEmpty())
      values.insert(F_STATUS, QStringLiteral("A"));
  } else {
    // The underscore matters: "OPR_FIRM_UNSUSP" ends with "SUSP" but not with "_SUSP".
    const bool suspend = name.endsWith(QLatin1String("_SUSP"));
    values.insert(F_STATUS, suspend ? QStringLiteral("S") : QStringLiteral("A"));
    // A new row replaces the default that holds without one, so it has to spell that default out.
    // Otherwise a suspension that is later lifted would leave the user or firm without the
    // permissions it had.
    if (rowsWhere(tableName, key).isEmpty())
      values.insert(QStringLiteral("PERMSCODE"), kDefaultPerms);
  }
  // The key's columns come from the sender too, so they are checked together with the values, and
  // before anything is written.
  QVariantMap checked = key;
  checked.insert(values);
  Reply e;
  if (!fitsColumns(tableName, checked, &e))
    return e;
  upsertRow(tableName, key, values);
  // A suspension answers with what it did, not as a change of permissions.
  if (!name.endsWith(QLatin1String("_PERMS")))
    return done(
        QStringLiteral("%1 %2 %3")
            .arg(firm ? "Firm" : "User", id, name.endsWith(QLatin1String("_UNSUSP")) ? "unsuspended" : "suspended"));
  return done(QStringLiteral("%1 %2 changed").arg(firm ? "Permissions of firm" : "Permissions of user", id));
}

// ---- trading accounts -----------------------------------------------------------------------------------------

Reply Server::doTrdAccChange(Ctx& c)
{
  const QString& name = c.desc->name;
  const QString acc = c.text(F_TRDACCID);
  // Without a firm the sender's own is meant. The row must match both the account and the firm, so
  // an account of another firm reads as not found.
  QString firm = c.text(F_FIRMID);
  if (firm.isEmpty())
    firm = c.user->firm;
  const QVector<int> rows = rowsWhere(kTrdAcc, {{F_TRDACCID, acc}, {F_FIRMID, firm}});
  if (rows.isEmpty())
    return refuse(kReplyNotFound, QStringLiteral("Trading account %1 of firm %2 not found").arg(acc, firm));
  QVariantMap values;
  Reply e;
  if (name == QLatin1String("SET_TRDACC_CHECK_HOLDINGS")) {
    if (table(kTrdAcc)->value(rows.first(), QStringLiteral("FIRSTLEVEL")).toString() == QLatin1String("Y"))
      return refuse(kReplyRefused, QStringLiteral("Trading account %1 is a first-level account").arg(acc));
    QString v;
    if (!flagParam(c, QStringLiteral("CHECK_HOLDINGS"), &v, &e))
      return e;
    values.insert(QStringLiteral("CHECK_HOLDINGS"), v);
  } else if (name == QLatin1String("OPR_TRDACC_ORDERTYPE")) {
    // The order types taken, a mask: bit 0 buy orders, bit 1 sell orders, bit 2 withdrawals.
    bool ok = false;
    // An empty or non-numeric text leaves ok false and is refused. A mask of 5, bits 0 and 2,
    // takes buy orders and withdrawals but no sell orders.
    const int mask = c.text(QStringLiteral("ORDERTYPE")).trimmed().toInt(&ok);
    if (!ok || mask < 0 || mask > 7)
      return refuse(kReplyBadParam,
                    QStringLiteral("The order types must be a mask of buy, sell and withdrawal (0 to 7)"));
    values.insert(QStringLiteral("TRDACCORDERTYPE"), QString::number(mask));
  } else if (name == QLatin1String("SET_TRDACC_FULLCOVERED")) {
    QString v;
    if (!flagParam(c, QStringLiteral("FULLCOVEREDSELL"), &v, &e))
      return e;
    values.insert(QStringLiteral("FULLCOVEREDSELL"), v);
  } else {
    // Names not handled above end here, and each except OPR_TRDACC_SUSP makes the account active.
    // A new transaction needs its own branch before this one.
    values.insert(F_STATUS, name == QLatin1String("OPR_TRDACC_SUSP") ? QStringLiteral("S") : QStringLiteral("A"));
  }
  writeColumns(kTrdAcc, rows.first(), values);
  return done(QStringLiteral("Trading account %1 changed").arg(acc));
}

// ---- limits ---------------------------------------------------------------------------------------------------

Reply Server::doBankAccFcLimit(Ctx& c)
{
  Reply e;
  int row = -1;
  if (!findBankAcc(c, &row, &e))
    return e;
  // The last digit of the transaction's name picks the column: SET_BANKACC_FCLIMIT1 changes LIMIT1
  // and LIMIT1SET, the other name changes LIMIT2 and LIMIT2SET.
  const bool external = c.desc->name.endsWith(QLatin1Char('1'));
  const QString limit = external ? QStringLiteral("LIMIT1") : QStringLiteral("LIMIT2");
  const QString asset = c.text(QStringLiteral("ASSET"));
  const QString limitsTable = QStringLiteral("BANKACC_FULLCOVERED_LIMITS");
  QVariantMap values;
  // The limit's name is passed twice because the parameter and the column are called the same
  // here.
  if (!takeLimit(c.params, limit, limit, &values, &e) ||
      !takeFlags(c.params, {QStringLiteral("ALLOWBREACH")}, &values, &e))
    return e;
  if (!fitsColumns(limitsTable, values, &e))
    return e;
  // The firm is taken from the account's row and not from the request, so the limit is filed under
  // the account's real owner. An asset without a limit so far gets a new row.
  const QVariantMap key{{F_FIRMID, table(kBankAcc)->value(row, F_FIRMID)},
                        {F_BANKACCID, c.text(F_BANKACCID)},
                        {QStringLiteral("ASSET"), asset}};
  upsertRow(limitsTable, key, values);
  return done(QStringLiteral("Limit of account %1 in %2 changed").arg(c.text(F_BANKACCID), asset));
}

Reply Server::doHoldLimit(Ctx& c)
{
  Reply e;
  const QString& name = c.desc->name;
  const QString firm = c.text(F_FIRMID), acc = c.text(F_TRDACCID), code = c.text(F_SECCODE);
  QString bankAcc;
  // Besides checking that the account is the firm's, this finds its settlement account, which is
  // stored with the limit below.
  if (!tradingAccount(acc, firm, &bankAcc))
    return refuse(kReplyNotFound, QStringLiteral("Trading account %1 of firm %2 not found").arg(acc, firm));
  QVariantMap values;
  if (name == QLatin1String("SET_HOLD_LIMITS")) {
    if (!takeLimit(c.params, QStringLiteral("LIMITSELL"), QStringLiteral("QTYLIMITSELL"), &values, &e) ||
        !takeFlags(c.params, {QStringLiteral("SOFTLIMITSELL"), QStringLiteral("ALLOWBREACHSELL")}, &values, &e))
      return e;
  } else {
    // Both FCLIMIT transactions differ only in the final digit of their names, and that digit
    // chooses the column.
    const QString limit = name.endsWith(QLatin1Char('1')) ? QStringLiteral("LIMIT1") : QStringLiteral("LIMIT2");
    if (!takeLimit(c.params, limit, limit, &values, &e))
      return e;
  }
  if (!fitsColumns(kAccountBalance, values, &e))
    return e;
  // Added after the column check because it comes from the server's own data, not from the sender.
  values.insert(F_BANKACCID, bankAcc);
  // An account without a row for the security gets one, so a limit can be set before there is a
  // holding.
  upsertRow(kAccountBalance, {{F_FIRMID, firm}, {F_TRDACCID, acc}, {F_SECCODE, code}}, values);
  return done(QStringLiteral("Limit of %1 on account %2 changed").arg(code, acc));
}

Reply Server::doPositionLimit(Ctx& c)
{
  Reply e;
  const bool load = c.desc->name == QLatin1String("OPR_LOAD_POSN");
  // This is about the sender, not the owner of the position. Only an explicit 'N', which
  // OPR_ENABLE_SET_LIMIT can write, stops the change; a sender without a row or with an empty
  // column may go on.
  if (const Table* users = table(kUsers)) {
    const int row = users->find({c.user->id});
    if (row >= 0 && users->value(row, QStringLiteral("ENABLESETLIMIT")).toString() == QLatin1String("N"))
      return refuse(kReplyNoRights, QStringLiteral("User %1 may not change money limits").arg(c.user->id));
  }
  QString tag = c.text(QStringLiteral("TAG"));
  if (tag.isEmpty())
    tag = m_market.settings.positionTag;
  // The position has to exist: unlike the limits on holdings, this one does not create a row. An
  // omitted tag was replaced by the market's default above, so it does not act as a wildcard.
  const QVector<int> rows = rowsWhere(kPositions(), {{F_FIRMID, c.text(F_FIRMID)},
                                                     {QStringLiteral("CURRCODE"), c.text(QStringLiteral("CURRCODE"))},
                                                     {QStringLiteral("TAG"), tag},
                                                     {F_BANKACCID, c.text(F_BANKACCID)}});
  if (rows.isEmpty())
    return refuse(kReplyNotFound, QStringLiteral("Position %1 of account %2 not found")
                                      .arg(c.text(QStringLiteral("CURRCODE")), c.text(F_BANKACCID)));
  QVariantMap values;
  // OPR_LOAD_POSN changes whichever limits and flags were sent and leaves the rest. SET_LIMIT1
  // brings its number as LIMIT, which is stored in LIMIT1.
  if (load) {
    if (!takeFlags(c.params,
                   {QStringLiteral("LIMIT1SET"), QStringLiteral("UPPERLIMITSET"), QStringLiteral("ALLOWBREACH")},
                   &values, &e))
      return e;
    for (const char* f : {"LIMIT1", "UPPERLIMIT"})
      if (c.has(QLatin1String(f)))
        values.insert(QLatin1String(f), c.p(QLatin1String(f)));
  } else {
    values.insert(QStringLiteral("LIMIT1"), c.p(QStringLiteral("LIMIT")));
    // Sending a limit switches it on unless LIMIT1SET says otherwise, so SET_LIMIT1 works without
    // the flag.
    QString set = QStringLiteral("Y");
    if (c.has(QStringLiteral("LIMIT1SET")) && !flagParam(c, QStringLiteral("LIMIT1SET"), &set, &e))
      return e;
    values.insert(QStringLiteral("LIMIT1SET"), set);
  }
  if (!fitsColumns(kPositions(), values, &e))
    return e;
  writeColumns(kPositions(), rows.first(), values);
  return done(QStringLiteral("Limits of account %1 changed").arg(c.text(F_BANKACCID)));
}

// ---- users ----------------------------------------------------------------------------------------------------

bool Server::findUser(const Ctx& c, const UserDesc** user, Reply* error) const
{
  // The pointer handed back refers to the market's own user and is not the caller's to free. It is
  // null when the result is false.
  const QString uid = c.text(F_USERID);
  *user = m_market.user(uid);
  if (!*user) {
    *error = refuse(kReplyNotFound, QStringLiteral("User %1 not found").arg(uid));
    return false;
  }
  return true;
}

void Server::writeUser(const QString& uid, const QVariantMap& values)
{
  // Both tables are tried, and one without the user is skipped. A user known to the market but in
  // neither table is passed over without an error.
  for (const QString& name : {kUsers, QStringLiteral("RISK_USERS")})
    if (const Table* t = table(name); t && t->find({uid}) >= 0)
      writeColumns(name, t->find({uid}), values);
}

Reply Server::doUserLogoff(Ctx& c)
{
  Reply e;
  const UserDesc* u = nullptr;
  if (!findUser(c, &u, &e))
    return e;
  int ended = 0;
  // Sessions are matched by the address of the market's user, not by id. They stay in the list and
  // are merely marked as disconnected; having none to end is still a success, with a count of 0.
  for (const auto& s : m_sessions)
    if (s->user == u && s->connected) {
      // Cleared before the callback, so code that runs from it already finds the session ended.
      s->connected = false;
      ++ended;
      if (s->onDisconnect)
        s->onDisconnect(QStringLiteral("The administrator ended the session"));
    }
  return done(QStringLiteral("User %1 logged off (%2 sessions)").arg(u->id).arg(ended));
}

Reply Server::doUserPassword(Ctx& c)
{
  Reply e;
  const UserDesc* u = nullptr;
  if (!findUser(c, &u, &e))
    return e;
  // The firm may be left out, but if sent it must be the user's. A wrong one is answered as not
  // found, without naming the real firm.
  if (c.has(F_FIRMID) && !c.text(F_FIRMID).isEmpty() && c.text(F_FIRMID) != u->firm)
    return refuse(kReplyNotFound, QStringLiteral("User %1 of firm %2 not found").arg(u->id, c.text(F_FIRMID)));
  const QString password = c.text(QStringLiteral("PASSWORD"));
  if (password.isEmpty())
    return refuse(kReplyBadParam, QStringLiteral("The new password is empty"));
  // The new hash is as strong as the old one: test markets keep their fast hashes.
  const bool minimal = u->passwordHash.contains(QLatin1String("$m=8,"));
  const QByteArray hash = hashPassword(password, minimal ? HashStrength::Minimal : HashStrength::Interactive);
  // An empty result means that hashing failed. Returning here leaves the old password in force.
  if (hash.isEmpty())
    return refuse(kReplyRefused, QStringLiteral("The password of user %1 could not be changed").arg(u->id));
  // findUser hands out a pointer to const, so the entry to change is found again by its id in the
  // market's list.
  for (UserDesc& d : m_market.users)
    if (d.id == u->id)
      d.passwordHash = QString::fromLatin1(hash);
  return done(QStringLiteral("Password of user %1 changed").arg(u->id));
}

Reply Server::doUserFlag(Ctx& c)
{
  Reply e;
  const UserDesc* u = nullptr;
  if (!findUser(c, &u, &e))
    return e;
  // This name takes no flag and can only set the column to 'Y'. The other one needs YESNO and
  // stores it in ENABLESETLIMIT, which doPositionLimit reads.
  if (c.desc->name == QLatin1String("FORCE_USER_CHANGE_PASSWORD")) {
    writeUser(u->id, {{QStringLiteral("FORCEPWDCHANGE"), QStringLiteral("Y")}});
    return done(QStringLiteral("User %1 changes the password at the next login").arg(u->id));
  }
  QString v;
  if (!flagParam(c, QStringLiteral("YESNO"), &v, &e))
    return e;
  writeUser(u->id, {{QStringLiteral("ENABLESETLIMIT"), v}});
  return done(QStringLiteral("Money limit operations of user %1 %2").arg(u->id, v == "Y" ? "enabled" : "disabled"));
}

Reply Server::doIpAddr(Ctx& c)
{
  const QString table = QStringLiteral("IPADDR");
  // The local name hides the method table(), hence the call through this.
  if (!this->table(table))
    return refuse(kReplyNoHandler, QStringLiteral("The trading system keeps no address ranges"));
  QString firm = c.text(F_FIRMID);
  const QString uid = c.text(F_USERID);
  if (!uid.isEmpty()) {
    const UserDesc* u = m_market.user(uid);
    if (!u)
      return refuse(kReplyNotFound, QStringLiteral("User %1 not found").arg(uid));
    // The user's own firm replaces whatever firm was sent, so a range cannot be filed under a user
    // and a firm that do not belong together. With no user the range is the whole firm's, under an
    // empty USERID.
    firm = u->firm;
  }
  if (firm.isEmpty())
    return refuse(kReplyMissingParam, QStringLiteral("Name the firm or the user"));
  const QString from = c.text(QStringLiteral("IPADDRFROM"));
  quint32 a = 0, b = 0;
  if (!parseIpv4(from, &a))
    return refuse(kReplyBadParam, QStringLiteral("The first address is no IPv4 address"));
  // The address is written back from its parsed number, so adding and deleting use the same form
  // in the key. The end of the range is not part of the key, which is why a deletion needs just
  // the first address.
  const QVariantMap key{{F_FIRMID, firm}, {F_USERID, uid}, {QStringLiteral("IPADDRFROM"), ipv4Text(a)}};
  const QVector<int> rows = rowsWhere(table, key);
  if (c.desc->name == QLatin1String("OPR_DEL_IPADDR")) {
    if (rows.isEmpty())
      return refuse(kReplyNotFound, QStringLiteral("Address range from %1 not found").arg(from));
    deleteRow(table, rows.first());
    return done(QStringLiteral("Address range from %1 deleted").arg(from));
  }
  if (!parseIpv4(c.text(QStringLiteral("IPADDRTO")), &b))
    return refuse(kReplyBadParam, QStringLiteral("The last address is no IPv4 address"));
  // The ends are compared as numbers, not as texts. Equal ends are accepted and make a range of
  // one address.
  if (b < a)
    return refuse(kReplyBadParam, QStringLiteral("The range ends before it starts"));
  // Without this check upsertRow would replace the end of the existing range. To change a range,
  // delete it and add it again.
  if (!rows.isEmpty())
    return refuse(kReplyRefused, QStringLiteral("A range from %1 exists already").arg(from));
  upsertRow(table, key, {{QStringLiteral("IPADDRTO"), ipv4Text(b)}});
  return done(QStringLiteral("Address range %1-%2 added").arg(ipv4Text(a), ipv4Text(b)));
}

Reply Server::doUserTradeSusp(Ctx& c)
{
  Reply e;
  const UserDesc* u = nullptr;
  if (!findUser(c, &u, &e))
    return e;
  // Looking for "UNSUSP" inside the name covers both spellings, USER_TRADE_UNSUSP and
  // USER_TRADE_UNSUSPEND.
  const bool suspend = !c.desc->name.contains(QLatin1String("UNSUSP"));
  // findUser looks at the market's list, but the status lives in the USERS table. Without this
  // check writeUser could skip that table and the reply would still claim success.
  if (!table(kUsers) || table(kUsers)->find({u->id}) < 0)
    return refuse(kReplyNotFound, QStringLiteral("User %1 not found").arg(u->id));
  writeUser(u->id, {{QStringLiteral("TRADESTATUS"), suspend ? QStringLiteral("S") : QStringLiteral("A")}});
  int withdrawn = 0;
  // Withdrawing is a choice of the sender: a suspension without WITHDRAW set to 'Y' leaves the
  // user's active orders and negotiated deals where they are.
  if (suspend && c.text(QStringLiteral("WITHDRAW")) == QLatin1String("Y")) {
    for (const QString& name : {kOrders(), kNegdeals()}) {
      const Table* t = table(name);
      if (!t)
        continue;
      // Collected anew for each table, since row indexes of one mean nothing in the other.
      QVector<int> active;
      for (int i = 0; i < t->size(); ++i)
        if (t->value(i, F_USERID).toString() == u->id && t->value(i, F_STATUS).toString() == letter(kStatusActive))
          active.append(i);
      withdrawRows(name, active);
      withdrawn += active.size();
    }
  }
  Reply r = done(QStringLiteral("Trading of user %1 %2").arg(u->id, suspend ? "suspended" : "unsuspended"));
  // The count is sent with each suspension, as 0 when no withdrawal was asked for, and left out of
  // the reply to an unsuspension.
  if (suspend)
    r.params.insert(QStringLiteral("WITHDRAWN"), withdrawn);
  return r;
}

// ---- trades ---------------------------------------------------------------------------------------------------

Reply Server::doCancelTrade(Ctx& c)
{
  const Table* trades = table(kTrades());
  const qlonglong tradeNo = c.p(QStringLiteral("TRADENO")).toLongLong();
  // More than one row may carry the trade number, and each is undone by itself, from the side of
  // the firm and account it names.
  const QVector<int> rows =
      trades ? rowsWhere(kTrades(), {{QStringLiteral("TRADENO"), QString::number(tradeNo)}}) : QVector<int>{};
  if (rows.isEmpty())
    return refuse(kReplyNotFound, QStringLiteral("Trade %1 not found").arg(tradeNo));
  const bool marked = trades->desc().indexOf(F_STATUS) >= 0;
  // The rows are checked in a loop of their own before any holdings move. Refusing in the middle
  // of the second loop would leave one side undone and the other not.
  for (int i : rows)
    if (marked && trades->value(i, F_STATUS).toString() == QLatin1String("C"))
      return refuse(kReplyRefused, QStringLiteral("Trade %1 is cancelled already").arg(tradeNo));
  for (int i : rows) {
    const RowEdit t(trades->desc(), trades->rows()[i]);
    const Row* secRow = security(t.str(F_SECBOARD), t.str(F_SECCODE));
    if (secRow) {
      const RowEdit sec(table(kSecurities())->desc(), *secRow);
      // An empty lot size counts as 1. The base price stored with the trade comes before the
      // security's current one, which may have changed since the trade was made.
      const double lot = sec.get(QStringLiteral("LOTSIZE")).isNull() ? 1.0 : sec.num(QStringLiteral("LOTSIZE"));
      const double base = t.get(QStringLiteral("BASEPRICE")).isNull() ? sec.num(QStringLiteral("BASEPRICE"))
                                                                      : t.num(QStringLiteral("BASEPRICE"));
      Side side;
      side.firm = t.str(F_FIRMID);
      side.user = t.str(F_USERID);
      side.account = t.str(QStringLiteral("ACCOUNT"));
      side.bankAcc = t.str(F_BANKACCID);
      // The booking's opposite: the buyer's legs taken back from the buyer, given back to the seller.
      const int sign = t.str(QStringLiteral("BUYSELL")) == QLatin1String("B") ? -1 : 1;
      // Quantity is in lots and holdings in units: 5 lots of 1000 move 5000.
      const double amount = t.num(QStringLiteral("QUANTITY")) * lot;
      moveHoldings(side, sign, sec,
                   tradeLegs(sec, amount, t.num(QStringLiteral("PRICE")), t.num(QStringLiteral("VALUE")), base),
                   -t.num(QStringLiteral("COMMISSION")));
    }
    if (marked)
      writeColumns(kTrades(), i, {{F_STATUS, QStringLiteral("C")}});
  }
  return done(QStringLiteral("Trade %1 cancelled").arg(tradeNo));
}

bool Server::userTradeSuspended(const QString& user) const
{
  const Table* t = table(kUsers);
  // A user without a row, or a market without the USERS table, counts as not suspended.
  const int row = t ? t->find({user}) : -1;
  return row >= 0 && t->value(row, QStringLiteral("TRADESTATUS")).toString() == QLatin1String("S");
}

// ---- individual risk parameters -------------------------------------------------------------------------------

bool Server::riskParamKey(const Ctx& c, const QString& wholeAccountFirst, QVariantMap* key, QString* bankAcc,
                          Reply* error) const
{
  // Turns the sender's firm, account and asset into the key of a risk parameter row and finds the
  // settlement account beside it. With a trading account sent, the settlement account follows from
  // it; without one, the settlement account itself must be named. key and bankAcc are to be used
  // only when the result is true.
  const QString firm = c.text(F_FIRMID), acc = c.text(F_TRDACCID), asset = c.text(QStringLiteral("ASSET"));
  if (firm.isEmpty() || asset.isEmpty()) {
    *error = refuse(kReplyMissingParam, QStringLiteral("Name the firm and the asset"));
    return false;
  }
  // Either table may know the asset, and the search stops asking once one of them does.
  bool known = false;
  for (const char* assets : {"RISK_ASSETS", "ASSETS"})
    if (const Table* t = table(QLatin1String(assets)); t && !known)
      known = t->find({asset}) >= 0;
  if (!known) {
    *error = refuse(kReplyNotFound, QStringLiteral("Asset %1 not found").arg(asset));
    return false;
  }
  const QString sentBank = c.text(F_BANKACCID);
  if (!acc.isEmpty()) {
    if (!tradingAccount(acc, firm, bankAcc)) {
      *error = refuse(kReplyNotFound, QStringLiteral("Trading account %1 of firm %2 not found").arg(acc, firm));
      return false;
    }
    // Naming the settlement account as well is allowed, but the two must agree.
    if (!sentBank.isEmpty() && sentBank != *bankAcc) {
      *error = refuse(kReplyBadParam, QStringLiteral("Trading account %1 is not of account %2").arg(acc, sentBank));
      return false;
    }
  } else {
    // The whole settlement account's parameter.
    const Table* t = table(kBankAcc);
    // An empty account gives row -1 without a lookup, so sending neither kind of account ends in
    // the refusal below.
    const int row = t && !sentBank.isEmpty() ? t->find({sentBank}) : -1;
    if (row < 0 || t->value(row, F_FIRMID).toString() != firm) {
      *error = refuse(kReplyNotFound, QStringLiteral("Account %1 of firm %2 not found").arg(sentBank, firm));
      return false;
    }
    *bankAcc = sentBank;
  }
  *key = {{F_FIRMID, firm}, {QStringLiteral("ACCOUNT"), acc}, {QStringLiteral("ASSET"), asset}};
  // The row the terminal shows is the settlement account's when it has one: a change goes there too.
  if (!wholeAccountFirst.isEmpty() && !acc.isEmpty() &&
      !rowsWhere(wholeAccountFirst, {{F_FIRMID, firm},
                                     {QStringLiteral("ACCOUNT"), QString()},
                                     {F_BANKACCID, *bankAcc},
                                     {QStringLiteral("ASSET"), asset}})
           .isEmpty())
    key->insert(QStringLiteral("ACCOUNT"), QString());
  return true;
}

namespace {

// A rate in percent, 0 to 100; what names it to the user.
bool percentParam(const QVariantMap& params, const QString& name, const QString& what, QVariant* value, Reply* error,
                  const std::function<Reply(int, const QString&)>& refuseWith)
{
  const QVariant v = params.value(name);
  if (!v.isValid() || v.isNull()) {
    *error = refuseWith(kReplyMissingParam, QStringLiteral("%1 is not given").arg(what));
    return false;
  }
  // The test for a finite number is needed because NaN is neither below 0 nor above 100 and would
  // pass the other two. Both 0 and 100 are accepted.
  const double d = v.toDouble();
  if (!std::isfinite(d) || d < 0 || d > 100) {
    *error = refuseWith(kReplyBadParam, QStringLiteral("%1 must be from 0 to 100 %").arg(what));
    return false;
  }
  *value = d;
  return true;
}

}  // namespace

Reply Server::doRmParam(Ctx& c)
{
  Reply e;
  const QString& name = c.desc->name;
  // The start of the name tells setting from clearing, its end which parameter is meant.
  // "_RM_COLLATERAL" does not match the COLLATERALPERCENT names, since the ending has to fit
  // exactly.
  const bool clear = name.startsWith(QLatin1String("CLEAR_"));
  const QString tableName = name == QLatin1String("SET_RM_PRICERANGE_FIRM") ? QStringLiteral("RM_PRICERANGE_FIRM")
                                                                            : QStringLiteral("RM_TRDACC");
  // The spread discount is a trading account's alone.
  const bool spread = name.endsWith(QLatin1String("_RM_PRODUCT_SPREAD"));
  QVariantMap key;
  QString bankAcc;
  // Passing an empty table name for the spread keeps riskParamKey from moving the change to the
  // settlement account's row.
  if (!riskParamKey(c, spread ? QString() : tableName, &key, &bankAcc, &e))
    return e;
  const auto refuseWith = [this](int code, const QString& text) { return refuse(code, text); };
  QVariantMap values{{F_BANKACCID, bankAcc}};
  if (name == QLatin1String("SET_RM_PRICERANGE_FIRM")) {
    // Tomorrow's coefficients: the exchange's column is its administrators' alone.
    if (c.has(QStringLiteral("K_EXCH")) && !c.role->admin)
      return refuse(kReplyNoRights,
                    QStringLiteral("Only the exchange's administrators may set the exchange's coefficient"));
    for (const char* k : {"K_EXCH", "K_USER"})
      if (c.has(QLatin1String(k))) {
        const double v = c.p(QLatin1String(k)).toDouble();
        if (!std::isfinite(v) || v < 0)
          return refuse(kReplyBadParam, QStringLiteral("%1 must be 0 or more").arg(paramWords(QLatin1String(k))));
        // The parameter's name gets an ending to form the column's: K_USER is stored in
        // K_USER_SET.
        values.insert(QLatin1String(k) + QStringLiteral("_SET"), v);
      }
    // BANKACCID is in the map from the start, so a size of 1 means that neither coefficient came.
    if (values.size() == 1)
      return refuse(kReplyMissingParam, QStringLiteral("Give the exchange's or the user's coefficient"));
  } else if (name.endsWith(QLatin1String("_RM_COLLATERAL"))) {
    QString flag;
    if (!clear && !flagParam(c, QStringLiteral("COLLATERAL"), &flag, &e))
      return e;
    // Clearing writes null, which is not the same as the flag 'N': the first leaves no individual
    // parameter, the second is one.
    values.insert(QStringLiteral("COLLATERAL_TOM"), clear ? QVariant() : QVariant(flag));
  } else if (name.endsWith(QLatin1String("_RM_COLLATERALPERCENT"))) {
    QVariant rate;
    if (!clear && !percentParam(c.params, QStringLiteral("COLLATERALPERCENT"), QStringLiteral("The collateral rate"),
                                &rate, &e, refuseWith))
      return e;
    values.insert(QStringLiteral("COLLATERALPERCENT_TOM"), clear ? QVariant() : rate);
  } else {
    QVariant rate;
    if (!clear &&
        !percentParam(c.params, QStringLiteral("SPREAD"), QStringLiteral("The discount rate"), &rate, &e, refuseWith))
      return e;
    if (!clear)
      values.insert(QStringLiteral("SPREAD"), rate);
    // A cleared discount is marked 'D' and keeps its number in SPREAD. Setting it again writes a
    // new rate and the status 'A' into the same row.
    values.insert(QStringLiteral("SPREAD_STATUS"), clear ? QStringLiteral("D") : QStringLiteral("A"));
  }
  // Without this check upsertRow would add a row just to hold a cleared parameter.
  if (clear && rowsWhere(tableName, key).isEmpty())
    return refuse(kReplyNotFound,
                  QStringLiteral("No parameter of %1 to clear").arg(key.value(QStringLiteral("ASSET")).toString()));
  if (!fitsColumns(tableName, values, &e))
    return e;
  upsertRow(tableName, key, values);
  return done(QStringLiteral("Risk parameter of %1 changed").arg(key.value(QStringLiteral("ASSET")).toString()));
}

// RISK_ASSETS is asked first, and a row found there decides, even if its rate is 0. An asset in
// neither table gives 0, which doRmTrdAccPriceRange refuses.
double Server::assetRate(const QString& asset) const
{
  for (const char* name : {"RISK_ASSETS", "ASSETS"})
    if (const Table* t = table(QLatin1String(name))) {
      const int row = t->find({asset});
      if (row >= 0)
        return t->value(row, QStringLiteral("RCRUB")).toDouble();
    }
  return 0;
}

Reply Server::doRmTrdAccPriceRange(Ctx& c)
{
  Reply e;
  const QString tableName = QStringLiteral("RM_TRDACC_PRICERANGE");
  QVariantMap key;
  QString bankAcc;
  if (!riskParamKey(c, tableName, &key, &bankAcc, &e))
    return e;
  if (c.desc->name.startsWith(QLatin1String("CLEAR_"))) {
    // The key has no NUM, so it matches the rows of the different ranges together. They are marked
    // 'D' and kept, and a later setting makes them active again.
    const QVector<int> rows = rowsWhere(tableName, key);
    if (rows.isEmpty())
      return refuse(kReplyNotFound,
                    QStringLiteral("No market parameters of %1 to remove").arg(c.text(QStringLiteral("ASSET"))));
    for (int row : rows)
      writeColumns(tableName, row, {{QStringLiteral("STATUS"), QStringLiteral("D")}});
    return done(QStringLiteral("Market parameters of %1 removed").arg(c.text(QStringLiteral("ASSET"))));
  }
  // Range n starts at the limit that closes range n - 1; the last one has no end.
  const auto refuseWith = [this](int code, const QString& text) { return refuse(code, text); };
  QVariant limits[2];
  for (int i = 0; i < 2; ++i) {
    const QString n = QStringLiteral("LIMIT%1").arg(i + 1);
    if (!c.has(n))
      return refuse(kReplyMissingParam, QStringLiteral("%1 is not given").arg(paramWords(n)));
    limits[i] = c.p(n).toLongLong();
  }
  // Equal limits are allowed and leave the second range empty. A first limit of zero or below is
  // not.
  if (limits[0].toLongLong() <= 0 || limits[1].toLongLong() < limits[0].toLongLong())
    return refuse(kReplyBadParam,
                  QStringLiteral("The concentration limits must be above zero and none below the one before"));
  // The bounds the limit reads are the percentages taken off and put on the asset's price.
  const double rate = assetRate(c.text(QStringLiteral("ASSET")));
  if (rate <= 0)
    return refuse(kReplyRefused,
                  QStringLiteral("Asset %1 has no price to set the ranges on").arg(c.text(QStringLiteral("ASSET"))));
  // The three ranges are built and checked completely before the first is written, so a bad rate
  // in the last one leaves the stored ranges as they were.
  QVector<QVariantMap> ranges(3);
  for (int i = 0; i < 3; ++i) {
    QVariant low, high;
    const QString range = QString::number(i + 1);
    if (!percentParam(c.params, QStringLiteral("DISCOUNT_L%1").arg(range),
                      QStringLiteral("The risk rate for a price decrease of range %1").arg(range), &low, &e,
                      refuseWith) ||
        !percentParam(c.params, QStringLiteral("DISCOUNT_H%1").arg(range),
                      QStringLiteral("The risk rate for a price increase of range %1").arg(range), &high, &e,
                      refuseWith))
      return e;
    // With a rate of 90, a decrease of 10 % and an increase of 20 % give the bounds 81 and 108.
    // Limits of 100 and 500 give ranges from 0 to 100, from 100 to 500, and from 500 with a null
    // end.
    ranges[i] = {{F_BANKACCID, bankAcc},
                 {QStringLiteral("RTL_RUB"), roundTo(rate * (1 - low.toDouble() / 100), 6)},
                 {QStringLiteral("RTH_RUB"), roundTo(rate * (1 + high.toDouble() / 100), 6)},
                 {QStringLiteral("LIMITBEGIN"), i == 0 ? QVariant(0) : limits[i - 1]},
                 {QStringLiteral("LIMITEND"), i == 2 ? QVariant() : limits[i]},
                 {QStringLiteral("DISCOUNT_L"), low},
                 {QStringLiteral("DISCOUNT_H"), high},
                 {QStringLiteral("STATUS"), QStringLiteral("A")}};
    if (!fitsColumns(tableName, ranges[i], &e))
      return e;
  }
  for (int i = 0; i < 3; ++i) {
    // NUM, from 1 to 3, completes the key, so setting the ranges again changes the same rows and
    // adds none.
    QVariantMap k = key;
    k.insert(QStringLiteral("NUM"), i + 1);
    upsertRow(tableName, k, ranges[i]);
  }
  return done(QStringLiteral("Market parameters of %1 set").arg(c.text(QStringLiteral("ASSET"))));
}

Reply Server::doFullCoveredFlag(Ctx& c)
{
  Reply e;
  const QString& name = c.desc->name;
  if (name == QLatin1String("OPR_SET_FIRM_FULLCOVERED")) {
    QString flag;
    if (!flagParam(c, QStringLiteral("FULLCOVEREDFLAG"), &flag, &e))
      return e;
    const QString firm = c.text(F_FIRMID);
    // The firm may be in either table or in both, and one is enough for success. Searching while
    // writing works because the flag is not part of what is matched.
    bool found = false;
    for (const char* t : {"FIRMS", "RISK_FIRMS"})
      for (int row : rowsWhere(QLatin1String(t), {{F_FIRMID, firm}})) {
        writeColumns(QLatin1String(t), row, {{QStringLiteral("FULLCOVEREDFLAG"), flag}});
        found = true;
      }
    return found ? done(QStringLiteral("Firm %1 changed").arg(firm))
                 : refuse(kReplyNotFound, QStringLiteral("Firm %1 not found").arg(firm));
  }
  // The name found here serves twice: as the parameter that brings the flag and as the column that
  // keeps it.
  const QString column =
      name == QLatin1String("SET_RM_CALC_PERCENT") ? QStringLiteral("CALC_PERCENT") : QStringLiteral("FULLCOVEREDBUY");
  QString flag;
  int row = -1;
  if (!flagParam(c, column, &flag, &e) || !findBankAcc(c, &row, &e))
    return e;
  writeBankAcc(c.text(F_BANKACCID), {{column, flag}});
  return done(QStringLiteral("Account %1 changed").arg(c.text(F_BANKACCID)));
}

// A firm's choice of partners, board by board: its own relations only, whoever sends it (the exchange's
// staff included: a partner is the firm's own decision). The row is (FIRMID the choosing firm, MAINFIRMID the
// partner, BOARDID); ending a relation keeps its row with STATUS 'D'.
Reply Server::doFirmRelation(Ctx& c)
{
  const QString firm = c.text(F_FIRMID);
  const QString partner = c.text(QStringLiteral("CPFIRMID"));
  const QString board = c.text(QStringLiteral("BOARDID"));
  if (firm != c.user->firm)
    return refuse(kReplyNoRights,
                  QStringLiteral("User %1 may not change the partners of firm %2").arg(c.user->id, firm));
  if (board.isEmpty())
    return refuse(kReplyMissingParam, QStringLiteral("Name the board"));
  // The type may be left out and then means a partner, the one kind accepted.
  const QString type = c.has(QStringLiteral("RELTYPE")) ? c.text(QStringLiteral("RELTYPE")) : QStringLiteral("P");
  if (type != QLatin1String("P"))
    return refuse(kReplyBadParam, QStringLiteral("Only partner relations are kept"));
  if (rowsWhere(QStringLiteral("BOARDS"), {{QStringLiteral("BOARDID"), board}}).isEmpty())
    return refuse(kReplyNotFound, QStringLiteral("Board %1 not found").arg(board));
  const QVector<int> firms = rowsWhere(QStringLiteral("FIRMS"), {{F_FIRMID, partner}});
  // The sender's own firm and ids starting with '*' are answered like a firm that does not exist.
  if (firms.isEmpty() || partner == firm || partner.startsWith(QLatin1Char('*')))
    return refuse(kReplyNotFound, QStringLiteral("Firm %1 not found").arg(partner));
  const QString relations = QStringLiteral("FIRM_RELATIONS");
  const QVariantMap key{{F_FIRMID, firm}, {QStringLiteral("MAINFIRMID"), partner}, {QStringLiteral("BOARDID"), board}};
  const QVector<int> rows = rowsWhere(relations, key);
  // A relation counts only with STATUS 'A' and RELTYPE 'P'. Ended ones keep their row, so finding
  // a row is not proof of a partnership.
  const auto active = [&](int row) {
    const Table* t = table(relations);
    const Row& r = t->rows()[row];
    return r.value(t->desc().indexOf(F_STATUS)).toString() == QLatin1String("A") &&
           r.value(t->desc().indexOf(QStringLiteral("RELTYPE"))).toString() == QLatin1String("P");
  };
  // Removal comes before the test of the partner's status below, so a firm can still drop a
  // partner that is no longer active.
  if (c.desc->name == QLatin1String("DEL_FIRMRELATION")) {
    if (rows.isEmpty() || !active(rows.first()))
      return refuse(kReplyNotFound, QStringLiteral("Firm %1 is no partner of %2 on %3").arg(partner, firm, board));
    writeColumns(relations, rows.first(), {{F_STATUS, QStringLiteral("D")}});
    return done(QStringLiteral("Partner %1 removed").arg(partner));
  }
  {
    const Table* t = table(QStringLiteral("FIRMS"));
    // The test is skipped when FIRMS has no STATUS column. Where there is one, an empty status is
    // refused just like a suspended firm.
    const int status = t->desc().indexOf(F_STATUS);
    if (status >= 0 && t->rows()[firms.first()].value(status).toString() != QLatin1String("A"))
      return refuse(kReplyWrongState, QStringLiteral("Firm %1 is not active").arg(partner));
  }
  // A relation ended earlier still has its row under this key, so it is switched back to 'A' and
  // no second row appears. Adding a partner who is active already succeeds and changes nothing.
  upsertRow(relations, key, {{QStringLiteral("RELTYPE"), type}, {F_STATUS, QStringLiteral("A")}});
  return done(QStringLiteral("Partner %1 added").arg(partner));
}

}  // namespace tradesim
