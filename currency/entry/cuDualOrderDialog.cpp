/*
 * Sets up the pair dialog for ordinary orders, with hidden quantity and value frames on each side
 * and shared order conditions above them. The fixing rule links the parts: a change of security
 * updates the price frames in the base and then the value frames here.
 */
#include "cuDualOrderDialog.h"

#include "cuDualBaseDialog.h"
#include "cuFixing.h"
#include "cuOrderDialog.h"
#include "krTransElemHiddenFrame.h"
#include "krTransElemImmCancelFrame.h"
#include "krTransElemLifeTimeFrame.h"
#include "krTransElemPositionSWAPFrame.h"
#include "krTransElemPricePMLFrame.h"
#include "krTransElemQtyAFrame.h"
#include "krTransElemSettleInfoFrame.h"
#include "krTransElemSplitFlagFrame.h"
#include "krTransElemSwapYieldFrame.h"
#include "krTransElemValueFrame.h"
#include "krTransElemWaPriceFrame.h"
#include "krTranslateConst.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

// The base's transaction names already suit orders, and fSwap and fNegdeal stay false, so only the
// two features that are off by default are switched on.
TdlgDualOrder::TdlgDualOrder(QObject* owner) : TdlgDualBase(owner)
{
  setWindowTitle(QStringLiteral("Enter Order"));
  fCanSwapPQ = true;
  fFixingRule = true;
}

QString TdlgDualOrder::ClassConfirmPrompt(const TKelParams&) { return TranslateConst(QStringLiteral("ConfirmOrder")); }

// Both constants are put in before CompleteParams, which therefore receives them with the entry.
void TdlgDualOrder::BeforeExecute(TKelParams& params)
{
  params.Put(QStringLiteral("PRICEYIELDENTERTYPE"), QStringLiteral("P"), false);
  params.Put(QStringLiteral("SPLITFLAG"), QStringLiteral("S"), false);
  TdlgOrderEntry::CompleteParams(params);
}

void TdlgDualOrder::CreateCommonFrames()
{
  frmSettleInfo = AddFrame<TfrmTransElemSettleInfo>();
  frmMktLimit = AddFrame<TfrmTransElemMktLimitVWAP>();
  frmImmCancel = AddFrame<TfrmTransElemImmCancel>();
  frmImmCancel->SetOptions(TfrmTransElemImmCancel::kFollowOrderType);
}

void TdlgDualOrder::CreateSideFrames(TBuySellMode side, QGroupBox* box)
{
  TfrmTransElemHidden* hidden = AddFrame<TfrmTransElemHidden>().In(box);
  TfrmTransElemValue* value = AddFrame<TfrmTransElemValue>().In(box);
  // The wapv result is ignored on purpose of the rule: a fixing security with wapv opens the price
  // for signed input, yet its value frame stays disabled.
  value->SetEnabledRule([this] {
    bool wapv = false;
    return !IsFixingSecurity(CurrentSecurity(), wapv);
  });
  (side == bsSell ? frmHiddenSell : frmHiddenBuy) = hidden;
  (side == bsSell ? frmValueSell : frmValueBuy) = value;
}

// The enabled rule is only asked again on request, so each new security needs this call. The value
// frames are used without a null test and must exist by then.
void TdlgDualOrder::SecurityChanged(const TKelRecord& security, qint64 orderMethods)
{
  TdlgDualBase::SecurityChanged(security, orderMethods);
  for (TfrmTransElemValue* v : {frmValueBuy, frmValueSell})
    v->UpdateEnabledState();
}
