#pragma once

// The currency market's packet frame, used by every packet kind: the
// administrator's user column, the trading-account firm, the netting mode's
// rewrite of new rows, and the account rules of markets without trading
// accounts.

#include "krClientCodeOrderPacketFrame.h"

#include <memory>

class TKelViewHandler;

class TfrmOrderPacket : public TfrmClientCodeOrderPacket
{
  Q_OBJECT
public:
  static const char* const kUserFirmMismatch;

  Q_INVOKABLE explicit TfrmOrderPacket(QObject* owner = nullptr);
  ~TfrmOrderPacket() override;

  void SetupGrid(TKelTable* table) override;
  void SetupColumns(const QString& fields) override;
  void InitParams(TKelParams& params) override;
  bool CanExecute(bool selectedOnly) override;
  void RecordLoaded(const TKelRecord& row) override;

  std::unique_ptr<TKelViewHandler> Link;

private:
  void HandleView(TKelView* view, const TKelViewEvent& event);
  bool TradingAccounts() const;
  bool IsTransfer() const;
  bool Admin() const;

  TKelColumn* cID = nullptr;
  TKelColumn* cTrdAccFirm = nullptr;
  TKelColumn* cCcpTradeType = nullptr;
};

namespace cuOrderPacketFrame {
void Initialization();
void Finalization();
}  // namespace cuOrderPacketFrame
