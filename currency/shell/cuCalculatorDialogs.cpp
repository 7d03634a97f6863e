#include "cuCalculatorDialogs.h"

#include "krClassRegistry.h"

TdlgPlannedOpsEx::TdlgPlannedOpsEx(QObject* owner) : TdlgBaseVT(owner) {}

namespace cuCalculatorDialogs {
void Initialization()
{
  RegisterClassOnce<TdlgWdAssetsSingleCurr>();
  RegisterClassOnce<TdlgWdAssetsMultipleCurrs>();
  RegisterClassOnce<TdlgPosByCurr>();
  RegisterClassOnce<TdlgTOMProvision>();
  RegisterClassOnce<TdlgRiskChangeProvision>();
  RegisterClassOnce<TdlgDisplayUTL>();
}
void Finalization()
{
  UnregisterClass<TdlgDisplayUTL>();
  UnregisterClass<TdlgRiskChangeProvision>();
  UnregisterClass<TdlgTOMProvision>();
  UnregisterClass<TdlgPosByCurr>();
  UnregisterClass<TdlgWdAssetsMultipleCurrs>();
  UnregisterClass<TdlgWdAssetsSingleCurr>();
}
}  // namespace cuCalculatorDialogs
