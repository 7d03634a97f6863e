#pragma once

// The two entry points the launcher calls, with C linkage.

#include <QtGlobal>

#include <functional>

class TfmMain;

extern "C" {
// Configures the framework and creates the main window; false when the
// framework refuses the start or creating a module or the window fails
// (the failure is logged and shown, never thrown across this boundary).
Q_DECL_EXPORT bool VexalInitialize(quintptr window, const char* title, const char* interfaceId, const char* helpFile,
                                   const char* roles);
// Runs the message loop until the main window closes.
Q_DECL_EXPORT void VexalRun();
}

namespace cuLoader {
// Replaceable steps, so tests can refuse the start or fail the window.
extern std::function<bool(quintptr)> StartPermission;  // default: AllowApplicationStart
extern std::function<TfmMain*()> MainFormFactory;      // default: a TfmMain with its form creation
// The default factory.
TfmMain* CreateMainForm();
// Milliseconds after start-up at which the terminal quits by itself
// ($KR_QUIT_AFTER_MS; 0: never).
int QuitAfterMs();
void Initialization();
void Finalization();
}  // namespace cuLoader
