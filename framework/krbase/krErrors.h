#pragma once

#include <QString>
#include <stdexcept>

// Base of the framework's own exceptions: a user-facing message kept as
// QString (what() carries the same text in UTF-8 for logs).
class EKrError : public std::runtime_error
{
public:
  explicit EKrError(const QString& message) : std::runtime_error(message.toStdString()), fMessage(message) {}
  const QString& Message() const noexcept { return fMessage; }

private:
  QString fMessage;
};
