/*
 * Turns exceptions into text and sends them to one process-wide handler, or to the log when none
 * is set.
 */
#include "krErrors.h"

#include <QSet>
#include <QtDebug>

namespace {
TExceptionHandler& ApplicationHandler()
{
  static TExceptionHandler h;
  return h;
}
}  // namespace

void Abort() { throw EAbort(); }

QString ExceptionMessage(const std::exception& e)
{
  // EKrError carries its text as a QString, so it is taken directly instead of being decoded from
  // what().
  if (auto kr = dynamic_cast<const EKrError*>(&e))
    return kr->Message();
  return QString::fromUtf8(e.what());
}

void SetApplicationExceptionHandler(TExceptionHandler handler) { ApplicationHandler() = std::move(handler); }

void HandleException(const std::exception* e, const QString& message)
{
  if (ApplicationHandler()) {
    // The handler itself must not let an exception escape the guard.
    try {
      ApplicationHandler()(e, message);
      return;
    } catch (...) {
      // Whatever the handler throws ends here, an EAbort included, and the original message is
      // still logged.
      qWarning("The exception handler failed while handling: %s", qPrintable(message));
      return;
    }
  }
  qWarning("Unhandled exception: %s", qPrintable(message));
}

void LogGuardFailure(const char* where, const std::exception*, const QString& message)
{
  qWarning("%s failed: %s", where ? where : "Guarded work", qPrintable(message));
}

void LogOnce(const QString& text)
{
  // Lives as long as the process and keeps each distinct text, so texts with changing parts would
  // make it grow.
  static QSet<QString> said;
  if (!said.contains(text)) {
    said.insert(text);
    qWarning("%s", qPrintable(text));
  }
}
