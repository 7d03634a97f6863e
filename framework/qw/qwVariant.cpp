#include "qwVariant.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>
#include <functional>

namespace {

enum TRank { rkUnassigned, rkNull, rkBool, rkNumber, rkText, rkDate, rkTime, rkDateTime, rkOther };

bool IsIntType(int t)
{
  switch (t) {
  case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
  case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
  case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar:
    return true;
  default:
    return false;
  }
}

bool IsFloatType(int t) { return t == QMetaType::Double || t == QMetaType::Float; }

TRank RankOf(const QVariant& v)
{
  if (!v.isValid())
    return rkUnassigned;
  const int t = v.typeId();
  if (t == QMetaType::Nullptr)
    return rkNull;
  if (t == QMetaType::Bool)
    return rkBool;
  if (IsIntType(t) || IsFloatType(t))
    return rkNumber;
  if (t == QMetaType::QString || t == QMetaType::QChar || t == QMetaType::QByteArray)
    return rkText;
  if (t == QMetaType::QDate)
    return rkDate;
  if (t == QMetaType::QTime)
    return rkTime;
  if (t == QMetaType::QDateTime)
    return rkDateTime;
  return rkOther;
}

QString TextOf(const QVariant& v)
{
  switch (v.typeId()) {
  case QMetaType::QString: return v.toString();
  case QMetaType::QChar: return QString(v.toChar());
  case QMetaType::QByteArray: return QString::fromUtf8(v.toByteArray());
  default: return v.toString();
  }
}

int Sign(qint64 d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

int CompareNumbers(const QVariant& a, const QVariant& b)
{
  const int ta = a.typeId(), tb = b.typeId();
  if (IsIntType(ta) && IsIntType(tb)) {
    if (ta == QMetaType::ULongLong || tb == QMetaType::ULongLong) {
      // Mixed signedness beyond 2^63 is rare; compare as doubles there.
      const double x = a.toDouble(), y = b.toDouble();
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    const qint64 x = a.toLongLong(), y = b.toLongLong();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  const double x = a.toDouble(), y = b.toDouble();
  if (x < y) return -1;
  if (x > y) return 1;
  if (x == y) return 0;
  // NaN sorts after every number and equals itself.
  const bool nx = std::isnan(x), ny = std::isnan(y);
  return int(nx) - int(ny);
}

} // namespace

QVariant VarNull() { return QVariant::fromValue(nullptr); }

bool VarIsNull(const QVariant& v) { return v.isValid() && v.typeId() == QMetaType::Nullptr; }

bool VarIsEmpty(const QVariant& v) { return !v.isValid(); }

bool VarIsClear(const QVariant& v) { return !v.isValid() || v.typeId() == QMetaType::Nullptr; }

bool VarIsNumeric(const QVariant& v) { return RankOf(v) == rkNumber; }

bool VarIsText(const QVariant& v) { return RankOf(v) == rkText; }

QString VarToStr(const QVariant& v)
{
  switch (RankOf(v)) {
  case rkUnassigned:
  case rkNull:
    return QString();
  case rkBool:
    return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
  case rkNumber:
    if (IsFloatType(v.typeId()))
      return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    return v.toString();
  case rkText:
    return TextOf(v);
  default:
    return v.toString();
  }
}

QString VarToStrDef(const QVariant& v, const QString& def) { return VarIsClear(v) ? def : VarToStr(v); }

double VarToDouble(const QVariant& v, double def)
{
  if (VarIsClear(v))
    return def;
  bool ok = false;
  const double d = v.toDouble(&ok);
  return ok ? d : def;
}

qint64 VarToInt64(const QVariant& v, qint64 def)
{
  if (VarIsClear(v))
    return def;
  if (IsFloatType(v.typeId()))
    return qint64(std::llround(v.toDouble()));
  bool ok = false;
  const qint64 i = v.toLongLong(&ok);
  return ok ? i : def;
}

bool VarEqual(const QVariant& a, const QVariant& b)
{
  const TRank ra = RankOf(a), rb = RankOf(b);
  if (ra <= rkNull || rb <= rkNull)
    return ra <= rkNull && rb <= rkNull;
  if (ra != rb)
    return false;
  switch (ra) {
  case rkBool: return a.toBool() == b.toBool();
  case rkNumber: return CompareNumbers(a, b) == 0;
  case rkText:
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
      return *static_cast<const QString*>(a.constData()) == *static_cast<const QString*>(b.constData());
    return TextOf(a) == TextOf(b);
  default: return a == b;
  }
}

int VarCompareText(const QVariant& a, const QVariant& b, bool caseInsensitive)
{
  const TRank ra = RankOf(a), rb = RankOf(b);
  if (ra != rb)
    return ra < rb ? -1 : 1;
  switch (ra) {
  case rkUnassigned:
  case rkNull:
    return 0;
  case rkBool: return int(a.toBool()) - int(b.toBool());
  case rkNumber: return CompareNumbers(a, b);
  case rkText: {
    const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    int r;
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
      r = QString::compare(*static_cast<const QString*>(a.constData()),
                           *static_cast<const QString*>(b.constData()), cs);
    else
      r = QString::compare(TextOf(a), TextOf(b), cs);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
  }
  case rkDate: return Sign(b.toDate().daysTo(a.toDate()));
  case rkTime: return Sign(b.toTime().msecsTo(a.toTime()));
  case rkDateTime: return Sign(b.toDateTime().msecsTo(a.toDateTime()));
  default: {
    const QPartialOrdering o = QVariant::compare(a, b);
    if (o == QPartialOrdering::Less) return -1;
    if (o == QPartialOrdering::Greater) return 1;
    return 0;
  }
  }
}

int VarCompare(const QVariant& a, const QVariant& b) { return VarCompareText(a, b, false); }

size_t VarHash(const QVariant& v, size_t seed)
{
  const auto mix = [seed](size_t h) { return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); };
  switch (RankOf(v)) {
  case rkUnassigned:
  case rkNull:
    return mix(0x51);
  case rkBool:
    return mix(v.toBool() ? 0x77 : 0x78);
  case rkNumber: {
    // Equal numbers must hash equal across int and double.
    double d = v.toDouble();
    if (d == 0)
      d = 0;  // -0.0
    if (IsIntType(v.typeId()) && v.typeId() != QMetaType::ULongLong)
      return mix(std::hash<qint64>()(v.toLongLong()));
    if (d == std::floor(d) && std::fabs(d) < 9.2e18)
      return mix(std::hash<qint64>()(qint64(d)));
    return mix(std::hash<double>()(d));
  }
  case rkText:
    if (v.typeId() == QMetaType::QString)
      return mix(qHash(*static_cast<const QString*>(v.constData())));
    return mix(qHash(TextOf(v)));
  case rkDate:
    return mix(std::hash<qint64>()(v.toDate().toJulianDay()));
  case rkTime:
    return mix(std::hash<int>()(v.toTime().msecsSinceStartOfDay()));
  case rkDateTime:
    return mix(std::hash<qint64>()(v.toDateTime().toMSecsSinceEpoch()));
  default:
    return mix(qHash(v.toString()));
  }
}
