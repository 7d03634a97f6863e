#include "tradesim/tsTypes.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace tradesim {

int TableDesc::indexOf(const QString& field) const
{
  // The market names its fields by the same few texts on every row it touches: a small per-thread cache of the
  // places found, by the field list's and the text's data. A slot holds both (shared), so while it is there
  // neither buffer is freed or written in place (a change detaches), and the same data means the same list and text.
  struct Slot
  {
    QVector<FieldDesc> fields;
    QString text;
    int index;
  };
  thread_local std::array<Slot, 1024> cache{};
  const quintptr h =
      (reinterpret_cast<quintptr>(field.constData()) >> 1) ^ (reinterpret_cast<quintptr>(fields.constData()) >> 3) * 31;
  Slot& slot = cache[(h ^ (h >> 10)) & 1023];
  if (slot.fields.constData() == fields.constData() && slot.text.constData() == field.constData() &&
      slot.text.size() == field.size() && !fields.isEmpty())
    return slot.index;
  for (int i = 0; i < fields.size(); ++i)
    if (fields[i].name == field) {
      slot = {fields, field, i};
      return i;
    }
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

bool fitsField(const FieldDesc& f, const QVariant& v)
{
  if (f.length <= 0 || !v.isValid() || v.isNull())
    return true;
  if (f.type != QMetaType::Int && f.type != QMetaType::LongLong && f.type != QMetaType::Double)
    return true;
  QVariant typed;
  if (!convertValue(v, f.type, &typed))
    return false;
  const double magnitude = std::fabs(typed.toDouble());
  return f.length >= 308 || magnitude < std::pow(10.0, f.length);
}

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

namespace {

// A plain decimal ("-12.5", "100") read straight from its characters: a market file holds thousands, and the
// general parse costs some thousand instructions each. Both round to the nearest double; any other form (a sign
// '+', an exponent, spaces) is left to the general parse. False: not taken here.
bool plainDecimal(const QString& s, double* v, bool* ok)
{
  constexpr qsizetype kMax = 40;
  const qsizetype n = s.size();
  if (n == 0 || n > kMax)
    return false;
  char buf[kMax];
  bool digit = false, point = false;
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = s[i].unicode();
    if (c >= u'0' && c <= u'9')
      digit = true;
    else if (c == u'.' && !point)
      point = true;
    else if (!(c == u'-' && i == 0))
      return false;
    buf[i] = char(c);
  }
  if (!digit)
    return false;
  const auto [end, ec] = std::from_chars(buf, buf + n, *v);
  if (ec != std::errc() || end != buf + n)
    return false;
  *ok = true;
  return true;
}

}  // namespace

bool convertValue(const QVariant& in, QMetaType::Type type, QVariant* out)
{
  const QMetaType mt(type);
  if (!in.isValid() || in.isNull()) {
    *out = QVariant(mt);  // typed null
    return true;
  }
  if (in.metaType().id() == type) {
    if (type == QMetaType::Double && !std::isfinite(in.toDouble()))
      return false;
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
      // "nan" and "inf" parse as numbers; no column holds them.
      double v = 0;
      if (!plainDecimal(s, &v, &ok))
        v = s.trimmed().toDouble(&ok);
      ok = ok && std::isfinite(v);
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
  // Numbers between numeric types: refuse a fraction where an integer is due,
  // and a number the type cannot hold (never cast it: that is undefined).
  if (type == QMetaType::Int || type == QMetaType::LongLong) {
    const int from = in.metaType().id();
    if (from == QMetaType::LongLong || from == QMetaType::Int || from == QMetaType::UInt ||
        from == QMetaType::ULongLong) {
      bool ok = false;
      const qlonglong n = in.toLongLong(&ok);
      if (!ok || (from == QMetaType::ULongLong && in.toULongLong() > quint64(std::numeric_limits<qlonglong>::max())))
        return false;
      if (type == QMetaType::Int) {
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
          return false;
        *out = int(n);
      } else {
        *out = n;
      }
      return true;
    }
    bool ok = false;
    const double d = in.toDouble(&ok);
    // 2^63 is the first double past the range; -2^63 is still in it.
    constexpr double kTop = 9223372036854775808.0;
    if (!ok || !std::isfinite(d) || d >= kTop || d < -kTop || d != std::trunc(d))
      return false;
    if (type == QMetaType::Int) {
      if (d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return false;
      *out = static_cast<int>(d);
    } else {
      *out = static_cast<qlonglong>(d);
    }
    return true;
  }
  QVariant v = in;
  if (!v.convert(mt))
    return false;
  if (type == QMetaType::Double && !std::isfinite(v.toDouble()))
    return false;
  *out = v;
  return true;
}

}  // namespace tradesim
