#pragma once

// The firm administration action module: log-offs, passwords and users' trading
// suspension. Its actions come from its form resource; the code holds the handlers
// the form names and the module's broadcast steps.

#include "krModules.h"

class IKelContext;
class TKelContextAction;

class TmdlFirmAdmin : public TmdlFormModule<TmdlFirmAdmin>
{
  Q_OBJECT
  Q_PROPERTY(QString UserTradeSuspWd READ UserTradeSuspWd)
public:
  Q_INVOKABLE explicit TmdlFirmAdmin(QObject* owner = nullptr);

  QString UserTradeSuspWd() const { return sUserTradeSuspWd; }
  void Localize() override;
  void HandleBroadcast(TBroadcast& broadcast) override;

  Q_INVOKABLE void UserTradeSuspendUpdate(TKelContextAction* sender);
  // One transaction per marked user, or for the focused one when none is marked; the marks stay.
  Q_INVOKABLE void UserTradeSuspendExecute(TKelContextAction* sender, IKelContext* context);

private:
  QString sUserTradeSuspWd;
};

extern TmdlFirmAdmin* mdlFirmAdmin;
