#pragma once

// The name the main window's derived-table storage is made and freed under;
// it keeps no tables yet (an empty component of the main window).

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
