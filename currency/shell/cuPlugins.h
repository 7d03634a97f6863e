#pragma once

// The terminal's plug-in manager class; the framework builds its plug-in
// manager from it during its own form creation.

#include <QObject>

class TCxPluginManager : public QObject
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TCxPluginManager(QObject* owner = nullptr) : QObject(owner) {}
};
