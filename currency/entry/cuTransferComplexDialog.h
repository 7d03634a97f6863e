#pragma once

// The complex transfer dialog.

#include "cuTransferDialog.h"

class TdlgTransTransferComplex : public TdlgTransTransfer
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransTransferComplex(QObject* owner = nullptr);
};
