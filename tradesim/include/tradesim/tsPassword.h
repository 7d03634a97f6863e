#pragma once

#include <QByteArray>
#include <QString>

namespace tradesim {

enum class HashStrength
{
  Interactive,
  Minimal
};  // Minimal: test markets only

// A crypto_pwhash_str string for the password; empty on failure (out of memory).
QByteArray hashPassword(const QString& password, HashStrength strength = HashStrength::Interactive);

// Constant-time check of a password against a stored hash string.
bool verifyPassword(const QString& password, const QString& hash);

}  // namespace tradesim
