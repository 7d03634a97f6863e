#pragma once

// The main window's packet kinds, the rows it saves into them, the auction packet, liquidation netting and the
// partners dialog.

#include "krMainFormPackets.h"

#include <QString>

class IKelContext;
class TKelContextAction;
class TKelRecord;
class TOrderPacket;
class TOrderPacketManager;
class TTransferActions;
class TVexalJob;

class TPacketActions : public TMainFormPackets
{
  Q_OBJECT
public:
  // transfers: the counterpart of a transfer order a saved packet leaves out.
  TPacketActions(TfmBaseMain* window, TTransferActions& transfers) : TMainFormPackets(window), fTransfers(transfers) {}

  void GetOrderPackets(TOrderPacketManager* manager) override;
  TOrderPacket* PacketForRow(TOrderPacketManager& packets, IKelContext* browser, const TKelRecord& row) override;
  // The collateral the packets' rows need: the calculator of the row's firm
  // and settlement account (the filters win), once that firm's trading
  // accounts are loaded; shown modally and freed when it closes.
  void CalculateOrderPacketProvision(const TKelRecord& row) override;
  // The deal kind by the row's security (a swap's own kind).
  TOrderPacket* AcceptPacketFor(TOrderPacketManager& packets, const TKelRecord& row) override;
  void ReadyToCalculateOrderPacketProvision(QObject* sender, TVexalJob* job);
  // Turns liquidation netting on or off for the member of the context (FIRMID); the caption follows.
  Q_INVOKABLE void LiqNettingExecute(QObject* sender, IKelContext* context);
  // The own firm's partners, on the board of the current row.
  Q_INVOKABLE void PartnersExecute(QObject* sender, IKelContext* context);
  Q_INVOKABLE void AuctionPacketExecute(QObject* sender, IKelContext* context);
  Q_INVOKABLE void SaveToPacketUpdate(TKelContextAction* sender);
  Q_INVOKABLE void SaveToPacketPrepare(TKelContextAction* sender, IKelContext* context);

private:
  TTransferActions& fTransfers;
  QString fProvisionAccount;  // the trading account of the packet row whose collateral is asked
};
