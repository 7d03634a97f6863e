// The plug-ins' credentials file (plugin-credentials.xml, the owner's alone):
// whatever the bytes, the load takes the entries or refuses with a reason, and
// a refused file leaves no entry behind.

#include "krPlugins.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("plugin-credentials.xml"));
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
      std::abort();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  TPluginCredentials credentials;
  QString error;
  const bool ok = credentials.Load(path, &error);
  if (ok != error.isEmpty())
    std::fprintf(stderr, "the outcome and its reason disagree\n"), std::abort();
  if (!ok && !credentials.IsEmpty())
    std::fprintf(stderr, "a refused file left entries behind\n"), std::abort();
  (void)credentials.Find(QStringLiteral("RFS"), QStringLiteral("oauth"), true);
  return 0;
}
