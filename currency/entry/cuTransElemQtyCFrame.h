#pragma once

// The quantity frame of the order and negotiated-deal dialogs (found by class
// name by the algorithmic-order plug-in). Its previews ask the positions
// module of the main window (none before it exists, and then none is offered).

#include "krPositionHelpers.h"
#include "krTransElemHiddenFrame.h"
#include "krTransElemImmCancelFrame.h"
#include "krTransElemPriceBaseFrame.h"
#include "krTransElemQtyAFrame.h"
#include "krTransElemSplitFlagFrame.h"
#include "krTransElemWaPriceFrame.h"
#include "krUTLOrderHandler.h"

#include <QPointer>

#include <memory>

class QLabel;
class QToolButton;
class TfrmTransElemSettleCode;
class TfrmTransElemPositionSWAP;
class TfrmTransElemTrdAccGroup;
class TfrmTransElemCpFirm;
class TfrmTransElemMember;
class TfrmTransElemCommission;

// The quantity with quick amounts per board and instrument, metal units, and
// the largest quantity the unified limit allows; also the dialog's what-if
// order calculator.
class TfrmTransElemQtyC : public TfrmTransElemQtyA, public IRMOrderCalculator
{
  Q_OBJECT
  Q_INTERFACES(IRMOrderCalculator)
public:
  Q_INVOKABLE explicit TfrmTransElemQtyC(QObject* owner = nullptr);
  ~TfrmTransElemQtyC() override;

  QToolButton* CalcMaxQty() const { return fCalcMaxQty; }
  QLabel* MaxLabel() const { return fMax; }
  QLabel* MaxQty() const { return fMaxQty; }
  QString GetDirection() const;
  void SetDirection(const QString& side) { fDirection = side; }
  bool NeedToCalculate() const { return fNeedToCalculate; }
  // Asks for the maximum (as the button does).
  void RequestMaxQty();
  // Hides the maximum when hide is set; the button follows CanCalculate.
  void UpdateMaxQty(bool hide);

  void InitializeControls() override;
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;
  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;
  void BuySellChanged(const QString& side) override;
  void InitiateAction() override;

  // IRMOrderCalculator
  bool CanCalculate(TRMCalculationType type) override;
  std::unique_ptr<TRMOrder> CreateOrder(bool raiseErrors) override;
  bool CalculateMaxQtyAndValue(TRMOrder& order, int64_t& quantity, double& value) override;
  bool CalculateSingleLimit(TRMOrder& order, double& current, double& planned, bool& commissionAffects) override;

  // The account row the calculations use (invalid: none).
  TKelRecord AccountRow() const;

protected:
  QString DoGetAssetUnits(const TKelRecord& security) override;
  qint64 DoGetButtonValue(const TKelRecord& security, int index, bool inLots, QString& units, bool& wholeLots) override;

private:
  void GetReady(bool load);
  void CalculateMaxQty();
  void ShowMaxQty(int64_t qty);
  bool CommonConditions();
  QToolButton* fCalcMaxQty;
  QLabel* fMax;
  QLabel* fMaxQty;
  QPointer<TfrmTransElemPriceBase> fPriceFrame;
  QPointer<TfrmTransElemMember> fFirmFrame;
  QPointer<TfrmTransElemTrdAccGroup> fTrdAccFrame;
  QPointer<TfrmTransElemSettleCode> fSettleFrame;
  QPointer<TfrmTransElemPositionSWAP> fSwapPosn;
  QPointer<TfrmTransElemHidden> fHiddenFrame;
  QPointer<TfrmTransElemCpFirm> fCpFirmFrame;
  QPointer<TfrmTransElemMktLimitVWAP> fMktLimitFrame;
  QPointer<TfrmTransElemImmCancel> fImmCancelFrame;
  QPointer<TfrmTransElemSplitFlag> fSplitFlagFrame;
  QPointer<TfrmTransElemWaPrice> fWaPriceFrame;
  QPointer<TfrmTransElemCommission> fCommissionFrame;
  QString fDirection = QStringLiteral("B");
  bool fNeedToCalculate = false;
  bool fErrorShown = false;
  IPositionFuturesPtr fFutures;
  QString sNotLimited;
  QString sSavedHint;
  QString sLoadingPrompt;
  qint64 fShown = -1;
};

// The asset type of a security (ASSETS, else RISK_ASSETS, by its ASSET); empty when unknown.
QString AssetTypeOf(TDovrManager* manager, const TKelRecord& security);

namespace cuTransElemQtyCFrame {
void Initialization();
void Finalization();
}  // namespace cuTransElemQtyCFrame
