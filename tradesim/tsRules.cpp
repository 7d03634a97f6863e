// What administrators set, as the trading system applies it to a new order, deal or transfer. Each rule reads its
// rows by key (the settings keyed by firm, user or account); the permission and partner tables, whose rows are
// matched by pattern, are read through an index by firm and user made again after any change of them.
#include "tsServer_p.h"

#include <QSet>

#include <cstring>
#include <optional>

namespace tradesim {

namespace {

// The rules name their tables and columns by literals: each one's text is made once, and a column's place in a
// table is looked up once and checked against the table's field at that place (a table of another market found at the
// same address looks it up again).
const QString& lit(const char* s)
{
  thread_local QHash<const char*, QString> texts;
  auto it = texts.find(s);
  if (it == texts.end())
    it = texts.insert(s, QString::fromLatin1(s));
  return *it;
}

int column(const Table* t, const char* name)
{
  // A small direct-mapped cache by table layout and literal; the name check keeps it right when a layout's
  // address is reused by another market's table.
  struct Slot
  {
    const void* desc = nullptr;
    const char* name = nullptr;
    int index = -1;
    qsizetype length = 0;
  };
  thread_local Slot cache[512];
  const TableDesc& d = t->desc();
  const auto h = (reinterpret_cast<quintptr>(name) ^ (reinterpret_cast<quintptr>(&d) * 31)) >> 3;
  Slot& slot = cache[h & 511];
  if (slot.desc == &d && slot.name == name) {
    if (slot.index < 0)
      return d.indexOf(lit(name));
    if (slot.index < d.fields.size()) {
      const QString& have = d.fields[slot.index].name;
      if (have.size() == slot.length && have == QLatin1StringView(name, slot.length))
        return slot.index;
    }
  }
  const int i = d.indexOf(lit(name));
  slot = {&d, name, i, qsizetype(std::strlen(name))};
  return i;
}

bool yes(const QVariant& v) { return v.toString().startsWith(QLatin1Char('Y')); }

QString amountText(double v) { return QString::number(v, 'f', 2); }

// A cell of a stored row by field name; null when the table lacks the field.
QVariant field(const Table* t, const Row& r, const char* name)
{
  const int f = column(t, name);
  return f < 0 ? QVariant() : r.value(f);
}
QVariant cell(const Table* t, int row, const char* name) { return field(t, t->rows()[row], name); }
QVariant cell(const Table* t, int row, const QString& name)
{
  const int f = t->desc().indexOf(name);
  return f < 0 ? QVariant() : t->rows()[row].value(f);
}

struct PermRow
{
  QString market, instr, board, sec;
  qlonglong code = 15;
  bool suspended = false;
  int weight = 0;  // the more specific row wins: security, board, instrument, market
};

constexpr qlonglong kTradePerm = 4;

// The two limits of a row and their set flags: the larger one set is in force.
constexpr std::pair<const char*, const char*> kLimits[] = {{"LIMIT1", "LIMIT1SET"}, {"LIMIT2", "LIMIT2SET"}};

const PermRow* mostSpecific(const QVector<PermRow>* rows, const QString& market, const QString& instr,
                            const QString& board, const QString& sec, bool* suspended)
{
  const PermRow* best = nullptr;
  if (!rows)
    return best;
  for (const PermRow& r : *rows) {
    if ((!r.market.isEmpty() && r.market != market) || (!r.instr.isEmpty() && r.instr != instr) ||
        (!r.board.isEmpty() && r.board != board) || (!r.sec.isEmpty() && r.sec != sec))
      continue;
    // A suspension at any level holds whatever a narrower row permits.
    *suspended = *suspended || r.suspended;
    if (!best || r.weight > best->weight)
      best = &r;
  }
  return best;
}

}  // namespace

struct Server::RuleIndex
{
  QHash<QString, QVector<PermRow>> firmPerms, userPerms;
  // The same rows by firm or user and security code (those naming none under an empty code): an entry reads the
  // rows of its own security, not every security's.
  QHash<QString, QVector<PermRow>> firmPermsBySec, userPermsBySec;
  static QString permKey(const QString& id, const QString& sec) { return id + QChar(0x1f) + sec; }
  QHash<QString, QSet<QString>> partners;  // firm + board -> the firms it takes as partners
  // Sponsored access, by owner (firm, owner type, user or group): its active client codes, and its active boards
  // by trading account.
  QHash<QString, QSet<QString>> smaClients, smaAccountBoards;
  // White and black lists of boards, security codes and securities on boards, by owner, list and mode; whether
  // the market has each list at all.
  QHash<QString, QSet<QString>> smaLists;
  bool hasList[3] = {false, false, false};
  static QString partnerKey(const QString& firm, const QString& board) { return firm + QChar(0x1f) + board; }
  static QString ownerKey(const QString& firm, const QString& type, const QString& id, const QString& more = {})
  {
    return firm + QChar(0x1f) + type + QChar(0x1f) + id + QChar(0x1f) + more;
  }
  static QString listKey(const QString& firm, const QString& type, const QString& id, int list, const QString& mode)
  {
    return ownerKey(firm, type, id) + QChar(u'0' + list) + mode;
  }
  static QString listEntry(int list, const QString& board, const QString& code)
  {
    return list == 0 ? board : list == 1 ? code : board + QChar(0x1f) + code;
  }
};

void Server::noteRuleInput(const QString& table)
{
  if (m_ruleIndex && (table == QLatin1String("FIRM_PERMS") || table == QLatin1String("USER_PERMS") ||
                      table == QLatin1String("FIRM_RELATIONS") || table == QLatin1String("USER_CLIENT") ||
                      table == QLatin1String("U_TRDACC_BOARD_RESTR") || table == QLatin1String("U_BOARD_ACCESS") ||
                      table == QLatin1String("U_SECUNIQ_ACCESS") || table == QLatin1String("U_SEC_ACCESS")))
    m_ruleIndex.reset();
}

const Server::RuleIndex& Server::ruleIndex() const
{
  if (m_ruleIndex)
    return *m_ruleIndex;
  auto index = std::make_shared<RuleIndex>();
  for (const bool firm : {true, false}) {
    const Table* t = table(firm ? lit("FIRM_PERMS") : lit("USER_PERMS"));
    if (!t)
      continue;
    const TableDesc& d = t->desc();
    const int id = d.indexOf(firm ? F_FIRMID : F_USERID), market = d.indexOf(lit("MARKETID")),
              instr = d.indexOf(lit("INSTRID")), board = d.indexOf(lit("BOARDID")), sec = d.indexOf(F_SECCODE),
              code = d.indexOf(lit("PERMSCODE")), status = d.indexOf(F_STATUS);
    if (id < 0)
      continue;
    auto& byId = firm ? index->firmPerms : index->userPerms;
    auto& bySec = firm ? index->firmPermsBySec : index->userPermsBySec;
    for (const Row& r : t->rows()) {
      PermRow p;
      auto text = [&](int i) { return i < 0 ? QString() : r.value(i).toString().trimmed(); };
      p.market = text(market);
      p.instr = text(instr);
      p.board = text(board);
      p.sec = text(sec);
      if (code >= 0 && !r.value(code).isNull())
        p.code = r.value(code).toLongLong();
      p.suspended = text(status) == QLatin1String("S");
      p.weight = (p.sec.isEmpty() ? 0 : 8) + (p.board.isEmpty() ? 0 : 4) + (p.instr.isEmpty() ? 0 : 2) +
                 (p.market.isEmpty() ? 0 : 1);
      const QString owner = r.value(id).toString();
      bySec[RuleIndex::permKey(owner, p.sec)].append(p);
      byId[owner].append(std::move(p));
    }
  }
  if (const Table* t = table(lit("FIRM_RELATIONS"))) {
    const TableDesc& d = t->desc();
    const int firm = d.indexOf(F_FIRMID), partner = d.indexOf(lit("MAINFIRMID")), board = d.indexOf(lit("BOARDID")),
              type = d.indexOf(lit("RELTYPE")), status = d.indexOf(F_STATUS);
    if (firm >= 0 && partner >= 0 && board >= 0)
      for (const Row& r : t->rows())
        if ((type < 0 || r.value(type).toString() == QLatin1String("P")) &&
            (status < 0 || r.value(status).toString() == QLatin1String("A")))
          index->partners[RuleIndex::partnerKey(r.value(firm).toString(), r.value(board).toString())].insert(
              r.value(partner).toString());
  }
  for (const bool clients : {true, false}) {
    const Table* t = table(clients ? lit("USER_CLIENT") : lit("U_TRDACC_BOARD_RESTR"));
    if (!t)
      continue;
    const TableDesc& d = t->desc();
    const int firm = d.indexOf(F_FIRMID), type = d.indexOf(lit("SMALIMITSOWNERTYPE")), id = d.indexOf(F_USERID),
              acc = d.indexOf(F_TRDACCID), entry = d.indexOf(clients ? lit("CLIENTCODE") : F_SECBOARD),
              status = d.indexOf(lit("USERLIMITSTATUS"));
    if (firm < 0 || type < 0 || id < 0 || entry < 0 || (!clients && acc < 0))
      continue;
    for (const Row& r : t->rows())
      if (status < 0 || r.value(status).toString() == QLatin1String("A"))
        (clients ? index->smaClients
                 : index->smaAccountBoards)[RuleIndex::ownerKey(r.value(firm).toString(), r.value(type).toString(),
                                                                r.value(id).toString(),
                                                                clients ? QString() : r.value(acc).toString())]
            .insert(r.value(entry).toString());
  }
  const char* const lists[] = {"U_BOARD_ACCESS", "U_SECUNIQ_ACCESS", "U_SEC_ACCESS"};
  for (int l = 0; l < 3; ++l) {
    const Table* t = table(lit(lists[l]));
    if (!t)
      continue;
    const TableDesc& d = t->desc();
    const int firm = d.indexOf(F_FIRMID), type = d.indexOf(lit("SMALIMITSOWNERTYPE")), id = d.indexOf(F_USERID),
              mode = d.indexOf(lit("UACCESSLISTTYPE")), board = d.indexOf(F_SECBOARD), code = d.indexOf(F_SECCODE);
    if (firm < 0 || type < 0 || id < 0 || mode < 0 || (l != 1 && board < 0) || (l != 0 && code < 0))
      continue;
    index->hasList[l] = true;
    for (const Row& r : t->rows())
      index
          ->smaLists[RuleIndex::listKey(r.value(firm).toString(), r.value(type).toString(), r.value(id).toString(), l,
                                        r.value(mode).toString())]
          .insert(RuleIndex::listEntry(l, l == 1 ? QString() : r.value(board).toString(),
                                       l == 0 ? QString() : r.value(code).toString()));
  }
  m_ruleIndex = index;
  return *m_ruleIndex;
}

bool Server::suspendedFromMarket(const QString& user) const
{
  const auto it = ruleIndex().userPerms.constFind(user);
  if (it == ruleIndex().userPerms.cend())
    return false;
  for (const PermRow& r : *it)
    if (r.suspended && r.board.isEmpty() && r.instr.isEmpty() && r.sec.isEmpty())
      return true;
  return false;
}

bool Server::suspendedOnMarket(const QString& firm, const QString& user, Reply* error) const
{
  const RuleIndex& index = ruleIndex();
  for (const bool isFirm : {true, false}) {
    const auto& byId = isFirm ? index.firmPerms : index.userPerms;
    const auto it = byId.constFind(isFirm ? firm : user);
    if (it != byId.cend())
      for (const PermRow& r : *it)
        if (r.suspended && r.board.isEmpty() && r.instr.isEmpty() && r.sec.isEmpty()) {
          *error = refuse(
              kReplyNoRights,
              QStringLiteral("%1 %2 is suspended from trading").arg(isFirm ? "Firm" : "User", isFirm ? firm : user));
          return true;
        }
  }
  return false;
}

bool Server::partnersAdmit(const QString& firm, const QString& other, const QString& board) const
{
  // The central counterparty's own deals are no partner's choice.
  if (!m_market.settings.ccpFirm.isEmpty() && (other == m_market.settings.ccpFirm || firm == m_market.settings.ccpFirm))
    return true;
  const RuleIndex& index = ruleIndex();
  const auto it = index.partners.constFind(RuleIndex::partnerKey(firm, board));
  if (it == index.partners.cend() || it->contains(other))
    return true;
  // The central bank's pseudo firm stands for the bank on its auction boards.
  const QString& bank = m_market.settings.centralBank;
  return !bank.isEmpty() && other == bank && it->contains(QString::fromUtf16(kCentralBankPseudoFirm));
}

bool Server::accountTakesWithdrawals(int orderRow) const
{
  const Table* orders = table(kOrders());
  const Table* trdacc = table(lit("TRDACC"));
  if (!orders || !trdacc)
    return true;
  const int acc = trdacc->find({cell(orders, orderRow, "ACCOUNT"), cell(orders, orderRow, F_FIRMID)});
  bool isMask = false;
  const qlonglong mask = acc < 0 ? 7 : cell(trdacc, acc, "TRDACCORDERTYPE").toString().trimmed().toLongLong(&isMask);
  return !isMask || (mask & 4);
}

bool Server::mayBreachUnifiedLimit(const QString& bankAcc) const
{
  const Table* t = table(lit("BANKACC"));
  const int row = t && !bankAcc.isEmpty() ? t->find({bankAcc}) : -1;
  return row >= 0 && yes(cell(t, row, "ALLOWUTSLBREACH"));
}

Server::RuleEntry Server::ruleEntry(const QString& noun, const Ctx& c, const Entry& entry, const QString& bankAcc,
                                    double price, const QString& cpFirm) const
{
  RuleEntry e;
  e.noun = noun;
  e.firm = c.ownerFirm;
  e.user = c.ownerUser;
  e.account = c.text(lit("ACCOUNT"));
  e.bankAcc = bankAcc;
  e.board = entry.board;
  e.code = entry.code;
  e.sec = &entry.sec;
  e.bs = entry.bs;
  e.qty = entry.qty;
  e.price = price;
  e.cpFirm = cpFirm;
  e.clientCode = c.text(lit("CLIENTCODE"));
  // The right to skip risk checks (ACCESSFLAGS 0x10000000), read by the user's key.
  constexpr qlonglong kRiskCheckOffFlag = 0x10000000;
  const Table* users = table(lit("USERS"));
  const int u = users ? users->find({c.user->id}) : -1;
  e.skipRisk = u >= 0 && (cell(users, u, "ACCESSFLAGS").toLongLong() & kRiskCheckOffFlag);
  return e;
}

bool Server::checkRules(const RuleEntry& e, Reply* error) const
{
  auto no = [&](int code, const QString& text) {
    *error = refuse(code, text);
    return false;
  };
  // Partners, both ways: each firm's choice on the board admits the other.
  auto partnersOk = [&] {
    for (const bool own : {true, false}) {
      const QString& chooser = own ? e.firm : e.cpFirm;
      const QString& other = own ? e.cpFirm : e.firm;
      if (!e.cpFirm.isEmpty() && !partnersAdmit(chooser, other, e.board))
        return no(
            kReplyRefused,
            QStringLiteral("Firm %1 does not take firm %2 as a partner on board %3").arg(chooser, other, e.board));
    }
    return true;
  };

  // Permissions and suspensions of the firm and the user, the most specific row deciding.
  const RuleIndex& index = ruleIndex();
  if (e.sec) {
    QString market;
    if (const Table* boards = table(lit("BOARDS")); boards && boards->size() > 0) {
      const int b = boards->find({e.board});
      if (b >= 0)
        market = cell(boards, b, "MARKETID").toString();
    }
    const QString instr = field(table(kSecurities()), *e.sec, "INSTRID").toString();
    for (const bool firm : {false, true}) {
      const auto& bySec = firm ? index.firmPermsBySec : index.userPermsBySec;
      const QString& owner = firm ? e.firm : e.user;
      const auto general = bySec.constFind(RuleIndex::permKey(owner, QString()));
      const auto own = bySec.constFind(RuleIndex::permKey(owner, e.code));
      if (general == bySec.cend() && own == bySec.cend())
        continue;
      // Rows of other securities never match; a row of the security outweighs every row naming none.
      bool suspended = false;
      const PermRow* g =
          general == bySec.cend() ? nullptr : mostSpecific(&*general, market, instr, e.board, e.code, &suspended);
      const PermRow* s = own == bySec.cend() || e.code.isEmpty()
                             ? nullptr
                             : mostSpecific(&*own, market, instr, e.board, e.code, &suspended);
      const PermRow* p = s && (!g || s->weight > g->weight) ? s : g;
      auto whoText = [&] {
        return firm ? QStringLiteral("Firm %1").arg(e.firm) : QStringLiteral("User %1").arg(e.user);
      };
      if (suspended)
        return no(kReplyNoRights,
                  QStringLiteral("%1 is suspended from trading %2 on board %3").arg(whoText(), e.code, e.board));
      if (p && !(p->code & kTradePerm))
        return no(kReplyNoRights,
                  QStringLiteral("%1 has no right to trade %2 on board %3").arg(whoText(), e.code, e.board));
    }
  } else if (suspendedOnMarket(e.firm, e.user, error)) {
    // A transfer names no security: a suspension on the whole market stops it.
    return false;
  }

  // The trading account: suspended, the order types it takes, the sales beyond its holdings.
  const Table* trdacc = table(lit("TRDACC"));
  const int acc = trdacc && !e.account.isEmpty() ? trdacc->find({e.account, e.firm}) : -1;
  if (acc >= 0) {
    if (cell(trdacc, acc, F_STATUS).toString() == QLatin1String("S"))
      return no(kReplyRefused, QStringLiteral("Trading account %1 is suspended").arg(e.account));
    if (e.noun == QLatin1String("order")) {
      // A mask: bit 0 buy orders, bit 1 sell orders, bit 2 withdrawals; anything but a number allows all.
      bool isMask = false;
      const qlonglong mask = cell(trdacc, acc, "TRDACCORDERTYPE").toString().trimmed().toLongLong(&isMask);
      const bool buy = e.bs == QLatin1String("B");
      if (isMask && !(mask & (buy ? 1 : 2)))
        return no(kReplyRefused,
                  QStringLiteral("Trading account %1 takes no %2 orders").arg(e.account, buy ? "buy" : "sell"));
    }
  }

  // The settlement account: suspended, its trading suspended, in default procedure.
  const Table* bankaccs = table(lit("BANKACC"));
  const int bank = bankaccs && !e.bankAcc.isEmpty() ? bankaccs->find({e.bankAcc}) : -1;
  if (bank >= 0) {
    if (cell(bankaccs, bank, F_STATUS).toString() == QLatin1String("S"))
      return no(kReplyRefused, QStringLiteral("Settlement account %1 is suspended").arg(e.bankAcc));
    const qlonglong mode = cell(bankaccs, bank, "BANKACCMODE").toLongLong();
    if (mode & 4)
      return no(kReplyRefused, QStringLiteral("Trading on settlement account %1 is suspended").arg(e.bankAcc));
    if ((mode & 1) && !yes(cell(bankaccs, bank, "ALLOWDEFAULTPROC")))
      return no(kReplyRefused, QStringLiteral("Settlement account %1 is in default procedure: only the clearing "
                                              "house's default management may trade on it")
                                   .arg(e.bankAcc));
  }
  if (!checkSma(e, error))
    return false;
  if (!e.sec)
    return true;

  // What a spot entry pays and receives: a buy pays the value in the quote currency for the units of the base
  // asset, a sale the other way round. A swap's legs offset each other and are left to the single limit.
  const Table* secs = table(kSecurities());
  auto sec = [&](const char* name) { return field(secs, *e.sec, name); };
  if (e.skipRisk || sec("INSTRTYPE").toString() == QLatin1String("W"))
    return partnersOk();
  const QVariant lotSize = sec("LOTSIZE");
  const double lot = lotSize.isNull() ? 1.0 : lotSize.toDouble();
  const double units = double(e.qty) * lot;
  const double value = roundTo(units * e.price, 2);
  const QString asset = sec("ASSET").toString(), faceUnit = sec("FACEUNIT").toString();
  const QString base = asset.isEmpty() ? faceUnit : asset;
  const QString baseCurrency = faceUnit.isEmpty() ? base : faceUnit;
  const QString quote = sec("CURRENCYID").toString();
  const bool buy = e.bs == QLatin1String("B");
  const QString paidCurrency = buy ? quote : baseCurrency, gotCurrency = buy ? baseCurrency : quote;
  const double paid = buy ? value : units, got = buy ? units : value;

  // Sales beyond the holdings: the short-selling limit in force (none under covered sales or the holdings check).
  const Table* holdings = table(lit("ACCOUNT_BALANCE"));
  if (!buy && acc >= 0) {
    const bool covered = yes(cell(trdacc, acc, "FULLCOVEREDSELL")) || yes(cell(trdacc, acc, "CHECK_HOLDINGS"));
    const int h = holdings ? holdings->find({e.firm, e.account, base}) : -1;
    double planned = 0;
    std::optional<double> shortLimit;
    if (covered)
      shortLimit = 0;
    if (h >= 0) {
      const QVariant pb = cell(holdings, h, "PLANNEDBAL");
      planned = pb.isNull() ? cell(holdings, h, "PLANNED").toDouble() : pb.toDouble();
      if (!covered)
        for (const auto& [n, set] : kLimits)
          if (yes(cell(holdings, h, set))) {
            const double v = cell(holdings, h, n).toDouble();
            shortLimit = shortLimit ? std::max(*shortLimit, v) : v;
          }
    }
    if (shortLimit && planned - units < -*shortLimit - 1e-9)
      return no(kReplyRefused,
                QStringLiteral("The sale of %1 %2 takes trading account %3 short beyond its limit: %4 held, %5 may be "
                               "sold short")
                    .arg(amountText(units), base, e.account, amountText(planned), amountText(*shortLimit)));
    if (h >= 0 && yes(cell(holdings, h, "LIMITSELLSET")) && !yes(cell(holdings, h, "SOFTLIMITSELL")) &&
        !yes(cell(holdings, h, "ALLOWBREACHSELL"))) {
      // The sales of the day so far: what the planned holding has gone below the opening one.
      const double sold = std::max(0.0, cell(holdings, h, "OPENBAL").toDouble() - planned);
      const double limit = cell(holdings, h, "LIMITSELL").toDouble();
      if (sold + units > limit + 1e-9)
        return no(kReplyRefused, QStringLiteral("The sale of %1 %2 exceeds the sale limit of trading account %3: "
                                                "%4 sold, %5 may be sold")
                                     .arg(amountText(units), base, e.account, amountText(sold), amountText(limit)));
    }
  }

  // The money positions of the settlement account: covered payments, then the firm's limits.
  const Table* positions = table(kPositions());
  const QString& tag = m_market.settings.positionTag;
  auto position = [&](const QString& currency) {
    return positions && !currency.isEmpty() ? positions->find({e.firm, currency, tag, e.bankAcc}) : -1;
  };
  const int paidRow = position(paidCurrency);
  const double paidPlanned = paidRow < 0 ? 0.0 : cell(positions, paidRow, "PLANNEDPOS").toDouble();
  {
    bool covered = bank >= 0 && yes(cell(bankaccs, bank, "FULLCOVEREDBUY"));
    if (const Table* firms = table(lit("FIRMS")); !covered && firms) {
      const int f = firms->find({e.firm});
      covered = f >= 0 && yes(cell(firms, f, "FULLCOVEREDFLAG"));
    }
    // The larger limit set is in force; covered payments alone allow no debt.
    std::optional<double> limit;
    bool breach = false;
    const Table* fc = table(lit("BANKACC_FULLCOVERED_LIMITS"));
    const int l = fc ? fc->find({e.firm, e.bankAcc, buy ? assetOfCurrency(quote) : base}) : -1;
    if (l >= 0) {
      for (const auto& [n, set] : kLimits)
        if (yes(cell(fc, l, set))) {
          const double v = cell(fc, l, n).toDouble();
          limit = limit ? std::max(*limit, v) : v;
        }
      breach = yes(cell(fc, l, "ALLOWBREACH"));
    }
    if (!limit && covered)
      limit = 0;
    if (limit && !breach && paidPlanned - paid < -*limit - 1e-9)
      return no(kReplyRefused,
                QStringLiteral("Settlement account %1 does not cover the payment of %2 %3: %4 planned, %5 may be owed")
                    .arg(e.bankAcc, amountText(paid), paidCurrency, amountText(paidPlanned), amountText(*limit)));
  }
  if (paidRow >= 0 && yes(cell(positions, paidRow, "LIMIT1SET")) && !yes(cell(positions, paidRow, "ALLOWBREACH"))) {
    const double floor = cell(positions, paidRow, "LIMIT1").toDouble();
    if (paidPlanned - paid < floor - 1e-9)
      return no(kReplyRefused,
                QStringLiteral("The payment of %1 %2 takes settlement account %3 below its limit: %4 "
                               "planned, the limit %5")
                    .arg(amountText(paid), paidCurrency, e.bankAcc, amountText(paidPlanned), amountText(floor)));
  }
  if (const int gotRow = position(gotCurrency);
      gotRow >= 0 && yes(cell(positions, gotRow, "UPPERLIMITSET")) && !yes(cell(positions, gotRow, "ALLOWBREACH"))) {
    const double planned = cell(positions, gotRow, "PLANNEDPOS").toDouble();
    const double ceiling = cell(positions, gotRow, "UPPERLIMIT").toDouble();
    if (planned + got > ceiling + 1e-9)
      return no(kReplyRefused,
                QStringLiteral("The receipt of %1 %2 takes settlement account %3 above its upper "
                               "limit: %4 planned, the limit %5")
                    .arg(amountText(got), gotCurrency, e.bankAcc, amountText(planned), amountText(ceiling)));
  }

  return partnersOk();
}

bool Server::checkSma(const RuleEntry& e, Reply* error) const
{
  const Table* users = table(lit("USERS"));
  const int u = users ? users->find({e.user}) : -1;
  if (u < 0)
    return true;
  auto no = [&](const QString& text) {
    *error = refuse(kReplyRefused, text);
    return false;
  };
  // The owners whose restrictions are on: the user, then its group.
  struct Owner
  {
    const Table* t;
    int row;
    QString type, id;
  };
  QVector<Owner> owners;
  if (yes(cell(users, u, "RESTRICTIONON")))
    owners.append({users, u, lit("U"), e.user});
  const QString group = cell(users, u, "USERGROUP").toString();
  if (const Table* groups = table(lit("USERGROUPS")); groups && !group.isEmpty()) {
    const int g = groups->find({e.firm, group});
    if (g >= 0 && yes(cell(groups, g, "RESTRICTIONON")))
      owners.append({groups, g, lit("G"), group});
  }
  if (owners.isEmpty())
    return true;

  const RuleIndex& index = ruleIndex();
  const Table* secs = table(kSecurities());
  auto active = [](const Table* t, int row) {
    return row >= 0 && cell(t, row, "USERLIMITSTATUS").toString() == QLatin1String("A");
  };
  auto find = [&](const char* name, const QVariantList& rest, const Owner& o) {
    const Table* t = table(lit(name));
    if (!t)
      return std::pair<const Table*, int>{nullptr, -1};
    QVariantList key;
    key.reserve(3 + rest.size());
    key << e.firm << o.type << o.id;
    key.append(rest);
    return std::pair<const Table*, int>{t, t->find(key)};
  };
  for (const Owner& o : owners) {
    // Texts are built only for a refusal: this runs on every entry.
    auto whoText = [&o] {
      return o.type == QLatin1String("U") ? QStringLiteral("user %1").arg(o.id) : QStringLiteral("group %1").arg(o.id);
    };
    const QString ownerKey = RuleIndex::ownerKey(e.firm, o.type, o.id);
    // More entries a second than the rate allows.
    const QVariant rate = cell(o.t, o.row, "TRATELIMIT");
    if (!rate.isNull() && rate.toLongLong() > 0) {
      std::deque<qint64>& times = m_smaRate[ownerKey];
      const qint64 now = clockMs();
      while (!times.empty() && times.front() <= now - 1000)
        times.pop_front();
      if (qlonglong(times.size()) >= rate.toLongLong())
        return no(QStringLiteral("The sponsored access of %1 allows %2 transactions a second")
                      .arg(whoText())
                      .arg(rate.toLongLong()));
      times.push_back(now);
    }
    if (!e.sec)
      continue;
    // The client code among the owner's.
    if (const auto clients = index.smaClients.constFind(ownerKey);
        clients != index.smaClients.cend() && !clients->contains(e.clientCode))
      return no(
          QStringLiteral("The sponsored access of %1 does not allow client code \"%2\"").arg(whoText(), e.clientCode));
    // The boards of the trading account.
    if (const auto boards = index.smaAccountBoards.constFind(ownerKey + e.account);
        boards != index.smaAccountBoards.cend() && !boards->contains(e.board))
      return no(QStringLiteral("The sponsored access of %1 does not allow board %2 on trading account %3")
                    .arg(whoText(), e.board, e.account));
    // White and black lists: boards, security codes, securities on their boards.
    const char* const modes[] = {"BOARDACCESSTYPE", "SECUNIQACCESSTYPE", "SECACCESSTYPE"};
    for (int l = 0; l < 3; ++l) {
      const QString mode = cell(o.t, o.row, modes[l]).toString();
      if (!index.hasList[l] || (mode != QLatin1String("W") && mode != QLatin1String("B")))
        continue;
      const auto list = index.smaLists.constFind(ownerKey + QChar(u'0' + l) + mode);
      const bool listed = list != index.smaLists.cend() && list->contains(RuleIndex::listEntry(l, e.board, e.code));
      if ((mode == QLatin1String("W")) != listed) {
        const QString what = l == 0   ? QStringLiteral("board %1").arg(e.board)
                             : l == 1 ? QStringLiteral("security %1").arg(e.code)
                                      : QStringLiteral("%1 on board %2").arg(e.code, e.board);
        return no(QStringLiteral("The sponsored access of %1 does not allow %2").arg(whoText(), what));
      }
    }
    // The order's size: the security's limit, else the one for every security.
    const QVariant lotSize = field(secs, *e.sec, "LOTSIZE");
    const double lot = lotSize.isNull() ? 1.0 : lotSize.toDouble();
    const double value = roundTo(double(e.qty) * lot * e.price, 2);
    auto [orders, limit] = find("U_ORDER_LIMITS", {e.code}, o);
    if (!active(orders, limit))
      limit = orders ? find("U_ORDER_LIMITS", {QString()}, o).second : -1;
    if (active(orders, limit)) {
      const QVariant maxQty = cell(orders, limit, "MAXQUANTITY"), maxValue = cell(orders, limit, "MAXVALUE");
      if (!maxQty.isNull() && e.qty > maxQty.toLongLong())
        return no(QStringLiteral("The sponsored access of %1 allows orders of %2 lots at most")
                      .arg(whoText())
                      .arg(maxQty.toLongLong()));
      if (!maxValue.isNull() && value > maxValue.toDouble() + 1e-9)
        return no(QStringLiteral("The sponsored access of %1 allows orders of %2 at most")
                      .arg(whoText(), amountText(maxValue.toDouble())));
    }
    // The day's buys and sells: the position so far (CURRENTPOS) and the entry, in lots and in money.
    const bool buy = e.bs == QLatin1String("B");
    const auto [holds, hold] = find("U_HOLD_LIMITS", {e.account, e.code}, o);
    if (active(holds, hold)) {
      const double pos = cell(holds, hold, "CURRENTPOS").toDouble() + (buy ? 1 : -1) * double(e.qty);
      const QVariant maxBuy = cell(holds, hold, "MAXBUY"), maxSell = cell(holds, hold, "MAXSELL"),
                     valPos = cell(holds, hold, "VALPOSITION");
      if (buy && !maxBuy.isNull() && pos > maxBuy.toDouble() + 1e-9)
        return no(QStringLiteral("The sponsored access of %1 allows buying %2 lots of %3 at most")
                      .arg(whoText(), QString::number(maxBuy.toLongLong()), e.code));
      if (!buy && !maxSell.isNull() && -pos > maxSell.toDouble() + 1e-9)
        return no(QStringLiteral("The sponsored access of %1 allows selling %2 lots of %3 at most")
                      .arg(whoText(), QString::number(maxSell.toLongLong()), e.code));
      if (!valPos.isNull() && std::fabs(pos) * lot * e.price > valPos.toDouble() + 1e-9)
        return no(QStringLiteral("The sponsored access of %1 allows a position in %2 worth %3 at most")
                      .arg(whoText(), e.code, amountText(valPos.toDouble())));
    }
    const QString faceUnit = field(secs, *e.sec, "FACEUNIT").toString();
    const QString currency = faceUnit.isEmpty() ? field(secs, *e.sec, "ASSET").toString() : faceUnit;
    const auto [posns, posn] = find("U_POSN_LIMITS", {e.account, currency}, o);
    if (active(posns, posn)) {
      const double pos = cell(posns, posn, "CURRENTPOS").toDouble() + (buy ? 1 : -1) * double(e.qty) * lot;
      const QVariant maxBuy = cell(posns, posn, "MAXBUY"), maxSell = cell(posns, posn, "MAXSELL");
      if (buy && !maxBuy.isNull() && pos > maxBuy.toDouble() + 1e-9)
        return no(QStringLiteral("The sponsored access of %1 allows buying %2 %3 at most")
                      .arg(whoText(), amountText(maxBuy.toDouble()), currency));
      if (!buy && !maxSell.isNull() && -pos > maxSell.toDouble() + 1e-9)
        return no(QStringLiteral("The sponsored access of %1 allows selling %2 %3 at most")
                      .arg(whoText(), amountText(maxSell.toDouble()), currency));
    }
  }
  return true;
}

}  // namespace tradesim
