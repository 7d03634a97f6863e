#include "krValueFormatters.h"

#include "qwVariant.h"

#include <QRegularExpression>

QString TMultilineFormatter::operator()(const QVariant& value) const
{
  if (VarIsClear(value))
    return QString();
  static const QRegularExpression breaks(QStringLiteral("\\r\\n|\\r|\\n"));
  return VarToStr(value).split(breaks).join(QStringLiteral(" | "));
}

TVexalMessageEx::TValueFormatter CreateValueFormatter(TParamFormatFunc func)
{
  return [func](const QString& param, const QVariant& value, bool& handled) {
    handled = false;
    return func ? func(param, value, handled) : QString();
  };
}

QString FormatBrokerRef(const QString& param, const QVariant& value, bool& handled)
{
  if (param.compare(QLatin1String("BROKERREF"), Qt::CaseInsensitive) != 0)
    return QString();
  handled = true;
  QString text = VarIsClear(value) ? QString() : VarToStr(value);
  while (!text.isEmpty() && text.back() == QLatin1Char(' '))
    text.chop(1);
  return text;
}
