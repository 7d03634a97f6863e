#include "tradesim/tsTypes.h"

namespace tradesim {

int TableDesc::indexOf(const QString& field) const
{
  for (int i = 0; i < fields.size(); ++i)
    if (fields[i].name == field)
      return i;
  return -1;
}

QVector<int> TableDesc::keyIndexes() const
{
  QVector<int> out;
  for (int i = 0; i < fields.size(); ++i)
    if (fields[i].key)
      out.append(i);
  return out;
}

const ParamDesc* TransactionDesc::param(const QString& n) const
{
  for (const ParamDesc& p : params)
    if (p.name == n)
      return &p;
  return nullptr;
}

MarketError::MarketError(QString f, int l, QString r)
    : std::runtime_error((l > 0 ? QStringLiteral("%1:%2: %3").arg(f).arg(l).arg(r) : QStringLiteral("%1: %2").arg(f, r))
                             .toStdString()),
      file(std::move(f)), line(l), reason(std::move(r))
{
}

namespace {
struct TypeName
{
  const char* name;
  QMetaType::Type type;
};
constexpr TypeName kTypeNames[] = {
    {"char", QMetaType::QString},       {"int", QMetaType::Int},    {"int64", QMetaType::LongLong},
    {"float", QMetaType::Double},       {"date", QMetaType::QDate}, {"time", QMetaType::QTime},
    {"datetime", QMetaType::QDateTime},
};
}  // namespace

QString typeName(QMetaType::Type type)
{
  for (const TypeName& t : kTypeNames)
    if (t.type == type)
      return QString::fromLatin1(t.name);
  return QStringLiteral("char");
}

bool parseTypeName(const QString& text, QMetaType::Type* type)
{
  for (const TypeName& t : kTypeNames)
    if (text == QLatin1String(t.name)) {
      *type = t.type;
      return true;
    }
  return false;
}

bool convertValue(const QVariant& in, QMetaType::Type type, QVariant* out)
{
  const QMetaType mt(type);
  if (!in.isValid() || in.isNull()) {
    *out = QVariant(mt);  // typed null
    return true;
  }
  if (in.metaType().id() == type) {
    *out = in;
    return true;
  }
  if (in.metaType().id() == QMetaType::QString) {
    // Texts from a file or a client: parse strictly, never let "12abc" pass.
    const QString s = in.toString();
    bool ok = false;
    switch (type) {
    case QMetaType::QString:
      *out = s;
      return true;
    case QMetaType::Int: {
      const int v = s.trimmed().toInt(&ok);
      if (ok)
        *out = v;
      return ok;
    }
    case QMetaType::LongLong: {
      const qlonglong v = s.trimmed().toLongLong(&ok);
      if (ok)
        *out = v;
      return ok;
    }
    case QMetaType::Double: {
      const double v = s.trimmed().toDouble(&ok);
      if (ok)
        *out = v;
      return ok;
    }
    case QMetaType::QDate: {
      const QDate d = QDate::fromString(s.trimmed(), Qt::ISODate);
      if (d.isValid())
        *out = d;
      return d.isValid();
    }
    case QMetaType::QTime: {
      const QTime t = QTime::fromString(s.trimmed(), Qt::ISODate);
      if (t.isValid())
        *out = t;
      return t.isValid();
    }
    case QMetaType::QDateTime: {
      const QDateTime t = QDateTime::fromString(s.trimmed(), Qt::ISODate);
      if (t.isValid())
        *out = t;
      return t.isValid();
    }
    default:
      return false;
    }
  }
  if (type == QMetaType::QString) {
    *out = in.toString();
    return true;
  }
  // Numbers between numeric types: refuse a fraction where an integer is due.
  if (type == QMetaType::Int || type == QMetaType::LongLong) {
    bool ok = false;
    const double d = in.toDouble(&ok);
    if (!ok || d != static_cast<double>(static_cast<qlonglong>(d)))
      return false;
    if (type == QMetaType::Int)
      *out = static_cast<int>(d);
    else
      *out = static_cast<qlonglong>(d);
    return true;
  }
  QVariant v = in;
  if (!v.convert(mt))
    return false;
  *out = v;
  return true;
}

}  // namespace tradesim
