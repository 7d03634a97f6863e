#pragma once

// The server's TLS identity: an EC key and a self-signed certificate kept in
// a directory, made at first start. Clients pin the certificate by its SHA-256
// fingerprint, so no authority is involved.

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace tradesim {

struct TlsIdentity
{
  QSslKey key;
  QSslCertificate certificate;
  bool made = false;  // made now rather than read
};

// Reads key.pem and cert.pem of dir, or makes both (the key readable by its
// owner only) when neither exists. False and a reason when they cannot be
// read or made.
bool LoadOrMakeTlsIdentity(const QString& dir, TlsIdentity* out, QString* error);

// "AB:CD:..." over the certificate's DER form.
QString CertificateFingerprint(const QSslCertificate& certificate);

}  // namespace tradesim
