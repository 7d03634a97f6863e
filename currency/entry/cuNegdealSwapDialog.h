#pragma once

// The swap negotiated-deal dialog.

#include "cuNegdealDialog.h"

class TdlgTransNegdealSwap : public TdlgTransNegdeal
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransNegdealSwap(QObject* owner = nullptr);
};
