/*
 * Changes the status of one firm's trading account through one of two transactions, the tab
 * standing for the choice.
 */
#include "krTrdAccSuspDialog.h"

#include "cuAdminFields.h"
#include "krBaseTransElem.h"
#include "krQorConsts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

TdlgTrdAccSusp::TdlgTrdAccSusp(QObject* owner) : TdlgBaseTESuspUnsusp(owner)
{
  setObjectName(QStringLiteral("dlgTrdAccSusp"));
  setWindowTitle(QStringLiteral("Suspend/Unsuspend Trading Account"));
}

void TdlgTrdAccSusp::FormCreate()
{
  SetTransactions(QStringLiteral("OPR_TRDACC_SUSP"), QStringLiteral("OPR_TRDACC_UNSUSP"));
  krAdmin::ReadOnlyId(AddEdit(kFirmId, QStringLiteral("Firm:")).Required());
  krAdmin::ReadOnlyId(AddEdit(QStringLiteral("TRDACCID"), QStringLiteral("Trading account:")).Required());
}

void TdlgTrdAccSusp::DisplayParams(const TKelParams& params)
{
  // The tab follows the params the dialog was opened with, and is set before the base class
  // displays them.
  SetTabIndex(krAdmin::TabForStatus(params));
  TdlgBaseTESuspUnsusp::DisplayParams(params);
}

void TdlgTrdAccSusp::GatherParams(TKelParams& params)
{
  TdlgBaseTESuspUnsusp::GatherParams(params);
  // This has to follow the base call: a STATUS still in the list after gathering would otherwise
  // go out with the transaction.
  params.Delete(QStringLiteral("STATUS"));
}
