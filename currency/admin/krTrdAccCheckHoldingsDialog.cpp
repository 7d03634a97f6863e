/*
 * Sends a check box's state for a chosen trading account as CHECK_HOLDINGS. FormCreate assembles
 * the account frame and the box, and the frame and box supply their own parameters when the base
 * gathers them.
 */
#include "krTrdAccCheckHoldingsDialog.h"

#include "krAccessManager.h"
#include "krDovrManager.h"
#include "krQorConsts.h"
#include "krTransElemLimit.h"

#include <QCheckBox>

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
  const bool admin = AccessManager().IsAdministrator();
  frmTrdAcc = AddFrame<TfrmTransElemFirmTrdAcc>().Then([this, admin](TfrmTransElemFirmTrdAcc* f) {
    f->ShowFirm(true);
    // The frame is narrowed only when there is a manager to give the own firm's id.
    if (!admin && DovrManager())
      f->SetClearingFirmID(DovrManager()->GetFirmID());
  });
  CheckHoldings = AddCheckBox(QStringLiteral("CheckHoldings"), QStringLiteral("Check holdings"))
                      .Param(QStringLiteral("CHECK_HOLDINGS"));
}

void TdlgTransTrdAccCheckHoldings::GatherParams(TKelParams& params)
{
  TdlgBaseTE::GatherParams(params);
  // Follows the base gathering, so that a FIRMID put there is taken out again when the frame does
  // not show the firm.
  if (frmTrdAcc && !frmTrdAcc->FirmShown())
    params.Delete(kFirmId);
}
