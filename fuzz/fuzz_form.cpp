// Form files: whatever the bytes, a form loads or fails with a load error,
// and a failed load leaves nothing of itself in its owner.

#include "krFormLoader.h"

#include <QApplication>
#include <QMessageLogContext>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static int argc = 1;
  static char name[] = "fuzz_form";
  static char* argv[] = {name, nullptr};
  static const bool offscreen = qputenv("QT_QPA_PLATFORM", "offscreen");
  (void)offscreen;
  static QApplication app(argc, argv);
  static const auto quiet = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  (void)quiet;
  const QByteArray xml(reinterpret_cast<const char*>(data), qsizetype(size));
  QWidget owner;
  try {
    TFormLoader loader;
    loader.LoadData(&owner, xml, QStringLiteral("FUZZ"));
  } catch (const EFormLoadError&) {
    if (!owner.children().isEmpty())
      std::fprintf(stderr, "a failed form left %d objects behind\n", int(owner.children().size())), std::abort();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the form loader threw: %s\n", e.what());
    std::abort();
  }
  return 0;
}
