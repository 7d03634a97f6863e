#pragma once

// The soft check for wiring mistakes (an unknown action name, a missing frame): it logs and the program goes on,
// the screen standing. A check on data from the user or the trading system is an exception instead (krErrors.h).

#include <QString>

#include <functional>

// Called with the place and the text of each failed check, after the log line. Tests install one that fails the
// running test; the product has none.
using TCheckFailureHook = std::function<void(const char* file, int line, const QString& what)>;
// Installs hook (empty: log only) and answers the one it replaces.
TCheckFailureHook SetCheckFailureHook(TCheckFailureHook hook);
void CheckFailed(const char* file, int line, const QString& what);

// True when cond holds; else logs what (evaluated only then), tells the hook and answers false.
#define KR_CHECK(cond, what) (static_cast<bool>(cond) ? true : (::CheckFailed(__FILE__, __LINE__, (what)), false))
