#pragma once

#include "krTransElemPricePMLFrame.h"

class QToolButton;

// The price with price-move limits, as the order and deal dialogs place it.
class TfrmTransElemPriceC : public TfrmTransElemPricePML
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemPriceC(QObject* owner = nullptr);
  // Opens the price limits of the chosen security (offered where the market has them).
  QToolButton* PriceLimits() const { return fPriceLimits; }
  void InitializeControls() override;
  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;

private:
  void ShowPriceLimits();
  QToolButton* fPriceLimits;
  TKelRowHandle fChosen;
};
