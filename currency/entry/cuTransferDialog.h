#pragma once

// The transfer order dialog.

#include "krBaseTransaction.h"

class TdlgTransTransfer : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransTransfer(QObject* owner = nullptr);
};
