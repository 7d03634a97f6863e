#pragma once

// The central bank's REPO auction packet: the open deals addressed to the
// bank (or to a pseudo firm) on the auction boards, at or better than a
// cut-off, share the wanted total (cuAuctionAllocation); one accepting deal
// per order with a positive share goes into the deal packet. On the board
// without the central counterparty, while its auction runs the other way, the
// cut-off is one of the auction's price levels and the total is bounded by
// the auction's maximum volume.

#include "cuAuctionAllocation.h"
#include "cuBuySellAcceptPacketDialog.h"
#include "krOrderPacket.h"

#include <QHash>

#include <memory>

class QLabel;
class QWidget;
class TDovrManager;
class TKelLookupCombo;
class TKelView;
class TKrClockTimer;
class TfrmTransElemPriceC;
class TfrmTransElemQtyA;
class TfrmTransElemQtyC;
class TfrmTransElemSecC;
class TfrmTransElemSettleInfo;
class TfrmTransElemSwapYield;

class TdlgAuctionPacket : public TdlgBuySellAcceptPacket
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgAuctionPacket(QObject* owner = nullptr);
  ~TdlgAuctionPacket() override;

  // The session's own firm is the central bank and the user no administrator.
  static bool Available(const TDovrManager* manager, bool administrator);

  // The deal kinds, copied: they outlive the manager that made them.
  void SetPacketKinds(const TOrderPacket& spot, const TOrderPacket& swap);
  bool NoCcpMode() const { return fNoCcpMode; }
  qint64 NoCcpMaxQty() const { return fNoCcpMaxQty; }
  const QStringList& CpFirms() const { return fCpFirms; }
  const TAuctionAllocation& Allocation() const { return fAllocation; }
  qint64 FilteredQuantity() const { return fFilteredQuantity; }
  bool RecalcPending() const;

  TfrmTransElemSecC* frmSec() const { return fSec; }
  TfrmTransElemPriceC* frmPrice() const { return fPrice; }
  TfrmTransElemQtyC* frmQty() const { return fQty; }
  TfrmTransElemQtyA* frmAuctQty() const { return fAuctQty; }
  TfrmTransElemSwapYield* frmYield() const { return fYield; }
  TKelLookupCombo* lcAuctPrice() const { return fAuctPrice; }
  QWidget* NoCcpPanel() const { return fNoCcpPanel; }
  QLabel* CounterQty() const { return fCounter; }
  QLabel* MaxVolumeInfo() const { return fMaxVolumeInfo; }
  QLabel* MaxVolumeErr() const { return fMaxVolumeErr; }
  QLabel* AuctNo() const { return fAuctNoLabel; }

  // The source orders again (security, direction or deals changed).
  void UpdateSourceOrders();
  // The allocation, with the filter sum taken anew when the cut-off changed.
  void Recalculate();

  void RestoreParams(const TKelParams& params) override;
  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;
  void IndicateBuySell() override;
  void InitializeColors() override;
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;
  void GatherParams(TKelParams& params) override;
  bool ShouldIterate(const TfrmBaseTransElem* frame, int operation) const override;
  bool InputAccepted() const override;
  void accept() override;

  void BeginScanning() override;
  bool AcceptFilter(const TKelRecord& row) override;
  void GetQuantity(const TKelRecord& row, qint64& quantity) override;

protected:
  void FormCreate() override;
  void CompleteRow(const TKelRecord& deal, TKelParams& row) override;

private:
  void KeepTemplates();
  void UpdateControls();
  void ParameterChange(bool priceChanged);
  void AuctPriceChanged();
  std::optional<TFixed> CutOff() const;
  bool QtyValid() const;
  qint64 QtyValue() const;
  std::vector<TAuctionSource> Sources() const;
  void ShowCounter();

  TfrmTransElemSecC* fSec = nullptr;
  TfrmTransElemSettleInfo* fSettleInfo = nullptr;
  TfrmTransElemPriceC* fPrice = nullptr;
  TfrmTransElemSwapYield* fYield = nullptr;
  TfrmTransElemQtyC* fQty = nullptr;
  TfrmTransElemQtyA* fAuctQty = nullptr;
  QWidget* fNoCcpPanel = nullptr;
  QLabel* fAuctNoLabel = nullptr;
  QLabel* fMaxVolumeInfo = nullptr;
  QLabel* fMaxVolumeErr = nullptr;
  QLabel* fCounter = nullptr;
  TKelLookupCombo* fAuctPrice = nullptr;
  std::unique_ptr<TKelView> fLevels;
  std::unique_ptr<TKrClockTimer> fTimer;

  TOrderPacket fSpot, fSwap;
  QString fCpFirmID;
  QStringList fCpFirms;  // sorted, no duplicates
  QString fCounterHint, fAuctNoPrompt, fMaxVolumePrompt;
  QString fBuyCaption, fSellCaption, fBuySellCaption, fSellBuyCaption;
  bool fTemplatesKept = false;
  bool fUpdatingSource = false;
  bool fNeedUpdateFilter = true;
  bool fNoCcpMode = false;
  qint64 fNoCcpMaxQty = 0;
  int fAuctionNo = 0;
  qint64 fFilteredQuantity = 0;
  TAuctionAllocation fAllocation;
  QHash<quint32, qint64> fShares;  // deal row -> lots, as last allocated
};
