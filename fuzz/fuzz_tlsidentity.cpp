// The served trading system's key and certificate (key.pem, cert.pem in its
// TLS folder): whatever the two files hold, the server starts with a key that
// is the certificate's or refuses with a reason. The input is the key, a zero
// byte, then the certificate (all key without one).

#include "tradesim/server/tsTls.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static QTemporaryDir dir;
  const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
  const qsizetype cut = input.indexOf('\0');
  const QByteArray key = cut < 0 ? input : input.left(cut), cert = cut < 0 ? QByteArray() : input.mid(cut + 1);
  const QString tls = dir.filePath(QStringLiteral("tls"));
  QDir().mkpath(tls);
  for (const auto& [name, bytes] :
       {std::pair{QStringLiteral("key.pem"), key}, std::pair{QStringLiteral("cert.pem"), cert}}) {
    QFile f(QDir(tls).filePath(name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
      std::abort();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(bytes);
  }
  tradesim::TlsIdentity identity;
  QString error;
  const bool ok = tradesim::LoadOrMakeTlsIdentity(tls, &identity, &error);
  if (ok == !error.isEmpty())
    std::fprintf(stderr, "the outcome and its reason disagree\n"), std::abort();
  if (ok && (identity.made || identity.key.isNull() || identity.certificate.isNull()))
    std::fprintf(stderr, "taken without a usable pair\n"), std::abort();
  return 0;
}
