#pragma once

#include "krTransElemPriceBaseFrame.h"

// The swap yield (YIELD); it may be negative.
class TfrmTransElemSwapYield : public TfrmTransElemPriceBase
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemSwapYield(QObject* owner = nullptr);
};
