#pragma once

// The exchange administration action module. Its actions come from its form resource,
// where the main window's menus find them by module and action name.

#include "krModules.h"

class TmdlAdministration : public TmdlFormModule<TmdlAdministration>
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TmdlAdministration(QObject* owner = nullptr);
};

extern TmdlAdministration* mdlAdministration;
