// Settlement reports: the unsettled trades of the boards a market settles by
// reports (USTRADES), margin calls, and the reports firms enter on them.
#include "tsServer_p.h"

#include <QSet>

namespace tradesim {

namespace {

const QString kUsTrades = QStringLiteral("USTRADES");
const QString kReports = QStringLiteral("REPORTS");
const QString F_TRADENO = QStringLiteral("TRADENO");
const QString F_TYPE = QStringLiteral("TYPE");
const QString F_CLEARINGFIRMID = QStringLiteral("CLEARINGFIRMID");
const QString F_REPORTNO = QStringLiteral("REPORTNO");
const QString F_AMOUNT = QStringLiteral("AMOUNT");
const QString F_CLEARINGBANKACCID = QStringLiteral("CLEARINGBANKACCID");

// The columns a report of each type writes on the rows: its own number, the
// counterparty's number, and the state of the own rows (empty: none).
struct ReportColumns
{
  QString own, cp, state;
};

// Settlement ('S') and rejection ('C') both take the default columns, so a trade holding a number
// for one cannot be reported for the other. Early settlement and open REPO reports have number
// columns of their own and leave REPORTNO alone.
ReportColumns columnsOf(char type)
{
  switch (type) {
  case 'E':
    return {QStringLiteral("EARLYSETTLEREPORTNO"), QStringLiteral("EARLYSETTLECPREPORTNO"),
            QStringLiteral("EARLYSETTLESTATUS")};
  case 'O':
    return {QStringLiteral("OPENREPOREPORTNO"), QStringLiteral("OPENREPOCPREPORTNO"), QString()};
  default:
    return {F_REPORTNO, QStringLiteral("CPREPORTNO"), F_STATUS};
  }
}

// Matches the ends of names so that the plain and the "OPR_" forms give the same type:
// EARLY_SETTLE and OPR_EARLY_SETTLE are both 'E'. REPORT, COMPLEX_REPORT and their "OPR_" forms
// fall through to 'S'.
char reportTypeOf(const QString& transaction)
{
  if (transaction.contains(QLatin1String("CANCEL_")))
    return 'C';
  if (transaction.endsWith(QLatin1String("EARLY_SETTLE")))
    return 'E';
  if (transaction.endsWith(QLatin1String("OPENREPO_SETTLE")))
    return 'O';
  return 'S';
}

// Looks at the first character, so an empty value counts as no.
bool isYes(const QString& v) { return v.startsWith(QLatin1Char('Y')); }

// A report number that is set: not null and not 0.
bool hasNumber(const QVariant& v) { return v.isValid() && !v.isNull() && v.toLongLong() != 0; }

}  // namespace

// What reportRows has checked and gathered, handed on to doReport and matchReport. The rows are
// positions in USTRADES, not trade numbers, so they hold only as long as no row is inserted into
// or deleted from that table.
struct Server::ReportDraft
{
  char type = 'S';
  QString firm, user, cpFirm;
  bool urgent = false;
  QVector<int> rows;  // USTRADES rows, in the order sent
};

// Registers the report handlers, then brings USTRADES up to date with the trades and positions
// already loaded. The counters must be raised first, because followMarginCall takes numbers from
// m_nextMarginCallNo for the rows it makes.
void Server::initReports()
{
  for (const char* name :
       {"REPORT", "OPR_REPORT", "COMPLEX_REPORT", "OPR_COMPLEX_REPORT", "CANCEL_TRADE", "OPR_CANCEL_USTRADE",
        "EARLY_SETTLE", "OPR_EARLY_SETTLE", "OPENREPO_SETTLE", "OPR_OPENREPO_SETTLE"})
    m_handlers.insert(QLatin1String(name), &Server::doReport);
  m_handlers.insert(QStringLiteral("WD_REPORT"), &Server::doWdReport);
  m_handlers.insert(QStringLiteral("CONFIRM_TRADE"), &Server::doConfirmTrade);
  const Table* us = table(kUsTrades);
  if (!us)
    return;
  for (const Row& r : us->rows()) {
    const RowEdit e(us->desc(), r);
    // Margin calls are numbered in the TRADENO column. The next number goes one past the highest
    // already there: with calls 15 and 17 loaded it becomes at least 18.
    if (e.str(F_TYPE) == QLatin1String("D"))
      m_nextMarginCallNo = std::max(m_nextMarginCallNo, e.integer(F_TRADENO) + 1);
  }
  if (const Table* reports = table(kReports))
    for (const Row& r : reports->rows())
      m_nextReportNo = std::max(m_nextReportNo, RowEdit(reports->desc(), r).integer(F_REPORTNO) + 1);
  if (const Table* trades = table(kTrades())) {
    // The loop runs over its own copy of the rows, so changes made to tables inside addUsTrade
    // cannot disturb it.
    const QVector<Row> rows = trades->rows();
    for (const Row& r : rows)
      addUsTrade(r);
  }
  if (const Table* positions = table(kPositions())) {
    const QVector<Row> rows = positions->rows();
    for (const Row& r : rows)
      followMarginCall(r);
  }
}

// Makes the USTRADES row for one side of a trade, if its board settles by reports. A row is found
// by trade number and side, so a second call for the same side changes nothing.
void Server::addUsTrade(const Row& trade)
{
  const Table* us = table(kUsTrades);
  const Table* trades = table(kTrades());
  if (!us || !trades)
    return;
  const RowEdit t(trades->desc(), trade);
  const QString board = t.str(QStringLiteral("SECBOARD"));
  const QString code = t.str(QStringLiteral("SECCODE"));
  if (!m_market.settings.reportBoards.contains(board))
    return;
  const qlonglong no = t.integer(F_TRADENO);
  const QString bs = t.str(F_BUYSELL);
  if (us->find({no, bs}) >= 0)
    return;  // the market file gave the row itself
  const QString firm = t.str(F_FIRMID);
  const QString account = t.str(QStringLiteral("ACCOUNT"));
  // The firm and account of the trade stand in for the clearing ones, and are replaced one by one
  // where the trading account names its own. An account with a clearing firm but no clearing
  // account changes the firm alone.
  QString clearingFirm = firm, clearingAccount = account;
  if (const Table* accs = table(QStringLiteral("TRDACC")))
    if (const Row* acc = tradingAccount(account, firm, nullptr)) {
      const RowEdit a(accs->desc(), *acc);
      if (!a.str(F_CLEARINGFIRMID).isEmpty())
        clearingFirm = a.str(F_CLEARINGFIRMID);
      if (!a.str(QStringLiteral("CLEARINGTRDACCID")).isEmpty())
        clearingAccount = a.str(QStringLiteral("CLEARINGTRDACCID"));
    }
  // An unknown security or a null lot size counts as a lot of one, which makes PRECISEBALANCE
  // equal to the quantity. With a lot size of 10, a quantity of 5 gives 50.
  double lot = 1;
  if (const Row* sec = security(board, code)) {
    const RowEdit s(table(kSecurities())->desc(), *sec);
    if (!s.get(QStringLiteral("LOTSIZE")).isNull())
      lot = s.num(QStringLiteral("LOTSIZE"));
  }
  const QDate settle = t.get(QStringLiteral("SETTLEDATE")).toDate();
  const QDate today = m_market.settings.tradeDate;

  RowEdit u(us->desc());
  u.set(F_TRADENO, no);
  u.set(F_BUYSELL, bs);
  for (const char* f : {"SECBOARD", "SECCODE", "PRICE", "QUANTITY", "VALUE", "CURRENCYID", "SETTLECODE", "SETTLEDATE",
                        "TRADEDATE", "CLIENTCODE", "BROKERREF", "FIRMID", "CPFIRMID", "BANKACCID"})
    u.set(QLatin1String(f), t.get(QLatin1String(f)));
  u.set(QStringLiteral("DUEDATE"), settle);
  u.set(QStringLiteral("BALANCE"), t.get(QStringLiteral("QUANTITY")));
  u.set(QStringLiteral("PRECISEBALANCE"), t.num(QStringLiteral("QUANTITY")) * lot);
  u.set(F_AMOUNT, t.get(QStringLiteral("VALUE")));
  u.set(QStringLiteral("TRDACCID"), account);
  u.set(F_CLEARINGFIRMID, clearingFirm);
  u.set(QStringLiteral("CLEARINGTRDACCID"), clearingAccount);
  u.set(F_CLEARINGBANKACCID, t.get(F_BANKACCID));
  // At most one of the two flags is Y: a settlement date up to and including today makes the trade
  // urgent, a later one makes it settle on another day. Without a valid date both are N.
  u.set(QStringLiteral("URGENCYFLAG"), letter(settle.isValid() && settle <= today ? 'Y' : 'N'));
  u.set(QStringLiteral("NEXTDAYSETTLE"), letter(settle.isValid() && settle > today ? 'Y' : 'N'));
  u.set(QStringLiteral("CONFIRMED"), QStringLiteral("Y"));
  // STATUS U is what lets reportRows accept the trade for a report of any type. This and the
  // values above are set before the market's own report kinds are applied, so that those can
  // replace them.
  u.set(F_STATUS, QStringLiteral("U"));
  u.set(F_TYPE, QStringLiteral("N"));
  // What the market says of the board, then of the security (the more particular wins).
  for (int pass = 0; pass < 2; ++pass)
    for (const MarketSettings::ReportKind& k : m_market.settings.reportKinds)
      if (k.board == board && (pass == 0 ? k.security.isEmpty() : k.security == code))
        for (auto it = k.values.begin(); it != k.values.end(); ++it)
          u.set(it.key(), it.value());
  // The other side's account; its row, made first, learns this side's.
  const int other = trades->find({no, bs == QLatin1String("B") ? QStringLiteral("S") : QStringLiteral("B")});
  // The account is read from the other side's TRADES row, which may be there before its USTRADES
  // row is. When the two sides are added in turn, the first finds no USTRADES row to update and
  // the second fills in both.
  if (other >= 0) {
    const QString otherAccount = trades->value(other, QStringLiteral("ACCOUNT")).toString();
    u.set(QStringLiteral("CPTRDACCID"), otherAccount);
    const int otherUs = us->find({no, bs == QLatin1String("B") ? QStringLiteral("S") : QStringLiteral("B")});
    if (otherUs >= 0) {
      RowEdit o = editRow(*us, otherUs);
      o.set(QStringLiteral("CPTRDACCID"), account);
      updateRow(kUsTrades, otherUs, o.row());
    }
  }
  insertRow(kUsTrades, u.row());
}

// Keeps the margin call of a firm and bank account in step with its position: makes it when a
// shortfall appears, changes the amount while it is unreported, and deletes it when the shortfall
// is gone. Positions without the market's margin call tag are passed over, and an empty tag turns
// margin calls off.
void Server::followMarginCall(const Row& position)
{
  const QString& tag = m_market.settings.marginCallTag;
  const Table* us = table(kUsTrades);
  const Table* positions = table(kPositions());
  if (tag.isEmpty() || !us || !positions)
    return;
  const RowEdit p(positions->desc(), position);
  if (p.str(QStringLiteral("TAG")) != tag)
    return;
  const QString firm = p.str(F_FIRMID);
  const QString bankAcc = p.str(F_BANKACCID);
  // The limit counts only if it is marked as set; otherwise the position is measured against zero.
  // A limit of 1000 with a planned position of 400 gives a shortfall of 600, and no limit with a
  // planned position of -250 gives 250.
  const double limit = isYes(p.str(QStringLiteral("LIMIT1SET"))) ? p.num(QStringLiteral("LIMIT1")) : 0.0;
  // Rounding comes before the test against zero, so a remainder of 0.004 from floating-point
  // arithmetic does not raise a margin call.
  const double shortfall = roundTo(limit - p.num(QStringLiteral("PLANNEDPOS")), 2);
  int at = -1;
  for (int i = 0; i < us->size() && at < 0; ++i) {
    const RowEdit r(us->desc(), us->rows()[i]);
    if (r.str(F_TYPE) == QLatin1String("D") && r.str(F_FIRMID) == firm && r.str(F_CLEARINGBANKACCID) == bankAcc)
      at = i;
  }
  // A reported margin call stays as reported until its report is settled.
  if (at >= 0 && us->value(at, F_STATUS).toString() != QLatin1String("U"))
    return;
  if (shortfall <= 0) {
    if (at >= 0)
      deleteRow(kUsTrades, at);
    return;
  }
  // An open margin call keeps its number and takes the new amount, so repeated changes of the
  // position do not pile up rows.
  if (at >= 0) {
    RowEdit r = editRow(*us, at);
    r.set(F_AMOUNT, shortfall);
    r.set(QStringLiteral("VALUE"), shortfall);
    updateRow(kUsTrades, at, r.row());
    return;
  }
  // The firm clears for itself unless a BANKACC row of this firm and account names a clearing
  // firm. If several rows do, the last one counts.
  QString clearingFirm = firm;
  if (const Table* accs = table(QStringLiteral("BANKACC")))
    for (const Row& row : accs->rows()) {
      const RowEdit a(accs->desc(), row);
      if (a.str(F_BANKACCID) == bankAcc && a.str(F_FIRMID) == firm && !a.str(F_CLEARINGFIRMID).isEmpty())
        clearingFirm = a.str(F_CLEARINGFIRMID);
    }
  const QDate today = m_market.settings.tradeDate;
  RowEdit u(us->desc());
  // A number is used up only when a new row is made, never when an existing call changes.
  u.set(F_TRADENO, m_nextMarginCallNo++);
  u.set(F_BUYSELL, QStringLiteral("B"));
  u.set(F_TYPE, QStringLiteral("D"));
  u.set(F_FIRMID, firm);
  u.set(F_CLEARINGFIRMID, clearingFirm);
  // The central firm from the market settings stands as the counterparty, which lets reportRows
  // apply its one-counterparty rule to margin calls as it does to trades.
  u.set(F_CPFIRMID, m_market.settings.ccpFirm);
  u.set(F_BANKACCID, bankAcc);
  u.set(F_CLEARINGBANKACCID, bankAcc);
  u.set(QStringLiteral("CURRENCYID"), p.get(QStringLiteral("CURRCODE")));
  u.set(F_AMOUNT, shortfall);
  u.set(QStringLiteral("VALUE"), shortfall);
  u.set(QStringLiteral("BALANCE"), 0);
  u.set(QStringLiteral("PRECISEBALANCE"), 0.0);
  // All three dates are today and the urgency flag is Y, so the call is due at once.
  u.set(QStringLiteral("TRADEDATE"), today);
  u.set(QStringLiteral("SETTLEDATE"), today);
  u.set(QStringLiteral("DUEDATE"), today);
  u.set(QStringLiteral("URGENCYFLAG"), QStringLiteral("Y"));
  u.set(QStringLiteral("NEXTDAYSETTLE"), QStringLiteral("N"));
  u.set(QStringLiteral("CONFIRMED"), QStringLiteral("Y"));
  u.set(F_STATUS, QStringLiteral("U"));
  insertRow(kUsTrades, u.row());
}

// Works out who reports and checks the trades in the order sent, stopping at the first that fails.
// It changes no table, so a refused report leaves no trace. On success the draft holds the firm,
// the common counterparty and the row positions.
bool Server::reportRows(Ctx& c, char type, ReportDraft* d, Reply* error)
{
  const Table* us = table(kUsTrades);
  if (!us) {
    *error = refuse(kReplyRefused, QStringLiteral("The trading system keeps no unsettled trades"));
    return false;
  }
  d->type = type;
  d->urgent = c.text(QStringLiteral("CLEARINGTYPE")).startsWith(QLatin1Char('S'));
  // Who reports: a member for its own firm; an administrator for FIRMID, else
  // for the firm of the user named, else for the firm of the first trade.
  d->user = c.user->id;
  // FIRMID is read after USERFIRMID and wins over that user's firm, while the report still carries
  // the named user. With neither given the firm stays empty until the first trade supplies it.
  if (c.role->admin) {
    if (const UserDesc* u = m_market.user(c.text(QStringLiteral("USERFIRMID")))) {
      d->user = u->id;
      d->firm = u->firm;
    }
    if (c.has(F_FIRMID))
      d->firm = c.text(F_FIRMID);
  } else {
    d->firm = c.user->firm;
  }
  const QVariantList numbers = c.p(F_TRADENO).toList();
  const QVariantList sides = c.p(F_BUYSELL).toList();
  // Numbers and sides are parallel lists: the side at position i belongs to the number at position
  // i, so lists of unequal length cannot be paired.
  if (numbers.size() != sides.size()) {
    *error =
        refuse(kReplyBadParam, QStringLiteral("%1 trade numbers but %2 sides").arg(numbers.size()).arg(sides.size()));
    return false;
  }
  // NUMTRADES may be left out (the enhanced reports mode does); given, it must be the count.
  const QString numTrades = c.text(QStringLiteral("NUMTRADES")).trimmed();
  if (!numTrades.isEmpty() && c.p(QStringLiteral("NUMTRADES")).toLongLong() != numbers.size()) {
    *error = refuse(kReplyBadParam, QStringLiteral("%1 is not the number of trades in the report (%2)")
                                        .arg(c.p(QStringLiteral("NUMTRADES")).toLongLong())
                                        .arg(numbers.size()));
    return false;
  }
  const ReportColumns cols = columnsOf(type);
  QSet<qlonglong> seen;
  for (int i = 0; i < numbers.size(); ++i) {
    const qlonglong no = numbers[i].toLongLong();
    const QString bs = sides[i].toString();
    const QString name = QStringLiteral("Trade #%1 (%2)").arg(no).arg(bs);
    const int at = us->find({no, bs});
    // A trade the session may not see gets the same answer as one that does not exist.
    if (at < 0 || !rowVisible(*c.session, us->desc(), us->rows()[at])) {
      *error = refuse(kReplyNotFound, QStringLiteral("%1 not found").arg(name));
      return false;
    }
    const RowEdit r(us->desc(), us->rows()[at]);
    // Must come before the ownership check below. The first trade then passes that check by
    // itself, and the later ones are held to its firm.
    if (d->firm.isEmpty())
      d->firm = r.str(F_FIRMID);
    // The set holds numbers without sides, so the B and S rows of one trade cannot go into the
    // same report either.
    if (seen.contains(no)) {
      *error = refuse(kReplyRefused, QStringLiteral("Trade #%1 is included in the report twice").arg(no));
      return false;
    }
    seen.insert(no);
    // Either the trade's own firm or the firm that clears for it may report it.
    if (r.str(F_FIRMID) != d->firm && r.str(F_CLEARINGFIRMID) != d->firm) {
      *error = refuse(kReplyNoRights, QStringLiteral("%1 is not a trade of firm %2").arg(name, d->firm));
      return false;
    }
    // The number is looked up in the column of this report type, so an early settlement report
    // does not stand in the way of a later settlement report.
    if (hasNumber(r.get(cols.own))) {
      *error = refuse(kReplyWrongState,
                      QStringLiteral("%1 is already reported (report #%2)").arg(name).arg(r.integer(cols.own)));
      return false;
    }
    const QString status = r.str(F_STATUS);
    const QString kind = r.str(F_TYPE);
    // Settlement accepts G, N or U, the other types U alone. The test for an empty status is
    // needed because every string contains the empty string.
    const bool open =
        type == 'S' ? QStringLiteral("GNU").contains(status) && !status.isEmpty() : status == QLatin1String("U");
    if (!open) {
      *error = refuse(kReplyWrongState, QStringLiteral("%1 is not an unsettled trade (status %2)").arg(name, status));
      return false;
    }
    bool fits = true;
    switch (type) {
    case 'C':
      // The size test keeps out an empty kind and longer text such as "JN", both of which
      // contains() would accept. The kinds are case-sensitive: J and j are different ones here.
      fits = kind.size() == 1 && QStringLiteral("JNRXD").contains(kind);
      break;
    case 'E':
      // A trade that is already urgent settles today anyway, so there is nothing to bring forward.
      fits = (kind == QLatin1String("j") || kind == QLatin1String("x")) && !isYes(r.str(QStringLiteral("URGENCYFLAG")));
      break;
    case 'O':
      fits = kind.size() == 1 && QStringLiteral("jrx").contains(kind) && isYes(r.str(QStringLiteral("OPENREPOSTATUS")));
      break;
    default:
      // Kinds not named here pass. H is refused outright, and h needs both an urgent report and an
      // urgent trade. For F the sell side passes, while the buy side needs a TRANTYPE column
      // holding something other than 344.
      if (kind == QLatin1String("H"))
        fits = false;
      else if (kind == QLatin1String("h"))
        fits = d->urgent && isYes(r.str(QStringLiteral("URGENCYFLAG")));
      else if (kind == QLatin1String("F"))
        fits = (us->desc().indexOf(QStringLiteral("TRANTYPE")) >= 0 &&
                r.str(QStringLiteral("TRANTYPE")) != QLatin1String("344")) ||
               bs == QLatin1String("S");
    }
    if (!fits) {
      *error = refuse(kReplyRefused, QStringLiteral("%1 cannot be settled by a %2 report")
                                         .arg(name, type == 'C'   ? QStringLiteral("rejection")
                                                    : type == 'E' ? QStringLiteral("early settlement")
                                                    : type == 'O' ? QStringLiteral("open REPO finalization")
                                                                  : QStringLiteral("settlement")));
      return false;
    }
    const QString cp = r.str(F_CPFIRMID);
    // The first trade sets the counterparty and the rest must share it, since the report has a
    // single CPFIRMID and is matched with a single report of the other side.
    if (i == 0) {
      d->cpFirm = cp;
    } else if (cp != d->cpFirm) {
      *error = refuse(kReplyRefused,
                      QStringLiteral("Trades of two counterparties (%1, %2) in one report").arg(d->cpFirm, cp));
      return false;
    }
    d->rows.append(at);
  }
  return true;
}

// Enters a report of any type: checks the trades, adds the REPORTS row, marks both sides of each
// trade with the number, and then looks for the counterparty's matching report. The reply is the
// same whether or not a match was found.
Reply Server::doReport(Ctx& c)
{
  const char type = reportTypeOf(c.desc->name);
  ReportDraft d;
  Reply error;
  if (!reportRows(c, type, &d, &error))
    return error;
  const Table* us = table(kUsTrades);
  const Table* reports = table(kReports);
  if (!reports)
    return refuse(kReplyRefused, QStringLiteral("The trading system keeps no reports"));
  const ReportColumns cols = columnsOf(type);
  // The number is taken after the last refusal, so refused reports leave no gaps in the numbering.
  const qlonglong reportNo = m_nextReportNo++;

  // The report's value: its trades' amounts, each signed as the terminal shows it.
  double value = 0;
  for (int at : d.rows) {
    const RowEdit r(us->desc(), us->rows()[at]);
    QString instr;
    if (const Row* sec = security(r.str(QStringLiteral("SECBOARD")), r.str(QStringLiteral("SECCODE"))))
      instr = RowEdit(table(kSecurities())->desc(), *sec).str(QStringLiteral("INSTRTYPE"));
    // Sales add and purchases subtract, except for INSTRTYPE C, where it is the other way round. A
    // sale of 500 and a purchase of 200 give 300, or -300 if both are of type C. A row whose
    // security is not found follows the ordinary rule.
    const bool buy = r.str(F_BUYSELL) == QLatin1String("B");
    const bool positive = instr == QLatin1String("C") ? buy : !buy;
    value += positive ? r.num(F_AMOUNT) : -r.num(F_AMOUNT);
  }
  const RowEdit first(us->desc(), us->rows()[d.rows.first()]);
  RowEdit rep(reports->desc());
  rep.set(F_REPORTNO, reportNo);
  rep.set(QStringLiteral("REPORTTIME"), systemDateTime().time());
  rep.set(QStringLiteral("USERID"), d.user);
  rep.set(F_FIRMID, d.firm);
  rep.set(F_CPFIRMID, d.cpFirm);
  rep.set(QStringLiteral("SYS_MARKETID"), QStringLiteral("GKO"));
  rep.set(F_STATUS, QStringLiteral("O"));
  rep.set(QStringLiteral("REPORTTYPE"), letter(type));
  // Urgency comes before the count: an urgent report is S even with one trade. Otherwise 1 means a
  // single trade and N several.
  rep.set(QStringLiteral("REPORTKIND"), d.urgent             ? QStringLiteral("S")
                                        : d.rows.size() == 1 ? QStringLiteral("1")
                                                             : QStringLiteral("N"));
  rep.set(QStringLiteral("CLEARINGTYPE"), d.urgent ? QStringLiteral("S") : QStringLiteral("M"));
  rep.set(QStringLiteral("NUMTRADES"), d.rows.size());
  rep.set(QStringLiteral("VALUE"), roundTo(value, 2));
  rep.set(QStringLiteral("SECBOARD"), first.get(QStringLiteral("SECBOARD")));
  rep.set(QStringLiteral("SECCODE"), first.get(QStringLiteral("SECCODE")));
  rep.set(QStringLiteral("TRDACCID"), first.get(QStringLiteral("TRDACCID")));
  rep.set(QStringLiteral("CPTRDACCID"), first.get(QStringLiteral("CPTRDACCID")));
  // Kept where the market's REPORTS has the column, so a report entered again can be compared with the first.
  if (c.has(QStringLiteral("RMCHECKFLAGS")))
    rep.set(QStringLiteral("RMCHECKFLAGS"), c.text(QStringLiteral("RMCHECKFLAGS")));
  if (type == 'C' && c.has(QStringLiteral("COMPBS"))) {
    rep.set(QStringLiteral("COMPBS"), c.p(QStringLiteral("COMPBS")));
    rep.set(QStringLiteral("COMPVAL"), c.p(QStringLiteral("COMPVAL")));
  }
  // The row must be in REPORTS before matchReport runs, which looks it up by its number.
  insertRow(kReports, rep.row());

  // Own rows take the number; the other side of each trade learns it as the counterparty's.
  for (int at : d.rows) {
    RowEdit r = editRow(*us, at);
    r.set(cols.own, reportNo);
    // For settlement and rejection the state column is STATUS itself, so P takes the trade out of
    // the states reportRows accepts. Open REPO reports have no state column and are held back by
    // their number alone.
    if (!cols.state.isEmpty())
      r.set(cols.state, QStringLiteral("P"));
    updateRow(kUsTrades, at, r.row());
    const QString otherSide = r.str(F_BUYSELL) == QLatin1String("B") ? QStringLiteral("S") : QStringLiteral("B");
    const int other = us->find({r.integer(F_TRADENO), otherSide});
    // The other side may have no row: followMarginCall, for one, makes a B row alone.
    if (other >= 0) {
      RowEdit o = editRow(*us, other);
      o.set(cols.cp, reportNo);
      updateRow(kUsTrades, other, o.row());
    }
  }
  // Has to come after the loop above, which would otherwise write P over the M that a match puts
  // on the rows.
  matchReport(d, reportNo);

  Reply out;
  out.ok = true;
  out.text = QStringLiteral("Report #%1 entered").arg(reportNo);
  out.params = {{F_REPORTNO, reportNo}};
  return out;
}

// Closes two reports that name the same trades. It relies on the counterparty numbers doReport
// left on the rows: if trades 101 and 102 both carry report 11, and report 11 counts two trades,
// the sets are equal. If report 11 counts three, both reports stay open. Every mismatch ends in a
// quiet return, as an unmatched report simply waits.
void Server::matchReport(const ReportDraft& d, qlonglong reportNo)
{
  const Table* us = table(kUsTrades);
  const Table* reports = table(kReports);
  const ReportColumns cols = columnsOf(d.type);
  // The counterparty's report names every trade of this one, and no other.
  qlonglong cpReport = 0;
  for (int at : d.rows) {
    const qlonglong n = us->value(at, cols.cp).toLongLong();
    if (n == 0 || (cpReport != 0 && n != cpReport))
      return;
    cpReport = n;
  }
  const int theirs = reports->find({cpReport});
  const int ours = reports->find({reportNo});
  if (theirs < 0 || ours < 0)
    return;
  const RowEdit t(reports->desc(), reports->rows()[theirs]);
  // The type has to be compared because settlement and rejection reports write their numbers into
  // the same columns. Status O rules out a report already matched or withdrawn.
  if (t.str(F_STATUS) != QLatin1String("O") || t.str(QStringLiteral("REPORTTYPE")) != letter(d.type) ||
      t.integer(QStringLiteral("NUMTRADES")) != d.rows.size())
    return;
  if (d.type == 'C') {
    // One side pays what the other gets.
    const RowEdit o(reports->desc(), reports->rows()[ours]);
    const QString a = o.str(QStringLiteral("COMPBS")).trimmed(), b = t.str(QStringLiteral("COMPBS")).trimmed();
    // Two empty directions also agree, which covers rejections without compensation. Otherwise one
    // report must say B and the other S, and the amounts must be equal as well.
    const bool opposite = (a.isEmpty() && b.isEmpty()) || (a == QLatin1String("B") && b == QLatin1String("S")) ||
                          (a == QLatin1String("S") && b == QLatin1String("B"));
    if (!opposite || !samePrice(o.num(QStringLiteral("COMPVAL")), t.num(QStringLiteral("COMPVAL"))))
      return;
  }
  for (int at : {ours, theirs}) {
    RowEdit r = editRow(*reports, at);
    r.set(F_STATUS, QStringLiteral("M"));
    updateRow(kReports, at, r.row());
  }
  const QDate today = m_market.settings.tradeDate;
  for (int at : d.rows) {
    const qlonglong no = us->value(at, F_TRADENO).toLongLong();
    // Both sides' rows are updated here, because no later step does it for the counterparty.
    for (const QString& bs : {QStringLiteral("B"), QStringLiteral("S")}) {
      const int row = us->find({no, bs});
      if (row < 0)
        continue;
      RowEdit r = editRow(*us, row);
      switch (d.type) {
      case 'C':
        r.set(F_STATUS, QStringLiteral("C"));
        break;
      // STATUS is left as it was, so the trade can still take a settlement report. The urgency
      // flag now refuses a second early settlement.
      case 'E':
        // The trade now settles today.
        r.set(cols.state, QStringLiteral("M"));
        r.set(QStringLiteral("SETTLEDATE"), today);
        r.set(QStringLiteral("URGENCYFLAG"), QStringLiteral("Y"));
        r.set(QStringLiteral("NEXTDAYSETTLE"), QStringLiteral("N"));
        break;
      // M replaces the value beginning with Y that reportRows asks for, so the same REPO cannot be
      // finalized again.
      case 'O':
        r.set(QStringLiteral("OPENREPOSTATUS"), QStringLiteral("M"));
        break;
      default:
        r.set(F_STATUS, QStringLiteral("M"));
      }
      updateRow(kUsTrades, row, r.row());
    }
  }
}

// Undoes what doReport wrote on the trades for one report. The type must be that of the report,
// since it decides which columns are searched and cleared.
void Server::freeReportRows(qlonglong reportNo, char type)
{
  const Table* us = table(kUsTrades);
  if (!us)
    return;
  const ReportColumns cols = columnsOf(type);
  for (int i = 0; i < us->size(); ++i) {
    const RowEdit r(us->desc(), us->rows()[i]);
    const bool own = r.integer(cols.own) == reportNo;
    const bool cp = r.integer(cols.cp) == reportNo;
    if (!own && !cp)
      continue;
    RowEdit e = editRow(*us, i);
    // On the reporting side the number goes, and STATUS returns to U so that the trade can be
    // reported again. A separate state column, as early settlement has, is emptied instead.
    if (own) {
      e.set(cols.own, QVariant());
      if (cols.state == F_STATUS)
        e.set(F_STATUS, QStringLiteral("U"));
      else if (!cols.state.isEmpty())
        e.set(cols.state, QVariant());
    }
    // Clearing the number on the other side keeps its next report from being compared with the
    // withdrawn one.
    if (cp)
      e.set(cols.cp, QVariant());
    updateRow(kUsTrades, i, e.row());
  }
}

// Withdraws one report by its number, or without a number every active report that fits the
// sender's rights and the filters. The reports are gathered first and changed afterwards, so a
// refusal leaves everything as it was.
Reply Server::doWdReport(Ctx& c)
{
  const Table* reports = table(kReports);
  if (!reports)
    return refuse(kReplyRefused, QStringLiteral("The trading system keeps no reports"));
  const bool admin = c.role->admin;
  // Which reports the sender may withdraw: its firm's, or any for an administrator.
  auto mine = [&](const RowEdit& r) { return admin || r.str(F_FIRMID) == c.user->firm; };
  QVector<int> rows;
  if (c.has(F_REPORTNO)) {
    const qlonglong no = c.p(F_REPORTNO).toLongLong();
    const int at = reports->find({no});
    if (at < 0 || !rowVisible(*c.session, reports->desc(), reports->rows()[at]))
      return refuse(kReplyNotFound, QStringLiteral("Report #%1 not found").arg(no));
    const RowEdit r(reports->desc(), reports->rows()[at]);
    if (!mine(r))
      return refuse(kReplyNoRights, QStringLiteral("Report #%1 is not a report of firm %2").arg(no).arg(c.user->firm));
    // Status O is the state before a match, so a report the counterparty has matched can no longer
    // be withdrawn.
    if (r.str(F_STATUS) != QLatin1String("O"))
      return refuse(kReplyWrongState, QStringLiteral("Report #%1 is not active").arg(no));
    rows.append(at);
  } else {
    // A sweep skips what does not fit instead of refusing. FIRMID and TRADERID narrow it together,
    // and finding nothing is still a success, with a count of 0.
    for (int i = 0; i < reports->size(); ++i) {
      const RowEdit r(reports->desc(), reports->rows()[i]);
      if (r.str(F_STATUS) != QLatin1String("O") || !mine(r))
        continue;
      if (c.has(F_FIRMID) && r.str(F_FIRMID) != c.text(F_FIRMID))
        continue;
      if (c.has(QStringLiteral("TRADERID")) && r.str(QStringLiteral("USERID")) != c.text(QStringLiteral("TRADERID")))
        continue;
      rows.append(i);
    }
  }
  const QTime now = systemDateTime().time();
  for (int at : rows) {
    RowEdit r = editRow(*reports, at);
    r.set(F_STATUS, QStringLiteral("W"));
    r.set(QStringLiteral("WITHDRAWTIME"), now);
    updateRow(kReports, at, r.row());
    const QString type = r.str(QStringLiteral("REPORTTYPE"));
    // A report without a type is treated as a settlement report, which frees the REPORTNO columns.
    freeReportRows(r.integer(F_REPORTNO), type.isEmpty() ? 'S' : type.at(0).toLatin1());
  }
  Reply out;
  out.ok = true;
  out.text = QStringLiteral("%1 reports withdrawn").arg(rows.size());
  out.params = {{QStringLiteral("COUNT"), rows.size()}};
  return out;
}

// Records the answer on a trade that waits for a custodian. A non-blank CUSTODIANCONFIRM marks the
// wait, and the rights are the same as for reporting: the trade's firm, its clearing firm or an
// administrator.
Reply Server::doConfirmTrade(Ctx& c)
{
  const Table* us = table(kUsTrades);
  if (!us)
    return refuse(kReplyRefused, QStringLiteral("The trading system keeps no unsettled trades"));
  const qlonglong no = c.p(F_TRADENO).toLongLong();
  const QString bs = c.text(F_BUYSELL);
  const QString answer = c.text(QStringLiteral("ACCEPTDECLINE"));
  if (answer != QLatin1String("A") && answer != QLatin1String("D"))
    return refuse(kReplyBadParam, QStringLiteral("%1 must be accept or decline, not \"%2\"")
                                      .arg(paramWords(QStringLiteral("ACCEPTDECLINE")), answer));
  const int at = us->find({no, bs});
  if (at < 0 || !rowVisible(*c.session, us->desc(), us->rows()[at]))
    return refuse(kReplyNotFound, QStringLiteral("Trade #%1 (%2) not found").arg(no).arg(bs));
  RowEdit r = editRow(*us, at);
  if (!c.role->admin && r.str(F_FIRMID) != c.user->firm && r.str(F_CLEARINGFIRMID) != c.user->firm)
    return refuse(kReplyNoRights,
                  QStringLiteral("Trade #%1 (%2) is not a trade of firm %3").arg(no).arg(bs, c.user->firm));
  if (r.str(QStringLiteral("CUSTODIANCONFIRM")).trimmed().isEmpty())
    return refuse(kReplyWrongState, QStringLiteral("Trade #%1 (%2) awaits no custodian's answer").arg(no).arg(bs));
  // Emptying the mark ends the wait, so a second answer to the same trade is refused and the first
  // one stands.
  r.set(QStringLiteral("CUSTODIANCONFIRM"), QString());
  r.set(QStringLiteral("CONFIRMED"), answer == QLatin1String("A") ? QStringLiteral("Y") : QStringLiteral("N"));
  updateRow(kUsTrades, at, r.row());
  Reply out;
  out.ok = true;
  out.text = QStringLiteral("Trade #%1 (%2) %3")
                 .arg(no)
                 .arg(bs, answer == QLatin1String("A") ? QStringLiteral("confirmed") : QStringLiteral("declined"));
  return out;
}

}  // namespace tradesim
