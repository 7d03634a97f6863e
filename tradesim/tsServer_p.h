#pragma once

// Internals shared by the server's source files.
#include "tradesim/tsConsts.h"
#include "tradesim/tsServer.h"

#include <algorithm>
#include <cmath>

namespace tradesim {

// Fields the server's source files name in many places.
inline const QString F_STATUS = QStringLiteral("STATUS");
inline const QString F_FIRMID = QStringLiteral("FIRMID");
inline const QString F_USERID = QStringLiteral("USERID");
inline const QString F_SECCODE = QStringLiteral("SECCODE");
inline const QString F_SECBOARD = QStringLiteral("SECBOARD");
inline const QString F_BUYSELL = QStringLiteral("BUYSELL");
inline const QString F_QUANTITY = QStringLiteral("QUANTITY");
inline const QString F_CPFIRMID = QStringLiteral("CPFIRMID");
inline const QString F_BANKACCID = QStringLiteral("BANKACCID");
inline const QString F_TRDACCID = QStringLiteral("TRDACCID");
inline const QString F_PRICE = QStringLiteral("PRICE");
inline const QString F_ORDERNO = QStringLiteral("ORDERNO");
inline const QString F_BALANCE = QStringLiteral("BALANCE");

// The words a refusal names a parameter by, starting with a capital ("The balance mode"); a name the market
// has no words for reads as "A value of the entry".
QString paramWords(const QString& name);

struct Server::Session
{
  SessionId id = 0;
  const UserDesc* user = nullptr;
  bool connected = true;
  ChangeSink sink;
  DisconnectSink onDisconnect;
};

struct Server::Ctx
{
  Session* session = nullptr;
  const UserDesc* user = nullptr;
  const RoleDesc* role = nullptr;
  const TransactionDesc* desc = nullptr;
  QVariantMap params;  // converted to the described types
  bool opr = false;    // "OPR_" form: an administrator acting for USERFIRMID
  bool swap = false;   // "_SWAP" form
  QString ownerUser;   // whose order or deal it is
  QString ownerFirm;

  QVariant p(const QString& name) const { return params.value(name); }
  QString text(const QString& name) const { return params.value(name).toString(); }
  bool has(const QString& name) const
  {
    const QVariant v = params.value(name);
    return v.isValid() && !v.isNull();
  }
};

// A copy of one row that is read and written by field name; a field the
// table does not have is skipped, so markets may leave optional columns out.
// The first write makes the row its own: into a spare row when one is given
// (no allocation), else into a new row of exactly the row's size.
class Server::RowEdit
{
public:
  RowEdit(const TableDesc& desc, Row row, Row spare = {})
      : m_desc(&desc), m_row(std::move(row)), m_spare(std::move(spare))
  {
  }
  explicit RowEdit(const TableDesc& desc) : m_desc(&desc), m_owned(true)
  {
    m_row.reserve(desc.fields.size());
    for (const FieldDesc& f : desc.fields)
      m_row.append(QVariant(QMetaType(f.type)));
  }
  QVariant get(const QString& field) const { return m_row.value(m_desc->indexOf(field)); }
  QString str(const QString& field) const { return get(field).toString(); }
  double num(const QString& field) const { return get(field).toDouble(); }
  qlonglong integer(const QString& field) const { return get(field).toLongLong(); }
  void set(const QString& field, const QVariant& value)
  {
    const int i = m_desc->indexOf(field);
    if (i < 0)
      return;
    QVariant v;
    if (convertValue(value, m_desc->fields[i].type, &v)) {
      own();
      m_row[i] = std::move(v);
    }
  }
  const Row& row() const { return m_row; }

private:
  void own()
  {
    if (m_owned)
      return;
    m_owned = true;
    if (m_row.isDetached())
      return;
    Row fresh = std::move(m_spare);
    if (fresh.isDetached() && fresh.size() == m_row.size()) {
      for (qsizetype i = 0; i < m_row.size(); ++i)
        fresh[i] = m_row.at(i);
    } else {
      fresh = Row();
      fresh.reserve(m_row.size());
      for (const QVariant& v : std::as_const(m_row))
        fresh.append(v);
    }
    m_row = std::move(fresh);
  }

  const TableDesc* m_desc;
  Row m_row;
  Row m_spare;
  bool m_owned = false;
};

inline QString letter(char c) { return QString(QLatin1Char(c)); }

// A dotted IPv4 address ("10.1.0.0"), its number in *out; false for anything else.
inline bool parseIpv4(const QString& text, quint32* out)
{
  const QStringList parts = text.split(QLatin1Char('.'));
  if (parts.size() != 4)
    return false;
  quint32 v = 0;
  for (const QString& p : parts) {
    bool ok = false;
    const uint n = p.toUInt(&ok);
    if (!ok || p.isEmpty() || p.size() > 3 || n > 255 || !p.at(0).isDigit())
      return false;
    v = (v << 8) | n;
  }
  *out = v;
  return true;
}

inline QString ipv4Text(quint32 v)
{
  return QStringLiteral("%1.%2.%3.%4").arg(v >> 24).arg((v >> 16) & 255).arg((v >> 8) & 255).arg(v & 255);
}

// Money here is rounded to cents half away from zero; the simulator stands
// alone and does not use the terminal's rounding controls.
inline double roundTo(double v, int decimals)
{
  const double f = std::pow(10.0, decimals);
  return std::round(v * f) / f;
}

inline bool samePrice(double a, double b) { return std::fabs(a - b) < 1e-9; }

// The largest number in a column (0 for a missing table or column): where a numbering goes on from.
inline qlonglong maxOf(const Table* t, const QString& field)
{
  const int f = t ? t->desc().indexOf(field) : -1;
  qlonglong m = 0;
  if (f >= 0)
    for (const Row& r : t->rows())
      m = std::max(m, r.value(f).toLongLong());
  return m;
}

inline const QString& kOrders()
{
  static const QString s = QStringLiteral("ORDERS");
  return s;
}
inline const QString& kTrades()
{
  static const QString s = QStringLiteral("TRADES");
  return s;
}
inline const QString& kAllTrades()
{
  static const QString s = QStringLiteral("ALL_TRADES");
  return s;
}
inline const QString& kNegdeals()
{
  static const QString s = QStringLiteral("NEGDEALS");
  return s;
}
inline const QString& kPositions()
{
  static const QString s = QStringLiteral("POSITIONS");
  return s;
}
inline const QString& kSecurities()
{
  static const QString s = QStringLiteral("SECURITIES");
  return s;
}

}  // namespace tradesim
