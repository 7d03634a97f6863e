#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <stdexcept>

namespace tradesim {

using Row = QVariantList;  // values in the table's field order
using SessionId = int;     // 0 is never a valid session

struct FieldDesc
{
  QString name;
  QMetaType::Type type = QMetaType::QString;
  int length = 0;
  bool key = false;
  bool adminOnly = false;  // shown only to roles that see every firm's rows; null for the others
  QString flags;           // free text handed to the client unchanged
};

enum class TableKind
{
  Data,     // streamed table with stored rows
  Request,  // answers a question: rows computed from the load parameters, carrying EXTREF
  Info,     // one row of another table by its number (ONEORDER, ONENEGDEAL)
};

struct TableDesc
{
  QString name;
  QVector<FieldDesc> fields;
  TableKind kind = TableKind::Data;
  QStringList firmColumns;       // non-empty: firm-private; a row is visible to a firm named in any of them
  QString source;                // Info tables: the table whose row is returned
  QVector<int> adminOnlyFields;  // indexes of the adminOnly fields
  // Rows whose anonymousFlag field reads 'Y' show their anonymousFields as nulls to other firms than the one
  // in ownerColumn (roles that see every firm see them all): an anonymous request hides who asks.
  QString anonymousFlag, ownerColumn;
  QVector<int> anonymousFields;
  // A table of a service taking the rows of the market's table of that name (the fields it declares).
  QString rowsFrom;

  bool firmPrivate() const { return !firmColumns.isEmpty(); }
  // Some sessions are shown a row with fields nulled (adminOnly or anonymous fields).
  bool masksFields() const { return !adminOnlyFields.isEmpty() || !anonymousFields.isEmpty(); }
  int indexOf(const QString& field) const;
  QVector<int> keyIndexes() const;
};

struct ParamDesc
{
  QString name;
  QMetaType::Type type = QMetaType::QString;
  bool required = false;
  bool multi = false;  // may carry a list of values (packets)
  int length = 0;      // text size or digits, as the client reads it; 0: not stated
};

// Who may send a transaction.
enum class Rights
{
  Trader,   // roles that trade, for their own firm; "OPR_" forms administrators only
  Manager,  // administrators, or roles that manage (RoleDesc::manages) for their own firm
  Admin,    // administrators only, for any firm
  Any       // every user of the trading system; the handler decides the rest
};

struct TransactionDesc
{
  QString name;
  QVector<ParamDesc> params;
  Rights rights = Rights::Trader;
  qint64 accessFlag = 0;  // a USERS.ACCESSFLAGS bit a sender who is no administrator needs too
  QStringList roles;      // roles admitted beside the managers to a "manager" transaction, for their own firm
  const ParamDesc* param(const QString& name) const;
};

struct RoleDesc
{
  QString id;
  bool seesAll = false;  // sees every firm's private rows
  bool admin = false;    // may send "OPR_" transactions for any firm
  bool trades = false;   // may send ordinary transactions for its own firm
  bool manages = false;  // may send the firm's own management transactions (rights="manager")
};

struct UserDesc
{
  QString id;
  QString name;
  QString firm;
  QString role;
  QString passwordHash;  // crypto_pwhash_str string; never the password
  bool enabled = true;
};

// How the transport should hand a reply back; set by the test controls.
enum class Delivery
{
  Normal,
  Delayed,
  Dropped
};

struct Reply
{
  bool ok = false;
  int code = 0;
  QString text;
  QVariantMap params;  // reply parameters ("ON", "ORDERNO", ...)
  Delivery delivery = Delivery::Normal;
  int delayMs = 0;
  quint64 seq = 0;  // position among this server's replies and row changes
};

struct LoadResult
{
  bool ok = false;
  int code = 0;
  QString text;
  QVector<Row> rows;
  Delivery delivery = Delivery::Normal;
  int delayMs = 0;
  quint64 seq = 0;
};

enum class ChangeKind
{
  Insert,
  Update,
  Delete
};

struct RowChange
{
  QString table;
  ChangeKind kind = ChangeKind::Insert;
  QVariantList key;  // key values in key order
  Row values;        // the row after the change (before it, for a delete)
  Row oldValues;     // updates only: the row before the change
  quint64 seq = 0;
};

struct MarketError : std::runtime_error
{
  QString file;
  int line = 0;
  QString reason;
  MarketError(QString file, int line, QString reason);
};

// Converts a value to a field's type; a null or invalid value becomes a typed null.
// Returns false when a non-null value does not convert.
bool convertValue(const QVariant& in, QMetaType::Type type, QVariant* out);
// Whether a numeric field can hold the value: a field of length L holds numbers below 10^L in magnitude
// (integers also within their type). Texts and fields without a length always fit.
bool fitsField(const FieldDesc& field, const QVariant& value);
QString typeName(QMetaType::Type type);
bool parseTypeName(const QString& text, QMetaType::Type* type);

}  // namespace tradesim
