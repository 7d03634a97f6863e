#pragma once

// The terminal's plug-in manager class, handed to the framework at form
// creation (PluginManagerClass), which only records it; it manages nothing yet.

#include <QObject>

class TCxPluginManager : public QObject
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TCxPluginManager(QObject* owner = nullptr) : QObject(owner) {}
};
