#pragma once

// The swap negotiated-deal dialog ("NEGDEAL_SWAP").

#include "cuNegdealDialog.h"

class TdlgTransNegdealSwap : public TdlgTransNegdeal
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransNegdealSwap(QObject* owner = nullptr);
  static QString ConfirmPrompt(const TKelParams& params);
  static void BeforeExecute(TKelParams& params);
};
