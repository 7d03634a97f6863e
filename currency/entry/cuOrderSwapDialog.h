#pragma once

// The swap order dialog ("ORDER_SWAP", administrators "OPR_ORDER_SWAP"):
// swap instruments only, tabs naming both legs.

#include "cuOrderDialog.h"

class TdlgTransOrderSwap : public TdlgOrderEntry
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransOrderSwap(QObject* owner = nullptr);

  static QString ClassConfirmPrompt(const TKelParams& params);
  // Every swap order leaves as a one-price limit order at a price (P, L, S).
  static void BeforeExecute(TKelParams& params);

protected:
  void FormCreate() override;
};
