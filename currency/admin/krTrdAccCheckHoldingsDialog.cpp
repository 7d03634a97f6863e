#include "krTrdAccCheckHoldingsDialog.h"

#include "krAccessManager.h"
#include "krDovrManager.h"
#include "krQorConsts.h"
#include "krTransElemLimit.h"

#include <QCheckBox>
#include <QVBoxLayout>

TdlgTransTrdAccCheckHoldings::TdlgTransTrdAccCheckHoldings(QObject* owner) : TdlgBaseTE(owner)
{
  setObjectName(QStringLiteral("dlgTransTrdAccCheckHoldings"));
  setWindowTitle(QStringLiteral("Holdings Check for Trading Account"));
}

void TdlgTransTrdAccCheckHoldings::FormCreate()
{
  SetCloseOnSuccess(false);
  SetTransactionName(DefaultTransName());
  // Outside the administrators the accounts are those the own firm clears.
  const bool admin = AccessManager().MemberOf(QStringLiteral("Admins"));
  frmTrdAcc = AddFrame<TfrmTransElemFirmTrdAcc>().Then([this, admin](TfrmTransElemFirmTrdAcc* f) {
    f->ShowFirm(true);
    if (!admin && DovrManager())
      f->SetClearingFirmID(DovrManager()->GetFirmID());
  });
  CheckHoldings = new QCheckBox(QStringLiteral("Check holdings"), this);
  CheckHoldings->setObjectName(QStringLiteral("CheckHoldings"));
  fFrameLayout->addWidget(CheckHoldings);
}

void TdlgTransTrdAccCheckHoldings::DisplayParams(const TKelParams& params)
{
  TdlgBaseTE::DisplayParams(params);
  CheckHoldings->setChecked(params.AsString(QStringLiteral("CHECK_HOLDINGS")).startsWith(QLatin1Char('Y')));
}

void TdlgTransTrdAccCheckHoldings::GatherParams(TKelParams& params)
{
  TdlgBaseTE::GatherParams(params);
  if (frmTrdAcc && !frmTrdAcc->FirmShown())
    params.Delete(kFirmId);
  params.Put(QStringLiteral("CHECK_HOLDINGS"), YesNo(CheckHoldings->isChecked()));
}
