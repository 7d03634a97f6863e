#include "vexalLauncher.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
  // The launcher's thread becomes the UI thread; the package only configures
  // the application object it finds.
  QApplication app(argc, argv);
  vexal::LaunchOptions options;
  options.library = vexal::DefaultLibrary(QCoreApplication::applicationDirPath());
  QString error;
  if (!vexal::ParseArguments(app.arguments(), options, &error)) {
    std::fprintf(stderr, "vexal: %s\n", qPrintable(error));
    std::fprintf(stderr, "usage: vexal [--interface ID] [--title TEXT] [--help-file FILE] [--roles ROLES] "
                         "[--library PATH] [-WPLCA]\n");
    return 1;
  }
  const int status = vexal::Launch(options, &error);
  if (status != 0)
    std::fprintf(stderr, "vexal: %s\n", qPrintable(error));
  return status;
}
