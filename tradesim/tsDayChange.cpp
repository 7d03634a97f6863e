// The day change: the trade date rolls and tomorrow's risk parameters become today's.
#include "tsServer_p.h"

namespace tradesim {

namespace {

// Tomorrow's column and the one the risk calculation reads today. Tomorrow's coefficients are never cleared (a row
// may hold only one of them), so a blank one keeps today's; a collateral setting cleared for tomorrow clears today's.
struct TTomorrow
{
  const char* tomorrow;
  const char* today;
  bool blankClears;
};
const TTomorrow kTomorrow[] = {{"K_EXCH_SET", "K_EXCH", false},
                               {"K_USER_SET", "K_USER", false},
                               {"COLLATERAL_TOM", "COLLATERAL", true},
                               {"COLLATERALPERCENT_TOM", "COLLATERALPERCENT", true}};

bool blank(const QVariant& v) { return v.isNull() || v.toString().isEmpty(); }

QDate nextWorkingDay(QDate d)
{
  do
    d = d.addDays(1);
  while (d.dayOfWeek() > 5);
  return d;
}

}  // namespace

void Server::changeDay()
{
  if (m_parent) {
    m_parent->changeDay();
    return;
  }
  rollTradeDate(nextWorkingDay(m_market.settings.tradeDate));
}

void Server::rollTradeDate(const QDate& date)
{
  m_market.settings.tradeDate = date;
  for (const char* name : {"RM_PRICERANGE_FIRM", "RM_TRDACC"}) {
    const QString tableName = QLatin1String(name);
    const Table* t = mutableTable(tableName);
    if (!t)
      continue;
    const TableDesc& d = t->desc();
    for (int i = 0; i < t->size(); ++i) {
      const Row& row = t->rows()[i];
      QVariantMap values;
      for (const TTomorrow& m : kTomorrow) {
        const int from = d.indexOf(QLatin1String(m.tomorrow));
        const int to = d.indexOf(QLatin1String(m.today));
        if (from < 0 || to < 0)
          continue;
        const QVariant v = row.value(from);
        if (blank(v) && !m.blankClears)
          continue;
        const QVariant next = blank(v) ? QVariant() : v;
        if (next.isNull() != row.value(to).isNull() || next != row.value(to))
          values.insert(QLatin1String(m.today), next);
      }
      if (!values.isEmpty())
        writeColumns(tableName, i, values);
    }
  }
  for (const auto& svc : m_services)
    svc->rollTradeDate(date);
}

Reply Server::doChangeTradeDate(Ctx& c)
{
  if (!c.role->admin)
    return refuse(kReplyNoRights, QStringLiteral("Only the exchange's staff may change the trade date"));
  changeDay();
  return done(QStringLiteral("Trade date changed to %1").arg(m_market.settings.tradeDate.toString(Qt::ISODate)));
}

}  // namespace tradesim
