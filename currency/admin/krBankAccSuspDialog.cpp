/*
 * Suspends or unsuspends one settlement account, with a separate transaction for each direction;
 * the STATUS in the opening parameters picks the starting tab and is dropped again when the
 * parameters are gathered.
 */
#include "krBankAccSuspDialog.h"

#include "cuAdminFields.h"
#include "krBaseTransElem.h"
#include "krTranslator.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

TdlgBankAccSusp::TdlgBankAccSusp(QObject* owner) : TdlgBaseTESuspUnsusp(owner)
{
  setObjectName(QStringLiteral("dlgBankAccSusp"));
  setWindowTitle(Translator().Expand(QStringLiteral("Suspend/Unsuspend ${Bankacc} Account")));
}

void TdlgBankAccSusp::FormCreate()
{
  SetTransactions(QStringLiteral("OPR_BANKACC_SUSP"), QStringLiteral("OPR_BANKACC_UNSUSP"));
  edBankAccID = krAdmin::ReadOnlyId(
      AddEdit(QStringLiteral("BANKACCID"), Translator().Expand(QStringLiteral("${Bankacc} account:"))).Required());
}

void TdlgBankAccSusp::DisplayParams(const TKelParams& params)
{
  // Set before the base class shows the parameters, so the base already runs with the right tab.
  SetTabIndex(krAdmin::TabForStatus(params));
  TdlgBaseTESuspUnsusp::DisplayParams(params);
}

void TdlgBankAccSusp::GatherParams(TKelParams& params)
{
  TdlgBaseTESuspUnsusp::GatherParams(params);
  params.Delete(QStringLiteral("STATUS"));  // told the tab; the trading system is not sent it
}
