// The pinned certificate of a network connection (a PEM or DER file, or a
// SHA-256 fingerprint): whatever the file holds, the pin is the 32-byte
// digest of a certificate or empty with a reason, never both.

#include "krTransportNetwork.h"

#include <QFile>
#include <QTemporaryDir>

#include <cctype>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("cert.pem"));
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
      std::abort();
    f.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  QString error;
  const QByteArray pin = TTransportNetwork::PinOf(path, &error);
  if (pin.isEmpty() == error.isEmpty())
    std::fprintf(stderr, "a pin and its reason disagree\n"), std::abort();
  if (!pin.isEmpty() && pin.size() != 32)
    std::fprintf(stderr, "a pin of %d bytes\n", int(pin.size())), std::abort();
  // The same bytes as a fingerprint when they could be one (hexadecimal digits, colons, blanks: never a path the
  // run could read): the pin is the 32 bytes, or empty with a reason.
  const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(std::min<size_t>(size, 200)));
  for (const QChar c : text)
    if (!isxdigit(c.toLatin1()) && c != QLatin1Char(':') && !c.isSpace())
      return 0;
  if (text.trimmed().isEmpty())
    return 0;
  error.clear();
  const QByteArray fromText = TTransportNetwork::PinOf(text, &error);
  if (fromText.isEmpty() == error.isEmpty())
    std::fprintf(stderr, "a fingerprint's pin and its reason disagree\n"), std::abort();
  return 0;
}
