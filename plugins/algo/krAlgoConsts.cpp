/*
 * Gives two TWAP confirmation texts their English wording in the shared TConsts registry.
 */
#include "krAlgoConsts.h"

#include "krTranslateConst.h"

namespace krAlgoConsts {

void Initialization()
{
  TConsts::Instance().SetValue(kConfirmOrderTWAP, QStringLiteral("TWAP order algo-packet"));
  TConsts::Instance().SetValue(kConfirmForceOrder, QStringLiteral("Are you sure to enter algo-packet?"));
}

}  // namespace krAlgoConsts
