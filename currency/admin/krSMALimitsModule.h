#pragma once

// The sponsored-access limits action module. Its actions come from its form resource,
// where the main window's menus find them by module and action name.

#include "krModules.h"

class TmdlSMALimits : public TmdlFormModule<TmdlSMALimits>
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TmdlSMALimits(QObject* owner = nullptr);
};

extern TmdlSMALimits* mdlSMALimits;
