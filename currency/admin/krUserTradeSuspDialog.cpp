/*
 * Suspends or unsuspends a user's trading under whichever of two pairs of transaction names the
 * market describes. The check box shows only while suspending, and its answer travels as WITHDRAW.
 */
#include "krUserTradeSuspDialog.h"

#include "krDovrManager.h"
#include "krQorConsts.h"
#include "krTransElemIdFrame.h"
#include "krTranslateConst.h"

#include <QCheckBox>

TdlgUserTradeSusp::TdlgUserTradeSusp(QObject* owner) : TdlgBaseTESuspUnsusp(owner)
{
  setObjectName(QStringLiteral("dlgUserTradeSusp"));
  setWindowTitle(QStringLiteral("Suspend/Unsuspend User Trading Operations"));
}

void TdlgUserTradeSusp::FormCreate()
{
  frmId =
      AddFrame<TfrmTransElemId>().Then([](TfrmTransElemId* f) { f->SetCaptions(QStringLiteral("&Trader:|&Trader:")); });
  WdOrders = AddCheckBox(QStringLiteral("WdOrders"), TranslateConst(QStringLiteral("UserTradeSuspWd")));
  SetTransactions(QStringLiteral("USER_TRADE_SUSP"), QStringLiteral("USER_TRADE_UNSUSP"));
}

void TdlgUserTradeSusp::SuspUnsuspChange() { WdOrders->setVisible(Suspending()); }

void TdlgUserTradeSusp::GatherParams(TKelParams& params)
{
  // Markets of the older names know the transactions as ..._SUSPEND and ..._UNSUSPEND.
  const QString name = Suspending() ? QStringLiteral("USER_TRADE_SUSP") : QStringLiteral("USER_TRADE_UNSUSP");
  const QString older = Suspending() ? QStringLiteral("USER_TRADE_SUSPEND") : QStringLiteral("USER_TRADE_UNSUSPEND");
  // Without a manager nothing counts as known, and the older name is used.
  const bool known = DovrManager() && DovrManager()->GetTransactions().Find(name);
  // An earlier gather may have left the older name set, so each gather starts again from the newer
  // pair.
  SetTransactions(QStringLiteral("USER_TRADE_SUSP"), QStringLiteral("USER_TRADE_UNSUSP"));
  TdlgBaseTESuspUnsusp::GatherParams(params);
  if (!known)
    SetTransactionName(older);
  // On unsuspending, a WITHDRAW already in the list is removed rather than sent as "no".
  if (Suspending())
    params.Put(QStringLiteral("WITHDRAW"), YesNo(WdOrders->isChecked()));
  else
    params.Delete(QStringLiteral("WITHDRAW"));
}
