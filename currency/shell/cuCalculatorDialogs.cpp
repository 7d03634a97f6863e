/*
 * Adds seven calculator dialog types to the class registry and takes them out again, which lets
 * them be looked up at run time.
 */
#include "cuCalculatorDialogs.h"

#include "krClassRegistry.h"

namespace cuCalculatorDialogs {
void Initialization()
{
  RegisterClassOnce<TdlgWdAssetsSingleCurr>();
  RegisterClassOnce<TdlgWdAssetsMultipleCurrs>();
  RegisterClassOnce<TdlgPosByCurr>();
  RegisterClassOnce<TdlgTOMProvision>();
  RegisterClassOnce<TdlgRiskChangeProvision>();
  RegisterClassOnce<TdlgDisplayUTL>();
  RegisterClassOnce<TdlgPlannedOpsEx>();
}
// Mirrors Initialization in reverse order, so a dialog added there needs its line here too.
void Finalization()
{
  UnregisterClass<TdlgPlannedOpsEx>();
  UnregisterClass<TdlgDisplayUTL>();
  UnregisterClass<TdlgRiskChangeProvision>();
  UnregisterClass<TdlgTOMProvision>();
  UnregisterClass<TdlgPosByCurr>();
  UnregisterClass<TdlgWdAssetsMultipleCurrs>();
  UnregisterClass<TdlgWdAssetsSingleCurr>();
}
}  // namespace cuCalculatorDialogs
