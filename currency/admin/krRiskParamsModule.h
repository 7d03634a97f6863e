#pragma once

// The individual risk-parameter action module. Its actions come from its form resource,
// where the main window's menus find them by module and action name; the code holds the
// broadcast steps and the handler that finds a trading account for a settlement account's row.

#include "krModules.h"
#include "qwData.h"

#include <QPointer>

class IKelContext;
class TKelContextAction;

class TmdlRiskParams : public TmdlFormModule<TmdlRiskParams>
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TmdlRiskParams(QObject* owner = nullptr);

  void HandleBroadcast(TBroadcast& broadcast) override;
  // A row of the whole settlement account (empty ACCOUNT) opens its dialog on the first
  // trading account of that settlement account.
  Q_INVOKABLE void FindAccountForBankAcc(TKelContextAction* sender, IKelContext* context);
  // The main window's rule of the firm windows: enabled when a firm is chosen.
  Q_INVOKABLE void FirmPositionsUpdate(TKelContextAction* sender);

private:
  QPointer<TKelTable> fTrdAccTable;
};

extern TmdlRiskParams* mdlRiskParams;
