// What a login must pass besides its password: the user's address ranges and a password change the firm asked for.
#include "tsServer_p.h"

#include "tradesim/tsPassword.h"

namespace tradesim {

namespace {

const QString kIpAddr = QStringLiteral("IPADDR");

// The IPv4 number of an address as a socket gives it (an IPv6-mapped IPv4 address too, and the IPv6 loopback as
// the IPv4 one); false for anything else.
bool ipv4Of(QString address, quint32* out)
{
  if (address == QLatin1String("::1"))
    address = QStringLiteral("127.0.0.1");
  if (address.startsWith(QLatin1String("::ffff:"), Qt::CaseInsensitive))
    address = address.mid(7);
  return parseIpv4(address, out);
}

}  // namespace

QString Server::passwordChangeRefusal() { return QStringLiteral("The password must be changed"); }

bool Server::admittedFrom(const UserDesc& user, const QString& address, QString* error) const
{
  // A service's logins pass the market's settings.
  if (m_parent)
    return m_parent->admittedFrom(user, address, error);
  const Table* t = table(kIpAddr);
  if (!t)
    return true;
  const int firmCol = t->desc().indexOf(F_FIRMID);
  const int userCol = t->desc().indexOf(F_USERID);
  const int fromCol = t->desc().indexOf(QStringLiteral("IPADDRFROM"));
  const int toCol = t->desc().indexOf(QStringLiteral("IPADDRTO"));
  if (firmCol < 0 || userCol < 0 || fromCol < 0 || toCol < 0)
    return true;
  // The user's own ranges, where it has any, else its firm's; neither: any address.
  quint32 at = 0;
  const bool known = ipv4Of(address, &at);
  bool userHas = false, firmHas = false, inUser = false, inFirm = false;
  for (const Row& r : t->rows()) {
    if (r.value(firmCol).toString() != user.firm)
      continue;
    const QString owner = r.value(userCol).toString();
    if (!owner.isEmpty() && owner != user.id)
      continue;
    quint32 from = 0, to = 0;
    const bool inside = known && parseIpv4(r.value(fromCol).toString(), &from) &&
                        parseIpv4(r.value(toCol).toString(), &to) && from <= at && at <= to;
    (owner.isEmpty() ? firmHas : userHas) = true;
    (owner.isEmpty() ? inFirm : inUser) |= inside;
  }
  if (userHas ? inUser : (!firmHas || inFirm))
    return true;
  if (error)
    *error = QStringLiteral("User %1 may not log in from address %2").arg(user.id, address);
  return false;
}

bool Server::passwordChangeDone(const UserDesc& user, const QString& password, const QString& newPassword,
                                QString* error)
{
  if (m_parent)
    return m_parent->passwordChangeDone(user, password, newPassword, error);
  const Table* users = table(QStringLiteral("USERS"));
  const int row = users ? users->find({user.id}) : -1;
  const bool forced =
      row >= 0 && users->value(row, QStringLiteral("FORCEPWDCHANGE")).toString().startsWith(QLatin1Char('Y'));
  if (newPassword.isEmpty()) {
    if (!forced)
      return true;
    if (error)
      *error = QStringLiteral("%1: user %2 must set a new password before anything else")
                   .arg(passwordChangeRefusal(), user.id);
    return false;
  }
  if (newPassword == password) {
    if (error)
      *error = QStringLiteral("The new password must differ from the old one");
    return false;
  }
  // The new hash is as strong as the old one: test markets keep their fast hashes.
  const bool minimal = user.passwordHash.contains(QLatin1String("$m=8,"));
  const QByteArray hash = hashPassword(newPassword, minimal ? HashStrength::Minimal : HashStrength::Interactive);
  if (hash.isEmpty()) {
    if (error)
      *error = QStringLiteral("The password of user %1 could not be changed").arg(user.id);
    return false;
  }
  // The services know the market's users by the same passwords.
  const QString id = user.id;
  for (UserDesc& d : m_market.users)
    if (d.id == id)
      d.passwordHash = QString::fromLatin1(hash);
  for (const auto& svc : m_services)
    for (UserDesc& d : svc->m_market.users)
      if (d.id == id)
        d.passwordHash = QString::fromLatin1(hash);
  if (forced)
    writeUser(id, {{QStringLiteral("FORCEPWDCHANGE"), QStringLiteral("N")}});
  return true;
}

}  // namespace tradesim
