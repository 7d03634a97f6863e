/*
 * Declares the object that decides when the main window's browse actions are enabled and adjusts
 * parameters or tables before some of them open. The Update methods only set the state of the
 * action they are given, the Prepare methods run ahead of a browse, and the Execute methods
 * replace or follow it.
 */
#pragma once

// The main window's enable rules and preparations of the browse actions.

#include "cuMainActions.h"

class IKelContext;
class TKelContextAction;

class TViewActions : public TMainActions
{
  Q_OBJECT
public:
  TViewActions(IMainActionsHost& host, QObject* owner) : TMainActions(host, QStringLiteral("ViewActions"), owner) {}

  // These methods are invokable so that Qt's meta-object system can call them by name; renaming
  // one breaks such a call without a compile error.
  Q_INVOKABLE void OrderbookUpdate(TKelContextAction* sender);
  Q_INVOKABLE void SecOrdersUpdate(TKelContextAction* sender);
  Q_INVOKABLE void SecTradesUpdate(TKelContextAction* sender);
  Q_INVOKABLE void SecPosUpdate(TKelContextAction* sender);
  Q_INVOKABLE void FirmSecPosUpdate(TKelContextAction* sender);
  Q_INVOKABLE void FirmPositionsUpdate(TKelContextAction* sender);
  Q_INVOKABLE void FirmUsersUpdate(TKelContextAction* sender);
  Q_INVOKABLE void RiskFirmUsersUpdate(TKelContextAction* sender);
  Q_INVOKABLE void UserPermsUpdate(TKelContextAction* sender);
  Q_INVOKABLE void SettleCodesUpdate(TKelContextAction* sender);
  Q_INVOKABLE void _TrdAccInfoUpdate(TKelContextAction* sender);
  Q_INVOKABLE void UserCashPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void UsTradesPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void SecUniqExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void _TrdAccInfoExecute(TKelContextAction* sender, IKelContext* context);
};
