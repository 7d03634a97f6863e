#pragma once

// The swap order dialog.

#include "cuOrderDialog.h"

class TdlgTransOrderSwap : public TdlgTransOrder
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransOrderSwap(QObject* owner = nullptr);
};
