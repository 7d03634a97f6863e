/*
 * Answers load requests for tables that are calculated on demand: commission figures, REPO
 * parameters and a security's price band. computeRequest picks the branch by table name and hands
 * the band to priceMoveLimit. Both check the parameters, find the security by board and code, read
 * its fields through RowEdit and append rows to the LoadResult. A false return goes with ok set to
 * false, a reply code and a text; neither method writes to the server's own tables.
 */
#include "tsServer_p.h"

namespace tradesim {

namespace {

QVariant param(const QVariantMap& params, const char* name) { return params.value(QLatin1String(name)); }

// An empty text counts as missing, so a blank parameter is treated like one that was not sent.
bool present(const QVariant& v) { return v.isValid() && !v.isNull() && !v.toString().isEmpty(); }

}  // namespace

bool Server::computeRequest(const Session& s, const TableDesc& desc, const QVariantMap& params, LoadResult* out)
{
  auto fail = [&](int code, const QString& text) {
    out->ok = false;
    out->code = code;
    out->text = text;
    return false;
  };
  if (desc.name == QLatin1String("PRICEMOVELIMIT"))
    return priceMoveLimit(desc, params, out);
  // The band table is answered above this check because it needs no EXTREF; the other tables copy
  // EXTREF into their rows, so the client can match answer to request.
  const QVariant extRef = param(params, "EXTREF");
  if (!present(extRef))
    return fail(kReplyMissingParam, QStringLiteral("Load parameter EXTREF of %1 is missing").arg(desc.name));
  const bool commission =
      desc.name == QLatin1String("COMMISSION_ORDER") || desc.name == QLatin1String("COMMISSION_NEGDEAL");
  const bool repo = desc.name == QLatin1String("REPOORDER_PARAMS");
  if (!commission && !repo)
    return fail(kReplyNoHandler,
                QStringLiteral("Request table %1 is not supported by the trading system").arg(desc.name));

  const QString board = param(params, "SECBOARD").toString(), code = param(params, "SECCODE").toString();
  if (board.isEmpty() || code.isEmpty())
    return fail(kReplyMissingParam, QStringLiteral("%1 needs SECBOARD and SECCODE").arg(desc.name));
  const Row* secRow = security(board, code);
  if (!secRow)
    return fail(kReplyNotFound, QStringLiteral("Security %1 is not traded on board %2").arg(code, board));
  const RowEdit sec(table(kSecurities())->desc(), *secRow);
  bool ok = false;
  const qlonglong qty = param(params, "QUANTITY").toLongLong(&ok);
  if (!ok || qty <= 0)
    return fail(kReplyBadParam, QStringLiteral("%1 needs a positive QUANTITY").arg(desc.name));
  // Loads pass no parameter check at the door: a NaN or an infinity sent here would come back in every figure.
  for (const char* name : {"PRICE", "REPORATE"}) {
    const QVariant v = param(params, name);
    const double d = v.toDouble(&ok);
    if (present(v) && ok && !std::isfinite(d))
      return fail(kReplyBadParam,
                  QStringLiteral("Load parameter %1 of %2 is not a finite number").arg(QLatin1String(name), desc.name));
  }
  const bool isSwap = sec.str(QStringLiteral("INSTRTYPE")) == QLatin1String("W");
  // A market order has no price of its own: value it at the last price, else the base price.
  double price = param(params, "PRICE").toDouble(&ok);
  // A null of numeric type can convert to 0 with ok set, so presence is asked as well. A PRICE of
  // 0 that was really sent is kept.
  if (!ok || !present(param(params, "PRICE")))
    price = !sec.get(QStringLiteral("LAST")).isNull() ? sec.num(QStringLiteral("LAST"))
                                                      : sec.num(QStringLiteral("BASEPRICE"));
  // A swap's price is in points, not a rate, so its amount is valued at the base price. For other
  // securities 10 lots of 1000 at 90.5 give a VALUE of 905000.
  const double rate = isSwap ? sec.num(QStringLiteral("BASEPRICE")) : price;
  const double lot = sec.get(QStringLiteral("LOTSIZE")).isNull() ? 1.0 : sec.num(QStringLiteral("LOTSIZE"));
  const double value = roundTo(qty * lot * rate, 2);
  Q_UNUSED(s);

  out->ok = true;
  out->code = kReplyOk;
  if (commission) {
    const bool negdeal = desc.name == QLatin1String("COMMISSION_NEGDEAL");
    RowEdit r(desc);
    r.set(QStringLiteral("EXTREF"), extRef);
    // The commission is given the price itself, for a swap its points, and not the rate used for
    // VALUE.
    r.set(QStringLiteral("COMMISSION"), commissionOf(sec, qty, price, negdeal));
    r.set(QStringLiteral("VALUE"), value);
    r.set(QStringLiteral("ACCRUEDINT"), 0.0);
    r.set(QStringLiteral("BALANCE"), value);
    out->rows.append(r.row());
    return true;
  }
  // REPO benchmark: one point per leg, the second grown by the REPO rate over the days between.
  const QDate d1 = sec.get(QStringLiteral("SETTLEDATE1")).toDate().isValid()
                       ? sec.get(QStringLiteral("SETTLEDATE1")).toDate()
                       : m_market.settings.tradeDate;
  const QDate d2 =
      sec.get(QStringLiteral("SETTLEDATE2")).toDate().isValid() ? sec.get(QStringLiteral("SETTLEDATE2")).toDate() : d1;
  const double repoRate = param(params, "REPORATE").toDouble();
  // Simple interest on a 365-day year: 1000000 at 7.3 percent over 10 days grows by 2000 to
  // 1002000. A missing REPORATE counts as 0 and leaves the amount unchanged.
  const double far = roundTo(value * (1.0 + repoRate / 100.0 * d1.daysTo(d2) / 365.0), 2);
  for (const QDate& d : {d1, d2}) {
    RowEdit r(desc);
    r.set(QStringLiteral("EXTREF"), extRef);
    r.set(QStringLiteral("RM_DATE"), d);
    r.set(QStringLiteral("RM_VALUE"), value);
    r.set(QStringLiteral("REPO2VALUE"), far);
    r.set(QStringLiteral("INTERIMPOSITIONTYPE"), QStringLiteral("B"));
    out->rows.append(r.row());
    // Without a second settlement date d2 equals d1, and one row is enough.
    if (d1 == d2)
      break;
  }
  return true;
}

bool Server::priceMoveLimit(const TableDesc& desc, const QVariantMap& params, LoadResult* out)
{
  const QString board = param(params, "SECBOARD").toString(), code = param(params, "SECCODE").toString();
  if (board.isEmpty() || code.isEmpty()) {
    out->ok = false;
    out->code = kReplyMissingParam;
    out->text = QStringLiteral("%1 needs SECBOARD and SECCODE").arg(desc.name);
    return false;
  }
  const Row* secRow = security(board, code);
  if (!secRow) {
    out->ok = false;
    out->code = kReplyNotFound;
    out->text = QStringLiteral("Security %1 is not traded on board %2").arg(code, board);
    return false;
  }
  // The band: the share priceMoveLimit of the market around the security's base price, on its step;
  // no band (nulls) for swaps, for securities without a base price, and when the market sets none.
  const RowEdit sec(table(kSecurities())->desc(), *secRow);
  const double base = sec.num(QStringLiteral("BASEPRICE"));
  const double share = m_market.settings.priceMoveLimit;
  const double step = sec.num(QStringLiteral("MINSTEP"));
  const bool banded = share > 0 && base > 0 && sec.str(QStringLiteral("INSTRTYPE")) != QLatin1String("W");
  // Rounds inwards so that a limit on the step stays inside the band. With base 90, share 0.05 and
  // step 0.4, the raw 85.5 and 94.5 become 85.6 and 94.4.
  auto onStep = [&](double v, bool up) {
    if (step <= 0)
      return roundTo(v, 6);
    // The 1e-9 absorbs floating-point noise: a quotient of 235.9999999999 that stands for 236 must
    // not lose a whole step.
    const double n = up ? std::floor(v / step + 1e-9) : std::ceil(v / step - 1e-9);
    return roundTo(n * step, 6);
  };
  RowEdit r(desc);
  r.set(QStringLiteral("SECBOARD"), board);
  r.set(QStringLiteral("SECCODE"), code);
  // A SETTLECODE key in the request wins even when its value is empty; the security's own code
  // fills in if the key is absent.
  r.set(QStringLiteral("SETTLECODE"), params.contains(QStringLiteral("SETTLECODE"))
                                          ? param(params, "SETTLECODE")
                                          : sec.get(QStringLiteral("SETTLECODE")));
  r.set(QStringLiteral("LOWLIMIT"), banded ? QVariant(onStep(base * (1 - share), false)) : QVariant());
  r.set(QStringLiteral("HIGHLIMIT"), banded ? QVariant(onStep(base * (1 + share), true)) : QVariant());
  out->ok = true;
  out->code = kReplyOk;
  out->rows.append(r.row());
  return true;
}

}  // namespace tradesim
