/*
 * Swap form of the negotiated deal: the base does the work, with its own prompt and account-only
 * completion here.
 */
#include "cuNegdealSwapDialog.h"

#include "krTranslateConst.h"

TdlgTransNegdealSwap::TdlgTransNegdealSwap(QObject* owner) : TdlgTransNegdeal(owner, true) {}

QString TdlgTransNegdealSwap::ClassConfirmPrompt(const TKelParams&)
{
  return TranslateConst(QStringLiteral("ConfirmNegdealSWAP"));
}

void TdlgTransNegdealSwap::BeforeExecute(TKelParams& params) { CompleteAccount(params); }
