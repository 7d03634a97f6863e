/*
 * Sets the discount rate for an interproduct spread. It reuses the rate dialog's edit and differs
 * in offering group assets only and in how it tells that a row is set.
 */
#include "krSetRmProductSpreadDialog.h"

#include "cuAdminFields.h"
#include "krSetRmRateDialog.h"
#include "qwVariant.h"

#include <QCheckBox>
#include <QLabel>

TdlgTransSetRmProductSpread::TdlgTransSetRmProductSpread(QObject* owner)
    : TdlgTransSetRmRate(owner, QStringLiteral("RM_PRODUCT_SPREAD"), QStringLiteral("SPREAD"))
{
  setObjectName(QStringLiteral("dlgTransSetRmProductSpread"));
  setWindowTitle(QStringLiteral("Set Interproduct Spread Discount Rate"));
}

void TdlgTransSetRmProductSpread::FormCreate()
{
  TdlgTransSetRmRate::FormCreate();
  fSet->setObjectName(QStringLiteral("DiscountSet"));
  fSet->setText(QStringLiteral("Set interproduct spread discount rate"));
  // A precision of 2 makes AddRate use the 0.01 step and the discount edit's name.
  AddRate(QStringLiteral("Discount rate, %:"), 2, 16);
}

bool TdlgTransSetRmProductSpread::FilterAssets(const TKelRecord& asset) const { return krAdmin::GroupAsset(asset); }

bool TdlgTransSetRmProductSpread::RowSet(const TKelRecord& row) const
{
  // When the status column exists it decides alone: a row with a rate but a status other than "A"
  // is not set. The rate itself is consulted only in tables without that column.
  if (row.Table()->ColumnIndex(QStringLiteral("SPREAD_STATUS")) >= 0)
    return row.AsString(QStringLiteral("SPREAD_STATUS")) == QLatin1String("A");
  return !VarIsClear(row.Value(QStringLiteral("SPREAD")));
}
