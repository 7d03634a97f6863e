#pragma once

// Formatters of values for display: the multi-line text of a column, and the
// value formatters of transaction descriptions (how a parameter is shown in
// confirmations and logs).

#include "krVexalMessage.h"

#include <QString>
#include <QVariant>

// Shows a multi-line text on one line: line breaks become " | ", so a grid
// cell shows every line. A null value shows as empty text.
class TMultilineFormatter
{
public:
  QString operator()(const QVariant& value) const;
};

// A formatter of one parameter: handled false leaves the value to the next
// formatter (or the plain text).
using TParamFormatFunc = QString (*)(const QString& param, const QVariant& value, bool& handled);

// Wraps a formatting routine as a value formatter of a transaction description.
TVexalMessageEx::TValueFormatter CreateValueFormatter(TParamFormatFunc func);

// The broker reference of an order or deal (parameter BROKERREF): shown as the
// trading system keeps it, with blanks at its end dropped and an empty one as
// empty text. Other parameters are not handled.
QString FormatBrokerRef(const QString& param, const QVariant& value, bool& handled);
