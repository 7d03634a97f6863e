#pragma once

#include "cuDualNegdealDialog.h"
#include "cuDualSwapSides.h"

// The pair of swap deals.
class TdlgDualNegdealSwap : public TDualSwapSides<TdlgDualNegdeal>
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgDualNegdealSwap(QObject* owner = nullptr);
  static QString ClassConfirmPrompt(const TKelParams& params);
  // A swap deal has no fixing rule: nothing beyond the account.
  static void BeforeExecute(TKelParams& params);

protected:
  void CreateSideFrames(TBuySellMode side, QGroupBox* box) override;
};
