#pragma once

// The main window's discrete-auction actions: the start is announced and then confirmed through OPR_TIME_SET,
// following the trading schedule's event.

#include "cuMainActions.h"

#include <QChar>

class IKelContext;
class TKelContextAction;
class TKelRecord;

class TAuctionActions : public TMainActions
{
  Q_OBJECT
public:
  TAuctionActions(IMainActionsHost& host, QObject* owner) : TMainActions(host, QStringLiteral("AuctionActions"), owner)
  {
  }

  // USDRUB_DIS of XOMB trades in its auction (TRADINGSTATUS 'I').
  bool DiscreteAuctionInProgress() const;
  // The trading schedule's first event of that type and status (TYPE, STATUS of TRADETIME); none when absent.
  TKelRecord FindTradeTimeEvent(QChar type, QChar status) const;
  Q_INVOKABLE void AdminStartDAUpdate(TKelContextAction* sender);
  Q_INVOKABLE void AdminConfirmDAUpdate(TKelContextAction* sender);
  Q_INVOKABLE void AdminConfirmDAPrepare(TKelContextAction* sender, IKelContext* context);
  // The discrete auction's confirmation sends the announced time as the system gave it, not as the user's.
  void TimeConfirmPrepare(IKelContext* context);
  // A start the trading system cancelled for want of confirmation is told once, after the change.
  void OnTradeTimeRowChanged(TKelRecord& row, int reason, int moment);

private:
  void DiscreteAuctionCancelled();
};
