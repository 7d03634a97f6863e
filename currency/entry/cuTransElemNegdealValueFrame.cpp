/*
 * Multiplies quantity, lot size and price into a deal's value and has the dialog check it against
 * the VALUE rules. InitializeControls looks up the quantity, price and settlement code frames that
 * Validate reads later; while any of them is absent, the check passes.
 */
#include "cuTransElemNegdealValueFrame.h"

#include "cuFixing.h"
#include "krBaseTransaction.h"
#include "krMarketTables.h"
#include "krTransElemPriceBaseFrame.h"
#include "krTransElemQtyBaseFrame.h"
#include "krTransElemSettleCodeFrame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

TfrmTransElemNegdealValue::TfrmTransElemNegdealValue(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmNegdealValue"));
  hide();
}

void TfrmTransElemNegdealValue::InitializeControls()
{
  TfrmBaseTransElem::InitializeControls();
  fQuantFrame = FindNearestFrame<TfrmTransElemQtyBase>();
  fPriceFrame = FindNearestFrame<TfrmTransElemPriceBase>();
  if (TdlgBaseTransaction* d = Dialog())
    fSCodeFrame = d->FindFrame<TfrmTransElemSettleCode>();
}

bool TfrmTransElemNegdealValue::Validate(TKelParams& params)
{
  if (!TfrmBaseTransElem::Validate(params))
    return false;
  auto* d = qobject_cast<TdlgBaseTE*>(Dialog());
  if (DialogMode() == dmPacket || !fQuantFrame || !fPriceFrame || !fSCodeFrame || !d)
    return true;
  const TKelRecord sec = d->CurrentSecurity();
  // An entry without a security or a chosen settlement code cannot be valued yet, so it passes.
  if (!sec.IsValid() || !fSCodeFrame->lcSettleCode()->HasCurrent())
    return true;
  double price = 0;
  // With no price entered, a fixing security passes unchecked; any other goes on with price 0.
  if (fPriceFrame->HasValue()) {
    price = fPriceFrame->Value();
  } else {
    bool wapv = false;
    if (IsFixingSecurity(sec, wapv))
      return true;
  }
  // VALUE alone: the price and quantity rules were the dialog's own check.
  const double value = double(fQuantFrame->Value()) * TSecuritiesTable::LotSize(sec).ToDouble() * price;
  // Example: 5 lots of 1000 at 90.5 are checked as 452500.
  return d->ValidateParameter(QStringLiteral("VALUE"), TFixed::FromDouble(value), params) == kValidationAccepted;
}
