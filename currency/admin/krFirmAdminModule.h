#pragma once

// The firm administration action module. Its actions come from its form resource,
// where the main window's menus find them by module and action name.

#include "krModules.h"

class TmdlFirmAdmin : public TmdlTEBaseActions
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TmdlFirmAdmin(QObject* owner = nullptr);
  ~TmdlFirmAdmin() override;
};

extern TmdlFirmAdmin* mdlFirmAdmin;
