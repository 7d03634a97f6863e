// Sponsored-access restrictions of a user or a user group: the general switch
// and rate limit (USERS, USERGROUPS), row restrictions upserted one row per
// transaction (order limits, security and money positions, client codes, boards
// per trading account) and black or white lists replaced whole. An administrator
// sets them for any firm; a holder of the access right 0x8000000 for the own
// firm only; the client codes are an administrator's alone (rights="admin").
#include "tsServer_p.h"

namespace tradesim {

namespace {

const QString F_OWNERTYPE = QStringLiteral("SMALIMITSOWNERTYPE");
const QString F_USERLIMITSTATUS = QStringLiteral("USERLIMITSTATUS");
const QString F_LISTTYPE = QStringLiteral("UACCESSLISTTYPE");
// The request's list mode. doSmaList stores the same letter twice: in each entry's UACCESSLISTTYPE
// and in the mode column of the owner's row.
const QString F_SETMODE = QStringLiteral("SETMODE");
const QString kUserGroups = QStringLiteral("USERGROUPS");

// A bit mask, so other bits of ACCESSFLAGS do not matter: 0x8000001 passes smaOwner and 0x1 does
// not.
constexpr qlonglong kSmaAccessFlag = 0x8000000;

// A row restriction: its table, the keys beyond the owner's and the values it carries.
struct RowElement
{
  const char* table;
  // Checked in this order by doSmaRow. Together with the owner's firm, type and id they pick the
  // row to upsert or delete, so a column left out here would let two restrictions share one row.
  QStringList keys;
  // All optional in a request. A value not sent is written as null, so sending a row again without
  // it clears what was there.
  QStringList values;
  bool emptySecurity = false;  // an order limit may hold for every security (SECCODE empty)
};

// Transaction name to row restriction. An entry here is enough to register the transaction, since
// addSmaHandlers walks the keys and doSmaRow works from the description alone; a key column that
// must name something existing also needs a branch in smaKnown.
const QHash<QString, RowElement>& rowElements()
{
  static const QHash<QString, RowElement> elements = {
      {QStringLiteral("SET_U_ORDER_LIMIT"),
       {"U_ORDER_LIMITS", {F_SECCODE}, {QStringLiteral("MAXQUANTITY"), QStringLiteral("MAXVALUE")}, true}},
      {QStringLiteral("SET_U_HOLD_LIMIT"),
       {"U_HOLD_LIMITS",
        {QStringLiteral("TRDACCID"), F_SECCODE},
        {QStringLiteral("MAXBUY"), QStringLiteral("MAXSELL"), QStringLiteral("VALPOSITION")}}},
      {QStringLiteral("SET_U_POSN_LIMIT"),
       {"U_POSN_LIMITS",
        {QStringLiteral("TRDACCID"), QStringLiteral("CURRCODE")},
        {QStringLiteral("MAXBUY"), QStringLiteral("MAXSELL")}}},
      {QStringLiteral("OPR_USER_CLIENT_SET"), {"USER_CLIENT", {QStringLiteral("CLIENTCODE")}, {}}},
      {QStringLiteral("SET_U_TRDACC_BOARD_RESTR"),
       {"U_TRDACC_BOARD_RESTR", {QStringLiteral("TRDACCID"), F_SECBOARD}, {}}},
  };
  return elements;
}

// A list: its table, the entry's columns and the owner's mode column.
struct ListElement
{
  const char* table;
  // With more than one column the request carries one list for each, and the values at the same
  // index make up one entry.
  QStringList columns;
  // A column of the owner's own row in USERS or USERGROUPS, not of the list table; smaWriteOwner
  // puts the list's mode there.
  const char* modeColumn;
};

const QHash<QString, ListElement>& listElements()
{
  static const QHash<QString, ListElement> elements = {
      {QStringLiteral("SET_U_BOARD_ACCESS"), {"U_BOARD_ACCESS", {F_SECBOARD}, "BOARDACCESSTYPE"}},
      {QStringLiteral("SET_U_SECUNIQ_ACCESS"), {"U_SECUNIQ_ACCESS", {F_SECCODE}, "SECUNIQACCESSTYPE"}},
      {QStringLiteral("SET_U_SEC_ACCESS"), {"U_SEC_ACCESS", {F_SECBOARD, F_SECCODE}, "SECACCESSTYPE"}},
  };
  return elements;
}

}  // namespace

void Server::addSmaHandlers()
{
  m_handlers.insert(QStringLiteral("SET_U_LIMIT_PARAMS"), &Server::doSmaGeneral);
  // One handler serves each whole family and finds its element again by the transaction's name, so
  // the hash keys must match the names of the transaction descriptions exactly.
  for (auto it = rowElements().begin(); it != rowElements().end(); ++it)
    m_handlers.insert(it.key(), &Server::doSmaRow);
  for (auto it = listElements().begin(); it != listElements().end(); ++it)
    m_handlers.insert(it.key(), &Server::doSmaList);
}

// Settles who the restriction is for and whether the sender may set it. The sender's rights are
// checked before the owner is looked up, so a sender without them learns nothing about which users
// or groups exist. On success *key holds the firm, owner type and owner id that start each
// restriction row's key; on failure only *error is set.
bool Server::smaOwner(const Ctx& c, QVariantMap* key, Reply* error) const
{
  // An empty FIRMID means the sender's own firm, for an administrator as well.
  const QString firm = c.text(F_FIRMID).isEmpty() ? c.user->firm : c.text(F_FIRMID);
  if (!c.role->admin) {
    if ((userNumber(c.user->id, QStringLiteral("ACCESSFLAGS")) & kSmaAccessFlag) == 0) {
      *error = refuse(kReplyNoRights, QStringLiteral("User %1 may not send %2").arg(c.user->id, c.desc->name));
      return false;
    }
    if (firm != c.user->firm) {
      *error = refuse(kReplyNoRights,
                      QStringLiteral("User %1 may not send %2 for firm %3").arg(c.user->id, c.desc->name, firm));
      return false;
    }
  }
  const QString type = c.text(F_OWNERTYPE);
  const QString owner = c.text(F_USERID);
  if (type == QLatin1String("U")) {
    // A user of another firm is refused as an unknown one: the refusal tells nothing of others.
    const UserDesc* u = m_market.user(owner);
    if (!u || u->firm != firm) {
      *error = refuse(kReplyNotFound, QStringLiteral("User %1 not found").arg(owner));
      return false;
    }
  } else if (type == QLatin1String("G")) {
    // For a group, USERID carries the group's name, which is matched against USERGROUP within the
    // firm. The same group name in another firm does not count.
    if (rowsWhere(kUserGroups, {{F_FIRMID, firm}, {QStringLiteral("USERGROUP"), owner}}).isEmpty()) {
      *error = refuse(kReplyNotFound, QStringLiteral("User group %1 not found").arg(owner));
      return false;
    }
  } else {
    *error = refuse(kReplyBadParam, QStringLiteral("%1 must be a user or a group").arg(paramWords(F_OWNERTYPE)));
    return false;
  }
  *key = {{F_FIRMID, firm}, {F_OWNERTYPE, type}, {F_USERID, owner}};
  return true;
}

// Tells whether a key value names something that exists. Trading accounts and client codes must
// belong to the given firm, while securities, boards and currencies are looked up for the whole
// market. A column without a branch here passes unchecked.
bool Server::smaKnown(const QString& firm, const QString& column, const QString& value, Reply* error) const
{
  const auto known = [&](const QString& tableName, const QVariantMap& match) {
    return !rowsWhere(tableName, match).isEmpty();
  };
  bool ok = true;
  QString what;
  if (column == F_SECCODE) {
    ok = known(QStringLiteral("SECUNIQ"), {{F_SECCODE, value}});
    what = QStringLiteral("Security");
  } else if (column == F_SECBOARD) {
    ok = known(QStringLiteral("BOARDS"), {{QStringLiteral("BOARDID"), value}});
    what = QStringLiteral("Board");
  } else if (column == QLatin1String("TRDACCID")) {
    ok = known(QStringLiteral("TRDACC"), {{QStringLiteral("TRDACCID"), value}, {F_FIRMID, firm}});
    what = QStringLiteral("Trading account");
  } else if (column == QLatin1String("CURRCODE")) {
    ok = known(QStringLiteral("CURRENCY"), {{QStringLiteral("CURRCODE"), value}});
    what = QStringLiteral("Currency");
  } else if (column == QLatin1String("CLIENTCODE")) {
    ok = known(QStringLiteral("CLIENTCODES"), {{QStringLiteral("CLIENTCODE"), value}, {F_FIRMID, firm}});
    what = QStringLiteral("Client code");
  }
  if (!ok)
    *error = refuse(kReplyNotFound, QStringLiteral("%1 %2 not found").arg(what, value));
  return ok;
}

// Writes columns into the owner's own row rather than into a restriction table. It expects the key
// made by smaOwner, which has already found the user or group; a group that matches no row is
// passed over silently.
void Server::smaWriteOwner(const QVariantMap& owner, const QVariantMap& values)
{
  if (owner.value(F_OWNERTYPE).toString() == QLatin1String("U")) {
    writeUser(owner.value(F_USERID).toString(), values);
    return;
  }
  const QVector<int> rows =
      rowsWhere(kUserGroups, {{F_FIRMID, owner.value(F_FIRMID)}, {QStringLiteral("USERGROUP"), owner.value(F_USERID)}});
  if (!rows.isEmpty())
    writeColumns(kUserGroups, rows.first(), values);
}

Reply Server::doSmaGeneral(Ctx& c)
{
  Reply e;
  QVariantMap owner;
  if (!smaOwner(c, &owner, &e))
    return e;
  QVariantMap values;
  // A RESTRICTIONON that is not sent keeps its present value, unlike TRATELIMIT below, which is
  // cleared when left out.
  if (c.has(QStringLiteral("RESTRICTIONON"))) {
    const QString on = c.text(QStringLiteral("RESTRICTIONON"));
    if (on != QLatin1String("Y") && on != QLatin1String("N"))
      return refuse(kReplyBadParam, QStringLiteral("Say whether the restriction is on: yes or no"));
    values.insert(QStringLiteral("RESTRICTIONON"), on);
  }
  // No rate sent is no rate limit.
  const QVariant rate = c.p(QStringLiteral("TRATELIMIT"));
  if (c.has(QStringLiteral("TRATELIMIT")) && rate.toLongLong() < 0)
    return refuse(kReplyBadParam, QStringLiteral("The trading rate limit must not be below zero"));
  // The null is inserted on purpose: leaving the column out of the map would not ask for the old
  // limit to be removed.
  values.insert(QStringLiteral("TRATELIMIT"), c.has(QStringLiteral("TRATELIMIT")) ? rate : QVariant());
  smaWriteOwner(owner, values);
  return done(QStringLiteral("Restrictions of %1 set").arg(owner.value(F_USERID).toString()));
}

// Sets or deletes one restriction row. Everything is checked before the table is touched, so a
// refused request leaves the old row as it was.
Reply Server::doSmaRow(Ctx& c)
{
  const RowElement& el = rowElements()[c.desc->name];
  const QString tableName = QLatin1String(el.table);
  // Markets may lack some of these tables, so the request is refused before any owner or key is
  // examined.
  if (!table(tableName))
    return refuse(kReplyNoHandler, QStringLiteral("The trading system keeps no %1").arg(tableName));
  Reply e;
  QVariantMap key;
  if (!smaOwner(c, &key, &e))
    return e;
  const QString firm = key.value(F_FIRMID).toString();
  for (const QString& k : el.keys) {
    const QString v = c.text(k);
    // Only an order limit may leave SECCODE empty; the empty text then becomes part of the key, so
    // the limit for every security is a row of its own beside those for single securities.
    if (v.isEmpty() && !(k == F_SECCODE && el.emptySecurity))
      return refuse(kReplyMissingParam, QStringLiteral("Required parameter %1 of %2 is missing").arg(k, c.desc->name));
    if (!v.isEmpty() && !smaKnown(firm, k, v, &e))
      return e;
    key.insert(k, v);
  }
  const QString status = c.text(F_USERLIMITSTATUS);
  if (status != QLatin1String("A") && status != QLatin1String("S") && status != QLatin1String("D"))
    return refuse(kReplyBadParam,
                  QStringLiteral("%1 must be active, suspended or deleted").arg(paramWords(F_USERLIMITSTATUS)));
  // Deletion needs only the key: the limit values are neither checked nor used. The key has still
  // passed smaKnown, and deleting a restriction that is not there also succeeds.
  if (status == QLatin1String("D")) {
    const QVector<int> rows = rowsWhere(tableName, key);
    // Backwards, because removing a row moves up those after it; with indexes in ascending order
    // the ones still to be deleted stay right.
    for (int i = int(rows.size()) - 1; i >= 0; --i)
      deleteRow(tableName, rows[i]);
    return done(QStringLiteral("Restriction deleted"));
  }
  QVariantMap values{{F_USERLIMITSTATUS, status}};
  for (const QString& v : el.values) {
    if (c.has(v) && c.p(v).toDouble() < 0)
      return refuse(kReplyBadParam, QStringLiteral("%1 must not be below zero").arg(paramWords(v)));
    // The row as the sender states it: a value not sent is none.
    values.insert(v, c.has(v) ? c.p(v) : QVariant());
  }
  Reply fit;
  // Key and values are tested together, since an upsert may have to create the row from both.
  QVariantMap whole = key;
  whole.insert(values);
  if (!fitsColumns(tableName, whole, &fit))
    return fit;
  upsertRow(tableName, key, values);
  return done(QStringLiteral("Restriction set"));
}

// Replaces an owner's whole list. The new entries are checked in full before the old ones are
// deleted, so a refusal keeps the old list. Mode D deletes the entries and records the mode; B and
// W store the entries sent, and an empty list is accepted.
Reply Server::doSmaList(Ctx& c)
{
  const ListElement& el = listElements()[c.desc->name];
  const QString tableName = QLatin1String(el.table);
  if (!table(tableName))
    return refuse(kReplyNoHandler, QStringLiteral("The trading system keeps no %1").arg(tableName));
  Reply e;
  QVariantMap owner;
  if (!smaOwner(c, &owner, &e))
    return e;
  const QString mode = c.text(F_SETMODE);
  if (mode != QLatin1String("D") && mode != QLatin1String("B") && mode != QLatin1String("W"))
    return refuse(kReplyBadParam,
                  QStringLiteral("%1 must be off, a black list or a white list").arg(paramWords(F_SETMODE)));
  // The entries: one list per column, all of one length; a list switched off takes none.
  QVector<QVariantList> columns;
  for (const QString& col : el.columns)
    columns.append(mode == QLatin1String("D") ? QVariantList() : c.p(col).toList());
  // Without this check the indexing by entry below could run past the end of a shorter list.
  for (const QVariantList& list : columns)
    if (list.size() != columns.first().size())
      return refuse(kReplyBadParam, QStringLiteral("The lists of %1 differ in length").arg(el.columns.join(", ")));
  const QString firm = owner.value(F_FIRMID).toString();
  for (int k = 0; k < el.columns.size(); ++k)
    for (const QVariant& v : columns[k])
      if (!smaKnown(firm, el.columns[k], v.toString(), &e))
        return e;
  // Matched by owner alone, without the list type, so changing from a black list to a white one
  // leaves no black entries behind.
  const QVector<int> old = rowsWhere(tableName, owner);
  for (int i = int(old.size()) - 1; i >= 0; --i)
    deleteRow(tableName, old[i]);
  const int n = columns.isEmpty() ? 0 : int(columns.first().size());
  for (int i = 0; i < n; ++i) {
    QVariantMap key = owner;
    key.insert(F_LISTTYPE, mode);
    // Entry i takes element i of each column: boards [X, Y] with securities [P, Q] give the
    // entries X/P and Y/Q, not all four pairs.
    for (int k = 0; k < el.columns.size(); ++k)
      key.insert(el.columns[k], columns[k][i]);
    // An entry sent twice is stored once.
    if (rowsWhere(tableName, key).isEmpty())
      upsertRow(tableName, key, {});
  }
  // Written even when the list is empty, so the owner's row always shows the mode last set.
  smaWriteOwner(owner, {{QLatin1String(el.modeColumn), mode}});
  return done(QStringLiteral("List of %1 entries set").arg(n));
}

}  // namespace tradesim
