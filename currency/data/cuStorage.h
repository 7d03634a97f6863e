#pragma once

// The derived-table storage: client-made tables kept from the store's
// contents. A component of the main window, freed explicitly on destruction.

#include <QObject>

class TCXStorage : public QObject
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TCXStorage(QObject* owner = nullptr) : QObject(owner)
  {
    setObjectName(QStringLiteral("CXStorage"));
  }
};
