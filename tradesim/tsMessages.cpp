// Messages between users (MESSAGE_SEND): a user writes to a firm or one of its
// users; the exchange's staff also to every firm at once. A firm reads what it
// sent, what was sent to it and what was sent to all (BCMESSAGES, firm columns
// FROMFIRM and TOFIRM).
#include "tsServer_p.h"

namespace tradesim {

namespace {

const QString kMessages = QStringLiteral("BCMESSAGES");
const QString F_MSGTEXT = QStringLiteral("MSGTEXT");
constexpr int kMaxMessageText = 250;

}  // namespace

Reply Server::doMessageSend(Ctx& c)
{
  if (!table(kMessages))
    return refuse(kReplyNoHandler, QStringLiteral("The trading system keeps no messages"));
  // Users who neither trade nor watch the whole market (investors, analysts) only read.
  if (!c.role->seesAll && !c.role->trades)
    return refuse(kReplyNoRights, QStringLiteral("User %1 may not send %2").arg(c.user->id, c.desc->name));
  const QString text = c.text(F_MSGTEXT);
  if (text.trimmed().isEmpty())
    return refuse(kReplyMissingParam, QStringLiteral("The message has no text"));
  if (text.size() > kMaxMessageText)
    return refuse(
        kReplyBadParam,
        QStringLiteral("The message is longer than %1 characters (%2)").arg(kMaxMessageText).arg(text.size()));
  QString firm = c.text(QStringLiteral("FIRMIDTO")).trimmed();
  const QString user = c.text(QStringLiteral("USERIDTO")).trimmed();
  const QString exchange = c.text(QStringLiteral("EXCHANGE")).trimmed();
  // An unknown firm or user is refused like one the sender may not name: the refusal tells nothing of others.
  if (!user.isEmpty()) {
    const UserDesc* u = m_market.user(user);
    if (!u || (!firm.isEmpty() && u->firm != firm))
      return refuse(kReplyNotFound, QStringLiteral("User %1 not found").arg(user));
    firm = u->firm;
  } else if (!firm.isEmpty()) {
    const Table* firms = table(QStringLiteral("FIRMS"));
    if (!firms || firms->find({firm}) < 0)
      return refuse(kReplyNotFound, QStringLiteral("Firm %1 not found").arg(firm));
  } else if (!c.role->seesAll) {
    return refuse(kReplyNoRights, QStringLiteral("User %1 may not send a message to all firms").arg(c.user->id));
  }
  if (!exchange.isEmpty()) {
    const Table* exchanges = table(QStringLiteral("EXCHANGES"));
    if (!exchanges || exchanges->find({exchange}) < 0)
      return refuse(kReplyNotFound, QStringLiteral("Exchange %1 not found").arg(exchange));
  }
  const QString number = QString::number(maxOf(table(kMessages), QStringLiteral("MSGNO")) + 1);
  upsertRow(kMessages, {{QStringLiteral("MSGNO"), number}},
            {{QStringLiteral("TOFIRM"), firm.isEmpty() ? QString::fromUtf16(kAllCounterparties) : firm},
             {QStringLiteral("TOUSER"), user},
             {QStringLiteral("TOEXCHANGE"), exchange},
             {QStringLiteral("FROMUSER"), c.user->id},
             {QStringLiteral("FROMFIRM"), c.user->firm},
             {F_MSGTEXT, text},
             {QStringLiteral("MSGTIME"), systemDateTime().time()}});
  Reply r;
  r.ok = true;
  r.text = QStringLiteral("Message %1 sent").arg(number);
  return r;
}

}  // namespace tradesim
