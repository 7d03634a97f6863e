#pragma once

// The firm administration action module. Its actions come from its form resource,
// where the main window's menus find them by module and action name.

#include "krModules.h"

class TmdlFirmAdmin : public TmdlFormModule<TmdlFirmAdmin>
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TmdlFirmAdmin(QObject* owner = nullptr);
};

extern TmdlFirmAdmin* mdlFirmAdmin;
