/*
 * Asks the installed source afresh on each call, so an invalid answer falls back to the machine's
 * time for that call only.
 */
#include "krNow.h"

namespace {
std::function<QDateTime()>& Source()
{
  static std::function<QDateTime()> source;
  return source;
}
}  // namespace

QDateTime KrNow()
{
  if (const auto& source = Source()) {
    const QDateTime t = source();
    if (t.isValid())
      return t;
  }
  return QDateTime::currentDateTime();
}

void SetKrNowSource(std::function<QDateTime()> source) { Source() = std::move(source); }
