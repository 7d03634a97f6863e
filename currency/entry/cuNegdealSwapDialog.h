#pragma once

// The swap negotiated-deal dialog ("NEGDEAL_SWAP").

#include "cuNegdealDialog.h"

class TdlgTransNegdealSwap : public TdlgTransNegdeal
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransNegdealSwap(QObject* owner = nullptr);
  static QString ClassConfirmPrompt(const TKelParams& params);
  // A swap deal has no fixing rule and no order defaults: nothing beyond the account.
  static void BeforeExecute(TKelParams& params);
};
