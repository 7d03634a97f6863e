#pragma once

#include "krTEConfig.h"
#include "krTestPrint.h"

#include <QString>
#include <QStringList>

#include <initializer_list>

// A list of texts written as C strings.
inline QStringList L(std::initializer_list<const char*> items)
{
  QStringList list;
  for (const char* s : items)
    list << QLatin1String(s);
  return list;
}

// One diagnostic a line, for failure messages.
inline QString DumpDiagnostics(const QList<TTEDiagnostic>& list)
{
  QStringList lines;
  for (const TTEDiagnostic& d : list)
    lines << d.ToString();
  return lines.join(QLatin1Char('\n'));
}
