/*
 * Sets or clears whether an asset is accepted as collateral. The base dialog supplies the set box,
 * and this class adds a No/Yes radio pair along with the overrides that read the value from a row,
 * show it, clear it, enable it and write it to the parameters. Setting() decides which request is
 * made: with it a choice is required, without it no value is sent.
 */
#include "krSetRmCollateralDialog.h"

#include "cuAdminFields.h"
#include "krDovrManager.h"
#include "krQorConsts.h"
#include "krSetRmTrdAccParamDialog.h"

#include <QCheckBox>
#include <QRadioButton>

TdlgTransSetRmCollateral::TdlgTransSetRmCollateral(QObject* owner)
    : TdlgTransSetRmTrdAccParam(owner, QStringLiteral("RM_COLLATERAL"))
{
  setObjectName(QStringLiteral("dlgTransSetRmCollateral"));
  setWindowTitle(QStringLiteral("Accepting Asset as Collateral"));
}

void TdlgTransSetRmCollateral::FormCreate()
{
  // The base has to run first, since fSet is used on the next line.
  TdlgTransSetRmTrdAccParam::FormCreate();
  fSet->setObjectName(QStringLiteral("CollateralSet"));
  fSet->setText(QStringLiteral("Set \"Accept asset as collateral\" flag"));
  Collateral = AddRadioGroup(QStringLiteral("Collateral"))
                   .Item(QStringLiteral("N"), QStringLiteral("Do not accept"), QStringLiteral("CollateralNo"))
                   .Item(QStringLiteral("Y"), QStringLiteral("Accept as collateral"), QStringLiteral("CollateralYes"))
                   .Flat();
  CollateralNo = Collateral->Button(QStringLiteral("N"));
  CollateralYes = Collateral->Button(QStringLiteral("Y"));
}

bool TdlgTransSetRmCollateral::FilterAssets(const TKelRecord& asset) const { return !krAdmin::GroupAsset(asset); }

// Only an exact "N" or "Y" counts as set; an explicit "N" is therefore a set value, unlike an
// empty column.
bool TdlgTransSetRmCollateral::RowSet(const TKelRecord& row) const
{
  const QString v = row.AsString(Column(QStringLiteral("COLLATERAL")));
  return v == QLatin1String("N") || v == QLatin1String("Y");
}

void TdlgTransSetRmCollateral::ShowValue(const TKelRecord& row)
{
  // A code that matches neither button clears the pair, so the choice of an earlier row does not
  // linger.
  if (!Collateral->SetCode(row.AsString(Column(QStringLiteral("COLLATERAL")))))
    Collateral->ClearChoice();
}

void TdlgTransSetRmCollateral::ClearValue() { Collateral->ClearChoice(); }

void TdlgTransSetRmCollateral::EnableValue(bool on)
{
  CollateralNo->setEnabled(on);
  CollateralYes->setEnabled(on);
}

void TdlgTransSetRmCollateral::PutValue(TKelParams& params) const
{
  // Removed first, so that a request without Setting() carries no COLLATERAL at all.
  params.Delete(QStringLiteral("COLLATERAL"));
  if (Setting())
    params.Put(QStringLiteral("COLLATERAL"), YesNo(CollateralYes->isChecked()));
}

bool TdlgTransSetRmCollateral::InputAccepted() const
{
  if (!TdlgTransSetRmTrdAccParam::InputAccepted())
    return false;
  // Clearing has a transaction of its own, so it is accepted only when the manager's transaction
  // list has it.
  if (!Setting())
    return DovrManager() && DovrManager()->GetTransactions().Find(QStringLiteral("CLEAR_RM_COLLATERAL"));
  // Neither button may be chosen after ClearChoice. PutValue looks at the Yes button alone and
  // would send that state as No, so it is refused here.
  return CollateralNo->isChecked() || CollateralYes->isChecked();
}
