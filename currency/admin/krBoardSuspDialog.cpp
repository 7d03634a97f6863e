/*
 * Suspends or unsuspends the board chosen in its frame, with one transaction for each direction,
 * and stays open after a success.
 */
#include "krBoardSuspDialog.h"

#include "krTransElemSec.h"

TdlgBoardSusp::TdlgBoardSusp(QObject* owner) : TdlgBaseTESuspUnsusp(owner)
{
  setObjectName(QStringLiteral("dlgBoardSusp"));
  setWindowTitle(QStringLiteral("Suspend/Unsuspend Board"));
}

void TdlgBoardSusp::FormCreate()
{
  SetTransactions(QStringLiteral("OPR_BOARD_SUSP"), QStringLiteral("OPR_BOARD_UNSUSP"));
  frmBoard = AddFrame<TfrmTransElemBoard>();
  SetCloseOnSuccess(false);
}
