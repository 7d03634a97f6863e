/*
 * Logs a failed check before passing it to the single process-wide hook, so the line is written
 * even if the hook throws.
 */
#include "krCheck.h"

#include <QtDebug>

#include <utility>

namespace {
TCheckFailureHook& Hook()
{
  static TCheckFailureHook h;
  return h;
}
}  // namespace

TCheckFailureHook SetCheckFailureHook(TCheckFailureHook hook) { return std::exchange(Hook(), std::move(hook)); }

void CheckFailed(const char* file, int line, const QString& what)
{
  qWarning("Check failed at %s:%d: %s", file, line, qPrintable(what));
  if (Hook())
    Hook()(file, line, what);
}
