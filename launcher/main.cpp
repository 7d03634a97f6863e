#include "vexalLauncher.h"

#include <QApplication>
#include <cstdio>
#include <vector>

static int Refuse(const QString& error)
{
  std::fprintf(stderr, "vexal: %s\n", qPrintable(error));
  std::fprintf(stderr, "usage: vexal [--interface ID] [--title TEXT] [--help-file FILE] [--library PATH] [-WPLCA]\n");
  return 1;
}

int main(int argc, char** argv)
{
  // The launcher's own options are read before the application object sees
  // the line: it would take --title (and -platform, -display...) for itself.
  // What is not ours goes on to it, and what it leaves is refused.
  QStringList raw;
  for (int i = 0; i < argc; ++i)
    raw << QString::fromLocal8Bit(argv[i]);
  vexal::LaunchOptions options;
  QString error;
  QList<int> passOn;
  if (!vexal::ParseArguments(raw, options, &error, &passOn))
    return Refuse(error);
  std::vector<char*> qtArgv{argv[0]};
  for (int i : passOn)
    qtArgv.push_back(argv[i]);
  qtArgv.push_back(nullptr);
  int qtArgc = int(qtArgv.size()) - 1;

  // The launcher's thread becomes the UI thread; the package only configures
  // the application object it finds.
  QApplication app(qtArgc, qtArgv.data());
  if (app.arguments().size() > 1)
    return Refuse(QStringLiteral("unknown argument %1").arg(app.arguments().at(1)));
  if (options.library.isEmpty())
    options.library = vexal::DefaultLibrary(QCoreApplication::applicationDirPath());
  const int status = vexal::Launch(options, &error);
  if (status != 0)
    std::fprintf(stderr, "vexal: %s\n", qPrintable(error));
  return status;
}
