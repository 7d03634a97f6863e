/*
 * Turns a user's money-limit operations off or on. Unlike dialogs with a transaction for each tab,
 * it has one for both, and GatherParams turns the chosen tab into its YESNO value.
 */
#include "krEnableSetLimitDialog.h"

#include "krTransElemIdFrame.h"

#include <QLabel>

TdlgTransEnableSetLimit::TdlgTransEnableSetLimit(QObject* owner) : TdlgBaseTESuspUnsusp(owner)
{
  setObjectName(QStringLiteral("dlgTransEnableSetLimit"));
  setWindowTitle(QStringLiteral("Disable/Enable Set Money Limit Operations"));
  SetTabCaptions(QStringLiteral("Disable"), QStringLiteral("Enable"));
}

void TdlgTransEnableSetLimit::FormCreate()
{
  SetCloseOnSuccess(false);
  SetTransactionName(QStringLiteral("OPR_ENABLE_SET_LIMIT"));
  frmId = AddFrame<TfrmTransElemId>().Then([](TfrmTransElemId* f) {
    f->SetListMode(TfrmTransElemId::lmUser);
    f->SetCaptions(QStringLiteral("User ID:|User ID:"));
  });
}

void TdlgTransEnableSetLimit::GatherParams(TKelParams& params)
{
  // The base class gathers first, so YESNO is added to the user chosen in the frame.
  TdlgBaseTESuspUnsusp::GatherParams(params);
  params.Put(QStringLiteral("YESNO"), Suspending() ? QStringLiteral("N") : QStringLiteral("Y"), false);
}
