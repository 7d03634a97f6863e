// Settings files survive a round trip: whatever a file holds, once it loads,
// saving it gives a file that loads to the same settings, and saving that
// gives the same bytes. A file that does not load has a load error with text.

#include "krSettingsStorage.h"

#include <QDir>
#include <QFile>
#include <QMessageLogContext>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

QByteArray ReadAll(const QString& name)
{
  QFile f(name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

[[noreturn]] void Fail(const char* what, const QByteArray& a = {}, const QByteArray& b = {})
{
  std::fprintf(stderr, "settings round trip: %s\n--- first\n%s\n--- second\n%s\n", what, a.constData(), b.constData());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // In memory where there is a tmpfs: every save syncs the file to disk.
  static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                               ? QStringLiteral("/dev/shm/kr-fuzz-XXXXXX")
                               : QDir::tempPath() + QStringLiteral("/kr-fuzz-XXXXXX"));
  // Every bad file is reported through qWarning; the run only needs the verdicts.
  static const auto quiet = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  (void)quiet;
  const QString name = QDir(dir.path()).filePath(QStringLiteral("config.xml"));
  {
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
      return 0;
    f.write(reinterpret_cast<const char*>(data), qint64(size));
  }

  TSettingsStorage first(QStringLiteral("config"));
  first.InitFileName(name);
  if (!first.Load()) {
    if (first.LoadError().Text().isEmpty() || first.LoadError().Reason.isEmpty())
      Fail("a load error without text");
    return 0;
  }
  const QString loaded = first.GetDocument().toString();
  first.Save();
  const QByteArray saved = ReadAll(name);

  TSettingsStorage second(QStringLiteral("config"));
  second.InitFileName(name);
  if (!second.Load())
    Fail("a saved file does not load", saved, second.LoadError().Text().toUtf8());
  if (second.GetDocument().toString() != loaded)
    Fail("the saved file loads to other settings", loaded.toUtf8(), second.GetDocument().toString().toUtf8());
  second.Save();
  const QByteArray again = ReadAll(name);
  if (again != saved)
    Fail("a second save changed the bytes", saved, again);
  return 0;
}
