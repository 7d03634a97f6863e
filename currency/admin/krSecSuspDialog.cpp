/*
 * Suspends or unsuspends a security through a pair of transactions, one for each direction, with
 * the security taken from one frame.
 */
#include "krSecSuspDialog.h"

#include "krTransElemSec.h"

TdlgSecSusp::TdlgSecSusp(QObject* owner) : TdlgBaseTESuspUnsusp(owner)
{
  setObjectName(QStringLiteral("dlgSecSusp"));
  setWindowTitle(QStringLiteral("Suspend/Unsuspend Security"));
}

void TdlgSecSusp::FormCreate()
{
  SetTransactions(QStringLiteral("OPR_SEC_SUSP"), QStringLiteral("OPR_SEC_UNSUSP"));
  frmSec = AddFrame<TfrmTransElemSec>();
  SetCloseOnSuccess(false);
}
