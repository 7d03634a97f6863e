#pragma once

#include <QString>

#include <ostream>

// Readable failure messages for Qt text values.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << (s.isNull() ? std::string("<null>") : '"' + s.toStdString() + '"');
}
