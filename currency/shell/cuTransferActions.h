#pragma once

// The main window's actions of transfers, risk transfers and the order, transfer and price-limit information.

#include "cuMainActions.h"

#include <QChar>

class IKelContext;
class TKelContextAction;
class TKelRecord;
class TVexalJob;

class TTransferActions : public TMainActions
{
  Q_OBJECT
public:
  TTransferActions(IMainActionsHost& host, QObject* owner)
      : TMainActions(host, QStringLiteral("TransferActions"), owner)
  {
  }

  Q_INVOKABLE void TransferUpdate(TKelContextAction* sender);
  Q_INVOKABLE void TransferExecute(QObject* sender, IKelContext* context);
  Q_INVOKABLE void TransferComplexExecute(QObject* sender, IKelContext* context);
  Q_INVOKABLE void TransferInfoUpdate(TKelContextAction* sender);
  Q_INVOKABLE void TransferInfoExecute(QObject* sender, IKelContext* context);
  Q_INVOKABLE void RiskTransferExecute(QObject* sender, IKelContext* context);
  Q_INVOKABLE void PriceLimitsUpdate(TKelContextAction* sender);
  Q_INVOKABLE void PriceLimitsExecute(QObject* sender, IKelContext* context);
  Q_INVOKABLE void TradeInfoUpdate(TKelContextAction* sender);
  Q_INVOKABLE void TradeInfoExecute(QObject* sender, IKelContext* context);
  // Completion of the one-row load of TradeInfo: the order information or why there is none.
  void OnOrderInfoLoaded(QObject* sender, TVexalJob* job);
  Q_INVOKABLE void TransferCopyUpdate(TKelContextAction* sender);
  Q_INVOKABLE void TransferCopyPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void TransferCopyExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void TransferWdUpdate(TKelContextAction* sender);
  Q_INVOKABLE void TransferWdExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void TransferOrdersPrepare(TKelContextAction* sender, IKelContext* context);
  // The transfer order OrderNo when its side is buySell and its six fields
  // match the context's parameters (or the row); none otherwise.
  TKelRecord CompareSecTransfers(qint64 orderNo, QChar buySell, IKelContext* context);
  TKelRecord CompareSecTransfers(qint64 orderNo, QChar buySell, const TKelRecord& row);
  // The counterpart order of a transfer order through their trades (the two
  // trades lie next to each other); cpTrade is the counterpart's trade.
  TKelRecord FindCpSecTransfer(qint64 orderNo, TKelRecord& cpTrade);
};

// The transfer, withdrawal-by-condition and information dialogs and frames,
// and the transaction kinds of transfers.
namespace cuMainFormTransfers {
void Initialization();
void Finalization();
}  // namespace cuMainFormTransfers
