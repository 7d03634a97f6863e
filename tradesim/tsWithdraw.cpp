/*
 * Withdraws active rows, such as orders, for a session: one by its number, a packet of numbers, or
 * whatever a filter picks. Each path looks in the table that the Withdrawal names and checks both
 * that the session may see the row and that w.mayTouch allows it. The packet and filter paths
 * gather their rows first and hand them to withdrawRows, which marks them and then refreshes the
 * quotes. rowToWithdraw only checks and changes nothing itself.
 */
#include "tsServer_p.h"

#include <QSet>

namespace tradesim {

int Server::rowToWithdraw(Ctx& c, const Withdrawal& w, qlonglong* no, Reply* error)
{
  const Table* t = table(w.table);
  if (!c.has(w.numberField)) {
    *error = refuse(kReplyMissingParam, QStringLiteral("Required parameter %1 is missing").arg(w.numberField));
    return -1;
  }
  *no = c.p(w.numberField).toLongLong();
  const int row = t ? t->find({*no}) : -1;
  // A row the session may not see gets the same reply as a number that does not exist, so the
  // reply gives nothing away about it.
  if (row < 0 || !rowVisible(*c.session, t->desc(), t->rows()[row])) {
    *error = refuse(kReplyNotFound, QStringLiteral("%1 #%2 not found").arg(w.noun).arg(*no));
    return -1;
  }
  if (!w.mayTouch(row)) {
    *error = refuse(kReplyNoRights, w.noRights(*no));
    return -1;
  }
  if (t->value(row, QStringLiteral("STATUS")).toString() != letter(kStatusActive)) {
    *error = refuse(kReplyWrongState, QStringLiteral("%1 #%2 is not active").arg(w.noun).arg(*no));
    return -1;
  }
  return row;
}

// Rows no longer active are no error here, unlike in rowToWithdraw: they count in the total only.
// Numbers 7, 7, 8, 9 with 9 already inactive give "2 of 3" and COUNT 2.
Reply Server::withdrawPacket(Ctx& c, const Withdrawal& w)
{
  const Table* t = table(w.table);
  const QVariantList numbers = c.p(w.numberField).toList();
  if (numbers.isEmpty())
    return refuse(kReplyMissingParam, QStringLiteral("Required parameter %1 is missing").arg(w.numberField));
  if (numbers.size() > kMaxPacketNumbers)
    return refuse(kReplyBadParam, QStringLiteral("A packet holds at most %1 %2, not %3")
                                      .arg(kMaxPacketNumbers)
                                      .arg(w.plural)
                                      .arg(numbers.size()));
  // Check the whole packet first, so a refused packet changes nothing.
  QVector<int> rows;
  for (const QVariant& n : numbers) {
    const qlonglong no = n.toLongLong();
    const int row = t ? t->find({no}) : -1;
    if (row < 0 || !rowVisible(*c.session, t->desc(), t->rows()[row]))
      return refuse(kReplyNotFound, QStringLiteral("%1 #%2 not found").arg(w.noun).arg(no));
    if (!w.mayTouch(row))
      return refuse(kReplyNoRights, w.noRights(no));
    // A number sent twice must count and be marked once.
    if (!rows.contains(row))
      rows.append(row);
  }
  QVector<int> active;
  for (int row : rows)
    if (t->value(row, QStringLiteral("STATUS")).toString() == letter(kStatusActive))
      active.append(row);
  withdrawRows(w.table, active);
  Reply r;
  r.ok = true;
  r.text = QStringLiteral("%1 of %2 %3 withdrawn").arg(active.size()).arg(rows.size()).arg(w.plural);
  r.params = {{QStringLiteral("COUNT"), active.size()}};
  return r;
}

Reply Server::withdrawWhere(Ctx& c, const Withdrawal& w, const std::function<bool(const RowEdit&)>& pick)
{
  // A blank side (BUYSELL " ") asks for both sides.
  if (c.has(QStringLiteral("BUYSELL")) && c.text(QStringLiteral("BUYSELL")).trimmed().isEmpty())
    c.params.remove(QStringLiteral("BUYSELL"));
  const Table* t = table(w.table);
  QVector<int> rows;
  for (int i = 0; i < t->size(); ++i) {
    const Row& row = t->rows()[i];
    RowEdit r(t->desc(), row);
    if (r.str(QStringLiteral("STATUS")) == letter(kStatusActive) && rowVisible(*c.session, t->desc(), row) &&
        w.mayTouch(i) && pick(r))
      rows.append(i);
  }
  // The rows are marked only after the walk, so the table does not change under the loop. No match
  // is still an ok reply, with COUNT 0.
  withdrawRows(w.table, rows);
  Reply r;
  r.ok = true;
  r.text = rows.isEmpty() ? QStringLiteral("No %1 to withdraw").arg(w.plural)
                          : QStringLiteral("%1 %2 withdrawn").arg(rows.size()).arg(w.plural);
  r.params = {{QStringLiteral("COUNT"), rows.size()}};
  return r;
}

void Server::withdrawRows(const QString& name, const QVector<int>& rows)
{
  const Table* t = table(name);
  // A set, so a book with many withdrawn orders is refreshed once, after all of them are marked.
  // For other tables it stays empty.
  QSet<QPair<QString, QString>> books;
  for (int row : rows) {
    if (name == kOrders())
      books.insert(
          {t->value(row, QStringLiteral("SECBOARD")).toString(), t->value(row, QStringLiteral("SECCODE")).toString()});
    markWithdrawn(name, row);
  }
  for (const auto& b : books)
    refreshQuotes(b.first, b.second);
}

}  // namespace tradesim
