/*
 * Sets the FULLCOVEREDSELL flag of a chosen trading account. The base flag dialog is given the
 * transaction and parameter names, while FormCreate adds the account frame ahead of the flag
 * itself.
 */
#include "krTrdAccFullCoveredDialog.h"

#include "krAccessManager.h"
#include "krDovrManager.h"
#include "krQorConsts.h"
#include "krSetFlagDialog.h"
#include "krTransElemLimit.h"

#include <QCheckBox>

TdlgTrdAccFullCovered::TdlgTrdAccFullCovered(QObject* owner)
    : TdlgTransSetFlag(owner, QStringLiteral("SET_TRDACC_FULLCOVERED"), QStringLiteral("FULLCOVEREDSELL"))
{
  setObjectName(QStringLiteral("dlgTrdAccFullCovered"));
  setWindowTitle(QStringLiteral("Prohibition of Short Selling"));
}

void TdlgTrdAccFullCovered::FormCreate()
{
  SetCloseOnSuccess(false);
  SetTransactionName(DefaultTransName());
  const bool admin = AccessManager().IsAdministrator();
  frmTrdAcc = AddFrame<TfrmTransElemFirmTrdAcc>().Then([this, admin](TfrmTransElemFirmTrdAcc* f) {
    f->ShowFirm(true);
    // Users other than administrators get the accounts limited by their own firm as the clearing
    // firm.
    if (!admin && DovrManager())
      f->SetClearingFirmID(DovrManager()->GetFirmID());
  });
  AddFlag("FullCoveredSell", QStringLiteral("Prohibit short selling"));
}

void TdlgTrdAccFullCovered::GatherParams(TKelParams& params)
{
  TdlgTransSetFlag::GatherParams(params);
  // Must come after the base call, or a firm id gathered there would remain although the frame
  // hides the firm.
  if (!frmTrdAcc->FirmShown())
    params.Delete(kFirmId);
}
