#pragma once

// The framework's one error root, the silent abort, and the guard every
// boundary (event-loop callbacks, handlers, C entry points) runs its work in.

#include <QString>

#include <exception>
#include <functional>
#include <stdexcept>

// Root of every error the program raises for a user to read: the data layer's,
// the expression language's, parameters, settings, forms, the unified-limit
// engine's missing data. A user-facing message kept as QString (what() carries
// the same text in UTF-8 for logs).
class EKrError : public std::runtime_error
{
public:
  explicit EKrError(const QString& message) : std::runtime_error(message.toStdString()), fMessage(message) {}
  const QString& Message() const noexcept { return fMessage; }

private:
  QString fMessage;
};

// The silent abort: the user (or the code acting for the user) stopped the
// work and has been told already. Every guard swallows it without a message.
// Deliberately not an EKrError, so that code catching errors to show them
// never catches the abort.
class EAbort : public std::exception
{
public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

[[noreturn]] void Abort();

// The text shown for an exception (EKrError's message, else what()).
QString ExceptionMessage(const std::exception& e);

// The application's handler of exceptions that reach a guard. e is null for an
// exception that is not a std::exception; message is its text. Empty restores
// the default (qWarning). An exception inside the handler is logged, never
// rethrown.
using TExceptionHandler = std::function<void(const std::exception* e, const QString& message)>;
void SetApplicationExceptionHandler(TExceptionHandler handler);
void HandleException(const std::exception* e, const QString& message);

// Where a guard sends what it caught: the place it guards, the exception (null
// when not a std::exception) and its text.
using TGuardReport = std::function<void(const char* where, const std::exception* e, const QString& message)>;
// A report that only logs ("WHERE failed: MESSAGE"): for code that must go on
// without a dialog, such as painting.
void LogGuardFailure(const char* where, const std::exception* e, const QString& message);

// Writes text to the debug log the first time this process sees it (a missing
// table or column is named once, not at every session).
void LogOnce(const QString& text);

// Runs f; an exception goes to report, EAbort silently. True when f finished
// normally. The one catch ladder of the program: every boundary uses it.
template <class F, class R> bool Guarded(const char* where, F&& f, R&& report)
{
  try {
    f();
    return true;
  } catch (const EAbort&) {
    return false;
  } catch (const std::exception& e) {
    report(where, &e, ExceptionMessage(e));
    return false;
  } catch (...) {
    report(where, static_cast<const std::exception*>(nullptr), QStringLiteral("Unknown exception"));
    return false;
  }
}

// Runs f; an exception goes to the application's exception handler.
template <class F> bool Guarded(const char* where, F&& f)
{
  return Guarded(where, std::forward<F>(f),
                 [](const char*, const std::exception* e, const QString& message) { HandleException(e, message); });
}

template <class F> bool Guarded(F&& f) { return Guarded(nullptr, std::forward<F>(f)); }
