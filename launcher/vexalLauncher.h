#pragma once
#include <QString>
#include <QStringList>

// The launcher loads the terminal package and drives it through its two C
// entry points; everything it needs to know comes from its command line.
namespace vexal {

struct LaunchOptions
{
  QString library;  // path of the terminal package
  QString interfaceId = QStringLiteral("IFC_TradeXX");
  QString title = QStringLiteral("Vexal Trade Currency");
  QString helpFile;
  QString roles;  // allowed user roles, passed on unchanged (the line does not set them: --roles is refused)
};

// Entry points exported by the terminal package with C linkage. Strings are
// UTF-8; the window handle is the launcher's own window (0 when it has none).
using VexalInitializeFn = bool (*)(quintptr window, const char* title, const char* interfaceId, const char* helpFile,
                                   const char* roles);
using VexalRunFn = void (*)();

// Fills options from the command line; returns false with a message on a bad line.
// Every option is taken with one dash or two. With passOn, arguments that are
// not the launcher's are not refused but their indexes are added there (they
// go on to the application object, which takes -platform and the like).
bool ParseArguments(const QStringList& args, LaunchOptions& options, QString* error, QList<int>* passOn = nullptr);

// The default package: libkrCurrency beside the launcher's lib folder.
QString DefaultLibrary(const QString& applicationDir);

// Loads the package, calls VexalInitialize and then VexalRun. Returns the exit status:
// 0 after a normal run, 2 when the package or an entry point is missing, 3 when
// VexalInitialize refuses.
int Launch(const LaunchOptions& options, QString* error);

}  // namespace vexal
