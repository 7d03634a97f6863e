/*
 * Sets the percentage at which an asset is counted as collateral, leaving the rate edit and its
 * handling to TdlgTransSetRmRate.
 */
#include "krSetRmCollateralPercentDialog.h"

#include "cuAdminFields.h"
#include "krSetRmRateDialog.h"
#include "qwVariant.h"

#include <QCheckBox>
#include <QLabel>

TdlgTransSetRmCollateralPercent::TdlgTransSetRmCollateralPercent(QObject* owner)
    : TdlgTransSetRmRate(owner, QStringLiteral("RM_COLLATERALPERCENT"), QStringLiteral("COLLATERALPERCENT"))
{
  setObjectName(QStringLiteral("dlgTransSetRmCollateralPercent"));
  setWindowTitle(QStringLiteral("Set Partial Collateral Rate"));
}

void TdlgTransSetRmCollateralPercent::FormCreate()
{
  TdlgTransSetRmRate::FormCreate();
  fSet->setObjectName(QStringLiteral("CollateralPercentSet"));
  fSet->setText(QStringLiteral("Set the partial accounting of an asset in collateral"));
  // The precision of 3 also selects the edit's object name and its 0.001 step in AddRate.
  AddRate(QStringLiteral("Collateral rate, %:"), 3, 6);
}

bool TdlgTransSetRmCollateralPercent::FilterAssets(const TKelRecord& asset) const
{
  return !krAdmin::GroupAsset(asset);
}

bool TdlgTransSetRmCollateralPercent::RowSet(const TKelRecord& row) const
{
  // A row counts as set as soon as its rate column holds a value.
  return !VarIsClear(row.Value(Column(fParam)));
}
