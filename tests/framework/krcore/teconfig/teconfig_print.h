#pragma once

#include "krTEConfig.h"

#include <QString>
#include <QStringList>

#include <ostream>

// Readable failure messages for Qt text values.
inline void PrintTo(const QString& s, std::ostream* os)
{
  *os << (s.isNull() ? std::string("<null>") : '"' + s.toStdString() + '"');
}

// One diagnostic a line, for failure messages.
inline QString DumpDiagnostics(const QList<TTEDiagnostic>& list)
{
  QStringList lines;
  for (const TTEDiagnostic& d : list)
    lines << d.ToString();
  return lines.join(QLatin1Char('\n'));
}
