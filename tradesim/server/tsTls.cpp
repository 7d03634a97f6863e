/*
 * Gives a server its TLS key and self-signed certificate, making the pair in a directory when
 * neither file is there. LoadOrMakeTlsIdentity drives the rest: it has Make write a missing pair,
 * then reads both files back from disk, so a new pair goes through the same checks as an old one.
 * A failure returns false with a text for the user in the error argument. OpenSSL makes and
 * compares the pair, while Qt's SSL classes carry the result to the caller. CertificateFingerprint
 * stands apart and turns a certificate into text that people can compare.
 */
#include "tradesim/server/tsTls.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace tradesim {

namespace {

const QString kKeyFile = QStringLiteral("key.pem");
const QString kCertFile = QStringLiteral("cert.pem");
// Make turns this into seconds: 3650 * 24 * 3600 is 315,360,000, which still fits a long of 32
// bits.
constexpr long kValidDays = 3650;

template <typename T, void (*Free)(T*)> struct Deleter
{
  void operator()(T* p) const { Free(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// BIO_get_mem_data only lends a pointer into the BIO's buffer, so the bytes are copied before the
// BIO is freed.
QByteArray BioBytes(BIO* bio)
{
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  return QByteArray(data, int(n));
}

// Writes a file that only its owner may read, never over an existing one.
bool WritePrivate(const QString& path, const QByteArray& data, QString* error)
{
  // O_EXCL makes an existing file an error in the same step that creates it. The mode is given at
  // creation, so there is no moment when others could open the key.
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    *error = QStringLiteral("cannot create %1").arg(path);
    return false;
  }
  const bool ok = ::write(fd, data.constData(), size_t(data.size())) == data.size();
  ::close(fd);
  if (!ok)
    *error = QStringLiteral("cannot write %1").arg(path);
  return ok;
}

// The pair is built in memory first: a failure up to the PEM step leaves nothing on disk.
bool Make(const QString& dir, QString* error)
{
  PKey key(EVP_EC_gen("P-256"));
  if (!key) {
    *error = QStringLiteral("cannot make an EC key");
    return false;
  }
  X509Ptr cert(X509_new());
  // X.509 counts its versions from zero, so 2 stands for version 3.
  X509_set_version(cert.get(), 2);
  // A random serial keeps two servers' certificates apart.
  unsigned char serial[8];
  if (RAND_bytes(serial, sizeof serial) != 1) {
    *error = QStringLiteral("no random bytes for the certificate");
    return false;
  }
  // Clearing the top bit keeps the number from being negative: a first byte of 0xff becomes 0x7f.
  serial[0] &= 0x7f;
  ASN1_INTEGER_set_int64(X509_get_serialNumber(cert.get()), qFromBigEndian<qint64>(serial));
  // Starting an hour back lets a client whose clock runs a little behind accept a new certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidDays * 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("tradesim"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  // The signature covers the fields set above, so signing has to come after the last of them.
  if (!X509_sign(cert.get(), key.get(), EVP_sha256())) {
    *error = QStringLiteral("cannot sign the certificate");
    return false;
  }
  Bio keyOut(BIO_new(BIO_s_mem()));
  Bio certOut(BIO_new(BIO_s_mem()));
  // No cipher is given, so the key is written unencrypted and the file's mode is what guards it.
  if (!PEM_write_bio_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) ||
      !PEM_write_bio_X509(certOut.get(), cert.get())) {
    *error = QStringLiteral("cannot write the key or the certificate");
    return false;
  }
  if (!QDir().mkpath(dir)) {
    *error = QStringLiteral("cannot create the directory %1").arg(dir);
    return false;
  }
  // The key goes first: a certificate without its key is never left behind.
  if (!WritePrivate(QDir(dir).filePath(kKeyFile), BioBytes(keyOut.get()), error))
    return false;
  QFile c(QDir(dir).filePath(kCertFile));
  if (!c.open(QIODevice::WriteOnly | QIODevice::NewOnly) || c.write(BioBytes(certOut.get())) < 0) {
    *error = QStringLiteral("cannot write %1").arg(c.fileName());
    return false;
  }
  return true;
}

// Whether the key is the private half of the certificate's public key: a pair that does not belong together
// would fail every handshake.
bool KeyMatchesCertificate(const QByteArray& keyPem, const QByteArray& certPem)
{
  // These BIOs read the arrays in place, so both arrays must outlive them.
  Bio keyIn(BIO_new_mem_buf(keyPem.constData(), int(keyPem.size())));
  Bio certIn(BIO_new_mem_buf(certPem.constData(), int(certPem.size())));
  if (!keyIn || !certIn)
    return false;
  PKey key(PEM_read_bio_PrivateKey(keyIn.get(), nullptr, nullptr, nullptr));
  X509Ptr cert(PEM_read_bio_X509(certIn.get(), nullptr, nullptr, nullptr));
  return key && cert && X509_check_private_key(cert.get(), key.get()) == 1;
}

}  // namespace

// On false, out may be partly filled; the certificate is set only on success.
bool LoadOrMakeTlsIdentity(const QString& dir, TlsIdentity* out, QString* error)
{
  const QString keyPath = QDir(dir).filePath(kKeyFile);
  const QString certPath = QDir(dir).filePath(kCertFile);
  const bool haveKey = QFileInfo::exists(keyPath), haveCert = QFileInfo::exists(certPath);
  out->made = false;
  if (!haveKey && !haveCert) {
    if (!Make(dir, error))
      return false;
    out->made = true;
  } else if (!haveKey || !haveCert) {
    *error = QStringLiteral("%1 holds only one of %2 and %3").arg(dir, kKeyFile, kCertFile);
    return false;
  }
  // A key file of mode 0640 is refused here, one of 0600 passes.
  if (QFileInfo(keyPath).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)) {
    *error = QStringLiteral("%1 may be read by others").arg(keyPath);
    return false;
  }
  QFile k(keyPath), c(certPath);
  if (!k.open(QIODevice::ReadOnly) || !c.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot read %1 or %2").arg(keyPath, certPath);
    return false;
  }
  const QByteArray keyPem = k.readAll(), certPem = c.readAll();
  out->key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
  const QList<QSslCertificate> certs = QSslCertificate::fromData(certPem, QSsl::Pem);
  if (out->key.isNull() || certs.isEmpty()) {
    *error = QStringLiteral("%1 or %2 is not a usable EC key and certificate").arg(keyPath, certPath);
    return false;
  }
  if (!KeyMatchesCertificate(keyPem, certPem)) {
    *error = QStringLiteral("%1 is not the key of the certificate %2").arg(keyPath, certPath);
    return false;
  }
  out->certificate = certs.first();
  return true;
}

QString CertificateFingerprint(const QSslCertificate& certificate)
{
  // The 32 bytes become 95 characters: 64 hex digits and 31 colons.
  return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

}  // namespace tradesim
