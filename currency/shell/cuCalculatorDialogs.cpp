#include "cuCalculatorDialogs.h"

TdlgBaseVT::TdlgBaseVT(QObject* owner) : TdlgBaseTE(owner) {}

TdlgPlannedOpsEx::TdlgPlannedOpsEx(QObject* owner) : TdlgBaseVT(owner) {}

TdlgWdAssetsMultipleCurrs::TdlgWdAssetsMultipleCurrs(QObject* owner) : TdlgBaseVT(owner) {}

TdlgWdAssetsSingleCurr::TdlgWdAssetsSingleCurr(QObject* owner) : TdlgBaseVT(owner) {}

TdlgPosByCurr::TdlgPosByCurr(QObject* owner) : TdlgBaseVT(owner) {}

TdlgTOMProvision::TdlgTOMProvision(QObject* owner) : TdlgBaseVT(owner) {}

TdlgRiskChangeProvision::TdlgRiskChangeProvision(QObject* owner) : TdlgBaseVT(owner) {}

TdlgDisplayUTL::TdlgDisplayUTL(QObject* owner) : TdlgBaseVT(owner) {}
