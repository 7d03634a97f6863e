#pragma once

// The risk-transfer dialog.

#include "krBaseTransaction.h"

class TdlgTransRiskTransfer : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransRiskTransfer(QObject* owner = nullptr);
};
