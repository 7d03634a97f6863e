/*
 * Sets up a price field for the YIELD parameter that accepts signed values.
 */
#include "krTransElemSwapYieldFrame.h"

TfrmTransElemSwapYield::TfrmTransElemSwapYield(QObject* owner) : TfrmTransElemPriceBase(owner)
{
  setObjectName(QStringLiteral("frmYield"));
  SetParamName(QStringLiteral("YIELD"));
  SetCaption(QStringLiteral("Yield, %:"));
  SetValueMode(vmSigned);
}
