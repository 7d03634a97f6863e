#pragma once

// Switches of the process's command line.

#include <QString>
#include <QStringList>

// The process's own line as it was started (argument 0 first): the launcher
// hands the application object only what is not its own, so switches the
// packages read themselves are looked for here.
QStringList ProcessArguments();

// True when an argument after the first is a switch character followed by
// exactly the name ("-WPLCA", "/wplca" with ignoreCase; never "-WPLCAX").
bool FindCmdLineSwitch(const QString& name, const QString& switchChars, bool ignoreCase, const QStringList& arguments);
bool FindCmdLineSwitch(const QString& name, const QString& switchChars = QStringLiteral("-/"), bool ignoreCase = true);
