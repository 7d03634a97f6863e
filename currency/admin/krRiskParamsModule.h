#pragma once

// The individual risk-parameter action module. Its actions come from its form resource,
// where the main window's menus find them by module and action name.

#include "krModules.h"

class TmdlRiskParams : public TmdlFormModule<TmdlRiskParams>
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TmdlRiskParams(QObject* owner = nullptr);
};

extern TmdlRiskParams* mdlRiskParams;
