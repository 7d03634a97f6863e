/*
 * Runs one suspend/unsuspend dialog for firms and for users: the mode of its id frame decides the
 * caption, the pair of transactions and which id is sent, and it is read again both when
 * parameters are shown and when they are gathered.
 */
#include "krFirmUserSuspDialog.h"

#include "krQorConsts.h"
#include "krTransElemIdFrame.h"
#include "krTransElemIdMBISecFrame.h"
#include "krTranslateConst.h"
#include "krTranslator.h"

#include <QLabel>
#include <QLineEdit>

TdlgFirmUserSusp::TdlgFirmUserSusp(QObject* owner) : TdlgBaseTESuspUnsusp(owner)
{
  setObjectName(QStringLiteral("dlgFirmUserSusp"));
}

void TdlgFirmUserSusp::FormCreate()
{
  frmId = frmSec = AddFrame<TfrmTransElemIdMBISec>();
  SetCloseOnSuccess(false);
}

void TdlgFirmUserSusp::ChooseMode()
{
  const bool firm = !frmId->GetUserIdMode();
  setWindowTitle(ExtractStrHalf(Translator().Text(QStringLiteral("FirmUserSusp"), QStringLiteral("Captions"),
                                                  QStringLiteral("Suspend/Unsuspend Firm|Suspend/Unsuspend User")),
                                firm));
  SetTransactions(firm ? QStringLiteral("OPR_FIRM_SUSP") : QStringLiteral("OPR_USER_SUSP"),
                  firm ? QStringLiteral("OPR_FIRM_UNSUSP") : QStringLiteral("OPR_USER_UNSUSP"));
}

void TdlgFirmUserSusp::DisplayParams(const TKelParams& params)
{
  // A firm's row brings FIRMID; anything else is a user's.
  if (frmId->ListMode() == TfrmTransElemId::lmNone)
    frmId->SetListMode(params.Exists(kFirmId) ? TfrmTransElemId::lmFirm : TfrmTransElemId::lmUser);
  // ChooseMode reads the frame's mode, so it has to come after SetListMode.
  ChooseMode();
  TdlgBaseTESuspUnsusp::DisplayParams(params);
}

void TdlgFirmUserSusp::GatherParams(TKelParams& params)
{
  // Chosen anew, so that the transactions follow the mode the frame has now, not the one it had at
  // display.
  ChooseMode();
  TdlgBaseTESuspUnsusp::GatherParams(params);
  // The other mode's id is not this transaction's.
  params.Delete(frmId->GetUserIdMode() ? kFirmId : kUserId);
}
