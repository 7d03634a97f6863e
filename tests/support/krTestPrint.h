#pragma once

// How GoogleTest prints Qt values when an assertion fails: texts as text, a
// variant as its type and value (Null and unassigned named), a fixed-point
// number as its text where the suite sees the data layer, so comparisons can
// be written on the values themselves.

#include <QByteArray>
#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QTime>
#include <QVariant>

#include <ostream>
#include <string>

// The text a failure shows for a variant: "<Unassigned>", "<Null>" for a
// typed null, otherwise "type:value" (a list as its items in brackets).
inline std::string KrVariantText(const QVariant& v)
{
  if (!v.isValid())
    return "<Unassigned>";
  if (v.isNull())
    return std::string("<Null ") + (v.typeName() ? v.typeName() : "?") + ">";
  if (v.typeId() == QMetaType::QVariantList) {
    std::string s = "[";
    const QVariantList items = v.toList();
    for (qsizetype i = 0; i < items.size(); ++i)
      s += (i ? ", " : "") + KrVariantText(items[i]);
    return s + "]";
  }
  const QString text = v.canConvert<QString>() ? v.toString() : QStringLiteral("?");
  return std::string(v.typeName() ? v.typeName() : "?") + ":" + text.toStdString();
}

inline void PrintTo(const QString& s, std::ostream* os)
{
  *os << '"' << s.toStdString() << '"';
  if (s.isNull())
    *os << " (null)";
}
inline void PrintTo(const QByteArray& b, std::ostream* os) { *os << '"' << b.toStdString() << '"'; }
inline void PrintTo(QChar c, std::ostream* os) { *os << '\'' << QString(c).toStdString() << '\''; }
inline void PrintTo(const QVariant& v, std::ostream* os) { *os << KrVariantText(v); }
inline void PrintTo(const QDate& d, std::ostream* os) { *os << d.toString(Qt::ISODate).toStdString(); }
inline void PrintTo(const QTime& t, std::ostream* os) { *os << t.toString(Qt::ISODateWithMs).toStdString(); }
inline void PrintTo(const QDateTime& t, std::ostream* os) { *os << t.toString(Qt::ISODateWithMs).toStdString(); }

#if __has_include("qwFixed.h")
#include "qwFixed.h"
inline void PrintTo(const TFixed& f, std::ostream* os) { *os << f.ToString().toStdString(); }
#endif
