#pragma once

// The complex negotiated deals: one transaction books the deal's own side on
// a source trading account ("From") and the opposite side on a target one
// ("To"), both of the own firm, or, in the counterparty variants, the target
// at another trading member chosen in a firm frame (CPFIRMID). Without that
// frame only the second direction can be entered.

#include "cuMarkedBuySellDialog.h"
#include "cuTransElemCalcProvisionFrame.h"
#include "cuTransElemCommissionFrame.h"
#include "cuTransElemNegdealValueFrame.h"
#include "cuTransElemPriceCFrame.h"
#include "cuTransElemQtyCFrame.h"
#include "cuTransElemSecCFrame.h"
#include "krUTLOrderHandler.h"

class TfrmTransElemCalcProvision;
class TfrmTransElemCommission;
class TfrmTransElemFirm;
class TfrmTransElemMatchRef;
class TfrmTransElemNegdealValue;
class TfrmTransElemPositionSWAP;
class TfrmTransElemPriceC;
class TfrmTransElemQtyC;
class TfrmTransElemSecC;
class TfrmTransElemSettleCodeA;
class TfrmTransElemSettleInfo;
class TfrmTransElemSwapYield;
class TfrmTransElemTrdAccGroup;

class TdlgTransNegdealComplex : public TdlgMarkedBuySell
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransNegdealComplex(QObject* owner = nullptr);

  static QString ClassConfirmPrompt(const TKelParams& params);
  // PRICE 0 for a fixing security without the weighted-average variant; no account completion.
  static void BeforeExecute(TKelParams& params);

  TfrmTransElemSecC* frmSec = nullptr;
  TfrmTransElemSettleInfo* frmSettleInfo = nullptr;
  TfrmTransElemSettleCodeA* frmSettleCode = nullptr;
  TfrmTransElemPriceC* frmPrice = nullptr;
  TfrmTransElemSwapYield* frmYield = nullptr;
  TfrmTransElemQtyC* frmQty = nullptr;
  TfrmTransElemPositionSWAP* frmPositionSWAP = nullptr;
  TfrmTransElemTrdAccGroup* frmSource = nullptr;
  TfrmTransElemFirm* frmTrdAccFirm = nullptr;
  TfrmTransElemTrdAccGroup* frmTarget = nullptr;
  TfrmTransElemMatchRef* frmMatchRef = nullptr;
  TfrmTransElemNegdealValue* frmNegdealValueValidator = nullptr;
  TfrmTransElemCommission* frmCommission = nullptr;
  TfrmTransElemCalcProvision* frmCalcProvision = nullptr;

  // Both directions can be entered (the counterparty variants).
  bool BothDirections() const { return frmTrdAccFirm != nullptr; }
  const QString& BuyPrompt() const { return fBuyPrompt; }
  const QString& SellPrompt() const { return fSellPrompt; }

  void Localize();
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;
  void IndicateBuySell() override;
  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;

protected:
  TdlgTransNegdealComplex(QObject* owner, bool swap, bool counterparty);
  void FormCreate() override;

private:
  // The direction the plain dialog is limited to.
  void KeepSecondDirection();
  bool fSwap;
  bool fCounterparty;
  QString fBuyPrompt;
  QString fSellPrompt;
};

class TdlgTransNegdealSwapComplex : public TdlgTransNegdealComplex
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransNegdealSwapComplex(QObject* owner = nullptr);
  static QString ClassConfirmPrompt(const TKelParams& params);
  // A swap has no fixing rule.
  static void BeforeExecute(TKelParams&) {}

protected:
  TdlgTransNegdealSwapComplex(QObject* owner, bool counterparty);
};

class TdlgTransNegdealComplexCP : public TdlgTransNegdealComplex
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransNegdealComplexCP(QObject* owner = nullptr);
};

class TdlgTransNegdealSwapComplexCP : public TdlgTransNegdealSwapComplex
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransNegdealSwapComplexCP(QObject* owner = nullptr);
};

namespace cuNegdealComplexDialog {
void Initialization();
void Finalization();
}  // namespace cuNegdealComplexDialog
