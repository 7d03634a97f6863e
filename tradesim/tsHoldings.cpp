/*
 * Books what a trade does to an account's risk rows, money positions and commission, and lets a
 * single row be edited from outside the trading flow. A trade's legs go through moveHoldings,
 * which changes the risk tables leg by leg and date by date, then the positions once per currency
 * with the legs netted, then the commission. Risk rows are kept by asset and positions by
 * currency, so assetOfCurrency links the two. Amounts are rounded to two decimals whenever they
 * are stored.
 */
#include "tsServer_p.h"

namespace tradesim {

namespace {

const QString kRmPosn = QStringLiteral("RM_POSN");
const QString kRmHold = QStringLiteral("RM_HOLD");
const QString kCommissionTag = QStringLiteral("COMT");

}  // namespace

// An unknown currency, or one whose ASSET is blank, serves as its own asset code.
QString Server::assetOfCurrency(const QString& currency) const
{
  if (const Table* t = table(QStringLiteral("CURRENCY"))) {
    const int row = t->find({currency});
    if (row >= 0) {
      const QString asset = t->value(row, QStringLiteral("ASSET")).toString();
      if (!asset.isEmpty())
        return asset;
    }
  }
  return currency;
}

// The sign turns the legs' amounts to this side of the trade, so one set of legs can book both
// sides. With legs of +100 and -100 in the base currency, each date's risk row moves by 100, while
// the netted base position moves by 0.
void Server::moveHoldings(const Side& side, int sign, const RowEdit& sec, const QVector<HoldingLeg>& legs,
                          double commission)
{
  const QString baseCurr = sec.str(QStringLiteral("FACEUNIT"));
  const QString quoteCurr = sec.str(QStringLiteral("CURRENCYID"));
  // The security's own asset wins over the one its face currency maps to.
  const QString baseAsset =
      sec.get(QStringLiteral("ASSET")).isNull() ? assetOfCurrency(baseCurr) : sec.str(QStringLiteral("ASSET"));
  const QString quoteAsset = assetOfCurrency(quoteCurr);
  double baseNet = 0, quoteNet = 0;
  for (const HoldingLeg& leg : legs) {
    for (const QString& t : {kRmPosn, kRmHold}) {
      moveRiskRow(t, side, baseAsset, leg.date, sign * leg.base);
      moveRiskRow(t, side, quoteAsset, leg.date, sign * leg.quote);
    }
    baseNet += leg.base;
    quoteNet += leg.quote;
  }
  changePosition(side.firm, side.bankAcc, baseCurr, roundTo(sign * baseNet, 2));
  changePosition(side.firm, side.bankAcc, quoteCurr, roundTo(sign * quoteNet, 2));
  chargeCommission(side, quoteCurr, commission);
}

// Adds a signed amount to the account's row for one asset and date, making the row if there is
// none, and then carries it into the covered amounts of later dates. A missing table, a blank
// asset, an invalid date or a zero amount changes nothing.
void Server::moveRiskRow(const QString& name, const Side& side, const QString& asset, const QDate& date, double delta)
{
  Table* t = mutableTable(name);
  if (!t || asset.isEmpty() || !date.isValid() || delta == 0)
    return;
  const TableDesc& d = t->desc();
  const bool posn = name == kRmPosn;
  // Credit takes what comes in, debit (kept negative) what goes out.
  const QString credit = posn ? QStringLiteral("VALUECREDIT") : QStringLiteral("CREDIT");
  const QString debit = posn ? QStringLiteral("VALUEDEBIT") : QStringLiteral("DEBIT");
  const QString covered = QStringLiteral("PLANNEDCOVERED");
  // With a credit of 1000 and a debit of -300, a move of -200 leaves the credit alone and makes
  // the debit -500, while the value and the planned covered amount both fall by 200.
  auto move = [&](RowEdit& r) {
    if (delta > 0)
      r.set(credit, roundTo(r.num(credit) + delta, 2));
    else
      r.set(debit, roundTo(r.num(debit) + delta, 2));
    if (posn)
      r.set(QStringLiteral("VALUE"), roundTo(r.num(QStringLiteral("VALUE")) + delta, 2));
    r.set(covered, roundTo(r.num(covered) + delta, 2));
  };
  const std::pair<QString, QVariant> given[] = {{QStringLiteral("FIRMID"), side.firm},
                                                {QStringLiteral("BANKACCID"), side.bankAcc},
                                                {QStringLiteral("ASSET"), asset},
                                                {QStringLiteral("DATE"), date},
                                                {QStringLiteral("RMPOSTYPE"), QStringLiteral("D")},
                                                {QStringLiteral("ACCOUNT"), side.account}};
  // The row's key from the given fields alone: a whole new row is made only when none is found.
  const QVector<int>& keys = t->keyIndexes();
  QVariantList key;
  key.reserve(keys.size());
  // Each key part starts as a null of its column's type, so a key column that is not among the
  // given fields, or whose value does not convert, is searched for as null.
  for (int k : keys)
    key.append(QVariant(QMetaType(d.fields[k].type)));
  for (const auto& [field, value] : given) {
    const int i = d.indexOf(field);
    const qsizetype at = i < 0 ? -1 : keys.indexOf(i);
    if (QVariant v; at >= 0 && convertValue(value, d.fields[i].type, &v))
      key[at] = std::move(v);
  }
  const int index = t->find(key);
  if (index < 0) {
    RowEdit probe(d);
    for (const auto& [field, value] : given)
      probe.set(field, value);
    // Amounts start at zero, so the move below gives the new row exactly this delta.
    for (const FieldDesc& f : d.fields)
      if (f.type == QMetaType::Double && !f.key)
        probe.set(f.name, 0.0);
    move(probe);
    insertRow(name, probe.row());
  } else {
    RowEdit r = editRow(*t, index);
    move(r);
    updateRow(name, index, r.row());
  }
  // The planned covered amount is the holding planned at a date, so later rows of the asset move with it.
  if (d.indexOf(covered) < 0)
    return;
  // The account's rows of the asset, by an index: not a pass over every account's holdings.
  const QVector<int> rows = t->rowsWith({d.indexOf(QStringLiteral("FIRMID")), d.indexOf(QStringLiteral("BANKACCID")),
                                         d.indexOf(QStringLiteral("ASSET")), d.indexOf(QStringLiteral("RMPOSTYPE"))},
                                        {side.firm, side.bankAcc, asset, QStringLiteral("D")});
  for (const int i : rows) {
    const RowEdit o(d, t->rows()[i]);
    // The row just moved or inserted has this very date, so the test also keeps it from being
    // moved twice.
    if (o.get(QStringLiteral("DATE")).toDate() <= date)
      continue;
    RowEdit w = editRow(*t, i);
    w.set(covered, roundTo(w.num(covered) + delta, 2));
    updateRow(name, i, w.row());
  }
}

// An account that is unknown or names no commission account pays its commission itself.
QString Server::commissionAccount(const QString& bankAcc) const
{
  if (const Table* b = table(QStringLiteral("BANKACC"))) {
    const int row = b->find({bankAcc});
    const QString comm = row >= 0 ? b->value(row, QStringLiteral("COMMBANKACCID")).toString() : QString();
    if (!comm.isEmpty())
      return comm;
  }
  return bankAcc;
}

// The amount is rounded before the rate is applied, and the commission again after it: 5 lots of
// 1000 at 90.5 are 452500.00, and a rate of 0.0001 gives 45.25. A swap is charged on its near
// leg's price, the given base price or else the security's, because its own price is not used
// here.
double Server::commissionOf(const RowEdit& sec, qlonglong qty, double price, bool negdeal, double basePrice) const
{
  const double lot = sec.get(QStringLiteral("LOTSIZE")).isNull() ? 1.0 : sec.num(QStringLiteral("LOTSIZE"));
  const bool isSwap = sec.str(QStringLiteral("INSTRTYPE")) == QLatin1String("W");
  const double rate = negdeal ? m_market.settings.negdealCommissionRate : m_market.settings.orderCommissionRate;
  const double nearPrice = basePrice != 0 ? basePrice : sec.num(QStringLiteral("BASEPRICE"));
  return roundTo(roundTo(double(qty) * lot * (isSwap ? nearPrice : price), 2) * rate, 2);
}

void Server::chargeCommission(const Side& side, const QString& currency, double commission)
{
  Table* t = mutableTable(kPositions());
  if (!t || commission == 0)
    return;
  // The settlement account pays into the commission account it names.
  const QString account = commissionAccount(side.bankAcc);
  // Only an existing commission position is charged; without one the commission is dropped, and no
  // row is made for it.
  const int index = t->find({side.firm, currency, kCommissionTag, account});
  if (index < 0)
    return;
  RowEdit r = editRow(*t, index);
  r.set(QStringLiteral("PLANNEDPOS"), roundTo(r.num(QStringLiteral("PLANNEDPOS")) - commission, 2));
  updateRow(kPositions(), index, r.row());
}

// Values are checked and converted into a copy of the row, so one bad column leaves the stored row
// untouched and the error names the first problem met.
bool Server::setRowValues(const QString& name, const QVariantList& key, const QVariantMap& values, QString* error)
{
  auto fail = [&](const QString& text) {
    if (error)
      *error = text;
    return false;
  };
  if (m_busy)
    return fail(QStringLiteral("The trading system is busy"));
  Table* t = mutableTable(name);
  if (!t)
    return fail(QStringLiteral("No data table %1").arg(name));
  const int index = t->find(key);
  if (index < 0)
    return fail(QStringLiteral("No row of %1 with that key").arg(name));
  const TableDesc& d = t->desc();
  Row row = *t->row(index);
  for (auto it = values.begin(); it != values.end(); ++it) {
    const int f = d.indexOf(it.key());
    if (f < 0)
      return fail(QStringLiteral("%1 has no column %2").arg(name, it.key()));
    // A journal change finds its row by the key within its values, so a row given a new key would
    // no longer be matched to the old one.
    if (d.fields[f].key)
      return fail(QStringLiteral("%1 is a key column of %2").arg(it.key(), name));
    QVariant v;
    if (!convertValue(it.value(), d.fields[f].type, &v))
      return fail(QStringLiteral("Bad value \"%1\" for %2").arg(it.value().toString(), it.key()));
    row[f] = v;
  }
  m_busy = true;
  updateRow(name, index, row);
  // Cleared before the commit, since commitJournal returns without writing while the server is
  // busy.
  m_busy = false;
  commitJournal();
  return true;
}

}  // namespace tradesim
