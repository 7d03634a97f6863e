#pragma once

#include "krTransElemSettleCodeFrame.h"

// The settle code where the market has settle codes; on a market without
// them the frame hides itself and sends nothing.
class TfrmTransElemSettleCodeA : public TfrmTransElemSettleCode
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemSettleCodeA(QObject* owner = nullptr);
  void InitializeControls() override;
};
