#pragma once

// The sponsored-access limits action module: the one action that opens the limits editor, accessible only
// where the session has the editor's tables and transactions. Its action comes from its form resource,
// where the main window's menus find it by module and action name.

#include "krModules.h"

class IKelContext;
class TKelContextAction;

class TmdlSMALimits : public TmdlFormModule<TmdlSMALimits>
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TmdlSMALimits(QObject* owner = nullptr);

  void HandleBroadcast(TBroadcast& broadcast) override;
  Q_INVOKABLE void SMALimitsExecute(TKelContextAction* sender, IKelContext* context);
};

extern TmdlSMALimits* mdlSMALimits;

namespace krSMALimitsModule {
// Unit start-up: the editor registered as a non-modal dialog; clean-up undoes it.
void Initialization();
void Finalization();
}  // namespace krSMALimitsModule
