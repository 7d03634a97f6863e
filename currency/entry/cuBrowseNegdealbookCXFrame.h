#pragma once

#include "cuBrowseNegdealbookFrame.h"
#include "cuFormat.h"

// The currency market's book: buy and sell texts that read right for swaps.
class TfrBrowseNegdealbookCX : public TfrBrowseNegdealbook
{
  Q_OBJECT
public:
  explicit TfrBrowseNegdealbookCX(QWidget* parent = nullptr);

  TKelRecord FindSecurity(bool force = false) override;
  void MakeQuotes() override;
  bool IsSwap() const { return fIsSwap; }

private:
  bool fIsSwap = false;
  TBookBuySellText fBuySellTexts;
};
