#pragma once

// The negotiated-deal entry dialog.

#include "cuDialogBases.h"

class TdlgTransNegdeal : public TdlgMarkedBuySell
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransNegdeal(QObject* owner = nullptr);
};
