#include "krSetRmCollateralDialog.h"

#include "cuAdminFields.h"
#include "krDovrManager.h"
#include "krQorConsts.h"
#include "krSetRmTrdAccParamDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

TdlgTransSetRmCollateral::TdlgTransSetRmCollateral(QObject* owner)
    : TdlgTransSetRmTrdAccParam(owner, QStringLiteral("RM_COLLATERAL"))
{
  setObjectName(QStringLiteral("dlgTransSetRmCollateral"));
  setWindowTitle(QStringLiteral("Accepting Asset as Collateral"));
}

void TdlgTransSetRmCollateral::FormCreate()
{
  TdlgTransSetRmTrdAccParam::FormCreate();
  fSet->setObjectName(QStringLiteral("CollateralSet"));
  fSet->setText(QStringLiteral("Set \"Accept asset as collateral\" flag"));
  CollateralNo = new QRadioButton(QStringLiteral("Do not accept"), this);
  CollateralNo->setObjectName(QStringLiteral("CollateralNo"));
  CollateralYes = new QRadioButton(QStringLiteral("Accept as collateral"), this);
  CollateralYes->setObjectName(QStringLiteral("CollateralYes"));
  fFrameLayout->addWidget(CollateralNo);
  fFrameLayout->addWidget(CollateralYes);
}

bool TdlgTransSetRmCollateral::FilterAssets(const TKelRecord& asset) const { return !krAdmin::GroupAsset(asset); }

bool TdlgTransSetRmCollateral::RowSet(const TKelRecord& row) const
{
  const QString v = row.AsString(Column(QStringLiteral("COLLATERAL")));
  return v == QLatin1String("N") || v == QLatin1String("Y");
}

void TdlgTransSetRmCollateral::ShowValue(const TKelRecord& row)
{
  const QString v = row.AsString(Column(QStringLiteral("COLLATERAL")));
  // Exclusive buttons cannot both be cleared by unticking one.
  CollateralNo->setAutoExclusive(false);
  CollateralYes->setAutoExclusive(false);
  CollateralNo->setChecked(v == QLatin1String("N"));
  CollateralYes->setChecked(v == QLatin1String("Y"));
  CollateralNo->setAutoExclusive(true);
  CollateralYes->setAutoExclusive(true);
}

void TdlgTransSetRmCollateral::ClearValue()
{
  CollateralNo->setAutoExclusive(false);
  CollateralYes->setAutoExclusive(false);
  CollateralNo->setChecked(false);
  CollateralYes->setChecked(false);
  CollateralNo->setAutoExclusive(true);
  CollateralYes->setAutoExclusive(true);
}

void TdlgTransSetRmCollateral::EnableValue(bool on)
{
  CollateralNo->setEnabled(on);
  CollateralYes->setEnabled(on);
}

void TdlgTransSetRmCollateral::PutValue(TKelParams& params) const
{
  params.Delete(QStringLiteral("COLLATERAL"));
  if (Setting())
    params.Put(QStringLiteral("COLLATERAL"), YesNo(CollateralYes->isChecked()));
}

bool TdlgTransSetRmCollateral::InputAccepted() const
{
  if (!TdlgTransSetRmTrdAccParam::InputAccepted())
    return false;
  if (!Setting())
    return DovrManager() && DovrManager()->GetTransactions().Find(QStringLiteral("CLEAR_RM_COLLATERAL"));
  return CollateralNo->isChecked() || CollateralYes->isChecked();
}
