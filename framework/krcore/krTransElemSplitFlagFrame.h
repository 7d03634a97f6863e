#pragma once

#include "krTransElemChoiceFrame.h"

// SPLITFLAG: "S" one price, "N" several prices.
class TfrmTransElemSplitFlag : public TfrmTransElemChoice
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemSplitFlag(QObject* owner = nullptr);
};
