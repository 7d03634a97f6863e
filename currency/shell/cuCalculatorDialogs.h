#pragma once

// The unified-limit calculator dialogs shown non-modally. The planned
// operations calculator is still a shell.

#include "cuBaseVTDialog.h"
#include "cuPosByCurrDialog.h"
#include "cuRiskChangeProvisionDialog.h"
#include "cuTOMProvisionDialog.h"
#include "cuWdAssetsMultipleCurrsDialog.h"
#include "cuWdAssetsSingleCurrDialog.h"
#include "krUTLDisplay.h"

class TdlgPlannedOpsEx : public TdlgBaseVT
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgPlannedOpsEx(QObject* owner = nullptr);
};

namespace cuCalculatorDialogs {
// Registers the calculator dialogs by class name.
void Initialization();
void Finalization();
}  // namespace cuCalculatorDialogs
