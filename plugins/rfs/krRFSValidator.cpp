/*
 * Each validator runs the inherited transaction check first and adds its own checks while the
 * result is still kValidationAccepted, so the first other result is the one returned. Starting
 * adds the quantity, taking the price and the order value, and placing a quote both prices, the
 * quantity and the value of each price present. The value checks depend on a layer option.
 */
#include "krRFSValidator.h"
#include "krQorConsts.h"

#include "krConsts.h"
#include "krDovrManager.h"
#include "qwVariant.h"

namespace {
}

int TAuctionStartValidator::Validate(TValidationManager* manager, const QString& transaction, TKelParams& params,
                                     unsigned mode)
{
  int r = TTransactionValidator::Validate(manager, transaction, params, mode);
  if (r == kValidationAccepted)
    r = ValidateQuantity(manager, params, mode);
  return r;
}

int TAuctionTakeValidator::Validate(TValidationManager* manager, const QString& transaction, TKelParams& params,
                                    unsigned mode)
{
  int r = TTransactionValidator::Validate(manager, transaction, params, mode);
  if (r == kValidationAccepted)
    r = ValidateParam(manager, params, mode, kPrice, kPrice);
  if (r == kValidationAccepted && TDovrManager::LayerOptions().ValidateValueForQuotesAndNegdeals)
    r = ValidateOrderValue(manager, params, mode, vcrPriceByAmount);
  return r;
}

int TQuotePlaceValidator::Validate(TValidationManager* manager, const QString& transaction, TKelParams& params,
                                   unsigned mode)
{
  const QString sides[] = {QStringLiteral("BUYPRICE"), QStringLiteral("SELLPRICE")};
  int r = TTransactionValidator::Validate(manager, transaction, params, mode);
  for (const QString& side : sides)
    if (r == kValidationAccepted)
      r = ValidateParam(manager, params, mode, side, kPrice);
  if (r == kValidationAccepted)
    r = ValidateQuantity(manager, params, mode);
  if (!TDovrManager::LayerOptions().ValidateValueForQuotesAndNegdeals)
    return r;
  for (const QString& side : sides) {
    if (r != kValidationAccepted)
      break;
    const QVariant price = params.Get(side);
    if (VarIsClear(price))
      continue;
    // ValidateOrderValue is told no side, so the price to value has to stand in kPrice. With both
    // sides present params is left holding the sell price there.
    params.Put(kPrice, price, false);
    r = ValidateOrderValue(manager, params, mode, vcrPriceByAmount);
  }
  return r;
}
