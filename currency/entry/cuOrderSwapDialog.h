#pragma once

// The swap order dialog ("ORDER_SWAP", administrators "OPR_ORDER_SWAP"):
// swap instruments only, tabs naming both legs.

#include "cuOrderDialog.h"

class TdlgTransOrderSwap : public TdlgMarkedBuySell, public IRMOrderCalculator
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransOrderSwap(QObject* owner = nullptr);

  static QString ConfirmPrompt(const TKelParams& params);
  // Every swap order leaves as a one-price limit order at a price (P, L, S).
  static void BeforeExecute(TKelParams& params);

  const TOrderFrames& OrderFrames() const { return f; }
  TDefaultAccount* Account() const { return fAccount; }

  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;

  bool CanCalculate(TRMCalculationType type) override;
  std::unique_ptr<TRMOrder> CreateOrder(bool raiseErrors) override;
  bool CalculateMaxQtyAndValue(TRMOrder& order, int64_t& quantity, double& value) override;
  bool CalculateSingleLimit(TRMOrder& order, double& current, double& planned, bool& commissionAffects) override;

protected:
  void FormCreate() override;
  void InitiateAction() override;

private:
  TOrderFrames f;
  TDefaultAccount* fAccount = nullptr;
  bool fAccountChosen = false;
};
