/*
 * Blocks or unblocks a security with a single transaction, OPR_SEC_STATUS, for both directions.
 * The chosen tab decides the STATUS value added when the parameters are gathered, and the check
 * box refines blocking, so it is hidden on the other tab.
 */
#include "krSecBlockDialog.h"
#include "krTransElemCheckFrame.h"
#include "krTransElemChoiceFrame.h"
#include "krTransElemEditFrame.h"
#include "krTransElemLookupFrame.h"

#include "krBaseTransElem.h"
#include "krTableLoads.h"

#include <QCheckBox>

TdlgSecBlock::TdlgSecBlock(QObject* owner) : TdlgBaseTESuspUnsusp(owner)
{
  setObjectName(QStringLiteral("dlgSecBlock"));
  setWindowTitle(QStringLiteral("Block/Unblock Security for Trading"));
  SetTabCaptions(QStringLiteral("Block"), QStringLiteral("Unblock"));
}

void TdlgSecBlock::FormCreate()
{
  SetTransactionName(QStringLiteral("OPR_SEC_STATUS"));
  EnsureLoaded(DovrManager(), {QStringLiteral("SECURITIES")});
  lcSec = AddLookup(QStringLiteral("SECCODE"), QStringLiteral("Security:"))
              .Source(QStringLiteral("SECURITIES"), QStringLiteral("SECCODE"), QStringLiteral("SHORTNAME;SECCODE"))
              .Required();
  BlockTrading = AddCheckBox(QStringLiteral("BlockTrading"), QStringLiteral("Suspend trading operations only"));
  SetCloseOnSuccess(false);
}

void TdlgSecBlock::SuspUnsuspChange() { BlockTrading->setVisible(Suspending()); }

void TdlgSecBlock::GatherParams(TKelParams& params)
{
  TdlgBaseTESuspUnsusp::GatherParams(params);
  // The tab is tested before the box, so a box left checked and then hidden has no effect:
  // unblocking still gives "A", while blocking gives "N" when checked and "S" when not.
  params.Put(QStringLiteral("STATUS"), !Suspending()               ? QStringLiteral("A")
                                       : BlockTrading->isChecked() ? QStringLiteral("N")
                                                                   : QStringLiteral("S"));
}
