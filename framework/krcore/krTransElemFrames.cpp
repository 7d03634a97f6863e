/*
 * Enters the frame classes in the class registry at start-up and takes them out again at shutdown.
 * Initialization and Finalization hold the same list of classes, the second in exactly the reverse
 * order. They share no state here beyond the registry, and nothing in this unit calls them, so the
 * program has to call Initialization before a frame is created by name and Finalization once no
 * more are.
 */
#include "krTransElemFrames.h"

#include "krBaseTransElem.h"
#include "krClassRegistry.h"
#include "krTransElemBuySellFrame.h"
#include "krTransElemCheckFrame.h"
#include "krTransElemCondPriceFrame.h"
#include "krTransElemCpFirmFrame.h"
#include "krTransElemEditFrame.h"
#include "krTransElemFirmFrame.h"
#include "krTransElemHiddenFrame.h"
#include "krTransElemImmCancelFrame.h"
#include "krTransElemLifeTimeFrame.h"
#include "krTransElemLookupFrame.h"
#include "krTransElemMatchRefFrame.h"
#include "krTransElemMktLimitVWAPFrame.h"
#include "krTransElemOrderValueFrame.h"
#include "krTransElemPositionSWAPFrame.h"
#include "krTransElemPriceBaseFrame.h"
#include "krTransElemPricePMLFrame.h"
#include "krTransElemQtyAFrame.h"
#include "krTransElemQtyBaseFrame.h"
#include "krTransElemSecFrame.h"
#include "krTransElemSettleCodeAFrame.h"
#include "krTransElemSettleCodeFrame.h"
#include "krTransElemSettleInfoFrame.h"
#include "krTransElemSplitFlagFrame.h"
#include "krTransElemSwapYieldFrame.h"
#include "krTransElemTraderFrame.h"
#include "krTransElemTrdAccFrame.h"
#include "krTransElemTrdAccGroupFrame.h"
#include "krTransElemValueFrame.h"
#include "krTransElemWaPriceFrame.h"

namespace krTransElemFrames {

// Base classes come before the classes built on them. A new frame needs three changes that belong
// together: its header above, a line here after its base, and the matching line in Finalization at
// the mirrored place.
void Initialization()
{
  // The root of the frames goes in first and, in Finalization, comes out last.
  RegisterClassOnce<TfrmBaseTransElem>();
  // Ahead of TfrmTransElemHidden, which derives from it.
  RegisterClassOnce<TfrmTransElemEdit>();
  RegisterClassOnce<TfrmTransElemCheck>();
  RegisterClassOnce<TfrmTransElemLookup>();
  // Ahead of TfrmTransElemCondPrice, which derives from it and is registered near the end.
  RegisterClassOnce<TfrmTransElemPriceBase>();
  RegisterClassOnce<TfrmTransElemQtyBase>();
  RegisterClassOnce<TfrmTransElemBuySell>();
  RegisterClassOnce<TfrmTransElemTrdAcc>();
  RegisterClassOnce<TfrmTransElemSec>();
  RegisterClassOnce<TfrmTransElemQtyA>();
  RegisterClassOnce<TfrmTransElemPricePML>();
  RegisterClassOnce<TfrmTransElemHidden>();
  RegisterClassOnce<TfrmTransElemValue>();
  RegisterClassOnce<TfrmTransElemMktLimitVWAP>();
  RegisterClassOnce<TfrmTransElemImmCancel>();
  RegisterClassOnce<TfrmTransElemSplitFlag>();
  RegisterClassOnce<TfrmTransElemWaPrice>();
  RegisterClassOnce<TfrmTransElemLifeTime>();
  RegisterClassOnce<TfrmTransElemFirm>();
  RegisterClassOnce<TfrmTransElemCpFirm>();
  RegisterClassOnce<TfrmTransElemTrdAccGroup>();
  RegisterClassOnce<TfrmTransElemSettleCode>();
  RegisterClassOnce<TfrmTransElemSettleInfo>();
  RegisterClassOnce<TfrmTransElemSwapYield>();
  RegisterClassOnce<TfrmTransElemPositionSWAP>();
  RegisterClassOnce<TfrmTransElemMatchRef>();
  RegisterClassOnce<TfrmTransElemSettleCodeA>();
  RegisterClassOnce<TfrmTransElemCondPrice>();
  RegisterClassOnce<TfrmTransElemTrader>();
  RegisterClassOnce<TfrmTransElemOrderValue>();
}

// Undoes Initialization from the last entry to the first, so a derived class such as
// TfrmTransElemCondPrice leaves the registry before its base TfrmTransElemPriceBase. A class left
// out here would stay registered after shutdown.
void Finalization()
{
  UnregisterClass<TfrmTransElemOrderValue>();
  UnregisterClass<TfrmTransElemTrader>();
  UnregisterClass<TfrmTransElemCondPrice>();
  UnregisterClass<TfrmTransElemSettleCodeA>();
  UnregisterClass<TfrmTransElemMatchRef>();
  UnregisterClass<TfrmTransElemPositionSWAP>();
  UnregisterClass<TfrmTransElemSwapYield>();
  UnregisterClass<TfrmTransElemSettleInfo>();
  UnregisterClass<TfrmTransElemSettleCode>();
  UnregisterClass<TfrmTransElemTrdAccGroup>();
  UnregisterClass<TfrmTransElemCpFirm>();
  UnregisterClass<TfrmTransElemFirm>();
  UnregisterClass<TfrmTransElemLifeTime>();
  UnregisterClass<TfrmTransElemWaPrice>();
  UnregisterClass<TfrmTransElemSplitFlag>();
  UnregisterClass<TfrmTransElemImmCancel>();
  UnregisterClass<TfrmTransElemMktLimitVWAP>();
  UnregisterClass<TfrmTransElemValue>();
  UnregisterClass<TfrmTransElemHidden>();
  UnregisterClass<TfrmTransElemPricePML>();
  UnregisterClass<TfrmTransElemQtyA>();
  UnregisterClass<TfrmTransElemSec>();
  UnregisterClass<TfrmTransElemTrdAcc>();
  UnregisterClass<TfrmTransElemBuySell>();
  UnregisterClass<TfrmTransElemQtyBase>();
  UnregisterClass<TfrmTransElemPriceBase>();
  UnregisterClass<TfrmTransElemLookup>();
  UnregisterClass<TfrmTransElemCheck>();
  // By now TfrmTransElemHidden, which derives from this class, has already been taken out.
  UnregisterClass<TfrmTransElemEdit>();
  UnregisterClass<TfrmBaseTransElem>();
}

}  // namespace krTransElemFrames
