#pragma once

// The main window's negotiated-deal actions: entering, editing, copying, accepting, rejecting and withdrawing
// deals singly, by condition, all at once and several marked rows at once, and the views of sent and received
// deals and the deal book.

#include "cuMainActions.h"

#include <QChar>
#include <QString>

class IKelContext;
class TKelContextAction;
class TKelParams;
class TVexalJob;

class TDealActions : public TMainActions
{
  Q_OBJECT
public:
  TDealActions(IMainActionsHost& host, QObject* owner) : TMainActions(host, QStringLiteral("DealActions"), owner) {}

  // The negotiated-deal dialog class of an instrument type ('W' swap) on a board of the entry methods; empty when
  // the board takes no deals or the type is unknown ('?').
  static QString GetNegdealDialogClass(QChar instrumentType, qint64 orderMethods, bool dual);
  // Shows the deal dialog the parameters' security asks for (mode 0 new or copy, 1 re-entry after a withdrawal,
  // 2 accept, 3 counterparty edit); false when no dialog suits.
  bool ShowNegdealDialog(const TKelParams& params, int mode);
  // Drops BASEPRICE when empty or equal to the security's own.
  void PrepareBasePrice(TKelParams& params) const;
  // The own firm is the central bank and the user no administrator.
  Q_INVOKABLE void NegdealFromToolbarUpdate(TKelContextAction* sender);
  Q_INVOKABLE void NegdealBuyUpdate(TKelContextAction* sender);
  Q_INVOKABLE void NegdealEditUpdate(TKelContextAction* sender);
  Q_INVOKABLE void NegdealCopyUpdate(TKelContextAction* sender);
  Q_INVOKABLE void NegdealWdUpdate(TKelContextAction* sender);
  Q_INVOKABLE void NegdealWdOwnUpdate(TKelContextAction* sender);
  Q_INVOKABLE void NegdealWdSentUpdate(TKelContextAction* sender);
  Q_INVOKABLE void NegdealAcceptUpdate(TKelContextAction* sender);
  // Marked received deals, then the central-bank auction rule.
  Q_INVOKABLE void AcceptPacketUpdate(TKelContextAction* sender);
  Q_INVOKABLE void AuctionPacketUpdate(TKelContextAction* sender);
  Q_INVOKABLE void NegdealRejectConditionUpdate(TKelContextAction* sender);
  Q_INVOKABLE void NegdealbookAcceptUpdate(TKelContextAction* sender);
  Q_INVOKABLE void NegdealWdNBUpdate(TKelContextAction* sender);
  Q_INVOKABLE void NegdealWdPktUpdate(TKelContextAction* sender);
  Q_INVOKABLE void NegdealRejectPktUpdate(TKelContextAction* sender);
  Q_INVOKABLE void NegdealbookUpdate(TKelContextAction* sender);
  // Actions that only open a dialog are offered once the dialog class is there.
  Q_INVOKABLE void NegdealDialogUpdate(TKelContextAction* sender);
  Q_INVOKABLE void NegdealExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealComplexExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealSwapComplexExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealComplexCPExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealSwapComplexCPExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealCopyPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealEditExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealCopyExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealAcceptPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealAcceptExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealCpEditExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealbookAcceptExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealWdPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealRejectPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealWdExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealRejectExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealWdConditionPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealWdConditionExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealWdOwnPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealWdNBPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealWdOwnExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealWdSentExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealWdPktExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void ReceivedNegdealsPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void SentNegdealsPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void NegdealbookPrepare(TKelContextAction* sender, IKelContext* context);
};
