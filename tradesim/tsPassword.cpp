/*
 * Makes and checks password hashes with libsodium's crypto_pwhash_str functions. Both entry points
 * start the library first and report failure (an empty array, or false) when it cannot start.
 */
#include "tradesim/tsPassword.h"

#include <sodium.h>

namespace tradesim {

namespace {

bool ensureSodium()
{
  // sodium_init() returns 1 when the library is already running, so only a negative value is a
  // failure.
  static const bool ready = sodium_init() >= 0;  // once per process
  return ready;
}

// Wipes the UTF-8 copy of a password when it goes out of scope.
struct SecretBytes
{
  QByteArray bytes;
  explicit SecretBytes(const QString& s) : bytes(s.toUtf8()) {}
  ~SecretBytes() { sodium_memzero(bytes.data(), static_cast<size_t>(bytes.size())); }
};

}  // namespace

QByteArray hashPassword(const QString& password, HashStrength strength)
{
  if (!ensureSodium())
    return {};
  SecretBytes pw(password);
  char out[crypto_pwhash_STRBYTES];
  // The strength picks the cost limits alone. They are stored in the hash string with the salt, so
  // verifyPassword needs no strength.
  const bool minimal = strength == HashStrength::Minimal;
  const unsigned long long ops = minimal ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
  const size_t mem = minimal ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
  if (crypto_pwhash_str(out, pw.bytes.constData(), static_cast<unsigned long long>(pw.bytes.size()), ops, mem) != 0)
    return {};
  return QByteArray(out);
}

bool verifyPassword(const QString& password, const QString& hash)
{
  if (!ensureSodium())
    return false;
  const QByteArray h = hash.toLatin1();
  // A hash string and its closing zero fit in STRBYTES, so longer text cannot be one.
  if (h.isEmpty() || h.size() >= crypto_pwhash_STRBYTES)
    return false;
  SecretBytes pw(password);
  return crypto_pwhash_str_verify(h.constData(), pw.bytes.constData(),
                                  static_cast<unsigned long long>(pw.bytes.size())) == 0;
}

}  // namespace tradesim
