#pragma once

// The order entry dialog.

#include "cuDialogBases.h"

class TdlgTransOrder : public TdlgMarkedBuySell
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransOrder(QObject* owner = nullptr);
};
