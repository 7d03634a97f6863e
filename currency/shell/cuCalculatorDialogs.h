#pragma once

// The unified-limit calculator dialogs shown non-modally.

#include "cuBaseVTDialog.h"
#include "cuPlannedOpsExDialog.h"
#include "cuPosByCurrDialog.h"
#include "cuRiskChangeProvisionDialog.h"
#include "cuTOMProvisionDialog.h"
#include "cuWdAssetsMultipleCurrsDialog.h"
#include "cuWdAssetsSingleCurrDialog.h"
#include "krUTLDisplay.h"

namespace cuCalculatorDialogs {
// Registers the calculator dialogs by class name.
void Initialization();
void Finalization();
}  // namespace cuCalculatorDialogs
