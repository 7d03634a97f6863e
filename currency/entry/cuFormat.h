#pragma once

// The buy/sell cells of swap rows name both legs ("Sell/Buy", "Buy/Sell");
// other rows keep the framework's buy/sell text.

#include "krRenderers.h"

class TDovrManager;

class TBuySellFormatter : public IHintProvider
{
public:
  // The swap-ness from the row: its instrument-type column when given, else
  // the market's security of its SECBOARD and SECCODE.
  TBuySellFormatter(TKelColumn* buySell, TKelColumn* insType, TDovrManager* manager = nullptr);
  // The swap-ness fixed.
  TBuySellFormatter(TKelColumn* buySell, bool isSwap);

  bool IsSwapSecurity(const TKelRecord& row) const;
  QString Format(const TKelColumn* column, const TKelRecord& row, const QVariant& value) const;
  QString GetHint(const TKelColumn* column, const TKelRecord& row) const override;

private:
  TKelColumn* fBuySell = nullptr;
  TKelColumn* fInsType = nullptr;
  bool fIsSwap = false;
  bool fSwapKnown = false;
  TDovrManager* fManager = nullptr;
  TKelColumn* fSecBoard = nullptr;
  TKelColumn* fSecCode = nullptr;
};

namespace cuFormat {
// Registers the framework's buy/sell renderer as "SwapOperation".
void Initialization();
void Finalization();
}  // namespace cuFormat
